/*
 * Keeps the SKUs of one goods item in the order they were added and makes new ones through a
 * factory given at construction. Both lookups scan from the front, so among duplicates the
 * earliest one is found.
 */
#include "platform/goods/goods_sku_list.h"

#include "platform/model/shop_exception.h"

TBaseGoodsSkuList::TBaseGoodsSkuList(const IGoodsItemPtr &owner, TSkuClass skuClass)
    : FOwner(owner), FSkuClass(std::move(skuClass))
{
}

IGoodsSkuPtr TBaseGoodsSkuList::CreateSku()
{
    const auto self = SharedAs<IGoodsSkuList>(*this);
    return FSkuClass ? FSkuClass(self) : std::make_shared<TBaseGoodsSku>(self);
}

IGoodsSkuPtr TBaseGoodsSkuList::Add()
{
    IGoodsSkuPtr sku = CreateSku();
    FItems.push_back(sku);
    return sku;
}

int TBaseGoodsSkuList::Add(const IGoodsSkuPtr &item)
{
    // The SKU's owner is not changed here, and the pointer must not be null because the lookups
    // dereference the entries.
    FItems.push_back(item);
    return GetCount() - 1;
}

void TBaseGoodsSkuList::Delete(int index)
{
    // Must come before the iterator arithmetic, which has no check of its own.
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

IGoodsSkuPtr TBaseGoodsSkuList::ById(const QString &id) const
{
    for (const IGoodsSkuPtr &sku : FItems)
        if (sku->GetId() == id)
            return sku;
    return nullptr;
}

IGoodsSkuPtr TBaseGoodsSkuList::ByOuterId(const QString &outerId) const
{
    for (const IGoodsSkuPtr &sku : FItems)
        if (sku->GetOuterId() == outerId)
            return sku;
    return nullptr;
}

IGoodsSkuPtr TBaseGoodsSkuList::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}
