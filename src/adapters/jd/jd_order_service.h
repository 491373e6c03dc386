// jd_order_service.h — a JD shop's order service: the orders changed in a time window (a page of 20,
// grown, and the window narrowed, while JD would count more than 80 pages), the full orders of a list of
// numbers from the vendor's push store, one order or the statuses of several read live from JD, and JD's
// extended order attributes.
#pragma once

#include "platform/orders/order_service.h"

class TJdOrderService : public TBaseOrderService {
public:
    static constexpr int MaxPages = 80;

    using TBaseOrderService::TBaseOrderService;

    IOrderItemPtr GetOrder(const QString &orderId) override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override
    {
        return nullptr;
    }
    using TBaseOrderService::ListOrderNumbers;
    // Raises -98 "该功能不再支持".
    IOrderItemsPtr FetchOrders(quint8 mode, TOrderStatus status, const TDateTime &start, const TDateTime &end, int page,
                               int pageSize, TRefundStatus refundStatus, int &total) override;
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override
    {
        return nullptr;
    }
    // One page; page size and window start may change (written back), the page number never.
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) override;
    using TBaseOrderService::FetchOrdersByIds;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    using TBaseOrderService::GetOrderStatuses;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
    int GetPageSize() const override { return 20; }

    // The "orderState" JD is asked for a status filter.
    static QString OrderStates(TOrderStatus status);
    // The page size for a page-1 total, and the pages it makes: grown by tens up to 100 while the pages
    // are more than MaxPages.
    static int AdjustedPageSize(int total, int pageSize);

private:
    IOrderSummaryItemsPtr ListPage(TOrderStatus status, TDateTime &start, const TDateTime &end, int page, int &pageSize,
                                   qint64 &lastSpan);
};

IOrderServicePtr NewJdOrderService(const IShopItemPtr &shop);
