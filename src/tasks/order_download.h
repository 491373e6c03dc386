// order_download.h — what the order download console does around a download, so that one client per
// database downloads at a time: it disables the order poller, waits for its run, takes the lead (waiting
// in the slot when another client leads), pages through each shop's order service while it still holds
// the lead and keeps the heartbeat, stores each page, and releases the lead at the end. The storing of
// a page belongs to the order tables (IOrderPageStore); the console window itself is built later on top.
#pragma once

#include "platform/orders/order_service.h"
#include "platform/shop_item.h"
#include "runtime/date_time.h"

#include <memory>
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
