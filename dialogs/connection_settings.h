#pragma once
// The connection settings dialog: the port kept in Config.ini, the serial devices present and
// which COMn leads to which, the connection test on the session's port, and the instrument's
// 12-byte device number. Shown without modality.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <vector>

#include "device/port_discovery.h"
#include "dialogs/dialog_context.h"
#include "dialogs/dialog_controls.h"
#include "session/link.h"

class ConnectionSettingsDialog : public QDialog {
  public:
    explicit ConnectionSettingsDialog(const DialogContext& context, QWidget* parent = nullptr);

    void prepareOnShow();
    // The operator picked a port: stored in Config.ini and opened by the next connection test.
    // A device chosen at start-up for this run is bound to it.
    void choosePort();
    // The operator picked row `row` of the device list: bound to the chosen COMn, which is
    // stored as choosePort stores it.
    void chooseDevice(int row);
    // "连接测试": closes the port, opens the chosen one and sends the handshake. A device chosen
    // at start-up is bound to its COMn first.
    void testConnection();
    void writeDeviceNumber();
    void readDeviceNumber();
    // 写入 shown in administrator mode, hidden otherwise: as the dialog is built and shown, and
    // when the mode is entered with it open.
    void followAdminMode();
    // Lists the serial devices present again (on hot-plug, and when the dialog opens).
    void refreshDevices();
    // The devices the list shows, row for row.
    const std::vector<ports::SerialDevice>& devices() const { return devices_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startWatching();
    void stopWatching();
    // Config.ini's COM=, the port name for this run, and what the dialog shows of them.
    void storePort(const QString& com);
    // Binds the device start-up chose to `com`; false (and the operator told) when it cannot.
    bool bindPickedDevice(const QString& com);
    void showDevice();
    void showOpenError();
    void setConnectionLabel(bool connected);
    void showConnection(LinkState state);

    QGroupBox* portGroup_;
    QLabel* portLabel_;
    QComboBox* portCombo_;
    QPushButton* testButton_;
    QGroupBox* connectionGroup_;
    QLabel* connectionLabel_;
    QGroupBox* deviceNumberGroup_;
    QLabel* deviceNumberLabel_;
    QLineEdit* deviceNumberEdit_;
    QPushButton* writeButton_;  // hidden until administrator mode
    QPushButton* readButton_;

    // Below the design's controls: the device the port name opens here, why the last
    // connection test could not open it or get an answer, and the devices present.
    QLabel* deviceLabel_;
    QLabel* openErrorLabel_;
    QGroupBox* devicesGroup_;
    QListWidget* deviceList_;

    DialogContext context_;
    dialog_controls::BusyButtons busy_;
    std::vector<ports::SerialDevice> devices_;
    ports::PortWatcher watcher_;
    std::unique_ptr<QSocketNotifier> watchNotifier_;
    QTimer rescanTimer_;  // where the watcher cannot start
    // The other programs holding the device when the last test opened `holdersFor_` but got no
    // answer.
    QString holders_;
    QByteArray holdersFor_;
    // The device start-up chose, when the operator's port choice has replaced it: said on the
    // device line until the next choice.
    QByteArray droppedPick_;
};
