/*
 * Carries calls from any thread to the application object's thread through one process-wide queue.
 * Post appends a call and, unless a drain is already on its way, posts one event whose Drain takes
 * the whole queue and runs it in order. Run builds on Post and sleeps until the call has woken its
 * waiter. Wait, on the GUI thread, registers its waiter with the queue and drains it itself, so a
 * worker blocked in Run gets its call served meanwhile.
 */
#include "runtime/main_thread.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// The calls queued for the GUI thread, and the GUI-thread waits to wake when one arrives.
struct TMainQueue {
    std::mutex lock;
    std::deque<std::function<void()>> calls;
    bool drainPosted = false;
    QCoreApplication *drainApp = nullptr;  // a drain posted to an application that went away never comes
    std::vector<std::shared_ptr<TClockWaiter>> waiters;
};

TMainQueue &Queue()
{
    static TMainQueue *queue = new TMainQueue;  // outlives the application object and static users
    return *queue;
}

void RunCall(const std::function<void()> &call)
{
    // An exception must neither cost the rest of the batch its turn nor escape into Qt's event
    // loop.
    try {
        call();
    } catch (const std::exception &e) {
        TLog::Error(QStringLiteral("Workers"), QStringLiteral("GUI-thread call failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        TLog::Error(QStringLiteral("Workers"), QStringLiteral("GUI-thread call failed with an unknown exception"));
    }
}

void Drain(bool fromEvent)
{
    std::deque<std::function<void()>> calls;
    {
        TMainQueue &queue = Queue();
        std::lock_guard lock(queue.lock);
        // Only the event clears the flag: after ProcessPending the posted event is still to come
        // and will collect later calls.
        if (fromEvent)
            queue.drainPosted = false;
        // The calls run from this private batch without the lock, so they may call Post
        // themselves.
        calls.swap(queue.calls);
    }
    for (const auto &call : calls)
        RunCall(call);
}

} // namespace

bool TMainThread::Exists()
{
    return QCoreApplication::instance() != nullptr;
}

bool TMainThread::IsCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TMainThread::Post(std::function<void()> proc)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        RunCall(proc);
        return;
    }
    TMainQueue &queue = Queue();
    bool postDrain = false;
    std::vector<std::shared_ptr<TClockWaiter>> waiters;
    {
        std::lock_guard lock(queue.lock);
        queue.calls.push_back(std::move(proc));
        postDrain = !queue.drainPosted || queue.drainApp != app;
        queue.drainPosted = true;
        queue.drainApp = app;
        // Copied so that the waiters are woken outside the lock.
        waiters = queue.waiters;
    }
    if (postDrain)
        QMetaObject::invokeMethod(app, [] { Drain(true); }, Qt::QueuedConnection);
    for (const auto &waiter : waiters)
        waiter->Wake();
}

void TMainThread::Run(const std::function<void()> &proc)
{
    if (IsCurrent()) {
        proc();
        return;
    }
    struct TState {
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    // Shared with the queued call, which still touches the waiter after setting done, when Run may
    // already have returned.
    auto state = std::make_shared<TState>();
    auto waiter = std::make_shared<TClockWaiter>();
    Post([state, waiter, proc] {
        try {
            proc();
        } catch (...) {
            state->error = std::current_exception();
        }
        // Set last, so that whoever sees done also sees error.
        state->done.store(true);
        waiter->Wake();
    });
    waiter->WaitUntil(-1, [&] { return state->done.load(); });
    if (state->error)
        std::rethrow_exception(state->error);
}

void TMainThread::ProcessPending()
{
    if (!Exists() || !IsCurrent())
        return;
    Drain(false);
}

bool TMainThread::HasPending()
{
    TMainQueue &queue = Queue();
    std::lock_guard lock(queue.lock);
    return !queue.calls.empty();
}

bool TMainThread::Wait(const std::shared_ptr<TClockWaiter> &waiter, qint64 deadlineTicks,
                       const std::function<bool()> &ready)
{
    if (!Exists() || !IsCurrent())
        return waiter->WaitUntil(deadlineTicks, ready);

    TMainQueue &queue = Queue();
    {
        std::lock_guard lock(queue.lock);
        // Registered before the first drain, so no call posted from here on goes unnoticed.
        queue.waiters.push_back(waiter);
    }
    bool result = false;
    while (true) {
        ProcessPending();
        // Tested before the deadline, so a result that arrives just in time still counts.
        if (ready()) {
            result = true;
            break;
        }
        // A negative deadline means none.
        if (deadlineTicks >= 0 && TClock::Current().Ticks() >= deadlineTicks)
            break;
        waiter->WaitUntil(deadlineTicks, [&] { return ready() || HasPending(); });
    }
    {
        std::lock_guard lock(queue.lock);
        std::erase(queue.waiters, waiter);
    }
    return result;
}
