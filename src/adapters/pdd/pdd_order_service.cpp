/*
 * Lists, fetches and checks the status of Pinduoduo orders, drawing on two sources: the vendor's
 * push database and the marketplace's own list. A listing starts in ListOrders, which packs the
 * request into a window and picks a source; both sources hand their page to ReadPage, which
 * differs between them only by the entry reader it is given. Within an entry the order matters:
 * names are turned to camel case, promises are merged in, and only then does the order read its
 * JSON. Receivers are masked last, for many orders per call. Between calls the caller's options
 * carry state: whether the push database is still to be tried, whether more pages follow, and the
 * earliest confirm time seen so far.
 */
#include "adapters/pdd/pdd_order_service.h"

#include "adapters/pdd/pdd_ext_attrs.h"
#include "adapters/pdd/pdd_order_item.h"
#include "adapters/pdd/pdd_shop_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

#include <QDateTime>

#include <cmath>

namespace {

const QString PddListTag = QStringLiteral("订单下载");

// An option counts as on unless it is switched off: a null list, a missing name or an empty value
// all give true, and just "0" or "false" in any case give false. The "False" that
// ListFromPushDatabase stores is therefore enough to turn the push database off for later calls.
bool StateTrue(const TTagList *options, const char *name)
{
    const QString text = options ? options->Values(QString::fromLatin1(name)).trimmed() : QString();
    return !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"));
}

THttpPair PddText(const char *key, const QString &value)
{
    THttpPair pair;
    pair.SetPair(QString::fromLatin1(key), value, true, false, true);
    return pair;
}

// The marketplace list takes its window as epoch seconds, whereas the push database requests send
// the same times as text.
qint64 UnixSeconds(const TDateTime &time)
{
    return time.ToQDateTime().toSecsSinceEpoch();
}

} // namespace

// What one list call works on: the request's values and the window, whose start may move.
struct TPinDuoDuoOrderService::TWindow {
    QString status;
    int refund = 5;
    // The start, page and pageSize members refer to the caller's own variables, so narrowing the
    // window or changing the page is visible to the caller after the call.
    TDateTime &start;
    // A copy, unlike the start: moving the end affects this one call and never reaches the caller.
    TDateTime stop;
    int &page;
    int &pageSize;
};

TPinDuoDuoOrderService::TPinDuoDuoOrderService(const IShopItemPtr &shop) : TBaseOrderService(shop) {}

std::shared_ptr<TPinDuoDuoShopItem> TPinDuoDuoOrderService::PddShop() const
{
    // Null when the shop is of another type; the public methods that need it then return an empty
    // result.
    return std::dynamic_pointer_cast<TPinDuoDuoShopItem>(Shop());
}

// A status without a case here yields an empty text, which is sent in the request as it is.
QString TPinDuoDuoOrderService::StatusText(TOrderStatus status)
{
    switch (status) {
    case osAfterPay: return QStringLiteral("1");
    case osAfterSent: return QStringLiteral("2");
    case osAfterSign: return QStringLiteral("3");
    case osAny: return QStringLiteral("5");
    default: return QString();
    }
}

IOrderItemPtr TPinDuoDuoOrderService::GetOrder(const QString &orderId)
{
    IOrderItemPtr order = CreateOrder(orderId);
    try {
        order->Refresh();
    } catch (...) {
        order.reset();
        // A failed refresh reaches the caller as the exception, never as an order that was only
        // partly filled.
        throw;
    }
    return order;
}

IOrderItemsPtr TPinDuoDuoOrderService::ListOrderNumbers(TOrderStatus status, int page, int pageSize, TRefundStatus refundStatus)
{
    return ListOrderNumbers(status, page, pageSize, {}, refundStatus);
}

IOrderItemsPtr TPinDuoDuoOrderService::ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus)
{
    // Both overloads end here, so listing by number fails for every status and page.
    RaiseShopError(-98, QStringLiteral("pdd.order.number.list.get 已经废弃"));
}

IOrderItemPtr TPinDuoDuoOrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<TPinDuoDuoOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TPinDuoDuoOrderService::CreateOrderList()
{
    return std::make_shared<TPinDuoDuoOrderItems>(Shop());
}

IRegisteredExtAttrsPtr TPinDuoDuoOrderService::GetExtAttrs()
{
    return PddExtAttrs();
}

// A start less than an hour ago, or one in the future, gets the short RecentSeconds step; older
// starts keep the base class's interval.
quint32 TPinDuoDuoOrderService::GetMaxFetchInterval(const TDateTime &start) const
{
    const qint64 ago = start.SecondsTo(TDateTime::Now());
    if (ago < 3600)
        return quint32(RecentSeconds);
    return TBaseOrderService::GetMaxFetchInterval(start);
}

IOrderSummaryItemsPtr TPinDuoDuoOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                         int &pageSize, qint32 value, TTagList *options)
{
    // The refund filter is the caller's value plus one, held within 1 to 5: 0 becomes 1, 4 becomes
    // 5, and both -1 and 9 are pulled back to the nearest end.
    TWindow window{StatusText(status), std::clamp(value + 1, 1, 5), start, end, page, pageSize};
    if (!options)
        return ListFromPlatform(window, nullptr, false);
    // The distance is taken without sign, so a window ending shortly before or shortly after now
    // goes to the marketplace, and the push database is asked only about windows ending further
    // away.
    const qint64 away = std::llabs(end.SecondsTo(TDateTime::Now()));
    if (StateTrue(options, SmartSource) && away > RecentSeconds)
        return ListFromPushDatabase(window, options);
    return ListFromPlatform(window, options, false);
}

// One request covers all the given orders. With no numbers or no shop the result is an empty
// value, which MergePromise passes over because it is not an array.
TJson TPinDuoDuoOrderService::LoadPromises(const QStringList &orderSns) const
{
    const auto shop = PddShop();
    if (orderSns.isEmpty() || !shop)
        return TJson();
    return shop->Rest(QStringLiteral("PddOrderPromiseListGet"), {HttpPair(QStringLiteral("orderSnList"), orderSns, true)});
}

// Copies the promise list of the first entry with this order number into the order's JSON,
// replacing one already there. It has to run before the order reads that JSON; an order without an
// entry is left unchanged.
void TPinDuoDuoOrderService::MergePromise(const TJson &promises, TJson &order, const QString &orderSn)
{
    for (int i = 0; promises.IsArray() && i < promises.Count(); ++i)
        if (promises[i].ValueByName(QStringLiteral("orderSn")) == orderSn) {
            if (const TJson *list = promises[i].Find(QStringLiteral("promiseList")))
                order.Set(QStringLiteral("promiseList"), *list);
            return;
        }
}

void TPinDuoDuoOrderService::MaskReceivers(const std::vector<std::shared_ptr<TPinDuoDuoOrderItem>> &orders) const
{
    const auto shop = PddShop();
    if (!shop)
        return;
    // Each order contributes three ciphers, so the batch limit is divided by three; a limit of 100
    // would allow 33 orders, 99 ciphers, and never split an order between two calls.
    const size_t perCall = size_t(MaskBatch / 3);
    for (size_t from = 0; from < orders.size(); from += perCall) {
        std::vector<std::shared_ptr<TPinDuoDuoOrderItem>> batch;
        std::vector<TOrderCipher> ciphers;
        for (size_t i = from; i < orders.size() && i < from + perCall; ++i) {
            // An order whose load has begun or finished is left out, but still uses up its place
            // in the step, so a batch may hold fewer orders than perCall.
            if (orders[i]->GetDelayStatus() != TDelayLoadStatus::dlsUnknown)
                continue;
            batch.push_back(orders[i]);
            for (const TOrderCipher &cipher : orders[i]->ReceiverCiphers())
                ciphers.push_back(cipher);
        }
        if (batch.empty())
            continue;
        QStringList masks;
        try {
            masks = shop->MaskCiphers(ciphers);
        } catch (const std::exception &e) {
            // Each order then masks its own receiver when first read, and reports its own failure.
            TLog::Warning(PddListTag, QStringLiteral("店铺 %1 的订单收件人脱敏失败，改为逐单获取：%2").arg(shop->GetName(), ExceptionMessage(e)));
            // Gives up the remaining batches too, not just this one.
            return;
        }
        // Masks are matched by position in the batch, not in the full order list: the order at k =
        // 2 takes masks 6, 7 and 8. Adding ciphers in another order or number would give receivers
        // to the wrong orders.
        for (size_t k = 0; k < batch.size(); ++k)
            batch[k]->ApplyMasks(masks.mid(qsizetype(k) * 3, 3));
    }
}

// Asks for a single entry with status 5, the text StatusText gives for any status, so it tells
// whether the window holds orders at all, whatever status the listing wanted. The caller must have
// checked the shop already.
bool TPinDuoDuoOrderService::PushHasOrders(const TWindow &window)
{
    const auto shop = PddShop();
    shop->GetFlowControler()->WaitNext(QStringLiteral("PinduoduoSwishOrderListGet"));
    const TJson reply = shop->Rest(QStringLiteral("PddPdpSwishOrderListGet"),
                                   {PddText("startConfirmAt", window.start.ToString()), PddText("endConfirmAt", window.stop.ToString()),
                                    PddText("orderStatus", QStringLiteral("5")), HttpPair(QStringLiteral("refundStatus"), qint64(5)),
                                    HttpPair(QStringLiteral("pageNo"), qint64(1)), HttpPair(QStringLiteral("pageSize"), qint64(1))});
    return reply[QStringLiteral("pdpTbTrades")].Count() > 0;
}

// Expects item.Id to be set, since promises are looked up by it. The modified and confirm times
// come from the database entry around the order, not from the order's JSON. An entry without
// pdpResponse leaves the order with its number and pushed time alone.
void TPinDuoDuoOrderService::ReadPushedEntry(TJson &entry, const TJson &promises, TPinDuoDuoOrderItem &order, TOrderSummaryItem &item,
                                             TDateTime &confirmed)
{
    item.Modified = TDateTime::Parse(entry.ValueByName(QStringLiteral("updateAt")));
    order.SetPushedTime(TDateTime::Parse(entry.ValueByName(QStringLiteral("pdpModified"))));
    TJson *pushed = entry.Find(QStringLiteral("pdpResponse"));
    if (pushed && pushed->IsString()) {
        // The stored marketplace JSON: parsed once, renamed and read in place, its text kept.
        QByteArrayView view;
        // The bytes are copied out before parsing, because the order keeps this text as its origin
        // text beyond the life of the reply.
        const QByteArray text = pushed->PeekUtf8(view) ? QByteArray(view.data(), view.size()) : pushed->AsString().toUtf8();
        TJson json = TJson::Parse(text);
        CamelCaseJsonNames(json);
        MergePromise(promises, json, item.Id);
        order.FromParsedText(json, text);
    } else if (pushed) {
        // The response is already an object here, so there is no text to keep and it is renamed
        // where it stands in the reply.
        CamelCaseJsonNames(*pushed);
        MergePromise(promises, *pushed, item.Id);
        order.FromCamelJson(*pushed);
    }
    confirmed = TDateTime::Parse(entry.ValueByName(QStringLiteral("confirmTime")));
}

// A page with entries is returned at once. An empty one leads to a second question: whether the
// database is simply exhausted, giving null, or holds nothing for the remaining window, in which
// case the marketplace is asked instead.
IOrderSummaryItemsPtr TPinDuoDuoOrderService::ListFromPushDatabase(TWindow &window, TTagList *options)
{
    const auto shop = PddShop();
    if (!shop)
        return nullptr;
    shop->GetFlowControler()->WaitNext(QStringLiteral("PinduoduoSwishOrderListGet"));
    TJson reply = shop->Rest(QStringLiteral("PddPdpSwishOrderListGet"),
                             {PddText("startConfirmAt", window.start.ToString()), PddText("endConfirmAt", window.stop.ToString()),
                              PddText("orderStatus", window.status), HttpPair(QStringLiteral("refundStatus"), qint64(window.refund)),
                              HttpPair(QStringLiteral("pageNo"), qint64(window.page)),
                              HttpPair(QStringLiteral("pageSize"), qint64(window.pageSize))});
    TJson *list = reply.Find(QStringLiteral("pdpTbTrades"));
    if (!list)
        return nullptr;
    if (list->Count() > 0)
        return ReadPage(reply, *list, window, options, ReadPushedEntry);
    if (options) {
        // Earlier pages have already covered the orders confirmed since the kept time, so the end
        // moves back to it and only the older remainder is looked at from here on.
        const TDateTime kept = TDateTime::Parse(options->Values(QString::fromLatin1(MinConfirmTime)));
        if (kept.IsSet())
            window.stop = kept;
    }
    if (PushHasOrders(window)) {
        TLog::DebugChannel(PddListTag, QStringLiteral("!!!Database has data not match,fetch done."));
        return nullptr;
    }
    // Later calls with the same options skip the push database and go straight to the marketplace.
    if (options)
        options->SetValue(QString::fromLatin1(SmartSource), QStringLiteral("False"));
    if (window.start.SecondsTo(window.stop) > PlatformWindowSeconds)
        window.start = window.stop.AddSeconds(-double(PlatformWindowSeconds));
    TLog::DebugChannel(PddListTag, QStringLiteral("!!!No data found in push database,try platform"));
    const int page = window.page;
    // The count is made from page 1; the page belongs to the caller, so its value is put back
    // right afterwards.
    window.page = 1;
    int pages = 0;
    ListFromPlatform(window, options, true, &pages);
    window.page = page;
    if (pages == 0) {
        TLog::DebugChannel(PddListTag, QStringLiteral("Platform has no more data,ignore"));
        return nullptr;
    }
    return ListFromPlatform(window, options, false);
}

IOrderSummaryItemsPtr TPinDuoDuoOrderService::ListFromPlatform(TWindow &window, TTagList *options, bool countOnly, int *pages)
{
    const auto shop = PddShop();
    if (!shop)
        return nullptr;
    // The end stays fixed and the start moves forward, so a window that is too long loses its
    // oldest part; the caller can see the new start.
    if (window.start.SecondsTo(window.stop) > PlatformWindowSeconds)
        window.start = window.stop.AddSeconds(-double(PlatformWindowSeconds));
    TJson reply;
    // Every pass asks again with the narrowed window, because the count for the shorter span is
    // known only from a new reply.
    for (;;) {
        shop->GetFlowControler()->WaitNext(QStringLiteral("PddOrderListGet"));
        reply = shop->Rest(QStringLiteral("pdd.order.list.get"),
                           {HttpPair(QStringLiteral("start_confirm_at"), UnixSeconds(window.start)),
                            HttpPair(QStringLiteral("end_confirm_at"), UnixSeconds(window.stop)), PddText("order_status", window.status),
                            HttpPair(QStringLiteral("refund_status"), qint64(window.refund)), HttpPair(QStringLiteral("page"), qint64(window.page)),
                            HttpPair(QStringLiteral("page_size"), qint64(window.pageSize))});
        const qint64 total = reply.IntByName(QStringLiteral("totalCount"), 0);
        if (countOnly) {
            // Rounded up to whole pages: 101 orders at 50 a page give (101 + 49) / 50 = 3. No
            // orders, or a page size of zero, give 0.
            if (pages)
                *pages = window.pageSize > 0 ? int((total + window.pageSize - 1) / window.pageSize) : 0;
            return nullptr;
        }
        // Narrowed to about 5000 orders while the marketplace counts more than it lists; a window of one
        // second cannot be narrowed, and is listed as it is.
        const qint64 width = window.start.SecondsTo(window.stop);
        if (total <= PlatformWindowLimit || width <= 1)
            break;
        // Shrinks the span in proportion, as if orders were spread evenly: 86400 seconds holding
        // 20000 orders become 21600 for a target of 5000. The floor of one second keeps the window
        // from closing entirely.
        const qint64 narrowed = std::max<qint64>(1, qint64(double(width) * PlatformWindowTarget / double(total)));
        window.start = window.stop.AddSeconds(-double(narrowed));
    }
    TJson *list = reply.Find(QStringLiteral("orderList"));
    if (!list)
        return nullptr;
    return ReadPage(reply, *list, window, options, [](TJson &entry, const TJson &promises, TPinDuoDuoOrderItem &order,
                                                      TOrderSummaryItem &item, TDateTime &confirmed) {
        CamelCaseJsonNames(entry);
        MergePromise(promises, entry, item.Id);
        order.SetPushedTime(TDateTime::Parse(entry.ValueByName(QStringLiteral("pdpModified"))));
        order.FromCamelJson(entry);
        // Both times are taken from the order itself, so they can be read only after FromCamelJson
        // has filled it.
        item.Modified = order.GetModifiedTime();
        confirmed = order.GetConfirmTime();
    });
}

// Turns one page of either source into summary items. The reader fills the order and the item's
// modified time and reports the confirm time; everything else is the same for both sources.
IOrderSummaryItemsPtr TPinDuoDuoOrderService::ReadPage(const TJson &reply, TJson &list, const TWindow &window, TTagList *options,
                                                       const TEntryReader &read) const
{
    const auto shop = PddShop();
    auto result = std::make_shared<TOrderSummaryItems>();
    result->SetCount(list.Count());
    // A reply that carries no total is recorded as -1, which keeps it apart from a true total of
    // zero.
    result->SetTotal(int(reply.IntByName(QStringLiteral("totalCount"), -1)));
    TDateTime least = window.stop;
    if (options) {
        // A reply without hasNext counts as having more pages.
        if (reply.BoolByName(QStringLiteral("hasNext"), true))
            options->SetValue(QString::fromLatin1(HasNext), QStringLiteral("True"));
        // Starting from the time kept by earlier pages makes the minimum run across the whole
        // listing instead of restarting with each page.
        const TDateTime kept = TDateTime::Parse(options->Values(QString::fromLatin1(MinConfirmTime)));
        if (kept.IsSet())
            least = kept;
    }
    QStringList sns;
    for (int i = 0; i < list.Count(); ++i)
        sns << list[i].ValueByName(QStringLiteral("orderSn"));
    // Promises are fetched once for the whole page, before any order is read, as each reader
    // merges them into its entry.
    const TJson promises = LoadPromises(sns);
    std::vector<std::shared_ptr<TPinDuoDuoOrderItem>> orders;
    orders.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        TOrderSummaryItem item;
        item.Id = sns[i];
        auto order = std::make_shared<TPinDuoDuoOrderItem>(shop, item.Id);
        TDateTime confirmed;
        read(list.ItemAt(i), promises, *order, item, confirmed);
        item.SellerRemark = order->GetSellerRemark();
        item.Flag = order->GetFlag();
        item.Order = order;
        item.Tag = 0;
        result->SetItems(i, item);
        // An order without a confirm time counts as confirmed at the window's end, so it cannot
        // pull the minimum down. With an end of 12:00 and orders at 09:30, 08:15 and unset, 08:15
        // is kept.
        least = std::min(least, confirmed.IsSet() ? confirmed : window.stop);
        orders.push_back(std::move(order));
    }
    if (options)
        options->SetValue(QString::fromLatin1(MinConfirmTime), least.ToString());
    // Runs after every order has been read, since the ciphers come from the orders. The result's
    // items share these same orders, so the masks show up there as well.
    MaskReceivers(orders);
    return result;
}

// Reads from the push database alone. Empty parts of the comma-separated list are dropped, so
// "A,,B," asks for A and B.
IOrderItemsPtr TPinDuoDuoOrderService::FetchOrdersByIds(const QString &orderIds, TTagList *)
{
    const auto shop = PddShop();
    const QStringList sns = orderIds.split(u',', Qt::SkipEmptyParts);
    if (!shop || sns.isEmpty())
        return nullptr;
    TJson reply = shop->Rest(QStringLiteral("PddPdpTbTradeListGetByOrderSns"), {HttpPair(QStringLiteral("orderSns"), sns, true)});
    TJson *list = reply.Find(QStringLiteral("pdpTbTrades"));
    if (!list || list->Count() == 0)
        return nullptr;
    const TJson promises = LoadPromises(sns);
    const IOrderItemsPtr result = CreateOrderList();
    std::vector<std::shared_ptr<TPinDuoDuoOrderItem>> orders;
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        const QString text = entry.ValueByName(QStringLiteral("pdpResponse"));
        TJsonParseError error;
        TJson json = TJson::Parse(text.toUtf8(), &error);
        // An entry whose stored text does not parse to an object is skipped, so the result can
        // hold fewer orders than were asked for, or none, without being null.
        if (!error.ok || !json.IsObject())
            continue;
        const QString sn = entry.ValueByName(QStringLiteral("orderSn"));
        auto order = std::make_shared<TPinDuoDuoOrderItem>(shop, sn);
        order->SetPushedTime(TDateTime::Parse(entry.ValueByName(QStringLiteral("pdpModified"))));
        CamelCaseJsonNames(json);
        MergePromise(promises, json, sn);
        order->FromParsedText(json, text.toUtf8());
        result->Add(order);
        orders.push_back(std::move(order));
    }
    MaskReceivers(orders);
    return result;
}

std::vector<TSimpleOrderStatus> TPinDuoDuoOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> result;
    const auto shop = PddShop();
    if (!shop)
        return result;
    const TJson reply = shop->Rest(QStringLiteral("PddOrderStatusGet"), {PddText("orderSns", orderIds)});
    const TJson &list = reply[QStringLiteral("orderStatusList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        TSimpleOrderStatus status;
        status.OrderId = entry.ValueByName(QStringLiteral("orderSn"));
        // A missing order status is read as 1, paid and waiting to be sent, while a number outside
        // 1 to 3 becomes unknown.
        switch (entry.IntByName(QStringLiteral("orderStatus"), 1)) {
        case 1: status.OrderStatus = osAfterPay; break;
        case 2: status.OrderStatus = osAfterSent; break;
        case 3: status.OrderStatus = osAfterSign; break;
        default: status.OrderStatus = osUnknown; break;
        }
        // A missing refund status and every number other than 2, 3 and 4 count as no refund.
        switch (entry.IntByName(QStringLiteral("refundStatus"), 0)) {
        case 2: status.RefundStatus = TRefundStatus::rsInServicing; break;
        case 3: status.RefundStatus = TRefundStatus::rsInRefunding; break;
        case 4: status.RefundStatus = TRefundStatus::rsDone; break;
        default: status.RefundStatus = TRefundStatus::rsNone; break;
        }
        result.push_back(status);
    }
    return result;
}
