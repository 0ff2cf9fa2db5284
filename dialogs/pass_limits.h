#pragma once
// Upper and lower pass limits of one colour, sent to the instrument with one command.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"

namespace pass_limits {

// The two fields and their captions, at the places both dialogs have them.
struct Fields {
    QLabel* upperLabel;
    QLineEdit* upperEdit;
    QLabel* lowerLabel;
    QLineEdit* lowerEdit;
};
// `prefix` names them for the dialog they are in: "passLimits" gives passLimitsUpperEdit, ...
Fields BuildFields(QWidget* dialog, const char* prefix);

// What "设定" does in both pass-limit dialogs: checks and converts the two fields and sends them
// for the state's colour code; an upper limit below the lower one is sent only once the operator
// confirms it. false: a field was refused (the operator was told) or the operator took it back,
// and nothing was sent. Otherwise `done` runs on `receiver`'s thread once the operator was told the
// outcome, with true once the limits were set.
bool SendFromFields(const DialogContext& context, const Fields& fields, QObject* receiver,
                    std::function<void(bool set)> done);

}  // namespace pass_limits

class PassLimitsDialog : public QDialog {
  public:
    explicit PassLimitsDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // "设定": the dialog stays open either way; the operator closes it.
    void setLimits();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* upperLabel_;
    QLineEdit* upperEdit_;
    QLabel* lowerLabel_;
    QLineEdit* lowerEdit_;
    QPushButton* setButton_;

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
};
