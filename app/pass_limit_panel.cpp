// The pass-limit panel: one button per colour opening the pass-limit dialog (or the one with
// read-back in administrator mode).

#include "app/dialog_set.h"
#include "app/main_window.h"
#include "app/panel_button.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"

// Creates and connects all six buttons, though the lower row (blue, brown, green) starts hidden:
// showing one of these is enough to make it work.
void MainWindow::buildPassLimitPanel() {
    QWidget* p = passLimitPanel;
    whitePassLimitsButton = ColourButton(p, QStringLiteral("设定白色"), 88, 199, true);
    redPassLimitsButton = ColourButton(p, QStringLiteral("设定红色"), 296, 199, true);
    yellowPassLimitsButton = ColourButton(p, QStringLiteral("设定黄色"), 504, 199, true);
    bluePassLimitsButton = ColourButton(p, QStringLiteral("设定蓝色"), 88, 280, false);
    brownPassLimitsButton = ColourButton(p, QStringLiteral("设定棕色"), 296, 280, false);
    greenPassLimitsButton = ColourButton(p, QStringLiteral("设定绿色"), 504, 280, false);

    connect(whitePassLimitsButton, &QPushButton::clicked, this, &MainWindow::setWhitePassLimits);
    connect(brownPassLimitsButton, &QPushButton::clicked, this, &MainWindow::setBrownPassLimits);
    connect(redPassLimitsButton, &QPushButton::clicked, this, &MainWindow::setRedPassLimits);
    connect(bluePassLimitsButton, &QPushButton::clicked, this, &MainWindow::setBluePassLimits);
    connect(yellowPassLimitsButton, &QPushButton::clicked, this, &MainWindow::setYellowPassLimits);
    connect(greenPassLimitsButton, &QPushButton::clicked, this, &MainWindow::setGreenPassLimits);
}

// Runs the dialog modally: exec() returns only once it is closed. The colour goes into state_
// before the dialog is fetched, so whatever runs while it opens already sees the new code.
void MainWindow::openPassLimitDialog(char colour, const QString& caption) {
    state_.colourCode = colour;
    // The mode is read at each press, so a change of mode counts from the next opening. The two
    // dialogs are different types, and the cast gives both branches the common type QDialog*.
    QDialog* dialog = state_.adminMode ? static_cast<QDialog*>(&dialogs_->passLimitsReadback())
                                       : &dialogs_->passLimits();
    // One dialog object serves white, red and yellow, so the caption has to be set at every
    // opening.
    dialog->setWindowTitle(caption);
    dialog->exec();
}

// Hidden colours: the plain dialog without modality, its caption as it was, whatever the mode.
void MainWindow::openHiddenPassLimitDialog(char colour) {
    state_.colourCode = colour;
    PassLimitsDialog& dialog = dialogs_->passLimits();
    // show() returns at once, unlike exec(), so this method ends while the dialog is still open.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MainWindow::setWhitePassLimits() {
    openPassLimitDialog('W', QStringLiteral("合格设置 白色"));
}
void MainWindow::setRedPassLimits() {
    openPassLimitDialog('R', QStringLiteral("合格设置 红色"));
}
void MainWindow::setYellowPassLimits() {
    openPassLimitDialog('Y', QStringLiteral("合格设置 黄色"));
}
// Blue is 'L', the letter ColourName() lists as blue; 'B' is no code there.
void MainWindow::setBluePassLimits() {
    openHiddenPassLimitDialog('L');
}
void MainWindow::setBrownPassLimits() {
    openHiddenPassLimitDialog('H');
}
void MainWindow::setGreenPassLimits() {
    openHiddenPassLimitDialog('G');
}
