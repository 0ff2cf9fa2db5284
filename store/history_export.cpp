#include "store/history_export.h"

#include <string>

#include "report/csv.h"
#include "store/schema.h"

namespace store {

namespace {

std::string Text(const QString& text) {
    return text.toStdString();
}

}  // namespace

void WriteHistoryCsv(const std::vector<StoredRow>& rows, bool excel, std::ostream& csv,
                     const std::vector<RowOrigin>* origins) {
    WriteHistoryCsvHeader(excel, origins != nullptr, csv);
    WriteHistoryCsvRecords(rows, csv, origins);
    csv.flush();
}

void WriteHistoryCsvHeader(bool excel, bool withOrigins, std::ostream& csv) {
    if (excel) csv << report::kUtf8Bom;
    std::vector<std::string> header = {
        "id",       "taken_at",     "utc_offset",    "source",       "retrieved",
        "sequence", "plate",        "sheeting",      "colour",       "colour_name",
        "value",    "value_tenths", "verdict",       "verdict_text", "state",
        "files",    "port",         "device_number", "run_id",       "state_changed_at"};
    if (withOrigins) header.insert(header.begin() + 1, {"station", "laptop", "pushed_by"});
    csv << report::CsvRecord(header);
}

void WriteHistoryCsvRecords(const std::vector<StoredRow>& rows, std::ostream& csv,
                            const std::vector<RowOrigin>* origins) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const StoredRow& row = rows[i];
        const results::ResultRow listed = row.ToResultRow();
        std::vector<std::string> fields = {Text(row.id.toString(QUuid::WithoutBraces)),
                                           Text(row.TakenAtText()),
                                           std::to_string(row.utcOffset),
                                           SourceName(row.source),
                                           row.retrieved ? "true" : "false",
                                           std::to_string(row.sequence),
                                           Text(row.plate),
                                           Text(row.sheeting),
                                           Text(row.colour),
                                           Text(listed.colour),
                                           Text(listed.valueText()),
                                           std::to_string(row.valueTenths),
                                           std::to_string(row.verdict),
                                           Text(listed.verdict),
                                           StateName(row.state),
                                           Text(row.files.join(QLatin1Char(';'))),
                                           Text(row.port),
                                           Text(row.deviceNumber),
                                           Text(row.runId.toString(QUuid::WithoutBraces)),
                                           Text(TimeText(row.stateChangedAt))};
        if (origins)
            fields.insert(fields.begin() + 1,
                          {Text((*origins)[i].station), Text((*origins)[i].laptop),
                           Text((*origins)[i].pushedBy)});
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

std::vector<chart::Sample> ChartSamplesOf(const std::vector<StoredRow>& rows) {
    std::vector<chart::Sample> samples;
    samples.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        samples.push_back(ChartSampleOf(rows[i], static_cast<int>(i)));
    return samples;
}

}  // namespace store
