#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>

#include <cstring>
#include <string>

#include "app/about.h"
#include "device/port_names.h"
#include "platform/centering.h"
#include "platform/font_color.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 903;
constexpr int kClientHeight = 590;

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    // Dialogs and the status callback reach the window through the global from the start.
    Form1 = this;
    BuildControls();
    Meter.SetStatusCallback([this](const std::string& text, bool success) {
        SetStatus(QString::fromStdString(text), success ? clGreen : clRed);
    });
    AdminMode = 0;
    RowCount = 0;
    FailCount = 0;
    ColorCode = 0;
    Calibrating = 0;
    FormCreate(this);
}

// Meter goes before Serial (members in reverse order); Serial's destructor closes the port.
TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
    setWindowTitle(QStringLiteral("Keltavo"));
    setFont(platform::PixelFont("Tahoma", 11));
    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    const QFont panelFont = platform::PixelFont("宋体", 16);
    Button1 = new QPushButton(QStringLiteral("系统标定"), client);
    Button1->setGeometry(24, 24, 113, 41);
    Button2 = new QPushButton(QStringLiteral("合格判定"), client);
    Button2->setGeometry(24, 104, 113, 41);
    Button3 = new QPushButton(QStringLiteral("现场检测"), client);
    Button3->setGeometry(24, 192, 113, 41);
    for (QPushButton* b : {Button1, Button2, Button3}) b->setFont(panelFont);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });

    GroupBox1 = new QGroupBox(client);
    GroupBox1->setGeometry(152, 24, 729, 489);
    GroupBox2 = new QGroupBox(QStringLiteral("设置合格判定条件"), client);
    GroupBox2->setGeometry(152, 17, 729, 513);
    GroupBox3 = new QGroupBox(client);
    GroupBox3->setGeometry(152, 17, 729, 513);
    GroupBox4 = new QGroupBox(QStringLiteral("系统状态"), client);
    GroupBox4->setGeometry(8, 536, 873, 41);

    Label6 = new QLabel(QStringLiteral("已连接"), GroupBox4);
    Label6->setFont(platform::PixelFont("Tahoma", 12));
    Label6->move(16, 21);
    platform::SetFontColor(Label6, clGreen);
    Label6->adjustSize();

    BuildDetectionPanel();
    BuildCalibrationPanel();
    BuildPassLimitPanel();
    BuildMenu();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Timer1->start();
    Timer2 = new QTimer(this);
    Timer2->setInterval(2000);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(Timer2); });
    Timer2->start();

    adjustSize();
}

void TForm1::BuildMenu() {
    N1 = menuBar()->addMenu(QStringLiteral("设置"));
    N3 = N1->addAction(QStringLiteral("连接设置"));
    connect(N3, &QAction::triggered, this, [this] { N3Click(N3); });
    N2 = menuBar()->addMenu(QStringLiteral("帮助"));
    AboutItem = N2->addAction(QStringLiteral("Keltavo v" KELTAVO_VERSION));
    connect(AboutItem, &QAction::triggered, this, [this] { ShowAbout(this); });
    N4 = N2->addAction(QStringLiteral("管理员选项"));
    connect(N4, &QAction::triggered, this, [this] { N4Click(N4); });
}

void TForm1::FormCreate(QObject*) {
    const QString iniPath = platform::ConfigIniPath();
    const QString com = platform::ReadString(iniPath, QStringLiteral("Config"),
                                             QStringLiteral("COM"), QStringLiteral("COM1"));
    const QByteArray name = gbk::Encode(com);

    // A name beyond the program's limits is left empty, so it fails to open like a bad port.
    std::memset(PortName, 0, sizeof(PortName));
    std::string device;
    if (ports::DeviceNameFor(name.toStdString(), &device))
        std::memcpy(PortName, device.data(), device.size());

    if (Serial.Open(PortName, 9600, SerialPort::kPurgeInput) < 0) {
        SetStatus(QStringLiteral("串口打开失败，请检查设置"), clRed);
        return;
    }
    Meter.SetPort(&Serial);
    Meter.Connect();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) FormShow(this);
}

// Closing the main window ends the run, even with the modeless connection dialog still open.
void TForm1::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

void TForm1::FormShow(QObject*) {
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    ShowPanels(false, false, true);
}

void TForm1::ShowPanels(bool calibration, bool passLimits, bool detection) {
    GroupBox1->setVisible(calibration);
    GroupBox2->setVisible(passLimits);
    GroupBox3->setVisible(detection);
}

void TForm1::Button1Click(QObject*) {
    ShowPanels(true, false, false);
}
void TForm1::Button2Click(QObject*) {
    ShowPanels(false, true, false);
}
void TForm1::Button3Click(QObject*) {
    ShowPanels(false, false, true);
}

void TForm1::SetStatus(const QString& text, TColor colour) {
    Label6->setText(text);
    Label6->adjustSize();
    platform::SetFontColor(Label6, colour);
}

TColor TForm1::StatusColor() const {
    return platform::FontColor(Label6);
}
