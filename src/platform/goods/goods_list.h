// goods_list.h — a list of goods items: an order's lines, a refund's goods, a page of a shop's goods.
#pragma once

#include "platform/goods/goods_item.h"

#include <vector>

class IGoodsList : public virtual IShopChild {
public:
    VELMORA_INTERFACE_ID(IGoodsList, "{1C9E7B38-4A6F-4D25-B8C1-3F0A5D2E9B08}")

    // A new item of the adapter's class, appended.
    virtual IGoodsItemPtr Add() = 0;
    // Appends; a base goods item learns that this list holds it.
    virtual int Add(const IGoodsItemPtr &item) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    // Drops the first entry that is that very item; its owner link stays.
    virtual void Remove(const IGoodsItemPtr &item) = 0;
    // The first item whose id (or name) equals the text exactly; nullptr when none.
    virtual IGoodsItemPtr ItemById(const QString &id) const = 0;
    virtual IGoodsItemPtr ItemByName(const QString &name) const = 0;
    virtual int GetCount() const = 0;
    // std::out_of_range outside 0..Count-1.
    virtual IGoodsItemPtr GetItems(int index) const = 0;
};

class TBaseGoodsList : public TExtendableObject, public virtual IGoodsList {
public:
    // The shop is not kept alive by the list.
    explicit TBaseGoodsList(const IShopItemPtr &shop);
    ~TBaseGoodsList() override = default;

    IShopItemPtr GetShop() const override { return FShop.lock(); }
    void SetShop(const IShopItemPtr &value) { FShop = value; }
    IGoodsItemPtr Add() override;
    int Add(const IGoodsItemPtr &item) override;
    void Clear() override { FItems.clear(); }
    void Delete(int index) override;
    void Remove(const IGoodsItemPtr &item) override;
    IGoodsItemPtr ItemById(const QString &id) const override;
    IGoodsItemPtr ItemByName(const QString &name) const override;
    int GetCount() const override { return int(FItems.size()); }
    IGoodsItemPtr GetItems(int index) const override;

protected:
    // The shop's goods service makes the item; a base goods item of the shop when it has none.
    virtual IGoodsItemPtr CreateGoodsItem();

private:
    std::vector<IGoodsItemPtr> FItems;
    std::weak_ptr<IShopItem> FShop;
};
