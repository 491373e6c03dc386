/*
 * Runs jobs on a bounded number of worker threads or on the main thread, at once, after a delay or
 * when a signal is raised. What is handed in becomes an entry; when it is due, a run of it passes
 * from a queue to the running list and leaves that once it returns. One pool lock guards this
 * state, and work that reaches other locks is gathered under it and done by Finish after its
 * release. Job groups post through the same pool, holding jobs back to keep a parallel limit and
 * counting how many have ended.
 */
#include "runtime/workers.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

const QString WorkersLogTag = QStringLiteral("Workers");

// Handles are unique across every pool of the process, so a stale handle never names another job.
std::atomic<qint64> NextHandle{1};

enum class TEntryKind { Post, Timer, Subscription };

// What a handle names: a posted job, a delayed or repeating job, or a signal subscription.
struct TEntry {
    qint64 handle = 0;
    TEntryKind kind = TEntryKind::Post;
    // Shared by the runs of the entry: a subscription raised twice can have two workers inside
    // this same callable at once.
    TJobProc proc;
    void *owner = nullptr;
    bool mainThread = false;
    TJson params;
    // For a timer this must equal its key in FSchedule, since RemoveEntry looks the timer up by
    // it.
    qint64 due = 0;
    qint64 period = 0;
    bool repeat = false;
    int signalId = 0;
    // Cleared when the entry is taken out, so that a second removal does nothing.
    bool live = true;
    // Runs queued but not yet started. FireDue reads it to keep a repeating job from piling up in
    // the queue.
    int pendingRuns = 0;
    // Called when a run is dropped before it started (job groups count it as ended).
    std::function<void()> onDiscard;
};
using TEntryPtr = std::shared_ptr<TEntry>;

// One run of an entry: queued, then running, then gone.
struct TRun {
    TEntryPtr entry;
    TJson params;
    int signalId = 0;
    QString signalName;
    // Atomic because the job polls it without the pool lock while another thread sets it.
    std::atomic<bool> terminated{false};
    QThread *thread = nullptr;
    std::shared_ptr<TClockWaiter> sleeper;  // set while the run waits in TJob::Sleep
};
using TRunPtr = std::shared_ptr<TRun>;

// Lets no exception out, so Execute goes on to take the run off FRunning; otherwise WaitRunning
// would wait for it without end.
void RunProc(const TRunPtr &run, TJob &job)
{
    try {
        run->entry->proc(job);
    } catch (const std::exception &e) {
        TLog::Error(WorkersLogTag, QStringLiteral("job %1 failed: %2").arg(run->entry->handle).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        TLog::Error(WorkersLogTag, QStringLiteral("job %1 failed with an unknown exception").arg(run->entry->handle));
    }
}

} // namespace

class TWorkersImpl : public std::enable_shared_from_this<TWorkersImpl> {
public:
    // Work found under the lock that must be done after releasing it: starting runners, queuing GUI
    // calls, discard notices and waking waiters all reach other locks.
    struct TDeferred {
        int runners = 0;
        std::vector<TRunPtr> mainRuns;
        std::vector<std::shared_ptr<TClockWaiter>> sleepers;
        std::vector<std::function<void()>> discards;
        bool wake = false;
        bool scheduleChanged = false;
    };

    static constexpr int MaxWorkerLimit = TWorkers::MaxWorkerLimit;

    explicit TWorkersImpl(int maxWorkers) : FMaxWorkers(std::clamp(maxWorkers, 1, MaxWorkerLimit))
    {
        // The thread pool is opened to the highest limit once. The limit in force is kept by
        // FRunners against FMaxWorkers, so SetMaxWorkers need not touch the thread pool.
        FThreads.setMaxThreadCount(MaxWorkerLimit);
        FSchedulerWaiter = std::make_shared<TClockWaiter>();
        // Started in the body rather than as an initializer, because the loop uses members
        // declared after FScheduler.
        FScheduler = std::thread([this] { SchedulerLoop(); });
    }

    // The scheduler is joined before the thread pool is waited for, because its last FireDue may
    // still start a runner. Runners hold a plain pointer to this object, so they must be gone
    // before it is.
    void StopScheduler()
    {
        FStopScheduler.store(true);
        FSchedulerWaiter->Wake();
        if (FScheduler.joinable())
            FScheduler.join();
        FThreads.waitForDone();
    }

    // --- entries and runs (callers hold FLock) ---

    TEntryPtr NewEntry(TEntryKind kind, TJobProc proc, void *owner, bool mainThread)
    {
        auto entry = std::make_shared<TEntry>();
        entry->handle = NextHandle.fetch_add(1);
        entry->kind = kind;
        entry->proc = std::move(proc);
        entry->owner = owner;
        entry->mainThread = mainThread;
        return entry;
    }

    TRunPtr NewRun(const TEntryPtr &entry)
    {
        auto run = std::make_shared<TRun>();
        run->entry = entry;
        run->params = entry->params;
        return run;
    }

    // Queues a run and books a runner for it if the limit allows. A main-thread job goes to the
    // worker queue when there is no main thread object to take it.
    void Enqueue(const TRunPtr &run, TDeferred &deferred)
    {
        run->entry->pendingRuns++;
        if (run->entry->mainThread && TMainThread::Exists()) {
            FMainQueued.push_back(run);
            deferred.mainRuns.push_back(run);
            return;
        }
        FQueue.push_back(run);
        // The runner is counted here, under the lock, though its thread starts later in Finish;
        // two posts in a row therefore cannot both claim the last place. At the limit nothing is
        // started, since a busy runner looks at the queue again before it quits.
        if (FRunners < FMaxWorkers) {
            ++FRunners;
            ++deferred.runners;
        }
    }

    // Only does the bookkeeping: the caller erases the run from its queue. The notice is put off
    // because a job group's notice takes the group's lock and may post the next job to this pool.
    void Discard(const TRunPtr &run, TDeferred &deferred)
    {
        run->entry->pendingRuns--;
        if (run->entry->onDiscard)
            deferred.discards.push_back(run->entry->onDiscard);
        deferred.wake = true;
    }

    // Must happen under the same lock as taking the run off its queue, so that a clear finds the
    // run either queued or running and never in between.
    void StartRun(const TRunPtr &run)
    {
        run->entry->pendingRuns--;
        run->thread = QThread::currentThread();
        FRunning.push_back(run);
    }

    // Takes the entry out of the handle map and out of the schedule or subscriber list, so no new
    // run comes of it. Runs already queued or running are left to DiscardQueued and
    // TerminateRunning.
    void RemoveEntry(TEntryPtr entry)  // a copy: the caller may pass the map slot erased below
    {
        if (!entry->live)
            return;
        entry->live = false;
        FEntries.erase(entry->handle);
        if (entry->kind == TEntryKind::Timer) {
            auto range = FSchedule.equal_range(entry->due);
            // Several timers can share one due tick, so the right one is picked by pointer. The
            // scheduler is not woken for a removal: it wakes at the old time, finds nothing due
            // and waits for the next.
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == entry) {
                    FSchedule.erase(it);
                    break;
                }
            }
        } else if (entry->kind == TEntryKind::Subscription) {
            auto it = FSubscribers.find(entry->signalId);
            if (it != FSubscribers.end())
                std::erase(it.value(), entry);
        }
    }

    // Drops queued runs matching pred; returns whether any was dropped.
    template <typename Pred>
    bool DiscardQueued(Pred pred, TDeferred &deferred)
    {
        bool found = false;
        // Generic so that it serves both queues; erase gives the next element, so the iterator
        // moves on only when nothing was dropped.
        auto drop = [&](auto &list) {
            for (auto it = list.begin(); it != list.end();) {
                if (pred(**it)) {
                    Discard(*it, deferred);
                    it = list.erase(it);
                    found = true;
                } else {
                    ++it;
                }
            }
        };
        drop(FQueue);
        drop(FMainQueued);
        return found;
    }

    template <typename Pred>
    bool TerminateRunning(Pred pred, TDeferred &deferred)
    {
        bool found = false;
        for (const TRunPtr &run : FRunning) {
            if (pred(*run)) {
                // This only asks: the job goes on until it checks IsTerminated or comes back from
                // Sleep. The sleeper is collected so that Finish can wake it at once.
                run->terminated.store(true);
                if (run->sleeper)
                    deferred.sleepers.push_back(run->sleeper);
                found = true;
            }
        }
        return found;
    }

    // Looks the run up by address in FRunning instead of touching it directly, so its sleeper is
    // read under the lock.
    void Terminate(TRun &run)
    {
        TDeferred deferred;
        {
            std::lock_guard lock(FLock);
            TerminateRunning([&](const TRun &other) { return &other == &run; }, deferred);
        }
        Finish(deferred);
    }

    // Returns true when the time ran out and false when the job was terminated or the pool is
    // shutting down. The sleeper is published before the wait, so a termination after that wakes
    // it, and an earlier one is seen in the flag.
    bool Sleep(TRun &run, qint64 ms)
    {
        // Built outside the pool lock: a waiter registers with the clock, whose lock comes after ours.
        auto sleeper = std::make_shared<TClockWaiter>();
        {
            std::lock_guard lock(FLock);
            run.sleeper = sleeper;
        }
        // A negative time has no deadline: the job then sleeps until it is terminated.
        const qint64 deadline = ms < 0 ? -1 : TClock::Current().Ticks() + ms;
        const bool ended = TMainThread::Wait(sleeper, deadline, [&] { return run.terminated.load() || FEnding.load(); });
        {
            std::lock_guard lock(FLock);
            run.sleeper.reset();
        }
        return !ended;
    }

    // Carries out what was gathered under FLock. Must be called without that lock, which is not
    // recursive: discard notices and waiters' conditions take it again.
    void Finish(TDeferred &deferred)
    {
        for (int i = 0; i < deferred.runners; ++i)
            FThreads.start([this] { RunnerLoop(); });
        // The posted call may still lie in the main thread's queue when the pool is gone, so it
        // holds only a weak reference and then does nothing.
        std::weak_ptr<TWorkersImpl> self = weak_from_this();
        for (const TRunPtr &run : deferred.mainRuns) {
            TMainThread::Post([self, run] {
                if (auto impl = self.lock())
                    impl->RunMain(run);
            });
        }
        for (const auto &discard : deferred.discards)
            discard();
        for (const auto &sleeper : deferred.sleepers)
            sleeper->Wake();
        if (deferred.scheduleChanged) {
            // Raised before the wake, because the scheduler's wait ends only if it sees another
            // generation than the one it read.
            FScheduleGeneration.fetch_add(1);
            FSchedulerWaiter->Wake();
        }
        if (deferred.wake || !deferred.discards.empty())
            WakeWaiters();
    }

    void WakeWaiters()
    {
        std::vector<std::shared_ptr<TClockWaiter>> waiters;
        {
            std::lock_guard lock(FLock);
            // Copied so the waking happens without FLock, which the condition in WaitRunning
            // takes; the shared pointers keep each waiter alive if its owner leaves meanwhile.
            waiters = FWaiters;
        }
        for (const auto &waiter : waiters)
            waiter->Wake();
    }

    qint64 PostEntry(TJobProc proc, void *owner, bool mainThread, const TJson &params, std::function<void()> onDiscard)
    {
        TDeferred deferred;
        qint64 handle = 0;
        {
            std::lock_guard lock(FLock);
            // Checked under the lock Shutdown holds while it raises the flag and sweeps: a post
            // either lands before the sweep and is dropped by it, or is refused with handle 0.
            if (FEnding.load())
                return 0;
            TEntryPtr entry = NewEntry(TEntryKind::Post, std::move(proc), owner, mainThread);
            entry->params = params;
            entry->onDiscard = std::move(onDiscard);
            handle = entry->handle;
            Enqueue(NewRun(entry), deferred);
        }
        Finish(deferred);
        return handle;
    }

    // --- running ---

    void Execute(const TRunPtr &run)
    {
        TJob job;
        // A run is executed once, so its parameters can be moved; the entry keeps its own for
        // later runs.
        job.FParams = std::move(run->params);
        job.FSignalId = run->signalId;
        job.FSignalName = run->signalName;
        job.FOwner = run->entry->owner;
        job.FHandle = run->entry->handle;
        job.FMainThread = run->entry->mainThread;
        job.FRepeat = run->entry->repeat;
        // The job holds bare pointers into the run and the pool, valid only until this method
        // returns.
        job.FTerminated = &run->terminated;
        job.FPoolEnding = &FEnding;
        job.FPool = this;
        job.FRun = run.get();
        RunProc(run, job);
        {
            std::lock_guard lock(FLock);
            // The run leaves the list before the waiters are woken, so the condition they check
            // again no longer finds it.
            std::erase(FRunning, run);
        }
        WakeWaiters();
    }

    void RunnerLoop()
    {
        CurrentRunnerPool = this;
        while (true) {
            TRunPtr run;
            {
                std::lock_guard lock(FLock);
                // A lowered limit takes effect here, between jobs: with 5 runners and a new limit
                // of 2, three quit as they finish their job and two go on. Checking the queue and
                // giving up the place under one lock means a new post either is seen here or finds
                // the place free.
                if (FQueue.empty() || FRunners > FMaxWorkers) {
                    --FRunners;
                    break;
                }
                run = FQueue.front();
                FQueue.pop_front();
                StartRun(run);
            }
            Execute(run);
        }
        CurrentRunnerPool = nullptr;
        // Needed besides the wake in Execute, since Shutdown waits for the runners themselves to
        // go and not just for their jobs.
        WakeWaiters();
    }

    void RunMain(const TRunPtr &run)
    {
        {
            std::lock_guard lock(FLock);
            // The call posted to the main thread cannot be withdrawn, so being in FMainQueued is
            // what decides whether the run still counts.
            auto it = std::find(FMainQueued.begin(), FMainQueued.end(), run);
            if (it == FMainQueued.end())
                return;  // cleared meanwhile
            FMainQueued.erase(it);
            StartRun(run);
        }
        Execute(run);
    }

    // Waits until no run matching pred is in progress on another thread.
    template <typename Pred>
    void WaitRunning(Pred pred, bool alsoRunners = false)
    {
        // Registered before the condition is first checked, so a job ending in between still wakes
        // it. Runs on the calling thread are left out: a job that clears its own owner and waits
        // would otherwise wait for itself.
        auto waiter = std::make_shared<TClockWaiter>();
        {
            std::lock_guard lock(FLock);
            FWaiters.push_back(waiter);
        }
        QThread *self = QThread::currentThread();
        // With alsoRunners, a caller that is itself a runner of this pool allows for its own place
        // in FRunners, which cannot be given up while it waits here.
        const int ownRunners = CurrentRunnerPool == this ? 1 : 0;
        TMainThread::Wait(waiter, -1, [&] {
            std::lock_guard lock(FLock);
            if (alsoRunners && FRunners > ownRunners)
                return false;
            return std::none_of(FRunning.begin(), FRunning.end(),
                                [&](const TRunPtr &run) { return run->thread != self && pred(*run); });
        });
        std::lock_guard lock(FLock);
        std::erase(FWaiters, waiter);
    }

    // --- delays ---

    void SchedulerLoop()
    {
        while (!FStopScheduler.load()) {
            qint64 due = -1;
            quint64 generation = 0;
            {
                std::lock_guard lock(FLock);
                // Read together with the first due time. A delay added after this lock is released
                // raises the generation, so the wait below ends at once instead of sleeping past
                // the new, earlier time. If nothing is scheduled, due stays -1.
                generation = FScheduleGeneration.load();
                if (!FSchedule.empty())
                    due = FSchedule.begin()->first;
            }
            if (due >= 0 && TClock::Current().Ticks() >= due) {
                FireDue();
                continue;
            }
            FSchedulerWaiter->WaitUntil(due, [&] {
                return FStopScheduler.load() || FScheduleGeneration.load() != generation;
            });
        }
    }

    // Queues a run for every timer that is due. Rescheduling puts a repeating timer strictly after
    // now, so the loop comes to an end.
    void FireDue()
    {
        TDeferred deferred;
        {
            std::lock_guard lock(FLock);
            const qint64 now = TClock::Current().Ticks();
            while (!FSchedule.empty() && FSchedule.begin()->first <= now) {
                TEntryPtr entry = FSchedule.begin()->second;
                FSchedule.erase(FSchedule.begin());
                if (entry->repeat) {
                    // Keeps the cadence, but after a long stall fires once instead of catching up.
                    qint64 next = entry->due + entry->period;
                    // With due 1000 and period 100, firing at 1050 gives 1100, while firing at
                    // 1350 finds 1100 already past and gives 1450.
                    if (next <= now)
                        next = now + entry->period;
                    entry->due = next;
                    FSchedule.emplace(next, entry);
                    // An earlier run has not started yet, so this turn is skipped. A run in
                    // progress does not count here, so a job slower than its period can have a
                    // second run beside it.
                    if (entry->pendingRuns > 0)
                        continue;
                } else {
                    // A single delay leaves the handle map as it fires; from here on its handle is
                    // found through its queued or running run.
                    entry->live = false;
                    FEntries.erase(entry->handle);
                }
                Enqueue(NewRun(entry), deferred);
            }
        }
        Finish(deferred);
    }

    // The pool whose runner the current thread is, or null; it tells WaitRunning whether the
    // caller holds a place in FRunners.
    static thread_local TWorkersImpl *CurrentRunnerPool;

    mutable std::mutex FLock;
    // Changed under FLock, but atomic because running jobs and sleepers read it without the lock.
    std::atomic<bool> FEnding{false};
    int FMaxWorkers = MaxWorkerLimit;
    // Runners started or about to start, not jobs in progress.
    int FRunners = 0;
    std::deque<TRunPtr> FQueue;
    // Main-thread runs whose posted call has not come round yet; RunMain takes them from here.
    std::deque<TRunPtr> FMainQueued;
    std::vector<TRunPtr> FRunning;
    // Keyed by due tick, so the first element is the next to fire.
    std::multimap<qint64, TEntryPtr> FSchedule;
    std::unordered_map<qint64, TEntryPtr> FEntries;  // live delays and subscriptions by handle
    QHash<int, std::vector<TEntryPtr>> FSubscribers;
    QHash<QString, int> FSignalIds;
    QStringList FSignalNames;  // id - 1
    std::vector<std::shared_ptr<TClockWaiter>> FWaiters;

    QThreadPool FThreads;
    std::thread FScheduler;
    std::shared_ptr<TClockWaiter> FSchedulerWaiter;
    std::atomic<bool> FStopScheduler{false};
    std::atomic<quint64> FScheduleGeneration{0};
};

thread_local TWorkersImpl *TWorkersImpl::CurrentRunnerPool = nullptr;

bool TJob::IsTerminated() const
{
    // A shutdown of the pool counts as termination for its jobs; a job tied to no pool reads as
    // not terminated.
    return (FTerminated && FTerminated->load()) || (FPoolEnding && FPoolEnding->load());
}

void TJob::Terminate()
{
    if (FPool && FRun)
        FPool->Terminate(*static_cast<TRun *>(FRun));
}

bool TJob::Sleep(qint64 ms)
{
    if (!FPool || !FRun) {
        // Without a pool nothing can end the sleep early, so a negative time becomes 0 here
        // instead of an endless wait.
        TClock::Current().Sleep(std::max<qint64>(ms, 0));
        return true;
    }
    return FPool->Sleep(*static_cast<TRun *>(FRun), ms);
}

TWorkers &TWorkers::Instance()
{
    static TWorkers workers;
    return workers;
}

TWorkers::TWorkers(int maxWorkers) : FImpl(std::make_shared<TImpl>(maxWorkers)) {}

TWorkers::~TWorkers()
{
    // Shutdown ends the jobs first, while the scheduler and runners still work; only then are the
    // threads taken down.
    Shutdown();
    FImpl->StopScheduler();
}

qint64 TWorkers::Post(TJobProc proc, void *owner, bool runInMainThread, const TJson &params)
{
    return FImpl->PostEntry(std::move(proc), owner, runInMainThread, params, nullptr);
}

// Schedules a single or repeating job and returns its handle, or 0 during a shutdown. A repeating
// job first runs after one delay, then keeps that distance.
qint64 TWorkers::Delay(TJobProc proc, qint64 delayMs, void *owner, bool runInMainThread, bool repeat)
{
    TImpl::TDeferred deferred;
    qint64 handle = 0;
    {
        std::lock_guard lock(FImpl->FLock);
        if (FImpl->FEnding.load())
            return 0;
        TEntryPtr entry = FImpl->NewEntry(TEntryKind::Timer, std::move(proc), owner, runInMainThread);
        entry->repeat = repeat;
        // At least 1: with a period of 0, FireDue would put the timer back at the current tick and
        // never leave its loop.
        entry->period = std::max<qint64>(delayMs, 1);
        entry->due = TClock::Current().Ticks() + std::max<qint64>(delayMs, 0);
        handle = entry->handle;
        FImpl->FEntries.emplace(handle, entry);
        FImpl->FSchedule.emplace(entry->due, entry);
        deferred.scheduleChanged = true;
    }
    FImpl->Finish(deferred);
    return handle;
}

bool TWorkers::ClearJob(qint64 handle)
{
    return ClearJob(handle, false);
}

// Returns whether the handle named anything, be it a timer, a subscription, a queued run or a
// running one. The entry goes first and all under one lock, so no new run can be queued between
// the steps.
bool TWorkers::ClearJob(qint64 handle, bool waitRunning)
{
    if (handle == 0)
        return false;
    TImpl::TDeferred deferred;
    bool found = false;
    auto matches = [handle](const TRun &run) { return run.entry->handle == handle; };
    {
        std::lock_guard lock(FImpl->FLock);
        auto it = FImpl->FEntries.find(handle);
        if (it != FImpl->FEntries.end()) {
            FImpl->RemoveEntry(it->second);
            found = true;
        }
        // The call stands left of || so that it is made even when something was found before.
        found = FImpl->DiscardQueued(matches, deferred) || found;
        found = FImpl->TerminateRunning(matches, deferred) || found;
    }
    FImpl->Finish(deferred);
    if (waitRunning)
        FImpl->WaitRunning(matches);
    return found;
}

void TWorkers::Clear(void *owner, bool waitRunning)
{
    // Jobs posted without an owner carry null, so a null owner would match all of them.
    if (!owner)
        return;
    TImpl::TDeferred deferred;
    auto matches = [owner](const TRun &run) { return run.entry->owner == owner; };
    {
        std::lock_guard lock(FImpl->FLock);
        // Gathered first because RemoveEntry erases from the map being walked.
        std::vector<TEntryPtr> entries;
        for (const auto &[handle, entry] : FImpl->FEntries) {
            if (entry->owner == owner)
                entries.push_back(entry);
        }
        for (const TEntryPtr &entry : entries)
            FImpl->RemoveEntry(entry);
        FImpl->DiscardQueued(matches, deferred);
        FImpl->TerminateRunning(matches, deferred);
    }
    FImpl->Finish(deferred);
    if (waitRunning)
        FImpl->WaitRunning(matches);
}

int TWorkers::RegisterSignal(const QString &name)
{
    std::lock_guard lock(FImpl->FLock);
    auto it = FImpl->FSignalIds.constFind(name);
    if (it != FImpl->FSignalIds.constEnd())
        return it.value();
    FImpl->FSignalNames.append(name);
    // The size after appending is the id: the first name gets 1, and SignalName reads it back at
    // index 0. That leaves 0 for an unknown name.
    const int id = int(FImpl->FSignalNames.size());
    FImpl->FSignalIds.insert(name, id);
    return id;
}

int TWorkers::SignalId(const QString &name) const
{
    std::lock_guard lock(FImpl->FLock);
    return FImpl->FSignalIds.value(name, 0);
}

QString TWorkers::SignalName(int signalId) const
{
    std::lock_guard lock(FImpl->FLock);
    if (signalId < 1 || signalId > FImpl->FSignalNames.size())
        return QString();
    return FImpl->FSignalNames.at(signalId - 1);
}

qint64 TWorkers::Wait(const QString &signalName, TJobProc proc, void *owner, bool runInMainThread)
{
    // Called before the lock is taken, since it takes the same lock itself.
    const int id = RegisterSignal(signalName);
    std::lock_guard lock(FImpl->FLock);
    if (FImpl->FEnding.load())
        return 0;
    TEntryPtr entry = FImpl->NewEntry(TEntryKind::Subscription, std::move(proc), owner, runInMainThread);
    entry->signalId = id;
    FImpl->FEntries.emplace(entry->handle, entry);
    FImpl->FSubscribers[id].push_back(entry);
    return entry->handle;
}

void TWorkers::Signal(const QString &name, const TJson &params)
{
    // A name nobody registered has no subscribers; it is not registered just for being raised.
    const int id = SignalId(name);
    if (id != 0)
        Signal(id, params);
}

void TWorkers::Signal(int signalId, const TJson &params)
{
    TImpl::TDeferred deferred;
    {
        std::lock_guard lock(FImpl->FLock);
        if (FImpl->FEnding.load() || signalId < 1 || signalId > FImpl->FSignalNames.size())
            return;
        const QString name = FImpl->FSignalNames.at(signalId - 1);
        auto it = FImpl->FSubscribers.constFind(signalId);
        if (it == FImpl->FSubscribers.constEnd())
            return;
        // Each subscriber gets a run of its own with the raised parameters, and its entry stays
        // for the next signal.
        for (const TEntryPtr &entry : it.value()) {
            TRunPtr run = FImpl->NewRun(entry);
            run->params = params;
            run->signalId = signalId;
            run->signalName = name;
            FImpl->Enqueue(run, deferred);
        }
    }
    FImpl->Finish(deferred);
}

void TWorkers::Shutdown()
{
    TImpl::TDeferred deferred;
    {
        std::lock_guard lock(FImpl->FLock);
        // From here on Post, Delay, Wait and Signal do nothing, and running jobs see themselves as
        // terminated. What was accepted before is swept below under this same lock.
        FImpl->FEnding.store(true);
        std::vector<TEntryPtr> entries;
        for (const auto &[handle, entry] : FImpl->FEntries)
            entries.push_back(entry);
        for (const TEntryPtr &entry : entries)
            FImpl->RemoveEntry(entry);
        FImpl->DiscardQueued([](const TRun &) { return true; }, deferred);
        FImpl->TerminateRunning([](const TRun &) { return true; }, deferred);
    }
    FImpl->Finish(deferred);
    // Waits for the runners to leave as well as the jobs, apart from the caller's own run and
    // place.
    FImpl->WaitRunning([](const TRun &) { return true; }, true);
    // The pool takes work again after this, and signal names keep their ids; only entries and runs
    // are gone.
    FImpl->FEnding.store(false);
}

bool TWorkers::IsShuttingDown() const
{
    return FImpl->FEnding.load();
}

void TWorkers::SetMaxWorkers(int count)
{
    TImpl::TDeferred deferred;
    {
        std::lock_guard lock(FImpl->FLock);
        FImpl->FMaxWorkers = std::clamp(count, 1, MaxWorkerLimit);
        // Queued work gets the new workers at once rather than on the next post.
        const int wanted = std::min<int>(FImpl->FMaxWorkers, FImpl->FRunners + int(FImpl->FQueue.size()));
        // With 2 runners, 5 queued runs and a new limit of 4, wanted is 4 and two runners are
        // added. A lowered limit adds none, and RunnerLoop lets the surplus go.
        while (FImpl->FRunners < wanted) {
            ++FImpl->FRunners;
            ++deferred.runners;
        }
    }
    FImpl->Finish(deferred);
}

int TWorkers::MaxWorkers() const
{
    std::lock_guard lock(FImpl->FLock);
    return FImpl->FMaxWorkers;
}

int TWorkers::RunningCount() const
{
    std::lock_guard lock(FImpl->FLock);
    return int(FImpl->FRunning.size());
}

int TWorkers::PendingCount() const
{
    std::lock_guard lock(FImpl->FLock);
    // Timers that are not yet due are not counted.
    return int(FImpl->FQueue.size() + FImpl->FMainQueued.size());
}

// State shared by a group and its posted jobs. Under its lock, count equals the waiting, running
// and ended jobs together: of 5 jobs with a limit of 2, two run and three wait, and a cancel moves
// those three straight to ended. The lock is not held while calling the pool, whose discard
// notices come back into JobEnded.
struct TJobGroup::TState : std::enable_shared_from_this<TJobGroup::TState> {
    struct TItem {
        TJobProc proc;
        bool mainThread = false;
        TJson params;
    };

    std::shared_ptr<TWorkers::TImpl> pool;
    void *owner = nullptr;
    mutable std::mutex lock;
    std::deque<TItem> waiting;
    std::vector<qint64> handles;  // posted and not known to have ended
    std::vector<std::shared_ptr<TClockWaiter>> waiters;
    int count = 0;
    int running = 0;
    int ended = 0;
    int limit = 0;
    bool started = false;
    bool cancelled = false;

    // Starts waiting jobs while the limit allows.
    void Pump()
    {
        while (true) {
            TItem item;
            {
                std::lock_guard guard(lock);
                if (!started || cancelled || waiting.empty() || (limit > 0 && running >= limit))
                    return;
                item = std::move(waiting.front());
                waiting.pop_front();
                // The place is taken before the lock is released for posting, so two threads
                // pumping at once cannot exceed the limit.
                ++running;
            }
            std::weak_ptr<TState> self = weak_from_this();
            auto onEnded = [self](qint64 handle) {
                if (auto state = self.lock())
                    state->JobEnded(handle);
            };
            // The handle is known only once posted; the proc reads it from the job.
            auto handleBox = std::make_shared<std::atomic<qint64>>(0);
            TJobProc proc = [proc = std::move(item.proc), onEnded](TJob &job) {
                // The destructor counts the job as ended even if proc throws; the exception then
                // goes on to RunProc, which logs it. The count is made inside the run, so a group
                // can be done a moment before the run leaves FRunning.
                struct TEndGuard {
                    std::function<void(qint64)> ended;
                    qint64 handle;
                    ~TEndGuard() { ended(handle); }
                } guard{onEnded, job.Handle()};
                proc(job);
            };
            const qint64 handle = pool->PostEntry(std::move(proc), owner, item.mainThread, item.params,
                                                  [onEnded, handleBox] { onEnded(handleBox->load()); });
            handleBox->store(handle);
            std::lock_guard guard(lock);
            // A refused post calls neither the procedure nor the discard notice, so the counts are
            // put right here, and the loop does the same for the jobs still waiting.
            if (handle == 0) {
                // The pool is shutting down: the job ends unrun.
                --running;
                ++ended;
                continue;
            }
            handles.push_back(handle);
        }
    }

    // Reached from a job's end or from the notice of a dropped run, on whichever thread that
    // happens. The freed place is filled by Pump before the waiters look at the counts.
    void JobEnded(qint64 handle)
    {
        std::vector<std::shared_ptr<TClockWaiter>> toWake;
        {
            std::lock_guard guard(lock);
            --running;
            ++ended;
            std::erase(handles, handle);
            toWake = waiters;
        }
        Pump();
        for (const auto &waiter : toWake)
            waiter->Wake();
    }

    void WakeAll()
    {
        std::vector<std::shared_ptr<TClockWaiter>> toWake;
        {
            std::lock_guard guard(lock);
            toWake = waiters;
        }
        for (const auto &waiter : toWake)
            waiter->Wake();
    }
};

TJobGroup::TJobGroup(TWorkers &workers, void *owner) : FState(std::make_shared<TState>())
{
    FState->pool = workers.FImpl;
    FState->owner = owner;
}

TJobGroup::~TJobGroup()
{
    // Cancelling first keeps the wait to the jobs already started; without a deadline, the
    // destructor returns only once they have ended.
    Cancel();
    WaitFor(-1);
}

void TJobGroup::Add(TJobProc proc, bool runInMainThread, const TJson &params)
{
    {
        std::lock_guard guard(FState->lock);
        if (FState->cancelled)
            return;
        FState->waiting.push_back({std::move(proc), runInMainThread, params});
        ++FState->count;
    }
    FState->Pump();
}

void TJobGroup::Run(int maxParallel)
{
    {
        std::lock_guard guard(FState->lock);
        // A limit of 0, also given for a negative number, means no limit.
        FState->limit = std::max(maxParallel, 0);
        FState->started = true;
    }
    FState->Pump();
}

bool TJobGroup::WaitFor(qint64 timeoutMs)
{
    bool start = false;
    {
        std::lock_guard guard(FState->lock);
        start = !FState->started;
    }
    // A group nobody started would never end, so waiting starts it without a limit.
    if (start)
        Run(0);
    const qint64 deadline = timeoutMs < 0 ? -1 : TClock::Current().Ticks() + timeoutMs;
    auto waiter = std::make_shared<TClockWaiter>();
    {
        std::lock_guard guard(FState->lock);
        FState->waiters.push_back(waiter);
    }
    const bool done = TMainThread::Wait(waiter, deadline, [this] {
        std::lock_guard guard(FState->lock);
        // The count is read afresh each time, so jobs added during the wait are waited for too.
        return FState->ended >= FState->count;
    });
    std::lock_guard guard(FState->lock);
    std::erase(FState->waiters, waiter);
    return done;
}

void TJobGroup::Cancel()
{
    std::vector<qint64> handles;
    {
        std::lock_guard guard(FState->lock);
        // Set before runs are dropped, so the Pump that follows each dropped run starts nothing
        // new; later calls to Add are ignored as well.
        FState->cancelled = true;
        FState->ended += int(FState->waiting.size());
        FState->waiting.clear();
        // Copied because dropping a queued run calls JobEnded, which takes the group's lock and
        // changes this list.
        handles = FState->handles;
    }
    // Queued runs are dropped (their discard notice counts them as ended); running ones are told to end.
    for (qint64 handle : handles) {
        TWorkers::TImpl &pool = *FState->pool;
        TWorkers::TImpl::TDeferred deferred;
        auto matches = [handle](const TRun &run) { return run.entry->handle == handle; };
        {
            std::lock_guard lock(pool.FLock);
            pool.DiscardQueued(matches, deferred);
            pool.TerminateRunning(matches, deferred);
        }
        pool.Finish(deferred);
    }
    FState->WakeAll();
}

int TJobGroup::Count() const
{
    std::lock_guard guard(FState->lock);
    return FState->count;
}

int TJobGroup::Ended() const
{
    std::lock_guard guard(FState->lock);
    return FState->ended;
}

bool TJobGroup::IsCancelled() const
{
    std::lock_guard guard(FState->lock);
    return FState->cancelled;
}
