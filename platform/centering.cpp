#include "platform/centering.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

QPoint CenteredTopLeft(const QSize& screen, const QSize& window) {
    // C++ integer division truncates toward zero, as the formula wants for oversized windows.
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

void CenterOnScreen(QWidget* window, CenterOrder order) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    const QRect area = screen->geometry();
    // On X11 the primary screen need not start at 0,0; the formula is meant relative to it.
    const QPoint target =
        area.topLeft() + CenteredTopLeft(area.size(), window->frameGeometry().size());
    const QPoint current = window->frameGeometry().topLeft();
    if (order == CenterOrder::TopFirst) {
        window->move(current.x(), target.y());
    } else {
        window->move(target.x(), current.y());
    }
    window->move(target);
}

}  // namespace platform
