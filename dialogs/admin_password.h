#pragma once
// The administrator password dialog: the accepted password switches the program to
// administrator mode until it ends.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm5 : public QDialog {
  public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

    QLabel* Label1;
    QLineEdit* Edit1;  // masked with '*'
    QPushButton* Button1;
    QPushButton* Button2;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm5* Form5;
