// tong_bu_tid_controller.h — the order refresh "刷新订单" without its window: the user's selected orders
// re-read from their marketplaces in batches of one shop and order type (at most 100), refreshed on at
// most eight workers and written back every 20 orders on the calling thread; afterwards, on request, the
// refund states of every Taobao shop's lines from the refunds of the last two days. The run log, the
// settings of section [RefreshTid] and of config.settings, and the export of the orders that changed.
// TfrmTongBuTid (tong_bu_tid_form.h) is the thin window over it.
#pragma once

#include "data/trades/order_refresh_store.h"
#include "platform/session/progress_view.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IOrderItem;
class IShopItem;
class IShopPlatformService;
class TDbConnection;
class TIniFile;
class TLocalSettings;
class TTagList;

class TTongBuTidController {
public:
    static constexpr int BatchSize = 100;
    static constexpr int ApplyEvery = 20;
    static constexpr int MaxWorkers = 8;
    static constexpr int RefundPageSize = 50;
    static constexpr int RefundDays = 2;
    static inline const QString Section = QStringLiteral("RefreshTid");
    static inline const QString AutoRunHint = QStringLiteral("AutoRun");
    static inline const QString Caption = QStringLiteral("刷新订单");
    static inline const QString EndLine = QStringLiteral("====================操作完成====================");
    static inline const QString StopLine = QStringLiteral("====================程序停止====================");
    static inline const QString RefundEndLine = QStringLiteral("====================更新完成====================");

    // ini nullptr: setup.ini of the data folder; settings nullptr: the process's config.settings;
    // connection nullptr: the data module's main connection.
    explicit TTongBuTidController(TIniFile *ini = nullptr, TLocalSettings *settings = nullptr, TDbConnection *connection = nullptr);
    ~TTongBuTidController();
    TTongBuTidController(const TTongBuTidController &) = delete;
    TTongBuTidController &operator=(const TTongBuTidController &) = delete;

    // The window's boxes.
    QString TipTimeInterval;        // "每隔 … 分钟，提示刷新订单"
    bool IncludeWareId = false;     // "刷新商家一级编码"
    bool IncludeSkuId = false;      // "刷新商家二级编码"
    bool IncludePropNames = true;   // "刷新销售属性"
    bool ForceRefresh = false;      // "强制刷新"
    bool UsePlatformApi = false;    // "使用平台接口刷新": every order refreshed on its own
    bool AutoUpdateRefund() const { return FAutoUpdateRefund; }
    // The switch and the prop-names box are written when clicked.
    void SetAutoUpdateRefund(bool on);
    void SetIncludePropNames(bool on);

    // FormShow: the log emptied, the start button enabled, the settings read (the switch written true
    // when it is missing). FormClose: the hint cleared, the interval and the two code boxes saved.
    void FormShow();
    void FormClose();
    // "AutoRun" (the main window's reminder before printing) starts the refresh when the window comes up.
    void SetHint(const QString &hint) { FHint = hint; }
    const QString &Hint() const { return FHint; }
    // FormActivate: with the hint "AutoRun" the refresh runs; true when it did.
    bool FormActivate();

    // btnStartClick: the refresh of the user's selection; the refund update after it when the switch is on.
    void SyncOrders();
    // The refund update; with its own start and end (the menu item) or inside a refresh.
    void UpdateRefundTid(bool ownHandling = true);
    // "导出有变化的订单": the log lines of the orders whose row the refresh rewrote, to fileName + ".txt";
    // false when it could not be written.
    bool ExportChangedOrders(const QString &fileName) const;

    bool StartEnabled() const { return FStartEnabled; }
    bool Running() const { return !FStartEnabled; }
    const QStringList &Logs() const { return FLogs; }
    QString LogText() const { return FLogs.join(u'\n'); }
    // The log lines of the orders that changed ("更新成功" of a rewritten row).
    const QStringList &ChangedLines() const { return FChanged; }
    // Orders written back by the last run (updated or not), and the batches it fetched (their sizes).
    int Written() const { return FWritten; }
    const std::vector<int> &Batches() const { return FBatches; }

    // The neighbours: the window repaints on Changed; ProcessMessages between rows and while waiting; the
    // main window's active tab refreshed with its selection cleared at the end of a refresh; the audit
    // window when an audit switch is on ("EndChuShiHua"); the progress view of a run.
    std::function<void()> Changed;
    std::function<void()> ProcessMessages;
    std::function<void()> RefreshTab;
    std::function<void()> AuditIfNeeded;
    std::function<IProgressViewPtr()> MakeProgress;

private:
    struct TBatch;
    struct TJobOrder;

    void Log(const QString &line);
    void StartRun();  // "StartChuShiHua"
    void EndRun();    // "EndChuShiHua"
    bool Cancelled() const;
    void Progress(const QString &hint);
    void DoSync(TBatch &batch);
    void ApplyRefreshedOrder(TJobOrder &job);
    // The job of one order, on a worker: the refresh and what the write-back needs of the platform.
    void RefreshJob(TJobOrder &job, bool fetched) const;
    void BuildRecord(TJobOrder &job) const;
    void UpdateShopRefunds(const QString &nick, int &counter);
    TIniFile &Ini() const;
    TLocalSettings *Settings() const;
    bool SettingBool(const QString &path, bool def) const;
    TDbConnection &Conn() const;

    std::unique_ptr<TIniFile> FOwnIni;
    TIniFile *FIni;
    TLocalSettings *FSettings;
    TDbConnection *FConnection;
    std::unique_ptr<TOrderRefreshStore> FStore;
    bool FAutoUpdateRefund = true;
    bool FUsePlatformIdOnEmpty = false;
    bool FDetectTruncatedProps = false;
    QString FHint;
    bool FStartEnabled = true;
    IProgressViewPtr FProgress;
    QStringList FLogs;
    QStringList FChanged;
    int FNumber = 1;  // the running number of the written orders' log lines
    int FWritten = 0;
    std::vector<int> FBatches;
};
