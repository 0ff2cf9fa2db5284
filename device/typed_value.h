#pragma once
// Numbers as the operator types them, and the tenths the instrument takes them in.

#include <cstdint>
#include <string>

namespace typed_value {

// A decimal number with '.' as the decimal point: blanks around it, an optional sign, digits
// with an optional fraction, an optional exponent (e or E). Anything else (hex, inf, nan,
// thousands separators) and anything beyond the extended range is no number: false, and
// *value is left alone.
bool Parse(const std::string& text, long double* value);

// value × 10, truncated toward zero, its low 16 bits (two's complement below zero): 12.34 gives
// 123, -1 gives 0xFFF6, 6553.6 wraps to 0. NaN, infinities and overflowing products give 0.
uint16_t ToTenths(long double value);

}  // namespace typed_value
