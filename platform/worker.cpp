#include "platform/worker.h"

namespace platform {

Worker::~Worker() {
    Stop();
    Join();
}

void Worker::Run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || joining_) return;
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    }
    wake_.notify_one();
}

void Worker::Stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    // What the dropped jobs hold is let go of here, outside the lock: it may take a while.
}

void Worker::Join() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        joining_ = true;
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

void Worker::Serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || joining_ || !jobs_.empty(); });
            if (stopping_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace platform
