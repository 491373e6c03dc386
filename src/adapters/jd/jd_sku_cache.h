// jd_sku_cache.h — the goods title and the sale attributes of a JD order line apart: JD sends both in one
// text ("skuName"), which it may cut short. They are matched against the local history of JD SKUs, table
// jd_sku_caches (one row per goods, SKU, title and modification), and, where that does not settle a line,
// against the shop's goods cache, whose SKUs are written into the table for the next orders.
#pragma once

#include "runtime/date_time.h"

#include <QString>

#include <memory>

class IDBProvider;
class TDatabaseProviders;
class TJdGoodsItem;
class TJdGoodsSku;
class TJdOrderItem;

// One row of jd_sku_caches.
struct TJdSkuCache {
    QString GoodsName;
    QString SaleAttrs;
    QString BarCode;
    QString Image;
    QString Spec;
    TDateTime Modified;
    TDateTime Cached;
};

class TJdSkuCacheTable {
public:
    // Line names this long or longer may be cut by JD.
    static constexpr int CutNameLength = 50;

    // db: the database workers unless given.
    explicit TJdSkuCacheTable(IDBProvider *db = nullptr) : FDb(db) {}

    // Every line of the order.
    void ResolveSkuAttrs(TJdOrderItem &order);
    // Reads the rows of the line's ware and applies one per SKU. True when the line is settled: a row of
    // the order's time applied, or (forced) the oldest fitting row.
    bool MatchCachedSkus(TJdOrderItem &order, TJdGoodsItem &line, bool force);
    // Splits the line name by the row; false when it could not.
    bool ApplySkuCache(TJdOrderItem &order, TJdGoodsItem &line, TJdGoodsSku &sku, const TJdSkuCache &row, bool detect);
    // Writes the row of a SKU of the goods cache: its cached time when the row is there, else the row.
    void SaveSkuCache(TJdGoodsSku &sku);
    // Colour, size, then the SKU's other attribute values, blanks between.
    static QString SpecSaleAttrs(TJdGoodsSku &sku);

private:
    IDBProvider &Db();

    IDBProvider *FDb;
    std::shared_ptr<TDatabaseProviders> FPool;
};
