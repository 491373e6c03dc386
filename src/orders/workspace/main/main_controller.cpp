/*
 * Drives the main window from creation to close and also works without a screen, because the
 * window is reached through optional callbacks. Create registers the signal handlers, runs the
 * window's parts, binds the command signals and then starts listening on the worker pool. From
 * there signals arrive by name and end, among others, in the status line, the refresh object, a
 * command or the sign-in handlers. The refresh object in turn calls back here for the active tab
 * and the current order. The pool has to be chosen before Create, and both FormClose and the
 * destructor stop the signals before they clear pending jobs.
 */
#include "orders/workspace/main/main_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/date_time_api.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/main/startup_log.h"
#include "orders/workspace/main/web_modules.h"
#include "orders/workspace/main/window_position.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "runtime/action_log.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/stack_trace.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "tasks/order_poller.h"
#include "ui/application_errors.h"
#include "ui/grid_layout.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

const QString OrdersChangedSignal = QStringLiteral("Orders.Changed");
const QString ClockHelpUrl = QStringLiteral("https://www.velmora.net/help/clock");

// Takes the text from either shape a sender may use: the plain string "abc" and an object whose
// "text" is "abc" both give "abc". Other shapes give an empty string, which
// "Order.Logistics.Blocks.Stop" reads as no error.
QString ParamText(const TJson &params)
{
    if (params.IsString())
        return params.StringValue();
    if (params.IsObject())
        return params.ValueByName(QStringLiteral("text"));
    return QString();
}

} // namespace

TMainController::TMainController(TMainServices services, IMainPrompts &prompts, QObject *parent)
    : QObject(parent), FServices(std::move(services)), FPrompts(prompts), FPool(&Workers()), FCommands(prompts),
      FHeartbeat(std::make_shared<std::atomic<qint64>>(0))
{
    // The callbacks look up FHost, FPool and FTabs when they are called, not now. That is why the
    // window host and another pool can still be set after construction.
    TTradeRefresh::THost refresh;
    // Without an IsActive callback the window counts as active, so reloads also work when there is
    // no screen.
    refresh.MainActive = [this] { return !FHost.IsActive || FHost.IsActive(); };
    refresh.HasShowHandler = [this] { return FTabs.HasShowHandler(FTabs.ActiveIndex()); };
    refresh.Show = [this](TTradeRefreshActions actions) { FTabs.Show(actions); };
    refresh.CurrentTid = [this] { return CurrentOrderTid(); };
    refresh.Locate = [this](const QString &tid) { return LocateOrder(tid); };
    refresh.FreezeControls = [this](bool frozen) { FreezeOrders(frozen); };
    refresh.ShowManualHint = [this] {
        if (FHost.ShowManualRefreshHint)
            FHost.ShowManualRefreshHint();
    };
    refresh.Raise = [this](const QString &signal) { FPool->Signal(signal); };
    // Without an event loop to defer to, the decision runs at once inside the caller; dropping it
    // instead would lose the reload.
    refresh.Defer = [this](std::function<void()> decide) {
        if (FHost.DeferRefresh)
            FHost.DeferRefresh(std::move(decide));
        else
            decide();
    };
    FRefresh = std::make_unique<TTradeRefresh>(std::move(refresh));
    // A change is announced through the pool rather than by a direct call, so it comes back
    // through the same "Orders.Changed" handler as a change reported from elsewhere.
    FRefresh->RaiseOrdersChanged = [this] { FPool->Signal(OrdersChangedSignal); };
    FTabs.Changing = [this] { FRefresh->TabChanging(); };
    // Built last because it receives this controller, whose refresh object and tab callback are in
    // place by then.
    FSequence = std::make_unique<TLoginSequence>(*this);
}

// Everything that holds a pointer to this object is detached here, before the members go: signal
// handlers, pool jobs and the hold given to the data module.
TMainController::~TMainController()
{
    FSignals.Stop();
    // The watchdog job was queued without an owner, so clearing the jobs of this object does not
    // reach it. It has to go by its number, because it writes to FWatchdogStalls, a member.
    if (FWatchdogJob)
        FPool->ClearJob(FWatchdogJob, true);
    FPool->Clear(this, true);
    // The hold installed by Create captures this object and must not be asked after it is gone.
    FServices.Dm.SetConnectedHold(nullptr);
}

bool TMainController::Switch(const QString &name) const
{
    return HasCommandSwitch(FServices.Arguments, name);
}

// The order of the steps counts. The existence of the settings file is read before settings are
// changed, the connection hold is set before the parts run, and listening starts once the handler
// table is filled. A second call does nothing.
void TMainController::Create(QWidget *windowWidget)
{
    if (FCreated)
        return;
    // A file that did not load was there all the same (it was moved beside): this is no first start.
    FSettingsExisted = QFile::exists(FServices.Settings.Path()) || !FServices.Settings.DamagedCopy().isEmpty();
    // Both switches are needed; "DebugActive" alone leaves the normal caption.
    FShowActiveInformation = Switch(QStringLiteral("DebugActive")) && Switch(QStringLiteral("ActiveForm"));
    // The JD goods cache is off at every start until the download console turns it on.
    FServices.Settings.SetByPath(QStringLiteral("Trade.Jd.UseGoodsCache"), TJson(false));
    // "Log" writes the lines of every level; without it the program keeps its usual information lines.
    if (Switch(QStringLiteral("Log")))
        TLog::SetLevel(TLogLevel::Debug);
    TLog::Info(LogTag, QStringLiteral("客户端开始启动，版本：%1,命令行参数:\r\n%2")
                           .arg(TVlmHelper::BuildTime(), FServices.Arguments.join(u' ')));
    QDir().mkpath(QDir(TAppPaths::DataDir()).filePath(QStringLiteral("Caches")));
    THttpPool::Shared().SetMaxConcurrent(HttpClients);
    FUseWebTime = true;
    TDateTimeApi().AutoEditUserComputerDateFormat();
    if (Switch(QStringLiteral("FC")))
        StartWatchdog();

    // The data module holds "System.Database.Connected" back until the start-up backup has run.
    FServices.Dm.SetConnectedHold([this] {
        // Evaluated each time the data module asks, so the hold ends as soon as
        // SetAutoBackupDone(true) is called or the setting is turned off. With the setting absent
        // there is no hold.
        return FServices.Settings.BoolByPath(QStringLiteral("System.AutoBackup"), false) && !FAutoBackupDone;
    });

    RegisterOwnHandlers();
    TMainPartContext context{*this, windowWidget};
    const int parts = TMainParts::RunAll(context);
    // Has to follow the parts, since the signals are collected from the commands registered up to
    // this point. A command added later gets no signal from this call.
    RegisterCommandSignals();
    FSignals.Listen(*FPool);
    FCreated = true;
    LogStartupStep(QStringLiteral("主窗口已创建（%1，部件 %2 个，命令 %3 个，信号处理 %4 个）")
                       .arg(Caption)
                       .arg(parts)
                       .arg(FCommands.Count())
                       .arg(FSignals.Names().size()));
}

// The sequence runs once per controller; a further call returns a default outcome and not the
// result of the first run.
TLoginOutcome TMainController::ShowLoginAndChuShiHua()
{
    if (FSequenceRan)
        return TLoginOutcome();
    // Set before the run, so a call that arrives while the sequence is still busy returns instead
    // of starting a second sign-in.
    FSequenceRan = true;
    return FSequence->Run();
}

// ---- the signal handlers

void TMainController::RegisterOwnHandlers()
{
    // The start-up SQL runs on every connection; the user sees that the database is being prepared.
    FSignals.Add(QStringLiteral("System.Database.Startup.Run"), [this](const TJson &) {
        const QString hint = QStringLiteral("正在准备数据库数据，请稍候……");
        MarkStatus(hint, 0, true, TStatusIcon::siPushService);
        LogStartupStep(hint);
    });
    FSignals.Add(QStringLiteral("System.Database.Startup.Ran"), [this](const TJson &) {
        MarkStatus(QString(), 0, false, TStatusIcon::siPushService);
        LogStartupStep(QStringLiteral("数据库数据准备完成"));
    });
    // Authorisation pages and help links: web pages only, in the web browser, else on the clipboard.
    FSignals.Add(OpenUrlSignal, [this](const TJson &params) {
        const QUrl url = OpenableUrl(params);
        // An address that OpenableUrl does not accept comes back empty and is dropped without a
        // message.
        if (url.isEmpty())
            return;
        if (FHost.OpenUrl && FHost.OpenUrl(url.toString()))
            return;
        FPrompts.CopyToClipboard(url.toString());
        FPrompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("复制授权链接成功，请粘贴到浏览器地址栏里进行访问。"));
    });
    FSignals.Add(QStringLiteral("System.Time.Mismatch"), [this](const TJson &) { TimeMismatch(); });
    FSignals.Add(QStringLiteral("Orders.Downloading"), [this](const TJson &) {
        MarkStatus(QStringLiteral("<font color=\"green\">正在下载订单……</font>"));
        // Follows the text because MarkStatus was called with its default progress of 0; the gauge
        // is started separately for the download.
        FStatus.ShowProgress(0);
    });
    FSignals.Add(QStringLiteral("Orders.Downloaded"), [this](const TJson &) { MarkStatus(QString()); });
    FSignals.Add(OrdersChangedSignal, [this](const TJson &params) { FRefresh->OrdersChanged(params); });
    FSignals.Add(QStringLiteral("System.Status"), [this](const TJson &params) {
        if (!params.IsObject())
            return;
        const qint64 icon = params.IntByPath(QStringLiteral("icon"), 0);
        MarkStatus(params.ValueByName(QStringLiteral("text")), int(params.IntByPath(QStringLiteral("progress"), 0)),
                   params.BoolByPath(QStringLiteral("flash"), false),
                   icon >= 0 && icon <= 4 ? TStatusIcon(icon) : TStatusIcon::siNone);
    });
    FSignals.Add(QStringLiteral("System.Login.Ok"), [this](const TJson &) { LoginReady(); });
    FSignals.Add(QStringLiteral("Order.Poll.Start"), [this](const TJson &params) {
        const QString inCharge = ParamText(params);
        const TOrderPoller *poller = TOrderPoller::Current();
        // The poll counts as local when this client's id equals the active one. The test for an
        // empty id comes first, as otherwise two ids not yet known would compare equal.
        const bool local = poller && !poller->ActiveClientId().isEmpty() &&
                           poller->ActiveClientId() == const_cast<TOrderPoller *>(poller)->LocalClientId();
        FStatus.PollState(inCharge, local);
    });
    FSignals.Add(QStringLiteral("Order.Poll.Stop"), [this](const TJson &) { FStatus.PollState(QString(), false); });
    // The courier out-of-range check a server job or a page script runs in the background.
    FSignals.Add(QStringLiteral("Order.Logistics.Blocks.Start"), [this](const TJson &) {
        // Each check counts from zero; BlockFound adds one per reported order.
        FBlockChecked = 0;
        MarkStatus(QStringLiteral("正在后台进行快递超区检查……"));
    });
    FSignals.Add(QStringLiteral("Order.Logistics.Blocks.Found"), [this](const TJson &params) { BlockFound(ParamText(params)); });
    FSignals.Add(QStringLiteral("Order.Logistics.Blocks.Stop"), [this](const TJson &params) {
        const QString error = ParamText(params);
        // Without an error the status line shows the banner notice again, or nothing; the gauge goes.
        MarkStatus(error.isEmpty() ? QString() : QStringLiteral("<font color=\"red\">快递超区检查失败:") + error.toHtmlEscaped() + QStringLiteral("</font>"));
    });
    FSignals.Add(QStringLiteral("System.Version.NeedUpdate"), [this](const TJson &) { FUpdateWaiting = true; });
    FSignals.Add(QStringLiteral("CaiNiaoGuoGuo.Ad.Notice"), [this](const TJson &params) {
        FStatus.SetBannerNotice(params.ValueByName(QStringLiteral("benefit")), params.ValueByName(QStringLiteral("url")),
                                params.ValueByName(QStringLiteral("description")));
    });
}

// Gives each command signal a handler that goes through RunSignal, so a signal meets the same
// rights, selection and enabled checks as a click.
void TMainController::RegisterCommandSignals()
{
    for (const QString &signal : FCommands.Signals()) {
        // A signal already in the table keeps its handler. The window's own handlers are
        // registered first and so win over a command bound to the same name.
        if (FSignals.Has(signal))
            continue;
        FSignals.Add(signal, [this, signal](const TJson &) { FCommands.RunSignal(signal); });
    }
}

// Handles one result of the courier check, sent as order number and state joined by "=".
// "1001=Out" gives tid "1001" and state "Out". Every report raises the counter, but only "Maybe"
// and "Out" with a non-empty order number mark the order and show the hint.
void TMainController::BlockFound(const QString &payload)
{
    ++FBlockChecked;
    const QString tid = payload.section(u'=', 0, 0).trimmed();
    // Takes everything after the first "=", so "1001=Out=x" gives the state "Out=x", which matches
    // neither value and is only counted.
    const QString state = payload.section(u'=', 1);
    if (!tid.isEmpty() && (state == QLatin1String("Maybe") || state == QLatin1String("Out"))) {
        // The attribute is written first, then the tabs' attributes are reset, and the grids are
        // repainted last, so the repaint comes when the new mark is already stored.
        TTradeApi(&FServices.Dm.MainConnection()).MarkTradeAttr(tid, TTradeApi::AttrCourierBlocked, state);
        if (TOrderTabs *tabs = TOrderTabs::Of(*this))
            tabs->ResetAttrs();
        if (FHost.ForceHint)
            FHost.ForceHint(QStringLiteral("WeiTopFieldValue2_edt"), QStringLiteral("快递超区检查"),
                            QStringLiteral("存在派送超区订单，请注意红底和红字订单"));
        if (FHost.RepaintGrids)
            FHost.RepaintGrids();
    }
    MarkStatus(QStringLiteral("正在后台进行快递超区检查(已完成:%1)……").arg(FBlockChecked));
}

void TMainController::SaveStackToLog()
{
    TLog::Info(LogTag, QStringLiteral("用户触发记录当前堆栈：\r\n%1").arg(CurrentStackTrace().join(QStringLiteral("\r\n"))));
    FPrompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("当前程序运行状态已经保存到日志。"));
}

// Shows the difference in the status line on every call, but goes on to the adjustment step only
// once per run, guarded by FUseWebTime.
void TMainController::TimeMismatch()
{
    const TDateTime server = TVlmHelper::GetCurrent().GetServerTime();
    // The values count in days, so the factor 86400 turns the difference into seconds: a local
    // clock 0.0035 days ahead gives 302.4, rounded to 302. A clock that is behind gives a negative
    // number.
    const qint64 seconds = std::llround((TDateTime::Now().Value() - server.Value()) * 86400.0);
    MarkStatus(QStringLiteral("<font color=\"red\"><b>[错误]系统时间与当前服务器端时间误差过太(") +
               TDateTimeApi::DurationText(seconds) + QStringLiteral(")，请尽快手动调整时间以避免应用出错.</b></font>"));
    if (!FUseWebTime)
        return;
    // The setting defaults to true, and then the step runs without asking. The question appears
    // only when it is switched off, and a refusal also uses up the one attempt.
    if (FServices.Settings.BoolByPath(QStringLiteral("System.SyncTime"), true) ||
        FPrompts.Ask(QStringLiteral("系统时间错误"), QStringLiteral("当前系统时间与服务器端时间误差过大，是否立即调整？")))
        AdjustSystemTime();
    // Asked (or tried) once per run: later differences only show the red status text.
    FUseWebTime = false;
}

// Leaves the clock as it is: the user is told to set it by hand and is pointed to a help page,
// whose address the "Help.ClockUrl" setting can replace.
void TMainController::AdjustSystemTime()
{
    // Setting the clock takes the administrator's rights; the program never asks for them (the system's
    // time service keeps the clock).
    FPrompts.Error(QStringLiteral("调整时间失败"), QStringLiteral("无法自动调整系统时间，请手动调整系统时间。"));
    PostOpenUrl(FServices.Settings.ValueByPath(QStringLiteral("Help.ClockUrl"), ClockHelpUrl));
}

// Runs the handlers added with OnLoginOk in the order they were added, then requests the web
// modules if none are stored yet. It runs on each "System.Login.Ok", so the added handlers must
// cope with being called again.
void TMainController::LoginReady()
{
    for (const std::function<void()> &handler : FLoginOk) {
        // Each handler is guarded by itself, so one that throws is reported and the following ones
        // still run.
        try {
            handler();
        } catch (...) {
            TApplicationErrors::Handle(std::current_exception(), QStringLiteral("System.Login.Ok"));
        }
    }
    if (!FWebModules.IsNull())
        return;
    // The reply may come after the controller has been destroyed; the guarded pointer then reads
    // null and the reply is dropped.
    QPointer<TMainController> self(this);
    TVlmHelper::GetCurrent().GetModules([self](const IVlmResponsePtr &reply) {
        // A failed reply leaves FWebModules null, so the next sign-in signal asks again.
        if (!reply || !reply->GetSuccess())
            return;
        const TJson modules = reply->GetData();
        RunInMainThread([self, modules] {
            // Checked again on the main thread, because two sign-ins in quick succession can both
            // have sent a request. The first answer is built in and the later one ignored.
            if (self && self->FWebModules.IsNull())
                self->SetWebModules(modules);
        });
    });
}

void TMainController::SetWebModules(const TJson &modules)
{
    // Stored before loading, so ModuleEnabled already answers from the new list while the modules
    // are being built.
    FWebModules = modules;
    const int built = TWebModules::Load(*this, modules);
    TLog::Info(LogTag, QStringLiteral("网页模块已加载（%1 个）").arg(built));
}

bool TMainController::ModuleEnabled(const QString &code) const
{
    for (int i = 0; i < FWebModules.Count(); ++i)
        if (FWebModules[i].IsObject() && FWebModules[i].ValueByName(QStringLiteral("code")) == code)
            return true;
    return false;
}

// ---- status and refresh

void TMainController::MarkStatus(const QString &hint, int progress, bool flash, TStatusIcon kind)
{
    FStatus.MarkStatus(hint, progress, flash, kind);
}

void TMainController::RefreshActiveTab(TTradeRefreshActions actions, const QString &tid)
{
    FRefresh->RefreshActiveTab(actions, tid);
}

void TMainController::ChangeTab(int index)
{
    // Choosing the page already shown neither drops its filters nor reloads it.
    if (index == FTabs.ActiveIndex())
        return;
    // The page is switched before the refresh, because the refresh callbacks ask FTabs for the
    // active index; the other way round the old page would reload.
    FTabs.SetActiveIndex(index);
    FRefresh->UserRefresh();
}

void TMainController::MainActivated()
{
    FRefresh->MainActivated();
}

// Gives an empty string when the order list is missing, closed or has no current row, so callers
// need no check of their own.
QString TMainController::CurrentOrderTid() const
{
    TGridModel *orders = FServices.Dm.GridModel(TTableNameEnum::top_trade);
    if (!orders || !orders->Active() || orders->CurrentRow() < 0)
        return QString();
    return orders->Value(orders->CurrentRow(), QStringLiteral("top_tid")).toString();
}

// Searches the rows from the top and makes the first match current. When the order is not in the
// list the current row stays as it was and the result is false.
bool TMainController::LocateOrder(const QString &tid) const
{
    TGridModel *orders = FServices.Dm.GridModel(TTableNameEnum::top_trade);
    if (!orders || !orders->Active())
        return false;
    for (int row = 0; row < orders->rowCount(); ++row) {
        if (orders->Value(row, QStringLiteral("top_tid")).toString() == tid) {
            orders->SetCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Each call with true needs a later one with false, or the order list stays disabled. A missing
// list is ignored.
void TMainController::FreezeOrders(bool frozen) const
{
    TGridModel *orders = FServices.Dm.GridModel(TTableNameEnum::top_trade);
    if (!orders)
        return;
    if (frozen)
        orders->DisableControls();
    else
        orders->EnableControls();
}

// ---- settings

void TMainController::SaveLocalSettings()
{
    FServices.Settings.SaveLocalSettings();
}

bool TMainController::SaveSettingsNow()
{
    return FServices.Settings.SaveNow();
}

TJson TMainController::GetServerSettings() const
{
    return TVlmHelper::GetCurrent().GetServerSettings();
}

// Each request queues its own job, but only the newest one uploads. With requests at 1000 and 1400
// ms, the job due at 2000 finds 1400 stored and does nothing, and the one due at 2400 saves.
void TMainController::SaveServerSettings()
{
    // Cutting the tick to 32 bits does no harm here, as the values are only compared for equality
    // and never for order.
    const quint32 tick = quint32(TClock::Current().Ticks());
    FLastServerSaveTick = tick;
    FPool->Delay(
        [this, tick](TJob &) {
            if (FLastServerSaveTick == tick)
                SaveServerSettingsNow();
        },
        SaveDelayMs, this, true);
}

void TMainController::SaveServerSettingsNow()
{
    // Counts attempts, so a failed upload is included. The failure itself is logged and not passed
    // on, and nothing here tries again.
    ++FServerSaves;
    try {
        TVlmHelper::GetCurrent().SaveServerSettings();
    } catch (const std::exception &e) {
        TLog::Error(LogTag, QStringLiteral("保存服务器设置失败：%1").arg(ExceptionMessage(e)));
    }
}

// ---- grid layouts

void TMainController::RegisterGrid(int tabIndex, IGridLayoutTarget &grid, const QString &alias,
                                   const QString &legacySection, bool orderGrid)
{
    // The alias and the older file's section are recorded before the restore at the end, which
    // uses both. The grid is kept as a plain pointer, so UnregisterGrid has to be called before it
    // is destroyed.
    FTabs.AddGrid(tabIndex, &grid, orderGrid);
    if (FServices.Layouts && !alias.isEmpty())
        FServices.Layouts->RegisterGridAlias(grid, alias);
    if (!legacySection.isEmpty())
        FLegacyGrids.append({&grid, legacySection, false});
    RestoreGridLayout(grid, false);
}

void TMainController::UnregisterGrid(IGridLayoutTarget &grid)
{
    FTabs.RemoveGrid(&grid);
    FLegacyGrids.removeIf([&grid](const TLegacyGrid &entry) { return entry.Grid == &grid; });
}

// Returns whether the settings store restored a layout; a section applied from the older file
// alone does not make it true.
bool TMainController::RestoreGridLayout(IGridLayoutTarget &grid, bool force)
{
    // Leaves before the older section is marked as applied. A grid registered with its data still
    // closed therefore gets that section on a later call, once the data is open.
    if (!grid.DataSetOpen())
        return false;
    // The older file's section first, once: a record of the settings, restored next, wins over it.
    for (TLegacyGrid &entry : FLegacyGrids) {
        if (entry.Grid != &grid || entry.Applied)
            continue;
        // Marked even when there is no older layout file to read, so the section is tried a single
        // time per registration.
        entry.Applied = true;
        if (FServices.Layouts && FServices.Layouts->MainIniLayouts())
            FServices.Layouts->MainIniLayouts()->Apply(entry.Section, grid);
    }
    return FServices.Layouts && FServices.Layouts->RestoreGridLayout(grid, force);
}

bool TMainController::SaveActiveGridLayout()
{
    return SaveLayout(FTabs.OrderGrid(FTabs.ActiveIndex()));
}

bool TMainController::SaveActiveLineGridLayout()
{
    return SaveLayout(FTabs.LineGrid(FTabs.ActiveIndex()));
}

// False means the active page has no such grid or there is no layout store; true means that the
// save was requested.
bool TMainController::SaveLayout(IGridLayoutTarget *grid)
{
    if (!grid || !FServices.Layouts)
        return false;
    FServices.Layouts->SaveGridLayout(*grid);
    return true;
}

bool TMainController::ClearActiveGridLayout()
{
    IGridLayoutTarget *grid = FTabs.OrderGrid(FTabs.ActiveIndex());
    if (!grid || !FServices.Layouts)
        return false;
    FServices.Layouts->ClearGridLayout(*grid);
    return true;
}

// ---- window position

QRect TMainController::RestoredBounds() const
{
    // Without a screen the work area falls back to the minimum window size at the origin, and
    // without a panel-free area the whole work area counts as usable.
    const QRect work = FHost.WorkArea ? FHost.WorkArea() : QRect(0, 0, TWindowPosition::MinWidth, TWindowPosition::MinHeight);
    const QRect usable = FHost.UsableArea ? FHost.UsableArea() : work;
    return TWindowPosition::Restore(FServices.Settings.ItemByPath(TWindowPosition::SettingsKey), work, usable);
}

void TMainController::SaveWindowPosition()
{
    // Without a Bounds callback the stored position is left untouched, so a run without a screen
    // does not overwrite it.
    if (!FHost.Bounds)
        return;
    FServices.Settings.SetByPath(TWindowPosition::SettingsKey,
                                 TWindowPosition::Save(FHost.Bounds(), FHost.WindowState ? FHost.WindowState() : 0));
    // Written at once rather than by the delayed save, since on close there may be no later moment
    // for it.
    SaveSettingsNow();
}

// ---- close

void TMainController::FormClose()
{
    // The guard lets the close steps run once, even if the window reports its closing again.
    if (FClosed)
        return;
    FClosed = true;
    // A seller who never signed in does not sign out (the session's fields hold placeholders then).
    if (TGlobalApi::LoggedIn())
        LogAction(QStringLiteral("Target=DB,Category=认证"),
                  QStringLiteral("用户 %1 从 %2 退出，主板序列号:%3,磁盘序号:%4")
                      .arg(TGlobalApi::TopUid(), TGlobalApi::WanIp(), TGlobalApi::BoardCode(), TGlobalApi::DiskCode()));
    // No job of the window runs while it is taken down.
    FSignals.Stop();
    FPool->Clear(this, true);
    // The close handlers are told only after signals and jobs have been stopped, so they do not
    // start a new round of work through this window's signal table.
    NotifyMainFormClose(this);
    SaveWindowPosition();
    // Releasing the selection needs the database, so it is skipped without a sign-in or a
    // connection. An error here is only logged, because it must not keep the window from closing.
    if (TGlobalApi::LoggedIn() && TGlobalApi::DbConnected()) {
        try {
            TMyTableXuanZhongApi(TTableNameEnum::top_trade).MyUnXuanZhongAll();
        } catch (const std::exception &e) {
            TLog::Warning(LogTag, QStringLiteral("释放选中订单失败：%1").arg(ExceptionMessage(e)));
        }
    }
}

// ---- timer, diagnostics, watchdog

void TMainController::TimerTick()
{
    // A second source for the heartbeat besides the repeating job in StartWatchdog; either one
    // shows that the thread still handles its events.
    FHeartbeat->store(TClock::Current().Ticks());
    FStatus.Tick();
}

// With form "A" and control "B" the result is "Active.Form=A,Control=B"; with an empty control
// name it is "ActiveForm=A".
QString TMainController::ActiveInformationCaption(const QString &formClass, const QString &controlName)
{
    if (controlName.isEmpty())
        return QStringLiteral("ActiveForm=") + formClass;
    return QStringLiteral("Active.Form=") + formClass + QStringLiteral(",Control=") + controlName;
}

void TMainController::StartWatchdog()
{
    // The GUI thread stamps the heartbeat; a worker looks at it. A stall is logged once, when the thread
    // has not answered within the time-out after it last did.
    const std::shared_ptr<std::atomic<qint64>> heartbeat = FHeartbeat;
    // The heartbeat starts at 0 in the constructor, so without this first stamp the first check
    // could measure from zero and report a stall that never happened.
    heartbeat->store(TClock::Current().Ticks());
    FPool->Delay([heartbeat](TJob &) { heartbeat->store(TClock::Current().Ticks()); }, WatchdogCycleMs, this, true,
                 true);
    // A plain pointer to a member, unlike the shared heartbeat, which is why the destructor has to
    // clear this job before the object goes.
    std::atomic<int> *stalls = &FWatchdogStalls;
    FWatchdogJob = FPool->Delay(
        [heartbeat, stalls, answered = std::make_shared<bool>(true)](TJob &job) {
            if (job.IsTerminated())
                return;
            const bool late = TClock::Current().Ticks() - heartbeat->load() > WatchdogTimeoutMs;
            // Counts only the change from answering to silent. With the last beat at 10000 ms, a
            // check at 25000 is not yet late (15000 is not above the limit), one at 25500 counts a
            // stall, and one at 26000 adds nothing. A new beat sets the flag back, so the next
            // stall counts again.
            if (late && *answered) {
                stalls->fetch_add(1);
                // Another thread's stack cannot be read here: the line says how long the thread has been
                // silent, and the "FC" run's log around it shows what it was doing.
                TLog::Debug(QStringLiteral("主窗口"), QStringLiteral("主线程未及时响应（%1 毫秒）")
                                                        .arg(TClock::Current().Ticks() - heartbeat->load()));
            }
            *answered = !late;
        },
        WatchdogCycleMs, nullptr, false, true);
}
