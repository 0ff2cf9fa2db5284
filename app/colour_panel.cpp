/*
 * Holds the two button tables and the widget that turns one of them into a panel of buttons. A
 * click emits chosen with the clicked button's own table entry, so the receiver gets the panel,
 * code and caption without looking anything up. The click handlers keep references to these
 * entries, which works because the tables last as long as the program.
 */
#include "app/colour_panel.h"

#include <QLabel>
#include <QPushButton>

#include <array>

#include "platform/fonts.h"

namespace {

using Panel = ColourEntry::Panel;

// Hidden entries leave dialogCaption null; openColourDialog returns before reading it for them.
constexpr std::array kCalibration = {
    ColourEntry{Panel::kCalibration, "calibrateWhiteButton", "标定白色", 'W', 88, 144, true,
                "标定白色"},
    ColourEntry{Panel::kCalibration, "calibrateYellowButton", "标定黄色", 'Y', 288, 144, true,
                "标定黄色"},
    ColourEntry{Panel::kCalibration, "calibrateRedButton", "标定红色", 'R', 504, 144, true,
                "标定红色"},
    ColourEntry{Panel::kCalibration, "calibrateBlackButton", "标定黑色", 'B', 88, 280, true,
                "标定黑色"},
    ColourEntry{Panel::kCalibration, "calibrateBlueButton", "标定蓝色", 'L', 288, 280, false,
                nullptr},
    ColourEntry{Panel::kCalibration, "calibrateGreenButton", "标定绿色", 'G', 504, 280, false,
                nullptr},
};

constexpr std::array kPassLimits = {
    ColourEntry{Panel::kPassLimits, "whitePassLimitsButton", "设定白色", 'W', 88, 199, true,
                "合格设置 白色"},
    ColourEntry{Panel::kPassLimits, "redPassLimitsButton", "设定红色", 'R', 296, 199, true,
                "合格设置 红色"},
    ColourEntry{Panel::kPassLimits, "yellowPassLimitsButton", "设定黄色", 'Y', 504, 199, true,
                "合格设置 黄色"},
    ColourEntry{Panel::kPassLimits, "bluePassLimitsButton", "设定蓝色", 'L', 88, 280, false,
                nullptr},
    ColourEntry{Panel::kPassLimits, "brownPassLimitsButton", "设定棕色", 'H', 296, 280, false,
                nullptr},
    ColourEntry{Panel::kPassLimits, "greenPassLimitsButton", "设定绿色", 'G', 504, 280, false,
                nullptr},
};

}  // namespace

std::span<const ColourEntry> CalibrationColours() {
    return kCalibration;
}

std::span<const ColourEntry> PassLimitColours() {
    return kPassLimits;
}

ColourPanel::ColourPanel(const char* objectName, const QString& title,
                         std::span<const ColourEntry> colours, const Heading& heading,
                         QWidget* parent)
    : QGroupBox(title, parent) {
    setObjectName(QLatin1String(objectName));
    // A null heading name means no label at all, and the heading's text is then ignored.
    if (heading.objectName) {
        auto* label = new QLabel(heading.text, this);
        label->setObjectName(QLatin1String(heading.objectName));
        label->setFont(platform::PixelFont("Tahoma", 16));
        label->move(16, 22);
        label->adjustSize();
    }
    for (const ColourEntry& colour : colours) {
        auto* button = new QPushButton(QString::fromUtf8(colour.caption), this);
        button->setObjectName(QLatin1String(colour.objectName));
        button->setGeometry(colour.x, colour.y, 113, 49);
        button->setFont(platform::PixelFont("Tahoma", 13));
        // Hidden explicitly, since an untouched child would appear together with its panel.
        button->setVisible(colour.shown);
        // The capture refers to the table element itself, so the storage behind the span must
        // outlive the panel.
        connect(button, &QPushButton::clicked, this, [this, &colour] { emit chosen(colour); });
    }
}

// Direct children, heading and hidden buttons included, shift by half the growth: a panel 100 px
// wider moves them 50 px right, keeping their spacing.
void ColourPanel::planGrowth(WindowGrowth& growth) {
    growth.add(this, {0, 0, 1, 1});
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        growth.add(control, {0.5, 0.5, 0, 0});
}
