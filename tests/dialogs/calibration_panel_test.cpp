// The calibration panel of the main window and the live AD poll of its timer.

#include <gtest/gtest.h>

#include "platform/font_color.h"
#include "tests/app_support/controls.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

// Clicks the panel's colour buttons and drives single live-value ticks by hand, then checks which
// dialog opened, what reached the simulator and what the dialogs show. The tests turn on
// State().calibrating: a colour button sets it, and a tick sends a poll while it is set and the
// status line is green. Such a tick also clears the flag once no dialog is up, but still sends its
// own poll. A red status line stops the tick first, so the flag survives until the line is green
// again.
class CalibrationPanelTest : public CalibrationFixture {};

TEST_F(CalibrationPanelTest, ButtonsSitWhereTheDesignPutsThem) {
    // The Find() calls run before ExpectPanelButtons() opens the panel, so they have to work on
    // buttons not yet on screen. Blue and green must stay invisible even with the panel open.
    ExpectPanelButtons(
        "calibrationPanelButton", "calibrationPanel",
        {
            {Find<QPushButton>(Window(), "calibrateWhiteButton"), "标定白色", 88, 144, true},
            {Find<QPushButton>(Window(), "calibrateYellowButton"), "标定黄色", 288, 144, true},
            {Find<QPushButton>(Window(), "calibrateRedButton"), "标定红色", 504, 144, true},
            {Find<QPushButton>(Window(), "calibrateBlackButton"), "标定黑色", 88, 280, true},
            {Find<QPushButton>(Window(), "calibrateBlueButton"), "标定蓝色", 288, 280, false},
            {Find<QPushButton>(Window(), "calibrateGreenButton"), "标定绿色", 504, 280, false},
        });
    QLabel* steps = Find<QLabel>(Window(), "calibrationStepsLabel");
    EXPECT_EQ(
        steps->text(),
        QStringLiteral("标定步骤：取出对应标准色板->放置测试镜头->自动检测->数值稳定->保存标定值"));
    EXPECT_EQ(steps->pos(), QPoint(16, 22));
    EXPECT_EQ(steps->font().pixelSize(), 16);
    // QRect::right() is x + width - 1: at x 16, a label 400 wide gives 415.
    EXPECT_LE(steps->geometry().right(), Find<QGroupBox>(Window(), "calibrationPanel")->width());
}

TEST_F(CalibrationPanelTest, ColourButtonsOpenTheDialogOfTheMode) {
    struct Row {
        const char* button;
        char colour;
        const char* caption;
        bool adminMode;
        bool threePoint;
    };
    // Yellow appears in both modes, which shows that adminMode and not the colour picks the
    // dialog.
    const Row rows[] = {
        {"calibrateWhiteButton", 'W', "标定白色", false, false},
        {"calibrateBlackButton", 'B', "标定黑色", false, false},
        {"calibrateRedButton", 'R', "标定红色", true, true},
        {"calibrateYellowButton", 'Y', "标定黄色", true, true},
        {"calibrateYellowButton", 'Y', "标定黄色", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        State().adminMode = row.adminMode;
        // The previous row's click leaves the flag set, so without this reset the check below
        // could pass on a stale value.
        State().calibrating = false;
        // The two dialog classes are different pointer types, so ?: needs both cast to their
        // common base.
        QDialog* const expected = row.threePoint ? static_cast<QDialog*>(&ThreePoint())
                                                 : static_cast<QDialog*>(&SinglePoint());
        QDialog* const other = row.threePoint ? static_cast<QDialog*>(&SinglePoint())
                                              : static_cast<QDialog*>(&ThreePoint());
        // The checks run inside the modal dialog's lifetime. They don't close it themselves, yet
        // it must be hidden once WhileModal() returns.
        WhileModal(
            expected, [&] { Click(Window(), row.button); },
            [&] {
                EXPECT_TRUE(expected->isVisible());
                EXPECT_TRUE(expected->isModal());
                EXPECT_FALSE(other->isVisible());
                EXPECT_EQ(expected->windowTitle(), QString::fromUtf8(row.caption));
                EXPECT_EQ(State().colourCode, row.colour);
                EXPECT_TRUE(State().calibrating);
                Settle();
            });
        EXPECT_FALSE(expected->isVisible());
    }
}

TEST_F(CalibrationPanelTest, HiddenButtonsShowTheSinglePointDialogModelessWhateverTheMode) {
    // Admin mode opens the three-point dialog for red and yellow, so it is the mode in which a
    // wrong choice would show here.
    State().adminMode = true;
    const QString caption = SinglePoint().windowTitle();
    // std::pair's deduction turns the literals into const char*; as arrays of different lengths
    // they would give the list no single type.
    for (auto [button, colour] :
         {std::pair{"calibrateBlueButton", 'L'}, std::pair{"calibrateGreenButton", 'G'}}) {
        State().calibrating = false;
        Click(Window(), button);
        EXPECT_TRUE(SinglePoint().isVisible());
        EXPECT_FALSE(SinglePoint().isModal());
        EXPECT_FALSE(ThreePoint().isVisible());
        EXPECT_EQ(SinglePoint().windowTitle(), caption);
        EXPECT_EQ(State().colourCode, colour);
        EXPECT_TRUE(State().calibrating);
        // Hidden again so that the next button has to show the dialog itself.
        SinglePoint().hide();
    }
}

TEST_F(CalibrationPanelTest, TickPollsOnlyWhileCalibratingAndGreen) {
    State().calibrating = false;
    PollLiveValue();
    EXPECT_TRUE(Model().Received().empty());

    State().calibrating = true;
    FailAnExchange();
    PollLiveValue();
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_TRUE(State().calibrating)
        << "a red line stops the tick before the dialogs are looked at";

    // A dialog is up: the poll goes on and calibrating stays.
    SucceedAnExchange();
    // Shown directly, without a button: visibility alone is what keeps the tick from clearing the
    // flag.
    SinglePoint().show();
    PollLiveValue();
    // The log isn't cleared after SucceedAnExchange(), so expecting exactly one poll relies on
    // that helper leaving no entry of its own.
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
    EXPECT_TRUE(State().calibrating);
}

TEST_F(CalibrationPanelTest, ClosingTheDialogEndsCalibratingAtTheNextTickWhichStillPolls) {
    WhileModal(
        &SinglePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] { SinglePoint().close(); });
    // Closing the dialog doesn't touch the flag; the next tick does.
    EXPECT_TRUE(State().calibrating);
    EXPECT_TRUE(Model().Received().empty());

    PollLiveValue();
    EXPECT_FALSE(State().calibrating);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
    // The reply is still written to the field although the dialog is closed.
    EXPECT_EQ(Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->text(),
              QStringLiteral("123.4"));

    Model().ClearLog();
    PollLiveValue();
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(CalibrationPanelTest, RedLineKeepsCalibratingUntilATickFindsItGreen) {
    WhileModal(
        &SinglePoint(), [this] { Click(Window(), "calibrateWhiteButton"); },
        [this] { SinglePoint().close(); });
    FailAnExchange();
    PollLiveValue();
    EXPECT_TRUE(State().calibrating);
    EXPECT_TRUE(Model().Received().empty());
    SucceedAnExchange();
    // The first green tick does both jobs, clearing the flag and sending the one poll logged; the
    // red tick added none.
    PollLiveValue();
    EXPECT_FALSE(State().calibrating);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
}

TEST_F(CalibrationPanelTest, LiveValueReachesBothDialogsOnlyWhenFlagged) {
    struct Row {
        sim::Value5 live;
        const char* shown;  // nullptr: the fields keep their texts
    };
    // Byte 0 must be exactly 1 for the value to be shown; 0 and 2 are both ignored. Bytes 2 and 3
    // are a signed 16-bit number, high byte first, in tenths: 0x04D2 is 1234, shown as 123.4, and
    // 0xFFFB is -5, shown as -0.5.
    const Row rows[] = {
        {{1, 0, 0xFF, 0xFB, 0}, "-0.5"},    {{1, 0, 0x04, 0xD2, 0}, "123.4"},
        {{1, 9, 0x80, 0x00, 9}, "-3276.8"},  // bytes 1 and 4 play no part
        {{1, 0, 0x7F, 0xFF, 0}, "3276.7"},  {{0, 0, 0x04, 0xD2, 0}, nullptr},
        {{2, 0, 0x04, 0xD2, 0}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown ? row.shown : "not flagged");
        Model().SetLiveRaw(row.live);
        // The two fields start with different texts, so an unflagged reply must leave each with
        // its own.
        Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")
            ->setText(QStringLiteral("old 3"));
        Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->setText(QStringLiteral("old 6"));
        // Needed for every row: no dialog is visible, so the previous tick cleared the flag.
        State().calibrating = true;
        PollLiveValue();
        const QString single = row.shown ? QString::fromUtf8(row.shown) : QStringLiteral("old 3");
        const QString three = row.shown ? QString::fromUtf8(row.shown) : QStringLiteral("old 6");
        EXPECT_EQ(Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->text(), single);
        EXPECT_EQ(Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->text(), three);
        // An unflagged reply still counts as a successful read; it just leaves the fields alone.
        EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
        EXPECT_EQ(StatusColour(), clGreen);
    }
}

TEST_F(CalibrationPanelTest, FailedPollShowsZeroInTheSinglePointDialogOnlyAndPausesPolling) {
    SinglePoint().show();
    Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->setText(QStringLiteral("50.0"));
    Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->setText(QStringLiteral("60.0"));
    State().calibrating = true;
    // Not sticky, so just one reply is spoiled; the silence of the second tick comes from the red
    // status line.
    FailNext(command::kReadLive);
    PollLiveValue();
    EXPECT_EQ(Find<QLineEdit>(SinglePoint(), "singlePointLiveValueEdit")->text(),
              QStringLiteral("0"));
    EXPECT_EQ(Find<QLineEdit>(ThreePoint(), "threePointLiveValueEdit")->text(),
              QStringLiteral("60.0"));
    EXPECT_EQ(StatusColour(), clRed);

    Model().ClearLog();
    PollLiveValue();
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_TRUE(State().calibrating);
}

}  // namespace
