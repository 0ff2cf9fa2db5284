/*
 * Writes result rows as text records and then as PDF reports, and notes for each row which file it
 * ended up in. The plateText form of SaveResults wraps all rows into one ReportPlan and hands over
 * to the form that does the work. Failures are counted in the SaveOutcome and do not stop the rows
 * or reports that follow; FilesOfRow and RecordFailures read that outcome afterwards.
 */
#include "report/save_results.h"

#include <QDir>
#include <QHash>
#include <algorithm>

#include "report/record_line.h"

namespace report {

namespace {

std::time_t Now() {
    return std::time(nullptr);
}

}  // namespace

Row ReportRow(const results::ResultRow& row) {
    return {row.sequenceText(), row.plate, row.colour, row.valueText(), row.verdict, row.sheeting};
}

std::vector<ReportPlan> OneReportPerPlate(const std::vector<QString>& plates) {
    std::vector<ReportPlan> plans;
    // Maps a plate to its position in plans, which stays valid when plans grows. Plates A, B, A
    // give A with rows 0 and 2, then B with row 1.
    QHash<QString, size_t> index;
    for (size_t row = 0; row < plates.size(); ++row) {
        auto it = index.find(plates[row]);
        if (it == index.end()) {
            it = index.insert(plates[row], plans.size());
            plans.push_back({plates[row], {}});
        }
        plans[*it].rows.push_back(row);
    }
    return plans;
}

QStringList SaveOutcome::FilesOfRow(size_t row) const {
    QStringList files;
    if (row < recordFileOfRow.size() && recordFileOfRow[row] >= 0)
        files << recordFiles[recordFileOfRow[row]];
    if (row < reportOfRow.size() && reportOfRow[row] >= 0) {
        const ReportOutcome& report = reports[static_cast<size_t>(reportOfRow[row])];
        // reportOfRow is set for drawn rows whatever the write's result, so the result is checked
        // here before the path is listed.
        if (report.pdf == PdfResult::kSaved) files << report.path;
    }
    return files;
}

bool SaveOutcome::AllReportsSaved() const {
    // Also true when there are no reports, as after a save of the records alone.
    return std::all_of(reports.begin(), reports.end(),
                       [](const ReportOutcome& r) { return r.pdf == PdfResult::kSaved; });
}

int SaveOutcome::RowsLeftOut() const {
    int rows = 0;
    for (const ReportOutcome& report : reports) rows += report.rowsLeftOut;
    return rows;
}

SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows, const QString& plateText,
                        const QString& dir, Clock clock, int parts) {
    ReportPlan all{plateText, {}};
    all.rows.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) all.rows.push_back(i);
    return SaveResults(rows, std::vector<ReportPlan>{std::move(all)}, dir, clock, parts);
}

SaveOutcome SaveResults(const std::vector<results::ResultRow>& rows,
                        const std::vector<ReportPlan>& reports, const QString& dir, Clock clock,
                        int parts) {
    if (clock == nullptr) clock = Now;
    SaveOutcome out;
    // Both maps get an entry for every row before anything is written, so a part not asked for, or
    // a row that fails, reads as -1.
    out.recordFileOfRow.assign(rows.size(), -1);
    out.reportOfRow.assign(rows.size(), -1);
    for (size_t i = 0; i < rows.size() && (parts & kSaveRecords); ++i) {
        const results::ResultRow& row = rows[i];
        // One reading both stamps the line and names its file below; a second reading could fall
        // in the next second and name another file.
        const std::time_t now = clock();
        const RecordWriteResult written =
            AppendRecordLine(row.sequence, row.plate, row.colour, row.verdict, row.value, now, dir);
        switch (written.outcome) {
            case RecordWrite::kWritten: {
                ++out.recordsWritten;
                const QString file = QDir(dir).filePath(RecordFileName(now));
                // Only the last name is compared, as rows sharing a file normally follow one
                // another. If the clock steps back, a file may be listed twice, but each row's
                // index still leads to the right name.
                if (out.recordFiles.isEmpty() || out.recordFiles.back() != file)
                    out.recordFiles << file;
                out.recordFileOfRow[i] = static_cast<int>(out.recordFiles.size() - 1);
                break;
            }
            case RecordWrite::kOpenFailed:
                // The count is tested before it goes up, so only the first failure's errno is
                // kept.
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
    for (const ReportPlan& plan : reports) {
        std::vector<Row> reportRows;
        reportRows.reserve(plan.rows.size());
        // Plan entries are indexes into rows; at() throws on one out of range, so the unchecked
        // write to reportOfRow further down is reached only with valid indexes.
        for (size_t i : plan.rows) reportRows.push_back(ReportRow(rows.at(i)));
        ReportOutcome report;
        report.plateText = plan.plateText;
        std::vector<bool> drawn;
        // Read anew for each report, so reports of one save that runs past midnight can carry
        // different dates.
        const std::time_t now = clock();
        const PdfOutcome written = WritePdfReport(plan.plateText, reportRows, now, dir,
                                                  &report.path, &report.rowsLeftOut, &drawn);
        report.pdf = written.result;
        report.error = written.error;
        // k counts within the plan and plan.rows[k] is the saved row: with rows 0 and 2 and drawn
        // true, false, row 0 gets this report and row 2 keeps -1. The size of out.reports is this
        // report's index only because it is appended afterwards.
        for (size_t k = 0; k < plan.rows.size(); ++k)
            if (k < drawn.size() && drawn[k])
                out.reportOfRow[plan.rows[k]] = static_cast<int>(out.reports.size());
        out.reports.push_back(std::move(report));
    }
    return out;
}

// Gives at most two entries, open failures first, and none when every record was written.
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
