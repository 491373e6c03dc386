/*
 * Holds order summaries by position and looks them up by id. Both indexed accessors check the
 * index against the current count before touching the vector.
 */
#include "platform/orders/order_summary_items.h"

#include "platform/model/shop_exception.h"

#include <algorithm>

bool TOrderSummaryItems::Find(const QString &orderId, TOrderSummaryItem &item) const
{
    for (const TOrderSummaryItem &entry : FItems) {
        if (entry.Id == orderId) {
            item = entry;
            return true;
        }
    }
    return false;
}

TOrderSummaryItem TOrderSummaryItems::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TOrderSummaryItems::SetItems(int index, const TOrderSummaryItem &value)
{
    CheckListIndex(index, GetCount());
    FItems[index] = value;
    // Set after the copy, because the assignment brings along whatever index the value carried.
    FItems[index].ItemIndex = index;
}

QString TOrderSummaryItems::CatIds(int offset, int count) const
{
    QStringList ids;
    // With 5 entries, offset 1 and count 3 give the ids of entries 1 and 2.
    const int end = std::min(count, GetCount());
    for (int i = std::max(offset, 0); i < end; ++i)
        if (!FItems[i].Id.isEmpty())
            ids.append(FItems[i].Id);
    return ids.join(u',');
}

int TOrderSummaryItems::Compare(const TOrderSummaryItem &a, const TOrderSummaryItem &b)
{
    return a.Id.compare(b.Id, Qt::CaseInsensitive);
}
