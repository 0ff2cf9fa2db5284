#pragma once
// Stored rows as they leave the store: CSV whose columns are the keys of
// `keltavo-cli history --json` (the window's 导出 CSV and the command line write the same file),
// and the rows of the inspection report and of the charts.

#include <ostream>
#include <vector>

#include "chart/chart_data.h"
#include "report/inspection_report.h"
#include "store/row_columns.h"
#include "store/stored_row.h"

namespace store {

// A header line, then one record a row; `excel` puts a UTF-8 byte-order mark first. With
// `origins` (one a row: the site's rows), station, laptop and pushed_by follow the id.
void WriteHistoryCsv(const std::vector<StoredRow>& rows, bool excel, std::ostream& csv,
                     const std::vector<RowOrigin>* origins = nullptr);
// The same file a part at a time, for rows read page by page: the header, then the records.
void WriteHistoryCsvHeader(bool excel, bool withOrigins, std::ostream& csv);
void WriteHistoryCsvRecords(const std::vector<StoredRow>& rows, std::ostream& csv,
                            const std::vector<RowOrigin>* origins = nullptr);

report::InspectionRow InspectionRowOf(const StoredRow& row);
// The row as the charts take it, the value as listed; `index` is where it stands among the rows.
chart::Sample ChartSampleOf(const StoredRow& row, int index);
std::vector<chart::Sample> ChartSamplesOf(const std::vector<StoredRow>& rows);

}  // namespace store
