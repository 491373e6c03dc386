// startup.h — the steps of the program's start-up that have no window yet: the start-up log lines, the
// login sequence (database, sign-in, the end of the sequence), the refusal of a second copy, and the
// orderly end of the background work.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TfrmClientDm;
class TGridLayoutStore;
class TLocalSettings;
class TSingleInstanceLock;

// The codes of the registered shop platforms in registration order, joined by "、".
QString RegisteredPlatformCodes();

// One start-up step done: a log line under "启动", echoed on standard output for scripts and terminals.
void LogStartupStep(const QString &text);

// The second copy's message: on standard error, in the log and, where there is a screen, in a box.
void RefuseSecondCopy(const TSingleInstanceLock &lock);

// "--quit-after-ms N" / "--quit-after-ms=N": the program closes itself N ms after its start-up has
// finished (smoke tests); -1 without it.
int QuitAfterMs(const QStringList &arguments);

// The background tasks: the registry with, in this order, the trace pusher's tasks, the security workers,
// the order poller (which starts disabled by the switch "DisablePoll" and while the local setting
// "Trade.Poller.Disabled", default true, is on; its status text goes to showStatus on the user-interface
// thread) and the change pollers.
void StartBackgroundTasks(const TLocalSettings &settings, std::function<void(const QString &hint)> showStatus);
// The waybill reporter and the trace-state pusher (the work queue of Taobao's order stages, written to
// "top_queue" and reported through each order's shop), the registry's first tasks.
void StartTracePusher();
// The Pinduoduo, Kuaishou and Douyin audit workers; one whose marketplace has no registered platform
// stays idle (no facts, no gateway calls).
void StartSecurityWorkers();
// The change pollers (address, urge, after-sale and SKU changes), registered behind the order poller.
void StartChangePollers();

// The grids' layout store over the local settings, with the older layout files read once; the grids of a
// window that becomes active take their stored layouts.
std::unique_ptr<TGridLayoutStore> StartGridLayouts(TLocalSettings &settings);
// The notification centre over its windows: it takes the change pollers' summaries and, after every
// sign-in, subscribes the push topics and shows the server's newest notification. It lives until after
// the background tasks have stopped.
class TNotificationStart;
std::shared_ptr<TNotificationStart> StartNotificationCentre(TfrmClientDm &dm, TLocalSettings &settings);
// Frees every task before the worker pool stops (a poller that leads releases its row).
void StopBackgroundTasks();
// "DBFix" on the command line: the stored database is repaired before the sign-in, under a progress window
// of its own; the user is told the result; on success the program starts again without the switch. Both
// ways this copy then ends with exit code 1.
struct TDbFixOutcome {
    int exitCode = 1;
    bool restart = false;
};
bool HasDbFixSwitch(const QStringList &arguments);
TDbFixOutcome RunDatabaseRepair();
// Starts a new copy with the same arguments but "DBFix" (the single-instance lock must be released).
bool RestartWithoutDbFix(const QStringList &arguments);

// Lets the database start-up jobs still running end and the handlers they raised run (at most a few
// seconds), then stops the worker pool.
void FinishPendingWork();

// The sequence that runs once the main window is shown: a database to work on (built on a first run),
// the sign-in, then the end of the sequence ("System.Login.Ok", login stage 3).
class TLoginSequence {
public:
    // The sign-in window: true when the user signed in (it opens the database and loads the shops).
    using TSignIn = std::function<bool(TfrmClientDm &dm)>;

    explicit TLoginSequence(TfrmClientDm &dm) : FDm(dm) {}
    // Until a sign-in window exists the sequence opens the stored database without signing anybody in.
    void SetSignIn(TSignIn signIn) { FSignIn = std::move(signIn); }
    // The environment check shown once after the sign-in.
    void SetEnvironmentCheck(std::function<void()> check) { FEnvironmentCheck = std::move(check); }

    // False when the program has to end (no database could be had, the sign-in was abandoned).
    bool Run();

private:
    bool BuildFirstDatabase();
    static bool OpenStoredDatabase(TfrmClientDm &dm);

    TfrmClientDm &FDm;
    TSignIn FSignIn;
    std::function<void()> FEnvironmentCheck;
};
