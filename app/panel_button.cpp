/*
 * Creates a captioned button of fixed size at the given place; the panel, as Qt parent, owns it.
 */
#include "app/panel_button.h"

#include "platform/fonts.h"

QPushButton* ColourButton(QWidget* panel, const QString& caption, int x, int y, bool visible) {
    auto* button = new QPushButton(caption, panel);
    button->setGeometry(x, y, 113, 49);
    button->setFont(platform::PixelFont("Tahoma", 13));
    button->setVisible(visible);
    return button;
}
