// background_tasks.h — the work the client does without a user's action: background tasks run as jobs of
// the shared worker pool, woken by named signals, repeating timers or an explicit start, at most one run
// of a task at a time; the registry that owns every task until the program ends; and the status line.
#pragma once

#include "data/query/database_provider.h"
#include "runtime/workers.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Takes 1 off a nesting counter unless that would take it below zero (an end without its begin);
// answers the new value, or -1 when nothing was taken.
inline int DecrementAboveZero(std::atomic<int> &counter)
{
    int value = counter.load();
    do {
        if (value <= 0)
            return -1;
    } while (!counter.compare_exchange_weak(value, value - 1));
    return value - 1;
}

// The data set of a statement goes back to its provider however the reading ends.
struct TDataSetReturn {
    IDBProvider &Provider;
    TDataSetPtr &DataSet;
    ~TDataSetReturn()
    {
        if (DataSet)
            Provider.ReleaseDataSet(DataSet);
    }
};

class TBaseBackgroundTask : public IDBProvider {
public:
    // Runs on pool (the shared worker pool unless a test gives its own).
    explicit TBaseBackgroundTask(TWorkers &pool = Workers());
    // Removes every job of the task from the pool and waits for a running one.
    ~TBaseBackgroundTask() override;
    TBaseBackgroundTask(const TBaseBackgroundTask &) = delete;
    TBaseBackgroundTask &operator=(const TBaseBackgroundTask &) = delete;

    QString Name() const;
    void SetName(const QString &name);
    // The class name the log lines give ("TOrderPoller").
    QString ClassName() const;
    bool Terminated() const { return GetTerminated(); }
    int Progress() const { return FProgress.load(); }
    qint64 Processed() const { return FProcessed.load(); }
    qint64 Total() const { return FTotal.load(); }
    bool Processing() const { return FProcessing.load(); }
    bool Paused() const { return FPauseRefCount.load() != 0; }
    // The id of the signal that woke the current run; 0 for a start or a timer.
    int Signal() const { return FSignal.load(); }

    // Posts one run; it is dropped when the task is running by then.
    void Start();
    // Posts one run only while the task is idle.
    void StartIfIdle();
    // Tells a run in progress to end; nothing when idle.
    void Terminate();
    // Subscribes handler (default: the task's run) to the signal for good; returns the signal's id.
    int RunOnSignal(const QString &signalName, TJobProc handler = {});
    // Re-arms the task's one repeating timer: first after seconds, then every seconds. 0 leaves an armed
    // timer as it is.
    void RunEvery(quint32 seconds, TJobProc handler = {});
    // Every raise of the signal pauses once / resumes once.
    void PauseOn(const QString &signalName);
    void ResumeOn(const QString &signalName);
    void Pause();
    void Resume();
    void UpdateProgress(qint64 total, qint64 processed);
    // The handle of the armed timer; 0 when none.
    qint64 TimerJob() const { return FTimerJob.load(); }

    // Statements go to the database workers of the data layer; QueryValue answers empty and runs nothing.
    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) override;
    QVariant QueryValue(const QString &sql, const TDbParams &params = {}) override;
    void ReleaseDataSet(TDataSetPtr &dataSet) override;
    int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                   const TDbParams &params = {}) override;

    // The run every start, signal and timer of the task goes through.
    void DoJob(TJob &job);
    // Removes the task's jobs from the pool and waits for a running one (before the task is freed).
    void RemoveJobs();
    // For good: no further run starts or is posted, the jobs go and a run in progress is told to end
    // (also one that another task's job runs, as the change pollers run the queued ones). No wait.
    void Stop();
    bool Stopped() const { return FStopped.load(); }
    // Waits until no run of the task is in progress, in whatever job it runs; on the user-interface
    // thread the calls queued to it keep running meanwhile.
    void WaitIdle();

protected:
    virtual void BeforeExecute() {}
    virtual void Execute() {}
    virtual void AfterExecute() {}
    // True while no run is in progress, or when the run was told to end.
    virtual bool GetTerminated() const;
    virtual void DoPaused() {}
    virtual void DoResumed() {}

    TWorkers &Pool() const { return FPool; }
    // The job of the run in progress; nullptr while idle.
    TJob *CurrentJob() const { return FJob.load(); }

private:
    TWorkers &FPool;
    mutable std::mutex FLock;  // the name and the running job's pointer while another thread reads it
    QString FName;
    std::atomic<TJob *> FJob{nullptr};
    std::atomic<qint64> FTimerJob{0};
    std::atomic<int> FSignal{0};
    std::atomic<qint64> FTotal{0};
    std::atomic<qint64> FProcessed{0};
    std::atomic<int> FProgress{0};
    std::atomic<int> FPauseRefCount{0};
    std::atomic<bool> FProcessing{false};
    std::atomic<bool> FStopped{false};
};

// The process-wide list of tasks; it owns them from registration to Finalize.
class TBackgroundTasks {
public:
    // Creates the (empty) registry; again after Finalize for a new life (tests).
    static void Initialize();
    // Stops every task, waits until none runs (a task may run inside another's job), then frees them in
    // registration order, then the list.
    static void Finalize();
    static bool Exists();

    // Appends the task; without a registry the task is freed at once and nullptr returned.
    static TBaseBackgroundTask *Register(std::unique_ptr<TBaseBackgroundTask> task);
    template <class T>
    static T *Register()
    {
        return static_cast<T *>(Register(std::make_unique<T>()));
    }
    // The first task in registration order that is a T or derives from it; nullptr when none is or
    // there is no registry.
    template <class T>
    static T *Find()
    {
        T *found = nullptr;
        ForEach([&found](TBaseBackgroundTask *task) {
            if (!found)
                found = dynamic_cast<T *>(task);
        });
        return found;
    }
    static int Count();
    // The class names of the tasks in registration order (start-up log and diagnosis).
    static QStringList ClassNames();

private:
    static void ForEach(const std::function<void(TBaseBackgroundTask *)> &visit);
};

// Raises "System.Status" with "text", "progress", "icon" (always 3) and "flash", which the main window
// shows in its status area.
void PostStatus(int progress, const QString &text, bool flash);
