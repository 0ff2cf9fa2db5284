/*
 * Writes reports with report::WritePdfReport, reads them back as the words a PDF reader would
 * show, and compares them with a fixed grid of cells. A test puts its rows and a fixed time into a
 * fresh folder, takes the path that comes back and hands it to Written, which yields the words
 * with their boxes. ExpectHeader and DataRows look cells up by position, and both go through
 * ExpectCell, so text and placement are checked together. Words outside the grid are not looked at
 * there, which is why some tests also compare the total word count.
 */
#include "report/pdf_report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <map>

#include "tests/report/pdf_words.h"
#include "tests/report/test_dir.h"

namespace {

using report::Row;
using report_test::FreshDir;
using report_test::LocalTime;
using report_test::PdfText;
using report_test::ReadPdfText;

// A cell in points, x and y being its lower-left corner. The flag picks which of the two alignment
// rules in ExpectCell applies.
struct Box {
    double x, y, width, height;
    bool centred;
};

// Where a reader finds each header text (x, y, width, height of the stroked cell).
const struct {
    Box box;
    const char* text;  // nullptr: the edit text; "": the date
} kHeader[] = {
    {{100, 780, 70, 20, true}, "车牌号"},    {{170, 780, 135, 20, false}, nullptr},
    {{305, 780, 70, 20, true}, "日期"},      {{375, 780, 135, 20, false}, ""},
    {{100, 760, 205, 20, true}, "反光标识"}, {{305, 760, 205, 20, true}, "尾板"},
    {{100, 740, 70, 20, true}, "序号"},      {{170, 740, 135, 20, true}, "结果"},
    {{305, 740, 70, 20, true}, "序号"},      {{375, 740, 135, 20, true}, "结果"},
};

// Rows count from 1 and go down the page: n = 1 gives y = 720, right below the column titles at
// 740, and n = 37 gives y = 0, the last row above the page's bottom edge. The left pair holds the
// 反光标识 rows, the right one the 尾板 rows.
Box NumberBox(bool left, int n) {
    return {left ? 100.0 : 305.0, 740.0 - 20 * n, 70, 20, true};
}
// Starts where the number cell ends: 100 + 70 = 170 on the left, 305 + 70 = 375 on the right.
// Results are left-aligned, unlike the numbers.
Box ResultBox(bool left, int n) {
    return {left ? 170.0 : 375.0, 740.0 - 20 * n, 135, 20, false};
}

// The text inside a cell, and that it sits where the cell's alignment puts it.
void ExpectCell(const PdfText& pdf, int page, const Box& b, const QString& text) {
    SCOPED_TRACE(QStringLiteral("page %1 cell %2,%3: %4")
                     .arg(page)
                     .arg(b.x)
                     .arg(b.y)
                     .arg(text)
                     .toStdString());
    // A word belongs to a cell by its centre, so one that sticks out over an edge is still
    // returned here and fails the edge checks below.
    const auto words = pdf.WordsIn(page, b.x, b.y, b.width, b.height);
    EXPECT_EQ(pdf.TextIn(page, b.x, b.y, b.width, b.height), text);
    // An empty cell has been compared as text already, and front() and back() below need at least
    // one word.
    if (words.empty()) return;
    // Left-aligned text starts 3 points inside the cell's edge; centred text may use the full
    // width.
    const double textLeft = b.centred ? b.x : b.x + 3;
    for (const auto& w : words) {
        EXPECT_GE(w.left, textLeft - 0.5);
        EXPECT_LE(w.right, b.x + b.width + 0.5);
        EXPECT_GE(w.bottom, b.y - 0.5);
        EXPECT_LE(w.top, b.y + b.height - 4.5);  // 5 points below the cell's top
    }
    if (b.centred) {
        // The words come left to right, so the first one's left and the last one's right edge span
        // the whole text. For the cell at x = 100 and 70 wide, their middle must lie near 135.
        EXPECT_NEAR((words.front().left + words.back().right) / 2, b.x + b.width / 2, 0.6);
    } else {
        EXPECT_NEAR(words.front().left, textLeft, 0.6);
    }
}

void ExpectHeader(const PdfText& pdf, int page, const QString& editText) {
    for (const auto& h : kHeader) {
        // The null test has to come first, since the next one reads the first character.
        const QString text = h.text == nullptr ? editText
                             : *h.text == 0    ? QStringLiteral("2016-05-03")
                                               : QString::fromUtf8(h.text);
        ExpectCell(pdf, page, h.box, text);
    }
}

// The data rows a reader sees on a page: side ('L' / 'R') and n -> (number text, result text).
using Rows = std::map<std::pair<char, int>, std::pair<QString, QString>>;

// Probes all 37 rows of both pairs and keeps a row if either cell has text, so a number without
// its result, or the reverse, shows up as a difference in the caller's map comparison.
Rows DataRows(const PdfText& pdf, int page) {
    Rows rows;
    for (int n = 1; n <= 37; ++n) {
        for (bool left : {true, false}) {
            const Box nb = NumberBox(left, n), rb = ResultBox(left, n);
            const QString number = pdf.TextIn(page, nb.x, nb.y, nb.width, nb.height);
            const QString result = pdf.TextIn(page, rb.x, rb.y, rb.width, rb.height);
            if (!number.isEmpty() || !result.isEmpty()) {
                rows[{left ? 'L' : 'R', n}] = {number, result};
                // The text is compared with what was just read, so these two calls really check
                // only the placement.
                ExpectCell(pdf, page, nb, number);
                ExpectCell(pdf, page, rb, result);
            }
        }
    }
    return rows;
}

// Uses EXPECT because googletest's ASSERT macros need a function that returns void. A failed read
// is therefore reported, yet the caller goes on with whatever words there are.
PdfText Written(const QString& path) {
    PdfText pdf = ReadPdfText(path);
    EXPECT_TRUE(pdf.ok) << pdf.error.toStdString();
    EXPECT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    return pdf;
}

// The row's own number is "1" for each row, so the numbers 1, 2, 3 that tests find in the PDF can
// only come from the report's counting within a pair.
Row R(const char* plate, const char* verdict, const QString& value) {
    return {QStringLiteral("1"),        QString::fromUtf8(plate),
            QStringLiteral("白色"),     value,
            QString::fromUtf8(verdict), {}};
}

TEST(ReportPdf, EmptyListGivesTheHeaderAlone) {
    const QString dir = FreshDir();
    QString path;
    ASSERT_EQ(report::WritePdfReport(QStringLiteral("京A123"), {}, LocalTime(), dir, &path).result,
              report::PdfResult::kSaved);
    EXPECT_EQ(path, dir + QStringLiteral("/京A123_2016-05-03.pdf"));
    const PdfText pdf = Written(path);
    ASSERT_EQ(pdf.PageCount(), 1);
    // A4 is about 841.9 points high.
    EXPECT_NEAR(pdf.pageHeights[0], 842, 1.5);
    ExpectHeader(pdf, 1, QStringLiteral("京A123"));
    // One word for each of the ten header cells, so nothing else was drawn.
    EXPECT_EQ(pdf.words.size(), 10u);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files),
              QStringList{QStringLiteral("京A123_2016-05-03.pdf")});
}

TEST(ReportPdf, RowsGoToTheirPairNumberedApartWithTheResultRule) {
    const QString dir = FreshDir();
    // Each pair counts for itself and a row without a type uses up no number. The second row
    // becomes left 1, the third is dropped, and the fourth becomes left 2. A verdict other than 合格
    // replaces the value with a fixed text, 低于精度范围 on the left and 低于国标初始值 on the right.
    const std::vector<Row> rows = {
        R("京A123 尾板", "合格", "123.4"),
        R("京A123 反光标识", "不合格", "10.0"),
        R("", "合格", "1.0"),  // no type: absent
        R("京B 反光标识", "合格", "56.7"),
        R("京A 123 尾板", "合格", "2.0"),  // a space in the name: the type is what it ends in
        R("京C 尾板", "临界状态", "30.0"),
        R("京D 尾板", "空", "0.0"),
        R("京E 反光标识X", "合格", "7.5"),  // a type that goes on is none: absent
        R("京F 反光", "合格", "3.0"),       // too short for either type: absent
        R("京G 尾", "合格", "4.0"),
        R("京H", "合格", "5.0"),
        R("京I 反光标识", "合格 ", "8.8"),  // the verdict must be "合格" as a whole
    };
    QString path;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("路段一"), rows, LocalTime(), dir, &path).result,
        report::PdfResult::kSaved);
    const PdfText pdf = Written(path);
    ASSERT_EQ(pdf.PageCount(), 1);
    ExpectHeader(pdf, 1, QStringLiteral("路段一"));
    const Rows expected = {
        {{'R', 1}, {QStringLiteral("1"), QStringLiteral("123.4")}},
        {{'L', 1}, {QStringLiteral("1"), QStringLiteral("低于精度范围")}},
        {{'L', 2}, {QStringLiteral("2"), QStringLiteral("56.7")}},
        {{'R', 2}, {QStringLiteral("2"), QStringLiteral("2.0")}},
        {{'R', 3}, {QStringLiteral("3"), QStringLiteral("低于国标初始值")}},
        {{'R', 4}, {QStringLiteral("4"), QStringLiteral("低于国标初始值")}},
        {{'L', 3}, {QStringLiteral("3"), QStringLiteral("低于精度范围")}},
    };
    EXPECT_EQ(DataRows(pdf, 1), expected);
    // Ten header words plus a number and a result for each of the seven rows, 24 in all. A dropped
    // row drawn anywhere outside the grid would raise the count.
    EXPECT_EQ(pdf.words.size(), 10u + 2 * expected.size());
}

TEST(ReportPdf, EmptyEditTextNamesTheReportNull) {
    const QString dir = FreshDir();
    QString path;
    ASSERT_EQ(
        report::WritePdfReport(QString(), {R("A 尾板", "合格", "9.9")}, LocalTime(), dir, &path)
            .result,
        report::PdfResult::kSaved);
    EXPECT_EQ(path, dir + QStringLiteral("/NULL_2016-05-03.pdf"));
    const PdfText pdf = Written(path);
    // NULL goes into the file name only; the header cell stays empty.
    ExpectHeader(pdf, 1, QString());
    EXPECT_EQ(DataRows(pdf, 1), (Rows{{{'R', 1}, {QStringLiteral("1"), QStringLiteral("9.9")}}}));
}

TEST(ReportPdf, PairsPast37RowsGoOnOnFurtherPagesUnderTheSameHeader) {
    const QString dir = FreshDir();
    std::vector<Row> rows;
    for (int i = 1; i <= 40; ++i) {
        rows.push_back(R("京A 反光标识", "合格", QString::number(i) + QStringLiteral(".0")));
        // The two right-hand rows are mixed in early, so a shared row counter would push the left
        // rows out of place.
        if (i <= 2) rows.push_back(R("京A 尾板", "不合格", "1.0"));
    }
    QString path;
    ASSERT_EQ(report::WritePdfReport(QStringLiteral("京A"), rows, LocalTime(), dir, &path).result,
              report::PdfResult::kSaved);
    const PdfText pdf = Written(path);
    ASSERT_EQ(pdf.PageCount(), 2);

    Rows first, second;
    for (int n = 1; n <= 37; ++n) {
        first[{'L', n}] = {QString::number(n), QString::number(n) + QStringLiteral(".0")};
    }
    for (int n = 1; n <= 2; ++n)
        first[{'R', n}] = {QString::number(n), QStringLiteral("低于国标初始值")};
    for (int n = 38; n <= 40; ++n) {
        second[{'L', n - 37}] = {QString::number(n), QString::number(n) + QStringLiteral(".0")};
    }
    for (int page : {1, 2}) ExpectHeader(pdf, page, QStringLiteral("京A"));
    EXPECT_EQ(DataRows(pdf, 1), first);
    EXPECT_EQ(DataRows(pdf, 2), second);
}

TEST(ReportPdf, GbkCharactersBeyondGb2312ComeOutAsTyped) {
    const QString dir = FreshDir();
    // All but 王 lie outside GB2312, so an encoding limited to that set would lose them. No rows
    // are needed, as the text appears in the header.
    const QString names = QStringLiteral("王喆堃镕珺");
    QString path;
    ASSERT_EQ(report::WritePdfReport(names, {}, LocalTime(), dir, &path).result,
              report::PdfResult::kSaved);
    ExpectHeader(Written(path), 1, names);
}

TEST(ReportPdf, NoCellTextVanishes) {
    const QString road = QStringLiteral("京港澳高速公路北京段");
    // The cases go from a text expected at 12.5 points or more, through one that may shrink to 7
    // but must stay whole, to one too long even then, which may be cut.
    const struct {
        QString editText;
        QString value;
        bool whole;      // drawn whole, else a cut start of the text
        double minSize;  // the smallest glyph height expected (font size), roughly
    } cases[] = {
        {QStringLiteral("京A 12345 路段"), QStringLiteral("123.4"), true, 12.5},
        {road + QStringLiteral("K12+300"), QStringLiteral("1234567890123456789012345"), true, 7},
        {road.repeated(6), QStringLiteral("12345678901234567890123456789012345678901234567890"),
         false, 6.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editText.toStdString());
        const QString dir = FreshDir();
        QString path;
        ASSERT_EQ(report::WritePdfReport(c.editText,
                                         {Row{QStringLiteral("1"),
                                              QStringLiteral("x 尾板"),
                                              QStringLiteral("白色"),
                                              c.value,
                                              QStringLiteral("合格"),
                                              {}}},
                                         LocalTime(), dir, &path)
                      .result,
                  report::PdfResult::kSaved);
        const PdfText pdf = Written(path);
        const QString plate = pdf.TextIn(1, 170, 780, 135, 20);
        // The first data row of the right pair, where the 尾板 row below its header lands: 740 - 20
        // = 720.
        const QString result = pdf.TextIn(1, 375, 720, 135, 20);
        if (c.whole) {
            EXPECT_EQ(plate, c.editText);
            EXPECT_EQ(result, c.value);
        } else {
            // An empty text would pass startsWith, so the size checks are what catches a cell that
            // lost its text.
            EXPECT_TRUE(c.editText.startsWith(plate)) << plate.toStdString();
            // 18 * 7 = 126 points fit into 132 and 19 * 7 = 133 do not; one character of slack is
            // allowed.
            EXPECT_GE(plate.size(), 17);  // 132 points hold 18 characters at size 7
            EXPECT_TRUE(c.value.startsWith(result)) << result.toStdString();
            EXPECT_GE(result.size(), 30);
        }
        // Compares the text with itself, which leaves the check that shrunk or cut text keeps
        // inside its cell.
        ExpectCell(pdf, 1, {170, 780, 135, 20, false}, plate);
        ExpectCell(pdf, 1, {375, 720, 135, 20, false}, result);
        for (const auto& w : pdf.words)
            EXPECT_GE(w.top - w.bottom, c.minSize) << w.text.toStdString();
    }
}

TEST(ReportPdf, SlashInThePlateTextStaysInTheFolder) {
    const QString dir = FreshDir();
    QString path;
    ASSERT_EQ(
        report::WritePdfReport(QStringLiteral("../沪A/1"), {}, LocalTime(), dir, &path).result,
        report::PdfResult::kSaved);
    // The dots are replaced as well as the slashes: "../" turns into three underscores and the
    // later "/" into one.
    EXPECT_EQ(path, dir + QStringLiteral("/___沪A_1_2016-05-03.pdf"));
    // Hidden entries are listed too, so a leftover dot file would fail the test.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("___沪A_1_2016-05-03.pdf")});
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/../沪A")));
    ExpectHeader(Written(path), 1, QStringLiteral("../沪A/1"));  // the header shows it as typed
}

// Not a check of pixels: it leaves the first page of a typical report as a picture to look at.
TEST(ReportPdf, TypicalReportRendersToPng) {
    const QString dir = FreshDir();
    std::vector<Row> rows;
    const char* verdicts[] = {"合格", "不合格", "临界状态", "空"};
    // Every third row goes to the right pair, 4 against 8 on the left, and the step of 4 through
    // the verdicts brings each of them up on both sides.
    for (int i = 0; i < 12; ++i) {
        rows.push_back(R(i % 3 ? "京A12345 反光标识" : "京A12345 尾板", verdicts[i % 4],
                         QString::number(100 + i * 7.3, 'f', 1)));
    }
    QString path;
    ASSERT_EQ(report::WritePdfReport(QStringLiteral("京A12345 王喆"), rows, LocalTime(), dir, &path)
                  .result,
              report::PdfResult::kSaved);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1"), path, dir + QStringLiteral("/typical")});
    // A missing pdftoppm fails here, as does one that takes longer than 30 seconds.
    ASSERT_TRUE(render.waitForFinished(30000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    // pdftoppm appends the page number, padded to the digits of the page count. Twelve rows stay
    // on one page, hence "-1".
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/typical-1.png")));
}

}  // namespace
