/*
 * Writes a text record for each row and then one PDF of the whole list, gathering the results of
 * both in a SaveOutcome. A failed record does not stop the loop, and its row still goes to the
 * report. RecordFailures later turns the counts into messages.
 */
#include "report/save_results.h"

#include <QDir>
#include <cerrno>

#include "report/record_line.h"

namespace report {

namespace {

std::time_t Now() {
    return std::time(nullptr);
}

}  // namespace

Row ReportRow(const results::ResultRow& row) {
    return {row.sequenceText(), row.plate, row.colour, row.valueText(), row.verdict};
}

SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows, const QString& plateText,
                        const QString& dir, Clock clock, int parts) {
    if (clock == nullptr) clock = Now;
    SaveOutcome out;
    for (const results::ResultRow& row : rows) {
        if (!(parts & kSaveRecords)) break;
        // One reading serves both the append and the name noted below; a second reading could fall
        // in the next second and name another file.
        const std::time_t now = clock();
        const RecordWriteResult written =
            AppendRecordLine(row.sequence, row.plate, row.colour, row.verdict, row.value, now, dir);
        switch (written.outcome) {
            case RecordWrite::kWritten: {
                ++out.recordsWritten;
                const QString file = QDir(dir).filePath(RecordFileName(now));
                // Comparing with the last entry is enough while the clock does not go back: rows
                // stamped in seconds A, A, B list two files.
                if (out.recordFiles.isEmpty() || out.recordFiles.back() != file)
                    out.recordFiles << file;
                break;
            }
            case RecordWrite::kOpenFailed:
                // The count is still 0 at the first failure, so that errno is kept and later ones
                // are just counted.
                if (out.recordOpenFailures++ == 0) out.recordOpenError = written.error;
                ++out.recordsFailed;
                break;
            case RecordWrite::kWriteFailed:
                if (out.recordWriteFailures++ == 0) out.recordWriteError = written.error;
                ++out.recordsFailed;
                break;
        }
    }
    if (!(parts & kSaveReport)) return out;
    std::vector<Row> reportRows;
    reportRows.reserve(rows.size());
    for (const results::ResultRow& row : rows) reportRows.push_back(ReportRow(row));
    const std::time_t now = clock();
    // Cleared so that an errno left by the records is not taken for the report's; 0 afterwards
    // means no cause is known.
    errno = 0;
    out.pdf =
        WritePdfReport(plateText, reportRows, now, dir, &out.reportPath, &out.reportRowsLeftOut);
    if (out.pdf != PdfResult::kSaved) out.reportError = errno;
    return out;
}

// Gives at most two entries, opening before writing, and an empty list when no record failed.
std::vector<RecordFailure> RecordFailures(const SaveOutcome& outcome) {
    std::vector<RecordFailure> failures;
    if (outcome.recordOpenFailures > 0)
        failures.push_back({QString::fromUtf8(kRecordOpenFailedMessage), outcome.recordOpenFailures,
                            outcome.recordOpenError});
    if (outcome.recordWriteFailures > 0)
        failures.push_back({QString::fromUtf8(kRecordWriteFailedMessage),
                            outcome.recordWriteFailures, outcome.recordWriteError});
    return failures;
}

}  // namespace report
