// aop_order_service.h — the order service of one 1688 shop: pages of whole orders by creation time and
// status for the download (with the console's options), orders by modification time and status, one
// order, the statuses of a list of orders, the buyer's open id for a login id, and the batch rating.
#pragma once

#include "platform/orders/buyer_nick_converter.h"
#include "platform/orders/order_service.h"

class T1688OrderService : public TBaseOrderService, public IBuyerNickConverter {
public:
    static constexpr int PageSize = 20;

    explicit T1688OrderService(const IShopItemPtr &shop);

    IOrderItemPtr GetOrder(const QString &orderId) override;
    // 1688 lists no bare order numbers: an empty list.
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override;
    using TBaseOrderService::ListOrderNumbers;
    // The orders modified in [start, end] of a status (the kind is not used); the refund filter keeps
    // those of that refund status (rsUnassigned: all). Cancelled, forbidden and locked orders cannot be
    // asked for: nothing is sent and no list comes back.
    IOrderItemsPtr FetchOrders(quint8 kind, TOrderStatus status, const TDateTime &start, const TDateTime &end, int page,
                               int pageSize, TRefundStatus refundStatus, int &total) override;
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override;
    // One page of orders created in [start, end], each summary with its whole order; the options go
    // into the request ("statusName", "buyerLoginId" as the buyer's open id, "tradeType", "bizTypes" …)
    // and into the orders' tags ("captureInvoice").
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &, TTagList *) override { return nullptr; }
    using TBaseOrderService::FetchOrdersByIds;
    // Each order read again, in the order of the numbers.
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    using TBaseOrderService::GetOrderStatuses;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
    int GetPageSize() const override { return PageSize; }
    // One call for all the ratings; answers 0.
    int RateOrders(const std::vector<TOrderRate> &rates) override;

    // The buyer's open id of a login id, as the marketplace encrypts it.
    QString EncryptLoginId(const QString &loginId);
    QString ConvertBuyerNick(const QString &buyerNick) override { return EncryptLoginId(buyerNick); }

private:
    // The "statusName" option, else the marketplace's text of the status.
    static QString OrderStatusToStringOf(TOrderStatus status, TTagList *options);
    TJson CallShop(const QString &method, const THttpPairs &params) const;
};
