#pragma once
// The PDF report: a header with the plate/road text and the date, then the rows in two column
// pairs by sheeting type, drawn with libHaru from plain rows.

#include <QString>
#include <ctime>
#include <vector>

namespace report {

// The five list-box texts of one result row, as shown.
struct Row {
    QString sequence, plate, colour, value, verdict;
};

enum class PdfResult { kSaved, kNoDocument, kWriteFailed };

// "保存完成" for kSaved, "报告保存失败" otherwise: the message that ends a save.
QString SaveMessage(PdfResult result);

// Draws the report of `rows` under the header for `editText` and the local date of `now`, and
// writes it to "<dir>/<ReportFileName(editText, now)>", or, when that name is taken (an earlier
// save of the plate that day), to the first free " (2)", " (3)" … of it: a report is never
// replaced. Rows whose plate text has no "反光标识" or "尾板" type after its first space are left
// out (`leftOut`, when given, counts them); each pair continues on further pages past 37 rows.
// `writtenPath`, when given, receives the report's path (also when writing failed).
PdfResult WritePdfReport(const QString& editText, const std::vector<Row>& rows, std::time_t now,
                         const QString& dir = QStringLiteral("."), QString* writtenPath = nullptr,
                         int* leftOut = nullptr);

// "N 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有", empty for none.
QString LeftOutText(int rows);

}  // namespace report
