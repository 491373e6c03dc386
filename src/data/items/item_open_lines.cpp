/*
 * Carries catalogue changes into top_order lines whose status is still open, leaving lines in
 * other states with the values they had. Lines are found by the item's code, which may sit in
 * either top_outer_iid or top_num_iid. A new weight or volume also alters the totals in top_trade,
 * so the lines and their orders change within one transaction.
 */
#include "data/items/item_open_lines.h"

namespace {

const QString OpenStatus = QStringLiteral("top_status IN ('WAIT_SELLER_SEND_GOODS','WAIT_BUYER_PAY')");
// Built from OpenStatus, which must stay defined above it because constants in a file are
// initialised in order. The parentheses keep the OR from escaping the SKU and status conditions.
const QString SkuLines = QStringLiteral("(top_outer_iid = :iid OR top_num_iid = :iid) AND top_outer_sid = :sid AND ") + OpenStatus;

} // namespace

TItemOpenLines::TItemOpenLines(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_order, connection) {}

int TItemOpenLines::SetShortTitle(const QString &oldOuterIid, const QString &oldTitle, const QString &shortTitle)
{
    TAqApi q(Conn());
    // An empty code would match every open line without a code, so such an item is found by its
    // former title. Both old values must be those from before the catalogue edit, as the lines
    // still hold them.
    if (oldOuterIid.isEmpty())
        q.SetSql(QStringLiteral("UPDATE top_order SET top_short_title = :short WHERE top_title = :title AND ") + OpenStatus)
            .Bind(":title", oldTitle);
    else
        q.SetSql(QStringLiteral("UPDATE top_order SET top_short_title = :short WHERE (top_outer_iid = :iid OR top_num_iid = :iid) AND ")
                 + OpenStatus)
            .Bind(":iid", oldOuterIid);
    return q.Bind(":short", shortTitle).ExecSql();
}

int TItemOpenLines::SetSkuValues(const QString &outerIid, const QString &outerSid, const TSkuValues &values)
{
    // Weight and volume count only as a pair; one without the other is ignored. The early return
    // also guarantees that the SET list below has at least one entry.
    const bool weights = values.Weight && values.Volume;
    if (!values.BarCode && !weights)
        return 0;
    TDbConnection &db = Conn();
    int lines = 0;
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        if (weights) {
            // The orders first, while their lines still are the SKU's open lines; their totals are summed
            // after the lines changed.
            q.SetSql(QStringLiteral("SELECT DISTINCT top_tid FROM top_order WHERE ") + SkuLines)
                .Bind(":iid", outerIid)
                .Bind(":sid", outerSid)
                .Open();
        }
        QStringList tids;
        // Without weights q was given no SQL and not opened, so weights is tested before Eof.
        for (; weights && !q.Eof(); q.Next())
            tids << q.Data().Field(0).AsString();
        QStringList sets;
        if (values.BarCode)
            sets << QStringLiteral("top_bar_code = :bar_code");
        if (weights)
            // Typed, or PostgreSQL takes the parameter for an integer like the quantity it multiplies.
            sets << QStringLiteral("top_weight = top_num * CAST(:weight AS %1)").arg(db.Dialect().MoneyType())
                 << QStringLiteral("top_volumn = top_num * CAST(:volume AS %1)").arg(db.Dialect().MoneyType());
        TAqApi u(db);
        u.SetSql(QStringLiteral("UPDATE top_order SET ") + sets.join(u',') + QStringLiteral(" WHERE ") + SkuLines)
            .Bind(":iid", outerIid)
            .Bind(":sid", outerSid);
        if (values.BarCode)
            u.Bind(":bar_code", *values.BarCode);
        if (weights)
            u.Bind(":weight", *values.Weight).Bind(":volume", *values.Volume);
        // Kept before u is reused for the totals, so the result counts order lines and not orders.
        lines = u.ExecSql();
        // Sums all lines of the order, not only those of this SKU. Three pieces at 0.5 make a line
        // of 1.5; with another line of 2.0 the order's total becomes 3.5.
        for (const QString &tid : std::as_const(tids))
            u.SetSql(QStringLiteral("UPDATE top_trade SET top_weight = (SELECT COALESCE(SUM(top_weight),0) FROM top_order o WHERE "
                                    "o.top_tid = :tid),top_volumn = (SELECT COALESCE(SUM(top_volumn),0) FROM top_order o WHERE "
                                    "o.top_tid = :tid) WHERE top_tid = :tid"))
                .Bind(":tid", tid)
                .ExecSql();
    });
    return lines;
}
