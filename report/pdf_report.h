#pragma once
// The PDF report: a header with the plate/road text and the date, then the rows in two column
// pairs by sheeting type, drawn with libHaru from plain rows.

#include <QString>
#include <ctime>
#include <vector>

namespace report {

// The five list-box texts of one result row, as shown, and the row's sheeting type ("" when it
// has none of its own: then the plate text says it, as a stored record's does).
struct Row {
    QString sequence, plate, colour, value, verdict;
    QString sheeting;
};

enum class PdfResult { kSaved, kNoDocument, kWriteFailed };

// How writing a report ended, and for a file that could not be written, why (its errno; 0 when
// none is known).
struct PdfOutcome {
    PdfResult result = PdfResult::kNoDocument;
    int error = 0;
};

// "保存完成" for kSaved, "报告保存失败" otherwise: the message that ends a save.
QString SaveMessage(PdfResult result);

// Draws the report of `rows` under the header for `editText` and the local date of `now`, and
// writes it to "<dir>/<ReportFileName(editText, now)>", or, when that name is taken (an earlier
// save of the plate that day), to the first free " (2)", " (3)" … of it: a report is never
// replaced. Rows of neither type are left out (`leftOut`, when given, counts them; `drawn`, when
// given, gets for each row whether it is in the report); each pair continues on further pages
// past 37 rows. `writtenPath`, when given, receives the report's path (also when writing failed).
PdfOutcome WritePdfReport(const QString& editText, const std::vector<Row>& rows, std::time_t now,
                          const QString& dir = QStringLiteral("."), QString* writtenPath = nullptr,
                          int* leftOut = nullptr, std::vector<bool>* drawn = nullptr);

// "N 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有", empty for none.
QString LeftOutText(int rows);

}  // namespace report
