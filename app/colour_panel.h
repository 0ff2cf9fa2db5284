#pragma once
// The calibration and pass-limit panels: one button per colour, each opening that panel's
// dialog for its colour code. Both are built from their table of colours.

#include <QGroupBox>
#include <QString>

#include <span>

#include "app/window_growth.h"

struct ColourEntry {
    enum class Panel { kCalibration, kPassLimits };
    Panel panel;
    const char* objectName;
    const char* caption;
    char code;
    // Where the button stands in its panel.
    int x;
    int y;
    // A hidden colour opens its dialog without modality and with the caption it has.
    bool shown;
    const char* dialogCaption;
};

std::span<const ColourEntry> CalibrationColours();
std::span<const ColourEntry> PassLimitColours();

class ColourPanel : public QGroupBox {
    Q_OBJECT

  public:
    struct Heading {
        const char* objectName = nullptr;
        QString text;
    };
    // With a heading, it is the line above the buttons.
    ColourPanel(const char* objectName, const QString& title, std::span<const ColourEntry> colours,
                const Heading& heading, QWidget* parent);

    // The buttons keep together in the middle of the larger panel.
    void planGrowth(WindowGrowth& growth);

  signals:
    void chosen(const ColourEntry& colour);
};
