// order_service.h — a shop's order service: lists orders by status, time window and page, fetches orders
// by id, reads their statuses, makes empty orders and order lists of the adapter's classes and says how
// far back and how wide one fetch may reach. Every marketplace call is in the adapters.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_summary_items.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

struct TSimpleOrderStatus {
    QString OrderId;
    TOrderStatus OrderStatus = osUnknown;
    TRefundStatus RefundStatus = TRefundStatus::rsNone;
};

// One rating to give at the marketplace.
struct TOrderRate {
    QString OrderId;
    QString Comment;
    quint8 Star = 0;
};

// Options of list and fetch calls are name=value lines that the adapters read ("type", "SmartSource",
// "hasNext" …) and copy into the tags of the orders they make; nullptr means none.
class IOrderService : public virtual IInterface {
public:
    // The shop's common request parameters, then "&" and extra when given.
    virtual QString GetCommonParams(const QString &extra) const = 0;
    // One order fetched from the marketplace.
    virtual IOrderItemPtr GetOrder(const QString &orderId) = 0;
    // Picks the order types (the shop's own, else the platform's first) and lists with them.
    virtual IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize, TRefundStatus refundStatus) = 0;
    virtual IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize,
                                            const std::vector<IOrderTypePtr> &orderTypes,
                                            TRefundStatus refundStatus) = 0;
    // One page of full orders whose time lies in [start, end], with the total count.
    virtual IOrderItemsPtr FetchOrders(quint8 mode, TOrderStatus status, const TDateTime &start, const TDateTime &end,
                                       int page, int pageSize, TRefundStatus refundStatus, int &total) = 0;
    virtual IOrderItemsPtr FetchOrders(TOrderStatus status, int page, const TDateTime &start, const TDateTime &end,
                                       int pageSize, TRefundStatus refundStatus) = 0;
    // One page of summaries; the service may move the start and change page and page size.
    virtual IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                             int &pageSize, qint32 value, TTagList *options) = 0;
    // The orders of the summaries' ids from offset up to (not including) the end position count.
    IOrderItemsPtr FetchOrdersByIds(const IOrderSummaryItemsPtr &items, int offset, int count, TTagList *options)
    {
        return FetchOrdersByIds(items ? items->CatIds(offset, count) : QString(), options);
    }
    // The full orders of a comma-separated id list.
    virtual IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) = 0;
    virtual std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) = 0;
    // The same with name=value lines the adapter reads as it reads an order's tags (the shipping centre
    // hands over the order's: "type" tells Taobao which kind of order to ask for first).
    virtual std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds, const QStringList &options) = 0;
    // The widest span in seconds one list request starting at start may cover.
    virtual quint32 GetMaxFetchInterval(const TDateTime &start) const = 0;
    virtual void SetMaxFetchInterval(quint32 seconds) = 0;
    // How far back before now, in seconds, a fetch may start.
    virtual quint32 GetMaxFetchAge() const = 0;
    virtual int GetPageSize() const = 0;
    // A new, empty order of the adapter's class for this shop; no marketplace call.
    virtual IOrderItemPtr CreateOrder(const QString &serialNo) = 0;
    virtual IOrderItemsPtr CreateOrderList() = 0;
    virtual int RateOrders(const std::vector<TOrderRate> &rates) = 0;
    virtual IRegisteredExtAttrsPtr GetExtAttrs() = 0;
};
using IOrderServicePtr = std::shared_ptr<IOrderService>;

class TBaseOrderService : public TExtendableObject, public virtual IOrderService {
public:
    // 30 days, the widest window and the oldest start of a fetch in the base.
    static constexpr quint32 DefaultMaxFetchSeconds = 2592000;
    static constexpr int DefaultPageSize = 100;

    // The shop owns its services; the service does not keep it alive.
    explicit TBaseOrderService(const IShopItemPtr &shop);
    ~TBaseOrderService() override = default;

    IShopItemPtr Shop() const { return FShop.lock(); }

    QString GetCommonParams(const QString &extra) const override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize, TRefundStatus refundStatus) override;
    using IOrderService::ListOrderNumbers;
    // The base lists nothing.
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) override;
    using IOrderService::FetchOrdersByIds;
    // The base reads the statuses without the options.
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds, const QStringList &options) override;
    using IOrderService::GetOrderStatuses;
    quint32 GetMaxFetchInterval(const TDateTime &start) const override;
    void SetMaxFetchInterval(quint32 seconds) override { FMaxFetchInterval = seconds; }
    quint32 GetMaxFetchAge() const override { return DefaultMaxFetchSeconds; }
    int GetPageSize() const override { return DefaultPageSize; }
    int RateOrders(const std::vector<TOrderRate> &rates) override;
    IRegisteredExtAttrsPtr GetExtAttrs() override { return nullptr; }

private:
    std::weak_ptr<IShopItem> FShop;
    std::atomic<quint32> FMaxFetchInterval{DefaultMaxFetchSeconds};
};
