/*
 * Copies the order lines of the trades held under a user's id into top_purchase_order, and
 * composes the SELECT that groups those rows by the columns switched on. Build replaces the user's
 * earlier rows in one transaction and must run before the grid's query can show them. GridSql
 * touches no data: it returns text in which the caller binds :uid. The switch list ties flags to
 * columns by position.
 */
#include "data/stock/purchase_order_api.h"

#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"

TPurchaseOrderApi::TPurchaseOrderApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_purchase_order, connection) {}

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// order is a contract with GridSql's callers: a row inserted in the middle would shift every flag
// after it.
const QList<TPurchaseSwitch> &TPurchaseOrderApi::Switches()
{
    static const QList<TPurchaseSwitch> switches = [] {
        const char *rows[][4] = {
            {"商品标题", "TopTitleCanYuEnabled", "top_title", "商品标题"},
            {"商品简称", "TopShortTitleCanYuEnabled", "top_short_title", "商品简称"},
            {"销售属性", "TopSkuPropertiesNameCanYuEnabled", "top_sku_properties_name", "销售属性"},
            {"商家编码", "TopOuterIidCanYuEnabled", "top_outer_iid", "商家编码"},
            {"二级编码", "TopOuterSidCanYuEnabled", "top_outer_sid", "二级商家编码"},
            {"二级简称", "SkuShortNameEnabled", "top_sku_short_title", "二级简称"},
            {"商品单价", "TopPriceCanYuEnabled", "top_price", "商品单价"},
            {"货位号", "TopLocationCodeCanYuEnabled", "top_location_code", "货位号"},
            {"供应商", "TopSupplyCompanyCanYuEnabled", "top_supply_company", "供应商"},
            {"供应商货号", "TopSupplyIsdCanYuEnabled", "top_supply_isd", "供应商货号"},
            {"平均进价", "TopAvgInpriceCanYuEnabled", "top_avg_inprice", "平均进价"},
            {"最近进价", "TopLastInpriceCanYuEnabled", "top_last_inprice", "最近进价"},
            {"平均售价", "TopAvgOutpriceCanYuEnabled", "top_avg_outprice", "平均售价"},
            {"最近售价", "TopLastOutpriceCanYuEnabled", "top_last_outprice", "最近售价"},
            {"库存数量", "TopRealNumCanYuEnabled", "top_real_num", "目前库存"},
            {"商品重量", "TopItemWeightCanYuEnabled", "top_item_weight", "商品重量"},
            {"商品体积", "TopItemSizeCanYuEnabled", "top_item_size", "商品体积"},
            {"商品主图", "TopPicNameCanYuEnabled", "top_pic_name", "商品主图"},
            {"商品子图", "TopSkuPicNameCanYuEnabled", "top_sku_pic_name", "商品子图"},
            {"卖出店铺", "TopSellerNickCanYuEnabled", "top_seller_nick", "卖出店铺"},
            {"实付金额", "TopPaymentSumCanYuEnabled", "top_shifu", "实付金额"}};
        // The row keyed TopPaymentSumCanYuEnabled alone gets a true flag, which makes its column a
        // sum instead of a group. Wrapping the key in QByteArray compares the characters, not the
        // pointers.
        QList<TPurchaseSwitch> list;
        for (const auto &row : rows)
            list.append({QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), QString::fromUtf8(row[2]), QString::fromUtf8(row[3]),
                         QByteArray(row[1]) == "TopPaymentSumCanYuEnabled"});
        return list;
    }();
    return switches;
}

// Returns the number of rows written. The callback is optional and runs before the copy and again
// after it; with nothing to copy, only the first call is made.
int TPurchaseOrderApi::Build(const QString &userId, const std::function<void(int done, int total)> &progress)
{
    TDbConnection &db = Conn();
    TDbTransaction transaction(db);
    TAqApi q(db);
    // Without this a second run would add the same lines again and double every sum.
    q.SetSql(QStringLiteral("DELETE FROM top_purchase_order WHERE top_lock_uid = :uid")).Bind(":uid", userId).ExecSql();
    // Uses the same join and conditions as the INSERT below, so the total announced matches what
    // it selects. An empty user id collects nothing.
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade t INNER JOIN top_order o ON o.top_tid = t.top_tid "
                            "WHERE t.top_lock_uid = :uid AND t.top_lock_uid <> ''"))
        .Bind(":uid", userId)
        .Open();
    const int total = q.Eof() ? 0 : q.Data().Field(0).AsInteger();
    if (progress)
        progress(0, total);
    if (total == 0) {
        // The deletion still has to be committed, so that a user without order lines ends up with
        // an empty list and not the previous one.
        transaction.Commit();
        return 0;
    }
    // The catalogue's SKU of a line is the first of its outer iid and sid; its item the first of its outer
    // iid, else of its title. The values stay in the database: nothing of a line is put into the text.
    const QString sku = QStringLiteral("(SELECT MIN(k.top_item_sku_id) FROM top_item_sku k WHERE k.top_outer_iid = o.top_outer_iid "
                                       "AND k.top_outer_sid = o.top_outer_sid)");
    // Empty codes and titles are excluded, or a line without a code would take the picture of some
    // item that has none either.
    const QString itemPic = QStringLiteral(
        "COALESCE((SELECT i.top_pic_name FROM top_item i WHERE i.top_item_id = COALESCE("
        "(SELECT MIN(a.top_item_id) FROM top_item a WHERE a.top_outer_iid = o.top_outer_iid AND o.top_outer_iid <> ''),"
        "(SELECT MIN(b.top_item_id) FROM top_item b WHERE b.top_title = o.top_title AND o.top_title <> ''))),'')");
    // The LEFT JOIN keeps lines whose SKU is not in the catalogue; COALESCE then turns their
    // missing values into 0 or empty text.
    q.SetSql(QStringLiteral(
                 "INSERT INTO top_purchase_order (top_lock_uid,top_seller_nick,top_num_iid,top_outer_iid,top_outer_sid,top_title,"
                 "top_short_title,top_sku_properties_name,top_num,top_price,top_shifu,top_real_num,top_last_inprice,top_avg_inprice,"
                 "top_last_outprice,top_avg_outprice,top_supply_company,top_supply_isd,top_location_code,top_bar_code,"
                 "top_item_weight,top_item_size,top_pic_name,top_sku_pic_name,top_sku_short_title) "
                 "SELECT :uid,COALESCE(t.top_seller_nick,''),COALESCE(o.top_num_iid,''),COALESCE(o.top_outer_iid,''),"
                 "COALESCE(o.top_outer_sid,''),COALESCE(o.top_title,''),COALESCE(o.top_short_title,''),"
                 "COALESCE(o.top_sku_properties_name,''),COALESCE(o.top_num,0),COALESCE(o.top_price,0),COALESCE(o.top_shifu,0),"
                 "COALESCE(s.top_real_num,0),COALESCE(s.top_last_inprice,0),COALESCE(s.top_avg_inprice,0),"
                 "COALESCE(s.top_last_outprice,0),COALESCE(s.top_avg_outprice,0),COALESCE(s.top_supply_company,''),"
                 "COALESCE(s.top_supply_isd,''),COALESCE(s.top_location_code,''),COALESCE(s.top_bar_code,''),"
                 "COALESCE(s.top_item_weight,0),COALESCE(s.top_item_size,0),%1,COALESCE(s.top_pic_name,''),"
                 "COALESCE(o.top_sku_short_title,'') FROM top_trade t INNER JOIN top_order o ON o.top_tid = t.top_tid "
                 "LEFT JOIN top_item_sku s ON s.top_item_sku_id = %2 WHERE t.top_lock_uid = :uid AND t.top_lock_uid <> ''")
                 .arg(itemPic, sku))
        .Bind(":uid", userId);
    const int rows = q.ExecSql();
    // Committed before the last callback, so whoever reacts to it finds the new rows in place.
    transaction.Commit();
    if (progress)
        progress(rows, total);
    return rows;
}

// With only the top_outer_iid and top_shifu columns on, it selects top_outer_iid, SUM(top_shifu)
// and SUM(top_num), grouped by top_outer_iid.
QString TPurchaseOrderApi::GridSql(const QList<bool> &on)
{
    QStringList items, groups;
    // A list shorter than the switches leaves the rest off, and surplus flags are ignored.
    for (int i = 0; i < Switches().size() && i < on.size(); ++i) {
        if (!on.at(i))
            continue;
        const TPurchaseSwitch &column = Switches().at(i);
        const QString alias = TSqlDialect::QuoteIdentifier(column.Title);
        if (column.Sum) {
            items << QStringLiteral("SUM(%1) AS %2").arg(column.Field, alias);
        } else {
            items << column.Field + QStringLiteral(" AS ") + alias;
            groups << column.Field;
        }
    }
    // With nothing on, or only the summed column, GROUP BY would have no column; callers must
    // check for the empty text before running it.
    if (items.isEmpty() || groups.isEmpty())
        return QString();
    // The quantity sum is added whatever is switched on.
    return QStringLiteral("SELECT ") + items.join(u',') + QStringLiteral(",SUM(top_num) AS ")
           + TSqlDialect::QuoteIdentifier(QStringLiteral("数量统计")) + QStringLiteral(" FROM top_purchase_order WHERE top_lock_uid = :uid GROUP BY ")
           + groups.join(u',');
}
