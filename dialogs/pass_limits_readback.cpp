/*
 * Takes an upper and a lower pass limit for the current colour and shows beside them the pair the
 * instrument holds. A show that is not spontaneous clears the fields and starts a read, and a
 * successful setting starts another, so the stored labels show the instrument's answer and not
 * what was typed. Session work comes in two parts: a function that talks to the link, and a
 * completion that updates the widgets. Each busy_.begin() here is matched by one end() in the
 * completion of the same request.
 */
#include "dialogs/pass_limits_readback.h"

#include <QShowEvent>

#include <array>

#include "dialogs/pass_limits.h"
#include "platform/centering.h"
#include "session/instrument_session.h"

using namespace dialog_controls;

namespace {

constexpr int kReadAttempts = 3;

// Four bytes for two words: the upper limit at offset 0, the lower at offset 2. They are used only
// when result is above zero.
struct StoredLimits {
    int result = -1;
    std::array<uint8_t, 4> data{};
};

}  // namespace

PassLimitsReadbackDialog::PassLimitsReadbackDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("合格设定"), 551, 233, CloseBoxOnly());
    const pass_limits::Fields fields = pass_limits::BuildFields(this, "readBack");
    upperLabel_ = fields.upperLabel;
    upperEdit_ = fields.upperEdit;
    lowerLabel_ = fields.lowerLabel;
    lowerEdit_ = fields.lowerEdit;
    storedUpperCaption_ = Named(MakeLabel(this, QStringLiteral("合格线上线值："), 336, 57),
                                "readBackStoredUpperCaption");
    storedUpperLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 469, 57), "readBackStoredUpperLabel");
    storedLowerCaption_ = Named(MakeLabel(this, QStringLiteral("合格线下线值："), 336, 99),
                                "readBackStoredLowerCaption");
    storedLowerLabel_ =
        Named(MakeLabel(this, QStringLiteral("0"), 469, 99), "readBackStoredLowerLabel");
    setButton_ = Named(MakeButton(this, QStringLiteral("设定"), 236, 176), "readBackSetButton");
    KeepClearOf(storedUpperCaption_, storedUpperLabel_);
    KeepClearOf(storedLowerCaption_, storedLowerLabel_);
    setTabOrder(upperEdit_, lowerEdit_);
    setTabOrder(lowerEdit_, setButton_);
    busy_.guard({setButton_});
    connect(setButton_, &QPushButton::clicked, this, [this] { setLimits(); });
}

void PassLimitsReadbackDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; returning here keeps what the operator has typed.
    if (event->spontaneous()) return;
    upperEdit_->setFocus();
    prepareOnShow();
}

void PassLimitsReadbackDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    upperEdit_->clear();
    lowerEdit_->clear();
    readLimits();
}

void PassLimitsReadbackDialog::readLimits() {
    // Unlike the calibration read-back, this one is sent whatever the status line says.
    const auto colour = static_cast<uint8_t>(context_.state->colourCode);
    busy_.begin();
    // Both functions capture the colour by value, so the answer is filed under the colour that was
    // asked for even if the state's colour changes in the meantime.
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
            // Zero counts as a failed read too. The shared passLimits entry and both labels then
            // keep their values together.
            if (limits.result <= 0) return;
            context_.state->passLimits[static_cast<char>(colour)] = {Word(limits.data.data()),
                                                                     Word(limits.data.data() + 2)};
            SetCaption(storedUpperLabel_, TenthsText(Word(limits.data.data())));
            SetCaption(storedLowerLabel_, TenthsText(Word(limits.data.data() + 2)));
        });
}

void PassLimitsReadbackDialog::setLimits() {
    const pass_limits::Fields fields{upperLabel_, upperEdit_, lowerLabel_, lowerEdit_};
    const bool sent = pass_limits::SendFromFields(context_, fields, this, [this](bool set) {
        // The read-back is asked before the button comes back, so a press cannot slip between.
        if (set) readLimits();
        busy_.end();
    });
    // Begun only when something was sent: after a refusal the completion never runs, so no end()
    // would give the button back.
    if (sent) busy_.begin();
}
