// The single-point calibration dialog (Form3) against the simulator.

#include <gtest/gtest.h>

#include <QScreen>

#include "dialogs/single_point_calibration.h"
#include "platform/number.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

class SinglePointTest : public CalibrationFixture {};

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
        Model().ClearLog();
        Form1->ColorCode = 'W';
        Form3->Edit1->setText(QStringLiteral("123.4"));
        Form3->Edit2->setText(QString::fromUtf8(c.text));
        Form3->Button1Click(nullptr);
        EXPECT_EQ(Sent(),
                  std::vector<sim::Bytes>{Frame(command::kCalibrate, {'W', c.high, c.low})});
    }
}

TEST_F(SinglePointTest, WhatIsNoNumberIsNamedAndNothingIsSent) {
    for (const char* text : {"abc", "12,5", "0x10", "nan", "inf", "1e5000", "1..2", "１２"}) {
        SCOPED_TRACE(text);
        ClearMessages();
        Form3->Edit1->setText(QStringLiteral("123.4"));
        Form3->Edit2->setText(QString::fromUtf8(text));
        Form3->Button1Click(nullptr);
        EXPECT_EQ(Messages(), QStringList{platform::NotANumberMessage(QString::fromUtf8(text))});
        EXPECT_TRUE(Model().Received().empty());
    }
}

TEST_F(SinglePointTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    for (auto [ad, nominal] : {std::pair{"", "10"}, std::pair{"123.4", ""}, std::pair{"", ""}}) {
        ClearMessages();
        Form3->Edit1->setText(QString::fromUtf8(ad));
        Form3->Edit2->setText(QString::fromUtf8(nominal));
        Form3->Button1Click(nullptr);
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    }
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(SinglePointTest, EveryShowingEmptiesBothFieldsAndCentres) {
    Form3->Edit1->setText(QStringLiteral("1.0"));
    Form3->Edit2->setText(QStringLiteral("2.0"));
    WhileModal(
        Form3, [] { Form1->Button6Click(nullptr); },
        [] {
            EXPECT_TRUE(Form3->Edit1->text().isEmpty());
            EXPECT_TRUE(Form3->Edit2->text().isEmpty());
            EXPECT_TRUE(Form3->Edit1->isReadOnly());
            const QRect screen = Form3->screen()->geometry();
            EXPECT_EQ(Form3->frameGeometry().top(),
                      screen.top() + (screen.height() - Form3->frameGeometry().height()) / 2);
            EXPECT_EQ(Form3->frameGeometry().left(),
                      screen.left() + (screen.width() - Form3->frameGeometry().width()) / 2);
        });
}

// After a failed first poll the field reads "0", which counts as an AD value, and the save
// goes out although the line is red: saving never looks at the connection state.
TEST_F(SinglePointTest, SavesAfterAFailedPollAndClosesOnceTheMessageIsAcknowledged) {
    bool shownUnderMessage = false;
    QString statusUnderMessage;
    TColor colourUnderMessage = clRed;
    QStringList messages;
    platform::SetMessageSink([&](const QString& text) {
        messages.append(text);
        shownUnderMessage = Form3->isVisible();
        statusUnderMessage = Form1->Label6->text();
        colourUnderMessage = Form1->StatusColor();
    });
    WhileModal(
        Form3, [] { Form1->Button4Click(nullptr); },
        [this] {
            FailNext(command::kReadLive);
            Form1->Timer1Timer(nullptr);
            EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("0"));
            EXPECT_EQ(StatusColour(), clRed);
            Form3->Edit2->setText(QStringLiteral("12.34"));
            Form3->Button1Click(nullptr);
        });
    EXPECT_EQ(Sent(),
              (std::vector<sim::Bytes>{LivePoll(), Frame(command::kCalibrate, {'W', 0x00, 0x7B})}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("标定成功")});
    EXPECT_TRUE(shownUnderMessage);
    EXPECT_EQ(statusUnderMessage, QStringLiteral("标定成功"));
    EXPECT_EQ(colourUnderMessage, clGreen);
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(Model().CalibrationOf('W')[1].nominal, 123);
}

TEST_F(SinglePointTest, ShownModelessItIsHiddenBeforeTheMessage) {
    bool shownUnderMessage = true;
    platform::SetMessageSink([&](const QString&) { shownUnderMessage = Form3->isVisible(); });
    Form1->Button7Click(nullptr);
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("123.4"));
    Form3->Edit2->setText(QStringLiteral("5"));
    Model().ClearLog();
    Form3->Button1Click(nullptr);
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kCalibrate, {'L', 0x00, 0x32})});
    EXPECT_FALSE(shownUnderMessage);
    EXPECT_FALSE(Form3->isVisible());
}

TEST_F(SinglePointTest, FailedSaveKeepsTheDialogOpenAndTheFailureOnTheLine) {
    WhileModal(
        Form3, [] { Form1->Button5Click(nullptr); },
        [this] {
            Form1->Timer1Timer(nullptr);
            Form3->Edit2->setText(QStringLiteral("40"));
            FailNext(command::kCalibrate);
            Form3->Button1Click(nullptr);
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定失败")});
            EXPECT_TRUE(Form3->isVisible());
            EXPECT_EQ(StatusColour(), clRed);
            EXPECT_NE(StatusText(), QStringLiteral("标定成功"));
            // The operator may try again.
            ClearMessages();
            Form3->Button1Click(nullptr);
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定成功")});
        });
    EXPECT_EQ(Sent().back(), Frame(command::kCalibrate, {'B', 0x01, 0x90}));
}

TEST_F(SinglePointTest, DialogOpenedOnARedLineGetsNoValueAndRefusesToSave) {
    Form1->SetStatus(QStringLiteral("数据回应超时"), clRed);
    WhileModal(
        Form3, [] { Form1->Button4Click(nullptr); },
        [] {
            Form1->Timer1Timer(nullptr);
            Form3->Edit2->setText(QStringLiteral("10"));
            Form3->Button1Click(nullptr);
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    EXPECT_TRUE(Model().Received().empty());
}

}  // namespace
