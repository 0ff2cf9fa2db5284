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

uint8_t PointNumber(const QString& text) {
    if (text == QStringLiteral("低")) return 1;
    if (text == QStringLiteral("中")) return 2;
    if (text == QStringLiteral("高")) return 3;
    return 0;
}

struct StoredPoints {
    int result = -1;
    std::array<uint8_t, 12> data{};
};

}  // namespace

ThreePointCalibrationDialog::ThreePointCalibrationDialog(const DialogContext& context,
                                                         QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("三点标定"), 655, 213, OrdinaryTitleBar());

    liveValueLabel = MakeLabel(this, QStringLiteral("设备获取的AD值："), 14, 23);
    liveValueEdit = MakeEdit(this, 169, 26, true);
    nominalValueLabel = MakeLabel(this, QStringLiteral("请输入标称值："), 38, 72);
    nominalValueEdit = MakeEdit(this, 169, 72);
    pointLabel = MakeLabel(this, QStringLiteral("标定色板反光度："), 14, 115);
    pointCombo = new QComboBox(this);
    pointCombo->setGeometry(169, 115, 80, 24);
    pointCombo->addItems({QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
    pointCombo->setCurrentIndex(0);

    lowPointAdCaption = MakeLabel(this, QStringLiteral("低点AD值："), 270, 23);
    middlePointAdCaption = MakeLabel(this, QStringLiteral("中点AD值："), 270, 69);
    highPointAdCaption = MakeLabel(this, QStringLiteral("高点AD值："), 270, 118);
    lowPointAdLabel = MakeLabel(this, QStringLiteral("0"), 376, 23);
    middlePointAdLabel = MakeLabel(this, QStringLiteral("0"), 376, 69);
    highPointAdLabel = MakeLabel(this, QStringLiteral("0"), 376, 118);

    lowPointNominalCaption = MakeLabel(this, QStringLiteral("低点标称值："), 472, 23);
    middlePointNominalCaption = MakeLabel(this, QStringLiteral("中点标称值："), 472, 69);
    highPointNominalCaption = MakeLabel(this, QStringLiteral("高点标称值："), 472, 118);
    lowPointNominalLabel = MakeLabel(this, QStringLiteral("0"), 592, 23);
    middlePointNominalLabel = MakeLabel(this, QStringLiteral("0"), 592, 69);
    highPointNominalLabel = MakeLabel(this, QStringLiteral("0"), 592, 118);

    saveButton = MakeButton(this, QStringLiteral("保存标称值"), 281, 160);
    KeepClearOf(liveValueLabel, liveValueEdit);
    KeepClearOf(nominalValueLabel, nominalValueEdit);
    KeepClearOf(pointLabel, pointCombo);
    KeepClearOf(lowPointAdCaption, lowPointAdLabel);
    KeepClearOf(middlePointAdCaption, middlePointAdLabel);
    KeepClearOf(highPointAdCaption, highPointAdLabel);
    KeepClearOf(lowPointNominalCaption, lowPointNominalLabel);
    KeepClearOf(middlePointNominalCaption, middlePointNominalLabel);
    KeepClearOf(highPointNominalCaption, highPointNominalLabel);
    // The right column ends at the border: keep room for the widest nominal value.
    setFixedSize(WidthToFit(lowPointNominalLabel, 592, QStringLiteral("6553.5"), 655), 213);

    setTabOrder(saveButton, liveValueEdit);
    setTabOrder(liveValueEdit, nominalValueEdit);
    setTabOrder(nominalValueEdit, pointCombo);
    busy_.guard({saveButton});
    connect(saveButton, &QPushButton::clicked, this, [this] { saveCalibration(); });
    // Only the operator's choice, not a change made from code.
    connect(pointCombo, &QComboBox::activated, this, [this] { choosePoint(); });
    connect(context_.session, &InstrumentSession::linkChanged, this,
            [this](LinkState state) { linkChanged(state); });
}

void ThreePointCalibrationDialog::linkChanged(LinkState state) {
    if (state == LinkState::kConnected && pointsStale_ && !readingPoints_ && isVisible())
        readPoints();
}

void ThreePointCalibrationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    saveButton->setFocus();
    prepareOnShow();
}

void ThreePointCalibrationDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    liveValueEdit->clear();
    nominalValueEdit->clear();
    readPoints();
}

void ThreePointCalibrationDialog::readPoints(bool settleFirst) {
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    readingPoints_ = true;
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

void ThreePointCalibrationDialog::pointsRead(int result, const uint8_t* data) {
    busy_.end();
    readingPoints_ = false;
    pointsStale_ = result <= 0;
    if (result > 0) {
        QLabel* const ad[3] = {lowPointAdLabel, middlePointAdLabel, highPointAdLabel};
        QLabel* const nominal[3] = {lowPointNominalLabel, middlePointNominalLabel,
                                    highPointNominalLabel};
        for (int point = 0; point < 3; ++point) {
            SetCaption(ad[point], CountText(Word(data + 4 * point)));
            SetCaption(nominal[point], TenthsText(Word(data + 4 * point + 2)));
        }
    }
    if (choiceWaiting_) {
        choiceWaiting_ = false;
        choosePoint();
    }
}

void ThreePointCalibrationDialog::saveCalibration() {
    // As in the single-point dialog, the AD field is only tested, not sent.
    if (liveValueEdit->text().isEmpty() || nominalValueEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("AD值/标称值不能为空"));
        return;
    }
    const uint8_t point = PointNumber(pointCombo->currentText());
    uint16_t nominal = 0;
    if (!platform::TenthsFromText(nominalValueEdit->text(), &nominal)) return;
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    context_.session->run<int>(
        [colour, nominal, point](InstrumentLink& link) {
            return link.instrument.CalibratePoint(colour, static_cast<int16_t>(nominal), point);
        },
        this, [this](int result) { pointSaved(result); });
}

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

void ThreePointCalibrationDialog::choosePoint() {
    // The labels are about to change: copy what the instrument holds, not what it held.
    if (readingPoints_) {
        choiceWaiting_ = true;
        return;
    }
    const QString point = pointCombo->currentText();
    if (point == QStringLiteral("低")) {
        nominalValueEdit->setText(lowPointNominalLabel->text());
    } else if (point == QStringLiteral("高")) {
        nominalValueEdit->setText(highPointNominalLabel->text());
    } else if (point == QStringLiteral("中")) {
        nominalValueEdit->setText(middlePointNominalLabel->text());
    }
}
