// The sync to a station's server under load: CLIENTS laptops (each a results store and the sync
// worker the window runs, in threads of this process) list ROWS rows each at RATE rows a second
// into one PostgreSQL server over 127.0.0.1 that the bench starts itself; rows per second, the
// time from the local commit to the server's confirmation (median, p99, max), and a count
// afterwards that must be exactly CLIENTS x ROWS with no id twice.
//
//   site_sync_bench [CLIENTS [ROWS [RATE [BATCH]]]]   50 10000 250 500 unless given; RATE 0:
//                                                     all at once
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "store/database.h"
#include "store/result_store.h"
#include "store/schema.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/support/postgres_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the statements in order over one connection of its own and stops at the first failure. No
// transaction is opened, which CREATE DATABASE requires, so statements that succeeded before a
// failure stay in effect.
bool Exec(const std::string& connection, const std::vector<const char*>& statements) {
    store::SiteConnection c;
    if (!c.Open(QString::fromStdString(connection))) {
        std::fprintf(stderr, "%s\n", qPrintable(c.Error()));
        return false;
    }
    for (const char* sql : statements) {
        QSqlQuery query(c.Db());
        if (!query.exec(QString::fromUtf8(sql))) {
            std::fprintf(stderr, "%s: %s\n", sql,
                         qPrintable(store::ServerReason(query.lastError())));
            return false;
        }
    }
    return true;
}

// Connects afresh for each call. A failed connection, a failed query and an empty result all come
// back as an empty string, which toLongLong() turns into 0, so the waiting loop in main simply
// asks again.
QString Scalar(const std::string& connection, const char* sql) {
    store::SiteConnection c;
    if (!c.Open(QString::fromStdString(connection))) return {};
    QSqlQuery query(c.Db());
    return query.exec(QString::fromUtf8(sql)) && query.next() ? query.value(0).toString()
                                                              : QString();
}

// From taken_at (set as the row is listed, a millisecond or so before its commit) to synced_at
// (written once the server committed the batch).
std::vector<double> ConfirmDelaysMs(const QString& path) {
    std::vector<double> delays;
    store::Connection c;
    c.Db().setDatabaseName(path);
    // A file that cannot be opened gives no delays, so its rows are absent from the percentiles;
    // the printed number of rows shows it.
    if (!c.Db().open()) return delays;
    QSqlQuery query(c.Db());
    // Both times come from the laptop's own file, so the server's clock plays no part. The inner
    // join leaves out rows without a site_sync entry.
    query.exec(QStringLiteral(
        "SELECT r.taken_at, s.synced_at FROM results r JOIN site_sync s ON s.id = r.id"));
    while (query.next())
        delays.push_back(
            static_cast<double>(store::TimeFromText(query.value(0).toString())
                                    .msecsTo(store::TimeFromText(query.value(1).toString()))));
    return delays;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The arguments are positional: to give BATCH, the three before it must be given too. atoi
    // turns text that is no number into 0, which for RATE means no pacing.
    const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 250;
    const int batch = argc > 4 ? std::atoi(argv[4]) : store::SiteSync::kBatchRows;
    if (const std::string missing = PostgresServer::Missing(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    PostgresServer server;
    if (!server.Start() || !server.EnableLoopback()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    const std::string super = server.Connection(PostgresServer::kSuperuser);
    const std::string tcp =
        "host=127.0.0.1 port=" + std::to_string(server.Port()) + " dbname=keltavo user=";
    // The connection strings built from tcp contain no password. These pairs must match the CREATE
    // ROLE statements below.
    server.AddPassword("keltavo_owner", "owner");
    server.AddPassword("keltavo_app", "app");
    // The order matters: the owner role has to exist before a database can be given to it.
    if (!Exec(super, {"CREATE ROLE keltavo_owner LOGIN PASSWORD 'owner'",
                      "CREATE DATABASE keltavo OWNER keltavo_owner",
                      "CREATE ROLE keltavo_app LOGIN PASSWORD 'app'"}))
        return 1;
    {
        store::SiteConnection owner;
        int from = 0;
        if (!owner.Open(QString::fromStdString(tcp + "keltavo_owner")) ||
            store::InitSiteSchema(owner.Db(), &from).state != store::SiteSchema::State::kCurrent) {
            std::fprintf(stderr, "site init failed\n");
            return 1;
        }
    }
    // Granted only after the schema was set up, because the objects must exist. Of the table
    // rights listed here, UPDATE covers just three columns and DELETE is not among them.
    if (!Exec(tcp + "keltavo_owner",
              {"GRANT USAGE ON SCHEMA keltavo TO keltavo_app",
               "GRANT SELECT ON keltavo.schema_version TO keltavo_app",
               "GRANT SELECT, INSERT ON keltavo.results TO keltavo_app",
               "GRANT UPDATE (state, files, state_changed_at) ON keltavo.results TO keltavo_app"}))
        return 1;
    {
        store::SiteConnection owner;
        QString error;
        // The role and "bench" are the same ones every SiteConfig below uses; change them
        // together.
        if (!owner.Open(QString::fromStdString(tcp + "keltavo_owner")) ||
            !store::GrantSiteClient(
                owner.Db(), {QStringLiteral("keltavo_app"), QStringLiteral("bench"), {}}, &error)) {
            std::fprintf(stderr, "site grant failed: %s\n", qPrintable(error));
            return 1;
        }
    }

    // Declared before the stores and workers, so on leaving main the folder is removed after they
    // are destroyed.
    QTemporaryDir dir;
    std::vector<QString> paths;
    std::vector<std::unique_ptr<store::ResultStore>> stores;
    std::vector<std::unique_ptr<store::SiteSync>> syncs;
    for (int i = 0; i < clients; ++i) {
        // The store and the sync worker of one laptop share this path; separate laptops meet only
        // on the server.
        paths.push_back(dir.filePath(QStringLiteral("laptop-%1.sqlite").arg(i)));
        stores.push_back(std::make_unique<store::ResultStore>(paths.back(), "keltavo"));
        stores.back()->Start();
        syncs.push_back(std::make_unique<store::SiteSync>(
            paths.back(),
            store::SiteConfig{QString::fromStdString(tcp + "keltavo_app"), QStringLiteral("bench"),
                              QStringLiteral("laptop-%1").arg(i)}));
        // The batch size is set before the worker's thread is started.
        syncs.back()->SetBatchRowsForBenchmark(batch);
        syncs.back()->Start();
    }
    // Connected and idle before the clock starts.
    for (const auto& sync : syncs)
        while (sync->Status().kind != store::SiteStatus::Kind::kSynced)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf(
        "%d clients x %d rows, %s, batches of %d, one server over 127.0.0.1\n", clients, rows,
        rate > 0 ? qPrintable(QStringLiteral("%1 rows/s each").arg(rate)) : "all at once", batch);
    const auto start = Clock::now();
    std::vector<std::thread> listers;
    for (int i = 0; i < clients; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives them, as they are joined below.
        listers.emplace_back([&, i] {
            for (int n = 0; n < rows; ++n) {
                store::StoredRow row =
                    store::NewRow(store::Source::kDetection, false, n + 1,
                                  QStringLiteral("京A%1 反光标识").arg(n), QStringLiteral("W"),
                                  1000 + n % 500, 1 + n % 3);
                row.port = QStringLiteral("COM1");
                stores[static_cast<size_t>(i)]->List(row);
                // Deadlines count from the common start, so a slow List() shortens the next wait
                // instead of shifting all later rows. At 250 rows/s, row n = 0 is followed by a
                // wait until 4 ms and n = 249 by one until 1 s. The LL matters: for n = 9999 the
                // product is 10,000,000,000, too large for an int.
                if (rate > 0)
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(1000000LL * (n + 1) / rate));
            }
        });
    }
    // Joined before the workers are asked: while rows are still being listed, a worker can have
    // nothing pending for a moment and yet not be done.
    for (std::thread& t : listers) t.join();
    const auto listed = Clock::now();
    for (const auto& sync : syncs)
        while (sync->Status().kind != store::SiteStatus::Kind::kSynced ||
               sync->Status().pending != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Synced may be seen before the last commits are in the file: wait until every row counts.
    const qint64 total = static_cast<qint64>(clients) * rows;
    const std::string app_connection = tcp + "keltavo_app";
    // There is no time limit here, so a lost row keeps the bench waiting. Surplus rows end the
    // loop too and are caught by the final comparison. The poll interval can add about 50 ms to
    // the confirmed time.
    while (Scalar(app_connection, "SELECT COUNT(*) FROM keltavo.results").toLongLong() < total)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto confirmed = Clock::now();
    // Workers and stores are gone before their files are read for the delays.
    syncs.clear();
    stores.clear();

    std::vector<double> delays;
    for (const QString& path : paths) {
        const std::vector<double> d = ConfirmDelaysMs(path);
        delays.insert(delays.end(), d.begin(), d.end());
    }
    std::sort(delays.begin(), delays.end());
    // Takes the element at q times the size, cut to a whole index and held to the last one: of
    // 500000 delays, 0.5 picks index 250000. The empty case comes first because size() - 1 would
    // wrap around.
    const auto at = [&](double q) {
        return delays.empty()
                   ? 0.0
                   : delays[std::min(delays.size() - 1, static_cast<size_t>(q * delays.size()))];
    };
    // The clock includes the paced listing, so RATE caps the result: 50 clients at 250 rows/s need
    // 40 s for 10000 rows each, at most 12500 rows/s in all.
    const double seconds = std::chrono::duration<double>(confirmed - start).count();
    std::printf("listed in %.1f s, all confirmed after %.1f s: %.0f rows/s\n",
                std::chrono::duration<double>(listed - start).count(), seconds, total / seconds);
    std::printf(
        "local commit to server confirm: median %.0f ms, p99 %.0f ms, max %.0f ms (%zu rows)\n",
        at(0.5), at(0.99), delays.empty() ? 0.0 : delays.back(), delays.size());
    const QString count = Scalar(app_connection, "SELECT COUNT(*) FROM keltavo.results");
    const QString distinct =
        Scalar(app_connection, "SELECT COUNT(DISTINCT id) FROM keltavo.results");
    std::printf("server: %s rows, %s distinct ids (expected %lld)\n", qPrintable(count),
                qPrintable(distinct), static_cast<long long>(total));
    // Both comparisons are needed: a repeated id could make up for a missing row in the plain
    // count, but not in the distinct one. A query that failed counts as 0 and so fails the bench
    // whenever rows were expected.
    return count.toLongLong() == total && distinct.toLongLong() == total ? 0 : 1;
}
