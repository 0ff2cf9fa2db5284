// Keeping the link: an adapter pulled out and plugged back in, during detection and while idle.
// The window shows the link as disconnected, then reconnecting, then connected, and the status
// line turns green again on its own, without a dialog, with every listed row kept.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/process_events.h"

namespace {

class ReconnectTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgramWithoutTimers();
        ASSERT_EQ(StatusColour(), clGreen);
        ASSERT_EQ(App().session().linkState(), LinkState::kConnected);
        QObject::connect(&App().session(), &InstrumentSession::linkChanged, &Window(),
                         [this](LinkState state, const QByteArray&, const QString&) {
                             states_.push_back(state);
                         });
    }
    bool Connected() {
        return App().session().linkState() == LinkState::kConnected &&
               StatusText() == QStringLiteral("连接成功") && StatusColour() == clGreen;
    }
    // The states seen since set-up: the failed exchange that found the port gone (no answer),
    // disconnected, then reconnecting, connecting (open, before the handshake's answer),
    // connected. A failed reopen may repeat disconnected and reconnecting.
    void ExpectDownThenUp() {
        const auto down = std::find(states_.begin(), states_.end(), LinkState::kDisconnected);
        ASSERT_NE(down, states_.end());
        for (auto s = states_.begin(); s != down; ++s) EXPECT_EQ(*s, LinkState::kNoAnswer);
        ASSERT_GE(states_.end() - down, 4);
        EXPECT_EQ(*(states_.end() - 3), LinkState::kReconnecting);
        EXPECT_EQ(*(states_.end() - 2), LinkState::kConnecting);
        EXPECT_EQ(states_.back(), LinkState::kConnected);
    }

    std::vector<LinkState> states_;
};

TEST_F(ReconnectTest, APulledAdapterDuringDetectionComesBackGreenWithEveryRowKept) {
    Click(Window(), "startStopButton");
    Settle();
    for (int i = 0; i < 2; ++i) Model().Measure('W', 300 + i), PollMeasurement();
    ASSERT_EQ(Rows(), 2);

    constexpr int kBackAfterMs = 500;
    SetFault(sim::Fault(sim::FaultKind::kHangUp, kBackAfterMs).On(0x04));
    QElapsedTimer sincePull;
    sincePull.start();
    PollMeasurement();
    EXPECT_EQ(StatusColour(), clRed);
    ASSERT_TRUE(
        WaitFor([&] { return App().session().linkState() == LinkState::kDisconnected; }, 2000));
    EXPECT_TRUE(Find<QLabel>(Window(), "linkLabel")->text().contains(QStringLiteral("未连接")))
        << Find<QLabel>(Window(), "linkLabel")->text().toStdString();

    // Green again within 2 s of the device coming back.
    ASSERT_TRUE(WaitFor([&] { return Connected(); }, kBackAfterMs + 2000))
        << StatusText().toStdString();
    EXPECT_LT(sincePull.elapsed(), kBackAfterMs + 2000);
    ExpectDownThenUp();
    EXPECT_TRUE(Find<QLabel>(Window(), "linkLabel")->text().contains(QStringLiteral("已连接")))
        << Find<QLabel>(Window(), "linkLabel")->text().toStdString();
    EXPECT_TRUE(Find<QLabel>(Window(), "linkLabel")->text().contains(QStringLiteral("COM1")));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();

    // Nothing listed is lost, and detection lists on.
    EXPECT_EQ(Rows(), 2);
    Model().Measure('R', 400);
    PollMeasurement();
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(2, 0), QStringLiteral("3"));
}

TEST_F(ReconnectTest, AnIdlePortPulledAndPluggedBackIsSeenAndReopened) {
    Model().Measure('W', 300);
    Click(Window(), "startStopButton");
    Settle();
    Click(Window(), "startStopButton");  // stopped again: nothing asks the instrument any more
    Model().ClearLog();
    // A new pty behind COM1 and the old one gone, as an adapter re-plugged into another socket.
    ASSERT_TRUE(Restart());
    ASSERT_TRUE(WaitFor([&] { return Connected() && states_.size() >= 3; }, 2500))
        << StatusText().toStdString();
    ExpectDownThenUp();
    // Reopened and greeted on its own: a handshake is all that went out.
    ASSERT_EQ(Model().AnsweredRequests().size(), 1u);
    EXPECT_EQ(Model().AnsweredRequests()[0][3], 0x01);
}

TEST_F(ReconnectTest, APortThatStaysAwayStaysDisconnectedUntilItIsBack) {
    SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x01));  // no re-plug of its own
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
    ASSERT_TRUE(WaitFor([&] { return !states_.empty(); }, 2000));
    QElapsedTimer clock;
    clock.start();
    WaitFor([] { return false; }, 800);
    EXPECT_EQ(App().session().linkState(), LinkState::kDisconnected);
    EXPECT_EQ(StatusColour(), clRed);
    ASSERT_TRUE(Restart());  // plugged back in
    EXPECT_TRUE(WaitFor([&] { return Connected(); }, 2000));
}

}  // namespace
