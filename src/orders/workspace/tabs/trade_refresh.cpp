/*
 * Collects requests to reload the active order tab and turns them into as few reloads as possible.
 * A request first merges into the pending mode, actions and order id; a decision, delayed if the
 * host can defer it, then either reloads or leaves that state for a later activation or click. A
 * reload spends the pending state, and signals that arrived during it are replayed afterwards.
 */
#include "orders/workspace/tabs/trade_refresh.h"

#include "runtime/log.h"

#include <QStringList>

namespace {

const QString TradeRefreshLogTag = QStringLiteral("主窗口");

} // namespace

QString RequeryModeName(TRequeryMode mode)
{
    switch (mode) {
    case TRequeryMode::rmNone: return QStringLiteral("rmNone");
    case TRequeryMode::rmNeeded: return QStringLiteral("rmNeeded");
    case TRequeryMode::rmManual: return QStringLiteral("rmManual");
    case TRequeryMode::rmForce: return QStringLiteral("rmForce");
    }
    return QString();
}

QString RefreshActionsText(TTradeRefreshActions actions)
{
    QStringList parts;
    if (HasAction(actions, TTradeRefreshAction::raClearSelection))
        parts << QStringLiteral("ClearSelection");
    if (HasAction(actions, TTradeRefreshAction::raClearFilters))
        parts << QStringLiteral("ClearFilters");
    return parts.join(u',');
}

void TTradeRefresh::OrdersChanged(const TJson &params)
{
    // A reload in progress lets the user interface run, and with it further signals: they count once the
    // reload has ended, so that no change made meanwhile is lost.
    if (FRunning) {
        FDeferred.push_back(params);
        return;
    }
    bool manual = false;
    if (params.IsObject()) {
        // A pending force outranks later payloads: their mode, flags and tid are ignored until a
        // reload resets the mode. Otherwise the newest payload replaces mode and tid, so "manual"
        // after a needed refresh makes it wait for the click.
        if (FMode != TRequeryMode::rmForce) {
            const QString mode = params.ValueByName(QStringLiteral("mode"));
            manual = mode == QLatin1String("manual");
            FMode = mode == QLatin1String("force") ? TRequeryMode::rmForce
                    : manual                       ? TRequeryMode::rmManual
                                                   : TRequeryMode::rmNeeded;
            if (params.BoolByPath(QStringLiteral("clearFilters"), false))
                FActions |= unsigned(TTradeRefreshAction::raClearFilters);
            else if (params.BoolByPath(QStringLiteral("clearSelection"), false))
                FActions |= unsigned(TTradeRefreshAction::raClearSelection);
            FTid = params.ValueByName(QStringLiteral("tid"));
        }
    } else if (FMode == TRequeryMode::rmNone || FMode == TRequeryMode::rmManual) {
        // A signal without payload turns manual into needed but leaves force alone. Actions and
        // tid stay as RefreshActiveTab set them just before raising it.
        FMode = TRequeryMode::rmNeeded;
    }
    if (manual && FHost.ShowManualHint)
        FHost.ShowManualHint();
    Schedule();
}

void TTradeRefresh::Schedule()
{
    if (!FHost.Defer) {
        Decide();
        return;
    }
    if (FScheduled)
        return;
    FScheduled = true;
    FHost.Defer([this] {
        // Cleared before deciding, so that a signal arriving during the reload's replay can
        // schedule again.
        FScheduled = false;
        if (!FRunning)
            Decide();
    });
}

void TTradeRefresh::MainActivated()
{
    if (FMode != TRequeryMode::rmNone && !FRunning)
        Decide();
}

void TTradeRefresh::Decide()
{
    if (TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(TradeRefreshLogTag, QStringLiteral("刷新活动页数据，行为 [%1],模式:%2 ").arg(RefreshActionsText(FActions), RequeryModeName(FMode)));
    const bool canRun = FHost.HasShowHandler && FHost.HasShowHandler() && FHost.MainActive && FHost.MainActive();
    // Manual stays pending here even when the window is active; UserRefresh bypasses this test.
    if (canRun && FMode != TRequeryMode::rmManual) {
        Run();
        return;
    }
    // Without this, MainActivated would see nothing pending and skip the reload that could not run
    // now.
    if (FMode == TRequeryMode::rmNone)
        FMode = TRequeryMode::rmNeeded;
}

void TTradeRefresh::RefreshActiveTab(TTradeRefreshActions actions, const QString &tid)
{
    FActions |= actions;
    FTid = tid;
    if (RaiseOrdersChanged)
        RaiseOrdersChanged();
    else
        OrdersChanged(TJson());
}

void TTradeRefresh::UserRefresh()
{
    if (FRunning || !FHost.HasShowHandler || !FHost.HasShowHandler())
        return;
    FActions = AllTradeRefreshActions;
    Run();
}

void TTradeRefresh::Run()
{
    RunOnce();
    ReplayDeferred();
}

void TTradeRefresh::RunOnce()
{
    FRunning = true;
    ++FRuns;
    if (FHost.Raise)
        FHost.Raise(QStringLiteral("Trade.Refreshing"));
    if (FHost.FreezeControls)
        FHost.FreezeControls(true);
    // Whatever happens in the reload, the window comes back usable and the pending state is spent.
    struct TFinally {
        TTradeRefresh &self;
        ~TFinally()
        {
            if (self.FHost.FreezeControls)
                self.FHost.FreezeControls(false);
            // FRunning falls last: a signal raised by a listener of "Trade.Refreshed" is still
            // deferred, instead of having its actions and tid wiped by the lines below.
            self.FMode = TRequeryMode::rmNone;
            if (self.FHost.Raise)
                self.FHost.Raise(QStringLiteral("Trade.Refreshed"));
            self.FActions = 0;
            self.FTid.clear();
            self.FRunning = false;
        }
    } done{*this};
    // Read before the reload, which may move the current row. A requested tid wins over the
    // current order.
    const QString keep = !FTid.isEmpty() ? FTid : (FHost.CurrentTid ? FHost.CurrentTid() : QString());
    FHost.Show(FActions);
    if (!keep.isEmpty() && FHost.CurrentTid && FHost.Locate && FHost.CurrentTid() != keep)
        FHost.Locate(keep);
}

void TTradeRefresh::ReplayDeferred()
{
    std::vector<TJson> deferred;
    // Replaying may start another reload that defers signals of its own, so the loop walks a
    // detached list.
    deferred.swap(FDeferred);
    for (const TJson &params : deferred)
        OrdersChanged(params);
}
