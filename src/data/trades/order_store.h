// order_store.h — stores downloaded orders: each order is told new, changed or known, a new one joins its
// buyer's parcel group or takes a new group number, and the trade row, its lines and its attributes are
// written together. A page of orders is one transaction; each order in it is whole or absent.
#pragma once

#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
class IGoodsItem;
class TSearchIndexPage;

enum class TStoreOutcome { soInserted, soUpdated, soUnchanged, soFailed };

// What became of one order of a page, in page order.
struct TStoredOrder {
    QString Tid;
    TStoreOutcome Outcome = TStoreOutcome::soFailed;
    qint64 GroupNo = 0;
    bool Merged = false;  // joined an open parcel of its buyer
    int Lines = 0;        // lines written
    QString Error;        // of a failed order
    // Of an inserted order that reports its trace (a downloaded Taobao trade): the seller nick to report it
    // under once the page is committed; empty for every other.
    QString TraceSeller;
    // Of an inserted order: its shop, for the line that tells it was downloaded (after the commit).
    QString SellerNick;
    QString ShopKind;
};

// What the caller decides of the orders it hands over (the download console's import rules); a member
// left empty keeps the store's own choice.
struct TOrderStoreRules {
    // Adjusts the trade row written for an order (status text, origin, …).
    std::function<void(IOrderItem &order, TTradeRecord &row)> Trade;
    // False leaves the line out (its row and its attributes).
    std::function<bool(IOrderItem &order, IGoodsItem &line)> KeepLine;
    // Adjusts the row of a line that is kept.
    std::function<void(IOrderItem &order, IGoodsItem &line, TOrderLineRecord &row)> Line;
    // The SKU properties text of a line, in place of the store's own (SkuPropertiesOf).
    std::function<QString(IOrderItem &order, IGoodsItem &line)> SkuProperties;
    // False: the order takes a group of its own instead of joining its buyer's open parcel.
    std::function<bool(IOrderItem &order)> MayMerge;
    // The attributes of the lines kept are written too.
    bool LineAttrs = false;
    // Attribute rows of the order (type id, value) that the caller adds to the order's own: written with
    // them, inside the page, and spread to a parcel group as they are.
    std::function<void(IOrderItem &order, std::vector<std::pair<int, QString>> &attrs)> TradeAttrs;
    // Runs inside the page's transaction just before its commit; raising rolls the whole page back and goes
    // on to the caller (the download checks there that its client still leads).
    std::function<void(TDbConnection &connection)> BeforeCommit;
};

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
    // Every order handed over, in page order.
    std::vector<TStoredOrder> Orders;
    int Failed() const { return int(FailedTids.size()); }
};

class TOrderStore {
public:
    // connection nullptr: the data module's main connection. Keep the object for a whole download: its
    // statements stay prepared.
    explicit TOrderStore(TDbConnection *connection = nullptr);
    ~TOrderStore();

    // Stores one downloaded page of orders in one transaction. An order that fails is rolled back on its
    // own and reported; the others are kept. Raises EDatabaseError only when the page as a whole could not
    // be written (the database is gone or stays locked). Once the page is committed, the trace events of
    // its new Taobao trades are pushed (TTradeApi::SetTracePush), once per order whatever runs the page
    // took.
    TOrderStoreResult StorePage(const std::vector<IOrderItemPtr> &orders);

    // One order inside the caller's transaction; raises when it fails.
    TStoreOutcome StoreOrder(IOrderItem &order);

    // What a page's store read in one go before its orders (see the .cpp).
    struct TPageFacts;

    // What the insert writes for an order, and its lines with the group number.
    static TTradeRecord TradeRecordOf(IOrderItem &order);
    static std::vector<TOrderLineRecord> LinesOf(IOrderItem &order, qint64 groupNo,
                                                 const std::function<QString(IOrderItem &, IGoodsItem &)> &skuProperties = {});
    // A line's sales properties as the store writes them: the line's own property text, else that of its
    // first SKU (or the SKU's name when it has no properties).
    static QString SkuPropertiesOf(IGoodsItem &line);
    static TPrivacyValues DownloadedValuesOf(IOrderItem &order);

    // The rules every later store follows.
    void SetRules(TOrderStoreRules rules) { FRules = std::move(rules); }

    TTradeApi &Trades() { return FTrades; }
    TOrderApi &Lines() { return FLines; }

    static constexpr int MaxPageRuns = 3;

private:
    TDbConnection &Conn() const;
    TTradeRecord RuledTradeRecordOf(IOrderItem &order) const;
    std::vector<TOrderLineRecord> RuledLinesOf(IOrderItem &order, qint64 groupNo) const;
    TStoreOutcome StoreOrder(IOrderItem &order, TPageFacts *facts);
    void StoreLines(IOrderItem &order, qint64 groupNo, bool isInsert, const TPageFacts *facts);
    // True when it wrote attributes of another order than this one.
    bool StoreAttrs(IOrderItem &order);
    std::vector<std::pair<int, QString>> RuledTradeAttrsOf(IOrderItem &order) const;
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
    TOrderStoreRules FRules;
    // The order being stored, told its group and lines.
    TStoredOrder *FCurrent = nullptr;
    TTradeApi FTrades;
    TOrderApi FLines;
    std::unique_ptr<TAqApi> FAttrUpsert;
    std::map<int, std::unique_ptr<TAqApi>> FLinesKnown;  // by the number of order ids asked
    std::unique_ptr<TSearchIndexPage> FIndexPage;
};
