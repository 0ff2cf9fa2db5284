#pragma once
// Controls placed at the design's fixed positions, following a window made larger than the
// design: each moves and grows by its share of the extra room. The design size is the least.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

class WindowGrowth {
  public:
    // Shares of the extra width and height (0, 0.5 or 1 in practice).
    struct Share {
        double moveX = 0;
        double moveY = 0;
        double growX = 0;
        double growY = 0;
    };

    // Remembers where `widget` stands now as its design place.
    void add(QWidget* widget, Share share);
    // Places every control for `extra` room beyond the design (negative parts count as 0).
    void apply(QSize extra) const;

  private:
    struct Item {
        QPointer<QWidget> widget;
        QRect design;
        Share share;
    };
    std::vector<Item> items_;
};
