/*
 * Lets the operator type an upper and a lower pass limit and sends the pair to the instrument for
 * the current colour code. The fields and the sending are free functions that take a parent and a
 * name prefix, so they don't depend on the dialog class below. Input is checked before anything is
 * queued; the exchange then runs through the session, and its result comes back in a callback.
 * Limits enter the shared program state only once the instrument has accepted them.
 */
#include "dialogs/pass_limits.h"

#include <QShowEvent>

#include "platform/centering.h"
#include "platform/message.h"
#include "platform/number_entry.h"
#include "session/instrument_session.h"

using namespace dialog_controls;

namespace pass_limits {

Fields BuildFields(QWidget* dialog, const char* prefix) {
    Fields fields;
    fields.upperLabel = MakeLabel(dialog, QStringLiteral("请输入合格线上线值："), 40, 57);
    fields.upperEdit = MakeEdit(dialog, 236, 60);
    fields.lowerLabel = MakeLabel(dialog, QStringLiteral("请输入合格线下线值："), 40, 103);
    fields.lowerEdit = MakeEdit(dialog, 236, 102);
    KeepClearOf(fields.upperLabel, fields.upperEdit);
    KeepClearOf(fields.lowerLabel, fields.lowerEdit);
    // Object names are prefix plus part: "passLimits" and "UpperEdit" give "passLimitsUpperEdit".
    const auto name = [prefix](QWidget* control, const char* what) {
        control->setObjectName(QLatin1String(prefix) + QLatin1String(what));
    };
    name(fields.upperLabel, "UpperLabel");
    name(fields.upperEdit, "UpperEdit");
    name(fields.lowerLabel, "LowerLabel");
    name(fields.lowerEdit, "LowerEdit");
    return fields;
}

// True means the request was handed to the session and `done` will carry its result. On false
// nothing was sent and `done` is not called, so a caller must not wait for it.
bool SendFromFields(const DialogContext& context, const Fields& fields, QObject* receiver,
                    std::function<void(bool set)> done) {
    if (fields.upperEdit->text().isEmpty() || fields.lowerEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("上线/下线值都不能为空"));
        return false;
    }
    uint16_t upper = 0;
    if (!platform::TenthsFromText(fields.upperEdit->text(), &upper)) return false;
    uint16_t lower = 0;
    if (!platform::TenthsFromText(fields.lowerEdit->text(), &lower)) return false;
    // The instrument accepts limits the wrong way round; only the operator can tell a slip from
    // intent. Compared as the instrument will read them.
    if (upper < lower &&
        !platform::Confirm(QStringLiteral("合格线上线值 %1 低于下线值 %2，仍按所填数值设定吗？")
                               .arg(TenthsText(upper), TenthsText(lower))))
        return false;
    // Copied now, so that the result is filed under the colour it was sent for even if the state's
    // colour code changes meanwhile.
    const auto colour = static_cast<uint8_t>(context.state->colourCode);
    // The callback takes these pointers rather than `context`, a reference that may not outlive
    // this call.
    StatusLine* const status = context.status;
    ProgramState* const state = context.state;
    context.session->run<int>(
        [colour, upper, lower](InstrumentLink& link) {
            // The casts change the type, not the 16 bits: 40000 tenths goes out as -25536, the
            // same pattern.
            return link.instrument.SetPassLimits(colour, static_cast<int16_t>(upper),
                                                 static_cast<int16_t>(lower));
        },
        receiver,
        [status, state, colour, upper, lower, done = std::move(done)](int result) {
            // Only a negative result is a failure; zero counts as set.
            if (result < 0) {
                ShowMessage(QStringLiteral("设定失败"));
                if (done) done(false);
                return;
            }
            state->passLimits[static_cast<char>(colour)] = {upper, lower};
            // Only the words change: the command has just left the line green.
            status->setStatus(QStringLiteral("设定成功"), status->statusColour());
            ShowMessage(QStringLiteral("设定成功"));
            if (done) done(true);
        });
    return true;
}

}  // namespace pass_limits

PassLimitsDialog::PassLimitsDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    Prepare(this, QStringLiteral("合格设定"), 362, 257, OrdinaryTitleBar());
    const pass_limits::Fields fields = pass_limits::BuildFields(this, "passLimits");
    upperLabel_ = fields.upperLabel;
    upperEdit_ = fields.upperEdit;
    lowerLabel_ = fields.lowerLabel;
    lowerEdit_ = fields.lowerEdit;
    setButton_ = Named(MakeButton(this, QStringLiteral("设定"), 125, 168), "passLimitsSetButton");
    setTabOrder(upperEdit_, lowerEdit_);
    setTabOrder(lowerEdit_, setButton_);
    busy_.guard({setButton_});
    connect(setButton_, &QPushButton::clicked, this, [this] { setLimits(); });
}

void PassLimitsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show that comes from the window system, such as restoring a minimised window, must not
    // wipe what the operator has typed.
    if (event->spontaneous()) return;
    upperEdit_->setFocus();
    prepareOnShow();
}

void PassLimitsDialog::prepareOnShow() {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    upperEdit_->clear();
    lowerEdit_->clear();
}

void PassLimitsDialog::setLimits() {
    const pass_limits::Fields fields{upperLabel_, upperEdit_, lowerLabel_, lowerEdit_};
    // The button is disabled only for a request really sent: after a refused entry no callback
    // would come to call end().
    if (pass_limits::SendFromFields(context_, fields, this, [this](bool) { busy_.end(); }))
        busy_.begin();
}
