/*
 * Asks the marketplace about one shop's orders and turns the JSON replies into order objects. The
 * calls run through the shop's Rest, most of them by way of CallShop. Each reply entry goes to
 * FromJson of an order made by CreateOrder, so the parsing stays in the order class. One listing
 * goes by modification time and gives orders, the other by creation time and gives summaries that
 * carry their orders. The service holds nothing between calls but what its base keeps.
 */
#include "adapters/aop/aop_order_service.h"

#include "adapters/aop/aop_order_item.h"
#include "adapters/aop/aop_platform_service.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/json.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

THttpPair AopListText(const QString &key, const QString &value, bool allowEmpty = false)
{
    return HttpPair(key, value, true, allowEmpty, true);
}

// A null tag list reads as an empty option, so callers test only the text.
QString AopListOption(TTagList *options, const char *name)
{
    return options ? options->Values(QString::fromLatin1(name)) : QString();
}

} // namespace

T1688OrderService::T1688OrderService(const IShopItemPtr &shop) : TBaseOrderService(shop) {}

// The shop is taken into a local first: the pointer that was checked is the one called, and the
// shop stays alive for the length of the request.
TJson T1688OrderService::CallShop(const QString &method, const THttpPairs &params) const
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params);
}

// The local split suffix is cut before asking, so "123_1" asks for 123. The order starts without a
// number and holds only what FromJson reads; the answer is not null even when the reply held no
// order.
IOrderItemPtr T1688OrderService::GetOrder(const QString &orderId)
{
    const TJson reply = CallShop(QStringLiteral("Ali1688TradeEcGetOrderSellerView"),
                                 {AopListText(QStringLiteral("orderId"), T1688OrderItem::PlatformOrderId(orderId))});
    const IOrderItemPtr order = CreateOrder(QString());
    order->FromJson(reply[QStringLiteral("result")]);
    return order;
}

IOrderItemsPtr T1688OrderService::ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus)
{
    return CreateOrderList();
}

// A status becomes either an "orderStatus" or a "refundStatus" parameter, not both. Statuses
// without a case of their own send neither, and the time window alone selects the orders.
IOrderItemsPtr T1688OrderService::FetchOrders(quint8, TOrderStatus status, const TDateTime &start, const TDateTime &end,
                                             int page, int pageSize, TRefundStatus refundStatus, int &total)
{
    QString filter, value;
    switch (status) {
    case osBeforePay: filter = QStringLiteral("orderStatus"), value = QStringLiteral("waitbuyerpay"); break;
    case osAfterPay: filter = QStringLiteral("orderStatus"), value = QStringLiteral("waitsellersend"); break;
    case osPartSent:
    case osAfterSent: filter = QStringLiteral("orderStatus"), value = QStringLiteral("waitbuyerreceive"); break;
    case osAfterSign: filter = QStringLiteral("orderStatus"), value = QStringLiteral("success"); break;
    case osAfterReject: filter = QStringLiteral("refundStatus"), value = QStringLiteral("waitbuyersend"); break;
    case osBeforeReturn: filter = QStringLiteral("refundStatus"), value = QStringLiteral("waitselleragree"); break;
    case osAfterReturn: filter = QStringLiteral("refundStatus"), value = QStringLiteral("waitsellerreceive"); break;
    case osClosed: filter = QStringLiteral("refundStatus"), value = QStringLiteral("refundsuccess"); break;
    case osCancel:
    case osForbiden:
    case osLocked: return nullptr;
    default: break;
    }
    THttpPairs params;
    if (!filter.isEmpty())
        params.push_back(AopListText(filter, value));
    params.push_back(HttpPair(QStringLiteral("page"), page));
    params.push_back(HttpPair(QStringLiteral("pageSize"), pageSize));
    params.push_back(HttpPair(QStringLiteral("isHis"), false));
    params.push_back(HttpPair(QStringLiteral("modifyStartTime"), start));
    params.push_back(HttpPair(QStringLiteral("modifyEndTime"), end));
    params.push_back(HttpPair(QStringLiteral("needBuyerAddressAndPhone"), true));
    params.push_back(HttpPair(QStringLiteral("needMemoInfo"), true));
    const TJson reply = CallShop(QStringLiteral("Ali1688TradeGetSellerOrderList"), params);
    total = 0;
    // This call answers with the bare array, unlike the one in ListOrders, which wraps it in
    // "result". Null here means the page held nothing.
    if (!reply.IsArray() || reply.Count() == 0)
        return nullptr;
    const IOrderItemsPtr list = CreateOrderList();
    for (int i = 0; i < reply.Count(); ++i) {
        const IOrderItemPtr order = CreateOrder(QString());
        order->FromJson(reply[i]);
        // The refund filter works on the page already fetched: of 20 orders with 3 matching, the
        // list holds 3. A short or empty list therefore does not mean the last page; null does.
        if (refundStatus == TRefundStatus::rsUnassigned || order->GetRefundStatus() == refundStatus)
            list->Add(order);
    }
    return list;
}

IOrderItemsPtr T1688OrderService::FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus)
{
    return CreateOrderList();
}

IOrderSummaryItemsPtr T1688OrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                    int &pageSize, qint32, TTagList *options)
{
    QString state = OrderStatusToStringOf(status, options);
    THttpPairs params{HttpPair(QStringLiteral("page"), page, true),
                      HttpPair(QStringLiteral("pageSize"), pageSize, true),
                      AopListText(QStringLiteral("createStartTime"), start.ToString()),
                      AopListText(QStringLiteral("createEndTime"), end.ToString()),
                      // Without a status of the marketplace's the orders of every status come.
                      AopListText(QStringLiteral("orderStatus"), state, true),
                      HttpPair(QStringLiteral("needBuyerAddressAndPhone"), QStringLiteral("true"), true),
                      HttpPair(QStringLiteral("needMemoInfo"), QStringLiteral("true"), true),
                      HttpPair(QStringLiteral("isHis"), QStringLiteral("false"), true)};
    if (options) {
        // Options outside this list do not reach the request by name, except "statusName", which
        // was used as the order status above. They still become tags of the orders below.
        for (const char *name : {"modifyStartTime", "modifyEndTime", "buyerLoginId", "tradeType", "bizTypes", "productName",
                                 "tousuStatus", "buyerRateStatus", "sellerRateStatus", "needCheckSend"}) {
            const QString value = AopListOption(options, name);
            if (value.isEmpty())
                continue;
            const QString key = QString::fromLatin1(name);
            // The marketplace is asked for the open id first, so this option costs one more call
            // on each page, and an exception there stops the listing.
            if (key == QLatin1String("buyerLoginId"))
                params.push_back(AopListText(key, EncryptLoginId(value)));
            else if (key == QLatin1String("bizTypes"))
                params.push_back(HttpPair(key, value.split(u',', Qt::SkipEmptyParts), true));
            else
                params.push_back(AopListText(key, value));
        }
    }
    const TJson reply = CallShop(QStringLiteral("Ali1688TradeEcGetOrderListSellerView"), params);
    // Find tells a missing "result" (null is returned) from an empty one (summaries with a count
    // of 0).
    const TJson *orders = reply.IsObject() ? reply.Find(QStringLiteral("result")) : nullptr;
    if (!orders)
        return nullptr;
    auto summaries = std::make_shared<TOrderSummaryItems>();
    // A total of -1 says the marketplace gave none, which 0 could not say.
    summaries->SetTotal(int(reply.IntByName(QStringLiteral("totalRecord"), -1)));
    // The count is set first because the loop fills the entries by index.
    summaries->SetCount(orders->Count());
    for (int i = 0; i < orders->Count(); ++i) {
        // The options are put into the tags before FromJson, so they are in place while the order
        // is read.
        const IOrderItemPtr order = CreateOrder(QString());
        if (options)
            for (int k = 0; k < options->Count(); ++k)
                order->GetTags().SetValue(options->Names(k), options->Values(options->Names(k)));
        order->FromJson((*orders)[i]);
        TOrderSummaryItem summary;
        summary.Id = order->GetSerialNo();
        summary.Modified = order->GetModifiedTime();
        summary.Flag = order->GetFlag();
        summary.Order = order;
        summaries->SetItems(i, summary);
    }
    return summaries;
}

// Several marketplace texts share one local status, and the table gives back only the first.
// "waitbuyersign", for one, can be asked for only through "statusName", since osAfterSent becomes
// "waitbuyerreceive".
QString T1688OrderService::OrderStatusToStringOf(TOrderStatus status, TTagList *options)
{
    const QString named = AopListOption(options, "statusName");
    return named.isEmpty() ? T1688PlatformService::OrderStatusToString(status) : named;
}

// Costs one Refresh for each number, repeated ones included; empty pieces between commas are
// skipped. An exception from one order ends the whole call, and the statuses gathered so far are
// lost.
std::vector<TSimpleOrderStatus> T1688OrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts)) {
        const IOrderItemPtr order = CreateOrder(id);
        order->Refresh();
        TSimpleOrderStatus status;
        // The number goes back as the caller wrote it, split suffix included, so the caller can
        // match it to its own order.
        status.OrderId = id;
        status.OrderStatus = order->GetStatus();
        // A refund that ended by being cancelled is reported as no refund, so the order does not
        // count as refunded.
        status.RefundStatus = order->GetRefundStatus() == TRefundStatus::rsDone && order->GetRefundStep() == TRefundStep::rsCancel
                                  ? TRefundStatus::rsNone
                                  : order->GetRefundStatus();
        statuses.push_back(status);
    }
    return statuses;
}

IOrderItemPtr T1688OrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<T1688OrderItem>(Shop(), serialNo);
}

IOrderItemsPtr T1688OrderService::CreateOrderList()
{
    return std::make_shared<T1688OrderItems>(Shop());
}

IRegisteredExtAttrsPtr T1688OrderService::GetExtAttrs()
{
    return AopExtAttrs();
}

// The order number is the key and a list of one rating its value: {"123": [{"starLevel": "5",
// "content": "..."}]}. The reply is not read, so only an exception tells of a failure.
int T1688OrderService::RateOrders(const std::vector<TOrderRate> &rates)
{
    TJson orders = TJson::Object();
    for (const TOrderRate &rate : rates) {
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("starLevel"), QString::number(rate.Star));
        entry.Add(QStringLiteral("content"), rate.Comment);
        TJson list = TJson::Array();
        list.Add(std::move(entry));
        orders.Add(rate.OrderId, std::move(list));
    }
    CallShop(QStringLiteral("AlibabaTradeOrderBatchRate"), {HttpPair(QStringLiteral("orders"), orders), RunOncePair()});
    return 0;
}

// Takes its parameters as a JSON object, not as the pair list of CallShop, and so checks the shop
// itself. The reply as a whole is the id.
QString T1688OrderService::EncryptLoginId(const QString &loginId)
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("loginId"), loginId);
    const TJson reply = shop->Rest(QStringLiteral("AlibabaAccountLoginidOpenuidEncrypt"), params);
    return reply.AsString();
}
