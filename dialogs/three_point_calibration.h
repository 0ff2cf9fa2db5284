#pragma once
// Three-point calibration of one colour (administrator mode): the live AD value, the nominal
// value of the chosen point, and the three points the instrument holds for the colour.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm6 : public QDialog {
  public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    // Reads the colour's three points into the labels; a failed read leaves them as they are.
    void RefreshPoints();

    QLabel* Label1;
    QLineEdit* Edit1;  // live AD value, read-only
    QLabel* Label2;
    QLineEdit* Edit2;  // nominal value
    QLabel* Label3;
    QComboBox* ComboBox1;  // "低" / "中" / "高"
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;  // low point, AD value
    QLabel* Label8;  // middle point, AD value
    QLabel* Label9;  // high point, AD value
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;  // low point, nominal value
    QLabel* Label14;  // middle point, nominal value
    QLabel* Label15;  // high point, nominal value
    QPushButton* Button1;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm6* Form6;
