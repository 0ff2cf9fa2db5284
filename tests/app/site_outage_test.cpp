// The station's server lost for 30 seconds in the middle of a batch while the window lists rows
// from the instrument: afterwards the server holds every row once, each confirmed in the local
// store, and the window's thread was never held up meanwhile.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/program.h"
#include "app/status_box.h"
#include "store/result_store.h"
#include "store/site_server.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/heartbeat.h"
#include "tests/support/postgres_server.h"
#include "tests/support/site_database.h"
#include "tests/support/working_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kOutage = std::chrono::seconds(30);
// A connect, a query or a wait for the worker on the window's thread shows as a gap of this
// much or more; the window's own work (rows listed, the indicator) takes milliseconds.
constexpr double kStallBoundMs = 500;
// At least this many rows in the batch the server is lost in.
constexpr size_t kBatchInCommit = 100;

class SiteOutageTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(cwd_.Enter());
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        const std::string made = site_.Make();
        ASSERT_EQ(made, "");
        ASSERT_TRUE(
            WriteSiteIniFile(ProgramDir() + "/site.ini", site_.SiteIni("北京站", "laptop-a")));
    }
    void TearDown() override {
        AppFixture::TearDown();
        ASSERT_TRUE(cwd_.Leave());
    }
    // The station's server as the indicator shows it in full.
    QString Indicator() { return Find<StatusBox>(Window(), "statusBox")->siteText(); }

    // Events processed meanwhile, without a sleep of the test's own: the heartbeat would count it.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        QDeadlineTimer deadline(limit.count());
        QTimer wake;
        wake.start(20);
        while (!done() && !deadline.hasExpired() && !driverFailed_)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return done();
    }

    std::atomic<bool> driverFailed_{false};
    WorkingDir cwd_;
    PostgresServer server_;
    SiteDatabase site_{server_};
};

TEST_F(SiteOutageTest, AServerLostMidBatchForThirtySecondsGetsEveryRowOnceAndTheWindowGoesOn) {
    StartProgramWithoutTimers();
    ASSERT_NE(App().siteConfig(), nullptr);
    Click(Window(), "startStopButton");
    Settle();
    ASSERT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));

    // A new measurement for every poll, polled as fast as the instrument answers (the window's
    // own tick comes every 2 s).
    QTimer feeder;
    feeder.setInterval(10);
    int measured = 0;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (Model().QueueLength() == 0)
            Model().Measure('W', static_cast<int16_t>(100 + measured++ % 900));
        Tick(Window(), "detectionTimer");
    });

    // The server's side, on a thread of its own: nothing here may hold the window's thread.
    enum Phase { kFlowing, kDown, kUp };
    std::atomic<int> phase{kFlowing};
    std::atomic<qint64> serverRows{-1};
    std::atomic<bool> finished{false};
    std::mutex failureMutex;
    std::string failure;
    Clock::time_point downAt, upAt;
    qint64 before = 0, keptInCommit = 0;
    const QString storePath = App().resultStore().Path();
    std::thread driver([&] {
        const auto fail = [&](const std::string& why) {
            std::lock_guard<std::mutex> lock(failureMutex);
            failure = why;
            driverFailed_ = true;
        };
        const auto waitFor = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
            const auto end = Clock::now() + limit;
            while (!done()) {
                if (Clock::now() > end || finished) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return true;
        };
        const auto count = [&] {
            return site_.Scalar(QStringLiteral("SELECT COUNT(*) FROM keltavo.results"))
                .toLongLong();
        };
        if (!waitFor([&] { return count() >= 20; }, std::chrono::seconds(30)))
            return fail("the rows listed did not reach the server");
        // The hardest moment to lose the server: a batch inserted and its commit written, but
        // the answer not yet back (a commit waits here for a standby that never answers). The
        // server keeps the batch; the worker never hears so and must send it again.
        const auto super = [&](const char* sql) {
            store::SiteConnection c;
            if (!c.Open(site_.Super())) return c.Error().toStdString();
            QSqlQuery query(c.Db());
            return query.exec(QString::fromUtf8(sql))
                       ? std::string()
                       : sql + (": " + store::ServerReason(query.lastError()).toStdString());
        };
        if (const std::string e = super("ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
            !e.empty())
            return fail(e);
        if (const std::string e = super("SELECT pg_reload_conf()"); !e.empty()) return fail(e);
        const auto inCommit = [&] {
            return site_
                .Scalar(QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_stat_activity "
                                       "WHERE usename = 'keltavo_app' AND wait_event = 'SyncRep'"),
                        nullptr, site_.Super())
                .toStdString();
        };
        std::string held;
        if (!waitFor([&] { return !(held = inCommit()).empty(); }, std::chrono::seconds(30)))
            return fail("no batch came to wait in its commit");
        // Held there while detection lists on, then cut off (committed all the same): the worker
        // comes back at once with a batch of everything listed meanwhile, which is held in turn.
        // That batch sends the held one's rows again, which the server has already: it brings
        // kBatchInCommit new rows once that many more than the held batch are waiting.
        const LocalSync atHold = ReadLocalSync(storePath);
        const size_t heldAtMost = atHold.ids.size() - atHold.confirmed.size();
        if (!waitFor(
                [&] {
                    const LocalSync local = ReadLocalSync(storePath);
                    return local.ids.size() >= local.confirmed.size() + heldAtMost + kBatchInCommit;
                },
                std::chrono::seconds(60)))
            return fail("detection did not list rows while a batch was held");
        if (const std::string e = super(("SELECT pg_terminate_backend(" + held + ")").c_str());
            !e.empty())
            return fail(e);
        if (!waitFor(
                [&] {
                    const std::string now = inCommit();
                    return !now.empty() && now != held;
                },
                std::chrono::seconds(30)))
            return fail("the worker did not come back with a batch");
        before = count();
        // Written for the next start, not read now: the commit stays held.
        if (const std::string e = super("ALTER SYSTEM RESET synchronous_standby_names"); !e.empty())
            return fail(e);
        if (!server_.StopImmediately()) return fail(server_.Error());
        downAt = Clock::now();
        phase = kDown;
        std::this_thread::sleep_until(downAt + kOutage);
        if (!server_.Start()) return fail(server_.Error());
        upAt = Clock::now();
        keptInCommit = count() - before;
        phase = kUp;
        while (!finished) {
            serverRows = count();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    struct Join {
        std::thread& t;
        std::atomic<bool>& finished;
        ~Join() {
            finished = true;
            t.join();
        }
    } join{driver, finished};
    const auto driverFailure = [&] {
        std::lock_guard<std::mutex> lock(failureMutex);
        return failure;
    };

    Heartbeat heartbeat(5);
    heartbeat.Start();
    feeder.start();
    ASSERT_TRUE(RunUntil([&] { return phase == kDown; }, std::chrono::seconds(90)))
        << driverFailure();
    const int listedBefore = Rows();
    // Detection goes on, the rows waiting and counted, the reason shown.
    bool sawWaiting = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            sawWaiting =
                sawWaiting || Indicator().contains(QStringLiteral(" 条待上传，无法连接（"));
            return phase == kUp;
        },
        std::chrono::seconds(60)))
        << driverFailure();
    const int listedDuring = Rows() - listedBefore;
    EXPECT_TRUE(sawWaiting) << Indicator().toStdString();
    EXPECT_GT(listedDuring, 50) << "detection stood still while the server was away";
    ASSERT_TRUE(RunUntil([&] { return Rows() >= listedBefore + listedDuring + 20; },
                         std::chrono::seconds(30)));
    feeder.stop();
    Click(Window(), "startStopButton");
    Settle();
    // The retry after 30 s of failures may come up to a minute after the one before.
    ASSERT_TRUE(RunUntil(
        [&] {
            return App().resultStore().Pending() == 0 && serverRows == Rows() &&
                   Indicator() == QStringLiteral("站点库：已同步");
        },
        std::chrono::seconds(150)))
        << Indicator().toStdString() << ", " << serverRows << " of " << Rows()
        << " rows on the server " << driverFailure();
    heartbeat.Stop();
    const double syncedAfter = std::chrono::duration<double>(Clock::now() - upAt).count();
    std::printf(
        "%d rows, %lld in the batch cut off in its commit, %d listed while the server was down "
        "for %.1f s; synced %.1f s after it was back; the window's thread's longest stall "
        "%.1f ms, p99 gap %.1f ms (%zu beats of 5 ms)\n",
        Rows(), static_cast<long long>(keptInCommit), listedDuring,
        std::chrono::duration<double>(upAt - downAt).count(), syncedAfter, heartbeat.LongestMs(),
        heartbeat.QuantileMs(0.99), heartbeat.Beats());
    EXPECT_LT(heartbeat.LongestMs(), kStallBoundMs);
    EXPECT_GE(keptInCommit, static_cast<qint64>(kBatchInCommit))
        << "the batch cut off in its commit was not on the server";

    const QString path = App().resultStore().Path();
    const size_t listed = static_cast<size_t>(Rows());
    StopProgram();
    const LocalSync local = ReadLocalSync(path);
    ASSERT_TRUE(local.error.isEmpty()) << local.error.toStdString();
    std::set<QString> onServer;
    QString error;
    ASSERT_TRUE(site_.Ids(&onServer, &error)) << error.toStdString();
    EXPECT_EQ(site_.Scalar(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT id) FROM "
                                          "keltavo.results")),
              QStringLiteral("0"));
    EXPECT_EQ(local.ids.size(), listed);
    EXPECT_EQ(onServer.size(), local.ids.size());
    EXPECT_TRUE(onServer == local.ids) << "rows missing on the server or not of this store";
    EXPECT_TRUE(local.confirmed == local.ids)
        << local.ids.size() - local.confirmed.size() << " rows left unconfirmed";
}

}  // namespace
