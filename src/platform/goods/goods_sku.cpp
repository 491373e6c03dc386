/*
 * Supplies the parts of the base SKU that are not plain accessors. Lookups climb from the SKU
 * through its list to the goods item and on to the shop, and end in nullptr at the first link that
 * is gone.
 */
#include "platform/goods/goods_sku.h"

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_sku_list.h"

TBaseGoodsSku::TBaseGoodsSku(const IGoodsSkuListPtr &owner) : FOwner(owner), FModifiedTime(TDateTime::Now())
{
}

TBaseGoodsSku::TBaseGoodsSku(const IGoodsSkuListPtr &owner, const QString &id) : FId(id), FOwner(owner)
{
}

IShopItemPtr TBaseGoodsSku::GetShop() const
{
    const IGoodsItemPtr item = GetGoodsItem();
    return item ? item->GetShop() : nullptr;
}

IGoodsSpecPtr TBaseGoodsSku::GetSpec()
{
    if (!FSpec)
        FSpec = std::make_shared<TBaseGoodsSpec>();
    return FSpec;
}

void TBaseGoodsSku::SetQuantity(quint32 value)
{
    if (value != FQuantity)
        FQuantity = value;
}

IGoodsItemPtr TBaseGoodsSku::GetGoodsItem() const
{
    // The list is held weakly, so lock() gives nullptr once the list has been destroyed.
    const IGoodsSkuListPtr owner = FOwner.lock();
    return owner ? owner->GetOwner() : nullptr;
}
