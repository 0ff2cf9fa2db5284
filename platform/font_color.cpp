/*
 * Paints a label's text in a TColor and reads it back, keeping the exact value in a dynamic
 * property beside the palette.
 */
#include "platform/font_color.h"

#include <QLabel>
#include <QPalette>
#include <QVariant>

namespace platform {
namespace {

constexpr char kFontColorProperty[] = "keltavoFontColor";

}  // namespace

// Red is the low byte: 0x0000FF becomes pure red, 0xFF0000 pure blue. Anything above the low 24
// bits is dropped.
QColor ToQColor(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    return static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void SetFontColor(QLabel* label, TColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    label->setPalette(palette);
    label->setProperty(kFontColorProperty, QVariant::fromValue(color));
}

TColor FontColor(const QLabel* label) {
    const QColor painted = label->palette().color(QPalette::WindowText);
    const QVariant stored = label->property(kFontColorProperty);
    if (stored.isValid()) {
        const TColor color = stored.value<TColor>();
        // Compared as QColor, since the palette holds only that form.
        if (ToQColor(color) == painted) return color;
    }
    return FromQColor(painted);
}

}  // namespace platform
