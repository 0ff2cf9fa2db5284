/*
 * Checks how a 200-byte page is decoded into a name and its records, and how the end marker is
 * told from a page. The helpers write single fields into a zeroed page, and the tests rely on
 * those zeros to end the name and the record list.
 */
#include "device/record_page.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Page = std::array<uint8_t, 200>;

// Units go low byte first, so 京 (U+4EAC) is stored as AC 4E. No terminator is written.
void PutName(Page& p, const std::u16string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        p[2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
}

// The value is high byte first, unlike the name: 04 D2 is 1234 tenths, or 123.4.
void PutRecord(Page& p, int slot, uint8_t colour, uint8_t hi, uint8_t lo, uint8_t verdict) {
    uint8_t* r = p.data() + record_page::kRecordsOffset + record_page::kRecordSize * slot;
    r[0] = colour, r[1] = hi, r[2] = lo, r[3] = verdict;
}

TEST(RecordPage, NameEndsAtZeroOrAfterTwentyFiveUnits) {
    Page p{};
    PutName(p, u"A12");
    EXPECT_EQ(record_page::Decode(p.data()).name, u"A12");
    const std::u16string full(25, u'京');
    PutName(p, full);
    // The not-read bytes right behind the name field do not run into it.
    p[50] = 'X', p[51] = 0;
    EXPECT_EQ(record_page::Decode(p.data()).name, full);
}

TEST(RecordPage, RecordsStopAtTheFirstColourThatIsNotListed) {
    Page p{};
    PutRecord(p, 0, 'W', 0x04, 0xD2, 1);
    PutRecord(p, 1, 'R', 0x80, 0x00, 2);
    PutRecord(p, 2, 'Y', 0x00, 0x09, 3);
    auto decoded = record_page::Decode(p.data());
    ASSERT_EQ(decoded.records.size(), 3u);
    EXPECT_EQ(decoded.records[1].tenths, 0x8000);  // unsigned: 3276.8
    // Slots 1 and 2 still hold good records, yet an unlisted colour in slot 0 hides them.
    PutRecord(p, 0, 'B', 0, 0, 1);
    EXPECT_TRUE(record_page::Decode(p.data()).records.empty());
    Page full{};
    for (int i = 0; i < 5; ++i) PutRecord(full, i, "WRYLG"[i], 0, 10, 1);
    EXPECT_EQ(record_page::Decode(full.data()).records.size(), 5u);
}

TEST(RecordPage, EndMarkerIsExactlyOneByteSeven) {
    Page p{};
    p[0] = 7;
    EXPECT_TRUE(record_page::IsEndMarker(p.data(), 1));
    EXPECT_FALSE(record_page::IsEndMarker(p.data(), 2));
    p[0] = 6;
    EXPECT_FALSE(record_page::IsEndMarker(p.data(), 1));
}

}  // namespace
