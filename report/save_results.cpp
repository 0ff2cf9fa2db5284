#include "report/save_results.h"

#include <QDir>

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
                        const QString& dir, Clock clock) {
    if (clock == nullptr) clock = Now;
    SaveOutcome out;
    for (const results::ResultRow& row : rows) {
        const std::time_t now = clock();
        if (AppendRecordLine(row.sequence, row.plate, row.colour, row.verdict, row.value, now,
                             dir)) {
            ++out.recordsWritten;
            const QString file = QDir(dir).filePath(RecordFileName(now));
            if (out.recordFiles.isEmpty() || out.recordFiles.back() != file)
                out.recordFiles << file;
        } else {
            ++out.recordsFailed;
        }
    }
    std::vector<Row> reportRows;
    reportRows.reserve(rows.size());
    for (const results::ResultRow& row : rows) reportRows.push_back(ReportRow(row));
    out.pdf = WritePdfReport(plateText, reportRows, clock(), dir, &out.reportPath);
    return out;
}

}  // namespace report
