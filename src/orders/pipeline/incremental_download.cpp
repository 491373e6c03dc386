/*
 * Downloads a shop's orders for the run's time range, walking it in windows from the end back to
 * the start and paging through each window. A page passes fixed stages: the service lists
 * summaries, a batch call fetches their orders, those the batch did not cover are completed one by
 * one, background jobs load what remains, and then the page is imported. The Tag of a summary
 * tells the one-by-one stage what the batch has already delivered. Walk, jobs and importer work on
 * the same run object, so its shop, filter and modified range are set before the first page.
 */
#include "orders/pipeline/incremental_download.h"

#include "data/client_dm.h"
#include "platform/goods/goods_service.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/orders/order_summary_items.h"
#include "platform/shop_capabilities.h"
#include "platform/shop_exception.h"
#include "platform/shop_item.h"
#include "platform/shop_platform_service.h"
#include "platform/shop_service.h"
#include "runtime/log.h"
#include "tasks/order_poller.h"

#include <cmath>

namespace {

const QString DownloadTag = QStringLiteral("订单下载");

// Times of the walk in whole seconds, so that windows meet to the second without drift.
qint64 Seconds(const TDateTime &time)
{
    // Rounding matters here: a day fraction such as 1/86400 has no exact double, and a product
    // landing just under 1 must still give 1 instead of being cut to 0.
    return qint64(std::llround(time.Value() * 86400.0));
}

TDateTime FromSeconds(qint64 seconds)
{
    return TDateTime(double(seconds) / 86400.0);
}

QString TimeText(const TDateTime &time)
{
    return time.ToString();
}

// "hasNext" is true unless it reads as a false Boolean.
bool HasNext(const TTagList &params)
{
    // An empty value counts as true, so a service that leaves it unset is paged until a list comes
    // back empty.
    const QString text = params.Values(QStringLiteral("hasNext")).trimmed();
    return !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"));
}

// A missing link between shop and platform gives an empty name, so messages can still be built
// without it.
QString PlatformNameOf(const IShopItemPtr &shop)
{
    if (shop)
        if (const IShopServicePtr shops = shop->GetShopService())
            if (const IShopPlatformServicePtr platform = shops->GetPlatformService())
                return platform->GetName();
    return QString();
}

} // namespace

TIncrementalDownload::TIncrementalDownload(TDownloadRun &run, std::function<void()> heartbeat, TDbConnection *connection)
    : FRun(run), FHeartbeat(std::move(heartbeat)), FImport(run, connection)
{
}

TIncrementalDownload::~TIncrementalDownload() = default;

// An injected callback replaces the poller update entirely; with neither a callback nor a current
// poller, nothing happens.
void TIncrementalDownload::Heartbeat()
{
    if (FHeartbeat) {
        FHeartbeat();
        return;
    }
    if (TOrderPoller *poller = TOrderPoller::Current())
        poller->UpdatePoller(&TfrmClientDm::Instance());
}

void TIncrementalDownload::ShowPageProgress(int page, int pageSize, int total, const TDateTime &windowStart,
                                            const TDateTime &windowEnd)
{
    if (!FRun.Console)
        return;
    QString hint = QStringLiteral("下载 ") + TimeText(windowStart) + u'~' + TimeText(windowEnd) + QStringLiteral(" 之间的第 ") +
                   QString::number(page);
    // Rounds the page count up: 101 orders at 50 a page give (50 + 101 - 1) / 50 = 3. While total
    // is still -1, before a list has answered, the count is left out.
    if (total > 0 && pageSize > 0)
        hint += u'/' + QString::number((pageSize + total - 1) / pageSize);
    FRun.Console->SetProgress(hint + QStringLiteral(" 页订单..."));
}

// Queues what is still to be loaded for one order; WaitJobs collects it. The capture flag decides
// where a delay-load failure goes: true reports it and writes it to the order's "error" tag, false
// only logs a warning. Top shops take their own branch, which ignores capture and deals with the
// invoice alone.
void TIncrementalDownload::AddJobs(const IOrderItemPtr &order, bool capture)
{
    if (!FRun.Jobs)
        FRun.CreateJobs();
    FRun.Jobs->Run(FRun.JobLimit);
    const IShopItemPtr shop = order->GetShop() ? order->GetShop() : FRun.Shop;
    if (TTradeApi::ShopKindOf(shop) == QLatin1String("Top")) {
        if (!FRun.Switches.CaptureInvoice) {
            order->DisableInvoice();
            return;
        }
        IDownloadConsole *console = FRun.Console;
        // The job shares ownership of the order but holds a plain pointer to the console, so the
        // console must outlive the job. Testing IsStop inside the job lets invoices already queued
        // be skipped after a stop.
        FRun.Jobs->Add([order, console](TJob &) {
            if (console && console->IsStop())
                return;
            try {
                order->GetInvoice();
            } catch (const std::exception &e) {
                TLog::Warning(DownloadTag, QStringLiteral("订单 %1 发票获取失败：%2").arg(order->GetSerialNo(), QString::fromUtf8(e.what())));
            }
        });
        return;
    }
    if (!std::dynamic_pointer_cast<IDelayLoadObject>(order))
        return;
    const QString operation = QStringLiteral("下载") + PlatformNameOf(shop) + QStringLiteral("店铺 ") +
                              (shop ? shop->GetPlatformAccount() : QString()) + QStringLiteral(" 订单 ") + order->GetSerialNo();
    // Unlike the invoice job, this one has no stop test: the page is still imported after a stop
    // and would otherwise contain orders without their details.
    FRun.Jobs->Add([order, capture, operation](TJob &) {
        try {
            std::dynamic_pointer_cast<IDelayLoadObject>(order)->DelayLoad();
        } catch (const std::exception &e) {
            if (!capture) {
                TLog::Warning(DownloadTag, operation + QStringLiteral("：") + QString::fromUtf8(e.what()));
                return;
            }
            ReportOperationFailure(operation, e);
            const auto *shopError = dynamic_cast<const EShopException *>(&e);
            order->GetTags().SetValue(QStringLiteral("error"),
                                      QStringLiteral("订单号 ") + order->GetSerialNo() + QStringLiteral(" 下载失败原因：") +
                                          (shopError ? shopError->Message() : QString::fromUtf8(e.what())));
        }
    });
}

void TIncrementalDownload::WaitJobs()
{
    if (FRun.Jobs)
        FRun.Jobs->WaitFor(-1);
}

// Completes the page's list. A summary still at Tag 0 was not matched by the batch, so its order
// is taken from the summary, or created from its id, and appended. A failed refresh does not drop
// the order: it stays in the list with an "error" tag and reaches the importer.
void TIncrementalDownload::CheckNeedRefreshs(const IOrderSummaryItemsPtr &summaries, const IOrderItemsPtr &orders,
                                             TTagList *params)
{
    const IShopItemPtr shop = orders && orders->GetShop() ? orders->GetShop() : FRun.Shop;
    const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
    for (int i = 0; summaries && service && i < summaries->GetCount(); ++i) {
        const TOrderSummaryItem summary = summaries->GetItems(i);
        if (summary.Tag != 0)
            continue;
        const IOrderItemPtr order = summary.Order ? summary.Order : service->CreateOrder(summary.Id);
        if (params)
            for (int p = 0; p < params->Count(); ++p)
                order->GetTags().SetValue(params->Names(p), params->Values(params->Names(p)));
        orders->Add(order);
        // An order that came with a known status skips the extra request.
        if (order->GetStatus() == osUnknown) {
            try {
                // Only shop exceptions become a tag; another exception leaves this method and ends
                // the poll.
                order->Refresh();
            } catch (const EShopException &e) {
                ReportOperationFailure(QStringLiteral("下载") + PlatformNameOf(shop) + QStringLiteral("店铺 ") +
                                           shop->GetPlatformAccount() + QStringLiteral(" 订单 ") + summary.Id,
                                       e);
                // The marketplace's sub-code comes in the message or, from the gateway, in the error's help text.
                const bool held = e.Message().contains(QLatin1String("isv.trade-hold")) ||
                                  e.ErrorData().Help.contains(QLatin1String("isv.trade-hold"));
                const QString reason = held ? QStringLiteral("交易截单") : e.Message();
                order->GetTags().SetValue(QStringLiteral("error"),
                                          QStringLiteral("订单号 ") + summary.Id + QStringLiteral(" 下载失败原因：") + reason);
            }
        }
        AddJobs(order, true);
    }
}

void TIncrementalDownload::PollOrders(TDownloadRun &run, const IShopItemPtr &shop, TOrderStatus status, qint32 mask,
                                      TTagList *params)
{
    // The helper methods read FRun and not the parameter, so both must be the same object.
    Q_ASSERT(&run == &FRun);
    FWindows = 0;
    FPages = 0;
    if (!shop || shop->GetIsFake())
        return;
    // AddJobs and CheckNeedRefreshs fall back on this shop when an order or list names none.
    if (!run.Shop)
        run.Shop = shop;
    run.Status = status;
    run.FlagMask = mask;
    if (shop->GetIsSecurity())
        if (const auto keyed = std::dynamic_pointer_cast<IKeyEncryptedShop>(shop))
            keyed->PrepareKey();
    IDownloadConsole *console = run.Console;
    auto stopped = [console] { return console && console->IsStop(); };
    const qint64 start = Seconds(console ? console->StartTime() : TDateTime());
    const qint64 end = Seconds(console ? console->EndTime() : TDateTime());
    run.OrderNo = 0;
    // The minimum starts far above the maximum, so the crossed pair means that no order has been
    // seen yet. The test for "seen" below relies on this and sends the window's end as both bounds
    // until then.
    run.MinModified = TDateTime(2958465.99999);
    run.MaxModified = TDateTime(-693593.0);
    if (console) {
        console->SetProgressCaption(QStringLiteral("下载 ") + shop->GetName() + QStringLiteral(" 的订单"));
        console->SetProgress(QStringLiteral("正在准备下载订单……"));
    }
    if (const IGoodsServicePtr goods = shop->GetGoodsService())
        goods->RefreshCache();
    const IOrderServicePtr service = shop->GetOrderService();
    if (!service)
        return;
    const quint32 firstInterval = service->GetMaxFetchInterval(FromSeconds(end));
    int pageSize = service->GetPageSize();
    int total = -1;
    const bool taobao = TTradeApi::ShopKindOf(shop) == QLatin1String("Top");

    TWindowWalk walk(start, end);
    do {
        // The interval is asked for again at each window, because it can depend on the window's
        // end and may have been set back to firstInterval below.
        walk.Open(service->GetMaxFetchInterval(FromSeconds(walk.WindowEnd)));
        const TDateTime windowEnd = FromSeconds(walk.WindowEnd);
        int page = 1;
        do {
            ShowPageProgress(page, pageSize, total, FromSeconds(walk.WindowStart), windowEnd);
            if (params) {
                const bool seen = run.MaxModified >= run.MinModified;
                params->SetValue(QStringLiteral("modified_min"), TimeText(seen ? run.MinModified : windowEnd));
                params->SetValue(QStringLiteral("modified_max"), TimeText(seen ? run.MaxModified : windowEnd));
            }
            TDateTime listStart = FromSeconds(walk.WindowStart);
            const IOrderSummaryItemsPtr summaries = service->ListOrders(status, listStart, windowEnd, page, pageSize, 4, params);
            // The start is read back after the call, so if the service moved it, the test for the
            // last window works with the range really listed.
            walk.WindowStart = Seconds(listStart);
            if (summaries && summaries->GetTotal() > 0)
                ShowPageProgress(page, pageSize, summaries->GetTotal(), listStart, windowEnd);
            // Leaves only the page loop. An empty page ends the window, and a stop noticed here
            // discards the listed page before anything of it is imported.
            if (!summaries || summaries->GetCount() == 0 || stopped())
                break;
            ++FPages;
            total = summaries->GetTotal();
            // Goes back to the first interval once a window proves sparse: with firstInterval
            // 3600, a current interval of 900 and 12 orders at 50 a page, 3600 is set again. A
            // full first page leaves the smaller interval alone.
            if (page == 1 && total < pageSize && service->GetMaxFetchInterval(windowEnd) < firstInterval)
                service->SetMaxFetchInterval(firstInterval);
            IOrderItemsPtr orders;
            // The first summary speaks for the whole page: if it already carries an order, no
            // batch is requested. That case, like a null answer from the batch, continues with an
            // empty list that CheckNeedRefreshs fills.
            if (!summaries->GetItems(0).Order)
                orders = service->FetchOrdersByIds(summaries, 0, summaries->GetCount(), params);
            if (orders) {
                for (int i = 0; i < orders->GetCount(); ++i) {
                    const IOrderItemPtr order = orders->GetItems(i);
                    TOrderSummaryItem summary;
                    if (!order || !summaries->Find(order->GetSerialNo(), summary))
                        continue;
                    // The tag is set on a local copy and takes effect through SetItems; without
                    // that, CheckNeedRefreshs would add the same order a second time.
                    summary.Tag = 1;
                    summaries->SetItems(summary.ItemIndex, summary);
                    if (taobao || std::dynamic_pointer_cast<IDelayLoadObject>(order))
                        AddJobs(order, false);
                }
            } else {
                orders = service->CreateOrderList();
            }
            CheckNeedRefreshs(summaries, orders, params);
            // The jobs write details and error tags into these same order objects, so importing
            // earlier could store half-loaded orders.
            WaitJobs();
            FImport.ImportOrders(orders, status, mask);
            if (params && !HasNext(*params)) {
                TLog::DebugChannel(DownloadTag, QStringLiteral("No more data"));
                // Cleared because params lives on across windows: a "false" left here would end
                // the next window after its first page.
                params->SetValue(QStringLiteral("hasNext"), QString());
                break;
            }
            ++page;
            if (console)
                console->ProcessMessages();
        } while (!stopped());
        ++FWindows;
        // The walk runs backwards, so a window that begins at or before the range's start is the
        // last one.
        if (walk.WindowStart <= walk.Start)
            break;
        const bool more = walk.Next();
        Heartbeat();
        if (!more)
            break;
    } while (!stopped());
}
