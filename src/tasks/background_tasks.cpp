/*
 * Runs a task's work as jobs of a worker pool and keeps the process-wide list of tasks. Starts,
 * signals and timers without a handler of their own all lead to DoJob, which claims FJob so that
 * one run goes at a time, then calls BeforeExecute, Execute and AfterExecute. FStopped,
 * FPauseRefCount and FJob are shared between the controlling threads and the run. Shutting down
 * needs a fixed order: Stop, RemoveJobs, WaitIdle, then freeing.
 */
#include "tasks/background_tasks.h"

#include "runtime/log.h"
#include "runtime/main_thread.h"

#include <QThread>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

const QString TaskTag = QStringLiteral("后台任务");

} // namespace

TBaseBackgroundTask::TBaseBackgroundTask(TWorkers &pool) : FPool(pool) {}

TBaseBackgroundTask::~TBaseBackgroundTask()
{
    RemoveJobs();
}

void TBaseBackgroundTask::RemoveJobs()
{
    FPool.Clear(this, true);
    FTimerJob.store(0);
}

void TBaseBackgroundTask::Stop()
{
    // The flag goes up before the jobs are cleared. A Start that passed its own check just before
    // can still post a job, and DoJob tests the flag again for that case.
    FStopped.store(true);
    FPool.Clear(this, false);
    FTimerJob.store(0);
    Terminate();
}

void TBaseBackgroundTask::WaitIdle()
{
    // Looks again every millisecond. A run may itself be waiting for a call on the main thread, as
    // TChangePoller::AfterPoll does, so the main thread must work off its queue here or both would
    // wait for good.
    while (FJob.load()) {
        if (IsMainThread())
            TMainThread::ProcessPending();
        QThread::msleep(1);
    }
}

QString TBaseBackgroundTask::Name() const
{
    std::lock_guard lock(FLock);
    return FName;
}

void TBaseBackgroundTask::SetName(const QString &name)
{
    std::lock_guard lock(FLock);
    FName = name;
}

QString TBaseBackgroundTask::ClassName() const
{
    const char *mangled = typeid(*this).name();
    int status = 0;
    // The demangled text is allocated with malloc and must go back through free, which accepts
    // null. If demangling fails, the mangled name is used.
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name;
}

void TBaseBackgroundTask::Start()
{
    if (FStopped.load())
        return;
    // The job holds a bare pointer to the task. The second argument marks the job as the task's
    // own, which is how Clear finds it before the task is freed.
    FPool.Post([this](TJob &job) { DoJob(job); }, this);
}

void TBaseBackgroundTask::StartIfIdle()
{
    // Looks at a running job, not at queued ones; a run that begins right after this test makes
    // DoJob drop the extra one.
    if (!FJob.load())
        Start();
}

void TBaseBackgroundTask::Terminate()
{
    // DoJob clears FJob under the same lock before its job ends, so the pointer read here stays
    // valid through the call.
    std::lock_guard lock(FLock);
    if (TJob *job = FJob.load())
        job->Terminate();
}

int TBaseBackgroundTask::RunOnSignal(const QString &signalName, TJobProc handler)
{
    const int id = FPool.RegisterSignal(signalName);
    if (!handler)
        handler = [this](TJob &job) { DoJob(job); };
    FPool.Wait(signalName, std::move(handler), this);
    return id;
}

void TBaseBackgroundTask::RunEvery(quint32 seconds, TJobProc handler)
{
    if (seconds == 0)
        return;
    // Taking the handle and setting 0 is one step, so two callers cannot both clear the same
    // timer.
    if (const qint64 previous = FTimerJob.exchange(0))
        FPool.ClearJob(previous, true);
    if (!handler)
        handler = [this](TJob &job) { DoJob(job); };
    // Widened before multiplying: 3167 seconds give 3167000 ms, while 32 bits would overflow from
    // 4294968 seconds on.
    FTimerJob.store(FPool.Delay(std::move(handler), qint64(seconds) * 1000, this, false, true));
}

void TBaseBackgroundTask::PauseOn(const QString &signalName)
{
    FPool.Wait(signalName, [this](TJob &) { Pause(); }, this);
}

void TBaseBackgroundTask::ResumeOn(const QString &signalName)
{
    FPool.Wait(signalName, [this](TJob &) { Resume(); }, this);
}

void TBaseBackgroundTask::Pause()
{
    // DoPaused runs at each pause, DoResumed only when the last one is undone: after two pauses
    // and one resume the counter is 1 and the task is still paused.
    if (FPauseRefCount.fetch_add(1) + 1 > 0) {
        TLog::DebugChannel(TaskTag, QStringLiteral("暂停后台作业 %1 的执行").arg(Name()));
        DoPaused();
    }
}

void TBaseBackgroundTask::Resume()
{
    // A resume without its pause (the pausing signal came before the task subscribed, or a download
    // ended that never began) would take the counter below zero and leave the task paused for good.
    if (DecrementAboveZero(FPauseRefCount) == 0) {
        TLog::DebugChannel(TaskTag, QStringLiteral("恢复后台作业 %1 的执行").arg(Name()));
        DoResumed();
    }
}

void TBaseBackgroundTask::UpdateProgress(qint64 total, qint64 processed)
{
    FTotal.store(total);
    FProcessed.store(processed);
    // Whole percent, rounded down: 1 of 3 gives 33. A total of 0 gives 0 instead of a division by
    // zero.
    FProgress.store(total == 0 ? 0 : int(processed * 100 / total));
}

TDataSetPtr TBaseBackgroundTask::NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse)
{
    return GetDBProviders()->NewDataSet(sql, params, std::move(reuse));
}

QVariant TBaseBackgroundTask::QueryValue(const QString &, const TDbParams &)
{
    return QVariant();
}

void TBaseBackgroundTask::ReleaseDataSet(TDataSetPtr &dataSet)
{
    GetDBProviders()->ReleaseDataSet(dataSet);
}

int TBaseBackgroundTask::ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params)
{
    return GetDBProviders()->ExecuteSQL(sql, level, params);
}

bool TBaseBackgroundTask::GetTerminated() const
{
    std::lock_guard lock(FLock);
    const TJob *job = FJob.load();
    return !job || job->IsTerminated() || FPool.IsShuttingDown() || FStopped.load();
}

void TBaseBackgroundTask::DoJob(TJob &job)
{
    if (FStopped.load())
        return;
    TJob *idle = nullptr;
    // Only the job that finds FJob empty goes on. Another one arriving during the run returns at
    // once, and its run is dropped, not queued.
    if (!FJob.compare_exchange_strong(idle, &job))
        return;
    // Releases the claim on each way out, including the early return for a pause and an exception
    // from a hook. Without it the task would count as busy for good.
    struct TRunEnd {
        TBaseBackgroundTask &task;
        ~TRunEnd()
        {
            task.FProcessing.store(false);
            std::lock_guard lock(task.FLock);
            task.FJob.store(nullptr);
        }
    } runEnd{*this};
    FProcessing.store(true);
    BeforeExecute();
    FSignal.store(job.IsSignalWake() ? job.SignalId() : 0);
    if (!GetTerminated()) {
        if (job.IsSignalWake() && TLog::IsEnabled(TLogLevel::Debug))
            TLog::Debug(TaskTag, QStringLiteral("接收到信号 %1,执行 %2").arg(job.SignalName(), ClassName()));
        if (Paused()) {
            TLog::Debug(TaskTag, QStringLiteral("无法执行 %1，当前处于暂停状态").arg(ClassName()));
            // A paused run leaves without AfterExecute, whereas a terminated one skips Execute but
            // still gets there.
            return;
        }
        // No per-thread component set-up is needed here: the database and HTTP layers set up their own.
        Execute();
    }
    AfterExecute();
}

// The registry

namespace {

struct TRegistry {
    std::mutex Lock;
    std::vector<std::unique_ptr<TBaseBackgroundTask>> Tasks;
};

std::mutex BackgroundTasksRegistryLock;  // the registry's existence
std::shared_ptr<TRegistry> Registry;

// Hands out a shared copy, so a caller can go on using the registry and its lock after Finalize
// has taken it out of the global pointer.
std::shared_ptr<TRegistry> CurrentRegistry()
{
    std::lock_guard lock(BackgroundTasksRegistryLock);
    return Registry;
}

} // namespace

void TBackgroundTasks::Initialize()
{
    std::lock_guard lock(BackgroundTasksRegistryLock);
    if (!Registry)
        Registry = std::make_shared<TRegistry>();
}

void TBackgroundTasks::Finalize()
{
    std::shared_ptr<TRegistry> registry;
    {
        std::lock_guard lock(BackgroundTasksRegistryLock);
        registry.swap(Registry);
    }
    if (!registry)
        return;
    // The tasks are moved out so that stopping and waiting happen without the registry's lock; a
    // last run that asks for Count would otherwise block against the wait.
    std::vector<std::unique_ptr<TBaseBackgroundTask>> tasks;
    {
        std::lock_guard lock(registry->Lock);
        tasks.swap(registry->Tasks);
    }
    // A task can run inside another task's job (a change poller runs the pollers queued behind it), so
    // waiting for each task's own jobs before freeing it could free one under its run: all stop first,
    // then every job and every run has ended, then they go.
    for (auto &task : tasks)
        task->Stop();
    for (auto &task : tasks)
        task->RemoveJobs();
    for (auto &task : tasks)
        task->WaitIdle();
    for (auto &task : tasks)
        task.reset();
}

bool TBackgroundTasks::Exists()
{
    return CurrentRegistry() != nullptr;
}

TBaseBackgroundTask *TBackgroundTasks::Register(std::unique_ptr<TBaseBackgroundTask> task)
{
    const std::shared_ptr<TRegistry> registry = CurrentRegistry();
    if (!registry || !task)
        return nullptr;
    std::lock_guard lock(registry->Lock);
    registry->Tasks.push_back(std::move(task));
    return registry->Tasks.back().get();
}

int TBackgroundTasks::Count()
{
    const std::shared_ptr<TRegistry> registry = CurrentRegistry();
    if (!registry)
        return 0;
    std::lock_guard lock(registry->Lock);
    return int(registry->Tasks.size());
}

QStringList TBackgroundTasks::ClassNames()
{
    QStringList names;
    ForEach([&names](TBaseBackgroundTask *task) { names << task->ClassName(); });
    return names;
}

void TBackgroundTasks::ForEach(const std::function<void(TBaseBackgroundTask *)> &visit)
{
    const std::shared_ptr<TRegistry> registry = CurrentRegistry();
    if (!registry)
        return;
    // The lock is held during every visit and is not recursive, so a visitor must not call
    // Register, Count or ClassNames.
    std::lock_guard lock(registry->Lock);
    for (const auto &task : registry->Tasks)
        visit(task.get());
}

void PostStatus(int progress, const QString &text, bool flash)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("text"), text);
    params.Add(QStringLiteral("progress"), progress);
    params.Add(QStringLiteral("icon"), 3);
    params.Add(QStringLiteral("flash"), flash);
    Workers().Signal(QStringLiteral("System.Status"), params);
}
