// goods_service.h — a shop's goods service: the factory of the shop's goods items and goods lists, the
// paging through the shop's goods on the marketplace, and a per-shop cache of goods items by id that
// survives restarts in a JSON file under the data folder's Caches/Skus/. Adapters supply the page size,
// the page query, the categories and whether cached goods changed since the cache was written.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/goods/goods_states.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TJson;
class TDateTime;
class IGoodsItem;
using IGoodsItemPtr = std::shared_ptr<IGoodsItem>;
class IGoodsList;
using IGoodsListPtr = std::shared_ptr<IGoodsList>;
class IGoodsSku;
using IGoodsSkuPtr = std::shared_ptr<IGoodsSku>;
class IGoodsCategories;
using IGoodsCategoriesPtr = std::shared_ptr<IGoodsCategories>;
class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;

class IGoodsService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGoodsService, "{4F6A3D21-9B5E-4C07-8E1A-6D2B7C9F0A31}")

    // Goods per page of ListGoods.
    virtual int GetPageSize() = 0;
    // Pages needed for count goods; 0 for a page size of 0 or less.
    virtual int GetPageCount(int count) = 0;
    // One page (from 1) of the shop's goods matching query ("name=value") and states; refresh completes
    // each item's SKUs. nullptr when the page is empty.
    virtual IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) = 0;
    // The shop's own categories (shopOwn, where the marketplace has them), else the platform's.
    virtual IGoodsCategoriesPtr GetCategories(bool shopOwn) = 0;
    // A new, empty item of the adapter's goods class for the shop.
    virtual IGoodsItemPtr CreateGoodsItem() = 0;
    // A new, empty goods list of the adapter's list class for the shop.
    virtual IGoodsListPtr CreateGoodsList() = 0;
    // The cached item of that id (exact); nullptr when absent. The first cache operation reads the file.
    virtual IGoodsItemPtr GetCachedGoods(const QString &key) = 0;
    // Adds or replaces the entry, stamping the item's cache time.
    virtual void CacheGoods(const QString &key, const IGoodsItemPtr &item) = 0;
    virtual IGoodsSkuPtr FindGoodsSku(const IGoodsItemPtr &item, const QString &skuId) = 0;
    // Throws the cache and its file away.
    virtual void ResetGoodsCache() = 0;
    // Drops the cache when the adapter says it is stale.
    virtual void RefreshCache() = 0;
    // The SKUs whose own code is skuOuterId among the on-sale goods of code goodsOuterId (first page
    // only); the listed goods are cached.
    virtual void GetSkusByOuterIds(const QString &goodsOuterId, const QString &skuOuterId,
                                   std::vector<IGoodsSkuPtr> &skus) = 0;
};
using IGoodsServicePtr = std::shared_ptr<IGoodsService>;

class TBaseGoodsService : public TExtendableObject, public virtual IGoodsService {
public:
    // Makes the adapter's item (empty id) or list for the shop.
    using TGoodsItemClass = std::function<IGoodsItemPtr(const IShopItemPtr &shop, const QString &id)>;
    using TGoodsListClass = std::function<IGoodsListPtr(const IShopItemPtr &shop)>;

    // The shop is not kept alive by its service. The cache file is not read yet, nor named.
    explicit TBaseGoodsService(const IShopItemPtr &shop);
    // Writes the cache back (Close).
    ~TBaseGoodsService() override;

    IShopItemPtr Shop() const { return FShop.lock(); }
    int PageSize() { return GetPageSize(); }
    TGoodsItemClass GoodsItemClass() const { return FGoodsItemClass; }
    void SetGoodsItemClass(const TGoodsItemClass &value) { FGoodsItemClass = value; }
    void SetGoodsListClass(const TGoodsListClass &value) { FGoodsListClass = value; }
    // The shop's cache file, named when first asked: adapters set the shop's account after they made its
    // services, so the name cannot be fixed when the service is made.
    QString SkuCacheFileName() const;
    TDateTime LastCacheRefreshTime() const;

    int GetPageCount(int count) override;
    IGoodsItemPtr CreateGoodsItem() override;
    IGoodsListPtr CreateGoodsList() override;
    IGoodsItemPtr GetCachedGoods(const QString &key) override;
    void CacheGoods(const QString &key, const IGoodsItemPtr &item) override;
    IGoodsSkuPtr FindGoodsSku(const IGoodsItemPtr &item, const QString &skuId) override;
    void ResetGoodsCache() override;
    void RefreshCache() override;
    void GetSkusByOuterIds(const QString &goodsOuterId, const QString &skuOuterId,
                           std::vector<IGoodsSkuPtr> &skus) override;

    // Writes the cache to its file, unless no item wrote anything (the file then stays as it is). Errors
    // of the write reach the caller.
    void SaveGoodsCache();
    // The save of the end of the service's life, once. An adapter whose SaveCacheExtras adds members calls
    // it from its own destructor, while its override still answers.
    void Close();
    // Entries in the in-memory cache (no load).
    int CachedCount() const;

    // The cache file of a shop: the lowercase MD5 of "GoodsCache@<platform code>_<platform account>".
    static QString CacheFileName(const QString &platformCode, const QString &platformAccount);

protected:
    // Empties the dictionary; the caller holds the lock.
    virtual void ClearGoodsCache();
    virtual void SaveCacheExtras(TJson &root);
    virtual void LoadCacheExtras(const TJson &root);
    // Asked by RefreshCache while the last refresh time is still the old one; the base answers true.
    virtual bool IsCacheDirty();

    std::recursive_mutex &CacheLock() { return FLock; }

private:
    void EnsureGoodsCache();
    void LoadGoodsCache();
    void SetRefreshTime(const TDateTime &value);
    // CacheGoods without the load check, stamped with now.
    void PutGoods(const QString &key, const IGoodsItemPtr &item, const TDateTime &now);

    std::weak_ptr<IShopItem> FShop;
    TGoodsListClass FGoodsListClass;
    TGoodsItemClass FGoodsItemClass;
    QHash<QString, IGoodsItemPtr> FGoodsCache;
    mutable QString FSkuCacheFileName;
    std::atomic<double> FLastCacheRefreshTime{0};
    std::atomic<bool> FLoading{false};
    std::atomic<bool> FClosed{false};
    mutable std::recursive_mutex FLock;
};
