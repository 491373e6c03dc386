// jd_split_order_service.h — two small services of a JD shop: the split of an order the seller split
// locally, submitted to JD with the local orders renamed to JD's child order numbers in one transaction,
// and the replacement of the waybill numbers of an order JD counts as shipped.
#pragma once

#include "platform/shops/shop_capabilities.h"

#include <QString>

#include <utility>
#include <vector>

class IDBProvider;
class TDbConnection;

class TJdSplitOrderService : public virtual ISplitOrderService {
public:
    // connection: the data module's main connection unless given.
    explicit TJdSplitOrderService(const IShopItemPtr &shop, TDbConnection *connection = nullptr)
        : FShop(shop), FConnection(connection) {}

    IShopItemPtr GetShop() const override { return FShop.lock(); }
    // One group of goods per local split order (all its rows); the pairs (local number, JD's child number)
    // in the local orders' order. Fewer than two split orders: nothing is sent.
    std::vector<std::pair<QString, QString>> PushSplited(const QString &orderId) override;
    // The split request as JD takes it, one group per local order with its rows (SKU id, number).
    static QString SplitXml(const QString &orderId, const std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> &groups);

private:
    TDbConnection &Conn() const;

    std::weak_ptr<IShopItem> FShop;
    TDbConnection *FConnection;
};

class TJdOrderWaybillUpdateService : public virtual IOrderWaybillUpdater {
public:
    explicit TJdOrderWaybillUpdateService(const IShopItemPtr &shop) : FShop(shop) {}

    IShopItemPtr GetShop() const { return FShop.lock(); }
    void ReplaceWaybillNo(const QString &orderId, const std::vector<TOrderSimpleWaybillData> &waybills) override;

private:
    std::weak_ptr<IShopItem> FShop;
};

std::shared_ptr<ISplitOrderService> NewJdSplitOrderService(const IShopItemPtr &shop);
std::shared_ptr<IOrderWaybillUpdater> NewJdOrderWaybillUpdateService(const IShopItemPtr &shop);
