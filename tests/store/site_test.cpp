// The store synced to a real PostgreSQL server of the test's own: the schema made by
// `keltavo-cli site init` as its owner, the rows pushed as the README's least-privileged role.

#include <gtest/gtest.h>
#include <sys/stat.h>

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

#include "store/site_config.h"
#include "store/site_history_model.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/cli/run_cli.h"
#include "tests/store/store_fixture.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// An upper bound, never a figure: on two loaded cores 20 000 rows take the CLI over 30 s.
constexpr int kWaitMs = 120000;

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
    QFile file(QStringLiteral(KELTAVO_README));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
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
    const auto read = [&](const char* text) {
        const std::string path = dir.File("site.ini");
        if (text) std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return store::ReadSiteConfig(QString::fromStdString(path));
    };
    EXPECT_EQ(read(nullptr).state, store::SiteConfigState::kMissing);
    const store::SiteConfigOutcome whole =
        read("\xEF\xBB\xBF[site]\r\nConnection = \"service=keltavo\"\r\nstation=上海站\r\n");
    EXPECT_EQ(whole.state, store::SiteConfigState::kRead) << whole.reason.toStdString();
    EXPECT_EQ(whole.config.connection, QStringLiteral("service=keltavo"));
    EXPECT_EQ(whole.config.station, QStringLiteral("上海站"));
    EXPECT_EQ(whole.config.laptop, QSysInfo::machineHostName());
    const store::SiteConfigOutcome partial = read("[Site]\nconnection=service=keltavo\n");
    EXPECT_EQ(partial.state, store::SiteConfigState::kIncomplete);
    EXPECT_TRUE(partial.reason.contains(QStringLiteral("station=")))
        << partial.reason.toStdString();
    EXPECT_EQ(read("[Other]\nstation=x\n").state, store::SiteConfigState::kIncomplete);
}

class Site : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        Sql(Super(), {"CREATE ROLE keltavo_owner LOGIN PASSWORD 'owner-pw'",
                      "CREATE DATABASE keltavo OWNER keltavo_owner",
                      "REVOKE ALL ON DATABASE keltavo FROM PUBLIC",
                      "CREATE ROLE keltavo_app LOGIN PASSWORD 'app-pw'"});
        server_.AddPassword("keltavo_owner", "owner-pw");
        server_.AddPassword("keltavo_app", "app-pw");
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
        if (!laptop.isEmpty()) text += "laptop=" + laptop.toUtf8() + "\n";
        std::ofstream(path, std::ios::binary) << text.toStdString();
        // Whatever the umask: a site.ini others can write is refused.
        chmod(path.c_str(), 0600);
        return path;
    }

    // Runs each statement; the first failure fails the test.
    void Sql(const QString& connection, const QStringList& statements) {
        store::SiteConnection c;
        ASSERT_TRUE(c.Open(connection)) << c.Error().toStdString();
        for (const QString& sql : statements) {
            QSqlQuery query(c.Db());
            ASSERT_TRUE(query.exec(sql))
                << sql.toStdString() << ": " << query.lastError().text().toStdString();
        }
    }
    // The first value of `sql`, "" with the error when it failed.
    QString Scalar(const QString& connection, const QString& sql, QString* error = nullptr) {
        store::SiteConnection c;
        if (!c.Open(connection)) {
            if (error) *error = c.Error();
            return {};
        }
        QSqlQuery query(c.Db());
        if (!query.exec(sql) || !query.next()) {
            if (error) *error = store::ServerReason(query.lastError());
            return {};
        }
        return query.value(0).toString();
    }
    qint64 Count(const QString& where = {}) {
        return Scalar(Owner(), QStringLiteral("SELECT COUNT(*) FROM keltavo.results ") + where)
            .toLongLong();
    }

    // site init as the owner, then the README's grants for the clients' role.
    void InitSite() {
        const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
        ASSERT_EQ(init.exit, 0) << init.err;
        EXPECT_NE(init.err.find("made the schema keltavo, version 1"), std::string::npos)
            << init.err;
        const QString grants = ReadmeSql(QStringLiteral("GRANT USAGE ON SCHEMA keltavo"));
        ASSERT_FALSE(grants.isEmpty()) << "the README's grants for keltavo_app";
        Sql(Owner(), Statements(grants));
    }

    store::SiteConfig Config(const std::string& ini) {
        const store::SiteConfigOutcome read = store::ReadSiteConfig(QString::fromStdString(ini));
        EXPECT_EQ(read.state, store::SiteConfigState::kRead) << read.reason.toStdString();
        return read.config;
    }

    // `count` rows listed in a store at `path`, all on disk.
    std::vector<QUuid> List(store::ResultStore& store, int count, int first = 1) {
        std::vector<QUuid> ids;
        store::Ticket last = 0;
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
        ASSERT_TRUE(WaitFor([&] { return Count() == total; })) << Count();
        ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }))
            << store::SiteStatusText(sync.Status()).toStdString();
        EXPECT_EQ(store::SiteStatusText(sync.Status()), QStringLiteral("站点库：已同步"));

        // The columns as the history's JSON names them, with where the row came from.
        const QString first = ids.front().toString(QUuid::WithoutBraces);
        EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT concat_ws('|', station, laptop, plate, "
                                                 "sheeting, colour, value_tenths, verdict, "
                                                 "retrieved::text, source, state, files::text, "
                                                 "pushed_by) FROM keltavo.results WHERE id = '%1'")
                                      .arg(first)),
                  QStringLiteral("北京站|laptop-a|京A1|反光标识|W|1000|1|false|detection|listed|[]|"
                                 "keltavo_app"));

        // Saved and cleared later: the state follows.
        const std::vector<QUuid> saved(ids.begin(), ids.begin() + 10);
        const std::vector<QUuid> cleared(ids.begin() + 10, ids.begin() + 15);
        store.MarkSaved(saved, {QStringLiteral("/data/京A1.txt")});
        ASSERT_TRUE(store.WaitDurable(store.MarkCleared(cleared), kWaitMs));
        sync.Nudge();
        ASSERT_TRUE(WaitFor([&] {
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
    const QString before =
        Scalar(Owner(), QStringLiteral("SELECT max(received_at)::text FROM keltavo.results"));
    {
        store::SiteSync again(path, Config(appIni_));
        again.Start();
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
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT max(received_at)::text FROM keltavo.results")),
              before);
}

TEST_F(Site, APushKilledMidwayResumesAndTwoPushersAtOnceAddNothingTwice) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    constexpr int kRows = 20000;
    {
        store::ResultStore store(path, QStringLiteral("keltavo-cli"));
        store.Start();
        List(store, kRows);
    }
    const QStringList words = {QStringLiteral("site"),       QStringLiteral("sync"),
                               QStringLiteral("--store"),    path,
                               QStringLiteral("--site-ini"), QString::fromStdString(appIni_)};
    QProcess first;
    first.start(QStringLiteral(KELTAVO_CLI_PROGRAM), words);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return Count() > 0; }));
    first.kill();  // SIGKILL: between a batch and its record, or in the middle of one
    ASSERT_TRUE(first.waitForFinished());
    const qint64 reached = Count();
    EXPECT_LT(reached, kRows) << "the push was over before it could be killed";

    // The command line and a window's worker at once, on the same store.
    store::SiteSync window(path, Config(appIni_));
    window.Start();
    QProcess second;
    second.start(QStringLiteral(KELTAVO_CLI_PROGRAM), words);
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains(QStringLiteral("站点库：已同步")));
    ASSERT_TRUE(WaitFor([&] { return window.Status().kind == store::SiteStatus::Kind::kSynced; }));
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
        // Pushed as another role: the state of someone else's row is out of reach.
        {"INSERT INTO keltavo.results (id, station, laptop, run_id, taken_at, utc_offset, source, "
         "retrieved, sequence, plate, sheeting, colour, value_tenths, verdict, port, "
         "device_number, state, files, state_changed_at, pushed_by) VALUES "
         "(gen_random_uuid(), 'S', 'L', gen_random_uuid(), now(), 0, 'cli', false, 1, 'x', '', "
         "'W', 1, 1, 'COM1', '', 'listed', '[]', now(), 'keltavo_owner')",
         "row-level security"},
    };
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
    Sql(App(), {"UPDATE keltavo.results SET state = 'saved' "
                "WHERE id = '6f1c0e52-7d0e-4a51-9a52-0c1f7c3b2a11'"});
    EXPECT_EQ(Count(QStringLiteral("WHERE state = 'saved'")), 0);
}

TEST_F(Site, RowsQueueWhileTheServerIsDownAndGoByThemselvesWhenItIsBack) {
    InitSite();
    const QString path = QString::fromStdString(dir_.File("results.sqlite"));
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    List(store, 10);
    store::SiteSync sync(path, Config(appIni_));
    std::mutex mutex;
    std::vector<QString> seen;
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
    List(store, 300, 11);
    sync.Nudge();
    ASSERT_TRUE(WaitFor([&] {
        const store::SiteStatus s = sync.Status();
        return s.kind == store::SiteStatus::Kind::kUnreachable && s.pending == 300;
    })) << store::SiteStatusText(sync.Status()).toStdString();
    const QString down = store::SiteStatusText(sync.Status());
    EXPECT_TRUE(down.startsWith(QStringLiteral("站点库：无法连接（"))) << down.toStdString();
    EXPECT_GT(down.size(), QStringLiteral("站点库：无法连接（）").size());
    // Local storing goes on as before.
    List(store, 5, 311);
    std::this_thread::sleep_for(std::chrono::seconds(3));

    ASSERT_TRUE(server_.Start()) << server_.Error();
    ASSERT_TRUE(WaitFor([&] { return Count() == 315; })) << Count();
    ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }));
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT COUNT(DISTINCT id) FROM keltavo.results")),
              QStringLiteral("315"));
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
    ASSERT_TRUE(holder.Db().transaction());
    QSqlQuery lock(holder.Db());
    ASSERT_TRUE(
        lock.exec(QStringLiteral("LOCK TABLE keltavo.schema_version IN ACCESS EXCLUSIVE MODE")));
    store::SiteSync sync(path, Config(appIni_));
    sync.Start();
    ASSERT_TRUE(WaitFor([&] {
        return Scalar(Super(), QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                              "wait_event_type = 'Lock'")) == QStringLiteral("1");
    }));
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
    EXPECT_TRUE(refusal(Config(appIni_)).contains(QStringLiteral("keltavo-cli site init")));
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT to_regclass('keltavo.results') IS NULL")),
              QStringLiteral("true"));

    InitSite();
    Sql(Owner(), {"UPDATE keltavo.schema_version SET version = 99"});
    const QString newer = refusal(Config(appIni_));
    EXPECT_TRUE(newer.contains(QStringLiteral("第 99 版"))) << newer.toStdString();
    const CliOutcome init = RunCli({"site", "init", "--site-ini", ownerIni_});
    EXPECT_EQ(init.exit, 1);
    EXPECT_NE(init.err.find("第 99 版"), std::string::npos) << init.err;
    EXPECT_EQ(Scalar(Owner(), QStringLiteral("SELECT version FROM keltavo.schema_version")),
              QStringLiteral("99"));
    Sql(Owner(), {"UPDATE keltavo.schema_version SET version = 1"});

    // A role whose password no password file holds.
    Sql(Super(), {"CREATE ROLE keltavo_nopass LOGIN PASSWORD 'unknown'",
                  "GRANT CONNECT ON DATABASE keltavo TO keltavo_nopass"});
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
    const auto over = [&](const std::string& host, const std::string& ssl) {
        store::SiteConfig config = Config(appIni_);
        config.connection =
            QString::fromStdString("host=" + host + " port=" + std::to_string(server_.Port()) +
                                   " dbname=keltavo user=keltavo_app " + ssl);
        return config;
    };
    const std::string verify = "sslmode=verify-full sslrootcert=";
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
    EXPECT_EQ(Count(), 0);
    store::SiteSync sync(path, over("localhost", verify + server_.CertificatePath()));
    sync.Start();
    ASSERT_TRUE(WaitFor([&] { return Count() == 4; }))
        << store::SiteStatusText(sync.Status()).toStdString();
}

TEST_F(Site, HistoryOfTheSiteShowsEveryLaptopsRows) {
    InitSite();
    const CliOutcome again = RunCli({"site", "init", "--site-ini", ownerIni_});
    EXPECT_EQ(again.exit, 0);
    EXPECT_NE(again.err.find("version 1 already"), std::string::npos) << again.err;
    const std::string otherIni = WriteIni("other.ini", App(), "北京站", "laptop-b");
    const QString a = QString::fromStdString(dir_.File("a.sqlite"));
    const QString b = QString::fromStdString(dir_.File("b.sqlite"));
    {
        store::ResultStore storeA(a, QStringLiteral("keltavo")),
            storeB(b, QStringLiteral("keltavo"));
        storeA.Start();
        storeB.Start();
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
        EXPECT_NE(line.find("\"station\":\"北京站\""), std::string::npos) << line;
        a_rows += line.find("\"laptop\":\"laptop-a\"") != std::string::npos;
        b_rows += line.find("\"laptop\":\"laptop-b\"") != std::string::npos;
    }
    EXPECT_EQ(a_rows, 3);
    EXPECT_EQ(b_rows, 2);
    EXPECT_NE(all.err.find("5 rows"), std::string::npos) << all.err;

    const CliOutcome onlyB =
        RunCli({"history", "--site", "--laptop", "laptop-b", "--site-ini", appIni_});
    ASSERT_EQ(onlyB.exit, 0) << onlyB.err;
    EXPECT_EQ(std::count(onlyB.out.begin(), onlyB.out.end(), '\n'), 2) << onlyB.out;
    EXPECT_NE(onlyB.out.find("\t北京站\tlaptop-b\n"), std::string::npos) << onlyB.out;
    const CliOutcome plate =
        RunCli({"history", "--site", "--plate", "京A2", "--csv", "-", "--site-ini", appIni_});
    ASSERT_EQ(plate.exit, 0) << plate.err;
    EXPECT_EQ(plate.out.rfind("id,station,laptop,", 0), 0u) << plate.out;
    EXPECT_EQ(std::count(plate.out.begin(), plate.out.end(), '\n'), 2) << plate.out;
    const CliOutcome otherStation =
        RunCli({"history", "--site", "--station", "上海站", "--site-ini", appIni_});
    EXPECT_EQ(otherStation.exit, 0);
    EXPECT_EQ(otherStation.out, "");

    // The window's table of them: read on a thread of its own, this laptop's rows its own.
    store::SiteHistoryModel model(Config(appIni_));
    int loads = 0;
    QString failure;
    QObject::connect(&model, &store::SiteHistoryModel::loaded, [&] { ++loads; });
    QObject::connect(&model, &store::SiteHistoryModel::failed,
                     [&](const QString& reason) { failure = reason; });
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
    plateA3.rows.text = QStringLiteral("a3 反光");
    model.Load(laptopB);
    model.Load(plateA3);
    ASSERT_TRUE(settle(3));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.RowAt(0).row.plate, QStringLiteral("京A3"));
    model.sort(store::SiteHistoryModel::kLaptopColumn, Qt::AscendingOrder);

    ASSERT_TRUE(server_.Stop());
    model.Load({});
    ASSERT_TRUE(settle(4));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(model.rowCount(), 1) << "a failed load leaves the table as it was";
    ASSERT_TRUE(server_.Start());

    const CliOutcome none =
        RunCli({"history", "--site", "--site-ini", dir_.File("no-such-site.ini")});
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("no station server is set"), std::string::npos) << none.err;
}

}  // namespace
