#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QShowEvent>

#include <string>

#include "app/about.h"
#include "app/history_window.h"
#include "app/result_table_columns.h"
#include "app/saving.h"
#include "device/port_names.h"
#include "dialogs/start_pick.h"
#include "platform/centering.h"
#include "platform/font_color.h"
#include "platform/fonts.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "store/result_store.h"
#include "store/site_config.h"
#include "store/site_sync.h"

namespace {

constexpr int kClientWidth = 903;
constexpr int kClientHeight = 590;

// A port name as bytes from Config.ini, as the operator chose it ("COM12", not the device name
// "\\.\COM12"): printable ASCII as it is, anything else (GBK, a control character) escaped, so
// the indicator never shows a replacement box.
QString PortNameText(const QByteArray& name) {
    QString text;
    for (const char c : ports::ChosenName(name.toStdString())) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return text;
}

}  // namespace

MainWindow::MainWindow(const WindowServices& services, QWidget* parent)
    : QMainWindow(parent),
      session_(services.session),
      state_(services.state),
      dialogs_(&services.dialogs),
      store_(&services.store),
      siteConfig_(services.site.state == store::SiteConfigState::kRead ? &services.site.config
                                                                       : nullptr),
      siteSync_(services.siteSync),
      saver_(&services.saver) {
    buildControls();
    connect(saver_, &Saver::runningChanged, this, &MainWindow::savingChanged);
    connect(&session_.link(), &Link::statusShown, this, [this](const QString& text, bool success) {
        setStatus(text, success ? clGreen : clRed);
    });
    connect(&session_, &InstrumentSession::linkChanged, this, &MainWindow::linkChanged);
    connect(&session_.link(), &Link::recovered, this, &MainWindow::linkRecovered);
    followStore();
    followSite(services.site);
    showLink(session_.linkState(), {}, {});
    openConfiguredPort();
}

// The start-up read of the store is short; its answer to a window that is gone is dropped.
MainWindow::~MainWindow() {
    if (leftListedReader_) leftListedReader_->Join();
}

void MainWindow::stopPolling() {
    detectionTimer->stop();
    liveValueTimer->stop();
}

void MainWindow::buildControls() {
    setWindowTitle(QStringLiteral("Keltavo"));
    setFont(platform::PixelFont("Tahoma", 11));
    auto* client = new QWidget(this);
    // The design's size at start, and the least; more room goes to the panels and the table.
    client->setMinimumSize(kClientWidth, kClientHeight);
    client->resize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    const QFont panelFont = platform::PixelFont("宋体", 16);
    calibrationPanelButton = new QPushButton(QStringLiteral("系统标定"), client);
    calibrationPanelButton->setGeometry(24, 24, 113, 41);
    passLimitPanelButton = new QPushButton(QStringLiteral("合格判定"), client);
    passLimitPanelButton->setGeometry(24, 104, 113, 41);
    detectionPanelButton = new QPushButton(QStringLiteral("现场检测"), client);
    detectionPanelButton->setGeometry(24, 192, 113, 41);
    for (QPushButton* b : {calibrationPanelButton, passLimitPanelButton, detectionPanelButton})
        b->setFont(panelFont);
    connect(calibrationPanelButton, &QPushButton::clicked, this, &MainWindow::showCalibrationPanel);
    connect(passLimitPanelButton, &QPushButton::clicked, this, &MainWindow::showPassLimitPanel);
    connect(detectionPanelButton, &QPushButton::clicked, this, &MainWindow::showDetectionPanel);

    calibrationPanel = new QGroupBox(client);
    calibrationPanel->setGeometry(152, 24, 729, 489);
    passLimitPanel = new QGroupBox(QStringLiteral("设置合格判定条件"), client);
    passLimitPanel->setGeometry(152, 17, 729, 513);
    detectionPanel = new QGroupBox(client);
    detectionPanel->setGeometry(152, 17, 729, 513);
    statusBox = new QGroupBox(QStringLiteral("系统状态"), client);
    statusBox->setGeometry(8, 536, 873, 41);

    statusLabel = new QLabel(QStringLiteral("已连接"), statusBox);
    statusLabel->setFont(platform::PixelFont("Tahoma", 12));
    statusLabel->move(16, 21);
    platform::SetFontColor(statusLabel, clGreen);
    statusLabel->adjustSize();
    linkLabel = new QLabel(statusBox);
    linkLabel->setFont(platform::PixelFont("Tahoma", 12));
    linkLabel->setGeometry(360, 19, 500, 18);
    linkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clear of the longest status text (a checksum error, 168 px) and of the indicator; wide
    // enough for 100 pages and 500 rows.
    retrievalProgressLabel = new QLabel(statusBox);
    retrievalProgressLabel->setFont(platform::PixelFont("Tahoma", 12));
    retrievalProgressLabel->setGeometry(194, 19, 162, 18);
    retrievalProgressLabel->hide();
    storeLabel = new QLabel(statusBox);
    storeLabel->setFont(platform::PixelFont("Tahoma", 12));
    platform::SetFontColor(storeLabel, clRed);
    storeLabel->hide();
    siteLabel = new QLabel(statusBox);
    siteLabel->setFont(platform::PixelFont("Tahoma", 12));
    siteLabel->hide();

    buildDetectionPanel();
    buildCalibrationPanel();
    buildPassLimitPanel();
    buildMenu();

    liveValueTimer = new QTimer(this);
    liveValueTimer->setInterval(1000);
    connect(liveValueTimer, &QTimer::timeout, this, &MainWindow::pollLiveValue);
    liveValueTimer->start();
    detectionTimer = new QTimer(this);
    detectionTimer->setInterval(2000);
    connect(detectionTimer, &QTimer::timeout, this, &MainWindow::pollMeasurement);
    detectionTimer->start();

    planGrowth();
    client->installEventFilter(this);
    adjustSize();
}

void MainWindow::planGrowth() {
    const WindowGrowth::Share grow{0, 0, 1, 1};
    const WindowGrowth::Share right{1, 0, 0, 0};
    for (QGroupBox* panel : {calibrationPanel, passLimitPanel, detectionPanel})
        growth_.add(panel, grow);
    // Their buttons keep together in the middle of the larger panel.
    for (QGroupBox* panel : {calibrationPanel, passLimitPanel}) {
        for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            growth_.add(control, {0.5, 0.5, 0, 0});
    }
    growth_.add(resultTable, grow);
    for (QPushButton* button : {startStopButton, clearButton, retrieveButton})
        growth_.add(button, right);
    growth_.add(saveButton, {1, 1, 0, 0});
    growth_.add(statusBox, {0, 1, 1, 0});
    growth_.add(linkLabel, right);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) fitToClient();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitToClient() {
    const QSize extra = centralWidget()->size() - QSize(kClientWidth, kClientHeight);
    // The widths first: the table's resize then lays out its scroll bars for them at once.
    columns_->setExtraWidth(extra.width());
    growth_.apply(extra);
    placeStoreNotice();
}

void MainWindow::buildMenu() {
    settingsMenu = menuBar()->addMenu(QStringLiteral("设置"));
    connectionSettingsAction = settingsMenu->addAction(QStringLiteral("连接设置"));
    connect(connectionSettingsAction, &QAction::triggered, this,
            &MainWindow::openConnectionSettings);
    recordsMenu = menuBar()->addMenu(QStringLiteral("记录"));
    historyAction = recordsMenu->addAction(QStringLiteral("历史记录"));
    connect(historyAction, &QAction::triggered, this, &MainWindow::openHistory);
    helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    aboutAction = helpMenu->addAction(QStringLiteral("Keltavo v" KELTAVO_VERSION));
    connect(aboutAction, &QAction::triggered, this, [this] { ShowAbout(this); });
    adminAction = helpMenu->addAction(QStringLiteral("管理员选项"));
    connect(adminAction, &QAction::triggered, this, &MainWindow::openAdminPassword);
}

void MainWindow::openConfiguredPort() {
    const QString com = platform::ReadString(platform::ConfigIniPath(), QStringLiteral("Config"),
                                             QStringLiteral("COM"), QStringLiteral("COM1"));
    // A name beyond the program's limits is left empty, so it fails to open like a bad port.
    std::string device;
    state_.portName.clear();
    if (ports::DeviceNameFor(gbk::Encode(com).toStdString(), &device))
        state_.portName = QByteArray::fromStdString(device);
    PickStartDevice(state_);
    // Open and handshake as one job: nothing reaches the fresh port before the handshake. The
    // link says it is connecting as it is asked (see linkChanged).
    session_.connectPort(state_.portName, this, [this](const ConnectOutcome& outcome) {
        if (!outcome.port.opened) setStatus(QStringLiteral("串口打开失败，请检查设置"), clRed);
    });
}

void MainWindow::linkChanged(LinkState state, const QByteArray& name, const QString& device) {
    // A fresh port (the start's included), or a lost one opened again: until the handshake
    // answers, say so, by the name the operator chose. Neither green nor red: the gates stay
    // shut, and nothing claims a connection that is not there yet.
    if (state == LinkState::kConnecting)
        setStatus(QStringLiteral("正在连接 %1…").arg(PortNameText(name)), clGray);
    // A number read belongs to the connection it was read in.
    if (state != LinkState::kConnected && state != LinkState::kNoAnswer)
        state_.deviceNumber.clear();
    showLink(state, name, device);
}

void MainWindow::showLink(LinkState state, const QByteArray& name, const QString& device) {
    struct Shown {
        const char* text;
        TColor colour;
    };
    auto shownFor = [](LinkState s) -> Shown {
        switch (s) {
            case LinkState::kConnected:
                return {"已连接", clGreen};
            case LinkState::kNoAnswer:
                return {"仪器无应答", clAmber};
            case LinkState::kConnecting:
                return {"正在连接", clGray};
            case LinkState::kReconnecting:
                return {"正在重新连接", clOlive};
            case LinkState::kDisconnected:
                break;
        }
        return {"未连接", clRed};
    };
    const Shown shown = shownFor(state);
    QString text = QStringLiteral("● %1").arg(QString::fromUtf8(shown.text));
    if (!name.isEmpty()) {
        const QString nameText = PortNameText(name);
        text += QStringLiteral("  %1").arg(nameText);
        // Through the ports/ link and a by-id name to the device node itself, while it is there.
        const QString node = QFileInfo(device).canonicalFilePath();
        const QString target = node.isEmpty() ? device : node;
        if (!target.isEmpty() && target != nameText) text += QStringLiteral(" → %1").arg(target);
    }
    linkLabel->setToolTip(text);
    fitLinkText();
    platform::SetFontColor(linkLabel, shown.colour);
    placeStoreNotice();
}

void MainWindow::fitLinkText() {
    const QString text = linkLabel->toolTip();
    const QFontMetrics metrics(linkLabel->font());
    // A long port name gives way to the sync's room, never the other way round.
    const int room = std::max(0, linkLabel->width() - siteRoom());
    linkLabel->setText(metrics.horizontalAdvance(text) <= room
                           ? text
                           : metrics.elidedText(text, Qt::ElideMiddle, room));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    platform::CenterOnScreen(this, platform::CenterOrder::TopFirst);
    showPanels(false, false, true);
}

// Closing the main window ends the run, even with the modeless connection dialog still open.
void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

void MainWindow::showPanels(bool calibration, bool passLimits, bool detection) {
    calibrationPanel->setVisible(calibration);
    passLimitPanel->setVisible(passLimits);
    detectionPanel->setVisible(detection);
}

void MainWindow::showCalibrationPanel() {
    showPanels(true, false, false);
}
void MainWindow::showPassLimitPanel() {
    showPanels(false, true, false);
}
void MainWindow::showDetectionPanel() {
    showPanels(false, false, true);
}

void MainWindow::enterAdminMode() {
    setWindowTitle(QStringLiteral("Keltavo（管理员版）"));
}

void MainWindow::setStatus(const QString& text, TColor colour) {
    statusLabel->setText(text);
    statusLabel->adjustSize();
    platform::SetFontColor(statusLabel, colour);
}

TColor MainWindow::statusColour() const {
    return platform::FontColor(statusLabel);
}
