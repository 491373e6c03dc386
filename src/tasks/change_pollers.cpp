/*
 * Polls shops for changes made to orders on the platform side (receiver addresses, after-sale
 * cases, delivery urges, SKUs), writes them to the local trade tables and reports them. Each
 * poller arms its timer and signals through Setup, chooses its shops in GetShops and reads a time
 * window page by page in PollShop, writing each page in one transaction. The change counts and
 * FHtmlBuilder gather the result over the shops of a run. AfterPoll then signals the change,
 * passes on the notice from Summary and closes the run's connection, on which all cached
 * statements depend.
 */
#include "tasks/change_pollers.h"

#include "data/trades/trade_search_index.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/refund_order.h"
#include "platform/orders/refund_service.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

#include <algorithm>

namespace {

const QString ChangePollersPollTag = QStringLiteral("订单变更");

std::mutex NotifierLock;  // the notifier below
TChangeNotifier Notifier;

// Zero-padded with the largest unit first, so the order of the texts is the order of the times:
// "2024-01-09 23:00:00" sorts before "2024-01-10 01:00:00". Fractions of a second are dropped.
QString ChangePollersStamp(const TDateTime &value)
{
    return value.ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The shops in their polling order (the shop list's), equals in the order they came.
void SortByPollOrder(std::vector<IShopItemPtr> &shops)
{
    std::stable_sort(shops.begin(), shops.end(), [](const IShopItemPtr &a, const IShopItemPtr &b) {
        return a->GetPollState()->SeqNo < b->GetPollState()->SeqNo;
    });
}

// Every shop of every registered platform that is authorised, belongs to this client and passes the test,
// in the shops' polling order (platform and list order among equals); a shop that fails to answer is
// skipped.
std::vector<IShopItemPtr> ClientShops(const std::function<bool(const IShopItemPtr &)> &fits)
{
    std::vector<IShopItemPtr> shops;
    TShopPlatformServices &platforms = ShopPlatformServices();
    for (int i = 0; i < platforms.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = platforms.GetItems(i);
        const IShopServicePtr list = platform ? platform->GetShopService() : nullptr;
        const TShopListSnapshot snapshot = list ? list->GetSnapshot() : nullptr;
        if (!snapshot)
            continue;
        for (const IShopItemPtr &shop : *snapshot) {
            // The guard is inside the loop, so an exception from one shop costs that shop alone
            // and the others are still polled.
            try {
                if (shop && shop->GetId() != 0 && shop->GetIsClient() && fits(shop))
                    shops.push_back(shop);
            } catch (const std::exception &error) {
                TLog::Warning(ChangePollersPollTag, QString::fromUtf8(error.what()));
            }
        }
    }
    SortByPollOrder(shops);
    return shops;
}

// Puts heading, sentence and html into the page as they are. Shop names and order numbers must
// have gone through Escape before they reach html.
QString SummaryText(const QString &heading, int total, const QString &sentence, const QString &html)
{
    return QStringLiteral("<h3 align=\"center\">") + heading + QStringLiteral("</h3><hr/>亲爱的商家，您的以下店铺中的 ")
        + QString::number(total) + QStringLiteral(" 项交易，") + sentence + QStringLiteral("<div><ul>") + html
        + QStringLiteral("</ul></div>");
}

} // namespace

TChangePoller::TChangePoller(TWorkers &pool) : TShopPoller(pool) {}

TChangePoller::~TChangePoller()
{
    // Called here as well as in the base destructor, because by then this class's connection and
    // statements would be destroyed while a job could still be using them.
    RemoveJobs();
}

void TChangePoller::SetNotifier(TChangeNotifier notifier)
{
    // One notifier serves all pollers. It can be replaced while a poll is running, hence the lock
    // here and the copy in AfterPoll.
    std::lock_guard lock(NotifierLock);
    Notifier = std::move(notifier);
}

void TChangePoller::Setup(quint32 period, const QString &typeIdent, const QString &name)
{
    // The period is in seconds. Neither call passes a handler, so timer and login both end in
    // DoJob, where a run already in progress or a pause makes them do nothing.
    RunEvery(period);
    RunOnSignal(QStringLiteral("System.Login.Ok"));
    SetTypeIdent(typeIdent);
    SetName(name);
    // Each pair is a pausing signal and the one that undoes it, all on one counter. If a download
    // and a refresh overlap, the counter reaches 2, and the end of the download leaves it at 1, so
    // polling waits for the refresh too.
    const char *pairs[][2] = {{"Orders.Downloading", "Orders.Downloaded"},
                              {"System.Database.Startup.Run", "System.Database.Startup.Ran"},
                              {"Trade.Refreshing", "Trade.Refreshed"}};
    for (const auto &pair : pairs) {
        PauseOn(QString::fromLatin1(pair[0]));
        ResumeOn(QString::fromLatin1(pair[1]));
    }
}

TDbConnection &TChangePoller::Conn()
{
    // Opened at first use, so the connection is made on the worker thread that runs the poll, not
    // where the poller was constructed. AfterPoll drops it, and the next run opens a new one with
    // the settings of that time.
    if (!FConnection) {
        FConnection = std::make_unique<TDbConnection>();
        FConnection->Open(FSettings ? *FSettings : TfrmClientDm::CurrentSettings());
    }
    return *FConnection;
}

void TChangePoller::BeforePoll()
{
    TShopPoller::BeforePoll();
    // The counts cover one run over all its shops. Summary and AfterPoll read them at the end, so
    // they must start from zero here.
    FTotalChanges = 0;
    FPrintedChanges = 0;
}

void TChangePoller::AfterPoll()
{
    // An empty text at progress 0 replaces the last "checking" line, also when nothing changed.
    PostStatus(0, QString(), false);
    if (FTotalChanges > 0) {
        TJson data = TJson::Object();
        data.Add(QStringLiteral("mode"), QStringLiteral("manual"));
        data.Add(QStringLiteral("clearSelection"), false);
        data.Add(QStringLiteral("clearFilters"), false);
        Pool().Signal(QStringLiteral("Orders.Changed"), data);
        const std::optional<TChangeNotice> notice = Summary();
        // Copied under the lock and called without it, so a notifier that takes its time, or calls
        // SetNotifier itself, does not block on NotifierLock.
        TChangeNotifier notifier;
        {
            std::lock_guard lock(NotifierLock);
            notifier = Notifier;
        }
        // Waiting for the main thread keeps the notice captured by reference alive during the
        // call. It also means that a main thread waiting for this run must keep processing its
        // queue, as WaitIdle does.
        if (notifier && notice)
            RunInMainThreadAndWait([&] { notifier(*notice); });
    }
    // Prepared statements go before their connection; both belong to this run's worker thread.
    FAttrUpsert.reset();
    FAttrDelete.reset();
    FStoredOrder.reset();
    FIndexPage.reset();
    FConnection.reset();
    TShopPoller::AfterPoll();
}

void TChangePoller::AfterShopStart(const IShopItemPtr &shop)
{
    // Kept for the status lines that PollListedPages and the after-sale poller post while this
    // shop is being read.
    FShopAccount = shop->GetPlatformAccount();
    PostStatus(0, QStringLiteral("正在检查[") + FShopAccount + StatusSuffix(), true);
    FHtmlBuilder += QStringLiteral("<li>&nbsp;店铺 ") + Escape(FShopAccount) + QStringLiteral(" (")
        + Escape(shop->GetName()) + Heading();
}

void TChangePoller::AfterShopStop(const IShopItemPtr &)
{
    FHtmlBuilder += QStringLiteral("</ul>");
}

QString TChangePoller::Escape(const QString &text)
{
    return text.toHtmlEscaped();
}

void TChangePoller::RunPage(const std::function<void()> &work)
{
    // A page of rewritten orders is one page of the keyword index too: its rows are indexed together at
    // its end, not one by one.
    if (!FIndexPage)
        FIndexPage = std::make_unique<TSearchIndexPage>(Conn());
    // The page's rows and their index entries are written in one transaction, so they are
    // committed or rolled back together. The work should fill only results that it resets itself,
    // as the pollers do by clearing their lists first.
    TDbTransaction::Run(Conn(), [&] {
        FIndexPage->Open();
        work();
        FIndexPage->Close();
    });
}

// Keeps one value per order and attribute type: the upsert's key is table, order number and type,
// so a second call for the same pair overwrites val. The statement is prepared at first use and
// reused until AfterPoll.
void TChangePoller::SetAttr(const QString &tid, int typeId, const QString &val)
{
    if (!FAttrUpsert) {
        FAttrUpsert = std::make_unique<TAqApi>(Conn());
        FAttrUpsert->SetMaxRuns(1);
        FAttrUpsert->SetSql(Conn().Dialect().Upsert(
            QStringLiteral("top_attrs"), {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
            {QStringLiteral("val")}));
    }
    FAttrUpsert->Bind(":src_table", QStringLiteral("top_trade"))
        .Bind(":src_key", tid)
        .Bind(":type_id", typeId)
        .Bind(":val", val)
        .ExecSql();
}

// Deleting an attribute that the order does not have affects no row and is no error here.
void TChangePoller::DeleteAttr(const QString &tid, int typeId)
{
    if (!FAttrDelete) {
        FAttrDelete = std::make_unique<TAqApi>(Conn());
        FAttrDelete->SetMaxRuns(1);
        FAttrDelete->SetSql(QStringLiteral(
            "delete from top_attrs where src_table='top_trade' and src_key=:src_key and type_id=:type_id"));
    }
    FAttrDelete->Bind(":src_key", tid).Bind(":type_id", typeId).ExecSql();
}

// Answers whether the order is stored locally. If it is not, printed and consigned keep what the
// caller put in them, so callers initialise both. Any non-zero logistics print status counts as
// printed.
bool TChangePoller::StoredOrder(const QString &tid, bool &printed, TDateTime &consigned)
{
    if (!FStoredOrder) {
        FStoredOrder = std::make_unique<TAqApi>(Conn());
        FStoredOrder->SetMaxRuns(1);
        FStoredOrder->SetSql(QStringLiteral(
            "select top_print_logistics_status,top_consign_time from top_trade where top_tid=:tid"));
    }
    FStoredOrder->Bind(":tid", tid).Open();
    const bool found = !FStoredOrder->Eof();
    if (found) {
        printed = FStoredOrder->Data().Field(0).AsInteger() != 0;
        consigned = TSqlDialect::DateTimeFromDb(FStoredOrder->Data().Field(1).Value());
    }
    // Closed after every lookup, found or not, because the same statement is bound again for the
    // next order.
    FStoredOrder->Close();
    return found;
}

// The number of changes shown is FTotalChanges, the sum over the whole run so far, not that of
// this shop or page.
void TChangePoller::PostPageStatus(const QString &account, const QString &what, int page)
{
    PostStatus(0,
               QStringLiteral("正在检查[") + account + what + QString::number(page) + QStringLiteral("页，更改 ")
                   + QString::number(FTotalChanges) + QStringLiteral(" 项..."),
               true);
}

// The page loop that the two Taobao pollers share: fetch reads a page, change writes one order,
// and the loop counts and lists the stored ones. Returns the number listed for this shop, or
// StopPolling if a stop was requested.
int TChangePoller::PollListedPages(int pageSize, const std::function<IOrderItemsPtr(int page)> &fetch,
                                   const std::function<bool(const IOrderItemPtr &)> &change, const QString &itemText,
                                   const QString &statusText, int &listedCount)
{
    int result = 0;
    for (int page = 1; !StopRequested(); ++page) {
        // Fetched before RunPage begins, so no transaction is open while the shop is being asked.
        const IOrderItemsPtr orders = fetch(page);
        const int count = orders ? orders->GetCount() : 0;
        if (count > 0) {
            QStringList listed;
            RunPage([&] {
                // The list is cleared inside the work, so that running the work again would not
                // list the page's orders twice.
                listed.clear();
                for (int i = 0; i < count; ++i) {
                    const IOrderItemPtr order = orders->GetItems(i);
                    bool printed = false;
                    TDateTime consigned;
                    // The order of the two tests matters: change does the writing and must run for
                    // each order, while StoredOrder merely decides whether the order is listed.
                    if (change(order) && StoredOrder(order->GetSerialNo(), printed, consigned))
                        listed.append(order->GetSerialNo());
                }
            });
            // Counts and HTML are added once the transaction is through. If RunPage throws,
            // nothing of the page is reported.
            result += int(listed.size());
            FTotalChanges += int(listed.size());
            for (const QString &tid : listed) {
                FHtmlBuilder += QStringLiteral("<li><B>订单 ") + Escape(tid) + itemText;
                ++listedCount;
            }
            PostPageStatus(FShopAccount, statusText, page);
        }
        // A page that is not full is the last one. With pages of 50 and 100 orders, pages 1 and 2
        // are full and the empty page 3 ends the loop. A null list counts as 0 orders and ends it
        // too.
        if (count < pageSize)
            break;
    }
    // A stop outweighs the count, even if it comes after the last page. Pages already written stay
    // written, and reading them again must therefore be harmless.
    return StopRequested() ? StopPolling : result;
}

// Buyers' address changes

TAddressPoller::TAddressPoller(TWorkers &pool) : TChangePoller(pool)
{
    Setup(293, QStringLiteral("BuyerAddr"), QStringLiteral("买家修改地址情况"));
}

std::vector<IShopItemPtr> TAddressPoller::GetShops()
{
    return ClientShops([](const IShopItemPtr &shop) { return std::dynamic_pointer_cast<IModifiedAddressPoller>(shop) != nullptr; });
}

int TAddressPoller::PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop)
{
    const auto poller = std::dynamic_pointer_cast<IModifiedAddressPoller>(shop);
    if (!poller || Terminated())
        return 0;
    // Answers KeepLock instead of 0, so the caller can tell a shop whose address changes are
    // switched off from one that was polled without a change.
    if (!poller->GetAddressChangeEnabled())
        return KeepLock;
    const auto cipher = std::dynamic_pointer_cast<IEncryptShop>(shop);
    // Decides what the top_receiver_ columns for name, mobile and address get: the local cipher's
    // text, or the value as the platform delivered it. When this is true cipher is not null, which
    // the binds below rely on.
    const bool encrypted = cipher && cipher->GetEncryptEnabled();
    TAqApi update(Conn());
    update.SetMaxRuns(1);
    const TSqlDialect &dialect = Conn().Dialect();
    // PostgreSQL does not convert a text parameter to a timestamp for the comparison by itself, so
    // it gets an explicit cast. The same expression serves the assignment and the condition.
    const QString modified = dialect.IsPostgres() ? QStringLiteral("CAST(:modified AS timestamp)") : QStringLiteral(":modified");
    // The condition top_modified<:modified lets only newer data in. If an order is stored with
    // 10:00:00 and the same change is read again, no row matches and it is not reported twice; an
    // older change read late cannot overwrite a newer address either.
    update.SetSql(QStringLiteral(
                      "update top_trade set top_masked_recv_mobile=:masked_mobile,top_plain_recv_mobile=:plain_mobile,"
                      "top_search_recv_mobile=:search_mobile,top_masked_recv_addr=:masked_addr,"
                      "top_plain_recv_addr=:plain_addr,top_search_recv_addr=:search_addr,"
                      "top_masked_recv_name=:masked_name,top_plain_recv_name=:plain_name,"
                      "top_search_recv_name=:search_name,top_receiver_state=:state,top_receiver_city=:city,"
                      "top_receiver_district=:district,top_receiver_town=:town,top_modified=")
                  + modified
                  + QStringLiteral(",top_privacy_key=:privacy_key,top_receiver_name=:name,"
                                   "top_receiver_mobile=:mobile,top_receiver_address=:address "
                                   "where top_tid=:tid and top_modified<")
                  + modified);
    int result = 0;
    for (int page = 1; !StopRequested(); ++page) {
        IOrderItemsPtr orders;
        poller->ListModifiedAddresses(page, PageSize, start, stop, orders);
        if (!orders)
            break;
        // A stop that came during the fetch drops the page before anything of it is written.
        if (StopRequested())
            return StopPolling;
        // Carries what the notice needs out of the transaction, so the HTML can be built after the
        // page is written.
        struct TChanged {
            QString Tid;
            bool Printed = false;
        };
        std::vector<TChanged> changed;
        RunPage([&] {
            changed.clear();
            for (int i = 0; i < orders->GetCount(); ++i) {
                const IOrderItemPtr order = orders->GetItems(i);
                const TPrivacyValues search = order->GetSearchValues();
                const TPrivacyValues masked = order->GetMaskedValues();
                const QString tid = order->GetSerialNo();
                const QString time = ChangePollersStamp(order->GetModifiedTime());
                // The masked column takes the masked mobile: the plain one there would show on every
                // screen that masks receivers.
                update.Bind(":masked_mobile", masked.Mobile)
                    .Bind(":plain_mobile", order->GetReceiverMobile())
                    .Bind(":search_mobile", search.Mobile)
                    .Bind(":masked_addr", masked.Address)
                    .Bind(":plain_addr", order->GetAddress())
                    .Bind(":search_addr", search.Address)
                    .Bind(":masked_name", masked.Name)
                    .Bind(":plain_name", order->GetReceiverName())
                    .Bind(":search_name", search.Name)
                    .Bind(":state", order->GetProvince())
                    .Bind(":city", order->GetCity())
                    .Bind(":district", order->GetCounty())
                    .Bind(":town", order->GetTownship())
                    .Bind(":modified", time)
                    .Bind(":privacy_key", order->GetPrivacyKey())
                    .Bind(":name", encrypted ? cipher->EncryptBase64(order->GetReceiverName()) : order->GetOriginReceiverName())
                    .Bind(":mobile", encrypted ? cipher->EncryptBase64(order->GetReceiverMobile()) : order->GetOriginReceiverMobile())
                    .Bind(":address", encrypted ? cipher->EncryptBase64(order->GetAddress()) : order->GetOriginReceiverDetailAddr())
                    .Bind(":tid", tid);
                // No row means the order is not stored here or already has this change or a newer
                // one. It then gets neither the attribute nor a place in the counts.
                if (update.ExecSql() <= 0)
                    continue;
                // The attribute's value is the time of the change, in the same text form that went
                // into top_modified.
                SetAttr(tid, caAddressChanged, time);
                bool printed = false;
                TDateTime consigned;
                // The answer is not tested because the update has just matched this order's row.
                // Only the printed flag is used.
                StoredOrder(tid, printed, consigned);
                changed.push_back({tid, printed});
            }
        });
        result += int(changed.size());
        FTotalChanges += int(changed.size());
        for (const TChanged &order : changed) {
            if (!order.Printed)
                continue;
            ++FPrintedChanges;
            FHtmlBuilder += QStringLiteral("<li>&nbsp;<font color=red><B>订单 ") + Escape(order.Tid)
                + QStringLiteral(" 已打印，请及时处理。</B>");
        }
        if (orders->GetCount() < PageSize)
            break;
    }
    // Told to pause or stop after a full page: the window's later pages are unread, so it must not count
    // as done; it is polled again from its start.
    return StopRequested() ? StopPolling : result;
}

std::optional<TChangeNotice> TAddressPoller::Summary() const
{
    // Changes of orders not yet printed need no warning: the next print takes the new address.
    if (FPrintedChanges == 0)
        return std::nullopt;
    // The total counts every changed order while the list names the printed ones: with 5 changes
    // of which 2 were printed, the text says 5 and lists 2.
    return TChangeNotice{TypeIdent(), QStringLiteral("重要提示"),
                         SummaryText(QStringLiteral("用户修改订单收货地址通知"), FTotalChanges,
                                     QStringLiteral("买家修改了收货地址，请及时处理避免损失。如果订单已经打印，请及时重新打印。<br>"),
                                     FHtmlBuilder),
                         true};
}

// After-sale cases

namespace {

// Only a cancelled or rejected case takes the after-sale mark off the order. Every other step, a
// completed refund included, sets or keeps it.
bool ClosesTheCase(TRefundStep step)
{
    return step == TRefundStep::rsCancel || step == TRefundStep::rsReject || step == TRefundStep::rsPlatReject;
}

} // namespace

// Marks the order lines that one refunded goods line covers: the lines of the order and of the orders
// split from it with the goods id and SKU name, in line order, until their quantities cover the refunded
// one (the last line reached is marked whole). Answers how many lines changed.
class TDouyinAfterSalePoller::TLineMarker {
public:
    explicit TLineMarker(TDbConnection &connection) : FLines(connection), FMark(connection)
    {
        FLines.SetMaxRuns(1);
        FLines.SetSql(QStringLiteral("select o.top_order_id,o.top_num from top_order o,top_trade t "
                                     "where o.top_tid=t.top_tid and t.top_source_tid=:tid and o.top_num_iid=:num_iid "
                                     "and o.top_sku_properties_name=:prop_names order by o.top_order_id"));
        FMark.SetMaxRuns(1);
        // A line that holds the case's states already is no change.
        FMark.SetSql(QStringLiteral("update top_order set top_refund_status=:refund_status,top_status=:status,"
                                    "top_refund_id=:refund_id where top_order_id=:order_id and "
                                    "(top_status<>:status or top_refund_status<>:refund_status)"));
    }

    // Walks the matching lines until the refunded quantity is used up. For a refund of 3 over
    // lines of 2, 2 and 1, the first leaves 1, the second is larger than that and sets left to 0,
    // and the third stays untouched.
    int Mark(const QString &tid, const IGoodsItemPtr &goods, const QString &status, const QString &refundStatus,
             const QString &refundId)
    {
        const IGoodsSkuListPtr skus = goods->GetSkus();
        // Only the first SKU of the goods line is compared. Goods without a SKU look for order
        // lines whose SKU name equals an empty text.
        const IGoodsSkuPtr sku = skus && skus->GetCount() > 0 ? skus->GetItems(0) : nullptr;
        FLines.Bind(":tid", tid).Bind(":num_iid", goods->GetId()).Bind(":prop_names", sku ? sku->GetName() : QString());
        FLines.Open();
        std::vector<std::pair<qint64, qint64>> lines;
        for (FLines.First(); !FLines.Eof(); FLines.Next())
            lines.emplace_back(FLines.Data().Field(0).AsInt64(), FLines.Data().Field(1).AsInt64());
        // All lines are read and the query is closed before the first update, so top_order is not
        // changed under an open cursor.
        FLines.Close();
        qint64 left = goods->GetQuantity();
        int updated = 0;
        for (const auto &[orderId, quantity] : lines) {
            FMark.Bind(":refund_status", refundStatus)
                .Bind(":status", status)
                .Bind(":refund_id", refundId)
                .Bind(":order_id", orderId);
            // A negative result counts as 0. A line that already holds the states adds nothing to
            // updated but still uses up its quantity below, so reading the case again covers the
            // same lines and does not move on to further ones.
            updated += std::max(FMark.ExecSql(), 0);
            left = quantity <= left ? left - quantity : 0;
            if (left == 0)
                break;
        }
        return updated;
    }

private:
    TAqApi FLines;
    TAqApi FMark;
};

TDouyinAfterSalePoller::TDouyinAfterSalePoller(TWorkers &pool) : TChangePoller(pool)
{
    Setup(421, QStringLiteral("Aftersale"), QStringLiteral("抖音售后情况"));
}

std::vector<IShopItemPtr> TDouyinAfterSalePoller::GetShops()
{
    std::vector<IShopItemPtr> shops;
    // Looks at one platform, found by its code, where ClientShops goes through all of them. The
    // shop must also offer a refund service, and that question is inside the try block because it
    // may throw.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Dou"));
    const IShopServicePtr list = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot snapshot = list ? list->GetSnapshot() : nullptr;
    if (!snapshot)
        return shops;
    for (const IShopItemPtr &shop : *snapshot) {
        try {
            if (shop && shop->GetId() != 0 && shop->GetIsClient() && shop->GetRefundService())
                shops.push_back(shop);
        } catch (const std::exception &error) {
            TLog::Warning(ChangePollersPollTag, QString::fromUtf8(error.what()));
        }
    }
    SortByPollOrder(shops);
    return shops;
}

int TDouyinAfterSalePoller::PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop)
{
    const IRefundServicePtr refunds = shop->GetRefundService();
    if (!refunds)
        return 0;
    // Holds two statements on the run's connection for all pages of this shop. It is gone when
    // PollShop returns, before AfterPoll closes the connection.
    TLineMarker marker(Conn());
    int result = 0;
    for (int page = 1; !StopRequested(); ++page) {
        const std::vector<IRefundOrderPtr> records = refunds->GetRefunds(start, stop, page, PageSize);
        struct TChanged {
            QString Tid;
            bool Printed = false;
            TDateTime Consigned;
        };
        std::vector<TChanged> changed;
        // Counts the records with a usable refund status. Those without a refund are logged and
        // unassigned ones are passed over silently; the loop in RunPage applies the same filter.
        int processed = 0;
        for (const IRefundOrderPtr &record : records) {
            if (!record)
                continue;
            const TRefundStatus status = record->GetRefundStatus();
            if (status == TRefundStatus::rsNone)
                TLog::Info(ChangePollersPollTag, QStringLiteral("售后状态无退款:%1").arg(record->GetOriginOrderId()));
            else if (status != TRefundStatus::rsUnassigned)
                ++processed;
        }
        RunPage([&] {
            changed.clear();
            for (const IRefundOrderPtr &record : records) {
                // A null record is treated like one without a refund, so a single test skips both.
                const TRefundStatus status = record ? record->GetRefundStatus() : TRefundStatus::rsNone;
                if (status == TRefundStatus::rsNone || status == TRefundStatus::rsUnassigned)
                    continue;
                const QString tid = record->GetOriginOrderId();
                TChanged order;
                order.Tid = tid;
                // A case of an order not stored here changes nothing.
                if (!StoredOrder(tid, order.Printed, order.Consigned))
                    continue;
                const TRefundStep step = record->GetRefundStep();
                // The mark follows the step of each case as it is read, whether or not an order
                // line changes below. With several cases for one order on a page, the last one
                // read decides.
                if (ClosesTheCase(step))
                    DeleteAttr(tid, caAfterSale);
                else
                    SetAttr(tid, caAfterSale, QStringLiteral("1"));
                const QString orderStatus = TShopPlatformServices::OrderStatusToStr(record->GetOrderStatus());
                const QString refundStatus = RefundStateToStr(status, step);
                const IGoodsListPtr goods = record->GetGoods();
                // A case without goods marks no line but still lists its order, since there are no
                // lines to show whether anything changed.
                const int lineCount = goods ? goods->GetCount() : 0;
                int updated = 0;
                for (int i = 0; i < lineCount; ++i)
                    if (const IGoodsItemPtr line = goods->GetItems(i))
                        updated += marker.Mark(tid, line, orderStatus, refundStatus, record->GetAftersaleId());
                // An order of which no line changed is no change; one listed by an earlier case of the
                // page is listed once.
                const bool listed = std::any_of(changed.begin(), changed.end(), [&](const TChanged &c) { return c.Tid == tid; });
                if ((lineCount == 0 || updated > 0) && !listed)
                    changed.push_back(order);
            }
        });
        // If no record was usable, changed is empty too, so all that is skipped is the status line
        // for the page.
        if (processed > 0) {
            result += int(changed.size());
            FTotalChanges += int(changed.size());
            const QDateTime recent = TClock::Current().Now().addSecs(-RecentShipMinutes * 60);
            for (const TChanged &order : changed) {
                // An order that was shipped RecentShipMinutes ago or earlier is not worth a
                // warning any more. If that were 60, at 12:00 one shipped at 10:30 would be left
                // out and one shipped at 11:30 listed. An unset time, or a year up to 1900, counts
                // as not shipped.
                const bool shippedLongAgo = order.Consigned.IsSet() && order.Consigned.ToQDateTime().date().year() > 1900
                    && order.Consigned.ToQDateTime() <= recent;
                if (!order.Printed || shippedLongAgo)
                    continue;
                ++FPrintedChanges;
                FHtmlBuilder += QStringLiteral("<li><B>订单 ") + Escape(order.Tid) + QStringLiteral(" 已打印且发生退款，请注意核查</B>");
            }
            PostPageStatus(FShopAccount, QStringLiteral("]售后情况，已处理"), page);
        }
        // Measured by the records received, not by those used: a full page of skipped cases still
        // has a next page.
        if (int(records.size()) < PageSize)
            break;
    }
    // As with addresses, a stop before the window is finished must not be answered with a count.
    return StopRequested() ? StopPolling : result;
}

// Always gives a notice, since AfterPoll asks for one only when something changed. Printed orders
// decide between the important form with the list and the plain one without it.
std::optional<TChangeNotice> TDouyinAfterSalePoller::Summary() const
{
    if (FPrintedChanges > 0)
        return TChangeNotice{TypeIdent(), QStringLiteral("重要提示"),
                             SummaryText(QStringLiteral("售后信息更新"), FTotalChanges,
                                         QStringLiteral("售后状态发生变更，请及时处理避免损失。<br>"), FHtmlBuilder),
                             true};
    // Nothing printed is touched: the notice is only kept with the others.
    return TChangeNotice{TypeIdent(), QStringLiteral("普通提示"),
                         QStringLiteral("<h3 align=\"center\">售后信息更新</h3><hr/>亲爱的商家，您的店铺中的 ")
                             + QString::number(FTotalChanges)
                             + QStringLiteral(" 项交易，售后状态发生变更，请及时处理避免损失。<br><div>"),
                         false};
}

// The Taobao pollers

std::vector<IShopItemPtr> TTaobaoShopPoller::GetShops()
{
    // Both Taobao pollers choose their shops by the urge interface. The SKU poller therefore
    // checks for its own interface again in PollShop and answers 0 for a shop without it.
    return ClientShops([](const IShopItemPtr &shop) { return std::dynamic_pointer_cast<IOrderUrgePoller>(shop) != nullptr; });
}

TTaobaoUrgePoller::TTaobaoUrgePoller(TWorkers &pool) : TTaobaoShopPoller(pool)
{
    Setup(3167, QStringLiteral("TaobaoUrge"), QStringLiteral("淘宝客户催发货信息"));
}

void TTaobaoUrgePoller::BeforePoll()
{
    // The base call resets the run's shared counts first; FUrgeCount is this poller's own and is
    // raised by PollListedPages through a reference.
    TTaobaoShopPoller::BeforePoll();
    FUrgeCount = 0;
}

int TTaobaoUrgePoller::PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop)
{
    const auto urges = std::dynamic_pointer_cast<IOrderUrgePoller>(shop);
    if (!urges)
        return 0;
    // Every urged order keeps the time of its last urge, also one not stored here (yet); the summary
    // lists the urged orders that are stored.
    return PollListedPages(
        PageSize,
        [&](int page) {
            IOrderItemsPtr orders;
            urges->ListUrges(page, PageSize, start, stop, orders);
            return orders;
        },
        [&](const IOrderItemPtr &order) {
            // Writing the attribute again replaces the earlier time, so a repeated window leaves
            // one row per order. The fixed true leaves it to StoredOrder whether the order is
            // listed.
            SetAttr(order->GetSerialNo(), caUrged, ChangePollersStamp(order->GetLastUrgeTime()));
            return true;
        },
        QStringLiteral(" 客户催单，请尽快发货</B>"), QStringLiteral("]客户催单情况，已处理"), FUrgeCount);
}

std::optional<TChangeNotice> TTaobaoUrgePoller::Summary() const
{
    return TChangeNotice{TypeIdent(), QStringLiteral("重要提示"),
            SummaryText(QStringLiteral("客户催货"), FTotalChanges, QStringLiteral("客户催您发货，请及时处理避免损失。<br>"),
                        FHtmlBuilder),
            true};
}

TTaobaoSkuPoller::TTaobaoSkuPoller(TWorkers &pool) : TTaobaoShopPoller(pool)
{
    Setup(180, QStringLiteral("SkuChanges"), QStringLiteral("订单SKU变更信息"));
}

void TTaobaoSkuPoller::BeforePoll()
{
    TTaobaoShopPoller::BeforePoll();
    FSkuChanges = 0;
}

int TTaobaoSkuPoller::PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop)
{
    const auto skus = std::dynamic_pointer_cast<IOrderModifiedSkuPoller>(shop);
    if (!skus)
        return 0;
    // Prepared once for all pages of the shop. The lambda below uses it by reference, which holds
    // because PollListedPages calls it before returning.
    TAqApi update(Conn());
    update.SetMaxRuns(1);
    update.SetSql(QStringLiteral("update top_order set top_sku_properties_name=:name,top_outer_sid=:outer "
                                 "where top_tid=:tid and top_oid=:oid"));
    return PollListedPages(
        PageSize,
        [&](int page) {
            IOrderItemsPtr orders;
            skus->ListModifiedSkus(page, PageSize, start, stop, orders);
            return orders;
        },
        [&](const IOrderItemPtr &order) {
            // The first line and its first SKU: orders of several lines keep their other lines.
            const IGoodsListPtr lines = order->GetGoodsList();
            const IGoodsItemPtr line = lines && lines->GetCount() > 0 ? lines->GetItems(0) : nullptr;
            const IGoodsSkuListPtr lineSkus = line ? line->GetSkus() : nullptr;
            const IGoodsSkuPtr sku = lineSkus && lineSkus->GetCount() > 0 ? lineSkus->GetItems(0) : nullptr;
            // Without a SKU there is nothing to write, and false keeps the order out of the list
            // and the count.
            if (!sku)
                return false;
            update.Bind(":name", sku->GetName())
                .Bind(":outer", sku->GetOuterId())
                .Bind(":tid", order->GetSerialNo())
                .Bind(":oid", line->GetSerialNo());
            // An order line not stored here gets no attribute, unlike an urge, which is kept for
            // unknown orders as well.
            if (update.ExecSql() <= 0)
                return false;
            SetAttr(order->GetSerialNo(), caSkuChanged, QStringLiteral("1"));
            return true;
        },
        QStringLiteral(" 订单SKU属性发生变更，请核查</B>"), QStringLiteral("]客户订单SKU属性变更情况，已处理"), FSkuChanges);
}

std::optional<TChangeNotice> TTaobaoSkuPoller::Summary() const
{
    return TChangeNotice{TypeIdent(), QStringLiteral("重要提示"),
            SummaryText(QStringLiteral("客户修改订单信息"), FTotalChanges,
                        QStringLiteral("客户修改了商品信息，请及时处理避免损失。<br>"), FHtmlBuilder),
            true};
}

// Needs TBackgroundTasks::Initialize first: without a registry each poller is freed again at once
// and nothing is polled. The order here is also the order in which Finalize stops and frees them.
void RegisterChangePollers()
{
    TBackgroundTasks::Register<TAddressPoller>();
    TBackgroundTasks::Register<TTaobaoUrgePoller>();
    TBackgroundTasks::Register<TDouyinAfterSalePoller>();
    TBackgroundTasks::Register<TTaobaoSkuPoller>();
}
