/*
 * Appends price tiers in the order given, without sorting or merging them, and returns them by
 * checked index.
 */
#include "platform/goods/price_range.h"

#include "platform/model/shop_exception.h"

int TBasePriceRanges::Add(int minQuantity, Currency price)
{
    FItems.push_back(std::make_shared<TBasePriceRange>(minQuantity, price));
    return GetCount() - 1;
}

IPriceRangePtr TBasePriceRanges::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}
