// The calibration and pass-limit panels from their tables: every entry's button where the entry
// puts it, opening its panel's dialog for its colour with the entry's caption, in either mode.

#include <gtest/gtest.h>

#include <span>

#include "app/colour_panel.h"
#include "tests/app_support/controls.h"
#include "tests/dialogs/calibration_fixture.h"

namespace {

// Walks the two colour tables and checks every entry against the running window: the button's
// parent, caption, place and visibility, then the dialog its click opens. Each entry is clicked
// once as operator and once as administrator. The shared State() is reset before each click, and
// the dialog that should open is worked out separately by DialogFor. Shown colours must open a
// modal dialog carrying the entry's caption, hidden ones a modeless dialog that keeps its own.
class ColourPanelTest : public CalibrationFixture {
  protected:
    // The dialog an entry opens in the given mode.
    QDialog* DialogFor(const ColourEntry& colour, bool admin) {
        const bool calibration = colour.panel == ColourEntry::Panel::kCalibration;
        // A hidden colour ignores the mode: even an administrator gets the dialog an operator
        // would.
        if (!colour.shown)
            return calibration ? static_cast<QDialog*>(&SinglePoint())
                               : static_cast<QDialog*>(&Limits());
        if (calibration)
            return admin ? static_cast<QDialog*>(&ThreePoint())
                         : static_cast<QDialog*>(&SinglePoint());
        return admin ? static_cast<QDialog*>(&LimitsReadback()) : static_cast<QDialog*>(&Limits());
    }
};

TEST_F(ColourPanelTest, EveryEntryOpensItsDialogWithItsCaptionAndColour) {
    Window().show();
    int shown = 0, hidden = 0;
    const struct {
        std::span<const ColourEntry> table;
        const char* panelName;
        const char* switchName;
    } panels[] = {{CalibrationColours(), "calibrationPanel", "calibrationPanelButton"},
                  {PassLimitColours(), "passLimitPanel", "passLimitPanelButton"}};
    for (const auto& [table, panelName, switchName] : panels) {
        // A child widget counts as visible only while its parents are, so the panel is switched to
        // before its buttons' visibility is compared.
        Click(Window(), switchName);
        for (const ColourEntry& colour : table) {
            QPushButton* button = Find<QPushButton>(Window(), colour.objectName);
            SCOPED_TRACE(colour.objectName);
            EXPECT_EQ(button->parentWidget(), Find<QGroupBox>(Window(), panelName));
            EXPECT_EQ(button->text(), QString::fromUtf8(colour.caption));
            EXPECT_EQ(button->geometry(), QRect(colour.x, colour.y, 113, 49));
            EXPECT_EQ(button->isVisible(), colour.shown);
            const bool calibration = colour.panel == ColourEntry::Panel::kCalibration;
            for (const bool admin : {false, true}) {
                SCOPED_TRACE(admin ? "administrator" : "operator");
                // The code and the calibrating flag are cleared on every pass, so what is read
                // after the click was not left by the entry or mode before it.
                State().adminMode = admin;
                State().calibrating = false;
                State().colourCode = 0;
                QDialog* dialog = DialogFor(colour, admin);
                if (!colour.shown) {
                    // Modeless, with the caption it has.
                    const QString caption = dialog->windowTitle();
                    Click(Window(), colour.objectName);
                    EXPECT_TRUE(dialog->isVisible());
                    EXPECT_FALSE(dialog->isModal());
                    EXPECT_EQ(dialog->windowTitle(), caption);
                    EXPECT_EQ(State().colourCode, colour.code);
                    EXPECT_EQ(State().calibrating, calibration);
                    dialog->hide();
                    ++hidden;
                    continue;
                }
                // The click goes in as a callback because the checks have to run while the dialog
                // is still up; the line after the call then expects it closed.
                WhileModal(
                    dialog, [&] { Click(Window(), colour.objectName); },
                    [&] {
                        EXPECT_TRUE(dialog->isModal());
                        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(colour.dialogCaption));
                        EXPECT_EQ(State().colourCode, colour.code);
                        EXPECT_EQ(State().calibrating, calibration);
                        Settle();
                    });
                EXPECT_FALSE(dialog->isVisible());
                ++shown;
            }
        }
    }
    // Four and three shown colours, two and three hidden ones, each in both modes.
    EXPECT_EQ(shown, 14);
    EXPECT_EQ(hidden, 10);
    // No click on the way may have raised a message; if one did, its text is printed.
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

}  // namespace
