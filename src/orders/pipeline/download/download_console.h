// download_console.h — the order download console without its window: the choices (time range, shop,
// platform filters), the run over the chosen shops with its start and end steps, the run log and error
// log, and the progress a window shows. While it runs this client's order poller is disabled and the
// database-wide manual-download slot is held; each shop is downloaded by an IShopDownloader, under an
// error guard of its own. The window (TfrmApiDownTid) is a thin view over it; tests drive it directly.
#pragma once

#include "orders/pipeline/download/download_filters.h"
#include "orders/pipeline/download/download_run.h"
#include "runtime/json.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IDBProvider;
class TIniFile;
class TLocalSettings;
class TOrderPoller;

// One order the courier recognition looks at (a row of top_trade still without a courier).
struct TCourierCandidate {
    QString TradeId;
    QString ShopKind;
    QString Type;
    QString BuyerNick;
    QString ShippingType;
    QString SellerMemo;
    QString BuyerMessage;
    QString State;
    QString City;
    QString District;
    QString Address;  // plain receiver address
};
// The courier assignment the recognition hands each order to: decides and stores the order's courier and
// answers how it was found and the courier, as "how,courier".
class ICourierAssigner {
public:
    virtual ~ICourierAssigner() = default;
    virtual QString Assign(const TCourierCandidate &order) = 0;
    // Hears each order's answer; false asks to stop (an assigner working in slices ends its slice first).
    using TAssignReport = std::function<bool(const TCourierCandidate &order, const QString &result)>;
    // Every order of the list, in its order; answers how many were assigned. By default one by one.
    virtual int AssignAll(const std::vector<TCourierCandidate> &orders, const TAssignReport &report);
};
// The courier assignment of the program, registered at start-up by whoever implements it; a console
// without an assigner of its own hands its recognition to it. None registered: the recognition is left out.
void RegisterCourierAssigner(std::shared_ptr<ICourierAssigner> assigner);
ICourierAssigner *RegisteredCourierAssigner();

// The progress frame as the window shows it.
struct TDownloadProgress {
    bool Visible = false;
    bool Cancelable = true;
    QString Caption;
    QString Hint;
    int Percent = 0;
    bool Marquee = false;
};

// Makes the download of one shop for a run (one per run: it may keep the run's statements prepared).
using TShopDownloaderFactory = std::function<std::unique_ptr<IShopDownloader>(TDownloadRun &run)>;

class TDownloadConsole : public IDownloadConsole {
public:
    static constexpr quint32 StartTimeoutMs = 60000;
    static constexpr int PollerWaitStepMs = 500;

    // provider: the database the shop queries and the manual-download slot use (the data module).
    // poller: this client's order poller (nullptr: the process's, when there is one).
    // ini: setup.ini (nullptr: the data folder's). settings: the local settings (nullptr: the current ones).
    TDownloadConsole(IDBProvider &provider, TShopDownloaderFactory downloaders, TOrderPoller *poller = nullptr,
                     TIniFile *ini = nullptr, TLocalSettings *settings = nullptr);
    ~TDownloadConsole() override;
    TDownloadConsole(const TDownloadConsole &) = delete;
    TDownloadConsole &operator=(const TDownloadConsole &) = delete;

    // --- IDownloadConsole
    bool IsStop() const override { return FStop.load(); }
    void SetStop(bool stop) override { FStop.store(stop); }
    TDateTime StartTime() const override { return FStart; }
    TDateTime EndTime() const override { return FEnd; }
    QString DebugOrder() const override { return FDebugOrder; }
    void Log(const QString &text) override;
    void AddErrorLog(const QString &platform, const QString &shop, const QString &message) override;
    void SetProgressCaption(const QString &caption) override;
    void SetProgress(const QString &hint, int percent = -1) override;
    void ProcessMessages() override;

    // --- The window's life cycle
    // What the window does when it is shown: range "最近 1 月" from now, logs cleared, the last run's end
    // read, the stored tab settings loaded.
    void Show();
    // The Taobao flag boxes are stored (group left, window closed).
    void SaveTaobaoFlags();

    // --- Time range
    void SetStartTime(const TDateTime &value);
    void SetEndTime(const TDateTime &value);
    TDownloadTimeType TimeType() const { return FTimeType; }
    // Applies the choice; a picker changed by hand selects "自定义".
    void SetTimeType(TDownloadTimeType type);
    void PickerChanged(const TDateTime &start, const TDateTime &end);
    // Both ends shifted by days × 24 hours.
    void ShiftDays(int days);
    TDateTime LastSyncTime() const { return FLastSyncTime; }
    // The end of the last whole download of one shop: "最后下载时间到现在" takes each shop from here, so a
    // shop that failed (its authorisation lapsed, a page refused) keeps its range while the others move
    // on. A shop without a time of its own has the console's last download time.
    TDateTime ShopSyncTime(const QString &kind, const QString &nick) const;

    // --- Shop choice
    // Fills the shop list from top_shop; the entry whose text equals the previous text is chosen again.
    void LoadShopList();
    const std::vector<TDownloadShopEntry> &ShopList() const { return FShops; }
    // A chosen entry (its text becomes the edit text; a single shop's kind is remembered).
    void SelectShop(int index);
    // Text typed in the shop box.
    void SetShopText(const QString &text);
    QString ShopText() const { return FShopText; }
    int ShopIndex() const { return FShopIndex; }
    QString ShopKindHint() const { return FShopKindHint; }
    // The first entry whose text contains part; -1 when none.
    int FindShop(const QString &part) const;

    // --- Filters of the platform tabs
    TDownloadFilters &Filters() { return FFilters; }
    const TDownloadFilters &Filters() const { return FFilters; }
    // Settings written on every click.
    void SetPddSmartDown(bool value);
    void SetPddRiskOrders(bool value);
    bool PddRiskOrders() const { return FPddRiskOrders; }
    void SetPddFlag(int tag, bool checked);
    void SetUseJdGoodsCache(bool value);
    bool UseJdGoodsCache() const { return FUseJdGoodsCache; }
    void SetHideAfterStart(bool value) { FHideAfterStart = value; }
    bool HideAfterStart() const { return FHideAfterStart; }
    // The trade type changes the Taobao status.
    void SetTaobaoType(const QString &type);
    // The platform order types of 1688 (its trade-type list); null without the platform. The registered
    // 1688 platform's unless set.
    void SetAopOrderTypes(std::shared_ptr<const IOrderTypes> types) { FAopTypes = std::move(types); }
    // The trade-type list of the 1688 tab: "兼容全部类型", then the display names of the order types.
    QStringList AopTradeTypeTexts() const;
    // The 1688 tab's two hidden switches, stored on every click: the outer ids of both levels, and
    // leaving out the orders 1688's own warehouse ships.
    void SetAopNeedOuter(bool value);
    bool AopNeedOuter() const { return FAopNeedOuter; }
    void SetIgnoreAliStore(bool value);
    bool IgnoreAliStore() const { return FIgnoreAliStore; }

    bool ForceUpdateTrade() const { return FForceUpdateTrade; }
    void SetForceUpdateTrade(bool value) { FForceUpdateTrade = value; }
    bool CaptureInvoice() const { return FFilters.CaptureInvoice; }

    // --- The run
    // StartXiaZai_btnClick: runs the chosen shops to the end (or the cancel); on the calling thread,
    // handling the window's messages between shops. A click while a run is on does nothing.
    void Start();
    bool Running() const { return FRunning; }
    // Whether the last run was cancelled (the progress frame's cancel, the main window closing), as
    // opposed to ending, failing or being refused the manual-download slot.
    bool LastRunCancelled() const { return FLastRunCancelled; }
    // Runs that belong together (the two pulls after the sign-in, each of its own order states): the last
    // download times move only at the batch's end, a shop's when every run downloaded it whole, the
    // console's when every run ended with no shop failed; a run cancelled or refused moves nothing.
    void BeginSyncBatch();
    void EndSyncBatch();
    bool StartEnabled() const { return FStartEnabled; }
    // Orders imported by the last run (the summary's figure).
    int LastRunTotal() const { return FLastRunTotal; }
    // How the last run ended, as the status line shows it at the end: the summary, "下载订单失败：…", the
    // client that took the lead over, "程序停止".
    const QString &LastRunStatus() const { return FLastRunStatus; }

    // --- What the window shows
    const QString &RunLog() const { return FLog; }
    const QString &ErrorLog() const { return FErrors; }
    bool ErrorLogVisible() const { return FErrorsVisible; }
    const TDownloadProgress &Progress() const { return FProgress; }
    // Cancel on the progress frame.
    void Cancel() { SetStop(true); }

    // The window's side: told after every change of what it shows.
    struct TViewHooks {
        std::function<void(const QString &text)> LogAppended;
        std::function<void(const QString &text)> ErrorAppended;
        std::function<void()> LogsCleared;
        std::function<void()> Changed;  // progress, buttons, error log shown, time range, shop list
        std::function<void()> Hide;
        std::function<bool()> IsVisible;
        std::function<void(const QString &text)> ShowMessage;
    };
    void SetViewHooks(TViewHooks hooks) { FView = std::move(hooks); }
    // The main window's status line: the caption, " | " and the hint, with the percentage.
    void SetStatusSink(std::function<void(const QString &text, int percent)> sink) { FStatusSink = std::move(sink); }
    // The end step's neighbours: the courier assignment (none: the registered one), the order check-up
    // after a download (consoleVisible: whether the console is shown; it answers whether it showed its
    // window over the console, which then closes when "AutoCloseAfterDownloaded" is on), the main window's
    // refresh of its active tab with the selection and filters cleared, which raises "Orders.Changed" itself
    // (none: the console raises it).
    void SetCourierAssigner(ICourierAssigner *assigner) { FCourierAssigner = assigner; }
    void SetAfterDownloadCheck(std::function<bool(bool consoleVisible)> check) { FAfterDownloadCheck = std::move(check); }
    void SetRefreshOrders(std::function<void()> refresh) { FRefreshOrders = std::move(refresh); }

    // The courier recognition of the end step (MyShiBieKuaiDi); runs with an assigner only. Answers the
    // number of orders handed to it.
    int RecognizeCouriers();

private:
    struct TRunScope;
    // The flag boxes of the Taobao, JD, 1688 and Suning tabs from setup.ini; storeDefaults (the window
    // shown): Taobao, JD and 1688 store "all checked" when they have nothing stored yet.
    void LoadTabSettings(bool storeDefaults);
    void StartStep();
    void EndStep(int total);
    void ReadSwitches(TDownloadRun &run);
    // What became of one shop row of a run.
    struct TShopOutcome {
        QString Kind;
        QString Nick;
        bool Downloaded = false;  // its range was walked to the end
        QString Why;              // why it was not downloaded whole: its key, its shop object, its filter, a page
    };
    // One shop row of the run.
    TShopOutcome DownloadRow(TDownloadRun &run, const QString &kind, const QString &nick);
    // Step 11: each shop downloaded whole has its own last download time moved to the end of the range; a
    // failed one keeps its own. The console's time moves only when no shop of the run (or of its batch)
    // failed; else the run says which shops failed (run log, error log, status, a message). A run whose
    // lead another client took over says so, and nothing moves.
    void FinishRun(TDownloadRun &run, const std::vector<TShopOutcome> &shops);
    // What a run ended whole moves: the shops' own times and, with Global, the console's, each to its end.
    struct TSyncMoves {
        QHash<QString, double> Shops;  // by ShopSyncKey
        bool Global = false;
        double End = 0;
        int TimeType = 0;
    };
    void ApplySyncMoves(const TSyncMoves &moves);
    QString ShopSyncKey(const QString &kind, const QString &nick) const;
    double StoredLastSyncEnd() const;
    // The shop rows of the chosen entry: by nick and kind, by kind, or all.
    void ShopQuery(QString &nick, QString &kind) const;
    void ClearLogs();
    void ShowErrorLog();
    void SetStartEnabled(bool enabled);
    void HideProgress();
    void Changed();
    void ShowMessage(const QString &text);
    bool ConsoleVisible() const;
    TOrderPoller *Poller() const;
    TIniFile &Ini() const;
    bool SettingBool(const QString &path, bool def) const;
    void WriteSetting(const QString &path, const TJson &value);

    IDBProvider &FProvider;
    TShopDownloaderFactory FDownloaders;
    std::unique_ptr<IShopDownloader> FDownloader;  // the run's
    TOrderPoller *FPoller;
    std::unique_ptr<TIniFile> FOwnIni;
    TIniFile *FIni;
    TLocalSettings *FSettings;

    std::atomic<bool> FStop{true};
    TDateTime FStart;
    TDateTime FEnd;
    TDateTime FLastSyncTime;
    TDownloadTimeType FTimeType = TDownloadTimeType::LastMonth;
    QString FDebugOrder;
    bool FForceUpdateTrade = false;
    bool FHideAfterStart = false;
    bool FPddRiskOrders = false;
    bool FUseJdGoodsCache = false;
    TDownloadFilters FFilters;
    std::shared_ptr<const IOrderTypes> FAopTypes;
    bool FAopNeedOuter = true;
    bool FIgnoreAliStore = true;

    std::vector<TDownloadShopEntry> FShops;
    int FShopIndex = -1;
    QString FShopText;
    QString FShopKindHint;

    bool FRunning = false;
    bool FLastRunCancelled = false;
    bool FCloseRequested = false;
    bool FSinceLastSync = false;  // the run takes each shop from its own last download time
    bool FBatch = false;
    QStringList FHeldShops;  // shop keys that failed in a run of the batch
    int FBatchStarted = 0;   // runs of the batch begun
    std::vector<TSyncMoves> FBatchMoves;  // of each run of the batch that ended, cancelled by nobody
    bool FStartEnabled = true;
    int FLastRunTotal = 0;
    QString FLastRunStatus;
    QString FLog;
    QString FErrors;
    bool FErrorsVisible = false;
    QString FLastErrorShop;
    TDownloadProgress FProgress;

    TViewHooks FView;
    std::function<void(const QString &, int)> FStatusSink;
    ICourierAssigner *FCourierAssigner = nullptr;
    std::function<bool(bool)> FAfterDownloadCheck;
    std::function<void()> FRefreshOrders;
    int FCloseHandler = 0;
};

// The pull of recent Taobao orders after the sign-in, when "Trade.Push.Top.Accept" is on: every Taobao
// shop's paid orders of the last "Trade.Push.PullRange" days (default 1), then, unless the user cancelled
// that run, the orders refunded and closed meanwhile; the two are one batch of the last download times.
// The console's status, time and shop choices are put back afterwards. False when it did not run (the
// setting off, no Taobao shop).
bool PullRecentTaobaoOrders(TDownloadConsole &console, const TLocalSettings *settings);
