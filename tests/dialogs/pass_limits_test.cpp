// The pass-limit panel and the two pass-limit dialogs (Form4, Form7) against the simulator.

#include <gtest/gtest.h>

#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "platform/number.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

class PassLimitsTest : public CalibrationFixture {};

TEST_F(PassLimitsTest, ButtonsSitWhereTheDesignPutsThem) {
    struct Row {
        QPushButton* button;
        const char* caption;
        int x, y;
        bool shown;
    };
    const Row rows[] = {
        {Form1->Button10, "设定白色", 88, 199, true},
        {Form1->Button12, "设定红色", 296, 199, true},
        {Form1->Button14, "设定黄色", 504, 199, true},
        {Form1->Button13, "设定蓝色", 88, 280, false},
        {Form1->Button11, "设定棕色", 296, 280, false},
        {Form1->Button15, "设定绿色", 504, 280, false},
    };
    Form1->show();
    Form1->Button2Click(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.button->parentWidget(), Form1->GroupBox2);
        EXPECT_EQ(row.button->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(row.button->geometry(), QRect(row.x, row.y, 113, 49));
        EXPECT_EQ(row.button->font().pixelSize(), 13);
        EXPECT_EQ(row.button->isVisible(), row.shown);
    }
}

TEST_F(PassLimitsTest, ColourButtonsOpenTheDialogOfTheModeWithItsCaption) {
    struct Row {
        void (TForm1::*handler)(QObject*);
        char colour;
        const char* caption;
        int adminMode;
    };
    const Row rows[] = {
        {&TForm1::Button10Click, 'W', "合格设置 白色", 0},
        {&TForm1::Button12Click, 'R', "合格设置 红色", 1},
        {&TForm1::Button14Click, 'Y', "合格设置 黄色", 0},
        {&TForm1::Button14Click, 'Y', "合格设置 黄色", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        Form1->AdminMode = row.adminMode;
        QDialog* const expected = row.adminMode == 1 ? static_cast<QDialog*>(Form7) : Form4;
        QDialog* const other = row.adminMode == 1 ? static_cast<QDialog*>(Form4) : Form7;
        WhileModal(
            expected, [&] { (Form1->*row.handler)(nullptr); },
            [&] {
                EXPECT_TRUE(expected->isModal());
                EXPECT_FALSE(other->isVisible());
                EXPECT_EQ(expected->windowTitle(), QString::fromUtf8(row.caption));
                EXPECT_EQ(Form1->ColorCode, row.colour);
            });
    }
    EXPECT_EQ(Form1->Calibrating, 0) << "pass limits never start the live AD poll";
}

TEST_F(PassLimitsTest, HiddenButtonsShowThePlainDialogModelessWhateverTheMode) {
    Form1->AdminMode = 1;
    const QString caption = Form4->windowTitle();
    for (auto [handler, colour] :
         {std::pair{&TForm1::Button11Click, 'H'}, std::pair{&TForm1::Button13Click, 'L'},
          std::pair{&TForm1::Button15Click, 'G'}}) {
        (Form1->*handler)(nullptr);
        EXPECT_TRUE(Form4->isVisible());
        EXPECT_FALSE(Form4->isModal());
        EXPECT_FALSE(Form7->isVisible());
        EXPECT_EQ(Form4->windowTitle(), caption);
        EXPECT_EQ(Form1->ColorCode, colour);
        Form4->hide();
    }
    EXPECT_EQ(Form1->Calibrating, 0);
}

TEST_F(PassLimitsTest, TypedLimitsAreSentAsTenthsWithoutRangeChecks) {
    struct Row {
        const char* upper;
        const char* lower;
        sim::Bytes payload;
    };
    const Row rows[] = {
        {"120.5", "80", {0x04, 0xB5, 0x03, 0x20}},
        {"12.34", "-1", {0x00, 0x7B, 0xFF, 0xF6}},
        {"6553.6", "6553.5", {0x00, 0x00, 0xFF, 0xFF}},
        {"10", "50", {0x00, 0x64, 0x01, 0xF4}},  // upper below lower goes as it is
        {"1e30", "-0.05", {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.upper) + " / " + row.lower);
        Model().ClearLog();
        Form1->ColorCode = 'R';
        Form4->Edit1->setText(QString::fromUtf8(row.upper));
        Form4->Edit2->setText(QString::fromUtf8(row.lower));
        Form4->Button1Click(nullptr);
        const sim::Bytes data{'R', row.payload[0], row.payload[1], row.payload[2], row.payload[3]};
        EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kSetPassLimits, data)});
    }
}

TEST_F(PassLimitsTest, EmptyOrNonNumericFieldsSendNothing) {
    struct Row {
        const char* upper;
        const char* lower;
        QString message;
    };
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
        for (auto [edit1, edit2, click] :
             {std::tuple{Form4->Edit1, Form4->Edit2, +[] { Form4->Button1Click(nullptr); }},
              std::tuple{Form7->Edit1, Form7->Edit2, +[] { Form7->Button1Click(nullptr); }}}) {
            ClearMessages();
            edit1->setText(QString::fromUtf8(row.upper));
            edit2->setText(QString::fromUtf8(row.lower));
            click();
            EXPECT_EQ(Messages(), QStringList{row.message});
        }
    }
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(PassLimitsTest, PlainDialogEndsOnItsOwnWordsAndStaysOpen) {
    WhileModal(
        Form4, [] { Form1->Button10Click(nullptr); },
        [this] {
            Form4->Edit1->setText(QStringLiteral("120.5"));
            Form4->Edit2->setText(QStringLiteral("80"));
            Form4->Button1Click(nullptr);
            EXPECT_TRUE(Form4->isVisible());
            EXPECT_EQ(StatusText(), QStringLiteral("设定成功"));
            EXPECT_EQ(StatusColour(), clGreen);
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("设定成功")});
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{
                          Frame(command::kSetPassLimits, {'W', 0x04, 0xB5, 0x03, 0x20})});
    EXPECT_EQ(Model().Limits('W').upper, 1205);
    EXPECT_EQ(Model().Limits('W').lower, 800);
}

TEST_F(PassLimitsTest, FailedSettingSaysSoAndReadsNothingBack) {
    Form1->ColorCode = 'W';
    for (auto [edit1, edit2, click] :
         {std::tuple{Form4->Edit1, Form4->Edit2, +[] { Form4->Button1Click(nullptr); }},
          std::tuple{Form7->Edit1, Form7->Edit2, +[] { Form7->Button1Click(nullptr); }}}) {
        ClearMessages();
        Model().ClearLog();
        edit1->setText(QStringLiteral("1"));
        edit2->setText(QStringLiteral("2"));
        FailNext(command::kSetPassLimits);
        click();
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("设定失败")});
        EXPECT_EQ(Sent().size(), 1u);
        EXPECT_EQ(StatusColour(), clRed);
    }
}

TEST_F(PassLimitsTest, ReadBackDialogShowsTheStoredLimitsUnsigned) {
    Form1->AdminMode = 1;
    Model().SetLimits('Y', {1205, 800});
    WhileModal(
        Form7, [] { Form1->Button14Click(nullptr); },
        [] {
            EXPECT_EQ(Form7->Label5->text(), QStringLiteral("120.5"));
            EXPECT_EQ(Form7->Label6->text(), QStringLiteral("80.0"));
        });
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kReadPassLimits, {'Y'})});

    Model().SetLimits('Y', {0xFFFB, 0});
    Form7->RefreshLimits();
    EXPECT_EQ(Form7->Label5->text(), QStringLiteral("6553.1"));
    EXPECT_EQ(Form7->Label6->text(), QStringLiteral("0.0"));
    EXPECT_EQ(Form1->Label6->text(), QStringLiteral("数据读取成功"))
        << "the dialog's Label6 is its own";
}

TEST_F(PassLimitsTest, SettingWithReadBackEndsOnTheReadsWords) {
    Form1->AdminMode = 1;
    QString statusUnderMessage;
    platform::SetMessageSink([&](const QString&) { statusUnderMessage = Form1->Label6->text(); });
    WhileModal(
        Form7, [] { Form1->Button12Click(nullptr); },
        [this] {
            Model().ClearLog();
            Form7->Edit1->setText(QStringLiteral("120.5"));
            Form7->Edit2->setText(QStringLiteral("80"));
            Form7->Button1Click(nullptr);
            EXPECT_TRUE(Form7->isVisible());
        });
    EXPECT_EQ(statusUnderMessage, QStringLiteral("设定成功"));
    EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
    EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{
                          Frame(command::kSetPassLimits, {'R', 0x04, 0xB5, 0x03, 0x20}),
                          Frame(command::kReadPassLimits, {'R'})}));
    EXPECT_EQ(Form7->Label5->text(), QStringLiteral("120.5"));
    EXPECT_EQ(Form7->Label6->text(), QStringLiteral("80.0"));
}

// Unlike the calibration read-back, this one is sent on a red line too.
TEST_F(PassLimitsTest, ReadBackIsTriedThreeTimesEvenOnARedLineAndKeepsOldLabels) {
    Form1->AdminMode = 1;
    Form7->Label5->setText(QStringLiteral("50.0"));
    Form7->Label6->setText(QStringLiteral("10.0"));
    Form1->SetStatus(QStringLiteral("数据回应超时"), clRed);
    FailNext(command::kReadPassLimits, /*sticky=*/true);
    WhileModal(
        Form7, [] { Form1->Button10Click(nullptr); }, [] {});
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>(3, Frame(command::kReadPassLimits, {'W'})));
    EXPECT_EQ(Form7->Label5->text(), QStringLiteral("50.0"));
    EXPECT_EQ(Form7->Label6->text(), QStringLiteral("10.0"));
    EXPECT_EQ(StatusColour(), clRed);

    // One failure, then an answer: the second attempt fills the labels.
    Model().ClearLog();
    Model().SetLimits('W', {1205, 800});
    FailNext(command::kReadPassLimits);
    Form7->RefreshLimits();
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Form7->Label5->text(), QStringLiteral("120.5"));
    EXPECT_EQ(Form7->Label6->text(), QStringLiteral("80.0"));
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(PassLimitsTest, EveryShowingEmptiesTheFields) {
    for (auto [dialog, edit1, edit2] :
         {std::tuple<QDialog*, QLineEdit*, QLineEdit*>{Form4, Form4->Edit1, Form4->Edit2},
          std::tuple<QDialog*, QLineEdit*, QLineEdit*>{Form7, Form7->Edit1, Form7->Edit2}}) {
        edit1->setText(QStringLiteral("1"));
        edit2->setText(QStringLiteral("2"));
        dialog->show();
        EXPECT_TRUE(edit1->text().isEmpty());
        EXPECT_TRUE(edit2->text().isEmpty());
        dialog->hide();
    }
}

}  // namespace
