// item_and_sku_api.cpp — deletes, renames, batch setters, SKU selection and an order line into the catalogue.
#include "data/items/item_and_sku_api.h"

#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"

namespace {

// The flag and the lock are written together, so that a held row has both its flag and its owner.
// An empty top_lock_uid is the mark of a free row, which the conditions below test for. TakeSet
// names :xuan_uid, so a statement using it needs BindXuanTrue.
const QString TakeSet = QStringLiteral("top_xuanzhong = 1,top_lock_uid = :xuan_uid");
const QString FreeSet = QStringLiteral("top_xuanzhong = 0,top_lock_uid = ''");

// A SKU of the item that someone other than the user holds.
const QString OtherHeldSku = QStringLiteral(
    "EXISTS (SELECT 1 FROM top_item_sku s WHERE s.top_outer_iid = top_item.top_outer_iid AND s.top_lock_uid <> '' "
    "AND s.top_lock_uid <> :xuan_uid)");

// The conversion reports through valid, so "12.5", an empty text or a number beyond 64 bits counts
// as invalid, while blanks around the digits are accepted. value holds the result only when the
// check has passed.
qint64 ItemAndSkuWholeNumber(const QString &text)
{
    qint64 value = 0;
    ValidateValue(QStringLiteral("整数"), text, [&](const QString &v, bool &valid) { value = v.trimmed().toLongLong(&valid); });
    return value;
}

} // namespace

TItemAndSkuApi::TItemAndSkuApi(TDbConnection *connection) : TMyTableXuanZhongApi(TTableNameEnum::top_item, connection) {}

// Picks SKUs by the lock on their item, not by the lock on the SKU row itself. The statement using
// it must bind :xuan_uid.
QString TItemAndSkuApi::HeldItemsCondition()
{
    return QStringLiteral("top_outer_iid IN (SELECT top_outer_iid FROM top_item WHERE top_lock_uid = :xuan_uid)");
}

void TItemAndSkuApi::DeleteItemAndSkuByOuterIid(const QString &outerIid)
{
    TDbConnection &db = Conn();
    // One transaction, because the outer id is the only link between the tables here: a failure
    // between the two deletes would leave SKUs without an item.
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("DELETE FROM top_item WHERE top_outer_iid = :iid")).Bind(":iid", outerIid).ExecSql();
        q.SetSql(QStringLiteral("DELETE FROM top_item_sku WHERE top_outer_iid = :iid")).Bind(":iid", outerIid).ExecSql();
    });
}

int TItemAndSkuApi::DeleteItemAndSkuByXuanTrue()
{
    // With an empty user id, the lock test would match every free row, and this would delete items
    // nobody selected.
    if (UserId().isEmpty())
        return 0;
    TDbConnection &db = Conn();
    int kept = 0;
    TDbTransaction::Run(db, [&] {
        // The SKUs first, never one another user holds; an item loses its row only when none of its SKUs
        // is held by anybody else at that moment, so a SKU taken meanwhile keeps its item.
        TAqApi q(db);
        // The SKUs are found through the items the user holds, so they must go while those items
        // still exist. With items A and B held and one SKU of B held by another user, this removes
        // the SKUs of A, the next statement removes A, and B stays with all its SKUs.
        q.SetSql(QStringLiteral("DELETE FROM top_item_sku WHERE (top_lock_uid = '' OR top_lock_uid = :xuan_uid) AND "
                                "top_outer_iid IN (SELECT top_outer_iid FROM top_item WHERE top_lock_uid = :xuan_uid AND NOT ")
                 + OtherHeldSku + u')');
        BindXuanTrue(q);
        q.ExecSql();
        q.SetSql(QStringLiteral("DELETE FROM top_item WHERE top_lock_uid = :xuan_uid AND NOT ") + OtherHeldSku);
        BindXuanTrue(q);
        q.ExecSql();
        // Items still held after the delete are the ones kept because of another user's SKU; for A
        // and B above the count is 1.
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_lock_uid = :xuan_uid"));
        BindXuanTrue(q);
        q.Open();
        kept = q.Data().Field(0).AsInteger();
    });
    return kept;
}

void TItemAndSkuApi::DeleteAllItemsAndSkus()
{
    TDbConnection &db = Conn();
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("DELETE FROM top_item_sku")).ExecSql();
        q.SetSql(QStringLiteral("DELETE FROM top_item")).ExecSql();
    });
}

void TItemAndSkuApi::MarkItemAndSkuOuterIidByOldOuterIid(const QString &oldOuterIid, const QString &newOuterIid)
{
    TDbConnection &db = Conn();
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        // The same rename runs on both tables, since a SKU finds its item by this id. The table
        // name is put into the text because a placeholder can stand only for a value.
        for (const char *table : {"top_item", "top_item_sku"})
            q.SetSql(QStringLiteral("UPDATE %1 SET top_outer_iid = :new WHERE top_outer_iid = :old").arg(QLatin1String(table)))
                .Bind(":new", newOuterIid)
                .Bind(":old", oldOuterIid)
                .ExecSql();
    });
}

QString TItemAndSkuApi::ColumnName(TSkuColumn column)
{
    // A new column needs a case here and a look at the switch in MarkSkuColumnByXuanTrue, where a
    // column not listed is parsed as a decimal number.
    switch (column) {
    case TSkuColumn::SupplyCompany: return QStringLiteral("top_supply_company");
    case TSkuColumn::LocationCode: return QStringLiteral("top_location_code");
    case TSkuColumn::WarningValue: return QStringLiteral("top_warning_value");
    case TSkuColumn::ItemHouse: return QStringLiteral("top_item_house");
    case TSkuColumn::RealNum: return QStringLiteral("top_real_num");
    case TSkuColumn::LastInPrice: return QStringLiteral("top_last_inprice");
    case TSkuColumn::AvgInPrice: return QStringLiteral("top_avg_inprice");
    case TSkuColumn::LastOutPrice: return QStringLiteral("top_last_outprice");
    case TSkuColumn::AvgOutPrice: return QStringLiteral("top_avg_outprice");
    case TSkuColumn::ItemWeight: return QStringLiteral("top_item_weight");
    case TSkuColumn::ItemSize: return QStringLiteral("top_item_size");
    }
    return QString();
}

// The value is checked and converted before the statement is built, so a bad number stops the call
// with no row written. The column name comes from the enum and the value is bound, so typed text
// never becomes part of the SQL.
int TItemAndSkuApi::MarkSkuColumnByXuanTrue(TSkuColumn column, const QString &value)
{
    if (UserId().isEmpty())
        return 0;
    // SQLite keeps a text it cannot convert as it stands: a number is checked here, for both databases.
    QVariant bound;
    switch (column) {
    case TSkuColumn::SupplyCompany:
    case TSkuColumn::LocationCode:
    case TSkuColumn::ItemHouse:
        bound = value;
        break;
    case TSkuColumn::WarningValue:
    case TSkuColumn::RealNum:
        bound = ItemAndSkuWholeNumber(value);
        break;
    default:
        // Prices, weight and size share the decimal path: parsed as Currency, then turned into the
        // form the database stores.
        bound = TSqlDialect::CurrencyToDb(TItemSkuApi::Number(value.trimmed()));
        break;
    }
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET %1 = :value WHERE ").arg(ColumnName(column)) + HeldItemsCondition());
    // Text goes through the string overload of Bind, numbers through the variant one, so that a
    // number is not sent as text.
    if (bound.typeId() == QMetaType::QString)
        q.Bind(":value", bound.toString());
    else
        q.Bind(":value", bound);
    BindXuanTrue(q);
    return q.ExecSql();
}

int TItemAndSkuApi::ClearRealNumByXuanTrue()
{
    if (UserId().isEmpty())
        return 0;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_real_num = 0 WHERE ") + HeldItemsCondition());
    BindXuanTrue(q);
    return q.ExecSql();
}

// The shared path of the SKU selection methods. set and condition are put into the statement as
// they are, so they must be fixed text with their values in params. Each caller names :xuan_uid in
// at least one of the two, and it is bound here. The result is the number of rows changed, 0
// without a user.
int TItemAndSkuApi::SkuSelection(const QString &set, const QString &condition, const TDbParams &params)
{
    if (UserId().isEmpty())
        return 0;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET ") + set + QStringLiteral(" WHERE ") + condition);
    q.Bind(params);
    BindXuanTrue(q);
    return q.ExecSql();
}

// Takes only free rows, so the result counts the newly taken ones: of five SKUs with two already
// the user's and one held by another, it returns 2. The operations that take rows call
// AwaitReleases first; those that only release do not.
int TItemAndSkuApi::SelectSku(const QString &outerIid)
{
    AwaitReleases();
    return SkuSelection(TakeSet, QStringLiteral("top_outer_iid = :iid AND top_lock_uid = ''"), {{QStringLiteral(":iid"), outerIid}});
}

int TItemAndSkuApi::SelectSku(qint64 skuId)
{
    AwaitReleases();
    return SkuSelection(TakeSet, QStringLiteral("top_item_sku_id = :id AND top_lock_uid = ''"), {{QStringLiteral(":id"), skuId}});
}

// The lock test leaves rows of other users alone; they simply do not count in the result.
int TItemAndSkuApi::DeselectSku(const QString &outerIid)
{
    return SkuSelection(FreeSet, QStringLiteral("top_outer_iid = :iid AND top_lock_uid = :xuan_uid"), {{QStringLiteral(":iid"), outerIid}});
}

int TItemAndSkuApi::DeselectSku(qint64 skuId)
{
    return SkuSelection(FreeSet, QStringLiteral("top_item_sku_id = :id AND top_lock_uid = :xuan_uid"), {{QStringLiteral(":id"), skuId}});
}

int TItemAndSkuApi::SelectAll()
{
    AwaitReleases();
    return SkuSelection(TakeSet, QStringLiteral("top_lock_uid = ''"), {});
}

int TItemAndSkuApi::DeselectAll()
{
    return SkuSelection(FreeSet, QStringLiteral("top_lock_uid = :xuan_uid"), {});
}

int TItemAndSkuApi::InvertSelections()
{
    AwaitReleases();
    // Each CASE tests only its own column, so the order of the two assignments does not matter. A
    // free row gets the user's id and flag 1, a row of the user's gets an empty id and flag 0. The
    // condition shuts out rows of other users, which the ELSE branch would otherwise release.
    return SkuSelection(QStringLiteral("top_lock_uid = CASE WHEN top_lock_uid = '' THEN :xuan_uid ELSE '' END,"
                                       "top_xuanzhong = CASE WHEN top_xuanzhong = 0 THEN 1 ELSE 0 END"),
                        QStringLiteral("(top_lock_uid = '' OR top_lock_uid = :xuan_uid)"), {});
}

// Asks for one row at most, since only its existence matters. Both the lock and the flag must be
// set.
bool TItemAndSkuApi::HasSelection()
{
    if (UserId().isEmpty())
        return false;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_item_sku_id FROM top_item_sku WHERE top_lock_uid = :xuan_uid AND top_xuanzhong = 1")
             + q.Dialect().Limit(1));
    BindXuanTrue(q);
    q.Open();
    return !q.Eof();
}

int TItemAndSkuApi::SelectShownItems(const QString &gridSql, const TDbParams &gridParams)
{
    if (UserId().isEmpty() || gridSql.trimmed().isEmpty())
        return 0;
    AwaitReleases();
    TDbConnection &db = Conn();
    int taken = 0;
    // The grid's statement becomes a derived table, so its own filters, ordering and row limit
    // stay inside it; it must return top_item_id. arg() does not scan the inserted text again, so
    // a "%1" within a LIKE pattern survives, as long as no further arg() is applied to the result.
    const QString shown = QStringLiteral("top_item_id IN (SELECT top_item_id FROM (%1) AS shown)").arg(gridSql);
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("UPDATE top_item SET ") + TakeSet + QStringLiteral(" WHERE top_lock_uid = '' AND ") + shown);
        q.Bind(gridParams);
        BindXuanTrue(q);
        taken = q.ExecSql();
        // The items must be taken first, because this statement finds the SKUs through items the
        // user holds by now. Items held before the call count here too, so their free SKUs are
        // taken as well. The grid's parameters are bound again because its statement is part of
        // this text too.
        q.SetSql(QStringLiteral("UPDATE top_item_sku SET ") + TakeSet + QStringLiteral(" WHERE top_lock_uid = '' AND top_outer_iid IN "
                                                                                      "(SELECT top_outer_iid FROM top_item WHERE "
                                                                                      "top_lock_uid = :xuan_uid AND ")
                 + shown + u')');
        q.Bind(gridParams);
        BindXuanTrue(q);
        q.ExecSql();
    });
    return taken;
}

// The item row decides: its SKUs follow only when the item itself could be changed. When
// selecting, an item that is already the user's is accepted, so that SKUs of it that have become
// free can be taken; SKUs held by others stay with them.
bool TItemAndSkuApi::ToggleItem(qint64 itemId, bool select)
{
    if (UserId().isEmpty())
        return false;
    if (select)
        AwaitReleases();
    TDbConnection &db = Conn();
    bool done = false;
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("UPDATE top_item SET ") + (select ? TakeSet : FreeSet) + QStringLiteral(" WHERE top_item_id = :id AND ")
                 + (select ? QStringLiteral("(top_lock_uid = '' OR top_lock_uid = :xuan_uid)") : XuanTrueCondition()));
        q.Bind(":id", itemId);
        BindXuanTrue(q);
        done = q.ExecSql() == 1;
        // Leaves only the lambda, before any SKU is touched; the method then returns false.
        if (!done)
            return;
        q.SetSql(QStringLiteral("UPDATE top_item_sku SET ") + (select ? TakeSet : FreeSet)
                 + QStringLiteral(" WHERE top_outer_iid = (SELECT top_outer_iid FROM top_item WHERE top_item_id = :id) AND ")
                 + (select ? QStringLiteral("top_lock_uid = ''") : XuanTrueCondition()));
        q.Bind(":id", itemId);
        BindXuanTrue(q);
        q.ExecSql();
    });
    return done;
}

QString TItemAndSkuApi::InsertOrUpdateItemAndSku(const QString &, const QString &sellerNick, const QString &numIid,
                                                 const QString &skuId, const QString &title, const QString &shortTitle,
                                                 const QString &propertiesName, const QString &outerIid,
                                                 const QString &outerSid, const QString &price, const QString &barCode,
                                                 const QString &skuShortTitle)
{
    // The ids are settled once and used for both lookup and insert, so a line without outer ids
    // finds its own rows again next time. With an empty outerIid and numIid "700", the item is
    // stored and searched under "700". When both SKU ids are empty, sid stays empty and the SKU is
    // matched on that.
    const QString iid = outerIid.isEmpty() ? numIid : outerIid;
    const QString sid = outerSid.isEmpty() && !skuId.isEmpty() ? skuId : outerSid;
    const Currency lastOut = TItemSkuApi::Number(price.isEmpty() ? QStringLiteral("0") : price);
    TDbConnection &db = Conn();
    TItemApi items(&db);
    TJson result = TJson::Object();
    // Both tables or neither.
    TDbTransaction transaction(db);
    TAqApi q(db);
    // The update doubles as the existence test: the number of rows it changes decides between
    // update and insert, without a separate SELECT.
    const bool itemFound = q.SetSql(QStringLiteral("UPDATE top_item SET top_short_title = :short WHERE top_outer_iid = :iid"))
                               .Bind(":short", shortTitle)
                               .Bind(":iid", iid)
                               .ExecSql() > 0;
    if (itemFound) {
        result.Set(QStringLiteral("MyItemDo"), TJson(QStringLiteral("UpdateTrue")));
    } else {
        // Items of the same title take the short title too; they stand under other outer ids, so the
        // line's outer id still gets an item of its own for the SKU below.
        q.SetSql(QStringLiteral("UPDATE top_item SET top_short_title = :short WHERE top_title = :title"))
            .Bind(":short", shortTitle)
            .Bind(":title", title)
            .ExecSql();
        TItemRecord item;
        item.Title = title;
        item.ShortTitle = shortTitle;
        item.SellerNick = sellerNick;
        item.OuterIid = iid;
        item.NumIid = numIid;
        items.Insert(QStringLiteral("0"), item);
        result.Set(QStringLiteral("MyItemDo"), TJson(QStringLiteral("InsertTrue")));
    }
    // The SKU is matched by both ids together, since outer SKU ids are compared only within one
    // item. As above, no changed row means that it is inserted.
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
        // The numeric fields the order line says nothing about start at 0. LastOutPrice is not
        // among them, because it was just set from the line's price.
        for (QString *zero : {&sku.WarningValue, &sku.RealNum, &sku.LastInPrice, &sku.AvgInPrice, &sku.AvgOutPrice,
                              &sku.ItemWeight, &sku.ItemSize})
            *zero = QStringLiteral("0");
        TItemSkuApi(&db).Insert(sku);
        result.Set(QStringLiteral("MyItemSkuDo"), TJson(QStringLiteral("InsertTrue")));
    }
    // Reached only when both tables have been written; an exception from any statement above skips
    // it.
    transaction.Commit();
    return result.ToString();
}
