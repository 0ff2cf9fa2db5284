#pragma once
// The instrument session: runs every exchange on one worker thread, strictly one job after
// another in the order asked, over the link (session/link.h), which owns the port and the
// protocol object. A job is one command or a short sequence that must run back to back (a
// read-back with its pauses, a retrieval's page loop). A job may carry a gate, which the worker
// judges just before the job's first byte: a job whose gate is shut is skipped and reports only
// that. What a job reports on the status line reaches the UI by the signal statusChanged; its
// result reaches the receiver's thread afterwards, queued, so the status caption is always set
// before the result is shown. The UI thread never waits on the port.
//
//   session->run<int>([](InstrumentLink& link) { return link.instrument.Connect(); },
//                     this, [this](int result) { ... });

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "device/instrument.h"
#include "device/serial_port.h"
#include "platform/worker.h"
#include "session/link.h"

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

class InstrumentSession : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBaudRate = Link::kBaudRate;

    // `tracePath`: where every exchange, open and close is written (appended); "" for none.
    explicit InstrumentSession(const QString& tracePath = {}, QObject* parent = nullptr);
    // Drops the jobs not begun, ends the one in flight at its next wait and joins the worker.
    ~InstrumentSession() override;

    // false when a trace was asked for and its file could not be opened (errno kept in
    // traceError()).
    bool tracing() const { return tracing_; }
    int traceError() const { return traceError_; }

    // `done` runs on `receiver`'s thread with the job's result, unless the receiver is gone.
    // With a gate other than kAlways, the job runs only if the gate is open when its turn comes;
    // otherwise `skipped` runs there instead (and `done` does not).
    template <class Result>
    void run(std::function<Result(InstrumentLink&)> job, QObject* receiver,
             std::function<void(Result)> done, Gate gate = Gate::kAlways,
             std::function<void()> skipped = {}) {
        QPointer<QObject> target(receiver);
        Job queued;
        queued.gate = gate;
        queued.run = [job = std::move(job), target, done = std::move(done)](InstrumentLink& link) {
            Result result = job(link);
            if (done) link.post(target, [done, result] { done(result); });
        };
        if (skipped)
            queued.skip = [target, skipped = std::move(skipped)](InstrumentLink& link) {
                link.post(target, skipped);
            };
        enqueue(std::move(queued));
    }

    // The operator's opens (the link's open and connect): see session/link.h.
    void openPort(const QByteArray& name, QObject* receiver, std::function<void(PortState)> done) {
        link_->open(name, receiver, std::move(done));
    }
    void connectPort(const QByteArray& name, QObject* receiver,
                     std::function<void(ConnectOutcome)> done) {
        link_->connect(name, receiver, std::move(done));
    }

    // The one connection state.
    Link& link() { return *link_; }
    const Link& link() const { return *link_; }
    LinkState linkState() const { return link_->state(); }
    const PortState& portState() const { return link_->portState(); }

    // Jobs asked and not yet answered (as the UI thread sees it). The link's own jobs (a look at
    // the port, the reconnect, the recovery's handshake) are not counted: nobody waits for them.
    int pendingJobs() const { return pending_; }

  signals:
    // The protocol object's report of each exchange: the status line's caption, whether the
    // exchange succeeded (its colour) and what became of it. Emitted on the worker as the exchange
    // ends (a direct connection runs before the next exchange); the window shows Link::statusShown,
    // which comes with the link's state.
    void statusChanged(const QString& text, bool success, ExchangeOutcome outcome);
    // Every job asked before has been answered.
    void idle();
    // The link changed: `name` is the port name in use, `device` what it resolves to.
    void linkChanged(LinkState state, const QByteArray& name, const QString& device);

  private:
    friend struct InstrumentLink;
    friend class Link;
    struct Job {
        Gate gate = Gate::kAlways;
        std::function<void(InstrumentLink&)> run;
        std::function<void(InstrumentLink&)> skip;
        bool counted = true;
    };
    void enqueue(Job job);
    // The link's own jobs: run in turn like any other, not counted in pendingJobs().
    template <class Result>
    void runForLink(std::function<Result(InstrumentLink&)> job, std::function<void(Result)> done) {
        Job queued;
        queued.counted = false;
        queued.run = [job = std::move(job), done = std::move(done), this](InstrumentLink& link) {
            Result result = job(link);
            if (done) post(this, [done, result] { done(result); });
        };
        enqueue(std::move(queued));
    }
    // On the worker: the protocol object's report of an exchange, emitted from there so that the
    // caption reaches the UI queued in order with everything else the job posts.
    void reportStatus(const QString& text, ExchangeOutcome outcome) {
        emit statusChanged(text, Answered(outcome), outcome);
    }
    void runJob(const Job& job);
    void jobAnswered();
    // Runs `fn` on the UI thread unless `target` is gone: every hand-over from the worker.
    void post(QPointer<QObject> target, std::function<void()> fn);

    std::unique_ptr<Link> link_;
    bool tracing_ = false;
    int traceError_ = 0;
    int pending_ = 0;

    platform::Worker worker_;
};
