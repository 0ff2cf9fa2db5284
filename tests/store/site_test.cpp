// The store synced to a real PostgreSQL server of the test's own: the schema made by
// `keltavo-cli site init` as its owner, the rows pushed as the README's least-privileged role.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimeZone>

#include "store/row_columns.h"
#include "store/site_config.h"
#include "store/site_history_model.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/cli/run_cli.h"
#include "tests/store/store_fixture.h"
#include "tests/support/postgres_server.h"
#include "tests/support/site_database.h"
#include "tests/support/temp_dir.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Clock = std::chrono::steady_clock;

// An upper bound, never a figure: on two loaded cores 20 000 rows take the CLI over 30 s.
constexpr int kWaitMs = 120000;

// Polls every 50 ms until the condition holds or the time is up. The last call after the loop
// catches a condition that came true during the final sleep, and it means the condition is tried
// at least once even with a wait of 0. The condition runs many times, so it must bear repeating.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Statements separated by ';' at line ends, "--" comments left out.
QStringList Statements(const QString& sql) {
    // Lines are gathered until one ends in ';', then given out as one statement joined by spaces.
    // Comments must stand on lines of their own: behind a statement's text, "--" would swallow the
    // lines joined after it. Text after the last ';' is left out.
    QStringList statements;
    QString current;
    for (const QString& line : sql.split(u'\n')) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1String("--"))) continue;
        current += text + u' ';
        if (text.endsWith(u';')) statements << current.trimmed(), current.clear();
    }
    return statements;
}

// The README's SQL block that holds `marker`.
QString ReadmeSql(const QString& marker) {
    // Gives an empty text both when the README cannot be opened and when no block holds the
    // marker, so callers check for that before they run anything.
    QFile file(QStringLiteral(KELTAVO_README));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    // The match is the shortest one, so a block ends at its own closing fence and not at the last
    // fence of the README. The option lets the dot cross line ends.
    const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QString sql = it.next().captured(1);
        if (sql.contains(marker)) return sql;
    }
    return {};
}

TEST(SiteConfig, NoFileMeansNoSyncingAndAnIncompleteOneSaysWhatIsMissing) {
    ScopedTempDir dir("keltavo-site-ini");
    // Writes the text as the ini file and reads it back through the real reader. Null writes
    // nothing, and since the file stays between calls, the case of no file has to be the first
    // one.
    const auto read = [&](const char* text) {
        const std::string path = dir.File("site.ini");
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before it is read. Binary mode keeps the \r\n of the next case as it is.
        if (text) std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return store::ReadSiteConfig(QString::fromStdString(path));
    };
    EXPECT_EQ(read(nullptr).state, store::SiteConfigState::kMissing);
    // One file with a byte order mark, CRLF line ends, a capital in the key, spaces around '=' and
    // a quoted value. It names no laptop, so the machine's host name must stand in for it.
    const store::SiteConfigOutcome whole =
        read("\xEF\xBB\xBF[site]\r\nConnection = \"service=keltavo\"\r\nstation=上海站\r\n");
    EXPECT_EQ(whole.state, store::SiteConfigState::kRead) << whole.reason.toStdString();
    EXPECT_EQ(whole.config.connection, QStringLiteral("service=keltavo"));
    EXPECT_EQ(whole.config.station, QStringLiteral("上海站"));
    EXPECT_EQ(whole.config.laptop, QSysInfo::machineHostName());
    // The value holds an '=' of its own, as connection strings do. Only the station is lacking
    // here, and the reason has to name that key.
    const store::SiteConfigOutcome partial = read("[Site]\nconnection=service=keltavo\n");
    EXPECT_EQ(partial.state, store::SiteConfigState::kIncomplete);
    EXPECT_TRUE(partial.reason.contains(QStringLiteral("station=")))
        << partial.reason.toStdString();
    EXPECT_EQ(read("[Other]\nstation=x\n").state, store::SiteConfigState::kIncomplete);
}

// Gives each test a PostgreSQL server of its own with three roles: the superuser makes roles,
// keltavo_owner owns the database and makes the schema, and keltavo_app pushes and reads as a
// laptop would. SetUp stops before the schema, so a test that needs it calls InitSite first.
class Site : public testing::Test {
  protected:
    void SetUp() override {
        // Where the server cannot be had the test is skipped with the reason; a skip in SetUp also
        // keeps the test body from running.
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        // The owner has to exist before the database that names it. PostgreSQL lets everyone
        // connect to a new database, so the REVOKE is what makes the client role depend on being
        // granted CONNECT.
        Sql(Super(), {"CREATE ROLE keltavo_owner LOGIN PASSWORD 'owner-pw'",
                      "CREATE DATABASE keltavo OWNER keltavo_owner",
                      "REVOKE ALL ON DATABASE keltavo FROM PUBLIC",
                      "CREATE ROLE keltavo_app LOGIN PASSWORD 'app-pw'"});
        // The connection strings carry only user and database; the passwords are registered apart
        // from them, and a role without this step has none to offer when it connects.
        server_.AddPassword("keltavo_owner", "owner-pw");
        server_.AddPassword("keltavo_app", "app-pw");
        // The owner's file names no laptop and the client's does. Both name the station 北京站, which
        // InitSite later records for keltavo_app.
        ownerIni_ = WriteIni("owner.ini", Owner(), "北京站", "");
        appIni_ = WriteIni("app.ini", App(), "北京站", "laptop-a");
    }

    QString Super() const { return Conn(PostgresServer::kSuperuser, "postgres"); }
    QString Owner() const { return Conn("keltavo_owner", "keltavo"); }
    QString App() const { return Conn("keltavo_app", "keltavo"); }
    QString Conn(const std::string& user, const std::string& db) const {
        return QString::fromStdString(server_.Connection(user, db));
    }

    std::string WriteIni(const std::string& name, const QString& connection, const QString& station,
                         const QString& laptop) {
        const std::string path = dir_.File(name);
        QByteArray text = "; the station's server\n[Site]\nconnection=" + connection.toUtf8() +
                          "\nstation=" + station.toUtf8() + "\n";
        // An empty name leaves the whole line out, which differs from writing an empty value: the
        // reader then falls back to the host name.
        if (!laptop.isEmpty()) text += "laptop=" + laptop.toUtf8() + "\n";
        WriteSiteIniFile(path, text.toStdString());
        return path;
    }

    QString Scalar(const QString& connection, const QString& sql, QString* error = nullptr) {
        return ScalarOver(connection, sql, error);
    }
    // Counts as the owner, so the figure does not depend on what a client role may see. The
    // condition is put straight behind the table name and has to bring its own WHERE.
    qint64 Count(const QString& where = {}) {
        return Scalar(Owner(), QStringLiteral("SELECT COUNT(*) FROM keltavo.results ") + where)
            .toLongLong();
    }

    // site init as the owner, then the README's grants for the clients' role and its station.
    void InitSite() {
        // The order matters: the grants name objects that init makes, and the station can be
        // recorded only once the schema is there. All the steps but the README's SQL go through
        // the command line program.
        const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
        ASSERT_EQ(init.exit, 0) << init.err;
        EXPECT_NE(init.err.find("made the schema keltavo, version " +
                                std::to_string(store::kSiteSchemaVersion)),
                  std::string::npos)
            << init.err;
        // The SQL comes out of the README itself, so instructions that no longer fit the schema
        // fail the tests that build on them.
        const QString grants = ReadmeSql(QStringLiteral("GRANT USAGE ON SCHEMA keltavo"));
        ASSERT_FALSE(grants.isEmpty()) << "the README's grants for keltavo_app";
        Sql(Owner(), Statements(grants));
        const CliOutcome grant = RunCli(
            {"site", "grant", "keltavo_app", "--station", "北京站", "--site-ini", ownerIni_});
        ASSERT_EQ(grant.exit, 0) << grant.err;
    }

    // Uses EXPECT because an ASSERT cannot leave a function that returns a value; on failure the
    // test goes on with the configuration as it was read.
    store::SiteConfig Config(const std::string& ini) {
        const store::SiteConfigOutcome read = store::ReadSiteConfig(QString::fromStdString(ini));
        EXPECT_EQ(read.state, store::SiteConfigState::kRead) << read.reason.toStdString();
        return read.config;
    }

    // `count` rows listed in a store at `path`, all on disk.
    std::vector<QUuid> List(store::ResultStore& store, int count, int first = 1) {
        std::vector<QUuid> ids;
        store::Ticket last = 0;
        // Row i gets the number and plate first + i, the value 1000 + i in tenths and a verdict
        // running through 1, 2 and 3. So 京A1 with first = 1 has the value 1000, which the tests
        // below look for.
        for (int i = 0; i < count; ++i) {
            QUuid id;
            last = store.List(
                store_test::Row(first + i, QStringLiteral("京A%1 反光标识").arg(first + i), 'W',
                                1000 + i, 1 + i % 3),
                &id);
            ids.push_back(id);
        }
        EXPECT_TRUE(store.WaitDurable(last, kWaitMs));
        return ids;
    }

    static QString IdList(const std::vector<QUuid>& ids) {
        QStringList quoted;
        for (const QUuid& id : ids) quoted << u'\'' + id.toString(QUuid::WithoutBraces) + u'\'';
        return quoted.join(u',');
    }

    ScopedTempDir dir_{"keltavo-site"};
    PostgresServer server_;
    std::string ownerIni_, appIni_;
};

TEST_F(Site, EveryRowReachesTheServerOnceWithItsStateAndAgainChangesNothing) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    // More than a batch, and a last batch that is not full.
    const std::vector<QUuid> ids = List(store, 2 * store::SiteSync::kBatchRows + 17);
    const qint64 total = static_cast<qint64>(ids.size());
    {
        store::SiteSync sync(path, Config(appIni_));
        sync.Start();
        // Two waits, because the rows can be on the server before the worker has finished with
        // them. Only the status tells that it has nothing left to send.
        ASSERT_TRUE(WaitFor([&] { return Count() == total; })) << Count();
        ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }))
            << store::SiteStatusText(sync.Status()).toStdString();
        EXPECT_EQ(store::SiteStatusText(sync.Status()), QStringLiteral("站点库：已同步"));

        // The columns as the history's JSON names them, with where the row came from.
        const QString first = ids.front().toString(QUuid::WithoutBraces);
        // One text for thirteen columns of the first row: the number 1 and value 1000 from List,
        // an empty list of files, and keltavo_app as the role that pushed it, which the laptop's
        // configuration says only through its connection.
        EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT concat_ws('|', station, laptop, plate, "
                                                 "sheeting, colour, value_tenths, verdict, "
                                                 "retrieved::text, source, state, files::text, "
                                                 "pushed_by) FROM keltavo.results WHERE id = '%1'")
                                      .arg(first)),
                  QStringLiteral("北京站|laptop-a|京A1|反光标识|W|1000|1|false|detection|listed|[]|"
                                 "keltavo_app"));

        // Saved and cleared later: the state follows.
        const std::vector<QUuid> saved(ids.begin(), ids.begin() + 10);
        // Ten rows saved and the next five cleared, with no overlap, so the two counts on the
        // server can be told apart.
        const std::vector<QUuid> cleared(ids.begin() + 10, ids.begin() + 15);
        store.MarkSaved(saved, {QStringLiteral("/data/京A1.txt")});
        ASSERT_TRUE(store.WaitDurable(store.MarkCleared(cleared), kWaitMs));
        // The worker had already reported that all was synced. It is nudged only once the changes
        // are on disk, so that there is something to find when it looks.
        sync.Nudge();
        ASSERT_TRUE(WaitFor([&] {
            // Both counts are asked for in one condition, as the two changes may reach the server
            // in different batches.
            return Count(QStringLiteral(
                       "WHERE state = 'saved' AND files = '[\"/data/京A1.txt\"]'")) == 10 &&
                   Count(QStringLiteral("WHERE state = 'cleared'")) == 5;
        })) << Count(QStringLiteral("WHERE state <> 'listed'"));
        ASSERT_TRUE(
            WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }));
    }
    // The record of what the server confirmed lost (a kill before it was written): every row
    // goes once more, and the server keeps one of each, states as they were.
    ASSERT_TRUE(store_test::Execute(path, QStringLiteral("DELETE FROM site_sync")));
    // The latest time the server noted for a row, taken before the second push. A row written anew
    // with a new time would move it.
    const QString before =
        Scalar(Owner(), QStringLiteral("SELECT max(received_at)::text FROM keltavo.results"));
    {
        store::SiteSync again(path, Config(appIni_));
        again.Start();
        // The wait is for the local record to be complete again. The server's count would not do,
        // as it equals the total before the second push has even begun.
        ASSERT_TRUE(WaitFor([&] {
            return store_test::Scalar(path, QStringLiteral("SELECT COUNT(*) FROM site_sync")) ==
                   QString::number(total);
        }));
    }
    EXPECT_EQ(Count(), total);
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT COUNT(DISTINCT id) FROM keltavo.results")),
              QString::number(total));
    EXPECT_EQ(Count(QStringLiteral("WHERE state = 'saved'")), 10);
    EXPECT_EQ(Count(QStringLiteral("WHERE state = 'cleared'")), 5);
    // The same latest time as before shows that the second push of all the rows left the server's
    // own stamp alone.
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT max(received_at)::text FROM keltavo.results")),
              before);
}

TEST_F(Site, APushKilledMidwayResumesAndTwoPushersAtOnceAddNothingTwice) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    // Enough rows that the push is still going on when the first of them are seen on the server;
    // with few it could be over before the kill.
    constexpr int kRows = 20000;
    {
        store::ResultStore store(path, QStringLiteral("keltavo-cli"));
        store.Start();
        // The store lives only in this block, so the command line program finds a finished file
        // that no one else is writing.
        List(store, kRows);
    }
    const QStringList words = {QStringLiteral("site"),       QStringLiteral("sync"),
                               QStringLiteral("--store"),    path,
                               QStringLiteral("--site-ini"), QString::fromStdString(appIni_)};
    QProcess first;
    first.start(QStringLiteral(KELTAVO_CLI_PROGRAM), words);
    ASSERT_TRUE(first.waitForStarted());
    // Waits for the first rows to arrive, so that the kill falls into a push under way and not
    // into the time before it.
    ASSERT_TRUE(WaitFor([&] { return Count() > 0; }));
    first.kill();  // SIGKILL: between a batch and its record, or in the middle of one
    ASSERT_TRUE(first.waitForFinished());
    // Counted after the process is gone. The check that follows proves that the kill left work to
    // do; without it the rest would test a plain second run.
    const qint64 reached = Count();
    EXPECT_LT(reached, kRows) << "the push was over before it could be killed";

    // The command line and a window's worker at once, on the same store.
    store::SiteSync window(path, Config(appIni_));
    window.Start();
    QProcess second;
    second.start(QStringLiteral(KELTAVO_CLI_PROGRAM), words);
    // The wait is given because QProcess would otherwise stop waiting after 30 seconds.
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    // The text behind the check is evaluated only when the check fails, so on success the error
    // output is still unread for the next one. Reading it twice would find it empty the second
    // time.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains(QStringLiteral("站点库：已同步")));
    ASSERT_TRUE(WaitFor([&] { return window.Status().kind == store::SiteStatus::Kind::kSynced; }));
    // The count shows that no row was lost to the kill, the distinct ids that two pushers made no
    // row twice, and the local record that all of them are noted as sent.
    EXPECT_EQ(Count(), kRows);
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT COUNT(DISTINCT id) FROM keltavo.results")),
              QString::number(kRows));
    EXPECT_EQ(store_test::Scalar(path, QStringLiteral("SELECT COUNT(*) FROM site_sync")),
              QString::number(kRows));
}

TEST_F(Site, TheClientsRoleMayAddAndReadButNotChangeWhatIsNotItsOwn) {
    InitSite();
    // A row another role pushed.
    Sql(Owner(), {"INSERT INTO keltavo.results (id, station, laptop, run_id, taken_at, "
                  "utc_offset, source, retrieved, sequence, plate, sheeting, colour, "
                  "value_tenths, verdict, port, device_number, state, files, state_changed_at) "
                  "VALUES ('6f1c0e52-7d0e-4a51-9a52-0c1f7c3b2a11', 'S', 'other', "
                  "'6f1c0e52-7d0e-4a51-9a52-0c1f7c3b2a12', now(), 0, 'cli', false, 1, 'x', '', "
                  "'W', 1, 1, 'COM1', '', 'listed', '[]', now())"});
    // The refusal is a part of PostgreSQL's own message. Missing privileges say "permission
    // denied", while dropping a table is a matter of ownership and says "must be owner".
    const struct {
        const char* sql;
        const char* refused;  // "" when it must go through
    } cases[] = {
        {"SELECT COUNT(*) FROM keltavo.results", ""},
        {"UPDATE keltavo.results SET plate = 'changed'", "permission denied"},
        {"DELETE FROM keltavo.results", "permission denied"},
        {"CREATE TABLE keltavo.mine (x int)", "permission denied"},
        {"DROP TABLE keltavo.results", "must be owner"},
        {"UPDATE keltavo.schema_version SET version = 9", "permission denied"},
        {"SELECT COUNT(*) FROM keltavo.clients", "permission denied"},
        {"DELETE FROM keltavo.clients", "permission denied"},
        {"INSERT INTO keltavo.clients (role, station) VALUES ('keltavo_app', 'S')",
         "permission denied"},
    };
    // Each statement gets a connection of its own as the client role, so what one case did to its
    // session cannot reach the next.
    for (const auto& c : cases) {
        store::SiteConnection connection;
        ASSERT_TRUE(connection.Open(App())) << connection.Error().toStdString();
        QSqlQuery query(connection.Db());
        const bool ok = query.exec(QString::fromLatin1(c.sql));
        if (*c.refused == '\0') {
            EXPECT_TRUE(ok) << c.sql << ": " << query.lastError().text().toStdString();
        } else {
            EXPECT_FALSE(ok) << c.sql;
            EXPECT_TRUE(query.lastError().text().contains(QString::fromLatin1(c.refused)))
                << c.sql << ": " << query.lastError().text().toStdString();
        }
    }
    // Unlike the cases above this is no refusal: state is a column the role may update. The row
    // belongs to another role, though, so the update leaves it alone, and only counting the rows
    // afterwards can show that.
    Sql(App(), {"UPDATE keltavo.results SET state = 'saved' "
                "WHERE id = '6f1c0e52-7d0e-4a51-9a52-0c1f7c3b2a11'"});
    EXPECT_EQ(Count(QStringLiteral("WHERE state = 'saved'")), 0);
}

// A row as a client would insert it by hand, `extra` columns (", name" and ", value" pairs)
// added; the server's refusal, or an invalid error when it took the row.
QSqlError InsertAs(const QString& connection, const QString& id, const QString& station,
                   const QString& laptop, int tenths, const QString& extraColumns = {},
                   const QString& extraValues = {}) {
    store::SiteConnection c;
    // A failed connection comes back as a valid error too. Returned as an empty one, it would read
    // as a row the server had taken.
    if (!c.Open(connection)) return QSqlError(c.Error(), c.Error(), QSqlError::ConnectionError);
    QSqlQuery query(c.Db());
    // The extra columns and values go into the text itself, so both must start with a comma and
    // match in number. The four question marks stand for id, station, laptop and value, and are
    // bound in that order.
    query.prepare(
        QStringLiteral("INSERT INTO keltavo.results (id, station, laptop, run_id, taken_at, "
                       "utc_offset, source, retrieved, sequence, plate, sheeting, colour, "
                       "value_tenths, verdict, port, device_number, state, files, "
                       "state_changed_at%1) VALUES (CAST(? AS uuid), ?, ?, gen_random_uuid(), "
                       "now(), 0, 'cli', false, 1, 'x', '', 'W', ?, 1, 'COM1', '', 'listed', "
                       "'[]', now()%2)")
            .arg(extraColumns, extraValues));
    query.addBindValue(id);
    query.addBindValue(station);
    query.addBindValue(laptop);
    query.addBindValue(tenths);
    if (query.exec()) return {};
    return query.lastError();
}

// The server, not the client, says whose a row is: a role pushes only under the station (and
// laptop) recorded for it, and whatever it says of who pushed the row and when it came is
// replaced by the server's.
TEST_F(Site, RowsNobodyCanForge) {
    InitSite();
    // keltavo_app: 北京站, any laptop. keltavo_b: 北京站, laptop-b only. keltavo_stranger: the
    // README's grants, and no station.
    Sql(Super(), {"CREATE ROLE keltavo_b LOGIN PASSWORD 'b-pw'",
                  "CREATE ROLE keltavo_stranger LOGIN PASSWORD 's-pw'"});
    // Done before the first connection of either role, since Conn puts no password into the
    // string.
    server_.AddPassword("keltavo_b", "b-pw");
    server_.AddPassword("keltavo_stranger", "s-pw");
    // A copy that may be changed, as replace works in place. With the name exchanged the stranger
    // gets just the rights keltavo_app has, so its refusal can only come from the station it
    // lacks.
    QString grants = ReadmeSql(QStringLiteral("GRANT USAGE ON SCHEMA keltavo"));
    Sql(Owner(), Statements(grants.replace(QStringLiteral("keltavo_app"),
                                           QStringLiteral("keltavo_stranger"))));
    // keltavo_b is never given the README's block, so its accepted row below also shows that site
    // grant hands out the rights by itself.
    const CliOutcome grant = RunCli({"site", "grant", "keltavo_b", "--station", "北京站",
                                     "--laptop", "laptop-b", "--site-ini", ownerIni_});
    ASSERT_EQ(grant.exit, 0) << grant.err;
    EXPECT_NE(grant.err.find("keltavo_b may push the rows of station 北京站, laptop laptop-b"),
              std::string::npos)
        << grant.err;

    const QString app = App(), b = Conn("keltavo_b", "keltavo"),
                  stranger = Conn("keltavo_stranger", "keltavo");
    // Three roles against right and wrong stations and laptops. Two of the six rows are taken:
    // keltavo_app under its station from a laptop of any name, and keltavo_b under its station
    // from laptop-b.
    const struct {
        const char* what;
        QString connection, station, laptop;
        const char* refused;  // in the server's message; "" when the row is taken
    } cases[] = {
        {"another station", app, QStringLiteral("上海站"), QStringLiteral("laptop-a"),
         "只能上传站点 北京站 的结果"},
        {"its station, any laptop", app, QStringLiteral("北京站"), QStringLiteral("laptop-z"), ""},
        {"another laptop", b, QStringLiteral("北京站"), QStringLiteral("laptop-c"),
         "只能上传电脑 laptop-b 的结果"},
        {"its laptop", b, QStringLiteral("北京站"), QStringLiteral("laptop-b"), ""},
        {"another station from its laptop", b, QStringLiteral("上海站"), QStringLiteral("laptop-b"),
         "只能上传站点"},
        {"no station recorded", stranger, QStringLiteral("北京站"), QStringLiteral("laptop-a"),
         "没有登记站点"},
    };
    qint64 taken = 0;
    for (const auto& c : cases) {
        // A new id for each row, so that a refusal cannot come from an id that is already there.
        const QSqlError error =
            InsertAs(c.connection, QUuid::createUuid().toString(QUuid::WithoutBraces), c.station,
                     c.laptop, 10);
        if (*c.refused == '\0') {
            EXPECT_FALSE(error.isValid()) << c.what << ": " << error.text().toStdString();
            ++taken;
        } else {
            EXPECT_TRUE(error.isValid()) << c.what;
            // 42501 is PostgreSQL's code for insufficient privilege. Checking it beside the text
            // keeps an error of another kind from passing as this refusal.
            EXPECT_EQ(error.nativeErrorCode(), QStringLiteral("42501")) << c.what;
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.refused)))
                << c.what << ": " << error.text().toStdString();
        }
    }
    // The rows on the server are exactly those counted as taken, so the refused ones left nothing
    // behind.
    EXPECT_EQ(Count(), taken);

    // Another role's name and an old date, as a client says them: the server's stand.
    const QString forged = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QSqlError error =
        InsertAs(app, forged, QStringLiteral("北京站"), QStringLiteral("laptop-a"), 1234,
                 ", pushed_by, received_at", ", 'keltavo_owner', '2020-01-01'");
    ASSERT_FALSE(error.isValid()) << error.text().toStdString();
    // The server replaced both claims: the role is the one that connected, and the time is within
    // the last hour and not in 2020. The value 123.4 is worked out from the 1234 tenths. A boolean
    // inside concat_ws is written as t.
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT concat_ws('|', pushed_by, received_at > now() "
                                             "- interval '1 hour', value) FROM keltavo.results "
                                             "WHERE id = '%1'")
                                  .arg(forged)),
              QStringLiteral("keltavo_app|t|123.4"));
    // So the row is its pusher's own, and no one else's to change.
    Sql(b,
        {QStringLiteral("UPDATE keltavo.results SET state = 'saved' WHERE id = '%1'").arg(forged)});
    // keltavo_b has the same station as the pusher, and still the row stays as it was: what counts
    // is the role that pushed it. The pusher's own update below goes through.
    EXPECT_EQ(
        Scalar(Owner(),
               QStringLiteral("SELECT state FROM keltavo.results WHERE id = '%1'").arg(forged)),
        QStringLiteral("listed"));
    Sql(app,
        {QStringLiteral("UPDATE keltavo.results SET state = 'saved' WHERE id = '%1'").arg(forged)});
    EXPECT_EQ(
        Scalar(Owner(),
               QStringLiteral("SELECT state FROM keltavo.results WHERE id = '%1'").arg(forged)),
        QStringLiteral("saved"));

    // The sync worker of a laptop whose site.ini names another station: said, nothing taken,
    // the rows kept.
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 3);
    // A laptop set up wrongly: the role and its password are right, but the station is not the one
    // recorded for the role.
    store::SiteConfig shanghai = Config(appIni_);
    shanghai.station = QStringLiteral("上海站");
    const qint64 before = Count();
    {
        store::SiteSync sync(path, shanghai);
        sync.Start();
        ASSERT_TRUE(WaitFor([&] {
            // One copy of the status serves both conditions, so kind and number belong to the same
            // moment. A refusal by the server is reported with the same kind as a server that
            // cannot be reached, and the three rows stay pending.
            const store::SiteStatus s = sync.Status();
            return s.kind == store::SiteStatus::Kind::kUnreachable && s.pending == 3;
        })) << store::SiteStatusText(sync.Status()).toStdString();
        EXPECT_TRUE(sync.Status().reason.contains(QStringLiteral("只能上传站点 北京站")))
            << sync.Status().reason.toStdString();
    }
    EXPECT_EQ(Count(), before);
}

// The value as the window shows it, one decimal, whatever the sign, as a dashboard reads it.
TEST_F(Site, TheServerKeepsTheValueWithOneDecimal) {
    InitSite();
    // -5 is the case where the whole part is zero and the sign could get lost; 0 must keep its
    // decimal. -32768 is the lowest signed and 65535 the highest unsigned 16-bit number.
    const struct {
        int tenths;
        const char* value;
    } cases[] = {{1234, "123.4"}, {0, "0.0"}, {-5, "-0.5"}, {-32768, "-3276.8"}, {65535, "6553.5"}};
    for (const auto& c : cases) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QSqlError error =
            InsertAs(App(), id, QStringLiteral("北京站"), QStringLiteral("laptop-a"), c.tenths);
        ASSERT_FALSE(error.isValid()) << error.text().toStdString();
        EXPECT_EQ(
            Scalar(
                App(),
                QStringLiteral("SELECT value::text FROM keltavo.results WHERE id = '%1'").arg(id)),
            QString::fromLatin1(c.value))
            << c.tenths;
    }
    // One digit after the point is part of the column's type, so it does not depend on how a
    // reader formats the number.
    EXPECT_EQ(Scalar(App(), QStringLiteral("SELECT numeric_scale FROM information_schema.columns "
                                           "WHERE table_schema = 'keltavo' AND table_name = "
                                           "'results' AND column_name = 'value'")),
              QStringLiteral("1"));
    // Written by the server only, even by the owner.
    for (const QString& connection : {App(), Owner()}) {
        // Both roles are tried because the client lacks the right to update this column anyway;
        // only the owner's failure shows that the column itself takes no value from outside.
        store::SiteConnection c;
        ASSERT_TRUE(c.Open(connection)) << c.Error().toStdString();
        QSqlQuery query(c.Db());
        EXPECT_FALSE(query.exec(QStringLiteral("UPDATE keltavo.results SET value = 1")));
    }
}

// The server's table takes every column the sync pushes, with the type its INSERT casts to, and
// keeps who pushed each row.
TEST_F(Site, TheServersTableHasEachPushedColumnWithItsType) {
    InitSite();
    // A copy of the pushed columns, to which two are added that the sync does not send: who pushed
    // the row and the value with its decimal.
    std::vector<store::Column> columns = store::SiteInsertColumns();
    columns.push_back(store::Column::kPushedBy);
    columns.push_back(store::Column::kValue);
    for (store::Column column : columns) {
        const store::ColumnDefinition& d = store::DefinitionOf(column);
        QString error;
        // Both types go through format_type, so two spellings of one type compare equal, as int
        // and integer do. The NULL leaves out length and precision. PostgreSQL keeps dropped
        // columns in pg_attribute, hence the last condition. A column that is not there gives no
        // row, and so not the text true.
        EXPECT_EQ(Scalar(Owner(),
                         QStringLiteral("SELECT format_type(atttypid, NULL) = "
                                        "format_type('%1'::regtype, NULL) FROM pg_attribute "
                                        "WHERE attrelid = 'keltavo.results'::regclass AND "
                                        "attname = '%2' AND NOT attisdropped")
                             .arg(QLatin1String(store::SiteType(d.kind)), QLatin1String(d.name)),
                         &error),
                  QStringLiteral("true"))
            << d.name << " " << error.toStdString();
    }
}

// site grant is the owner's, and grants what the README lists: no more, to the role named, and
// whatever that name holds.
TEST_F(Site, GrantIsTheOwnersAndGivesTheReadmesRightsToTheRoleNamed) {
    InitSite();
    // Runs site grant with the ini file that decides who is asking, the owner or the client role.
    // The station is 北京站 unless a call names another.
    const auto grant = [&](const std::string& role, const std::string& ini,
                           const std::string& station = "北京站") {
        return RunCli({"site", "grant", role, "--station", station, "--site-ini", ini});
    };
    // The inner select gives NULL for a role without an entry, which COALESCE turns into '(none)',
    // so a role never recorded differs from any real station. Quotes in the name are doubled
    // because it stands in the SQL as a text.
    const auto stationOf = [&](const QString& role) {
        return Scalar(Owner(),
                      QStringLiteral("SELECT COALESCE((SELECT station FROM "
                                     "keltavo.clients WHERE role = %1), '(none)')")
                          .arg(u'\'' + QString(role).replace(u'\'', QStringLiteral("''")) + u'\''));
    };
    // By a client role: refused, said, and nothing changed.
    const CliOutcome byClient = grant("keltavo_app", appIni_, "上海站");
    // The client asks for 上海站 on purpose: InitSite recorded 北京站, so a change that slipped through
    // would show in the station read back.
    EXPECT_EQ(byClient.exit, 1);
    EXPECT_NE(byClient.err.find("only the owner of the schema keltavo (keltavo_owner) can grant"),
              std::string::npos)
        << byClient.err;
    EXPECT_EQ(stationOf(QStringLiteral("keltavo_app")), QStringLiteral("北京站"));

    // Four names that must not be granted to: one that does not exist, the owner, one that carries
    // SQL behind a quote, and a role that cannot log in. The third is looked up as a whole, and no
    // role has that name.
    const struct {
        std::string role;
        const char* said;
    } refused[] = {
        {"nobody_here", "there is no role \"nobody_here\" on the server"},
        {"keltavo_owner", "holds the owner's rights"},
        {"keltavo_app\" TO PUBLIC; --", "there is no role"},
        {"keltavo_group", "keltavo_group cannot log in"},
    };
    // Made before the loop runs, as the last case needs a role that exists and only lacks the
    // login; otherwise it would be refused as unknown.
    Sql(Super(), {"CREATE ROLE keltavo_group NOLOGIN"});
    for (const auto& r : refused) {
        const CliOutcome out = grant(r.role, ownerIni_);
        EXPECT_EQ(out.exit, 1) << r.role;
        EXPECT_NE(out.err.find(r.said), std::string::npos) << r.role << ": " << out.err;
    }
    const CliOutcome usage = RunCli({"site", "grant", "keltavo_app", "--site-ini", ownerIni_});
    // A missing option is a mistake in the call and exits with 2, unlike the refusals above, which
    // exit with 1.
    EXPECT_EQ(usage.exit, 2);
    EXPECT_NE(usage.err.find("--station"), std::string::npos) << usage.err;

    // A name SQL would read as more than a name, quoted as one.
    const QString odd = QStringLiteral("Laptop \"B\"; DROP TABLE keltavo.results; --");
    // The test has to quote the name as well to create such a role. The command then gets it
    // unquoted, as one argument.
    Sql(Super(), {QStringLiteral("CREATE ROLE %1 LOGIN").arg(store::QuotedIdentifier(odd))});
    const CliOutcome oddGrant = grant(odd.toStdString(), ownerIni_, "上海站");
    ASSERT_EQ(oddGrant.exit, 0) << oddGrant.err;
    EXPECT_EQ(stationOf(odd), QStringLiteral("上海站"));
    // The name holds a DROP TABLE; the table still being there shows that it was taken as a name
    // and not run.
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT to_regclass('keltavo.results') IS NOT NULL")),
              QStringLiteral("true"));
    // Granting again moves the role to another station.
    ASSERT_EQ(grant(odd.toStdString(), ownerIni_, "广州站").exit, 0);
    // The role has one station at a time: the second grant replaced 上海站 and did not add to it.
    EXPECT_EQ(stationOf(odd), QStringLiteral("广州站"));

    // The rights are the README's block, no more and no fewer, and no one else got any.
    const auto rights = [&](const QString& role) {
        // Puts all the rights of a role into one text: its table privileges, the columns it may
        // update, and whether it may connect and use the schema. The lists are sorted so that two
        // roles can be compared as texts.
        const QString quoted = u'\'' + QString(role).replace(u'\'', QStringLiteral("''")) + u'\'';
        return Scalar(
            Owner(),
            QStringLiteral(
                "SELECT concat_ws(' | ', (SELECT string_agg(table_name || ':' || privilege_type, "
                "',' ORDER BY table_name, privilege_type) FROM "
                "information_schema.table_privileges WHERE grantee = %1), "
                "(SELECT string_agg(column_name || ':' || privilege_type, ',' ORDER BY "
                "column_name) FROM "
                "information_schema.column_privileges WHERE grantee = %1 AND privilege_type = "
                "'UPDATE'), has_database_privilege(%1, current_database(), 'CONNECT'), "
                "has_schema_privilege(%1, 'keltavo', 'USAGE'))")
                .arg(quoted));
    };
    // keltavo_app was given the README's block and site grant, the odd role site grant alone.
    // Equal texts mean that the command leaves out nothing the README lists and adds nothing to
    // it.
    EXPECT_EQ(rights(odd), rights(QStringLiteral("keltavo_app")));
    EXPECT_EQ(rights(odd), QStringLiteral("results:INSERT,results:SELECT,schema_version:SELECT | "
                                          "files:UPDATE,state:UPDATE,state_changed_at:UPDATE | "
                                          "t | t"));
    // A role that was given nothing. If it could insert, a right would have gone to PUBLIC, which
    // covers every role.
    Sql(Super(), {"CREATE ROLE keltavo_bystander LOGIN"});
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT has_table_privilege('keltavo_bystander', "
                                             "'keltavo.results', 'INSERT')")),
              QStringLiteral("false"));
}

// An older server's schema and its rows: the clients wait for `site init`, which keeps every row
// as it was and names the roles that still need a station.
TEST_F(Site, AnOlderSchemaIsUpgradedWithItsRows) {
    {
        store::SiteConnection owner;
        ASSERT_TRUE(owner.Open(Owner())) << owner.Error().toStdString();
        int from = -1;
        // The last argument stops the making of the schema at version 1. The outcome is kOlder, as
        // that is behind what this program expects.
        const store::SiteSchema made = store::InitSiteSchema(owner.Db(), &from, 1);
        ASSERT_EQ(made.state, store::SiteSchema::State::kOlder) << made.reason.toStdString();
        ASSERT_EQ(made.version, 1);
    }
    Sql(Owner(), Statements(ReadmeSql(QStringLiteral("GRANT USAGE ON SCHEMA keltavo"))));
    // Rows an older client pushed, under two stations, the server's defaults for the rest.
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Both rows are taken although no station has been recorded for the role: version 1 does not
    // check that yet. 886 tenths is what turns into 88.6 after the upgrade.
    ASSERT_FALSE(InsertAs(App(), first, QStringLiteral("北京站"), QStringLiteral("laptop-a"), 886)
                     .isValid());
    ASSERT_FALSE(InsertAs(App(), QUuid::createUuid().toString(QUuid::WithoutBraces),
                          QStringLiteral("上海站"), QStringLiteral("laptop-s"), 5)
                     .isValid());
    // A fixed time in place of the moment of the insert, so an upgrade that stamped the rows again
    // would show in the comparison below.
    Sql(Owner(), {"UPDATE keltavo.results SET received_at = '2026-05-01T08:00:00Z'"});
    // The columns an upgrade could disturb, in one text. Sorting by station makes the order
    // certain with one row to each, and the conversion to UTC makes it independent of the
    // session's time zone.
    const auto rows = [&] {
        return Scalar(Owner(),
                      QStringLiteral("SELECT string_agg(concat_ws('|', station, laptop, "
                                     "value_tenths, pushed_by, received_at AT TIME ZONE "
                                     "'UTC'), ';' ORDER BY station) FROM keltavo.results"));
    };
    const QString before = rows();
    ASSERT_FALSE(before.isEmpty());

    // A client of this version does not push into it.
    {
        // Opening the connection succeeds; it is the check of the schema that reports the older
        // version, and its reason names the command that helps.
        store::SiteConnection client;
        ASSERT_TRUE(client.Open(App()));
        const store::SiteSchema older = store::CheckSiteSchema(client.Db());
        EXPECT_EQ(older.state, store::SiteSchema::State::kOlder);
        EXPECT_TRUE(older.reason.contains(QStringLiteral("keltavo-cli site init")));
    }

    const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
    ASSERT_EQ(init.exit, 0) << init.err;
    EXPECT_NE(init.err.find("migrated the schema keltavo from version 1 to " +
                            std::to_string(store::kSiteSchemaVersion)),
              std::string::npos)
        << init.err;
    // The upgraded server will refuse this role until it has a station, so init has to name it.
    EXPECT_NE(init.err.find("keltavo_app may add rows but has no station"), std::string::npos)
        << init.err;
    // Only the roles a laptop logs in as; the server's own (pg_write_all_data …) are not named.
    EXPECT_EQ(init.err.find("pg_"), std::string::npos) << init.err;
    EXPECT_EQ(rows(), before);
    // The old row was inserted without a value column being named, and the upgrade worked its
    // value out from the tenths it held.
    EXPECT_EQ(
        Scalar(Owner(),
               QStringLiteral("SELECT value FROM keltavo.results WHERE id = '%1'").arg(first)),
        QStringLiteral("88.6"));

    // Until it has a station, the old role's rows are refused; then they go.
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 2);
    store::SiteSync sync(path, Config(appIni_));
    sync.Start();
    // Waits for the refusal before the station is granted. Granting earlier would let the rows
    // through and leave the refusal unseen.
    ASSERT_TRUE(
        WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kUnreachable; }));
    EXPECT_TRUE(sync.Status().reason.contains(QStringLiteral("没有登记站点")))
        << sync.Status().reason.toStdString();
    const CliOutcome grant =
        RunCli({"site", "grant", "keltavo_app", "--station", "北京站", "--site-ini", ownerIni_});
    ASSERT_EQ(grant.exit, 0) << grant.err;
    // The worker has had its refusal and is told to try again now that the station is recorded.
    // The count of 4 is the two old rows and the two new ones.
    sync.Nudge();
    EXPECT_TRUE(WaitFor([&] { return Count() == 4; })) << Count();
}

TEST_F(Site, RowsQueueWhileTheServerIsDownAndGoByThemselvesWhenItIsBack) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 10);
    store::SiteSync sync(path, Config(appIni_));
    // Guards the list of texts: with a direct connection the handler runs in whichever thread
    // sends the signal, while this test reads the list in its own.
    std::mutex mutex;
    std::vector<QString> seen;
    // Connected before Start, so the first changes of the status are seen too. The direct
    // connection is needed because this thread runs no event loop that could deliver a queued
    // signal.
    QObject::connect(
        &sync, &store::SiteSync::statusChanged, &sync,
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(store::SiteStatusText(sync.Status()));
        },
        Qt::DirectConnection);
    sync.Start();
    ASSERT_TRUE(WaitFor([&] { return Count() == 10; }));

    ASSERT_TRUE(server_.Stop()) << server_.Error();
    // Numbered from 11, on from the ten rows already sent, so that the plates differ as well as
    // the ids.
    List(store, 300, 11);
    sync.Nudge();
    // All 300 have to be counted as pending, which shows that the worker goes on reading the local
    // store while the server is away.
    ASSERT_TRUE(WaitFor([&] {
        const store::SiteStatus s = sync.Status();
        return s.kind == store::SiteStatus::Kind::kUnreachable && s.pending == 300;
    })) << store::SiteStatusText(sync.Status()).toStdString();
    const QString down = store::SiteStatusText(sync.Status());
    EXPECT_TRUE(down.startsWith(QStringLiteral("站点库：无法连接（"))) << down.toStdString();
    // The text must be longer than its frame with empty brackets, so it holds some reason without
    // the test fixing its words.
    EXPECT_GT(down.size(), QStringLiteral("站点库：无法连接（）").size());
    // Local storing goes on as before.
    List(store, 5, 311);
    // Keeps the server away a while longer, so that the worker has to get through more than a
    // single failed moment before the server returns.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    ASSERT_TRUE(server_.Start()) << server_.Error();
    // Nothing nudges the worker after the restart; it has to notice by itself. The total is 10 +
    // 300 + 5, with the last five listed while the server was down.
    ASSERT_TRUE(WaitFor([&] { return Count() == 315; })) << Count();
    ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }));
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT COUNT(DISTINCT id) FROM keltavo.results")),
              QStringLiteral("315"));
    // The worker is still running and may add a text at any moment, so the list is read under the
    // same lock.
    std::lock_guard<std::mutex> lock(mutex);
    // Rows found while the server was still thought there were shown as waiting.
    const QRegularExpression pending(QStringLiteral("^站点库：[1-9][0-9]* 条待上传$"));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](const QString& text) { return pending.match(text).hasMatch(); }));
}

// A row committed after the worker found nothing to send, while it is still reaching the
// server, goes at once and does not wait for a row after it.
TEST_F(Site, ARowCommittedWhileTheServerIsBeingReachedGoesWithoutWaitingForAnother) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    // The worker's schema check on connecting waits behind a lock taken here.
    store::SiteConnection holder;
    ASSERT_TRUE(holder.Open(Owner())) << holder.Error().toStdString();
    // The lock taken next lasts until this transaction ends, so the commit further down is what
    // lets the worker go on.
    ASSERT_TRUE(holder.Db().transaction());
    QSqlQuery lock(holder.Db());
    ASSERT_TRUE(
        lock.exec(QStringLiteral("LOCK TABLE keltavo.schema_version IN ACCESS EXCLUSIVE MODE")));
    store::SiteSync sync(path, Config(appIni_));
    sync.Start();
    // Waits until one session on the server hangs on a lock. That is the worker inside its check,
    // past the point where it looked for rows. The superuser asks, because PostgreSQL hides what
    // other roles' sessions wait for from ordinary ones.
    ASSERT_TRUE(WaitFor([&] {
        return Scalar(Super(), QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                              "wait_event_type = 'Lock'")) == QStringLiteral("1");
    }));
    // Committed while the worker is held, and with no nudge here or later, so the rows can only go
    // if the worker looks again after it has connected.
    List(store, 3);
    ASSERT_TRUE(holder.Db().commit());
    EXPECT_TRUE(WaitFor([&] { return Count() == 3; })) << Count();
    EXPECT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }))
        << store::SiteStatusText(sync.Status()).toStdString();
}

TEST_F(Site, AMissingOrNewerSchemaOrAMissingPasswordIsSaidAndNothingIsPushed) {
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 3);
    // Starts a worker on the same three rows, waits until it reports that it cannot push, and
    // returns the text for the caller to search. The worker ends with the call, so two of them
    // never overlap.
    const auto refusal = [&](const store::SiteConfig& config) {
        store::SiteSync sync(path, config);
        sync.Start();
        EXPECT_TRUE(
            WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kUnreachable; }));
        EXPECT_EQ(sync.Status().pending, 3);
        return store::SiteStatusText(sync.Status());
    };
    // The schema was never made: clients do not make it.
    Sql(Owner(), {"GRANT CONNECT ON DATABASE keltavo TO keltavo_app"});
    // The role was given CONNECT by hand just above, as InitSite has not run yet. The refusal is
    // therefore about the schema and not about reaching the database.
    EXPECT_TRUE(refusal(Config(appIni_)).contains(QStringLiteral("keltavo-cli site init")));
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT to_regclass('keltavo.results') IS NULL")),
              QStringLiteral("true"));

    InitSite();
    // A version far ahead of this program's stands for a server that a later program has upgraded.
    Sql(Owner(), {"UPDATE keltavo.schema_version SET version = 99"});
    const QString newer = refusal(Config(appIni_));
    EXPECT_TRUE(newer.contains(QStringLiteral("第 99 版"))) << newer.toStdString();
    // The owner's command must not touch a newer schema either: it fails with the same words, and
    // the version is still 99 afterwards.
    const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
    EXPECT_EQ(init.exit, 1);
    EXPECT_NE(init.err.find("第 99 版"), std::string::npos) << init.err;
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT version FROM keltavo.schema_version")),
              QStringLiteral("99"));
    // Sets the version right again, so that the next refusal can only come from the password.
    Sql(Owner(), {QStringLiteral("UPDATE keltavo.schema_version SET version = %1")
                      .arg(store::kSiteSchemaVersion)});

    // A role whose password no password file holds.
    Sql(Super(), {"CREATE ROLE keltavo_nopass LOGIN PASSWORD 'unknown'",
                  "GRANT CONNECT ON DATABASE keltavo TO keltavo_nopass"});
    // The client's configuration with nothing but the role changed. The role has a password on the
    // server, but the test registers none for it with AddPassword.
    store::SiteConfig nopass = Config(appIni_);
    nopass.connection = Conn("keltavo_nopass", "keltavo");
    EXPECT_TRUE(refusal(nopass).contains(QStringLiteral("password"))) << "libpq's own words";
    EXPECT_EQ(Count(), 0);
    // Local storing was never held up.
    EXPECT_EQ(store_test::Scalar(path, QStringLiteral("SELECT COUNT(*) FROM results")),
              QStringLiteral("3"));
}

TEST_F(Site, OverTlsTheServersCertificateIsCheckedAndPlainConnectionsAreRefused) {
    InitSite();
    ASSERT_TRUE(server_.EnableTls()) << server_.Error();
    const std::string other = server_.Folder() + "/other.crt";
    ASSERT_TRUE(server_.MakeOtherCertificate(other)) << server_.Error();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 4);
    // The client's configuration with a connection string written out in full, because host and
    // TLS options change from case to case.
    const auto over = [&](const std::string& host, const std::string& ssl) {
        store::SiteConfig config = Config(appIni_);
        config.connection =
            QString::fromStdString("host=" + host + " port=" + std::to_string(server_.Port()) +
                                   " dbname=keltavo user=keltavo_app " + ssl);
        return config;
    };
    // verify-full checks both that the certificate goes back to the given root and that it was
    // issued for the host name asked for, so either can fail by itself.
    const std::string verify = "sslmode=verify-full sslrootcert=";
    // Each case breaks one thing only: no TLS at all, a root that did not sign the server's
    // certificate, or the right root with a host the certificate does not name. The different
    // reasons show which check refused.
    const struct {
        std::string host, ssl;
        const char* reason;
    } refused[] = {
        {"localhost", "sslmode=disable", "no pg_hba.conf entry"},
        {"localhost", verify + other, "certificate verify failed"},
        // The certificate is for localhost, not for the address.
        {"127.0.0.1", verify + server_.CertificatePath(), "does not match host name"},
    };
    for (const auto& r : refused) {
        store::SiteSync sync(path, over(r.host, r.ssl));
        sync.Start();
        ASSERT_TRUE(
            WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kUnreachable; }));
        EXPECT_TRUE(sync.Status().reason.contains(QString::fromLatin1(r.reason)))
            << r.ssl << ": " << sync.Status().reason.toStdString();
    }
    // Comes before the good connection, as rows pushed by that one would hide any that had slipped
    // through earlier.
    EXPECT_EQ(Count(), 0);
    // The right host with the right root is the one combination that goes through, with the four
    // rows that waited during the refusals.
    store::SiteSync sync(path, over("localhost", verify + server_.CertificatePath()));
    sync.Start();
    ASSERT_TRUE(WaitFor([&] { return Count() == 4; }))
        << store::SiteStatusText(sync.Status()).toStdString();
}

// As in the local history: the date a row is shown with, its own wall clock's, whatever zone the
// server or the reader is in.
TEST_F(Site, TheSitesDateFilterIsTheDateEachRowIsShownWith) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("zones.sqlite"));
    {
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        // A wall-clock time in a named zone, so each row carries an offset of its own whatever
        // zone the test runs in.
        const auto at = [](const char* zone, QDate date, QTime time) {
            return QDateTime(date, time, QTimeZone(zone));
        };
        // Each of the three rows has its own clock's date. In UTC 京A2 falls on 31 December at
        // 16:10 and 京A3 on 1 January at 04:50, so a filter going by UTC would swap these two.
        store.List(store_test::Row(1, QStringLiteral("京A1"), 'W', 1000, 1, false,
                                   at("UTC", {2026, 12, 31}, {22, 23})));
        store.List(store_test::Row(2, QStringLiteral("京A2"), 'W', 1000, 1, false,
                                   at("Asia/Shanghai", {2027, 1, 1}, {0, 10})));
        const store::Ticket last =
            store.List(store_test::Row(3, QStringLiteral("京A3"), 'W', 1000, 1, false,
                                       at("America/New_York", {2026, 12, 31}, {23, 50})));
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
        store::SiteSync sync(path, Config(appIni_));
        sync.Start();
        ASSERT_TRUE(WaitFor([&] { return Count() == 3; }));
    }
    // By the rows' own dates 京A1 and 京A3 belong to 31 December and 京A2 to 1 January. The last case
    // ends a day earlier and finds nothing.
    const struct {
        std::vector<std::string> words;
        const char* plates;
    } cases[] = {
        {{"--from", "2026-12-31", "--to", "2026-12-31"}, "京A1,京A3"},
        {{"--from", "2027-01-01"}, "京A2"},
        {{"--to", "2026-12-30"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"history", "--site", "--site-ini", appIni_};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CliOutcome run = RunCli(words);
        ASSERT_EQ(run.exit, 0) << run.err;
        QStringList plates;
        std::istringstream lines(run.out);
        // The output is one row a line with tabs between the fields, and the plate is the third of
        // them.
        for (std::string line; std::getline(lines, line);)
            plates << QString::fromStdString(line).section(u'\t', 2, 2);
        // Sorted by name, since this test is about which rows are found and not about their order.
        plates.sort();
        EXPECT_EQ(plates.join(u','), QString::fromUtf8(c.plates))
            << testing::PrintToString(c.words) << "\n"
            << run.out;
    }
}

TEST_F(Site, HistoryOfTheSiteShowsEveryLaptopsRows) {
    InitSite();
    // A second init on a current schema succeeds and says that there was nothing to do.
    const CliOutcome again = RunCli({"site", "init", "--site-ini", ownerIni_});
    EXPECT_EQ(again.exit, 0);
    EXPECT_NE(again.err.find("version " + std::to_string(store::kSiteSchemaVersion) + " already"),
              std::string::npos)
        << again.err;
    // The same role and station under another laptop name, which the role may use because its
    // grant names no laptop.
    const std::string otherIni = WriteIni("other.ini", App(), "北京站", "laptop-b");
    const QString a = QString::fromStdString(dir_.File("a.sqlite"));
    const QString b = QString::fromStdString(dir_.File("b.sqlite"));
    {
        store::ResultStore storeA(a, QStringLiteral("keltavo")),
            storeB(b, QStringLiteral("keltavo"));
        storeA.Start();
        storeB.Start();
        // Three plates from 京A1 on for the first laptop and two from 京A100 on for the second, so a
        // plate alone tells where a row came from.
        List(storeA, 3);
        List(storeB, 2, 100);
        // Both laptops at once, one role.
        store::SiteSync syncA(a, Config(appIni_)), syncB(b, Config(otherIni));
        syncA.Start();
        syncB.Start();
        ASSERT_TRUE(WaitFor([&] { return Count() == 5; }));
    }
    CliOutcome all = RunCli({"history", "--site", "--json", "--site-ini", appIni_});
    ASSERT_EQ(all.exit, 0) << all.err;
    std::istringstream lines(all.out);
    int a_rows = 0, b_rows = 0;
    for (std::string line; std::getline(lines, line);) {
        // The two keys are searched for as one piece of text, so the laptop has to follow directly
        // on the station in the JSON.
        EXPECT_NE(line.find("\"station\":\"北京站\",\"laptop\":\"laptop-"), std::string::npos)
            << line;
        EXPECT_NE(line.find("\"pushed_by\":\"keltavo_app\""), std::string::npos) << line;
        a_rows += line.find("\"laptop\":\"laptop-a\"") != std::string::npos;
        b_rows += line.find("\"laptop\":\"laptop-b\"") != std::string::npos;
    }
    EXPECT_EQ(a_rows, 3);
    EXPECT_EQ(b_rows, 2);
    EXPECT_NE(all.err.find("5 rows"), std::string::npos) << all.err;

    const CliOutcome onlyB =
        RunCli({"history", "--site", "--laptop", "laptop-b", "--site-ini", appIni_});
    ASSERT_EQ(onlyB.exit, 0) << onlyB.err;
    // One line end to a row and no heading in this form of the output, so two rows give 2.
    EXPECT_EQ(std::count(onlyB.out.begin(), onlyB.out.end(), '\n'), 2) << onlyB.out;
    EXPECT_NE(onlyB.out.find("\t北京站\tlaptop-b\tkeltavo_app\n"), std::string::npos) << onlyB.out;
    const CliOutcome plate =
        RunCli({"history", "--site", "--plate", "京A2", "--csv", "-", "--site-ini", appIni_});
    ASSERT_EQ(plate.exit, 0) << plate.err;
    // rfind with position 0 can only match at the very start, so this checks what the output
    // begins with.
    EXPECT_EQ(plate.out.rfind("id,station,laptop,pushed_by,", 0), 0u) << plate.out;
    EXPECT_NE(plate.out.find(",北京站,laptop-a,keltavo_app,"), std::string::npos) << plate.out;
    // The heading and the one row that matches: 京A2 is no part of 京A100 or 京A101.
    EXPECT_EQ(std::count(plate.out.begin(), plate.out.end(), '\n'), 2) << plate.out;
    const CliOutcome otherStation =
        RunCli({"history", "--site", "--station", "上海站", "--site-ini", appIni_});
    EXPECT_EQ(otherStation.exit, 0);
    // A station without rows is no failure: the exit code is 0 and the output is empty.
    EXPECT_EQ(otherStation.out, "");

    // The window's table of them: read on a thread of its own, this laptop's rows its own.
    store::SiteHistoryModel model(Config(appIni_));
    int loads = 0;
    QString failure;
    QObject::connect(&model, &store::SiteHistoryModel::loaded, [&] { ++loads; });
    QObject::connect(&model, &store::SiteHistoryModel::failed,
                     [&](const QString& reason) { failure = reason; });
    // The model reads on another thread, so this one has to process events for the results to
    // arrive. A failure adds one to the loads however often it comes. The number wanted therefore
    // grows through the test: 1, then 3 after two more loads, then 4 after the failure.
    const auto settle = [&](int wanted) {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return loads + !failure.isEmpty() >= wanted && !model.Loading();
        });
    };
    model.Load({});
    ASSERT_TRUE(settle(1));
    ASSERT_EQ(model.rowCount(), 5) << failure.toStdString();
    EXPECT_EQ(model.CurrentCounts().rows, 5);
    EXPECT_EQ(model.columnCount(), store::SiteHistoryModel::kColumnCount);
    EXPECT_EQ(model.headerData(store::SiteHistoryModel::kStationColumn, Qt::Horizontal),
              QStringLiteral("站点"));
    EXPECT_EQ(model.headerData(store::SiteHistoryModel::kLaptopColumn, Qt::Horizontal),
              QStringLiteral("电脑"));
    int own = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        own += model.IsOwn(row);
        // A row is the window's own when its laptop is the one in the configuration. Three of the
        // five are, as the station and the role are the same for all.
        EXPECT_EQ(model.IsOwn(row), model.RowAt(row).laptop == QStringLiteral("laptop-a"));
        EXPECT_EQ(model.data(model.index(row, store::SiteHistoryModel::kStationColumn)),
                  QStringLiteral("北京站"));
        if (row > 0) {
            EXPECT_GE(model.RowAt(row - 1).row.takenAt, model.RowAt(row).row.takenAt);
        }
    }
    EXPECT_EQ(own, 3);
    // Two loads asked for at once: the last one is what the table shows.
    store::SiteFilter laptopB;
    laptopB.laptop = QStringLiteral("laptop-b");
    store::SiteFilter plateA3;
    // Lower case, and reaching from the plate into the type, so the search has to ignore case and
    // look at both as one text. It finds one row, while the other load would show two.
    plateA3.rows.text = QStringLiteral("a3 反光");
    model.Load(laptopB);
    model.Load(plateA3);
    // Waits until both loads have reported, so an earlier one that finished late would have had
    // its chance to overwrite the table.
    ASSERT_TRUE(settle(3));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.RowAt(0).row.plate, QStringLiteral("京A3"));
    model.sort(store::SiteHistoryModel::kLaptopColumn, Qt::AscendingOrder);

    ASSERT_TRUE(server_.Stop());
    model.Load({});
    // The three finished loads and the one failure make 4.
    ASSERT_TRUE(settle(4));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(model.rowCount(), 1) << "a failed load leaves the table as it was";
    ASSERT_TRUE(server_.Start());

    // Naming an ini file that does not exist ends with an error and a message, not with an empty
    // history.
    const CliOutcome none =
        RunCli({"history", "--site", "--site-ini", dir_.File("no-such-site.ini")});
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("no station server is set"), std::string::npos) << none.err;
}

// "<plate>@<laptop>" of each line of `history --site --json`, in order.
QStringList SitePlates(const std::string& json) {
    QStringList plates;
    // JSON does not fix the order of the two keys, so the pattern has one half for each order:
    // laptop first fills groups 1 and 2, plate first fills 3 and 4.
    const QRegularExpression fields(
        QStringLiteral("\"laptop\":\"([^\"]*)\".*\"plate\":\"([^\"]*)\"|\"plate\":\"([^\"]*)\".*"
                       "\"laptop\":\"([^\"]*)\""));
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        const QRegularExpressionMatch m = fields.match(QString::fromStdString(line));
        // A group that took no part is empty, and that tells which half matched. The rows read
        // this way must therefore have a plate.
        plates << (m.captured(2).isEmpty() ? m.captured(3) + u'@' + m.captured(4)
                                           : m.captured(2) + u'@' + m.captured(1));
    }
    return plates;
}

// The plates of one laptop, in the order given.
QStringList OfLaptop(const QStringList& plates, const QString& laptop) {
    // The '@' in front of the name keeps one laptop from matching the end of another's. The plate
    // is the part before the first '@', so it must not hold one itself.
    QStringList own;
    for (const QString& p : plates)
        if (p.endsWith(u'@' + laptop)) own << p.section(u'@', 0, 0);
    return own;
}

// The time, value and list number are the same in all twenty rows, so nothing but the order of
// listing can put them right. It is checked through the command line, in the window's model, and
// again after the server's column has been dropped and made anew.
TEST_F(Site, RowsOfOneTimeComeFromTheServerAsEachLaptopListedThem) {
    InitSite();
    const std::string otherIni = WriteIni("other.ini", App(), "北京站", "laptop-b");
    const QDateTime retrieved(QDate(2024, 5, 3), QTime(10, 0, 0, 500));
    QStringList listed;
    // Padded to two digits, R01 to R10, so the plates also sort as texts in the order they are
    // listed.
    for (int i = 1; i <= 10; ++i) listed << QStringLiteral("R%1").arg(i, 2, 10, QChar('0'));
    // The laptops are filled and synced one after the other, each with a store file of its own,
    // and both list the same ten plates.
    for (const auto& [file, ini] : {std::pair{"a.sqlite", appIni_}, {"b.sqlite", otherIni}}) {
        const QString path = QString::fromStdString(dir_.File(file));
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        store::Ticket last = 0;
        // A retrieval: one time, and a value each row shares, so that only the listing tells.
        for (const QString& plate : listed)
            last = store.List(store_test::Row(1, plate, 'W', 100, 1, true, retrieved));
        ASSERT_TRUE(store.WaitDurable(last, kWaitMs));
        store::SiteSync sync(path, Config(ini));
        sync.Start();
        ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }))
            << store::SiteStatusText(sync.Status()).toStdString();
    }
    ASSERT_EQ(Count(), 20);
    // Used twice, before and after the server is upgraded. A fatal check leaves only this
    // function, so the test itself goes on.
    const auto checkCli = [&] {
        const CliOutcome all = RunCli({"history", "--site", "--json", "--site-ini", appIni_});
        ASSERT_EQ(all.exit, 0) << all.err;
        const QStringList plates = SitePlates(all.out);
        ASSERT_EQ(plates.size(), 20) << all.out;
        // The order is checked for each laptop apart, because nothing here says how rows of one
        // time from two laptops should follow each other.
        EXPECT_EQ(OfLaptop(plates, QStringLiteral("laptop-a")), listed) << all.out;
        EXPECT_EQ(OfLaptop(plates, QStringLiteral("laptop-b")), listed) << all.out;
        // The same every time it is asked.
        EXPECT_EQ(RunCli({"history", "--site", "--json", "--site-ini", appIni_}).out, all.out);
    };
    checkCli();

    // The window's view of them, newest first and by a column they all share.
    store::SiteHistoryModel model(Config(appIni_));
    bool loaded = false;
    QObject::connect(&model, &store::SiteHistoryModel::loaded, [&] { loaded = true; });
    model.Load({});
    // The rows are read on another thread, and processing events is what lets the finished load
    // reach the flag.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return loaded && !model.Loading();
    }));
    // The two directions by value matter most: with the value shared by all the rows, turning the
    // sort round must not turn the listing order round.
    for (const auto& [column, order] :
         {std::pair{static_cast<int>(store::HistoryModel::kTakenAtColumn), Qt::DescendingOrder},
          {static_cast<int>(store::HistoryModel::kValueColumn), Qt::DescendingOrder},
          {static_cast<int>(store::HistoryModel::kValueColumn), Qt::AscendingOrder}}) {
        model.sort(column, order);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.RowAt(row).row.plate + u'@' + model.RowAt(row).laptop;
        EXPECT_EQ(OfLaptop(shown, QStringLiteral("laptop-a")), listed) << column << order;
        EXPECT_EQ(OfLaptop(shown, QStringLiteral("laptop-b")), listed) << column << order;
    }

    // A server of the version before (the stamped rows, no listing order): `site init` numbers
    // what it holds, by time, run and list number, laptop by laptop.
    Sql(Owner(), {"ALTER TABLE keltavo.results DROP COLUMN listing_order",
                  "CREATE INDEX results_taken_at ON keltavo.results (taken_at)",
                  "UPDATE keltavo.schema_version SET version = 2"});
    // The rows were all listed with the number 1, which would leave an upgrade nothing to go by.
    // Now R07 gets 7, read from its plate, and so the list numbers give the order expected.
    Sql(Owner(), {"UPDATE keltavo.results SET sequence = CAST(substr(plate, 2) AS integer)"});
    const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
    ASSERT_EQ(init.exit, 0) << init.err;
    // Numbers may repeat between laptops but not within one, so the pairs of laptop and number
    // have to be twenty different ones, all above 0.
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT COUNT(DISTINCT (laptop, listing_order)) "
                                             "FROM keltavo.results WHERE listing_order > 0")),
              QStringLiteral("20"));
    checkCli();
}

}  // namespace
