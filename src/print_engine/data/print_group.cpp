/*
 * Reads one shipment group's orders, goods lines and catalogue rows, and keeps the answers for the
 * life of the object. Trades and Lines each run one statement on first use. The first Sku or
 * ItemByCode call loads the catalogue rows for the codes of the group's lines, which needs Lines;
 * only a code outside them costs a statement of its own. A code or title that isn't found is
 * remembered as an empty optional, so it isn't asked for twice. Nothing is read again, so a later
 * change in the database isn't seen. Rows are read by column position, so each SELECT list and its
 * indexes must change together.
 */
#include "print_engine/data/print_group.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"

namespace {

// A NULL column gives a null QString, so a caller testing isEmpty sees NULL and an empty text
// alike.
QString Text(const TDataSet &data, int row, int column)
{
    const QVariant value = data.Value(row, column);
    return value.isNull() ? QString() : value.toString();
}

Currency PrintGroupMoney(const TDataSet &data, int row, int column)
{
    return TSqlDialect::CurrencyFromDb(data.Value(row, column));
}

// The order is fixed by its readers: LoadGroupSkus builds the cache key from columns 0 and 1,
// SkuOf takes 2 to 12. A column added in the middle would shift every index after it. The prefix
// s. obliges each statement using the list to give top_item_sku that alias.
const QString SkuColumns = QStringLiteral(
    "s.top_outer_iid,s.top_outer_sid,s.top_location_code,s.top_bar_code,s.top_admin_memo,s.top_item_house,"
    "s.top_supply_isd,s.top_supply_company,s.top_pic_name,s.top_avg_inprice,s.top_item_weight,s.top_item_size,"
    "s.top_real_num");

// Columns 0 and 1 are left out because the codes are the key of the row in FSkus and not part of
// its value.
TPrintSkuRow SkuOf(const TDataSet &d, int r)
{
    TPrintSkuRow sku;
    sku.LocationCode = Text(d, r, 2);
    sku.BarCode = Text(d, r, 3);
    sku.AdminMemo = Text(d, r, 4);
    sku.ItemHouse = Text(d, r, 5);
    sku.SupplyIsd = Text(d, r, 6);
    sku.SupplyCompany = Text(d, r, 7);
    sku.PicName = Text(d, r, 8);
    sku.AvgInPrice = PrintGroupMoney(d, r, 9);
    sku.ItemWeight = PrintGroupMoney(d, r, 10);
    sku.ItemSize = PrintGroupMoney(d, r, 11);
    sku.RealNum = d.Value(r, 12).toLongLong();
    return sku;
}

// Column 0 is the code that keys FItemsByCode; ItemOf reads only columns 1 to 3. Statements using
// the list must name top_item as i.
const QString ItemColumns = QStringLiteral("i.top_outer_iid,i.top_title,i.top_pic_name,i.top_admin_memo");

// Filled by position, so the arguments follow the order in which TPrintItemRow declares its
// fields: title, picture name, memo.
TPrintItemRow ItemOf(const TDataSet &d, int r)
{
    return TPrintItemRow{Text(d, r, 1), Text(d, r, 2), Text(d, r, 3)};
}

} // namespace

// Runs no statement. The connection is held by reference and must outlive the object, since reads
// happen on first use.
TPrintGroup::TPrintGroup(TDbConnection &connection, qint64 group) : FConnection(connection), FGroup(group)
{
}

const QList<TPrintTradeRow> &TPrintGroup::Trades()
{
    if (FTrades)
        return *FTrades;
    // Set before the NoGroup test, so there is a list to return a reference to and the next call
    // leaves at the first test.
    FTrades.emplace();
    if (FGroup == NoGroup)
        return *FTrades;
    TAqApi q(FConnection);
    // The shop's state comes from a subselect and not a join, so an order stays one row even when
    // several shops share its kind and nick. Such a subselect may yield one value only: the ORDER
    // BY with Limit(1) takes the shop with the lowest top_shop_id.
    q.SetSql(QStringLiteral(
                 "SELECT t.top_tid,t.top_type,t.top_seller_nick,t.top_agent_nick,t.top_shop_kind,t.top_seller_flag,"
                 "t.top_buyer_message,t.top_seller_memo,t.top_gift_item_name,t.top_invoice_info,t.top_custom_memo,"
                 "t.top_receiver_state,t.top_receiver_city,t.top_receiver_district,t.top_plain_recv_addr,"
                 "t.top_target_id,t.top_package_center_name,t.top_short_address,t.top_post_fee,t.top_payment,"
                 "t.top_express_agency_fee,(SELECT s.top_seller_state FROM top_shop s WHERE "
                 "s.top_shop_kind = t.top_shop_kind AND s.top_seller_nick = t.top_seller_nick ORDER BY s.top_shop_id") +
             FConnection.Dialect().Limit(1) +
             QStringLiteral(") shop_state FROM top_trade t WHERE t.top_xuhao = :g ORDER BY t.top_trade_id"))
        .Bind(":g", FGroup)
        .Open();
    ++FStatements;
    const TDataSet &d = q.Data();
    for (int r = 0; r < d.RecordCount(); ++r) {
        TPrintTradeRow t;
        t.Tid = Text(d, r, 0);
        t.Type = Text(d, r, 1);
        t.SellerNick = Text(d, r, 2);
        t.AgentNick = Text(d, r, 3);
        t.ShopKind = Text(d, r, 4);
        t.SellerFlag = Text(d, r, 5);
        t.BuyerMessage = Text(d, r, 6);
        t.SellerMemo = Text(d, r, 7);
        t.GiftItemName = Text(d, r, 8);
        t.InvoiceInfo = Text(d, r, 9);
        t.CustomMemo = Text(d, r, 10);
        t.ReceiverState = Text(d, r, 11);
        t.ReceiverCity = Text(d, r, 12);
        t.ReceiverDistrict = Text(d, r, 13);
        t.PlainAddress = Text(d, r, 14);
        t.TargetId = Text(d, r, 15);
        t.PackageCenterName = Text(d, r, 16);
        t.ShortAddress = Text(d, r, 17);
        t.PostFee = PrintGroupMoney(d, r, 18);
        t.Payment = PrintGroupMoney(d, r, 19);
        t.ExpressAgencyFee = PrintGroupMoney(d, r, 20);
        // ShopState stays empty both when no shop matches and when the shop's state is NULL; a
        // stored empty text still counts as a value.
        if (!d.Value(r, 21).isNull())
            t.ShopState = d.Value(r, 21).toString();
        FTrades->append(std::move(t));
    }
    return *FTrades;
}

// Built like Trades: one statement on first use, an empty list for NoGroup. LoadGroupSkus and
// LoadGroupItems walk this list for their codes, so calling either of them may run this statement
// first.
const QList<TPrintLineRow> &TPrintGroup::Lines()
{
    if (FLines)
        return *FLines;
    FLines.emplace();
    if (FGroup == NoGroup)
        return *FLines;
    TAqApi q(FConnection);
    q.SetSql(QStringLiteral("SELECT top_order_id,top_tid,top_title,top_short_title,top_sku_short_title,top_outer_iid,"
                            "top_outer_sid,top_sku_properties_name,top_item_meal_id,top_status,top_num,top_price,"
                            "top_youhui,top_shifu,top_volumn FROM top_order WHERE top_xuhao = :g ORDER BY top_order_id"))
        .Bind(":g", FGroup)
        .Open();
    ++FStatements;
    const TDataSet &d = q.Data();
    for (int r = 0; r < d.RecordCount(); ++r) {
        TPrintLineRow l;
        l.OrderId = d.Value(r, 0).toLongLong();
        l.Tid = Text(d, r, 1);
        l.Title = Text(d, r, 2);
        l.ShortTitle = Text(d, r, 3);
        l.SkuShortTitle = Text(d, r, 4);
        l.OuterIid = Text(d, r, 5);
        l.OuterSid = Text(d, r, 6);
        l.SkuPropertiesName = Text(d, r, 7);
        l.ItemMealId = Text(d, r, 8);
        l.Status = Text(d, r, 9);
        l.Num = d.Value(r, 10).toLongLong();
        l.Price = PrintGroupMoney(d, r, 11);
        l.YouHui = PrintGroupMoney(d, r, 12);
        l.ShiFu = PrintGroupMoney(d, r, 13);
        l.Volumn = PrintGroupMoney(d, r, 14);
        FLines->append(std::move(l));
    }
    return *FLines;
}

// Fills FSkus in two passes: first each code pair of the lines as not found, then the rows the
// database has over those entries. What stays empty after the second pass is known to be missing.
void TPrintGroup::LoadGroupSkus()
{
    // Set before the returns below, so a group without lines isn't tried again on each Sku call.
    FGroupSkus = true;
    if (FGroup == NoGroup)
        return;
    // Every code pair of the group's lines is answered, found or not, so the functions ask no more.
    for (const TPrintLineRow &line : Lines())
        FSkus.insert(SkuKey(line.OuterIid, line.OuterSid), std::nullopt);
    if (FSkus.isEmpty())
        return;
    TAqApi q(FConnection);
    // DISTINCT keeps two lines of the same SKU from joining its catalogue row twice.
    q.SetSql(QStringLiteral("SELECT ") + SkuColumns +
             QStringLiteral(" FROM (SELECT DISTINCT top_outer_iid,top_outer_sid FROM top_order WHERE top_xuhao = :g) o "
                            "JOIN top_item_sku s ON s.top_outer_iid = o.top_outer_iid AND s.top_outer_sid = o.top_outer_sid "
                            "ORDER BY s.top_item_sku_id"))
        .Bind(":g", FGroup)
        .Open();
    ++FStatements;
    // The rows come in ascending top_item_sku_id and a later insert replaces an earlier one. With
    // ids 5 and 9 under one key, 9 goes in first and 5 overwrites it, the same row that the single
    // read in Sku picks with its ORDER BY and limit.
    const TDataSet &d = q.Data();
    for (int r = d.RecordCount() - 1; r >= 0; --r)  // backwards: the first row of a key is the one kept
        FSkus.insert(SkuKey(Text(d, r, 0), Text(d, r, 1)), SkuOf(d, r));
}

// Works in the same two passes as LoadGroupSkus, keyed by the item code alone. Lines that differ
// only in their SKU code share one entry.
void TPrintGroup::LoadGroupItems()
{
    FGroupItems = true;
    if (FGroup == NoGroup)
        return;
    for (const TPrintLineRow &line : Lines())
        FItemsByCode.insert(line.OuterIid, std::nullopt);
    if (FItemsByCode.isEmpty())
        return;
    TAqApi q(FConnection);
    q.SetSql(QStringLiteral("SELECT ") + ItemColumns +
             QStringLiteral(" FROM (SELECT DISTINCT top_outer_iid FROM top_order WHERE top_xuhao = :g) o "
                            "JOIN top_item i ON i.top_outer_iid = o.top_outer_iid ORDER BY i.top_item_id"))
        .Bind(":g", FGroup)
        .Open();
    ++FStatements;
    const TDataSet &d = q.Data();
    // Backwards again, so the lowest top_item_id of a code is kept, as in ReadItem.
    for (int r = d.RecordCount() - 1; r >= 0; --r)
        FItemsByCode.insert(Text(d, r, 0), ItemOf(d, r));
}

// Looks in three steps: the group's preload, the cache, then a single read for a pair none of the
// lines has, whose answer joins the cache.
std::optional<TPrintSkuRow> TPrintGroup::Sku(const QString &outerIid, const QString &outerSid)
{
    if (!FGroupSkus)
        LoadGroupSkus();
    // SkuKey puts a zero character between the codes, so the pairs "A","BC" and "AB","C" stay
    // different keys.
    const QString key = SkuKey(outerIid, outerSid);
    const auto found = FSkus.constFind(key);
    // The test is whether the key is there, not whether it holds a row: an entry with an empty
    // optional is a known miss and is returned as it is.
    if (found != FSkus.cend())
        return *found;
    TAqApi q(FConnection);
    q.SetSql(QStringLiteral("SELECT ") + SkuColumns +
             QStringLiteral(" FROM top_item_sku s WHERE s.top_outer_iid = :iid AND s.top_outer_sid = :sid "
                            "ORDER BY s.top_item_sku_id") +
             FConnection.Dialect().Limit(1))
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .Open();
    ++FStatements;
    std::optional<TPrintSkuRow> sku;
    if (q.RecordCount() > 0)
        sku = SkuOf(q.Data(), 0);
    FSkus.insert(key, sku);
    return sku;
}

// Runs a statement on every call; ItemByCode and ItemByTitle do the caching. The column name is
// joined into the text because a name can't be bound, while the value is bound.
std::optional<TPrintItemRow> TPrintGroup::ReadItem(const QString &column, const QString &value)
{
    // column is one of the two fixed look-up columns, never a caller's text.
    TAqApi q(FConnection);
    q.SetSql(QStringLiteral("SELECT ") + ItemColumns + QStringLiteral(" FROM top_item i WHERE i.") + column +
             QStringLiteral(" = :value ORDER BY i.top_item_id") + FConnection.Dialect().Limit(1))
        .Bind(":value", value)
        .Open();
    ++FStatements;
    std::optional<TPrintItemRow> item;
    if (q.RecordCount() > 0)
        item = ItemOf(q.Data(), 0);
    return item;
}

std::optional<TPrintItemRow> TPrintGroup::ItemByCode(const QString &outerIid)
{
    if (!FGroupItems)
        LoadGroupItems();
    const auto found = FItemsByCode.constFind(outerIid);
    if (found != FItemsByCode.cend())
        return *found;
    const std::optional<TPrintItemRow> item = ReadItem(QStringLiteral("top_outer_iid"), outerIid);
    // Stored even when empty, so an unknown code is asked for once.
    FItemsByCode.insert(outerIid, item);
    return item;
}

// Has no preload for the group: each new title costs one statement. Titles have a cache of their
// own, so a title that reads like a code can't meet an entry of FItemsByCode.
std::optional<TPrintItemRow> TPrintGroup::ItemByTitle(const QString &title)
{
    const auto found = FItemsByTitle.constFind(title);
    if (found != FItemsByTitle.cend())
        return *found;
    const std::optional<TPrintItemRow> item = ReadItem(QStringLiteral("top_title"), title);
    FItemsByTitle.insert(title, item);
    return item;
}
