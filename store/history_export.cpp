/*
 * Turns stored rows into CSV text, inspection report rows and chart samples, holding nothing
 * between calls. For the CSV, the header is written before the records, and both ask
 * HistoryColumns for the same column list, so a caller writing page by page must make the same
 * choice about origins in both calls or the cells will not stand under their names.
 */
#include "store/history_export.h"

#include <string>

#include "report/csv.h"
#include "store/row_columns.h"

namespace store {

namespace {

// The column's declared kind picks the text, whatever type the variant holds. A list of files
// shares one cell: a.csv and b.csv become a.csv;b.csv.
std::string CsvField(const QVariant& value, Column column) {
    switch (DefinitionOf(column).kind) {
        case ColumnKind::kBoolean:
            return value.toBool() ? "true" : "false";
        case ColumnKind::kFiles:
            return value.toStringList().join(QLatin1Char(';')).toStdString();
        case ColumnKind::kInteger:
        case ColumnKind::kBigInteger:
            return std::to_string(value.toLongLong());
        default:
            return value.toString().toStdString();
    }
}

}  // namespace

void WriteHistoryCsv(const std::vector<StoredRow>& rows, bool excel, std::ostream& csv,
                     const std::vector<RowOrigin>* origins) {
    WriteHistoryCsvHeader(excel, origins != nullptr, csv);
    WriteHistoryCsvRecords(rows, csv, origins);
    // Flushed here so that a write that fails late shows in the stream's state when the caller
    // looks at it.
    csv.flush();
}

void WriteHistoryCsvHeader(bool excel, bool withOrigins, std::ostream& csv) {
    if (excel) csv << report::kUtf8Bom;
    std::vector<std::string> header;
    for (Column column : HistoryColumns(withOrigins)) header.push_back(DefinitionOf(column).name);
    csv << report::CsvRecord(header);
}

void WriteHistoryCsvRecords(const std::vector<StoredRow>& rows, std::ostream& csv,
                            const std::vector<RowOrigin>* origins) {
    const std::vector<Column>& columns = HistoryColumns(origins != nullptr);
    std::vector<std::string> fields;
    for (size_t i = 0; i < rows.size(); ++i) {
        const StoredRow& row = rows[i];
        const results::ResultRow listed = row.ToResultRow();
        // Origins are matched to rows by position and the index is unchecked, so there must be at
        // least as many origins as rows.
        const RowOrigin* origin = origins ? &(*origins)[i] : nullptr;
        fields.clear();
        for (Column column : columns)
            fields.push_back(CsvField(HistoryValue(row, listed, origin, column), column));
        csv << report::CsvRecord(fields);
    }
}

report::InspectionRow InspectionRowOf(const StoredRow& row) {
    const results::ResultRow listed = row.ToResultRow();
    return {row.LocalTakenAt(), row.sequence,       row.plate,      row.sheeting,
            listed.colour,      listed.valueText(), listed.verdict, row.deviceNumber};
}

chart::Sample ChartSampleOf(const StoredRow& row, int index) {
    return {row.takenAt.toMSecsSinceEpoch(), row.utcOffset, row.colour,
            row.ToResultRow().value,         row.verdict,   index};
}

// The indices start at 0 for the rows given, so they only fit this same vector in this same order.
std::vector<chart::Sample> ChartSamplesOf(const std::vector<StoredRow>& rows) {
    std::vector<chart::Sample> samples;
    samples.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        samples.push_back(ChartSampleOf(rows[i], static_cast<int>(i)));
    return samples;
}

}  // namespace store
