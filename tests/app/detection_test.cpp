// On-site detection: start and stop, the poll of each tick, the rows it lists, the failure count,
// clearing, and the five list boxes moving together.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTableView>
#include <QTest>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "session/instrument_session.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"

namespace {

using sim::Value5;

// Runs detection through the whole main window against the simulator. A test queues a measurement
// or a fault, fires one poll with PollMeasurement, and reads the table, the status line and the
// panel's failure count. A poll goes out only while detection is started and the status is green.
// That is why a failed poll is followed by a successful command before the next one is tried.
class DetectionTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgram();
        // A red line would make the ticks wait, and every later poll in the test would silently do
        // nothing.
        ASSERT_EQ(StatusColour(), clGreen);
    }
    // The caption is checked on both sides because one button starts and stops: a click in the
    // wrong state would stop detection instead. The start read also takes one queued measurement,
    // so tests queue theirs after this call.
    void Start() {
        ASSERT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(),
                  QStringLiteral("开始检测"));
        Click(Window(), "startStopButton");
        Settle();
        ASSERT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    }
    // The columns are number, plate with sheeting, colour, value and verdict.
    QStringList Row(int r) {
        QStringList row;
        for (int c = 0; c < 5; ++c) row << Cell(r, c);
        return row;
    }
    // Read from the panel's list and not from the table's text; 0 stands for an empty list.
    int LastNumber() {
        const results::ResultList& list =
            Find<DetectionPanel>(Window(), "detectionPanel")->model().list();
        return list.Empty() ? 0 : list.Rows().back().sequence;
    }
    void FailNextPoll() { SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x04)); }
    int FailedPolls() { return Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(); }
    // `n` polls that fail, each followed by a command that turns the line green again.
    void FailPolls(int n) {
        for (int i = 0; i < n; ++i) {
            FailNextPoll();
            PollMeasurement();
            ASSERT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
        }
        ASSERT_EQ(FailedPolls(), n);
    }
};

TEST_F(DetectionTest, EachNewMeasurementBecomesARow) {
    // The bytes are a new-measurement flag, the colour letter, the value high byte first, and the
    // verdict. 0x04D2 is 1234 and reads 123.4; 0x000A reads 1.0, but 0x0009 reads 0.0 and not 0.9.
    // Values with the top bit set also read 0.0, while 0x7FFF, the largest without it, reads
    // 3276.7. Letters outside the known colours and verdicts 0 and 4 read 空. A flag of 0xFF counts
    // as new just as 1 does.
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
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("A12"));
    Find<QComboBox>(Window(), "sheetingCombo")->setCurrentIndex(1);
    int n = 0;
    for (const auto& c : cases) {
        Model().PushRawMeasurement(c.data);
        PollMeasurement();
        ++n;
        ASSERT_EQ(Rows(), n);
        EXPECT_EQ(Row(n - 1), (QStringList{QString::number(n), QStringLiteral("A12 尾板"),
                                           QString::fromUtf8(c.colour), QString::fromUtf8(c.value),
                                           QString::fromUtf8(c.verdict)}));
    }
    EXPECT_EQ(LastNumber(), n);
}

TEST_F(DetectionTest, NothingNewAddsNothingAndResetsTheFailureCount) {
    Start();
    FailPolls(2);
    // The flag byte is 0, so the reply is sound but brings no new measurement. It still counts as
    // a good poll and takes the count from 2 to 0.
    Model().PushRawMeasurement({0, 'W', 0x04, 0xD2, 1});
    PollMeasurement();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(FailedPolls(), 0);
}

TEST_F(DetectionTest, ThePlateColumnFollowsTheEditBox) {
    // An empty box leaves the column empty, without the sheeting name. Two spaces are not empty:
    // they are kept, and the joining space makes three before the name.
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
        Find<QLineEdit>(Window(), "plateEdit")->setText(QString::fromUtf8(c.edit));
        Find<QComboBox>(Window(), "sheetingCombo")->setCurrentIndex(c.type);
        Model().Measure('W', 300);
        PollMeasurement();
        EXPECT_EQ(Row(r++)[1], QString::fromUtf8(c.plate)) << c.edit;
    }
}

TEST_F(DetectionTest, TheStartReadIsDiscardedAndOnlyTheStoppedStateIgnoresTicks) {
    Model().Measure('W', 300);
    PollMeasurement();  // stopped: nothing is asked
    // Still queued, so the tick before the start did not read it.
    EXPECT_EQ(Model().QueueLength(), 1u);
    Start();  // the start read takes that measurement and lists nothing
    EXPECT_EQ(Model().QueueLength(), 0u);
    EXPECT_EQ(Rows(), 0);
    Model().Measure('R', 400);
    PollMeasurement();
    EXPECT_EQ(Rows(), 1);
    Click(Window(), "startStopButton");
    Settle();
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("开始检测"));
    Model().Measure('R', 400);
    PollMeasurement();
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DetectionTest, NumberingGoesOnAcrossStopAndStartAndRestartsAfterClearing) {
    Start();
    // Each measurement is polled before the next is queued, so the two polls list two rows.
    for (int i = 0; i < 2; ++i) Model().Measure('W', 300), PollMeasurement();
    Click(Window(), "startStopButton");
    Settle();
    Start();
    Model().Measure('W', 300);
    PollMeasurement();
    EXPECT_EQ(Row(2)[0], QStringLiteral("3"));
    FailPolls(1);
    Click(Window(), "clearButton");
    // Clearing empties the list and restarts the numbering, but leaves detection running and the
    // failure count at 1.
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(LastNumber(), 0);
    EXPECT_EQ(FailedPolls(), 1);
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    Model().Measure('W', 300);
    PollMeasurement();
    EXPECT_EQ(Row(0)[0], QStringLiteral("1"));
}

TEST_F(DetectionTest, ThreeFailedPollsStopDetectionBeforeTheMessage) {
    Start();
    Model().Measure('W', 300);
    PollMeasurement();
    ASSERT_EQ(Rows(), 1);

    QString captionAtMessage;
    // The count starts at -1, so the check for 0 at the end also fails if the message never came.
    int countAtMessage = -1;
    // The sink looks at the window at the moment of the message: by then the button must already
    // offer a start and the count must be 0.
    platform::SetMessageSink([&](const QString& text) {
        EXPECT_EQ(text, QStringLiteral("数据获取失败"));
        captionAtMessage = Find<QPushButton>(Window(), "startStopButton")->text();
        countAtMessage = FailedPolls();
    });
    for (int i = 1; i <= 3; ++i) {
        FailNextPoll();
        PollMeasurement();
        EXPECT_EQ(StatusText(), QStringLiteral("返回信息错误：信息校验位错误"));
        EXPECT_EQ(StatusColour(), clRed);
        // After the third failure detection is stopped and the count is 0 again, so these checks
        // hold for the first two only.
        if (i < 3) {
            EXPECT_EQ(FailedPolls(), i);
            // Red: the ticks wait and send nothing.
            Model().ClearLog();
            PollMeasurement();
            EXPECT_TRUE(Model().Received().empty());
            EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(),
                      QStringLiteral("停止"));
            // Another command turns the line green again; the count is kept.
            ASSERT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
        }
    }
    // The sink refers to locals of this test and must be removed before they go out of scope.
    platform::ClearMessageSink();
    EXPECT_EQ(captionAtMessage, QStringLiteral("开始检测"));
    EXPECT_EQ(countAtMessage, 0);
    EXPECT_EQ(Rows(), 1);  // what was listed stays
}

TEST_F(DetectionTest, StartingWithASilentInstrumentStillRunsAndWaitsForGreen) {
    // The fault hits the start read itself: the line turns red, yet detection counts as started.
    SetFault(sim::Fault(sim::FaultKind::kBadHeader).On(0x04));
    Click(Window(), "startStopButton");
    Settle();
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_EQ(StatusColour(), clRed);
    Model().Measure('W', 300);
    PollMeasurement();
    EXPECT_EQ(Rows(), 0);
    // The tick waited for green and sent nothing, so it is not a failed poll, although a
    // measurement was ready.
    EXPECT_EQ(FailedPolls(), 0);
}

TEST_F(DetectionTest, NewRowsStayInViewAndAClickSelectsTheWholeRow) {
    Start();
    for (int i = 0; i < 40; ++i) Model().Measure('W', 300 + i), PollMeasurement();
    QTableView* table = Find<QTableView>(Window(), "resultTable");
    Window().show();
    Click(Window(), "startStopButton");
    Settle();
    // Queued while stopped, so the start read takes it and it is never listed. The 1000 that
    // follows becomes the 41st row, at index 40.
    Model().Measure('W', 999);
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 1000);
    PollMeasurement();
    ASSERT_EQ(Rows(), 41);
    QCoreApplication::processEvents();
    // The topmost row in view is no longer the first, so the table has scrolled down with the new
    // rows.
    EXPECT_GT(table->rowAt(0), 0);
    for (int c = 0; c < 5; ++c) {
        const QRect last = table->visualRect(table->model()->index(40, c));
        EXPECT_TRUE(table->viewport()->rect().contains(last.center())) << c;
    }

    // A click on any cell selects its whole row, and only that row.
    table->scrollToTop();
    // The rectangle is in viewport coordinates, so it is taken after scrolling to the top, when
    // row 3 is in view and can be clicked.
    const QRect cell = table->visualRect(table->model()->index(3, 3));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    // Five indexes, one for each column; together with the row check below, no other row can be
    // selected.
    ASSERT_EQ(selected.size(), 5);
    for (const QModelIndex& index : selected) EXPECT_EQ(index.row(), 3);
}

}  // namespace
