#pragma once
// Numbers read back from the result list's items. The list writes them as "%i" and "%.1f"; odd
// text still gives a defined number instead of undefined behaviour.

#include <QString>

namespace report {

// Like atol: leading blanks, an optional sign, the digits up to the first non-digit; 0 when there
// are none. Values beyond the 32-bit range are clamped.
int ParseSequenceItem(const QString& item);

// A decimal number with "." as its point, whatever the process locale; the longest leading number
// counts, 0 when there is none, and magnitudes beyond float's range become infinities.
float ParseValueItem(const QString& item);

}  // namespace report
