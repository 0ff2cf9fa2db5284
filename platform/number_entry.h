#pragma once
// A number the operator typed into a field, taken in tenths; the error box is why this lives
// with the widget stand-ins and not beside StrToFloat.

#include <QString>
#include <cstdint>

namespace platform {

// Parses the text and converts it to tenths. A text that is not a number is reported in the
// error box ("“abc”不是有效的数值") and gives false: the caller ends with nothing sent.
bool TenthsFromText(const QString& text, uint16_t* tenths);

}  // namespace platform
