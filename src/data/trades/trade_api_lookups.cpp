// The small questions the windows ask of the order table: the group, waybill number or ids of an order
// or group, what the user holds, whether the selection holds printed or reviewed orders, the courier
// classification of the print tab and the sales statistics. All read only; every value bound.
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "data/query/data_set.h"
#include "data/query/database_provider.h"
#include "platform/helpers/local_settings.h"
#include "runtime/clock.h"
#include "runtime/json.h"

#include <QRegularExpression>

#include <algorithm>

using namespace TradeSql;

namespace {

// Binds the whole parameter list and opens the query on the caller's own TAqApi, handing the same
// object back. The rows are read through that object, so it has to outlive the reading; the
// helpers below keep it as a local for that reason.
TAqApi &Opened(TAqApi &q, const QString &sql, const TDbParams &params)
{
    q.SetSql(sql).Bind(params).Open();
    return q;
}

// The first column of the first row as text; empty without a row.
QString FirstText(TDbConnection &c, const QString &sql, const TDbParams &params)
{
    TAqApi q(c);
    Opened(q, sql, params);
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// Zero stands for "no row". A COUNT or MAX without GROUP BY returns one row even over an empty
// table, so for those the number comes from the row itself.
qint64 FirstNumber(TDbConnection &c, const QString &sql, const TDbParams &params)
{
    TAqApi q(c);
    Opened(q, sql, params);
    return q.Eof() ? 0 : q.Data().Field(0).AsInt64();
}

// Looks only at whether a first row exists, so the selected column does not matter. Callers append
// Limit1 where many rows could match and one is enough.
bool AnyRow(TDbConnection &c, const QString &sql, const TDbParams &params)
{
    TAqApi q(c);
    Opened(q, sql, params);
    return !q.Eof();
}

// The first column of every row, in row order.
QStringList Texts(TDbConnection &c, const QString &sql, const TDbParams &params)
{
    TAqApi q(c);
    Opened(q, sql, params);
    QStringList out;
    // Eof is tested before the first read, so a query without rows gives an empty list and not a
    // list with one empty text.
    for (; !q.Eof(); q.Next())
        out << q.Data().Field(0).AsString();
    return out;
}

// The platform string list's comma text: an item that is empty or holds a blank, comma or double quote
// is double-quoted (inner quotes doubled).
QString CommaText(const QStringList &items)
{
    QStringList out;
    for (const QString &item : items) {
        // The items A1, an empty one, B 2 and C"3 come out as A1,"","B 2","C""3". The quoting
        // keeps an empty item visible and a comma inside an item apart from the separators. The
        // item is copied first because replace changes the string it is called on.
        if (item.isEmpty() || item.contains(u' ') || item.contains(u',') || item.contains(u'"'))
            out << u'"' + QString(item).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        else
            out << item;
    }
    return out.join(u',');
}

// The row limit is worded by the connection's dialect, so it is asked for per connection. The
// callers put it at the very end of the statement, after the last condition.
QString Limit1(TDbConnection &c) { return c.Dialect().Limit(1); }

} // namespace

// --- single values ---------------------------------------------------------------------------------------------

QString TTradeApi::GetXuhaoByTid(const QString &tid)
{
    // An empty result can mean an unknown order as well as an empty column; the caller cannot tell
    // the two apart. The same holds for the other single-text questions below.
    return FirstText(Conn(), "SELECT top_xuhao FROM top_trade" + ByTid(), {{":tid", tid}});
}

QString TTradeApi::GetStatusByTid(const QString &tid)
{
    return FirstText(Conn(), "SELECT top_status FROM top_trade" + ByTid(), {{":tid", tid}});
}

QString TTradeApi::GetSellerMemoByTid(const QString &tid)
{
    return FirstText(Conn(), "SELECT top_seller_memo FROM top_trade" + ByTid(), {{":tid", tid}});
}

QString TTradeApi::GetBuyerNickByTid(const QString &tid)
{
    return FirstText(Conn(), "SELECT top_buyer_nick FROM top_trade" + ByTid() + Limit1(Conn()), {{":tid", tid}});
}

QString TTradeApi::GetBuyerNickByXuHao(const QString &xuhao)
{
    // Several orders can share a group and the statement has no ORDER BY, so the nick is that of
    // whichever row the database returns first.
    return FirstText(Conn(), "SELECT top_buyer_nick FROM top_trade" + ByGroup() + Limit1(Conn()), {{":xuhao", Number(xuhao)}});
}

QString TTradeApi::GetTargetIdByXuhao(const QString &xuhao)
{
    return FirstText(Conn(), "SELECT top_target_id FROM top_trade" + ByGroup() + Limit1(Conn()), {{":xuhao", Number(xuhao)}});
}

QString TTradeApi::GetOutSidByXuHao(const QString &xuhao, const QString &companyCode)
{
    TDbParams params{{":xuhao", Number(xuhao)}};
    QString sql = "SELECT top_out_sid FROM top_trade" + ByGroup();
    // An empty courier code means any courier. The condition and its parameter are added together,
    // so the statement and the bound list keep naming the same values.
    if (!companyCode.isEmpty()) {
        sql += QStringLiteral(" and top_company_code = :code");
        params.append({":code", companyCode});
    }
    return FirstText(Conn(), sql, params);
}

QString TTradeApi::GetOutSidByDayNo(const QString &dayNo)
{
    return FirstText(Conn(), QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_day_no = :day_no"), {{":day_no", Number(dayNo)}});
}

TDateTime TTradeApi::GetLocalModified(const QString &tid)
{
    TAqApi q(Conn());
    Opened(q, "SELECT top_modified FROM top_trade" + ByTid(), {{":tid", tid}});
    // An order that is not stored gives a default-constructed TDateTime, which callers have to
    // tell apart from a real modification time.
    return q.Eof() ? TDateTime() : q.Data().Field(0).AsDateTime();
}

QString TTradeApi::GetMaxXuhaoJiaVal(int jiaVal)
{
    // Plus one is how callers ask for a new group: that number comes from the one source, or two PCs
    // (or this one and a download) would share it.
    if (jiaVal == 1)
        return QString::number(NewGroupNo());
    // Any other step is plain arithmetic on the highest stored number: with 120 as the maximum, a
    // step of 3 gives "123" and a step of 0 gives "120" itself.
    return QString::number(FirstNumber(Conn(), QStringLiteral("SELECT MAX(top_xuhao) AS max_top_xuhao FROM top_trade"), {}) + jiaVal);
}

QString TTradeApi::GetTidListByXuHao(const QString &xuhao)
{
    // Orders 101 and 102 give 101,102, and a group without orders gives an empty text. Ids that
    // hold a blank, comma or quote arrive quoted, so a reader has to parse comma text and not just
    // split at commas.
    return CommaText(Texts(Conn(), "SELECT top_tid FROM top_trade" + ByGroup(), {{":xuhao", Number(xuhao)}}));
}

int TTradeApi::GetTidCountByXuHao(const QString &xuhao)
{
    return int(FirstNumber(Conn(), "SELECT COUNT(top_tid) AS top_tid_count FROM top_trade" + ByGroup(), {{":xuhao", Number(xuhao)}}));
}

qint64 TTradeApi::GetTidCountTotal()
{
    return FirstNumber(Conn(), QStringLiteral("SELECT COUNT(top_tid) AS TidCount FROM top_trade"), {});
}

int TTradeApi::GetExceptionTidCount()
{
    return int(FirstNumber(Conn(), QStringLiteral("SELECT COUNT(top_tid) AS top_tid_count FROM top_trade WHERE top_exception_status = 1"), {}));
}

int TTradeApi::GetTidCountByBeforeDay(int beforeDays)
{
    const QDateTime now = TClock::Current().Now();
    // Whole calendar days come off the date while the time of day stays: at 14:30 on the 10th, 7
    // days back is 14:30 on the 3rd. The comparison is strict, so an order created exactly then is
    // not counted.
    const TDateTime before = TDateTime::FromQDateTime(QDateTime(now.date().addDays(-beforeDays), now.time()));
    return int(FirstNumber(Conn(), QStringLiteral("SELECT COUNT(*) AS MyCount FROM top_trade WHERE top_created < :before"),
                           {{":before", TSqlDialect::DateTimeToDb(before)}}));
}

int TTradeApi::GetTidCountByFieldNameValue(const QString &fieldName, const QString &fieldValue)
{
    // A column name cannot be bound as a value and goes into the statement as text. It therefore
    // has to look like one of the table's columns, in lower case with the top_ prefix; anything
    // else throws before a query is made.
    static const QRegularExpression column(QStringLiteral("^top_[a-z0-9_]+$"));
    if (!column.match(fieldName).hasMatch())
        throw EDatabaseError(QStringLiteral("无效的字段名：%1").arg(fieldName));
    // The group and day numbers are bound through Number, as elsewhere in these questions; every
    // other column is compared with the text as given. A further numeric column would need adding
    // here.
    const bool bare = fieldName == QStringLiteral("top_xuhao") || fieldName == QStringLiteral("top_day_no");
    return int(FirstNumber(Conn(), "SELECT COUNT(top_tid) AS top_tid_count FROM top_trade WHERE " + fieldName + " = :value",
                           {{":value", bare ? QVariant(Number(fieldValue)) : QVariant(fieldValue)}}));
}

// Titles come one per order line, repeats included, while count adds up the quantities: two lines
// of 2 and 3 pieces give two titles and a count of 5. Titles are joined as they are, without the
// quoting of CommaText.
QString TTradeApi::GetGoodsNames(const QString &xuhao, int &count)
{
    TAqApi q(Conn());
    Opened(q, QStringLiteral("select top_title,top_num from top_order where top_tid in (select top_tid from top_trade where top_xuhao = :xuhao)"),
           {{":xuhao", Number(xuhao)}});
    QStringList titles;
    // The caller's variable is reset before the loop adds to it, so an old value does not leak in
    // and a group without goods reports 0.
    count = 0;
    for (; !q.Eof(); q.Next()) {
        titles << q.FieldByName(QStringLiteral("top_title")).AsString();
        count += q.FieldByName(QStringLiteral("top_num")).AsInteger();
    }
    return titles.join(u',');
}

// Finds the next free number for an order split off this one, whose ids are the order's id, an
// underscore and a number. With 88_2 and 88_5 stored the answer is 6: the highest number counts
// and gaps are not filled.
int TTradeApi::GetMaxChaiFenNumJiaOneByTid(const QString &tid)
{
    // The underscore is part of the searched prefix but is also a LIKE wildcard, hence the escaped
    // pattern and the ESCAPE clause. Without them order 88 could also pick up ids such as 881.
    const QStringList ids = Texts(Conn(), "SELECT top_tid FROM top_trade WHERE top_tid LIKE :pattern ESCAPE '\\'",
                                  {{":pattern", TSqlDialect::LikePrefix(tid + u'_')}});
    // Numbering starts at 2, which is also the answer when nothing has been split off yet.
    int next = 2;
    for (const QString &id : ids) {
        bool ok = false;
        // Takes what follows the last underscore, so 88_2_7 counts with 7. A suffix that is no
        // number leaves ok false and the id is passed over.
        const int suffix = id.mid(id.lastIndexOf(u'_') + 1).toInt(&ok);
        if (ok)
            next = std::max(next, suffix + 1);
    }
    return next;
}

// --- the user's selection ----------------------------------------------------------------------------------------

QString TTradeApi::GetTradeIdListStrByXuanTrue()
{
    // Lists orders, not groups, with the highest group number first. The order id is joined
    // without quoting, unlike the two comma-text lists below.
    return Texts(Conn(), "SELECT top_trade_id FROM top_trade" + HeldRows() + " ORDER BY top_xuhao DESC", {{":xuan_uid", UserId()}}).join(u',');
}

QString TTradeApi::GetXuHaoListStrByXuanTrue()
{
    // DISTINCT makes a group appear once however many of its orders the user holds.
    return CommaText(Texts(Conn(), "SELECT DISTINCT top_xuhao FROM top_trade" + HeldRows(), {{":xuan_uid", UserId()}}));
}

QString TTradeApi::GetOutSidListStrByXuanTrue()
{
    // Held orders with an empty waybill number add one empty item, which CommaText writes as "".
    // Held numbers SF1 and empty thus give the two items SF1 and "", in whichever order the
    // database returns them.
    return CommaText(Texts(Conn(), "SELECT DISTINCT top_out_sid FROM top_trade" + HeldRows(), {{":xuan_uid", UserId()}}));
}

int TTradeApi::GetXuHaoCountByXuanTrue()
{
    // Counts groups, not orders: held orders in groups 5, 5 and 7 give 2.
    return int(FirstNumber(Conn(), "SELECT COUNT(DISTINCT top_xuhao) AS top_xuhao_total FROM top_trade" + HeldRows(), {{":xuan_uid", UserId()}}));
}

int TTradeApi::GetXuHaoCountByXuanTrueShopKind(const QString &shopKind)
{
    return int(FirstNumber(Conn(), "SELECT COUNT(DISTINCT top_xuhao) AS top_xuhao_count FROM top_trade" + HeldRows() + " AND top_shop_kind = :kind",
                           {{":xuan_uid", UserId()}, {":kind", shopKind}}));
}

// The field name picks the row filter, not the counted column: top_xuhao counts under
// SelectedGroups, top_trade_id under HeldRows, and both count order ids. Another name throws
// before any query.
int TTradeApi::GetXuanTrueTidTotalNumByXuhaoOrTradeId(const QString &judgeFieldName)
{
    QString key;
    if (judgeFieldName == QStringLiteral("top_xuhao"))
        key = SelectedGroups();
    else if (judgeFieldName == QStringLiteral("top_trade_id"))
        key = HeldRows();
    else
        throw EDatabaseError(QStringLiteral("不支持的统计字段：%1").arg(judgeFieldName));
    return int(FirstNumber(Conn(), "SELECT count(top_trade_id) AS top_trade_id_count FROM top_trade" + key, XuanParams(UserId())));
}

// --- tests --------------------------------------------------------------------------------------------------------

bool TTradeApi::CheckIsExceptionXuHao(const QString &xuhao)
{
    // One order with the exception flag is enough to make the whole group count as an exception.
    return AnyRow(Conn(), "SELECT top_xuhao FROM top_trade" + ByGroup() + " AND top_exception_status = 1", {{":xuhao", Number(xuhao)}});
}

bool TTradeApi::CheckTidExistByYiDaYinWeiFaHuo()
{
    return AnyRow(Conn(),
                  "SELECT top_trade_id FROM top_trade" + HeldRows() +
                      " AND top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS'" + Limit1(Conn()),
                  {{":xuan_uid", UserId()}});
}

namespace {

// Whether a held row was printed at some time: its flag, or a print time (the zero dates are stored as
// not set).
bool HeldPrinted(TDbConnection &c, const QString &userId, const QString &flag, const QString &time)
{
    // The flag or the time is enough, so a row whose flag went back to 0 still counts through its
    // print time. The brackets are needed because AND binds tighter than OR: without them a
    // printed row outside the selection would match. Both column names are spliced into the text,
    // so callers pass fixed names.
    return AnyRow(c, "SELECT top_trade_id FROM top_trade" + HeldRows() + " AND (" + flag + " = 1 OR " + time + " IS NOT NULL)" + Limit1(c),
                  {{":xuan_uid", userId}});
}

} // namespace

bool TTradeApi::CheckIncludeYiDaYinKuaiDiDanTidByXuanTrue()
{
    return HeldPrinted(Conn(), UserId(), QStringLiteral("top_print_logistics_status"), QStringLiteral("top_print_logistics_time"));
}

bool TTradeApi::CheckIncludeYiDaYinFaHuoDanTidByXuanTrue()
{
    return HeldPrinted(Conn(), UserId(), QStringLiteral("top_print_invoice_status"), QStringLiteral("top_print_invoice_time"));
}

bool TTradeApi::CheckCaiNiaoJingDongKuaiDiHotPrintTypeTidExistByXuanTrue()
{
    return AnyRow(Conn(), "SELECT top_trade_id FROM top_trade" + HeldRows() + " AND top_print_type IN ('CaiNiaoOldHot','CaiNiaoNewHot','JopCodHot')",
                  {{":xuan_uid", UserId()}});
}

bool TTradeApi::CheckQuanLianLuTidExist(bool isYiZhuanDan)
{
    // The platform is tested on the order and again in the shop subquery, so a shop of another
    // platform that happens to share the nick does not switch tracing on for an order.
    const QString traced = QStringLiteral(" AND top_shop_kind = 'Top' AND top_seller_nick IN (SELECT top_seller_nick FROM top_shop"
                                          " WHERE top_shop_kind = 'Top' AND top_trace_on = 1)");
    // With the flag set the question covers the whole table, for orders awaiting shipment with an
    // empty trace status, so there is no user to bind. Without it, only the user's held rows are
    // asked, whatever their status.
    if (isYiZhuanDan)
        return AnyRow(Conn(), "SELECT top_tid FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS' AND top_trace_status = ''" + traced + Limit1(Conn()), {});
    return AnyRow(Conn(), "SELECT top_tid FROM top_trade" + HeldRows() + traced + Limit1(Conn()), {{":xuan_uid", UserId()}});
}

// True when the number can be given without the group ending up with different ones: the group has
// at most one order, or every order already carries it. With SF1 on both of two orders, SF1 gives
// true and SF2 gives false; a single-order group gives true for any number.
bool TTradeApi::CheckNewOutSidSameOldOther(const QString &xuhao, const QString &outSid)
{
    const QStringList numbers = Texts(Conn(), "SELECT top_out_sid FROM top_trade" + ByGroup(), {{":xuhao", Number(xuhao)}});
    return numbers.size() <= 1 || std::all_of(numbers.begin(), numbers.end(), [&](const QString &n) { return n == outSid; });
}

bool TTradeApi::SellerMemoChanged(const QString &tid, const QString &sellerMemo)
{
    TAqApi q(Conn());
    Opened(q, "SELECT top_tid,top_seller_memo FROM top_trade" + ByTid(), {{":tid", tid}});
    // For an order that is not stored there is nothing to compare with, so only a memo with text
    // counts as a change.
    if (q.Eof())
        return !sellerMemo.isEmpty();
    return q.FieldByName(QStringLiteral("top_seller_memo")).AsString() != sellerMemo;
}

bool TTradeApi::SelectionDeletable()
{
    const TLocalSettings *settings = TLocalSettings::Current();
    // Without loaded settings, or with the switch on, which is also its default, everything may be
    // deleted and the database is not asked.
    if (!settings || settings->BoolByPath(QStringLiteral("Trade.AllDeletable"), true))
        return true;
    // With the switch off, a single held row blocks the whole selection: one from a real shop
    // kind, not NoShop, whose source is none of the three listed.
    return !AnyRow(Conn(),
                   "SELECT top_trade_id FROM top_trade" + HeldRows() +
                       " AND (top_shop_kind<>'NoShop') and (top_trade_from not in ('CopyAdd','AdminAdd','ImportExcel'))" + Limit1(Conn()),
                   {{":xuan_uid", UserId()}});
}

// --- JSON snapshots -------------------------------------------------------------------------------------------------

namespace {

// A JSON value's compact text (a string member's quoted form).
QString JsonText(const TJson &value) { return value.ToString(); }

// Keeps numbers and booleans as JSON numbers and booleans, so a reader gets 5 and not "5". Other
// types, dates among them, become text without surrounding blanks.
TJson TypedValue(const QVariant &v)
{
    // Null is tested first, because a null variant still has a type and would otherwise turn into
    // 0, false or an empty text.
    if (v.isNull())
        return TJson(nullptr);
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return TJson(v.toLongLong());
    case QMetaType::Double:
        return TJson(v.toDouble());
    case QMetaType::Bool:
        return TJson(v.toBool());
    default:
        return TJson(v.toString().trimmed());
    }
}

} // namespace

// Every column is written as text here, numbers too, unlike the group's snapshot below, which
// keeps their types. An unknown order gives an empty text, not an empty object.
QString TTradeApi::GetJsonByTid(const QString &tid)
{
    TAqApi q(Conn());
    Opened(q, "SELECT * FROM top_trade" + ByTid(), {{":tid", tid}});
    if (q.Eof())
        return QString();
    TJson row = TJson::Object();
    for (int i = 0; i < q.Data().FieldCount(); ++i)
        row.Set(q.Data().FieldNames()[i], TJson(q.Data().Field(i).AsString()));
    return row.ToString();
}

QString TTradeApi::GetJsonByXuHaoJustOne(const QString &xuhao, bool mergeIds)
{
    TAqApi q(Conn());
    // The object's columns are taken from the first row, so sorting by order id decides which
    // order of the group stands for it, the same one on each call.
    Opened(q, "SELECT * FROM top_trade" + ByGroup() + " order by top_tid", {{":xuhao", Number(xuhao)}});
    if (q.Eof())
        return QString();
    // Written by hand: the object carries "top_tid" twice, the group's ids last.
    QStringList members;
    // The columns have to be read before the loop below moves the cursor on; after that loop no
    // row is current.
    for (int i = 0; i < q.Data().FieldCount(); ++i)
        members << JsonText(TJson(q.Data().FieldNames()[i])) + u':' + JsonText(TypedValue(q.Data().Field(i).Value()));
    QStringList ids;
    // Starts on the row already read above, so its id is included and the list holds at least one
    // entry, which ids.first() relies on.
    for (; !q.Eof(); q.Next())
        ids << q.FieldByName(QStringLiteral("top_tid")).AsString();
    // For orders 101 and 102 this is "101,102" when merging, else "101". A parser that lets the
    // last duplicate win therefore reads this member and not the column's own value.
    members << QStringLiteral("\"top_tid\":") + JsonText(TJson(mergeIds ? ids.join(u',').trimmed() : ids.first()));
    return u'{' + members.join(u',') + u'}';
}

// --- courier classification and statistics -----------------------------------------------------------------------------

QString TTradeApi::GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag(const QString &sellerNick,
                                                                                 const QString &shopKind,
                                                                                 const QString &sellerFlag)
{
    TDbParams params{{":status", QStringLiteral("WAIT_SELLER_SEND_GOODS")}};
    // A shop, a platform and a flag each narrow the list on their own; an empty one means any.
    QString filter;
    // Each optional piece ends in AND because the fixed status conditions follow it in the
    // statement. With all three empty, the WHERE still begins with a complete condition.
    if (!sellerNick.isEmpty()) {
        filter = QStringLiteral("t.top_seller_nick = :nick AND ");
        params.append({":nick", sellerNick});
    }
    if (!shopKind.isEmpty()) {
        filter += QStringLiteral("t.top_shop_kind = :kind AND ");
        params.append({":kind", shopKind});
    }
    if (!sellerFlag.isEmpty()) {
        filter += QStringLiteral("t.top_seller_flag = :flag AND ");
        params.append({":flag", sellerFlag});
    }
    // The type is compared in upper case, so its spelling in the table does not matter. Cash on
    // delivery goes before direct delivery: the expression below yields 0 for such an order, or
    // one courier's would split into two rows under the same label.
    const QString codCase = QStringLiteral("case when UPPER(t.top_type) = 'COD' then 1 else 0 end");
    // The direct-delivery group counts the orders its filter lists: those with the Tmall direct-delivery
    // attribute, whatever its value.
    const QString directCase = "case when UPPER(t.top_type) = 'COD' then 0 when exists(select 1 from top_attrs a where a.src_table='top_trade' and a.src_key=t.top_tid"
                               " and a.type_id=" + QString::number(AttrTmallDirect) + ") then 1 else 0 end";
    TAqApi q(Conn());
    // The inner select works out the two marks and the courier name for each waiting, unprinted
    // order without exception, and the outer one counts per combination. COALESCE puts a missing
    // name and an empty one into the same group.
    Opened(q,
           "SELECT is_cod,top_company_name,tmall_direct,COUNT(*) AS top_company_name_count FROM (SELECT " + codCase +
               " AS is_cod,COALESCE(t.top_company_name,'') AS top_company_name," + directCase + " AS tmall_direct FROM top_trade t WHERE " + filter +
               "t.top_status = :status AND t.top_print_logistics_status = 0 AND t.top_exception_status = 0) AS courier_groups"
               " GROUP BY is_cod,top_company_name,tmall_direct ORDER BY top_company_name_count DESC,top_company_name,is_cod,tmall_direct",
           params);
    QStringList entries;
    for (; !q.Eof(); q.Next()) {
        QString name = q.FieldByName(QStringLiteral("top_company_name")).AsString();
        if (name.isEmpty())
            name = QStringLiteral("无法识别");
        const QString count = q.FieldByName(QStringLiteral("top_company_name_count")).AsString();
        // A courier X with 3 cash-on-delivery, 2 direct and 5 other orders gives X-货付-3, X-直送-2
        // and X-5, the largest count first in the joined list.
        if (q.FieldByName(QStringLiteral("is_cod")).AsInteger() == 1)
            entries << name + QStringLiteral("-货付-") + count;
        else if (q.FieldByName(QStringLiteral("tmall_direct")).AsInteger() == 1)
            entries << name + QStringLiteral("-直送-") + count;
        else
            entries << name + QStringLiteral("-") + count;
    }
    return entries.join(u',');
}

namespace {

// The statistics' time window, with the column checked: it is one of the four the window offers.
QString StatisticsFilter(const QString &sellerNick, const QString &timeType, const QString &start, const QString &end,
                         TDbParams &params)
{
    static const QStringList columns{QStringLiteral("top_created"), QStringLiteral("top_pay_time"),
                                     QStringLiteral("top_print_logistics_time"), QStringLiteral("top_consign_time")};
    // The name becomes part of the statement, so it is checked before the filter is built or
    // params is touched.
    if (!columns.contains(timeType))
        throw EDatabaseError(QStringLiteral("不支持的时间字段：%1").arg(timeType));
    // BETWEEN includes both ends, so an order stamped exactly at the start or the end belongs to
    // the window.
    params.append({":start", TSqlDialect::DateTimeToDb(TDateTime::Parse(start))});
    params.append({":end", TSqlDialect::DateTimeToDb(TDateTime::Parse(end))});
    QString filter = '(' + timeType + " BETWEEN :start AND :end)";
    if (!sellerNick.isEmpty()) {
        // The nick is appended after the times although it stands first in the text; that works
        // because parameters are matched by name, not by position.
        params.append({":nick", sellerNick});
        filter = "(top_seller_nick = :nick) AND " + filter;
    }
    return filter;
}

// "name=value" per row, an empty (trimmed) name replaced.
QString Entries(TAqApi &q, const QString &emptyName, bool trim)
{
    // Reads columns by position: callers have to select the name first and the figure second.
    QStringList out;
    for (; !q.Eof(); q.Next()) {
        QString name = q.Data().Field(0).AsString();
        if (trim)
            name = name.trimmed();
        // The emptiness test comes after trimming, so with trim set a name of blanks alone gets
        // the replacement too.
        out << (name.isEmpty() ? emptyName : name) + u'=' + q.Data().Field(1).AsString();
    }
    return out.join(u',');
}

} // namespace

QString TTradeApi::GetCompanyNamesCountListStr(const QString &sellerNick, const QString &timeType, const QString &timeStart,
                                               const QString &timeEnd, const QString &excludeStatus)
{
    TDbParams params;
    // Distinct groups are counted, so three orders sent together count once. A group whose orders
    // name two couriers counts under each. StatisticsFilter also fills params while the text is
    // put together.
    QString sql = "SELECT top_company_name,COUNT(DISTINCT top_xuhao) AS top_count FROM top_trade WHERE " +
                  StatisticsFilter(sellerNick, timeType, timeStart, timeEnd, params);
    // The statuses come as quoted codes joined by ","; each becomes a bound value, never text of the statement.
    QStringList marks;
    for (QString code : excludeStatus.split(u',', Qt::SkipEmptyParts)) {
        code = code.trimmed();
        // Quotes around a code are taken off and doubled ones inside made single, since a bound
        // value needs no quoting. 'A','B' becomes A bound as :x0 and B as :x1; a code without
        // quotes is taken as it stands.
        if (code.size() >= 2 && code.startsWith(u'\'') && code.endsWith(u'\''))
            code = code.mid(1, code.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        marks << QStringLiteral(":x%1").arg(marks.size());
        params.append({marks.last(), code});
    }
    // Without codes the condition is left out altogether, as an empty NOT IN list is not valid
    // SQL.
    if (!marks.isEmpty())
        sql += " AND top_status not in (" + marks.join(u',') + ')';
    TAqApi q(Conn());
    Opened(q, sql + " GROUP BY top_company_name ORDER BY top_count DESC", params);
    return Entries(q, QStringLiteral("无类型"), false);
}

QString TTradeApi::GetSellerNicksSumPaymentListStr(const QString &sellerNick, const QString &timeType,
                                                   const QString &timeStart, const QString &timeEnd)
{
    TDbParams params;
    const QString filter = StatisticsFilter(sellerNick, timeType, timeStart, timeEnd, params);
    TAqApi q(Conn());
    Opened(q, "SELECT top_seller_nick,SUM(top_payment) AS top_sum FROM top_trade WHERE " + filter +
                  " GROUP BY top_seller_nick ORDER BY top_sum DESC", params);
    QStringList out;
    for (; !q.Eof(); q.Next()) {
        const QString nick = q.Data().Field(0).AsString();
        // The sum goes through CurrencyFromDb, so the amount is written as Currency writes it and
        // not as the driver's number text. That is why Entries, which takes the plain field text,
        // is not used here.
        out << (nick.isEmpty() ? QStringLiteral("无店铺") : nick) + u'=' + TSqlDialect::CurrencyFromDb(q.Data().Field(1).Value()).ToString();
    }
    return out.join(u',');
}

QString TTradeApi::GetReceiverStatesCountListStr(const QString &sellerNick, const QString &timeType,
                                                 const QString &timeStart, const QString &timeEnd)
{
    TDbParams params;
    const QString filter = StatisticsFilter(sellerNick, timeType, timeStart, timeEnd, params);
    TAqApi q(Conn());
    Opened(q, "SELECT top_receiver_state,COUNT(DISTINCT top_xuhao) AS top_count FROM top_trade WHERE " + filter +
                  " GROUP BY top_receiver_state ORDER BY top_count DESC", params);
    // Trimming happens after the database has grouped, so two states that differ only by
    // surrounding blanks stay two entries with the same name.
    return Entries(q, QStringLiteral("无省份"), true);
}

QString TTradeApi::GetPrintLogisticsTimeListStrByStatusPrintLogisticsStatusExceptionStatus(const QString &status,
                                                                                           const QString &printStatus,
                                                                                           const QString &exceptionStatus,
                                                                                           bool isShowAll)
{
    // Conditions are gathered one by one, and an empty argument adds none. If nothing is gathered,
    // the statement below gets no WHERE at all.
    TDbParams params;
    QStringList conditions;
    if (!status.isEmpty()) {
        conditions << QStringLiteral("top_status = :status");
        params.append({":status", status});
    }
    if (!printStatus.isEmpty()) {
        conditions << QStringLiteral("top_print_logistics_status = :printed");
        params.append({":printed", Number(printStatus)});
    }
    if (!exceptionStatus.isEmpty()) {
        conditions << QStringLiteral("top_exception_status = :exception");
        params.append({":exception", Number(exceptionStatus)});
    }
    if (!isShowAll) {
        // The clock is read once, so both ends of the 15-day window come from the same moment.
        // Orders without a print time drop out here, as a null is never BETWEEN two values.
        const QDateTime now = TClock::Current().Now();
        conditions << QStringLiteral("(top_print_logistics_time BETWEEN :from AND :to)");
        params.append({":from", TSqlDialect::DateTimeToDb(TDateTime::FromQDateTime(now.addDays(-15)))});
        params.append({":to", TSqlDialect::DateTimeToDb(TDateTime::FromQDateTime(now))});
    }
    TAqApi q(Conn());
    Opened(q,
           QStringLiteral("SELECT DISTINCT top_print_logistics_time FROM top_trade") +
               (conditions.isEmpty() ? QString() : " WHERE " + conditions.join(QStringLiteral(" AND "))) +
               " ORDER BY top_print_logistics_time DESC",
           params);
    // The entry for "all" leads the list even when no print time is found. When every time is
    // shown, DISTINCT can also return a null row for the unprinted orders, which the loop skips.
    QString out = QStringLiteral("全部");
    for (; !q.Eof(); q.Next())
        if (!q.Data().Field(0).IsNull())
            out += u',' + q.Data().Field(0).AsDateTime().ToString();
    return out;
}

QString TTradeApi::GetExceptionMemoListStr()
{
    // Joined with a vertical bar, so a memo that contains a comma stays one item.
    return Texts(Conn(), QStringLiteral("SELECT DISTINCT top_exception_memo FROM top_trade WHERE top_exception_status = 1 order by top_exception_memo"), {})
        .join(u'|');
}

// Counts orders, not groups, per exception memo. Filter and order are those of
// GetExceptionMemoListStr, so over the same data both list the memos in the same sequence.
std::vector<std::pair<QString, int>> TTradeApi::GetExceptionMemoCounts()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_exception_memo,COUNT(*) AS n FROM top_trade WHERE top_exception_status = 1 "
                            "GROUP BY top_exception_memo ORDER BY top_exception_memo"))
        .Open();
    std::vector<std::pair<QString, int>> counts;
    for (; !q.Eof(); q.Next())
        counts.emplace_back(q.Data().Field(0).AsString(), q.Data().Field(1).AsInteger());
    return counts;
}

QString TTradeApi::GetSellerNickListStrByStatus(const QString &status)
{
    return Texts(Conn(), QStringLiteral("SELECT DISTINCT top_seller_nick FROM top_trade WHERE top_status = :status"), {{":status", status}})
        .join(u',');
}

// The print status is the waybill's: the table has no other print-status column.
QString TTradeApi::GetCompanyNameByStatusAndPrintStatus(const QString &status, const QString &printStatus)
{
    TAqApi q(Conn());
    // DISTINCT applies to the pair of code and name, so a name stored under two courier codes
    // appears twice in the list.
    Opened(q,
           QStringLiteral("SELECT DISTINCT top_company_code,top_company_name FROM top_trade WHERE top_status = :status"
                          " AND top_print_logistics_status = :printed"),
           {{":status", status}, {":printed", Number(printStatus)}});
    QStringList out;
    // The code decides, not the name: a row with an empty code is listed as 无法识别 even if it has a
    // courier name.
    for (; !q.Eof(); q.Next())
        out << (q.FieldByName(QStringLiteral("top_company_code")).AsString().isEmpty() ? QStringLiteral("无法识别")
                                                                                          : q.FieldByName(QStringLiteral("top_company_name")).AsString());
    return out.join(u',');
}

// Asks through the provider it is given, not through Conn(). Orders without a key, or from one of
// the three excluded sources, have no entry, so the result can be shorter than tids. Its order is
// the database's: match by the id in each pair, not by position.
std::vector<std::pair<QString, QString>> TTradeApi::DownloadedPrivacyKeys(IDBProvider &db, const QStringList &tids)
{
    std::vector<std::pair<QString, QString>> keys;
    // Returns before building the statement, because an empty IN list is not valid SQL.
    if (tids.isEmpty())
        return keys;
    QStringList marks;
    TDbParams params;
    // Each id gets its own placeholder, :t0, :t1 and so on, so the IN list grows with the ids
    // while the values stay bound.
    for (int i = 0; i < tids.size(); ++i) {
        marks << QStringLiteral(":t%1").arg(i);
        params << qMakePair(marks.last(), QVariant(tids.at(i)));
    }
    TDataSetPtr rows = db.NewDataSet(QStringLiteral("SELECT top_tid, top_privacy_key FROM top_trade WHERE top_tid IN (%1) "
                                                    "AND top_trade_from NOT IN ('CopyAdd','AdminAdd','ImportExcel') "
                                                    "AND COALESCE(top_privacy_key,'') <> ''")
                                         .arg(marks.join(u',')),
                                     params);
    // The provider may give no data set; each step of the loop header tests for that, and the
    // result is then empty.
    for (rows ? rows->First() : void(); rows && !rows->Eof(); rows->Next())
        keys.emplace_back(rows->FieldByName(QStringLiteral("top_tid")).AsString(),
                          rows->FieldByName(QStringLiteral("top_privacy_key")).AsString());
    // The texts are already in keys when the data set goes back to its provider, so nothing
    // returned depends on it.
    db.ReleaseDataSet(rows);
    return keys;
}
