// The connection settings dialog on the running program, against the simulator on a pty: the
// port kept in Config.ini, the connection test, the device number, and what the dialog tells a
// Linux user about the device behind a port name.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "device/commands.h"
#include "device/serial_port.h"
#include "dialogs/connection_settings.h"
#include "platform/font_color.h"
#include "sim/instrument.h"
#include "tests/app_support/app_fixture.h"
#include "tests/support/test_output_qt.h"

namespace {

sim::DeviceNumber Number(const std::string& bytes) {
    sim::DeviceNumber n{};
    std::memcpy(n.data(), bytes.data(), std::min(bytes.size(), n.size()));
    return n;
}

class ConnectionSettingsTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFailure()) return;
        // Ticks are driven by hand, so the request log holds only what a test caused.
        for (std::string name : {"COM2", "COM12"}) ASSERT_TRUE(AddPort(name));
    }

    void Start() {
        StartProgram();
        Window().liveValueTimer->stop();
        Window().detectionTimer->stop();
        Model().ClearLog();
        ClearMessages();
    }

    ConnectionSettingsDialog& Dialog() { return App().connectionSettings(); }

    // The operator picks item `index` in the drop-down list.
    void Pick(int index) {
        Dialog().portCombo->setCurrentIndex(index);
        emit Dialog().portCombo->activated(index);
    }
    // The connection test and the device-number buttons, answered.
    void TestConnection() {
        Dialog().testConnection();
        Settle();
    }
    void WriteNumber() {
        Dialog().writeDeviceNumber();
        Settle();
    }
    void ReadNumber() {
        Dialog().readDeviceNumber();
        Settle();
    }

    QString ConnectionText() { return Dialog().connectionLabel->text(); }
    TColor ConnectionColour() { return platform::FontColor(Dialog().connectionLabel); }

    // The session's port as its worker sees it.
    struct PortFacts {
        uint32_t opened = 0;
        int handle = SerialPort::kInvalidHandle;
        std::string deviceName;
        bool instrumentUsesIt = false;
    };
    PortFacts Port() {
        std::optional<PortFacts> facts;
        App().session().run<PortFacts>(
            [](InstrumentLink& link) {
                return PortFacts{link.port.Opened, link.port.Handle, link.port.DeviceName,
                                 link.instrument.Port == &link.port};
            },
            &Window(), [&](PortFacts answer) { facts = answer; });
        Settle();
        return facts.value_or(PortFacts{});
    }
    void ClosePort() {
        App().session().run<int>(
            [](InstrumentLink& link) {
                link.port.Close();
                return 0;
            },
            &Window(), {});
        Settle();
    }
};

TEST_F(ConnectionSettingsTest, ShowingSelectsTheStoredPortAndWritesNothing) {
    const struct {
        const char* ini;  // nullptr: no Config.ini
        int index;
    } cases[] = {
        {nullptr, 0},
        {"[Config]\r\nCOM=COM12\r\n", 11},
        {"[Config]\r\nCOM=com20\r\n", 19},
        {"[Other]\r\nCOM=COM5\r\n", 0},
        {"[Config]\r\nCOM=/dev/ttyUSB0\r\n", -1},
        {"[Config]\r\nCOM=\\\\.\\COM12\r\n", -1},
        {"[Config]\r\nCOM=COM\r\n", -1},
        {"[Config]\r\nCOM=COM0\r\n", -1},
        {"[Config]\r\nCOM=COM21\r\n", -1},
        {"[Config]\r\nCOM=COM-3\r\n", -1},
        {"[Config]\r\nCOM=COM 7x\r\n", 6},
    };
    for (const auto& c : cases) {
        const std::string label = c.ini ? c.ini : "(no Config.ini)";
        if (c.ini) WriteConfigIni(c.ini);
        Start();
        const QByteArray portName = App().state().portName;

        Window().openConnectionSettings();
        EXPECT_TRUE(Dialog().isVisible()) << label;
        EXPECT_FALSE(Dialog().isModal()) << label;
        EXPECT_EQ(Dialog().portCombo->currentIndex(), c.index) << label;
        EXPECT_EQ(Dialog().portCombo->count(), 20);
        EXPECT_EQ(ReadConfigIni(), c.ini ? c.ini : "") << label;
        EXPECT_EQ(App().state().portName, portName) << label;
        EXPECT_TRUE(Model().AnsweredRequests().empty()) << label;
        Dialog().hide();
        StopProgram();
    }
}

TEST_F(ConnectionSettingsTest, TheConnectionLabelFollowsOnlyTheStatusColour) {
    Start();
    const struct {
        TColor status;
        const char* text;
        TColor colour;
    } cases[] = {
        {clRed, "连接失败", clRed},
        {clGreen, "连接成功", clGreen},
        {0x000000, "连接成功", clGreen},
    };
    for (const auto& c : cases) {
        Window().setStatus(QStringLiteral("x"), c.status);
        Dialog().show();
        EXPECT_EQ(ConnectionText(), QString::fromUtf8(c.text));
        EXPECT_EQ(ConnectionColour(), c.colour);
        Dialog().hide();
    }
}

TEST_F(ConnectionSettingsTest, MenuBringsTheOpenDialogForwardWithoutShowingItAgain) {
    Start();
    Window().openConnectionSettings();
    ASSERT_TRUE(Dialog().isVisible());
    Pick(4);
    // Already open: the pick stays on screen; a fresh show would re-read Config.ini.
    WriteConfigIni("[Config]\r\nCOM=COM9\r\n");
    Window().openConnectionSettings();
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Dialog().portCombo->currentIndex(), 4);
    Dialog().hide();
    Window().openConnectionSettings();
    EXPECT_EQ(Dialog().portCombo->currentIndex(), 8);
}

TEST_F(ConnectionSettingsTest, PickingAPortStoresItButKeepsTheOpenConnection) {
    WriteConfigIni(
        "; site settings\r\n[Config]\r\nCOM=COM1\r\nOperator=张三\r\n[Print]\r\nCopies=2\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clGreen);
    const int handle = Port().handle;
    Window().openConnectionSettings();

    Pick(11);
    EXPECT_EQ(App().state().portName, "\\\\.\\COM12");
    // Every other byte of the file is kept.
    EXPECT_EQ(ReadConfigIni(),
              "; site settings\r\n[Config]\r\nCOM=COM12\r\nOperator=张三\r\n[Print]\r\n"
              "Copies=2\r\n");
    // Nothing reopened, nothing sent, the status line untouched.
    const PortFacts kept = Port();
    EXPECT_EQ(kept.opened, 1u);
    EXPECT_EQ(kept.handle, handle);
    EXPECT_EQ(kept.deviceName, "COM1");
    EXPECT_TRUE(Model().AnsweredRequests().empty());
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Messages().isEmpty());

    Pick(8);
    EXPECT_EQ(App().state().portName, "COM9");
    Pick(11);

    // Only the test switches to the new port.
    TestConnection();
    const PortFacts reopened = Port();
    EXPECT_EQ(reopened.deviceName, "\\\\.\\COM12");
    EXPECT_EQ(reopened.opened, 1u) << Dialog().openErrorLabel->text().toStdString();
    EXPECT_TRUE(reopened.instrumentUsesIt);
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
    EXPECT_EQ(ConnectionColour(), clGreen);
    ASSERT_EQ(Model().AnsweredRequests().size(), 1u);
    EXPECT_EQ(Model().AnsweredRequests()[0], (sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0}));

    // The key holds the plain name, so a restart opens and selects COM12 again.
    Dialog().hide();
    StopProgram();
    Start();
    EXPECT_EQ(App().state().portName, "\\\\.\\COM12");
    EXPECT_EQ(StatusColour(), clGreen);
    Window().openConnectionSettings();
    EXPECT_EQ(Dialog().portCombo->currentIndex(), 11);
    EXPECT_EQ(Dialog().portCombo->currentText(), QStringLiteral("COM12"));
}

TEST_F(ConnectionSettingsTest, APickThatCannotBeStoredStillHoldsForThisRunAndSaysSo) {
    // A directory where the file should be: the write fails whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ProgramDir() + "/Config.ini")));
    Start();
    Window().openConnectionSettings();
    Pick(1);
    EXPECT_EQ(App().state().portName, "COM2");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("无法保存端口设置")))
        << Messages()[0].toStdString();
    TestConnection();
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
}

TEST_F(ConnectionSettingsTest, AFailedOpenLeavesThePortClosedAndPollingPaused) {
    ScopedTempDir scratch("keltavo-notatty");
    std::ofstream(scratch.File("plain-file")) << "not a serial port";
    const struct {
        const char* link;  // COM3 -> this; nullptr: no entry, so /dev/ttyS2 is tried
        std::string target;
        const char* reason;
    } cases[] = {
        {"dangling", "/nonexistent/keltavo/ttyUSB7", "设备不存在"},
        {"regular file", scratch.File("plain-file"), "不是串口设备"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(AddPort("COM3", c.target)) << c.link;
        Start();
        Window().openConnectionSettings();
        Pick(2);
        EXPECT_EQ(Dialog().deviceLabel->text(),
                  QStringLiteral("对应设备：%1").arg(QString::fromStdString(c.target)))
            << c.link;

        TestConnection();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置")) << c.link;
        EXPECT_EQ(StatusColour(), clRed);
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
        EXPECT_EQ(ConnectionColour(), clRed);
        EXPECT_EQ(Dialog().openErrorLabel->text(),
                  QStringLiteral("无法打开：%1").arg(QString::fromUtf8(c.reason)))
            << c.link;
        // The port that was open before the test stays closed.
        EXPECT_EQ(Port().opened, 0u);
        EXPECT_FALSE(App().session().portState().opened);

        // Red pauses both polls: a running detection tick sends nothing, so the text stays.
        Window().startStopButton->setText(QStringLiteral("停止"));
        App().state().calibrating = true;
        Window().pollMeasurement();
        Window().pollLiveValue();
        Settle();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
        EXPECT_TRUE(Model().AnsweredRequests().empty());
        Window().startStopButton->setText(QStringLiteral("开始检测"));
        App().state().calibrating = false;

        // Shown again, the reason is still there; after picking another port it is gone.
        Dialog().hide();
        Window().openConnectionSettings();
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
        EXPECT_FALSE(Dialog().openErrorLabel->text().isEmpty());
        Pick(0);
        EXPECT_TRUE(Dialog().openErrorLabel->text().isEmpty());

        // Back on the simulator's port, the test recovers.
        TestConnection();
        EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
        EXPECT_EQ(StatusColour(), clGreen);
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
        EXPECT_TRUE(Dialog().openErrorLabel->text().isEmpty());
        Dialog().hide();
        StopProgram();
    }
}

TEST_F(ConnectionSettingsTest, APortHeldByAnotherProgramIsNamedAsSuch) {
    Start();
    ClosePort();
    SerialPort other;
    ASSERT_EQ(other.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    Window().openConnectionSettings();
    TestConnection();
    EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    EXPECT_EQ(Dialog().openErrorLabel->text(), QStringLiteral("无法打开：端口被其他程序占用"));
    other.Close();
    TestConnection();
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Dialog().openErrorLabel->text().isEmpty());
}

TEST_F(ConnectionSettingsTest, StartUpFailureIsExplainedWhenTheDialogFirstOpens) {
    ASSERT_TRUE(AddPort("COM3", "/nonexistent/keltavo/ttyUSB0"));
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clRed);
    Window().openConnectionSettings();
    EXPECT_EQ(Dialog().portCombo->currentIndex(), 2);
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
    EXPECT_EQ(Dialog().deviceLabel->text(),
              QStringLiteral("对应设备：/nonexistent/keltavo/ttyUSB0"));
    EXPECT_EQ(Dialog().openErrorLabel->text(), QStringLiteral("无法打开：设备不存在"));
}

TEST_F(ConnectionSettingsTest, TheDeviceLabelNamesWhatTheChosenPortOpens) {
    WriteConfigIni("[Config]\r\nCOM=COM99\r\n");
    Start();
    Window().openConnectionSettings();
    // No listed port: what the test would open (COM99, no entry in the ports folder).
    EXPECT_EQ(Dialog().portCombo->currentIndex(), -1);
    EXPECT_EQ(Dialog().deviceLabel->text(), QStringLiteral("对应设备：/dev/ttyS98"));
    Pick(0);
    EXPECT_EQ(Dialog().deviceLabel->text(),
              QStringLiteral("对应设备：%1").arg(QString::fromStdString(SlavePath())));
    Pick(4);
    EXPECT_EQ(Dialog().deviceLabel->text(), QStringLiteral("对应设备：/dev/ttyS4"));
    // A relative link is named by the absolute path it leads to.
    ASSERT_TRUE(AddPort("COM6", "../by-id/usb-adapter"));
    Pick(5);
    const QString expected = QDir::cleanPath(QString::fromStdString(PortsDir()) +
                                             QStringLiteral("/../by-id/usb-adapter"));
    EXPECT_EQ(Dialog().deviceLabel->text(), QStringLiteral("对应设备：%1").arg(expected));
    EXPECT_EQ(Dialog().deviceLabel->toolTip(), QStringLiteral("对应设备：%1").arg(expected));
}

TEST_F(ConnectionSettingsTest, TheHandshakeFailingShowsFailureButKeepsTheCommandsText) {
    Start();
    Window().openConnectionSettings();
    SetFault(sim::Fault(sim::FaultKind::kSilent));
    TestConnection();
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
    EXPECT_EQ(ConnectionColour(), clRed);
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_NE(StatusText(), QStringLiteral("已连接"));
    EXPECT_NE(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    // The port itself opened: no open error to explain.
    EXPECT_EQ(Port().opened, 1u);
    EXPECT_TRUE(Dialog().openErrorLabel->text().isEmpty());
}

TEST_F(ConnectionSettingsTest, WritingTheDeviceNumberSendsTwelveGbkBytes) {
    Start();
    const struct {
        const char* edit;
        std::string sent;
    } cases[] = {
        {"KT-7", std::string("KT-7\0\0\0\0\0\0\0\0", 12)},
        {"", std::string(12, '\0')},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
        {"仪器一号", std::string("\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\0\0\0\0", 12)},
        // 13 bytes: the cut splits the last two-byte character.
        {"A仪器一号机器", "A\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\xBB\xFA\xC6"},
    };
    for (const auto& c : cases) {
        Model().SetNumber(Number("before......"));
        ClearMessages();
        Dialog().deviceNumberEdit->setText(QString::fromUtf8(c.edit));
        WriteNumber();
        EXPECT_EQ(Model().Number(), Number(c.sent)) << c.edit;
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置成功")}) << c.edit;
    }

    ClearMessages();
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum));
    Dialog().deviceNumberEdit->setText(QStringLiteral("KT-8"));
    WriteNumber();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置失败")});
    EXPECT_EQ(StatusColour(), clRed);
}

TEST_F(ConnectionSettingsTest, ReadingTheDeviceNumberShowsItUpToTheFirstZeroByte) {
    Start();
    const struct {
        std::string stored;
        const char* shown;
    } cases[] = {
        {"KT2024000001", "KT2024000001"},
        {std::string("KT20\0"
                     "4000001",
                     12),
         "KT20"},
        {std::string(12, '\0'), ""},
        {"\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\xBB\xFA\xC6\xF7", "仪器一号机器"},
    };
    for (const auto& c : cases) {
        Model().SetNumber(Number(c.stored));
        Dialog().deviceNumberEdit->setText(QStringLiteral("old"));
        ReadNumber();
        EXPECT_EQ(Dialog().deviceNumberEdit->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(StatusColour(), clGreen);
    }
    EXPECT_TRUE(Messages().isEmpty());

    SetFault(sim::Fault(sim::FaultKind::kSilent));
    Dialog().deviceNumberEdit->setText(QStringLiteral("kept"));
    ReadNumber();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号读取失败")});
    EXPECT_EQ(Dialog().deviceNumberEdit->text(), QStringLiteral("kept"));
    EXPECT_EQ(StatusColour(), clRed);

    // Without a usable port the command fails through its own path, nothing checked first.
    ClearFault();
    ClearMessages();
    ClosePort();
    ReadNumber();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号读取失败")});
}

// The test is out on the worker: its buttons stay disabled until it is answered, so a second
// press opens nothing more, and a tick that comes meanwhile waits behind the handshake.
TEST_F(ConnectionSettingsTest, ASecondPressWhileTheTestIsOutSendsOneHandshake) {
    Start();
    Window().openConnectionSettings();
    Dialog().testButton->click();
    for (QPushButton* button : {Dialog().testButton, Dialog().writeButton, Dialog().readButton})
        EXPECT_FALSE(button->isEnabled());
    Dialog().testButton->click();
    Dialog().readButton->click();
    App().state().calibrating = true;
    Window().pollLiveValue();
    Settle();
    for (QPushButton* button : {Dialog().testButton, Dialog().writeButton, Dialog().readButton})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Model().AnsweredRequests(),
              (std::vector<sim::Bytes>{sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0},
                                       sim::MakeFrame(command::kReadLive, {})}));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
}

TEST_F(ConnectionSettingsTest, RendersWithEveryCaptionWhole) {
    ASSERT_TRUE(AddPort("COM3", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    Start();
    Window().openConnectionSettings();
    Pick(2);
    TestConnection();
    Dialog().writeButton->setVisible(true);
    Dialog().deviceNumberEdit->setText(QStringLiteral("KT2024000001"));
    QApplication::processEvents();
    const QString path = TestOutputQDir() + QStringLiteral("/connection_settings.png");
    ASSERT_TRUE(Dialog().grab().save(path));

    // Captions fit the controls that hold them.
    for (QLabel* label :
         {Dialog().portLabel, Dialog().connectionLabel, Dialog().deviceNumberLabel}) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
            << label->text().toStdString();
    }
    for (QPushButton* button : {Dialog().testButton, Dialog().writeButton, Dialog().readButton})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    // A whole twelve-character number stays in view.
    EXPECT_LE(
        Dialog().deviceNumberEdit->fontMetrics().horizontalAdvance(QStringLiteral("KT2024000001")),
        Dialog().deviceNumberEdit->width() - 8);
    EXPECT_TRUE(Dialog().rect().contains(Dialog().openErrorLabel->geometry()));
    EXPECT_EQ(Dialog().size(), QSize(527, 233));
}

}  // namespace
