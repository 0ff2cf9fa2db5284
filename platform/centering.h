#pragma once
// Windows open in the middle of the primary screen:
//   top = (screen height - window height) / 2, left = (screen width - window width) / 2,
// with the window's outer (frame) size and division truncating toward zero.

#include <QPoint>
#include <QSize>

class QWidget;

namespace platform {

// The two coordinates are set one after the other; windows differ in which comes first.
enum class CenterOrder { TopFirst, LeftFirst };

// Top-left corner (x = left, y = top) relative to the screen's own top-left.
QPoint CenteredTopLeft(const QSize& screen, const QSize& window);

void CenterOnScreen(QWidget* window, CenterOrder order = CenterOrder::TopFirst);

}  // namespace platform
