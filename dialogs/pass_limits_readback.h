#pragma once
// Pass limits of one colour (administrator mode), with the limits the instrument holds shown
// beside the fields: read when the dialog opens and after every successful setting.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm7 : public QDialog {
  public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);
    // Reads the colour's limits into Label5 / Label6; a failed read leaves them as they are.
    void RefreshLimits();

    QLabel* Label1;
    QLineEdit* Edit1;  // upper limit
    QLabel* Label2;
    QLineEdit* Edit2;  // lower limit
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;  // stored upper limit
    QLabel* Label6;  // stored lower limit
    QPushButton* Button1;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm7* Form7;
