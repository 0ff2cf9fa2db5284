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
        ASSERT_TRUE(WaitFor([&] { return !h.chart->reading(); }, kWaitMs));
    }
};

TEST_F(HistoryChartTest, HiddenUntilAskedForThenTheTableSharesTheWindow) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    QCoreApplication::processEvents();
    const auto* split = qobject_cast<QSplitter*>(h.table->parentWidget());
    ASSERT_NE(split, nullptr);
    EXPECT_FALSE(h.chart->isVisible());
    // Alone, the table has the whole of the splitter: the first look as without charts.
    EXPECT_EQ(h.table->size(), split->size());
    const int tableHeight = h.table->height();
    h.chartButton->click();
    Drawn(h);
    EXPECT_TRUE(h.chart->isVisible());
    EXPECT_LT(h.table->height(), tableHeight);
    EXPECT_EQ(h.chart->rowCount(), 6);
    h.chartButton->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.chart->isVisible());
    EXPECT_EQ(h.table->height(), tableHeight);
}

// Each filter draws the rows it shows, and the chart follows it and the store while shown.
TEST_F(HistoryChartTest, TheChartsShowWhatTheFilterShows) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.chartButton->click();
    const struct {
        const char* what;
        std::function<void(HistoryWindow&)> set;
        size_t rows;
        int series, days;
    } cases[] = {
        {"everything", [](HistoryWindow&) {}, 6, 4, 3},
        {"white", [](HistoryWindow& w) { w.colourCombo->setCurrentIndex(1); }, 3, 1, 3},
        {"fail", [](HistoryWindow& w) { w.verdictCombo->setCurrentIndex(2); }, 2, 2, 2},
        {"text",
         [](HistoryWindow& w) {
             w.textEdit->setText(QStringLiteral("京A1"));
             w.applyFilter();
         },
         3, 2, 2},
        {"one day",
         [](HistoryWindow& w) {
             w.fromCheck->setChecked(true);
             w.fromEdit->setDate(kDay2);
             w.toCheck->setChecked(true);
             w.toEdit->setDate(kDay2);
         },
         2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.colourCombo->setCurrentIndex(0);
        h.verdictCombo->setCurrentIndex(0);
        h.fromCheck->setChecked(false);
        h.toCheck->setChecked(false);
        h.textEdit->clear();
        h.applyFilter();
        c.set(h);
        Drawn(h);
        const chart::ChartData& data = h.chart->view->data();
        EXPECT_EQ(static_cast<size_t>(h.chart->rowCount()), c.rows);
        EXPECT_EQ(data.rows, static_cast<int>(c.rows));
        EXPECT_EQ(static_cast<int>(data.series.size()), c.series);
        EXPECT_EQ(static_cast<int>(data.passRate.buckets.size()), c.days);
        EXPECT_EQ(h.chart->view->drawnPoints(), static_cast<int>(c.rows));
        EXPECT_EQ(static_cast<qint64>(c.rows), h.model().CurrentCounts().rows);
    }
    // A row committed while it is shown appears once the window looks at the store again.
    h.colourCombo->setCurrentIndex(0);
    h.fromCheck->setChecked(false);
    h.toCheck->setChecked(false);
    h.textEdit->clear();
    h.applyFilter();
    Keep({Row(7, QStringLiteral("京C3 尾板"), 'G', 300, 1, kDay3, 18)});
    h.refresh();
    Drawn(h);
    EXPECT_EQ(h.chart->rowCount(), 7);
    EXPECT_EQ(h.chart->view->data().series.size(), 5u);
}

TEST_F(HistoryChartTest, HoverNamesTheRowAndAClickSelectsItInTheTable) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.setKnownPassLimits([] {
        return std::map<QString, report::PassLimit>{{QStringLiteral("白色"), {800, 300}}};
    });
    h.chartButton->click();
    Drawn(h);
    const store::StoredRow red = FixedRows()[1];
    const qint64 ms = red.takenAt.toMSecsSinceEpoch();
    const QString said = h.chart->view->describePointAt(QStringLiteral("R"), 2, ms, 4.2);
    for (const char* part : {"京A1 尾板", "红色", "4.2", "不合格", "2026-03-01 11:02:00"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(part))) << said.toStdString() << " " << part;
    // A real click on the red marker, where the painted chart has it.
    h.show();
    QCoreApplication::processEvents();
    h.chart->view->valuesView->grab();
    QChart* values = h.chart->view->valuesView->chart();
    const QPointF scene = values->mapToScene(
        values->mapToPosition(QPointF(static_cast<qreal>(ms), 4.2), values->series().front()));
    const QPoint at = h.chart->view->valuesView->mapFromScene(scene);
    QTest::mouseClick(h.chart->view->valuesView->viewport(), Qt::LeftButton, {}, at);
    const QModelIndexList selected = h.table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(h.model().RowAt(selected.front().row()).plate, QStringLiteral("京A1"));
    EXPECT_EQ(h.model().RowAt(selected.front().row()).colour, QStringLiteral("R"));
    // The limits known in this run, for the colour drawn.
    ASSERT_EQ(h.chart->view->data().limits.count(QStringLiteral("W")), 1u);
    EXPECT_EQ(h.chart->view->data().limits.at(QStringLiteral("W")).upperTenths, 800);
}

// Filters set faster than the store answers: the chart draws only the last one's rows.
TEST_F(HistoryChartTest, AnOlderFiltersAnswerIsNeverDrawn) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.chartButton->click();
    Drawn(h);
    ASSERT_EQ(h.chart->rowCount(), 6);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        h.colourCombo->setCurrentIndex(0);
        h.verdictCombo->setCurrentIndex(0);
        Drawn(h);
        const int before = h.chart->drawings();
        // White (three rows), then white and 不合格 (one), with no event in between.
        h.colourCombo->setCurrentIndex(1);
        h.verdictCombo->setCurrentIndex(2);
        EXPECT_TRUE(h.chart->reading());
        Drawn(h);
        EXPECT_EQ(h.chart->drawings(), before + 1);
        EXPECT_EQ(h.chart->rowCount(), 1);
        EXPECT_EQ(h.chart->view->data().rows, 1);
        EXPECT_EQ(h.chart->view->drawnPoints(), 1);
        EXPECT_EQ(h.chart->describe(0),
                  h.chart->view->describePointAt(QStringLiteral("W"), 2,
                                                 FixedRows()[5].takenAt.toMSecsSinceEpoch(), 5.0));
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
        h.chartButton->click();
        h.colourCombo->setCurrentIndex(1);
        h.close();
        Drawn(h);
        h.show();
        Drawn(h);
        EXPECT_EQ(h.chart->rowCount(), 4000);
        h.colourCombo->setCurrentIndex(0);
        h.verdictCombo->setCurrentIndex(2);
        ASSERT_TRUE(h.chart->reading());
        h.close();
    }
    StopProgram();
    StartProgramWithoutTimers();
    HistoryWindow& h = History();
    h.chartButton->click();
    Drawn(h);
    EXPECT_EQ(h.chart->rowCount(), 20000);
    EXPECT_EQ(h.chart->view->data().rows, 20000);
}

// The shown charts pixel for pixel as kept, in the window's first size.
TEST_F(HistoryChartTest, RendersAsKept) {
    Keep(FixedRows());
    HistoryWindow& h = History();
    h.setKnownPassLimits([] {
        return std::map<QString, report::PassLimit>{{QStringLiteral("白色"), {800, 300}}};
    });
    h.show();
    h.chartButton->click();
    Drawn(h);
    h.chart->view->redraw();
    QCoreApplication::processEvents();
    ExpectSameAsReference(h.chart->view->grab().toImage(),
                          QStringLiteral("app/references/history-chart.png"));
    EXPECT_TRUE(h.grab().toImage().save(TestOutputQDir() + "/history-window-chart.png"));
}

}  // namespace
