// Numbers as the operator types them: the grammar against the C library's own reading, and the
// conversion to tenths for every long double there is (NaN, infinities and the x87 encodings no
// arithmetic makes included). The input is read as bytes, as UTF-8 and as UTF-16.

#include <locale.h>
#include <stdlib.h>

#include <QString>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "device/typed_value.h"
#include "platform/number.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

constexpr long double kUntouched = 12345.678L;

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool OnlyNumberCharacters(const std::string& text) {
    return text.find_first_not_of(" +-.0123456789eE") == std::string::npos;
}

void CheckParse(const std::string& text) {
    long double value = kUntouched;
    const bool parsed = typed_value::Parse(text, &value);

    // The C library's reading: where it takes the whole text (blanks behind it aside) and the
    // text has nothing the grammar leaves out, the two must agree.
    char* end = nullptr;
    errno = 0;
    const long double library = strtold_l(text.c_str(), &end, CLocale());
    const bool overflow = errno == ERANGE && std::isinf(library);
    const char* stop = text.c_str() + text.size();
    const bool whole =
        end != text.c_str() && std::strspn(end, " ") == static_cast<size_t>(stop - end);
    const bool grammatical = OnlyNumberCharacters(text) && text.find('\0') == std::string::npos;

    if (!parsed) {
        FUZZ_CHECK(value == kUntouched);
        FUZZ_CHECK(!(grammatical && whole && !overflow));
        return;
    }
    FUZZ_CHECK(grammatical);
    FUZZ_CHECK(whole && !overflow);
    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK(value == library);
}

void CheckTenths(long double value) {
    const uint16_t tenths = typed_value::ToTenths(value);
    FUZZ_CHECK(platform::ToTenths(value) == tenths);
    const long double product = value * 10.0L;
    if (!std::isfinite(product)) {
        FUZZ_CHECK(tenths == 0);
        return;
    }
    // Truncation toward zero is odd: the negative has the two's complement.
    FUZZ_CHECK(typed_value::ToTenths(-value) == static_cast<uint16_t>(-tenths));
    if (std::fabs(product) < 9.2e18L) {
        const auto whole = static_cast<int64_t>(std::trunc(product));
        FUZZ_CHECK(tenths == static_cast<uint16_t>(whole));
    }
}

void CheckText(const QString& text) {
    long double value = kUntouched;
    const bool parsed = StrToFloat(text, &value);
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    // Look-alikes (full-width digits, U+2212, Arabic digits) are no number.
    if (!ascii) {
        FUZZ_CHECK(!parsed);
        return;
    }
    long double same = kUntouched;
    FUZZ_CHECK(typed_value::Parse(text.toLatin1().toStdString(), &same) == parsed);
    if (parsed) FUZZ_CHECK(value == same);
}

}  // namespace

KELTAVO_FUZZ_TARGET(typed_value) {
    const size_t n = std::min<size_t>(size, 200);
    const std::string text(reinterpret_cast<const char*>(data), n);
    CheckParse(text);

    long double value = 0;
    if (typed_value::Parse(text, &value)) CheckTenths(value);
    long double bits = 0;
    std::memcpy(&bits, data, std::min<size_t>(n, 10));  // the 80 bits of an x87 number
    CheckTenths(bits);

    CheckText(QString::fromUtf8(text.data(), static_cast<qsizetype>(n)));
    std::u16string units(n / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    CheckText(QString::fromStdU16String(units));
    return 0;
}
