// download_run.h — what one run of the order download console shares with the steps it runs and with the
// jobs those steps start: the console's face (stop flag, logs, progress, time range), the shop being
// downloaded with its filters, the switches read at the start of the run and the run's counters. It lives
// from the start click to the end of the run.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/orders/order_enums.h"
#include "runtime/date_time.h"
#include "runtime/workers.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class IShopPlatformService;
using IShopPlatformServicePtr = std::shared_ptr<IShopPlatformService>;
class TDbConnection;
class TIniFile;
class TLocalSettings;

// The console as its engine sees it. Everything here runs on the user-interface thread, except IsStop,
// which jobs may read.
class IDownloadConsole {
public:
    virtual ~IDownloadConsole() = default;

    virtual bool IsStop() const = 0;
    virtual void SetStop(bool stop) = 0;
    // The range the user chose: the date pickers' dates with the time pickers' times of day.
    virtual TDateTime StartTime() const = 0;
    virtual TDateTime EndTime() const = 0;
    // The value of the "DebugOrder" switch; an order whose number occurs in it is traced when imported.
    virtual QString DebugOrder() const = 0;

    // One line (or several, with their line breaks) appended to the run log.
    virtual void Log(const QString &text) = 0;
    // A line of the error log under its platform and shop (the shop's header written when they change).
    virtual void AddErrorLog(const QString &platform, const QString &shop, const QString &message) = 0;
    // Progress frame: caption, and hint with a percentage (-1 leaves the bar as it is; 0 is a marquee).
    virtual void SetProgressCaption(const QString &caption) = 0;
    virtual void SetProgress(const QString &hint, int percent = -1) = 0;
    // Lets the window handle what is pending, so that the cancel button works between pages and shops.
    virtual void ProcessMessages() = 0;
};

// The switches of a run, read once at its start.
struct TDownloadSwitches {
    bool GetShortTitle = true;          // ini "TradeCaiJi"/"CaiJiShiGetShortTitleEnabled"
    bool GetBarCode = false;            // ini "TradeCaiJi"/"CaiJiShiGetBarCodeEnabled"
    bool PayMerge = true;               // ini "TradeCaiJi"/"PayHeDanEnabled"
    bool CodMerge = false;              // ini "TradeCaiJi"/"CodHeDanEnabled"
    bool ReplacePropNames = false;      // "Trade.Poller.ReplacePropNames"
    bool UseLocalSkuImage = false;      // "Trade.UseLocalSkuImage"
    bool DownloadRefundGoods = false;   // "Trade.Poller.DownloadRefundGoods"
    bool UsePlatformIdOnEmpty = false;  // "Trade.Poller.UsePlatformIdOnEmpty"
    bool AcceptPddRiskOrders = false;   // "Trade.Pdd.AcceptRiskOrders" (the console's check box)
    bool AutoFlag = false;              // ini "Velmora"/"TongBuHouChaQiEnabled"
    QString AutoFlagValue;              // ini "Velmora"/"TongBuHouChaQiFlag"
    bool CaptureInvoice = false;        // Taobao invoices fetched with the orders

    // How a run reads the two switches whose defaults are not plain: the settings centre shows the same.
    static bool ReadGetShortTitle(const TIniFile &ini);
    // "Trade.Poller.CaptureInvoice", by default the negation of the older ini "TradCaiJi"/"NoTaobaoInvoice".
    static bool ReadCaptureInvoice(const TIniFile &ini, const TLocalSettings *settings);
};

struct TDownloadRun {
    IDownloadConsole *Console = nullptr;

    // The shop being downloaded.
    IShopPlatformServicePtr Platform;
    IShopItemPtr Shop;
    QString ShopKind;    // platform code: "Top", "Jop", …
    QString SellerNick;  // the shop's account
    QString ShopKey;
    // Where the shop's range starts when it is not the console's start: "最后下载时间到现在" takes each
    // shop from the end of its own last whole download.
    std::optional<TDateTime> ShopStart;

    QString ReceiverStateFilter;  // ini "Velmora"/"TongBuReceiverStateFilter"
    TDownloadSwitches Switches;

    // Filters of the current shop.
    TOrderStatus Status = osAny;
    qint32 FlagMask = -1;  // bit n accepts seller flag n

    int OrderNo = 0;   // running number of the current shop's orders (the log lines show it + 1)
    int Imported = 0;  // orders imported in the whole run
    int Inserted = 0;  // of them new to the order table
    // Orders of the run that a page listed but that were not stored (their load, refresh or store failed);
    // each is in the error log, and the shop's download goes on.
    int Failed = 0;

    // Earliest and latest modification time seen on the current page (the next page's window).
    TDateTime MinModified;
    TDateTime MaxModified;

    // The run's jobs (detail loads, invoices), at most JobLimit at once.
    std::unique_ptr<TJobGroup> Jobs;
    int JobLimit = 10;

    // Creates the job group: half of the worker pool's maximum, at most 10, at least 1.
    void CreateJobs(TWorkers &workers = Workers());

    // This client's lead of the order download (the order poller's): HoldsLead is asked before each shop
    // and each page, ConfirmLead inside each page's transaction just before its commit. Unset: there is no
    // lead to keep (a run without a poller).
    std::function<bool()> HoldsLead;
    std::function<bool(TDbConnection &connection)> ConfirmLead;
    // Set once another client took the lead over; the run stops (jobs read it too).
    std::atomic<bool> LeadLost{false};
    // Asks HoldsLead; false (and LeadLost set) once the lead is another client's.
    bool KeepsLead();
    // The run is to stop: cancelled, or the lead lost.
    bool Halted() const { return LeadLost.load() || (Console && Console->IsStop()); }
};

// Raised out of a page whose commit found the lead another client's: the page was rolled back.
class EDownloadLeadLost : public std::runtime_error {
public:
    EDownloadLeadLost() : std::runtime_error("the order download's lead was taken over") {}
};

// The download of one shop within a run: walks the run's time range window by window and page by page
// and imports every page. Raises when the shop's download fails as a whole (its list or fetch calls, or
// the import); errors of single orders are logged and skipped inside.
class IShopDownloader {
public:
    virtual ~IShopDownloader() = default;
    // params: the platform's parameter list ("modified_min", "modified_max", "hasNext", …); nullptr for none.
    virtual void PollOrders(TDownloadRun &run, const IShopItemPtr &shop, TOrderStatus status, qint32 mask,
                            TTagList *params) = 0;
};
