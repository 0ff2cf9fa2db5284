#pragma once
// The connection settings dialog: the port kept in Config.ini, the connection test on the main
// window's port, and the instrument's 12-byte device number. Shown without modality.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm2 : public QDialog {
  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    void FormShow(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* Button1;
    QGroupBox* GroupBox2;
    QLabel* Label2;
    QGroupBox* GroupBox3;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* Button2;  // hidden until administrator mode
    QPushButton* Button3;

    // Below the design's controls: the device the port name opens here, and why the last
    // connection test could not open it.
    QLabel* DeviceLabel;
    QLabel* OpenErrorLabel;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowDevice();
    void ShowOpenError();
    void SetConnectionLabel(bool connected);
};

extern TForm2* Form2;
