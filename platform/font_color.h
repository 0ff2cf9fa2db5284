#pragma once
// A label's font colour as a TColor. The status line's colour is the connection state, so it
// must read back exactly what was written.

#include <QColor>

#include "platform/colors.h"

class QLabel;

namespace platform {

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

void SetFontColor(QLabel* label, TColor color);

// The colour last given to SetFontColor; for a label never set (or repainted by other means
// since), the colour its text is painted in.
TColor FontColor(const QLabel* label);

}  // namespace platform
