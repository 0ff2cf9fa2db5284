#pragma once
// The link to the instrument as one unit: the port the operator chose, every open of it (the
// operator's and the automatic ones), the reconnect after a pulled adapter, the recovery of an
// instrument that stopped answering, and the one connection state that the status line, the
// indicator, the dialogs and the polls read.
//
// It has two sides. On the session's worker it keeps the truth: whether the port is open and how
// the last exchange ended; a job's gate is evaluated against that just before the job's first
// byte, never when the job is asked for. On the UI thread it publishes the same state, posted by
// the worker in order with the status reports and the jobs' answers, and runs the reconnect and
// the recovery, which ask for jobs like any other caller.
//
// Every open the operator asks for starts a new generation. An automatic reopen carries the
// generation it was asked under and is dropped, on the worker and in its answer, once the
// operator has asked for another port since.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/instrument.h"
#include "device/serial_port.h"
#include "device/serial_trace.h"

class InstrumentSession;
struct InstrumentLink;

// What the operator is shown of the link.
enum class LinkState {
    kConnected,     // the port is open and the last exchange succeeded
    kDisconnected,  // no port open: never opened, failed to open, or lost and waited for
    kReconnecting,  // a lost port's device is back: being opened and greeted
    kConnecting,    // the port is open and the handshake has not answered yet
    kNoAnswer,      // the port is open and the last exchange failed (no reply, or refused)
};

// When a job may run, judged by the worker just before the job's first byte.
enum class Gate {
    kAlways,
    // Only while the last exchange succeeded (the status line is green): the timer polls and the
    // three-point read-back, as the original gates them on the status line's colour.
    kLastExchangeSucceeded,
};

// The port as the UI last learned it from an open or a close.
struct PortState {
    bool opened = false;
    int lastOpenError = 0;  // errno of the last failed open, 0 after a good one
    QByteArray deviceName;  // the name the last open tried
    QString device;         // the device that name resolved to ("" when none)
    quint64 deviceId = 0;   // st_rdev of the open port, to notice a node that is another now
    // When the open failed with EBUSY: who has the device ("minicom (pid 4021)"), or "" when
    // nobody this user can see has it open.
    QString holders;
};

// An open followed by the handshake.
struct ConnectOutcome {
    PortState port;
    int handshake = -1;  // Connect()'s result; -1 also when the port did not open
    // When the port opened but the instrument did not answer: the other programs that have the
    // same device open and may be taking its replies ("ModemManager (pid 812)"), or "".
    QString otherHolders;
};

class Link : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBaudRate = 9600;
    // How often the UI thread looks whether an idle port's device is still there, or a lost
    // one's is back.
    static constexpr int kDeviceWatchMs = 250;
    // While the port is open and the instrument does not answer, the handshake goes out at most
    // this often, and only while nothing else is asked.
    static constexpr int kRecoveryEveryMs = 2000;

    explicit Link(InstrumentSession& session);
    ~Link() override;

    // Writes every exchange, open and close to `path` (appended). Called by the session before its
    // worker starts. false, with errno, when the file cannot be opened.
    bool traceTo(const QString& path);

    // The operator's open of `name` (empty: nothing to open, the open fails), closing the port in
    // use: a new generation. The state is known to portState() before `done` runs.
    void open(const QByteArray& name, QObject* receiver, std::function<void(PortState)> done);
    // open and the handshake as one job, so nothing reaches the fresh port before it.
    void connect(const QByteArray& name, QObject* receiver,
                 std::function<void(ConnectOutcome)> done);

    LinkState state() const { return state_; }
    // The port name in use (or last tried), and the device it leads to.
    const QByteArray& name() const { return portState_.deviceName; }
    const QString& device() const { return portState_.device; }
    const PortState& portState() const { return portState_; }

  signals:
    void changed(LinkState state, const QByteArray& name, const QString& device);
    // On the UI thread, each exchange's report for the status line (caption, success), in the
    // same event as the state it leads to: what the window shows.
    void statusShown(const QString& text, bool success);
    // The instrument answered the recovery's handshake: what was paused may go on at once.
    void recovered();

  private:
    friend class InstrumentSession;
    friend struct InstrumentLink;
    // How the last exchange ended, as far as the gates and the recovery care: an instrument that
    // did not answer is greeted again, one whose reply was refused is left to the operator.
    enum class Outcome { kNone, kSucceeded, kUnanswered, kRefused };

    // The worker's side.
    SerialPort& port() { return port_; }
    Instrument& instrument() { return instrument_; }
    bool admits(Gate gate) const;
    void afterJob(InstrumentLink& link);
    // Closes the port and opens `path`, known to the operator as `name`.
    PortState reopen(InstrumentLink& link, const QByteArray& name, const std::string& path);
    void exchangeEnded(const std::string& text, ExchangeOutcome outcome);
    LinkState workerState() const;
    void publish(LinkState state, const PortState* port = nullptr);

    // The UI thread's side.
    void watchDevice();
    void reconnect();
    void recover();
    void portLost(const PortState& state);
    void setState(LinkState state, const PortState* port = nullptr);
    void operatorOpens(const QByteArray& name, const std::string& path);

    InstrumentSession& session_;

    // Worker only (and before the worker starts). The trace before the port, whose close at the
    // end still writes to it.
    std::unique_ptr<SerialTrace> trace_;
    SerialPort port_;
    Instrument instrument_;
    Outcome lastOutcome_ = Outcome::kNone;
    // The recovery's handshakes that go unanswered say nothing; a refused one is news.
    bool quietFailures_ = false;
    int64_t lastFailureMs_ = 0;  // when an exchange other than the recovery's last failed
    int64_t lastRecoveryMs_ = 0;
    uint64_t portGeneration_ = 0;  // the generation the open port was opened under
    QByteArray nameInUse_;         // what the operator calls the open port
    std::string pathInUse_;

    // Written on the UI thread, read by the worker to drop a reopen asked before the operator's.
    std::atomic<uint64_t> generation_{0};

    // The UI thread only.
    LinkState state_ = LinkState::kDisconnected;
    PortState portState_;
    // A lost port: its name and the path it led to when it was lost, watched until it leads to a
    // device again (never a fallback the name would give only without that path).
    QByteArray lostName_;
    std::string lostPath_;
    bool reconnectOut_ = false;
    bool linkCheckOut_ = false;
    bool recoveryOut_ = false;
    int64_t noAnswerSinceMs_ = 0;
    // The last exchange went unanswered (not a refused reply): the recovery may greet.
    bool unanswered_ = false;
    int64_t lastRecoveryAskedMs_ = 0;
    int64_t nextReconnectMs_ = 0;  // after a reopen that failed, the next try waits
    // Every quarter second: while the port is open, whether its node is still the open device
    // (an idle port is not read, so a pulled adapter would go unseen) and whether the instrument
    // needs greeting again; while lost, whether it is back.
    QTimer* deviceWatch_;
};
