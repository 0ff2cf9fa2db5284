#pragma once
// Numbers typed by the operator, and the tenths the instrument takes them in.

#include <QString>
#include <cstdint>

// The platform's text-to-number conversion, in extended precision with '.' as the decimal point:
// blanks around it allowed, an optional sign, digits with an optional fraction, an optional
// exponent (e or E). Anything else, and anything beyond the extended range, is no number:
// false, and *value is left alone.
bool StrToFloat(const QString& text, long double* value);

namespace platform {

// value x 10, truncated toward zero, its low 16 bits (two's complement below zero), so 12.34
// gives 123, -1 gives 0xFFF6 and 6553.6 wraps to 0. NaN, infinities and products that
// overflow give 0.
uint16_t ToTenths(long double value);

// The error box text for a text that is not a number.
QString NotANumberMessage(const QString& text);

}  // namespace platform
