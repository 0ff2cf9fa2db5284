// The connection settings dialog on the running program, against the simulator on a pty: the
// port kept in Config.ini, the devices present (a fake /dev and /sys tree) and their binding to
// a COMn, the connection test, the device number, and what the dialog tells a Linux user about
// the device behind a port name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "device/commands.h"
#include "device/serial_port.h"
#include "dialogs/connection_settings.h"
#include "platform/command_line.h"
#include "platform/font_color.h"
#include "platform/program_dir.h"
#include "sim/instrument.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/modal.h"
#include "tests/support/device_tree.h"
#include "tests/support/port_holder.h"
#include "tests/support/test_output_qt.h"

namespace {

sim::DeviceNumber Number(const std::string& bytes) {
    sim::DeviceNumber n{};
    std::memcpy(n.data(), bytes.data(), std::min(bytes.size(), n.size()));
    return n;
}

namespace fs = std::filesystem;

constexpr char kFtdiById[] = "usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0";

std::string ByIdPath() {
    return std::string("/dev/serial/by-id/") + kFtdiById;
}

// Where a ports-folder entry leads, as written.
std::string LinkTarget(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string("<no link>") : target.string();
}

// Processes events until `done` holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A regular file: a folder cannot be made below it, whoever runs the test.
struct ScratchFile {
    ScratchFile() { std::ofstream(path) << "x"; }
    ScopedTempDir dir{"keltavo-scratch"};
    std::string path = dir.File("file");
};

class ConnectionSettingsTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFailure()) return;
        // Ticks are driven by hand, so the request log holds only what a test caused.
        for (std::string name : {"COM2", "COM12"}) ASSERT_TRUE(AddPort(name));
        deviceRoot_.emplace("KELTAVO_DEVICE_ROOT", Devices().Root());
    }
    void TearDown() override {
        AppFixture::TearDown();
        deviceRoot_.reset();
    }

    DeviceTree& Devices() { return devices_; }
    QStringList DeviceRows() {
        QStringList rows;
        for (int i = 0; i < DeviceList()->count(); ++i) rows << DeviceList()->item(i)->text();
        return rows;
    }
    // The operator clicks row `row` of the device list.
    void ClickDevice(int row) {
        QListWidgetItem* item = DeviceList()->item(row);
        ASSERT_NE(item, nullptr) << row;
        emit DeviceList()->itemClicked(item);
    }
    // As start-up leaves it when Config.ini's port leads nowhere and one USB device is there.
    void PickedAtStartUp(const std::string& device, const char* com) {
        App().state().pickedDevice = QByteArray::fromStdString(device);
        App().state().pickedFor = com;
        App().state().portName = QByteArray::fromStdString(device);
    }

    void Start() {
        StartProgramWithoutTimers();
        Model().ClearLog();
        ClearMessages();
    }

    ConnectionSettingsDialog& Dialog() { return App().connectionSettings(); }
    // The controls these tests reach most.
    QLabel* OpenErrorLabel() { return Find<QLabel>(Dialog(), "connectionOpenErrorLabel"); }
    QLabel* DeviceLabel() { return Find<QLabel>(Dialog(), "connectionDeviceLabel"); }
    QLineEdit* DeviceNumberEdit() {
        return Find<QLineEdit>(Dialog(), "connectionDeviceNumberEdit");
    }
    QListWidget* DeviceList() { return Find<QListWidget>(Dialog(), "connectionDeviceList"); }
    QComboBox* PortCombo() { return Find<QComboBox>(Dialog(), "connectionPortCombo"); }

    // The operator picks item `index` in the drop-down list.
    void Pick(int index) {
        PortCombo()->setCurrentIndex(index);
        emit PortCombo()->activated(index);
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

    QString ConnectionText() { return Find<QLabel>(Dialog(), "connectionStateLabel")->text(); }
    TColor ConnectionColour() {
        return platform::FontColor(Find<QLabel>(Dialog(), "connectionStateLabel"));
    }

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

  private:
    DeviceTree devices_;
    std::optional<ScopedEnv> deviceRoot_;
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

        Trigger(Window(), "connectionSettingsAction");
        EXPECT_TRUE(Dialog().isVisible()) << label;
        EXPECT_FALSE(Dialog().isModal()) << label;
        EXPECT_EQ(PortCombo()->currentIndex(), c.index) << label;
        EXPECT_EQ(PortCombo()->count(), 20);
        EXPECT_EQ(ReadConfigIni(), c.ini ? c.ini : "") << label;
        EXPECT_EQ(App().state().portName, portName) << label;
        EXPECT_TRUE(Model().AnsweredRequests().empty()) << label;
        Dialog().hide();
        StopProgram();
    }
}

// The label shows the link, read when the dialog is shown and followed while it is open: a
// failed exchange, a good one, a pulled adapter.
TEST_F(ConnectionSettingsTest, TheConnectionLabelFollowsTheLinkLive) {
    Start();
    const auto expect = [this](const char* text, TColor colour, const char* step) {
        EXPECT_EQ(ConnectionText(), QString::fromUtf8(text)) << step;
        EXPECT_EQ(ConnectionColour(), colour) << step;
    };
    FailAnExchange();
    Dialog().show();
    expect("连接失败", clRed, "shown on a failed exchange");
    Dialog().hide();
    SucceedAnExchange();
    Dialog().show();
    expect("连接成功", clGreen, "shown on a good exchange");
    // Open meanwhile: it changes with the link, without being shown again.
    FailAnExchange();
    expect("连接失败", clRed, "a failure while open");
    SucceedAnExchange();
    expect("连接成功", clGreen, "an answer while open");
    SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x01));
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(App().session().linkState(), LinkState::kDisconnected);
    expect("连接失败", clRed, "the adapter pulled out");
    Dialog().hide();
}

TEST_F(ConnectionSettingsTest, MenuBringsTheOpenDialogForwardWithoutShowingItAgain) {
    Start();
    Trigger(Window(), "connectionSettingsAction");
    ASSERT_TRUE(Dialog().isVisible());
    Pick(4);
    // Already open: the pick stays on screen; a fresh show would re-read Config.ini.
    WriteConfigIni("[Config]\r\nCOM=COM9\r\n");
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(PortCombo()->currentIndex(), 4);
    Dialog().hide();
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(PortCombo()->currentIndex(), 8);
}

TEST_F(ConnectionSettingsTest, PickingAPortStoresItButKeepsTheOpenConnection) {
    WriteConfigIni(
        "; site settings\r\n[Config]\r\nCOM=COM1\r\nOperator=张三\r\n[Print]\r\nCopies=2\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clGreen);
    const int handle = Port().handle;
    Trigger(Window(), "connectionSettingsAction");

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
    EXPECT_EQ(reopened.opened, 1u) << OpenErrorLabel()->text().toStdString();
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
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(PortCombo()->currentIndex(), 11);
    EXPECT_EQ(PortCombo()->currentText(), QStringLiteral("COM12"));
}

// Whatever stands in Config.ini's way, the box names the file and why it could not be written.
TEST_F(ConnectionSettingsTest, APickThatCannotBeStoredStillHoldsForThisRunAndSaysWhy) {
    const QString iniPath = platform::ConfigIniPath();
    const std::string ini = QFile::encodeName(iniPath).toStdString();
    const struct {
        const char* what;
        std::function<bool()> block;  // false: cannot be arranged for this user
        std::function<void()> unblock;
        QString reason;
    } cases[] = {
        {"a folder", [&] { return unlink(ini.c_str()), QDir().mkpath(iniPath); },
         [&] { QDir().rmdir(iniPath); }, QStringLiteral("是一个文件夹，不是文件")},
        {"a FIFO", [&] { return unlink(ini.c_str()), mkfifo(ini.c_str(), 0600) == 0; },
         [&] { unlink(ini.c_str()); }, QStringLiteral("不是普通文件")},
        // Root writes anywhere.
        {"a folder without write permission",
         [&] { return geteuid() != 0 && chmod(ProgramDir().c_str(), 0555) == 0; },
         [&] { chmod(ProgramDir().c_str(), 0755); }, QStringLiteral("没有权限")},
    };
    Start();
    Trigger(Window(), "connectionSettingsAction");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.block()) continue;
        ClearMessages();
        Pick(1);
        c.unblock();
        EXPECT_EQ(App().state().portName, "COM2");
        EXPECT_EQ(
            Messages(),
            QStringList{QStringLiteral("无法保存端口设置（%1：%2），所选端口只在本次运行中有效")
                            .arg(iniPath, c.reason)});
        Pick(0);
    }
    ClearMessages();
    Pick(1);
    EXPECT_TRUE(Messages().isEmpty());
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
        Trigger(Window(), "connectionSettingsAction");
        Pick(2);
        EXPECT_EQ(DeviceLabel()->text(),
                  QStringLiteral("对应设备：%1").arg(QString::fromStdString(c.target)))
            << c.link;

        TestConnection();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置")) << c.link;
        EXPECT_EQ(StatusColour(), clRed);
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
        EXPECT_EQ(ConnectionColour(), clRed);
        EXPECT_EQ(OpenErrorLabel()->text(),
                  QStringLiteral("无法打开：%1").arg(QString::fromUtf8(c.reason)))
            << c.link;
        // The port that was open before the test stays closed.
        EXPECT_EQ(Port().opened, 0u);
        EXPECT_FALSE(App().session().portState().opened);

        // Red pauses both polls: a running detection tick sends nothing, so the text stays.
        Find<QPushButton>(Window(), "startStopButton")->setText(QStringLiteral("停止"));
        App().state().calibrating = true;
        Tick(Window(), "detectionTimer");
        Tick(Window(), "liveValueTimer");
        Settle();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
        EXPECT_TRUE(Model().AnsweredRequests().empty());
        Find<QPushButton>(Window(), "startStopButton")->setText(QStringLiteral("开始检测"));
        App().state().calibrating = false;

        // Shown again, the reason is still there; after picking another port it is gone.
        Dialog().hide();
        Trigger(Window(), "connectionSettingsAction");
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
        EXPECT_FALSE(OpenErrorLabel()->text().isEmpty());
        Pick(0);
        EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());

        // Back on the simulator's port, the test recovers.
        TestConnection();
        EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
        EXPECT_EQ(StatusColour(), clGreen);
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
        EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());
        Dialog().hide();
        StopProgram();
    }
}

// A port that cannot be had names who has it; when nobody has it open (a claim left behind,
// which keeps out everyone but root), it says so and how to clear it.
TEST_F(ConnectionSettingsTest, APortThatIsBusyNamesWhoHasItOrSaysNobodyDoes) {
    Start();
    ClosePort();
    {
        PortHolder other(SlavePath(), "minicom");
        ASSERT_TRUE(other.Holding());
        Trigger(Window(), "connectionSettingsAction");
        TestConnection();
        EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
        EXPECT_EQ(
            OpenErrorLabel()->toolTip(),
            QStringLiteral("无法打开：端口被其他程序占用：minicom (pid %1)").arg(other.Pid()));
    }
    TestConnection();
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens a claimed tty; the ordinary user's run checks it";

    ClosePort();
    ASSERT_TRUE(LeaveAClaimBehind(SlavePath()));
    TestConnection();
    EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    EXPECT_TRUE(OpenErrorLabel()->toolTip().contains(QStringLiteral("没有程序打开它")))
        << OpenErrorLabel()->toolTip().toStdString();
    EXPECT_TRUE(OpenErrorLabel()->toolTip().contains(QStringLiteral("重新插拔设备")));
}

TEST_F(ConnectionSettingsTest, StartUpFailureIsExplainedWhenTheDialogFirstOpens) {
    ASSERT_TRUE(AddPort("COM3", "/nonexistent/keltavo/ttyUSB0"));
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    ASSERT_EQ(StatusColour(), clRed);
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(PortCombo()->currentIndex(), 2);
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
    EXPECT_EQ(DeviceLabel()->text(), QStringLiteral("对应设备：/nonexistent/keltavo/ttyUSB0"));
    EXPECT_EQ(OpenErrorLabel()->text(), QStringLiteral("无法打开：设备不存在"));
}

TEST_F(ConnectionSettingsTest, TheDeviceLabelNamesWhatTheChosenPortOpens) {
    WriteConfigIni("[Config]\r\nCOM=COM99\r\n");
    Start();
    Trigger(Window(), "connectionSettingsAction");
    // No listed port: what the test would open (COM99, no entry in the ports folder).
    EXPECT_EQ(PortCombo()->currentIndex(), -1);
    EXPECT_EQ(DeviceLabel()->text(), QStringLiteral("对应设备：/dev/ttyS98"));
    Pick(0);
    EXPECT_EQ(DeviceLabel()->text(),
              QStringLiteral("对应设备：%1").arg(QString::fromStdString(SlavePath())));
    Pick(4);
    EXPECT_EQ(DeviceLabel()->text(), QStringLiteral("对应设备：/dev/ttyS4"));
    // A relative link is named by the absolute path it leads to.
    ASSERT_TRUE(AddPort("COM6", "../by-id/usb-adapter"));
    Pick(5);
    const QString expected = QDir::cleanPath(QString::fromStdString(PortsDir()) +
                                             QStringLiteral("/../by-id/usb-adapter"));
    EXPECT_EQ(DeviceLabel()->text(), QStringLiteral("对应设备：%1").arg(expected));
    EXPECT_EQ(DeviceLabel()->toolTip(), QStringLiteral("对应设备：%1").arg(expected));
}

TEST_F(ConnectionSettingsTest, TheHandshakeFailingShowsFailureButKeepsTheCommandsText) {
    Start();
    Trigger(Window(), "connectionSettingsAction");
    SetFault(sim::Fault(sim::FaultKind::kSilent));
    TestConnection();
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
    EXPECT_EQ(ConnectionColour(), clRed);
    EXPECT_EQ(StatusColour(), clRed);
    EXPECT_NE(StatusText(), QStringLiteral("已连接"));
    EXPECT_NE(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    // The port itself opened: no open error to explain.
    EXPECT_EQ(Port().opened, 1u);
    EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());
}

TEST_F(ConnectionSettingsTest, WritingTheDeviceNumberSendsTwelveGbkBytes) {
    Start();
    const struct {
        const char* edit;
        std::string sent;
        bool asked;  // longer than 12 bytes: the operator confirmed the cut
    } cases[] = {
        {"KT-7", std::string("KT-7\0\0\0\0\0\0\0\0", 12), false},
        {"", std::string(12, '\0'), false},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL", false},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL", true},
        {"仪器一号", std::string("\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\0\0\0\0", 12), false},
        // 13 bytes: the cut splits the last two-byte character.
        {"A仪器一号机器", "A\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\xBB\xFA\xC6", true},
    };
    AnswerQuestions(true);
    for (const auto& c : cases) {
        Model().SetNumber(Number("before......"));
        ClearMessages();
        DeviceNumberEdit()->setText(QString::fromUtf8(c.edit));
        WriteNumber();
        EXPECT_EQ(Model().Number(), Number(c.sent)) << c.edit;
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置成功")}) << c.edit;
        EXPECT_EQ(Questions().size(), c.asked ? 1 : 0) << c.edit;
    }

    ClearMessages();
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum));
    DeviceNumberEdit()->setText(QStringLiteral("KT-8"));
    WriteNumber();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置失败")});
    EXPECT_EQ(StatusColour(), clRed);
}

// A number longer than the instrument's 12 bytes: the operator is told what will be kept before
// anything goes out; 取消 sends nothing, 确定 sends the cut number, which reads back as told.
TEST_F(ConnectionSettingsTest, ANumberThatWillBeCutIsWrittenOnlyOnceConfirmed) {
    Start();
    const struct {
        const char* edit;
        QString question;
        std::string kept;
        const char* readBack;
    } cases[] = {
        {"粤交检2024-07",
         QStringLiteral("设备编号“粤交检2024-07”有 13 字节，仪器只保存前 12 字节。\n"
                        "将写入：“粤交检2024-0”\n确定写入吗？"),
         "\xD4\xC1\xBD\xBB\xBC\xEC"
         "2024-0",
         "粤交检2024-0"},
        {"A仪器一号机器",
         QStringLiteral("设备编号“A仪器一号机器”有 13 字节，仪器只保存前 12 字节。\n"
                        "将写入：“A仪器一号机”，以及“器”字的前半个字节\n确定写入吗？"),
         "A\xD2\xC7\xC6\xF7\xD2\xBB\xBA\xC5\xBB\xFA\xC6", "A仪器一号机"},
        // A text with what QString::arg would read as its own markers.
        {"%1%2%3%4%5%6%7",
         QStringLiteral("设备编号“%1%2%3%4%5%6%7”有 14 字节，仪器只保存前 12 字节。\n"
                        "将写入：“%1%2%3%4%5%6”\n确定写入吗？"),
         "%1%2%3%4%5%6", "%1%2%3%4%5%6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        for (const bool confirm : {false, true}) {
            Model().SetNumber(Number("KT2024000001"));
            Model().ClearLog();
            ClearMessages();
            AnswerQuestions(confirm);
            DeviceNumberEdit()->setText(QString::fromUtf8(c.edit));
            WriteNumber();
            EXPECT_EQ(Questions(), QStringList{c.question});
            if (!confirm) {
                EXPECT_TRUE(Model().AnsweredRequests().empty());
                EXPECT_TRUE(Messages().isEmpty());
                EXPECT_EQ(Model().Number(), Number("KT2024000001"));
                EXPECT_EQ(DeviceNumberEdit()->text(), QString::fromUtf8(c.edit));
                continue;
            }
            EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号设置成功")});
            EXPECT_EQ(Model().Number(), Number(c.kept));
            ReadNumber();
            EXPECT_EQ(DeviceNumberEdit()->text(), QString::fromUtf8(c.readBack));
        }
    }
    EXPECT_TRUE(Find<QPushButton>(Dialog(), "connectionWriteButton")->isEnabled());
}

// The boxes as the operator meets them: the question before a cut number and the port that
// could not be kept, each line whole.
TEST_F(ConnectionSettingsTest, RendersTheCutNumberQuestionAndTheUnsavedPortBox) {
    platform::LoadQtChinese(qApp, stderr);
    Start();
    Trigger(Window(), "connectionSettingsAction");
    platform::SetQuestionSink(nullptr);
    platform::ClearMessageSink();
    Model().SetNumber(Number("KT2024000001"));
    DeviceNumberEdit()->setText(QStringLiteral("A仪器一号机器"));
    const QString asked =
        WhileBox([this] { WriteNumber(); }, QStringLiteral("connection_settings_cut_number.png"),
                 [](QMessageBox* box) { BoxButton(box, QStringLiteral("取消"))->click(); });
    EXPECT_TRUE(asked.startsWith(QStringLiteral("设备编号“A仪器一号机器”有 13 字节")))
        << asked.toStdString();
    EXPECT_TRUE(Model().AnsweredRequests().empty());
    EXPECT_EQ(Model().Number(), Number("KT2024000001"));

    ASSERT_TRUE(QDir().mkpath(platform::ConfigIniPath()));
    const QString told =
        WhileBox([this] { Pick(1); }, QStringLiteral("connection_settings_port_not_saved.png"),
                 [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    EXPECT_TRUE(told.contains(QStringLiteral("是一个文件夹，不是文件"))) << told.toStdString();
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
        DeviceNumberEdit()->setText(QStringLiteral("old"));
        ReadNumber();
        EXPECT_EQ(DeviceNumberEdit()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(StatusColour(), clGreen);
    }
    EXPECT_TRUE(Messages().isEmpty());

    SetFault(sim::Fault(sim::FaultKind::kSilent));
    DeviceNumberEdit()->setText(QStringLiteral("kept"));
    ReadNumber();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("编号读取失败")});
    EXPECT_EQ(DeviceNumberEdit()->text(), QStringLiteral("kept"));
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
    Trigger(Window(), "connectionSettingsAction");
    Find<QPushButton>(Dialog(), "connectionTestButton")->click();
    for (QPushButton* button : {Find<QPushButton>(Dialog(), "connectionTestButton"),
                                Find<QPushButton>(Dialog(), "connectionWriteButton"),
                                Find<QPushButton>(Dialog(), "connectionReadButton")})
        EXPECT_FALSE(button->isEnabled());
    Find<QPushButton>(Dialog(), "connectionTestButton")->click();
    Find<QPushButton>(Dialog(), "connectionReadButton")->click();
    App().state().calibrating = true;
    Tick(Window(), "liveValueTimer");
    Settle();
    for (QPushButton* button : {Find<QPushButton>(Dialog(), "connectionTestButton"),
                                Find<QPushButton>(Dialog(), "connectionWriteButton"),
                                Find<QPushButton>(Dialog(), "connectionReadButton")})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Model().AnsweredRequests(),
              (std::vector<sim::Bytes>{sim::Bytes{0xCC, 0x02, 0x01, 0x01, 0xD0},
                                       sim::MakeFrame(command::kReadLive, {})}));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
}

TEST_F(ConnectionSettingsTest, RendersWithEveryCaptionWhole) {
    ASSERT_TRUE(AddPort("COM3", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    Devices().Adapter("ttyUSB0", kFtdiById, "1-2");
    Devices().Adapter("ttyUSB1", "", "1-4");
    Devices().Uart("ttyS0");
    Start();
    Trigger(Window(), "connectionSettingsAction");
    Pick(2);
    TestConnection();
    Find<QPushButton>(Dialog(), "connectionWriteButton")->setVisible(true);
    DeviceNumberEdit()->setText(QStringLiteral("KT2024000001"));
    QApplication::processEvents();
    const QString path = TestOutputQDir() + QStringLiteral("/connection_settings.png");
    ASSERT_TRUE(Dialog().grab().save(path));

    // Captions fit the controls that hold them.
    for (QLabel* label : {Find<QLabel>(Dialog(), "connectionPortLabel"),
                          Find<QLabel>(Dialog(), "connectionStateLabel"),
                          Find<QLabel>(Dialog(), "connectionDeviceNumberLabel")}) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
            << label->text().toStdString();
    }
    for (QPushButton* button : {Find<QPushButton>(Dialog(), "connectionTestButton"),
                                Find<QPushButton>(Dialog(), "connectionWriteButton"),
                                Find<QPushButton>(Dialog(), "connectionReadButton")})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    // A whole twelve-character number stays in view.
    EXPECT_LE(DeviceNumberEdit()->fontMetrics().horizontalAdvance(QStringLiteral("KT2024000001")),
              DeviceNumberEdit()->width() - 8);
    EXPECT_TRUE(Dialog().rect().contains(OpenErrorLabel()->geometry()));
    EXPECT_TRUE(
        Dialog().rect().contains(Find<QGroupBox>(Dialog(), "connectionDevicesGroup")->geometry()));
    EXPECT_LE(Find<QGroupBox>(Dialog(), "connectionDevicesGroup")
                  ->fontMetrics()
                  .horizontalAdvance(Find<QGroupBox>(Dialog(), "connectionDevicesGroup")->title()),
              Find<QGroupBox>(Dialog(), "connectionDevicesGroup")->width() - 16);
    EXPECT_EQ(DeviceList()->count(), 3);
    // The design's controls stay where they are; the dialog grows downward only.
    EXPECT_EQ(Find<QPushButton>(Dialog(), "connectionTestButton")->geometry(),
              QRect(8, 138, 110, 41));
    EXPECT_EQ(Find<QGroupBox>(Dialog(), "connectionDeviceNumberGroup")->geometry(),
              QRect(268, 16, 251, 161));
    EXPECT_EQ(Dialog().size(), QSize(527, 369));

    // The first start's line, long as it is, is elided in the middle and whole in its tip.
    Dialog().hide();
    PickedAtStartUp("/dev/ttyUSB0", "COM3");
    Trigger(Window(), "connectionSettingsAction");
    QApplication::processEvents();
    ASSERT_TRUE(Dialog().grab().save(TestOutputQDir() +
                                     QStringLiteral("/connection_settings_first_start.png")));
    EXPECT_LE(DeviceLabel()->fontMetrics().horizontalAdvance(DeviceLabel()->text()),
              DeviceLabel()->width());
}

TEST_F(ConnectionSettingsTest, ListsTheDevicesPresentAndFollowsThemComingAndGoing) {
    Start();
    Trigger(Window(), "connectionSettingsAction");
    // Nothing plugged in: one line that says so, which cannot be picked.
    ASSERT_EQ(DeviceList()->count(), 1);
    EXPECT_EQ(DeviceList()->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(Dialog().devices().empty());
    ClickDevice(0);
    EXPECT_TRUE(Messages().isEmpty());
    Dialog().hide();

    Devices().Adapter("ttyUSB1", "", "1-4");
    Devices().Uart("ttyS0");
    Devices().Adapter("ttyUSB0", kFtdiById, "1-2");
    // Opening lists them at once, adapters by their stable name first.
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(
        DeviceRows(),
        (QStringList{QStringLiteral("ttyUSB0：FTDI FT232R USB UART, serial A9XYZ (0403:6001)"),
                     QStringLiteral("ttyUSB1：USB 串口设备"),
                     // COM1 is the simulator's link, so ttyS0 is no COMn here.
                     QStringLiteral("ttyS0：串口")}));
    EXPECT_EQ(DeviceList()->item(0)->toolTip(), QString::fromStdString(ByIdPath()));
    EXPECT_EQ(DeviceList()->item(1)->toolTip(), QStringLiteral("/dev/ttyUSB1"));

    // Plugged in and pulled out while the dialog is open.
    Devices().Adapter("ttyACM0", "", "1-5");
    EXPECT_TRUE(WaitUntil([&] { return DeviceList()->count() == 4; }))
        << DeviceRows().join(u'|').toStdString();
    Devices().Unplug("ttyUSB0");
    EXPECT_TRUE(WaitUntil([&] { return DeviceList()->count() == 3; }));
    EXPECT_EQ(DeviceRows(), (QStringList{QStringLiteral("ttyUSB1：USB 串口设备"),
                                         QStringLiteral("ttyACM0：USB 串口设备"),
                                         QStringLiteral("ttyS0：串口")}));
    // Listing sends nothing and stores nothing.
    EXPECT_TRUE(Model().AnsweredRequests().empty());
    EXPECT_EQ(ReadConfigIni(), "");
}

TEST_F(ConnectionSettingsTest, PickingADeviceBindsItToTheChosenPortAndStoresThePort) {
    WriteConfigIni("[Config]\r\nCOM=COM1\r\nOperator=张三\r\n");
    Devices().Adapter("ttyUSB0", kFtdiById, "1-2");
    Devices().Adapter("ttyUSB1", "", "1-4");
    Start();
    Trigger(Window(), "connectionSettingsAction");
    const struct {
        int port;  // combo index
        int row;
        const char* com;
        std::string link;
        const char* portName;
    } cases[] = {
        {2, 0, "COM3", ByIdPath(), "COM3"},
        {2, 1, "COM3", "/dev/ttyUSB1", "COM3"},  // replaced
        {11, 0, "COM12", ByIdPath(), "\\\\.\\COM12"},
    };
    for (const auto& c : cases) {
        ClearMessages();
        Pick(c.port);
        ClickDevice(c.row);
        EXPECT_EQ(LinkTarget(PortPath(c.com)), c.link) << c.com;
        EXPECT_EQ(ReadConfigIni(),
                  std::string("[Config]\r\nCOM=") + c.com + "\r\nOperator=张三\r\n");
        EXPECT_EQ(App().state().portName, c.portName);
        EXPECT_EQ(DeviceLabel()->text(),
                  QStringLiteral("对应设备：%1").arg(QString::fromStdString(c.link)));
        // The row says which port opens it now, and is the one selected.
        EXPECT_TRUE(DeviceRows()[c.row].endsWith(QStringLiteral("（%1）").arg(c.com)))
            << DeviceRows()[c.row].toStdString();
        EXPECT_EQ(DeviceList()->currentRow(), c.row);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'|').toStdString();
    }
    // COM12 and COM3 both lead to the adapter now.
    EXPECT_TRUE(DeviceRows()[0].endsWith(QStringLiteral("（COM3、COM12）")) ||
                DeviceRows()[0].endsWith(QStringLiteral("（COM12）")))
        << DeviceRows()[0].toStdString();
    // Binding is no connection: the simulator's port stays open, nothing sent.
    EXPECT_EQ(Port().deviceName, "COM1");
    EXPECT_TRUE(Model().AnsweredRequests().empty());
    EXPECT_EQ(StatusColour(), clGreen);
}

TEST_F(ConnectionSettingsTest, ADeviceThatCannotBeBoundChangesNothingAndSaysWhy) {
    Devices().Adapter("ttyUSB0", kFtdiById, "1-2");
    Devices().Adapter("ttyUSB1", "", "1-3");  // two: start-up picks neither
    WriteConfigIni("[Config]\r\nCOM=COM99\r\n");
    Start();
    Trigger(Window(), "connectionSettingsAction");
    // No COMn chosen: nothing to bind to.
    ASSERT_EQ(PortCombo()->currentIndex(), -1);
    const QByteArray portName = App().state().portName;
    ClickDevice(0);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("请先选择 COM 号，再选择设备")});
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM99\r\n");
    EXPECT_EQ(App().state().portName, portName);

    // A ports folder that cannot be made (its parent is a file).
    Pick(3);
    ClearMessages();
    ScratchFile blocker;
    {
        ScopedEnv ports("KELTAVO_PORTS_DIR", blocker.path + "/ports");
        ClickDevice(0);
    }
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(
        QStringLiteral("无法把 COM4 绑定到 %1（").arg(QString::fromStdString(ByIdPath()))))
        << Messages()[0].toStdString();
    EXPECT_EQ(LinkTarget(PortPath("COM4")), "<no link>");
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM4\r\n");  // from the port pick itself

    // Config.ini that cannot be written: bound all the same, and the operator told, as a pick.
    ClearMessages();
    fs::remove(ProgramDir() + "/Config.ini");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ProgramDir() + "/Config.ini")));
    ClickDevice(0);
    EXPECT_EQ(LinkTarget(PortPath("COM4")), ByIdPath());
    EXPECT_EQ(App().state().portName, "COM4");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("无法保存端口设置")));
}

TEST_F(ConnectionSettingsTest, TheDeviceChosenAtFirstStartIsBoundByTheFirstTest) {
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    ClosePort();
    PickedAtStartUp(SlavePath(), "COM3");
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(DeviceLabel()->toolTip(),
              QStringLiteral("对应设备：%1（自动选用，连接测试或选择端口后绑定到 COM3）")
                  .arg(QString::fromStdString(SlavePath())));
    EXPECT_EQ(LinkTarget(PortPath("COM3")), "<no link>");

    TestConnection();
    EXPECT_EQ(LinkTarget(PortPath("COM3")), SlavePath());
    EXPECT_TRUE(App().state().pickedDevice.isEmpty());
    EXPECT_TRUE(App().state().pickedFor.isEmpty());
    EXPECT_EQ(App().state().portName, "COM3");
    EXPECT_EQ(Port().deviceName, "COM3");
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
    EXPECT_EQ(DeviceLabel()->text(),
              QStringLiteral("对应设备：%1").arg(QString::fromStdString(SlavePath())));
    ASSERT_EQ(Model().AnsweredRequests().size(), 1u);
    // Config.ini already names COM3; it is left as it is.
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM3\r\n");
}

TEST_F(ConnectionSettingsTest, TheDeviceChosenAtFirstStartIsBoundByThePortChoice) {
    Devices().Adapter("ttyUSB0", kFtdiById, "1-2");
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    // Known by its node: bound by its stable name to the port picked, not to Config.ini's.
    PickedAtStartUp("/dev/ttyUSB0", "COM3");
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_EQ(DeviceList()->currentRow(), 0);
    Pick(4);
    EXPECT_EQ(LinkTarget(PortPath("COM5")), ByIdPath());
    EXPECT_EQ(LinkTarget(PortPath("COM3")), "<no link>");
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM5\r\n");
    EXPECT_EQ(App().state().portName, "COM5");
    EXPECT_TRUE(App().state().pickedDevice.isEmpty());
    EXPECT_EQ(DeviceLabel()->text(),
              QStringLiteral("对应设备：%1").arg(QString::fromStdString(ByIdPath())));
    // A choice opens nothing: the port start-up tried (the device it picked) is the one the
    // session knows.
    EXPECT_EQ(Port().deviceName, "/dev/ttyUSB0");
    EXPECT_TRUE(Model().AnsweredRequests().empty());

    // A port that already leads to a device is taken as it is: its link is not overwritten.
    PickedAtStartUp("/dev/ttyUSB0", "COM3");
    Pick(1);
    EXPECT_EQ(LinkTarget(PortPath("COM2")), SlavePath());
    EXPECT_EQ(App().state().portName, "COM2");
    EXPECT_TRUE(App().state().pickedDevice.isEmpty());
    EXPECT_TRUE(Messages().isEmpty());
    // Not dropped without a word: the device line says the pick is no longer used, until the
    // next choice.
    EXPECT_TRUE(DeviceLabel()->toolTip().endsWith(
        QStringLiteral("（不再使用启动时自动选用的 /dev/ttyUSB0）")))
        << DeviceLabel()->toolTip().toStdString();
    Pick(1);
    EXPECT_FALSE(DeviceLabel()->toolTip().contains(QStringLiteral("不再使用")));
}

TEST_F(ConnectionSettingsTest, AFirstStartDeviceThatCannotBeBoundIsStillUsedForTheRun) {
    WriteConfigIni("[Config]\r\nCOM=COM3\r\n");
    Start();
    PickedAtStartUp(SlavePath(), "COM3");
    Trigger(Window(), "connectionSettingsAction");
    ScratchFile blocker;
    ScopedEnv ports("KELTAVO_PORTS_DIR", blocker.path + "/ports");
    // The choice changes nothing: the picked device stays in use, the combo back on COM3.
    Pick(6);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("无法把 COM7 绑定到")));
    EXPECT_EQ(PortCombo()->currentIndex(), 2);
    EXPECT_EQ(ReadConfigIni(), "[Config]\r\nCOM=COM3\r\n");
    EXPECT_EQ(App().state().portName, QByteArray::fromStdString(SlavePath()));
    // The test says so again and then tests the device as it is.
    ClearMessages();
    TestConnection();
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("无法把 COM3 绑定到")));
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
    EXPECT_EQ(App().state().pickedDevice, QByteArray::fromStdString(SlavePath()));
}

TEST_F(ConnectionSettingsTest, AProgramHoldingTheDeviceIsNamedWhenTheInstrumentIsSilent) {
    Start();
    ClosePort();
    // Opened before ours, so the exclusive claim does not keep it out.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string device = SlavePath();
    const pid_t holder = fork();
    if (holder == 0) {
        prctl(PR_SET_NAME, "minicom");
        const char ok = open(device.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ok, 'y');

    SetFault(sim::Fault(sim::FaultKind::kSilent));
    Trigger(Window(), "connectionSettingsAction");
    TestConnection();
    EXPECT_EQ(OpenErrorLabel()->text(),
              QStringLiteral("无法连接：设备被其他程序占用：minicom (pid %1)").arg(holder));
    EXPECT_EQ(ConnectionText(), QStringLiteral("连接失败"));
    EXPECT_EQ(ConnectionColour(), clRed);
    EXPECT_EQ(StatusColour(), clRed);
    // Shown again it still says so; after another pick it is gone.
    Dialog().hide();
    Trigger(Window(), "connectionSettingsAction");
    EXPECT_TRUE(OpenErrorLabel()->text().startsWith(QStringLiteral("无法连接")));
    Pick(1);
    EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ClearFault();
    Pick(0);
    TestConnection();
    EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
    EXPECT_TRUE(OpenErrorLabel()->text().isEmpty());
}

TEST_F(ConnectionSettingsTest, ADeviceWithoutPermissionGivesTheDialoutHint) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens a device whatever its mode";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
    ASSERT_TRUE(AddPort("COM3", device));
    Start();
    Trigger(Window(), "connectionSettingsAction");
    Pick(2);
    TestConnection();
    EXPECT_EQ(OpenErrorLabel()->text(),
              QStringLiteral("无法打开：没有权限（请把用户加入 dialout 组）"));
    EXPECT_EQ(StatusText(), QStringLiteral("串口打开失败，请检查设置"));
    close(master);
}

TEST_F(ConnectionSettingsTest, ADeviceNumberThatCannotBeSentIsRefusedBeforeAnythingIsSent) {
    Start();
    const QString refused[] = {
        QStringLiteral("KT-😀"),
        QString::fromUtf8("\xF0\x9F\x9A\x97"),                       // a car, outside GBK
        QStringLiteral("KT") + QChar(0xD800) + QStringLiteral("7"),  // a lone high surrogate
        QStringLiteral("KT") + QChar(0xDC00),                        // a lone low surrogate
        QStringLiteral("KT") + QChar(0xD83D),                        // cut off at the end
        QStringLiteral("ՀԱՅ"),                                       // Armenian
    };
    Model().SetNumber(Number("KT2024000001"));
    for (const QString& text : refused) {
        ClearMessages();
        Model().ClearLog();
        DeviceNumberEdit()->setText(text);
        ASSERT_EQ(DeviceNumberEdit()->text(), text);
        WriteNumber();
        EXPECT_EQ(Messages(),
                  QStringList{QStringLiteral("设备编号含有无法发送的字符（如表情符号），未写入")})
            << text.toStdString();
        EXPECT_TRUE(Model().AnsweredRequests().empty()) << text.toStdString();
        EXPECT_EQ(Model().Number(), Number("KT2024000001"));
        // The text stays for the operator to mend.
        EXPECT_EQ(DeviceNumberEdit()->text(), text);
    }
    EXPECT_EQ(StatusColour(), clGreen);
}

}  // namespace
