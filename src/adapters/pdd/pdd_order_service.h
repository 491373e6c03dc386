// pdd_order_service.h — the order service of one Pinduoduo shop: pages of orders from the vendor's push
// database (the marketplace's order JSON as it pushed it), falling back to the marketplace's own list for
// recent windows and when the push database has nothing for a window; every order with the marketplace's
// delivery promises merged in and its receiver masked with the page's others in one call; orders by number,
// statuses, single orders, and the window a list call may cover.
#pragma once

#include "platform/orders/order_service.h"

#include <QStringList>

#include <functional>
#include <vector>

class TPinDuoDuoOrderItem;
class TPinDuoDuoShopItem;

class TPinDuoDuoOrderService : public TBaseOrderService {
public:
    // A window whose stop time lies closer to now than this is listed from the marketplace.
    static constexpr qint64 RecentSeconds = 1800;
    // The marketplace's list answers at most this many orders for one window.
    static constexpr int PlatformWindowLimit = 10000;
    static constexpr int PlatformWindowTarget = 5000;
    static constexpr qint64 PlatformWindowSeconds = 86400;
    // The marketplace masks at most this many values in one call.
    static constexpr int MaskBatch = 100;
    static constexpr const char *SmartSource = "SmartSource";
    static constexpr const char *HasNext = "hasNext";
    static constexpr const char *MinConfirmTime = "minConfirmTime";

    explicit TPinDuoDuoOrderService(const IShopItemPtr &shop);

    IOrderItemPtr GetOrder(const QString &orderId) override;
    // The marketplace no longer lists order numbers: refused.
    IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize, TRefundStatus refundStatus) override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override;
    IOrderItemsPtr FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int, TRefundStatus, int &) override
    {
        return nullptr;
    }
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override
    {
        return nullptr;
    }
    // One page of orders confirmed in [start, end]; value is the refund status's ordinal. The state keys
    // "SmartSource", "hasNext" and "minConfirmTime" of options carry the cursor between pages.
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) override;
    using TBaseOrderService::FetchOrdersByIds;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    using TBaseOrderService::GetOrderStatuses;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
    quint32 GetMaxFetchInterval(const TDateTime &start) const override;

    // The promises of the orders, one call (null for none).
    TJson LoadPromises(const QStringList &orderSns) const;
    // Adds the order's "promiseList" of the promise reply to the order JSON.
    static void MergePromise(const TJson &promises, TJson &order, const QString &orderSn);
    // The receivers of the orders masked in calls of MaskBatch values; an order another reader loads
    // already is left to it. A refusal is left to each order's own load.
    void MaskReceivers(const std::vector<std::shared_ptr<TPinDuoDuoOrderItem>> &orders) const;

    // The marketplace's status and refund codes of a list request.
    static QString StatusText(TOrderStatus status);
    // Reads one entry of a push-database page (its stored marketplace JSON, with the order's promises) into
    // the order and its summary; confirmed: the order's confirm time.
    static void ReadPushedEntry(TJson &entry, const TJson &promises, TPinDuoDuoOrderItem &order, TOrderSummaryItem &item,
                                TDateTime &confirmed);

private:
    struct TWindow;
    IOrderSummaryItemsPtr ListFromPushDatabase(TWindow &window, TTagList *options);
    IOrderSummaryItemsPtr ListFromPlatform(TWindow &window, TTagList *options, bool countOnly, int *pages = nullptr);
    bool PushHasOrders(const TWindow &window);
    // The summaries of a page's list: read makes each entry's order (its JSON, times, the confirm time).
    using TEntryReader = std::function<void(TJson &entry, const TJson &promises, TPinDuoDuoOrderItem &order,
                                            TOrderSummaryItem &item, TDateTime &confirmed)>;
    IOrderSummaryItemsPtr ReadPage(const TJson &reply, TJson &list, const TWindow &window, TTagList *options,
                                   const TEntryReader &read) const;
    std::shared_ptr<TPinDuoDuoShopItem> PddShop() const;
};
