// item_and_sku_api.h — operations that touch the item and the SKU table at once: an order line copied into
// the seller's catalogue ("同步至库存"), its item found by outer id or title, its SKU by the two outer ids.
#pragma once

#include "data/table_api.h"

#include <QString>

class TItemAndSkuApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemAndSkuApi(TDbConnection *connection = nullptr);

    // {"MyItemDo":…,"MyItemSkuDo":…}, each "InsertTrue" or "UpdateTrue". An empty outer id takes the
    // marketplace item id, an empty SKU outer id the SKU id (when there is one). A known item gets only
    // the short title, a known SKU only the last selling price and its short title; the stock is never
    // touched. price: a decimal text. shopKind is not used.
    QString InsertOrUpdateItemAndSku(const QString &shopKind, const QString &sellerNick, const QString &numIid,
                                     const QString &skuId, const QString &title, const QString &shortTitle,
                                     const QString &propertiesName, const QString &outerIid, const QString &outerSid,
                                     const QString &price, const QString &barCode, const QString &skuShortTitle);
};
