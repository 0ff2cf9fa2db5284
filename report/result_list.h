#pragma once
// The rows of the result list and their numbering: detection rows count on from the last
// number, a retrieval replaces the list and numbers its rows from 1, clearing starts again.

#include <vector>

#include "report/result_row.h"

namespace results {

class ResultList {
  public:
    const std::vector<ResultRow>& Rows() const { return rows_; }
    int Size() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }
    // The number the last row was given (0 for an empty list); the next one counts on from it.
    int LastSequence() const { return lastSequence_; }

    // Numbered one past the last row listed (after a retrieval of n rows: n + 1).
    const ResultRow& AddMeasurement(ResultRow row);
    // A retrieval's first page has arrived: what was listed goes, numbering restarts.
    void BeginRetrieval() { Clear(); }
    // The page's rows, numbered on; returns how many were added.
    int AddRecordPage(const RecordPage& page);
    void Clear();
    // Rows that keep the numbers they had (restored after a crash, loaded from the history):
    // appended in the order given; detection counts on past the highest.
    void AddNumbered(const std::vector<ResultRow>& rows);

  private:
    const ResultRow& Append(ResultRow row);

    std::vector<ResultRow> rows_;
    int lastSequence_ = 0;
};

}  // namespace results
