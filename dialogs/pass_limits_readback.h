#pragma once
// Pass limits of one colour (administrator mode), with the limits the instrument holds shown
// beside the fields: read when the dialog opens and after every successful setting.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"

class PassLimitsReadbackDialog : public QDialog {
  public:
    explicit PassLimitsReadbackDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // "设定": sends the two fields and, once they are set, reads the limits back.
    void setLimits();
    // Reads the colour's limits into the stored-limit labels; a failed read leaves them as they
    // are.
    void readLimits();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* upperLabel_;
    QLineEdit* upperEdit_;
    QLabel* lowerLabel_;
    QLineEdit* lowerEdit_;
    QLabel* storedUpperCaption_;
    QLabel* storedLowerCaption_;
    QLabel* storedUpperLabel_;
    QLabel* storedLowerLabel_;
    QPushButton* setButton_;

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
};
