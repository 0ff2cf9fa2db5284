#pragma once
// The connection settings dialog: the port kept in Config.ini, the connection test on the
// session's port, and the instrument's 12-byte device number. Shown without modality.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"

class ConnectionSettingsDialog : public QDialog {
  public:
    explicit ConnectionSettingsDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // The operator picked a port: stored in Config.ini and opened by the next connection test.
    void choosePort();
    // "连接测试": closes the port, opens the chosen one and sends the handshake.
    void testConnection();
    void writeDeviceNumber();
    void readDeviceNumber();
    // Administrator mode: the device number may be written from then on.
    void showWriteButton();

    QGroupBox* portGroup;
    QLabel* portLabel;
    QComboBox* portCombo;
    QPushButton* testButton;
    QGroupBox* connectionGroup;
    QLabel* connectionLabel;
    QGroupBox* deviceNumberGroup;
    QLabel* deviceNumberLabel;
    QLineEdit* deviceNumberEdit;
    QPushButton* writeButton;  // hidden until administrator mode
    QPushButton* readButton;

    // Below the design's controls: the device the port name opens here, and why the last
    // connection test could not open it.
    QLabel* deviceLabel;
    QLabel* openErrorLabel;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showDevice();
    void showOpenError();
    void setConnectionLabel(bool connected);

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
};
