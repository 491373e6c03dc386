/*
 * Brings one stored order in line with what was re-read of it. Apply runs the steps inside one
 * transaction: TradeChanged compares the stored row, WriteTrade rewrites it when needed, then the
 * lines are updated, the status of a one-line order is taken from its line, and the attributes are
 * upserted. Orders and lines are only updated, so ones that are not stored are not created,
 * whereas attribute rows are inserted when absent. The statements and the transaction all take
 * their connection from Conn.
 */
#include "data/trades/order_refresh_store.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"

#include <QStringList>

TOrderRefreshStore::TOrderRefreshStore(TDbConnection *connection)
    : FConnection(connection)
{
}

TDbConnection &TOrderRefreshStore::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Buyer message, privacy key and receiver take no part in the test; a change in them alone is
// written only with force.
bool TOrderRefreshStore::TradeChanged(const TRefreshedTrade &trade)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_modified,top_status,top_seller_flag,top_seller_memo,top_synchro_time "
                            "FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", trade.Tid)
        .Open();
    if (q.Eof())
        return false;  // not stored: nothing to rewrite
    const auto text = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
    // Times compare to the second, as they are stored.
    const auto same = [](const TDateTime &a, const TDateTime &b) { return a.ToString() == b.ToString(); };
    if (!same(q.FieldByName(QStringLiteral("top_modified")).AsDateTime(), trade.Modified))
        return true;
    if (text("top_status") != trade.Status || text("top_seller_flag") != trade.SellerFlag ||
        text("top_seller_memo") != trade.SellerMemo)
        return true;
    return trade.PushedTime.IsSet() && !same(q.FieldByName(QStringLiteral("top_synchro_time")).AsDateTime(), trade.PushedTime);
}

// The SET list and the bindings are built apart under the same conditions (PushedTime,
// WithReceiver), so a column added to one has to be added to the other, or a placeholder and its
// value no longer pair up.
void TOrderRefreshStore::WriteTrade(const TRefreshedTrade &t)
{
    QStringList set{QStringLiteral("top_modified = :modified"), QStringLiteral("top_status = :status"),
                    QStringLiteral("top_seller_flag = :flag"), QStringLiteral("top_seller_memo = :memo"),
                    QStringLiteral("top_privacy_key = :privacy"), QStringLiteral("top_buyer_message = :message")};
    // The push time is what the next refresh compares with, so it is kept once it was read.
    if (t.PushedTime.IsSet())
        set << QStringLiteral("top_synchro_time = :synchro");
    if (t.WithReceiver) {
        set << QStringLiteral("top_receiver_name = :r_name") << QStringLiteral("top_receiver_phone = :r_phone")
            << QStringLiteral("top_receiver_mobile = :r_mobile") << QStringLiteral("top_receiver_address = :r_addr")
            << QStringLiteral("top_plain_recv_name = :p_name") << QStringLiteral("top_plain_recv_phone = :p_phone")
            << QStringLiteral("top_plain_recv_mobile = :p_mobile") << QStringLiteral("top_plain_recv_addr = :p_addr")
            << QStringLiteral("top_masked_recv_name = :m_name") << QStringLiteral("top_masked_recv_phone = :m_phone")
            << QStringLiteral("top_masked_recv_mobile = :m_mobile") << QStringLiteral("top_masked_recv_addr = :m_addr")
            << QStringLiteral("top_search_recv_name = :s_name") << QStringLiteral("top_search_recv_phone = :s_phone")
            << QStringLiteral("top_search_recv_mobile = :s_mobile") << QStringLiteral("top_search_recv_addr = :s_addr")
            << QStringLiteral("top_search_hash = :hash") << QStringLiteral("top_receiver_state = :state")
            << QStringLiteral("top_receiver_city = :city") << QStringLiteral("top_receiver_district = :district");
    }
    // The mark is only set here; a later refresh without PartSent leaves it standing.
    if (t.PartSent)
        set << QStringLiteral("top_trade_from = 'ChaiFen'");
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_trade SET ") + set.join(u',') + QStringLiteral(" WHERE top_tid = :tid"))
        .Bind(":modified", t.Modified)
        .Bind(":status", t.Status)
        .Bind(":flag", t.SellerFlag)
        .Bind(":memo", t.SellerMemo)
        .Bind(":privacy", t.PrivacyKey)
        .Bind(":message", t.BuyerMessage)
        .Bind(":tid", t.Tid);
    if (t.PushedTime.IsSet())
        q.Bind(":synchro", t.PushedTime);
    if (t.WithReceiver) {
        // The display form is worked out from the plain values, as the order brings none of its
        // own. The hash bound below takes in shop kind, region, town and privacy key besides the
        // search values; the town is stored nowhere else by this statement.
        const TPrivacyValues shown = TTradeApi::MaskedForm(t.Plain);
        q.Bind(":r_name", t.Downloaded.Name)
            .Bind(":r_phone", t.Downloaded.Phone)
            .Bind(":r_mobile", t.Downloaded.Mobile)
            .Bind(":r_addr", t.Downloaded.Address)
            .Bind(":p_name", t.Plain.Name)
            .Bind(":p_phone", t.Plain.Phone)
            .Bind(":p_mobile", t.Plain.Mobile)
            .Bind(":p_addr", t.Plain.Address)
            .Bind(":m_name", shown.Name)
            .Bind(":m_phone", shown.Phone)
            .Bind(":m_mobile", shown.Mobile)
            .Bind(":m_addr", shown.Address)
            .Bind(":s_name", t.Search.Name)
            .Bind(":s_phone", t.Search.Phone)
            .Bind(":s_mobile", t.Search.Mobile)
            .Bind(":s_addr", t.Search.Address)
            .Bind(":hash", TTradeApi::SearchHash(t.Search, t.ShopKind, t.State, t.City, t.District, t.Town, t.PrivacyKey))
            .Bind(":state", t.State)
            .Bind(":city", t.City)
            .Bind(":district", t.District);
    }
    q.ExecSql();
}

bool TOrderRefreshStore::Apply(const TRefreshedOrder &order, bool force)
{
    TDbTransaction transaction(Conn());
    // The comparison has to come before WriteTrade, which overwrites the values it reads. With
    // force set the read is skipped.
    const bool rewrite = force || TradeChanged(order.Trade);
    if (rewrite)
        WriteTrade(order.Trade);
    // Lines are written even when the order's row was left alone, since a line's status or refund
    // state is not part of the comparison.
    for (const TRefreshedLine &line : order.Lines) {
        QStringList set{QStringLiteral("top_status = :status"), QStringLiteral("top_refund_status = :refund")};
        // An unset optional leaves the stored column as it is, while a set but empty text
        // overwrites it. The bindings below have to follow the same three tests.
        if (line.SkuPropertiesName)
            set << QStringLiteral("top_sku_properties_name = :props");
        if (line.OuterIid)
            set << QStringLiteral("top_outer_iid = :iid");
        if (line.OuterSid)
            set << QStringLiteral("top_outer_sid = :sid");
        TAqApi q(Conn());
        q.SetSql(QStringLiteral("UPDATE top_order SET ") + set.join(u',') + QStringLiteral(" WHERE top_tid = :tid AND top_oid = :oid"))
            .Bind(":status", line.Status)
            .Bind(":refund", line.RefundStatus)
            .Bind(":tid", order.Trade.Tid)
            .Bind(":oid", line.Oid);
        if (line.SkuPropertiesName)
            q.Bind(":props", *line.SkuPropertiesName);
        if (line.OuterIid)
            q.Bind(":iid", *line.OuterIid);
        if (line.OuterSid)
            q.Bind(":sid", *line.OuterSid);
        q.ExecSql();
    }
    if (!order.Lines.empty()) {
        // An order of one line has that line's status.
        TAqApi lines(Conn());
        lines.SetSql(QStringLiteral("SELECT COUNT(*),MIN(top_status) FROM top_order WHERE top_tid = :tid")).Bind(":tid", order.Trade.Tid).Open();
        // The count is of stored lines, not of order.Lines: an order with two stored lines keeps
        // its status even if just one was re-read. With exactly one, MIN yields that line's
        // status, already updated above, and it replaces whatever WriteTrade wrote.
        if (!lines.Eof() && lines.Data().Field(0).AsInteger() == 1) {
            TAqApi q(Conn());
            q.SetSql(QStringLiteral("UPDATE top_trade SET top_status = :status WHERE top_tid = :tid"))
                .Bind(":status", lines.Data().Field(1).AsString())
                .Bind(":tid", order.Trade.Tid)
                .ExecSql();
        }
    }
    if (!order.Attrs.empty()) {
        TAqApi upsert(Conn());
        // One statement serves all attributes, bound anew for each; table, key and type identify a
        // row, and only val is replaced when the row exists.
        upsert.SetSql(Conn().Dialect().Upsert(QStringLiteral("top_attrs"),
                                              {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
                                              {QStringLiteral("val")}));
        for (const TRefreshedAttr &attr : order.Attrs)
            upsert.Bind(":src_table", attr.Table).Bind(":src_key", attr.Key).Bind(":type_id", attr.TypeId).Bind(":val", attr.Value).ExecSql();
    }
    transaction.Commit();
    // Tells only whether the order's row was rewritten; lines or attributes may have been written
    // when this is false.
    return rewrite;
}
