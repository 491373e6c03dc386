// The print list and the rows of one group.
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_values.h"

#include "data/connection/db_connection.h"
#include "print_engine/data/print_sort.h"
#include "runtime/log.h"

#include <QHash>

#include <algorithm>

namespace {

// Builds the user's print list, an ordered list of group numbers, and loads the data printed for
// one group. GetPrintSql picks an ordering from the settings: group number, time and money sorts
// are left to the database and read by GroupColumn, while goods-line sorts are computed here, with
// GroupSortKey turning each group's lines into one comparable text. The statement builders return
// SQL with bound parameters and run nothing themselves. OpenRows executes such a statement and
// copies the result out, and MyOrderRows puts an optional in-memory sort on top of it.
QList<qint64> GroupColumn(TAqApi &q)
{
    QList<qint64> groups;
    for (q.First(); !q.Eof(); q.Next())
        groups.append(q.Data().Field(0).AsInt64());
    return groups;
}

// The key of one group under a line sort: per distinct line (the sort's non-quantity columns, compared
// without case) its values written one after another, the quantity total as the character 31 + total where
// the sort names it; the lines in the sort's order, joined by ",".
QString GroupSortKey(const QList<QVariantList> &lines, const QList<TPrintSortKey> &keys, int numColumn)
{
    struct TLineGroup {
        QVariantList Values;
        qint64 Num = 0;
    };
    QList<TLineGroup> groups;
    QHash<QString, int> indexOf;
    for (const QVariantList &line : lines) {
        // The quantity is left out of this key, so equal goods with different quantities merge
        // into one entry. The QChar(0) after each part keeps column borders apart: "ab","c" and
        // "a","bc" would otherwise give the same key.
        QString key;
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i].Column != QLatin1String("top_num"))
                key += TPrintSort::SortText(line.value(i), keys[i].EmptyLast).toCaseFolded() + QChar(0);
        auto found = indexOf.constFind(key);
        if (found == indexOf.cend()) {
            found = indexOf.insert(key, int(groups.size()));
            // Starts at 0 because the addition below runs for new and repeated lines alike;
            // storing the line's quantity here would count it twice.
            groups.append(TLineGroup{line, 0});
        }
        groups[*found].Num += line.value(numColumn).toLongLong();
    }
    // Lines that compare equal keep the order in which they first appeared. The quantity column is
    // passed over, so totals affect the finished key but not the order of lines inside it.
    std::stable_sort(groups.begin(), groups.end(), [&](const TLineGroup &a, const TLineGroup &b) {
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i].Column == QLatin1String("top_num"))
                continue;
            const int c = TPrintSort::Compare(a.Values.value(i), b.Values.value(i), keys[i]);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    QStringList parts;
    for (const TLineGroup &group : groups) {
        QString part;
        for (int i = 0; i < keys.size(); ++i) {
            // With keys title and top_num, the lines A×2, B×1 and a×3 merge to A×5 and B×1. 31 + 5
            // = 36 is "$" and 31 + 1 = 32 is a space, so the key is "A$,B " if SortText leaves the
            // titles as they are. The clamp keeps a total within one UTF-16 unit, so totals from
            // 65504 up share one character.
            if (keys[i].Column == QLatin1String("top_num"))
                part += QChar(char16_t(std::clamp<qint64>(31 + group.Num, 0, 0xFFFF)));
            else
                part += TPrintSort::SortText(group.Values.value(i), keys[i].EmptyLast);
        }
        parts << part;
    }
    return parts.join(u',');
}

} // namespace

TPrintList TPrintApi::GetPrintSql(TCreateOutSidShunXuEnum direction)
{
    const bool ascending = direction == TCreateOutSidShunXuEnum::PrintOutSidAsc;
    QString field = Settings().XuhaoOrderByField;
    // A setting that is not a known print list sort does not stop printing: it is logged and
    // emptied, which selects the plain group number order below.
    if (!field.isEmpty() && !TPrintSort::IsPrintListSort(field)) {
        TLog::Warning(PrintValues::LogTag, QStringLiteral("订单打印排序设置“%1”不可用，按序号排序").arg(field));
        field.clear();
    }
    // Each list is the exact reverse of the other: the reverse number assignment walks it backwards.
    const QString first = ascending ? QStringLiteral(" ASC NULLS FIRST") : QStringLiteral(" DESC NULLS LAST");
    // Breaks ties between groups in the database sorts. It runs against the list direction: the
    // ascending list puts the higher group number first, and the goods-line sort further down does
    // the same.
    const QString byGroup = ascending ? QStringLiteral("top_xuhao DESC") : QStringLiteral("top_xuhao ASC");
    // Sums run opposite to times: the ascending list starts with the largest amount but with the
    // earliest time. The NULL placement flips together with the direction, as the exact reversal
    // needs.
    const QString money = ascending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST");
    const QString prefix = QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_lock_uid = :uid");
    QString sql;
    // The setting is spliced into the SQL just in branches that have compared it with a literal
    // column name. Money sorts add up the amounts of a group's orders, hence the GROUP BY. When no
    // branch matches, sql stays empty, and that is the signal for the goods-line sort.
    if (field.isEmpty())
        sql = QStringLiteral("SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :uid ORDER BY ") + byGroup;
    else if (field == QLatin1String("top_created") || field == QLatin1String("top_pay_time"))
        sql = prefix + QStringLiteral(" ORDER BY ") + field + first + u',' + byGroup;
    else if (field == QLatin1String("top_payment") || field == QLatin1String("top_post_fee"))
        sql = prefix + QStringLiteral(" GROUP BY top_xuhao ORDER BY SUM(") + field + u')' + money + u',' + byGroup;
    else if (field == QLatin1String("top_payment,top_post_fee") || field == QLatin1String("top_post_fee,top_payment"))
        sql = prefix + QStringLiteral(" GROUP BY top_xuhao ORDER BY SUM(top_payment)") + money +
              QStringLiteral(",SUM(top_post_fee)") + money + u',' + byGroup;

    TAqApi q(Conn());
    TPrintList list;
    if (!sql.isEmpty()) {
        q.SetSql(sql).Bind(":uid", UserId()).Open();
        list.Rows = GroupColumn(q);
        return list;
    }

    // A goods-line sort: each group gets the key of its lines and the groups follow their keys.
    const QList<TPrintSortKey> keys = TPrintSort::PrintListKeys(field);
    QStringList columns;
    for (const TPrintSortKey &key : keys)
        columns << key.Column;
    // Columns come back as the sort keys, then the quantity, then the group number. Ordering by
    // top_xuhao first is essential, since the loop below recognises a group by its consecutive
    // rows.
    q.SetSql(QStringLiteral("SELECT ") + columns.join(u',') +
             QStringLiteral(",top_num,top_xuhao FROM top_order WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade "
                            "WHERE top_lock_uid = :uid) ORDER BY top_xuhao,top_order_id"))
        .Bind(":uid", UserId())
        .Open();
    // Positions follow from the SELECT above: with two sort keys, the quantity is column 2 and the
    // group number column 3.
    const int numColumn = int(keys.size());
    const int groupColumn = numColumn + 1;
    QList<QPair<qint64, QString>> groups;
    QList<QVariantList> lines;
    const TDataSet &d = q.Data();
    // Runs one step past the last record so that the final group is closed by the same code as the
    // others. With no records, the first step is already the end, lines is empty and the list
    // stays empty.
    for (int r = 0; r <= d.RecordCount(); ++r) {
        const bool end = r == d.RecordCount();
        const qint64 group = end ? 0 : d.Value(r, groupColumn).toLongLong();
        // A non-empty lines means at least one row was read, so r - 1 is a valid row here. The end
        // test comes first because group is just a placeholder 0 on the extra step.
        if (!lines.isEmpty() && (end || group != d.Value(r - 1, groupColumn).toLongLong())) {
            groups.append({d.Value(r - 1, groupColumn).toLongLong(), GroupSortKey(lines, keys, numColumn)});
            lines.clear();
        }
        if (end)
            break;
        QVariantList line;
        // The upper bound is inclusive to take in the quantity, which GroupSortKey reads at
        // numColumn. The group number behind it is left out.
        for (int c = 0; c <= numColumn; ++c)
            line << d.Value(r, c);
        lines << line;
    }
    // Each group occurs once here, so the group number settles equal keys and no two entries tie.
    // That makes the reversal below exact: groups 5 and 9 with equal keys give 9, 5 ascending and
    // 5, 9 descending.
    std::sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
        const int c = a.second.compare(b.second, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.first > b.first;
    });
    if (!ascending)
        std::reverse(groups.begin(), groups.end());
    for (const auto &group : groups)
        list.Rows.append(group.first);
    return list;
}

TPrintStatement TPrintApi::MyShopSql(qint64 group) const
{
    // Shared by both subqueries, so the seller nick and the shop kind come from the same order,
    // the group's first by top_trade_id. Changing the ordering in one of them could pair the nick
    // of one order with the kind of another.
    const QString first = QStringLiteral(" FROM top_trade WHERE top_xuhao = :g ORDER BY top_trade_id") + Conn().Dialect().Limit(1);
    return {QStringLiteral("SELECT top_seller_state,top_seller_city,top_seller_district,top_seller_name,top_seller_phone,"
                           "top_seller_mobile,top_seller_address,top_seller_nick,top_shop_name,top_seller_zip,"
                           "top_shop_url,top_shop_kind FROM top_shop WHERE top_seller_nick = (SELECT top_seller_nick") +
                first + QStringLiteral(") AND top_shop_kind = (SELECT top_shop_kind") + first +
                QStringLiteral(") ORDER BY top_shop_id"),
            {{QStringLiteral(":g"), group}}};
}

TPrintStatement TPrintApi::MyTradeSql(qint64 group, const QString &sortFields) const
{
    // One order stands for the whole group. By default it is the one with the lowest top_trade_id;
    // with a time sort it is the earliest, and an order without that time goes before the rest.
    // The id stays as the last key so that equal times still give a fixed choice.
    QString order = QStringLiteral("top_trade_id");
    if (sortFields == QLatin1String("top_created") || sortFields == QLatin1String("top_pay_time"))
        order = sortFields + QStringLiteral(" NULLS FIRST,top_trade_id");
    return {QStringLiteral(
                "SELECT top_xuhao,top_tid,top_pay_time,top_trade_from,top_buyer_nick,top_created,top_receiver_name,"
                "top_plain_recv_name,top_receiver_state,top_receiver_city,top_receiver_district,top_receiver_town,"
                "top_receiver_address,top_plain_recv_addr,top_receiver_zip,top_receiver_mobile,top_plain_recv_mobile,"
                "top_receiver_phone,top_search_recv_mobile,top_search_recv_phone,top_plain_recv_phone,top_company_name,"
                "top_out_sid,top_target_id,top_day_no,top_cod_code,top_print_invoice_time,top_print_invoice_status,"
                "top_shop_kind,top_source_tid,top_seller_nick,top_privacy_key FROM top_trade WHERE top_xuhao = :g "
                "ORDER BY ") +
                order + Conn().Dialect().Limit(1),
            {{QStringLiteral(":g"), group}}};
}

TPrintStatement TPrintApi::MyOrderSql(qint64 group) const
{
    return {QStringLiteral("SELECT top_order_id,top_title,top_price,top_num,top_sku_id,top_sku_properties_name,"
                           "top_outer_iid,top_outer_sid,top_yingfu,top_shifu,top_youhui,top_num_iid,top_item_meal_id,"
                           "top_item_meal_name,top_tid,top_oid,top_short_title,top_part_youfei,top_sku_short_title "
                           "FROM top_order WHERE top_xuhao = :g ORDER BY top_order_id"),
            {{QStringLiteral(":g"), group}}};
}

TReportRows TPrintApi::MyOrderRows(qint64 group, const QString &sortField)
{
    TReportRows rows = OpenRows(MyOrderSql(group));
    if (sortField.trimmed().isEmpty())
        return rows;
    QList<TPrintSortKey> keys;
    // The sort is checked against the columns actually loaded, so the rows have to be read first.
    // If it cannot be used, the rows are returned in the top_order_id order of MyOrderSql.
    if (!TPrintSort::ParseLineSort(sortField, rows.Columns, keys)) {
        TLog::Warning(PrintValues::LogTag, QStringLiteral("商品明细排序设置“%1”不可用，按记录顺序打印").arg(sortField));
        return rows;
    }
    TPrintSort::SortRows(rows, keys);
    return rows;
}

TReportRows TPrintApi::OpenRows(const TPrintStatement &statement)
{
    TAqApi q(Conn());
    q.SetSql(statement.Sql).Bind(statement.Params).Open();
    TReportRows rows;
    // The dataset belongs to the local query, so names and values are copied into rows before
    // returning. Each row keeps the column order of the statement, which lets a value be found by
    // its position in Columns.
    const TDataSet &d = q.Data();
    rows.Columns = d.FieldNames();
    rows.Values.reserve(d.RecordCount());
    for (int r = 0; r < d.RecordCount(); ++r) {
        QVariantList values;
        values.reserve(d.FieldCount());
        for (int c = 0; c < d.FieldCount(); ++c)
            values << d.Value(r, c);
        rows.Values << values;
    }
    return rows;
}
