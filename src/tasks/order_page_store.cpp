#include "tasks/order_page_store.h"

#include "platform/orders/order_list.h"

TOrderPageStore::TOrderPageStore(TDbConnection *connection) : FStore(connection)
{
}

int TOrderPageStore::StorePage(const IShopItemPtr &, const IOrderItemsPtr &orders)
{
    std::vector<IOrderItemPtr> page;
    const int count = orders ? orders->GetCount() : 0;
    page.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        page.push_back(orders->GetItems(i));
    const TOrderStoreResult r = FStore.StorePage(page);
    FTotals.Inserted += r.Inserted;
    FTotals.Updated += r.Updated;
    FTotals.Unchanged += r.Unchanged;
    FTotals.FailedTids << r.FailedTids;
    FTotals.Errors << r.Errors;
    FTotals.ChangedTids << r.ChangedTids;
    return r.Inserted;
}
