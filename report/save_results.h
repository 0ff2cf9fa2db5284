#pragma once
// Saving the result list: a text record per row, then the PDF report. The window's
// "数据保存" and keltavo-cli's export both save through here, so their files are the same.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <ctime>
#include <vector>

#include "report/pdf_report.h"
#include "report/result_row.h"

namespace report {

// One PDF report of a save.
struct ReportOutcome {
    QString plateText;  // its header's plate/road text, which names it
    PdfResult pdf = PdfResult::kNoDocument;
    QString path;
    int error = 0;  // errno of a report that could not be written, 0 when none is known
    // Rows of its plate left out for want of a sheeting type (their text records are written);
    // LeftOutText() says so under the message.
    int rowsLeftOut = 0;
};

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
    // For each row, the index in recordFiles of the file its line went into, -1 when none.
    std::vector<int> recordFileOfRow;
    std::vector<ReportOutcome> reports;  // in the order they were written
    // For each row, the index in reports of the report that draws it, -1 when none does.
    std::vector<int> reportOfRow;

    // The files row `row` is actually in: its text record, then its report once saved.
    QStringList FilesOfRow(size_t row) const;
    bool AllReportsSaved() const;
    int RowsLeftOut() const;
};

// A report to draw: its plate/road text and the rows (indexes into the saved rows) it holds.
struct ReportPlan {
    QString plateText;
    std::vector<size_t> rows;
};

// One report for each plate, in the order the plates first come, as a save of that plate's rows
// alone with the plate in the plate box would make it. `plates` holds each row's plate.
std::vector<ReportPlan> OneReportPerPlate(const std::vector<QString>& plates);

using Clock = std::time_t (*)();

// What to write: the window writes both; keltavo-cli export may ask for either alone.
enum SaveParts { kSaveRecords = 1, kSaveReport = 2, kSaveBoth = kSaveRecords | kSaveReport };

// Each row's line is stamped with the clock as it is written (rows of one second share a file);
// the report's date is the clock's after the last row. `plateText` is the plate box's text.
SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows, const QString& plateText,
                        const QString& dir, Clock clock = nullptr, int parts = kSaveBoth);
// The same with the reports given: the text records of every row, then each report in turn.
SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows,
                        const std::vector<ReportPlan>& reports, const QString& dir,
                        Clock clock = nullptr, int parts = kSaveBoth);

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
