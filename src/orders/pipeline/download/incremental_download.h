// incremental_download.h — the download of one shop within a console run: the run's time range is walked
// from its end backwards in windows as wide as the order service allows, each window page by page; the
// orders a page lists are fetched in one call, the missing ones created and refreshed one by one, their
// late details and invoices loaded in parallel jobs, and the page imported. While a page is imported the
// next page of the window is listed, fetched and completed on a worker, with the parameters the import of
// the page leads to; it is taken up after the import exactly where the page-by-page road would ask for it.
#pragma once

#include "orders/pipeline/download/download_run.h"
#include "orders/pipeline/download/order_import.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

class IOrderItems;
using IOrderItemsPtr = std::shared_ptr<IOrderItems>;
class IOrderService;
using IOrderServicePtr = std::shared_ptr<IOrderService>;
class IOrderSummaryItems;
using IOrderSummaryItemsPtr = std::shared_ptr<IOrderSummaryItems>;

// The windows of a download in whole seconds: from the range end backwards, each as wide as the service
// allows at its end; the next ends one second after the start of the one before (so orders changed at an
// edge are seen twice rather than never), or one second before it once a window has collapsed to a second.
struct TWindowWalk {
    qint64 Start = 0, End = 0;
    qint64 WindowStart = 0, WindowEnd = 0;

    TWindowWalk(qint64 start, qint64 end) : Start(start), End(end), WindowEnd(end) {}
    // Sets the window start for the current window end.
    void Open(quint32 interval) { WindowStart = std::max(Start, WindowEnd - qint64(interval)); }
    // Moves on after the current window; false when the range is done.
    bool Next()
    {
        if (WindowStart <= Start)
            return false;
        WindowEnd = WindowEnd - WindowStart > 1 ? WindowStart + 1 : WindowStart - 1;
        return WindowEnd >= Start;
    }
};

class TIncrementalDownload : public IShopDownloader {
public:
    // A page whose list or fetch call fails is asked again this often in all before the shop's download
    // fails: one passing gateway error (a 502, a cut-off reply) should not cost the rest of the shop.
    static constexpr int PageTries = 3;
    // The pause before the n-th new try is n times this.
    static constexpr int DefaultRetryPauseMs = 1000;

    // heartbeat: refreshes the manual-download slot between windows; empty: this client's order poller
    // with the data module's provider. connection nullptr: the data module's main connection.
    explicit TIncrementalDownload(TDownloadRun &run, std::function<void()> heartbeat = {},
                                  TDbConnection *connection = nullptr);
    ~TIncrementalDownload() override;

    void PollOrders(TDownloadRun &run, const IShopItemPtr &shop, TOrderStatus status, qint32 mask,
                    TTagList *params) override;
    // Completes a page's order list with the summaries the batch fetch did not return (Tag 0).
    void CheckNeedRefreshs(const IOrderSummaryItemsPtr &summaries, const IOrderItemsPtr &orders, TTagList *params);
    void ShowPageProgress(int page, int pageSize, int total, const TDateTime &windowStart, const TDateTime &windowEnd);

    TOrderImport &Import() { return FImport; }
    // Off: every page is asked for only after the one before is imported (the road the overlap keeps to).
    void SetOverlapped(bool overlapped) { FOverlapped = overlapped; }
    void SetRetryPauseMs(int ms) { FRetryPauseMs = ms; }
    // Pages asked again after a failed call, by the last PollOrders.
    int Retries() const { return FRetries.load(); }
    // Windows walked and pages listed by the last PollOrders (for the console's summary and tests).
    int Windows() const { return FWindows; }
    int Pages() const { return FPages; }
    // Where the last PollOrders spent its time, in seconds: the pages' marketplace work (list, fetch, late
    // loads; on whichever thread it ran), their import, and the waits of the import for a page fetched
    // ahead. With the overlap, a wait near 0 means the marketplace's side kept ahead of the store.
    double FetchSeconds() const { return double(FFetchNs.load()) / 1e9; }
    double ImportSeconds() const { return double(FImportNs) / 1e9; }
    double WaitSeconds() const { return double(FWaitNs) / 1e9; }

private:
    struct TPageFetch;
    // One page's marketplace work: the list call, the batch fetch, the missing orders, the page's jobs.
    // With its retries: a try that raised is dropped whole (its orders, the parameters it changed) and the
    // page asked for again after a pause, until PageTries tries failed or the run stops.
    void FetchPage(TPageFetch &fetch, const IOrderServicePtr &service, TOrderStatus status, const TDateTime &windowEnd,
                   TTagList *params, quint32 firstInterval);
    void FetchPageOnce(TPageFetch &fetch, const IOrderServicePtr &service, TOrderStatus status, const TDateTime &windowEnd,
                       TTagList *params, quint32 firstInterval);
    void AddJobs(const IOrderItemPtr &order, bool capture);
    void WaitJobs();
    void Heartbeat();

    TDownloadRun &FRun;
    std::function<void()> FHeartbeat;
    TOrderImport FImport;
    int FWindows = 0;
    int FPages = 0;
    bool FOverlapped = true;
    bool FTaobao = false;  // the shop being downloaded is a Taobao shop
    int FRetryPauseMs = DefaultRetryPauseMs;
    std::atomic<int> FRetries{0};
    std::atomic<qint64> FFetchNs{0};
    qint64 FImportNs = 0;
    qint64 FWaitNs = 0;
};
