// aop_goods.h — 1688 goods as the platform model holds them: the product with its SKUs, pictures and
// quantity price tiers; its SKU, whose quantity change pushes the stock to the marketplace by the SKU's spec
// id; the goods list; and the shop's goods service, which lists products page by page with a text and a
// state filter and keeps fetched products in the goods cache.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/price_range.h"

#include <QStringList>

class T1688GoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    // Stores the quantity, then sends it to the marketplace as the SKU's stock, every time it is set.
    void SetQuantity(quint32 value) override;
    // The quantity the marketplace reports, kept without a push.
    void ReadQuantity(quint32 value) { FQuantity = value; }
    QString GetSpecId() const { return FSpecId; }
    void SetSpecId(const QString &value) { FSpecId = value; }

private:
    QString FSpecId;
};

// The SKU list of a 1688 product or order line: its SKUs are 1688 SKUs.
IGoodsSkuListPtr NewAopSkuList(const IGoodsItemPtr &owner);

class T1688GoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    // Its SKUs are 1688 SKUs.
    IGoodsSkuListPtr GetSkus() override;
    // A product is read whole by the service; there is nothing more to load.
    void Refresh() override {}
    // A product of the marketplace ("productInfo"), or the same as the goods cache keeps it.
    void FromJson(const TJson &root) override;
    // The product as it came, for the goods cache.
    void ToJson(TJson &root) const override;

    const QStringList &Images() const { return FImages; }
    IPriceRangesPtr Prices() const { return FPrices; }

    // The product's "status" as goods states (one state, or none for a status 1688 does not name).
    static TGoodsStates StatesOf(const QString &status);
    // The status names of "statusList" for a state set, in the marketplace's order.
    static QStringList StatusNamesOf(TGoodsStates states);

private:
    QStringList FImages;
    IPriceRangesPtr FPrices;
    TJson FProduct;
};

class T1688GoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class T1688GoodsService : public TBaseGoodsService {
public:
    static constexpr int PageSize = 20;

    explicit T1688GoodsService(const IShopItemPtr &shop);
    ~T1688GoodsService() override;

    int GetPageSize() override { return PageSize; }
    // query: "name=value&…" (goods_name: the title, outer_id: the seller's code, any other name in camel
    // case). Products without any of the asked states are left out; nullptr when the page has none.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    // The cached product, else the product fetched from the marketplace and cached; nullptr when the
    // marketplace has none of that id.
    IGoodsItemPtr GetCachedGoods(const QString &productId) override;
};
