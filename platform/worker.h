#pragma once
// A thread of its own that runs jobs one after another, in the order they were queued, and the
// one way a job hands its result back to an object on that object's thread. Every background job
// of the program and the command line runs on one of these; a loop that lasts (a commit loop, a
// sync loop) is a job that runs until its owner tells it to end.
//
//   worker_.Run([this] {
//       std::vector<Row> rows = Read();
//       platform::Worker::Post(this, [this, rows] { Show(rows); });
//   });
//
// Qt is not built with ThreadSanitizer, so the order its event queue gives a closure posted from
// here to another thread is invisible to it, and every such closure would look like a race. Post
// states that order: a release once the closure is in Qt's hands, an acquire as it starts.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KELTAVO_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELTAVO_TSAN_ENABLED 1
#endif
#endif

#ifdef KELTAVO_TSAN_ENABLED
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

namespace worker_detail {

// Qt moves a posted closure into storage of its own inside QMetaObject::invokeMethod, after the
// last line the caller controls, so a release written before that call does not cover the move.
// The hand-off is a capture of its own instead, listed last so that it is moved after every other
// one: it releases wherever it is moved or copied to, and Arrived() acquires at that address.
class HandOff {
  public:
    HandOff() noexcept { Release(); }
    HandOff(const HandOff&) noexcept { Release(); }
    HandOff(HandOff&&) noexcept { Release(); }
    HandOff& operator=(const HandOff&) noexcept {
        Release();
        return *this;
    }
    HandOff& operator=(HandOff&&) noexcept {
        Release();
        return *this;
    }
    void Arrived() const noexcept {
#ifdef KELTAVO_TSAN_ENABLED
        __tsan_acquire(const_cast<HandOff*>(this));
#endif
    }

  private:
    void Release() noexcept {
#ifdef KELTAVO_TSAN_ENABLED
        __tsan_release(this);
#endif
    }
};

}  // namespace worker_detail

class Worker {
  public:
    Worker() = default;
    // Stop(), then Join(): the job under way is finished, the ones not begun are dropped.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `job` behind the ones before it; the thread starts with the first. Dropped once
    // Stop() or Join() has been called.
    void Run(std::function<void()> job);
    // No job begins any more, and the ones not begun are dropped (here, on the caller's thread).
    // The job under way runs on: a long one is ended by its owner's own signal.
    void Stop();
    // Runs what is still queued (nothing after Stop()), then ends the thread and waits for it.
    // Never from a job of this worker.
    void Join();

    // Runs `fn` on `target`'s thread, queued behind what is already posted there. It is dropped,
    // never run, when `target` is deleted first. `target` must be alive as this is called: the
    // target owns the worker and joins it before it goes, or outlives it.
    template <class Fn>
    static void Post(QObject* target, Fn fn) {
        QMetaObject::invokeMethod(
            target,
            [guard = QPointer<QObject>(target), fn = std::move(fn),
             handOff = worker_detail::HandOff()]() mutable {
                handOff.Arrived();
                if (guard) fn();
            },
            Qt::QueuedConnection);
    }

  private:
    void Serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool joining_ = false;
    std::thread thread_;
};

}  // namespace platform
