// Two laptops' windows and keltavo-cli pushing into one station's server at once, each a real
// program of its own: two copies of keltavo (offscreen), each in a portable folder with its own
// site.ini, its own instrument and a results store of rows the server has never seen, and
// `keltavo-cli site sync` on one of those stores while its window runs. All as the laptops'
// least-privileged role.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "store/result_store.h"
#include "store/site_server.h"
#include "store/stored_row.h"
#include "tests/support/export_targets.h"
#include "tests/support/postgres_server.h"
#include "tests/support/site_database.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Enough that a window is still pushing when the command line starts on its store.
constexpr int kRowsA = 20000;
constexpr int kRowsB = 8000;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program started with its output in files; killed at the end if still running.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::string& out, const std::string& err)
        : err_(err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && exit_ < 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return pid_ > 0; }
    bool Running() {
        Poll();
        return exit_ < 0;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // Its exit status (128 + the signal that ended it), or -1 when it still runs after `limit`.
    int Wait(std::chrono::seconds limit) {
        WaitFor([&] { return !Running(); }, limit);
        return exit_;
    }
    std::string Err() const { return FileBytes(err_); }

  private:
    void Poll() {
        int status = 0;
        if (exit_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int exit_ = -1;
    std::string err_;
};

// One laptop: the program copied into a portable folder, its instrument behind ports/COM1, its
// site.ini and a results store whose rows an earlier run listed and the server never got.
class Laptop {
  public:
    Laptop(const std::string& name, const SiteDatabase& site, int rows)
        : folder_("keltavo-" + name) {
        std::filesystem::create_directories(folder_.File("ports"));
        std::filesystem::copy_file(KELTAVO_PROGRAM, Program());
        WriteSiteIniFile(folder_.File("site.ini"), site.SiteIni("北京站", name));
        sim::PtyLink::Options options;
        options.pace = false;
        options.linkPath = folder_.File("ports/COM1");
        started_ = link_.Start(options);
        if (!started_) error_ = link_.Error();
        store::ResultStore store(StorePath(), QStringLiteral("keltavo"));
        store.Start();
        store::Ticket last = 0;
        for (int i = 0; i < rows; ++i)
            last = store.List(store::NewRow(store::Source::kDetection, false, i + 1,
                                            QStringLiteral("京A%1 尾板").arg(i),
                                            QStringLiteral("W"), 100 + i % 3000, 1 + i % 3));
        if (!store.WaitDurable(last, 120000)) started_ = false, error_ = "the rows were not stored";
    }
    ~Laptop() { link_.Stop(); }

    bool Ready() const { return started_; }
    const std::string& Error() const { return error_; }
    std::string Program() const { return folder_.File("keltavo"); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    QString StorePath() const { return QString::fromStdString(folder_.File("results.sqlite")); }

  private:
    ScopedTempDir folder_;
    sim::Instrument model_;
    sim::PtyLink link_{model_};
    bool started_ = false;
    std::string error_;
};

class SitePrograms : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        ASSERT_EQ(site_.Make(), "");
        // Offscreen, and no device of this machine's picked at start-up.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KELTAVO_DEVICE_ROOT", devices_.Path().c_str(), 1);
    }
    qint64 Count(const std::string& laptop = "") {
        QString sql = QStringLiteral("SELECT COUNT(*) FROM keltavo.results");
        if (!laptop.empty()) sql += QStringLiteral(" WHERE laptop = '%1'").arg(laptop.c_str());
        return site_.Scalar(sql).toLongLong();
    }

    PostgresServer server_;
    SiteDatabase site_{server_};
    ScopedTempDir devices_{"keltavo-devices"};
};

TEST_F(SitePrograms, TwoWindowsAndTheCommandLineAtOnceLeaveTheUnionOnTheServer) {
    Laptop a("laptop-a", site_, kRowsA), b("laptop-b", site_, kRowsB);
    ASSERT_TRUE(a.Ready()) << a.Error();
    ASSERT_TRUE(b.Ready()) << b.Error();
    // How many of the three were connected at once, and how many inside a statement or a
    // transaction at once, sampled on the server.
    std::atomic<int> mostConnected{0}, mostBusy{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        store::SiteConnection c;
        if (!c.Open(site_.Super())) return;
        QSqlQuery query(c.Db());
        while (sampling) {
            if (query.exec(
                    QStringLiteral("SELECT COUNT(*), COUNT(*) FILTER (WHERE state <> 'idle') FROM "
                                   "pg_stat_activity WHERE usename = 'keltavo_app'")) &&
                query.next()) {
                mostConnected = std::max(mostConnected.load(), query.value(0).toInt());
                mostBusy = std::max(mostBusy.load(), query.value(1).toInt());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    struct StopSampling {
        std::thread& t;
        std::atomic<bool>& sampling;
        ~StopSampling() {
            sampling = false;
            t.join();
        }
    } stopSampling{sampler, sampling};
    Process windowA(a.Program(), {}, a.File("out.log"), a.File("err.log"));
    Process windowB(b.Program(), {}, b.File("out.log"), b.File("err.log"));
    ASSERT_TRUE(windowA.Started() && windowB.Started());

    // Both windows pushing, then the command line on A's store while A's window is at it.
    ASSERT_TRUE(WaitFor([&] { return Count("laptop-a") > 0 && Count("laptop-b") > 0; },
                        std::chrono::seconds(60)))
        << windowA.Err() << windowB.Err();
    Process cli(
        KELTAVO_CLI_PROGRAM,
        {"site", "sync", "--store", a.StorePath().toStdString(), "--site-ini", a.File("site.ini")},
        a.File("cli-out.log"), a.File("cli-err.log"));
    ASSERT_TRUE(cli.Started());
    const qint64 aWhenTheCliStarted = Count("laptop-a");
    EXPECT_LT(aWhenTheCliStarted, kRowsA) << "window A was done before the command line began";
    EXPECT_EQ(cli.Wait(std::chrono::seconds(120)), 0) << cli.Err();
    EXPECT_NE(cli.Err().find("站点库：已同步"), std::string::npos) << cli.Err();

    // Each store confirmed whole, as each window's worker sees it.
    LocalSync localA, localB;
    ASSERT_TRUE(WaitFor(
        [&] {
            localA = ReadLocalSync(a.StorePath());
            localB = ReadLocalSync(b.StorePath());
            return localA.confirmed.size() == kRowsA && localB.confirmed.size() == kRowsB;
        },
        std::chrono::seconds(120)))
        << localA.confirmed.size() << " and " << localB.confirmed.size() << " confirmed; "
        << localA.error.toStdString() << localB.error.toStdString();
    std::printf(
        "laptop-a had %lld of %d rows on the server when the command line started; at "
        "most %d of the three connected at once, %d busy at once\n",
        static_cast<long long>(aWhenTheCliStarted), kRowsA, mostConnected.load(), mostBusy.load());
    EXPECT_EQ(mostConnected, 3);
    EXPECT_GE(mostBusy, 2);
    EXPECT_TRUE(windowA.Running()) << windowA.Err();
    EXPECT_TRUE(windowB.Running()) << windowB.Err();
    windowA.Signal(SIGTERM);
    windowB.Signal(SIGTERM);
    EXPECT_EQ(windowA.Wait(std::chrono::seconds(30)), 0) << windowA.Err();
    EXPECT_EQ(windowB.Wait(std::chrono::seconds(30)), 0) << windowB.Err();

    localA = ReadLocalSync(a.StorePath());
    localB = ReadLocalSync(b.StorePath());
    EXPECT_EQ(localA.ids.size(), static_cast<size_t>(kRowsA));
    EXPECT_EQ(localB.ids.size(), static_cast<size_t>(kRowsB));
    EXPECT_TRUE(localA.confirmed == localA.ids);
    EXPECT_TRUE(localB.confirmed == localB.ids);
    std::set<QString> all, onA, onB;
    QString error;
    ASSERT_TRUE(site_.Ids(&all, &error)) << error.toStdString();
    ASSERT_TRUE(site_.Ids(&onA, &error, QStringLiteral("laptop-a"))) << error.toStdString();
    ASSERT_TRUE(site_.Ids(&onB, &error, QStringLiteral("laptop-b"))) << error.toStdString();
    EXPECT_EQ(all.size(), static_cast<size_t>(kRowsA + kRowsB));
    EXPECT_EQ(site_.Scalar(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT id) FROM "
                                          "keltavo.results")),
              QStringLiteral("0"));
    EXPECT_TRUE(onA == localA.ids) << onA.size() << " of laptop-a's on the server";
    EXPECT_TRUE(onB == localB.ids) << onB.size() << " of laptop-b's on the server";
    EXPECT_EQ(site_.Scalar(QStringLiteral("SELECT string_agg(DISTINCT pushed_by, ',') FROM "
                                          "keltavo.results")),
              QStringLiteral("keltavo_app"));
}

// keltavo-cli watch on a laptop of its own: the program copied into a portable folder, its
// instrument behind ports/COM1, and beside it its site.ini and results store.
class WatchLaptop {
  public:
    WatchLaptop(const SiteDatabase& site, const std::string& name) : folder_("keltavo-" + name) {
        std::filesystem::create_directories(folder_.File("ports"));
        std::filesystem::copy_file(KELTAVO_CLI_PROGRAM, folder_.File("keltavo-cli"));
        WriteSiteIniFile(folder_.File("site.ini"), site.SiteIni("北京站", name));
        sim::PtyLink::Options options;
        options.pace = false;
        options.linkPath = folder_.File("ports/COM1");
        started_ = link_.Start(options);
    }
    ~WatchLaptop() { link_.Stop(); }

    bool Ready() const { return started_; }
    sim::Instrument& Model() { return model_; }
    std::string File(const std::string& name) const { return folder_.File(name); }
    QString StorePath() const { return QString::fromStdString(folder_.File("results.sqlite")); }
    // Finds its port, store and site.ini where the portable layout keeps them.
    std::unique_ptr<Process> Watch(std::vector<std::string> extra) {
        setenv("KELTAVO_PORTS_DIR", folder_.File("ports").c_str(), 1);
        std::vector<std::string> args = {"watch", "--json", "--plate", "京A1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(File("keltavo-cli"), args, File("out.log"),
                                         File("err.log"));
    }
    size_t Stored() const {
        if (!std::filesystem::exists(StorePath().toStdString())) return 0;
        return ReadLocalSync(StorePath()).ids.size();
    }

  private:
    ScopedTempDir folder_;
    sim::Instrument model_;
    sim::PtyLink link_{model_};
    bool started_ = false;
};

// watch pushes its rows itself with the window's worker: those measured while the server was
// down arrive once it is back, and each row is there once.
TEST_F(SitePrograms, WatchPushesItsOwnRowsThroughAServerRestartEachOnce) {
    WatchLaptop laptop(site_, "watch-laptop");
    ASSERT_TRUE(laptop.Ready());
    for (int i = 0; i < 4; ++i) laptop.Model().Measure('W', 886);  // the first: the start read's
    std::unique_ptr<Process> watch = laptop.Watch({});
    ASSERT_TRUE(watch->Started());
    ASSERT_TRUE(WaitFor([&] { return Count("watch-laptop") == 3; }, std::chrono::seconds(60)))
        << Count("watch-laptop") << "; " << watch->Err();

    ASSERT_TRUE(server_.Stop()) << server_.Error();
    for (int i = 0; i < 3; ++i) laptop.Model().Measure('R', 120);
    ASSERT_TRUE(WaitFor([&] { return laptop.Stored() == 6; }, std::chrono::seconds(60)))
        << laptop.Stored() << "; " << watch->Err();
    ASSERT_TRUE(WaitFor([&] { return watch->Err().find("站点库：无法连接") != std::string::npos; },
                        std::chrono::seconds(30)))
        << watch->Err();
    EXPECT_TRUE(watch->Running()) << "a lost server never ends the watch: " << watch->Err();

    ASSERT_TRUE(server_.Start()) << server_.Error();
    EXPECT_TRUE(WaitFor([&] { return Count("watch-laptop") == 6; }, std::chrono::seconds(120)))
        << Count("watch-laptop") << "; " << watch->Err();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(std::chrono::seconds(30)), 0) << watch->Err();
    const std::string err = watch->Err();
    const size_t down = err.find("站点库：无法连接");
    EXPECT_NE(err.find("站点库：已同步", down), std::string::npos) << err;
    EXPECT_EQ(err.rfind("keltavo-cli: 站点库：已同步\n"),
              err.size() - std::strlen("keltavo-cli: 站点库：已同步\n"))
        << "the last line says where the rows are: " << err;

    const LocalSync local = ReadLocalSync(laptop.StorePath());
    EXPECT_EQ(local.ids.size(), 6u);
    EXPECT_TRUE(local.confirmed == local.ids);
    std::set<QString> onServer;
    QString error;
    ASSERT_TRUE(site_.Ids(&onServer, &error, QStringLiteral("watch-laptop")))
        << error.toStdString();
    EXPECT_TRUE(onServer == local.ids);
    EXPECT_EQ(site_.Scalar(QStringLiteral("SELECT concat_ws('|', COUNT(*), COUNT(DISTINCT id), "
                                          "string_agg(DISTINCT pushed_by, ','), "
                                          "string_agg(DISTINCT source, ','), "
                                          "string_agg(DISTINCT value::text, ',' ORDER BY "
                                          "value::text)) FROM keltavo.results")),
              QStringLiteral("6|6|keltavo_app|cli|12.0,88.6"));
}

// --no-site keeps a watch's rows in its store, beside a site.ini; a --site-ini that is not there
// is refused before anything is sent.
TEST_F(SitePrograms, WatchWithNoSiteKeepsItsRowsLocal) {
    WatchLaptop laptop(site_, "local-laptop");
    ASSERT_TRUE(laptop.Ready());
    for (int i = 0; i < 2; ++i) laptop.Model().Measure('W', 500);
    std::unique_ptr<Process> watch = laptop.Watch({"--no-site"});
    ASSERT_TRUE(watch->Started());
    ASSERT_TRUE(WaitFor([&] { return laptop.Stored() == 1; }, std::chrono::seconds(60)))
        << watch->Err();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(std::chrono::seconds(30)), 0) << watch->Err();
    EXPECT_EQ(watch->Err().find("站点库"), std::string::npos) << watch->Err();
    EXPECT_EQ(Count(), 0);

    const size_t requests = laptop.Model().AnsweredRequests().size();
    std::unique_ptr<Process> named = laptop.Watch({"--site-ini", laptop.File("no-such.ini")});
    EXPECT_EQ(named->Wait(std::chrono::seconds(30)), 2) << named->Err();
    EXPECT_NE(named->Err().find("no-such.ini; nothing was sent"), std::string::npos)
        << named->Err();
    EXPECT_EQ(laptop.Model().AnsweredRequests().size(), requests);
}

// The server holds a lock on the table far longer than any bound while the window pushes into
// it: SIGTERM still ends the window at once, and its rows stay in its store for the next time.
TEST_F(SitePrograms, SigtermEndsAWindowWhoseRowsWaitOnALockHeldOnTheServer) {
    Laptop a("laptop-a", site_, 50);
    ASSERT_TRUE(a.Ready()) << a.Error();
    store::SiteConnection holder;
    ASSERT_TRUE(holder.Open(site_.Owner())) << holder.Error().toStdString();
    ASSERT_TRUE(QSqlQuery(holder.Db()).exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(QSqlQuery(holder.Db())
                    .exec(QStringLiteral("LOCK TABLE keltavo.results IN ACCESS EXCLUSIVE MODE")));
    Process window(a.Program(), {}, a.File("out.log"), a.File("err.log"));
    ASSERT_TRUE(window.Started());
    ASSERT_TRUE(WaitFor(
        [&] {
            return site_.Scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                               "application_name = 'keltavo' AND "
                                               "wait_event_type = 'Lock'"),
                                nullptr, site_.Super()) == QStringLiteral("1");
        },
        std::chrono::seconds(60)))
        << window.Err();
    const auto signalled = Clock::now();
    window.Signal(SIGTERM);
    EXPECT_EQ(window.Wait(std::chrono::seconds(30)), 0) << window.Err();
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    std::printf("the window ended %.2f s after SIGTERM, the lock still held\n", took);
    // Well inside the server's lock timeout, which would otherwise be what ends the wait.
    EXPECT_LT(took, 5.0);
    const LocalSync local = ReadLocalSync(a.StorePath());
    EXPECT_EQ(local.ids.size(), 50u) << local.error.toStdString();
    EXPECT_TRUE(local.confirmed.empty());

    ASSERT_TRUE(QSqlQuery(holder.Db()).exec(QStringLiteral("ROLLBACK")));
    Process cli(
        KELTAVO_CLI_PROGRAM,
        {"site", "sync", "--store", a.StorePath().toStdString(), "--site-ini", a.File("site.ini")},
        a.File("cli-out.log"), a.File("cli-err.log"));
    EXPECT_EQ(cli.Wait(std::chrono::seconds(60)), 0) << cli.Err();
    EXPECT_EQ(Count("laptop-a"), 50);
}

}  // namespace
