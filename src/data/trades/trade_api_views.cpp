// The order tabs: the grid statement of each tab, its counts for the status line, the tab an order
// belongs to, and the keyword search that also reaches order lines and the receivers the marketplaces
// keep encrypted (through their search forms). Every value is bound, LIKE patterns escaped.
#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "data/trades/trade_search_index.h"
#include "data/trades/trade_views.h"
#include "platform/areas/contact_parser.h"
#include "platform/helpers/ini_api.h"
#include "platform/shops/jd_mobile_search.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/session/progress_view.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/json.h"

#include <QRegularExpression>

using namespace TradeSql;

namespace {

const QString TradeApiViewsWaitSend = QStringLiteral("WAIT_SELLER_SEND_GOODS");
const QString Unprinted =
    QStringLiteral("top_print_logistics_status = 0 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0");
const QString Printed =
    QStringLiteral("top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0");
const QString Exception = QStringLiteral("top_exception_status = 1");

// Values of one statement, each under a name of its own.
class TParams {
public:
    QString Add(const QVariant &value)
    {
        const QString name = QStringLiteral(":p%1").arg(FParams.size());
        FParams.append({name, value});
        return name;
    }
    QString Like(const QString &text) { return Add(TSqlDialect::LikeContains(text)); }
    QString List(const QStringList &values)
    {
        QStringList names;
        for (const QString &v : values)
            names << Add(v);
        return names.join(u',');
    }
    const TDbParams &Values() const { return FParams; }

private:
    TDbParams FParams;
};

// A column list of the settings file, each name checked: a setting is text anyone can edit, and the
// names go into the statement.
bool ColumnsValid(const QString &columns)
{
    static const QRegularExpression name(QStringLiteral("^top_[a-z0-9_]+$"));
    for (const QString &c : columns.split(u','))
        if (!name.match(c.trimmed()).hasMatch())
            return false;
    return true;
}

QString Setting(const QString &key)
{
    return TIniApi().ReadString(QStringLiteral("PrintTopLogisticsCompany"), key).trimmed();
}

void ShowInGrid(TDbConnection &connection, const QString &sql, const TDbParams &params)
{
    // Through the grid's refresh bracket, so the views over it reset and keep their row by key.
    TfrmClientDm::Instance().GridQuery(TTableNameEnum::top_trade)->Reopen(connection, sql, params);
}

} // namespace

QString TradeViews::TabFilter(TMainTabEnum tab)
{
    switch (tab) {
    case TMainTabEnum::PrintTab:
        return Unprinted;
    case TMainTabEnum::PiLiangFaHuoTab:
    case TMainTabEnum::SaoMiaoFaHuoTab:
    case TMainTabEnum::JiaoYanFaHuoTab:
        return Printed;
    case TMainTabEnum::ExceptionTab:
        return Exception;
    case TMainTabEnum::AllTab:
    case TMainTabEnum::JinXiaoCunTab:
        break;
    }
    return QString();
}

QString TradeViews::TabSql(TMainTabEnum tab, const QString &extFilter, const QString &printOrder, const QString &shipOrder)
{
    const QString e = extFilter.isEmpty() ? QString() : " and " + extFilter;
    switch (tab) {
    case TMainTabEnum::PrintTab: {
        QString order = QStringLiteral(" ORDER BY top_xuhao DESC,top_pay_time");
        if (!printOrder.isEmpty() && printOrder != QStringLiteral("top_xuhao") && ColumnsValid(printOrder))
            order = " ORDER BY " + printOrder.split(u',').join(QStringLiteral(" DESC,")) + " DESC";
        return "SELECT *,'__reserved__' AS top_notify FROM top_trade WHERE " + Unprinted + ' ' + e + order;
    }
    case TMainTabEnum::PiLiangFaHuoTab:
        return "SELECT * FROM top_trade WHERE " + Printed + ' ' + e +
               (shipOrder.isEmpty() || shipOrder == QStringLiteral("top_created") ? QStringLiteral(" ORDER BY top_xuhao DESC")
                                                                                 : QStringLiteral(" ORDER BY top_day_no"));
    case TMainTabEnum::SaoMiaoFaHuoTab:
    case TMainTabEnum::JiaoYanFaHuoTab:
        return "SELECT * FROM top_trade WHERE " + Printed + ' ' + e + " ORDER BY top_xuhao DESC";
    case TMainTabEnum::ExceptionTab:
        return "SELECT * FROM top_trade WHERE " + Exception + ' ' + e + " ORDER BY top_xuhao DESC";
    case TMainTabEnum::AllTab:
    case TMainTabEnum::JinXiaoCunTab:
        break;
    }
    static const QRegularExpression leadingAnd(QStringLiteral("^\\s*and\\s+"), QRegularExpression::CaseInsensitiveOption);
    QString filter = extFilter;
    filter.remove(leadingAnd);
    // The row limit stands behind the ordering here (TOP before the columns elsewhere).
    return QStringLiteral("SELECT * FROM top_trade") + (filter.trimmed().isEmpty() ? QString() : " where " + filter) +
           " ORDER BY top_xuhao DESC LIMIT " + QString::number(AllTabRows);
}

bool TradeViews::IsCappedList(const QString &sql, int rows)
{
    // The all-orders tabs cap their list with a row limit of the cap's size (TOP n before the columns on
    // other databases).
    static const QRegularExpression cap(QStringLiteral("\\b(TOP|LIMIT)\\s+%1\\b").arg(AllTabRows),
                                        QRegularExpression::CaseInsensitiveOption);
    return rows == AllTabRows && cap.match(sql).hasMatch();
}

QString TradeViews::CappedListMessage(qint64 allOrders)
{
    return QStringLiteral("您要操作的订单较多（共 %1 单），不支持全选功能！").arg(allOrders);
}

void TTradeApi::TradeShowByMainTab(TMainTabEnum tab, const QString &extFilter, const TDbParams &extParams)
{
    const QString sql = TradeViews::TabSql(tab, extFilter, Setting(QStringLiteral("ViewOrder")),
                                           Setting(QStringLiteral("PrintXuhaoOrderByField")));
    ShowInGrid(Conn(), sql, extParams);
}

void TTradeApi::TradeShowByPrintLogisticsStatusTimeStatusExceptionStatus(const QString &printStatus,
                                                                         const QString &printTime, const QString &status,
                                                                         const QString &exceptionStatus)
{
    TParams p;
    QStringList conditions;
    if (!printStatus.isEmpty())
        conditions << "(top_print_logistics_status = " + p.Add(Number(printStatus)) + ')';
    if (!printTime.isEmpty())
        conditions << "(top_print_logistics_time = " + p.Add(TSqlDialect::DateTimeToDb(TDateTime::Parse(printTime))) + ')';
    if (!status.isEmpty())
        conditions << "(top_status = " + p.Add(status) + ')';
    if (!exceptionStatus.isEmpty())
        conditions << "(top_exception_status = " + p.Add(Number(exceptionStatus)) + ')';
    const QString shipOrder = Setting(QStringLiteral("PrintXuhaoOrderByField"));
    const QString order = shipOrder.isEmpty() || shipOrder == QStringLiteral("top_created") ? QStringLiteral(" ORDER BY top_xuhao DESC")
                                                                                          : QStringLiteral(" ORDER BY top_out_sid");
    ShowInGrid(Conn(),
               QStringLiteral("SELECT * FROM top_trade") + (conditions.isEmpty() ? QString() : " WHERE " + conditions.join(" AND ")) + order,
               p.Values());
}

QString TTradeApi::GetTipByMainTab(TMainTabEnum tab)
{
    const QString filter = TradeViews::TabFilter(tab);
    // Each count over the tab's covering index alone, the groups read in index order instead of being
    // sorted. On PostgreSQL both come from one pass: where the rows' visibility is not yet recorded
    // (orders just stored or changed) every entry read costs a visit to its row, so a second pass would
    // cost as much again; SQLite counts faster in two.
    const QString where = filter.isEmpty() ? QString() : " WHERE " + filter;
    TAqApi q(Conn());
    if (Conn().Dialect().IsPostgres())
        q.SetSql("SELECT COALESCE(SUM(tab_orders),0) AS TidCount,COUNT(top_xuhao) AS XuHaoCount FROM (SELECT top_xuhao,COUNT(*) AS tab_orders "
                 "FROM top_trade" + where + " GROUP BY top_xuhao) AS tab_groups");
    else
        q.SetSql("SELECT (SELECT COUNT(*) FROM top_trade" + where + ") AS TidCount,(SELECT COUNT(*) FROM (SELECT DISTINCT top_xuhao FROM top_trade" +
                 where + ") AS tab_groups) AS XuHaoCount");
    q.Open();
    const qint64 n = q.FieldByName(QStringLiteral("TidCount")).AsInt64();
    const qint64 m = q.FieldByName(QStringLiteral("XuHaoCount")).AsInt64();
    q.SetSql("SELECT COUNT(DISTINCT top_xuhao) AS XuanCount FROM top_trade" + HeldRows()).Bind(":xuan_uid", UserId()).Open();
    const qint64 k = q.FieldByName(QStringLiteral("XuanCount")).AsInt64();
    const QString counts = QStringLiteral("共【%1】单，自动合并【%2】单，用户选中【%3】人订单").arg(n).arg(n - m).arg(k);
    switch (tab) {
    case TMainTabEnum::PrintTab:
    case TMainTabEnum::ExceptionTab:
        return "当前选项卡：" + counts + "，点击可刷新";
    case TMainTabEnum::AllTab:
    case TMainTabEnum::JinXiaoCunTab:
        return "当前选项卡：" + counts + "，点击可刷新（订单较多，默认仅显示了最近3000单.）";
    default:
        return counts;
    }
}

QString TTradeApi::GetJsonByMainTabTidCount()
{
    TJson counts = TJson::Object();
    const std::pair<const char *, QString> members[] = {
        {"WeiTidCount", Unprinted}, {"YiTidCount", Printed}, {"ExceptionTidCount", Exception}, {"AllTidCount", QString()}};
    TAqApi q(Conn());
    for (const auto &[name, filter] : members) {
        q.SetSql("SELECT COUNT(*) AS TidCount FROM top_trade" + (filter.isEmpty() ? QString() : " WHERE " + filter)).Open();
        counts.Set(QString::fromLatin1(name), TJson(q.Data().Field(0).AsString()));
    }
    return counts.ToString();
}

QString TTradeApi::GetTidAtMainTab(const QString &tid)
{
    TAqApi q(Conn());
    q.SetSql("SELECT top_status,top_print_logistics_status,top_exception_status FROM top_trade" + ByTid()).Bind(":tid", tid).Open();
    if (!q.Eof()) {
        const bool waitSend = q.FieldByName(QStringLiteral("top_status")).AsString() == TradeApiViewsWaitSend;
        const bool printed = q.FieldByName(QStringLiteral("top_print_logistics_status")).AsBoolean();
        const bool exception = q.FieldByName(QStringLiteral("top_exception_status")).AsBoolean();
        if (exception)
            return QStringLiteral("等待审核订单");
        if (waitSend)
            return printed ? QStringLiteral("已打印未发货(批量发货)") : QStringLiteral("已付款未打印(打印订单)");
    }
    return QStringLiteral("全部状态订单");
}

// --- keyword search ---------------------------------------------------------------------------------------------

namespace {

// The keyword search's receiver templates over the search columns; searchKey, phoneKey and value are
// parameter names.
QString AnyLike(const TSqlDialect &d, const QStringList &columns, const QStringList &patterns)
{
    QStringList parts;
    for (const QString &c : columns)
        for (const QString &pattern : patterns)
            if (!pattern.isEmpty())
                parts << d.TextLike(c, pattern);
    return '(' + parts.join(QStringLiteral(" or ")) + ')';
}

QString KindIs(TParams &p, const QString &kind) { return "(top_shop_kind = " + p.Add(kind) + ')'; }

QString OrderListCondition(TParams &p, const QString &kind, const QStringList &ids)
{
    const QString list = p.List(ids);
    return '(' + KindIs(p, kind) + " and (top_tid in (" + list + ") or top_source_tid in (" + p.List(ids) + ")))";
}

} // namespace

void TTradeApi::TradeShowByTabSou(const QString &printStatus, const QString &printInvoiceStatus, const QString &status,
                                  const QString &exceptionStatus, const QString &keyword)
{
    const IProgressViewPtr progress = CreateProgressView();
    progress->SetIsMarquee(true);
    progress->ShowProgress(QStringLiteral("搜索中..."), QStringLiteral("正在构建搜索条件，请稍候……"));
    const TSqlDialect &d = Conn().Dialect();
    TParams p;

    // 1. the status values
    QStringList statusParts;
    auto addStatus = [&](const QString &column, const QVariant &value) { statusParts << '(' + column + " = " + p.Add(value) + ')'; };
    if (!printStatus.isEmpty())
        addStatus(QStringLiteral("top_print_logistics_status"), Number(printStatus));
    if (!printInvoiceStatus.isEmpty())
        addStatus(QStringLiteral("top_print_invoice_status"), Number(printInvoiceStatus));
    if (!status.isEmpty())
        addStatus(QStringLiteral("top_status"), status);
    if (!exceptionStatus.isEmpty())
        addStatus(QStringLiteral("top_exception_status"), Number(exceptionStatus));
    const QString statusFilter = statusParts.join(QStringLiteral(" AND "));

    // 2. the order's own columns
    const QString value = p.Like(keyword);
    QStringList c;
    for (const QString &column : TradeSearchIndex::TradeColumns()) {
        const bool number = column == QStringLiteral("top_xuhao") || column == QStringLiteral("top_day_no");
        c << d.TextLike(number ? "CAST(" + column + " AS TEXT)" : column, value);
    }

    // 3. the receivers: the local search form of the stored receivers
    const QString localForm = TSimpleComplexSearch::GetSearchKey(keyword);
    const QString localKey = p.Like(localForm);
    c << AnyLike(d, TradeSearchIndex::ReceiverColumns(), {localKey, value});
    // What the text index may look for: every text condition's pattern, so its candidates hold every match.
    QStringList patterns{TradeSearchIndex::MatchText(QStringLiteral("doc recv"), keyword),
                         TradeSearchIndex::MatchText(QStringLiteral("recv"), localForm)};
    bool narrows = TradeSearchIndex::Narrows(keyword) && TradeSearchIndex::Narrows(localForm);
    QStringList pgPatterns{value, localKey};
    auto indexed = [&](const QString &form) {
        patterns << TradeSearchIndex::MatchText(QStringLiteral("recv"), form);
        narrows = narrows && TradeSearchIndex::Narrows(form);
    };
    QStringList other;  // conditions on ids and exact values, outside the text index

    const bool mobile = TContactParser::IsMobile(keyword);
    const bool fixedLine = !mobile && TContactParser::IsFixedLine(keyword);
    TShopPlatformServices &platforms = ShopPlatformServices();
    //    the marketplaces' own order search
    for (int i = 0; i < platforms.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = platforms.GetItems(i);
        if (const auto search = Supports<IOrderSimpleSearchService>(platform)) {
            const QStringList ids = mobile      ? search->SearchOrders(QString(), keyword, QString(), QString())
                                    : fixedLine ? search->SearchOrders(QString(), QString(), keyword, QString())
                                                : search->SearchOrders(keyword, QString(), QString(), QString());
            if (!ids.isEmpty())
                other << OrderListCondition(p, platform->GetCode(), ids);
        }
    }
    //    the JD shops' search form of a mobile number
    if (mobile) {
        if (const auto jd = Supports<IJdMobileSearch>(platforms.ByCode(QStringLiteral("Jop")))) {
            for (const auto &[shop, form] : jd->GetMobileSearch(keyword)) {
                if (form.isEmpty() || !shop)
                    continue;
                const QString key = p.Add(form);
                other << "((top_shop_kind = 'Jop') and (top_seller_nick = " + p.Add(shop->GetName()) +
                         ") and (top_search_recv_mobile = " + key + " or top_search_recv_phone = " + p.Add(form) + "))";
            }
        }
    }
    //    per marketplace: the receiver search of its shops, or the search index of one of them
    std::vector<TSearchKey> keys{TSearchKey::Create(TOrderEncryptPart::epSimple, keyword, QString())};
    if (mobile)
        keys.push_back(TSearchKey::Create(TOrderEncryptPart::epPhone, keyword, QString()));
    const TDateTime now = TDateTime::Now();
    const TDateTime from = TDateTime::FromQDateTime(now.ToQDateTime().addDays(-90));
    static const QStringList nameAddr{QStringLiteral("top_search_recv_name"), QStringLiteral("top_search_recv_addr")};
    static const QStringList phoneMobile{QStringLiteral("top_search_recv_phone"), QStringLiteral("top_search_recv_mobile")};
    for (int i = 0; i < platforms.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = platforms.GetItems(i);
        const QString code = platform->GetCode();
        const IShopServicePtr shops = platform->GetShopService();
        QString searchKey, phoneKey;
        bool keyed = false;
        for (int s = 0; shops && s < shops->GetCount() && !keyed; ++s) {
            const IShopItemPtr shop = shops->GetItems(s);
            if (!shop || shop->GetStatus() == TShopStatus::ssExpired)
                continue;
            if (const auto receivers = Supports<IOrderReceiverSearch>(shop)) {
                try {
                    const QStringList ids = mobile ? receivers->SearchByReceiver(QString(), keyword, from, now, QString(), QString())
                                                   : receivers->SearchByReceiver(keyword, QString(), from, now, QString(), QString());
                    if (!ids.isEmpty())
                        other << OrderListCondition(p, code, ids);
                } catch (const std::exception &) {
                    // one shop that cannot search leaves the others to it
                }
            } else if (const auto index = Supports<IOrderIndex>(shop)) {
                try {
                    const QStringList found = index->GetIndexKeys(keys);
                    // An index that answers nothing for the first key gives no keyed condition.
                    if (!found.isEmpty() && !found.first().isEmpty()) {
                        searchKey = p.Like(found.first());
                        pgPatterns << searchKey;
                        indexed(found.first());
                        if (keys.size() > 1 && found.size() > 1 && !found[1].isEmpty()) {
                            phoneKey = p.Like(found[1]);
                            pgPatterns << phoneKey;
                            indexed(found[1]);
                        }
                        keyed = true;
                    }
                } catch (const std::exception &) {
                    // skip the shop
                }
            }
        }
        if (!keyed)
            c << '(' + KindIs(p, code) + " and " + AnyLike(d, phoneMobile + nameAddr, {value}) + ')';
        else if (keys.size() > 1)
            c << '(' + KindIs(p, code) + " and (" + AnyLike(d, phoneMobile, {phoneKey, value}) + " or " +
                     AnyLike(d, nameAddr, {searchKey, value}) + "))";
        else
            c << '(' + KindIs(p, code) + " and " + AnyLike(d, nameAddr, {searchKey, value}) + ')';
    }

    // 4. the statement: a match in an order or one of its lines shows the whole group
    // With the text index, the LIKE conditions check only the rows it found.
    // The index is the schema upgrade's to build; a search without it scans.
    const bool index = TradeSearchIndex::Ready(Conn());
    const bool sqlite = d.IsSqlite();
    QString found = '(' + c.join(QStringLiteral(" OR ")) + ')';
    if (index && narrows && sqlite) {
        found = '(' + TradeSearchIndex::SqliteTradeCondition(p.Add(patterns.join(QStringLiteral(" OR "))),
                                                             p.Add(TradeSearchIndex::MatchText(QStringLiteral("doc"), keyword))) +
                " AND " + found + ')';
    } else if (index && narrows) {
        // Every pattern of the text conditions against the order's one indexed text: a row that matches a
        // column matches it, and the GIN index finds those rows.
        found = '(' + TradeSearchIndex::PgTradeCondition(pgPatterns) + " AND " + found + ')';
    }
    other.prepend(found);
    const QString where = (statusFilter.isEmpty() ? QString() : statusFilter + " AND ") + '(' + other.join(QStringLiteral(" OR ")) + ')';
    QStringList lines;
    for (const QString &column : TradeSearchIndex::LineColumns())
        lines << d.TextLike(column, value);
    QString lineWhere = '(' + lines.join(QStringLiteral(" OR ")) + ')';
    if (index && TradeSearchIndex::Narrows(keyword) && sqlite)
        lineWhere = QStringLiteral("top_order_id IN (SELECT rowid FROM %1 WHERE %1 MATCH %2) AND %3")
                        .arg(QString::fromLatin1(TradeSearchIndex::LineIndex),
                             p.Add(TradeSearchIndex::MatchText(QStringLiteral("doc"), keyword)), lineWhere);
    else if (index && TradeSearchIndex::Narrows(keyword))
        lineWhere = TradeSearchIndex::PgLineText() + " ILIKE " + value + " AND " + lineWhere;
    // the same status values once more, under names of their own
    auto statusAgain = [&] {
        QStringList again;
        if (!printStatus.isEmpty())
            again << "(top_print_logistics_status = " + p.Add(Number(printStatus)) + ')';
        if (!printInvoiceStatus.isEmpty())
            again << "(top_print_invoice_status = " + p.Add(Number(printInvoiceStatus)) + ')';
        if (!status.isEmpty())
            again << "(top_status = " + p.Add(status) + ')';
        if (!exceptionStatus.isEmpty())
            again << "(top_exception_status = " + p.Add(Number(exceptionStatus)) + ')';
        return again.join(QStringLiteral(" AND "));
    };
    if (!statusFilter.isEmpty())
        lineWhere += " AND top_xuhao IN (SELECT top_xuhao FROM top_trade WHERE " + statusAgain() + ')';
    QString memoBranch;
    if (index && narrows) {
        // The text index leaves the audit memo out (every audit mark writes it): the memo is matched among
        // its few distinct texts, walked through its own index, and its orders looked up by that index.
        // (SQLite's CROSS JOIN keeps that order: the matching memos first, then their orders.)
        const QString memo = QString::fromLatin1(TradeSearchIndex::MemoColumn);
        memoBranch = " UNION SELECT top_xuhao FROM (WITH RECURSIVE search_memos(m) AS (SELECT MIN(" + memo +
                     ") FROM top_trade UNION ALL SELECT (SELECT MIN(x." + memo + ") FROM top_trade x WHERE x." + memo +
                     " > search_memos.m) FROM search_memos WHERE search_memos.m IS NOT NULL) SELECT m FROM search_memos WHERE m IS NOT NULL AND " +
                     d.TextLike(QStringLiteral("m"), value) + ") AS found_memos " +
                     // PostgreSQL plans the join by the memo's statistics, where nearly every order has
                     // the empty one (which no keyword of three characters matches): said so, the join
                     // is planned for the few orders it finds.
                     (sqlite ? "CROSS JOIN top_trade ON top_trade." + memo + " = found_memos.m"
                             : "JOIN top_trade ON top_trade." + memo + " = found_memos.m AND top_trade." + memo + " <> ''") +
                     (statusFilter.isEmpty() ? QString() : " WHERE " + statusAgain());
    }
    const QString sql = "SELECT *,'__reserved__' AS top_notify FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade WHERE " +
                        where + memoBranch + " UNION SELECT top_xuhao FROM top_order WHERE " + lineWhere + ") ORDER BY top_xuhao DESC";

    progress->SetHint(QStringLiteral("正在按关键词模糊搜索订单，可能会需要较长时间……\r\n\r\n[建议]请尽量明确要查询的项目，以提升查询速度."));
    ShowInGrid(Conn(), sql, p.Values());
    progress->Hide();
}
