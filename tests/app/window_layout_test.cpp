// The main window made larger than its design, and the result table's columns: dragged by the
// operator, kept in window.ini for the next start, and exactly the design's at first start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QtTest/QTest>

#include <fstream>
#include <map>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/result_table_columns.h"
#include "platform/program_dir.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/test_output_qt.h"

namespace {

using Widths = ResultTableColumns::Widths;

// Every control of the window by its place in the widget tree, and where it stands.
std::map<std::string, std::string> Geometries(QWidget* root) {
    std::map<std::string, std::string> places;
    int n = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const QRect r = w->geometry();
        places[std::to_string(++n) + " " + w->metaObject()->className() + " " +
               w->objectName().toStdString()] =
            std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
            "x" + std::to_string(r.height());
    }
    return places;
}

class WindowLayoutTest : public AppFixture {
  protected:
    QString SettingsPath() const { return platform::WindowSettingsPath(); }
    QHeaderView* Header() { return Find<QTableView>(Window(), "resultTable")->horizontalHeader(); }
    Widths Shown() {
        Widths widths{};
        for (int c = 0; c < ResultTableModel::kColumnCount; ++c)
            widths[static_cast<size_t>(c)] =
                Find<QTableView>(Window(), "resultTable")->columnWidth(c);
        return widths;
    }
    // The design's widths: the headings', the plate column giving up the frame and scroll bar.
    Widths Design() {
        QTableView* table = Find<QTableView>(Window(), "resultTable");
        const int chrome = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
        return {64, 219 - chrome, 70, 85, 99};
    }
    // The operator drags the right edge of `column`'s heading by `dx` pixels.
    void Drag(int column, int dx) {
        QWidget* viewport = Header()->viewport();
        const int edge =
            Header()->sectionViewportPosition(column) + Header()->sectionSize(column) - 1;
        const int y = Header()->height() / 2;
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(viewport, QPoint(edge + dx / 2, y));
        QTest::mouseMove(viewport, QPoint(edge + dx, y));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(edge + dx, y));
    }
    void ShowWindow() {
        Window().show();
        QCoreApplication::processEvents();
    }
    // Makes the client area `extra` larger than the design's, as dragging the window's corner does.
    void Enlarge(QSize extra) {
        Window().resize(Window().size() + extra);
        QCoreApplication::processEvents();
    }
    void WriteSettings(const std::string& contents) {
        std::ofstream(QFile::encodeName(SettingsPath()).toStdString(), std::ios::binary)
            << contents;
    }
};

TEST_F(WindowLayoutTest, TheFirstStartIsTheDesignAndWritesNothing) {
    StartProgram();
    ShowWindow();
    EXPECT_EQ(Window().centralWidget()->size(), QSize(903, 590));
    EXPECT_EQ(Window().centralWidget()->minimumSize(), QSize(903, 590));
    EXPECT_EQ(Find<QTableView>(Window(), "resultTable")->geometry(), QRect(56, 61, 537, 445));
    EXPECT_EQ(Shown(), Design());
    // The columns fill the table exactly: no horizontal scroll bar.
    int sum = 0;
    for (int w : Shown()) sum += w;
    EXPECT_EQ(sum, Find<QTableView>(Window(), "resultTable")->viewport()->width());
    EXPECT_FALSE(Find<QTableView>(Window(), "resultTable")->horizontalScrollBar()->isVisible());
    EXPECT_EQ(Header()->sectionResizeMode(ResultTableModel::kPlate), QHeaderView::Interactive);
    StopProgram();
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing was changed, nothing is kept";
}

// At the size the window opens at, a standard plate with its type, the headings and the widest
// verdict show whole: no cell of theirs is elided.
TEST_F(WindowLayoutTest, AStandardPlateShowsWholeAtTheDefaultSize) {
    StartProgramWithoutTimers();
    ShowWindow();
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A12345"));
    Find<QComboBox>(Window(), "sheetingCombo")->setCurrentIndex(0);
    Click(Window(), "startStopButton");
    Settle();
    Model().PushRawMeasurement({1, 'W', 0x04, 0xD2, 3});
    PollMeasurement();
    Model().PushRawMeasurement({1, 'L', 0x7F, 0xFF, 2});
    PollMeasurement();
    QTableView* table = Find<QTableView>(Window(), "resultTable");
    // What the cells need, as the view itself measures them for a double click on the heading.
    const QAbstractItemView* cells = table;
    ASSERT_EQ(table->model()->rowCount(), 2);
    ASSERT_EQ(table->model()->index(0, ResultTableModel::kPlate).data().toString(),
              QStringLiteral("京A12345 反光标识"));
    QCoreApplication::processEvents();
    for (int c = 0; c < ResultTableModel::kColumnCount; ++c) {
        const QString heading = table->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_LE(cells->sizeHintForColumn(c), table->columnWidth(c)) << heading.toStdString();
        EXPECT_LE(Header()->sectionSizeHint(c), table->columnWidth(c)) << heading.toStdString();
    }
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(
        Window().grab().save(TestOutputQDir() + QStringLiteral("/main-standard-plate.png")));
}

TEST_F(WindowLayoutTest, DraggedWidthsAreKeptForTheNextStartAndNeverInConfigIni) {
    WriteConfigIni("[Config]\r\nCOM=COM1\r\n");
    StartProgram();
    ShowWindow();
    const Widths design = Design();
    Drag(ResultTableModel::kPlate, 60);
    Drag(ResultTableModel::kValue, -40);
    Widths dragged = design;
    dragged[ResultTableModel::kPlate] += 60;
    dragged[ResultTableModel::kValue] -= 40;
    EXPECT_EQ(Shown(), dragged);
    // A road name with its stake, cut at the design's width, is whole now.
    const QString plate = QStringLiteral("京藏高速K1234 反光标识");
    EXPECT_LT(
        Design()[ResultTableModel::kPlate],
        QFontMetrics(Find<QTableView>(Window(), "resultTable")->font()).horizontalAdvance(plate));
    EXPECT_GT(
        dragged[ResultTableModel::kPlate],
        QFontMetrics(Find<QTableView>(Window(), "resultTable")->font()).horizontalAdvance(plate) +
            8);
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京藏高速K1234"));
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    PollMeasurement();
    Click(Window(), "startStopButton");
    EXPECT_EQ(Cell(0, ResultTableModel::kPlate), plate);
    EXPECT_TRUE(
        Window().grab().save(TestOutputQDir() + QStringLiteral("/main-dragged-columns.png")));
    // Wider than the table now: the rest is reached by scrolling, nothing is squeezed.
    EXPECT_EQ(Find<QTableView>(Window(), "resultTable")->horizontalScrollBarPolicy(),
              Qt::ScrollBarAsNeeded);
    // Clearing and a retrieval replace the rows, not the widths.
    Click(Window(), "clearButton");
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Shown(), dragged);

    // Kept once the drag has settled, without waiting for the end of the run.
    const QDeadlineTimer deadline(5000);
    while (!QFile::exists(SettingsPath()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ResultTableColumns::Load(SettingsPath()), dragged);
    StopProgram();
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM1\r\n");

    StartProgram();
    EXPECT_EQ(Shown(), dragged);
}

// A file that is not what the program wrote: the design's widths, no hang on a FIFO, and the
// thing left as it was.
TEST_F(WindowLayoutTest, AnUnusableSettingsFileGivesTheDesignWidths) {
    const struct {
        const char* what;
        std::string contents;
    } cases[] = {
        {"four widths", "[ResultTable]\nColumnWidths=64, 163, 70, 125\n"},
        {"six widths", "[ResultTable]\nColumnWidths=64, 163, 70, 125, 99, 10\n"},
        {"a negative width", "[ResultTable]\nColumnWidths=64, -5, 70, 125, 99\n"},
        {"a huge width", "[ResultTable]\nColumnWidths=64, 99999999, 70, 125, 99\n"},
        {"no number", "[ResultTable]\nColumnWidths=a, b, c, d, e\n"},
        {"binary", std::string("\0\xff\xfe[ResultTable\n=\n", 16)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings(c.contents);
        StartProgram();
        EXPECT_EQ(Shown(), Design());
        StopProgram();
    }
    QFile::remove(SettingsPath());
    ASSERT_EQ(mkfifo(QFile::encodeName(SettingsPath()).constData(), 0600), 0);
    StartProgram();
    EXPECT_EQ(Shown(), Design());
    ShowWindow();
    Drag(ResultTableModel::kPlate, 30);
    StopProgram();  // would block on writing a FIFO
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(SettingsPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(WindowLayoutTest, AnEnlargedWindowGivesTheRoomToThePanelsAndTheTable) {
    StartProgramWithoutTimers();
    ShowWindow();
    Find<QLineEdit>(Window(), "plateEdit")->setText(QStringLiteral("京A12345"));
    for (int i = 0; i < 3; ++i) {
        Click(Window(), "startStopButton");
        Settle();
        Model().Measure('W', 300 + i);
        PollMeasurement();
        Click(Window(), "startStopButton");
    }
    const std::map<std::string, std::string> design = Geometries(&Window());
    const QRect table = Find<QTableView>(Window(), "resultTable")->geometry();
    const QRect save = Find<QPushButton>(Window(), "saveButton")->geometry();
    const QRect start = Find<QPushButton>(Window(), "startStopButton")->geometry();
    const QRect status = Find<QGroupBox>(Window(), "statusBox")->geometry();
    const QRect link = Find<QLabel>(Window(), "linkLabel")->geometry();
    const QRect panelButton = Find<QPushButton>(Window(), "calibrateWhiteButton")->geometry();
    const Widths widths = Shown();

    Enlarge({300, 200});
    EXPECT_EQ(Window().centralWidget()->size(), QSize(1203, 790));
    EXPECT_EQ(Find<QTableView>(Window(), "resultTable")->geometry(),
              table.adjusted(0, 0, 300, 200));
    EXPECT_EQ(Find<QGroupBox>(Window(), "detectionPanel")->size(), QSize(729 + 300, 513 + 200));
    EXPECT_EQ(Find<QGroupBox>(Window(), "calibrationPanel")->size(), QSize(729 + 300, 489 + 200));
    EXPECT_EQ(Find<QGroupBox>(Window(), "passLimitPanel")->size(), QSize(729 + 300, 513 + 200));
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->geometry(), start.translated(300, 0));
    EXPECT_EQ(Find<QPushButton>(Window(), "saveButton")->geometry(), save.translated(300, 200));
    EXPECT_EQ(Find<QGroupBox>(Window(), "statusBox")->geometry(),
              status.adjusted(0, 200, 300, 200));
    EXPECT_EQ(Find<QLabel>(Window(), "linkLabel")->geometry(), link.translated(300, 0));
    EXPECT_EQ(Find<QPushButton>(Window(), "calibrateWhiteButton")->geometry(),
              panelButton.translated(150, 100));
    // The room goes to the plate column; still no horizontal scroll bar.
    Widths wider = widths;
    wider[ResultTableModel::kPlate] += 300;
    EXPECT_EQ(Shown(), wider);
    EXPECT_FALSE(Find<QTableView>(Window(), "resultTable")->horizontalScrollBar()->isVisible());

    const QString dir = TestOutputQDir();
    for (const auto& [show, file] :
         {std::pair{"detectionPanelButton", "main-enlarged-detection.png"},
          std::pair{"calibrationPanelButton", "main-enlarged-calibration.png"},
          std::pair{"passLimitPanelButton", "main-enlarged-pass-limits.png"}}) {
        Click(Window(), show);
        EXPECT_TRUE(Window().grab().save(dir + u'/' + QString::fromLatin1(file)));
    }
    Click(Window(), "detectionPanelButton");

    // Back to the design size: every control where it was.
    Enlarge({-300, -200});
    EXPECT_EQ(Window().centralWidget()->size(), QSize(903, 590));
    EXPECT_EQ(Geometries(&Window()), design);
    EXPECT_EQ(Shown(), widths);
    // Not smaller than the design.
    Enlarge({-100, -100});
    EXPECT_EQ(Window().centralWidget()->size(), QSize(903, 590));

    // A drag at a larger size is kept as it would be at the design size.
    Enlarge({300, 0});
    Drag(ResultTableModel::kPlate, 40);
    Widths kept = widths;
    kept[ResultTableModel::kPlate] += 40;
    EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->columns().widths(), kept);
    Enlarge({-300, 0});
    EXPECT_EQ(Shown(), kept);
}

}  // namespace
