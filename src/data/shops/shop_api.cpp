/*
 * Builds and runs the SQL behind the shop table, with a short-lived TAqApi query for each call.
 * Where a shop is found in top_shop by kind and nick, the statement takes in ShopCondition and the
 * method binds :nick and :kind; the methods for the user's selection pair XuanTrueCondition with
 * BindXuanTrue in the same way. Rows in top_attrs belong to a shop through a text key made of its
 * kind and nick, so deleting and renaming change both tables in one transaction. Insert draws its
 * polling place from a number source that PreparePollOrders sets up beforehand.
 */
#include "data/shops/shop_api.h"

#include "data/query/number_source.h"
#include "runtime/json.h"

namespace {

// The src_table value of shop rows in top_attrs. The statements on that table bind it, so rows of
// another src_table that happen to have an equal src_key stay untouched.
const QString ShopAttrs = QStringLiteral("top_shop");

// The attribute keys of the rows the condition selects, as stored (the nick's case included).
const QString KeysOf = QStringLiteral("SELECT top_shop_kind || '/' || top_seller_nick FROM top_shop WHERE ");

// Opens the query itself, so the caller only sets the SQL and binds. No row gives an empty string,
// which the caller cannot tell from a stored empty text.
QString ShopApiFirstText(TAqApi &q)
{
    q.Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

int FirstInt(TAqApi &q)
{
    q.Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

// Insert and UpdateBySellerNickShopKind use the same placeholder names for the seller data. A new
// seller column therefore needs its bind here and its placeholder in both statements.
void BindSeller(TAqApi &q, const TShopSellerRecord &seller)
{
    q.Bind(":id", seller.SellerId)
        .Bind(":state", seller.State)
        .Bind(":city", seller.City)
        .Bind(":district", seller.District)
        .Bind(":address", seller.Address)
        .Bind(":zip", seller.Zip)
        .Bind(":name", seller.Name)
        .Bind(":phone", seller.Phone)
        .Bind(":mobile", seller.Mobile)
        .Bind(":shop_name", seller.ShopName)
        .Bind(":shop_url", seller.ShopUrl);
}

} // namespace

TShopApi::TShopApi(TDbConnection *connection) : TMyTableXuanZhongApi(TTableNameEnum::top_shop, connection)
{
}

// Nick and kind compare without case, as the system's database compares text.
QString TShopApi::ShopCondition() const
{
    // The text holds the placeholders :nick and :kind, and whoever appends it has to bind both. As
    // case is ignored, more than one stored row can match, for example nicks "Abc" and "ABC" of
    // the same kind.
    const TSqlDialect &d = Conn().Dialect();
    return d.TextEquals(QStringLiteral("top_seller_nick"), QStringLiteral(":nick")) + QStringLiteral(" AND ")
           + d.TextEquals(QStringLiteral("top_shop_kind"), QStringLiteral(":kind"));
}

namespace {

// Preparing and drawing numbers must refer to the same sequence, table and column, so both get
// their source from here.
TNumberSource PollOrders(TDbConnection &connection)
{
    return TNumberSource(connection, QStringLiteral("top_shop_poll_order_seq"), QStringLiteral("top_shop"),
                         QStringLiteral("top_poll_order"));
}

} // namespace

void TShopApi::PreparePollOrders(TDbConnection &connection)
{
    PollOrders(connection).Prepare();
}

qint64 TShopApi::NextPollOrder(TDbConnection &connection)
{
    return PollOrders(connection).Next();
}

void TShopApi::SwapPollOrders(qint64 firstShopId, qint64 firstPollOrder, qint64 secondShopId, qint64 secondPollOrder)
{
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // The current places come from the caller and are not read again here. With shop 7 at place 3
    // and shop 9 at place 5, the first update gives shop 7 place 5 and the second gives shop 9
    // place 3.
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_poll_order = :poll WHERE top_shop_id = :id"));
    q.Bind(":poll", secondPollOrder).Bind(":id", firstShopId).ExecSql();
    q.ClearParams().Bind(":poll", firstPollOrder).Bind(":id", secondShopId).ExecSql();
    transaction.Commit();
}

void TShopApi::ResetSyncTime(const QString &sellerNick, const QString &shopKind)
{
    // The pollers' own mark of a shop never polled.
    TAqApi q(Conn());
    // Filters by the shop alone and not by the kind of change, so all its rows in top_syncs go
    // back together. A shop without rows there is left as it is.
    q.SetSql(QStringLiteral("UPDATE top_syncs SET last_stop = '1900-01-01 00:00:00' WHERE shop_kind = :kind AND "
                            "seller_nick = :nick"));
    q.Bind(":kind", shopKind).Bind(":nick", sellerNick).ExecSql();
}

void TShopApi::Insert(const QString &sellerNick, const QString &shopKind, const TShopSellerRecord &seller, int shopType)
{
    // The polling place comes from one source: read in the insert itself, two PCs adding a shop at once
    // would both take the same greatest value plus one.
    const qint64 pollOrder = NextPollOrder(Conn());
    TAqApi q(Conn());
    // The literals are the starting state of a new shop: not selected, upload percent 100, tracing
    // off, no jcod uid, block page 0 and no lock holder. The placeholder :poll stands in four
    // columns, so one bind fills the start and stop times of both the poll and the poll block.
    q.SetSql(QStringLiteral(
        "INSERT INTO top_shop (top_seller_id,top_seller_nick,top_shop_kind,top_seller_state,top_seller_city,"
        "top_seller_district,top_seller_address,top_seller_zip,top_seller_name,top_seller_phone,top_seller_mobile,"
        "top_shop_name,top_shop_url,top_xuanzhong,top_upload_percent,top_trace_on,top_jcod_uid,top_last_refund_stop,"
        "top_type,top_poll_order,top_poll_last_start,top_poll_last_stop,top_poll_block_start,top_poll_block_stop,"
        "top_poll_block_page,top_lock_uid) VALUES (:id,:nick,:kind,:state,:city,:district,:address,:zip,:name,:phone,"
        ":mobile,:shop_name,:shop_url,0,100,0,'',:refund_stop,:type,"
        ":poll_order,:poll,:poll,:poll,:poll,0,'')"));
    BindSeller(q, seller);
    q.Bind(":nick", sellerNick)
        .Bind(":kind", shopKind)
        .Bind(":refund_stop", TDateTime::Parse(QStringLiteral("1900-01-01 00:00:00")))
        .Bind(":type", shopType < 0 ? 0 : shopType)
        .Bind(":poll_order", pollOrder)
        .Bind(":poll", TDateTime(1.0))  // 1899-12-31: never polled
        .ExecSql();
}

void TShopApi::UpdateBySellerNickShopKind(const QString &sellerNick, const QString &shopKind,
                                          const TShopSellerRecord &seller, int shopType)
{
    TAqApi q(Conn());
    // The %1 marker puts top_type into the SET list only for a type of 0 or more: type 2 ends the
    // list with "top_seller_id = :id,top_type = :type", while -1 ends it after :id and the stored
    // type stays.
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_seller_state = :state,top_seller_city = :city,"
                            "top_seller_district = :district,top_seller_address = :address,top_seller_zip = :zip,"
                            "top_seller_name = :name,top_seller_phone = :phone,top_seller_mobile = :mobile,"
                            "top_shop_name = :shop_name,top_shop_url = :shop_url,top_seller_id = :id%1 WHERE %2")
                 .arg(shopType >= 0 ? QStringLiteral(",top_type = :type") : QString(), ShopCondition()));
    BindSeller(q, seller);
    q.Bind(":nick", sellerNick)
        .Bind(":kind", shopKind);
    // Must test the same condition as the SQL above, since :type exists in the statement only
    // then.
    if (shopType >= 0)
        q.Bind(":type", shopType);
    q.ExecSql();
}

void TShopApi::DeleteBySellerNickShopKind(const QString &sellerNick, const QString &shopKind)
{
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // Attributes go first because their keys are read from the top_shop rows; once those were
    // deleted, the subquery would find nothing and the attributes would stay behind. Taking the
    // keys from the rows also gets the stored spelling: asked for "abc", it still finds the key
    // ending in "/Abc".
    q.SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = :attrs AND src_key IN (") + KeysOf + ShopCondition()
             + u')');
    q.Bind(":attrs", ShopAttrs).Bind(":nick", sellerNick).Bind(":kind", shopKind).ExecSql();
    q.SetSql(QStringLiteral("DELETE FROM top_shop WHERE ") + ShopCondition());
    q.ClearParams().Bind(":nick", sellerNick).Bind(":kind", shopKind).ExecSql();
    transaction.Commit();
}

void TShopApi::DeleteByXuanTrue()
{
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // Same order as for a single shop: the subquery needs the selected rows to be still present.
    q.SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = :attrs AND src_key IN (") + KeysOf
             + XuanTrueCondition() + u')');
    q.Bind(":attrs", ShopAttrs);
    BindXuanTrue(q);
    q.ExecSql();
    q.SetSql(QStringLiteral("DELETE FROM top_shop WHERE ") + XuanTrueCondition());
    // Clearing drops :attrs, which the second statement lacks, but also the selection's own
    // parameters, so they are bound again.
    q.ClearParams();
    BindXuanTrue(q);
    q.ExecSql();
    transaction.Commit();
}

void TShopApi::MarkTraceOnByXuanTrue(bool traceOn)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_trace_on = :on WHERE ") + XuanTrueCondition());
    q.Bind(":on", traceOn);
    BindXuanTrue(q);
    q.ExecSql();
}

void TShopApi::MarkTraceOnBySellerNickShopKind(const QString &sellerNick, const QString &shopKind, bool traceOn)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_trace_on = :on WHERE ") + ShopCondition());
    q.Bind(":on", traceOn).Bind(":nick", sellerNick).Bind(":kind", shopKind).ExecSql();
}

void TShopApi::MarkJcodUidBySellerNickShopKind(const QString &sellerNick, const QString &shopKind, const QString &jcodUid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_jcod_uid = :value WHERE ") + ShopCondition());
    q.Bind(":value", jcodUid).Bind(":nick", sellerNick).Bind(":kind", shopKind).ExecSql();
}

void TShopApi::MarkSellerIdBySellerNickShopKind(const QString &sellerId, const QString &sellerNick, const QString &shopKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_seller_id = :value WHERE ") + ShopCondition());
    q.Bind(":value", sellerId).Bind(":nick", sellerNick).Bind(":kind", shopKind).ExecSql();
}

void TShopApi::MarkNewSellerNickShopKindByOldSellerNickShopKind(const QString &newSellerNick, const QString &newShopKind,
                                                                const QString &oldSellerNick, const QString &oldShopKind)
{
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // The keys are collected before the rename, because afterwards the old nick and kind no longer
    // lead to the rows. Several keys can come back when stored spellings differ only in case.
    q.SetSql(KeysOf + ShopCondition());
    q.Bind(":nick", oldSellerNick).Bind(":kind", oldShopKind).Open();
    QStringList oldKeys;
    for (; !q.Eof(); q.Next())
        oldKeys << q.Data().Field(0).AsString();

    // The new and old names need separate placeholders, as the SET list and ShopCondition both
    // deal with nick and kind.
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_seller_nick = :new_nick,top_shop_kind = :new_kind WHERE ")
             + ShopCondition());
    q.ClearParams()
        .Bind(":new_nick", newSellerNick)
        .Bind(":new_kind", newShopKind)
        .Bind(":nick", oldSellerNick)
        .Bind(":kind", oldShopKind)
        .ExecSql();

    // The shop's attributes are read by their key: without the move the renamed shop would lose them.
    const QString newKey = AttrsKey(newSellerNick, newShopKind);
    for (const QString &oldKey : oldKeys) {
        // With equal keys the delete below would match the shop's own attributes and remove them
        // all. A change of case alone gives a different key and is moved.
        if (oldKey == newKey)
            continue;
        // Clears the way for the move by deleting, under the new key, just the types the old key
        // also has. If the old key has types 1 and 2 and the new key 2 and 3, the new key's type 2
        // goes, then 1 and 2 move over and 3 stays. With several old keys, a later one replaces
        // types moved by an earlier one.
        q.SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = :attrs AND src_key = :new_key AND type_id IN "
                                "(SELECT type_id FROM top_attrs WHERE src_table = :attrs AND src_key = :old_key)"));
        q.ClearParams().Bind(":attrs", ShopAttrs).Bind(":new_key", newKey).Bind(":old_key", oldKey).ExecSql();
        q.SetSql(QStringLiteral("UPDATE top_attrs SET src_key = :new_key WHERE src_table = :attrs AND src_key = :old_key"));
        q.ClearParams().Bind(":attrs", ShopAttrs).Bind(":new_key", newKey).Bind(":old_key", oldKey).ExecSql();
    }
    transaction.Commit();
}

QString TShopApi::GetJsonBySellerNickShopKind(const QString &sellerNick, const QString &shopKind)
{
    const bool byNickOnly = shopKind.isEmpty() || shopKind == QLatin1String("ImportExcel");
    TAqApi q(Conn());
    // A nick alone can match shops of several kinds; the ordering makes the one with the lowest
    // top_shop_id the answer.
    q.SetSql(QStringLiteral("SELECT * FROM top_shop WHERE ")
             + (byNickOnly ? Conn().Dialect().TextEquals(QStringLiteral("top_seller_nick"), QStringLiteral(":nick"))
                           : ShopCondition())
             + QStringLiteral(" ORDER BY top_shop_id"));
    q.Bind(":nick", sellerNick);
    // The statement by nick alone has no :kind placeholder to bind.
    if (!byNickOnly)
        q.Bind(":kind", shopKind);
    q.Open();
    if (q.Eof())
        return QString();
    TJson shop = TJson::Object();
    for (const char *column : {"top_seller_id", "top_seller_nick", "top_shop_kind", "top_seller_state", "top_seller_city",
                               "top_seller_district", "top_seller_address", "top_seller_zip", "top_seller_name",
                               "top_seller_phone", "top_seller_mobile", "top_shop_name", "top_shop_url"})
        shop.Add(QString::fromLatin1(column), q.FieldByName(QString::fromLatin1(column)).AsString());
    // Added apart from the text columns so that the JSON carries a number and a boolean here
    // instead of strings.
    shop.Add(QStringLiteral("top_upload_percent"), q.FieldByName(QStringLiteral("top_upload_percent")).AsInteger());
    shop.Add(QStringLiteral("top_trace_on"), q.FieldByName(QStringLiteral("top_trace_on")).AsBoolean());
    shop.Add(QStringLiteral("top_jcod_uid"), q.FieldByName(QStringLiteral("top_jcod_uid")).AsString());
    return shop.ToString();
}

QString TShopApi::GetSellerNickShopKindListJson()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind FROM top_shop ORDER BY top_shop_id")).Open();
    TJson list = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson shop = TJson::Object();
        shop.Add(QStringLiteral("top_seller_nick"), q.Data().Field(0).AsString());
        shop.Add(QStringLiteral("top_shop_kind"), q.Data().Field(1).AsString());
        list.Add(std::move(shop));
    }
    return list.ToString();
}

QString TShopApi::GetSellerIdBySellerNickShopKind(const QString &sellerNick, const QString &shopKind)
{
    TAqApi q(Conn());
    // If several rows match, the lowest top_shop_id decides. An empty result means either no such
    // shop or a shop stored without a seller id.
    q.SetSql(QStringLiteral("SELECT top_seller_id FROM top_shop WHERE ") + ShopCondition()
             + QStringLiteral(" ORDER BY top_shop_id"));
    q.Bind(":nick", sellerNick).Bind(":kind", shopKind);
    return ShopApiFirstText(q);
}

QString TShopApi::GetSellerNickListByShopKind(const QString &shopKind)
{
    TAqApi q(Conn());
    // An empty kind drops the condition altogether; comparing with it would look for shops whose
    // kind is empty.
    if (shopKind.isEmpty()) {
        q.SetSql(QStringLiteral("SELECT top_seller_nick FROM top_shop ORDER BY top_seller_nick"));
    } else {
        q.SetSql(QStringLiteral("SELECT top_seller_nick FROM top_shop WHERE ")
                 + Conn().Dialect().TextEquals(QStringLiteral("top_shop_kind"), QStringLiteral(":kind"))
                 + QStringLiteral(" ORDER BY top_seller_nick"));
        q.Bind(":kind", shopKind);
    }
    q.Open();
    QStringList nicks;
    for (; !q.Eof(); q.Next())
        nicks << q.Data().Field(0).AsString();
    return nicks.join(u',');
}

int TShopApi::GetFeiXianXiaShopListCount()
{
    TAqApi q(Conn());
    // "NoShop" is the kind of the offline pseudo-shop. A row whose kind is NULL is not counted
    // either, because <> is not true for NULL.
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS MyCount FROM top_shop WHERE top_shop_kind <> :offline"));
    q.Bind(":offline", "NoShop");
    return FirstInt(q);
}

int TShopApi::GetShopCountByShopKind(const QString &shopKind)
{
    TAqApi q(Conn());
    // An empty kind is compared like any other here and does not mean all shops, unlike in
    // GetSellerNickListByShopKind.
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS MyCount FROM top_shop WHERE ")
             + Conn().Dialect().TextEquals(QStringLiteral("top_shop_kind"), QStringLiteral(":kind")));
    q.Bind(":kind", shopKind);
    return FirstInt(q);
}

bool TShopApi::CheckExistBySellerNickShopKind(const QString &sellerNick, const QString &shopKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_shop_id FROM top_shop WHERE ") + ShopCondition());
    q.Bind(":nick", sellerNick).Bind(":kind", shopKind).Open();
    return !q.Eof();
}

bool TShopApi::CheckDataExist()
{
    TAqApi q(Conn());
    // One row is enough to answer, so the dialect's limit clause spares reading the whole table.
    q.SetSql(QStringLiteral("SELECT top_shop_id FROM top_shop") + Conn().Dialect().Limit(1)).Open();
    return !q.Eof();
}
