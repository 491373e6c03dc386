/*
 * Casts list entries to promotions by runtime type, so a null or foreign entry raises instead of
 * returning null.
 */
#include "platform/orders/promotion_item.h"

#include <typeinfo>

TBasePromotionItem::TBasePromotionItem(const IOrderItemPtr &order) : TBaseShopIdent(QString(), QString()), FOrder(order)
{
}

IPromotionItemPtr TBasePromotions::GetPromotionItems(int index) const
{
    auto item = std::dynamic_pointer_cast<IPromotionItem>(GetItems(index));
    if (!item)
        throw std::bad_cast();
    return item;
}
