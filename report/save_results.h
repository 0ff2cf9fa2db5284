#pragma once
// Saving the result list: a text record per row, then the PDF report. The window's
// "数据保存" and keltavo-cli's export both save through here, so their files are the same.

#include <QString>
#include <QStringList>
#include <ctime>
#include <vector>

#include "report/pdf_report.h"
#include "report/result_row.h"

namespace report {

struct SaveOutcome {
    int recordsWritten = 0;
    int recordsFailed = 0;
    // Of the rows that failed: how many because the file could not be opened or created, and
    // how many because writing failed (a full disk), with the errno of the first of each.
    int recordOpenFailures = 0;
    int recordOpenError = 0;
    int recordWriteFailures = 0;
    int recordWriteError = 0;
    QStringList recordFiles;  // the text-record files written to, in order
    PdfResult pdf = PdfResult::kNoDocument;
    QString reportPath;
    int reportError = 0;  // errno of a report that could not be written, 0 when none is known
    // Rows the report left out for want of a sheeting type (their text records are written);
    // LeftOutText() says so under the message.
    int reportRowsLeftOut = 0;
};

using Clock = std::time_t (*)();

// What to write: the window writes both; keltavo-cli export may ask for either alone.
enum SaveParts { kSaveRecords = 1, kSaveReport = 2, kSaveBoth = kSaveRecords | kSaveReport };

// Each row's line is stamped with the clock as it is written (rows of one second share a file);
// the report's date is the clock's after the last row. `plateText` is the plate box's text.
SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows, const QString& plateText,
                        const QString& dir, Clock clock = nullptr, int parts = kSaveBoth);

// The text records' failures of a save, one for each way they failed: "打开/创建文件失败" when a
// file could not be opened or created, "写入文件失败" when writing failed, with its errno.
struct RecordFailure {
    QString message;
    int rows = 0;
    int error = 0;
};
std::vector<RecordFailure> RecordFailures(const SaveOutcome& outcome);

// The five texts of a row as the report draws them.
Row ReportRow(const results::ResultRow& row);

}  // namespace report
