#pragma once
// Three-point calibration of one colour (administrator mode): the live AD value, the nominal
// value of the chosen point, and the three points the instrument holds for the colour.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"
#include "session/link.h"

class ThreePointCalibrationDialog : public QDialog {
  public:
    explicit ThreePointCalibrationDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // "保存标称值": checks the fields, sends the chosen point, and once the operator has read
    // that it was stored, reads the three points back.
    void saveCalibration();
    // The operator picked a point: its stored nominal value goes into the field.
    void choosePoint();
    // Reads the colour's three points into the labels, only while the last exchange succeeded
    // (judged when the read's turn comes); a failed or skipped read leaves them as they are and
    // is made again once the link is back. `settleFirst`: give the instrument 100 ms first.
    void readPoints(bool settleFirst = false);
    // The live AD value as the main window's poll reads it.
    void showLiveValue(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void pointSaved(int result);
    void pointsRead(int result, const uint8_t* data);
    void linkChanged(LinkState state);

    QLabel* liveValueLabel_;
    QLineEdit* liveValueEdit_;  // read-only
    QLabel* nominalValueLabel_;
    QLineEdit* nominalValueEdit_;
    QLabel* pointLabel_;
    QComboBox* pointCombo_;  // "低" / "中" / "高"
    QLabel* lowPointAdCaption_;
    QLabel* middlePointAdCaption_;
    QLabel* highPointAdCaption_;
    QLabel* lowPointAdLabel_;
    QLabel* middlePointAdLabel_;
    QLabel* highPointAdLabel_;
    QLabel* lowPointNominalCaption_;
    QLabel* middlePointNominalCaption_;
    QLabel* highPointNominalCaption_;
    QLabel* lowPointNominalLabel_;
    QLabel* middlePointNominalLabel_;
    QLabel* highPointNominalLabel_;
    QPushButton* saveButton_;

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
    bool readingPoints_ = false;
    // The last read-back did not show the instrument's points (skipped while the line was red,
    // or failed): read again when the link is back.
    bool pointsStale_ = false;
    // A point chosen while the read-back was out: its nominal value is copied once it answers.
    bool choiceWaiting_ = false;
};
