#pragma once
// The instrument session: owns the serial port and the protocol object and runs every exchange
// on one worker thread, strictly one job after another in the order asked. A job is one command
// or a short sequence that must run back to back (a read-back with its pauses, a retrieval's
// page loop). What a job reports on the status line reaches the UI by the queued signal
// statusChanged; its result reaches the receiver's thread afterwards, also queued, so the status
// caption is always set before the result is shown. The UI thread never waits on the port.
//
//   session->run<int>([](InstrumentLink& link) { return link.instrument.Connect(); },
//                     this, [this](int result) { ... });

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device/instrument.h"
#include "device/serial_port.h"
#include "device/serial_trace.h"

class InstrumentSession;

// What a job works with, on the worker thread only.
struct InstrumentLink {
    SerialPort& port;
    Instrument& instrument;
    InstrumentSession& session;
    // Sleeps between the steps of a job; false when the session is closing.
    bool Pause(int ms) { return port.Pause(ms); }
    // Runs `fn` on the UI thread, in order with the status reports, unless `target` is gone by
    // then: how a long job shows its progress.
    void post(QPointer<QObject> target, std::function<void()> fn);
};

// The port as the UI last learned it from an open or a close.
struct PortState {
    bool opened = false;
    int lastOpenError = 0;  // errno of the last failed open, 0 after a good one
    QByteArray deviceName;  // the name the last open tried
    QString device;         // the device that name resolved to ("" when none)
    quint64 deviceId = 0;   // st_rdev of the open port, to notice a node that is another now
};

// An open followed by the handshake.
struct ConnectOutcome {
    PortState port;
    int handshake = -1;  // Connect()'s result; -1 also when the port did not open
    // When the port opened but the instrument did not answer: the other programs that have the
    // same device open and may be taking its replies ("ModemManager (pid 812)"), or "".
    QString otherHolders;
};

// The link as the operator should see it: the port open, gone (an adapter pulled out, waiting
// for it to come back), or being opened again.
enum class LinkState { kConnected, kDisconnected, kReconnecting };

class InstrumentSession : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBaudRate = 9600;

    explicit InstrumentSession(QObject* parent = nullptr);
    // Drops the jobs not begun, ends the one in flight at its next wait and joins the worker.
    ~InstrumentSession() override;

    // `done` runs on `receiver`'s thread with the job's result, unless the receiver is gone.
    template <class Result>
    void run(std::function<Result(InstrumentLink&)> job, QObject* receiver,
             std::function<void(Result)> done) {
        QPointer<QObject> target(receiver);
        enqueue([job = std::move(job), target, done = std::move(done)](InstrumentLink& link) {
            Result result = job(link);
            if (done) link.post(target, [done, result] { done(result); });
        });
    }

    // Closes the port and opens `name` (empty: nothing to open, the open fails), discarding
    // pending input. The state is known to portState() before `done` runs.
    void openPort(const QByteArray& name, QObject* receiver, std::function<void(PortState)> done);
    // openPort and the handshake as one job, so nothing reaches the fresh port before it.
    void connectPort(const QByteArray& name, QObject* receiver,
                     std::function<void(ConnectOutcome)> done);
    const PortState& portState() const { return portState_; }
    LinkState linkState() const { return linkState_; }

    // Writes every exchange, open and close to `path` (appended) from now on. false, with
    // errno, when it cannot be opened. Call before the first job.
    bool traceTo(const QString& path);

    // Jobs asked and not yet answered (as the UI thread sees it).
    int pendingJobs() const { return pending_; }

  signals:
    // The protocol object's report of each exchange: the status line's caption and whether the
    // exchange succeeded (its colour).
    void statusChanged(const QString& text, bool success);
    // Every job asked before has been answered.
    void idle();
    // The link changed: `name` is the port name in use, `device` what it resolves to.
    void linkChanged(LinkState state, const QByteArray& name, const QString& device);

  private:
    friend struct InstrumentLink;
    using Job = std::function<void(InstrumentLink&)>;
    void enqueue(Job job);
    void workerLoop();
    void jobAnswered();
    // On the worker after every job: a port whose device went away is closed.
    void checkLink(InstrumentLink& link);
    void portLost(const PortState& state);
    void watchForDevice();
    void setLinkState(LinkState state);
    void updatePortState(const PortState& state);

    // Before the port, whose close at the end still writes to it.
    std::unique_ptr<SerialTrace> trace_;
    SerialPort port_;
    Instrument instrument_;
    PortState portState_;
    LinkState linkState_ = LinkState::kDisconnected;
    QByteArray lostName_;  // the port to reopen once its device is back
    bool linkCheckOut_ = false;
    // Every quarter second: while connected, whether the port's node is still the open device
    // (an idle port is not read, so a pulled adapter would go unseen); while lost, whether it is
    // back.
    QTimer* deviceWatch_;
    int pending_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::thread worker_;
};
