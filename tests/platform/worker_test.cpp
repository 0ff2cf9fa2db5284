/*
 * Checks a job queue by its visible effects: the order and thread of its jobs, what joining and
 * stopping do to queued work, and how closures posted back reach the thread of a QObject. Promises
 * hold jobs at known points, and the use count of a shared_ptr captured in a closure shows whether
 * that closure still exists. Posts aimed at the test's own thread wait until it processes events,
 * so the tests pump those themselves.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker.h"

namespace {

constexpr int kWaitMs = 10000;

// Runs this thread's events until `done` or the deadline.
bool ProcessUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again after the loop, so a condition met by the last batch of events counts even when
    // the deadline has passed.
    return done();
}

// Take holds no lock, so the vectors belong to the thread the object lives on; another thread
// needs a synchronised copy.
class Target : public QObject {
  public:
    std::vector<int> seen;
    std::vector<QThread*> threads;
    void Take(int n) {
        seen.push_back(n);
        threads.push_back(QThread::currentThread());
    }
};

TEST(Worker, RunsEveryJobInTheOrderQueuedOnOneThreadOfItsOwn) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        platform::Worker worker;
        for (int i = 0; i < 50; ++i)
            worker.Run([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        // What is queued still runs: joining is not stopping.
        worker.Join();
        // A job handed over after Join must not run: its -1 would make the size 51.
        worker.Run([&] { order.push_back(-1); });
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(Worker, StopLetsTheJobUnderWayEndAndDropsTheRestAtOnce) {
    platform::Worker worker;
    std::promise<void> begun, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    worker.Run([&, released] {
        begun.set_value();
        released.wait();
        ++ran;
    });
    const auto held = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i) worker.Run([&ran, held] { ran += 10; });
    // Without this wait Stop could drop the first job too, and ran would end at 0.
    ASSERT_EQ(begun.get_future().wait_for(std::chrono::milliseconds(kWaitMs)),
              std::future_status::ready);
    EXPECT_EQ(held.use_count(), 4);

    worker.Stop();
    // The dropped jobs are let go of by the stop itself, while the first still runs.
    EXPECT_EQ(held.use_count(), 1);
    worker.Run([&ran] { ran += 100; });
    // Must come before Join, which would otherwise wait on a job that itself waits for this.
    release.set_value();
    worker.Join();
    // 1 from the held job; a dropped job would have added 10, the late one 100.
    EXPECT_EQ(ran.load(), 1);
}

TEST(Worker, APostBackArrivesOnTheTargetsThreadInOrder) {
    // A target on a thread of its own with an event loop, and one on this thread.
    QThread other;
    other.start();
    auto* far = new Target;
    far->moveToThread(&other);
    Target near;
    {
        platform::Worker worker;
        worker.Run([&] {
            for (int i = 0; i < 20; ++i) {
                platform::Worker::Post(far, [far, i] { far->Take(i); });
                platform::Worker::Post(&near, [&near, i] { near.Take(i); });
            }
        });
        worker.Join();
    }
    EXPECT_TRUE(ProcessUntil([&] { return near.seen.size() == 20; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(near.seen[static_cast<size_t>(i)], i);
    for (QThread* t : near.threads) EXPECT_EQ(t, QThread::currentThread());

    // Read on its own thread, then deleted there.
    std::vector<int> farSeen;
    std::vector<QThread*> farThreads;
    std::promise<void> read;
    // Queued behind the twenty posts, since the worker was joined before; the promise orders the
    // copying before the reads below.
    QMetaObject::invokeMethod(far, [&] {
        farSeen = far->seen;
        farThreads = far->threads;
        delete far;
        read.set_value();
    });
    ASSERT_EQ(read.get_future().wait_for(std::chrono::milliseconds(kWaitMs)),
              std::future_status::ready);
    // A QThread must not be destroyed while it runs, so its event loop is ended and the thread
    // waited for.
    other.quit();
    other.wait();
    ASSERT_EQ(farSeen.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(farSeen[static_cast<size_t>(i)], i);
    for (QThread* t : farThreads) EXPECT_EQ(t, &other);
}

TEST(Worker, APostBackToATargetDeletedBeforeItRunsIsDroppedWithWhatItHolds) {
    auto* target = new Target;
    const auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        platform::Worker worker;
        // The closure calls into the target: run after the delete it would read freed memory.
        worker.Run([&ran, target, held] {
            platform::Worker::Post(target, [&ran, target, held] {
                target->Take(1);
                ran = true;
            });
        });
        worker.Join();
    }
    EXPECT_EQ(held.use_count(), 2);  // here, and in the posted closure
    // Deleting a QObject removes the events still posted to it, and with them the closure's share
    // of held.
    delete target;
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
