#pragma once
// The administrator password dialog: the accepted password switches the program to
// administrator mode until it ends.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_context.h"

class AdminPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AdminPasswordDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // "确定": a wrong password is refused with a message and emptied; the dialog stays up with the
    // focus in the box.
    void acceptPassword();
    void cancel();

  signals:
    // The password was accepted; the shared state is already in administrator mode.
    void adminModeEntered();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* promptLabel_;
    QLineEdit* passwordEdit_;  // masked with '*'
    QPushButton* okButton_;
    QPushButton* cancelButton_;

    DialogContext context_;
};
