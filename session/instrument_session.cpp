#include "session/instrument_session.h"

#include <cerrno>

#include "session/queued_call.h"

InstrumentSession::InstrumentSession(const QString& tracePath, QObject* parent)
    : QObject(parent), link_(std::make_unique<Link>(*this)) {
    connect(link_.get(), &Link::changed, this, &InstrumentSession::linkChanged);
    // Before the worker exists: nothing else touches the port yet.
    if (!tracePath.isEmpty()) {
        tracing_ = link_->traceTo(tracePath);
        if (!tracing_) traceError_ = errno;
    }
    worker_ = std::thread([this] { workerLoop(); });
}

InstrumentSession::~InstrumentSession() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        jobs_.clear();
    }
    link_->port().Interrupt();
    wake_.notify_all();
    worker_.join();
}

// Posted to the session, which outlives the worker: the target is checked on the UI thread,
// where it is deleted, never on the worker.
void InstrumentSession::post(QPointer<QObject> target, std::function<void()> fn) {
    PostQueued(this, [target, fn = std::move(fn)] {
        if (target) fn();
    });
}

void InstrumentLink::post(QPointer<QObject> target, std::function<void()> fn) {
    session.post(std::move(target), std::move(fn));
}

void InstrumentSession::enqueue(Job job) {
    if (job.counted) ++pending_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void InstrumentSession::jobAnswered() {
    if (--pending_ == 0) emit idle();
}

void InstrumentSession::workerLoop() {
    InstrumentLink link{link_->port(), link_->instrument(), *this};
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (closing_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (link_->admits(job.gate)) {
            job.run(link);
            link_->afterJob(link);
        } else if (job.skip) {
            job.skip(link);
        }
        // Counted down once the job's own answer has been delivered on the UI thread.
        if (job.counted) post(this, [this] { jobAnswered(); });
    }
}
