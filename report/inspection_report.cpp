/*
 * Turns an inspection report into an A4 PDF and streams it into an export file, which is committed
 * once the drawing has ended well. BodyLines first turns the rows, grouped by plate, into a flat
 * list of lines that each know their height and how to draw themselves. DrawReport assigns these
 * lines to pages before it draws, since each footer names the page count, then draws frame and
 * lines page by page and adds a chart page when there are rows. Heights are worked out apart from
 * the drawing, so the layout constants, InfoHeight and the drawing functions have to agree.
 */
#include "report/inspection_report.h"

#include <QFontMetricsF>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "chart/chart_geometry.h"
#include "chart/chart_paint.h"
#include "report/result_row.h"

namespace report {

namespace {

// Points on an A4 page (the writer runs at 72 dots per inch).
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr double kMargin = 40;
constexpr double kRowHeight = 16;
constexpr double kGroupGap = 8;
// With the top margin of 40 the body starts at 132, which leaves 12 points below the lower rule of
// the column heads at 120. Moving anything in DrawPageFrame means checking this value too.
constexpr double kHeaderHeight = 92;  // title, the made-at line, the column heads
// A double, so that InfoHeight divides without truncating before it rounds up; DrawInfo casts it
// back to an integer for its row and column arithmetic.
constexpr double kLimitsPerLine = 2;
// 810: inside the bottom margin, below the 802 where the body ends, so the page number cannot meet
// a row.
constexpr double kFooterTop = kPageHeight - kMargin + 8;

struct Column {
    const char* heading;
    double width;
    Qt::Alignment align;
};

// The widths add up to 515, exactly the page width less both margins, so widening one column means
// narrowing another. The order must match the cells that BodyLines puts together, as DrawCells
// pairs them by index.
const Column kColumns[] = {
    {"序号", 32, Qt::AlignRight},     {"时间", 104, Qt::AlignLeft},
    {"车牌/路名", 98, Qt::AlignLeft}, {"反光膜类型", 56, Qt::AlignLeft},
    {"颜色", 34, Qt::AlignLeft},      {"检测值", 62, Qt::AlignRight},
    {"合格判定", 52, Qt::AlignLeft},  {"设备编号", 77, Qt::AlignLeft},
};

QFont ReportFont(double points, bool bold = false) {
    QFont font;
    // Whichever CJK face the machine has; SimSun where the report is read on Windows.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("SimSun"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The rows are borrowed from the report, so a group is usable only while the report's vector lives
// and is not changed. The four counts together equal the number of rows.
struct Group {
    QString plate;
    std::vector<const InspectionRow*> rows;
    int pass = 0, fail = 0, borderline = 0, other = 0;
};

// Groups come in the order in which their plates first appear, and rows keep their order within a
// group, even where a plate's rows are scattered. The map holds positions rather than pointers
// because the vector of groups may move as it grows.
std::vector<Group> GroupsOf(const std::vector<InspectionRow>& rows) {
    std::vector<Group> groups;
    QMap<QString, size_t> index;
    for (const InspectionRow& row : rows) {
        auto it = index.find(row.plate);
        if (it == index.end()) {
            it = index.insert(row.plate, groups.size());
            groups.push_back({row.plate, {}, 0, 0, 0, 0});
        }
        // Taken after the push_back above, which could have invalidated an earlier reference.
        Group& group = groups[*it];
        group.rows.push_back(&row);
        // Verdicts are told apart by their exact text; an empty or unfamiliar one is counted under
        // other, so no row drops out of the sums.
        if (row.verdict == QStringLiteral("合格"))
            ++group.pass;
        else if (row.verdict == QStringLiteral("不合格"))
            ++group.fail;
        else if (row.verdict == QStringLiteral("临界状态"))
            ++group.borderline;
        else
            ++group.other;
    }
    return groups;
}

// Pass and fail are named even at zero, the other two only when they occur: 5 rows with 3 passed,
// 1 failed and 1 borderline give "5 行，合格 3，不合格 1，临界状态 1".
QString SummaryText(int rows, int pass, int fail, int borderline, int other) {
    QString text = QStringLiteral("%1 行，合格 %2，不合格 %3").arg(rows).arg(pass).arg(fail);
    if (borderline > 0) text += QStringLiteral("，临界状态 %1").arg(borderline);
    if (other > 0) text += QStringLiteral("，其他 %1").arg(other);
    return text;
}

// Names each device number once, in order of first appearance. There are three outcomes: all rows
// have a number, none has (a report without rows counts as this), or some have, where the text
// says that part of the records is unread and then lists the known numbers.
QString DeviceNumberText(const std::vector<InspectionRow>& rows) {
    QStringList numbers;
    bool unread = rows.empty();
    for (const InspectionRow& row : rows) {
        if (row.deviceNumber.isEmpty())
            unread = true;
        else if (!numbers.contains(row.deviceNumber))
            numbers << row.deviceNumber;
    }
    const QString unreadText = QString::fromUtf8(kDeviceNumberUnread);
    // The way to read it first: a long list of numbers must not cut it off.
    if (!unread) return QStringLiteral("设备编号：") + numbers.join(QStringLiteral("、"));
    if (numbers.isEmpty()) return QStringLiteral("设备编号：") + unreadText;
    return QStringLiteral("设备编号：部分记录") + unreadText + QStringLiteral("；已读取：") +
           numbers.join(QStringLiteral("、"));
}

QString TenthsText(int tenths) {
    return QString::asprintf("%.1f", tenths * 0.1);
}

// Each colour of the rows or with known limits, in the instrument's order of colours.
QStringList LimitTexts(const InspectionReport& report) {
    // Never returned empty: the fallback at the end gives one entry, so the label in DrawInfo
    // always has something beside it.
    QStringList texts;
    for (char code : {'W', 'R', 'Y', 'L', 'G', 'H'}) {
        const QString colour = results::ColourName(static_cast<uint8_t>(code));
        const auto known = report.passLimits.find(colour);
        const bool inRows = std::any_of(report.rows.begin(), report.rows.end(),
                                        [&](const InspectionRow& r) { return r.colour == colour; });
        if (known == report.passLimits.end()) {
            // The colour was measured but has no limits, which is said openly; a colour with
            // neither rows nor limits is left out.
            if (inRows) texts << colour + QStringLiteral(" 未读取");
            continue;
        }
        texts << QStringLiteral("%1 上限 %2，下限 %3")
                     .arg(colour, TenthsText(known->second.upperTenths),
                          TenthsText(known->second.lowerTenths));
    }
    if (texts.isEmpty()) texts << QStringLiteral("未读取");
    return texts;
}

// The device number and the pass limits, under the made-at line of the first page.
double InfoHeight(const InspectionReport& report) {
    // One line for the device number plus the limits at two a line, rounded up: 5 limits need 3
    // lines, so 16 * (1 + 3) = 64 points. DrawInfo must fill the same number of lines, or the
    // block runs into the column heads.
    const auto limits = static_cast<double>(LimitTexts(report).size());
    return kRowHeight * (1 + std::ceil(limits / kLimitsPerLine));
}

// Rows without a plate share the empty key in GroupsOf, so they stand together under this one "not
// filled in" heading.
QString PlateHeading(const QString& plate) {
    return plate.isEmpty() ? QStringLiteral("车牌/路名：（未填写）")
                           : QStringLiteral("车牌/路名：") + plate;
}

// One line of the report's body, drawn at a top edge.
struct Line {
    // The height includes any gap above the text, and the layout in DrawReport relies on it alone.
    // The closure runs long after BodyLines has returned, so it must own what it draws; the
    // lambdas there capture their texts by value.
    double height;
    std::function<void(QPainter&, double top)> draw;
};

// Measures with the painter's current font, so the font has to be set before the call, not after.
void DrawText(QPainter& p, const QRectF& box, Qt::Alignment align, const QString& text) {
    // Cut with an ellipsis rather than run into the next cell.
    const QString fitted =
        p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, fitted);
}

// Each cell keeps 3 points clear on both sides. A list shorter than the columns leaves the
// remaining cells blank, since value() returns an empty string past the end.
void DrawCells(QPainter& p, double top, const QStringList& cells) {
    double x = kMargin;
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        const QRectF box(x + 3, top, kColumns[i].width - 6, kRowHeight);
        DrawText(p, box, kColumns[i].align, cells.value(static_cast<qsizetype>(i)));
        x += kColumns[i].width;
    }
}

// Gives each group a heading, its rows and a subtotal, then one grand total for the report.
// Without rows there are no groups, and the total line alone remains, so the result is never
// empty.
std::vector<Line> BodyLines(const InspectionReport& report) {
    std::vector<Line> lines;
    int pass = 0, fail = 0, borderline = 0, other = 0;
    for (const Group& group : GroupsOf(report.rows)) {
        lines.push_back(
            {kRowHeight + kGroupGap,
             [heading = PlateHeading(group.plate)](QPainter& p, double top) {
                 p.setFont(ReportFont(10, true));
                 DrawText(p, QRectF(kMargin, top + kGroupGap, kPageWidth - 2 * kMargin, kRowHeight),
                          Qt::AlignLeft, heading);
             }});
        for (const InspectionRow* row : group.rows) {
            const QString device =
                row->deviceNumber.isEmpty() ? QStringLiteral("未读取") : row->deviceNumber;
            const QStringList cells = {QString::number(row->sequence),
                                       row->takenAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       row->plate,
                                       row->sheeting,
                                       row->colour,
                                       row->value,
                                       row->verdict,
                                       device};
            lines.push_back({kRowHeight, [cells](QPainter& p, double top) {
                                 p.setFont(ReportFont(9));
                                 DrawCells(p, top, cells);
                                 // The pen also colours text, so it goes back to black after the
                                 // grey rule; otherwise the next line would be drawn in grey.
                                 p.setPen(QPen(QColor(200, 200, 200), 0.4));
                                 p.drawLine(QPointF(kMargin, top + kRowHeight),
                                            QPointF(kPageWidth - kMargin, top + kRowHeight));
                                 p.setPen(Qt::black);
                             }});
        }
        const QString summary =
            QStringLiteral("小计：") + SummaryText(static_cast<int>(group.rows.size()), group.pass,
                                                   group.fail, group.borderline, group.other);
        lines.push_back({kRowHeight, [summary](QPainter& p, double top) {
                             p.setFont(ReportFont(9, true));
                             // The 3 points taken off the width make the text end at 552, level
                             // with the right edge of the last column's cell box.
                             DrawText(
                                 p, QRectF(kMargin, top, kPageWidth - 2 * kMargin - 3, kRowHeight),
                                 Qt::AlignRight, summary);
                         }});
        pass += group.pass, fail += group.fail, borderline += group.borderline,
            other += group.other;
    }
    const int rows = static_cast<int>(report.rows.size());
    QString total = QStringLiteral("合计：") + SummaryText(rows, pass, fail, borderline, other);
    // Borderline and other rows count in the divisor but not as passed: 7 passed of 9 rows give
    // 77.8%. Without rows the rate is left out, which also avoids a division by zero.
    if (rows > 0) total += QStringLiteral("，合格率 %1%").arg(100.0 * pass / rows, 0, 'f', 1);
    lines.push_back(
        {kRowHeight + kGroupGap, [total](QPainter& p, double top) {
             p.setFont(ReportFont(10, true));
             DrawText(p, QRectF(kMargin, top + kGroupGap, kPageWidth - 2 * kMargin - 3, kRowHeight),
                      Qt::AlignRight, total);
         }});
    return lines;
}

void DrawInfo(QPainter& p, const InspectionReport& report, double top) {
    const double width = kPageWidth - 2 * kMargin;
    p.setFont(ReportFont(9));
    DrawText(p, QRectF(kMargin, top, width, kRowHeight), Qt::AlignLeft,
             DeviceNumberText(report.rows));
    const QString label = QStringLiteral("合格判定条件（本次运行）：");
    // Measured in the font set above; the limits start after this width on each of their lines, so
    // later lines stand indented under the first.
    const double labelWidth = p.fontMetrics().horizontalAdvance(label) + 2;
    DrawText(p, QRectF(kMargin, top + kRowHeight, labelWidth, kRowHeight), Qt::AlignLeft, label);
    const QStringList limits = LimitTexts(report);
    const double cell = (width - labelWidth) / kLimitsPerLine;
    for (qsizetype i = 0; i < limits.size(); ++i) {
        const auto line = static_cast<double>(i / static_cast<qsizetype>(kLimitsPerLine));
        const auto column = static_cast<double>(i % static_cast<qsizetype>(kLimitsPerLine));
        DrawText(p,
                 QRectF(kMargin + labelWidth + column * cell, top + kRowHeight * (1 + line),
                        cell - 6, kRowHeight),
                 Qt::AlignLeft, limits[i]);
    }
}

// Every page's head: the title, then `made` and the time of making at the left and the unit at
// the right.
void DrawHeading(QPainter& p, const InspectionReport& report, const QString& made) {
    p.setPen(Qt::black);
    p.setFont(ReportFont(18, true));
    p.drawText(QRectF(kMargin, kMargin, kPageWidth - 2 * kMargin, 28),
               Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("检测报告"));
    p.setFont(ReportFont(9));
    DrawText(p, QRectF(kMargin, kMargin + 30, kPageWidth - 2 * kMargin, kRowHeight), Qt::AlignLeft,
             made + report.madeAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Shares its box with the text at the left; the two stay apart only while both are short
    // enough for the width.
    DrawText(p, QRectF(kMargin, kMargin + 30, kPageWidth - 2 * kMargin, kRowHeight), Qt::AlignRight,
             QStringLiteral("检测值单位：") + QString::fromUtf8(kValueUnit));
}

// `info`: the height of the device number and pass limits above the column heads (first page).
void DrawPageFrame(QPainter& p, const InspectionReport& report, int page, int pages, double info) {
    // Draws what surrounds the body on a table page. On the first page `info` pushes the column
    // heads down by the same amount by which DrawReport lowers the first body line.
    DrawHeading(p, report, QStringLiteral("生成时间："));
    if (info > 0) DrawInfo(p, report, kMargin + 30 + kRowHeight);
    // Column heads, ruled above and below.
    const double top = kMargin + 52 + info;
    p.setFont(ReportFont(9, true));
    QStringList heads;
    for (const Column& column : kColumns) heads << QString::fromUtf8(column.heading);
    DrawCells(p, top + 10, heads);
    p.setPen(QPen(Qt::black, 0.8));
    p.drawLine(QPointF(kMargin, top + 8), QPointF(kPageWidth - kMargin, top + 8));
    p.drawLine(QPointF(kMargin, top + 10 + kRowHeight + 2),
               QPointF(kPageWidth - kMargin, top + 10 + kRowHeight + 2));
    p.setPen(Qt::black);
    p.setFont(ReportFont(9));
    p.drawText(QRectF(kMargin, kFooterTop, kPageWidth - 2 * kMargin, kRowHeight),
               Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages));
}

// The report's rows as the charts take them: codes back from the texts the rows carry.
chart::ChartData ChartDataOf(const InspectionReport& report) {
    // Each sample carries its row's index in the report. A colour name without a matching style
    // gives an empty code, and a verdict text that matches none of the codes 1 to 3 stays 0.
    std::vector<chart::Sample> samples;
    samples.reserve(report.rows.size());
    const auto codeOf = [](const QString& name) {
        for (const chart::ColourStyle& style : chart::ColourStyles())
            if (style.name == name) return style.code;
        return QString();
    };
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const InspectionRow& row = report.rows[i];
        int verdict = 0;
        for (int code : {1, 2, 3})
            if (row.verdict == results::VerdictText(static_cast<uint8_t>(code))) verdict = code;
        samples.push_back({row.takenAt.toMSecsSinceEpoch(), row.takenAt.offsetFromUtc(),
                           codeOf(row.colour), row.value.toDouble(), verdict, static_cast<int>(i)});
    }
    std::map<QString, chart::Limits> limits;
    for (const auto& [name, limit] : report.passLimits)
        if (const QString code = codeOf(name); !code.isEmpty())
            limits[code] = {limit.upperTenths, limit.lowerTenths};
    return chart::ChartDataOf(std::move(samples), std::move(limits));
}

// The last page: the values over time and the pass rate by day or week, drawn as vectors with
// the report's own embedded fonts.
void DrawChartPage(QPainter& p, const InspectionReport& report, int page, int pages) {
    DrawHeading(p, report, QStringLiteral("图表　生成时间："));
    const double top = kMargin + 30 + kRowHeight + 8;
    // 515 by 704 points: from 94 below the page's top edge to 12 above the footer.
    const QSizeF size(kPageWidth - 2 * kMargin, kFooterTop - 12 - top);
    const chart::Geometry geometry = chart::Layout(ChartDataOf(report), size, 0.75);
    // The geometry counts from its own corner, so the origin is moved for the chart and put back
    // before the footer, which is placed in page coordinates.
    p.save();
    p.translate(kMargin, top);
    chart::Paint(p, geometry);
    p.restore();
    p.setPen(Qt::black);
    p.setFont(ReportFont(9));
    p.drawText(QRectF(kMargin, kFooterTop, kPageWidth - 2 * kMargin, kRowHeight),
               Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages));
}

// False when the painter could not begin on the device.
bool DrawReport(const InspectionReport& report, QIODevice* device) {
    // The pages below hold pointers into this vector, so it must not change or go away until the
    // last line is drawn.
    const std::vector<Line> lines = BodyLines(report);
    // Lay the lines out on pages first: every page names the count of pages.
    const double info = InfoHeight(report);
    const double bodyTop = kMargin + kHeaderHeight;
    const double bodyBottom = kPageHeight - kMargin;
    std::vector<std::vector<std::pair<const Line*, double>>> pages(1);
    double y = bodyTop + info;
    for (const Line& line : lines) {
        // A line that would cross the bottom starts a new page, unless the page is still empty: a
        // line too tall for any page is then placed anyway instead of leaving a blank page. Later
        // pages have 670 points, enough for 41 rows of 16.
        if (y + line.height > bodyBottom && !pages.back().empty()) {
            pages.emplace_back();
            y = bodyTop;
        }
        pages.back().push_back({&line, y});
        y += line.height;
    }

    QPdfWriter writer(device);
    // One painter unit is now one point, and with no page margins the origin is the paper's
    // corner, as the layout constants assume.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(QStringLiteral("检测报告"));
    writer.setCreator(QStringLiteral("Keltavo"));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    // Rows get a page of charts after their table; no rows, nothing to chart.
    const int total = static_cast<int>(pages.size()) + (report.rows.empty() ? 0 : 1);
    for (size_t page = 0; page < pages.size(); ++page) {
        // The writer starts out with a first page, so a new one is asked for only between pages.
        if (page > 0) writer.newPage();
        DrawPageFrame(painter, report, static_cast<int>(page + 1), total, page == 0 ? info : 0);
        for (const auto& [line, top] : pages[page]) line->draw(painter, top);
    }
    if (!report.rows.empty()) {
        writer.newPage();
        DrawChartPage(painter, report, total, total);
    }
    // Ending the painter completes the PDF, so this has to happen before the file is committed.
    return painter.end();
}

}  // namespace

// `error` must point to a string and is set only on failure. A drawing that fails without a file
// error is discarded here and gets its own message; otherwise the reason comes from the file. A
// write that failed midway is caught even if the drawing reports success, because Commit refuses
// once an error is kept.
bool WriteInspectionReport(const InspectionReport& report, ExportFile& file, QString* error) {
    // Told before the drawing: a FIFO without a reader, a folder that cannot be written. Then
    // streamed into the file: a long report is never held whole in memory.
    if (file.Open()) {
        ExportDevice device(file);
        const bool drawn = DrawReport(report, &device);
        if (!drawn && file.Error() == 0) {
            file.Discard();
            *error = QStringLiteral("cannot draw the PDF");
            return false;
        }
        if (drawn && file.Commit()) return true;
    }
    *error = file.Reason();
    return false;
}

bool WriteInspectionReport(const InspectionReport& report, const QString& path, QString* error) {
    ExportFile file(path);
    return WriteInspectionReport(report, file, error);
}

}  // namespace report
