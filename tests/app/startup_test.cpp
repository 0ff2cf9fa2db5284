// Start-up as the entry point does it: Config.ini beside the program, the port-name rule, the
// open and the handshake, the first show and the panel switches.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <fstream>
#include <iterator>
#include <string>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/connection_settings.h"
#include "platform/centering.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/device_tree.h"
#include "tests/support/test_output_qt.h"
#include "tests/support/working_dir.h"

namespace {

// Runs the whole program against a simulated instrument and checks what the operator would see:
// status text and colour, the port name, timers, panels, menus and dialogs. Ports, faults, device
// trees and Config.ini are set up before StartProgram(), because the open and the handshake happen
// during it; the results are then read through App() and Window(). Tests that need several runs
// call StopProgram() between them, so that each run reads its own settings. The fixture adds
// nothing to AppFixture and only gives these tests their suite name.
class StartupTest : public AppFixture {};

// No test port is added and no Config.ini is written here, so COM1 must come from the program's
// own default.
TEST_F(StartupTest, WithoutConfigIniComOneOpensAndTheHandshakeShowsGreen) {
    StartProgram();
    EXPECT_EQ(App().state().portName, QByteArray("COM1"));
    EXPECT_TRUE(App().session().portState().opened);
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    // An assertion rather than an expectation: front() on an empty container is undefined, so the
    // test has to stop here if no request was answered.
    ASSERT_FALSE(Model().AnsweredRequests().empty());
    // The last byte is the sum of those before it: CC + 02 + 01 + 01 = D0.
    EXPECT_EQ(Model().AnsweredRequests().front(), (sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0}));
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Keltavo"));
    EXPECT_FALSE(App().state().adminMode);
    EXPECT_TRUE(Find<DetectionPanel>(Window(), "detectionPanel")->model().list().Empty());
    EXPECT_FALSE(App().state().calibrating);
    EXPECT_EQ(App().state().colourCode, 0);
    EXPECT_EQ(Find<QTimer>(Window(), "liveValueTimer")->interval(), 1000);
    EXPECT_EQ(Find<QTimer>(Window(), "detectionTimer")->interval(), 2000);
    // Both timers run from the start, though this test never shows the window.
    EXPECT_TRUE(Find<QTimer>(Window(), "liveValueTimer")->isActive());
    EXPECT_TRUE(Find<QTimer>(Window(), "detectionTimer")->isActive());
}

TEST_F(StartupTest, PortNamesFromConfigIni) {
    // The ports must exist before the runs below, since a row that expects a green status needs
    // its port to open.
    ASSERT_TRUE(AddPort("COM9"));
    ASSERT_TRUE(AddPort("COM10"));
    ASSERT_TRUE(AddPort("COM12"));
    const struct {
        const char* ini;
        const char* portName;
        const char* status;
        const char* shown;  // the name on the indicator: the operator's, never the device's
    } cases[] = {
        {"[Config]\r\nCOM=COM9\r\n", "COM9", "连接成功", "COM9"},
        {"[Config]\r\nCOM=COM10\r\n", "\\\\.\\COM10", "连接成功", "COM10"},
        {"[config]\ncom = com12 \n", "\\\\.\\com12", "连接成功", "com12"},
        {"[Config]\r\nCOM=\r\n", "", "串口打开失败，请检查设置", ""},
        {"[Config]\r\nCOM=COM1234567\r\n", "", "串口打开失败，请检查设置", ""},
        {"[Other]\r\nCOM=COM9\r\n", "COM1", "连接成功", "COM1"},
    };
    for (const auto& c : cases) {
        WriteConfigIni(c.ini);
        StartProgram();
        EXPECT_EQ(App().state().portName, QByteArray(c.portName)) << c.ini;
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status)) << c.ini;
        // The std::string makes this compare the text; two const char pointers would be compared
        // by address.
        const bool opened = std::string(c.status) == "连接成功";
        EXPECT_EQ(StatusColour(), opened ? clGreen : clRed) << c.ini;
        const QString indicator = Find<QLabel>(Window(), "linkLabel")->toolTip();
        EXPECT_FALSE(indicator.contains(QStringLiteral("\\\\.\\"))) << indicator.toStdString();
        // Rows without a usable name have nothing to look for. For the others the blanks around
        // the name are part of the match, so COM1 would not be found inside COM10.
        if (*c.shown != '\0') {
            EXPECT_TRUE(indicator.contains(QStringLiteral("  %1 ").arg(QLatin1String(c.shown))))
                << indicator.toStdString();
        }
        // The window and every function stay available without a port.
        EXPECT_TRUE(Find<QPushButton>(Window(), "startStopButton")->isEnabled());
        // Ends this run before the next row rewrites Config.ini and starts again.
        StopProgram();
    }
}

// From port 10 on the device is opened as "\\.\COM12"; the caption and the indicator still say
// the name the operator chose, while connecting and after.
TEST_F(StartupTest, ThePortIsShownByTheNameTheOperatorChose) {
    ASSERT_TRUE(AddPort("COM12"));
    WriteConfigIni("[Config]\r\nCOM=COM12\r\n");
    // CreateProgram() stops short of the finished connection, which leaves the connecting caption
    // to be checked; Settle() further down lets the open and the handshake complete.
    CreateProgram();
    EXPECT_EQ(StatusText(), QStringLiteral("正在连接 COM12…"));
    EXPECT_TRUE(Find<QLabel>(Window(), "linkLabel")
                    ->toolTip()
                    .startsWith(QStringLiteral("● 正在连接  COM12 → ")))
        << Find<QLabel>(Window(), "linkLabel")->toolTip().toStdString();
    Window().show();
    // The picture has to be taken before Settle(), after which the caption no longer says
    // connecting.
    EXPECT_TRUE(Window().grab().toImage().save(TestOutputQDir() +
                                               QStringLiteral("/startup_com12_connecting.png")));
    Settle();
    EXPECT_EQ(App().state().portName, QByteArray("\\\\.\\COM12"));
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_TRUE(Find<QLabel>(Window(), "linkLabel")
                    ->toolTip()
                    .startsWith(QStringLiteral("● 已连接  COM12 → ")))
        << Find<QLabel>(Window(), "linkLabel")->toolTip().toStdString();
}

// A port name is bytes from Config.ini: the indicator shows what is not printable ASCII (GBK, a
// control character) escaped, never as replacement boxes.
TEST_F(StartupTest, TheIndicatorShowsAnOddPortNameEscaped) {
    // The expected texts hold literal backslashes: byte B4 must appear as the four characters
    // \xb4. In the second input the escape \x01 ends at M, which is not a hex digit, so the name
    // is C, O, the control character, M, 1.
    const struct {
        const char* ini;
        const char* shown;
    } cases[] = {
        {"[Config]\r\nCOM=\xb4\xae\xbf\xda\r\n", "\\xb4\\xae\\xbf\\xda"},
        {"[Config]\r\nCOM=CO\x01M1\r\n", "CO\\x01M1"},
    };
    for (const auto& c : cases) {
        WriteConfigIni(c.ini);
        StartProgram();
        const QString shown = Find<QLabel>(Window(), "linkLabel")->toolTip();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.shown))) << shown.toStdString();
        // U+FFFD is what a failed text decoding leaves behind, so finding it would mean the bytes
        // were decoded instead of escaped.
        EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();
        for (const QChar ch : shown) EXPECT_TRUE(ch.isPrint() || ch == u' ') << shown.toStdString();
        StopProgram();
    }
}

TEST_F(StartupTest, AConfigIniInTheWorkingDirectoryIsIgnored) {
    WorkingDir cwd;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts. COM5 differs from the default, which makes a wrongly read file
    // show up in portName.
    std::ofstream(cwd.File("Config.ini")) << "[Config]\nCOM=COM5\n";
    ASSERT_TRUE(cwd.Enter());
    StartProgram();
    ASSERT_TRUE(cwd.Leave());
    EXPECT_EQ(App().state().portName, QByteArray("COM1"));
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(StartupTest, ASilentInstrumentLeavesThePortOpenAndAttached) {
    // The fault is set before the start because the handshake is already part of it.
    sim::Fault silent;
    silent.kind = sim::FaultKind::kSilent;
    SetFault(silent);
    StartProgram();
    EXPECT_EQ(StatusText(), QStringLiteral("初始化信息回应超时"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_TRUE(App().session().portState().opened);
    // Attached: the next exchange goes out on it.
    ClearFault();
    // The answer of 1 and the return to green come without another StartProgram(), so the port
    // opened at the start is still the one in use.
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(StartupTest, OpensCentredOnTheDetectionPanelAndTheButtonsSwitchPanels) {
    StartProgram();
    Click(Window(),
          "calibrationPanelButton");  // whatever was shown before, the first show resets it
    Window().show();
    // Centring is measured on the full screen and on the frame, title bar included, in whole
    // pixels: a frame 630 high on a screen 1080 high starts at (1080 - 630) / 2 = 225.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect frame = Window().frameGeometry();
    EXPECT_EQ(frame.top(), (screen.height() - frame.height()) / 2);
    EXPECT_EQ(frame.left(), (screen.width() - frame.width()) / 2);
    EXPECT_EQ(Window().centralWidget()->size(), QSize(903, 590));

    // Each button shows its own panel and hides the other two. The detection panel comes last, so
    // its row proves a real switch back from the pass-limit panel.
    const struct {
        const char* button;
        bool one, two, three;
    } cases[] = {
        {"calibrationPanelButton", true, false, false},
        {"passLimitPanelButton", false, true, false},
        {"detectionPanelButton", false, false, true},
    };
    EXPECT_FALSE(Find<QGroupBox>(Window(), "calibrationPanel")->isVisible());
    EXPECT_FALSE(Find<QGroupBox>(Window(), "passLimitPanel")->isVisible());
    EXPECT_TRUE(Find<QGroupBox>(Window(), "detectionPanel")->isVisible());
    for (const auto& c : cases) {
        Click(Window(), c.button);
        EXPECT_EQ(Find<QGroupBox>(Window(), "calibrationPanel")->isVisible(), c.one);
        EXPECT_EQ(Find<QGroupBox>(Window(), "passLimitPanel")->isVisible(), c.two);
        EXPECT_EQ(Find<QGroupBox>(Window(), "detectionPanel")->isVisible(), c.three);
    }
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheRunWithTheConnectionDialogOpen) {
    StartProgram();
    Window().show();
    Trigger(Window(), "connectionSettingsAction");
    // The dialog must really be up, otherwise the test would only show that closing a sole window
    // ends the run.
    ASSERT_TRUE(App().connectionSettings().isVisible());
    bool timedOut = false;
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    // The close is queued so that it happens inside exec(): a request to quit has no effect while
    // no event loop is running.
    QTimer::singleShot(0, &Window(), [this] { Window().close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

// A first start with the adapter plugged in: the setting leads to no device and exactly one USB
// serial device is there, so this run uses it and the connection dialog says so; with two it
// never guesses.
TEST_F(StartupTest, AFirstStartWithOneUsbAdapterUsesItAndNeverGuessesAmongSeveral) {
    DeviceTree devices;
    devices.Adapter("ttyUSB0", "usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0", "1-1");
    // Set before StartProgram(), so that the search for a device during the start sees this tree.
    qputenv("KELTAVO_DEVICE_ROOT", QByteArray::fromStdString(devices.Root()));
    WriteConfigIni("[Config]\r\nCOM=COM5\r\n");  // no ports/COM5, no ttyS4 in the tree
    StartProgram();
    // The configured name is kept in pickedFor, while the port actually opened is the adapter's
    // path.
    EXPECT_EQ(App().state().pickedFor, QByteArray("COM5"));
    EXPECT_EQ(App().state().pickedDevice, QByteArray("/dev/ttyUSB0"));
    EXPECT_EQ(App().state().portName, QByteArray("/dev/ttyUSB0"));
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_TRUE(Find<QLabel>(App().connectionSettings(), "connectionDeviceLabel")
                    ->text()
                    .contains(QStringLiteral("自动选用")))
        << Find<QLabel>(App().connectionSettings(), "connectionDeviceLabel")->text().toStdString();
    StopProgram();

    // With a second adapter the choice is ambiguous: nothing is picked and the name stays COM5 as
    // configured.
    devices.Adapter("ttyUSB1", "", "1-2");
    StartProgram();
    EXPECT_TRUE(App().state().pickedDevice.isEmpty());
    EXPECT_EQ(App().state().portName, QByteArray("COM5"));
    StopProgram();

    // A setting that leads to a device is never overridden.
    WriteConfigIni("[Config]\r\nCOM=COM1\r\n");
    // Leaves a single adapter again, the situation in which the first run picked one. Only the
    // setting differs now, so an empty pickedDevice shows that COM1 took precedence.
    devices.Unplug("ttyUSB1");
    StartProgram();
    EXPECT_TRUE(App().state().pickedDevice.isEmpty());
    EXPECT_EQ(StatusColour(), clGreen);
}

// keltavo --trace FILE: the program's session writes the open, the handshake and the close.
TEST_F(StartupTest, ATraceFileGetsTheOpenTheHandshakeAndTheClose) {
    const std::string path = ProgramDir() + "/trace.txt";
    {
        // Built directly, not through the fixture, in a scope of its own: the destructor has to
        // run before the file is read, or the close would be missing from the trace.
        Program traced(QString::fromStdString(path));
        ASSERT_TRUE(traced.tracing());
        QDeadlineTimer deadline(10000);
        // Jobs finish while events are processed. Leaving earlier could destroy the program before
        // the handshake is written; the ten-second deadline keeps a stuck job from hanging the
        // test.
        while (traced.session().pendingJobs() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::ifstream in(path);
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("COM1 open"), std::string::npos) << all;
    // Request and answer share one line, and both end in the sum of their bytes: the answer's is
    // CC + 02 + 02 + 01 + 00 = D1.
    EXPECT_NE(all.find("> CC 02 01 01 D0 < CC 02 02 01 00 D1"), std::string::npos) << all;
    EXPECT_NE(all.find("COM1 close"), std::string::npos) << all;
    // A path that cannot be written as a file leaves tracing off, but the program is still
    // constructed.
    EXPECT_FALSE(Program(QString::fromStdString(ProgramDir())).tracing());  // a folder
}

TEST_F(StartupTest, TheMenuHasItsEntries) {
    StartProgram();
    EXPECT_EQ(Find<QMenu>(Window(), "settingsMenu")->title(), QStringLiteral("设置"));
    EXPECT_EQ(Find<QAction>(Window(), "connectionSettingsAction")->text(),
              QStringLiteral("连接设置"));
    EXPECT_EQ(Find<QMenu>(Window(), "helpMenu")->title(), QStringLiteral("帮助"));
    // The version is joined to the text at compile time, so KELTAVO_VERSION has to be a string
    // literal.
    EXPECT_EQ(Find<QAction>(Window(), "aboutAction")->text(),
              QStringLiteral("Keltavo v" KELTAVO_VERSION));
    EXPECT_EQ(Find<QAction>(Window(), "adminAction")->text(), QStringLiteral("管理员选项"));
}

}  // namespace
