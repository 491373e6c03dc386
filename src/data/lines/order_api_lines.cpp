// order_api_lines.cpp — the order-line table's marks, quantity and postage upkeep, line moves, checks,
// lookups and views.
#include "data/lines/order_api.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/items/item_sku_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <limits>

namespace {

// Appended right after an UPDATE, DELETE or SELECT text, hence the leading blank. A statement that
// uses it must bind both :tid and :oid, and it acts on all rows that carry the pair, not on one
// picked row.
const QString LineCondition = QStringLiteral(" WHERE top_tid = :tid AND top_oid = :oid");

// SQL Server's conversion to two decimals: halves away from zero, on ten-thousandths.
qint64 RoundToHundredths(__int128 numerator, __int128 denominator)
{
    // The rounding below works on magnitudes, so the sign has to sit in the numerator alone.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // The quotient is in ten-thousandths and a hundredth holds 100 of them, so dividing by 100
    // times the denominator gives whole hundredths. The product is even, which makes its half
    // exact.
    const __int128 scaled = denominator * 100;
    const bool negative = numerator < 0;
    const __int128 magnitude = negative ? -numerator : numerator;
    // Adding half the divisor before the truncating division rounds halves up, and doing so on the
    // magnitude turns that into away from zero. With 10000 over 3: (10000 + 150) / 300 = 33,
    // returned as 3300, which is 0.33.
    const __int128 units = (magnitude + scaled / 2) / scaled;
    return qint64(negative ? -units : units) * 100;
}

// The part of the line's weight that goes with the quantity taken off (negative when it grows).
Currency ShareOfRemoved(const Currency &total, int oldNum, int newNum)
{
    // A line without a positive old quantity has no weight per piece to work from, and zero would
    // also be a division by zero.
    if (oldNum <= 0)
        return Currency();
    // The product is taken in 128 bits because a raw amount times a quantity can outgrow 64. Going
    // from 3 pieces to 1 with 1.50 in total gives 15000 * 2 / 3 = 10000, so 1.00 goes and 0.50
    // stays; going from 2 to 3 with 1.00 gives -0.50, which the caller's subtraction adds.
    return Currency::FromRaw(RoundToHundredths(__int128(total.Raw()) * (oldNum - newNum), oldNum));
}

// The caller sets the statement and its parameters but must not open it. Only the first column is
// read, in the order the query delivers, so the wanted column has to be selected first.
QStringList OrderApiLinesTexts(TAqApi &q)
{
    q.Open();
    QStringList texts;
    for (; !q.Eof(); q.Next())
        texts << q.Data().Field(0).AsString();
    return texts;
}

// Decimal columns read the same on both databases (PostgreSQL gives every decimal of the column).
QString OrderApiLinesColumnText(const TField &field, bool isDecimal)
{
    // A null decimal skips the currency conversion and is read like a text column.
    return isDecimal && !field.IsNull() ? field.AsCurrency().ToString() : field.AsString();
}

} // namespace

QString TOrderApi::CommaText(const QStringList &items)
{
    // A list of one empty item is written as a pair of quotes, because bare it would look the same
    // as an empty list. Empty items in longer lists stay bare: "a" and an empty item give a
    // followed by a comma.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        // Control characters such as tabs and line breaks count as blanks here, since all codes up
        // to the blank ask for quotes.
        bool quote = false;
        for (QChar c : item)
            quote = quote || c.unicode() <= u' ' || c == u'"' || c == u',';
        // Inner quotes are doubled before the outer pair goes on, so 5" pipe becomes "5"" pipe".
        // The replacement works in place, hence the copy of the constant item.
        parts << (quote ? u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"' : item);
    }
    return parts.join(u',');
}

QString TOrderApi::UpdateByApi(const QString &tid, const QString &oid, const QString &status, const QString &skuId,
                               const QString &skuPropertiesName, const QString &refundStatus, const QString &outerIid,
                               const QString &outerSid, const QString &shortTitle, int flags)
{
    // The bits are independent: flags 0 overwrites both codes, 3 keeps both.
    const bool keepOuterIid = flags & 1;
    const bool keepOuterSid = flags & 2;
    // Only the trade's own split-offs and the line's own copies: "<id>_" with the underscore taken
    // literally, so neither trade 1230 nor line 45 is caught by trade 123 or line 4.
    TAqApi q(Conn());
    // The two optional assignments bring their own leading comma, so leaving one out keeps the
    // list well formed. The trade and line conditions combine freely: a copy is reached whether
    // its trade id, its line id or both carry the suffix.
    q.SetSql(QStringLiteral("UPDATE top_order SET top_status = :status,top_sku_id = :sku_id,"
                            "top_sku_properties_name = :sku_properties,top_refund_status = :refund_status%1%2,"
                            "top_short_title = :short_title WHERE (top_tid = :tid OR top_tid LIKE :tid_copies ESCAPE '\\')"
                            " AND (top_oid = :oid OR top_oid LIKE :oid_copies ESCAPE '\\')")
                 .arg(keepOuterIid ? QString() : QStringLiteral(",top_outer_iid = :outer_iid"),
                      keepOuterSid ? QString() : QStringLiteral(",top_outer_sid = :outer_sid")));
    q.Bind(":status", status)
        .Bind(":sku_id", skuId)
        .Bind(":sku_properties", skuPropertiesName)
        .Bind(":refund_status", refundStatus)
        .Bind(":short_title", shortTitle)
        .Bind(":tid", tid)
        .Bind(":tid_copies", TSqlDialect::LikePrefix(tid + u'_'))
        .Bind(":oid", oid)
        .Bind(":oid_copies", TSqlDialect::LikePrefix(oid + u'_'));
    // The code is bound under the same condition that put its placeholder into the statement; the
    // two places must change together.
    if (!keepOuterIid)
        q.Bind(":outer_iid", outerIid);
    if (!keepOuterSid)
        q.Bind(":outer_sid", outerSid);
    q.ExecSql();
    // The answer is the same whether or not a line matched, so it cannot be used to decide on an
    // insert.
    return QString();
}

void TOrderApi::DeleteByTidOid(const QString &tid, const QString &oid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_order") + LineCondition).Bind(":tid", tid).Bind(":oid", oid).ExecSql();
}

void TOrderApi::UpdateRefundStatusByTidOid(const QString &tid, const QString &oid, const QString &refundStatus)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_order SET top_refund_status = :refund_status") + LineCondition)
        .Bind(":refund_status", refundStatus)
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .ExecSql();
}

// Matches the trade id exactly, so lines of split-off trades keep their status, unlike in
// UpdateByApi.
void TOrderApi::MarkStatusByTid(const QString &tid, const QString &status)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_order SET top_status = :status WHERE top_tid = :tid"))
        .Bind(":status", status)
        .Bind(":tid", tid)
        .ExecSql();
}

void TOrderApi::MarkStatusRefundStatusByTidOid(const QString &tid, const QString &oid, const QString &status,
                                               const QString &refundStatus)
{
    TAqApi q(Conn());
    // Both statuses go in one statement, so neither is stored without the other.
    q.SetSql(QStringLiteral("UPDATE top_order SET top_status = :status,top_refund_status = :refund_status") + LineCondition)
        .Bind(":status", status)
        .Bind(":refund_status", refundStatus)
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .ExecSql();
}

// Stores the scanned quantity that CheckIsAllJiaoYanOk later compares with top_num; it is set, not
// added to the earlier count.
void TOrderApi::MarkCheckNumByTidOid(const QString &tid, const QString &oid, int checkNum)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_order SET top_check_num = :check_num") + LineCondition)
        .Bind(":check_num", checkNum)
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .ExecSql();
}

void TOrderApi::MarkChuKuStatusLogByTidOid(const QString &tid, const QString &oid, int chuKuStatus, const QString &chuKuLog)
{
    TAqApi q(Conn());
    // Here :status feeds top_chuku_status; the marketplace status in top_status is left alone.
    q.SetSql(QStringLiteral("UPDATE top_order SET top_chuku_status = :status,top_chuku_log = :log") + LineCondition)
        .Bind(":status", chuKuStatus)
        .Bind(":log", chuKuLog)
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .ExecSql();
}

// Does the work for both public quantity methods. amountsSql is either empty or further
// assignments starting with a comma, and amounts must bind exactly its placeholders, under names
// other than the :num, :weight, :volume, :tid and :oid used here.
void TOrderApi::MarkNum(const QString &tid, const QString &oid, int num, const QString &amountsSql, const TDbParams &amounts)
{
    // The old values are read and both tables written in one transaction, so the line and its
    // trade's totals change together.
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_num,top_weight,top_volumn FROM top_order") + LineCondition
             + QStringLiteral(" ORDER BY top_order_id"));
    q.Bind(":tid", tid).Bind(":oid", oid).Open();
    if (q.Eof()) {
        transaction.Commit();  // no such line: neither a line nor the trade's totals change
        return;
    }
    // Should several rows carry the pair, the one with the highest top_order_id supplies the old
    // quantity, weight and volume.
    q.Data().Last();
    const int oldNum = q.FieldByName(QStringLiteral("top_num")).AsInteger();
    // Both shares are worked out before the query object gets its next statement, as its rows are
    // needed here. Cutting 3 pieces with 1.00 in total to 2 gives a delta of 0.33: the line keeps
    // 0.67 and the trade loses 0.33.
    const Currency weightDelta = ShareOfRemoved(q.FieldByName(QStringLiteral("top_weight")).AsCurrency(), oldNum, num);
    const Currency volumeDelta = ShareOfRemoved(q.FieldByName(QStringLiteral("top_volumn")).AsCurrency(), oldNum, num);

    q.SetSql(QStringLiteral("UPDATE top_order SET top_num = :num") + amountsSql
             + QStringLiteral(",top_weight = top_weight - :weight,top_volumn = top_volumn - :volume") + LineCondition);
    // The object still holds the parameters of the SELECT, so they are cleared before the new set
    // is bound.
    q.ClearParams()
        .Bind(":num", num)
        .Bind(amounts)
        .Bind(":weight", weightDelta)
        .Bind(":volume", volumeDelta)
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .ExecSql();
    // The trade is reduced by the same rounded deltas as the line, not by figures worked out
    // afresh, so rounding cannot drive the two apart.
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_weight = top_weight - :weight,top_volumn = top_volumn - :volume "
                            "WHERE top_tid = :tid"));
    q.ClearParams().Bind(":weight", weightDelta).Bind(":volume", volumeDelta).Bind(":tid", tid).ExecSql();
    transaction.Commit();
}

void TOrderApi::MarkNumByTidOid(const QString &tid, const QString &oid, int num)
{
    // Without extra assignments the line's amounts stay as stored, even though the quantity
    // changes.
    MarkNum(tid, oid, num, QString(), {});
}

void TOrderApi::MarkNumYingFuShiFuYouFeiYouHuiByTidOid(const QString &tid, const QString &oid, int num,
                                                       const Currency &yingFu, const Currency &shiFu,
                                                       const Currency &youFei, const Currency &youHui)
{
    // The amounts are stored as given, not scaled by the quantity. The postage goes to
    // top_part_youfei, the column that FenTanYouFeiByTid also writes, so whichever runs last
    // decides.
    MarkNum(tid, oid, num,
            QStringLiteral(",top_yingfu = :yingfu,top_shifu = :shifu,top_part_youfei = :youfei,top_youhui = :youhui"),
            {{QStringLiteral(":yingfu"), TSqlDialect::CurrencyToDb(yingFu)},
             {QStringLiteral(":shifu"), TSqlDialect::CurrencyToDb(shiFu)},
             {QStringLiteral(":youfei"), TSqlDialect::CurrencyToDb(youFei)},
             {QStringLiteral(":youhui"), TSqlDialect::CurrencyToDb(youHui)}});
}

void TOrderApi::FenTanYouFeiByTid(const QString &tid, const QString &postFee)
{
    const Currency postage = TItemSkuApi::Number(postFee.trimmed());
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // Nothing has to be shared out, so no count is needed; writing 0 also clears shares from an
    // earlier spread.
    if (postage.IsZero()) {
        q.SetSql(QStringLiteral("UPDATE top_order SET top_part_youfei = 0 WHERE top_tid = :tid")).Bind(":tid", tid).ExecSql();
        transaction.Commit();
        return;
    }
    q.SetSql(QStringLiteral("SELECT COUNT(top_order_id) AS top_order_id_count FROM top_order WHERE top_tid = :tid"));
    q.Bind(":tid", tid).Open();
    const int count = q.Eof() ? 0 : q.Data().Field(0).AsInteger();
    // Without lines there is nobody to carry the postage, and the division below would be by zero.
    if (count == 0) {
        transaction.Commit();
        return;
    }
    // The even share, and what it leaves over of the postage on one line, so that the shares add up to
    // the postage exactly (10 over 3 lines: 3.3334, 3.3333, 3.3333). Where the rounded share would leave
    // that line less than nothing (tiny amounts over many lines), the share is cut instead.
    Currency share = postage / qint64(count);
    Currency first = postage - share * qint64(count - 1);
    // With 0.0003 over 5 lines the share rounds to 0.0001, and the first line would get 0.0003 -
    // 0.0004 = -0.0001. The second half of the test catches the same case for a negative postage.
    if ((postage.Raw() > 0 && first.Raw() < 0) || (postage.Raw() < 0 && first.Raw() > 0)) {
        // Integer division cuts towards zero, so the other lines together never exceed the postage
        // and the first keeps its sign: in that example the share becomes 0 and the first line
        // takes 0.0003.
        share = Currency::FromRaw(postage.Raw() / count);
        first = postage - share * qint64(count - 1);
    }
    // The even share goes to all lines first, the first one included; the statement after it then
    // corrects that one. The order matters, as this update would overwrite the correction.
    q.SetSql(QStringLiteral("UPDATE top_order SET top_part_youfei = :share WHERE top_tid = :tid"));
    q.ClearParams().Bind(":share", share).Bind(":tid", tid).ExecSql();
    // Equal when the postage divides evenly, such as 9 over 3 lines, and then the second update is
    // spared.
    if (first != share) {
        q.SetSql(QStringLiteral("UPDATE top_order SET top_part_youfei = :share WHERE top_order_id = "
                                "(SELECT MIN(top_order_id) FROM top_order WHERE top_tid = :tid)"));
        q.ClearParams().Bind(":share", first).Bind(":tid", tid).ExecSql();
    }
    transaction.Commit();
}

void TOrderApi::MarkNewTidOidXuHaoByOldTidOid(const QString &newTid, const QString &newOid, qint64 newXuHao,
                                              const QString &oldTid, const QString &oldOid)
{
    TDbTransaction transaction(Conn());
    TAqApi q(Conn());
    // The weight has to be read while the row still carries its old ids; after the move below this
    // condition would no longer find it.
    q.SetSql(QStringLiteral("SELECT top_weight,top_volumn FROM top_order") + LineCondition
             + QStringLiteral(" ORDER BY top_order_id"));
    q.Bind(":tid", oldTid).Bind(":oid", oldOid).Open();
    if (!q.Eof()) {
        q.Data().Last();
        const Currency weight = q.Data().Field(0).AsCurrency();
        const Currency volume = q.Data().Field(1).AsCurrency();
        // One statement serves both trades, with the sign in the parameters. For a line of 0.50,
        // an old total of 2.00 falls to 1.50 and a new one of 1.00 rises to 1.50; if both ids name
        // the same trade, the two runs cancel out.
        q.SetSql(QStringLiteral("UPDATE top_trade SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume "
                                "WHERE top_tid = :tid"));
        q.ClearParams().Bind(":weight", -weight).Bind(":volume", -volume).Bind(":tid", oldTid).ExecSql();
        q.ClearParams().Bind(":weight", weight).Bind(":volume", volume).Bind(":tid", newTid).ExecSql();
    }
    // The shared condition's :tid and :oid mean the old ids, so the new ones need names of their
    // own. If no line was found above, this matches nothing and the totals are untouched as well.
    q.SetSql(QStringLiteral("UPDATE top_order SET top_tid = :new_tid,top_oid = :new_oid,top_xuhao = :new_xuhao")
             + LineCondition);
    q.ClearParams()
        .Bind(":new_tid", newTid)
        .Bind(":new_oid", newOid)
        .Bind(":new_xuhao", newXuHao)
        .Bind(":tid", oldTid)
        .Bind(":oid", oldOid)
        .ExecSql();
    transaction.Commit();
}

void TOrderApi::ClearColSurplusWordByXuanTrue(const QString &column, const QString &word)
{
    // The column goes into the statement as a name: only the ones the word-clearing tool offers.
    ValidateValue(QStringLiteral("列名"), column, [](const QString &c, bool &valid) {
        // A column name cannot be bound as a parameter, so a further column has to be admitted
        // here before the statement can use it.
        valid = c == QLatin1String("top_title") || c == QLatin1String("top_sku_properties_name");
    });
    const QString userId = TableApiSession::CurrentUserId();
    if (userId.isEmpty())
        return;  // nobody signed in holds no trade; the free ones are not "held by nobody"
    TAqApi q(Conn());
    // The single argument fills both places of %1, while the word stays a bound value. Only the
    // word itself goes and blanks around it remain: taking "new" out of "new shirt new" leaves "
    // shirt ".
    q.SetSql(QStringLiteral("UPDATE top_order SET %1 = REPLACE(%1,:word,'') WHERE top_tid IN "
                            "(SELECT DISTINCT top_tid FROM top_trade WHERE top_lock_uid = :uid)")
                 .arg(column))
        .Bind(":word", word)
        .Bind(":uid", userId)
        .ExecSql();
}

bool TOrderApi::CheckTidOidExistByTidOid(const QString &tid, const QString &oid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_order_id FROM top_order") + LineCondition).Bind(":tid", tid).Bind(":oid", oid).Open();
    return !q.Eof();
}

bool TOrderApi::CheckIsAllJiaoYanOk(const QString &xuHao)
{
    // The limits span the whole 64-bit range, so they exclude no integer that fits the type.
    const qint64 group = StrToInt64InRange(xuHao, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                           xuHao + QStringLiteral(" 不是有效的订单序号"));
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_num,top_check_num FROM top_order WHERE top_xuhao = :xuhao")).Bind(":xuhao", group).Open();
    // The first line that differs settles the answer. The test is for equality, so 4 scans of a
    // quantity of 3 fail just as 2 do, and a group without lines passes.
    for (; !q.Eof(); q.Next())
        if (q.Data().Field(0).AsInteger() != q.Data().Field(1).AsInteger())
            return false;
    return true;
}

QString TOrderApi::GetTidByOId(const QString &oid)
{
    TAqApi q(Conn());
    // If the line id occurs in several rows, the lowest top_order_id decides; without a match the
    // answer is empty.
    q.SetSql(QStringLiteral("SELECT top_tid FROM top_order WHERE top_oid = :oid ORDER BY top_order_id")).Bind(":oid", oid).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

QString TOrderApi::GetOidsByTid(const QString &tid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT DISTINCT top_oid FROM top_order WHERE top_tid = :tid ORDER BY top_oid")).Bind(":tid", tid);
    // Joined plainly, without the quoting of CommaText that GetOidListByXuHao applies, so the two
    // results are not interchangeable for ids that need quotes.
    return OrderApiLinesTexts(q).join(u',');
}

QString TOrderApi::GetOidListByXuHao(qint64 xuHao)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT DISTINCT top_oid FROM top_order WHERE top_xuhao = :xuhao ORDER BY top_oid"))
        .Bind(":xuhao", xuHao);
    return CommaText(OrderApiLinesTexts(q));
}

QString TOrderApi::GetTitleListByXuHao(qint64 xuHao)
{
    TAqApi q(Conn());
    // Equal titles appear once and in title order, not line order; DISTINCT allows sorting only by
    // what is selected. Lines titled Cup, Big mug and Cup give "Big mug",Cup.
    q.SetSql(QStringLiteral("SELECT DISTINCT top_title FROM top_order WHERE top_xuhao = :xuhao ORDER BY top_title"))
        .Bind(":xuhao", xuHao);
    return CommaText(OrderApiLinesTexts(q));
}

QString TOrderApi::GetOnlyOneTitleByXuHao(qint64 xuHao)
{
    TAqApi q(Conn());
    // The sort makes the choice stable: it is the title of the group's lowest top_order_id. The
    // row limit comes from the dialect, as its syntax depends on the database.
    q.SetSql(QStringLiteral("SELECT top_title FROM top_order WHERE top_xuhao = :xuhao ORDER BY top_order_id")
             + Conn().Dialect().Limit(1))
        .Bind(":xuhao", xuHao)
        .Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

int TOrderApi::GetOrderRecordCountByTid(const QString &tid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT COUNT(top_order_id) AS top_order_count FROM top_order WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

int TOrderApi::GetOrderRecordCountByXuhao(qint64 xuHao)
{
    TAqApi q(Conn());
    // Counts by group number alone, whichever trades the lines belong to.
    q.SetSql(QStringLiteral("SELECT COUNT(top_order_id) AS top_order_count FROM top_order WHERE top_xuhao = :xuhao"))
        .Bind(":xuhao", xuHao)
        .Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

int TOrderApi::GetGoodsAmountByXuhao(qint64 xuHao)
{
    // A group without lines counts no goods (the bare sum would be null and fail its conversion).
    TAqApi q(Conn());
    // Adds up pieces, not lines: two lines of 2 and 3 give 5, where GetOrderRecordCountByXuhao
    // gives 2.
    q.SetSql(QStringLiteral("SELECT COALESCE(SUM(top_num),0) AS num FROM top_order WHERE top_xuhao = :xuhao"))
        .Bind(":xuhao", xuHao)
        .Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

QString TOrderApi::GetJsonByTidOid(const QString &tid, const QString &oid)
{
    TAqApi q(Conn());
    // The column names become the JSON keys and their order the order of adding, so changing this
    // list changes what readers of the JSON get. If several rows match, only the one with the
    // lowest top_order_id is used.
    q.SetSql(QStringLiteral("SELECT top_tid,top_oid,top_status,top_refund_status,top_title,top_short_title,top_num_iid,"
                            "top_num,top_price,top_sku_id,top_sku_properties_name,top_outer_iid,top_outer_sid,top_yingfu,"
                            "top_shifu,top_youhui FROM top_order")
             + LineCondition + QStringLiteral(" ORDER BY top_order_id"))
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .Open();
    if (q.Eof())
        return QString();
    // Has to follow the SELECT above: a decimal column missing here would be written in the form
    // its database delivers.
    static const QStringList decimals = {QStringLiteral("top_price"), QStringLiteral("top_yingfu"),
                                         QStringLiteral("top_shifu"), QStringLiteral("top_youhui")};
    TJson line = TJson::Object();
    const TDataSet &ds = q.Data();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const QString &name = ds.FieldNames().at(i);
        line.Add(name, OrderApiLinesColumnText(ds.Field(i), decimals.contains(name)));
    }
    return line.ToString();
}

QString TOrderApi::GetJsonByXuHaoMainZto(qint64 xuHao)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_tid,top_title,top_num_iid,top_num,top_sku_properties_name FROM top_order "
                            "WHERE top_xuhao = :xuhao ORDER BY top_order_id")
             + Conn().Dialect().Limit(5))
        .Bind(":xuhao", xuHao)
        .Open();
    // No lines gives an empty text, not an empty JSON array.
    if (q.Eof())
        return QString();
    TJson goods = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson line = TJson::Object();
        line.Add(QStringLiteral("top_tid"), q.FieldByName(QStringLiteral("top_tid")).AsString());
        line.Add(QStringLiteral("top_title"), q.FieldByName(QStringLiteral("top_title")).AsString());
        line.Add(QStringLiteral("top_sku_properties_name"), q.FieldByName(QStringLiteral("top_sku_properties_name")).AsString());
        // The quantity goes in as a number, whereas GetJsonByTidOid writes it as text like its
        // other columns.
        line.Add(QStringLiteral("top_num"), q.FieldByName(QStringLiteral("top_num")).AsInteger());
        line.Add(QStringLiteral("top_num_iid"), q.FieldByName(QStringLiteral("top_num_iid")).AsString());
        goods.Add(std::move(line));
    }
    return goods.ToString();
}

void TOrderApi::OrderShowByTid(const QString &tid)
{
    // Through the grid's model, so the views over the lines follow.
    TGridModel *grid = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_order);
    // Without a grid model for the line table there is nothing to show, and the call does nothing.
    if (!grid)
        return;
    grid->Open(QStringLiteral("SELECT * FROM top_order WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tid}});
}
