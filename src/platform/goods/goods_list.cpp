/*
 * Keeps goods items in the order they were added and links them back to the list. New items come
 * from the shop's goods service where there is one, and both ways of adding end in the same
 * append. Lookups scan from the front, so the earliest of several matches wins.
 */
#include "platform/goods/goods_list.h"

#include "platform/goods/goods_service.h"
#include "platform/model/shop_exception.h"

TBaseGoodsList::TBaseGoodsList(const IShopItemPtr &shop) : FShop(shop)
{
}

IGoodsItemPtr TBaseGoodsList::CreateGoodsItem()
{
    const IShopItemPtr shop = GetShop();
    if (const IGoodsServicePtr goods = shop ? shop->GetGoodsService() : nullptr)
        return goods->CreateGoodsItem();
    // Also reached when the shop is already gone; the item then has no shop.
    return std::make_shared<TBaseGoodsItem>(shop, QString());
}

IGoodsItemPtr TBaseGoodsList::Add()
{
    IGoodsItemPtr item = CreateGoodsItem();
    Add(item);
    return item;
}

int TBaseGoodsList::Add(const IGoodsItemPtr &item)
{
    // An order has a few lines: room for them at once rather than growing one by one.
    if (FItems.empty())
        FItems.reserve(4);
    FItems.push_back(item);
    // Other implementations of the interface are listed without a back link.
    if (auto *goods = dynamic_cast<TBaseGoodsItem *>(item.get()))
        goods->SetOwner(SharedAs<IGoodsList>(*this));
    return GetCount() - 1;
}

void TBaseGoodsList::Delete(int index)
{
    // Must come first, since erasing outside the vector is undefined.
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

void TBaseGoodsList::Remove(const IGoodsItemPtr &item)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (it->get() == item.get()) {
            FItems.erase(it);
            // The erase invalidated the iterator, so the loop cannot go on.
            return;
        }
    }
}

IGoodsItemPtr TBaseGoodsList::ItemById(const QString &id) const
{
    for (const IGoodsItemPtr &item : FItems)
        if (item->GetId() == id)
            return item;
    return nullptr;
}

IGoodsItemPtr TBaseGoodsList::ItemByName(const QString &name) const
{
    for (const IGoodsItemPtr &item : FItems)
        if (item->GetName() == name)
            return item;
    return nullptr;
}

IGoodsItemPtr TBaseGoodsList::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}
