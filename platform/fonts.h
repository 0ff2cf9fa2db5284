#pragma once
// Fonts as the forms name them: a family and a height in pixels. fontconfig stands in for a
// family that is not installed (Tahoma, 宋体, 仿宋).

#include <QFont>

namespace platform {

QFont PixelFont(const char* family, int pixels, bool bold = false);

}  // namespace platform
