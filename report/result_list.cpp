/*
 * Appends rows and keeps lastSequence_ at the highest number so far, from which Append counts on.
 */
#include "report/result_list.h"

#include <algorithm>

namespace results {

// The reference returned lasts until the rows next grow or are cleared.
const ResultRow& ResultList::Append(ResultRow row) {
    row.sequence = ++lastSequence_;
    rows_.push_back(std::move(row));
    return rows_.back();
}

const ResultRow& ResultList::AddMeasurement(ResultRow row) {
    return Append(std::move(row));
}

int ResultList::AddRecordPage(const RecordPage& page) {
    for (const ResultRow& row : page.rows) Append(row);
    return static_cast<int>(page.rows.size());
}

void ResultList::AddNumbered(const std::vector<ResultRow>& rows) {
    for (const ResultRow& row : rows) {
        rows_.push_back(row);
        // Rows numbered 3, 7, 5 leave 7 here, so the next measurement gets 8.
        lastSequence_ = std::max(lastSequence_, row.sequence);
    }
}

void ResultList::Clear() {
    rows_.clear();
    lastSequence_ = 0;
}

}  // namespace results
