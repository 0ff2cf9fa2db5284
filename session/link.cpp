#include "session/link.h"

#include <sys/stat.h>

#include <QFile>

#include <cerrno>
#include <cstdio>

#include "device/monotonic_clock.h"
#include "device/port_holders.h"
#include "device/port_names.h"
#include "session/instrument_session.h"

namespace {

// st_rdev of the node `path` leads to (through links), 0 when it leads nowhere.
quint64 NodeId(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<quint64>(st.st_rdev);
}

int64_t NowMs() {
    static const MonotonicClock clock;
    int64_t ms = 0;
    clock.GetTime(MonotonicClock::kMilliseconds, &ms);
    return ms;
}

QString Holders(const std::string& path) {
    return QString::fromStdString(ports::DescribeHolders(ports::ListPortHolders(path)));
}

// A port that cannot be had: who has it, or that nobody does and how to clear it.
void SayWhoHasIt(const PortState& port) {
    if (port.opened || port.lastOpenError != EBUSY) return;
    if (!port.holders.isEmpty()) {
        std::fprintf(stderr, "keltavo: %s is busy: %s has it open\n",
                     port.device.toLocal8Bit().constData(), port.holders.toLocal8Bit().constData());
    } else {
        std::fprintf(stderr,
                     "keltavo: %s is busy, but no program this user can see has it open: an "
                     "exclusive claim was left behind (a program that ended without giving it "
                     "back, on a virtual port whose other end is still open); re-plug the "
                     "adapter, or restart the program that made the virtual port\n",
                     port.device.toLocal8Bit().constData());
    }
}

bool PortIsOpen(LinkState state) {
    return state == LinkState::kConnected || state == LinkState::kConnecting ||
           state == LinkState::kNoAnswer;
}

}  // namespace

Link::Link(InstrumentSession& session)
    : QObject(nullptr), session_(session), deviceWatch_(new QTimer(this)) {
    instrument_.SetStatusCallback(
        [this](const std::string& text, ExchangeOutcome outcome) { exchangeEnded(text, outcome); });
    deviceWatch_->setInterval(kDeviceWatchMs);
    QObject::connect(deviceWatch_, &QTimer::timeout, this, &Link::watchDevice);
    deviceWatch_->start();
}

Link::~Link() = default;

bool Link::traceTo(const QString& path) {
    auto trace = std::make_unique<SerialTrace>();
    if (trace->Open(QFile::encodeName(path).constData()) < 0) return false;
    trace_ = std::move(trace);
    port_.SetTrace(trace_.get());
    return true;
}

// ---- the worker's side -------------------------------------------------------------------

bool Link::admits(Gate gate) const {
    switch (gate) {
        case Gate::kAlways:
            return true;
        case Gate::kLastExchangeSucceeded:
            return port_.Opened != 0 && lastOutcome_ == Outcome::kSucceeded;
    }
    return false;
}

LinkState Link::workerState() const {
    if (port_.Opened == 0) return LinkState::kDisconnected;
    switch (lastOutcome_) {
        case Outcome::kNone:
            return LinkState::kConnecting;
        case Outcome::kSucceeded:
            return LinkState::kConnected;
        case Outcome::kUnanswered:
        case Outcome::kRefused:
            break;
    }
    return LinkState::kNoAnswer;
}

void Link::publish(LinkState state, const PortState* port) {
    const bool withPort = port != nullptr;
    const PortState copy = withPort ? *port : PortState();
    session_.post(this,
                  [this, state, withPort, copy] { setState(state, withPort ? &copy : nullptr); });
}

// The instrument's report of every exchange, on the worker: the record the gates read, then the
// status line and the state, together and in order with the job's answer.
void Link::exchangeEnded(const std::string& text, ExchangeOutcome outcome) {
    const bool success = Answered(outcome);
    const bool unanswered = Unanswered(outcome);
    lastOutcome_ = success      ? Outcome::kSucceeded
                   : unanswered ? Outcome::kUnanswered
                                : Outcome::kRefused;
    const bool quiet = unanswered && quietFailures_;
    if (!success && !quiet) lastFailureMs_ = NowMs();
    if (quiet) return;
    const QString caption = QString::fromStdString(text);
    session_.reportStatus(caption, outcome);
    // The caption and the state the window shows change in one event, never one without the
    // other. A command sent with no port open changes no state: the link is already shown down.
    const bool open = port_.Opened != 0;
    const LinkState state = workerState();
    session_.post(this, [this, caption, success, unanswered, open, state] {
        unanswered_ = unanswered;
        emit statusShown(caption, success);
        if (open) setState(state);
    });
}

PortState Link::reopen(InstrumentLink& link, const QByteArray& name, const std::string& path) {
    link.port.Close();
    link.instrument.SetPort(nullptr);
    PortState state;
    state.deviceName = name;
    state.device = QString::fromStdString(path);
    state.opened = link.port.Open(name.constData(), kBaudRate, SerialPort::kPurgeInput) > 0;
    state.lastOpenError = link.port.LastOpenError;
    if (state.opened) {
        struct stat st {};
        if (fstat(link.port.Handle, &st) == 0) state.deviceId = static_cast<quint64>(st.st_rdev);
        link.instrument.SetPort(&link.port);
        lastOutcome_ = Outcome::kNone;
        nameInUse_ = name;
        pathInUse_ = path;
    } else {
        lastOutcome_ = Outcome::kUnanswered;
        nameInUse_.clear();
        pathInUse_.clear();
        if (state.lastOpenError == EBUSY) state.holders = Holders(path);
    }
    publish(state.opened ? LinkState::kConnecting : LinkState::kDisconnected, &state);
    return state;
}

// After every job: a port whose device went away is closed, and never written to again.
void Link::afterJob(InstrumentLink& link) {
    if (link.port.Opened == 0 || !link.port.Lost()) return;
    PortState state;
    state.deviceName = nameInUse_;
    state.device = QString::fromStdString(pathInUse_);
    state.lastOpenError = ENODEV;
    link.port.Close();
    link.instrument.SetPort(nullptr);
    lastOutcome_ = Outcome::kUnanswered;
    const uint64_t generation = portGeneration_;
    session_.post(this, [this, state, generation] {
        // The operator has asked for another port since: that open decides, not this loss.
        if (generation != generation_.load()) {
            setState(LinkState::kDisconnected, &state);
            return;
        }
        portLost(state);
    });
}

// ---- the UI thread's side ------------------------------------------------------------------

void Link::setState(LinkState state, const PortState* port) {
    const bool moved = port != nullptr && (port->deviceName != portState_.deviceName ||
                                           port->device != portState_.device);
    if (port != nullptr) portState_ = *port;
    if (state == state_ && !moved) return;
    if (state == LinkState::kNoAnswer) noAnswerSinceMs_ = NowMs();
    state_ = state;
    emit changed(state_, portState_.deviceName, portState_.device);
}

void Link::operatorOpens(const QByteArray& name, const std::string& path) {
    ++generation_;
    // Whatever was waited for, the port asked for now is the one wanted.
    lostName_.clear();
    lostPath_.clear();
    reconnectOut_ = false;
    // Shown at once: until the open and the handshake answer, the link is being made.
    PortState asked;
    asked.deviceName = name;
    asked.device = QString::fromStdString(path);
    setState(LinkState::kConnecting, &asked);
}

void Link::open(const QByteArray& name, QObject* receiver, std::function<void(PortState)> done) {
    const std::string path = name.isEmpty() ? std::string() : ports::Resolve(name.toStdString());
    operatorOpens(name, path);
    const uint64_t generation = generation_.load();
    session_.run<PortState>(
        [this, name, path, generation](InstrumentLink& link) {
            portGeneration_ = generation;
            return reopen(link, name, path);
        },
        this,
        [target = QPointer<QObject>(receiver), done = std::move(done)](PortState state) {
            SayWhoHasIt(state);
            if (target && done) done(state);
        });
}

void Link::connect(const QByteArray& name, QObject* receiver,
                   std::function<void(ConnectOutcome)> done) {
    const std::string path = name.isEmpty() ? std::string() : ports::Resolve(name.toStdString());
    operatorOpens(name, path);
    const uint64_t generation = generation_.load();
    session_.run<ConnectOutcome>(
        [this, name, path, generation](InstrumentLink& link) {
            portGeneration_ = generation;
            ConnectOutcome outcome;
            outcome.port = reopen(link, name, path);
            if (!outcome.port.opened) return outcome;
            outcome.handshake = link.instrument.Connect();
            if (outcome.handshake < 0 && !link.port.Lost() && !link.port.Interrupted())
                outcome.otherHolders = Holders(path);
            return outcome;
        },
        this,
        [target = QPointer<QObject>(receiver), done = std::move(done)](ConnectOutcome outcome) {
            SayWhoHasIt(outcome.port);
            if (!outcome.otherHolders.isEmpty())
                std::fprintf(stderr,
                             "keltavo: %s opened but the instrument did not answer; %s "
                             "also has it open\n",
                             outcome.port.device.toLocal8Bit().constData(),
                             outcome.otherHolders.toLocal8Bit().constData());
            if (target && done) done(outcome);
        });
}

// Shown as disconnected; once the name leads where it led again, it is opened and greeted.
void Link::portLost(const PortState& state) {
    lostName_ = state.deviceName;
    lostPath_ = state.device.toStdString();
    setState(LinkState::kDisconnected, &state);
    std::fprintf(stderr, "keltavo: %s (%s) went away; waiting for it to come back\n",
                 state.deviceName.constData(), state.device.toLocal8Bit().constData());
}

void Link::watchDevice() {
    if (PortIsOpen(state_)) {
        if (state_ == LinkState::kNoAnswer && unanswered_) recover();
        // The worker looks at the port itself after any job; an empty one is enough.
        if (linkCheckOut_ || NodeId(portState_.device.toStdString()) == portState_.deviceId) return;
        linkCheckOut_ = true;
        session_.runForLink<int>([](InstrumentLink&) { return 0; },
                                 [this](int) { linkCheckOut_ = false; });
        return;
    }
    if (lostName_.isEmpty() || reconnectOut_ || NowMs() < nextReconnectMs_) return;
    // The same ports/ entry (wherever it points now) or the same device path; never the
    // /dev/ttyS<n-1> that a COM name means only while it has no entry.
    if (ports::Resolve(lostName_.toStdString()) != lostPath_ || NodeId(lostPath_) == 0) return;
    reconnect();
}

void Link::reconnect() {
    reconnectOut_ = true;
    setState(LinkState::kReconnecting);
    const uint64_t generation = generation_.load();
    const QByteArray name = lostName_;
    const std::string path = lostPath_;
    session_.runForLink<ConnectOutcome>(
        [this, generation, name, path](InstrumentLink& link) {
            ConnectOutcome outcome;
            // Asked before the operator's own open: dropped, the port stays as the operator has it.
            if (generation != generation_.load()) return outcome;
            if (ports::Resolve(name.toStdString()) != path) return outcome;
            portGeneration_ = generation;
            outcome.port = reopen(link, name, path);
            if (outcome.port.opened) outcome.handshake = link.instrument.Connect();
            return outcome;
        },
        [this, generation](ConnectOutcome outcome) {
            if (generation != generation_.load()) return;
            reconnectOut_ = false;
            if (outcome.port.opened) {
                lostName_.clear();
                lostPath_.clear();
                return;
            }
            // There but not usable yet (held by another program, still settling): try again later,
            // not on every look.
            nextReconnectMs_ = NowMs() + kRecoveryEveryMs;
            if (state_ == LinkState::kReconnecting) setState(LinkState::kDisconnected);
        });
}

// The port is open and the instrument stopped answering (switched off to save its battery, a
// loose cable): the handshake alone, once the line has been left alone for a while, and never
// more often than every kRecoveryEveryMs. Its failures say nothing new on the status line. A
// reply refused for its header, length or checksum came from an instrument that is there: that
// stays on the status line, red, until the operator's next command succeeds.
void Link::recover() {
    if (recoveryOut_ || session_.pendingJobs() > 0) return;
    const int64_t now = NowMs();
    if (now - noAnswerSinceMs_ < kRecoveryEveryMs || now - lastRecoveryAskedMs_ < kRecoveryEveryMs)
        return;
    lastRecoveryAskedMs_ = now;
    recoveryOut_ = true;
    session_.runForLink<int>(
        [this](InstrumentLink& link) {
            if (link.port.Opened == 0 || lastOutcome_ != Outcome::kUnanswered) return 0;
            const int64_t now = NowMs();
            if (now - lastFailureMs_ < kRecoveryEveryMs || now - lastRecoveryMs_ < kRecoveryEveryMs)
                return 0;
            // Paced from when the handshake goes out: the wait for a quiet line before it varies.
            if (link.instrument.DrainPending() < 0) return 0;
            lastRecoveryMs_ = NowMs();
            quietFailures_ = true;
            const int answered = link.instrument.Connect();
            quietFailures_ = false;
            return answered;
        },
        [this](int answered) {
            recoveryOut_ = false;
            // Not sent (the worker found it too early): look again at the next tick.
            if (answered == 0) lastRecoveryAskedMs_ = 0;
            if (answered > 0) emit recovered();
        });
}
