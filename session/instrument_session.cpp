#include "session/instrument_session.h"

#include <cerrno>

InstrumentSession::InstrumentSession(const QString& tracePath, QObject* parent)
    : QObject(parent), link_(std::make_unique<Link>(*this)) {
    connect(link_.get(), &Link::changed, this, &InstrumentSession::linkChanged);
    // Before the worker exists: nothing else touches the port yet.
    if (!tracePath.isEmpty()) {
        tracing_ = link_->traceTo(tracePath);
        if (!tracing_) traceError_ = errno;
    }
}

InstrumentSession::~InstrumentSession() {
    worker_.Stop();
    link_->port().Interrupt();
    worker_.Join();
}

// Posted to the session, which outlives the worker: the target is checked on the UI thread,
// where it is deleted, never on the worker.
void InstrumentSession::post(QPointer<QObject> target, std::function<void()> fn) {
    platform::Worker::Post(this, [target, fn = std::move(fn)] {
        if (target) fn();
    });
}

void InstrumentLink::post(QPointer<QObject> target, std::function<void()> fn) {
    session.post(std::move(target), std::move(fn));
}

void InstrumentSession::enqueue(Job job) {
    if (job.counted) ++pending_;
    worker_.Run([this, job = std::move(job)] { runJob(job); });
}

void InstrumentSession::jobAnswered() {
    if (--pending_ == 0) emit idle();
}

void InstrumentSession::runJob(const Job& job) {
    InstrumentLink link{link_->port(), link_->instrument(), *this};
    if (link_->admits(job.gate)) {
        job.run(link);
        link_->afterJob(link);
    } else if (job.skip) {
        job.skip(link);
    }
    // Counted down once the job's own answer has been delivered on the UI thread.
    if (job.counted) post(this, [this] { jobAnswered(); });
}
