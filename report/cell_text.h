#pragma once
// Fitting a text into one line of a cell. libHaru's text rectangle breaks lines only at ASCII
// spaces and draws nothing of a run that is wider than the rectangle, so every cell text is
// measured first and drawn smaller, or finally cut, rather than lost.

#include <hpdf.h>
#include <QByteArray>
#include <QString>

namespace report {

inline constexpr float kCellFontSize = 13;
inline constexpr float kMinCellFontSize = 7;

// The GBK bytes to draw for `text`: control characters (which would break the line) become
// spaces, and trailing blanks, which the rectangle drops anyway, go.
QByteArray CellBytes(const QString& text);

struct FittedText {
    QByteArray bytes;
    float size;
};

// The largest size from 13 down to 7, in half points, at which all of `bytes` fits `width`;
// beyond that size 7 and the longest start of the text that ends on a character boundary.
FittedText FitCellText(HPDF_Font font, const QByteArray& bytes, float width);

}  // namespace report
