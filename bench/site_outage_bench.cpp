// The window's thread while the station's server goes away and comes back: the window detects
// against the simulator (a new measurement at every poll, polled as fast as the instrument
// answers), its rows synced to a PostgreSQL server the bench starts itself; after 10 s the server
// is stopped at once (pg_ctl -m immediate, whatever batch is under way cut off), kept down for
// 30 s, started again, and the bench waits until the sync has caught up. A 5 ms heartbeat timer
// on the window's thread records every gap: the longest and the p99, for each phase.
//
//   build/bench/site_outage_bench [--unpaced]

#include <stdlib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/program.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "store/result_store.h"
#include "tests/support/heartbeat.h"
#include "tests/support/postgres_server.h"
#include "tests/support/site_database.h"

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

}  // namespace

int main(int argc, char** argv) {
    const bool paced = !(argc > 1 && std::strcmp(argv[1], "--unpaced") == 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (const std::string missing = PostgresServer::Missing(); !missing.empty()) {
        std::fprintf(stderr, "site_outage_bench: %s\n", missing.c_str());
        return 1;
    }

    PostgresServer server;
    SiteDatabase site(server);
    if (!server.Start()) {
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
    std::ofstream(folder + "/site.ini") << site.SiteIni("北京站", "bench");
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
    window.liveValueTimer->stop();
    window.detectionTimer->stop();
    window.show();
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);
    window.toggleDetection();
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);

    int measured = 0;
    QTimer feeder;
    feeder.setInterval(5);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (model.QueueLength() == 0)
            model.Measure('W', static_cast<int16_t>(100 + measured++ % 900));
        window.pollMeasurement();
    });
    const auto rows = [&] { return window.results().Size(); };

    // The server's side on a thread of its own: pg_ctl waits.
    enum Phase { kUp, kDown, kBack };
    std::atomic<int> phase{kUp};
    std::atomic<bool> failed{false};
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        if (!server.StopImmediately()) failed = true;
        phase = kDown;
        std::this_thread::sleep_for(std::chrono::seconds(30));
        if (!server.Start()) failed = true;
        phase = kBack;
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
    Print("server stopped mid-run, 30 s", beat, downRows);
    driver.join();
    if (failed) {
        std::fprintf(stderr, "site_outage_bench: %s\n", server.Error().c_str());
        return 1;
    }

    // Detection goes on until the sync has caught up (the retry may come a minute later).
    const auto start = Clock::now();
    beat.Start();
    RunUntil([&] { return window.siteIndicator() == QStringLiteral("站点库：已同步"); }, 180000);
    beat.Stop();
    feeder.stop();
    const double caughtUp = std::chrono::duration<double>(Clock::now() - start).count();
    Print("back until synced", beat, rows() - upRows - downRows);
    std::printf("synced %.1f s after the server was back (%s link)\n", caughtUp,
                paced ? "paced, 9600 baud" : "unpaced");
    // Detection stopped, the last rows pushed: the server's count is the window's.
    window.toggleDetection();
    RunUntil([&] { return program->session().pendingJobs() == 0; }, 15000);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM keltavo.results");
    RunUntil([&] { return site.Scalar(sql).toInt() == rows(); }, 60000);
    std::printf("%d rows listed, %s on the server\n", rows(),
                site.Scalar(sql).toLocal8Bit().constData());

    program.reset();
    link.Stop();
    QDir(QString::fromStdString(folder)).removeRecursively();
    return 0;
}
