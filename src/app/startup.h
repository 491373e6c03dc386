// startup.h — the steps of the program's start-up around the main window: the refusal of a second copy,
// the background tasks, the grid layouts, the notification centre, the database repair of "DBFix", and
// the orderly end of the background work. The main window and its sign-in sequence live in the order
// workspace (orders/workspace/main/main_form.h).
#pragma once

#include "orders/workspace/main/startup_log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TfrmClientDm;
class TGridLayoutStore;
class TLocalSettings;
class TSingleInstanceLock;

// The codes of the registered shop platforms in registration order, joined by "、".
QString RegisteredPlatformCodes();

// The second copy's message: on standard error, in the log and, where there is a screen, in a box.
void RefuseSecondCopy(const TSingleInstanceLock &lock);

// "--quit-after-ms N" / "--quit-after-ms=N": the program closes itself N ms after its start-up has
// finished (smoke tests); -1 without it.
int QuitAfterMs(const QStringList &arguments);

// "--screenshot FILE" / "--screenshot=FILE": once the sign-in sequence has finished the program saves a
// picture of its screen (the whole X screen under X11, else the main window) as FILE and ends; empty
// without it.
QString ScreenshotFile(const QStringList &arguments);
// Saves the picture; false (logged) when it could not be written.
bool SaveScreenshot(QWidget &window, const QString &fileName);

// "--run-command NAME" / "--run-command=NAME", repeatable: once the sign-in sequence has finished, each
// command of the main window runs as a click on it does (its right and selection rules apply), before the
// active page's first list (smoke tests over the selection the database holds); what it showed is logged.
// Empty without it. A seller's steps after the list are driven with "--drive" (program_driver.h).
QStringList CommandsToRun(const QStringList &arguments);
// Logs "窗口已打开：<title>" as a start-up step for every dialog shown from now on (what a driven run's
// commands opened).
void LogShownDialogs();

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
