// order_download.h — what the order download console does around a download, so that one client per
// database downloads at a time: it disables the order poller, waits for its run, takes the lead (waiting
// in the slot when another client leads), pages through each shop's order service while it still holds
// the lead and keeps the heartbeat, stores each page, and releases the lead at the end. The storing of
// a page belongs to the order tables (IOrderPageStore); the console window itself is built later on top.
#pragma once

#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

class IDBProvider;
class IProgressView;
class TOrderPoller;

// Stores one page of a shop's downloaded orders into the order tables; returns how many were new.
class IOrderPageStore {
public:
    virtual ~IOrderPageStore() = default;
    virtual int StorePage(const IShopItemPtr &shop, const IOrderItemsPtr &orders) = 0;
};
using IOrderPageStorePtr = std::shared_ptr<IOrderPageStore>;

// Fetches a shop's pages ahead of the page being stored, each on a thread of its own, so the marketplace's
// answer and its parsing overlap the writing of the page before. Pages come out in order; a page is asked
// for only while the total reported so far says it holds orders.
class TPagePrefetch {
public:
    static constexpr int DefaultAhead = 2;
    // fetch(page, total) runs on the prefetch threads and may raise; Next raises it again for that page.
    using TFetch = std::function<IOrderItemsPtr(int page, int &total)>;

    TPagePrefetch(TFetch fetch, int pageSize, int ahead = DefaultAhead);
    // Waits for the pages still in flight.
    ~TPagePrefetch();
    TPagePrefetch(const TPagePrefetch &) = delete;
    TPagePrefetch &operator=(const TPagePrefetch &) = delete;

    // The next page (1, 2, …) and the total the marketplace reported with it.
    IOrderItemsPtr Next(int &total);

private:
    void Launch(int page);

    TFetch FFetch;
    int FPageSize;
    int FAhead;
    int FLaunched = 0;
    int FTotal = 0;
    std::deque<std::future<std::pair<IOrderItemsPtr, int>>> FInFlight;
};

struct TOrderDownloadResult {
    int Shops = 0;     // shops paged through to their end
    int FailedShops = 0;  // shops whose marketplace call failed (the others are downloaded all the same)
    QString LastError;    // the message of the last failed shop
    int Pages = 0;
    int Orders = 0;    // orders received
    int Inserted = 0;  // of them new
    bool LeadLost = false;  // another client took the lead over: the download stopped
};

class TOrderDownload {
public:
    static constexpr quint32 StartTimeoutMs = 60000;
    static constexpr int DefaultPageSize = 100;
    // A page whose marketplace call fails is asked again before the shop counts as failed: one
    // passing gateway error should not cost the rest of the shop's pages.
    static constexpr int PageTries = 3;

    TOrderDownload(TOrderPoller &poller, IDBProvider &provider, IOrderPageStore &store);

    void SetPageSize(int pageSize) { FPageSize = pageSize; }
    void SetProgress(IProgressView *progress) { FProgress = progress; }

    // Downloads the orders of the shops modified in [start, end]. Raises EShopException -13 when the
    // lead cannot be had. A shop whose marketplace call fails PageTries times is counted and logged and
    // the next shop follows; a database error ends the download (the lead released) and goes on to the caller.
    TOrderDownloadResult Run(const std::vector<IShopItemPtr> &shops, const TDateTime &start, const TDateTime &end);

private:
    static void RaiseDownloaded();
    IOrderItemsPtr FetchPage(const IOrderServicePtr &service, const TDateTime &start, const TDateTime &end, int page,
                             int &total);
    void DownloadShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &end,
                      TOrderDownloadResult &result);

    TOrderPoller &FPoller;
    IDBProvider &FProvider;
    IOrderPageStore &FStore;
    IProgressView *FProgress = nullptr;
    int FPageSize = DefaultPageSize;
};
