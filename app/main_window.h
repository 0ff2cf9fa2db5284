#pragma once
// The main window: owns the serial port and the protocol object for the whole run, carries the
// members the dialogs share, and holds the status line whose font colour is the connection state.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cstdint>

#include "device/instrument.h"
#include "device/serial_port.h"
#include "platform/colors.h"

class TForm1 : public QMainWindow {
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Members shared with the dialogs, in their declared order.
    int32_t FailCount = 0;
    int32_t RowCount = 0;
    SerialPort Serial;
    Instrument Meter;
    int32_t Calibrating = 0;
    char ColorCode = 0;
    int32_t AdminMode = 0;
    char PortName[12] = {};

    // Start-up and the panel switches.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void N4Click(QObject* Sender);

    // On-site detection.
    void Button16Click(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void Button18Click(QObject* Sender);
    void ListBox1MouseUp(QObject* Sender);
    void ListBox2MouseUp(QObject* Sender);
    void ListBox3MouseUp(QObject* Sender);
    void ListBox4MouseUp(QObject* Sender);
    void ListBox5MouseUp(QObject* Sender);

    // Stored records.
    void Button19Click(QObject* Sender);

    // Saving results.
    void Button17Click(QObject* Sender);
    void SaveRecordLine(int32_t sequence, QString plate, QString colour, QString verdict,
                        float value);

    // Calibration panel.
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);
    void Button8Click(QObject* Sender);
    void Button9Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);

    // Pass-limit panel.
    void Button10Click(QObject* Sender);
    void Button11Click(QObject* Sender);
    void Button12Click(QObject* Sender);
    void Button13Click(QObject* Sender);
    void Button14Click(QObject* Sender);
    void Button15Click(QObject* Sender);

    // The status line: caption first, then the font colour.
    void SetStatus(const QString& text, TColor colour);
    TColor StatusColor() const;

    // Controls, by their design names.
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox4;
    QLabel* Label6;

    QMenu* N1;
    QAction* N3;
    QMenu* N2;
    QAction* AboutItem;
    QAction* N4;

    QTimer* Timer1;
    QTimer* Timer2;

    // Detection panel.
    QLabel* Label2;
    QLineEdit* Edit1;
    QLabel* Label3;
    QComboBox* ComboBox2;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QListWidget* ListBox1;
    QListWidget* ListBox2;
    QListWidget* ListBox3;
    QListWidget* ListBox4;
    QListWidget* ListBox5;
    QPushButton* Button16;
    QPushButton* Button18;
    QPushButton* Button19;
    QPushButton* Button17;
    // Hidden, unused controls of the design.
    QLabel* Label4;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLabel* Label5;
    QComboBox* ComboBox1;

    // Calibration panel.
    QLabel* Label1;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button9;

    // Pass-limit panel.
    QPushButton* Button10;
    QPushButton* Button11;
    QPushButton* Button12;
    QPushButton* Button13;
    QPushButton* Button14;
    QPushButton* Button15;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void BuildDetectionPanel();
    void BuildCalibrationPanel();
    void BuildPassLimitPanel();
    void BuildMenu();
    void ShowPanels(bool calibration, bool passLimits, bool detection);
    void FollowListBox(QListWidget* clicked, QListWidget* const (&others)[4]);
    void AppendRow(const QString& number, const QString& plate, const QString& colour,
                   const QString& value, const QString& verdict);
    void RepaintResults();
    void OpenCalibrationDialog(char colour, const QString& caption);
    void OpenHiddenCalibrationDialog(char colour);
    void OpenPassLimitDialog(char colour, const QString& caption);
    void OpenHiddenPassLimitDialog(char colour);
};

extern TForm1* Form1;
