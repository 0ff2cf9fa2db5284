#include "session/instrument_session.h"

#include <sys/stat.h>

#include <QFile>

#include <cerrno>
#include <cstdio>

#include "device/port_holders.h"
#include "device/port_names.h"
#include "session/tsan_annotations.h"

namespace {

constexpr int kDeviceWatchMs = 250;

QString DeviceFor(const QByteArray& name) {
    return name.isEmpty() ? QString() : QString::fromStdString(ports::Resolve(name.toStdString()));
}

// st_rdev of the node `name` leads to, 0 when it leads nowhere.
quint64 NodeId(const QByteArray& name) {
    const QString device = DeviceFor(name);
    struct stat st {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &st) != 0) return 0;
    return static_cast<quint64>(st.st_rdev);
}

PortState Reopen(InstrumentLink& link, const QByteArray& name) {
    link.port.Close();
    PortState state;
    state.deviceName = name;
    state.device = DeviceFor(name);
    state.opened =
        link.port.Open(name.constData(), InstrumentSession::kBaudRate, SerialPort::kPurgeInput) > 0;
    state.lastOpenError = link.port.LastOpenError;
    struct stat st {};
    if (state.opened && fstat(link.port.Handle, &st) == 0)
        state.deviceId = static_cast<quint64>(st.st_rdev);
    if (state.opened) link.instrument.SetPort(&link.port);
    return state;
}

}  // namespace

InstrumentSession::InstrumentSession(QObject* parent)
    : QObject(parent), deviceWatch_(new QTimer(this)) {
    deviceWatch_->setInterval(kDeviceWatchMs);
    connect(deviceWatch_, &QTimer::timeout, this, &InstrumentSession::watchForDevice);
    deviceWatch_->start();
    instrument_.SetStatusCallback([this](const std::string& text, bool success) {
        emit statusChanged(QString::fromStdString(text), success);
    });
    worker_ = std::thread([this] { workerLoop(); });
}

InstrumentSession::~InstrumentSession() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        jobs_.clear();
    }
    port_.Interrupt();
    wake_.notify_all();
    worker_.join();
}

// Posted to the session, which outlives the worker: the target is checked on the UI thread,
// where it is deleted, never on the worker.
void InstrumentLink::post(QPointer<QObject> target, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        &session,
        [target, fn = std::move(fn), KELTAVO_TSAN_HAND_OFF] {
            KELTAVO_TSAN_ARRIVED;
            if (target) fn();
        },
        Qt::QueuedConnection);
}

void InstrumentSession::enqueue(Job job) {
    ++pending_;
    // Counted down on the UI thread once the job's own answer has been delivered there.
    Job counted = [this, job = std::move(job)](InstrumentLink& link) {
        job(link);
        link.post(this, [this] { jobAnswered(); });
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(counted));
    }
    wake_.notify_one();
}

void InstrumentSession::jobAnswered() {
    if (--pending_ == 0) emit idle();
}

void InstrumentSession::workerLoop() {
    InstrumentLink link{port_, instrument_, *this};
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (closing_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(link);
        checkLink(link);
    }
}

bool InstrumentSession::traceTo(const QString& path) {
    auto trace = std::make_unique<SerialTrace>();
    if (trace->Open(QFile::encodeName(path).constData()) < 0) return false;
    trace_ = std::move(trace);
    port_.SetTrace(trace_.get());
    return true;
}

void InstrumentSession::checkLink(InstrumentLink& link) {
    if (!link.port.Lost()) return;
    PortState state;
    state.deviceName = QByteArray(link.port.DeviceName);
    state.device = DeviceFor(state.deviceName);
    state.lastOpenError = ENODEV;
    link.port.Close();
    link.post(this, [this, state] { portLost(state); });
}

void InstrumentSession::updatePortState(const PortState& state) {
    portState_ = state;
    setLinkState(state.opened ? LinkState::kConnected : LinkState::kDisconnected);
}

void InstrumentSession::setLinkState(LinkState state) {
    linkState_ = state;
    emit linkChanged(state, portState_.deviceName, portState_.device);
}

// Shown as disconnected; once the device is there again it is opened and greeted on its own.
void InstrumentSession::portLost(const PortState& state) {
    portState_ = state;
    lostName_ = state.deviceName;
    setLinkState(LinkState::kDisconnected);
    std::fprintf(stderr, "keltavo: %s (%s) went away; waiting for it to come back\n",
                 state.deviceName.constData(), state.device.toLocal8Bit().constData());
}

void InstrumentSession::watchForDevice() {
    if (linkState_ == LinkState::kConnected) {
        // The worker looks at the port itself after any job; an empty one is enough.
        if (linkCheckOut_ || NodeId(portState_.deviceName) == portState_.deviceId) return;
        linkCheckOut_ = true;
        run<int>([](InstrumentLink&) { return 0; }, this, [this](int) { linkCheckOut_ = false; });
        return;
    }
    if (lostName_.isEmpty() || linkState_ == LinkState::kReconnecting) return;
    if (NodeId(lostName_) == 0) return;
    setLinkState(LinkState::kReconnecting);
    const QByteArray name = lostName_;
    connectPort(name, this, [this](const ConnectOutcome& outcome) {
        // Not there after all (or not yet usable): keep looking.
        if (!outcome.port.opened) lostName_ = outcome.port.deviceName;
    });
}

void InstrumentSession::openPort(const QByteArray& name, QObject* receiver,
                                 std::function<void(PortState)> done) {
    QPointer<QObject> target(receiver);
    run<PortState>([name](InstrumentLink& link) { return Reopen(link, name); }, this,
                   [this, target, done = std::move(done)](PortState state) {
                       lostName_.clear();
                       updatePortState(state);
                       if (target && done) done(state);
                   });
}

void InstrumentSession::connectPort(const QByteArray& name, QObject* receiver,
                                    std::function<void(ConnectOutcome)> done) {
    QPointer<QObject> target(receiver);
    run<ConnectOutcome>(
        [name](InstrumentLink& link) {
            ConnectOutcome outcome;
            outcome.port = Reopen(link, name);
            if (!outcome.port.opened) return outcome;
            outcome.handshake = link.instrument.Connect();
            if (outcome.handshake < 0 && !link.port.Lost() && !link.port.Interrupted()) {
                const std::string holders = ports::DescribeHolders(
                    ports::ListPortHolders(outcome.port.device.toStdString()));
                outcome.otherHolders = QString::fromStdString(holders);
            }
            return outcome;
        },
        this,
        [this, target, done = std::move(done)](ConnectOutcome outcome) {
            // Whatever was waited for, the port asked for now is the one in use.
            lostName_.clear();
            updatePortState(outcome.port);
            if (!outcome.otherHolders.isEmpty())
                std::fprintf(stderr,
                             "keltavo: %s opened but the instrument did not answer; %s "
                             "also has it open\n",
                             outcome.port.device.toLocal8Bit().constData(),
                             outcome.otherHolders.toLocal8Bit().constData());
            if (target && done) done(outcome);
        });
}
