// The dialogs behind the calibration and pass-limit panels' colours, and the live AD poll that
// feeds both calibration dialogs.

#include <array>

#include "app/colour_panel.h"
#include "app/dialog_set.h"
#include "app/main_window.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "session/instrument_session.h"

// A shown colour opens its panel's dialog (the administrator's one in administrator mode) with
// its caption, modally. A hidden colour opens the plain dialog without modality, its caption as
// it was, whatever the mode.
void MainWindow::openColourDialog(const ColourEntry& colour) {
    const bool calibration = colour.panel == ColourEntry::Panel::kCalibration;
    if (calibration) state_.calibrating = true;
    state_.colourCode = colour.code;
    if (!colour.shown) {
        QDialog* dialog = calibration ? static_cast<QDialog*>(&dialogs_->singlePointCalibration())
                                      : &dialogs_->passLimits();
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    QDialog* dialog = nullptr;
    if (calibration)
        dialog = state_.adminMode ? static_cast<QDialog*>(&dialogs_->threePointCalibration())
                                  : &dialogs_->singlePointCalibration();
    else
        dialog = state_.adminMode ? static_cast<QDialog*>(&dialogs_->passLimitsReadback())
                                  : &dialogs_->passLimits();
    dialog->setWindowTitle(QString::fromUtf8(colour.dialogCaption));
    dialog->exec();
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
    SinglePointCalibrationDialog& singlePoint = dialogs_->singlePointCalibration();
    ThreePointCalibrationDialog& threePoint = dialogs_->threePointCalibration();
    if (result < 0) {
        // The single-point dialog shows the failure as "0"; the three-point one keeps its value.
        singlePoint.showLiveValue(QStringLiteral("0"));
        return;
    }
    if (data[0] != 1) return;
    const int16_t tenths = static_cast<int16_t>((data[2] << 8) | data[3]);
    const QString text = QString::asprintf("%.1f", tenths * 0.1);
    singlePoint.showLiveValue(text);
    threePoint.showLiveValue(text);
}
