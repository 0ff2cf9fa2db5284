/*
 * Calibrates a colour at a low, middle or high point and shows the AD and nominal values the
 * instrument holds for all three. Showing the dialog starts a read; saving a point sends it,
 * reports the outcome and then reads all three back after a short pause. Choosing a point copies
 * its stored nominal value from the labels into the entry field, so a choice made during a read
 * waits for pointsRead. A read that failed or was skipped marks the points stale, and linkChanged
 * repeats it when the link returns.
 */
#include "dialogs/three_point_calibration.h"

#include <QShowEvent>

#include <array>

#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number_entry.h"
#include "session/instrument_session.h"

using namespace dialog_controls;

namespace {

constexpr int kReadAttempts = 3;
// Lets the instrument store the point before it is asked for all three.
constexpr int kSettleMs = 100;

// Turns the combo box text into the point number that CalibratePoint is given. The texts must stay
// the same as those the constructor adds to the combo box; any other text gives 0.
uint8_t PointNumber(const QString& text) {
    if (text == QStringLiteral("低")) return 1;
    if (text == QStringLiteral("中")) return 2;
    if (text == QStringLiteral("高")) return 3;
    return 0;
}

// Twelve bytes for three points of four bytes each: an AD word, then a nominal word. The initial
// -1 makes a read abandoned during the pause count as failed.
struct StoredPoints {
    int result = -1;
    std::array<uint8_t, 12> data{};
};

}  // namespace

ThreePointCalibrationDialog::ThreePointCalibrationDialog(const DialogContext& context,
                                                         QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("三点标定"), 655, 213, OrdinaryTitleBar());

    liveValueLabel_ = Named(MakeLabel(this, QStringLiteral("设备获取的AD值："), 14, 23),
                            "threePointLiveValueLabel");
    liveValueEdit_ = Named(MakeEdit(this, 169, 26, true), "threePointLiveValueEdit");
    nominalValueLabel_ = Named(MakeLabel(this, QStringLiteral("请输入标称值："), 38, 72),
                               "threePointNominalValueLabel");
    nominalValueEdit_ = Named(MakeEdit(this, 169, 72), "threePointNominalValueEdit");
    pointLabel_ =
        Named(MakeLabel(this, QStringLiteral("标定色板反光度："), 14, 115), "threePointPointLabel");
    pointCombo_ = Named(new QComboBox(this), "threePointPointCombo");
    pointCombo_->setGeometry(169, 115, 80, 24);
    pointCombo_->addItems({QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
    pointCombo_->setCurrentIndex(0);

    lowPointAdCaption_ = Named(MakeLabel(this, QStringLiteral("低点AD值："), 270, 23),
                               "threePointLowPointAdCaption");
    middlePointAdCaption_ = Named(MakeLabel(this, QStringLiteral("中点AD值："), 270, 69),
                                  "threePointMiddlePointAdCaption");
    highPointAdCaption_ = Named(MakeLabel(this, QStringLiteral("高点AD值："), 270, 118),
                                "threePointHighPointAdCaption");
    lowPointAdLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 376, 23), "threePointLowPointAdLabel");
    middlePointAdLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 376, 69), "threePointMiddlePointAdLabel");
    highPointAdLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 376, 118), "threePointHighPointAdLabel");

    lowPointNominalCaption_ = Named(MakeLabel(this, QStringLiteral("低点标称值："), 472, 23),
                                    "threePointLowPointNominalCaption");
    middlePointNominalCaption_ = Named(MakeLabel(this, QStringLiteral("中点标称值："), 472, 69),
                                       "threePointMiddlePointNominalCaption");
    highPointNominalCaption_ = Named(MakeLabel(this, QStringLiteral("高点标称值："), 472, 118),
                                     "threePointHighPointNominalCaption");
    lowPointNominalLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 592, 23), "threePointLowPointNominalLabel");
    middlePointNominalLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 592, 69), "threePointMiddlePointNominalLabel");
    highPointNominalLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 592, 118), "threePointHighPointNominalLabel");

    saveButton_ =
        Named(MakeButton(this, QStringLiteral("保存标称值"), 281, 160), "threePointSaveButton");
    KeepClearOf(liveValueLabel_, liveValueEdit_);
    KeepClearOf(nominalValueLabel_, nominalValueEdit_);
    KeepClearOf(pointLabel_, pointCombo_);
    KeepClearOf(lowPointAdCaption_, lowPointAdLabel_);
    KeepClearOf(middlePointAdCaption_, middlePointAdLabel_);
    KeepClearOf(highPointAdCaption_, highPointAdLabel_);
    KeepClearOf(lowPointNominalCaption_, lowPointNominalLabel_);
    KeepClearOf(middlePointNominalCaption_, middlePointNominalLabel_);
    KeepClearOf(highPointNominalCaption_, highPointNominalLabel_);
    // The right column ends at the border: keep room for the widest nominal value.
    setFixedSize(WidthToFit(lowPointNominalLabel_, 592, QStringLiteral("6553.5"), 655), 213);

    // The order is save button, live value, nominal value, point; showEvent puts the focus at its
    // start.
    setTabOrder(saveButton_, liveValueEdit_);
    setTabOrder(liveValueEdit_, nominalValueEdit_);
    setTabOrder(nominalValueEdit_, pointCombo_);
    busy_.guard({saveButton_});
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveCalibration(); });
    // Only the operator's choice, not a change made from code.
    connect(pointCombo_, &QComboBox::activated, this, [this] { choosePoint(); });
    connect(context_.session, &InstrumentSession::linkChanged, this,
            [this](LinkState state) { linkChanged(state); });
}

// Repeats a read only if the last one left the points stale, none is already out and the dialog is
// on screen. A hidden dialog needs no repeat, because its next showing reads anyway.
void ThreePointCalibrationDialog::linkChanged(LinkState state) {
    if (state == LinkState::kConnected && pointsStale_ && !readingPoints_ && isVisible())
        readPoints();
}

void ThreePointCalibrationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    saveButton_->setFocus();
    prepareOnShow();
}

void ThreePointCalibrationDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    liveValueEdit_->clear();
    nominalValueEdit_->clear();
    readPoints();
}

// Marks the read as out before it is queued, so that choosePoint and linkChanged hold back until
// pointsRead runs. The colour is taken now, not when the request's turn comes.
void ThreePointCalibrationDialog::readPoints(bool settleFirst) {
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    readingPoints_ = true;
    // The last two arguments make the read conditional: if the last exchange did not succeed, the
    // second callback runs instead of the read. Both ways end in pointsRead, which keeps busy_
    // balanced and clears readingPoints_. The skipped case passes no data, which is fine only
    // because its result is -1.
    context_.session->run<StoredPoints>(
        [colour, settleFirst](InstrumentLink& link) {
            StoredPoints points;
            // false: the program is closing, nothing more goes out.
            if (settleFirst && !link.Pause(kSettleMs)) return points;
            points.result = ReadWithRetries(kReadAttempts, [&] {
                return link.instrument.ReadCalibration(points.data.data(), colour);
            });
            return points;
        },
        this, [this](StoredPoints points) { pointsRead(points.result, points.data.data()); },
        Gate::kLastExchangeSucceeded, [this] { pointsRead(-1, nullptr); });
}

// Common end of a read, whether it was answered, failed or was skipped. data may be null when
// result is not positive, so it must not be touched outside the check below. readingPoints_ has to
// be cleared before the waiting choice is handled, or choosePoint would only put the choice off
// again.
void ThreePointCalibrationDialog::pointsRead(int result, const uint8_t* data) {
    busy_.end();
    readingPoints_ = false;
    pointsStale_ = result <= 0;
    if (result > 0) {
        QLabel* const ad[3] = {lowPointAdLabel_, middlePointAdLabel_, highPointAdLabel_};
        QLabel* const nominal[3] = {lowPointNominalLabel_, middlePointNominalLabel_,
                                    highPointNominalLabel_};
        // Points come in the order low, middle, high. For the high point, point is 2: its AD word
        // starts at byte 8 and its nominal word at byte 10, which uses up the twelve bytes.
        for (int point = 0; point < 3; ++point) {
            SetCaption(ad[point], CountText(Word(data + 4 * point)));
            SetCaption(nominal[point], TenthsText(Word(data + 4 * point + 2)));
        }
    }
    // Done after a failed read as well, so the choice is not lost; it then copies the value the
    // label already showed.
    if (choiceWaiting_) {
        choiceWaiting_ = false;
        choosePoint();
    }
}

void ThreePointCalibrationDialog::showLiveValue(const QString& text) {
    liveValueEdit_->setText(text);
}

void ThreePointCalibrationDialog::saveCalibration() {
    // As in the single-point dialog, the AD field is only tested, not sent.
    if (liveValueEdit_->text().isEmpty() || nominalValueEdit_->text().isEmpty()) {
        ShowMessage(QStringLiteral("AD值/标称值不能为空"));
        return;
    }
    // The point is fixed here and captured by value, so changing the combo box while the command
    // is out does not alter what is sent.
    const uint8_t point = PointNumber(pointCombo_->currentText());
    uint16_t nominal = 0;
    if (!platform::TenthsFromText(nominalValueEdit_->text(), &nominal)) return;
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    context_.session->run<int>(
        [colour, nominal, point](InstrumentLink& link) {
            return link.instrument.CalibratePoint(colour, static_cast<int16_t>(nominal), point);
        },
        this, [this](int result) { pointSaved(result); });
}

// Only a negative result is a failure. On success readPoints makes its own busy_.begin() before
// the end() below closes the one from saveCalibration, so the two overlap and the button stays
// guarded until the read-back is finished.
void ThreePointCalibrationDialog::pointSaved(int result) {
    if (result < 0) {
        busy_.end();
        ShowMessage(QStringLiteral("标定失败"));
        return;
    }
    context_.status->setStatus(QStringLiteral("标定成功"), clGreen);
    ShowMessage(QStringLiteral("标定成功"));
    // Asked once the message is acknowledged, as before: a live poll may go out while the
    // message is up, and then the pause and the read-back run back to back.
    readPoints(/*settleFirst=*/true);
    busy_.end();
}

// Replaces whatever is in the nominal field with the label's text, which is "0" until a read has
// succeeded. The combo box signal also fires when the same point is picked again, so that brings
// back the stored value after an edit.
void ThreePointCalibrationDialog::choosePoint() {
    // The labels are about to change: copy what the instrument holds, not what it held.
    if (readingPoints_) {
        // Only the fact that a choice was made is kept. The point is taken from the combo box when
        // the read ends, so after several choices the last one counts.
        choiceWaiting_ = true;
        return;
    }
    const QString point = pointCombo_->currentText();
    if (point == QStringLiteral("低")) {
        nominalValueEdit_->setText(lowPointNominalLabel_->text());
    } else if (point == QStringLiteral("高")) {
        nominalValueEdit_->setText(highPointNominalLabel_->text());
    } else if (point == QStringLiteral("中")) {
        nominalValueEdit_->setText(middlePointNominalLabel_->text());
    }
}
