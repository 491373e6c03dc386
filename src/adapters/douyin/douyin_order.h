// douyin_order.h — the order side of a Douyin shop: the order service (pages of orders by creation time,
// the window narrowed when it holds too many, one order, the statuses of given orders), the order read
// from Douyin's record (receiver as the marketplace masks it, lines, status reconciliation, attributes and
// tags), its refresh, its shipment (whole order, or single package for split and partly shipped orders)
// and its remark and star written back.
#pragma once

#include "adapters/douyin/douyin_goods.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"

class TJson;

class TDouyinOrderService : public TBaseOrderService {
public:
    static constexpr quint32 FirstFetchInterval = 86400;
    static constexpr int PageSize = 100;
    // A window is listed as it is while it holds at most this many pages; a narrower one is meant to
    // hold NarrowedPages.
    static constexpr int MaxPages = 100;
    static constexpr int NarrowedPages = 50;

    explicit TDouyinOrderService(const IShopItemPtr &shop);

    IOrderItemPtr GetOrder(const QString &orderId) override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus) override
    {
        return nullptr;
    }
    using TBaseOrderService::ListOrderNumbers;
    IOrderItemsPtr FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int, TRefundStatus, int &) override
    {
        return nullptr;
    }
    IOrderItemsPtr FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus) override
    {
        return nullptr;
    }
    // One page (counted from 1) of orders created in [start, end]; a window of more than 100 pages is
    // narrowed (its start moved towards the end) and listed again.
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &, TTagList *) override { return nullptr; }
    using TBaseOrderService::FetchOrdersByIds;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    using TBaseOrderService::GetOrderStatuses;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
    int GetPageSize() const override { return PageSize; }
    int RateOrders(const std::vector<TOrderRate> &) override { return 0; }

    // The span in seconds a window of that many days holding total orders is narrowed to; 0 when it cannot
    // be narrowed below its span (it is then listed as it is).
    static qint64 NarrowedSpan(qint64 spanSeconds, int pageSize, qint64 total);
};

// One line of a Douyin order.
class TDouyinOrderGoodsItem : public TDouyinGoodsItem {
public:
    using TDouyinGoodsItem::TDouyinGoodsItem;
    void FromJson(const TJson &json) override;
};

class TDouyinOrderGoodsList : public TDouyinGoodsList {
public:
    using TDouyinGoodsList::TDouyinGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TDouyinOrderItem : public TBaseOrderItem, public virtual ISellerFlagAndRemarkUpdater {
public:
    TDouyinOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());

    IGoodsListPtr GetGoodsList() override;
    // A record of the order list or the order detail (camel-case names).
    void FromJson(const TJson &json) override;
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }
    // Reads the order again ("DouyinOrderOrderDetail"); a reply without the detail changes nothing.
    void Refresh() override;
    // Confirms the shipment with the courier of that id (Douyin's table) and the first waybill number:
    // the whole order, or a single package when it was split or is partly shipped, or when Douyin refuses
    // the whole order because of a refund.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;

    // The order number at the marketplace: up to the first "_".
    static QString PlatformOrderId(const QString &serialNo);
    // An eleven-digit mobile (after "+86" or "86", spaces and hyphens ignored).
    static bool LooksLikeMobile(const QString &text);

    // What the local table says of the order before it is shipped.
    struct TLocalState {
        bool Found = false;
        bool Shipped = false;
        bool SinglePack = false;
        QString SourceOrderId;
    };
    TLocalState ReadLocalState() const;

private:
    void SendSinglePack(const QString &sourceOrderId, const QString &companyCode, const QString &logisticsNo);
    void ReadAddress(const TJson &json);
    void ReadLines(const TJson &lines);
};

class TDouyinOrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
