/*
 * Lets a test wait for work on other threads, either by polling a condition while running the
 * calling thread's queued work, or by blocking until a marker job has gone through a worker pool.
 */
#include "support/wait_until.h"

#include "runtime/main_thread.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

bool WaitUntil(const std::function<bool()> &ready, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        // The condition is tested before the time, so one that already holds succeeds even with a
        // timeout of 0.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        TMainThread::ProcessPending();
        QThread::msleep(1);
    }
    return true;
}

bool SettleWorkers(TWorkers &pool)
{
    // Shared with the job, which may outlive a wait that gave up.
    struct TState {
        std::mutex lock;
        std::condition_variable ran;
        bool done = false;
    };
    auto state = std::make_shared<TState>();
    pool.Delay([state](TJob &) {
        std::lock_guard guard(state->lock);
        state->done = true;
        state->ran.notify_all();
    }, 0);
    std::unique_lock guard(state->lock);
    // The predicate is checked before sleeping, so a job that finished before this wait is not
    // missed.
    return state->ran.wait_for(guard, std::chrono::seconds(10), [&] { return state->done; });
}
