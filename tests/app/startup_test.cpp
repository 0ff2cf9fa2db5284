// Start-up as the entry point does it: Config.ini beside the program, the port-name rule, the
// open and the handshake, the first show and the panel switches.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/connection_settings.h"
#include "platform/centering.h"
#include "tests/app_support/app_fixture.h"

namespace {

class StartupTest : public AppFixture {};

TEST_F(StartupTest, WithoutConfigIniComOneOpensAndTheHandshakeShowsGreen) {
    StartProgram();
    EXPECT_EQ(App().state().portName, QByteArray("COM1"));
    EXPECT_TRUE(App().session().portState().opened);
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    ASSERT_FALSE(Model().AnsweredRequests().empty());
    EXPECT_EQ(Model().AnsweredRequests().front(), (sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0}));
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Keltavo"));
    EXPECT_FALSE(App().state().adminMode);
    EXPECT_TRUE(Window().results().Empty());
    EXPECT_FALSE(App().state().calibrating);
    EXPECT_EQ(App().state().colourCode, 0);
    EXPECT_EQ(Window().liveValueTimer->interval(), 1000);
    EXPECT_EQ(Window().detectionTimer->interval(), 2000);
    EXPECT_TRUE(Window().liveValueTimer->isActive());
    EXPECT_TRUE(Window().detectionTimer->isActive());
}

TEST_F(StartupTest, PortNamesFromConfigIni) {
    ASSERT_TRUE(AddPort("COM9"));
    ASSERT_TRUE(AddPort("COM10"));
    ASSERT_TRUE(AddPort("COM12"));
    const struct {
        const char* ini;
        const char* portName;
        const char* status;
    } cases[] = {
        {"[Config]\r\nCOM=COM9\r\n", "COM9", "连接成功"},
        {"[Config]\r\nCOM=COM10\r\n", "\\\\.\\COM10", "连接成功"},
        {"[config]\ncom = com12 \n", "\\\\.\\com12", "连接成功"},
        {"[Config]\r\nCOM=\r\n", "", "串口打开失败，请检查设置"},
        {"[Config]\r\nCOM=COM1234567\r\n", "", "串口打开失败，请检查设置"},
        {"[Other]\r\nCOM=COM9\r\n", "COM1", "连接成功"},
    };
    for (const auto& c : cases) {
        WriteConfigIni(c.ini);
        StartProgram();
        EXPECT_EQ(App().state().portName, QByteArray(c.portName)) << c.ini;
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status)) << c.ini;
        const bool opened = std::string(c.status) == "连接成功";
        EXPECT_EQ(StatusColour(), opened ? clGreen : clRed) << c.ini;
        // The window and every function stay available without a port.
        EXPECT_TRUE(Window().startStopButton->isEnabled());
        StopProgram();
    }
}

TEST_F(StartupTest, AConfigIniInTheWorkingDirectoryIsIgnored) {
    ScopedTempDir cwd("keltavo-cwd");
    std::ofstream(cwd.File("Config.ini")) << "[Config]\nCOM=COM5\n";
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(cwd.Path().c_str()), 0);
    StartProgram();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(App().state().portName, QByteArray("COM1"));
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(StartupTest, ASilentInstrumentLeavesThePortOpenAndAttached) {
    sim::Fault silent;
    silent.kind = sim::FaultKind::kSilent;
    SetFault(silent);
    StartProgram();
    EXPECT_EQ(StatusText(), QStringLiteral("初始化信息回应超时"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_TRUE(App().session().portState().opened);
    // Attached: the next exchange goes out on it.
    ClearFault();
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(StartupTest, OpensCentredOnTheDetectionPanelAndTheButtonsSwitchPanels) {
    StartProgram();
    Window().showCalibrationPanel();  // whatever was shown before, the first show resets it
    Window().show();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect frame = Window().frameGeometry();
    EXPECT_EQ(frame.top(), (screen.height() - frame.height()) / 2);
    EXPECT_EQ(frame.left(), (screen.width() - frame.width()) / 2);
    EXPECT_EQ(Window().centralWidget()->size(), QSize(903, 590));

    const struct {
        void (MainWindow::*click)();
        bool one, two, three;
    } cases[] = {
        {&MainWindow::showCalibrationPanel, true, false, false},
        {&MainWindow::showPassLimitPanel, false, true, false},
        {&MainWindow::showDetectionPanel, false, false, true},
    };
    EXPECT_FALSE(Window().calibrationPanel->isVisible());
    EXPECT_FALSE(Window().passLimitPanel->isVisible());
    EXPECT_TRUE(Window().detectionPanel->isVisible());
    for (const auto& c : cases) {
        (Window().*c.click)();
        EXPECT_EQ(Window().calibrationPanel->isVisible(), c.one);
        EXPECT_EQ(Window().passLimitPanel->isVisible(), c.two);
        EXPECT_EQ(Window().detectionPanel->isVisible(), c.three);
    }
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheRunWithTheConnectionDialogOpen) {
    StartProgram();
    Window().show();
    Window().openConnectionSettings();
    ASSERT_TRUE(App().connectionSettings().isVisible());
    bool timedOut = false;
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, &Window(), [this] { Window().close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(StartupTest, TheMenuHasItsEntries) {
    StartProgram();
    EXPECT_EQ(Window().settingsMenu->title(), QStringLiteral("设置"));
    EXPECT_EQ(Window().connectionSettingsAction->text(), QStringLiteral("连接设置"));
    EXPECT_EQ(Window().helpMenu->title(), QStringLiteral("帮助"));
    EXPECT_EQ(Window().aboutAction->text(), QStringLiteral("Keltavo v" KELTAVO_VERSION));
    EXPECT_EQ(Window().adminAction->text(), QStringLiteral("管理员选项"));
}

}  // namespace
