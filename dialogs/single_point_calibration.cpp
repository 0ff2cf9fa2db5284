/*
 * Calibrates the current colour from one nominal value typed by the operator. Showing the dialog
 * empties both fields; the live value then arrives through showLiveValue, and saving is refused
 * until it has. saveCalibration checks the input, hands the command to the session and leaves the
 * outcome to calibrationSaved, which frees the button and, on success, closes the dialog. After a
 * failure the dialog and its fields stay as they are, so the operator can try again.
 */
#include "dialogs/single_point_calibration.h"

#include <QShowEvent>

#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number_entry.h"
#include "session/instrument_session.h"

using namespace dialog_controls;

SinglePointCalibrationDialog::SinglePointCalibrationDialog(const DialogContext& context,
                                                           QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("标定颜色"), 276, 187, CloseBoxOnly());
    liveValueLabel_ = Named(MakeLabel(this, QStringLiteral("设备获取的AD值："), 14, 23),
                            "singlePointLiveValueLabel");
    liveValueEdit_ = Named(MakeEdit(this, 169, 26, true), "singlePointLiveValueEdit");
    nominalValueLabel_ = Named(MakeLabel(this, QStringLiteral("请输入标称值："), 38, 72),
                               "singlePointNominalValueLabel");
    nominalValueEdit_ = Named(MakeEdit(this, 169, 72), "singlePointNominalValueEdit");
    saveButton_ =
        Named(MakeButton(this, QStringLiteral("保存标称值"), 90, 128), "singlePointSaveButton");
    KeepClearOf(liveValueLabel_, liveValueEdit_);
    KeepClearOf(nominalValueLabel_, nominalValueEdit_);
    setTabOrder(saveButton_, liveValueEdit_);
    setTabOrder(liveValueEdit_, nominalValueEdit_);
    busy_.guard({saveButton_});
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveCalibration(); });
}

void SinglePointCalibrationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    saveButton_->setFocus();
    prepareOnShow();
}

void SinglePointCalibrationDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    // Emptying this field matters to saveCalibration: a reading left from an earlier showing would
    // otherwise pass its test.
    liveValueEdit_->clear();
    nominalValueEdit_->clear();
}

void SinglePointCalibrationDialog::showLiveValue(const QString& text) {
    liveValueEdit_->setText(text);
}

void SinglePointCalibrationDialog::saveCalibration() {
    // The AD field only proves that a poll answered since the dialog opened; it is not sent.
    if (liveValueEdit_->text().isEmpty() || nominalValueEdit_->text().isEmpty()) {
        ShowMessage(QStringLiteral("AD值/标称值不能为空"));
        return;
    }
    uint16_t nominal = 0;
    // All the checks return before busy_.begin(), so refused input leaves the button usable. The
    // value is a 16-bit count of tenths, which makes 65535, or 6553.5, the largest it can hold.
    if (!platform::TenthsFromText(nominalValueEdit_->text(), &nominal)) return;
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    context_.session->run<int>(
        [colour, nominal](InstrumentLink& link) {
            return link.instrument.Calibrate(colour, static_cast<int16_t>(nominal));
        },
        this, [this](int result) { calibrationSaved(result); });
}

// Only a negative result is a failure here; zero counts as success. The button is freed first, so
// it comes back on both paths.
void SinglePointCalibrationDialog::calibrationSaved(int result) {
    busy_.end();
    if (result < 0) {
        ShowMessage(QStringLiteral("标定失败"));
        return;
    }
    // Shown modally the dialog stays up under the message and goes once it is acknowledged;
    // shown modelessly it goes at once.
    const bool modal = isModal();
    if (!modal) hide();
    context_.status->setStatus(QStringLiteral("标定成功"), clGreen);
    ShowMessage(QStringLiteral("标定成功"));
    // accept() hides the dialog and sets its result to Accepted; the modeless path has only hidden
    // it and sets no result.
    if (modal) accept();
}
