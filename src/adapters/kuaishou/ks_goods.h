// ks_goods.h — Kuaishou goods as the platform model holds them: the catalogue item with its SKUs, the
// order line (an item read from an order's item info), the SKU whose new quantity is pushed to Kuaishou as
// a change against the stock Kuaishou holds at that moment, and the shop's goods service that lists the
// catalogue page by page.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"

class TJson;

class TKsGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    // Reads the SKU's stock at Kuaishou now, sends the difference to the new quantity, and keeps the new
    // quantity only once Kuaishou has taken it. An SKU Kuaishou no longer lists fails with -4.
    void SetQuantity(quint32 value) override;
    // The quantity as read, without a push.
    void ReadQuantity(quint32 value) { TBaseGoodsSku::SetQuantity(value); }
};

class TKsGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    IGoodsSkuListPtr GetSkus() override;
    // A catalogue item of "KuaishouItemListGet".
    void FromJson(const TJson &root) override;
    // A Kuaishou item adds nothing to the goods cache file.
    void ToJson(TJson &) const override {}

protected:
    // A new SKU of the item's list, of the Kuaishou class.
    std::shared_ptr<TKsGoodsSku> AddSku();
};

// One line of a Kuaishou order ("orderItemInfo", or a gift's "subOrderItemInfo").
class TKsOrderGoodsItem : public TKsGoodsItem {
public:
    using TKsGoodsItem::TKsGoodsItem;

    void FromJson(const TJson &root) override;
};

class TKsGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TKsGoodsService : public TBaseGoodsService {
public:
    static constexpr int PageSize = 100;

    explicit TKsGoodsService(const IShopItemPtr &shop);

    int GetPageSize() override { return PageSize; }
    // The on-sale items of a page; the filter's "outer_id" asks for one seller's code. Nothing is sent for
    // a page past the known total; nullptr when the page has none.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
};
