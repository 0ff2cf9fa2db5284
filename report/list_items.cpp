#include "report/list_items.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace report {

namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

}  // namespace

int ParseSequenceItem(const QString& item) {
    const QByteArray text = item.toLatin1();
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p != end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so no overflow can occur.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<int>::min() : static_cast<int>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(magnitude);
}

float ParseValueItem(const QString& item) {
    const QByteArray text = item.toLatin1();
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p != end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p != end && *p == '+')
        ++p;  // from_chars accepts a minus sign only
    else if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    // from_chars would take a sign of its own: "--1" or "+-1" is no number, as for atof.
    if (p != end && (*p == '+' || *p == '-')) return 0.0f;
    double magnitude = 0.0;
    const auto [stop, error] = std::from_chars(p, end, magnitude);
    if (stop == p) return 0.0f;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then. Neither an exponent's sign nor the digits tell
        // overflow from underflow ("0.000…1", "1000…e-5"); the C library's reading does.
        const std::string number(p, static_cast<size_t>(stop - p));
        magnitude = std::isinf(strtod_l(number.c_str(), nullptr, CLocale())) ? HUGE_VAL : 0.0;
    }
    // A finite double beyond float's range must not be narrowed directly.
    const float value = std::fabs(magnitude) > std::numeric_limits<float>::max()
                            ? std::numeric_limits<float>::infinity()
                            : static_cast<float>(magnitude);
    return negative ? -value : value;
}

}  // namespace report
