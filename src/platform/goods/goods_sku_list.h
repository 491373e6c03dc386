// goods_sku_list.h — the SKUs of one goods item, made in the adapter's SKU class.
#pragma once

#include "platform/goods/goods_sku.h"

#include <functional>
#include <vector>

class IGoodsSkuList : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGoodsSkuList, "{5E7A9C30-1D4B-4F86-B2E9-8A6C3F0D1B64}")

    // A new SKU of the list's class, appended.
    virtual IGoodsSkuPtr Add() = 0;
    virtual int Add(const IGoodsSkuPtr &item) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // The first SKU whose id (or outer id) equals the text exactly; nullptr when none.
    virtual IGoodsSkuPtr ById(const QString &id) const = 0;
    virtual IGoodsSkuPtr ByOuterId(const QString &outerId) const = 0;
    virtual int GetCount() const = 0;
    // std::out_of_range outside 0..Count-1.
    virtual IGoodsSkuPtr GetItems(int index) const = 0;
    // The goods item; not kept alive by its list.
    virtual IGoodsItemPtr GetOwner() const = 0;
};

class TBaseGoodsSkuList : public TExtendableObject, public virtual IGoodsSkuList {
public:
    // Makes one new SKU for the list; empty means a TBaseGoodsSku.
    using TSkuClass = std::function<IGoodsSkuPtr(const IGoodsSkuListPtr &owner)>;

    explicit TBaseGoodsSkuList(const IGoodsItemPtr &owner, TSkuClass skuClass = {});
    ~TBaseGoodsSkuList() override = default;

    IGoodsSkuPtr Add() override;
    int Add(const IGoodsSkuPtr &item) override;
    void Delete(int index) override;
    void Clear() override { FItems.clear(); }
    IGoodsSkuPtr ById(const QString &id) const override;
    IGoodsSkuPtr ByOuterId(const QString &outerId) const override;
    int GetCount() const override { return int(FItems.size()); }
    IGoodsSkuPtr GetItems(int index) const override;
    IGoodsItemPtr GetOwner() const override { return FOwner.lock(); }

protected:
    virtual IGoodsSkuPtr CreateSku();

private:
    std::vector<IGoodsSkuPtr> FItems;
    std::weak_ptr<IGoodsItem> FOwner;
    TSkuClass FSkuClass;
};
