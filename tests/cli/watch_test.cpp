#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

#include "report/record_line.h"
#include "report/result_list.h"
#include "report/result_row.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/strict_json.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int Polls(sim::Instrument& model) {
    int n = 0;
    for (const auto& request : model.AnsweredRequests())
        n += request.size() > 3 && request[3] == 0x04;
    return n;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::time_t FixedClock() {
    return 1767225600 + 3600 * 9;
}

// keltavo-cli watch on a thread of its own, which alone gets the signals meant for it, as the
// program's only thread does: a signal sent to the process could be handled on another thread of
// the test (the simulator's, say), which would race with the loop that reads its flag.
class WatchThread {
  public:
    explicit WatchThread(std::vector<std::string> words, std::time_t (*clock)() = nullptr)
        : thread_([this, words = std::move(words), clock] {
              outcome_ = RunCli(words, false, clock);
          }) {}
    // A test that gave up before its signal still ends the watch.
    ~WatchThread() {
        if (!thread_.joinable()) return;
        Signal(SIGTERM);
        thread_.join();
    }
    WatchThread(const WatchThread&) = delete;
    WatchThread& operator=(const WatchThread&) = delete;

    void Signal(int signal) { pthread_kill(thread_.native_handle(), signal); }
    CliOutcome Wait() {
        thread_.join();
        return outcome_;
    }

  private:
    CliOutcome outcome_;
    std::thread thread_;
};

class CliWatch : public SimFixture {};

// The measurements queued in the instrument, as the window lists them: the first is taken by the
// start read and dropped, the others are numbered from 1 with the plate box's text. Ctrl-C ends
// it with exit 0.
TEST_F(CliWatch, PrintsTheRowsTheWindowAddsUntilCtrlC) {
    const std::vector<sim::Value5> queued = {
        {1, 'W', 0x04, 0xD2, 1},  // the start read's
        {1, 'W', 0x04, 0xD2, 1}, {1, 'R', 0x00, 0x09, 2},
        {1, 'B', 0x80, 0x00, 4}, {0, 'Y', 0x01, 0x00, 1},  // no new measurement
        {7, 'H', 0x00, 0x0A, 3},
    };
    for (const sim::Value5& v : queued) Model().PushRawMeasurement(v);
    ScopedTempDir dir("keltavo-watch");

    WatchThread watch({"watch", "--json", "--plate", "京A12", "--sheeting", "尾板", "--txt",
                       "--out", dir.Path(), "--no-store"},
                      FixedClock);
    // One poll after the queue ran dry, so the last row has been printed.
    int pollsWhenDry = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (pollsWhenDry < 0 && Model().QueueLength() == 0) pollsWhenDry = Polls(Model());
            return pollsWhenDry >= 0 && Polls(Model()) > pollsWhenDry;
        },
        std::chrono::seconds(30)));
    watch.Signal(SIGINT);
    const CliOutcome r = watch.Wait();
    EXPECT_EQ(r.exit, 0) << r.err;

    results::ResultList window;
    const QString plate = results::PlateText(QStringLiteral("京A12"), QStringLiteral("尾板"));
    std::string expected;
    for (size_t i = 1; i < queued.size(); ++i) {
        const results::Measurement m = results::DecodeMeasurement(queued[i].data(), plate);
        if (!m.isNew) continue;
        const results::ResultRow& row = window.AddMeasurement(m.row);
        expected +=
            report::FormatRecordLine(row.sequence, row.plate, row.colour, row.verdict, row.value)
                .toStdString();
    }
    ASSERT_EQ(window.Size(), 4);

    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        nlohmann::json json;
        std::string why;
        ASSERT_TRUE(ParseStrictJson(lines[i], &json, &why)) << why;
        const results::ResultRow& row = window.Rows()[i];
        EXPECT_EQ(json["sequence"], row.sequence);
        EXPECT_EQ(json["name"], "京A12 尾板");
        EXPECT_EQ(json["measured_colour"], row.colour.toStdString());
        EXPECT_EQ(json["value"], row.valueText().toDouble());
        EXPECT_EQ(json["verdict"], row.verdict.toStdString());
    }
    EXPECT_EQ(
        lines[2],
        R"({"sequence":3,"name":"京A12 尾板","measured_colour":"空","value":0.0,"verdict":"空"})");

    const QString file =
        QDir(QString::fromStdString(dir.Path())).filePath(report::RecordFileName(FixedClock()));
    QFile records(file);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    EXPECT_EQ(records.readAll().toStdString(), expected);
}

TEST_F(CliWatch, ThreeSilentPollsEndItWithTheWindowsMessage) {
    Model().Measure('W', 886);  // taken by the start read
    WatchThread watch({"watch"});
    ASSERT_TRUE(WaitFor([&] { return Polls(Model()) >= 1; }, std::chrono::seconds(10)));
    Model().Measure('R', 886);
    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky().On(0x04));
    // The first poll may or may not have taken the second measurement before the silence.
    const CliOutcome r = watch.Wait();
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("数据获取失败 (数据回应超时)"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty() || r.out == "1\t\t红色\t88.6\t合格\n") << r.out;
}

// The exchange in flight when the signal comes ends at once, not at its time limit.
TEST_F(CliWatch, SigtermCutsTheExchangeShort) {
    SetFault(sim::Fault(sim::FaultKind::kLate, 2800).Sticky().On(0x04));
    WatchThread watch({"watch"});
    ASSERT_TRUE(WaitFor([&] { return Polls(Model()) >= 1; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = Clock::now();
    watch.Signal(SIGTERM);
    const CliOutcome r = watch.Wait();
    EXPECT_EQ(r.exit, 0);
    EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(2000));
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
