#pragma once
// A colour button of the calibration and pass-limit panels: 113 × 49, Tahoma 13 px.

#include <QPushButton>

QPushButton* ColourButton(QWidget* panel, const QString& caption, int x, int y, bool visible);
