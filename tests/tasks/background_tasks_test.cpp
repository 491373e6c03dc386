/*
 * Tests background tasks that run on a worker pool when started, signalled or timed. TProbeTask
 * counts its hooks and can be held inside Execute or made to throw, so a test can freeze a run,
 * act on the task meanwhile and check the counters once Drain has seen the pool empty. Further
 * tests cover nested pauses, the progress percentage, the task registry and the status signal.
 * Timer tests replace the clock and advance it by hand, while the guard on waiting uses real time.
 */
#include "tasks/background_tasks.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace {

// Limits waiting in real time on the steady clock, so a test under TManualClock still gives up.
constexpr auto GuardTime = std::chrono::seconds(20);

// Waits, keeping the test thread's queued calls going, until done() or the guard time passes.
template <class F>
bool WaitGuarded(F done)
{
    const auto until = std::chrono::steady_clock::now() + GuardTime;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The result of the wait is dropped: a pool that never empties shows in the checks that follow,
// not here.
void Drain(TWorkers &pool)
{
    WaitGuarded([&] { return pool.PendingCount() + pool.RunningCount() == 0; });
}

// A task that counts its hooks and can be held inside Execute.
class TProbeTask : public TBaseBackgroundTask {
public:
    using TBaseBackgroundTask::TBaseBackgroundTask;
    // Jobs must be gone before this class's part is destroyed, since a run still under way uses
    // the overridden hooks and the atomics below.
    ~TProbeTask() override { RemoveJobs(); }

    std::atomic<int> Before{0}, Executed{0}, After{0}, PausedCalls{0}, ResumedCalls{0};
    // A run without a signal stores 0, so -1 means that Execute has not been reached.
    std::atomic<int> LastSignal{-1};
    std::atomic<bool> TerminatedInRun{true};
    std::atomic<bool> Hold{false};
    std::atomic<bool> Throw{false};
    std::atomic<bool> Inside{false};

protected:
    void BeforeExecute() override { ++Before; }
    void Execute() override
    {
        LastSignal = Signal();
        TerminatedInRun = Terminated();
        // Set after the two values above, so a test that has seen Inside can already read them.
        Inside = true;
        while (Hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Inside = false;
        // Counted before the throw, so a failing run counts as executed as well.
        ++Executed;
        if (Throw.load())
            throw std::runtime_error("run failed");
    }
    void AfterExecute() override { ++After; }
    void DoPaused() override { ++PausedCalls; }
    void DoResumed() override { ++ResumedCalls; }
};

class TOtherTask : public TProbeTask {
public:
    using TProbeTask::TProbeTask;
};

class BackgroundTaskTest : public testing::Test {
protected:
    // More than one worker is needed: while a test holds one run, others must be free to take up
    // the next signal or start.
    TWorkers FPool{8};
};

TEST_F(BackgroundTaskTest, AWakeUpDuringARunIsDroppedNotQueued)
{
    TProbeTask task(FPool);
    task.RunOnSignal(QStringLiteral("Test.Wake"));
    task.Hold = true;
    FPool.Signal(QStringLiteral("Test.Wake"));
    ASSERT_TRUE(WaitGuarded([&] { return task.Inside.load(); }));
    EXPECT_TRUE(task.Processing());
    FPool.Signal(QStringLiteral("Test.Wake"));
    task.Start();
    // The second signal's and the start's runs end at once while the first is still in Execute.
    ASSERT_TRUE(WaitGuarded([&] { return FPool.PendingCount() == 0 && FPool.RunningCount() == 1; }));
    task.Hold = false;
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 1);
    EXPECT_EQ(task.Before.load(), 1);
    EXPECT_FALSE(task.Processing());
    EXPECT_EQ(task.LastSignal.load(), FPool.SignalId(QStringLiteral("Test.Wake")));
    EXPECT_FALSE(task.TerminatedInRun.load());
}

// Collects the log lines written while it lives.
class TLogLines {
public:
    TLogLines()
    {
        // The sink can be called from pool threads while the test counts, hence the lock around
        // the list.
        TLog::SetLineSink([this](TLogLevel, const QString &line) {
            std::lock_guard lock(FLock);
            FLines << line;
        });
    }
    // The sink captures this, so it is taken out before the list and the mutex are destroyed.
    ~TLogLines() { TLog::SetLineSink({}); }
    int Count(const QString &text) const
    {
        std::lock_guard lock(FLock);
        int n = 0;
        for (const QString &line : FLines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

TEST_F(BackgroundTaskTest, OnlyASignalRunWritesWhichSignalWokeIt)
{
    TLogLines log;
    TProbeTask task(FPool);
    task.RunOnSignal(QStringLiteral("Test.Logged"));
    task.Start();
    Drain(FPool);
    // The start must leave no signal line; the signal after it must leave exactly one, with the
    // signal's name.
    EXPECT_EQ(log.Count(QStringLiteral("接收到信号")), 0);
    FPool.Signal(QStringLiteral("Test.Logged"));
    Drain(FPool);
    EXPECT_EQ(log.Count(QStringLiteral("接收到信号 Test.Logged,执行 ")), 1);
    task.Pause();
    task.Start();
    Drain(FPool);
    EXPECT_EQ(log.Count(QStringLiteral("当前处于暂停状态")), 1);
}

TEST_F(BackgroundTaskTest, AStartedOrTimedRunCarriesNoSignalAndTerminatedHoldsWhileIdle)
{
    TManualClock clock;
    TClockOverride over(clock);
    TProbeTask task(FPool);
    EXPECT_TRUE(task.Terminated());
    task.Start();
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 1);
    EXPECT_EQ(task.LastSignal.load(), 0);
    task.RunEvery(5);
    // The period is given in seconds and the clock moves in milliseconds, so 5000 makes one period
    // of RunEvery(5).
    clock.Advance(5000);
    ASSERT_TRUE(WaitGuarded([&] { return task.Executed.load() == 2; }));
    Drain(FPool);
    EXPECT_EQ(task.LastSignal.load(), 0);
    // Terminated also holds when no run is active, so it does not show by itself that Terminate
    // was called.
    EXPECT_TRUE(task.Terminated());
}

TEST_F(BackgroundTaskTest, RunEveryKeepsOneTimerAndZeroLeavesItArmed)
{
    TManualClock clock;
    TClockOverride over(clock);
    TProbeTask task(FPool);
    task.RunEvery(10);
    const qint64 first = task.TimerJob();
    ASSERT_NE(first, 0);
    // A period of 0 neither stops nor replaces the timer, whereas 30 puts a new job in place of
    // the old one.
    task.RunEvery(0);
    EXPECT_EQ(task.TimerJob(), first);
    task.RunEvery(30);
    EXPECT_NE(task.TimerJob(), first);
    EXPECT_FALSE(FPool.ClearJob(first)) << "the first timer is gone";
    clock.Advance(10000);
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 0) << "the 10 s period no longer fires";
    // 10 s and 20 s add up to the new 30 s period. The further 30 s show that the timer repeats.
    clock.Advance(20000);
    ASSERT_TRUE(WaitGuarded([&] { return task.Executed.load() == 1; }));
    clock.Advance(30000);
    ASSERT_TRUE(WaitGuarded([&] { return task.Executed.load() == 2; }));
}

TEST_F(BackgroundTaskTest, PausesNestAndAPausedRunSkipsExecuteAndAfterExecute)
{
    TProbeTask task(FPool);
    task.PauseOn(QStringLiteral("Orders.Downloading"));
    task.ResumeOn(QStringLiteral("Orders.Downloaded"));
    FPool.Signal(QStringLiteral("Orders.Downloading"));
    FPool.Signal(QStringLiteral("Orders.Downloading"));
    Drain(FPool);
    FPool.Signal(QStringLiteral("Orders.Downloaded"));
    Drain(FPool);
    // Two pauses and one resume leave the task paused. DoPaused ran for both pauses, but DoResumed
    // waits for the resume that ends the last one.
    EXPECT_TRUE(task.Paused());
    EXPECT_EQ(task.PausedCalls.load(), 2);
    EXPECT_EQ(task.ResumedCalls.load(), 0);

    task.Start();
    Drain(FPool);
    // BeforeExecute runs even while paused, so work placed there is not held back by a pause.
    EXPECT_EQ(task.Before.load(), 1);
    EXPECT_EQ(task.Executed.load(), 0);
    EXPECT_EQ(task.After.load(), 0);

    FPool.Signal(QStringLiteral("Orders.Downloaded"));
    Drain(FPool);
    EXPECT_FALSE(task.Paused());
    EXPECT_EQ(task.ResumedCalls.load(), 1);
    task.Start();
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 1);
    EXPECT_EQ(task.After.load(), 1);
}

TEST_F(BackgroundTaskTest, AResumeWithoutItsPauseDoesNotLeaveTheTaskPaused)
{
    TProbeTask task(FPool);
    // A resume without a pause must not be saved up, or the later Pause would merely cancel it and
    // leave the task running.
    task.Resume();
    EXPECT_FALSE(task.Paused());
    EXPECT_EQ(task.ResumedCalls.load(), 0);
    task.Start();
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 1);
    // One pause after the stray resume still pauses, and its resume ends it.
    task.Pause();
    EXPECT_TRUE(task.Paused());
    task.Resume();
    EXPECT_FALSE(task.Paused());
    EXPECT_EQ(task.ResumedCalls.load(), 1);
}

TEST_F(BackgroundTaskTest, AFailingRunClearsTheLatchAndTheTaskRunsAgain)
{
    TProbeTask task(FPool);
    task.Throw = true;
    task.Start();
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 1);
    EXPECT_FALSE(task.Processing());
    EXPECT_EQ(task.After.load(), 0) << "the exception ends the run";
    task.Throw = false;
    // This start has an effect only if the failed run released the processing state.
    task.StartIfIdle();
    Drain(FPool);
    EXPECT_EQ(task.Executed.load(), 2);
    EXPECT_EQ(task.After.load(), 1);
}

TEST_F(BackgroundTaskTest, TerminateTellsTheRunningJobToEnd)
{
    TProbeTask task(FPool);
    task.Hold = true;
    task.Start();
    ASSERT_TRUE(WaitGuarded([&] { return task.Inside.load(); }));
    EXPECT_FALSE(task.Terminated());
    // Terminate only raises the flag; Execute stays in its loop until Hold is cleared, so a task
    // has to watch Terminated itself.
    task.Terminate();
    EXPECT_TRUE(task.Terminated());
    task.Hold = false;
    Drain(FPool);
}

struct TProgressCase {
    const char *name;
    qint64 total, processed;
    int progress;
};
class UpdateProgressTest : public testing::TestWithParam<TProgressCase> {};
TEST_P(UpdateProgressTest, GivesThePercentageByIntegerDivision)
{
    TWorkers pool(1);
    TProbeTask task(pool);
    task.UpdateProgress(GetParam().total, GetParam().processed);
    EXPECT_EQ(task.Progress(), GetParam().progress);
    EXPECT_EQ(task.Total(), GetParam().total);
    EXPECT_EQ(task.Processed(), GetParam().processed);
}
// 1 of 3 gives 33 because the fraction is dropped, and a total of 0 gives 0 instead of a division
// by zero. The large case needs 64-bit arithmetic, as its total is beyond 32 bits.
const TProgressCase ProgressCases[] = {
    {"NoTotal", 0, 5, 0}, {"OneThird", 3, 1, 33}, {"Done", 4, 4, 100}, {"Large", 10'000'000'000LL, 5'000'000'000LL, 50}};
// The names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateProgressTest, testing::ValuesIn(ProgressCases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(BackgroundTaskTest, FindGivesTheFirstRegisteredTaskOfAClassOrItsDescendants)
{
    EXPECT_EQ(TBackgroundTasks::Find<TProbeTask>(), nullptr) << "no registry yet";
    TBackgroundTasks::Initialize();
    // The registry takes ownership, so the returned pointers are good only until Finalize.
    auto *other = TBackgroundTasks::Register(std::make_unique<TOtherTask>(FPool));
    auto *probe = TBackgroundTasks::Register(std::make_unique<TProbeTask>(FPool));
    EXPECT_EQ(TBackgroundTasks::Count(), 2);
    // Registration order decides, not the closest class: the derived task came first and hides the
    // exact TProbeTask.
    EXPECT_EQ(TBackgroundTasks::Find<TProbeTask>(), other);
    EXPECT_EQ(TBackgroundTasks::Find<TBaseBackgroundTask>(), other);
    EXPECT_EQ(TBackgroundTasks::Find<TOtherTask>(), other);
    EXPECT_NE(probe, nullptr);
    // Freeing the registry removes the tasks' subscriptions and waits for a running one.
    static_cast<TProbeTask *>(probe)->RunOnSignal(QStringLiteral("Test.Gone"));
    TBackgroundTasks::Finalize();
    EXPECT_EQ(TBackgroundTasks::Find<TProbeTask>(), nullptr);
    EXPECT_FALSE(TBackgroundTasks::Exists());
    // The signal comes after the task is freed; a subscription left behind would call into a dead
    // object.
    FPool.Signal(QStringLiteral("Test.Gone"));
    Drain(FPool);
}

TEST(PostStatusTest, RaisesTheStatusSignalWithItsFourNamedParameters)
{
    TJson seen;
    std::atomic<bool> done{false};
    // PostStatus signals the shared pool, so the test listens there. The parameters are stored
    // before done is set, which lets the test thread read them once it sees the flag.
    const qint64 handle = Workers().Wait(QStringLiteral("System.Status"), [&](TJob &job) {
        seen = job.Params();
        done = true;
    });
    PostStatus(40, QStringLiteral("正在准备同步"), true);
    ASSERT_TRUE(WaitGuarded([&] { return done.load(); }));
    // The job refers to seen and done on this stack, so it is removed before they go out of scope.
    Workers().ClearJob(handle, true);
    ASSERT_EQ(seen.Count(), 4);
    EXPECT_EQ(seen.NameAt(0), QStringLiteral("text"));
    EXPECT_EQ(seen[QStringLiteral("text")].AsString(), QStringLiteral("正在准备同步"));
    EXPECT_EQ(seen[QStringLiteral("progress")].AsInt(), 40);
    // The call passes no icon, yet the signal carries one with the value 3.
    EXPECT_EQ(seen[QStringLiteral("icon")].AsInt(), 3);
    EXPECT_TRUE(seen[QStringLiteral("flash")].AsBool());
}

} // namespace
