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
#include "dialogs/connection_settings.h"
#include "platform/centering.h"
#include "tests/app_support/app_fixture.h"

namespace {

class StartupTest : public AppFixture {};

TEST_F(StartupTest, WithoutConfigIniComOneOpensAndTheHandshakeShowsGreen) {
    StartProgram();
    EXPECT_STREQ(Form1->PortName, "COM1");
    EXPECT_EQ(Form1->Serial.Opened, 1u);
    EXPECT_EQ(Form1->Meter.Port, &Form1->Serial);
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    ASSERT_FALSE(Model().AnsweredRequests().empty());
    EXPECT_EQ(Model().AnsweredRequests().front(), (sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0}));
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Keltavo"));
    EXPECT_EQ(Form1->AdminMode, 0);
    EXPECT_EQ(Form1->RowCount, 0);
    EXPECT_EQ(Form1->Calibrating, 0);
    EXPECT_EQ(Form1->ColorCode, 0);
    EXPECT_EQ(Form1->Timer1->interval(), 1000);
    EXPECT_EQ(Form1->Timer2->interval(), 2000);
    EXPECT_TRUE(Form1->Timer1->isActive());
    EXPECT_TRUE(Form1->Timer2->isActive());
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
        EXPECT_STREQ(Form1->PortName, c.portName) << c.ini;
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status)) << c.ini;
        const bool opened = std::string(c.status) == "连接成功";
        EXPECT_EQ(StatusColour(), opened ? clGreen : clRed) << c.ini;
        // The window and every function stay available without a port.
        EXPECT_NE(Form1->Button16, nullptr);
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
    EXPECT_STREQ(Form1->PortName, "COM1");
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(StartupTest, ASilentInstrumentLeavesThePortOpenAndAttached) {
    sim::Fault silent;
    silent.kind = sim::FaultKind::kSilent;
    SetFault(silent);
    StartProgram();
    EXPECT_EQ(StatusText(), QStringLiteral("初始化信息回应超时"));
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_EQ(Form1->Serial.Opened, 1u);
    EXPECT_EQ(Form1->Meter.Port, &Form1->Serial);
}

TEST_F(StartupTest, OpensCentredOnTheDetectionPanelAndTheButtonsSwitchPanels) {
    StartProgram();
    Form1->Button1Click(nullptr);  // whatever was shown before, the first show resets it
    Form1->show();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect frame = Form1->frameGeometry();
    EXPECT_EQ(frame.top(), (screen.height() - frame.height()) / 2);
    EXPECT_EQ(frame.left(), (screen.width() - frame.width()) / 2);
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(903, 590));

    const struct {
        void (TForm1::*click)(QObject*);
        bool one, two, three;
    } cases[] = {
        {&TForm1::Button1Click, true, false, false},
        {&TForm1::Button2Click, false, true, false},
        {&TForm1::Button3Click, false, false, true},
    };
    EXPECT_FALSE(Form1->GroupBox1->isVisible());
    EXPECT_FALSE(Form1->GroupBox2->isVisible());
    EXPECT_TRUE(Form1->GroupBox3->isVisible());
    for (const auto& c : cases) {
        (Form1->*c.click)(nullptr);
        EXPECT_EQ(Form1->GroupBox1->isVisible(), c.one);
        EXPECT_EQ(Form1->GroupBox2->isVisible(), c.two);
        EXPECT_EQ(Form1->GroupBox3->isVisible(), c.three);
    }
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheRunWithTheConnectionDialogOpen) {
    StartProgram();
    Form1->show();
    Form1->N3Click(nullptr);
    ASSERT_TRUE(Form2->isVisible());
    bool timedOut = false;
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(StartupTest, TheMenuHasItsEntries) {
    StartProgram();
    EXPECT_EQ(Form1->N1->title(), QStringLiteral("设置"));
    EXPECT_EQ(Form1->N3->text(), QStringLiteral("连接设置"));
    EXPECT_EQ(Form1->N2->title(), QStringLiteral("帮助"));
    EXPECT_EQ(Form1->AboutItem->text(), QStringLiteral("Keltavo v" KELTAVO_VERSION));
    EXPECT_EQ(Form1->N4->text(), QStringLiteral("管理员选项"));
}

}  // namespace
