#include "report/list_items.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace report {

namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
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
    double magnitude = 0.0;
    const auto [stop, error] = std::from_chars(p, end, magnitude);
    if (stop == p) return 0.0f;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then; tell overflow from underflow by the exponent.
        const bool tiny = QByteArray(p, stop - p).toLower().contains("e-");
        magnitude = tiny ? 0.0 : HUGE_VAL;
    }
    // A finite double beyond float's range must not be narrowed directly.
    const float value = std::fabs(magnitude) > std::numeric_limits<float>::max()
                            ? std::numeric_limits<float>::infinity()
                            : static_cast<float>(magnitude);
    return negative ? -value : value;
}

}  // namespace report
