// The three-point calibration dialog (Form6) against the simulator.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "dialogs/three_point_calibration.h"
#include "platform/number.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

class ThreePointTest : public CalibrationFixture {
  protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        Form1->AdminMode = 1;
    }

    QStringList PointLabels() const {
        QStringList texts;
        for (QLabel* label : {Form6->Label7, Form6->Label13, Form6->Label8, Form6->Label14,
                              Form6->Label9, Form6->Label15})
            texts.append(label->text());
        return texts;
    }
    static void SetPointLabels(const QString& text) {
        for (QLabel* label : {Form6->Label7, Form6->Label13, Form6->Label8, Form6->Label14,
                              Form6->Label9, Form6->Label15})
            label->setText(text);
    }
    size_t CountSent(const sim::Bytes& request) {
        const auto sent = Sent();
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), request));
    }
};

TEST_F(ThreePointTest, ShowingReadsTheColoursPointsAsUnsignedValues) {
    Model().SetCalibration('W', {{{0xFFFB, 0xFFFB}, {1234, 1205}, {8000, 4000}}});
    Form6->Edit2->setText(QStringLiteral("9"));
    WhileModal(
        Form6, [] { Form1->Button4Click(nullptr); },
        [this] {
            EXPECT_EQ(PointLabels(),
                      (QStringList{"65531.0", "6553.1", "1234.0", "120.5", "8000.0", "400.0"}));
            EXPECT_TRUE(Form6->Edit1->text().isEmpty());
            EXPECT_TRUE(Form6->Edit2->text().isEmpty());
        });
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{Frame(command::kReadCalibration, {'W'})});
}

TEST_F(ThreePointTest, ReadBackIsRetriedUpToThreeTimes) {
    SetPointLabels(QStringLiteral("old"));
    FailNext(command::kReadCalibration);
    Form1->ColorCode = 'R';
    Form6->RefreshPoints();
    EXPECT_EQ(CountSent(Frame(command::kReadCalibration, {'R'})), 2u);
    EXPECT_EQ(PointLabels(), (QStringList{"200.0", "0.0", "2000.0", "100.0", "8000.0", "400.0"}));

    Model().ClearLog();
    SetPointLabels(QStringLiteral("old"));
    FailNext(command::kReadCalibration, /*sticky=*/true);
    Form6->RefreshPoints();
    EXPECT_EQ(CountSent(Frame(command::kReadCalibration, {'R'})), 3u);
    EXPECT_EQ(PointLabels(), QStringList(6, QStringLiteral("old")));
    EXPECT_EQ(StatusColour(), clRed);
}

TEST_F(ThreePointTest, RedLineSkipsTheReadBackAndKeepsTheLabels) {
    SetPointLabels(QStringLiteral("old"));
    Form1->SetStatus(QStringLiteral("数据回应超时"), clRed);
    WhileModal(
        Form6, [] { Form1->Button8Click(nullptr); },
        [] {
            // No live value arrives either, so saving is refused.
            Form1->Timer1Timer(nullptr);
            Form6->Edit2->setText(QStringLiteral("10"));
            Form6->Button1Click(nullptr);
        });
    EXPECT_TRUE(Model().Received().empty());
    EXPECT_EQ(PointLabels(), QStringList(6, QStringLiteral("old")));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
}

TEST_F(ThreePointTest, FailedPollLeavesTheFieldEmptySoSavingIsRefused) {
    WhileModal(
        Form6, [] { Form1->Button4Click(nullptr); },
        [this] {
            Model().ClearLog();
            FailNext(command::kReadLive);
            Form1->Timer1Timer(nullptr);
            EXPECT_TRUE(Form6->Edit1->text().isEmpty());
            Form6->Edit2->setText(QStringLiteral("10"));
            Form6->Button1Click(nullptr);
            EXPECT_TRUE(Form6->isVisible());
        });
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("AD值/标称值不能为空")});
    EXPECT_EQ(Sent(), std::vector<sim::Bytes>{LivePoll()});
}

TEST_F(ThreePointTest, SavingAPointReportsThenReadsTheThreePointsBack) {
    QStringList messages;
    QString statusUnderMessage;
    TColor colourUnderMessage = clRed;
    platform::SetMessageSink([&](const QString& text) {
        messages.append(text);
        statusUnderMessage = Form1->Label6->text();
        colourUnderMessage = Form1->StatusColor();
    });
    qint64 elapsedMs = 0;
    WhileModal(
        Form6, [] { Form1->Button6Click(nullptr); },
        [&] {
            Form1->Timer1Timer(nullptr);
            EXPECT_EQ(Form6->Edit1->text(), QStringLiteral("123.4"));
            Form6->ComboBox1->setCurrentIndex(1);
            Form6->Edit2->setText(QStringLiteral("30"));
            Model().ClearLog();
            QElapsedTimer clock;
            clock.start();
            Form6->Button1Click(nullptr);
            elapsedMs = clock.elapsed();
            EXPECT_TRUE(Form6->isVisible()) << "the operator goes on with the next point";
        });
    EXPECT_EQ(Sent(),
              (std::vector<sim::Bytes>{Frame(command::kCalibratePoint, {'R', 0x01, 0x2C, 2}),
                                       Frame(command::kReadCalibration, {'R'})}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("标定成功")});
    EXPECT_EQ(statusUnderMessage, QStringLiteral("标定成功"));
    EXPECT_EQ(colourUnderMessage, clGreen);
    EXPECT_EQ(StatusText(), QStringLiteral("数据读取成功"));
    // The simulator records the live count for the point.
    EXPECT_EQ(Form6->Label8->text(), QStringLiteral("1234.0"));
    EXPECT_EQ(Form6->Label14->text(), QStringLiteral("30.0"));
    EXPECT_GE(elapsedMs, 100);
}

TEST_F(ThreePointTest, ChosenPointGoesOutWithTheTypedValue) {
    struct Row {
        int index;
        uint8_t point;
        const char* text;
        uint8_t high, low;
    };
    const Row rows[] = {
        {0, 1, "12.34", 0x00, 0x7B},
        {1, 2, "-1", 0xFF, 0xF6},
        {2, 3, "6553.6", 0x00, 0x00},
        {2, 3, "80", 0x03, 0x20},
    };
    Form1->ColorCode = 'Y';
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Model().ClearLog();
        Form6->ComboBox1->setCurrentIndex(row.index);
        Form6->Edit1->setText(QStringLiteral("123.4"));
        Form6->Edit2->setText(QString::fromUtf8(row.text));
        Form6->Button1Click(nullptr);
        ASSERT_FALSE(Sent().empty());
        EXPECT_EQ(Sent().front(),
                  Frame(command::kCalibratePoint, {'Y', row.high, row.low, row.point}));
    }
}

TEST_F(ThreePointTest, FailedSaveReadsNothingBack) {
    Form6->Edit1->setText(QStringLiteral("123.4"));
    Form6->Edit2->setText(QStringLiteral("10"));
    FailNext(command::kCalibratePoint);
    Form6->Button1Click(nullptr);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("标定失败")});
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(StatusColour(), clRed);
}

TEST_F(ThreePointTest, NotANumberIsNamedAndNothingIsSent) {
    Form6->Edit1->setText(QStringLiteral("123.4"));
    Form6->Edit2->setText(QStringLiteral("高"));
    Form6->Button1Click(nullptr);
    EXPECT_EQ(Messages(), QStringList{platform::NotANumberMessage(QStringLiteral("高"))});
    EXPECT_TRUE(Model().Received().empty());
}

TEST_F(ThreePointTest, ChoosingAPointCopiesItsStoredNominalValue) {
    // Before any read-back the labels hold their design text.
    Form6->ComboBox1->setCurrentIndex(2);
    emit Form6->ComboBox1->activated(2);
    EXPECT_EQ(Form6->Edit2->text(), QStringLiteral("0"));

    Form6->Label13->setText(QStringLiteral("1.0"));
    Form6->Label14->setText(QStringLiteral("2.0"));
    Form6->Label15->setText(QStringLiteral("3.0"));
    for (auto [index, expected] : {std::pair{0, "1.0"}, std::pair{1, "2.0"}, std::pair{2, "3.0"}}) {
        Form6->ComboBox1->setCurrentIndex(index);
        Form6->ComboBox1Change(nullptr);
        EXPECT_EQ(Form6->Edit2->text(), QString::fromUtf8(expected));
    }
}

TEST_F(ThreePointTest, ChosenPointSurvivesReopening) {
    WhileModal(
        Form6, [] { Form1->Button4Click(nullptr); }, [] { Form6->ComboBox1->setCurrentIndex(2); });
    WhileModal(
        Form6, [] { Form1->Button4Click(nullptr); },
        [] { EXPECT_EQ(Form6->ComboBox1->currentText(), QStringLiteral("高")); });
}

}  // namespace
