// Stored record pages and their text format.

#include "sim/record_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

using sim::StoredRecord;
using Pages = std::vector<std::vector<uint8_t>>;

// Stands in for the verdict of records that give none. No record in the texts below writes a 9, so
// a 9 in a page can only have come from this callback.
uint8_t NoVerdict(uint8_t, int) {
    return 9;
}

TEST(RecordPageTest, LayoutIsNameThenGapThenRecords) {
    std::vector<uint8_t> page;
    ASSERT_TRUE(sim::BuildPage(u"京A1", {{'W', 0x1234, 1}, {'R', 0x8000, 3}}, &page));
    // The name area takes 68 bytes and each record 4: colour, two value bytes, verdict. The name
    // is stored low byte first, but the value high byte first, so 0x1234 appears as 0x12, 0x34.
    ASSERT_EQ(page.size(), 68u + 8u);
    EXPECT_THAT(std::vector<uint8_t>(page.begin(), page.begin() + 6),
                testing::ElementsAre(0xAC, 0x4E, 'A', 0, '1', 0));  // 京 is U+4EAC
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 6, page.begin() + 68),
              std::vector<uint8_t>(62, 0));
    EXPECT_THAT(std::vector<uint8_t>(page.begin() + 68, page.end()),
                testing::ElementsAre('W', 0x12, 0x34, 1, 'R', 0x80, 0x00, 3));

    EXPECT_TRUE(sim::BuildPage(std::u16string(25, u'x'), {}, &page));
    // The 25th unit sits at bytes 48 and 49, so the longest name still leaves a gap before the
    // records at 68.
    EXPECT_EQ(page[48], 'x');
    EXPECT_FALSE(sim::BuildPage(std::u16string(26, u'x'), {}, &page));
    // Six records are one more than a page holds.
    EXPECT_FALSE(sim::BuildPage(u"", std::vector<StoredRecord>(6), &page));
}

TEST(RecordPageTest, TextGivesPagesOfAtMostFiveRecords) {
    const std::string text =
        "\xEF\xBB\xBF# stored on site\r\n"
        "name 京A12345\r\n"
        "W 123.4 1\n"
        "R 8.05\n"  // verdict from the callback; the second decimal is cut
        "\n"
        "name  沪B 67   \n"
        "Y 0 3\n"
        "L 6553.5 255\n"
        "G 1 1\nH 2 2\nW 3 3\n"
        "R 4 1\n"  // the sixth: a new page, same name
        "name\n";  // an empty name, no records
    Pages pages;
    std::string error;
    ASSERT_TRUE(sim::ParseRecordsText(text, NoVerdict, &pages, &error)) << error;
    // Two named plates with records, one continuation page for the sixth record of the second
    // plate, and one page for the empty name.
    ASSERT_EQ(pages.size(), 4u);

    std::vector<uint8_t> expected;
    // 8.05 becomes 80 tenths, and the 9 comes from the callback because that line has no verdict.
    sim::BuildPage(u"京A12345", {{'W', 1234, 1}, {'R', 80, 9}}, &expected);
    EXPECT_EQ(pages[0], expected);
    // Spaces around the name are dropped and the one inside it is kept. 6553.5 gives 65535, the
    // most that two bytes hold.
    sim::BuildPage(u"沪B 67",
                   {{'Y', 0, 3}, {'L', 65535, 255}, {'G', 10, 1}, {'H', 20, 2}, {'W', 30, 3}},
                   &expected);
    EXPECT_EQ(pages[1], expected);
    sim::BuildPage(u"沪B 67", {{'R', 40, 1}}, &expected);
    EXPECT_EQ(pages[2], expected);
    // An empty name without records still makes a page: the bare name area, all zero.
    EXPECT_EQ(pages[3], std::vector<uint8_t>(68, 0));
}

TEST(RecordPageTest, BadLinesAreRefusedWithTheirNumberAndNothingChanges) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"W 1.0\n", "line 1: a record before the first name line"},
        {"name a\nw 1.0\n", "line 2: expected 'name TEXT' or 'COLOUR VALUE [VERDICT]'"},
        {"name a\nWR 1.0\n", "line 2: expected"},
        {"name a\nW\n", "line 2: the value must be"},
        {"name a\nW 6553.6\n", "line 2: the value must be"},
        {"name a\nW -1\n", "line 2: the value must be"},
        {"name a\nW 1,5\n", "line 2: the value must be"},
        {"name a\n\nW 1 256\n", "line 3: the verdict must be"},
        {"name a\nW 1 x\n", "line 2: the verdict must be"},
        {"name a\nW 1 1 1\n", "line 2: too many fields"},
        {"name abcdefghijklmnopqrstuvwxyz\n", "line 1: the name is longer than 25"},
        {"name \xE4\xBA\n", "line 1: the name is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so a parser that clears the output or adds the pages read before the
        // bad line is caught.
        Pages pages{{1, 2, 3}};
        std::string error;
        EXPECT_FALSE(sim::ParseRecordsText(c.text, NoVerdict, &pages, &error));
        EXPECT_THAT(error, testing::StartsWith(c.error));
        EXPECT_EQ(pages, (Pages{{1, 2, 3}}));
    }
}

TEST(RecordPageTest, NamesCountUtf16Units) {
    Pages pages;
    std::string error;
    // 24 letters and one character outside the BMP: 26 units.
    const std::string tooLong = "name " + std::string(24, 'a') + "\xF0\x9F\x9A\x97\n";
    EXPECT_FALSE(sim::ParseRecordsText(tooLong, NoVerdict, &pages, &error));
    // 23 letters and a surrogate pair make exactly 25 units, the longest name allowed.
    const std::string fits = "name " + std::string(23, 'a') + "\xF0\x9F\x9A\x97\n";
    ASSERT_TRUE(sim::ParseRecordsText(fits, NoVerdict, &pages, &error)) << error;
    // The letters fill bytes 0 to 45, so the pair starts at 46, with the low byte of each half
    // first.
    EXPECT_EQ(pages[0][46], 0x3D);  // U+1F697 is D83D DE97
    EXPECT_EQ(pages[0][47], 0xD8);
    EXPECT_EQ(pages[0][49], 0xDE);
}

TEST(RecordPageTest, Utf8IsDecodedStrictly) {
    std::u16string out;
    EXPECT_TRUE(sim::Utf8ToUtf16("A\xC3\xA9\xE4\xBA\xAC", &out));
    EXPECT_EQ(out, u"Aé京");
    // In order: an overlong slash, a sequence cut short, an encoded surrogate, a five-byte form, a
    // lone continuation byte, and U+110000, just past the last code point.
    for (const char* bad : {"\xC0\xAF", "\xE4\xBA", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\x80",
                            "\xF4\x90\x80\x80"})
        EXPECT_FALSE(sim::Utf8ToUtf16(bad, &out)) << bad;
}

TEST(RecordPageTest, TenthsAreCutTowardZero) {
    struct Case {
        const char* text;
        bool ok;
        int tenths;
    };
    // Cutting toward zero makes -12.39 into -123, where rounding down would give -124. The limits
    // passed below are in tenths, so 3276.8 (32768) and -3276.9 (-32769) each miss by one.
    const Case cases[] = {
        {"123.4", true, 1234},     {"123.49", true, 1234}, {"-0.05", true, 0},
        {"-12.39", true, -123},    {"7", true, 70},        {".5", true, 5},
        {"5.", true, 50},          {"+1.5", true, 15},     {"", false, 0},
        {".", false, 0},           {"1e3", false, 0},      {"1.2.3", false, 0},
        {" 1", false, 0},          {"3276.8", false, 0},   {"-3276.9", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a success that leaves the output unwritten is noticed.
        int v = -1;
        EXPECT_EQ(sim::ParseTenths(c.text, -32768, 32767, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.tenths) << c.text;
        }
    }
}

TEST(RecordPageTest, FilesAreReadOrTheReasonGiven) {
    ScopedTempDir dir;
    const std::string path = dir.File("plates.txt");
    std::ofstream(path) << "name 京B\nW 1.0 1\nR 2 x\n";
    Pages pages;
    std::string error;
    EXPECT_FALSE(sim::LoadRecordsFile(path, NoVerdict, &pages, &error));
    // The parser's message, line number included, follows the path of the file.
    EXPECT_EQ(error, path + ": line 3: the verdict must be a whole number from 0 to 255");
    EXPECT_FALSE(sim::LoadRecordsFile(dir.File("missing.txt"), NoVerdict, &pages, &error));
    EXPECT_THAT(error, testing::HasSubstr("No such file"));
    // The temporary stream replaces the old contents and closes at the end of the statement, so
    // the loader sees the whole file.
    std::ofstream(path) << "name 京B\nW 1.0 1\n";
    EXPECT_TRUE(sim::LoadRecordsFile(path, NoVerdict, &pages, &error)) << error;
    EXPECT_EQ(pages.size(), 1u);
}

}  // namespace
