// The pass-limit panel and the two pass-limit dialogs against the simulator.

#include <gtest/gtest.h>

#include "platform/number.h"
#include "tests/app_support/controls.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

// Drives the pass-limit panel and its dialogs through their controls and handlers, then compares
// the frames sent, the messages, the status line and the stored-limit labels. Work goes through
// the session, so a test calls Settle() before it looks at the outcome. The colour in
// State().colourCode is the first data byte of the frames; a click on a panel button sets it, and
// tests that call a handler directly set it themselves where the frame matters. Loops clear the
// model's log and the messages between rounds, so that a result belongs to its own round.
class PassLimitsTest : public CalibrationFixture {
  protected:
    // The fields and the "设定" handler of both dialogs, for the cases they share.
    struct Dialog {
        QLineEdit* upper;
        QLineEdit* lower;
        // Calls setLimits() directly, so it works on a dialog that is not shown and does not
        // depend on the button being enabled.
        std::function<void()> set;
    };
    // The plain dialog comes first and the read-back dialog second; the test of the second press
    // picks its entry by that index.
    std::vector<Dialog> BothDialogs() {
        return {
            {Find<QLineEdit>(Limits(), "passLimitsUpperEdit"),
             Find<QLineEdit>(Limits(), "passLimitsLowerEdit"), [this] { Limits().setLimits(); }},
            {Find<QLineEdit>(LimitsReadback(), "readBackUpperEdit"),
             Find<QLineEdit>(LimitsReadback(), "readBackLowerEdit"),
             [this] { LimitsReadback().setLimits(); }}};
    }
    // Asks for the limits of the current colour without showing the dialog; after Settle() its
    // labels hold the answer.
    void ReadLimits() {
        LimitsReadback().readLimits();
        Settle();
    }
};

// The buttons form two rows of three, 208 pixels apart across (88, 296, 504) and 81 down (199,
// 280). The last field is false for the lower row, whose buttons the test of the hidden buttons
// clicks.
TEST_F(PassLimitsTest, ButtonsSitWhereTheDesignPutsThem) {
    ExpectPanelButtons(
        "passLimitPanelButton", "passLimitPanel",
        {
            {Find<QPushButton>(Window(), "whitePassLimitsButton"), "设定白色", 88, 199, true},
            {Find<QPushButton>(Window(), "redPassLimitsButton"), "设定红色", 296, 199, true},
            {Find<QPushButton>(Window(), "yellowPassLimitsButton"), "设定黄色", 504, 199, true},
            {Find<QPushButton>(Window(), "bluePassLimitsButton"), "设定蓝色", 88, 280, false},
            {Find<QPushButton>(Window(), "brownPassLimitsButton"), "设定棕色", 296, 280, false},
            {Find<QPushButton>(Window(), "greenPassLimitsButton"), "设定绿色", 504, 280, false},
        });
}

TEST_F(PassLimitsTest, ColourButtonsOpenTheDialogOfTheModeWithItsCaption) {
    struct Row {
        const char* button;
        char colour;
        const char* caption;
        bool adminMode;
    };
    // Yellow stands in both modes: the same button must open a different dialog, which shows that
    // the mode chooses and not the colour.
    const Row rows[] = {
        {"whitePassLimitsButton", 'W', "合格设置 白色", false},
        {"redPassLimitsButton", 'R', "合格设置 红色", true},
        {"yellowPassLimitsButton", 'Y', "合格设置 黄色", false},
        {"yellowPassLimitsButton", 'Y', "合格设置 黄色", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        State().adminMode = row.adminMode;
        // The two dialogs are different classes, so both sides of the choice are cast to the
        // QDialog base to give it one type.
        QDialog* const expected = row.adminMode ? static_cast<QDialog*>(&LimitsReadback())
                                                : static_cast<QDialog*>(&Limits());
        QDialog* const other = row.adminMode ? static_cast<QDialog*>(&Limits())
                                             : static_cast<QDialog*>(&LimitsReadback());
        // The first function opens the dialog and the second runs while it is open, the only time
        // its modality and visibility can be checked.
        WhileModal(
            expected, [&] { Click(Window(), row.button); },
            [&] {
                EXPECT_TRUE(expected->isModal());
                EXPECT_FALSE(other->isVisible());
                EXPECT_EQ(expected->windowTitle(), QString::fromUtf8(row.caption));
                EXPECT_EQ(State().colourCode, row.colour);
                // In administrator mode the showing has sent a read; it is finished here, before
                // the dialog closes and the next row begins.
                Settle();
            });
    }
    EXPECT_FALSE(State().calibrating) << "pass limits never start the live AD poll";
}

TEST_F(PassLimitsTest, HiddenButtonsShowThePlainDialogModelessWhateverTheMode) {
    // Administrator mode is the telling case: with it the white, red and yellow buttons open the
    // read-back dialog, and these three must not.
    State().adminMode = true;
    // Taken before the first click, because these buttons set the colour code but must leave the
    // caption as it was.
    const QString caption = Limits().windowTitle();
    for (auto [button, colour] :
         {std::pair{"brownPassLimitsButton", 'H'}, std::pair{"bluePassLimitsButton", 'L'},
          std::pair{"greenPassLimitsButton", 'G'}}) {
        Click(Window(), button);
        EXPECT_TRUE(Limits().isVisible());
        EXPECT_FALSE(Limits().isModal());
        EXPECT_FALSE(LimitsReadback().isVisible());
        EXPECT_EQ(Limits().windowTitle(), caption);
        EXPECT_EQ(State().colourCode, colour);
        // Hidden again so that the next round's isVisible() can only come from its own click.
        Limits().hide();
    }
    EXPECT_FALSE(State().calibrating);
}

TEST_F(PassLimitsTest, TypedLimitsAreSentAsTenthsWithoutRangeChecks) {
    struct Row {
        const char* upper;
        const char* lower;
        sim::Bytes payload;
        bool asked;  // the upper limit below the lower one as the instrument reads them
    };
    // Payloads are the upper and then the lower limit in tenths, high byte first. 12.34 gives 123,
    // 0x007B, and -1 gives -10, which travels as 0xFFF6. 6553.6 is 65536 tenths, of which the low
    // 16 bits are 0. The question compares what is sent as unsigned numbers: 123 is below 65526,
    // so that row asks, while 1e30 and -0.05 both end as 0 and do not.
    const Row rows[] = {
        {"120.5", "80", {0x04, 0xB5, 0x03, 0x20}, false},
        {"12.34", "-1", {0x00, 0x7B, 0xFF, 0xF6}, true},
        {"6553.6", "6553.5", {0x00, 0x00, 0xFF, 0xFF}, true},
        {"10", "50", {0x00, 0x64, 0x01, 0xF4}, true},
        {"50", "50", {0x01, 0xF4, 0x01, 0xF4}, false},
        {"1e30", "-0.05", {0x00, 0x00, 0x00, 0x00}, false},
    };
    // Rows with reversed limits are confirmed, since a refused question would send no frame to
    // compare.
    AnswerQuestions(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.upper) + " / " + row.lower);
        Model().ClearLog();
        ClearMessages();
        State().colourCode = 'R';
        Find<QLineEdit>(Limits(), "passLimitsUpperEdit")->setText(QString::fromUtf8(row.upper));
        Find<QLineEdit>(Limits(), "passLimitsLowerEdit")->setText(QString::fromUtf8(row.lower));
        Limits().setLimits();
        Settle();
        // The colour code goes ahead of the four limit bytes.
        const sim::Bytes data{'R', row.payload[0], row.payload[1], row.payload[2], row.payload[3]};
        EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kSetPassLimits, data)});
        EXPECT_EQ(Questions().size(), row.asked ? 1 : 0);
    }
}

// The instrument takes an upper limit below the lower one; the operator is asked first, in both
// dialogs: 确定 sends the limits as typed, 取消 sends nothing and leaves the dialog as it was.
TEST_F(PassLimitsTest, AnUpperLimitBelowTheLowerIsSentOnlyOnceConfirmed) {
    State().colourCode = 'W';
    Model().SetLimits('W', {1205, 800});
    // upperKept is the model's upper limit in tenths after the round: 1205 is the one stored
    // beforehand, 50 the 5.0 typed and confirmed.
    const struct {
        bool confirm;
        std::vector<sim::Bytes> sent;
        QStringList messages;
        int upperKept;
    } cases[] = {
        {false, {}, {}, 1205},
        {true,
         {Frame(command::kSetPassLimits, {'W', 0x00, 0x32, 0x00, 0xC8})},
         {QStringLiteral("设定成功")},
         50},
    };
    for (const auto& c : cases) {
        for (const Dialog& dialog : BothDialogs()) {
            SCOPED_TRACE(c.confirm ? "确定" : "取消");
            // Stored again each round, because a confirmed round leaves 50 behind and the next
            // dialog has to start from 1205.
            Model().SetLimits('W', {1205, 800});
            Model().ClearLog();
            ClearMessages();
            AnswerQuestions(c.confirm);
            dialog.upper->setText(QStringLiteral("5"));
            dialog.lower->setText(QStringLiteral("20"));
            dialog.set();
            Settle();
            EXPECT_EQ(Questions(), QStringList{QStringLiteral(
                                       "合格线上线值 5.0 低于下线值 20.0，仍按所填数值设定吗？")});
            // A copy, so that the trailing read can be taken off and both dialogs compared with
            // the same expected frames.
            std::vector<sim::Bytes> sent = Sent();
            // The read-back dialog reads the limits back after a setting.
            if (!sent.empty() && sent.back() == Frame(command::kReadPassLimits, {'W'}))
                sent.pop_back();
            EXPECT_EQ(sent, c.sent);
            EXPECT_EQ(Messages(), c.messages);
            EXPECT_EQ(Model().Limits('W').upper, c.upperKept);
            // The fields stay for the operator to mend, and the button can be pressed again.
            EXPECT_EQ(dialog.upper->text(), QStringLiteral("5"));
            EXPECT_TRUE(Find<QPushButton>(Limits(), "passLimitsSetButton")->isEnabled());
            EXPECT_TRUE(Find<QPushButton>(LimitsReadback(), "readBackSetButton")->isEnabled());
        }
    }
}

TEST_F(PassLimitsTest, EmptyOrNonNumericFieldsSendNothing) {
    struct Row {
        const char* upper;
        const char* lower;
        QString message;
    };
    // With two bad fields the message names the upper one, as the last row shows. "inf" and "nan"
    // are refused too, although C's own number parsing accepts them.
    const Row rows[] = {
        {"", "10", QStringLiteral("上线/下线值都不能为空")},
        {"10", "", QStringLiteral("上线/下线值都不能为空")},
        {"abc", "10", platform::NotANumberMessage(QStringLiteral("abc"))},
        // The upper one converts, the lower one does not: still nothing goes out.
        {"10", "8o", platform::NotANumberMessage(QStringLiteral("8o"))},
        {"inf", "nan", platform::NotANumberMessage(QStringLiteral("inf"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.upper) + " / " + row.lower);
        for (const Dialog& dialog : BothDialogs()) {
            ClearMessages();
            dialog.upper->setText(QString::fromUtf8(row.upper));
            dialog.lower->setText(QString::fromUtf8(row.lower));
            dialog.set();
            // Refused on the spot: nothing was asked of the session.
            EXPECT_EQ(App().session().pendingJobs(), 0);
            EXPECT_EQ(Messages(), QStringList{row.message});
        }
    }
    Settle();
    // Read after Settle(), so a frame sent late by any of the rounds would show up here.
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(PassLimitsTest, PlainDialogEndsOnItsOwnWordsAndStaysOpen) {
    WhileModal(
        &Limits(), [this] { Click(Window(), "whitePassLimitsButton"); },
        [this] {
            Find<QLineEdit>(Limits(), "passLimitsUpperEdit")->setText(QStringLiteral("120.5"));
            Find<QLineEdit>(Limits(), "passLimitsLowerEdit")->setText(QStringLiteral("80"));
            Limits().setLimits();
            // The outcome arrives while the dialog is still open, and success must not close it.
            Settle();
            EXPECT_TRUE(Limits().isVisible());
            EXPECT_EQ(StatusText(), QStringLiteral("设定成功"));
            EXPECT_EQ(StatusColour(), clGreen);
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("设定成功")});
    // One frame only: the plain dialog does not read the limits back after setting them.
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{
                          Frame(command::kSetPassLimits, {'W', 0x04, 0xB5, 0x03, 0x20})});
    EXPECT_EQ(Model().Limits('W').upper, 1205);
    EXPECT_EQ(Model().Limits('W').lower, 800);
}

TEST_F(PassLimitsTest, FailedSettingSaysSoAndReadsNothingBack) {
    State().colourCode = 'W';
    for (const Dialog& dialog : BothDialogs()) {
        ClearMessages();
        Model().ClearLog();
        // The upper limit is above the lower one, so no question comes between the press and the
        // failure under test.
        dialog.upper->setText(QStringLiteral("2"));
        dialog.lower->setText(QStringLiteral("1"));
        // Armed again in each round, because a failure that is not sticky is used up by one
        // command.
        FailNext(command::kSetPassLimits);
        dialog.set();
        Settle();
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("设定失败")});
        // A single frame shows that the setting was neither tried again nor followed by a
        // read-back.
        EXPECT_EQ(Sent().size(), 1u);
        EXPECT_EQ(StatusColour(), clRed);
    }
    EXPECT_TRUE(Find<QPushButton>(Limits(), "passLimitsSetButton")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(LimitsReadback(), "readBackSetButton")->isEnabled());
}

TEST_F(PassLimitsTest, ReadBackDialogShowsTheStoredLimitsUnsigned) {
    State().adminMode = true;
    Model().SetLimits('Y', {1205, 800});
    WhileModal(
        &LimitsReadback(), [this] { Click(Window(), "yellowPassLimitsButton"); },
        [this] {
            Settle();
            EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
                      QStringLiteral("120.5"));
            EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
                      QStringLiteral("80.0"));
        });
    // Opening the dialog sends exactly one read, for the colour of the button that was clicked.
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kReadPassLimits, {'Y'})});

    // 0xFFFB is 65531 tenths and must show as 6553.1; taken as a signed number it would be -5
    // tenths, -0.5.
    Model().SetLimits('Y', {0xFFFB, 0});
    ReadLimits();
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
              QStringLiteral("6553.1"));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
              QStringLiteral("0.0"));
    EXPECT_EQ(Find<QLabel>(Window(), "statusLabel")->text(), QStringLiteral("数据读取成功"))
        << "the dialog's stored-limit labels are its own";
}

TEST_F(PassLimitsTest, SettingWithReadBackEndsOnTheReadsWords) {
    State().adminMode = true;
    QString statusUnderMessage;
    // The status line is noted at the moment the message comes, because the read-back that follows
    // replaces its text: 设定成功 under the message, 数据读取成功 at the end.
    platform::SetMessageSink([&](const QString&) {
        statusUnderMessage = Find<QLabel>(Window(), "statusLabel")->text();
    });
    WhileModal(
        &LimitsReadback(), [this] { Click(Window(), "redPassLimitsButton"); },
        [this] {
            // The read sent by the showing is finished and cleared from the log, so the frames
            // compared below begin with the setting.
            Settle();
            Model().ClearLog();
            Find<QLineEdit>(LimitsReadback(), "readBackUpperEdit")
                ->setText(QStringLiteral("120.5"));
            Find<QLineEdit>(LimitsReadback(), "readBackLowerEdit")->setText(QStringLiteral("80"));
            LimitsReadback().setLimits();
            Settle();
            EXPECT_TRUE(LimitsReadback().isVisible());
        });
    EXPECT_EQ(statusUnderMessage, QStringLiteral("设定成功"));
    EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
    EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{
                          Frame(command::kSetPassLimits, {'R', 0x04, 0xB5, 0x03, 0x20}),
                          Frame(command::kReadPassLimits, {'R'})}));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
              QStringLiteral("120.5"));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
              QStringLiteral("80.0"));
}

// Unlike the calibration read-back, this one is sent on a red line too.
TEST_F(PassLimitsTest, ReadBackIsTriedThreeTimesEvenOnARedLineAndKeepsOldLabels) {
    State().adminMode = true;
    // Put in by hand so that a failed read which cleared or overwrote the labels would be noticed.
    Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->setText(QStringLiteral("50.0"));
    Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->setText(QStringLiteral("10.0"));
    // Turns the line red before the dialog opens; the read has to go out all the same.
    FailAnExchange();
    // Sticky, so that every attempt fails; a single failure would let the second attempt succeed,
    // as the later part of this test shows.
    FailNext(command::kReadPassLimits, /*sticky=*/true);
    WhileModal(
        &LimitsReadback(), [this] { Click(Window(), "whitePassLimitsButton"); },
        [this] { Settle(); });
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>(3, Frame(command::kReadPassLimits, {'W'})));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
              QStringLiteral("50.0"));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
              QStringLiteral("10.0"));
    EXPECT_EQ(StatusColour(), clRed);

    // One failure, then an answer: the second attempt fills the labels.
    Model().ClearLog();
    Model().SetLimits('W', {1205, 800});
    // Not sticky: the first attempt fails and the second is answered, which makes two frames in
    // the log.
    FailNext(command::kReadPassLimits);
    ReadLimits();
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredUpperLabel")->text(),
              QStringLiteral("120.5"));
    EXPECT_EQ(Find<QLabel>(LimitsReadback(), "readBackStoredLowerLabel")->text(),
              QStringLiteral("80.0"));
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(PassLimitsTest, EveryShowingEmptiesTheFields) {
    for (auto [dialog, upper, lower] :
         {std::tuple<QDialog*, QLineEdit*, QLineEdit*>{
              &Limits(), Find<QLineEdit>(Limits(), "passLimitsUpperEdit"),
              Find<QLineEdit>(Limits(), "passLimitsLowerEdit")},
          std::tuple<QDialog*, QLineEdit*, QLineEdit*>{
              &LimitsReadback(), Find<QLineEdit>(LimitsReadback(), "readBackUpperEdit"),
              Find<QLineEdit>(LimitsReadback(), "readBackLowerEdit")}}) {
        // Filled before the showing, so that empty fields afterwards are the work of show().
        upper->setText(QStringLiteral("1"));
        lower->setText(QStringLiteral("2"));
        dialog->show();
        EXPECT_TRUE(upper->text().isEmpty());
        EXPECT_TRUE(lower->text().isEmpty());
        dialog->hide();
        // Showing the read-back dialog starts a read, which is finished here before the test goes
        // on.
        Settle();
    }
}

// While the setting and its read-back are out, "设定" is disabled: pressing it again asks
// nothing more, and the read-back still follows the setting directly.
TEST_F(PassLimitsTest, ASecondPressWhileTheSettingIsOutSendsNothingMore) {
    QPushButton* button = nullptr;
    bool enabledUnderMessage = true;
    // The sink looks through the button pointer when a message comes, so one sink serves both
    // rounds, provided the pointer is set before anything is sent.
    platform::SetMessageSink([&](const QString&) { enabledUnderMessage = button->isEnabled(); });
    for (bool readBack : {false, true}) {
        SCOPED_TRACE(readBack ? "with read-back" : "plain");
        QDialog* dialog =
            readBack ? static_cast<QDialog*>(&LimitsReadback()) : static_cast<QDialog*>(&Limits());
        button = readBack ? Find<QPushButton>(LimitsReadback(), "readBackSetButton")
                          : Find<QPushButton>(Limits(), "passLimitsSetButton");
        const Dialog fields = BothDialogs()[readBack ? 1 : 0];
        // Set before the showing, as the read-back dialog asks for this colour's limits when it
        // appears.
        State().colourCode = 'Y';
        dialog->show();
        Settle();
        // Drops the read sent by the showing, which would otherwise stand ahead of the setting in
        // the log.
        Model().ClearLog();
        // Starts as true so that a round in which no message comes fails the check below.
        enabledUnderMessage = true;
        // Typed after show(), which empties the fields. 60 is 600 tenths, 0x0258, and 20 is 200
        // tenths, 0x00C8.
        fields.upper->setText(QStringLiteral("60"));
        fields.lower->setText(QStringLiteral("20"));
        button->click();
        EXPECT_FALSE(button->isEnabled());
        // Qt ignores click() on a disabled button, so this press must leave no trace in the log.
        button->click();
        Settle();
        // The button is still disabled when the message appears, and comes back only after the
        // work has ended.
        EXPECT_FALSE(enabledUnderMessage);
        EXPECT_TRUE(button->isEnabled());
        std::vector<sim::Bytes> expected = {
            Frame(command::kSetPassLimits, {'Y', 0x02, 0x58, 0x00, 0xC8})};
        if (readBack) expected.push_back(Frame(command::kReadPassLimits, {'Y'}));
        EXPECT_EQ(Sent(), expected);
        dialog->hide();
    }
}

}  // namespace
