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
    // The live AD value as the main window's poll reads it.
    void showLiveValue(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void calibrationSaved(int result);

    QLabel* liveValueLabel_;
    QLineEdit* liveValueEdit_;  // read-only
    QLabel* nominalValueLabel_;
    QLineEdit* nominalValueEdit_;
    QPushButton* saveButton_;

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
};
