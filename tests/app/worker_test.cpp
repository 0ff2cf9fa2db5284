// The window asks, the session's worker talks to the instrument: the window's thread never waits
// on the port, ticks do not pile up, the two polls share the port in the order asked, and the
// end of the run does not wait for a silent instrument.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/single_point_calibration.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"

namespace {

class WorkerTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgramWithoutTimers(TracePath());
        Click(Window(), "startStopButton");
        Settle();
        ASSERT_EQ(StatusColour(), clGreen);
        Model().ClearLog();
    }
    QString TracePath() {
        return QString::fromStdString(ProgramDir()) + QStringLiteral("/trace.txt");
    }
    std::vector<uint8_t> Wire() {
        std::vector<uint8_t> codes;
        for (const sim::LoggedRequest& r : Model().Requests()) codes.push_back(r.bytes[3]);
        return codes;
    }
};

// Ticks of either timer share one slot: the second tick while a poll is out does nothing, and
// polls of separate ticks go out in the order of the ticks.
TEST_F(WorkerTest, AtMostOneTimerPollIsOutAndTicksGoOutInTheirOrder) {
    App().singlePointCalibration().show();
    App().state().calibrating = true;
    Model().SetLive(123);
    Model().Measure('W', 300);
    Tick(Window(), "liveValueTimer");
    Tick(Window(), "detectionTimer");  // the live poll is still out: nothing
    Settle();
    Tick(Window(), "detectionTimer");
    Settle();
    Model().Measure('R', 400);
    Tick(Window(), "detectionTimer");
    Tick(Window(), "liveValueTimer");  // the detection poll is still out: nothing
    Settle();
    Tick(Window(), "liveValueTimer");
    Settle();
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x05, 0x04, 0x04, 0x05}));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Find<QLineEdit>(App().singlePointCalibration(), "singlePointLiveValueEdit")->text(),
              QStringLiteral("12.3"));
}

TEST_F(WorkerTest, ATickWhileAPollIsOutDoesNothingAndTheWindowDoesNotWait) {
    SetFault(sim::Fault(sim::FaultKind::kSilent));
    QElapsedTimer clock;
    clock.start();
    Tick(Window(), "detectionTimer");
    for (int tick = 0; tick < 5; ++tick) Tick(Window(), "detectionTimer");
    // The silent instrument's second of waiting is the worker's, not the window's.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(App().session().pendingJobs(), 1);
    Settle();
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x04}));
    EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(), 1);
}

TEST_F(WorkerTest, StoppingListsThePollStillOutAndAsksNoMore) {
    SetFault(sim::Fault(sim::FaultKind::kLate, 300));
    Model().Measure('W', 300);
    Tick(Window(), "detectionTimer");
    Click(Window(), "startStopButton");
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("开始检测"));
    Settle();
    Tick(Window(), "detectionTimer");
    Settle();
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x04}));
    EXPECT_EQ(Rows(), 1);
}

// The poll's wait is cut, not waited out: the trace's line of it says it was interrupted, before
// its 1.5 s limit, however long the rest of the program's end takes on a busy machine.
TEST_F(WorkerTest, TheRunEndsWithoutWaitingOutASilentPoll) {
    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky());
    Tick(Window(), "detectionTimer");
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(App().session().pendingJobs(), 1);
    StopProgram();
    QFile file(TracePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray poll;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("> CC 02 01 04 D3")) poll = line;
    const QRegularExpressionMatch ended =
        QRegularExpression(QStringLiteral(" (\\d+) ms (\\S+)")).match(QString::fromLatin1(poll));
    ASSERT_TRUE(ended.hasMatch()) << poll.toStdString();
    EXPECT_EQ(ended.captured(2).toStdString(), "interrupted") << poll.toStdString();
    EXPECT_LT(ended.captured(1).toInt(), 1500) << poll.toStdString();
}

}  // namespace
