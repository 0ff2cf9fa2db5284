#include "dialogs/connection_settings.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHideEvent>
#include <QShowEvent>
#include <QStringList>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "device/port_binding.h"
#include "device/port_names.h"
#include "dialogs/start_pick.h"
#include "platform/centering.h"
#include "platform/error_text.h"
#include "platform/font_color.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"

namespace {

constexpr int kClientWidth = 527;
// The design's 189 pixels plus two rows for the device and the reason a port did not open, and
// the list of devices present.
constexpr int kClientHeight = 369;
constexpr int kRescanMs = 1000;
constexpr int kPortCount = 20;
constexpr int kDeviceNumberSize = 12;

using dialog_controls::Named;
using platform::PixelFont;

QLabel* AutoSizedLabel(const QString& text, QWidget* parent, int x, int y, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* DesignButton(const QString& text, QWidget* parent, int x, int y, int w, int h) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(x, y, w, h);
    button->setFont(PixelFont("宋体", 16));
    // Enter in the device-number box must not write or read by itself.
    button->setAutoDefault(false);
    return button;
}

// A ports-folder entry is normally a link (to /dev/serial/by-id/..., or the simulator's pty):
// name where it leads, since that is what fails to exist after a re-plug.
QString DeviceTarget(const std::string& name) {
    const std::string path = ports::Resolve(name);
    if (path.empty()) return QString();
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
    if (n <= 0) return QString::fromLocal8Bit(path.c_str());
    const QString linked = QString::fromLocal8Bit(target, n);
    if (linked.startsWith(u'/')) return linked;
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(path.c_str())).absolutePath() + u'/' + linked)
        .absoluteFilePath();
}

void SetElidedText(QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->font());
    label->setText(metrics.elidedText(text, Qt::ElideMiddle, label->width()));
    label->setToolTip(text);
}

// Who has the port when it cannot be had; when nobody this user can see has it, the claim was
// left behind (a program that ended without giving it back, on a virtual port whose other end
// is still open), and only re-plugging or restarting what made the port clears it.
QString BusyText(const QString& holders) {
    if (!holders.isEmpty()) return QStringLiteral("无法打开：端口被其他程序占用：%1").arg(holders);
    return QStringLiteral(
        "无法打开：端口仍被独占，但没有程序打开它（已退出的程序未释放）；请重新插拔设备，"
        "或重启创建该虚拟串口的程序");
}

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str());
}

QString BaseName(const std::string& path) {
    return QFileInfo(Local(path)).fileName();
}

// The COMn names that open `device` now (through a ports link or the ttyS fallback).
QStringList PortsLeadingTo(const ports::SerialDevice& device) {
    QStringList names;
    for (int n = 1; n <= kPortCount; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        const QString target = DeviceTarget(name.toStdString());
        if (target == Local(device.StablePath()) || target == Local(device.path)) names << name;
    }
    return names;
}

// "ttyUSB0：FTDI FT232R USB UART, serial A9XYZ (0403:6001)（COM3）"
QString DeviceRowText(const ports::SerialDevice& device, const QStringList& boundTo) {
    QString what = Local(device.description);
    if (what.isEmpty()) {
        what = device.IsUsb() ? QStringLiteral("USB 串口设备") : QStringLiteral("串口");
    }
    QString text = QStringLiteral("%1：%2").arg(BaseName(device.path), what);
    if (!boundTo.isEmpty())
        text += QStringLiteral("（%1）").arg(boundTo.join(QStringLiteral("、")));
    return text;
}

// What the instrument keeps of a number longer than 12 GBK bytes: its whole characters within
// them, and the first byte of the character cut in two, if one is.
QString CutNumberQuestion(const QString& number, qsizetype bytes) {
    QString kept;
    qsizetype keptBytes = 0;
    QString cutCharacter;
    for (const QChar c : number) {
        const qsizetype size = gbk::Encode(QString(c)).size();
        if (keptBytes + size > kDeviceNumberSize) {
            if (keptBytes < kDeviceNumberSize) cutCharacter = c;
            break;
        }
        kept += c;
        keptBytes += size;
    }
    QString text =
        QStringLiteral("设备编号“%1”有 %2 字节，仪器只保存前 %3 字节。\n将写入：“%4”")
            .arg(number, QString::number(bytes), QString::number(kDeviceNumberSize), kept);
    if (!cutCharacter.isEmpty())
        text += QStringLiteral("，以及“%1”字的前半个字节").arg(cutCharacter);
    return text + QStringLiteral("\n确定写入吗？");
}

QString BindErrorText(const QString& com, const std::string& target, int error) {
    return QStringLiteral("无法把 %1 绑定到 %2（%3：%4）")
        .arg(com, Local(target), Local(ports::Folder()), platform::FileErrorText(error));
}

}  // namespace

ConnectionSettingsDialog::ConnectionSettingsDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle(QStringLiteral("连接设置"));
    setFont(PixelFont("Tahoma", 11));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    const QFont labelFont = PixelFont("Tahoma", 19);

    portGroup_ = Named(new QGroupBox(QStringLiteral("串口设置"), this), "connectionPortGroup");
    portGroup_->setGeometry(8, 16, 254, 105);
    portLabel_ = Named(AutoSizedLabel(QStringLiteral("COM号："), portGroup_, 24, 40, labelFont),
                       "connectionPortLabel");
    portCombo_ = Named(new QComboBox(portGroup_), "connectionPortCombo");
    portCombo_->setGeometry(106, 40, 127, 27);
    for (int k = 0; k < kPortCount; ++k) portCombo_->addItem(QStringLiteral("COM%1").arg(k + 1));
    portCombo_->setCurrentIndex(0);
    // Only the operator's pick counts as a change; prepareOnShow's selection writes nothing.
    connect(portCombo_, &QComboBox::activated, this, [this] { choosePort(); });

    testButton_ = Named(DesignButton(QStringLiteral("连接测试"), this, 8, 138, 110, 41),
                        "connectionTestButton");
    connect(testButton_, &QPushButton::clicked, this, [this] { testConnection(); });

    connectionGroup_ =
        Named(new QGroupBox(QStringLiteral("连接状态"), this), "connectionStateGroup");
    connectionGroup_->setGeometry(124, 127, 138, 50);
    connectionLabel_ = Named(AutoSizedLabel(QStringLiteral("连接成功"), connectionGroup_, 38, 20,
                                            PixelFont("Tahoma", 16)),
                             "connectionStateLabel");
    platform::SetFontColor(connectionLabel_, clGreen);

    deviceNumberGroup_ = Named(new QGroupBox(this), "connectionDeviceNumberGroup");
    deviceNumberGroup_->setGeometry(268, 16, 251, 161);
    deviceNumberLabel_ =
        Named(AutoSizedLabel(QStringLiteral("设备编号："), deviceNumberGroup_, 16, 16, labelFont),
              "connectionDeviceNumberLabel");
    deviceNumberEdit_ = Named(new QLineEdit(deviceNumberGroup_), "connectionDeviceNumberEdit");
    deviceNumberEdit_->setGeometry(16, 55, 217, 43);
    // Tahoma is narrow; where it is missing, the usual substitute is too wide for twelve
    // characters at this size, so a condensed face comes next.
    QFont numberFont = PixelFont("Tahoma", 29);
    numberFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    deviceNumberEdit_->setFont(numberFont);
    writeButton_ = Named(DesignButton(QStringLiteral("写入"), deviceNumberGroup_, 16, 104, 102, 41),
                         "connectionWriteButton");
    connect(writeButton_, &QPushButton::clicked, this, [this] { writeDeviceNumber(); });
    readButton_ = Named(DesignButton(QStringLiteral("读取"), deviceNumberGroup_, 124, 104, 110, 41),
                        "connectionReadButton");
    connect(readButton_, &QPushButton::clicked, this, [this] { readDeviceNumber(); });

    const QFont noteFont = PixelFont("Tahoma", 13);
    deviceLabel_ = Named(new QLabel(this), "connectionDeviceLabel");
    deviceLabel_->setFont(noteFont);
    deviceLabel_->setGeometry(8, 188, 511, 19);
    openErrorLabel_ = Named(new QLabel(this), "connectionOpenErrorLabel");
    openErrorLabel_->setFont(noteFont);
    openErrorLabel_->setGeometry(8, 209, 511, 19);
    platform::SetFontColor(openErrorLabel_, clRed);

    devicesGroup_ = Named(
        new QGroupBox(QStringLiteral("检测到的串口设备（单击选用，绑定到所选 COM 号）"), this),
        "connectionDevicesGroup");
    devicesGroup_->setGeometry(8, 232, 511, 129);
    deviceList_ = Named(new QListWidget(devicesGroup_), "connectionDeviceList");
    deviceList_->setGeometry(10, 20, 491, 99);
    deviceList_->setFont(noteFont);
    deviceList_->setTextElideMode(Qt::ElideMiddle);
    deviceList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click (or Enter) picks; moving through the rows with the keys does not.
    connect(deviceList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseDevice(deviceList_->row(item)); });
    connect(deviceList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { chooseDevice(deviceList_->row(item)); });

    rescanTimer_.setInterval(kRescanMs);
    connect(&rescanTimer_, &QTimer::timeout, this, [this] { refreshDevices(); });

    setTabOrder(portCombo_, testButton_);
    setTabOrder(testButton_, deviceNumberEdit_);
    setTabOrder(deviceNumberEdit_, writeButton_);
    setTabOrder(writeButton_, readButton_);
    setTabOrder(readButton_, deviceList_);
    busy_.guard({testButton_, writeButton_, readButton_});
    // Live: the handshake at start-up, a connection test, a pulled adapter or a silent
    // instrument show here whenever they happen, not only when the dialog is opened.
    connect(context_.session, &InstrumentSession::linkChanged, this,
            [this](LinkState state) { showConnection(state); });
    // Built after the start (on first use), it shows what it would have followed since.
    showConnection(context_.session->linkState());
    followAdminMode();
}

void ConnectionSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) prepareOnShow();
}

void ConnectionSettingsDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) stopWatching();
}

// Hot-plug is watched only while the dialog is open: nothing else needs the list.
void ConnectionSettingsDialog::startWatching() {
    stopWatching();
    if (watcher_.Start(ports::DiscoveryRoot()) == 1) {
        watchNotifier_ = std::make_unique<QSocketNotifier>(watcher_.Fd(), QSocketNotifier::Read);
        connect(watchNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (watcher_.Changed()) refreshDevices();
        });
    } else {
        rescanTimer_.start();
    }
}

void ConnectionSettingsDialog::stopWatching() {
    // The notifier goes before the descriptor it watches.
    watchNotifier_.reset();
    watcher_.Stop();
    rescanTimer_.stop();
}

void ConnectionSettingsDialog::refreshDevices() {
    devices_ = ports::ListSerialDevices(ports::DiscoveryRoot());
    const QString chosen = portCombo_->currentIndex() >= 0 ? portCombo_->currentText() : QString();
    deviceList_->clear();
    if (devices_.empty()) {
        auto* none =
            new QListWidgetItem(QStringLiteral("未检测到串口设备（请插入仪器的 USB 串口线）"));
        none->setFlags(Qt::NoItemFlags);
        deviceList_->addItem(none);
        return;
    }
    int current = -1;
    for (const ports::SerialDevice& device : devices_) {
        const QStringList boundTo = PortsLeadingTo(device);
        auto* item = new QListWidgetItem(DeviceRowText(device, boundTo));
        item->setToolTip(Local(device.StablePath()));
        deviceList_->addItem(item);
        const bool picked = IsStartPick(*context_.state, device);
        if (current < 0 && (picked || boundTo.contains(chosen))) current = deviceList_->count() - 1;
    }
    // The row the chosen port opens; setting it is no pick.
    deviceList_->setCurrentRow(current);
}

// The one place that decides whether 写入 is there: in administrator mode only.
void ConnectionSettingsDialog::followAdminMode() {
    writeButton_->setVisible(context_.state->adminMode);
}

void ConnectionSettingsDialog::prepareOnShow() {
    const QString com = platform::ReadString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                             QStringLiteral("COM"), QStringLiteral("COM1"));
    const long number = ports::PortNumber(gbk::Encode(com).toStdString());
    // Setting the index programmatically emits no `activated`, so nothing is written back.
    portCombo_->setCurrentIndex(number >= 1 && number <= kPortCount ? static_cast<int>(number - 1)
                                                                    : -1);

    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);

    // Administrator mode, once entered, lasts for the run.
    followAdminMode();
    showConnection(context_.session->linkState());
    showDevice();
    showOpenError();
    startWatching();
    refreshDevices();
}

void ConnectionSettingsDialog::choosePort() {
    const QString text = portCombo_->currentText();
    if (text.isEmpty()) return;
    droppedPick_.clear();
    if (!context_.state->pickedDevice.isEmpty()) {
        const std::string root = ports::DiscoveryRoot();
        // A port that already opens a device (a link made by hand, a real UART) is taken as it
        // is rather than overwritten.
        if (ports::LeadsToDevice(text.toStdString(), ports::ListSerialDevices(root), root)) {
            // Said on the device line: the operator's choice replaces the device start-up chose.
            droppedPick_ = context_.state->pickedDevice;
            EndStartPick(*context_.state);
        } else if (!bindPickedDevice(text)) {
            // Nothing changes: the device chosen at start-up stays in use for this run.
            const long number = ports::PortNumber(context_.state->pickedFor.toStdString());
            portCombo_->setCurrentIndex(
                number >= 1 && number <= kPortCount ? static_cast<int>(number - 1) : -1);
            return;
        }
    }
    storePort(text);
    refreshDevices();
}

void ConnectionSettingsDialog::chooseDevice(int row) {
    if (row < 0 || static_cast<size_t>(row) >= devices_.size()) return;
    if (portCombo_->currentIndex() < 0) {
        platform::ShowError(QStringLiteral("请先选择 COM 号，再选择设备"));
        return;
    }
    const QString com = portCombo_->currentText();
    const ports::SerialDevice device = devices_[static_cast<size_t>(row)];
    droppedPick_.clear();
    if (ports::BindPort(com.toStdString(), device) != 1) {
        platform::ShowError(BindErrorText(com, device.StablePath(), errno));
        refreshDevices();
        return;
    }
    EndStartPick(*context_.state);
    storePort(com);
    refreshDevices();
}

bool ConnectionSettingsDialog::bindPickedDevice(const QString& com) {
    ProgramState& state = *context_.state;
    const std::string target = StartPickTarget(state);
    if (ports::BindPort(com.toStdString(), target) != 1) {
        platform::ShowError(BindErrorText(com, target, errno));
        return false;
    }
    EndStartPick(state);
    return true;
}

void ConnectionSettingsDialog::storePort(const QString& com) {
    QString notStored;
    const bool stored = platform::WriteString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                              QStringLiteral("COM"), com, &notStored);

    std::string device;
    context_.state->portName = ports::DeviceNameFor(gbk::Encode(com).toStdString(), &device)
                                   ? QByteArray::fromStdString(device)
                                   : QByteArray();

    showDevice();
    showOpenError();
    // The port is still taken over for this run; the operator must know it will not last.
    if (!stored)
        ShowMessage(QStringLiteral("无法保存端口设置（%1：%2），所选端口只在本次运行中有效")
                        .arg(platform::ConfigIniPath(), notStored));
}

void ConnectionSettingsDialog::testConnection() {
    ProgramState& state = *context_.state;
    // Where binding fails (told), the device start-up chose is tested as it is.
    if (!state.pickedDevice.isEmpty()) {
        const QString com = QString::fromLatin1(state.pickedFor);
        if (bindPickedDevice(com)) {
            std::string device;
            state.portName = ports::DeviceNameFor(com.toStdString(), &device)
                                 ? QByteArray::fromStdString(device)
                                 : QByteArray();
        }
        showDevice();
        refreshDevices();
    }
    holders_.clear();
    holdersFor_.clear();
    busy_.begin();
    context_.session->connectPort(state.portName, this, [this](const ConnectOutcome& outcome) {
        busy_.end();
        if (!outcome.port.opened) {
            context_.status->setStatus(QStringLiteral("串口打开失败，请检查设置"), clRed);
            setConnectionLabel(false);
        } else if (outcome.handshake <= 0) {
            // The instrument's own report of the failed handshake stays on the status line.
            setConnectionLabel(false);
            holders_ = outcome.otherHolders;
            holdersFor_ = outcome.port.deviceName;
        } else {
            setConnectionLabel(true);
            context_.status->setStatus(QStringLiteral("已连接"), clGreen);
        }
        showOpenError();
    });
}

void ConnectionSettingsDialog::writeDeviceNumber() {
    QByteArray text;
    // Checked before anything is sent: a character without a GBK form would reach the
    // instrument as zero bytes and wipe its number.
    if (!gbk::EncodeExact(deviceNumberEdit_->text(), &text)) {
        platform::ShowError(QStringLiteral("设备编号含有无法发送的字符（如表情符号），未写入"));
        return;
    }
    // The instrument keeps 12 bytes: a longer number is cut, so the operator sees what stays
    // before anything goes out.
    if (text.size() > kDeviceNumberSize &&
        !platform::Confirm(CutNumberQuestion(deviceNumberEdit_->text(), text.size())))
        return;
    std::array<uint8_t, kDeviceNumberSize> number{};
    std::memcpy(number.data(), text.constData(),
                static_cast<size_t>(qMin<qsizetype>(text.size(), kDeviceNumberSize)));
    busy_.begin();
    context_.session->run<int>(
        [number](InstrumentLink& link) { return link.instrument.WriteDeviceNumber(number.data()); },
        this,
        [this](int result) {
            busy_.end();
            ShowMessage(result < 0 ? QStringLiteral("编号设置失败")
                                   : QStringLiteral("编号设置成功"));
        });
}

namespace {

struct DeviceNumberRead {
    int result = -1;
    std::array<uint8_t, kDeviceNumberSize + 1> number{};  // one more: always ends in zero
};

}  // namespace

void ConnectionSettingsDialog::readDeviceNumber() {
    busy_.begin();
    context_.session->run<DeviceNumberRead>(
        [](InstrumentLink& link) {
            DeviceNumberRead read;
            read.result = link.instrument.ReadDeviceNumber(read.number.data());
            return read;
        },
        this,
        [this](DeviceNumberRead read) {
            busy_.end();
            if (read.result < 0) {
                ShowMessage(QStringLiteral("编号读取失败"));
                return;
            }
            const char* bytes = reinterpret_cast<const char*>(read.number.data());
            deviceNumberEdit_->setText(
                gbk::Decode(QByteArray(bytes, static_cast<qsizetype>(std::strlen(bytes)))));
            context_.state->deviceNumber = deviceNumberEdit_->text();
        });
}

void ConnectionSettingsDialog::setConnectionLabel(bool connected) {
    connectionLabel_->setText(connected ? QStringLiteral("连接成功") : QStringLiteral("连接失败"));
    connectionLabel_->adjustSize();
    platform::SetFontColor(connectionLabel_, connected ? clGreen : clRed);
}

void ConnectionSettingsDialog::showConnection(LinkState state) {
    if (state == LinkState::kConnecting || state == LinkState::kReconnecting) {
        connectionLabel_->setText(QStringLiteral("正在连接"));
        connectionLabel_->adjustSize();
        platform::SetFontColor(connectionLabel_, clGray);
        return;
    }
    setConnectionLabel(state == LinkState::kConnected);
}

void ConnectionSettingsDialog::showDevice() {
    const ProgramState& state = *context_.state;
    if (!state.pickedDevice.isEmpty()) {
        SetElidedText(deviceLabel_,
                      QStringLiteral("对应设备：%1（自动选用，连接测试或选择端口后绑定到 %2）")
                          .arg(QString::fromLocal8Bit(state.pickedDevice),
                               QString::fromLatin1(state.pickedFor)));
        return;
    }
    // The chosen item, or (when Config.ini names no listed port) what the test would open.
    std::string name = gbk::Encode(portCombo_->currentText()).toStdString();
    if (portCombo_->currentIndex() < 0) name = context_.state->portName.toStdString();
    const QString device = name.empty() ? QString() : DeviceTarget(name);
    QString text = device.isEmpty() ? QStringLiteral("对应设备：无（请选择端口）")
                                    : QStringLiteral("对应设备：%1").arg(device);
    if (!droppedPick_.isEmpty())
        text += QStringLiteral("（不再使用启动时自动选用的 %1）")
                    .arg(QString::fromLocal8Bit(droppedPick_));
    SetElidedText(deviceLabel_, text);
}

// Only for the port the last open tried: after another pick the old reason would mislead.
void ConnectionSettingsDialog::showOpenError() {
    const PortState& port = context_.session->portState();
    const QByteArray& wanted = context_.state->portName;
    QString text;
    if (!port.opened) {
        if (wanted.isEmpty()) {
            // Start-up found a name beyond the program's limits in Config.ini.
            text = QStringLiteral("无法打开：端口名称无效，请选择端口");
        } else if (port.lastOpenError == EBUSY && port.deviceName == wanted) {
            text = BusyText(port.holders);
        } else if (port.lastOpenError != 0 && port.deviceName == wanted) {
            text = QStringLiteral("无法打开：%1").arg(platform::PortErrorText(port.lastOpenError));
        }
    } else if (!holders_.isEmpty() && port.deviceName == wanted && holdersFor_ == wanted) {
        text = QStringLiteral("无法连接：设备被其他程序占用：%1").arg(holders_);
    }
    SetElidedText(openErrorLabel_, text);
}
