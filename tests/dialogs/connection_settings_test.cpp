// The connection settings dialog on the running program, against the simulator on a pty: the
// port kept in Config.ini, the connection test, the device number, and what the dialog tells a
// Linux user about the device behind a port name.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstring>
#include <fstream>
#include <string>

#include "app/main_window.h"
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
        Form1->Timer1->stop();
        Form1->Timer2->stop();
        Model().ClearLog();
        ClearMessages();
    }

    // The operator picks item `index` in the drop-down list.
    static void Pick(int index) {
        Form2->ComboBox1->setCurrentIndex(index);
        emit Form2->ComboBox1->activated(index);
    }

    static QString Label2Text() { return Form2->Label2->text(); }
    static TColor Label2Colour() { return platform::FontColor(Form2->Label2); }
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
        char portName[sizeof(Form1->PortName)];
        std::memcpy(portName, Form1->PortName, sizeof(portName));

        Form1->N3Click(nullptr);
        EXPECT_TRUE(Form2->isVisible()) << label;
        EXPECT_FALSE(Form2->isModal()) << label;
        EXPECT_EQ(Form2->ComboBox1->currentIndex(), c.index) << label;
        EXPECT_EQ(Form2->ComboBox1->count(), 20);
        EXPECT_EQ(ReadConfigIni(), c.ini ? c.ini : "") << label;
        EXPECT_EQ(std::memcmp(portName, Form1->PortName, sizeof(portName)), 0) << label;
        EXPECT_TRUE(Model().AnsweredRequests().empty()) << label;
        Form2->hide();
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
        Form1->SetStatus(QStringLiteral("x"), c.status);
        Form2->show();
        EXPECT_EQ(Label2Text(), QString::fromUtf8(c.text));
        EXPECT_EQ(Label2Colour(), c.colour);
        Form2->hide();
    }
}

TEST_F(ConnectionSettingsTest, MenuBringsTheOpenDialogForwardWithoutShowingItAgain) {
    Start();
    Form1->N3Click(nullptr);
    ASSERT_TRUE(Form2->isVisible());
    Pick(4);
    // Already open: the pick stays on screen; a fresh show would re-read Config.ini.
    WriteConfigIni("[Config]\r\nCOM=COM9\r\n");
    Form1->N3Click(nullptr);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->ComboBox1->currentIndex(), 4);
    Form2->hide();
    Form1->N3Click(nullptr);
    EXPECT_EQ(Form2->ComboBox1->currentIndex(), 8);
}

TEST_F(ConnectionSettingsTest, PickingAPortStoresItButKeepsTheOpenConnection) {
    WriteConfigIni(
        "; site settings\r\n[Config]\r\nCOM=COM1\r\nOperator=张三\r\n[Print]\r\nCopies=2\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clGreen);
    const int handle = Form1->Serial.Handle;
    Form1->N3Click(nullptr);

    Pick(11);
    EXPECT_STREQ(Form1->PortName, "\\\\.\\COM12");
    // Every other byte of the file is kept.
    EXPECT_EQ(ReadConfigIni(),
              "; site settings\r\n[Config]\r\nCOM=COM12\r\nOperator=张三\r\n[Print]\r\n"
              "Copies=2\r\n");
    // Nothing reopened, nothing sent, the status line untouched.
    EXPECT_EQ(Form1->Serial.Opened, 1u);
    EXPECT_EQ(Form1->Serial.Handle, handle);
    EXPECT_STREQ(Form1->Serial.DeviceName, "COM1");
    EXPECT_TRUE(Model().AnsweredRequests().empty());
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Messages().isEmpty());

    Pick(8);
    EXPECT_STREQ(Form1->PortName, "COM9");
    Pick(11);

    // Only the test switches to the new port.
    Form2->Button1Click(nullptr);
    EXPECT_STREQ(Form1->Serial.DeviceName, "\\\\.\\COM12");
    EXPECT_EQ(Form1->Serial.Opened, 1u);
    EXPECT_EQ(Form1->Meter.Port, &Form1->Serial);
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_EQ(Label2Text(), QStringLiteral("连接成功"));
    EXPECT_EQ(Label2Colour(), clGreen);
    ASSERT_EQ(Model().AnsweredRequests().size(), 1u);
    EXPECT_EQ(Model().AnsweredRequests()[0], (sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0}));

    // The key holds the plain name, so a restart opens and selects COM12 again.
    Form2->hide();
    StopProgram();
    Start();
    EXPECT_STREQ(Form1->PortName, "\\\\.\\COM12");
    EXPECT_EQ(StatusColour(), clGreen);
    Form1->N3Click(nullptr);
    EXPECT_EQ(Form2->ComboBox1->currentIndex(), 11);
    EXPECT_EQ(Form2->ComboBox1->currentText(), QStringLiteral("COM12"));
}

TEST_F(ConnectionSettingsTest, APickThatCannotBeStoredStillHoldsForThisRunAndSaysSo) {
    // A directory where the file should be: the write fails whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ProgramDir() + "/Config.ini")));
    Start();
    Form1->N3Click(nullptr);
    Pick(1);
    EXPECT_STREQ(Form1->PortName, "COM2");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("无法保存端口设置")))
        << Messages()[0].toStdString();
    Form2->Button1Click(nullptr);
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
        Form1->N3Click(nullptr);
        Pick(2);
        EXPECT_EQ(Form2->DeviceLabel->text(),
                  QStringLiteral("对应设备：%1").arg(QString::fromStdString(c.target)))
            << c.link;

        Form2->Button1Click(nullptr);
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置")) << c.link;
        EXPECT_EQ(StatusColour(), clRed);
        EXPECT_EQ(Label2Text(), QStringLiteral("连接失败"));
        EXPECT_EQ(Label2Colour(), clRed);
        EXPECT_EQ(Form2->OpenErrorLabel->text(),
                  QStringLiteral("无法打开：%1").arg(QString::fromUtf8(c.reason)))
            << c.link;
        // The port that was open before the test stays closed.
        EXPECT_EQ(Form1->Serial.Opened, 0u);

        // Red pauses both polls: a running detection tick sends nothing, so the text stays.
        Form1->Button16->setText(QStringLiteral("停止"));
        Form1->Calibrating = 1;
        Form1->Timer2Timer(nullptr);
        Form1->Timer1Timer(nullptr);
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
        EXPECT_TRUE(Model().AnsweredRequests().empty());
        Form1->Button16->setText(QStringLiteral("开始检测"));
        Form1->Calibrating = 0;

        // Shown again, the reason is still there; after picking another port it is gone.
        Form2->hide();
        Form1->N3Click(nullptr);
        EXPECT_EQ(Label2Text(), QStringLiteral("连接失败"));
        EXPECT_FALSE(Form2->OpenErrorLabel->text().isEmpty());
        Pick(0);
        EXPECT_TRUE(Form2->OpenErrorLabel->text().isEmpty());

        // Back on the simulator's port, the test recovers.
        Form2->Button1Click(nullptr);
        EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
        EXPECT_EQ(StatusColour(), clGreen);
        EXPECT_EQ(Label2Text(), QStringLiteral("连接成功"));
        EXPECT_TRUE(Form2->OpenErrorLabel->text().isEmpty());
        Form2->hide();
        StopProgram();
    }
}

TEST_F(ConnectionSettingsTest, APortHeldByAnotherProgramIsNamedAsSuch) {
    Start();
    Form1->Serial.Close();
    SerialPort other;
    ASSERT_EQ(other.Open("COM1", 9600, SerialPort::kPurgeInput), 1);
    Form1->N3Click(nullptr);
    Form2->Button1Click(nullptr);
    EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    EXPECT_EQ(Form2->OpenErrorLabel->text(), QStringLiteral("无法打开：端口被其他程序占用"));
    other.Close();
    Form2->Button1Click(nullptr);
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Form2->OpenErrorLabel->text().isEmpty());
}

TEST_F(ConnectionSettingsTest, StartUpFailureIsExplainedWhenTheDialogFirstOpens) {
    ASSERT_TRUE(AddPort("COM3", "/nonexistent/keltavo/ttyUSB0"));
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clRed);
    Form1->N3Click(nullptr);
    EXPECT_EQ(Form2->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(Label2Text(), QStringLiteral("连接失败"));
    EXPECT_EQ(Form2->DeviceLabel->text(), QStringLiteral("对应设备：/nonexistent/keltavo/ttyUSB0"));
    EXPECT_EQ(Form2->OpenErrorLabel->text(), QStringLiteral("无法打开：设备不存在"));
}

TEST_F(ConnectionSettingsTest, TheDeviceLabelNamesWhatTheChosenPortOpens) {
    WriteConfigIni("[Config]\r\nCOM=COM99\r\n");
    Start();
    Form1->N3Click(nullptr);
    // No listed port: what the test would open (COM99, no entry in the ports folder).
    EXPECT_EQ(Form2->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(Form2->DeviceLabel->text(), QStringLiteral("对应设备：/dev/ttyS98"));
    Pick(0);
    EXPECT_EQ(Form2->DeviceLabel->text(),
              QStringLiteral("对应设备：%1").arg(QString::fromStdString(SlavePath())));
    Pick(4);
    EXPECT_EQ(Form2->DeviceLabel->text(), QStringLiteral("对应设备：/dev/ttyS4"));
    // A relative link is named by the absolute path it leads to.
    ASSERT_TRUE(AddPort("COM6", "../by-id/usb-adapter"));
    Pick(5);
    const QString expected = QDir::cleanPath(QString::fromStdString(PortsDir()) +
                                             QStringLiteral("/../by-id/usb-adapter"));
    EXPECT_EQ(Form2->DeviceLabel->text(), QStringLiteral("对应设备：%1").arg(expected));
    EXPECT_EQ(Form2->DeviceLabel->toolTip(), QStringLiteral("对应设备：%1").arg(expected));
}

TEST_F(ConnectionSettingsTest, TheHandshakeFailingShowsFailureButKeepsTheCommandsText) {
    Start();
    Form1->N3Click(nullptr);
    SetFault(sim::Fault(sim::FaultKind::kSilent));
    Form2->Button1Click(nullptr);
    EXPECT_EQ(Label2Text(), QStringLiteral("连接失败"));
    EXPECT_EQ(Label2Colour(), clRed);
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_NE(StatusText(), QStringLiteral("已连接"));
    EXPECT_NE(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    // The port itself opened: no open error to explain.
    EXPECT_EQ(Form1->Serial.Opened, 1u);
    EXPECT_TRUE(Form2->OpenErrorLabel->text().isEmpty());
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
        Form2->Edit1->setText(QString::fromUtf8(c.edit));
        Form2->Button2Click(nullptr);
        EXPECT_EQ(Model().Number(), Number(c.sent)) << c.edit;
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置成功")}) << c.edit;
    }

    ClearMessages();
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum));
    Form2->Edit1->setText(QStringLiteral("KT-8"));
    Form2->Button2Click(nullptr);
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
        Form2->Edit1->setText(QStringLiteral("old"));
        Form2->Button3Click(nullptr);
        EXPECT_EQ(Form2->Edit1->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(StatusColour(), clGreen);
    }
    EXPECT_TRUE(Messages().isEmpty());

    SetFault(sim::Fault(sim::FaultKind::kSilent));
    Form2->Edit1->setText(QStringLiteral("kept"));
    Form2->Button3Click(nullptr);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号读取失败")});
    EXPECT_EQ(Form2->Edit1->text(), QStringLiteral("kept"));
    EXPECT_EQ(StatusColour(), clRed);

    // Without a usable port the command fails through its own path, nothing checked first.
    ClearFault();
    ClearMessages();
    Form1->Serial.Close();
    Form2->Button3Click(nullptr);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号读取失败")});
}

TEST_F(ConnectionSettingsTest, RendersWithEveryCaptionWhole) {
    ASSERT_TRUE(AddPort("COM3", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    Start();
    Form1->N3Click(nullptr);
    Pick(2);
    Form2->Button1Click(nullptr);
    Form2->Button2->setVisible(true);
    Form2->Edit1->setText(QStringLiteral("KT2024000001"));
    QApplication::processEvents();
    const QString path = TestOutputQDir() + QStringLiteral("/connection_settings.png");
    ASSERT_TRUE(Form2->grab().save(path));

    // Captions fit the controls that hold them.
    for (QLabel* label : {Form2->Label1, Form2->Label2, Form2->Label3}) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
            << label->text().toStdString();
    }
    for (QPushButton* button : {Form2->Button1, Form2->Button2, Form2->Button3})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    // A whole twelve-character number stays in view.
    EXPECT_LE(Form2->Edit1->fontMetrics().horizontalAdvance(QStringLiteral("KT2024000001")),
              Form2->Edit1->width() - 8);
    EXPECT_TRUE(Form2->rect().contains(Form2->OpenErrorLabel->geometry()));
    EXPECT_EQ(Form2->size(), QSize(527, 233));
}

}  // namespace
