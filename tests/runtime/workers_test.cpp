/*
 * Drives a worker pool through posted jobs, delays, repeating timers, named signals, job groups,
 * main-thread calls and shutdown. Delays and sleeps follow a manual clock set up by the fixture,
 * so a test moves the clock, lets the pool catch up with Settle and then reads a counter. Gates
 * hold jobs in place while the test looks at the pool. The helpers' own waits use real time and
 * give up after GuardTime, so a hang shows as a failed check. Most tests capture locals by
 * reference, so they wait for their jobs before those locals go.
 */
#include "runtime/workers.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// Generous real-time bound that only guards against a hang; no test waits for it to pass.
constexpr auto GuardTime = std::chrono::seconds(20);

// A counter that threads bump and tests wait on.
class TCounter {
public:
    void Add(int n = 1)
    {
        {
            std::lock_guard lock(FLock);
            FValue += n;
        }
        // Notified after the lock is released, so a woken thread does not run straight into it.
        FCondition.notify_all();
    }
    int Value() const
    {
        std::lock_guard lock(FLock);
        return FValue;
    }
    // Looks at the value before sleeping, so an Add that came earlier is not missed. A value past
    // the target counts as reached; false means the guard time ran out.
    bool WaitFor(int value)
    {
        std::unique_lock lock(FLock);
        return FCondition.wait_for(lock, GuardTime, [&] { return FValue >= value; });
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FCondition;
    int FValue = 0;
};

// A gate jobs block on until the test opens it (or lets one through).
class TGate {
public:
    // Opening adds 1048576 permits instead of setting a flag. Each Pass still takes one, so the
    // gate stays open for far more jobs than a test here starts.
    void Open() { Release(1 << 20); }
    void Release(int n = 1)
    {
        {
            std::lock_guard lock(FLock);
            FPermits += n;
        }
        FCondition.notify_all();
    }
    // Takes one permit, so Release(1) lets a single waiting job through even though every waiter
    // is woken. Returns false if no permit came within the guard time.
    bool Pass()
    {
        std::unique_lock lock(FLock);
        if (!FCondition.wait_for(lock, GuardTime, [&] { return FPermits > 0; }))
            return false;
        --FPermits;
        return true;
    }

private:
    std::mutex FLock;
    std::condition_variable FCondition;
    int FPermits = 0;
};

bool OnAppThread()
{
    // Needs a living QCoreApplication, as instance() is dereferenced.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the GUI thread's event loop until ready() holds; a repeating timer only guards the wait.
bool PumpUntil(const std::function<bool()> &ready)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer guard;
    // WaitForMoreEvents sleeps until an event arrives, and a worker that merely changes a counter
    // posts none. The timer wakes the loop every 100 ms so that ready() is looked at again.
    guard.start(100);
    while (!ready()) {
        if (elapsed.elapsed() > std::chrono::milliseconds(GuardTime).count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// For conditions no one signals (pool counters): yields until ready() holds, bounded by the guard time.
bool SpinUntil(const std::function<bool()> &ready)
{
    // Real time, not the manual clock, which may stand still or jump during the wait.
    const auto end = std::chrono::steady_clock::now() + GuardTime;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// With a one-worker pool, runs queue in order: once a delay due now has run, everything that fell due
// up to now has run too.
void Settle(TWorkers &pool)
{
    // Needs a pool with one worker that is not held by a gate. With more workers this job could
    // finish while an earlier one is still running, and a counter read afterwards would be too
    // low.
    TCounter done;
    pool.Delay([&](TJob &) { done.Add(); }, 0);
    ASSERT_TRUE(done.WaitFor(1));
}

class WorkersTest : public testing::Test {
protected:
    TManualClock FClock;
    // Declared after FClock because it refers to it, so it is destroyed first. A pool made in a
    // test body is gone before either of them.
    TClockOverride FOverride{FClock};
};

TEST_F(WorkersTest, BackToBackSignalsRunEverySubscriberOncePerRaise)
{
    TWorkers pool;
    // Registering a name twice gives the same id, and 0 stands for a name that is not registered.
    const int id = pool.RegisterSignal("Orders.Changed");
    EXPECT_EQ(pool.RegisterSignal("Orders.Changed"), id);
    EXPECT_NE(pool.RegisterSignal("Orders.Downloaded"), id);
    EXPECT_EQ(pool.SignalName(id), "Orders.Changed");
    EXPECT_EQ(pool.SignalId("Orders.Changed"), id);
    EXPECT_EQ(pool.SignalId("Never.Registered"), 0);

    constexpr int Raises = 200;
    // Guards both sets and allSignalWakes, since the subscribers may run on several workers at
    // once.
    std::mutex lock;
    // Multisets, so a raise delivered twice is seen as well as one that is lost: each number must
    // be there exactly once.
    std::multiset<qint64> seenA, seenB;
    TCounter runs;
    bool allSignalWakes = true;
    auto subscriber = [&](std::multiset<qint64> &seen) {
        return [&](TJob &job) {
            std::lock_guard guard(lock);
            seen.insert(job.Params().IntByName("n", -1));
            allSignalWakes = allSignalWakes && job.IsSignalWake() && job.SignalId() == id
                             && job.SignalName() == "Orders.Changed";
            runs.Add();
        };
    };
    pool.Wait("Orders.Changed", subscriber(seenA));
    pool.Wait("Orders.Changed", subscriber(seenB));

    for (int i = 0; i < Raises; ++i) {
        TJson params;
        params.Add("n", i);
        // Odd numbers are raised by name and even ones by id. Both ways must reach both
        // subscribers, which gives 2 * 200 = 400 runs.
        if (i % 2)
            pool.Signal("Orders.Changed", params);
        else
            pool.Signal(id, params);
    }
    ASSERT_TRUE(runs.WaitFor(2 * Raises));
    // The last job counts itself while it still holds this lock, so taking it also waits for that
    // job to let go.
    std::lock_guard guard(lock);
    EXPECT_TRUE(allSignalWakes);
    for (const auto *seen : {&seenA, &seenB}) {
        ASSERT_EQ(int(seen->size()), Raises);
        for (int i = 0; i < Raises; ++i)
            EXPECT_EQ(seen->count(i), 1u) << i;
    }
}

TEST_F(WorkersTest, PostCarriesItsParametersAndNoSignal)
{
    TWorkers pool;
    TCounter done;
    int owner = 0;
    TJson params;
    params.Add("shop", "Pdd");
    qint64 seenHandle = 0;
    bool signalWake = true;
    QString shop;
    void *seenOwner = nullptr;
    // The job stores its handle instead of comparing it, because it may run before Post has
    // returned and handle is set. It calls done.Add() last, so the plain variables are complete
    // once WaitFor returns.
    const qint64 handle = pool.Post([&](TJob &job) {
        seenHandle = job.Handle();
        signalWake = job.IsSignalWake();
        shop = job.Params().ValueByName("shop");
        seenOwner = job.Owner();
        done.Add();
    }, &owner, false, params);
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_NE(handle, 0);
    EXPECT_EQ(seenHandle, handle);
    EXPECT_FALSE(signalWake);
    EXPECT_EQ(shop, "Pdd");
    EXPECT_EQ(seenOwner, &owner);

    // A name nobody registered reaches nobody and is not registered by being raised.
    pool.Signal("Nobody.Listens");
    EXPECT_EQ(pool.SignalId("Nobody.Listens"), 0);
}

TEST_F(WorkersTest, ThrowingJobIsLoggedAndThePoolGoesOn)
{
    TWorkers pool(1);
    TCounter done;
    pool.Post([](TJob &) { throw std::runtime_error("boom"); });
    // With one worker, this runs only if the pool outlived the exception of the job before it.
    pool.Post([&](TJob &) { done.Add(); });
    EXPECT_TRUE(done.WaitFor(1));
}

TEST_F(WorkersTest, DelayRunsOnceWhenTheClockReachesIt)
{
    TWorkers pool(1);
    TCounter runs;
    pool.Delay([&](TJob &job) {
        EXPECT_FALSE(job.IsRepeat());
        runs.Add();
    }, 500);
    // Adds 100 instead of 1, so a cancelled job that ran anyway would stand out in the count. The
    // second ClearJob returns false because the handle is already gone.
    const qint64 cancelled = pool.Delay([&](TJob &) { runs.Add(100); }, 500);
    EXPECT_TRUE(pool.ClearJob(cancelled));
    EXPECT_FALSE(pool.ClearJob(cancelled));

    // At 499 the delay is not due, at 500 it runs, and the further 10000 show that it does not
    // come back.
    FClock.Advance(499);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 0);
    FClock.Advance(1);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 1);
    FClock.Advance(10000);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 1);
}

TEST_F(WorkersTest, RepeatingJobIsReArmedAndCancelled)
{
    TWorkers pool(1);
    TCounter runs;
    auto tick = [&](TJob &job) {
        EXPECT_TRUE(job.IsRepeat());
        EXPECT_FALSE(job.IsSignalWake());
        runs.Add();
    };
    // The last three arguments are the owner, whether to run on the main thread and whether to
    // repeat.
    qint64 timer = pool.Delay(tick, 1000, nullptr, false, true);

    struct Step { qint64 advance; int runs; };
    // 7000 is a long stall: the timer fires once and keeps its period from there (next at 8000).
    const Step steps[] = {{999, 0}, {1, 1}, {1000, 2}, {4000, 3}, {999, 3}, {1, 4}};
    // Counted from arming, the clock stands at 999, 1000, 2000, 6000, 6999 and 7000, with 0, 1, 2,
    // 3, 3 and 4 runs. The step of 4000 spans four periods but adds one run, and the next comes a
    // full period after it: missed ticks are not made up.
    for (const Step &step : steps) {
        FClock.Advance(step.advance);
        Settle(pool);
        EXPECT_EQ(runs.Value(), step.runs) << "at " << FClock.Ticks();
    }

    // Re-armed with another period, as a task does when its interval changes.
    EXPECT_TRUE(pool.ClearJob(timer, true));
    timer = pool.Delay(tick, 300, nullptr, false, true);
    // The new period counts from the moment of re-arming: nothing at 299, the fifth run at 300.
    FClock.Advance(299);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 4);
    FClock.Advance(1);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 5);

    EXPECT_TRUE(pool.ClearJob(timer));
    EXPECT_FALSE(pool.ClearJob(timer));
    FClock.Advance(5000);
    Settle(pool);
    EXPECT_EQ(runs.Value(), 5);
}

TEST_F(WorkersTest, RepeatTickIsDroppedWhileThePreviousRunWaitsToStart)
{
    TWorkers pool(1);
    TGate gate;
    TCounter blocked;
    pool.Post([&](TJob &) {
        blocked.Add();
        gate.Pass();
    });
    // The only worker must be held before the timer starts, or the first tick would run at once
    // instead of waiting in the queue.
    ASSERT_TRUE(blocked.WaitFor(1));

    TCounter runs;
    const qint64 timer = pool.Delay([&](TJob &) { runs.Add(); }, 100, nullptr, false, true);
    for (int i = 0; i < 5; ++i) {
        FClock.Advance(100);
        // The scheduler has seen this tick once a one-shot due now is queued behind it.
        pool.Delay([](TJob &) {}, 0);
        // Pending holds one waiting timer run plus the i + 1 one-shots queued so far: 2 on the
        // first round, 6 on the last. Waiting for this on each round keeps the five ticks apart,
        // so they cannot merge into one late tick.
        ASSERT_TRUE(SpinUntil([&] { return pool.PendingCount() >= i + 2; }));
    }
    gate.Open();
    Settle(pool);
    EXPECT_EQ(runs.Value(), 1);
    pool.ClearJob(timer);
}

TEST_F(WorkersTest, ClearOwnerWaitsForItsRunningJobAndDropsTheRest)
{
    TWorkers pool(1);
    int owner = 0, other = 0;
    TCounter started, terminatedSeen, otherRuns, ownerExtraRuns;
    TGate gate;
    std::atomic<bool> finished{false};
    pool.Post([&](TJob &job) {
        started.Add();
        EXPECT_FALSE(job.Sleep(-1));  // ends when told to
        EXPECT_TRUE(job.IsTerminated());
        terminatedSeen.Add();
        // Holds the job after it was told to end. If Clear did not wait for it, finished would
        // still be false when Clear returns.
        gate.Pass();
        finished = true;
    }, &owner);
    ASSERT_TRUE(started.WaitFor(1));

    // Queued behind the running job: the owner's are dropped, the other's run.
    pool.Post([&](TJob &) { ownerExtraRuns.Add(); }, &owner);
    pool.Post([&](TJob &) { otherRuns.Add(); }, &other);
    pool.Delay([&](TJob &) { ownerExtraRuns.Add(); }, 10, &owner, false, true);
    pool.Wait("Shop.Added", [&](TJob &) { ownerExtraRuns.Add(); }, &owner);
    pool.Wait("Shop.Added", [&](TJob &) { otherRuns.Add(); }, &other);

    // Clear blocks the test's thread, so another thread has to open the gate, and it does so after
    // the job has seen that it is terminated.
    std::thread opener([&] {
        terminatedSeen.WaitFor(1);
        gate.Open();
    });
    pool.Clear(&owner, true);
    EXPECT_TRUE(finished);
    opener.join();

    // The signal and the clock would wake whatever is left of the owner's subscription and its 10
    // ms timer. The other owner ends with 2 runs, one posted and one from the signal.
    pool.Signal("Shop.Added");
    FClock.Advance(100);
    Settle(pool);
    EXPECT_EQ(otherRuns.Value(), 2);
    EXPECT_EQ(ownerExtraRuns.Value(), 0);
}

TEST_F(WorkersTest, ClearFromTheOwnersOwnJobDoesNotWaitForItself)
{
    TWorkers pool;
    int owner = 0;
    TCounter done;
    pool.Post([&](TJob &job) {
        // A job that waited for itself would never end, so here Clear returns although its wait
        // argument is true. It still marks the calling job as terminated.
        pool.Clear(&owner, true);
        EXPECT_TRUE(job.IsTerminated());
        done.Add();
    }, &owner);
    EXPECT_TRUE(done.WaitFor(1));
}

TEST_F(WorkersTest, RunSleepsOnTheRuntimeClockAndEndsEarlyWhenTerminated)
{
    TWorkers pool;
    TCounter sleeping, done;
    std::atomic<TJob *> sleeper{nullptr};
    std::atomic<bool> fullSleep{false}, cutShort{true};
    pool.Post([&](TJob &job) {
        sleeping.Add();
        fullSleep = job.Sleep(3000);
        done.Add();
    });
    pool.Post([&](TJob &job) {
        // The pointer is good for as long as this job runs, and the job sleeps without a time
        // limit until Terminate is called through it.
        sleeper = &job;
        sleeping.Add();
        cutShort = !job.Sleep(-1);
        EXPECT_TRUE(job.IsTerminated());
        done.Add();
    });
    ASSERT_TRUE(sleeping.WaitFor(2));
    // The timed sleep ends once the clock has moved far enough; the others keep sleeping.
    ASSERT_TRUE(SpinUntil([&] {
        // The jobs count themselves just before they sleep, so one jump of 3000 could come before
        // Sleep has read the clock. Small steps go on until the deadline has passed, whenever it
        // was set.
        FClock.Advance(100);
        return done.Value() == 1;
    }));
    EXPECT_TRUE(fullSleep);
    sleeper.load()->Terminate();
    EXPECT_TRUE(done.WaitFor(2));
    EXPECT_TRUE(cutShort);
}

TEST_F(WorkersTest, JobGroupRunsNoMoreThanItsLimitAtOnce)
{
    TWorkers pool;
    TJobGroup group(pool);
    std::mutex lock;
    int running = 0, peak = 0;
    TCounter started;
    TGate gate;
    for (int i = 0; i < 8; ++i) {
        group.Add([&](TJob &) {
            {
                std::lock_guard guard(lock);
                // Counted up and compared under one lock, so peak is the true highest number of
                // jobs inside at the same time.
                peak = std::max(peak, ++running);
            }
            started.Add();
            gate.Pass();
            std::lock_guard guard(lock);
            --running;
        });
    }
    group.Run(3);
    // Each release lets exactly one more job start.
    for (int expected = 3; expected <= 8; ++expected) {
        ASSERT_TRUE(started.WaitFor(expected));
        {
            std::lock_guard guard(lock);
            EXPECT_LE(running, 3);
        }
        // The first three start without a permit being used. The releases after 3 to 7 starts
        // bring in jobs 4 to 8, one each.
        gate.Release();
    }
    gate.Open();
    EXPECT_TRUE(group.WaitFor());
    EXPECT_EQ(group.Ended(), 8);
    EXPECT_EQ(started.Value(), 8);
    // Equality, not a bound: the group must use its limit as well as keep to it.
    EXPECT_EQ(peak, 3);
}

TEST_F(WorkersTest, CancelledGroupDropsWhatHasNotStarted)
{
    TWorkers pool;
    TJobGroup group(pool);
    TCounter started;
    std::atomic<bool> sawTerminated{false};
    for (int i = 0; i < 8; ++i) {
        group.Add([&](TJob &job) {
            started.Add();
            job.Sleep(-1);
            sawTerminated = job.IsTerminated();
        });
    }
    group.Run(2);
    ASSERT_TRUE(started.WaitFor(2));
    group.Cancel();
    EXPECT_TRUE(group.WaitFor());
    EXPECT_TRUE(sawTerminated);
    EXPECT_EQ(started.Value(), 2);
    // Two jobs ran and six were dropped. The dropped ones count as ended too, otherwise WaitFor
    // would have nothing to finish on.
    EXPECT_EQ(group.Ended(), 8);
}

TEST_F(WorkersTest, GroupWaitTimesOutOnTheRuntimeClock)
{
    TWorkers pool;
    TJobGroup group(pool);
    TGate gate;
    group.Add([&](TJob &) { gate.Pass(); });
    group.Run();
    std::atomic<bool> returned{false};
    std::thread advancer([&] {
        // Moves the clock on while the job is still held, until the wait gives up.
        while (!returned.load()) {
            FClock.Advance(100);
            std::this_thread::yield();
        }
    });
    // The limit is in runtime clock time, so without the other thread moving the clock this wait
    // would not time out.
    EXPECT_FALSE(group.WaitFor(1000));
    // Set before the join, as the other thread loops until it sees this.
    returned = true;
    advancer.join();
    gate.Open();
    // A wait that timed out leaves the group usable: once the gate is open, a second wait sees the
    // job end.
    EXPECT_TRUE(group.WaitFor());
}

TEST_F(WorkersTest, MainThreadJobsRunOnTheApplicationThread)
{
    TWorkers pool;
    std::atomic<int> onApp{0}, offApp{0};
    auto record = [&](TJob &job) {
        (OnAppThread() && job.IsMainThread() ? onApp : offApp)++;
    };
    pool.Post(record, nullptr, true);
    pool.Wait("Order.Waybill.Printed", record, nullptr, true);
    pool.Signal("Order.Waybill.Printed");
    pool.Delay(record, 50, nullptr, true);
    FClock.Advance(50);
    // Posted from a worker, too.
    pool.Post([&](TJob &) { pool.Post(record, nullptr, true); });
    // Waits for the sum, so a job run on the wrong thread ends the wait and shows up in the next
    // check instead of as a timeout. The four are the post, the signal, the delay and the post
    // from a worker.
    EXPECT_TRUE(PumpUntil([&] { return onApp.load() + offApp.load() == 4; }));
    EXPECT_EQ(onApp.load(), 4);

    int value = 0;
    TCounter done;
    pool.Post([&](TJob &) {
        // The first call sets 42 on the application thread. The exception of the second crosses
        // back to the worker, whose handler adds 1, giving 43. Had the first run elsewhere, the -1
        // would lead to 0.
        RunInMainThreadAndWait([&] { value = OnAppThread() ? 42 : -1; });
        try {
            RunInMainThreadAndWait([] { throw std::runtime_error("from the GUI thread"); });
        } catch (const std::runtime_error &) {
            value += 1;
        }
        RunInMainThread([&] { done.Add(); });
    });
    // The test itself runs on the application thread, so it must pump events here; blocking on
    // done would keep the worker's calls from running.
    EXPECT_TRUE(PumpUntil([&] { return done.Value() == 1; }));
    EXPECT_EQ(value, 43);
}

TEST_F(WorkersTest, GuiThreadWaitsKeepMainThreadCallsFlowing)
{
    // A worker waiting for the GUI thread while the GUI thread waits for that worker.
    TWorkers pool;
    int owner = 0;
    TCounter started;
    std::atomic<bool> ranOnApp{false};
    pool.Post([&](TJob &) {
        started.Add();
        RunInMainThreadAndWait([&] { ranOnApp = OnAppThread(); });
    }, &owner);
    ASSERT_TRUE(started.WaitFor(1));
    // The worker cannot end until its call has run on this thread, and this thread is inside
    // Clear. Clear must therefore run main-thread calls while it waits, or both would stand still.
    pool.Clear(&owner, true);
    EXPECT_TRUE(ranOnApp);

    // A group of GUI-thread jobs waited for on the GUI thread.
    TJobGroup group(pool);
    std::atomic<int> onApp{0};
    for (int i = 0; i < 4; ++i)
        group.Add([&](TJob &) { onApp += OnAppThread() ? 1 : 0; }, true);
    group.Run(2);
    // The jobs need this same thread and there is no PumpUntil here, so WaitFor has to run them
    // itself.
    EXPECT_TRUE(group.WaitFor());
    EXPECT_EQ(onApp.load(), 4);
}

TEST_F(WorkersTest, ShutdownClearsPendingWorkAndWaitsForRunningJobs)
{
    TWorkers pool(1);
    TCounter started, pendingRuns;
    std::atomic<bool> finished{false};
    pool.Post([&](TJob &job) {
        started.Add();
        EXPECT_FALSE(job.Sleep(60000));  // the manual clock never gets there: only shutdown ends it
        EXPECT_TRUE(job.IsTerminated());
        finished = true;
    });
    ASSERT_TRUE(started.WaitFor(1));
    for (int i = 0; i < 5; ++i)
        pool.Post([&](TJob &) { pendingRuns.Add(); });
    pool.Post([&](TJob &) { pendingRuns.Add(); }, nullptr, true);
    pool.Delay([&](TJob &) { pendingRuns.Add(); }, 10);
    pool.Wait("System.Login.Ok", [&](TJob &) { pendingRuns.Add(); });
    // Five posts and one main-thread job. The delay that is not yet due and the signal
    // subscription are not counted as pending.
    EXPECT_EQ(pool.PendingCount(), 6);

    pool.Shutdown();
    EXPECT_TRUE(finished);
    EXPECT_EQ(pool.RunningCount(), 0);
    EXPECT_EQ(pool.PendingCount(), 0);

    // Nothing of the old work survives; the pool takes new work.
    pool.Signal("System.Login.Ok");
    FClock.Advance(100);
    QCoreApplication::processEvents();
    Settle(pool);
    EXPECT_EQ(pendingRuns.Value(), 0);
}

TEST_F(WorkersTest, WorkerCountIsCappedAtOneHundred)
{
    TWorkers pool(500);
    EXPECT_EQ(pool.MaxWorkers(), TWorkers::MaxWorkerLimit);
    // Zero is raised to 1, as 500 was lowered to the limit above.
    pool.SetMaxWorkers(0);
    EXPECT_EQ(pool.MaxWorkers(), 1);
    pool.SetMaxWorkers(100);
    EXPECT_EQ(pool.MaxWorkers(), 100);

    // 100 jobs that each wait for all the others can only finish if 100 run at once.
    TCounter started;
    TCounter done;
    for (int i = 0; i < 100; ++i) {
        pool.Post([&](TJob &) {
            started.Add();
            // Works as a barrier: with 99 workers the hundredth job could not start, and the other
            // 99 would sit here until the guard time.
            started.WaitFor(100);
            done.Add();
        });
    }
    EXPECT_TRUE(done.WaitFor(100));
}

} // namespace
