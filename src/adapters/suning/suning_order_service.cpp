/*
 * Fetches one page of a shop's orders from the marketplace and turns the reply into order objects
 * bound to that shop. The page queries all end in the FetchOrders that takes a total, which picks
 * the query method, waits for the call budget, sends the request and filters by refund status.
 * Summaries are built on top of such a page, while the status lookup bypasses it and refreshes
 * orders one by one. The service adds no state of its own, so calls need no set order, but callers
 * of the page queries must expect a null list.
 */
#include "adapters/suning/suning_order_service.h"

#include "adapters/suning/suning_order_item.h"
#include "adapters/suning/suning_platform_service.h"
#include "adapters/suning/suning_shop_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString SunOrderQueryDoc = QStringLiteral("https://open.suning.com/ospos/apipage/toApiMethodDetailMenuNew.do?interCode=suning.custom.order.query");

} // namespace

TSuningOrderService::TSuningOrderService(const IShopItemPtr &shop) : TBaseOrderService(shop) {}

IOrderItemPtr TSuningOrderService::GetOrder(const QString &orderId)
{
    return CreateOrder(orderId);
}

IOrderItemsPtr TSuningOrderService::ListOrderNumbers(TOrderStatus status, int page, int pageSize, const std::vector<IOrderTypePtr> &,
                                                     TRefundStatus refundStatus)
{
    // Read once so both ends of the window come from the same instant. addMonths clamps to the
    // length of the month, so 31 March goes back to the last day of February and the window stays
    // within 31 days.
    const TDateTime now = TDateTime::Now();
    int total = 0;
    return FetchOrders(0, status, TDateTime::FromQDateTime(now.ToQDateTime().addMonths(-1)), now, page, pageSize, refundStatus, total);
}

// Closed and cancelled share code 40, so a request for either one brings back the same orders. On
// false, code is left as the caller had it.
bool TSuningOrderService::StatusCodeOf(TOrderStatus status, QString &code)
{
    switch (status) {
    case osAny: code.clear(); return true;
    case osAfterPay: code = QStringLiteral("10"); return true;
    case osPartSent: code = QStringLiteral("21"); return true;
    case osAfterSent: code = QStringLiteral("20"); return true;
    case osAfterSign: code = QStringLiteral("30"); return true;
    case osClosed:
    case osCancel: code = QStringLiteral("40"); return true;
    default: return false;
    }
}

IOrderItemsPtr TSuningOrderService::FetchOrders(quint8, TOrderStatus status, const TDateTime &start, const TDateTime &end, int page,
                                                int pageSize, TRefundStatus refundStatus, int &total)
{
    const auto shop = std::dynamic_pointer_cast<TSuningShopItem>(Shop());
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    // Only a query without any filter goes by modification time. osAny with a refund status uses
    // the ordinary order query instead, where the empty code means that no orderStatus is sent.
    const bool modified = status == osAny && refundStatus == TRefundStatus::rsUnassigned;
    QString code;
    if (!modified && !StatusCodeOf(status, code))
        RaiseShopError(-98, QStringLiteral("不支持的订单状态"), SunOrderQueryDoc);
    const QString method = QString::fromLatin1(modified ? TSuningShopItem::ModifiedQuery : TSuningShopItem::OrderQuery);
    TJson params = TJson::Object();
    params.Add(QStringLiteral("startTime"), start.ToString());
    params.Add(QStringLiteral("endTime"), end.ToString());
    params.Add(QStringLiteral("pageNo"), QString::number(page));
    params.Add(QStringLiteral("pageSize"), QString::number(pageSize));
    if (!modified && !code.isEmpty())
        params.Add(QStringLiteral("orderStatus"), code);
    TJson reply;
    try {
        // The wait names the same method as the call after it, and it sits inside the try so that
        // a shop error raised by either is handled alike.
        shop->WaitForBudget(method);
        reply = shop->Rest(method, params);
    } catch (const EShopException &e) {
        // No result is an ordinary answer here and becomes a null list, with total left as the
        // caller set it. Other shop errors go on unchanged.
        if (e.Code() == TSuningShopItem::NoResult)
            return nullptr;
        throw;
    }
    // Taken from the reply before the refund filter runs, so it can exceed the number of orders
    // returned. Text that is not a number gives 0; a reply without the field leaves total alone.
    if (const TJson *size = reply.ItemByPath(QStringLiteral("snHead.totalSize")))
        total = int(size->AsString().toLongLong());
    const TJson *orders = reply.ItemByPath(QStringLiteral("snBody.orderQuery"));
    if (!orders)
        return nullptr;
    const IOrderItemsPtr list = CreateOrderList();
    for (int i = 0; i < orders->Count(); ++i) {
        const IOrderItemPtr order = CreateOrder(QString());
        order->FromJson((*orders)[i]);
        // The refund status is not part of the request, so it is matched here after the page has
        // arrived. With a pageSize of 50 and 3 matches the list holds 3 orders, so a short or
        // empty list does not mean that this was the last page.
        if (refundStatus == TRefundStatus::rsUnassigned || order->GetRefundStatus() == refundStatus)
            list->Add(order);
    }
    return list;
}

IOrderItemsPtr TSuningOrderService::FetchOrders(TOrderStatus status, int page, const TDateTime &start, const TDateTime &end,
                                                int pageSize, TRefundStatus refundStatus)
{
    int total = 0;
    return FetchOrders(0, status, start, end, page, pageSize, refundStatus, total);
}

IOrderSummaryItemsPtr TSuningOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                      int &pageSize, qint32, TTagList *)
{
    int total = 0;
    const IOrderItemsPtr orders = FetchOrders(0, status, start, end, page, pageSize, TRefundStatus::rsUnassigned, total);
    if (!orders)
        return nullptr;
    auto summaries = std::make_shared<TOrderSummaryItems>();
    summaries->SetCount(orders->GetCount());
    summaries->SetTotal(orders->GetCount());
    for (int i = 0; i < orders->GetCount(); ++i) {
        const IOrderItemPtr order = orders->GetItems(i);
        TOrderSummaryItem summary;
        summary.Id = order->GetSerialNo();
        summary.SellerRemark = order->GetSellerRemark();
        summary.Modified = order->GetModifiedTime();
        // May cost one more marketplace call for an order that came without a flag, so a page of
        // such orders takes longer to summarise.
        summary.Flag = order->GetFlag();
        summary.Order = order;
        summary.ItemIndex = i;
        summaries->SetItems(i, summary);
    }
    return summaries;
}

std::vector<TSimpleOrderStatus> TSuningOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    // Empty parts are dropped: "11,,12," gives 11 and 12. Spaces are not trimmed, and a repeated
    // number is read and reported again.
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts)) {
        const IOrderItemPtr order = CreateOrder(id);
        // An exception here ends the whole batch, and the statuses gathered so far are lost with
        // it.
        order->Refresh();
        statuses.push_back({id, order->GetStatus(), order->GetRefundStatus()});
    }
    return statuses;
}

IOrderItemPtr TSuningOrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<TSuningOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TSuningOrderService::CreateOrderList()
{
    return std::make_shared<TSuningOrderItems>(Shop());
}

IRegisteredExtAttrsPtr TSuningOrderService::GetExtAttrs()
{
    return SuningExtAttrs();
}
