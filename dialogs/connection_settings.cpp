#include "dialogs/connection_settings.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QShowEvent>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "device/port_names.h"
#include "platform/centering.h"
#include "platform/font_color.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"

namespace {

constexpr int kClientWidth = 527;
// The design's 189 pixels plus two rows for the device and the reason a port did not open.
constexpr int kClientHeight = 233;
constexpr int kPortCount = 20;
constexpr int kDeviceNumberSize = 12;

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

// What a Linux user needs to hear about a port that would not open.
QString OpenErrorText(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return QStringLiteral("设备不存在");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限（请把用户加入 dialout 组）");
        case EBUSY:
            return QStringLiteral("端口被其他程序占用");
        case ENOTTY:
        case EISDIR:
        case EINVAL:
            return QStringLiteral("不是串口设备");
        case EIO:
            return QStringLiteral("设备读写错误（请检查连接线）");
        case ELOOP:
            return QStringLiteral("端口链接循环指向自身");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("打开的文件过多");
        case ENAMETOOLONG:
            return QStringLiteral("端口名称过长");
        default:
            return QStringLiteral("无法打开端口（系统错误 %1：%2）")
                .arg(error)
                .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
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

}  // namespace

ConnectionSettingsDialog::ConnectionSettingsDialog(const DialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle(QStringLiteral("连接设置"));
    setFont(PixelFont("Tahoma", 11));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    const QFont labelFont = PixelFont("Tahoma", 19);

    portGroup = new QGroupBox(QStringLiteral("串口设置"), this);
    portGroup->setGeometry(8, 16, 254, 105);
    portLabel = AutoSizedLabel(QStringLiteral("COM号："), portGroup, 24, 40, labelFont);
    portCombo = new QComboBox(portGroup);
    portCombo->setGeometry(106, 40, 127, 27);
    for (int k = 0; k < kPortCount; ++k) portCombo->addItem(QStringLiteral("COM%1").arg(k + 1));
    portCombo->setCurrentIndex(0);
    // Only the operator's pick counts as a change; prepareOnShow's selection writes nothing.
    connect(portCombo, &QComboBox::activated, this, [this] { choosePort(); });

    testButton = DesignButton(QStringLiteral("连接测试"), this, 8, 138, 110, 41);
    connect(testButton, &QPushButton::clicked, this, [this] { testConnection(); });

    connectionGroup = new QGroupBox(QStringLiteral("连接状态"), this);
    connectionGroup->setGeometry(124, 127, 138, 50);
    connectionLabel = AutoSizedLabel(QStringLiteral("连接成功"), connectionGroup, 38, 20,
                                     PixelFont("Tahoma", 16));
    platform::SetFontColor(connectionLabel, clGreen);

    deviceNumberGroup = new QGroupBox(this);
    deviceNumberGroup->setGeometry(268, 16, 251, 161);
    deviceNumberLabel =
        AutoSizedLabel(QStringLiteral("设备编号："), deviceNumberGroup, 16, 16, labelFont);
    deviceNumberEdit = new QLineEdit(deviceNumberGroup);
    deviceNumberEdit->setGeometry(16, 55, 217, 43);
    // Tahoma is narrow; where it is missing, the usual substitute is too wide for twelve
    // characters at this size, so a condensed face comes next.
    QFont numberFont = PixelFont("Tahoma", 29);
    numberFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    deviceNumberEdit->setFont(numberFont);
    writeButton = DesignButton(QStringLiteral("写入"), deviceNumberGroup, 16, 104, 102, 41);
    writeButton->setVisible(false);
    connect(writeButton, &QPushButton::clicked, this, [this] { writeDeviceNumber(); });
    readButton = DesignButton(QStringLiteral("读取"), deviceNumberGroup, 124, 104, 110, 41);
    connect(readButton, &QPushButton::clicked, this, [this] { readDeviceNumber(); });

    const QFont noteFont = PixelFont("Tahoma", 13);
    deviceLabel = new QLabel(this);
    deviceLabel->setFont(noteFont);
    deviceLabel->setGeometry(8, 188, 511, 19);
    openErrorLabel = new QLabel(this);
    openErrorLabel->setFont(noteFont);
    openErrorLabel->setGeometry(8, 209, 511, 19);
    platform::SetFontColor(openErrorLabel, clRed);

    setTabOrder(portCombo, testButton);
    setTabOrder(testButton, deviceNumberEdit);
    setTabOrder(deviceNumberEdit, writeButton);
    setTabOrder(writeButton, readButton);
    busy_.guard({testButton, writeButton, readButton});
}

void ConnectionSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) prepareOnShow();
}

void ConnectionSettingsDialog::showWriteButton() {
    writeButton->setVisible(true);
}

void ConnectionSettingsDialog::prepareOnShow() {
    const QString com = platform::ReadString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                             QStringLiteral("COM"), QStringLiteral("COM1"));
    const long number = ports::PortNumber(gbk::Encode(com).toStdString());
    // Setting the index programmatically emits no `activated`, so nothing is written back.
    portCombo->setCurrentIndex(number >= 1 && number <= kPortCount ? static_cast<int>(number - 1)
                                                                   : -1);

    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);

    // Administrator mode, once entered, lasts for the run.
    if (context_.state->adminMode) showWriteButton();
    setConnectionLabel(context_.status->statusColour() != clRed);
    showDevice();
    showOpenError();
}

void ConnectionSettingsDialog::choosePort() {
    const QString text = portCombo->currentText();
    if (text.isEmpty()) return;
    const bool stored = platform::WriteString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                              QStringLiteral("COM"), text);

    std::string device;
    context_.state->portName = ports::DeviceNameFor(gbk::Encode(text).toStdString(), &device)
                                   ? QByteArray::fromStdString(device)
                                   : QByteArray();

    showDevice();
    showOpenError();
    // The port is still taken over for this run; the operator must know it will not last.
    if (!stored)
        ShowMessage(QStringLiteral("无法保存端口设置（%1），所选端口只在本次运行中有效")
                        .arg(platform::ConfigIniPath()));
}

void ConnectionSettingsDialog::testConnection() {
    busy_.begin();
    context_.session->openPort(context_.state->portName, this, [this](PortState port) {
        if (!port.opened) {
            context_.status->setStatus(QStringLiteral("串口打开失败，请检查设置"), clRed);
            setConnectionLabel(false);
        }
        showOpenError();
    });
    // Asked at once, so that nothing else reaches the freshly opened port before the handshake.
    context_.session->run<int>(
        [](InstrumentLink& link) {
            if (link.port.Opened == 0) return 0;  // the open failed: already told
            return link.instrument.Connect();
        },
        this,
        [this](int result) {
            busy_.end();
            if (result == 0) return;
            if (result < 0) {
                setConnectionLabel(false);
                return;
            }
            setConnectionLabel(true);
            context_.status->setStatus(QStringLiteral("已连接"), clGreen);
        });
}

void ConnectionSettingsDialog::writeDeviceNumber() {
    const QByteArray text = gbk::Encode(deviceNumberEdit->text());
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
            deviceNumberEdit->setText(
                gbk::Decode(QByteArray(bytes, static_cast<qsizetype>(std::strlen(bytes)))));
        });
}

void ConnectionSettingsDialog::setConnectionLabel(bool connected) {
    connectionLabel->setText(connected ? QStringLiteral("连接成功") : QStringLiteral("连接失败"));
    connectionLabel->adjustSize();
    platform::SetFontColor(connectionLabel, connected ? clGreen : clRed);
}

void ConnectionSettingsDialog::showDevice() {
    // The chosen item, or (when Config.ini names no listed port) what the test would open.
    std::string name = gbk::Encode(portCombo->currentText()).toStdString();
    if (portCombo->currentIndex() < 0) name = context_.state->portName.toStdString();
    const QString device = name.empty() ? QString() : DeviceTarget(name);
    SetElidedText(deviceLabel, device.isEmpty() ? QStringLiteral("对应设备：无（请选择端口）")
                                                : QStringLiteral("对应设备：%1").arg(device));
}

// Only for the port the last open tried: after another pick the old reason would mislead.
void ConnectionSettingsDialog::showOpenError() {
    const PortState& port = context_.session->portState();
    const QByteArray& wanted = context_.state->portName;
    QString reason;
    if (!port.opened) {
        if (wanted.isEmpty()) {
            // Start-up found a name beyond the program's limits in Config.ini.
            reason = QStringLiteral("端口名称无效，请选择端口");
        } else if (port.lastOpenError != 0 && port.deviceName == wanted) {
            reason = OpenErrorText(port.lastOpenError);
        }
    }
    SetElidedText(openErrorLabel,
                  reason.isEmpty() ? QString() : QStringLiteral("无法打开：%1").arg(reason));
}
