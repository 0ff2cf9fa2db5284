// The window's thread while the station's server goes away and comes back: the window detects
// against the simulator (a new measurement at every poll, polled as fast as the instrument
// answers), its rows synced to a PostgreSQL server the bench starts itself; after 10 s the server
// is stopped at once (pg_ctl -m immediate, whatever batch is under way cut off), kept down for
// DOWN seconds, started again, and the bench waits until the sync has caught up. A 5 ms heartbeat
// timer on the window's thread records every gap: the longest and the p99, for each phase.
// Meanwhile CLIENTS other laptops (a results store and the sync worker each, in threads of a
// process of their own, free to use every processor, as is the server) list RATE rows a second
// each into the same server, so that the window's rows come back among theirs. How long after the
// server's return the rows listed while it was away are all on it, the window's and the others'.
//
//   build/bench/site_outage_bench [--unpaced] [--down DOWN] [--clients CLIENTS] [--rate RATE]
//                                 (30 s, 50 clients, 10 rows/s each unless given)

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/status_box.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "store/result_store.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/app_support/controls.h"
#include "tests/support/heartbeat.h"
#include "tests/support/postgres_server.h"
#include "tests/support/site_database.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool RunUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

void Print(const char* phase, const Heartbeat& beat, int rows) {
    std::printf("%-34s %6d rows listed, longest gap %6.1f ms, p99 %5.1f ms (%zu beats)\n", phase,
                rows, beat.LongestMs(), beat.QuantileMs(0.99), beat.Beats());
}

// The rows on the server whose laptop is (or, with a trailing %, starts with) `laptop`; -1
// while it cannot be asked.
qint64 OnServer(store::SiteConnection& c, const QString& connection, const QString& laptop) {
    if (!c.IsOpen() && !c.Open(connection)) return -1;
    QSqlQuery query(c.Db());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM keltavo.results WHERE laptop LIKE ?"));
    query.addBindValue(laptop);
    if (!query.exec() || !query.next()) {
        c.Close();
        return -1;
    }
    return query.value(0).toLongLong();
}

// This thread, and what it starts from now on, on every processor: the server and the load are
// not to share the cores the window is measured on (taskset). The mask it had comes back.
class Unpinned {
  public:
    Unpinned() {
        sched_getaffinity(0, sizeof pinned_, &pinned_);
        cpu_set_t all;
        CPU_ZERO(&all);
        for (long i = 0, n = sysconf(_SC_NPROCESSORS_CONF); i < n && i < CPU_SETSIZE; ++i)
            CPU_SET(i, &all);
        sched_setaffinity(0, sizeof all, &all);
    }
    ~Unpinned() { sched_setaffinity(0, sizeof pinned_, &pinned_); }

  private:
    cpu_set_t pinned_;
};

std::atomic<bool> g_stopLoad{false};

// The other laptops: `clients` stores and workers listing `rate` rows a second each until
// SIGTERM, the rows listed so far kept in `countFile` (replaced whole, every 20 ms).
int RunLoad(int clients, int rate, const QString& connection, const std::string& folder,
            const std::string& countFile) {
    signal(SIGTERM, [](int) { g_stopLoad = true; });
    std::vector<std::unique_ptr<store::ResultStore>> stores;
    std::vector<std::unique_ptr<store::SiteSync>> syncs;
    for (int i = 0; i < clients; ++i) {
        const QString path = QString::fromStdString(folder + "/load-" + std::to_string(i));
        stores.push_back(std::make_unique<store::ResultStore>(path, QStringLiteral("keltavo")));
        stores.back()->Start();
        syncs.push_back(std::make_unique<store::SiteSync>(
            path, store::SiteConfig{connection, QStringLiteral("北京站"),
                                    QStringLiteral("load-%1").arg(i)}));
        syncs.back()->Start();
    }
    std::atomic<qint64> listed{0};
    const auto start = Clock::now();
    std::vector<std::thread> listers;
    for (int i = 0; i < clients && rate > 0; ++i) {
        listers.emplace_back([&, i] {
            for (int n = 0; !g_stopLoad; ++n) {
                stores[static_cast<size_t>(i)]->List(store::NewRow(
                    store::Source::kDetection, false, n + 1, QStringLiteral("京B%1 尾板").arg(n),
                    QStringLiteral("W"), 1000 + n % 500, 1 + n % 3));
                ++listed;
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(1000000LL * (n + 1) / rate));
            }
        });
    }
    // "ready" once every worker made its first connection and push.
    bool ready = false;
    while (!g_stopLoad) {
        if (!ready) {
            ready = true;
            for (const auto& sync : syncs)
                ready = ready && sync->Status().kind == store::SiteStatus::Kind::kSynced;
        }
        {
            std::ofstream(countFile + ".new", std::ios::trunc)
                << listed.load() << (ready ? " ready" : "") << "\n";
        }
        std::rename((countFile + ".new").c_str(), countFile.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread& t : listers) t.join();
    syncs.clear();
    stores.clear();
    return 0;
}

// What the load wrote last: the rows listed, and whether it is past its start.
qint64 LoadCount(const std::string& countFile, bool* ready = nullptr) {
    std::ifstream in(countFile);
    qint64 n = -1;
    std::string word;
    in >> n >> word;
    if (ready) *ready = word == "ready";
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--load") == 0) {
        QCoreApplication app(argc, argv);
        return RunLoad(std::atoi(argv[2]), std::atoi(argv[3]), QString::fromUtf8(argv[4]), argv[5],
                       argv[6]);
    }
    bool paced = true;
    int down = 30, clients = 50, rate = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unpaced") == 0)
            paced = false;
        else if (std::strcmp(argv[i], "--down") == 0 && i + 1 < argc)
            down = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
            clients = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atoi(argv[++i]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (const std::string missing = PostgresServer::Missing(); !missing.empty()) {
        std::fprintf(stderr, "site_outage_bench: %s\n", missing.c_str());
        return 1;
    }

    PostgresServer server;
    SiteDatabase site(server);
    bool started = false;
    {
        Unpinned unpinned;
        started = server.Start();
    }
    if (!started) {
        std::fprintf(stderr, "site_outage_bench: %s\n", server.Error().c_str());
        return 1;
    }
    if (const std::string failed = site.Make(); !failed.empty()) {
        std::fprintf(stderr, "site_outage_bench: %s\n", failed.c_str());
        return 1;
    }

    char pattern[] = "/tmp/keltavo-outage.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    platform::SetProgramDirForTesting(QString::fromStdString(folder));
    if (!WriteSiteIniFile(folder + "/site.ini", site.SiteIni("北京站", "bench"))) return 1;
    const std::string ports = folder + "/ports";
    setenv("KELTAVO_PORTS_DIR", ports.c_str(), 1);

    sim::Instrument model;
    sim::PtyLink link(model);
    sim::PtyLink::Options options;
    options.pace = paced;
    options.linkPath = ports + "/COM1";
    if (!link.Start(options)) {
        std::fprintf(stderr, "site_outage_bench: simulator: %s\n", link.Error().c_str());
        return 1;
    }
    platform::MessageRecorder messages;
    auto program = std::make_unique<Program>();
    MainWindow& window = program->window();
    const results::ResultList& listed =
        Find<DetectionPanel>(window, "detectionPanel")->model().list();
    const StatusBox* status = Find<StatusBox>(window, "statusBox");
    Find<QTimer>(window, "liveValueTimer")->stop();
    Find<QTimer>(window, "detectionTimer")->stop();
    window.show();
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);
    Click(window, "startStopButton");
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);

    // The other laptops, listing from the start to the end.
    const std::string countFile = folder + "/load-count";
    pid_t load = -1;
    {
        Unpinned unpinned;
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        const std::string clientsText = std::to_string(clients), rateText = std::to_string(rate);
        const std::string connection = site.App().toStdString();
        std::vector<char*> args = {
            const_cast<char*>(self.c_str()),        const_cast<char*>("--load"),
            const_cast<char*>(clientsText.c_str()), const_cast<char*>(rateText.c_str()),
            const_cast<char*>(connection.c_str()),  const_cast<char*>(folder.c_str()),
            const_cast<char*>(countFile.c_str()),   nullptr};
        if (posix_spawn(&load, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "site_outage_bench: cannot start the load\n");
            return 1;
        }
    }
    // Their first connections and pushes, all at once, are over before the window is measured.
    bool loadReady = clients == 0;
    RunUntil(
        [&] {
            if (!loadReady) LoadCount(countFile, &loadReady);
            return loadReady;
        },
        120000);

    int measured = 0;
    std::atomic<int> listedNow{0};
    QTimer feeder;
    feeder.setInterval(5);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (model.QueueLength() == 0)
            model.Measure('W', static_cast<int16_t>(100 + measured++ % 900));
        Tick(window, "detectionTimer");
        listedNow = listed.Size();
    });
    const auto rows = [&] { return listed.Size(); };

    // The server's side on a thread of its own: pg_ctl waits.
    enum Phase { kUp, kDown, kBack };
    std::atomic<int> phase{kUp};
    std::atomic<bool> failed{false};
    // From the server's return until what was listed by then is on it.
    double windowBack = -1, othersBack = -1;
    int windowAtReturn = 0;
    qint64 othersAtReturn = 0;
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        if (!server.StopImmediately()) failed = true;
        phase = kDown;
        std::this_thread::sleep_for(std::chrono::seconds(down));
        {
            Unpinned unpinned;
            if (!server.Start()) failed = true;
        }
        const auto back = Clock::now();
        windowAtReturn = listedNow;
        othersAtReturn = clients > 0 ? LoadCount(countFile) : 0;
        phase = kBack;
        store::SiteConnection c;
        while ((windowBack < 0 || othersBack < 0) &&
               Clock::now() - back < std::chrono::seconds(180)) {
            const double since = std::chrono::duration<double>(Clock::now() - back).count();
            if (windowBack < 0 &&
                OnServer(c, site.Owner(), QStringLiteral("bench")) >= windowAtReturn)
                windowBack = since;
            if (othersBack < 0 &&
                OnServer(c, site.Owner(), QStringLiteral("load-%")) >= othersAtReturn)
                othersBack = since;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    Heartbeat beat(5);
    feeder.start();
    beat.Start();
    RunUntil([&] { return phase != kUp; }, 60000);
    beat.Stop();
    const int upRows = rows();
    Print("server up, 10 s", beat, upRows);

    beat.Start();
    RunUntil([&] { return phase != kDown; }, 60000);
    beat.Stop();
    const int downRows = rows() - upRows;
    Print(qPrintable(QStringLiteral("server stopped mid-run, %1 s").arg(down)), beat, downRows);

    // Detection goes on until the sync has caught up (the retry may come a minute later).
    const auto start = Clock::now();
    beat.Start();
    RunUntil([&] { return status->siteText() == QStringLiteral("站点库：已同步"); }, 180000);
    beat.Stop();
    feeder.stop();
    const double caughtUp = std::chrono::duration<double>(Clock::now() - start).count();
    Print("back until synced", beat, rows() - upRows - downRows);
    driver.join();
    if (failed) {
        std::fprintf(stderr, "site_outage_bench: %s\n", server.Error().c_str());
        return 1;
    }
    std::printf("synced %.1f s after the server was back (%s link)\n", caughtUp,
                paced ? "paced, 9600 baud" : "unpaced");
    std::printf(
        "the window's %d rows listed by the server's return on it %.1f s after; the %d "
        "other laptops' %lld (%d rows/s each) %.1f s after\n",
        windowAtReturn, windowBack, clients, static_cast<long long>(othersAtReturn), rate,
        othersBack);
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);
    // Detection stopped, the last rows pushed: the server's count is the window's.
    Click(window, "startStopButton");
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM keltavo.results WHERE laptop = 'bench'");
    RunUntil([&] { return site.Scalar(sql).toInt() == rows(); }, 60000);
    std::printf("%d rows listed, %s on the server\n", rows(),
                site.Scalar(sql).toLocal8Bit().constData());

    program.reset();
    link.Stop();
    QDir(QString::fromStdString(folder)).removeRecursively();
    return 0;
}
