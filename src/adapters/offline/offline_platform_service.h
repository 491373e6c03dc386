// offline_platform_service.h — the platform of orders that belong to no online shop ("NoShop",
// "无网店线下使用"): its shops, orders and goods go through the order loop like a marketplace's, and
// wherever a marketplace would be called they answer at once, here: nothing is downloaded, sent or
// traced. The orders themselves live only in the local database.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

class TOfflineGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;
};

class TOfflineGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

// No goods are listed: an offline shop sells what the seller's own catalogue holds.
class TOfflineGoodsService : public TBaseGoodsService {
public:
    explicit TOfflineGoodsService(const IShopItemPtr &shop);
    int GetPageSize() override { return 0; }
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
};

class TOfflineOrderItem : public TBaseOrderItem {
public:
    TOfflineOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());

    IGoodsListPtr GetGoodsList() override;
    // The model's refusal of an operation the platform does not offer (-98).
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    // Nothing comes from a marketplace, so nothing is read or kept.
    void FromJson(const TJson &) override {}
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }
    void Refresh() override {}
    // Nothing is sent anywhere.
    bool Send(qint64, const QString &) override { return false; }

private:
    IGoodsListPtr FOfflineGoods;
};

class TOfflineOrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};

class TOfflineOrderService : public TBaseOrderService {
public:
    using TBaseOrderService::TBaseOrderService;

    IOrderItemPtr GetOrder(const QString &) override { return nullptr; }
    IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize,
                                    const std::vector<IOrderTypePtr> &orderTypes, TRefundStatus refundStatus) override;
    using TBaseOrderService::ListOrderNumbers;
    // A list by status is none, and its total 0.
    IOrderItemsPtr FetchOrders(quint8 mode, TOrderStatus status, const TDateTime &start, const TDateTime &end, int page,
                               int pageSize, TRefundStatus refundStatus, int &total) override;
    IOrderItemsPtr FetchOrders(TOrderStatus status, int page, const TDateTime &start, const TDateTime &end,
                               int pageSize, TRefundStatus refundStatus) override;
    // One entry per comma-separated number, in order: shipped, no refund.
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;
};

class TOfflineShopItem : public TBaseShopItem {
public:
    explicit TOfflineShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, false) {}

    // A new service on every request: they hold nothing.
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
    QString GetPlatformCommonParams() const override { return QString(); }
    QString GetSignedCommonParams(const QString &) const override { return QString(); }
    void RetrieveToken() override {}
};

class TOfflineShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;

protected:
    IShopItemPtr CreateShop() override;
};

class TOfflineShopPlatformService : public TBaseShopPlatformService {
public:
    static inline const QString Code = QStringLiteral("NoShop");
    static inline const QString DisplayName = QStringLiteral("无网店线下使用");
    static constexpr TPlatformFeatures OfflineFeatures = 50;  // bits 1, 4 and 5
    // The attribute an edit of the receiver leaves on an order.
    static constexpr int AttrReceiverChanged = 23;

    TOfflineShopPlatformService();

    // The instance the start-up registered; nullptr before it.
    static std::shared_ptr<TOfflineShopPlatformService> Instance();

    QString SignUrl(const QString &params) override { return params; }
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetAppKey() const override { return QString(); }
    QString GetAppSecret() const override { return QString(); }
    TPlatformFeatures GetFeatures() const override { return OfflineFeatures; }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return nullptr; }
    // Offline orders carry osOther themselves; the platform answers the same.
    TOrderSource GetOrderSource() const override { return TOrderSource::osOther; }
    // The attributes of the order service (the receiver change).
    static IRegisteredExtAttrsPtr OrderAttrs();

protected:
    void HandleAuthResult(const TJson &) override {}
    IShopServicePtr CreateShopService() override;
};

// Start-up: the order attributes, then the platform registered with the model (once).
void RegisterOfflinePlatform();
// Lets the instance go, so that a registry emptied by a test can take a new one.
void UnregisterOfflinePlatform();
