/*
 * Positions are computed from the stored design geometry, not the current one, so repeated calls
 * do not accumulate.
 */
#include "app/window_growth.h"

#include <algorithm>

void WindowGrowth::add(QWidget* widget, Share share) {
    items_.push_back({widget, widget->geometry(), share});
}

void WindowGrowth::apply(QSize extra) const {
    const int dx = std::max(0, extra.width());
    const int dy = std::max(0, extra.height());
    // The cast drops the fraction: a share of 0.5 of 25 extra pixels gives 12.
    const auto part = [](double share, int room) { return static_cast<int>(share * room); };
    for (const Item& item : items_) {
        if (!item.widget) continue;
        const Share& s = item.share;
        item.widget->setGeometry(
            item.design.x() + part(s.moveX, dx), item.design.y() + part(s.moveY, dy),
            item.design.width() + part(s.growX, dx), item.design.height() + part(s.growY, dy));
    }
}
