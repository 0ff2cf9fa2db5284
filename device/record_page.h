#pragma once
// A stored-record page: the data of one 0x06 reply.
//
// | offset | size | content                                                          |
// |--------|------|------------------------------------------------------------------|
// | 0      | 50   | plate or road name, UTF-16LE, at most 25 code units, zero padded |
// | 50     | 18   | not read                                                         |
// | 68     | 4 ×5 | records: colour code, value in tenths (high byte first), verdict |
//
// A page whose data is the single byte 7 is the end marker. The program reads at most the
// first 88 bytes of a page; bytes a short reply does not carry read as zero.

#include <cstdint>
#include <string>
#include <vector>

namespace record_page {

constexpr int kNameBytes = 50;
constexpr int kNameUnits = kNameBytes / 2;
constexpr int kRecordsOffset = 68;
constexpr int kRecordSize = 4;
constexpr int kRecordsPerPage = 5;
constexpr int kBytesRead = kRecordsOffset + kRecordSize * kRecordsPerPage;

struct Record {
    uint8_t colour = 0;
    uint16_t tenths = 0;  // unsigned, unlike a live measurement
    uint8_t verdict = 0;
};

struct Page {
    std::u16string name;
    std::vector<Record> records;
};

// The six colours a record can carry; any other code ends its page.
bool IsRecordColour(uint8_t code);

// Reads the name up to its first zero code unit and the records up to the first colour code
// that is not a record colour. `page` holds at least kBytesRead bytes.
Page Decode(const uint8_t* page);

bool IsEndMarker(const uint8_t* page, int dataLength);

}  // namespace record_page
