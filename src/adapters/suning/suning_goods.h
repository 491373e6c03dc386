// suning_goods.h — Suning goods as the platform model holds them: the goods service that lists the shop's
// products page by page; the product or order line, whose single SKU of an order line is looked up at the
// marketplace when the line's name carries its spec; and the SKU, whose price and stock are read from the
// marketplace on first use and whose stock is set there.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"

class TSuningGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    IShopItemPtr GetShop() const override;
    void SetShop(const IShopItemPtr &shop) { FShop = shop; }
    // Read from the marketplace once (the product's price, or its child's own), unless already known;
    // a failed read raises and is not tried again.
    Currency GetPrice() const override;
    // Read from the marketplace once; a failed read answers 0 and is logged.
    quint32 GetQuantity() const override;
    // The values known already: no read later.
    void KnowPrice(Currency value);
    void KnowQuantity(quint32 value);
    // Sets the stock at the marketplace (by the product of the owning list, else the SKU's own id) and,
    // once the marketplace confirms it, keeps the quantity; raises when it is not confirmed.
    void SetQuantity(quint32 value) override;

private:
    std::weak_ptr<IShopItem> FShop;
    mutable bool FPriceReady = false;
    mutable bool FQuantityReady = false;
};

// The SKU list of a Suning product or order line: its SKUs are Suning SKUs.
IGoodsSkuListPtr NewSuningSkuList(const IGoodsItemPtr &owner);

class TSuningGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    // The SKUs; an order line without any gets one made of itself (see the .cpp).
    IGoodsSkuListPtr GetSkus() override;
    // The name once the SKUs are known (making them may rename the item).
    QString GetName() const override;
    // A cached item is not read back.
    void FromJson(const TJson &) override {}
    void SetSuningShop(const IShopItemPtr &shop) { FSunShop = shop; }
    IShopItemPtr SuningShop() const { return FSunShop.lock(); }

private:
    void BuildLineSku(const IGoodsSkuListPtr &skus);

    std::weak_ptr<IShopItem> FSunShop;
    bool FBuildingSku = false;
};

class TSuningGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TSuningGoodsService : public TBaseGoodsService {
public:
    static constexpr int PageSize = 50;

    explicit TSuningGoodsService(const IShopItemPtr &shop);
    ~TSuningGoodsService() override;

    int GetPageSize() override { return PageSize; }
    // One page of the shop's products of the wanted states (the query is not used); no result and errors
    // that are not the marketplace's end the page quietly with what was read.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    void GetSkusByOuterIds(const QString &goodsOuterId, const QString &skuOuterId, std::vector<IGoodsSkuPtr> &skus) override;

    // The status the list asks for: on sale "2", else valid "1", else "4".
    static QString ListStatusOf(TGoodsStates states);
};
