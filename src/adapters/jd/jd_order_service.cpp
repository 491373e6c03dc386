/*
 * Serves one JD shop by listing changed orders as summaries, reading orders live, and building
 * full orders from JSON received in bulk. ListOrders drives ListPage in a loop. When page 1 shows
 * too many pages, ListPage changes the page size or window start through its reference parameters
 * and returns null, and ListOrders asks again. GetOrder and GetOrderStatuses create an order by
 * number and let it refresh itself, while FetchOrdersByIds feeds each received JSON to a new
 * order. The class declares no fields of its own, so a listing's progress is held in the caller's
 * variables.
 */
#include "adapters/jd/jd_order_service.h"

#include "adapters/jd/jd_ext_attrs.h"
#include "adapters/jd/jd_order_item.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_summary_items.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

namespace {

const QString JdOrderServiceLogTag = QStringLiteral("订单拉取");

// Rounds up, so 1601 orders at 20 a page make 81 pages. An unknown total of -1 gives 0 pages,
// which ListPage takes as nothing to narrow.
qint64 Pages(int total, int pageSize)
{
    return pageSize > 0 ? (qint64(total) + pageSize - 1) / pageSize : 0;
}

} // namespace

// Several model statuses share one JD state, so an answer can hold orders of a neighbouring
// status: osBeforePay and osAfterPay ask for the same two states. The default asks for six states
// at once and leaves out the two distribution centre states.
QString TJdOrderService::OrderStates(TOrderStatus status)
{
    switch (status) {
    case osBeforePay:
    case osAfterPay:
        return QStringLiteral("WAIT_SELLER_STOCK_OUT,WAIT_SELLER_DELIVERY");
    case osToDistribution:
        return QStringLiteral("SEND_TO_DISTRIBUTION_CENER");
    case osInDistribution:
        return QStringLiteral("DISTRIBUTION_CENTER_RECEIVED");
    case osPartSent:
    case osAfterSent:
        return QStringLiteral("WAIT_GOODS_RECEIVE_CONFIRM");
    case osAfterSign:
        return QStringLiteral("FINISHED_L");
    case osCancel:
        return QStringLiteral("TRADE_CANCELED");
    case osAfterReject:
    case osBeforeReturn:
    case osAfterReturn:
    case osClosed:
    case osForbiden:
    case osLocked:
        return QStringLiteral("LOCKED");
    default:
        return QStringLiteral("WAIT_SELLER_STOCK_OUT,WAIT_SELLER_DELIVERY,WAIT_GOODS_RECEIVE_CONFIRM,FINISHED_L,LOCKED,TRADE_CANCELED");
    }
}

// Divides the total over MaxPages and rounds up to a multiple of ten. A total of 2500 gives 31,
// then 40, which makes 63 pages; a total of 10000 gives 125, then 130, and is capped at 100, which
// still makes 100 pages. The caller therefore has to count the pages again.
int TJdOrderService::AdjustedPageSize(int total, int pageSize)
{
    if (pageSize >= 100)
        return pageSize;
    int size = total / MaxPages;
    if (size < 20)
        return 20;
    size = (size + 9) / 10 * 10;
    return std::min(size, 100);
}

IOrderItemPtr TJdOrderService::GetOrder(const QString &orderId)
{
    const IOrderItemPtr order = CreateOrder(orderId);
    order->Refresh();
    return order;
}

IOrderItemsPtr TJdOrderService::FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int, TRefundStatus, int &)
{
    RaiseShopError(ShopErrorCode::MethodUnsupported, QStringLiteral("该功能不再支持"));
}

// A null result has two meanings that only the reference parameters tell apart: page size or start
// changed means ask again, and both unchanged means there is no shop or no order list in the
// reply.
IOrderSummaryItemsPtr TJdOrderService::ListPage(TOrderStatus status, TDateTime &start, const TDateTime &end, int page,
                                                int &pageSize, qint64 &lastSpan)
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        return nullptr;
    THttpPairs params{HttpPair(SnakeToCamelCase(QStringLiteral("start_date")), start.ToString()),
                      HttpPair(SnakeToCamelCase(QStringLiteral("end_date")), end.ToString()),
                      HttpPair(SnakeToCamelCase(QStringLiteral("order_state")), OrderStates(status)),
                      HttpPair(QStringLiteral("page"), qint64(page)),
                      HttpPair(SnakeToCamelCase(QStringLiteral("page_size")), qint64(pageSize)),
                      HttpPair(QStringLiteral("dateType"), qint64(1)),
                      HttpPair(SnakeToCamelCase(QStringLiteral("optional_fields")), QStringLiteral("orderRemark,modified,openIdBuyer"))};
    const TJson reply = shop->Rest(QStringLiteral("JingdongPopOrderSearch"), params);
    const TJson *list = reply.ItemByPath(QStringLiteral("orderListResult.orderInfoList"));
    if (!list)
        return nullptr;
    auto summaries = std::make_shared<TOrderSummaryItems>();
    summaries->SetCount(list->Count());
    const int total = int(reply.IntByPath(QStringLiteral("orderListResult.orderTotal"), -1));
    summaries->SetTotal(total);
    // Only page 1 may change the size or the window. Doing so on a later page would shift the page
    // borders, and orders would be skipped or listed twice.
    if (page == 1 && Pages(total, pageSize) > MaxPages) {
        const int grown = AdjustedPageSize(total, pageSize);
        // Growing the page is tried first because it keeps the whole window; the window is cut
        // only when the larger page is not enough.
        if (grown != pageSize && Pages(total, grown) <= MaxPages) {
            pageSize = grown;
            TLog::Debug(JdOrderServiceLogTag, QStringLiteral("当前时间范围内记录数过多，修改分页大小为 %1").arg(pageSize));
            return nullptr;
        }
        pageSize = grown;
        const qint64 minutes = start.SecondsTo(end) / 60;
        // Scales the window by the allowed share of pages, assuming orders are spread evenly. A
        // day of 1440 minutes that makes 100 pages shrinks to 1440 * 80 / 100 = 1152 minutes.
        const qint64 span = minutes * MaxPages / Pages(total, pageSize);
        // A window that no longer narrows is read page by page as it stands: narrowing it again would ask
        // the same page without end.
        if (span > 0 && (lastSpan < 0 || span < lastSpan)) {
            lastSpan = span;
            // The end stays fixed and the start moves towards it, so the latest part of the window
            // is kept. The caller sees from the written-back start which earlier part this listing
            // leaves out.
            start = end.AddSeconds(-double(span) * 60);
            TLog::Debug(JdOrderServiceLogTag, QStringLiteral("当前时间范围内记录数过多，修改时间范围为 %1~%2,分页大小为 %3")
                                                  .arg(start.ToString(), end.ToString())
                                                  .arg(pageSize));
            return nullptr;
        }
    }
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        TOrderSummaryItem item;
        item.Id = entry.ValueByName(QStringLiteral("orderId"));
        const QString modified = entry.ValueByName(QStringLiteral("modified"));
        item.Modified = modified.isEmpty() ? TDateTime() : TDateTime::Parse(modified);
        item.SellerRemark = entry.ValueByName(QStringLiteral("orderRemark"));
        // No flag is read from the list entry, so each summary carries the same gray one.
        item.Flag = TOrderFlag::ofGray;
        summaries->SetItems(i, item);
    }
    return summaries;
}

IOrderSummaryItemsPtr TJdOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                  int &pageSize, qint32, TTagList *)
{
    // Negative means not narrowed yet. Afterwards each new span must be shorter than the last,
    // which together with the page size cap of 100 makes the loop end.
    qint64 lastSpan = -1;
    for (;;) {
        const int sizeBefore = pageSize;
        const TDateTime startBefore = start;
        IOrderSummaryItemsPtr summaries = ListPage(status, start, end, page, pageSize, lastSpan);
        if (summaries || (pageSize == sizeBefore && start == startBefore))
            return summaries;
        // The page size grew or the window narrowed: the first page again with them.
        page = 1;
    }
}

IOrderItemsPtr TJdOrderService::FetchOrdersByIds(const QString &orderIds, TTagList *options)
{
    const IOrderItemsPtr orders = CreateOrderList();
    const QStringList ids = orderIds.split(u',', Qt::SkipEmptyParts);
    const IShopItemPtr shop = Shop();
    if (ids.isEmpty() || !shop)
        return orders;
    THttpPair list;
    list.SetPair(QStringLiteral("orderIds"), ids, true);
    list.Required = true;
    const TJson reply = shop->Rest(QStringLiteral("JingdongYdPopOrderListGetByOrderIds"),
                                   THttpPairs{HttpPair(QStringLiteral("userName"), TVlmHelper::GetCurrent().GetUserName(), true), list},
                                   QStringLiteral("jingdong-v8"));
    for (int i = 0; i < reply.Count(); ++i) {
        const TJson &element = reply[i];
        const TJson *json = element.Find(QStringLiteral("responseJson"));
        if (!json)
            continue;
        // Declared outside the inner block because json may point to it until FromJson has run.
        TJson parsed;
        if (!json->IsObject()) {
            // The order may arrive as an object or as JSON text. Text that does not parse is
            // skipped, so the result can hold fewer orders than numbers asked for.
            if (!parsed.TryParse(json->AsString().toUtf8()))
                continue;
            json = &parsed;
        }
        const IOrderItemPtr order = CreateOrder(QString());
        // Assigned before FromJson, so the options are already among the order's tags while it
        // reads itself.
        if (options)
            order->GetTags().Assign(*options);
        order->FromJson(*json);
        const QString pushed = element.ValueByName(QStringLiteral("pushModified"));
        order->SetPushedTime(pushed.isEmpty() ? TDateTime() : TDateTime::Parse(pushed));
        orders->Add(order);
    }
    return orders;
}

// Makes one live read per number, in the order given; a number listed twice is read twice.
std::vector<TSimpleOrderStatus> TJdOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts)) {
        const IOrderItemPtr order = CreateOrder(id);
        order->Refresh();
        statuses.push_back({id, order->GetStatus(), order->GetRefundStatus()});
    }
    return statuses;
}

IOrderItemPtr TJdOrderService::CreateOrder(const QString &serialNo)
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        throw std::logic_error("a JD order needs its shop");
    return std::make_shared<TJdOrderItem>(shop, serialNo);
}

IOrderItemsPtr TJdOrderService::CreateOrderList()
{
    return std::make_shared<TJdOrderItems>(Shop());
}

IRegisteredExtAttrsPtr TJdOrderService::GetExtAttrs()
{
    return JdExtAttrs();
}

IOrderServicePtr NewJdOrderService(const IShopItemPtr &shop)
{
    return std::make_shared<TJdOrderService>(shop);
}
