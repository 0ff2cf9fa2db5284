/*
 * Builds a QFont from a UTF-8 family name and a pixel height.
 */
#include "platform/fonts.h"

#include <QString>

namespace platform {

QFont PixelFont(const char* family, int pixels, bool bold) {
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace platform
