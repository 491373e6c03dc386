// pdd_goods.h — Pinduoduo goods as the platform model holds them: the goods item read from the
// marketplace's goods JSON (and the line of a Pinduoduo order), its SKUs with their specs, whose quantity
// change pushes stock to the marketplace, the goods list and the shop's goods service (goods pages, the
// category tree the shop is authorised for).
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "adapters/pdd/pdd_platform_service.h"

#include <QStringList>

#include <mutex>

class TJson;

class TPinDuoDuoGoodsSpec : public TBaseGoodsSpec {
public:
    qint32 ParentId() const { return FParentId; }
    void SetParentId(qint32 value) { FParentId = value; }

private:
    qint32 FParentId = 0;
};

class TPinDuoDuoGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    // Pushes the quantity to the marketplace first; a refused push leaves the stored one as it was.
    void SetQuantity(quint32 value) override;
};

class TPinDuoDuoGoodsItem : public TBaseGoodsItem {
public:
    static constexpr quint32 DefaultBuyLimit = 999999;

    using TBaseGoodsItem::TBaseGoodsItem;

    IGoodsSkuListPtr GetSkus() override;
    // Reads the marketplace's goods object (its names in camel case).
    void FromJson(const TJson &json) override;
    void Refresh() override;

    quint32 BuyLimit() const { return FBuyLimit; }
    const QStringList &GalleryImages() const { return FGalleryImages; }
    const QStringList &DetailImages() const { return FDetailImages; }
    QString Customs() const { return FCustoms; }
    Currency MarketPrice() const { return FMarketPrice; }
    TDateTime PresaleTime() const { return FPresaleTime; }
    quint32 CountryId() const { return FCountryId; }
    QString FreightTemplate() const { return FFreightTemplate; }

private:
    quint32 FBuyLimit = DefaultBuyLimit;
    QStringList FGalleryImages;
    QStringList FDetailImages;
    QString FCustoms;
    Currency FMarketPrice;
    TDateTime FPresaleTime;
    quint32 FCountryId = 0;
    QString FFreightTemplate;
};

class TPinDuoDuoGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TPinDuoDuoGoodsService : public TBaseGoodsService {
public:
    static constexpr int PageSize = 50;
    // Categories are read below this level only.
    static constexpr qint64 CategoryDepth = 4;

    explicit TPinDuoDuoGoodsService(const IShopItemPtr &shop);

    int GetPageSize() override { return PageSize; }
    // The first page by the filter "goods_name=…&outer_id=…", later pages by number; on-sale goods only when
    // the states ask for them.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    // authorised: the categories the shop may sell in, read once; otherwise the platform's.
    IGoodsCategoriesPtr GetCategories(bool authorised) override;

private:
    void AddCategories(TPinDuoDuoGoodsCategories &categories, const IShopIdentPtr &parent, qint64 parentId);

    std::mutex FCategoriesLock;
    IGoodsCategoriesPtr FCategories;
};
