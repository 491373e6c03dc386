// fa_huo_centre.h — the shipping upload centre "发货上传快递单号中心": a caller hands it one statement that
// selects the printed orders to ship; the centre decides each order (locally shipped, the Yihaodian call,
// or the order's platform send in a group of at most eight workers), writes the new status and consign
// time back and keeps a success log and a failure log. Nothing is written as shipped that the marketplace
// did not accept, and an order is sent only after this client has claimed it: the claim checks the row's
// state in the same statement, so two PCs shipping the same orders send each of them once.
// TfrmFaHuoLog is the thin window over it (fa_huo_log_form.h).
#pragma once

#include "data/query/aq_api.h"
#include "platform/orders/order_enums.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class IDBProvider;
class TDatabaseProviders;
class IOrderItem;
class IRegisteredExtAttrs;
class IShopItem;
class TDbConnection;
class TSqlDialect;
class TIniFile;
class TJson;

enum class TSendSource { ssUnknown, ssScan, ssBatch };

// What the window shows of a run; every call comes on the thread that runs the centre.
class IFaHuoLogView {
public:
    virtual ~IFaHuoLogView() = default;
    virtual void LogsChanged() {}
    virtual void SetProgress(int position, int maximum) = 0;
    virtual void Inform(const QString &text) = 0;
    // Lets the window repaint and take a stop click between rows.
    virtual void ProcessMessages() {}
    virtual void SetCloseEnabled(bool) {}
    virtual void SetLoading(bool) {}
    // Auto-close after a run without failures.
    virtual void CloseWindow() {}
};

// The refund guard of the batch side.
class TOrderStatusChecker {
public:
    // True when a stored line of the order in that shop (kind and seller nick) is refunding or refunded.
    static bool LocalHasRefund(IDBProvider &db, const QString &tid, const QString &shopKind, const QString &sellerNick);

    // Groups by shop kind + seller nick, in key order; the order number cut at its first "_".
    void AddOrder(const QString &shopKind, const QString &shop, const QString &tid);
    // Nothing fills the refunded list yet: the effective guard is the per-order check before the send.
    void Check() { FRefundOrders.clear(); }
    // Without a shop: the local lines, then the list of known refunds.
    bool IsRefund(IDBProvider &db, const QString &tid, const QString &shopKind = QString(), const QString &sellerNick = QString());
    int GroupCount() const { return int(FShops.size()); }
    QStringList GroupOrders(const QString &key) const;

private:
    struct TOrderCheckItem {
        QString Kind, Nick;
        QStringList Orders;
    };
    std::map<QString, TOrderCheckItem> FShops;
    QStringList FRefundOrders;
};

class TFaHuoCentre;

// What the shipping pages need of the program: message boxes, the sounds, the centre's modal window
// (tests run the centre at once) and the staff rights.
struct TFaHuoPageServices {
    std::function<void(const QString &text)> Inform;
    std::function<void(const QString &name)> Play;
    // Shows the centre's window modally; its run happens while it is open. Empty: the run at once.
    std::function<void(TFaHuoCentre &centre)> ShowCentre;
    // Empty: the signed-in account's rights.
    std::function<bool(const QString &right)> HasRight;

    void Say(const QString &text) const;
    void Sound(const QString &name) const;
    void Run(TFaHuoCentre &centre) const;
    // "fahuoBatch", "fahuoScan", "fahuoCheck"; "top_trade_edt" for the verify view's line delete.
    bool Allowed(const QString &right) const;
    static inline const QString NoRight = QStringLiteral("您没有权限操作此功能，请联系店主开通权限！");
};

class TFaHuoCentre {
public:
    // The fifteen columns every caller's statement returns.
    static QString Columns();
    static constexpr int MaxWorkers = 8;
    // A claim older than this is a client that died while sending: the order may be taken again.
    static constexpr int ClaimStaleSeconds = 600;

    // connection nullptr: the data module's main connection; provider nullptr: the data module (the
    // workers' statements); ini nullptr: setup.ini.
    explicit TFaHuoCentre(TDbConnection *connection = nullptr, IDBProvider *provider = nullptr, TIniFile *ini = nullptr);
    ~TFaHuoCentre();
    TFaHuoCentre(const TFaHuoCentre &) = delete;
    TFaHuoCentre &operator=(const TFaHuoCentre &) = delete;

    void SetView(IFaHuoLogView *view) { FView = view; }
    // The statement of the next run; afterOpen runs once its rows are read (the batch page releases the
    // user's selection there).
    void SetSqlCode(const QString &sql, const TDbParams &params = {}, std::function<void()> afterOpen = {});
    const QString &SqlCode() const { return FSqlCode; }
    // The run, on the calling thread (the user-interface thread in the program).
    void Run();

    bool GetIsAllSuccess() const { return FFailCount == 0; }
    void SetIsStop(bool value);
    bool IsStop() const { return FIsStop.load(); }
    // The window's showing: both logs emptied, the auto-close box from the ini (written True when missing).
    void Reset();

    // Options.
    bool FDeselectAfterSent = true;
    bool FEnableResend = false;
    TSendSource FSendSource = TSendSource::ssUnknown;
    bool CompleteAutoClose() const { return FCompleteAutoClose; }
    void SetCompleteAutoClose(bool value);
    // Books the shipped orders out of stock when [JinXiaoCun] ChuKuByAfter asks for it; the default runs
    // the automatic stock-out on the centre's connection.
    std::function<void(const QStringList &tids)> OnAutoChuKu;
    // The scan mark's module switch and local setting (the main window's ModuleEnabled and
    // "Trade.Send.Scan.AutoMarkSender"); false without them.
    std::function<bool()> ScanMarkEnabled;
    // The client's name in claims (the default: host name and process id).
    QString ClientId;

    // What the run showed.
    const QString &TrueLog() const { return FTrueLog; }
    const QString &FalseLog() const { return FFalseLog; }
    int SuccessCount() const { return FSuccessCount; }
    int FailCount() const { return FFailCount; }
    QString SentOrders() const;
    int Progress() const { return FProgress; }
    int ProgressMax() const { return FProgressMax; }
    bool WasStopped() const { return FWasStopped; }
    // Saves the failure log to fileName (".txt" appended); false when it could not be written.
    bool ExportFalseLog(QString fileName) const;

    // Template extensions of top_logistics_company: "send_company_code" by shop kind.
    QString SendCompanyCode(const QString &templateCode, const QString &shopKind, const QString &def);
    qint64 SendCompanyId(const QString &templateCode, const QString &companyCode, const QString &shopKind);
    QString TemplateExt(const QString &templateCode, const QString &path, const QString &def);

    // Stored status text of a platform status.
    static QString StatusCode(TOrderStatus status);
    static QString ReplaceBetween(const QString &text, const QString &startMark, const QString &endMark, bool removeMarks);
    // The auto-ship sources of [Velmora] AutoSend ("Copy,Admin,Import").
    static QStringList AutoSendSources(const QString &setting);

    // Line break of the logs.
    static inline const QString CrLf = QStringLiteral("\r\n");

private:
    struct TRow {
        QString Xuhao, Tid, Type, ShippingType, CompanyCode, CompanyName, TemplateCode, OutSid, BuyerNick, RecvName,
            RecvMobile, SellerNick, ShopKind, TradeFrom, ConsignTime;
    };
    struct TJobOrder;

    void DoRun();
    bool CheckDuplicateOutSids(const std::vector<TRow> &rows);
    void DecideRow(const TRow &row, const QStringList &autoSources);
    void LocalSuccess(const TRow &row);
    void LocalFailure(const TRow &row, const QString &reason, bool cod = false);
    void QueueOrderSend(const TRow &row, const QString &outSid, const QString &sendCompanyCode);
    // The order's and its lines' stored extended attributes that the platform registered.
    static void LoadOrderAttrs(TDbConnection &db, const IRegisteredExtAttrs &registry, IOrderItem &order, const QStringList &lineIds);
    void SendOrderJob(const std::shared_ptr<TJobOrder> &job);
    void LogFailed(const std::shared_ptr<TJobOrder> &job, const QString &message);
    void LogSuccess(const std::shared_ptr<TJobOrder> &job, const QString &message);
    void MarkScanSender(const std::shared_ptr<TJobOrder> &job);
    void YopSend(const TRow &row, const QString &shopKey, const QString &outSid, const QString &sendCompanyCode);
    // The claim: 1 claimed, 0 the row is no longer waiting for shipment, -1 another client holds it.
    int Claim(IDBProvider &db, const QString &tid);
    void Release(IDBProvider &db, const QString &tid);
    IDBProvider &Provider();
    void LoadTemplateExts();
    const TJson *SendCompanyValue(const QString &templateCode, const QString &shopKind);
    void Bump();
    void AddSent(const QString &tid);
    // Runs fn on the run's thread and waits for it (at once there).
    void OnRunThread(const std::function<void()> &fn);
    void DrainRunThread();

    TDbConnection *FConnection;
    // The database's dialect, for the claims' clock (the database's, the same for every PC).
    const TSqlDialect *FDialect = nullptr;
    IDBProvider *FProvider;
    std::shared_ptr<TDatabaseProviders> FRunProvider;
    TIniFile *FIni;
    std::unique_ptr<TIniFile> FOwnIni;
    IFaHuoLogView *FView = nullptr;

    QString FSqlCode;
    TDbParams FSqlParams;
    std::function<void()> FAfterOpen;

    std::atomic<bool> FIsStop{true};
    bool FRunning = false;
    bool FRefundTidNotFaHuoEnabled = false;
    bool FCompleteAutoClose = true;
    QString FSendType;
    QString FTrueLog, FFalseLog;
    int FSuccessCount = 0, FFailCount = 0;
    int FProgress = 0, FProgressMax = 0;
    bool FWasStopped = false;
    QStringList FSent;
    mutable QMutex FSentLock;
    std::unique_ptr<TOrderStatusChecker> FChecker;
    std::vector<std::shared_ptr<TJobOrder>> FQueued;
    bool FTemplatesLoaded = false;
    QHash<QString, std::shared_ptr<TJson>> FTemplateExts;

    std::thread::id FRunThread;
    std::mutex FCallLock;
    std::condition_variable FCallWake;
    std::deque<std::function<void()>> FCalls;
};
