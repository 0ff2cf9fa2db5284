// 图表 in the history window: hidden at first (the window's first look as it was), then the
// charts of what the filter shows, following it; hover names a row and a click selects it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSplitter>
#include <QTest>
#include <QtCharts/QChart>

#include "app/history_chart.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "store/result_store.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/folder_fixture.h"
#include "tests/app_support/history_controls.h"
#include "tests/support/process_events.h"
#include "tests/support/reference_image.h"
#include "tests/support/working_dir.h"

namespace {

constexpr int kWaitMs = 30000;

store::StoredRow Row(int sequence, const QString& listedPlate, char colour, int tenths, int verdict,
                     const QDate& day, int hour = 10) {
    store::StoredRow row = store::NewRow(store::Source::kDetection, false, sequence, listedPlate,
                                         QString(QLatin1Char(colour)), tenths, verdict);
    row.takenAt = QDateTime(day, QTime(hour, sequence % 60)).toUTC();
    row.utcOffset = QDateTime(day, QTime(hour, 0)).offsetFromUtc();
    return row;
}

const QDate kDay1(2026, 3, 1), kDay2(2026, 3, 2), kDay3(2026, 3, 5);

std::vector<store::StoredRow> FixedRows() {
    return {Row(1, QStringLiteral("京A1 反光标识"), 'W', 1234, 1, kDay1, 9),
            Row(2, QStringLiteral("京A1 尾板"), 'R', 42, 2, kDay1, 11),
            Row(3, QStringLiteral("京B2 反光标识"), 'Y', 400, 3, kDay2, 10),
            Row(4, QStringLiteral("G15 尾板"), 'W', 1000, 1, kDay2, 15),
            Row(5, QStringLiteral("长安 街"), 'L', 900, 1, kDay3, 8),
            Row(6, QStringLiteral("京A1"), 'W', 50, 2, kDay3, 16)};
}

class HistoryChartTest : public FolderFixture {
  protected:
    // The events so far handled, and the chart's read of this laptop's rows answered.
    static void Drawn(HistoryWindow& h) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(WaitFor([&] { return !ChartOf(h).reading(); }, kWaitMs));
    }
};

TEST_F(HistoryChartTest, HiddenUntilAskedForThenTheTableSharesTheWindow) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    QCoreApplication::processEvents();
    const auto* split = qobject_cast<QSplitter*>(TableOf(h).parentWidget());
    ASSERT_NE(split, nullptr);
    EXPECT_FALSE(ChartOf(h).isVisible());
    // Alone, the table has the whole of the splitter: the first look as without charts.
    EXPECT_EQ(TableOf(h).size(), split->size());
    const int tableHeight = TableOf(h).height();
    Find<QPushButton>(h, "historyChartButton")->click();
    Drawn(h);
    EXPECT_TRUE(ChartOf(h).isVisible());
    EXPECT_LT(TableOf(h).height(), tableHeight);
    EXPECT_EQ(ChartOf(h).rowCount(), 6);
    Find<QPushButton>(h, "historyChartButton")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ChartOf(h).isVisible());
    EXPECT_EQ(TableOf(h).height(), tableHeight);
}

// Each filter draws the rows it shows, and the chart follows it and the store while shown.
TEST_F(HistoryChartTest, TheChartsShowWhatTheFilterShows) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    Find<QPushButton>(h, "historyChartButton")->click();
    const struct {
        const char* what;
        std::function<void(HistoryWindow&)> set;
        size_t rows;
        int series, days;
    } cases[] = {
        {"everything", [](HistoryWindow&) {}, 6, 4, 3},
        {"white",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyColourCombo")->setCurrentIndex(1); }, 3,
         1, 3},
        {"fail",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyVerdictCombo")->setCurrentIndex(2); }, 2,
         2, 2},
        {"text",
         [](HistoryWindow& w) {
             Find<QLineEdit>(w, "historyTextEdit")->setText(QStringLiteral("京A1"));
             w.applyFilter();
         },
         3, 2, 2},
        {"one day",
         [](HistoryWindow& w) {
             Find<QCheckBox>(w, "historyFromCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyFromEdit")->setDate(kDay2);
             Find<QCheckBox>(w, "historyToCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyToEdit")->setDate(kDay2);
         },
         2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(0);
        Find<QComboBox>(h, "historyVerdictCombo")->setCurrentIndex(0);
        Find<QCheckBox>(h, "historyFromCheck")->setChecked(false);
        Find<QCheckBox>(h, "historyToCheck")->setChecked(false);
        Find<QLineEdit>(h, "historyTextEdit")->clear();
        h.applyFilter();
        c.set(h);
        Drawn(h);
        const chart::ChartData& data = ChartOf(h).view()->data();
        EXPECT_EQ(static_cast<size_t>(ChartOf(h).rowCount()), c.rows);
        EXPECT_EQ(data.rows, static_cast<int>(c.rows));
        EXPECT_EQ(static_cast<int>(data.series.size()), c.series);
        EXPECT_EQ(static_cast<int>(data.passRate.buckets.size()), c.days);
        EXPECT_EQ(ChartOf(h).view()->drawnPoints(), static_cast<int>(c.rows));
        EXPECT_EQ(static_cast<qint64>(c.rows), h.model().CurrentCounts().rows);
    }
    // A row committed while it is shown appears once the window looks at the store again.
    Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(0);
    Find<QCheckBox>(h, "historyFromCheck")->setChecked(false);
    Find<QCheckBox>(h, "historyToCheck")->setChecked(false);
    Find<QLineEdit>(h, "historyTextEdit")->clear();
    h.applyFilter();
    Keep({Row(7, QStringLiteral("京C3 尾板"), 'G', 300, 1, kDay3, 18)});
    h.refresh();
    Drawn(h);
    EXPECT_EQ(ChartOf(h).rowCount(), 7);
    EXPECT_EQ(ChartOf(h).view()->data().series.size(), 5u);
}

TEST_F(HistoryChartTest, HoverNamesTheRowAndAClickSelectsItInTheTable) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.setKnownPassLimits([] {
        return std::map<QString, report::PassLimit>{{QStringLiteral("白色"), {800, 300}}};
    });
    Find<QPushButton>(h, "historyChartButton")->click();
    Drawn(h);
    const store::StoredRow red = FixedRows()[1];
    const qint64 ms = red.takenAt.toMSecsSinceEpoch();
    const QString said = ChartOf(h).view()->describePointAt(QStringLiteral("R"), 2, ms, 4.2);
    for (const char* part : {"京A1 尾板", "红色", "4.2", "不合格", "2026-03-01 11:02:00"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(part))) << said.toStdString() << " " << part;
    // A real click on the red marker, where the painted chart has it.
    h.show();
    QCoreApplication::processEvents();
    ChartOf(h).view()->valuesView->grab();
    QChart* values = ChartOf(h).view()->valuesView->chart();
    const QPointF scene = values->mapToScene(
        values->mapToPosition(QPointF(static_cast<qreal>(ms), 4.2), values->series().front()));
    const QPoint at = ChartOf(h).view()->valuesView->mapFromScene(scene);
    QTest::mouseClick(ChartOf(h).view()->valuesView->viewport(), Qt::LeftButton, {}, at);
    const QModelIndexList selected = TableOf(h).selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(h.model().RowAt(selected.front().row()).plate, QStringLiteral("京A1"));
    EXPECT_EQ(h.model().RowAt(selected.front().row()).colour, QStringLiteral("R"));
    // The limits known in this run, for the colour drawn.
    ASSERT_EQ(ChartOf(h).view()->data().limits.count(QStringLiteral("W")), 1u);
    EXPECT_EQ(ChartOf(h).view()->data().limits.at(QStringLiteral("W")).upperTenths, 800);
}

// Filters set faster than the store answers: the chart draws only the last one's rows.
TEST_F(HistoryChartTest, AnOlderFiltersAnswerIsNeverDrawn) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    Find<QPushButton>(h, "historyChartButton")->click();
    Drawn(h);
    ASSERT_EQ(ChartOf(h).rowCount(), 6);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(0);
        Find<QComboBox>(h, "historyVerdictCombo")->setCurrentIndex(0);
        Drawn(h);
        const int before = ChartOf(h).drawings();
        // White (three rows), then white and 不合格 (one), with no event in between.
        Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(1);
        Find<QComboBox>(h, "historyVerdictCombo")->setCurrentIndex(2);
        EXPECT_TRUE(ChartOf(h).reading());
        Drawn(h);
        EXPECT_EQ(ChartOf(h).drawings(), before + 1);
        EXPECT_EQ(ChartOf(h).rowCount(), 1);
        EXPECT_EQ(ChartOf(h).view()->data().rows, 1);
        EXPECT_EQ(ChartOf(h).view()->drawnPoints(), 1);
        EXPECT_EQ(ChartOf(h).describe(0),
                  ChartOf(h).view()->describePointAt(
                      QStringLiteral("W"), 2, FixedRows()[5].takenAt.toMSecsSinceEpoch(), 5.0));
    }
}

// Closing the window while its chart is read, and ending the program then: the answer is kept
// for the window's next look or dropped with it, and the store is as it was.
TEST_F(HistoryChartTest, ClosingDuringARead) {
    std::vector<store::StoredRow> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(Row(i + 1, QStringLiteral("京A%1").arg(i % 97), "WRYGL"[i % 5],
                           100 + i % 900, 1 + i % 3, kDay1.addDays(i / 2000), 8 + (i / 60) % 10));
    Keep(many);
    {
        HistoryWindow& h = History();
        Find<QPushButton>(h, "historyChartButton")->click();
        Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(1);
        h.close();
        Drawn(h);
        h.show();
        Drawn(h);
        EXPECT_EQ(ChartOf(h).rowCount(), 4000);
        Find<QComboBox>(h, "historyColourCombo")->setCurrentIndex(0);
        Find<QComboBox>(h, "historyVerdictCombo")->setCurrentIndex(2);
        ASSERT_TRUE(ChartOf(h).reading());
        h.close();
    }
    StopProgram();
    StartProgramWithoutTimers();
    HistoryWindow& h = History();
    Find<QPushButton>(h, "historyChartButton")->click();
    Drawn(h);
    EXPECT_EQ(ChartOf(h).rowCount(), 20000);
    EXPECT_EQ(ChartOf(h).view()->data().rows, 20000);
}

// The shown charts pixel for pixel as kept, in the window's first size.
TEST_F(HistoryChartTest, RendersAsKept) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.setKnownPassLimits([] {
        return std::map<QString, report::PassLimit>{{QStringLiteral("白色"), {800, 300}}};
    });
    h.show();
    Find<QPushButton>(h, "historyChartButton")->click();
    Drawn(h);
    ChartOf(h).view()->redraw();
    QCoreApplication::processEvents();
    ExpectSameAsReference(ChartOf(h).view()->grab().toImage(),
                          QStringLiteral("app/references/history-chart.png"));
    EXPECT_TRUE(h.grab().toImage().save(TestOutputQDir() + "/history-window-chart.png"));
}

}  // namespace
