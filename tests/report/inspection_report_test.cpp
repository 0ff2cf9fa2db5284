// The inspection report as a reader gets it: every plate and row findable as text, summaries,
// page numbers, every font embedded; and pictures of its pages for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "report/inspection_report.h"
#include "tests/report/test_dir.h"
#include "tests/support/test_output.h"

namespace {

using report::InspectionRow;
using report_test::FreshDir;

// Blocks for up to a minute while the tool runs, then returns its standard output read as UTF-8;
// standard error is not part of the result.
QString RunTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode) *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Words as pdftotext reads them, in reading order, whitespace made single spaces.
QString PdfPlainText(const QString& path) {
    // -layout keeps the cells of a table row on one text line, so a check can match neighbouring
    // cells. Spaces and tabs are squeezed but line ends stay, which lets a check ask for a cell at
    // the end of its line.
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), path, QStringLiteral("-")})
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// Plates and verdicts both repeat every 5 rows, so a plate has 18 rows with one and the same
// verdict, while the colours repeat every 6 and give each plate all six. The totals expected by
// the tests follow from these periods and from the 90 rows; change them together.
std::vector<InspectionRow> Rows() {
    const QStringList plates = {QStringLiteral("京A12345"), QStringLiteral("沪B 王喆 运输"),
                                QStringLiteral("G6 京藏高速 K1200+300 下行"), QString(),
                                QStringLiteral("粤C00001")};
    const char* verdicts[] = {"合格", "不合格", "临界状态", "合格", "空"};
    const char* colours[] = {"白色", "红色", "黄色", "蓝色", "绿色", "褐色"};
    std::vector<InspectionRow> rows;
    for (int i = 0; i < 90; ++i) {
        InspectionRow row;
        // 97 seconds apart gives each row a time of its own. The last one, 89 * 97 = 8633 seconds
        // after 08:00, is 10:23:53, so the whole report stays within one day.
        row.takenAt = QDateTime(QDate(2024, 5, 3), QTime(8, 0)).addSecs(97 * i);
        row.sequence = i + 1;
        row.plate = plates[i % plates.size()];
        // The rows left without sheeting are the ones with the road name as plate, index 2. Of the
        // others, odd rows get 尾板 and even rows 反光标识.
        row.sheeting = i % 5 == 2 ? QString() : QString::fromUtf8(i % 2 ? "尾板" : "反光标识");
        row.colour = QString::fromUtf8(colours[i % 6]);
        // Rises from 100.0 in row 0 to 429.3 in row 89, so no two rows share a value.
        row.value = QString::number(100 + i * 3.7, 'f', 1);
        row.verdict = QString::fromUtf8(verdicts[i % 5]);
        // The second half has no device number, so a report of these rows mixes read and unread
        // ones.
        row.deviceNumber = i < 45 ? QStringLiteral("KX20240012") : QString();
        rows.push_back(row);
    }
    return rows;
}

// Both the report's moment and its rows are fixed. Pass limits are left empty here; a test that
// needs them sets passLimits on the result.
report::InspectionReport Report(std::vector<InspectionRow> rows) {
    return {QDateTime(QDate(2024, 5, 3), QTime(17, 30)), std::move(rows), {}};
}

TEST(InspectionReport, EveryPlateAndRowCanBeFoundWithSummariesAndPageNumbers) {
    const QString dir = FreshDir();
    const QString path = dir + QStringLiteral("/检测报告.pdf");
    QString error;
    ASSERT_TRUE(report::WriteInspectionReport(Report(Rows()), path, &error)) << error.toStdString();
    const QString text = PdfPlainText(path);
    for (const QString& plate :
         {QStringLiteral("京A12345"), QStringLiteral("沪B 王喆 运输"),
          QStringLiteral("G6 京藏高速 K1200+300 下行"), QStringLiteral("粤C00001")}) {
        EXPECT_TRUE(text.contains(QStringLiteral("车牌/路名：") + plate)) << plate.toStdString();
    }
    // The empty plate in Rows() still gets a group, headed by a placeholder instead of a blank.
    EXPECT_TRUE(text.contains(QStringLiteral("车牌/路名：（未填写）")));
    // 90 rows, 18 a plate: each plate's rows are 合格 合格 … by i % 5 of its rows.
    EXPECT_EQ(text.count(QStringLiteral("小计：18 行")), 5);
    // The 18 rows with index 0 and the 18 with index 3 in each five are 合格, hence 36, and 36 / 90
    // is 40.0%. The verdict 空 is none of the three named ones and counts under 其他.
    EXPECT_TRUE(
        text.contains(QStringLiteral("合计：90 行，合格 36，不合格 18，临界状态 18，其他 18，"
                                     "合格率 40.0%")))
        << text.toStdString();
    // Finding the unit shows that its superscript signs and digits come out as characters, not
    // just as shapes.
    EXPECT_TRUE(text.contains(QStringLiteral("cd·lx⁻¹·m⁻²"))) << text.left(400).toStdString();
    // Repeats the formulas of Rows(), so both must change together: row 1 is expected at 08:01:37
    // with 103.7. The space after the time asks for another cell on the same line.
    for (int i = 0; i < 90; ++i) {
        const QString time = QDateTime(QDate(2024, 5, 3), QTime(8, 0))
                                 .addSecs(97 * i)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(text.contains(time + QLatin1Char(' '))) << time.toStdString();
        EXPECT_TRUE(text.contains(QString::number(100 + i * 3.7, 'f', 1))) << i;
    }
    const QRegularExpression pageLine(QStringLiteral("第 (\\d+) 页，共 (\\d+) 页"));
    QList<int> pages;
    QString total;
    for (auto it = pageLine.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        pages << match.captured(1).toInt();
        // Overwritten by each footer, so the last page's total is what gets compared with the
        // number of footers found.
        total = match.captured(2);
    }
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(total.toInt(), pages.size());
    for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], i + 1);
    // An exact count, so it also fails if these words turn up in a heading or cell besides the
    // title.
    EXPECT_EQ(text.count(QStringLiteral("检测报告")), pages.size()) << "the title on every page";

    // Every font is embedded. Qt does not tag the names of the subsets it embeds (pdffonts says
    // "sub no"), so the size shows it: the CJK face alone is megabytes whole.
    const QString fonts = RunTool(QStringLiteral("pdffonts"), {path});
    // pdffonts prints two heading lines, the column names and a row of dashes, before the fonts.
    const QStringList lines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QRegularExpression(
            QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))))
            << line.toStdString();
        const QStringList fields =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        ASSERT_GE(fields.size(), 5);
        // Counted from the end because font names and types can contain spaces. A line ending in
        // "yes no yes 12 0" holds embedded, subset, unicode, then the two numbers of the object
        // ID, so the fifth from the end is the embedded column.
        EXPECT_EQ(fields[fields.size() - 5], QStringLiteral("yes"))
            << "embedded: " << line.toStdString();
    }
    EXPECT_LT(QFileInfo(path).size(), 400 * 1024);

    // Pictures of the first and last page for a person to look at.
    int exit = -1;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"), path,
             dir + QStringLiteral("/inspection")},
            &exit);
    EXPECT_EQ(exit, 0);
    // pdftoppm pads page numbers to the width of the page count, so this name holds for reports of
    // up to nine pages; from ten on it would be inspection-01.png.
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/inspection-1.png")));
}

// The sequence doubles as the seconds of the time, so it must stay below 60 or the time is
// invalid. Plate, sheeting and value are the same in each row, which leaves colour, verdict and
// device number to tell the cases apart.
InspectionRow Measured(int sequence, const char* colour, const char* verdict,
                       const QString& deviceNumber) {
    InspectionRow row;
    row.takenAt = QDateTime(QDate(2024, 5, 3), QTime(9, 0, sequence));
    row.sequence = sequence;
    row.plate = QStringLiteral("京A 9512");
    row.sheeting = QStringLiteral("尾板");
    row.colour = QString::fromUtf8(colour);
    row.value = QStringLiteral("123.4");
    row.verdict = QString::fromUtf8(verdict);
    row.deviceNumber = deviceNumber;
    return row;
}

// What the rows do not carry is said, not left blank: the device number, the pass limits of each
// colour; a borderline verdict is called by its name.
TEST(InspectionReport, DeviceNumberPassLimitsAndBorderlineAreStated) {
    const QString unread = QString::fromUtf8(report::kDeviceNumberUnread);
    const QString number = QStringLiteral("KT2024000123");  // the 12 bytes the instrument holds
    // Limits are given in tenths, upper before lower: {1205, 800} is printed as 120.5 and 80.0. A
    // colour is listed when a row has it or a limit is set for it: green appears in the second
    // case without any row, while red, with neither, must not appear. 其他 is named in the total
    // only when some row falls under it, and the device number is stated as read, unread or partly
    // read.
    const struct {
        const char* name;
        std::vector<InspectionRow> rows;
        std::map<QString, report::PassLimit> limits;
        QStringList said;
        QStringList notSaid;
    } cases[] = {
        {"nothing read",
         {Measured(1, "白色", "合格", {}), Measured(2, "红色", "临界状态", {})},
         {},
         {QStringLiteral("设备编号：") + unread, QStringLiteral("白色 未读取"),
          QStringLiteral("红色 未读取"),
          QStringLiteral("合计：2 行，合格 1，不合格 0，临界状态 1，")},
         {QStringLiteral("其他"), QStringLiteral("黄色")}},
        {"read and set",
         {Measured(1, "白色", "合格", number), Measured(2, "黄色", "不合格", number)},
         {{QStringLiteral("白色"), {1205, 800}}, {QStringLiteral("绿色"), {65535, 0}}},
         {QStringLiteral("设备编号：") + number, QStringLiteral("白色 上限 120.5，下限 80.0"),
          QStringLiteral("黄色 未读取"), QStringLiteral("绿色 上限 6553.5，下限 0.0"),
          number + QStringLiteral("\n")},
         {unread, QStringLiteral("临界状态"), QStringLiteral("红色")}},
        {"some rows read",
         {Measured(1, "白色", "空", number), Measured(2, "白色", "临界状态", {})},
         {},
         {QStringLiteral("设备编号：部分记录") + unread + QStringLiteral("；已读取：") + number,
          QStringLiteral("临界状态 1，其他 1"), QStringLiteral("未读取\n")},
         {}},
    };
    // The strings are looked for in the text of the whole report, so a notSaid entry must be
    // missing from the header, the table and the charts alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = FreshDir();
        const QString path = dir + QStringLiteral("/检测报告.pdf");
        QString error;
        ASSERT_TRUE(report::WriteInspectionReport(
            {QDateTime(QDate(2024, 5, 3), QTime(17, 30)), c.rows, c.limits}, path, &error))
            << error.toStdString();
        // Line ends kept: a cell's text must be whole, not cut with an ellipsis.
        const QString text =
            PdfPlainText(path).replace(QStringLiteral(" \n"), QStringLiteral("\n"));
        for (const QString& s : c.said)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.notSaid) EXPECT_FALSE(text.contains(s)) << s.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("…"))) << text.toStdString();
    }
}

// A first page with every colour's limits, long plates and device numbers, for a person to look at.
TEST(InspectionReport, AFirstPageWithEveryColourIsRenderedToLookAt) {
    std::vector<InspectionRow> rows = Rows();
    const char* colours[] = {"白色", "红色", "黄色", "蓝色", "绿色", "褐色"};
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows with i % 3 == 2 keep what Rows() gave them: row 2 has KX20240012, row 47 has none.
        // The report thus meets three different numbers as well as unread rows.
        if (i % 3 == 0) rows[i].deviceNumber = QStringLiteral("KT2024000123");
        if (i % 3 == 1) rows[i].deviceNumber = QStringLiteral("检测仪编号一");
        rows[i].colour = QString::fromUtf8(colours[i % 6]);
    }
    report::InspectionReport inspection = Report(rows);
    // Three of the six colours get limits, so the page shows both kinds of entry; 蓝色, which has
    // rows but no limits, must be stated as unread. Equal upper and lower limits, as for 褐色, are
    // printed like others, as 6553.5 twice.
    inspection.passLimits = {{QStringLiteral("白色"), {1205, 800}},
                             {QStringLiteral("红色"), {650, 140}},
                             {QStringLiteral("褐色"), {65535, 65535}}};
    const QString out = QString::fromStdString(TestOutputDir());
    const QString path = out + QStringLiteral("/inspection-limits.pdf");
    QString error;
    ASSERT_TRUE(report::WriteInspectionReport(inspection, path, &error)) << error.toStdString();
    const QString text = PdfPlainText(path);
    EXPECT_TRUE(text.contains(QStringLiteral("检测仪编号一"))) << text.left(800).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("褐色 上限 6553.5，下限 6553.5")));
    EXPECT_TRUE(text.contains(QStringLiteral("蓝色 未读取")));
    int exit = -1;
    // -f 1 and -l 1 limit the picture to the first page.
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
             path, out + QStringLiteral("/inspection-limits")},
            &exit);
    EXPECT_EQ(exit, 0);
}

// With no rows the total line is still printed, with zeros, and the report ends on its first page,
// so no chart page of its own follows. The rate is not checked, as 0 of 0 has none.
TEST(InspectionReport, NoRowsGiveOnePageThatSaysSo) {
    const QString dir = FreshDir();
    const QString path = dir + QStringLiteral("/empty.pdf");
    QString error;
    ASSERT_TRUE(report::WriteInspectionReport(Report({}), path, &error));
    const QString text = PdfPlainText(path);
    EXPECT_TRUE(text.contains(QStringLiteral("合计：0 行，合格 0，不合格 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("第 1 页，共 1 页")));
}

TEST(InspectionReport, AFolderThatCannotBeWrittenFailsWithAReasonAndLeavesNothing) {
    const QString dir = FreshDir();
    // A plain file standing where the path needs a folder makes the write fail for root as well,
    // whom a read-only folder would not stop.
    QFile plain(dir + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString error;
    EXPECT_FALSE(report::WriteInspectionReport(Report(Rows()), dir + QStringLiteral("/plain/r.pdf"),
                                               &error));
    EXPECT_FALSE(error.isEmpty());
    // The one entry allowed is the plain file itself. Hidden entries are counted too, so a
    // leftover temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              1);
}

}  // namespace

namespace {

// The last page holds the charts of the report's rows, as vectors in the embedded fonts.
TEST(InspectionReport, TheLastPageChartsTheRows) {
    report::InspectionReport inspection = Report(Rows());
    // In tenths, so 300.0 and 150.0. Both lie within the values of the white rows, which run from
    // 100.0 in row 0 to 410.8 in row 84.
    inspection.passLimits = {{QStringLiteral("白色"), {3000, 1500}}};
    const QString out = QString::fromStdString(TestOutputDir());
    const QString path = out + QStringLiteral("/inspection-chart.pdf");
    QString error;
    ASSERT_TRUE(report::WriteInspectionReport(inspection, path, &error)) << error.toStdString();
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpression pagesLine(QStringLiteral("Pages:\\s+(\\d+)"));
    // When the line is not found the capture is empty and toInt gives 0, so the next check fails
    // and shows what pdfinfo printed.
    const int pages = pagesLine.match(info).captured(1).toInt();
    ASSERT_GE(pages, 2) << info.toStdString();
    const QString last =
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(pages), QStringLiteral("-l"),
                 QString::number(pages), path, QStringLiteral("-")});
    // The count covers all 90 rows whatever their verdict, and the date range starts and ends on
    // the same day because the rows span less than three hours.
    for (const char* caption : {"检测值随时间变化（共 90 条）", "每日合格率（柱上为检测条数）",
                                "白色上限 300.0", "临界状态", "褐色", "2024-05-03 至 2024-05-03"})
        EXPECT_TRUE(last.contains(QString::fromUtf8(caption))) << caption << last.toStdString();
    // arg replaces both %1, so with four pages this looks for page 4 of 4: the chart page is
    // numbered like the rest and counted in the total.
    EXPECT_TRUE(last.contains(QStringLiteral("第 %1 页，共 %1 页").arg(pages)));
    // A drawing, not a picture of one: no image on any page.
    const QString images = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    // pdfimages -list prints two heading lines even when it finds nothing, and one more line for
    // each image, so exactly 2 means there are none.
    EXPECT_EQ(images.split(u'\n', Qt::SkipEmptyParts).size(), 2) << images.toStdString();
    int exit = -1;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
             QStringLiteral("-f"), QString::number(pages), QStringLiteral("-l"),
             QString::number(pages), path, out + QStringLiteral("/inspection-chart")},
            &exit);
    EXPECT_EQ(exit, 0);
}

}  // namespace
