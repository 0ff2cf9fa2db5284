#pragma once
// Single-point calibration of one colour: the live AD value (filled in by the main window's
// live-value poll) and the nominal value of the standard plate, saved with one command.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"

class SinglePointCalibrationDialog : public QDialog {
  public:
    explicit SinglePointCalibrationDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // "保存标称值": checks the fields, then sends the nominal value for the colour.
    void saveCalibration();

    QLabel* liveValueLabel;
    QLineEdit* liveValueEdit;  // read-only
    QLabel* nominalValueLabel;
    QLineEdit* nominalValueEdit;
    QPushButton* saveButton;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void calibrationSaved(int result);

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
};
