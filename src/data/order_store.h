// order_store.h — stores downloaded orders: each order is told new, changed or known, a new one joins its
// buyer's parcel group or takes a new group number, and the trade row, its lines and its attributes are
// written together. A page of orders is one transaction; each order in it is whole or absent.
#pragma once

#include "data/order_api.h"
#include "data/trade_api.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;

enum class TStoreOutcome { soInserted, soUpdated, soUnchanged, soFailed };

struct TOrderStoreResult {
    int Inserted = 0;
    int Updated = 0;
    int Unchanged = 0;
    // Orders left out of the page (nothing of them written); the next download tries them again.
    QStringList FailedTids;
    QStringList Errors;
    // Orders inserted or updated, for "Orders.Downloaded" / "Orders.Changed".
    QStringList ChangedTids;
    // Of them the ones new to the table.
    QStringList InsertedTids;
    int Failed() const { return int(FailedTids.size()); }
};

class TOrderStore {
public:
    // connection nullptr: the data module's main connection. Keep the object for a whole download: its
    // statements stay prepared.
    explicit TOrderStore(TDbConnection *connection = nullptr);

    // Stores one downloaded page of orders in one transaction. An order that fails is rolled back on its
    // own and reported; the others are kept. Raises EDatabaseError only when the page as a whole could not
    // be written (the database is gone or stays locked).
    TOrderStoreResult StorePage(const std::vector<IOrderItemPtr> &orders);

    // One order inside the caller's transaction; raises when it fails.
    TStoreOutcome StoreOrder(IOrderItem &order);

    // What a page's store read in one go before its orders (see the .cpp).
    struct TPageFacts;

    // What the insert writes for an order, and its lines with the group number.
    static TTradeRecord TradeRecordOf(IOrderItem &order);
    static std::vector<TOrderLineRecord> LinesOf(IOrderItem &order, qint64 groupNo);
    static TPrivacyValues DownloadedValuesOf(IOrderItem &order);

    TTradeApi &Trades() { return FTrades; }
    TOrderApi &Lines() { return FLines; }

    static constexpr int MaxPageRuns = 3;

private:
    TDbConnection &Conn() const;
    TStoreOutcome StoreOrder(IOrderItem &order, TPageFacts *facts);
    void StoreLines(IOrderItem &order, qint64 groupNo, bool isInsert, const TPageFacts *facts);
    void StoreAttrs(IOrderItem &order);
    void UpdateStored(IOrderItem &order, const TTradeRecord &row, TPageFacts *facts);
    // The merge test answered from what the page wrote itself, when no stored row can take part;
    // nothing when the database has to answer.
    std::optional<TTradeMergeInfo> MergeInPage(IOrderItem &order, const TTradeRecord &row, const QString &hash,
                                               bool &ownAttrs, TPageFacts &facts);
    void Flush(TPageFacts *facts);
    void ReadPageFacts(const std::vector<IOrderItemPtr> &orders, TPageFacts &facts);
    QStringList TidsWithLines(const QStringList &tids);
    TOrderStoreResult StorePageOnce(const std::vector<IOrderItemPtr> &orders, bool guarded);

    TDbConnection *FConnection;
    TTradeApi FTrades;
    TOrderApi FLines;
    std::unique_ptr<TAqApi> FAttrUpsert;
    std::map<int, std::unique_ptr<TAqApi>> FLinesKnown;  // by the number of order ids asked
};
