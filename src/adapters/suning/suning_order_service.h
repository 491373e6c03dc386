// suning_order_service.h — the order service of one Suning shop: pages of whole orders by status and time
// window (changed orders of any status by their modification time), order summaries for the download, one
// order, and the statuses of a list of orders.
#pragma once

#include "platform/orders/order_service.h"

class TSuningOrderService : public TBaseOrderService {
public:
    // The widest window of one list call: 31 days.
    static constexpr quint32 MaxFetchSeconds = 2678400;

    explicit TSuningOrderService(const IShopItemPtr &shop);

    // A new order of that number; nothing is fetched (the caller refreshes it).
    IOrderItemPtr GetOrder(const QString &orderId) override;
    // The orders of the last month of that status; the order types are not used.
    IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize, const std::vector<IOrderTypePtr> &,
                                    TRefundStatus refundStatus) override;
    using TBaseOrderService::ListOrderNumbers;
    // One page of orders in [start, end]: of any status and refund state, the orders changed in the window
    // (by their modification time); else the orders of the status. The refund filter keeps those of that
    // refund status (rsUnassigned: all). A status the marketplace cannot be asked for raises -98; no
    // result is no list.
    IOrderItemsPtr FetchOrders(quint8 kind, TOrderStatus status, const TDateTime &start, const TDateTime &end, int page,
                               int pageSize, TRefundStatus refundStatus, int &total) override;
    IOrderItemsPtr FetchOrders(TOrderStatus status, int page, const TDateTime &start, const TDateTime &end, int pageSize,
                               TRefundStatus refundStatus) override;
    // One page of summaries, each with its whole order; the total is the number of orders on the page.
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
    quint32 GetMaxFetchInterval(const TDateTime &) const override { return MaxFetchSeconds; }

    // The marketplace's status code of a status filter ("" for osAny); false for one it cannot be asked
    // for.
    static bool StatusCodeOf(TOrderStatus status, QString &code);
};
