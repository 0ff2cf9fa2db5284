// On-site detection: start and stop, the poll of each tick, the rows it lists, the failure count,
// clearing, and the five list boxes moving together.

#include <gtest/gtest.h>

#include "app/list_box.h"
#include "app/main_window.h"
#include "tests/app_support/app_fixture.h"

namespace {

using sim::Value5;

class DetectionTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgram();
        ASSERT_EQ(StatusColour(), clGreen);
    }
    void Start() {
        ASSERT_EQ(Form1->Button16->text(), QStringLiteral("开始检测"));
        Form1->Button16Click(nullptr);
        ASSERT_EQ(Form1->Button16->text(), QStringLiteral("停止"));
    }
    QStringList Row(int r) const {
        QStringList row;
        for (QListWidget* l :
             {Form1->ListBox1, Form1->ListBox2, Form1->ListBox3, Form1->ListBox4, Form1->ListBox5})
            row << (r < l->count() ? l->item(r)->text() : QStringLiteral("<missing>"));
        return row;
    }
    int Rows() const { return Form1->ListBox1->count(); }
    void FailNextPoll() { SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x04)); }
};

TEST_F(DetectionTest, EachNewMeasurementBecomesARow) {
    const struct {
        Value5 data;
        const char* colour;
        const char* value;
        const char* verdict;
    } cases[] = {
        {{1, 'W', 0x04, 0xD2, 1}, "白色", "123.4", "合格"},
        {{1, 'R', 0x00, 0x0A, 2}, "红色", "1.0", "不合格"},
        {{1, 'Y', 0x00, 0x09, 3}, "黄色", "0.0", "临界状态"},
        {{1, 'L', 0x80, 0x00, 0}, "蓝色", "0.0", "空"},
        {{1, 'G', 0xFF, 0xFB, 4}, "绿色", "0.0", "空"},
        {{1, 'H', 0x7F, 0xFF, 1}, "褐色", "3276.7", "合格"},
        {{1, 'B', 0x01, 0x00, 1}, "空", "25.6", "合格"},
        {{0xFF, 'x', 0x00, 0x64, 2}, "空", "10.0", "不合格"},
    };
    Start();
    Form1->Edit1->setText(QStringLiteral("A12"));
    Form1->ComboBox2->setCurrentIndex(1);
    int n = 0;
    for (const auto& c : cases) {
        Model().PushRawMeasurement(c.data);
        Form1->Timer2Timer(nullptr);
        ++n;
        ASSERT_EQ(Rows(), n);
        EXPECT_EQ(Row(n - 1), (QStringList{QString::number(n), QStringLiteral("A12 尾板"),
                                           QString::fromUtf8(c.colour), QString::fromUtf8(c.value),
                                           QString::fromUtf8(c.verdict)}));
    }
    EXPECT_EQ(Form1->RowCount, n);
}

TEST_F(DetectionTest, NothingNewAddsNothingAndResetsTheFailureCount) {
    Start();
    Form1->FailCount = 2;
    Model().PushRawMeasurement({0, 'W', 0x04, 0xD2, 1});
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Form1->FailCount, 0);
}

TEST_F(DetectionTest, ThePlateColumnFollowsTheEditBox) {
    const struct {
        const char* edit;
        int type;
        const char* plate;
    } cases[] = {{"", 1, ""},
                 {"A12", 1, "A12 尾板"},
                 {"京A 123", 0, "京A 123 反光标识"},
                 {"  ", 0, "   反光标识"}};
    Start();
    int r = 0;
    for (const auto& c : cases) {
        Form1->Edit1->setText(QString::fromUtf8(c.edit));
        Form1->ComboBox2->setCurrentIndex(c.type);
        Model().Measure('W', 300);
        Form1->Timer2Timer(nullptr);
        EXPECT_EQ(Row(r++)[1], QString::fromUtf8(c.plate)) << c.edit;
    }
}

TEST_F(DetectionTest, TheStartReadIsDiscardedAndOnlyTheStoppedStateIgnoresTicks) {
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);  // stopped: nothing is asked
    EXPECT_EQ(Model().QueueLength(), 1u);
    Start();  // the start read takes that measurement and lists nothing
    EXPECT_EQ(Model().QueueLength(), 0u);
    EXPECT_EQ(Rows(), 0);
    Model().Measure('R', 400);
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Rows(), 1);
    Form1->Button16Click(nullptr);
    EXPECT_EQ(Form1->Button16->text(), QStringLiteral("开始检测"));
    Model().Measure('R', 400);
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DetectionTest, NumberingGoesOnAcrossStopAndStartAndRestartsAfterClearing) {
    Start();
    for (int i = 0; i < 2; ++i) Model().Measure('W', 300), Form1->Timer2Timer(nullptr);
    Form1->Button16Click(nullptr);
    Start();
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Row(2)[0], QStringLiteral("3"));
    Form1->FailCount = 1;
    Form1->Button18Click(nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Form1->RowCount, 0);
    EXPECT_EQ(Form1->FailCount, 1);
    EXPECT_EQ(Form1->Button16->text(), QStringLiteral("停止"));
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Row(0)[0], QStringLiteral("1"));
}

TEST_F(DetectionTest, ThreeFailedPollsStopDetectionBeforeTheMessage) {
    Start();
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);
    ASSERT_EQ(Rows(), 1);

    QString captionAtMessage;
    int countAtMessage = -1;
    platform::SetMessageSink([&](const QString& text) {
        EXPECT_EQ(text, QStringLiteral("数据获取失败"));
        captionAtMessage = Form1->Button16->text();
        countAtMessage = Form1->FailCount;
    });
    for (int i = 1; i <= 3; ++i) {
        FailNextPoll();
        Form1->Timer2Timer(nullptr);
        EXPECT_EQ(StatusText(), QStringLiteral("返回信息错误：信息校验位错误"));
        EXPECT_EQ(StatusColour(), clRed);
        if (i < 3) {
            EXPECT_EQ(Form1->FailCount, i);
            // Red: the ticks wait and send nothing.
            Model().ClearLog();
            Form1->Timer2Timer(nullptr);
            EXPECT_TRUE(Model().Received().empty());
            EXPECT_EQ(Form1->Button16->text(), QStringLiteral("停止"));
            // Another command turns the line green again; the count is kept.
            ASSERT_EQ(Form1->Meter.Connect(), 1);
        }
    }
    platform::ClearMessageSink();
    EXPECT_EQ(captionAtMessage, QStringLiteral("开始检测"));
    EXPECT_EQ(countAtMessage, 0);
    EXPECT_EQ(Rows(), 1);  // what was listed stays
}

TEST_F(DetectionTest, StartingWithASilentInstrumentStillRunsAndWaitsForGreen) {
    SetFault(sim::Fault(sim::FaultKind::kBadHeader).On(0x04));
    Form1->Button16Click(nullptr);
    EXPECT_EQ(Form1->Button16->text(), QStringLiteral("停止"));
    EXPECT_EQ(StatusColour(), clRed);
    Model().Measure('W', 300);
    Form1->Timer2Timer(nullptr);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Form1->FailCount, 0);
}

TEST_F(DetectionTest, NewRowsStayInViewAndAClickBringsTheColumnsTogether) {
    Start();
    for (int i = 0; i < 40; ++i) Model().Measure('W', 300 + i), Form1->Timer2Timer(nullptr);
    QListWidget* lists[] = {Form1->ListBox1, Form1->ListBox2, Form1->ListBox3, Form1->ListBox4,
                            Form1->ListBox5};
    Form1->show();
    Form1->Button16Click(nullptr);
    Model().Measure('W', 999);
    Form1->Button16Click(nullptr);
    Model().Measure('W', 1000);
    Form1->Timer2Timer(nullptr);
    for (QListWidget* l : lists) {
        EXPECT_GT(listbox::TopIndex(l), 0);
        const QRect last = l->visualItemRect(l->item(l->count() - 1));
        EXPECT_TRUE(l->viewport()->rect().contains(last.center()));
    }

    // No selection: nothing moves.
    listbox::SetTopIndex(Form1->ListBox2, 0);
    Form1->ListBox4MouseUp(Form1->ListBox4);
    EXPECT_EQ(listbox::TopIndex(Form1->ListBox2), 0);

    listbox::SetTopIndex(Form1->ListBox4, 3);
    listbox::SetItemIndex(Form1->ListBox4, 3);
    Form1->ListBox4MouseUp(Form1->ListBox4);
    for (QListWidget* l : lists) {
        EXPECT_EQ(listbox::ItemIndex(l), 3);
        EXPECT_EQ(listbox::TopIndex(l), 3);
    }
}

}  // namespace
