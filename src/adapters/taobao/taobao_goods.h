// taobao_goods.h — Taobao goods as the platform model holds them: the catalogue item that is also the line
// of a Taobao order, its SKUs (whose quantity change pushes stock to the marketplace), the goods list and
// the shop's goods service, and the SKU display name that lines and items share.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"

#include <QStringList>

class TJson;

class TTaobaoGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    // Checks the item's running promotion rules, pushes the full quantity to the marketplace and keeps
    // it locally only once the marketplace took it, so a refused push leaves the old quantity in place.
    void SetQuantity(quint32 value) override;
    void Refresh();
    // Builds the sale properties given to SetPendingSpec on the first read.
    IGoodsSpecPtr GetSpec() override;
    // The SKU's sale properties are these properties, read as BuildSkuSpecName reads them (":" and ";")
    // when first asked for: an order line's SKU repeats the line's own, which are what the store reads.
    void SetPendingSpec(const QString &properties, const QStringList *aliases);

private:
    QString FPendingProperties;
    QStringList FPendingAliases;
    bool FPendingAliased = false;
    bool FSpecPending = false;
};

class TTaobaoGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    IGoodsSkuListPtr GetSkus() override;
    bool HasSkus() const override { return FTaobaoSkus != nullptr; }
    void Refresh() override;
    // A catalogue item or an order line.
    void FromJson(const TJson &root) override;
    // The same from a line whose names are camel-cased already (the trade parser renamed the whole trade).
    void FromCamelJson(const TJson &json);

private:
    IGoodsSkuListPtr FTaobaoSkus;
};

class TTaobaoGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TTaobaoGoodsService : public TBaseGoodsService {
public:
    explicit TTaobaoGoodsService(const IShopItemPtr &shop);

    int GetPageSize() override { return 100; }
    // Conditions "name=value&…": goods_name searches the titles, outer_id the seller's outer ids.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    // The cached item, else the item of that id read from the marketplace (not cached).
    IGoodsItemPtr GetCachedGoods(const QString &itemId) override;
};

// The display name of a SKU from Taobao's property text ("pid:vid:name:value;…"): colour, size, then the
// rest; the alias lines ("pid:vid:alias") of the item replace the values they name. Fills the SKU's specs.
QString BuildSkuSpecName(TBaseGoodsSku &sku, const QStringList *aliases, const QString &properties,
                         QChar nameSeparator = u':', QChar propertySeparator = u';');
