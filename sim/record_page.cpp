/*
 * Turns the text form of stored records into binary pages. LoadRecordsFile reads a whole file and
 * passes it to ParseRecordsText, which collects a name and its records, converting fields with
 * Utf8ToUtf16 and ParseTenths, and has BuildPage lay out each finished page. Results are built in
 * locals and handed over only on success, so a failure leaves the caller's output as it was.
 */
#include "sim/record_page.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

bool BuildPage(const std::u16string& name, const std::vector<StoredRecord>& records,
               std::vector<uint8_t>* out) {
    if (name.size() > kNameUnits || records.size() > kRecordsPerPage) return false;
    // Zero filling supplies the name's padding and the gap before the records. The page is only as
    // long as its records need: two of them take 8 bytes after the offset.
    std::vector<uint8_t> page(kRecordsOffset + kRecordSize * records.size(), 0);
    for (size_t i = 0; i < name.size(); ++i) {
        // Low byte first whatever the host's byte order: U+4EAC is stored as AC 4E.
        page[2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
        page[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    uint8_t* at = page.data() + kRecordsOffset;
    for (const StoredRecord& r : records) {
        at[0] = r.colour;
        // High byte first, unlike the name: 123.4 is 1234 tenths, or 04 D2.
        at[1] = static_cast<uint8_t>(r.tenths >> 8);
        at[2] = static_cast<uint8_t>(r.tenths & 0xFF);
        at[3] = r.verdict;
        at += kRecordSize;
    }
    *out = std::move(page);
    return true;
}

// The lead byte gives the number of continuation bytes (extra), the first bits of the code point
// and the smallest value that needs this length (least). C3 A9 starts with 3 and becomes 3 * 64 +
// 0x29 = 0xE9.
bool Utf8ToUtf16(const std::string& text, std::u16string* out) {
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t cp;
        char32_t least;
        if (b0 < 0x80) {
            extra = 0, cp = b0, least = 0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, least = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, least = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, least = 0x10000;
        } else {
            // A continuation byte in lead position, or a byte from F8 up, ends here.
            return false;
        }
        if (i + extra >= text.size()) return false;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The test against least refuses overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600 and gives D83D
            // DE00. Such a character counts as two units towards the name limit.
            cp -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    *out = std::move(result);
    return true;
}

// Works in integers throughout, so no binary rounding creeps in. The limits are in tenths too.
bool ParseTenths(const std::string& text, int min, int max, int* tenths) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long whole = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        // Leading zeros count as digits as well. Seven digits keep whole * 10 below 100 million,
        // which fits even a 32-bit long.
        if (digits >= 7) return false;  // far out of any range we take
        whole = whole * 10 + (text[i] - '0');
    }
    int tenth = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // Only the first decimal sets tenth, but all are counted, so ".5" gives 5 and "5." gives
        // 50, while a lone "." has no digits and is refused below.
        for (int k = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++k, ++digits)
            if (k == 0) tenth = text[i] - '0';
    }
    if (digits == 0 || i != text.size()) return false;
    long value = whole * 10 + tenth;
    if (negative) value = -value;
    if (value < min || value > max) return false;
    *tenths = static_cast<int>(value);
    return true;
}

namespace {

// Also strips the carriage return that getline leaves on lines ending in CRLF.
std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

bool ParseRecordsText(const std::string& text, const VerdictFor& verdict,
                      std::vector<std::vector<uint8_t>>* pages, std::string* error) {
    std::vector<std::vector<uint8_t>> result;
    std::u16string name;
    std::vector<StoredRecord> records;
    // True from a name line until close() has stored that page.
    bool open = false;
    auto fail = [&](int line, const std::string& why) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    // Stores the page in progress, if there is one. A name without records still makes a page. The
    // name is kept, because a page that overflows continues under it.
    auto close = [&](int line) {
        if (!open) return true;
        if (result.size() >= kMaxPages)
            return fail(line, "more than " + std::to_string(kMaxPages) + " pages");
        std::vector<uint8_t> page;
        // The result needs no check: the name length is tested when it is read, and records never
        // grows past kRecordsPerPage.
        BuildPage(name, records, &page);
        result.push_back(std::move(page));
        records.clear();
        open = false;
        return true;
    };

    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // A UTF-8 byte order mark would otherwise stick to the first word and hide a name line or
        // a comment.
        if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;

        if (line == "name" || line.rfind("name ", 0) == 0 || line.rfind("name\t", 0) == 0) {
            // The previous page must be stored before its name is overwritten below.
            if (!close(number)) return false;
            if (!Utf8ToUtf16(Trim(line.substr(4)), &name))
                return fail(number, "the name is not valid UTF-8");
            if (name.size() > kNameUnits)
                return fail(number, "the name is longer than 25 UTF-16 code units");
            open = true;
            continue;
        }

        std::istringstream fields(line);
        std::string colour, value, code, more;
        // Missing fields stay empty, and a fourth one lands in more, to be refused.
        fields >> colour >> value >> code >> more;
        if (colour.size() != 1 || colour[0] < 'A' || colour[0] > 'Z')
            return fail(number, "expected 'name TEXT' or 'COLOUR VALUE [VERDICT]'");
        if (!open) return fail(number, "a record before the first name line");
        if (!more.empty()) return fail(number, "too many fields");
        int tenths = 0;
        if (!ParseTenths(value, 0, 65535, &tenths))
            return fail(number, "the value must be a number from 0 to 6553.5");
        StoredRecord r;
        r.colour = static_cast<uint8_t>(colour[0]);
        r.tenths = static_cast<uint16_t>(tenths);
        if (code.empty()) {
            // The callback must be set if any record leaves out its verdict; calling an empty
            // std::function throws.
            r.verdict = verdict(r.colour, tenths);
        } else {
            char* end = nullptr;
            errno = 0;
            const long v = std::strtol(code.c_str(), &end, 10);
            if (*end != '\0' || errno != 0 || v < 0 || v > 255)
                return fail(number, "the verdict must be a whole number from 0 to 255");
            r.verdict = static_cast<uint8_t>(v);
        }
        // Splits when the next record arrives, not after the fifth, so exactly five records leave
        // no empty page behind. Seven records give pages of five and two.
        if (records.size() == kRecordsPerPage) {
            if (!close(number)) return false;
            open = true;
        }
        records.push_back(r);
    }
    // The last page has no name line after it to close it.
    if (!close(number)) return false;
    *pages = std::move(result);
    return true;
}

bool LoadRecordsFile(const std::string& path, const VerdictFor& verdict,
                     std::vector<std::vector<uint8_t>>* pages, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot be read";
        return false;
    }
    if (!ParseRecordsText(text.str(), verdict, pages, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace sim
