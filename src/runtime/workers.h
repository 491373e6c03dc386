// workers.h — the process-wide worker pool: jobs on worker threads or the GUI thread, delayed and
// repeating jobs, job groups, and named signals ("Orders.Changed") that wake permanent subscribers.
// Delays count on the runtime clock (TClock), so a TManualClock drives them in tests. No pool lock is held
// while a handler runs; waits made on the GUI thread (Clear, Shutdown, TJobGroup::WaitFor, TJob::Sleep)
// keep running its queued calls, so a worker waiting on RunInMainThreadAndWait never deadlocks them.
#pragma once

#include "runtime/json.h"
#include "runtime/main_thread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TWorkers;
class TWorkersImpl;

// One run of a job, as its handler sees it; valid only while the handler runs.
class TJob {
public:
    // Named parameters of the signal (or of the post).
    const TJson &Params() const { return FParams; }
    // True when a signal woke this run.
    bool IsSignalWake() const { return FSignalId != 0; }
    // True once the pool asks this run to end (shutdown, owner removal, cancel).
    bool IsTerminated() const;
    int SignalId() const { return FSignalId; }
    QString SignalName() const { return FSignalName; }
    void *Owner() const { return FOwner; }
    // The handle of the post, delayed job or subscription this run belongs to.
    qint64 Handle() const { return FHandle; }
    bool IsMainThread() const { return FMainThread; }
    bool IsRepeat() const { return FRepeat; }
    // Waits ms on the runtime clock (< 0: until told to end), ending early when the run is told to end.
    // True when the whole time passed.
    bool Sleep(qint64 ms);
    // Tells this run to end (another thread may call it while the handler runs); wakes its Sleep.
    void Terminate();

private:
    friend class TWorkers;
    friend class TWorkersImpl;
    TWorkersImpl *FPool = nullptr;
    void *FRun = nullptr;
    TJson FParams;
    int FSignalId = 0;
    QString FSignalName;
    void *FOwner = nullptr;
    qint64 FHandle = 0;
    bool FMainThread = false;
    bool FRepeat = false;
    const std::atomic<bool> *FTerminated = nullptr;
    const std::atomic<bool> *FPoolEnding = nullptr;
};

using TJobProc = std::function<void(TJob &job)>;

class TWorkers {
public:
    static constexpr int MaxWorkerLimit = 100;

    // The process-wide pool.
    static TWorkers &Instance();

    // A pool of its own (tests); the destructor shuts it down.
    explicit TWorkers(int maxWorkers = MaxWorkerLimit);
    ~TWorkers();
    TWorkers(const TWorkers &) = delete;
    TWorkers &operator=(const TWorkers &) = delete;

    // Runs proc once, as soon as a worker (or the GUI thread) is free. Returns the job's handle, 0 when the
    // pool is shutting down.
    qint64 Post(TJobProc proc, void *owner = nullptr, bool runInMainThread = false, const TJson &params = TJson());
    // Runs proc after delayMs on the runtime clock; with repeat, again every delayMs (at least 1 ms) until
    // cancelled. A repeat tick is dropped while the previous tick's run still waits to start.
    qint64 Delay(TJobProc proc, qint64 delayMs, void *owner = nullptr, bool runInMainThread = false, bool repeat = false);
    // Cancels one delayed/repeating job, one subscription or one posted job not yet started; a run of it
    // in progress is told to end. False when the handle names nothing live.
    bool ClearJob(qint64 handle);
    // The same, waiting for a run in progress to end (never for a run on the calling thread).
    bool ClearJob(qint64 handle, bool waitRunning);
    // Removes every job of owner (posts, delays, subscriptions), tells its running runs to end and, with
    // waitRunning, waits for them (except a run on the calling thread).
    void Clear(void *owner, bool waitRunning = true);

    // Idempotent: the same name always gives the same id (ids start at 1).
    int RegisterSignal(const QString &name);
    // 0 when the name was never registered.
    int SignalId(const QString &name) const;
    // Empty for an unknown id.
    QString SignalName(int signalId) const;
    // Permanent subscription: proc runs once per raise of the signal until cancelled by ClearJob(handle)
    // or Clear(owner). Returns the subscription's handle.
    qint64 Wait(const QString &signalName, TJobProc proc, void *owner = nullptr, bool runInMainThread = false);
    // Every subscriber runs once per raise, with params as the run's Params().
    void Signal(const QString &name, const TJson &params = TJson());
    void Signal(int signalId, const TJson &params = TJson());

    // Clears every pending job, delay and subscription, tells running runs to end and waits for them.
    // The pool can be used again afterwards.
    void Shutdown();
    bool IsShuttingDown() const;

    // At most MaxWorkerLimit; raising it takes effect at once.
    void SetMaxWorkers(int count);
    int MaxWorkers() const;
    // Runs in progress (worker and GUI thread) and runs waiting to start.
    int RunningCount() const;
    int PendingCount() const;

    using TImpl = TWorkersImpl;

private:
    friend class TJob;
    friend class TJobGroup;
    std::shared_ptr<TImpl> FImpl;
};

inline TWorkers &Workers() { return TWorkers::Instance(); }

// A set of jobs run together with at most a given number at once, and waited for as a whole.
class TJobGroup {
public:
    explicit TJobGroup(TWorkers &workers = Workers(), void *owner = nullptr);
    // Cancels what has not started and waits for runs in progress.
    ~TJobGroup();
    TJobGroup(const TJobGroup &) = delete;
    TJobGroup &operator=(const TJobGroup &) = delete;

    // Adds a job; once the group runs it starts as soon as the parallel limit allows.
    void Add(TJobProc proc, bool runInMainThread = false, const TJson &params = TJson());
    // Starts the jobs, at most maxParallel at once (0: as many as the pool allows).
    void Run(int maxParallel = 0);
    // Waits until every added job has ended (run or cancelled); timeoutMs on the runtime clock, < 0 for
    // no limit. True when all ended.
    bool WaitFor(qint64 timeoutMs = -1);
    // Drops the jobs not started and tells running ones to end.
    void Cancel();

    int Count() const;
    int Ended() const;
    bool IsCancelled() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};
