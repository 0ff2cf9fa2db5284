// Stored-record pages: the input is the data of a 0x06 reply, laid into the caller's 200-byte
// page as ReadRecords leaves it (bytes a short reply does not carry stay zero).

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/commands.h"
#include "device/record_page.h"
#include "report/result_row.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

void CheckDecode(const uint8_t* page) {
    const record_page::Page decoded = record_page::Decode(page);
    FUZZ_CHECK(decoded.name.size() <= static_cast<size_t>(record_page::kNameUnits));
    for (size_t i = 0; i < decoded.name.size(); ++i) {
        const auto unit = static_cast<char16_t>(page[2 * i] | (page[2 * i + 1] << 8));
        FUZZ_CHECK(unit != 0 && decoded.name[i] == unit);
    }
    // The name stops at its first zero unit or at 25 units.
    if (decoded.name.size() < static_cast<size_t>(record_page::kNameUnits)) {
        const size_t at = 2 * decoded.name.size();
        FUZZ_CHECK(page[at] == 0 && page[at + 1] == 0);
    }

    FUZZ_CHECK(decoded.records.size() <= static_cast<size_t>(record_page::kRecordsPerPage));
    for (size_t r = 0; r < decoded.records.size(); ++r) {
        const uint8_t* rec = page + record_page::kRecordsOffset + r * record_page::kRecordSize;
        const record_page::Record& got = decoded.records[r];
        FUZZ_CHECK(record_page::IsRecordColour(got.colour) && got.colour == rec[0]);
        FUZZ_CHECK(got.tenths == ((rec[1] << 8) | rec[2]) && got.verdict == rec[3]);
    }
    if (decoded.records.size() < static_cast<size_t>(record_page::kRecordsPerPage)) {
        const size_t next =
            record_page::kRecordsOffset + decoded.records.size() * record_page::kRecordSize;
        FUZZ_CHECK(!record_page::IsRecordColour(page[next]));
    }

    // As the result list shows it.
    const results::RecordPage shown = results::DecodeRecordPage(page);
    FUZZ_CHECK(shown.name == QString::fromUtf16(decoded.name.data(),
                                                static_cast<qsizetype>(decoded.name.size())));
    FUZZ_CHECK(shown.rows.size() == decoded.records.size());
    for (size_t r = 0; r < shown.rows.size(); ++r) {
        const record_page::Record& rec = decoded.records[r];
        FUZZ_CHECK(shown.rows[r].colour == results::ColourName(rec.colour));
        FUZZ_CHECK(shown.rows[r].colour != QStringLiteral("空"));
        FUZZ_CHECK(shown.rows[r].verdict == results::VerdictText(rec.verdict));
        double value = 0;
        FUZZ_CHECK(fuzz::OneDecimalValue(shown.rows[r].valueText(), &value));
        // Unsigned: up to 6553.5, never negative.
        if (rec.tenths < 10) {
            FUZZ_CHECK(value == 0);
        } else {
            FUZZ_CHECK(std::abs(value - rec.tenths * 0.1) < 0.051);
        }
    }
}

}  // namespace

KELTAVO_FUZZ_TARGET(record_page) {
    // The page buffer on the heap, of exactly the caller's size: reading past it is a report.
    std::vector<uint8_t> page(command::kRecordPageSize, 0);
    std::memcpy(page.data(), data, std::min<size_t>(size, page.size()));
    CheckDecode(page.data());

    const int dataLength = static_cast<int>(std::min<size_t>(size, command::kMaxRecordLength - 1));
    FUZZ_CHECK(record_page::IsEndMarker(page.data(), dataLength) ==
               (dataLength == 1 && page[0] == command::kEndOfRecords));
    return 0;
}
