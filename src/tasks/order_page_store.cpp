/*
 * Hands a downloaded page to TOrderStore as a plain vector, adds the outcome to the running
 * totals, and for shops of the "Top" platform reports the newly inserted orders to the tracer.
 */
#include "tasks/order_page_store.h"

#include "platform/orders/order_list.h"
#include "platform/shops/shop_platform_service.h"
#include "tasks/taobao_all_tracer.h"

TOrderPageStore::TOrderPageStore(TDbConnection *connection) : FStore(connection)
{
}

int TOrderPageStore::StorePage(const IShopItemPtr &shop, const IOrderItemsPtr &orders)
{
    std::vector<IOrderItemPtr> page;
    // A null list counts as an empty page.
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
    FTotals.InsertedTids << r.InsertedTids;
    // A Taobao order new to the table has reached the order system and been checked.
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    if (platform && platform->GetCode() == QStringLiteral("Top")) {
        // Updated and unchanged orders send no events here, so downloading a period again does not
        // report an order that is already in the table.
        for (const QString &tid : r.InsertedTids) {
            TTaobaoAllTracer::Push(shop->GetPlatformAccount(), tid, TTaobaoQimenEventState::qesTransfer);
            TTaobaoAllTracer::Push(shop->GetPlatformAccount(), tid, TTaobaoQimenEventState::qesCheck);
        }
    }
    return r.Inserted;
}
