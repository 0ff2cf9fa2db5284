#pragma once
// Stored rows as they leave the store: CSV whose columns are the keys of
// `keltavo-cli history --json` (the window's 导出 CSV and the command line write the same file),
// and the rows of the inspection report.

#include <ostream>
#include <vector>

#include "report/inspection_report.h"
#include "store/stored_row.h"

namespace store {

// A header line, then one record a row; `excel` puts a UTF-8 byte-order mark first.
void WriteHistoryCsv(const std::vector<StoredRow>& rows, bool excel, std::ostream& csv);

report::InspectionRow InspectionRowOf(const StoredRow& row);

}  // namespace store
