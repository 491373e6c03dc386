// taobao_order_service.h — the order service of one Taobao/Tmall shop: summaries of changed orders (normal
// trades, distributor purchase orders, dealer requisition orders), full orders from the marketplace's push
// database by time window or by order number, order statuses, the shop's fetch limits, and the merged
// parcels reported back to the marketplace.
#pragma once

#include "platform/orders/order_service.h"

#include <vector>

class TTaobaoShopItem;

enum class TTaobaoOrderKind : quint8 { Normal, Distributor, Dealer };

enum class TTaobaoOrderItemType : quint8 { Unknown, Buy, Gift, Other };
enum class TTaobaoOrderType : quint8 { Normal, Exchange, Distributer, Appended, SendAgent };

struct TMergeOrderItem {
    QString TradeId;
    TTaobaoOrderItemType ItemType = TTaobaoOrderItemType::Unknown;
    QString OrderId;
    TTaobaoOrderType OrderType = TTaobaoOrderType::Normal;
    QString TaobaoParentOrderId;
    QString TaobaoSubOrderId;
};

class TTaobaoOrderService : public TBaseOrderService {
public:
    static constexpr quint32 DistributorFetchSeconds = 604800;
    static constexpr int DistributorPageSize = 50;
    // The push database is read for this source of FetchOrders only.
    static constexpr quint8 PushedSource = 2;

    explicit TTaobaoOrderService(const IShopItemPtr &shop);

    IOrderItemPtr GetOrder(const QString &orderId) override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override
    {
        return nullptr;
    }
    using TBaseOrderService::ListOrderNumbers;
    // The push database's orders modified in [start, end] (source 2 only; others give nothing).
    IOrderItemsPtr FetchOrders(quint8 source, TOrderStatus status, const TDateTime &start, const TDateTime &end,
                               int page, int pageSize, TRefundStatus refundStatus, int &total) override;
    // The orders of one push-database list reply (its data node) that pass the filters, added to list
    // (created on the first one); returns the total the reply counts.
    int ReadPushedPage(const TJson &reply, TOrderStatus status, TRefundStatus refundStatus, IOrderItemsPtr &list);
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override
    {
        return nullptr;
    }
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 flag, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) override;
    using TBaseOrderService::FetchOrdersByIds;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds, const QStringList &options) override;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
    quint32 GetMaxFetchInterval(const TDateTime &start) const override;
    int GetPageSize() const override;

    void ReportMerge(const std::vector<TMergeOrderItem> &items, qint64 groupNo);
    // The Taobao rows of the local merge group.
    void ReportMerge(qint64 groupNo);
    void ReportMergeCancel(qint64 groupNo);
    // The merge report's rows of a merge group, read from the local database.
    static std::vector<TMergeOrderItem> MergeItemsOf(qint64 groupNo);

    // Taobao's trade status and refund status texts in the model.
    static TOrderStatus OrderStatus(const QString &text);
    static TRefundStep RefundStatus(const QString &text, TRefundStatus &refundStatus);
    // The status text a list call sends for a status, per kind; empty where the kind has none.
    static QString StatusText(TTaobaoOrderKind kind, TOrderStatus status);

    TTaobaoOrderKind KindOf(TTagList *options) const;

private:
    TJson CallShop(const QString &method, const THttpPairs &params) const;

    // The shop as the Taobao shop it is, so that its orders are made without a cast each.
    std::weak_ptr<TTaobaoShopItem> FTaobaoShop;
};
