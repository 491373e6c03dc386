// ks_order_service.h — the orders of one Kuaishou shop: the list page by page with Kuaishou's cursor (the
// cursor travels in the caller's options, "nomore" when no page follows), single orders and their
// statuses; and the order itself, read from Kuaishou's order record (amounts in fen, times in ms, the
// receiver as ciphers with masked companions and search indexes), shipped, given a seller note, and its
// missing seller flag loaded on demand.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"

#include <atomic>
#include <mutex>

class TKsOrderService : public TBaseOrderService {
public:
    static constexpr int PageSize = 50;
    static constexpr quint32 DefaultFetchSeconds = 604800;
    // The cursor Kuaishou gives on the last page.
    static constexpr const char *NoMore = "nomore";

    explicit TKsOrderService(const IShopItemPtr &shop);

    IOrderItemPtr GetOrder(const QString &orderId) override;
    // Kuaishou lists no bare numbers and no time-window pages: empty lists.
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override;
    using TBaseOrderService::ListOrderNumbers;
    IOrderItemsPtr FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int, TRefundStatus, int &) override;
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override;
    // One page created in [start, end]: value is the refund status wanted (rsUnassigned: any); the options
    // carry "cursor" between pages and may carry "type" ("fenxiao" for distribution orders).
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page, int &pageSize,
                                     qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &, TTagList *) override { return nullptr; }
    using TBaseOrderService::FetchOrdersByIds;
    // Each order read again, in the order of the numbers.
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    using TBaseOrderService::GetOrderStatuses;
    // The server setting "Trade.Ks.fetchInterval", else "Ks.fetchInterval", else 7 days.
    quint32 GetMaxFetchInterval(const TDateTime &start) const override;
    int GetPageSize() const override { return PageSize; }
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
};

class TKsOrderItem : public TBaseOrderItem, public virtual IDelayLoadObject, public virtual ISellerFlagAndRemarkUpdater {
public:
    using TBaseOrderItem::TBaseOrderItem;

    // A record of "orderList" or the data of "KuaishouOrderDetail".
    void FromJson(const TJson &source) override;
    void Refresh() override;
    // Kuaishou orders have no logistics trace here.
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }
    // Confirms the shipment with Kuaishou's courier code (the courier's id) and the waybill number.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    // The seller note at Kuaishou; the order's own remark and flag stay as they are.
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    // The seller flag the list left out, read once from the order's detail; concurrent callers wait for
    // the one that loads.
    void DelayLoad() override;
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus.load(); }

    // A Kuaishou time (ms since 1970 UTC) as a local date-time; 0 is no time.
    static TDateTime TimeOf(qint64 ms);

private:
    TJson CallShop(const QString &method, const THttpPairs &params) const;

    std::mutex FDelayLock;
    std::atomic<TDelayLoadStatus> FDelayStatus{TDelayLoadStatus::dlsUnknown};
};

class TKsOrderItemList : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
