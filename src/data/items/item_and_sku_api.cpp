// item_and_sku_api.cpp — an order line into the catalogue.
#include "data/items/item_and_sku_api.h"

#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"
#include "runtime/json.h"

TItemAndSkuApi::TItemAndSkuApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item, connection) {}

QString TItemAndSkuApi::InsertOrUpdateItemAndSku(const QString &, const QString &sellerNick, const QString &numIid,
                                                 const QString &skuId, const QString &title, const QString &shortTitle,
                                                 const QString &propertiesName, const QString &outerIid,
                                                 const QString &outerSid, const QString &price, const QString &barCode,
                                                 const QString &skuShortTitle)
{
    const QString iid = outerIid.isEmpty() ? numIid : outerIid;
    const QString sid = outerSid.isEmpty() && !skuId.isEmpty() ? skuId : outerSid;
    const Currency lastOut = TItemSkuApi::Number(price.isEmpty() ? QStringLiteral("0") : price);
    TDbConnection &db = Conn();
    TItemApi items(&db);
    TJson result = TJson::Object();
    // Both tables or neither.
    TDbTransaction transaction(db);
    TAqApi q(db);
    if (q.SetSql(QStringLiteral("UPDATE top_item SET top_short_title = :short WHERE top_outer_iid = :iid"))
                .Bind(":short", shortTitle)
                .Bind(":iid", iid)
                .ExecSql() > 0
        || q.SetSql(QStringLiteral("UPDATE top_item SET top_short_title = :short WHERE top_title = :title"))
                   .Bind(":short", shortTitle)
                   .Bind(":title", title)
                   .ExecSql() > 0) {
        result.Set(QStringLiteral("MyItemDo"), TJson(QStringLiteral("UpdateTrue")));
    } else {
        TItemRecord item;
        item.Title = title;
        item.ShortTitle = shortTitle;
        item.SellerNick = sellerNick;
        item.OuterIid = iid;
        item.NumIid = numIid;
        items.Insert(QStringLiteral("0"), item);
        result.Set(QStringLiteral("MyItemDo"), TJson(QStringLiteral("InsertTrue")));
    }
    if (q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_last_outprice = :price,top_sku_short_title = :short"
                                " WHERE top_outer_iid = :iid AND top_outer_sid = :sid"))
            .Bind(":price", lastOut)
            .Bind(":short", skuShortTitle)
            .Bind(":iid", iid)
            .Bind(":sid", sid)
            .ExecSql() > 0) {
        result.Set(QStringLiteral("MyItemSkuDo"), TJson(QStringLiteral("UpdateTrue")));
    } else {
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = sid;
        sku.PropertiesName = propertiesName;
        sku.BarCode = barCode;
        sku.SkuShortTitle = skuShortTitle;
        sku.LastOutPrice = lastOut.ToString();
        for (QString *zero : {&sku.WarningValue, &sku.RealNum, &sku.LastInPrice, &sku.AvgInPrice, &sku.AvgOutPrice,
                              &sku.ItemWeight, &sku.ItemSize})
            *zero = QStringLiteral("0");
        TItemSkuApi(&db).Insert(sku);
        result.Set(QStringLiteral("MyItemSkuDo"), TJson(QStringLiteral("InsertTrue")));
    }
    transaction.Commit();
    return result.ToString();
}
