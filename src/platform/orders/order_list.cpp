/*
 * Keeps a shop's orders in a vector and looks them up by serial number. Sort and Find share one
 * case-blind comparison, so Find's halving search works only while the list is in that order. Both
 * Add overloads append without regard to it: call Sort before Find, or Insert each new order at
 * the index a failed Find gives.
 */
#include "platform/orders/order_list.h"

#include "platform/model/shop_exception.h"

#include <algorithm>

namespace {

int CompareSerialNo(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

TBaseOrderList::TBaseOrderList(const IShopItemPtr &shop) : FShop(shop)
{
}

IOrderItemPtr TBaseOrderList::Add()
{
    IOrderItemPtr order = CreateOrder();
    FItems.push_back(order);
    return order;
}

int TBaseOrderList::Add(const IOrderItemPtr &item)
{
    FItems.push_back(item);
    return GetCount() - 1;
}

void TBaseOrderList::Delete(int index)
{
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

void TBaseOrderList::Remove(const IOrderItemPtr &item)
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it != FItems.end())
        FItems.erase(it);
}

void TBaseOrderList::Sort()
{
    std::sort(FItems.begin(), FItems.end(), [](const IOrderItemPtr &a, const IOrderItemPtr &b) {
        return CompareSerialNo(a->GetSerialNo(), b->GetSerialNo()) < 0;
    });
}

IOrderItemPtr TBaseOrderList::Find(const QString &serialNo, int &index) const
{
    int low = 0;
    int high = GetCount() - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = CompareSerialNo(FItems[middle]->GetSerialNo(), serialNo);
        if (c == 0) {
            index = middle;
            return FItems[middle];
        }
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // With A, C, E and a search for d, low goes from 0 to 2, then high drops to 1, leaving index
    // 2, between C and E. An empty list gives 0.
    index = low;
    return nullptr;
}

void TBaseOrderList::Insert(int index, const IOrderItemPtr &item)
{
    // An index equal to the count is allowed and appends; CheckListIndex alone would reject it.
    if (index < 0 || index > GetCount())
        CheckListIndex(index, GetCount());
    FItems.insert(FItems.begin() + index, item);
}

IOrderItemPtr TBaseOrderList::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}
