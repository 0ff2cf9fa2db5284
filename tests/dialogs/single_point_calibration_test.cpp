// The single-point calibration dialog against the simulator.

#include <gtest/gtest.h>

#include <QScreen>

#include "platform/number.h"
#include "tests/app_support/controls.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

// Drives the dialog through its fields, its save call and the main window's colour buttons, then
// checks the frames the simulator logged, the messages raised and the status line. A save runs in
// two steps: saveCalibration() checks the fields and queues a job, and the answer is handled while
// events are processed. Save() therefore settles after the call, while tests of refusals call
// saveCalibration() directly to see the queue before anything can drain it. Colour, log and
// messages are shared fixture state, so loops clear what they compare.
class SinglePointTest : public CalibrationFixture {
  protected:
    void Save() {
        SinglePoint().saveCalibration();
        Settle();
    }
};

// One typed text and the two bytes expected after the colour code, high byte first. "120.5" gives
// 1205 tenths, 0x04B5; "-3276.9" gives -32769, whose low 16 bits are 0x7FFF.
struct TypedCase {
    const char* text;
    uint8_t high, low;
};

// Typed values become tenths truncated toward zero; only the low 16 bits travel.
const TypedCase kTypedCases[] = {
    {"12.34", 0x00, 0x7B},   {"-1", 0xFF, 0xF6},    {"6553.6", 0x00, 0x00}, {"6553.5", 0xFF, 0xFF},
    {"120.5", 0x04, 0xB5},   {" 7.5 ", 0x00, 0x4B}, {"0.09", 0x00, 0x00},   {"-0.09", 0x00, 0x00},
    {"-3276.9", 0x7F, 0xFF}, {"1e30", 0x00, 0x00},  {"1e4931", 0x00, 0x00}, {"1.5e1", 0x00, 0x96},
};

TEST_F(SinglePointTest, TypedNominalValueIsSentAsTenths) {
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.text);
        // Without this, Sent() would still hold the frames of the earlier rows and the comparison
        // with a single frame would fail.
        Model().ClearLog();
        // No colour button is clicked here, so the code that goes out as the first payload byte is
        // set by hand.
        State().colourCode = 'W';
        // The live value has to be filled or the save is refused, but it does not appear in the
        // frame.
        Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")
            ->setText(QStringLiteral("123.4"));
        Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
            ->setText(QString::fromUtf8(c.text));
        Save();
        EXPECT_EQ(Sent(),
                  std::vector<sim::Bytes>{Frame(command::kCalibrate, {'W', c.high, c.low})});
    }
}

TEST_F(SinglePointTest, WhatIsNoNumberIsNamedAndNothingIsSent) {
    // A decimal comma, hex notation and full-width digits are refused. 1e5000 is refused as well,
    // although 1e4931 in the typed cases is accepted and sent as zero.
    for (const char* text : {"abc", "12,5", "0x10", "nan", "inf", "1e5000", "1..2", "１２"}) {
        SCOPED_TRACE(text);
        ClearMessages();
        Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")
            ->setText(QStringLiteral("123.4"));
        Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
            ->setText(QString::fromUtf8(text));
        // Called without settling, because processing events could empty the queue and hide a job
        // that was wrongly added.
        SinglePoint().saveCalibration();
        // Refused on the spot: nothing was asked of the session.
        EXPECT_EQ(App().session().pendingJobs(), 0);
        EXPECT_EQ(Messages(), QStringList{platform::NotANumberMessage(QString::fromUtf8(text))});
        // Gives a stray job the time to reach the simulator, so that the empty log below means
        // something.
        Settle();
        EXPECT_TRUE(Model().Received().empty());
    }
}

TEST_F(SinglePointTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    // Either field alone is enough for the refusal, and an empty nominal value gets this message,
    // not the one for text that is no number.
    for (auto [ad, nominal] : {std::pair{"", "10"}, std::pair{"123.4", ""}, std::pair{"", ""}}) {
        ClearMessages();
        Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->setText(QString::fromUtf8(ad));
        Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
            ->setText(QString::fromUtf8(nominal));
        SinglePoint().saveCalibration();
        EXPECT_EQ(App().session().pendingJobs(), 0);
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    }
    // The log is not cleared between the rows, so settling once here covers the three refusals.
    Settle();
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(SinglePointTest, EveryShowingEmptiesBothFieldsAndCentres) {
    SinglePointCalibrationDialog& dialog = SinglePoint();
    // Both fields are filled before the dialog opens; otherwise finding them empty would prove
    // nothing.
    Find<QLineEdit>(dialog, "singlePointLiveValueEdit")->setText(QStringLiteral("1.0"));
    Find<QLineEdit>(dialog, "singlePointNominalValueEdit")->setText(QStringLiteral("2.0"));
    WhileModal(
        &dialog, [this] { Click(Window(), "calibrateRedButton"); },
        [&] {
            EXPECT_TRUE(Find<QLineEdit>(dialog, "singlePointLiveValueEdit")->text().isEmpty());
            EXPECT_TRUE(Find<QLineEdit>(dialog, "singlePointNominalValueEdit")->text().isEmpty());
            EXPECT_TRUE(Find<QLineEdit>(dialog, "singlePointLiveValueEdit")->isReadOnly());
            // The position is measured against the full screen geometry and the window frame,
            // title bar included, with integer division. A frame 300 high on a screen 1080 high
            // starting at 0 has its top at 390.
            const QRect screen = dialog.screen()->geometry();
            EXPECT_EQ(dialog.frameGeometry().top(),
                      screen.top() + (screen.height() - dialog.frameGeometry().height()) / 2);
            EXPECT_EQ(dialog.frameGeometry().left(),
                      screen.left() + (screen.width() - dialog.frameGeometry().width()) / 2);
        });
}

// After a failed first poll the field reads "0", which counts as an AD value, and the save
// goes out although the line is red: saving never looks at the connection state.
TEST_F(SinglePointTest, SavesAfterAFailedPollAndClosesOnceTheMessageIsAcknowledged) {
    // The flag and the colour start at the opposite of what is expected, so the checks fail if the
    // sink is not called.
    bool shownUnderMessage = false;
    QString statusUnderMessage;
    TColor colourUnderMessage = clRed;
    QStringList messages;
    // The sink runs at the moment the message is raised, which is the one point where the dialog
    // can be seen still open beneath it.
    platform::SetMessageSink([&](const QString& text) {
        messages.append(text);
        shownUnderMessage = SinglePoint().isVisible();
        statusUnderMessage = Find<QLabel>(Window(), "statusLabel")->text();
        colourUnderMessage = Window().statusColour();
    });
    WhileModal(
        &SinglePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            FailNext(command::kReadLive);
            PollLiveValue();
            EXPECT_EQ(Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->text(),
                      QStringLiteral("0"));
            EXPECT_EQ(StatusColour(), clRed);
            Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
                ->setText(QStringLiteral("12.34"));
            Save();
        });
    // The log was not cleared, so the request of the failed poll is expected in front of the
    // calibration frame.
    EXPECT_EQ(Sent(),
              (std::vector<sim::Bytes>{LivePoll(), Frame(command::kCalibrate, {'W', 0x00, 0x7B})}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("标定成功")});
    EXPECT_TRUE(shownUnderMessage);
    EXPECT_EQ(statusUnderMessage, QStringLiteral("标定成功"));
    EXPECT_EQ(colourUnderMessage, clGreen);
    EXPECT_FALSE(SinglePoint().isVisible());
    // The simulator files a single-point calibration under the second of the colour's points;
    // 12.34 is kept as 123 tenths.
    EXPECT_EQ(Model().CalibrationOf('W')[1].nominal, 123);
}

TEST_F(SinglePointTest, ShownModelessItIsHiddenBeforeTheMessage) {
    // Starts as true so that a sink that is not called fails the check for a hidden dialog.
    bool shownUnderMessage = true;
    platform::SetMessageSink(
        [&](const QString&) { shownUnderMessage = SinglePoint().isVisible(); });
    // Clicked outside WhileModal, so the dialog is up without a modal loop and the test goes on
    // directly below.
    Click(Window(), "calibrateBlueButton");
    PollLiveValue();
    EXPECT_EQ(Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->text(),
              QStringLiteral("123.4"));
    Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")->setText(QStringLiteral("5"));
    // Drops the live poll from the log, leaving the calibration frame alone. Blue travels as 'L',
    // since 'B' is black, and 5 becomes 50 tenths, 0x32.
    Model().ClearLog();
    Save();
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kCalibrate, {'L', 0x00, 0x32})});
    EXPECT_FALSE(shownUnderMessage);
    EXPECT_FALSE(SinglePoint().isVisible());
}

TEST_F(SinglePointTest, FailedSaveKeepsTheDialogOpenAndTheFailureOnTheLine) {
    WhileModal(
        &SinglePoint(), [this] { Click(Window(), "calibrateBlackButton"); },
        [this] {
            PollLiveValue();
            Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
                ->setText(QStringLiteral("40"));
            // Armed after the poll and for one calibrate request, so the live value arrives
            // normally and the second save below succeeds.
            FailNext(command::kCalibrate);
            Save();
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定失败")});
            EXPECT_TRUE(SinglePoint().isVisible());
            EXPECT_EQ(StatusColour(), clRed);
            EXPECT_NE(StatusText(), QStringLiteral("标定成功"));
            // The operator may try again.
            EXPECT_TRUE(Find<QPushButton>(SinglePoint(), "singlePointSaveButton")->isEnabled());
            ClearMessages();
            Save();
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定成功")});
        });
    // The log also holds the poll and the failed attempt, so just the last frame is compared: 40
    // is 400 tenths, 0x0190.
    EXPECT_EQ(Sent().back(), Frame(command::kCalibrate, {'B', 0x01, 0x90}));
}

TEST_F(SinglePointTest, DialogOpenedOnARedLineGetsNoValueAndRefusesToSave) {
    // The line has to be red before the dialog opens. Then the live poll is not sent at all and
    // the field stays empty, unlike a poll that fails on a green line and leaves "0".
    FailAnExchange();
    WhileModal(
        &SinglePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] {
            PollLiveValue();
            Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")
                ->setText(QStringLiteral("10"));
            Save();
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    EXPECT_TRUE(Model().Received().empty());
}

// The save is out on the worker (its answer cannot be shown before events are processed):
// pressing again meanwhile asks nothing more, and the button comes back with the answer.
TEST_F(SinglePointTest, ASecondPressWhileTheSaveIsOutSendsNothingMore) {
    // Showing empties both fields, so it has to come before they are filled.
    SinglePoint().show();
    State().colourCode = 'W';
    Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->setText(QStringLiteral("123.4"));
    Find<QLineEdit>(SinglePoint(), "singlePointNominalValueEdit")->setText(QStringLiteral("12.34"));
    Find<QPushButton>(SinglePoint(), "singlePointSaveButton")->click();
    // The button is disabled within the click itself, before events are processed. That blocks the
    // second press, because click() on a disabled Qt button does nothing.
    EXPECT_FALSE(Find<QPushButton>(SinglePoint(), "singlePointSaveButton")->isEnabled());
    Find<QPushButton>(SinglePoint(), "singlePointSaveButton")->click();
    Settle();
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kCalibrate, {'W', 0x00, 0x7B})});
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定成功")});
    EXPECT_TRUE(Find<QPushButton>(SinglePoint(), "singlePointSaveButton")->isEnabled());
}

}  // namespace
