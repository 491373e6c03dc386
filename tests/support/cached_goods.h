// cached_goods.h — a marketplace's goods as the goods cache stores them: an item whose JSON form carries
// its id, name and SKUs (id, seller's code, stock), and a goods service whose marketplace listing and
// staleness check tests control. Suites and benchmarks that include it link the platform library.
#pragma once

#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "runtime/json.h"

#include <atomic>
#include <functional>

// ToJson writes the keys that FromJson reads back, so a key renamed in one must be renamed in the
// other. Both call the base class first and then handle this class's own keys.
class TCachedGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;

    TBaseGoodsSku &AddSku(const QString &id, const QString &outerId, quint32 quantity = 0)
    {
        auto &sku = dynamic_cast<TBaseGoodsSku &>(*GetSkus()->Add());
        sku.SetId(id);
        sku.SetOuterId(outerId);
        // The qualified name skips virtual dispatch, so an override of SetQuantity in a derived
        // SKU class would not run here.
        sku.TBaseGoodsSku::SetQuantity(quantity);
        return sku;
    }
    void FromJson(const TJson &root) override
    {
        TBaseGoodsItem::FromJson(root);
        SetId(root.ValueByName(QStringLiteral("id")));
        SetName(root.ValueByName(QStringLiteral("name")));
        if (const TJson *skus = root.Find(QStringLiteral("skus")))
            for (int i = 0; i < skus->Count(); ++i) {
                const TJson &sku = skus->At(i);
                AddSku(sku.ValueByName(QStringLiteral("id")), sku.ValueByName(QStringLiteral("outerId")),
                       quint32(sku.IntByName(QStringLiteral("quantity"))));
            }
    }
    void ToJson(TJson &root) const override
    {
        TBaseGoodsItem::ToJson(root);
        root.Set(QStringLiteral("id"), TJson(GetId()));
        root.Set(QStringLiteral("name"), TJson(GetName()));
        // An item without SKUs gets no "skus" key at all; FromJson then finds none and adds
        // nothing.
        if (!HasSkus())
            return;
        TJson &skus = root.Set(QStringLiteral("skus"), TJson::Array());
        const IGoodsSkuListPtr list = const_cast<TCachedGoodsItem *>(this)->GetSkus();
        for (int i = 0; i < list->GetCount(); ++i) {
            const IGoodsSkuPtr sku = list->GetItems(i);
            TJson &one = skus.Add(TJson::Object());
            one.Set(QStringLiteral("id"), TJson(sku->GetId()));
            one.Set(QStringLiteral("outerId"), TJson(sku->GetOuterId()));
            // Widened to qint64 so that a count above 2147483647 stays positive; FromJson narrows
            // it to quint32 again.
            one.Set(QStringLiteral("quantity"), TJson(qint64(sku->GetQuantity())));
        }
    }
};

class TCachedGoodsService : public TBaseGoodsService {
public:
    explicit TCachedGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
    {
        // The maker captures this to count in ItemsMade, so it must not be called after the
        // service is gone.
        SetGoodsItemClass([this](const IShopItemPtr &owner, const QString &id) -> IGoodsItemPtr {
            ++ItemsMade;
            return std::make_shared<TCachedGoodsItem>(owner, id);
        });
    }
    // Close has to run here, while this class's members and overrides still exist. Once the base
    // destructor runs, virtual calls no longer reach IsCacheDirty or SaveCacheExtras.
    ~TCachedGoodsService() override { Close(); }

    int GetPageSize() override { return PageSizeValue; }
    IGoodsListPtr ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total) override
    {
        ++ListCalls;
        LastQuery = query;
        LastPage = page;
        LastStates = states;
        LastRefresh = refresh;
        // Zeroed before Listing gets it by reference, so a listing that leaves it alone, or no
        // listing at all, reports 0.
        total = 0;
        return Listing ? Listing(total) : nullptr;
    }
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }

    int PageSizeValue = 50;
    bool Dirty = false;
    std::function<IGoodsListPtr(int &total)> Listing;
    // The two atomic counters can be read while another thread counts. ListCalls and the Last
    // fields are plain, so read them only when no other thread is inside ListGoods.
    std::atomic<int> ItemsMade{0};
    std::atomic<int> DirtyChecks{0};
    int ListCalls = 0;
    QString LastQuery;
    int LastPage = 0;
    TGoodsStates LastStates = 0;
    bool LastRefresh = false;
    TJson SavedExtras;
    TJson LoadedExtras;

protected:
    bool IsCacheDirty() override
    {
        ++DirtyChecks;
        return Dirty;
    }
    void SaveCacheExtras(TJson &root) override
    {
        if (!SavedExtras.IsNull())
            root.Set(QStringLiteral("categories"), SavedExtras);
    }
    void LoadCacheExtras(const TJson &root) override
    {
        // Without the key LoadedExtras keeps its former value, and SaveCacheExtras leaves the key
        // out when SavedExtras is null.
        if (const TJson *categories = root.Find(QStringLiteral("categories")))
            LoadedExtras = *categories;
    }
};
