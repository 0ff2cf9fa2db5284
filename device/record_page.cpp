/*
 * Decodes a page into copies, so the result outlives the buffer. Decode has no length to check
 * against: the caller must supply all the bytes it may read.
 */
#include "device/record_page.h"

#include "device/commands.h"
#include "device/frame.h"

namespace record_page {

bool IsRecordColour(uint8_t code) {
    return code == 'W' || code == 'R' || code == 'Y' || code == 'L' || code == 'G' || code == 'H';
}

Page Decode(const uint8_t* page) {
    Page out;
    for (int i = 0; i < kNameBytes; i += 2) {
        // Low byte first: 0x41 0x00 gives 'A'.
        const auto unit = static_cast<char16_t>(page[i] | (page[i + 1] << 8));
        if (unit == 0) break;
        out.name.push_back(unit);
    }
    for (int r = 0; r < kRecordsPerPage; ++r) {
        const uint8_t* rec = page + kRecordsOffset + r * kRecordSize;
        if (!IsRecordColour(rec[0])) break;
        out.records.push_back({rec[0], frame::GetU16(rec + 1), rec[3]});
    }
    return out;
}

bool IsEndMarker(const uint8_t* page, int dataLength) {
    // The length is tested first, so an empty reply's data is never read.
    return dataLength == 1 && page[0] == command::kEndOfRecords;
}

}  // namespace record_page
