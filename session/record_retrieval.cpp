/*
 * Fetches the instrument's stored records page by page and hands each page to the caller as soon
 * as it is decoded. A failed read is repeated on the same page before the retrieval gives up, so
 * pages come in order with no gaps. Whatever ends the loop, the pages already handed over stay
 * with the caller and the summary says why it stopped.
 */
#include "session/record_retrieval.h"

#include <algorithm>
#include <iterator>

#include "device/commands.h"
#include "device/record_page.h"

namespace records {

RetrievalSummary RetrievePages(Instrument& instrument,
                               const std::function<void(const RetrievedPage&)>& onPage,
                               const std::function<bool()>& stopRequested) {
    RetrievalSummary summary;
    // Stands only when the loop runs out of page numbers; every earlier exit overwrites it.
    summary.end = RetrievalEnd::kLastPage;
    for (int p = 0; p < kMaxPages; ++p) {
        if (stopRequested && stopRequested()) {
            summary.end = RetrievalEnd::kStopped;
            return summary;
        }
        uint8_t page[command::kRecordPageSize];
        int dataLength = 0;
        bool read = false;
        for (int attempt = 0; attempt < kAttemptsPerPage && !read; ++attempt) {
            // Cleared before each attempt, so bytes left by a failed read cannot be decoded as
            // part of the next.
            std::fill(std::begin(page), std::end(page), uint8_t{0});
            read = instrument.ReadRecords(page, static_cast<uint8_t>(p), &dataLength) >= 0;
            // A port that went away fails every attempt at once: the loss ends the loop now.
            if (!read && (instrument.Port == nullptr || instrument.Port->Opened == 0 ||
                          instrument.Port->Lost())) {
                summary.portLost = true;
                break;
            }
        }
        if (!read) {
            summary.end = RetrievalEnd::kPageFailed;
            summary.failedPage = p;
            return summary;
        }
        ++summary.pagesArrived;
        RetrievedPage arrived;
        arrived.number = p;
        arrived.endMarker = record_page::IsEndMarker(page, dataLength);
        if (!arrived.endMarker) arrived.records = results::DecodeRecordPage(page);
        summary.rows += static_cast<int>(arrived.records.rows.size());
        // The end marker is handed over too, with empty records.
        if (onPage) onPage(arrived);
        if (arrived.endMarker) {
            summary.end = RetrievalEnd::kEndMarker;
            return summary;
        }
    }
    return summary;
}

}  // namespace records
