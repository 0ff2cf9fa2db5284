// The detection panel on its own: a session of its own against the simulator, no main window.
// What the window does with a listed row (the store) and with clearing, retrieving and saving is
// not the panel's; it only says so.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <array>
#include <memory>
#include <vector>

#include "app/detection_panel.h"
#include "session/instrument_session.h"
#include "sim/instrument.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"

namespace {

// Drives a bare detection panel through a real session to the simulated instrument and checks its
// buttons, signals, listed rows and failure count. SetUp connects the session, builds the panel on
// it and stops the panel's timer, so polls come only from TickPanel. Replies arrive through the
// event loop, so a test settles the session before it looks at a result. Wire() then shows what
// was sent to the simulator since its log was last cleared.
class DetectionPanelTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        session_ = std::make_unique<InstrumentSession>();
        bool connected = false;
        // The outcome comes back through the event loop, so the flag is set only while Wait runs;
        // a handshake of 1 is the one result taken as connected.
        session_->connectPort(
            QByteArray::fromStdString(PortPath()), session_.get(),
            [&connected](const ConnectOutcome& outcome) { connected = outcome.handshake == 1; });
        Wait([&] { return connected; });
        ASSERT_TRUE(connected);
        panel_ = std::make_unique<DetectionPanel>(*session_, pollOut_, nullptr);
        // Left running, the timer could poll between two steps of a test and take a measurement
        // meant for a later tick.
        Find<QTimer>(*panel_, "detectionTimer")->stop();
        // Drops the requests made while connecting, so that a test's Wire() holds only its own.
        Model().ClearLog();
    }
    // The panel refers to the session and must go first. The events still posted are then handled
    // before the base fixture is taken down.
    void TearDown() override {
        panel_.reset();
        session_.reset();
        QCoreApplication::processEvents();
        AppFixture::TearDown();
    }

    // Handles events until the condition holds or the time is up. WaitForMoreEvents would sleep
    // through the deadline if nothing happened, so the 10 ms timer keeps waking the loop to test
    // both again. Running out of time is not reported here; the caller checks its condition
    // afterwards.
    void Wait(const std::function<bool()>& done, int timeoutMs = 15000) {
        QDeadlineTimer deadline(timeoutMs);
        QTimer wake;
        wake.start(10);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Once no job is pending, one more round of events delivers what the last answer may have
    // posted to the panel.
    void SettlePanel() {
        Wait([&] { return session_->pendingJobs() == 0; });
        QCoreApplication::processEvents();
        ASSERT_EQ(session_->pendingJobs(), 0) << "the session did not answer in time";
    }
    void TickPanel() {
        Tick(*panel_, "detectionTimer");
        SettlePanel();
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(*panel_, name); }
    // The fourth byte of each logged request, in the order received; the panel's measurement read
    // shows up as 0x04.
    std::vector<uint8_t> Wire() {
        std::vector<uint8_t> codes;
        for (const sim::LoggedRequest& r : Model().Requests()) codes.push_back(r.bytes[3]);
        return codes;
    }
    // Sends a command that succeeds, which is how the tests bring a red line back to green. The
    // result is written into a local by reference, so the session is settled before this returns.
    void Connect() {
        int result = 0;
        session_->run<int>([](InstrumentLink& link) { return link.instrument.Connect(); },
                           panel_.get(), [&result](int r) { result = r; });
        SettlePanel();
        ASSERT_EQ(result, 1);
    }

    // Members are destroyed in reverse order, so the panel goes before the flag and the session it
    // was built with, even when TearDown has not reset it.
    std::unique_ptr<InstrumentSession> session_;
    bool pollOut_ = false;
    std::unique_ptr<DetectionPanel> panel_;
};

TEST_F(DetectionPanelTest, ItsControlsAreNamedAndTabInTheOrderTheyStand) {
    const char* const chain[] = {"plateEdit",   "sheetingCombo",  "resultTable", "startStopButton",
                                 "clearButton", "retrieveButton", "saveButton"};
    // Starts at the first control and follows the focus chain. Widgets in between that do not take
    // the tab key are skipped; the chain is a ring, so the walk also ends when it comes back to
    // the panel.
    QWidget* w = Find(*panel_, chain[0]);
    for (const char* name : chain) {
        SCOPED_TRACE(name);
        EXPECT_EQ(w, Find(*panel_, name));
        EXPECT_EQ(w->parentWidget(), panel_.get());
        // The next control that takes the tab key.
        do w = w->nextInFocusChain();
        while (w != panel_.get() && !(w->focusPolicy() & Qt::TabFocus));
    }
    EXPECT_EQ(Button("startStopButton")->text(), QStringLiteral("开始检测"));
    EXPECT_EQ(Button("clearButton")->text(), QStringLiteral("清空显示数据"));
    EXPECT_EQ(Button("retrieveButton")->text(), QStringLiteral("数据导出"));
    EXPECT_EQ(Button("saveButton")->text(), QStringLiteral("数据保存"));
    EXPECT_EQ(Find<QComboBox>(*panel_, "sheetingCombo")->currentText(), QStringLiteral("反光标识"));
}

TEST_F(DetectionPanelTest, StartReadsOnceAndEachTickListsANewMeasurementAsItsBytesSay) {
    struct Measured {
        std::array<uint8_t, 5> bytes;
        QString plate;
        QUuid id;
    };
    std::vector<Measured> measured;
    // The five bytes are copied while the signal is being handled, so the record does not depend
    // on how long the pointer stays valid.
    QObject::connect(
        panel_.get(), &DetectionPanel::measured,
        [&measured](const uint8_t* data, const results::ResultRow& row, const QUuid& id) {
            measured.push_back({{data[0], data[1], data[2], data[3], data[4]}, row.plate, id});
        });
    // Queued before the start, so the start read has something to take; the row count of 0 below
    // shows that it was dropped.
    Model().Measure('W', 300);
    Click(*panel_, "startStopButton");
    // Not pressed twice while the start read is out.
    EXPECT_FALSE(Button("startStopButton")->isEnabled());
    SettlePanel();
    EXPECT_EQ(Button("startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_TRUE(Button("startStopButton")->isEnabled());
    // The start read's measurement is not a row.
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x04}));
    EXPECT_EQ(panel_->model().rowCount(), 0);

    Find<QLineEdit>(*panel_, "plateEdit")->setText(QStringLiteral("京A12345"));
    Find<QComboBox>(*panel_, "sheetingCombo")->setCurrentIndex(1);
    // The value is high byte first: 0x01 0x90 is 400, or 40.0 in tenths.
    Model().PushRawMeasurement({1, 'R', 0x01, 0x90, 2});
    TickPanel();
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].bytes, (std::array<uint8_t, 5>{1, 'R', 0x01, 0x90, 2}));
    // The row's plate joins the edit text and the chosen sheeting with a space, while plate()
    // gives the edit text alone.
    EXPECT_EQ(measured[0].plate, QStringLiteral("京A12345 尾板"));
    // The signal carries the same id the model keeps for the row, so a receiver can tie the two
    // together.
    EXPECT_EQ(panel_->model().ids(), std::vector<QUuid>{measured[0].id});
    EXPECT_EQ(panel_->plate(), QStringLiteral("京A12345"));

    // Nothing new: no row, no signal.
    TickPanel();
    EXPECT_EQ(measured.size(), 1u);
    Click(*panel_, "startStopButton");
    EXPECT_EQ(Button("startStopButton")->text(), QStringLiteral("开始检测"));
    // Cleared after the stop, so an empty log proves that a tick on a stopped panel sends nothing.
    Model().ClearLog();
    TickPanel();
    EXPECT_TRUE(Wire().empty());
}

TEST_F(DetectionPanelTest, ThreeFailedTicksStopDetectionAndOneGoodTickForgetsTheCount) {
    Click(*panel_, "startStopButton");
    SettlePanel();
    const auto failTick = [this] {
        SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x04));
        TickPanel();
        // Red: the next tick would wait; a command turns it green again.
        Connect();
    };
    failTick();
    failTick();
    EXPECT_EQ(panel_->failedPolls(), 2);
    // Takes the count from 2 back to 0. Without that reset the first of the next three failures
    // would already be the third and stop detection too early.
    Model().Measure('W', 300);
    TickPanel();
    EXPECT_EQ(panel_->failedPolls(), 0);
    for (int i = 1; i <= 3; ++i) failTick();
    // The third failure stops detection and clears the count, so 0 here goes with the message and
    // the start caption below, not with a good poll.
    EXPECT_EQ(panel_->failedPolls(), 0);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("数据获取失败")});
    EXPECT_EQ(Button("startStopButton")->text(), QStringLiteral("开始检测"));
    EXPECT_EQ(panel_->model().rowCount(), 1);
}

// Clearing, retrieving and saving are the window's: the panel asks, and locks what the window
// tells it to.
TEST_F(DetectionPanelTest, TheOtherButtonsAskTheWindowAndFollowRetrievalAndSaving) {
    const struct {
        const char* button;
        void (DetectionPanel::*signal)();
    } asks[] = {{"clearButton", &DetectionPanel::clearAsked},
                {"retrieveButton", &DetectionPanel::retrieveAsked},
                {"saveButton", &DetectionPanel::saveAsked}};
    for (const auto& a : asks) {
        SCOPED_TRACE(a.button);
        QSignalSpy asked(panel_.get(), a.signal);
        Click(*panel_, a.button);
        EXPECT_EQ(asked.count(), 1);
    }
    // None of the three clicks reached the instrument: asking is all the panel does by itself.
    EXPECT_TRUE(Wire().empty());

    // The order in the vectors below is start/stop, clear, retrieve, save.
    const auto enabled = [this] {
        std::vector<bool> on;
        for (const char* name : {"startStopButton", "clearButton", "retrieveButton", "saveButton"})
            on.push_back(Button(name)->isEnabled());
        return on;
    };
    panel_->setRetrieving(true);
    EXPECT_EQ(Button("retrieveButton")->text(), QStringLiteral("停止"));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, false}));
    // The retrieve button served as the stop button until now; once stopping is asked for it is
    // locked too, until setRetrieving(false) frees all four.
    panel_->setRetrievalStopping();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    panel_->setRetrieving(false);
    EXPECT_EQ(Button("retrieveButton")->text(), QStringLiteral("数据导出"));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));

    // A start answered while a retrieval runs leaves the button locked.
    Click(*panel_, "startStopButton");
    panel_->setRetrieving(true);
    SettlePanel();
    EXPECT_EQ(Button("startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_FALSE(Button("startStopButton")->isEnabled());
    panel_->setRetrieving(false);

    panel_->setSaving(true);
    // Saving leaves start/stop usable, unlike a retrieval, which locks it.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
    panel_->setSaving(false);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
}

}  // namespace
