#include "tasks/order_download.h"

#include "platform/orders/order_list.h"
#include "platform/progress_view.h"
#include "platform/shop_exception.h"
#include "runtime/log.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "tasks/order_poller.h"
#include "tasks/taobao_all_tracer.h"

#include <QCoreApplication>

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
            ++result.Shops;
        }
    } catch (...) {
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
    for (int page = 1;; ++page) {
        int total = 0;
        const IOrderItemsPtr orders = FetchPage(service, start, end, page, total);
        const int count = orders ? orders->GetCount() : 0;
        if (count == 0)
            return;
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
        if (page * FPageSize >= total || (FProgress && FProgress->GetCanceled()))
            return;
    }
}
