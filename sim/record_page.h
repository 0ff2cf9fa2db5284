#pragma once
// Stored record pages: the data of one 0x06 reply, and a small text format to write them in.
//
// Page data: 50 bytes of name (UTF-16LE, at most 25 code units, zero padded), 18 zero bytes,
// then 4 bytes per record (colour, value in tenths high byte first, verdict), at most 5.
//
// Records text (UTF-8):
//   # comment              blank lines and lines starting with # are skipped
//   name 京A12345           starts a page; the rest of the line is the name (may be empty)
//   W 123.4 1              a record: colour letter, value (0 .. 6553.5), verdict (0 .. 255);
//   R 45.0                 without a verdict it comes from the instrument's pass limits
// A sixth record under one name starts a new page with the same name.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/record_page.h"

namespace sim {

// The layout is the program's own (device/record_page.h).
using record_page::kNameBytes;
using record_page::kNameUnits;
using record_page::kRecordSize;
using record_page::kRecordsOffset;
using record_page::kRecordsPerPage;
constexpr int kMaxPages = 256;  // a page number is one byte

struct StoredRecord {
    uint8_t colour = 'W';
    uint16_t tenths = 0;
    uint8_t verdict = 1;
};

// False (and out untouched) for a name over 25 code units or more than 5 records.
bool BuildPage(const std::u16string& name, const std::vector<StoredRecord>& records,
               std::vector<uint8_t>* out);

// Strict UTF-8 (no overlongs, no surrogates); false on anything else.
bool Utf8ToUtf16(const std::string& text, std::u16string* out);

// A decimal number as tenths, further digits cut off toward zero ("12.39" -> 123,
// "-0.05" -> 0). False for anything that is not a plain decimal number or falls outside
// [min, max].
bool ParseTenths(const std::string& text, int min, int max, int* tenths);

using VerdictFor = std::function<uint8_t(uint8_t colour, int tenths)>;

// The pages of a records text. On an error: false, `error` says "line N: why", pages
// untouched.
bool ParseRecordsText(const std::string& text, const VerdictFor& verdict,
                      std::vector<std::vector<uint8_t>>* pages, std::string* error);
bool LoadRecordsFile(const std::string& path, const VerdictFor& verdict,
                     std::vector<std::vector<uint8_t>>* pages, std::string* error);

}  // namespace sim
