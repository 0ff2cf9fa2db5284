#pragma once
// Single-point calibration of one colour: the live AD value (filled in by the main window's
// Timer1) and the nominal value of the standard plate, saved with one command.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm3 : public QDialog {
  public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);

    QLabel* Label1;
    QLineEdit* Edit1;  // live AD value, read-only
    QLabel* Label2;
    QLineEdit* Edit2;  // nominal value
    QPushButton* Button1;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm3* Form3;
