// douyin_goods.h — Douyin products as the platform model holds them: the product read from the
// marketplace's record with its SKUs assembled from the price, spec and picture lists, reloaded by its id;
// the SKU whose quantity change pushes the stock to Douyin; the product list and the shop's goods service
// (pages of products by sale and review state); and the after-sale records as refund orders.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/refund_order.h"
#include "platform/orders/refund_service.h"

class TJson;

class TDouyinGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;
    // Pushes the quantity to the marketplace ("DouyinSkuSyncStock") once it is stored.
    void SetQuantity(quint32 value) override;
};

class TDouyinGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    IGoodsSkuListPtr GetSkus() override;
    // A product record (snake-case names are read in their camel-case form).
    void FromJson(const TJson &json) override;
    void Refresh() override;

    // The goods states of a product's "status" and review state, added to those given.
    static TGoodsStates StatesOf(qint64 status, qint64 checkStatus, TGoodsStates states);
};

class TDouyinGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TDouyinGoodsService : public TBaseGoodsService {
public:
    static constexpr int PageSize = 100;

    explicit TDouyinGoodsService(const IShopItemPtr &shop);

    int GetPageSize() override { return PageSize; }
    // One page of products ("status" 0 for on-sale goods, else 1; the first review state of the filter).
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    // The cached product, else the product read from the marketplace and cached.
    IGoodsItemPtr GetCachedGoods(const QString &key) override;

    // The review state a filter asks for; 0 for none.
    static int CheckStatusOf(TGoodsStates states);
};

class TDouyinRefundService : public IRefundService {
public:
    explicit TDouyinRefundService(const IShopItemPtr &shop) : FShop(shop) {}

    IShopItemPtr GetShop() const { return FShop.lock(); }
    // The after-sale records of a window; pages count from 1 here and from 0 at the marketplace.
    std::vector<IRefundOrderPtr> GetRefunds(const TDateTime &start, const TDateTime &stop, int page, int pageSize) override;
    // The after-sale records of one order (its first page of 100).
    std::vector<IRefundOrderPtr> GetRefund(const QString &orderId);

    // One refund order of an "items" element.
    static IRefundOrderPtr RefundOf(const IShopItemPtr &shop, const TJson &item);

private:
    std::vector<IRefundOrderPtr> Read(const TJson &reply) const;

    std::weak_ptr<IShopItem> FShop;
};
