// How long the window's thread is kept from its own work while the instrument is asked: a 10 ms
// heartbeat timer on the UI thread records its longest gap during detection against a silent
// instrument, during a 100-page retrieval and during "数据保存" of 50 000 listed rows (the text
// records and the PDF); and the retrieval's total time through the window against the bare page
// loop on the same link. The simulator paces its replies at 9600 baud.
//
//   build/bench/ui_stall_bench [--unpaced]

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "session/record_retrieval.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "sim/record_page.h"
#include "store/result_store.h"
#include "store/stored_row.h"
#include "tests/app_support/controls.h"

namespace {

// The longest time between two beats of a 10 ms timer while it runs.
class Heartbeat {
  public:
    Heartbeat() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worstNs_ = std::max(worstNs_, now - lastNs_);
            lastNs_ = now;
        });
    }
    void Start() {
        worstNs_ = 0;
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    double StopMs() {
        timer_.stop();
        return worstNs_ / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 worstNs_ = 0;
};

void RunUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void RunFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void Settle(Program& program) {
    RunUntil([&] { return program.session().pendingJobs() == 0; });
}

std::vector<sim::Bytes> FullPages(int count) {
    std::vector<sim::Bytes> pages;
    for (int p = 0; p < count; ++p) {
        sim::Bytes page;
        sim::BuildPage(u"京A12345",
                       {{'W', 100, 1}, {'R', 200, 2}, {'Y', 300, 3}, {'L', 400, 1}, {'G', 500, 2}},
                       &page);
        pages.push_back(page);
    }
    return pages;
}

std::vector<store::StoredRow> ListedRows(int count) {
    const char colours[] = {'W', 'R', 'Y', 'L', 'G', 'H'};
    std::vector<store::StoredRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(
            store::NewRow(store::Source::kDetection, false, i + 1,
                          QString::fromUtf8(i % 2 ? "京A12345 反光标识" : "京A12345 尾板"),
                          QString(QLatin1Char(colours[i % 6])), 500 + i % 4000, 1 + i % 3));
    }
    return rows;
}

constexpr int kSavedRows = 50000;

// Into the emptied list as a restore puts them: with their own numbers, and into this run.
void ListAsRestored(DetectionPanel& panel, store::ResultStore& store,
                    const std::vector<store::StoredRow>& rows) {
    std::vector<results::ResultRow> shown;
    std::vector<QUuid> ids;
    std::vector<bool> saved;
    for (const store::StoredRow& row : rows) {
        shown.push_back(row.ToResultRow());
        ids.push_back(row.id);
        saved.push_back(row.state == store::State::kSaved);
    }
    panel.model().addNumbered(shown, ids, saved);
    store.Adopt(rows);
    panel.showLastRow();
}

}  // namespace

int main(int argc, char** argv) {
    const bool paced = !(argc > 1 && std::strcmp(argv[1], "--unpaced") == 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    char pattern[] = "/tmp/keltavo-stall.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    platform::SetProgramDirForTesting(QString::fromStdString(folder));
    const std::string ports = folder + "/ports";
    setenv("KELTAVO_PORTS_DIR", ports.c_str(), 1);

    sim::Instrument model;
    sim::PtyLink link(model);
    sim::PtyLink::Options options;
    options.pace = paced;
    options.linkPath = ports + "/COM1";
    if (!link.Start(options)) {
        std::fprintf(stderr, "ui_stall_bench: simulator: %s\n", link.Error().c_str());
        return 1;
    }
    platform::MessageRecorder messages;
    auto program = std::make_unique<Program>();
    MainWindow& window = program->window();
    DetectionPanel* panel = Find<DetectionPanel>(window, "detectionPanel");
    Find<QTimer>(window, "liveValueTimer")->stop();
    Find<QTimer>(window, "detectionTimer")->stop();
    window.show();
    Settle(*program);
    Heartbeat heartbeat;

    // Detection against an instrument that stopped answering: the poll waits out its limits (after
    // it the status line is red and the ticks ask nothing more).
    Click(window, "startStopButton");
    Settle(*program);
    model.SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky());
    heartbeat.Start();
    QElapsedTimer detection;
    detection.start();
    Tick(window, "detectionTimer");
    Settle(*program);
    const double detectionStall = heartbeat.StopMs();
    const double detectionMs = detection.nsecsElapsed() / 1e6;
    model.ClearFault();

    // A 100-page retrieval through the window, then the same pages by the bare loop.
    model.SetPages(FullPages(100));
    heartbeat.Start();
    QElapsedTimer retrieval;
    retrieval.start();
    Click(window, "retrieveButton");
    RunUntil([&] { return !panel->retrieving(); });
    const double windowMs = retrieval.nsecsElapsed() / 1e6;
    const double retrievalStall = heartbeat.StopMs();
    const int rows = panel->model().list().Size();

    // "数据保存" of 50 000 listed rows into the working folder (the portable layout's).
    Click(window, "clearButton");
    store::ResultStore& results = program->resultStore();
    ListAsRestored(*panel, results, ListedRows(kSavedRows));
    if (!results.WaitDurable(results.Durable() + results.Pending(), 120000)) return 1;
    if (chdir(folder.c_str()) != 0) return 1;
    const int saveMessages = messages.Texts().size();
    heartbeat.Start();
    QElapsedTimer save;
    save.start();
    Click(window, "saveButton");
    RunUntil([&] { return Find<QPushButton>(window, "saveButton")->isEnabled(); });
    const double saveMs = save.nsecsElapsed() / 1e6;
    // A save on the UI thread shows as the gap before the next beat.
    RunFor(50);
    const double saveStall = heartbeat.StopMs();
    const QString saveMessage = messages.Texts().value(saveMessages);
    program.reset();

    SerialPort port;
    Instrument instrument;
    if (port.Open("COM1", 9600, SerialPort::kPurgeInput) < 0) return 1;
    instrument.SetPort(&port);
    retrieval.restart();
    const records::RetrievalSummary bare = records::RetrievePages(instrument, {});
    const double bareMs = retrieval.nsecsElapsed() / 1e6;
    port.Close();
    link.Stop();
    QDir(QString::fromStdString(folder)).removeRecursively();

    std::printf("%s link\n", paced ? "paced (9600 baud)" : "unpaced");
    std::printf("detection, silent instrument: the poll took %.0f ms, longest UI stall %.1f ms\n",
                detectionMs, detectionStall);
    std::printf("retrieval of 100 pages (%d rows): longest UI stall %.1f ms\n", rows,
                retrievalStall);
    std::printf("save of %d rows (text records + PDF): %.0f ms, longest UI stall %.1f ms (%s)\n",
                kSavedRows, saveMs, saveStall, saveMessage.toLocal8Bit().constData());
    std::printf("retrieval through the window %.0f ms, bare page loop %.0f ms (%d pages): %.3fx\n",
                windowMs, bareMs, bare.pagesArrived, windowMs / bareMs);
    return 0;
}
