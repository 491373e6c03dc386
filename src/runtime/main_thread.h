// main_thread.h — handing work to the GUI thread (the application object's thread) from any thread,
// as a queued call or as a call the caller waits for.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class TClockWaiter;

class TMainThread {
public:
    // True on the application object's thread; without an application object every thread counts.
    static bool IsCurrent();
    // True when an application object exists to own a GUI thread.
    static bool Exists();

    // Queues proc to run on the GUI thread from its event loop (or from a pool wait there). Calls run in
    // the order they were queued. Without an application object proc runs at once on the calling thread.
    static void Post(std::function<void()> proc);
    // Runs proc on the GUI thread and returns when it has run; an exception it throws is rethrown here.
    // On the GUI thread itself proc runs at once.
    static void Run(const std::function<void()> &proc);

    // Runs the calls queued so far (the GUI thread only; elsewhere it does nothing). Waits on the GUI
    // thread call it, so a worker that waits for a GUI call never deadlocks against them.
    static void ProcessPending();
    static bool HasPending();

    // Waits as TClockWaiter::WaitUntil does; on the GUI thread it runs queued calls meanwhile (the
    // waiter is then woken by Post as well).
    static bool Wait(const std::shared_ptr<TClockWaiter> &waiter, qint64 deadlineTicks,
                     const std::function<bool()> &ready);
};

// The helpers other units use to hand a result to the GUI thread.
inline void RunInMainThread(std::function<void()> proc) { TMainThread::Post(std::move(proc)); }
inline void RunInMainThreadAndWait(const std::function<void()> &proc) { TMainThread::Run(proc); }
inline bool IsMainThread() { return TMainThread::IsCurrent(); }
