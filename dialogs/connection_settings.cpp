#include "dialogs/connection_settings.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QShowEvent>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "device/port_names.h"
#include "platform/centering.h"
#include "platform/font_color.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/message.h"
#include "platform/program_dir.h"

TForm2* Form2 = nullptr;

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

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    Form2 = this;
    setWindowTitle(QStringLiteral("连接设置"));
    setFont(PixelFont("Tahoma", 11));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    const QFont labelFont = PixelFont("Tahoma", 19);

    GroupBox1 = new QGroupBox(QStringLiteral("串口设置"), this);
    GroupBox1->setGeometry(8, 16, 254, 105);
    Label1 = AutoSizedLabel(QStringLiteral("COM号："), GroupBox1, 24, 40, labelFont);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setGeometry(106, 40, 127, 27);
    for (int k = 0; k < kPortCount; ++k) ComboBox1->addItem(QStringLiteral("COM%1").arg(k + 1));
    ComboBox1->setCurrentIndex(0);
    // Only the operator's pick counts as a change; FormShow's selection writes nothing.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(ComboBox1); });

    Button1 = DesignButton(QStringLiteral("连接测试"), this, 8, 138, 110, 41);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });

    GroupBox2 = new QGroupBox(QStringLiteral("连接状态"), this);
    GroupBox2->setGeometry(124, 127, 138, 50);
    Label2 = AutoSizedLabel(QStringLiteral("连接成功"), GroupBox2, 38, 20, PixelFont("Tahoma", 16));
    platform::SetFontColor(Label2, clGreen);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setGeometry(268, 16, 251, 161);
    Label3 = AutoSizedLabel(QStringLiteral("设备编号："), GroupBox3, 16, 16, labelFont);
    Edit1 = new QLineEdit(GroupBox3);
    Edit1->setGeometry(16, 55, 217, 43);
    // Tahoma is narrow; where it is missing, the usual substitute is too wide for twelve
    // characters at this size, so a condensed face comes next.
    QFont numberFont = PixelFont("Tahoma", 29);
    numberFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    Edit1->setFont(numberFont);
    Button2 = DesignButton(QStringLiteral("写入"), GroupBox3, 16, 104, 102, 41);
    Button2->setVisible(false);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    Button3 = DesignButton(QStringLiteral("读取"), GroupBox3, 124, 104, 110, 41);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });

    const QFont noteFont = PixelFont("Tahoma", 13);
    DeviceLabel = new QLabel(this);
    DeviceLabel->setFont(noteFont);
    DeviceLabel->setGeometry(8, 188, 511, 19);
    OpenErrorLabel = new QLabel(this);
    OpenErrorLabel->setFont(noteFont);
    OpenErrorLabel->setGeometry(8, 209, 511, 19);
    platform::SetFontColor(OpenErrorLabel, clRed);

    setTabOrder(ComboBox1, Button1);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Button2);
    setTabOrder(Button2, Button3);
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow(this);
}

void TForm2::FormShow(QObject*) {
    const QString com = platform::ReadString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                             QStringLiteral("COM"), QStringLiteral("COM1"));
    const long number = ports::PortNumber(gbk::Encode(com).toStdString());
    // Setting the index programmatically emits no `activated`, so nothing is written back.
    ComboBox1->setCurrentIndex(number >= 1 && number <= kPortCount ? static_cast<int>(number - 1)
                                                                   : -1);

    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);

    SetConnectionLabel(Form1->StatusColor() != clRed);
    ShowDevice();
    ShowOpenError();
}

void TForm2::ComboBox1Change(QObject*) {
    const QString text = ComboBox1->currentText();
    if (text.isEmpty()) return;
    const bool stored = platform::WriteString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                              QStringLiteral("COM"), text);

    std::memset(Form1->PortName, 0, sizeof(Form1->PortName));
    std::string device;
    if (ports::DeviceNameFor(gbk::Encode(text).toStdString(), &device))
        std::memcpy(Form1->PortName, device.data(), device.size());

    ShowDevice();
    ShowOpenError();
    // The port is still taken over for this run; the operator must know it will not last.
    if (!stored)
        ShowMessage(QStringLiteral("无法保存端口设置（%1），所选端口只在本次运行中有效")
                        .arg(platform::ConfigIniPath()));
}

void TForm2::Button1Click(QObject*) {
    Form1->Serial.Close();
    if (Form1->Serial.Open(Form1->PortName, 9600, SerialPort::kPurgeInput) < 0) {
        Form1->SetStatus(QStringLiteral("串口打开失败，请检查设置"), clRed);
        SetConnectionLabel(false);
        ShowOpenError();
        return;
    }
    ShowOpenError();
    Form1->Meter.SetPort(&Form1->Serial);
    if (Form1->Meter.Connect() < 0) {
        SetConnectionLabel(false);
        return;
    }
    SetConnectionLabel(true);
    Form1->SetStatus(QStringLiteral("已连接"), clGreen);
}

void TForm2::Button2Click(QObject*) {
    const QByteArray text = gbk::Encode(Edit1->text());
    uint8_t number[kDeviceNumberSize] = {};
    std::memcpy(number, text.constData(),
                static_cast<size_t>(qMin<qsizetype>(text.size(), kDeviceNumberSize)));
    if (Form1->Meter.WriteDeviceNumber(number) < 0) {
        ShowMessage(QStringLiteral("编号设置失败"));
        return;
    }
    ShowMessage(QStringLiteral("编号设置成功"));
}

void TForm2::Button3Click(QObject*) {
    uint8_t number[kDeviceNumberSize + 1] = {};
    if (Form1->Meter.ReadDeviceNumber(number) < 0) {
        ShowMessage(QStringLiteral("编号读取失败"));
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(number);
    Edit1->setText(gbk::Decode(QByteArray(bytes, static_cast<qsizetype>(std::strlen(bytes)))));
}

void TForm2::SetConnectionLabel(bool connected) {
    Label2->setText(connected ? QStringLiteral("连接成功") : QStringLiteral("连接失败"));
    Label2->adjustSize();
    platform::SetFontColor(Label2, connected ? clGreen : clRed);
}

void TForm2::ShowDevice() {
    // The chosen item, or (when Config.ini names no listed port) what the test would open.
    std::string name = gbk::Encode(ComboBox1->currentText()).toStdString();
    if (ComboBox1->currentIndex() < 0) name = Form1->PortName;
    const QString device = name.empty() ? QString() : DeviceTarget(name);
    SetElidedText(DeviceLabel, device.isEmpty() ? QStringLiteral("对应设备：无（请选择端口）")
                                                : QStringLiteral("对应设备：%1").arg(device));
}

// Only for the port the last open tried: after another pick the old reason would mislead.
void TForm2::ShowOpenError() {
    const SerialPort& serial = Form1->Serial;
    QString reason;
    if (serial.Opened == 0) {
        if (Form1->PortName[0] == '\0') {
            // Start-up found a name beyond the program's limits in Config.ini.
            reason = QStringLiteral("端口名称无效，请选择端口");
        } else if (serial.LastOpenError != 0 &&
                   std::strncmp(serial.DeviceName, Form1->PortName, sizeof(Form1->PortName)) == 0) {
            reason = OpenErrorText(serial.LastOpenError);
        }
    }
    SetElidedText(OpenErrorLabel,
                  reason.isEmpty() ? QString() : QStringLiteral("无法打开：%1").arg(reason));
}
