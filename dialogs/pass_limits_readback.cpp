#include "dialogs/pass_limits_readback.h"

#include <QShowEvent>

#include <array>

#include "dialogs/pass_limits.h"
#include "platform/centering.h"
#include "session/instrument_session.h"

using namespace dialog_controls;

namespace {

constexpr int kReadAttempts = 3;

struct StoredLimits {
    int result = -1;
    std::array<uint8_t, 4> data{};
};

}  // namespace

PassLimitsReadbackDialog::PassLimitsReadbackDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("合格设定"), 551, 233, CloseBoxOnly());
    const pass_limits::Fields fields = pass_limits::BuildFields(this);
    upperLabel = fields.upperLabel;
    upperEdit = fields.upperEdit;
    lowerLabel = fields.lowerLabel;
    lowerEdit = fields.lowerEdit;
    storedUpperCaption = MakeLabel(this, QStringLiteral("合格线上线值："), 336, 57);
    storedUpperLabel = MakeLabel(this, QStringLiteral("0"), 469, 57);
    storedLowerCaption = MakeLabel(this, QStringLiteral("合格线下线值："), 336, 99);
    storedLowerLabel = MakeLabel(this, QStringLiteral("0"), 469, 99);
    setButton = MakeButton(this, QStringLiteral("设定"), 236, 176);
    KeepClearOf(storedUpperCaption, storedUpperLabel);
    KeepClearOf(storedLowerCaption, storedLowerLabel);
    setTabOrder(upperEdit, lowerEdit);
    setTabOrder(lowerEdit, setButton);
    busy_.guard({setButton});
    connect(setButton, &QPushButton::clicked, this, [this] { setLimits(); });
}

void PassLimitsReadbackDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    upperEdit->setFocus();
    prepareOnShow();
}

void PassLimitsReadbackDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    upperEdit->clear();
    lowerEdit->clear();
    readLimits();
}

void PassLimitsReadbackDialog::readLimits() {
    // Unlike the calibration read-back, this one is sent whatever the status line says.
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    context_.session->run<StoredLimits>(
        [colour](InstrumentLink& link) {
            StoredLimits limits;
            limits.result = ReadWithRetries(kReadAttempts, [&] {
                return link.instrument.ReadPassLimits(limits.data.data(), colour);
            });
            return limits;
        },
        this,
        [this, colour](StoredLimits limits) {
            busy_.end();
            if (limits.result <= 0) return;
            context_.state->passLimits[static_cast<char>(colour)] = {Word(limits.data.data()),
                                                                     Word(limits.data.data() + 2)};
            SetCaption(storedUpperLabel, TenthsText(Word(limits.data.data())));
            SetCaption(storedLowerLabel, TenthsText(Word(limits.data.data() + 2)));
        });
}

void PassLimitsReadbackDialog::setLimits() {
    const pass_limits::Fields fields{upperLabel, upperEdit, lowerLabel, lowerEdit};
    const bool sent = pass_limits::SendFromFields(context_, fields, this, [this](bool set) {
        // The read-back is asked before the button comes back, so a press cannot slip between.
        if (set) readLimits();
        busy_.end();
    });
    if (sent) busy_.begin();
}
