// The one connection state: gates judged when a job runs, start-up before the handshake, the
// connection dialog and the indicator following the link, the operator's connection test against
// an automatic reconnect, a reconnect that waits for the same device, and an instrument that
// stops answering for a while and recovers by itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/program.h"
#include "device/commands.h"
#include "dialogs/connection_settings.h"
#include "dialogs/single_point_calibration.h"
#include "sim/pty_link.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/support/port_holder.h"
#include "tests/support/process_events.h"
#include "tests/support/test_output_qt.h"

namespace {

class LinkTest : public AppFixture {
  protected:
    std::vector<uint8_t> Wire() {
        std::vector<uint8_t> codes;
        for (const sim::LoggedRequest& r : Model().Requests()) codes.push_back(r.bytes[3]);
        return codes;
    }
    QString Indicator() { return Find<QLabel>(Window(), "linkLabel")->text(); }
    ConnectionSettingsDialog& Dialog() { return App().connectionSettings(); }
    QString ConnectionText() { return Find<QLabel>(Dialog(), "connectionStateLabel")->text(); }
    // Every change of the link, with the status line's colour at that moment: the two must never
    // disagree (green exactly while connected).
    void WatchAgreement() {
        QObject::connect(
            &App().session(), &InstrumentSession::linkChanged, &Window(),
            [this](LinkState state, const QByteArray&, const QString&) {
                states_.push_back(state);
                const bool green = StatusColour() == clGreen;
                if (green != (state == LinkState::kConnected))
                    disagreements_.push_back(StatusText() + QStringLiteral(" / ") + Indicator());
            });
    }

    std::vector<LinkState> states_;
    QStringList disagreements_;
};

// A detection poll fails between two live-AD polls: nothing goes out while the line is red, no
// box, detection paused (not stopped) until a later command succeeds, then it lists on.
TEST_F(LinkTest, NothingGoesOutWhileRedAndDetectionWaitsForAnAnswer) {
    StartProgramWithoutTimers();
    Click(Window(), "startStopButton");
    Settle();
    App().singlePointCalibration().show();
    App().state().calibrating = true;
    Model().ClearLog();

    Model().Measure('W', 300);
    Tick(Window(), "liveValueTimer");
    Settle();
    SetFault(sim::Fault(sim::FaultKind::kSilent).On(0x04));
    Tick(Window(), "detectionTimer");
    Settle();
    // Red now: neither timer's tick sends anything, whichever comes first.
    Tick(Window(), "liveValueTimer");
    Settle();
    Tick(Window(), "detectionTimer");
    Settle();
    // Queued behind an exchange that fails, a poll asked while green sends nothing either.
    SucceedAnExchange();
    Model().ClearLog();
    SetFault(sim::Fault(sim::FaultKind::kSilent).On(0x14));
    App().session().run<int>(
        [](InstrumentLink& link) {
            uint8_t number[12];
            return link.instrument.ReadDeviceNumber(number);
        },
        &Window(), {});
    Tick(Window(), "detectionTimer");
    Settle();
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x14}));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(), 1);
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();

    // A later command succeeds: the next tick polls and lists the measurement waiting.
    SucceedAnExchange();
    Tick(Window(), "detectionTimer");
    Settle();
    EXPECT_EQ(Wire(), (std::vector<uint8_t>{0x04}));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 3), QStringLiteral("30.0"));
    EXPECT_EQ(Find<DetectionPanel>(Window(), "detectionPanel")->failedPolls(), 0);
}

// Until the handshake answers the status line is neither green nor red and the connection dialog
// says it is connecting; then both show the answer (or its absence) on their own.
TEST_F(LinkTest, StartUpIsNeutralUntilTheHandshakeAnswersAndTheDialogFollowsIt) {
    struct Case {
        const char* what;
        sim::Fault fault;
        const char* status;
        TColor colour;
        const char* connection;
        const char* indicator;
    };
    const Case cases[] = {
        {"answers late", sim::Fault(sim::FaultKind::kLate, 300).On(0x01), "连接成功", clGreen,
         "连接成功", "● 已连接"},
        {"silent", sim::Fault(sim::FaultKind::kSilent).On(0x01), "初始化信息回应超时", clRed,
         "连接失败", "● 仪器无应答"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFault(c.fault);
        CreateProgram();
        EXPECT_EQ(StatusText(), QStringLiteral("正在连接 COM1…"));
        EXPECT_NE(StatusColour(), clGreen);
        EXPECT_NE(StatusColour(), clRed);
        EXPECT_FALSE(Indicator().contains(QStringLiteral("已连接"))) << Indicator().toStdString();
        Window().show();
        Trigger(Window(), "connectionSettingsAction");
        EXPECT_EQ(ConnectionText(), QStringLiteral("正在连接"));
        const QString name = QString::fromUtf8(c.what).replace(' ', '_');
        EXPECT_TRUE(Window().grab().toImage().save(
            TestOutputQDir() + QStringLiteral("/link_start_%1_before.png").arg(name)));
        Settle();
        EXPECT_TRUE(Window().grab().toImage().save(
            TestOutputQDir() + QStringLiteral("/link_start_%1_after.png").arg(name)));
        EXPECT_TRUE(Dialog().grab().toImage().save(
            TestOutputQDir() + QStringLiteral("/link_start_%1_dialog.png").arg(name)));
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(StatusColour(), c.colour);
        EXPECT_EQ(ConnectionText(), QString::fromUtf8(c.connection));
        EXPECT_TRUE(Indicator().startsWith(QString::fromUtf8(c.indicator)))
            << Indicator().toStdString();
        Dialog().hide();
        StopProgram();
        ClearFault();
    }
}

// The indicator and the status line agree at every change: connect, a silent instrument, a
// pulled adapter and its return.
TEST_F(LinkTest, TheIndicatorNeverContradictsTheStatusLine) {
    CreateProgram();
    Find<QTimer>(Window(), "liveValueTimer")->stop();
    Find<QTimer>(Window(), "detectionTimer")->stop();
    WatchAgreement();
    Settle();
    ASSERT_EQ(App().session().linkState(), LinkState::kConnected);
    FailAnExchange();  // a refused reply
    EXPECT_EQ(App().session().linkState(), LinkState::kNoAnswer);
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("● 仪器无应答")))
        << Indicator().toStdString();
    SucceedAnExchange();
    SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x01));
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
    ASSERT_TRUE(
        WaitFor([&] { return App().session().linkState() == LinkState::kDisconnected; }, 2000));
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("● 未连接"))) << Indicator().toStdString();
    ASSERT_TRUE(Restart());
    ASSERT_TRUE(
        WaitFor([&] { return App().session().linkState() == LinkState::kConnected; }, 3000));
    EXPECT_EQ(StatusColour(), clGreen);
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("● 已连接"))) << Indicator().toStdString();
    EXPECT_TRUE(disagreements_.isEmpty()) << disagreements_.join(" | ").toStdString();
    // From the handshake's answer on (the program was created, and its port opened, before the
    // watch began).
    const std::vector<LinkState> seen = {LinkState::kConnected,    LinkState::kNoAnswer,
                                         LinkState::kConnected,    LinkState::kNoAnswer,
                                         LinkState::kDisconnected, LinkState::kReconnecting,
                                         LinkState::kConnecting,   LinkState::kConnected};
    EXPECT_EQ(states_, seen);
}

// COM1 is lost; the operator tests COM2, and COM1 comes back while that handshake is out. The
// operator's port stays in use, whether COM1 returns answering or unusable (held by another
// program), and nothing tries COM1 again.
TEST_F(LinkTest, AConnectionTestIsNotUndoneByTheReconnectOfTheLostPort) {
    for (const bool unusable : {false, true}) {
        SCOPED_TRACE(unusable ? "COM1 back but held" : "COM1 back answering");
        sim::Instrument second;
        sim::PtyLink secondLink(second);
        sim::PtyLink::Options options;
        options.pace = false;
        options.linkPath = PortPath("COM2");
        ASSERT_TRUE(secondLink.Start(options)) << secondLink.Error();

        StartProgramWithoutTimers();
        WatchAgreement();
        SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x01));  // stays down until restarted
        EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
        ASSERT_TRUE(
            WaitFor([&] { return App().session().linkState() == LinkState::kDisconnected; }, 2000));

        Trigger(Window(), "connectionSettingsAction");
        Find<QComboBox>(Dialog(), "connectionPortCombo")->setCurrentIndex(1);
        emit Find<QComboBox>(Dialog(), "connectionPortCombo")->activated(1);
        second.SetFault(sim::Fault(sim::FaultKind::kLate, 700).On(0x01));
        states_.clear();
        Dialog().testConnection();
        // While COM2's handshake is out, COM1 is back and its watch looks at it.
        ASSERT_TRUE(Restart());
        std::unique_ptr<PortHolder> holder;
        if (unusable) holder = std::make_unique<PortHolder>(SlavePath());
        Model().ClearLog();
        Settle();
        WaitFor([] { return false; }, 1200);  // room for a reconnect that should not come

        EXPECT_EQ(App().session().linkState(), LinkState::kConnected);
        EXPECT_EQ(App().session().link().name(), QByteArray("COM2"));
        EXPECT_EQ(StatusText(), QStringLiteral("已连接"));
        EXPECT_EQ(StatusColour(), clGreen);
        EXPECT_EQ(ConnectionText(), QStringLiteral("连接成功"));
        EXPECT_NE(ReadConfigIni().find("COM=COM2"), std::string::npos) << ReadConfigIni();
        EXPECT_TRUE(Indicator().startsWith(QStringLiteral("● 已连接  COM2")))
            << Indicator().toStdString();
        EXPECT_TRUE(Model().Received().empty()) << "COM1 was asked again";
        for (LinkState s : states_) EXPECT_NE(s, LinkState::kReconnecting);
        EXPECT_TRUE(disagreements_.isEmpty()) << disagreements_.join(" | ").toStdString();
        // And the program talks to COM2.
        Click(Window(), "startStopButton");
        Settle();
        second.Measure('R', 555);
        Tick(Window(), "detectionTimer");
        Settle();
        ASSERT_EQ(Rows(), 1);
        EXPECT_EQ(Cell(0, 3), QStringLiteral("55.5"));

        Dialog().hide();
        StopProgram();
        holder.reset();
        secondLink.Stop();
        disagreements_.clear();
        states_.clear();
        WriteConfigIni("[Config]\r\nCOM=COM1\r\n");
        ClearFault();
    }
}

// The ports/ entry of a lost port disappears (the simulator removed its link, an adapter's by-id
// name went with it): the reconnect waits for that entry and never opens /dev/ttyS0, which COM1
// would mean only without one. The entry back, pointing at a new device, is found.
TEST_F(LinkTest, AReconnectWaitsForTheSameEntryAndNeverFallsBackToTtyS) {
    const QString trace = QString::fromStdString(ProgramDir()) + QStringLiteral("/trace.txt");
    StartProgram(trace);
    Find<QTimer>(Window(), "liveValueTimer")->stop();
    Find<QTimer>(Window(), "detectionTimer")->stop();
    WatchAgreement();
    SetFault(sim::Fault(sim::FaultKind::kHangUp).On(0x01));
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
    ASSERT_TRUE(
        WaitFor([&] { return App().session().linkState() == LinkState::kDisconnected; }, 2000));
    ASSERT_EQ(unlink(PortPath("COM1").c_str()), 0);
    WaitFor([] { return false; }, 1200);
    for (LinkState s : states_) EXPECT_NE(s, LinkState::kReconnecting);
    EXPECT_EQ(App().session().linkState(), LinkState::kDisconnected);

    ASSERT_TRUE(Restart());  // the entry again, to a new pty
    ASSERT_TRUE(
        WaitFor([&] { return App().session().linkState() == LinkState::kConnected; }, 3000));
    EXPECT_EQ(StatusText(), QStringLiteral("连接成功"));
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("/dev/ttyS"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral(" open ")), 2) << text.toStdString();
    EXPECT_TRUE(disagreements_.isEmpty()) << disagreements_.join(" | ").toStdString();
}

// Switched off for a while (or a loose cable): red after one timed-out poll, the ticks send
// nothing, the handshake alone goes out every 2 s at most, and once the instrument answers
// detection lists on by itself with nothing lost.
TEST_F(LinkTest, ASilentInstrumentRecoversByItselfAndDetectionListsOn) {
    const QString trace = QString::fromStdString(ProgramDir()) + QStringLiteral("/trace.txt");
    StartProgram(trace);
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }, 5000));

    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky());
    ASSERT_TRUE(WaitFor([&] { return StatusColour() == clRed; }, 5000));
    EXPECT_EQ(StatusText(), QStringLiteral("数据回应超时"));
    EXPECT_EQ(App().session().linkState(), LinkState::kNoAnswer);
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("● 仪器无应答")))
        << Indicator().toStdString();
    Model().Measure('R', 400);
    Model().Measure('Y', 500);
    WaitFor([] { return false; }, 10000);
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_EQ(StatusText(), QStringLiteral("数据回应超时"));
    EXPECT_TRUE(Messages().isEmpty());

    ClearFault();
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(WaitFor([&] { return Rows() >= 2; }, 15000));
    // The next handshake is at most 2 s away; a bound of 8 s still tells it from a recovery that
    // waits for something else (an operator, a back-off), and holds on a loaded machine.
    EXPECT_LT(back.elapsed(), 8000);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; }, 5000));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("40.0"));
    EXPECT_EQ(Cell(2, 3), QStringLiteral("50.0"));
    EXPECT_TRUE(Messages().isEmpty());
    StopProgram();

    // The handshakes of the silent stretch, from the trace: never two within 2 s.
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<double> handshakes;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("> CC 02 01 01 D0")) handshakes.push_back(line.split(' ')[0].toDouble());
    ASSERT_GE(handshakes.size(), 4u);  // start-up, several while silent, the one answered
    for (size_t i = 1; i < handshakes.size(); ++i)
        EXPECT_GE(handshakes[i] - handshakes[i - 1], 1.99) << i;
    EXPECT_LE(handshakes.size(), 2u + 6u);
}

// An instrument whose reply is refused is there, answering: no greeting goes out for it. The
// status line keeps the refusal, red, and detection stays paused (not stopped) until the
// operator's next command succeeds.
TEST_F(LinkTest, ARefusedPollStaysRedAndPausedUntilTheOperatorsNextCommandSucceeds) {
    StartProgram();
    Click(Window(), "startStopButton");
    Settle();
    Model().Measure('W', 300);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }, 5000));

    SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x04));
    ASSERT_TRUE(WaitFor([&] { return StatusColour() == clRed; }, 5000));
    Model().ClearLog();
    Model().Measure('R', 400);
    // Greetings would begin 2 s after the failure; three periods show that none comes.
    EXPECT_FALSE(WaitFor([&] { return !Model().Requests().empty() || StatusColour() != clRed; },
                         3 * Link::kRecoveryEveryMs));
    EXPECT_EQ(StatusText(), QString::fromUtf8(command::kBadChecksumText));
    EXPECT_EQ(App().session().linkState(), LinkState::kNoAnswer);
    EXPECT_EQ(Find<QPushButton>(Window(), "startStopButton")->text(), QStringLiteral("停止"));
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();

    SucceedAnExchange();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 2; }, 5000));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("40.0"));
    for (const uint8_t code : Wire()) EXPECT_NE(code, 0x01);  // nor a greeting after it
}

}  // namespace
