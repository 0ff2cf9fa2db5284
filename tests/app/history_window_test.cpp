// The history window over the window's own store: its filters as a table of cases, the counts,
// 100 000 rows opened and filtered, and what it does with the selected rows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "app/history_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/save_outcome.h"
#include "platform/worker.h"
#include "store/result_store.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/folder_fixture.h"
#include "tests/app_support/history_controls.h"
#include "tests/app_support/pdf_text.h"
#include "tests/support/export_targets.h"
#include "tests/support/test_output_qt.h"
#include "tests/support/working_dir.h"

// Failures name the texts, not their bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Filling 100 000 rows takes over a minute on two busy cores under AddressSanitizer; this only
// bounds the wait for the disk.
constexpr int kWaitMs = 240000;

// `retrieved` goes into the row twice, as its source and as a flag of its own. The time is 10:00
// local on `day`, kept as UTC beside that day's local offset, so the offset follows the machine's
// time zone.
store::StoredRow Row(int sequence, const QString& listedPlate, char colour, int tenths, int verdict,
                     bool retrieved, const QDate& day) {
    store::StoredRow row =
        store::NewRow(retrieved ? store::Source::kRetrieval : store::Source::kDetection, retrieved,
                      sequence, listedPlate, QString(QLatin1Char(colour)), tenths, verdict);
    // The sequence number serves as the seconds, so rows of one day sort by it. QTime takes
    // seconds from 0 to 59, hence the remainder: sequence 61 lands on 10:00:01 again, the same
    // time as sequence 1.
    row.takenAt = QDateTime(day, QTime(10, 0, sequence % 60)).toUTC();
    row.utcOffset = QDateTime(day, QTime(10, 0)).offsetFromUtc();
    return row;
}

class HistoryWindowTest : public FolderFixture {
  protected:
    // A table can select just the rows its model has reported so far, and this model hands them
    // out in pages. The pages are therefore fetched to the end before selectAll(); without that, a
    // long result would be selected in part.
    void SelectAll(HistoryWindow& h) {
        while (h.model().canFetchMore({})) h.model().fetchMore({});
        TableOf(h).selectAll();
    }
};

// Two of the six rows fall on each of these days, and kDay2 is the one the date filters use as
// their bound.
const QDate kDay1(2026, 3, 1);
const QDate kDay2(2026, 3, 2);
const QDate kDay3(2026, 3, 5);

// The expected numbers of the filter table are worked out from these rows. Verdict 1 (pass) is on
// rows 1, 4 and 5, verdict 2 (fail) on rows 2 and 6, verdict 3 (borderline) on row 3. Rows 4 and 5
// are the retrieved ones; rows 5 and 6 name no sheeting. A change to one row means recounting the
// cases.
std::vector<store::StoredRow> SixRows() {
    return {Row(1, QStringLiteral("京A1 反光标识"), 'W', 1234, 1, false, kDay1),
            Row(2, QStringLiteral("京A1 尾板"), 'R', 42, 2, false, kDay1),
            Row(3, QStringLiteral("京B2 反光标识"), 'Y', 400, 3, false, kDay2),
            Row(4, QStringLiteral("G15 尾板"), 'W', 100, 1, true, kDay2),
            Row(5, QStringLiteral("长安 街"), 'L', 90, 1, true, kDay3),
            Row(6, QStringLiteral("京A1"), 'W', 5, 2, false, kDay3)};
}

TEST_F(HistoryWindowTest, EachFilterShowsItsRowsAndTheirCounts) {
    Keep(SixRows());
    HistoryWindow& h = History();
    EXPECT_EQ(h.model().CurrentCounts().rows, 6);
    const struct {
        const char* what;
        // Changes the controls as an operator would and leaves the query to the applyFilter() call
        // in the loop.
        std::function<void(HistoryWindow&)> set;
        qint64 rows, pass;
        // nullptr skips the check of the label's text; the row and pass counts are compared in any
        // case.
        const char* shown;  // the counts line
    } cases[] = {
        {"everything", [](HistoryWindow&) {}, 6, 3,
         "共 6 条　合格 3　不合格 2　临界状态 1　合格率 50.0%"},
        {"from the second day",
         [](HistoryWindow& w) {
             // Rows 3 and 4 of the bound's own day count as well as rows 5 and 6, which makes 4;
             // of these, rows 4 and 5 pass.
             Find<QCheckBox>(w, "historyFromCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyFromEdit")->setDate(kDay2);
         },
         4, 2, nullptr},
        {"up to the second day",
         [](HistoryWindow& w) {
             // The upper bound takes in its whole day: rows 1 to 4 remain although rows 3 and 4
             // were taken at 10:00, well after midnight. Rows 1 and 4 pass.
             Find<QCheckBox>(w, "historyToCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyToEdit")->setDate(kDay2);
         },
         4, 2, nullptr},
        {"one day",
         [](HistoryWindow& w) {
             // Equal bounds mean that one day, not an empty range: rows 3 and 4 remain, and row 4
             // passes.
             Find<QCheckBox>(w, "historyFromCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyFromEdit")->setDate(kDay2);
             Find<QCheckBox>(w, "historyToCheck")->setChecked(true);
             Find<QDateEdit>(w, "historyToEdit")->setDate(kDay2);
         },
         2, 1, nullptr},
        {"plate text",
         [](HistoryWindow& w) {
             // Matches rows 1, 2 and 6, whether or not a sheeting follows the plate. One of the
             // three passes, which gives the 33.3% of the counts line.
             Find<QLineEdit>(w, "historyTextEdit")->setText(QStringLiteral("京A1"));
         },
         3, 1, "共 3 条　合格 1　不合格 2　临界状态 0　合格率 33.3%"},
        {"road text with a space",
         [](HistoryWindow& w) {
             // The text starts in the middle of what row 5 holds and includes its space, so the
             // match is neither tied to the beginning nor upset by the blank.
             Find<QLineEdit>(w, "historyTextEdit")->setText(QStringLiteral("安 街"));
         },
         1, 1, nullptr},
        {"colour",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyColourCombo")->setCurrentIndex(1); }, 3,
         2, nullptr},
        {"verdict",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyVerdictCombo")->setCurrentIndex(2); }, 2,
         0, nullptr},
        {"sheeting",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historySheetingCombo")->setCurrentIndex(2); },
         2, 1, nullptr},
        {"no sheeting",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historySheetingCombo")->setCurrentIndex(3); },
         2, 1, nullptr},
        {"detection only",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyKindCombo")->setCurrentIndex(1); }, 4, 1,
         nullptr},
        {"retrieved only",
         [](HistoryWindow& w) { Find<QComboBox>(w, "historyKindCombo")->setCurrentIndex(2); }, 2, 2,
         nullptr},
        {"white detection rows that pass",
         [](HistoryWindow& w) {
             // The three conditions must hold together. White leaves rows 1, 4 and 6; detection
             // drops row 4, which was retrieved; the pass verdict drops row 6. Row 1 remains.
             Find<QComboBox>(w, "historyColourCombo")->setCurrentIndex(1);
             Find<QComboBox>(w, "historyKindCombo")->setCurrentIndex(1);
             Find<QComboBox>(w, "historyVerdictCombo")->setCurrentIndex(1);
         },
         1, 1, nullptr},
        {"nothing",
         [](HistoryWindow& w) {
             // No plate holds this text. The rate of an empty result must read 0.0%, not the
             // outcome of a division by zero.
             Find<QLineEdit>(w, "historyTextEdit")->setText(QStringLiteral("沪"));
         },
         0, 0, "共 0 条　合格 0　不合格 0　临界状态 0　合格率 0.0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One window serves the whole table of cases, so the controls go back to no restriction
        // first; otherwise a case would inherit the filter before it. The date edits keep their
        // last date, which has no effect while their boxes are unchecked.
        Find<QCheckBox>(h, "historyFromCheck")->setChecked(false);
        Find<QCheckBox>(h, "historyToCheck")->setChecked(false);
        Find<QLineEdit>(h, "historyTextEdit")->clear();
        // Index 0 is the entry that restricts nothing, as the "everything" case shows: it touches
        // no control and expects 6 rows.
        for (QComboBox* combo :
             {Find<QComboBox>(h, "historyColourCombo"), Find<QComboBox>(h, "historyVerdictCombo"),
              Find<QComboBox>(h, "historySheetingCombo"), Find<QComboBox>(h, "historyKindCombo")})
            combo->setCurrentIndex(0);
        c.set(h);
        h.applyFilter();
        EXPECT_EQ(h.model().CurrentCounts().rows, c.rows);
        EXPECT_EQ(h.model().CurrentCounts().pass, c.pass);
        // rowCount() is what the model has fetched, CurrentCounts() what the filter matches. With
        // at most six rows the two agree; in the test with 100 000 rows they must not.
        EXPECT_EQ(h.model().rowCount(), c.rows);
        if (c.shown) {
            EXPECT_EQ(Find<QLabel>(h, "historyCountsLabel")->text(), QString::fromUtf8(c.shown));
        }
    }
}

// The steps build on one another: the rows saved here are the ones listed later, and the second
// and third listing depend on what the first put in the list.
TEST_F(HistoryWindowTest, SelectedRowsAreExportedSavedReportedAndListedAgain) {
    Keep(SixRows());
    HistoryWindow& h = History();
    h.show();
    Find<QLineEdit>(h, "historyTextEdit")->setText(QStringLiteral("京A1"));
    h.applyFilter();
    ASSERT_EQ(h.model().rowCount(), 3);
    SelectAll(h);
    ASSERT_EQ(h.selectedRows().size(), 3u);
    EXPECT_TRUE(h.grab().toImage().save(TestOutputQDir() + "/history-window.png"));

    const QString csv = QString::fromStdString(cwd_.File("history.csv"));
    ASSERT_TRUE(h.exportCsv(csv));
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csvBytes = csvFile.readAll();
    EXPECT_TRUE(csvBytes.startsWith("\xEF\xBB\xBFid,taken_at,utc_offset,source"));
    const QString csvText = QString::fromUtf8(csvBytes);
    // One line end for the header and one for each of the three rows, so the last row is
    // terminated too.
    EXPECT_EQ(csvText.count(QStringLiteral("\r\n")), 4);
    // The commas on both sides show that the plate has a field to itself: rows 1 and 2 were listed
    // with a sheeting after the plate, and it must not appear in this field.
    EXPECT_EQ(csvText.count(QStringLiteral(",京A1,")), 3) << csvText.toStdString();

    const QString pdf = QString::fromStdString(cwd_.File("inspection.pdf"));
    ASSERT_TRUE(h.writeReport(pdf));
    if (CanReadPdfs()) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        EXPECT_TRUE(
            QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("京A1")));
    }

    ClearMessages();
    h.saveSelected();
    WaitForSave();
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().last().startsWith(QStringLiteral("保存完成")));
    EXPECT_FALSE(QDir(QString::fromStdString(cwd_.Path()))
                     .entryList({QStringLiteral("*.txt")}, QDir::Files)
                     .isEmpty());
    store::ResultStore& s = App().resultStore();
    // What is durable now plus what is still pending covers all the store has been given so far,
    // the marks of this save included. Refreshing before that point could still read the old
    // state.
    ASSERT_TRUE(s.WaitDurable(s.Durable() + s.Pending(), kWaitMs));
    h.refresh();
    for (int r = 0; r < h.model().rowCount(); ++r)
        EXPECT_EQ(h.model().RowAt(r).state, store::State::kSaved);

    SelectAll(h);
    h.listSelected();
    // The filter left rows 1, 2 and 6, so these three now stand in the main window's list.
    ASSERT_EQ(Rows(), 3);
    // In the order they were listed, whatever the table shows first, numbered as the list
    // counts; once only, and the operator is told.
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("京A1 反光标识"));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("3"));
    // Row 6 is of the latest day and so stands first in the history table, yet it was listed last
    // and gets number 3 here.
    EXPECT_EQ(Cell(2, 1), QStringLiteral("京A1"));
    ClearMessages();
    h.listSelected();
    EXPECT_EQ(Rows(), 3);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages().last(), QStringLiteral("所选的 3 条记录都已在列表中，未重复载入"));

    // Some listed already, some not: the others go on after the list's last number.
    Find<QLineEdit>(h, "historyTextEdit")->clear();
    // With the filter gone all six rows are selected. Rows 1, 2 and 6 are in the list already;
    // rows 3, 4 and 5 are added and become numbers 4, 5 and 6.
    h.applyFilter();
    SelectAll(h);
    ClearMessages();
    h.listSelected();
    ASSERT_EQ(Rows(), 6);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages().last(), QStringLiteral("已载入 3 条；另有 3 条已在列表中，未重复载入"));
    EXPECT_EQ(Cell(3, 0), QStringLiteral("4"));
    EXPECT_EQ(Cell(5, 0), QStringLiteral("6"));
    EXPECT_EQ(Cell(5, 1), QStringLiteral("长安 街"));
}

TEST_F(HistoryWindowTest, AHundredThousandRowsOpenAndFilter) {
    constexpr int kRows = 100000;
    std::vector<store::StoredRow> rows;
    rows.reserve(kRows);
    // The fields are remainders of i, so that expected counts can be computed without the store.
    // For i = 7: plate 京A7 尾板, colour R, 7 tenths, verdict 2, a detection row, taken on 8 March.
    for (int i = 0; i < kRows; ++i)
        rows.push_back(
            Row(i + 1, QStringLiteral("京A%1 %2").arg(i % 1000).arg(i % 2 ? "尾板" : "反光标识"),
                "WRYLGH"[i % 6], i % 3000, 1 + i % 3, i % 10 == 0, kDay1.addDays(i % 28)));
    Keep(rows);
    QElapsedTimer timer;
    timer.start();
    HistoryWindow& h = History();
    h.show();
    // Lets the window handle its pending show and paint events, so that their cost is part of the
    // time measured.
    QCoreApplication::processEvents();
    // restart() returns the time elapsed and begins the next measurement at once, so the three
    // stretches follow each other without a gap.
    const qint64 opened = timer.restart();
    EXPECT_EQ(h.model().CurrentCounts().rows, kRows);
    EXPECT_LT(h.model().rowCount(), kRows);  // fetched as it scrolls
    Find<QLineEdit>(h, "historyTextEdit")->setText(QStringLiteral("京A7"));
    Find<QComboBox>(h, "historyVerdictCombo")->setCurrentIndex(1);
    h.applyFilter();
    QCoreApplication::processEvents();
    const qint64 filtered = timer.restart();
    // Repeats the filter's two conditions on i. The numbers 7, 70 to 79 and 700 to 799 begin with
    // 7, 111 in every thousand and 11 100 rows altogether; verdict 1 belongs to i % 3 == 0, which
    // leaves 3699.
    qint64 expected = 0;
    for (int i = 0; i < kRows; ++i)
        if (QString::number(i % 1000).startsWith(u'7') && i % 3 == 0) ++expected;
    EXPECT_EQ(h.model().CurrentCounts().rows, expected);
    TableOf(h).sortByColumn(store::HistoryModel::kValueColumn, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    const qint64 sorted = timer.restart();
    // The times are printed and not checked, since they depend on the machine and its load.
    std::fprintf(stderr,
                 "history of %d rows: opened in %lld ms, filtered in %lld ms, sorted in %lld ms\n",
                 kRows, static_cast<long long>(opened), static_cast<long long>(filtered),
                 static_cast<long long>(sorted));
    EXPECT_TRUE(h.grab().toImage().save(TestOutputQDir() + "/history-window-100000.png"));
}

// 导出 CSV and 检测报告 pointed at every kind of target: a device or FIFO is written into and
// stays what it was, an earlier file is kept when the export fails, and the box says why.
TEST_F(HistoryWindowTest, ExportsNeverReplaceWhatTheyArePointedAt) {
    Keep(SixRows());
    HistoryWindow& h = History();
    h.show();
    SelectAll(h);
    ASSERT_EQ(h.selectedRows().size(), 6u);
    ScopedTempDir folder("keltavo-window-targets");
    ExportTargets targets(folder.Path());
    for (const std::string& skipped : targets.Skipped())
        std::printf("[ skipped ] %s\n", skipped.c_str());
    const struct {
        const char* what;
        // A pointer to the member function lets both exports run through the same loop and the
        // same checks.
        bool (HistoryWindow::*write)(const QString&);
        QString failed;  // the box's message when it fails
        size_t least;
    } exports[] = {
        {"导出 CSV", &HistoryWindow::exportCsv, QStringLiteral("导出失败"), 200},
        {"检测报告", &HistoryWindow::writeReport, QStringLiteral("检测报告保存失败"), 1000}};
    for (const auto& e : exports) {
        for (const ExportTarget& target : targets.All()) {
            SCOPED_TRACE(std::string(e.what) + ": " + target.what);
            ClearMessages();
            // Some targets may rightly refuse the export, so the result is not asserted here; it
            // goes to Check together with the target, and it decides which message is expected
            // below.
            const bool written = (h.*e.write)(QString::fromStdString(target.path));
            targets.Check(target, written, e.least);
            // Success and failure alike show exactly one message. The text is attached because a
            // second box would otherwise be hard to trace.
            ASSERT_EQ(Messages().size(), 1) << Messages().join(u'|').toStdString();
            const QString said = Messages().first();
            if (written) {
                EXPECT_FALSE(said.startsWith(e.failed)) << said.toStdString();
            } else {
                EXPECT_TRUE(said.startsWith(e.failed)) << said.toStdString();
                ASSERT_EQ(MessageDetails().size(), 1);
                EXPECT_TRUE(MessageDetails().first().contains(QStringLiteral("原因：")))
                    << MessageDetails().first().toStdString();
            }
        }
    }
    // Comes after both exports have gone through all targets, so damage done by any of them would
    // show here.
    ExpectSystemDevicesIntact();

    // The box as a person sees it, for a FIFO nobody reads.
    const std::string fifo = folder.File("fifo-nobody");
    ClearMessages();
    // With nobody reading the FIFO the export has to come back with false; waiting for a reader
    // would hang the window. The name relies on `targets` having put that FIFO into the folder.
    ASSERT_FALSE(h.exportCsv(QString::fromStdString(fifo)));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(MessageDetails().first().contains(QStringLiteral("原因：没有程序在读取这个管道")))
        << MessageDetails().first().toStdString();
    // Builds the box directly from the same title and reason, because the export's own message is
    // collected by the fixture. It is there for the picture; its layout is not checked.
    const auto box = platform::MakeSaveOutcomeBox(QStringLiteral("导出失败"),
                                                  QString::fromStdString(folder.Path()), {}, true,
                                                  QStringLiteral("没有程序在读取这个管道"));
    box->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->grab().toImage().save(TestOutputQDir() + "/history-export-fifo-box.png"));
}

// Rear plates in blocks of ten that share one time to the millisecond, as a retrieval's rows do:
// "<prefix>0001" on, listed in that order, each block a second after the one before.
std::vector<store::StoredRow> Blocks(const QString& prefix, int count) {
    std::vector<store::StoredRow> rows;
    for (int i = 0; i < count; ++i) {
        store::StoredRow row =
            Row(i + 1, prefix + QStringLiteral("%1 尾板").arg(i + 1, 4, 10, QChar('0')), 'W',
                100 + i, 1, true, kDay1);
        // Replaces the time Row() set. The integer division makes the blocks: i = 0 to 9 give
        // 10:00:00.123, i = 10 to 19 give 10:00:01.123, and 3000 rows end at 10:04:59.123.
        row.takenAt = QDateTime(kDay1, QTime(10, 0)).addSecs(i / 10).addMSecs(123).toUTC();
        rows.push_back(row);
    }
    return rows;
}

// `rows` as the table shows them first: newest time first, rows of one time in the order they
// were listed.
std::vector<store::StoredRow> NewestFirst(std::vector<store::StoredRow> rows) {
    // The sort must be stable, as std::sort may shuffle rows of equal time. Twenty rows come out
    // as 0011 to 0020, then 0001 to 0010: the blocks are reversed, their insides are not.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.takenAt > b.takenAt; });
    return rows;
}

QStringList PlatesOf(const std::vector<store::StoredRow>& rows) {
    QStringList plates;
    for (const store::StoredRow& row : rows) plates << row.plate;
    return plates;
}

QStringList CsvPlates(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // A plain split that knows nothing of quoting: it holds as long as no field up to the plate,
    // the seventh, contains a comma or a line break. The line end after the last row leaves an
    // empty piece, which is skipped below.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeFirst();  // the header
    QStringList plates;
    for (const QString& line : lines)
        if (!line.isEmpty()) plates << line.split(u',').value(6);
    return plates;
}

// Every text record in `folder`, in name order (time order), line by line: the plate field.
QStringList RecordPlates(const QString& folder) {
    QStringList plates;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The plate is the second tab-separated field up to its first space. Reading it as Latin-1
        // is enough for the ASCII plates of Blocks(); a Chinese plate would come out garbled.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                plates << QString::fromLatin1(line.split('\t').value(1).split(' ').value(0));
    }
    return plates;
}

// Whether `words` stand in `text` in this order, each a word of its own.
bool InOrder(const QString& text, const QStringList& words) {
    const QStringList tokens =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The position moves forward and is not reset between words, so one pass over the text is
    // enough. In "B A" the words A, B fail: after A nothing is left to search.
    qsizetype at = 0;
    for (const QString& word : words) {
        while (at < tokens.size() && tokens[at] != word) ++at;
        if (at == tokens.size()) return false;
        // Steps past the token just matched, so a word asked for twice must also stand there
        // twice.
        ++at;
    }
    return true;
}

TEST_F(HistoryWindowTest, SelectAllTakesEveryRowOfTheFilterInTheOrderShown) {
    const struct {
        const char* prefix;
        int rows;
    } cases[] = {{"TA", 10}, {"TB", 300}, {"TC", 3000}};
    std::vector<store::StoredRow> all;
    for (const auto& c : cases) {
        const std::vector<store::StoredRow> rows = Blocks(QString::fromLatin1(c.prefix), c.rows);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    // The three groups are stored together, with the same times and the same sequence numbers 1
    // onward, so the prefix in the filter is what keeps them apart.
    Keep(all);
    HistoryWindow& h = History();
    h.show();
    const QString folder = QString::fromStdString(cwd_.Path());
    const bool canReadPdfs = CanReadPdfs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const QString prefix = QString::fromLatin1(c.prefix);
        std::vector<store::StoredRow> rows = Blocks(prefix, c.rows);
        const std::vector<store::StoredRow> newest = NewestFirst(rows);
        const QStringList shown = PlatesOf(newest);
        const QStringList listed = PlatesOf(rows);

        Find<QLineEdit>(h, "historyTextEdit")->setText(prefix);
        h.applyFilter();
        ASSERT_EQ(h.model().CurrentCounts().rows, c.rows);
        QStringList inTable;
        for (int r = 0; r < h.model().rowCount(); ++r)
            inTable
                << h.model().data(h.model().index(r, store::HistoryModel::kPlateColumn)).toString();
        // The model may hold just its first page at this point, so the comparison is with as many
        // plates from the start of the expected order.
        EXPECT_EQ(inTable, shown.mid(0, inTable.size()));
        // A row clicked, then Ctrl+A: only the first page is fetched.
        TableOf(h).setCurrentIndex(h.model().index(0, 0));
        // The real key press is used instead of SelectAll(), which would fetch all pages first and
        // so hide whether the window covers the rows not yet fetched.
        QTest::keyClick(&TableOf(h), Qt::Key_A, Qt::ControlModifier);
        // A result longer than one page must be marked as selected in full; for one that fits into
        // a page, an ordinary selection of its rows does as well.
        ASSERT_TRUE(h.everyRowSelected() || c.rows <= store::HistoryModel::kPageSize);
        EXPECT_TRUE(h.grab().toImage().save(
            TestOutputQDir() + QStringLiteral("/history-select-all-%1.png").arg(prefix)));

        ClearMessages();
        const QString csv = folder + QStringLiteral("/%1.csv").arg(prefix);
        ASSERT_TRUE(h.exportCsv(csv));
        EXPECT_EQ(Messages().last(), QStringLiteral("已导出 %1 条").arg(c.rows));
        EXPECT_EQ(CsvPlates(csv), shown);

        const QString pdf = folder + QStringLiteral("/%1.pdf").arg(prefix);
        ASSERT_TRUE(h.writeReport(pdf));
        EXPECT_EQ(Messages().last(), QStringLiteral("检测报告已保存"));
        if (canReadPdfs) {
            const QString words = PdfText(pdf, false);
            EXPECT_TRUE(words.contains(QStringLiteral("合计：%1 行").arg(c.rows)));
            EXPECT_TRUE(InOrder(words, shown));
        }
        // The count of PDF files after the save takes in the whole folder, so this report must be
        // gone before then.
        QFile::remove(pdf);

        h.saveSelected();
        WaitForSave();
        EXPECT_EQ(RecordPlates(folder), shown);
        // The save's own PDF reports too: one for each plate (here each row has its own), each
        // named after its plate and holding its value (in full-width digits).
        const QStringList saved = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        EXPECT_EQ(saved.size(), c.rows);
        // Opening a PDF for each row is kept to the group of 10; for 300 and 3000 rows the number
        // of files is checked.
        if (canReadPdfs && c.rows <= 10) {
            for (const store::StoredRow& row : rows) {
                // The underscore ends the plate in the file name, so a plate cannot match a file
                // whose plate merely begins the same way.
                const QString plate = row.plate.section(u' ', 0, 0) + u'_';
                const auto name = std::find_if(saved.begin(), saved.end(), [&](const QString& n) {
                    return n.startsWith(plate);
                });
                ASSERT_NE(name, saved.end()) << plate.toStdString();
                // The compatibility normalisation turns full-width digits into plain ones, the
                // form in which valueText() is searched for.
                const QString words =
                    PdfText(folder + u'/' + *name, false).normalized(QString::NormalizationForm_KC);
                EXPECT_TRUE(InOrder(words, {row.ToResultRow().valueText()})) << plate.toStdString();
            }
        }
        // RecordPlates() and the PDF count read the whole folder, so the next group must find none
        // of these files there.
        for (const QString& name : QDir(folder).entryList(
                 {QStringLiteral("*.txt"), QStringLiteral("*.pdf")}, QDir::Files))
            QFile::remove(folder + u'/' + name);

        // Back into the list as they were listed, numbered on after what it holds.
        const int before = Rows();
        // The list grows from group to group: it holds 0 rows before TA, 10 before TB and 310
        // before TC, so TC is numbered from 311 to 3310.
        const int lastNumber = before == 0 ? 0 : Cell(before - 1, 0).toInt();
        h.listSelected();
        ASSERT_EQ(Rows(), before + c.rows);
        QStringList back;
        for (int r = before; r < Rows(); ++r) {
            back << Cell(r, 1).section(u' ', 0, 0);
            // Stops at the first wrong number, as one shift would otherwise be reported for each
            // row after it. `back` is then too short, so the comparison below may fail as well.
            if (Cell(r, 0) != QString::number(lastNumber + 1 + r - before)) {
                ADD_FAILURE() << "row " << r << " numbered " << Cell(r, 0).toStdString();
                break;
            }
        }
        EXPECT_EQ(back, listed);
        // The store keeps the numbers the list gave, so that a restore after a crash finds the
        // list as it was.
        store::ResultStore& s = App().resultStore();
        ASSERT_TRUE(s.WaitDurable(s.Durable() + s.Pending(), kWaitMs));
        // Reads the store's file through a History of its own, hence the wait for the disk before
        // it. Sorting by sequence in ascending order puts the lowest number in front().
        const std::vector<store::StoredRow> stored =
            store::History(s.Path()).All({.text = prefix}, {store::SortColumn::kSequence, false});
        ASSERT_EQ(static_cast<int>(stored.size()), c.rows);
        // Blocks() numbered each group from 1; the store must now hold the list's numbers instead,
        // 11 to 310 for TB.
        EXPECT_EQ(stored.front().sequence, lastNumber + 1);
        EXPECT_EQ(stored.back().sequence, lastNumber + c.rows);
        QStringList byNumber;
        for (const store::StoredRow& row : stored) byNumber << row.plate;
        EXPECT_EQ(byNumber, listed);
    }
    Window().show();
    EXPECT_TRUE(Window().grab().toImage().save(TestOutputQDir() + "/history-listed-back.png"));
}

TEST_F(HistoryWindowTest, AnExportOfEveryRowThatCannotBeReadSaysSoAndLeavesNoFile) {
    Keep(Blocks(QStringLiteral("TD"), 600));
    HistoryWindow& h = History();
    h.show();
    QTest::keyClick(&TableOf(h), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(h.everyRowSelected());
    // The file turns into something that is no database between the selection and the export.
    const QString storePath = App().resultStore().Path();
    {
        // ReadWrite does not truncate, so the first 8192 bytes are overwritten in place, the
        // file's header among them. The inner block closes the file, which flushes the bytes
        // before the export runs.
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(8192, 'x'));
    }
    // The write-ahead log can hold newer copies of pages, from which the overwritten ones might
    // still be read.
    QFile::remove(storePath + QStringLiteral("-wal"));
    ClearMessages();
    const QString csv = QString::fromStdString(cwd_.File("every.csv"));
    EXPECT_FALSE(h.exportCsv(csv));
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().last(), QStringLiteral("导出失败"));
    // The failure comes while rows are being read, so a file begun for the export must not stay
    // behind half filled.
    EXPECT_FALSE(QFile::exists(csv));
}

TEST_F(HistoryWindowTest, WhatTheStoreCommitsShowsWithoutRefreshAndKeepsTheSelection) {
    Keep(SixRows());
    HistoryWindow& h = History();
    h.show();
    ASSERT_EQ(h.model().rowCount(), 6);
    TableOf(h).selectRow(1);
    // The id is remembered because the row number will change: the row added below is the newest,
    // goes to the top and moves this one from 1 to 2.
    const QUuid picked = h.model().RowAt(1).id;
    ASSERT_EQ(h.model().RowAt(1).state, store::State::kListed);

    // As 数据保存 in the main window marks them, and a row listed since.
    store::ResultStore& s = App().resultStore();
    std::vector<QUuid> ids;
    for (int r = 0; r < 6; ++r) ids.push_back(h.model().RowAt(r).id);
    // Not waited for by itself; the wait below is for the row listed after it. The count of six
    // saved rows therefore relies on the marks being shown no later than the seventh row.
    s.MarkSaved(ids, {QStringLiteral("/tmp/2026_03_05_10-00-00.txt")});
    ASSERT_TRUE(
        s.WaitDurable(s.List(Row(7, QStringLiteral("京C3"), 'W', 50, 1, false, kDay3)), kWaitMs));
    QElapsedTimer waited;
    waited.start();
    // refresh() is deliberately not called. Running the event loop gives the window the chance to
    // take up the commit by itself, for 20 s at most.
    while (h.model().rowCount() != 7 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(h.model().rowCount(), 7);
    int saved = 0;
    for (int r = 0; r < 7; ++r) saved += h.model().RowAt(r).state == store::State::kSaved;
    EXPECT_EQ(saved, 6);
    EXPECT_EQ(Find<QLabel>(h, "historyCountsLabel")->text().left(5), QStringLiteral("共 7 条"));
    const QModelIndexList selected = TableOf(h).selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Compared by id, so a selection that stayed on row number 1 while the rows moved down would
    // fail here.
    EXPECT_EQ(h.model().RowAt(selected.front().row()).id, picked);
    EXPECT_EQ(
        h.model().data(h.model().index(selected.front().row(), store::HistoryModel::kStateColumn)),
        QStringLiteral("已保存"));
}

}  // namespace
