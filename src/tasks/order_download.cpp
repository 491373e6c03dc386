/*
 * Downloads the orders of a list of shops while this client holds the download lead. Run disables
 * the poller, waits for its current run, takes the lead and goes shop by shop; DownloadShop takes
 * pages in order from a TPagePrefetch and hands each to the store. Fetching runs on prefetch
 * threads, while storing, heartbeats and lead checks made here stay on the calling thread. The
 * lead is released before the poller is enabled again, on failures inside the shop loop as well.
 */
#include "tasks/order_download.h"

#include "platform/orders/order_list.h"
#include "platform/session/progress_view.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "tasks/order_poller.h"
#include "tasks/taobao_all_tracer.h"

#include <QCoreApplication>

TPagePrefetch::TPagePrefetch(TFetch fetch, int pageSize, int ahead)
    : FFetch(std::move(fetch)), FPageSize(std::max(pageSize, 1)), FAhead(std::max(ahead, 0))
{
}

// The fetches use the TOrderDownload they were created from, so none may outlive the DownloadShop
// call.
TPagePrefetch::~TPagePrefetch()
{
    for (auto &page : FInFlight)
        if (page.valid())
            page.wait();
}

void TPagePrefetch::Launch(int page)
{
    FLaunched = page;
    // The task works on its own copy of the fetch function; an exception stays in the future until
    // Next calls get.
    FInFlight.push_back(std::async(std::launch::async, [fetch = FFetch, page] {
        int total = 0;
        IOrderItemsPtr orders = fetch(page, total);
        return std::make_pair(std::move(orders), total);
    }));
}

IOrderItemsPtr TPagePrefetch::Next(int &total)
{
    // Empty on the first call, and on each call when ahead is 0.
    if (FInFlight.empty())
        Launch(FLaunched + 1);
    auto page = std::move(FInFlight.front());
    FInFlight.pop_front();
    auto [orders, reported] = page.get();
    FTotal = total = reported;
    // Equals the number of the page just taken. With page size 100, ahead 2 and total 350, taking
    // page 1 launches 2 and 3, taking page 2 launches 4, and page 3 launches nothing because 4 *
    // 100 is past 350.
    const int handedOut = FLaunched - int(FInFlight.size());
    while (FLaunched < handedOut + FAhead && qint64(FLaunched) * FPageSize < FTotal)
        Launch(FLaunched + 1);
    return orders;
}

TOrderDownload::TOrderDownload(TOrderPoller &poller, IDBProvider &provider, IOrderPageStore &store)
    : FPoller(poller), FProvider(provider), FStore(store)
{
}

void TOrderDownload::RaiseDownloaded()
{
    // The paused tasks go on, and the order lists reload what the pages stored.
    Workers().Signal(QStringLiteral("Orders.Downloaded"));
    Workers().Signal(QStringLiteral("Orders.Changed"));
}

TOrderDownloadResult TOrderDownload::Run(const std::vector<IShopItemPtr> &shops, const TDateTime &start,
                                         const TDateTime &end)
{
    TOrderDownloadResult result;
    FPoller.Disable();
    // Built before StartPoller, which raises when the lead is refused: the poller is enabled again
    // on that way out too.
    struct TEnableAgain {
        TOrderPoller &poller;
        ~TEnableAgain() { poller.Enable(); }
    } enableAgain{FPoller};
    while (FPoller.Processing() && !QCoreApplication::closingDown())
        TClock::Current().Sleep(500);
    FPoller.StartPoller(&FProvider, nullptr, StartTimeoutMs);
    // The trace events of the stored orders go out in one run once the download is over.
    struct TTraceBracket {
        TTaobaoAllTracer *tracer = TTaobaoAllTracer::Current();
        TTraceBracket() { if (tracer) tracer->BeginUpdate(); }
        ~TTraceBracket() { if (tracer) tracer->EndUpdate(); }
    } traceBracket;
    Workers().Signal(QStringLiteral("Orders.Downloading"));
    try {
        for (const IShopItemPtr &shop : shops) {
            // A leader that lost its row meanwhile stops before the next shop: the new leader downloads.
            if (!FPoller.HoldsLead(&FProvider)) {
                result.LeadLost = true;
                break;
            }
            FPoller.UpdatePoller(&FProvider);
            try {
                DownloadShop(shop, start, end, result);
            } catch (const EShopException &e) {
                ++result.FailedShops;
                result.LastError = e.Message();
                TLog::Error(QStringLiteral("订单下载"), QStringLiteral("店铺 %1 下载订单失败：%2").arg(shop->GetName(), e.Message()));
                continue;
            }
            if (result.LeadLost || (FProgress && FProgress->GetCanceled()))
                break;
            // Reached by a shop without an order service too; a failed or cancelled one, or one
            // cut short by a lost lead, is not counted.
            ++result.Shops;
        }
    } catch (...) {
        // An exception other than a marketplace error ends the run; the lead goes back first so
        // that other clients need not wait out the silence limit.
        FPoller.StopPoller(&FProvider);
        RaiseDownloaded();
        throw;
    }
    FPoller.StopPoller(&FProvider);
    RaiseDownloaded();
    return result;
}

IOrderItemsPtr TOrderDownload::FetchPage(const IOrderServicePtr &service, const TDateTime &start, const TDateTime &end,
                                         int page, int &total)
{
    // Runs on a prefetch thread. Tries 1 and 2 log and repeat at once, the third failure is
    // raised; other exception types pass straight through.
    for (int attempt = 1;; ++attempt) {
        try {
            // Source 2 is the push database, which marketplaces with one serve the changed orders from.
            return service->FetchOrders(2, TOrderStatus::osAny, start, end, page, FPageSize, TRefundStatus::rsUnassigned, total);
        } catch (const EShopException &e) {
            if (attempt >= PageTries)
                throw;
            TLog::Warning(QStringLiteral("订单下载"), QStringLiteral("第 %1 页下载失败（%2），重试").arg(page).arg(e.Message()));
        }
    }
}

void TOrderDownload::DownloadShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &end,
                                  TOrderDownloadResult &result)
{
    const IOrderServicePtr service = shop->GetOrderService();
    if (!service)
        return;
    // The next pages come from the marketplace while this one is stored.
    TPagePrefetch pages([this, service, start, end](int page, int &total) { return FetchPage(service, start, end, page, total); },
                        FPageSize);
    for (int page = 1;; ++page) {
        int total = 0;
        const IOrderItemsPtr orders = pages.Next(total);
        const int count = orders ? orders->GetCount() : 0;
        if (count == 0)
            return;
        // Page 1 follows Run's own check; later pages are checked after the wait for Next and
        // before storing, so a client that finds its lead gone stores no further page.
        if (page > 1 && !FPoller.HoldsLead(&FProvider)) {
            result.LeadLost = true;
            return;
        }
        const int inserted = FStore.StorePage(shop, orders);
        FPoller.AddInserted(inserted);
        FPoller.UpdatePoller(&FProvider);
        ++result.Pages;
        result.Orders += count;
        result.Inserted += inserted;
        if (FProgress)
            FProgress->SetHint(QStringLiteral("正在下载店铺 %1 的订单，已下载 %2 条").arg(shop->GetName()).arg(result.Orders));
        // Total 250 at size 100 ends after page 3, as 300 >= 250. Leaving the method waits for
        // pages still in flight, through the destructor of pages.
        if (page * FPageSize >= total || (FProgress && FProgress->GetCanceled()))
            return;
    }
}
