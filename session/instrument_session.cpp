#include "session/instrument_session.h"

InstrumentSession::InstrumentSession(QObject* parent) : QObject(parent) {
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
        [target, fn = std::move(fn)] {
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
    }
}

void InstrumentSession::openPort(const QByteArray& name, QObject* receiver,
                                 std::function<void(PortState)> done) {
    QPointer<QObject> target(receiver);
    run<PortState>(
        [name](InstrumentLink& link) {
            link.port.Close();
            PortState state;
            state.deviceName = name;
            state.opened = link.port.Open(name.constData(), kBaudRate, SerialPort::kPurgeInput) > 0;
            state.lastOpenError = link.port.LastOpenError;
            if (state.opened) link.instrument.SetPort(&link.port);
            return state;
        },
        this,
        [this, target, done = std::move(done)](PortState state) {
            portState_ = state;
            if (target && done) done(state);
        });
}
