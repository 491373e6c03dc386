// main_controller.h — the main window's state and behaviour without a screen: its creation steps, the
// command registry, the signal handlers, the status line, the frame of the order tabs with the refresh
// behind "Orders.Changed", the sign-in and initialisation sequence, the settings saves (local and server,
// each 1 s after the last request), the grid layouts of its grids, the window position and the steps on
// close. TfrmMain shows it; tests drive it directly.
#pragma once

#include "orders/workspace/main/login_sequence.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_signals.h"
#include "orders/workspace/main/main_status.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "runtime/json.h"

#include <QObject>
#include <QRect>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IGridLayoutTarget;
class IMainPrompts;
class TfrmClientDm;
class TGridLayoutStore;
class TLegacyGridLayouts;
class TLocalSettings;
class TWorkers;

// What the controller works with; the program hands it its own, tests their fixtures.
struct TMainServices {
    TfrmClientDm &Dm;
    TLocalSettings &Settings;
    TGridLayoutStore *Layouts = nullptr;
    QStringList Arguments;  // the program's name first
};

// What the window lets the controller see and do; every member may stay empty (no screen).
struct TMainWindowHost {
    std::function<bool()> IsActive;            // the main window is the active window
    std::function<QRect()> Bounds;             // its normal bounds
    std::function<int()> WindowState;          // 0 normal, 1 minimised, 2 maximised
    std::function<void(const QRect &)> ApplyBounds;
    std::function<QRect()> WorkArea;           // of its screen
    std::function<QRect()> UsableArea;         // the work area less panels
    std::function<bool(const QString &url)> OpenUrl;  // the web browser; false when it could not
    std::function<void()> ShowManualRefreshHint;      // the active tab's refresh button reads "点击刷新"
    // Runs a reload's decision from the window's event loop shortly after (bursts of "Orders.Changed"
    // give one reload); empty: at once.
    std::function<void(std::function<void()> decide)> DeferRefresh;
    // The embedded browser window of a vendor page, and a browser tab after the order tabs; false when
    // the page cannot be shown.
    std::function<bool(const QString &caption, const QString &url)> ShowWebBrowser;
    std::function<bool(const QString &caption, const QString &url)> AddBrowserTab;
    // The window's balloon hint at its control of that name; a repaint of its order grids.
    std::function<void(const QString &control, const QString &title, const QString &text)> ForceHint;
    std::function<void()> RepaintGrids;
};

class TMainController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("Velmora - 网 店 管 理 软 件");
    static inline const QString ApplicationTitle = QStringLiteral("Velmora - 网店管理软件");
    static constexpr qint64 SaveDelayMs = 1000;
    static constexpr int HttpClients = 20;
    static constexpr int WatchdogTimeoutMs = 15000;
    static constexpr int WatchdogCycleMs = 500;
    static inline const QString LogTag = QStringLiteral("主窗口");

    TMainController(TMainServices services, IMainPrompts &prompts, QObject *parent = nullptr);
    ~TMainController() override;

    TfrmClientDm &Dm() const { return FServices.Dm; }
    TLocalSettings &LocalSettings() const { return FServices.Settings; }
    TGridLayoutStore *Layouts() const { return FServices.Layouts; }
    IMainPrompts &Prompts() const { return FPrompts; }
    TMainCommands &Commands() { return FCommands; }
    TMainSignals &Signals() { return FSignals; }
    TMainStatus &Status() { return FStatus; }
    TMainTabs &Tabs() { return FTabs; }
    TTradeRefresh &Refresh() { return *FRefresh; }
    TLoginSequence &Sequence() { return *FSequence; }

    void SetWindowHost(TMainWindowHost host) { FHost = std::move(host); }
    const TMainWindowHost &WindowHost() const { return FHost; }
    // The pool whose signals the window waits for and raises (the shared one unless set before Create).
    void SetWorkers(TWorkers &pool) { FPool = &pool; }
    TWorkers &Pool() const { return *FPool; }

    // A switch of the command line ("Debug", "DebugActive"), without regard to case.
    bool Switch(const QString &name) const;

    // The creation steps (window widgets aside): settings forced at every start, the start line, the
    // HTTP clients, the window position, the date-time formats, the watchdog, the parts and the signal
    // handlers. windowWidget: the window, handed to the parts (null without a screen).
    void Create(QWidget *windowWidget = nullptr);
    bool Created() const { return FCreated; }
    // Runs the sign-in and initialisation sequence once (the window has been shown).
    TLoginOutcome ShowLoginAndChuShiHua();
    // The steps on close: the exit line, pending jobs removed, close handlers, the window position saved
    // at once, the user's order selections released. Runs once.
    void FormClose();
    bool Closed() const { return FClosed; }

    // The status line (Part of every window that reports progress).
    void MarkStatus(const QString &hint, int progress = 0, bool flash = false, TStatusIcon kind = TStatusIcon::siNone);
    // A window changed orders: the active tab reloads with actions added, keeping tid current.
    void RefreshActiveTab(TTradeRefreshActions actions, const QString &tid = QString());
    // The user chose a page of Main_pc: the page that appears drops its filters and the selection and
    // reloads now.
    void ChangeTab(int index);

    // The local settings: saved 1 s after the last request, or at once.
    void SaveLocalSettings();
    bool SaveSettingsNow();
    // The server-side settings of the account: uploaded 1 s after the last request, or at once.
    TJson GetServerSettings() const;
    void SaveServerSettings();
    void SaveServerSettingsNow();
    int ServerSaves() const { return FServerSaves; }

    // A grid of a page: its layout binding takes the alias (grids of two windows that show the same data
    // share a record), the older layout file's section (applied once, before the settings' record), and
    // orderGrid makes it the grid the layout commands of that page act on.
    void RegisterGrid(int tabIndex, IGridLayoutTarget &grid, const QString &alias = QString(),
                      const QString &legacySection = QString(), bool orderGrid = false);
    void UnregisterGrid(IGridLayoutTarget &grid);
    bool RestoreGridLayout(IGridLayoutTarget &grid, bool force);
    // "保存当前表格布局(&D)" / "恢复软件默认布局(&F)" on the active page's order grid.
    bool SaveActiveGridLayout();
    // The same for the active page's line grid.
    bool SaveActiveLineGridLayout();
    bool ClearActiveGridLayout();

    // The restored bounds the window opens with.
    QRect RestoredBounds() const;
    // "Positions" written now from the window's bounds and state.
    void SaveWindowPosition();

    // The window's one-second timer.
    void TimerTick();
    // The window became the active window again.
    void MainActivated();
    // The caption while diagnostics are on ("DebugActive" with "ActiveForm"), else the window's caption.
    bool ShowActiveInformation() const { return FShowActiveInformation; }
    static QString ActiveInformationCaption(const QString &formClass, const QString &controlName);

    // Runs handler on the GUI thread each time "System.Login.Ok" is raised, after the window's own handler
    // (the signal has one handler in the window's table; parts that start work at sign-in add theirs here).
    void OnLoginOk(std::function<void()> handler) { FLoginOk.push_back(std::move(handler)); }

    // The account's web modules ("BetaModulesGet"), kept from the first successful answer and built into
    // the window once (web_modules.h).
    TJson WebModules() const { return FWebModules; }
    void SetWebModules(const TJson &modules);
    bool ModuleEnabled(const QString &code) const;

    // The clock difference to the server ("System.Time.Mismatch"): the red status line, then the clock
    // adjustment asked for once per run.
    bool UseWebTime() const { return FUseWebTime; }
    // "System.Version.NeedUpdate" came: "在线升级" shows it.
    bool UpdateWaiting() const { return FUpdateWaiting; }
    // The orders the background out-of-range check has reported so far.
    int BlockChecked() const { return FBlockChecked; }
    // The order lines of the order pages are read-only for an account without the right to edit orders.
    bool LineGridsReadOnly() const { return FLineGridsReadOnly; }
    void SetLineGridsReadOnly(bool readOnly) { FLineGridsReadOnly = readOnly; }
    // "System.AutoBackup" is off or the start-up backup step has finished: "System.Database.Connected"
    // may be raised.
    bool AutoBackupDone() const { return FAutoBackupDone; }
    void SetAutoBackupDone(bool done) { FAutoBackupDone = done; }
    // config.settings existed when the window was created (no first run).
    bool SettingsExistedAtStart() const { return FSettingsExisted; }

    // The watchdog of the user-interface thread (switch "FC"): a heartbeat the GUI thread stamps and a
    // worker checks; a beat older than the time-out is logged once per stall.
    bool WatchdogRunning() const { return FWatchdogJob != 0; }
    int WatchdogStalls() const { return FWatchdogStalls.load(); }

    // The order of the order list's current row (empty without one), and that row moved to an order.
    QString CurrentOrderTid() const;
    bool LocateOrder(const QString &tid) const;
    // Ctrl+Alt+K (or Ctrl+Alt+numeric plus): the call stack of this thread into the log, for a seller
    // who reports the program hanging or misbehaving.
    void SaveStackToLog();

signals:
    void LayoutChanged();

private:
    void RegisterOwnHandlers();
    void RegisterCommandSignals();
    void TimeMismatch();
    void BlockFound(const QString &payload);
    void AdjustSystemTime();
    void LoginReady();
    void StartWatchdog();
    bool SaveLayout(IGridLayoutTarget *grid);
    void FreezeOrders(bool frozen) const;

    TMainServices FServices;
    IMainPrompts &FPrompts;
    TWorkers *FPool;
    TMainWindowHost FHost;
    TMainCommands FCommands;
    TMainSignals FSignals;
    TMainStatus FStatus;
    TMainTabs FTabs;
    std::unique_ptr<TTradeRefresh> FRefresh;
    std::unique_ptr<TLoginSequence> FSequence;
    struct TLegacyGrid {
        IGridLayoutTarget *Grid;
        QString Section;
        bool Applied;
    };
    QList<TLegacyGrid> FLegacyGrids;
    bool FCreated = false;
    bool FClosed = false;
    bool FShowActiveInformation = false;
    bool FUseWebTime = true;
    bool FUpdateWaiting = false;
    int FBlockChecked = 0;
    bool FAutoBackupDone = false;
    bool FLineGridsReadOnly = false;
    bool FSettingsExisted = false;
    bool FSequenceRan = false;
    quint32 FLastServerSaveTick = 0;
    int FServerSaves = 0;
    TJson FWebModules;
    std::vector<std::function<void()>> FLoginOk;
    qint64 FWatchdogJob = 0;
    std::shared_ptr<std::atomic<qint64>> FHeartbeat;
    std::atomic<int> FWatchdogStalls{0};
};
