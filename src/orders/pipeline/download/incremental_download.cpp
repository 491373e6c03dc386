/*
 * Downloads one shop's orders, walking the time range in windows from its end back to its start
 * and each window page by page. PollOrders drives the walk: FetchPage does a page's marketplace
 * calls with retries, then FImport stores the page on the calling thread. With FOverlapped set,
 * the next page is fetched on a worker lane while the current one is imported, working on its own
 * TPageFetch and parameter copy. FRun is shared by the walk, the worker and the jobs, which is why
 * stop and lead are asked again between steps. Errors on the worker travel back inside the
 * TPageFetch and are raised by PollOrders.
 */
#include "orders/pipeline/download/incremental_download.h"

#include "data/client_dm.h"
#include "platform/goods/goods_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/orders/order_summary_items.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/work_lane.h"
#include "tasks/order_poller.h"

#include <QElapsedTimer>

#include <cmath>
#include <exception>
#include <future>

namespace {

const QString IncrementalDownloadDownloadTag = QStringLiteral("订单下载");

// Times of the walk in whole seconds, so that windows meet to the second without drift.
qint64 Seconds(const TDateTime &time)
{
    // The value counts days, so 1.5 gives 129600 seconds. Rounding rather than truncating keeps a
    // fraction stored slightly too low from losing a second.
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
    // An empty text counts as true, so clearing the value after a window's last page lets the next
    // window start afresh.
    const QString text = params.Values(QStringLiteral("hasNext")).trimmed();
    return !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"));
}

QString PlatformNameOf(const IShopItemPtr &shop)
{
    // Any missing link in the chain gives an empty name, so the log texts built from it need no
    // checks of their own.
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

// A heartbeat passed to the constructor replaces the poller's update; the current poller is
// touched only when none was given.
void TIncrementalDownload::Heartbeat()
{
    if (FHeartbeat) {
        FHeartbeat();
        return;
    }
    if (TOrderPoller *poller = TOrderPoller::Current())
        poller->UpdatePoller(&TfrmClientDm::Instance());
}

// The page count is rounded up: 101 orders at 50 a page give (50 + 101 - 1) / 50 = 3. A total of
// -1, as before the first list call, shows the page number alone.
void TIncrementalDownload::ShowPageProgress(int page, int pageSize, int total, const TDateTime &windowStart,
                                            const TDateTime &windowEnd)
{
    if (!FRun.Console)
        return;
    QString hint = QStringLiteral("下载 ") + TimeText(windowStart) + u'~' + TimeText(windowEnd) + QStringLiteral(" 之间的第 ") +
                   QString::number(page);
    // A page past the count reported so far (the service says there is more) shows no count of its own.
    if (total > 0 && pageSize > 0 && page <= (pageSize + total - 1) / pageSize)
        hint += u'/' + QString::number((pageSize + total - 1) / pageSize);
    FRun.Console->SetProgress(hint + QStringLiteral(" 页订单..."));
}

// Queues what an order still needs from the marketplace: the invoice for a "Top" shop, the delayed
// details for others that support them. capture chooses what a failed detail load does: true
// reports it and marks the order with an "error" tag, false only logs a warning.
void TIncrementalDownload::AddJobs(const IOrderItemPtr &order, bool capture)
{
    if (!FRun.Jobs)
        FRun.CreateJobs();
    FRun.Jobs->Run(FRun.JobLimit);
    // The order's own shop goes before the run's, which serves only orders that carry none.
    const IShopItemPtr shop = order->GetShop() ? order->GetShop() : FRun.Shop;
    if (TTradeApi::ShopKindOf(shop) == QLatin1String("Top")) {
        if (!FRun.Switches.CaptureInvoice) {
            order->DisableInvoice();
            return;
        }
        IDownloadConsole *console = FRun.Console;
        // The job holds the order by shared pointer, so it outlives a page that is dropped
        // meanwhile. Stop is asked when the job starts, so invoices still queued at a cancel are
        // not requested.
        FRun.Jobs->Add([order, console](TJob &) {
            if (console && console->IsStop())
                return;
            try {
                order->GetInvoice();
            } catch (const std::exception &e) {
                // A missing invoice is no reason to lose the order, so the failure ends here and
                // puts no "error" tag on it.
                TLog::Warning(IncrementalDownloadDownloadTag, QStringLiteral("订单 %1 发票获取失败：%2").arg(order->GetSerialNo(), QString::fromUtf8(e.what())));
            }
        });
        return;
    }
    if (!std::dynamic_pointer_cast<IDelayLoadObject>(order))
        return;
    // The text is put together before the job is queued, so the job needs neither the shop nor the
    // run.
    const QString operation = QStringLiteral("下载") + PlatformNameOf(shop) + QStringLiteral("店铺 ") +
                              (shop ? shop->GetPlatformAccount() : QString()) + QStringLiteral(" 订单 ") + order->GetSerialNo();
    FRun.Jobs->Add([order, capture, operation](TJob &) {
        try {
            std::dynamic_pointer_cast<IDelayLoadObject>(order)->DelayLoad();
        } catch (const std::exception &e) {
            if (!capture) {
                TLog::Warning(IncrementalDownloadDownloadTag, operation + QStringLiteral("：") + QString::fromUtf8(e.what()));
                return;
            }
            ReportOperationFailure(operation, e);
            const auto *shopError = dynamic_cast<const EShopException *>(&e);
            // The tag carries the failure along with the order, since an exception leaving the job
            // would not tell which order of the page it belongs to.
            order->GetTags().SetValue(QStringLiteral("error"),
                                      QStringLiteral("订单号 ") + order->GetSerialNo() + QStringLiteral(" 下载失败原因：") +
                                          (shopError ? shopError->Message() : QString::fromUtf8(e.what())));
        }
    });
}

void TIncrementalDownload::WaitJobs()
{
    // The group is created with the first job, so without one there is nothing to wait for.
    if (FRun.Jobs)
        FRun.Jobs->WaitFor(-1);
}

// Completes a page with the orders the batch fetch did not bring. FetchPageOnce sets Tag to 1 on
// each summary whose order came back; those left at 0 are taken here, appended to orders and
// refreshed one by one where their status is unknown.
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
        // The parameters are copied into the order's tags before Refresh, so they are already
        // there during that call.
        if (params)
            for (int p = 0; p < params->Count(); ++p)
                order->GetTags().SetValue(params->Names(p), params->Values(params->Names(p)));
        orders->Add(order);
        if (order->GetStatus() == osUnknown) {
            // A shop error costs only this order, which stays in the list with an "error" tag. Any
            // other exception leaves the loop and fails the whole page in FetchPageOnce.
            try {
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
        // Jobs are queued after the refresh, and with capture true, so a failed detail load is
        // marked on the order just as a failed refresh is.
        AddJobs(order, true);
    }
}

// A page's marketplace work and what it left: the page number, page size and window start as the service
// left them, the summaries and the completed orders; Error when a call raised.
struct TIncrementalDownload::TPageFetch {
    int Page = 1;
    int PageSize = 0;
    TDateTime ListStart;
    IOrderSummaryItemsPtr Summaries;
    IOrderItemsPtr Orders;
    bool Listed = false;   // the list call returned
    bool Skipped = false;  // the run was cancelled before the list call
    // May be set while Listed is true: the list call worked and a later call of the page failed.
    std::exception_ptr Error;
    TTagList Params;  // a page fetched ahead works on its own copy of the parameter list
};

// Runs FetchPageOnce up to PageTries times, on the walk's thread or on the worker. After the last
// try the error stays in fetch for PollOrders to raise.
void TIncrementalDownload::FetchPage(TPageFetch &fetch, const IOrderServicePtr &service, TOrderStatus status,
                                     const TDateTime &windowEnd, TTagList *params, quint32 firstInterval)
{
    // The request is kept because a try can change these fields; a retry starting from changed
    // values would ask for another page.
    const int page = fetch.Page;
    const int pageSize = fetch.PageSize;
    const TDateTime listStart = fetch.ListStart;
    QElapsedTimer spent;
    spent.start();
    // The destructor adds the time on every way out, pauses between tries included. The total is
    // atomic because pages are fetched on two threads.
    struct TSpent {
        QElapsedTimer &timer;
        std::atomic<qint64> &total;
        ~TSpent() { total += timer.nsecsElapsed(); }
    } countSpent{spent, FFetchNs};
    // The list call may write to the parameters, "hasNext" among them, so each retry gets them
    // back as they were.
    TTagList before;
    if (params)
        before.Assign(*params);
    for (int attempt = 1;; ++attempt) {
        FetchPageOnce(fetch, service, status, windowEnd, params, firstInterval);
        if (!fetch.Error || attempt >= PageTries || FRun.Halted())
            return;
        QString reason;
        try {
            std::rethrow_exception(fetch.Error);
        } catch (const EShopException &e) {
            reason = e.Message();
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
        }
        // The pause grows with each try: a base of 500 would give 500 ms, then 1000 ms.
        const int pauseMs = FRetryPauseMs * attempt;
        TLog::Warning(IncrementalDownloadDownloadTag, QStringLiteral("%1 第 %2 页订单下载失败（%3），%4 毫秒后第 %5 次重试")
                                                          .arg(FRun.SellerNick)
                                                          .arg(page)
                                                          .arg(reason)
                                                          .arg(pauseMs)
                                                          .arg(attempt));
        ++FRetries;
        // The try is dropped whole: the page is asked for again as it was asked the first time.
        fetch.Summaries.reset();
        fetch.Orders.reset();
        fetch.Listed = false;
        fetch.Error = nullptr;
        fetch.Page = page;
        fetch.PageSize = pageSize;
        fetch.ListStart = listStart;
        if (params)
            params->Assign(before);
        if (pauseMs > 0)
            SleepPumpingMessages(quint32(pauseMs));
        if (FRun.Halted()) {
            fetch.Skipped = true;
            return;
        }
    }
}

// One try at a page: list the summaries, fetch their orders in a batch, complete the missing ones,
// wait for the jobs. Exceptions are stored in fetch.Error instead of thrown, so both threads hand
// failures over in the same way.
void TIncrementalDownload::FetchPageOnce(TPageFetch &fetch, const IOrderServicePtr &service, TOrderStatus status,
                                         const TDateTime &windowEnd, TTagList *params, quint32 firstInterval)
{
    auto stopped = [this] { return FRun.Halted(); };
    try {
        fetch.Summaries = service->ListOrders(status, fetch.ListStart, windowEnd, fetch.Page, fetch.PageSize, 4, params);
        // Set before anything else can fail, so that PollOrders can tell a failed list call from a
        // failure in the orders.
        fetch.Listed = true;
        const IOrderSummaryItemsPtr &summaries = fetch.Summaries;
        if (!summaries || summaries->GetCount() == 0 || stopped())
            return;
        // Only a window's first page, which is never fetched ahead, restores the interval.
        if (fetch.Page == 1 && summaries->GetTotal() < fetch.PageSize && service->GetMaxFetchInterval(windowEnd) < firstInterval)
            service->SetMaxFetchInterval(firstInterval);
        IOrderItemsPtr orders;
        // The first summary stands for the page: if it carries its order, the batch call is saved
        // and CheckNeedRefreshs takes the orders from the summaries, whose Tag is still 0.
        if (!summaries->GetItems(0).Order)
            orders = service->FetchOrdersByIds(summaries, 0, summaries->GetCount(), params);
        if (orders) {
            for (int i = 0; i < orders->GetCount(); ++i) {
                const IOrderItemPtr order = orders->GetItems(i);
                TOrderSummaryItem summary;
                // An order without a matching summary gets no mark and no job here, but stays in
                // the list.
                if (!order || !summaries->Find(order->GetSerialNo(), summary))
                    continue;
                summary.Tag = 1;
                // summary is a copy, so the mark counts only once written back; otherwise
                // CheckNeedRefreshs would add the same order a second time.
                summaries->SetItems(summary.ItemIndex, summary);
                if (FTaobao || std::dynamic_pointer_cast<IDelayLoadObject>(order))
                    AddJobs(order, false);
            }
        } else {
            orders = service->CreateOrderList();
        }
        fetch.Orders = orders;
        CheckNeedRefreshs(summaries, orders, params);
        // Jobs write to the orders of this page, so all must be done before the page is handed to
        // the import.
        WaitJobs();
    } catch (...) {
        fetch.Error = std::current_exception();
        // Jobs queued before the failure share the run's group; waiting here keeps them from
        // running on into the next try.
        WaitJobs();
    }
}

// Fetches and imports page after page until the range's start is reached, the run halts or an
// error is raised. A null or fake shop returns at once with the counters at zero.
void TIncrementalDownload::PollOrders(TDownloadRun &run, const IShopItemPtr &shop, TOrderStatus status, qint32 mask,
                                      TTagList *params)
{
    // The helpers and lambdas read FRun, so another run passed here would be only half used.
    Q_ASSERT(&run == &FRun);
    FWindows = 0;
    FPages = 0;
    FRetries = 0;
    FFetchNs = 0;
    FImportNs = 0;
    FWaitNs = 0;
    if (!shop || shop->GetIsFake())
        return;
    if (!run.Shop)
        run.Shop = shop;
    run.Status = status;
    run.FlagMask = mask;
    // The key is prepared before the first service call, while nothing of the shop's orders has
    // been asked for yet.
    if (shop->GetIsSecurity())
        if (const auto keyed = std::dynamic_pointer_cast<IKeyEncryptedShop>(shop))
            keyed->PrepareKey();
    IDownloadConsole *console = run.Console;
    auto stopped = [this] { return FRun.Halted(); };
    // The shop's own start goes before the console's; the end has no such override.
    const qint64 start = Seconds(run.ShopStart ? *run.ShopStart : console ? console->StartTime() : TDateTime());
    const qint64 end = Seconds(console ? console->EndTime() : TDateTime());
    run.OrderNo = 0;
    // The minimum starts above the maximum, an impossible span by which setWindowParams recognises
    // that no page has been imported yet.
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
    // Remembered because the service's interval can change during the walk; FetchPageOnce puts it
    // back once a window's first page shows fewer orders than fill a page.
    const quint32 firstInterval = service->GetMaxFetchInterval(FromSeconds(end));
    int pageSize = service->GetPageSize();
    int total = -1;
    FTaobao = TTradeApi::ShopKindOf(shop) == QLatin1String("Top");
    // Writes the span of the modification times seen, or the window's end for both values while
    // max is still below min.
    auto setWindowParams = [](TTagList &list, const TDateTime &min, const TDateTime &max, const TDateTime &windowEnd) {
        const bool seen = max >= min;
        list.SetValue(QStringLiteral("modified_min"), TimeText(seen ? min : windowEnd));
        list.SetValue(QStringLiteral("modified_max"), TimeText(seen ? max : windowEnd));
    };

    // Made when a page is first fetched ahead; it outlives every window's wait for its page.
    // The thread the pages fetched ahead are fetched on, one for the whole download of a shop: a thread
    // started for every page costs its start on every page, while the import waits. What a page's work
    // leaves to free (the page imported before) is freed there after the page is handed over, in the time
    // the worker would wait for the next page anyway.
    std::unique_ptr<TWorkLane> worker;
    TWindowWalk walk(start, end);
    do {
        // The interval is asked again for each window, so a change made by the service or by
        // FetchPageOnce takes effect from the next one.
        walk.Open(service->GetMaxFetchInterval(FromSeconds(walk.WindowEnd)));
        const TDateTime windowEnd = FromSeconds(walk.WindowEnd);
        int page = 1;
        // The next page of this window, fetched on a worker while the current one is imported. Leaving the
        // window by any road (the last page, a cancel, an error) waits for it and drops it.
        std::unique_ptr<TPageFetch> ahead;
        std::future<void> aheadDone;
        // The page imported last; the worker lets go of it, so that its orders are not freed on this thread.
        std::shared_ptr<TPageFetch> spent;
        // The wait must come before the reset, because the worker writes through a plain pointer
        // into the page that ahead owns. A second call finds no valid future and does nothing.
        auto dropAhead = [&] {
            if (aheadDone.valid())
                aheadDone.wait();
            aheadDone = {};
            ahead.reset();
        };
        // Covers the ways out by exception. It is declared after ahead and aheadDone, so it is
        // destroyed before them and can still use both.
        struct TDrop {
            std::function<void()> drop;
            ~TDrop() { drop(); }
        } dropOnLeave{dropAhead};
        do {
            // Another client that took the lead over meanwhile downloads from here on.
            if (!FRun.KeepsLead())
                break;
            ShowPageProgress(page, pageSize, total, FromSeconds(walk.WindowStart), windowEnd);
            if (params)
                setWindowParams(*params, run.MinModified, run.MaxModified, windowEnd);
            std::unique_ptr<TPageFetch> fetch;
            if (ahead) {
                QElapsedTimer waited;
                waited.start();
                // wait is enough, as FetchPageOnce keeps its exceptions in the page. The time
                // measured is how long the walk stood idle for the worker.
                aheadDone.wait();
                FWaitNs += waited.nsecsElapsed();
                aheadDone = {};
                fetch = std::move(ahead);
                // A page skipped on the worker holds no list, so it is dropped and the branch
                // below fetches it here. Otherwise the parameters the service left in the page's
                // copy, "hasNext" included, become the walk's.
                if (fetch->Skipped)
                    fetch.reset();
                else if (params && params->Lines() != fetch->Params.Lines())
                    params->Assign(fetch->Params);
            }
            if (!fetch) {
                fetch = std::make_unique<TPageFetch>();
                fetch->Page = page;
                fetch->PageSize = pageSize;
                fetch->ListStart = FromSeconds(walk.WindowStart);
                FetchPage(*fetch, service, status, windowEnd, params, firstInterval);
            }
            page = fetch->Page;
            pageSize = fetch->PageSize;
            const TDateTime listStart = fetch->ListStart;
            // The service may have moved the list's start, so the walk takes it over before
            // testing whether the range is finished.
            walk.WindowStart = Seconds(listStart);
            // Without a list there is nothing to judge the page by, so the error is raised even if
            // the run is being stopped.
            if (!fetch->Listed)
                std::rethrow_exception(fetch->Error);
            const IOrderSummaryItemsPtr summaries = fetch->Summaries;
            if (summaries && summaries->GetTotal() > 0)
                ShowPageProgress(page, pageSize, summaries->GetTotal(), listStart, windowEnd);
            // An empty page ends the window. This stands before the second error check, so a
            // listed page that failed during a cancel ends quietly instead of raising.
            if (!summaries || summaries->GetCount() == 0 || stopped())
                break;
            if (fetch->Error)
                std::rethrow_exception(fetch->Error);
            ++FPages;
            total = summaries->GetTotal();
            const IOrderItemsPtr orders = fetch->Orders;
            TDateTime min, max;
            // The next page is asked for only where the page-by-page road would ask for it after this
            // import: "hasNext" is already known, and the import will leave the window parameters at the
            // span of this page's modification times.
            if (FOverlapped && !stopped() && (!params || HasNext(*params))) {
                ahead = std::make_unique<TPageFetch>();
                ahead->Page = page + 1;
                ahead->PageSize = pageSize;
                ahead->ListStart = listStart;
                TTagList *aheadParams = nullptr;
                if (params) {
                    // The span is computed ahead of the import, which sets the run's MinModified
                    // and MaxModified only later; the assertion after the import checks that both
                    // agree.
                    TOrderImport::ModifiedSpan(orders, min, max);
                    // A separate copy, since this thread goes on using params while the worker's
                    // list call may write to its own.
                    ahead->Params.Assign(*params);
                    setWindowParams(ahead->Params, min, max, windowEnd);
                    aheadParams = &ahead->Params;
                }
                // Created here, before the worker starts, so that AddJobs on the worker finds the
                // group instead of creating it while this thread is using the run.
                if (!FRun.Jobs)
                    FRun.CreateJobs();
                if (!worker)
                    worker = std::make_unique<TWorkLane>();
                TPageFetch *next = ahead.get();
                // Everything is captured by value except the page itself; next stays valid because
                // ahead is not released before the future has been waited for.
                aheadDone = worker->Submit<void>(
                    [this, next, service, status, windowEnd, aheadParams, firstInterval, stopped] {
                        if (stopped())
                            next->Skipped = true;
                        else
                            FetchPage(*next, service, status, windowEnd, aheadParams, firstInterval);
                    },
                    std::move(spent));
            }
            QElapsedTimer imported;
            imported.start();
            FImport.ImportOrders(orders, status, mask);
            FImportNs += imported.nsecsElapsed();
            Q_ASSERT(!ahead || !params || stopped() || (min == run.MinModified && max == run.MaxModified));
            if (params && !HasNext(*params)) {
                TLog::DebugChannel(IncrementalDownloadDownloadTag, QStringLiteral("No more data"));
                // Cleared so that a "false" from this window does not end the next one after its
                // first page.
                params->SetValue(QStringLiteral("hasNext"), QString());
                break;
            }
            ++page;
            spent = std::move(fetch);
            // Gives a click on cancel the chance to arrive before the loop condition asks for it.
            if (console)
                console->ProcessMessages();
        } while (!stopped());
        dropAhead();
        ++FWindows;
        // The window reached the range's start, so the walk is complete and needs no further
        // heartbeat.
        if (walk.WindowStart <= walk.Start)
            break;
        const bool more = walk.Next();
        // Once the lead is lost, no heartbeat may follow, as another client is the one downloading
        // now.
        if (FRun.LeadLost.load())
            break;
        Heartbeat();
        if (!more)
            break;
    } while (!stopped());
}
