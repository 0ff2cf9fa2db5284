/*
 * Places dialog controls at fixed pixel positions, with no layout manager, and formats instrument
 * values as text. Since nothing resizes a control on its own, a label is measured again after its
 * font or text changes, and the fitting helpers work from that measured width. The busy counter is
 * shared by overlapping exchanges of one dialog, and its begin and end calls must pair up.
 */
#include "dialogs/dialog_controls.h"

#include <algorithm>

namespace dialog_controls {

Qt::WindowFlags CloseBoxOnly() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

Qt::WindowFlags OrdinaryTitleBar() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
}

void Prepare(QDialog* dialog, const QString& caption, int width, int height,
             Qt::WindowFlags flags) {
    // Changing the flags hides a window that is already visible, so this belongs in a constructor,
    // before the first show.
    dialog->setWindowFlags(flags);
    dialog->setWindowTitle(caption);
    dialog->setFont(PixelFont("Tahoma", 11));
    dialog->setFixedSize(width, height);
    // Not the platform's size grip: the design has a fixed border.
    dialog->setSizeGripEnabled(false);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int pixels) {
    auto* label = new QLabel(text, parent);
    label->setFont(PixelFont("Tahoma", pixels));
    label->move(x, y);
    label->adjustSize();
    return label;
}

void SetCaption(QLabel* label, const QString& text) {
    label->setText(text);
    // Without this a longer caption would be cut off at the old width.
    label->adjustSize();
}

void KeepClearOf(QLabel* label, const QWidget* next) {
    constexpr int kGap = 2;
    const int room = next->x() - kGap - label->x();
    if (label->width() <= room) return;
    // With a label at 40 and the control at 236 the room is 194; a label 210 wide moves to 24. The
    // floor of 0 keeps the start of the caption inside the dialog.
    label->move(std::max(0, next->x() - kGap - label->width()), label->y());
}

int WidthToFit(const QLabel* label, int x, const QString& widest, int width) {
    constexpr int kMargin = 4;
    return std::max(width, x + label->fontMetrics().horizontalAdvance(widest) + kMargin);
}

QLineEdit* MakeEdit(QWidget* parent, int x, int y, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, 80, 24);
    edit->setReadOnly(readOnly);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, int x, int y) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(x, y, 105, 33);
    button->setFont(PixelFont("Tahoma", 16));
    // Enter in a field must not save by itself: only the button sends.
    button->setAutoDefault(false);
    return button;
}

void BusyButtons::begin() {
    // Buttons change on the step from 0 to 1; a nested begin just raises the count.
    if (pending_++ == 0)
        for (QPushButton* button : buttons_) button->setEnabled(false);
}

void BusyButtons::end() {
    // An end without a begin is ignored, as a negative count would stop the next begin from
    // disabling the buttons.
    if (pending_ > 0 && --pending_ == 0)
        for (QPushButton* button : buttons_) button->setEnabled(true);
}

QString TenthsText(int value) {
    // 1234 gives "123.4" and -5 gives "-0.5".
    return QString::asprintf("%.1f", value * 0.1);
}

QString CountText(int value) {
    return QString::asprintf("%.1f", static_cast<double>(value));
}

}  // namespace dialog_controls
