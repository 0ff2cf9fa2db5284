#pragma once
// The page loop of a retrieval: the instrument's stored records, page 0 on, until the end marker
// or the last page. Synchronous: the session runs it on its worker, keltavo-cli directly.

#include <functional>

#include "device/instrument.h"
#include "report/result_row.h"

namespace records {

constexpr int kMaxPages = 100;
constexpr int kAttemptsPerPage = 4;

struct RetrievedPage {
    int number = 0;
    bool endMarker = false;  // the instrument has no more records; no rows
    results::RecordPage records;
};

enum class RetrievalEnd { kEndMarker, kLastPage, kPageFailed, kStopped };

struct RetrievalSummary {
    RetrievalEnd end = RetrievalEnd::kEndMarker;
    int pagesArrived = 0;  // the end marker included
    int rows = 0;
    int failedPage = -1;    // the page that failed all its attempts (or the port went away)
    bool portLost = false;  // the page failed because the port went away: no more attempts
};

// Each page that arrives is handed to `onPage` before the next is asked for; `stopRequested`
// (optional) is asked before each page.
RetrievalSummary RetrievePages(Instrument& instrument,
                               const std::function<void(const RetrievedPage&)>& onPage,
                               const std::function<bool()>& stopRequested = {});

}  // namespace records
