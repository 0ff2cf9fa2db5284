#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QShowEvent>

#include <string>

#include "app/about.h"
#include "app/colour_panel.h"
#include "app/detection_panel.h"
#include "app/history_window.h"
#include "app/result_table_columns.h"
#include "app/saving.h"
#include "app/status_box.h"
#include "device/port_names.h"
#include "dialogs/start_pick.h"
#include "platform/centering.h"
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
      siteConfig_(services.site.usable()),
      siteSync_(services.siteSync),
      saver_(&services.saver) {
    buildControls();
    connect(saver_, &Saver::runningChanged, this, &MainWindow::savingChanged);
    connect(&session_.link(), &Link::statusShown, this, [this](const QString& text, bool success) {
        setStatus(text, success ? clGreen : clRed);
    });
    connect(&session_, &InstrumentSession::linkChanged, this, &MainWindow::linkChanged);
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
    detection_->stopPolling();
    liveValueTimer_->stop();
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
    const auto panelButton = [&](const char* name, const QString& caption, int y) {
        auto* button = new QPushButton(caption, client);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(24, y, 113, 41);
        button->setFont(panelFont);
        return button;
    };
    connect(panelButton("calibrationPanelButton", QStringLiteral("系统标定"), 24),
            &QPushButton::clicked, this, [this] { showPanels(true, false, false); });
    connect(panelButton("passLimitPanelButton", QStringLiteral("合格判定"), 104),
            &QPushButton::clicked, this, [this] { showPanels(false, true, false); });
    connect(panelButton("detectionPanelButton", QStringLiteral("现场检测"), 192),
            &QPushButton::clicked, this, [this] { showPanels(false, false, true); });

    // Ticking ahead of the detection panel's timer, which it shares its one poll with.
    liveValueTimer_ = new QTimer(this);
    liveValueTimer_->setObjectName(QStringLiteral("liveValueTimer"));
    liveValueTimer_->setInterval(1000);
    connect(liveValueTimer_, &QTimer::timeout, this, &MainWindow::pollLiveValue);
    liveValueTimer_->start();

    // Made in the order of the tab chain: detection, calibration, pass limits.
    detection_ = new DetectionPanel(session_, timerPollOut_, client);
    detection_->setGeometry(152, 17, 729, 513);
    resultModel_ = &detection_->model();
    connect(detection_, &DetectionPanel::measured, this, &MainWindow::keepMeasurement);
    connect(detection_, &DetectionPanel::clearAsked, this, &MainWindow::clearResults);
    connect(detection_, &DetectionPanel::retrieveAsked, this, &MainWindow::retrieveRecords);
    connect(detection_, &DetectionPanel::saveAsked, this, &MainWindow::saveResults);
    calibration_ = new ColourPanel(
        "calibrationPanel", {}, CalibrationColours(),
        {"calibrationStepsLabel",
         QStringLiteral(
             "标定步骤：取出对应标准色板->放置测试镜头->自动检测->数值稳定->保存标定值")},
        client);
    calibration_->setGeometry(152, 24, 729, 489);
    passLimits_ = new ColourPanel("passLimitPanel", QStringLiteral("设置合格判定条件"),
                                  PassLimitColours(), {}, client);
    passLimits_->setGeometry(152, 17, 729, 513);
    for (ColourPanel* panel : {calibration_, passLimits_})
        connect(panel, &ColourPanel::chosen, this, &MainWindow::openColourDialog);
    statusBox_ = new StatusBox(client);
    statusBox_->setGeometry(8, 536, 873, 41);

    buildMenu();

    // Which controls follow an enlarged window, and how.
    for (ColourPanel* panel : {calibration_, passLimits_}) panel->planGrowth(growth_);
    detection_->planGrowth(growth_);
    statusBox_->planGrowth(growth_);
    client->installEventFilter(this);
    adjustSize();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) fitToClient();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitToClient() {
    const QSize extra = centralWidget()->size() - QSize(kClientWidth, kClientHeight);
    // The widths first: the table's resize then lays out its scroll bars for them at once.
    detection_->columns().setExtraWidth(extra.width());
    growth_.apply(extra);
    statusBox_->layOut();
}

void MainWindow::buildMenu() {
    const auto menu = [this](const char* name, const QString& title) {
        QMenu* added = menuBar()->addMenu(title);
        added->setObjectName(QLatin1String(name));
        return added;
    };
    const auto action = [this](QMenu* into, const char* name, const QString& text, auto handler) {
        QAction* added = into->addAction(text);
        added->setObjectName(QLatin1String(name));
        connect(added, &QAction::triggered, this, handler);
    };
    QMenu* settings = menu("settingsMenu", QStringLiteral("设置"));
    action(settings, "connectionSettingsAction", QStringLiteral("连接设置"),
           [this] { openConnectionSettings(); });
    QMenu* records = menu("recordsMenu", QStringLiteral("记录"));
    action(records, "historyAction", QStringLiteral("历史记录"), [this] { openHistory(); });
    QMenu* help = menu("helpMenu", QStringLiteral("帮助"));
    action(help, "aboutAction", QStringLiteral("Keltavo v" KELTAVO_VERSION),
           [this] { ShowAbout(this); });
    action(help, "adminAction", QStringLiteral("管理员选项"), [this] { openAdminPassword(); });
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
    statusBox_->showLink(text, shown.colour);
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
    calibration_->setVisible(calibration);
    passLimits_->setVisible(passLimits);
    detection_->setVisible(detection);
}

void MainWindow::enterAdminMode() {
    setWindowTitle(QStringLiteral("Keltavo（管理员版）"));
}

void MainWindow::setStatus(const QString& text, TColor colour) {
    statusBox_->setStatus(text, colour);
}

TColor MainWindow::statusColour() const {
    return statusBox_->statusColour();
}
