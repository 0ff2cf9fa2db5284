// The calibration panel: one button per colour opening the single-point dialog (or the
// three-point one in administrator mode), and the live AD poll that feeds both dialogs.

#include <array>

#include "app/dialog_set.h"
#include "app/main_window.h"
#include "app/panel_button.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "platform/fonts.h"
#include "session/instrument_session.h"

void MainWindow::buildCalibrationPanel() {
    QWidget* p = calibrationPanel;
    calibrationStepsLabel = new QLabel(
        QStringLiteral("标定步骤：取出对应标准色板->放置测试镜头->自动检测->数值稳定->保存标定值"),
        p);
    calibrationStepsLabel->setFont(platform::PixelFont("Tahoma", 16));
    calibrationStepsLabel->move(16, 22);
    calibrationStepsLabel->adjustSize();

    calibrateWhiteButton = ColourButton(p, QStringLiteral("标定白色"), 88, 144, true);
    calibrateYellowButton = ColourButton(p, QStringLiteral("标定黄色"), 288, 144, true);
    calibrateRedButton = ColourButton(p, QStringLiteral("标定红色"), 504, 144, true);
    calibrateBlackButton = ColourButton(p, QStringLiteral("标定黑色"), 88, 280, true);
    calibrateBlueButton = ColourButton(p, QStringLiteral("标定蓝色"), 288, 280, false);
    calibrateGreenButton = ColourButton(p, QStringLiteral("标定绿色"), 504, 280, false);

    connect(calibrateWhiteButton, &QPushButton::clicked, this, &MainWindow::calibrateWhite);
    connect(calibrateBlackButton, &QPushButton::clicked, this, &MainWindow::calibrateBlack);
    connect(calibrateRedButton, &QPushButton::clicked, this, &MainWindow::calibrateRed);
    connect(calibrateBlueButton, &QPushButton::clicked, this, &MainWindow::calibrateBlue);
    connect(calibrateYellowButton, &QPushButton::clicked, this, &MainWindow::calibrateYellow);
    connect(calibrateGreenButton, &QPushButton::clicked, this, &MainWindow::calibrateGreen);
}

void MainWindow::openCalibrationDialog(char colour, const QString& caption) {
    state_.calibrating = true;
    state_.colourCode = colour;
    QDialog* dialog = state_.adminMode ? static_cast<QDialog*>(&dialogs_->threePointCalibration())
                                       : &dialogs_->singlePointCalibration();
    dialog->setWindowTitle(caption);
    dialog->exec();
}

// Hidden colours: the single-point dialog without modality, its caption as it was, whatever
// the mode.
void MainWindow::openHiddenCalibrationDialog(char colour) {
    state_.calibrating = true;
    state_.colourCode = colour;
    SinglePointCalibrationDialog& dialog = dialogs_->singlePointCalibration();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MainWindow::calibrateWhite() {
    openCalibrationDialog('W', calibrateWhiteButton->text());
}
void MainWindow::calibrateBlack() {
    openCalibrationDialog('B', calibrateBlackButton->text());
}
void MainWindow::calibrateRed() {
    openCalibrationDialog('R', calibrateRedButton->text());
}
void MainWindow::calibrateYellow() {
    openCalibrationDialog('Y', calibrateYellowButton->text());
}
void MainWindow::calibrateBlue() {
    openHiddenCalibrationDialog('L');
}
void MainWindow::calibrateGreen() {
    openHiddenCalibrationDialog('G');
}

// Gated like the detection poll, on the worker. The tick that finds both dialogs closed asks for
// the last poll; calibrating ends only if that poll is sent (while the line is red the ticks do
// nothing and calibrating stays on) and the dialogs are still closed when it is answered.
void MainWindow::pollLiveValue() {
    if (timerPollOut_) return;
    if (!state_.calibrating) return;
    const bool lastPoll =
        !dialogs_->singlePointCalibrationVisible() && !dialogs_->threePointCalibrationVisible();
    timerPollOut_ = true;
    struct Answer {
        int result;
        std::array<uint8_t, 5> data;
    };
    session_.run<Answer>(
        [](InstrumentLink& link) {
            Answer answer{};
            answer.result = link.instrument.ReadValue(answer.data.data(), 2);
            return answer;
        },
        this,
        [this, lastPoll](Answer answer) {
            timerPollOut_ = false;
            if (lastPoll && !dialogs_->singlePointCalibrationVisible() &&
                !dialogs_->threePointCalibrationVisible())
                state_.calibrating = false;
            showLiveValue(answer.result, answer.data.data());
        },
        Gate::kLastExchangeSucceeded, [this] { timerPollOut_ = false; });
}

void MainWindow::showLiveValue(int result, const uint8_t* data) {
    // Both take the value whichever one is up, so one opened next holds what it always held.
    QLineEdit* singlePoint = dialogs_->singlePointCalibration().liveValueEdit;
    QLineEdit* threePoint = dialogs_->threePointCalibration().liveValueEdit;
    if (result < 0) {
        // The single-point dialog shows the failure as "0"; the three-point one keeps its value.
        singlePoint->setText(QStringLiteral("0"));
        return;
    }
    if (data[0] != 1) return;
    const int16_t tenths = static_cast<int16_t>((data[2] << 8) | data[3]);
    const QString text = QString::asprintf("%.1f", tenths * 0.1);
    singlePoint->setText(text);
    threePoint->setText(text);
}
