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

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "device/instrument.h"
#include "device/serial_port.h"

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
};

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
    const PortState& portState() const { return portState_; }

    // Jobs asked and not yet answered (as the UI thread sees it).
    int pendingJobs() const { return pending_; }

  signals:
    // The protocol object's report of each exchange: the status line's caption and whether the
    // exchange succeeded (its colour).
    void statusChanged(const QString& text, bool success);
    // Every job asked before has been answered.
    void idle();

  private:
    friend struct InstrumentLink;
    using Job = std::function<void(InstrumentLink&)>;
    void enqueue(Job job);
    void workerLoop();
    void jobAnswered();

    SerialPort port_;
    Instrument instrument_;
    PortState portState_;
    int pending_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::thread worker_;
};
