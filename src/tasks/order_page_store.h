// order_page_store.h — the order download's page store over the order tables: each downloaded page goes
// through TOrderStore (change test, merge test, trade row, lines, attributes; one transaction per page)
// and the download counts what it inserted. One object for a whole download keeps the statements prepared.
#pragma once

#include "data/trades/order_store.h"
#include "tasks/order_download.h"

class TOrderPageStore : public IOrderPageStore {
public:
    // connection nullptr: the data module's main connection.
    explicit TOrderPageStore(TDbConnection *connection = nullptr);

    // Returns how many orders of the page were new. Orders that failed are left out and logged by the
    // store; the next download stores them again.
    int StorePage(const IShopItemPtr &shop, const IOrderItemsPtr &orders) override;

    // Everything stored through this object so far.
    const TOrderStoreResult &Totals() const { return FTotals; }
    TOrderStore &Store() { return FStore; }

private:
    TOrderStore FStore;
    TOrderStoreResult FTotals;
};
