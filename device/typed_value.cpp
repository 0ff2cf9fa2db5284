#include "device/typed_value.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace typed_value {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The accepted grammar, checked here so that strtold's extras (hex, inf, nan, locale
// separators) never get through. On success *core is the text between the blanks.
bool Validate(const std::string& text, std::string* core) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    int digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        int exponentDigits = 0;
        while (i < n && IsDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    const size_t end = i;
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return false;
    *core = text.substr(start, end - start);
    return true;
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

}  // namespace

bool Parse(const std::string& text, long double* value) {
    std::string core;
    if (!Validate(text, &core)) return false;
    errno = 0;
    char* end = nullptr;
    const long double parsed = strtold_l(core.c_str(), &end, CLocale());
    if (end != core.c_str() + core.size()) return false;
    // Overflow is an error, as on the original platform; underflow quietly gives (nearly) zero.
    if (errno == ERANGE && std::isinf(parsed)) return false;
    *value = parsed;
    return true;
}

uint16_t ToTenths(long double value) {
    const long double product = value * 10.0L;
    if (!std::isfinite(product)) return 0;
    // fmodl is exact, so huge values keep their true low 16 bits without an out-of-range cast.
    long double low = std::fmod(std::trunc(product), 65536.0L);
    if (low < 0) low += 65536.0L;
    return static_cast<uint16_t>(static_cast<uint32_t>(low));
}

}  // namespace typed_value
