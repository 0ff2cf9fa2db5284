// A long detection run: the real main window polls the simulator once per tick (detection tick
// driven directly, so 900 ticks are 30 minutes of polls), a new measurement every poll, with
// faults sprinkled in. After each failed poll the line is turned green again with a handshake,
// as an operator would with the connection test. Prints resident memory at the start, after
// the warm-up and at the end, and how much of the growth the listed rows explain: memory must
// stay flat apart from the rows.
//
// Usage: soak_bench [TICKS (900)] [--clear-every N (0: never)] [--paced] [--no-measurements]
// (--no-measurements: every poll finds nothing new, which shows what a poll alone costs.)
// Exits 1 when detection stopped, a fault did not clear or a row went missing.

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "tests/app_support/controls.h"

namespace {

constexpr int kWarmUpTicks = 50;
constexpr int kSampleEvery = 100;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Options {
    int ticks = 900;
    int clearEvery = 0;
    bool paced = false;
    bool measurements = true;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--paced") {
            options->paced = true;
        } else if (arg == "--no-measurements") {
            options->measurements = false;
        } else if (arg == "--clear-every" && i + 1 < argc) {
            options->clearEvery = std::atoi(argv[++i]);
            if (options->clearEvery < 0) return false;
        } else if (!arg.empty() && arg[0] != '-') {
            options->ticks = std::atoi(arg.c_str());
            if (options->ticks <= kWarmUpTicks) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The fault, if any, that the poll of this tick meets: a bad checksum every 50th poll, now and
// then an instrument that stays silent or breaks off mid-reply.
std::optional<sim::Fault> FaultFor(int tick) {
    if (tick % 50 == 0) return sim::Fault(sim::FaultKind::kBadChecksum);
    if (tick % 300 == 125) return sim::Fault(sim::FaultKind::kSilent);
    if (tick % 300 == 225) return sim::Fault(sim::FaultKind::kPartial, 4);
    return std::nullopt;
}

// A folder for the run's ports/ and Config.ini, removed at the end.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/keltavo-soak.XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty()) QDir(QString::fromStdString(path_)).removeRecursively();
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: soak_bench [TICKS > %d] [--clear-every N] [--paced] "
                     "[--no-measurements]\n",
                     kWarmUpTicks);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // samples show up as they come, also in a file
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keltavo"));
    const long startKiB = ResidentKiB();

    TempDir folder;
    if (folder.Path().empty()) {
        std::perror("soak_bench: mkdtemp");
        return 1;
    }
    platform::SetProgramDirForTesting(QString::fromStdString(folder.Path()));
    const std::string ports = folder.Path() + "/ports";
    setenv("KELTAVO_PORTS_DIR", ports.c_str(), 1);

    sim::Instrument model;
    sim::PtyLink link(model);
    sim::PtyLink::Options linkOptions;
    linkOptions.pace = options.paced;
    linkOptions.linkPath = ports + "/COM1";
    if (!link.Start(linkOptions)) {
        std::fprintf(stderr, "soak_bench: simulator: %s\n", link.Error().c_str());
        return 1;
    }

    // "数据获取失败" and the like are counted instead of blocking the run.
    platform::MessageRecorder messages;
    auto program = std::make_unique<Program>();
    MainWindow& window = program->window();
    const results::ResultList& listed =
        Find<DetectionPanel>(window, "detectionPanel")->model().list();
    const auto settle = [&program] {
        InstrumentSession& session = program->session();
        if (session.pendingJobs() == 0) return;
        QEventLoop loop;
        QObject::connect(&session, &InstrumentSession::idle, &loop, &QEventLoop::quit);
        loop.exec();
    };
    settle();
    window.show();
    // Only this loop polls; the window's own timers would add polls of their own.
    Find<QTimer>(window, "liveValueTimer")->stop();
    Find<QTimer>(window, "detectionTimer")->stop();
    Find<QLineEdit>(window, "plateEdit")->setText(QStringLiteral("京A12345"));
    Find<QComboBox>(window, "sheetingCombo")->setCurrentIndex(1);
    Click(window, "startStopButton");
    settle();

    static const char kColours[] = "WRYLGHWX";
    int failedPolls = 0;
    int unrecovered = 0;
    int clears = 0;
    int rowsBeforeClears = 0;
    long warmKiB = 0;
    int warmRows = 0;
    QElapsedTimer clock;
    clock.start();
    std::printf("%6s %7s %10s\n", "tick", "rows", "RSS KiB");
    for (int tick = 1; tick <= options.ticks; ++tick) {
        if (options.measurements && model.QueueLength() == 0)
            model.Measure(static_cast<uint8_t>(kColours[tick % 8]),
                          static_cast<int16_t>((tick * 37) % 2000));
        if (const auto fault = FaultFor(tick)) model.SetFault(*fault);

        Tick(window, "detectionTimer");
        settle();
        if (window.statusColour() != clGreen) {
            ++failedPolls;
            model.ClearFault();
            int connected = -1;
            program->session().run<int>(
                [](InstrumentLink& link) { return link.instrument.Connect(); }, &window,
                [&connected](int result) { connected = result; });
            settle();
            if (connected < 0 || window.statusColour() != clGreen) ++unrecovered;
        }
        if (options.clearEvery > 0 && tick % options.clearEvery == 0) {
            rowsBeforeClears += listed.Size();
            Click(window, "clearButton");
            ++clears;
        }
        QCoreApplication::processEvents();

        if (tick == kWarmUpTicks) {
            warmKiB = ResidentKiB();
            warmRows = listed.Size() + rowsBeforeClears;
        }
        if (tick % kSampleEvery == 0 || tick == options.ticks)
            std::printf("%6d %7d %10ld\n", tick, listed.Size(), ResidentKiB());
    }
    const long endKiB = ResidentKiB();
    const int rows = listed.Size();
    const int listedTotal = rows + rowsBeforeClears;
    const bool running =
        Find<QPushButton>(window, "startStopButton")->text() == QStringLiteral("停止");
    const int expectedRows = options.measurements ? options.ticks - failedPolls : 0;

    std::printf("\nticks %d (%.0f minutes of polls) in %.1f s, %s link\n", options.ticks,
                options.ticks * 2.0 / 60, clock.elapsed() / 1000.0,
                options.paced ? "paced" : "unpaced");
    std::printf("failed polls %d, all cleared by a handshake: %s; detection still running: %s\n",
                failedPolls, unrecovered == 0 ? "yes" : "no", running ? "yes" : "no");
    std::printf("messages shown %lld; list cleared %d times\n",
                static_cast<long long>(messages.Texts().size()), clears);
    std::printf("rows listed %d (%d in all, %d expected)\n", rows, listedTotal, expectedRows);
    std::printf("RSS KiB: start %ld, after %d ticks %ld, end %ld\n", startKiB, kWarmUpTicks,
                warmKiB, endKiB);
    const int grownRows = rows - (options.clearEvery > 0 ? 0 : warmRows);
    if (grownRows > 0)
        std::printf("growth after warm-up %ld KiB: %.0f bytes per row\n", endKiB - warmKiB,
                    (endKiB - warmKiB) * 1024.0 / grownRows);
    else
        std::printf("growth after warm-up %ld KiB with no rows kept\n", endKiB - warmKiB);

    program.reset();
    link.Stop();
    platform::SetProgramDirForTesting(QString());
    const bool ok = running && unrecovered == 0 && listedTotal == expectedRows;
    if (!ok) std::printf("FAILED: detection stopped, a fault stayed or rows went missing\n");
    return ok ? 0 : 1;
}
