// The calibration panel of the main window and the live AD poll of Timer1.

#include <gtest/gtest.h>

#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "platform/font_color.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

class CalibrationPanelTest : public CalibrationFixture {};

TEST_F(CalibrationPanelTest, ButtonsSitWhereTheDesignPutsThem) {
    struct Row {
        QPushButton* button;
        const char* caption;
        int x, y;
        bool shown;
    };
    const Row rows[] = {
        {Form1->Button4, "标定白色", 88, 144, true},
        {Form1->Button8, "标定黄色", 288, 144, true},
        {Form1->Button6, "标定红色", 504, 144, true},
        {Form1->Button5, "标定黑色", 88, 280, true},
        {Form1->Button7, "标定蓝色", 288, 280, false},
        {Form1->Button9, "标定绿色", 504, 280, false},
    };
    Form1->show();
    Form1->Button1Click(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.button->parentWidget(), Form1->GroupBox1);
        EXPECT_EQ(row.button->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(row.button->geometry(), QRect(row.x, row.y, 113, 49));
        EXPECT_EQ(row.button->font().pixelSize(), 13);
        EXPECT_EQ(row.button->isVisible(), row.shown);
    }
    EXPECT_EQ(
        Form1->Label1->text(),
        QStringLiteral("标定步骤：取出对应标准色板->放置测试镜头->自动检测->数值稳定->保存标定值"));
    EXPECT_EQ(Form1->Label1->pos(), QPoint(16, 22));
    EXPECT_EQ(Form1->Label1->font().pixelSize(), 16);
    EXPECT_LE(Form1->Label1->geometry().right(), Form1->GroupBox1->width());
}

TEST_F(CalibrationPanelTest, ColourButtonsOpenTheDialogOfTheMode) {
    struct Row {
        void (TForm1::*handler)(QObject*);
        char colour;
        const char* caption;
        int adminMode;
        bool threePoint;
    };
    const Row rows[] = {
        {&TForm1::Button4Click, 'W', "标定白色", 0, false},
        {&TForm1::Button5Click, 'B', "标定黑色", 0, false},
        {&TForm1::Button6Click, 'R', "标定红色", 1, true},
        {&TForm1::Button8Click, 'Y', "标定黄色", 1, true},
        // Only exactly 1 is administrator mode.
        {&TForm1::Button8Click, 'Y', "标定黄色", 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        Form1->AdminMode = row.adminMode;
        Form1->Calibrating = 0;
        QDialog* const expected = row.threePoint ? static_cast<QDialog*>(Form6) : Form3;
        QDialog* const other = row.threePoint ? static_cast<QDialog*>(Form3) : Form6;
        WhileModal(
            expected, [&] { (Form1->*row.handler)(nullptr); },
            [&] {
                EXPECT_TRUE(expected->isVisible());
                EXPECT_TRUE(expected->isModal());
                EXPECT_FALSE(other->isVisible());
                EXPECT_EQ(expected->windowTitle(), QString::fromUtf8(row.caption));
                EXPECT_EQ(Form1->ColorCode, row.colour);
                EXPECT_EQ(Form1->Calibrating, 1);
            });
        EXPECT_FALSE(expected->isVisible());
    }
}

TEST_F(CalibrationPanelTest, HiddenButtonsShowTheSinglePointDialogModelessWhateverTheMode) {
    Form1->AdminMode = 1;
    const QString caption = Form3->windowTitle();
    for (auto [handler, colour] :
         {std::pair{&TForm1::Button7Click, 'L'}, std::pair{&TForm1::Button9Click, 'G'}}) {
        Form1->Calibrating = 0;
        (Form1->*handler)(nullptr);
        EXPECT_TRUE(Form3->isVisible());
        EXPECT_FALSE(Form3->isModal());
        EXPECT_FALSE(Form6->isVisible());
        EXPECT_EQ(Form3->windowTitle(), caption);
        EXPECT_EQ(Form1->ColorCode, colour);
        EXPECT_EQ(Form1->Calibrating, 1);
        Form3->hide();
    }
}

TEST_F(CalibrationPanelTest, TickPollsOnlyWhileCalibratingAndGreen) {
    Form1->Calibrating = 0;
    Form1->Timer1Timer(nullptr);
    EXPECT_TRUE(Model().Received().empty());

    Form1->Calibrating = 1;
    Form1->SetStatus(QStringLiteral("数据回应超时"), clRed);
    Form1->Timer1Timer(nullptr);
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_EQ(Form1->Calibrating, 1)
        << "a red line stops the tick before the dialogs are looked at";

    // A dialog is up: the poll goes on and Calibrating stays.
    Form1->SetStatus(QStringLiteral("连接成功"), clGreen);
    Form3->show();
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
    EXPECT_EQ(Form1->Calibrating, 1);
}

TEST_F(CalibrationPanelTest, ClosingTheDialogEndsCalibratingAtTheNextTickWhichStillPolls) {
    WhileModal(
        Form3, [] { Form1->Button4Click(nullptr); }, [] { Form3->close(); });
    EXPECT_EQ(Form1->Calibrating, 1);
    EXPECT_TRUE(Model().Received().empty());

    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Form1->Calibrating, 0);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
    EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("123.4"));

    Model().ClearLog();
    Form1->Timer1Timer(nullptr);
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(CalibrationPanelTest, RedLineKeepsCalibratingUntilATickFindsItGreen) {
    WhileModal(
        Form3, [] { Form1->Button4Click(nullptr); }, [] { Form3->close(); });
    Form1->SetStatus(QStringLiteral("数据回应超时"), clRed);
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Form1->Calibrating, 1);
    Form1->SetStatus(QStringLiteral("连接成功"), clGreen);
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Form1->Calibrating, 0);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
}

TEST_F(CalibrationPanelTest, LiveValueReachesBothDialogsOnlyWhenFlagged) {
    struct Row {
        sim::Value5 live;
        const char* shown;  // nullptr: the fields keep their texts
    };
    const Row rows[] = {
        {{1, 0, 0xFF, 0xFB, 0}, "-0.5"},    {{1, 0, 0x04, 0xD2, 0}, "123.4"},
        {{1, 9, 0x80, 0x00, 9}, "-3276.8"},  // bytes 1 and 4 play no part
        {{1, 0, 0x7F, 0xFF, 0}, "3276.7"},  {{0, 0, 0x04, 0xD2, 0}, nullptr},
        {{2, 0, 0x04, 0xD2, 0}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown ? row.shown : "not flagged");
        Model().SetLiveRaw(row.live);
        Form3->Edit1->setText(QStringLiteral("old 3"));
        Form6->Edit1->setText(QStringLiteral("old 6"));
        Form1->Calibrating = 1;
        Form1->Timer1Timer(nullptr);
        const QString three = row.shown ? QString::fromUtf8(row.shown) : QStringLiteral("old 3");
        const QString six = row.shown ? QString::fromUtf8(row.shown) : QStringLiteral("old 6");
        EXPECT_EQ(Form3->Edit1->text(), three);
        EXPECT_EQ(Form6->Edit1->text(), six);
        EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
        EXPECT_EQ(StatusColour(), clGreen);
    }
}

TEST_F(CalibrationPanelTest, FailedPollShowsZeroInTheSinglePointDialogOnlyAndPausesPolling) {
    Form3->show();
    Form3->Edit1->setText(QStringLiteral("50.0"));
    Form6->Edit1->setText(QStringLiteral("60.0"));
    Form1->Calibrating = 1;
    FailNext(command::kReadLive);
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("0"));
    EXPECT_EQ(Form6->Edit1->text(), QStringLiteral("60.0"));
    EXPECT_EQ(StatusColour(), clRed);

    Model().ClearLog();
    Form1->Timer1Timer(nullptr);
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_EQ(Form1->Calibrating, 1);
}

}  // namespace
