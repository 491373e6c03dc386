// trade_refresh.h — the refresh of the active order tab behind "Orders.Changed": what is pending
// (`FRequeryMode`: none, needed, manual, force), what the next refresh also does (clear the selection,
// clear the filters) and which order stays current, and when the refresh runs (now, when the main window
// is in front again, or only on the user's click). The window supplies what the refresh touches.
#pragma once

#include "runtime/json.h"

#include <QString>

#include <functional>
#include <vector>

enum class TRequeryMode { rmNone, rmNeeded, rmManual, rmForce };

enum class TTradeRefreshAction : unsigned { raClearSelection = 1, raClearFilters = 2 };
// A set of TTradeRefreshAction.
using TTradeRefreshActions = unsigned;
constexpr TTradeRefreshActions AllTradeRefreshActions =
    unsigned(TTradeRefreshAction::raClearSelection) | unsigned(TTradeRefreshAction::raClearFilters);
inline bool HasAction(TTradeRefreshActions set, TTradeRefreshAction action) { return set & unsigned(action); }

QString RequeryModeName(TRequeryMode mode);
// "ClearSelection,ClearFilters" for the actions present (the log line's form).
QString RefreshActionsText(TTradeRefreshActions actions);

class TTradeRefresh {
public:
    // What the window lets the refresh see and do.
    struct THost {
        std::function<bool()> MainActive;      // the main window is the active window
        std::function<bool()> HasShowHandler;  // the active tab has a show routine
        // The active tab's show routine: it reloads the tab and applies the pending actions.
        std::function<void(TTradeRefreshActions actions)> Show;
        std::function<QString()> CurrentTid;        // top_tid of the current order, empty without rows
        std::function<bool(const QString &tid)> Locate;  // makes the order current; false when not listed
        std::function<void(bool frozen)> FreezeControls; // the order grid's controls during the reload
        std::function<void()> ShowManualHint;      // the active tab's refresh button reads "点击刷新"
        std::function<void(const QString &signal)> Raise;  // "Trade.Refreshing" / "Trade.Refreshed"
        // Runs the decision a little later (the window's event loop); a burst of signals before it runs
        // gives one reload. Empty: each signal decides at once.
        std::function<void(std::function<void()> decide)> Defer;
    };
    static inline const QString ManualHint = QStringLiteral("点击刷新");

    explicit TTradeRefresh(THost host) : FHost(std::move(host)) {}

    // "Orders.Changed" with its payload (a JSON object or nothing).
    void OrdersChanged(const TJson &params);
    // The main window became the active window again.
    void MainActivated();
    // A window changed orders: adds actions, keeps tid current and raises "Orders.Changed" (no payload).
    void RefreshActiveTab(TTradeRefreshActions actions, const QString &tid = QString());
    // The user's refresh of the tab (its button) or a tab change: both actions, run now.
    void UserRefresh();
    // A tab is about to change: the tab that appears drops its filter and the user's selection.
    void TabChanging() { FActions = AllTradeRefreshActions; }

    TRequeryMode Mode() const { return FMode; }
    TTradeRefreshActions Actions() const { return FActions; }
    QString Tid() const { return FTid; }
    int RunCount() const { return FRuns; }
    bool Running() const { return FRunning; }

    // Raises "Orders.Changed"; the main window sets it to the pool's signal.
    std::function<void()> RaiseOrdersChanged;

private:
    void Schedule();
    void Decide();
    void Run();
    void RunOnce();
    void ReplayDeferred();

    THost FHost;
    TRequeryMode FMode = TRequeryMode::rmNone;
    TTradeRefreshActions FActions = AllTradeRefreshActions;  // both at the window's creation
    QString FTid;
    bool FRunning = false;
    bool FScheduled = false;
    std::vector<TJson> FDeferred;  // signals that came while a reload ran
    int FRuns = 0;
};
