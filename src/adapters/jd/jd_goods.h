// jd_goods.h — JD goods as the platform model holds them: a JD ware (also the goods line of a JD order)
// with its package size, its SKUs with their sale attributes (a changed stock quantity goes to JD), the
// goods list, and the shop's goods service: ware pages, the goods cache with JD's category attributes kept
// in its file, the SKU attributes fetched once per cache life, and whether the cache is out of date.
#pragma once

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/model/size_3d.h"

#include <QHash>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class TJson;

enum class TJdSkuPropType : quint8 { sptNone, sptNormal, sptSale, sptOther };

struct TJdSkuProp {
    qint64 Id = 0;
    QString Name;
    QString Value;
    int SeqNo = 0;
    std::vector<std::pair<QString, QString>> Feathers;
    TJdSkuPropType PropType = TJdSkuPropType::sptNone;
};
using TJdSkuProps = std::vector<TJdSkuProp>;

class TJdGoodsSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;

    // Stores the quantity, then pushes it to JD (every call). A SKU id that is no number raises first.
    void SetQuantity(quint32 value) override;
    void FromJson(const TJson &root) override;
    void ToJson(TJson &root) const override;
    // The stock as an order line carries it: kept here, nothing goes to JD.
    void SetQuantityLocally(quint32 value) { FQuantity = value; }
    qint64 CategoryId() const { return FCategoryId; }
    void SetCategoryId(qint64 value) { FCategoryId = value; }
    // The sale attributes become the SKU's attribute list (id, name, value, feather tags); "logo" gives the
    // image when the SKU has none.
    void ApplyProps(const TJdSkuProps &props);

private:
    qint64 FCategoryId = 0;
};

class TJdGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    // Called first by GetName when set (the order line runs its order's delayed load).
    void SetOnValidName(std::function<void(TJdGoodsItem &)> handler) { FOnValidName = std::move(handler); }
    QString GetName() const override;
    // Made on first use; with no SKU id set, all of the ware's SKUs are read from JD then.
    IGoodsSkuListPtr GetSkus() override;
    bool HasSkus() const override { return FJdSkus != nullptr; }
    void FromJson(const TJson &root) override;
    void ToJson(TJson &root) const override;
    // Reads the ware from JD (only with a ware id).
    void Refresh() override;
    TSize3D PackageSize() const { return FPackageSize; }
    // The SKU list without loading it (the goods service adds a missing SKU).
    IGoodsSkuListPtr EnsureSkuList();

private:
    TSize3D FPackageSize;
    std::function<void(TJdGoodsItem &)> FOnValidName;
    IGoodsSkuListPtr FJdSkus;
};

class TJdGoodsList : public TBaseGoodsList {
public:
    using TBaseGoodsList::TBaseGoodsList;

protected:
    IGoodsItemPtr CreateGoodsItem() override;
};

class TJdGoodsService : public TBaseGoodsService {
public:
    explicit TJdGoodsService(const IShopItemPtr &shop);
    ~TJdGoodsService() override;

    int GetPageSize() override { return 50; }
    // Conditions "name=value&…": goods_name searches the titles, outer_id the seller's item numbers, any
    // other name goes to JD as it stands.
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override;
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    // The cached ware, else the ware read from JD and cached.
    IGoodsItemPtr GetCachedGoods(const QString &wareId) override;
    // The item's SKU, else a new SKU of that id with its sale attributes (the item's other SKUs not read).
    IGoodsSkuPtr FindGoodsSku(const IGoodsItemPtr &item, const QString &skuId) override;

    // The attribute definitions of a JD category, read once and kept in the cache file.
    TJdSkuProps GetCategoryAttrs(qint64 categoryId);
    TJdSkuProp FindCategoryProp(qint64 attrId, qint64 categoryId);
    // The sale attributes of a SKU, once per cache life.
    void ApplySkuProps(TJdGoodsSku &sku);
    TJdSkuProps FetchSkuProps(const QString &skuId);
    void SetSkuProps(const QString &skuId, const TJdSkuProps &props);
    // A SKU's attributes from JD's "saleAttrs", named by the category, with "logo" and "categoryId".
    TJdSkuProps PropsOf(const TJson &saleAttrs, qint64 categoryId, const QString &logo, bool withSeqNo);

protected:
    void ClearGoodsCache() override;
    void SaveCacheExtras(TJson &root) override;
    void LoadCacheExtras(const TJson &root) override;
    // With "Trade.Jd.UseGoodsCache" off always; on, when JD reports a SKU changed since the last refresh.
    // Either way "Shop.Goods.Cache.Dirty" is raised with the shop.
    bool IsCacheDirty() override;

private:
    void RaiseDirty();

    QHash<qint64, TJdSkuProps> FCategoryAttrs;
    QHash<QString, TJdSkuProps> FSkuAttrs;
};

// A shop's goods service (made out of line: the shop asks for it on first use).
IGoodsServicePtr NewJdGoodsService(const IShopItemPtr &shop);
