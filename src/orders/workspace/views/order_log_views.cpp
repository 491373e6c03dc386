/*
 * Builds the statements and row lists behind the small order and log windows and hands them out
 * through grid models, request records or plain values. The log controller stores a condition in
 * SetFilter, and each later paging call adds it to a new statement that Show opens; paging works
 * from the ids on screen, not from a page number. A view request is parsed in full before its list
 * window is built and ends as a tab index, a refusal or SQL with bound values. The notification
 * and single-order functions are static and return fresh results, reading through the database
 * workers or the shop services.
 */
#include "orders/workspace/views/order_log_views.h"

#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/database_provider.h"
#include "data/schema/table_defs.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "ui/guoguo_page.h"

#include <QRegularExpression>

// ---- the operation log

const QStringList &TLogViewerController::Categories()
{
    // Index 0 must stay the "all" entry: SetFilter adds a category condition only for an index
    // above 0, and then matches the text itself.
    static const QStringList categories{QStringLiteral("全部分类"), QStringLiteral("认证"), QStringLiteral("下载订单"),
                                        QStringLiteral("打印"), QStringLiteral("发货"), QStringLiteral("删除订单"),
                                        QStringLiteral("导出订单")};
    return categories;
}

// The query starts without a statement; Show supplies one when a page is asked for. FQuery must be
// initialized before FModel, which is built on it.
TLogViewerController::TLogViewerController(TDbConnection &connection)
    : FConnection(connection), FQuery(QString(), QStringLiteral("top_log_id")),
      FModel(FQuery, connection, QStringLiteral("top_log_id"), 0)
{
}

// Only prepares the condition; the rows on screen stay until a paging method runs. Category index
// 2 with a keyword gives two comparisons joined by AND and the values :category and :keyword;
// index 0 with an empty keyword leaves both the condition and its values empty.
void TLogViewerController::SetFilter(int categoryIndex, const QString &category, const QString &keyword)
{
    const TSqlDialect &dialect = FConnection.Dialect();
    QStringList parts;
    // Emptied first, because the values must match the placeholders of the new condition exactly.
    FConditionParams.clear();
    if (categoryIndex > 0) {
        parts << dialect.TextEquals(QStringLiteral("top_category"), QStringLiteral(":category"));
        FConditionParams << qMakePair(QStringLiteral(":category"), QVariant(category));
    }
    // A "%" or "_" typed by the user is searched as itself.
    if (!keyword.isEmpty()) {
        parts << dialect.TextLike(QStringLiteral("top_content"), QStringLiteral(":keyword"));
        FConditionParams << qMakePair(QStringLiteral(":keyword"), QVariant(TSqlDialect::LikeContains(keyword)));
    }
    FCondition = parts.join(QStringLiteral(" AND "));
}

// Joins the stored filter and one extra comparison, and yields an empty text when both are empty,
// so callers can append the result without a test. The filter holds nothing but AND, so it needs
// no parentheses before another AND.
QString TLogViewerController::Where(const QString &extra) const
{
    QStringList parts;
    if (!FCondition.isEmpty())
        parts << FCondition;
    if (!extra.isEmpty())
        parts << extra;
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

qint64 TLogViewerController::IdOfRow(int row) const
{
    return FModel.Value(row, QStringLiteral("top_log_id")).toLongLong();
}

void TLogViewerController::Show(const QString &sql, TDbParams params)
{
    FSql = sql;
    FParams = params;
    FModel.Open(sql, params);
}

void TLogViewerController::FirstPage()
{
    const QString limit = FConnection.Dialect().Limit(PageRows);
    Show(QStringLiteral("SELECT * FROM top_log") + Where(QString()) + QStringLiteral(" ORDER BY top_log_id DESC") + limit,
         FConditionParams);
}

// The inner query takes the smallest ids in ascending order and the outer one turns them newest
// first. With ids 1 to 2500 this shows 1000 down to 1, a full page, whereas stepping there with
// NextPage ends on 500 down to 1.
void TLogViewerController::LastPage()
{
    const QString limit = FConnection.Dialect().Limit(PageRows);
    Show(QStringLiteral("SELECT * FROM (SELECT * FROM top_log") + Where(QString()) + QStringLiteral(" ORDER BY top_log_id") + limit
             + QStringLiteral(") x ORDER BY top_log_id DESC"),
         FConditionParams);
}

// Continues from the last id shown, so entries added meanwhile at the top do not shift the page.
// With 2500 down to 1501 on screen, the next page starts at 1500.
void TLogViewerController::NextPage()
{
    if (!Open() || Rows() == 0) {
        LastPage();
        return;
    }
    // Older entries: below the smallest id shown, the last row.
    TDbParams params = FConditionParams;
    // Added to a copy: FConditionParams must keep only the filter's own values, since the first
    // and last pages have no :id.
    params << qMakePair(QStringLiteral(":id"), QVariant(IdOfRow(Rows() - 1)));
    Show(QStringLiteral("SELECT * FROM top_log") + Where(QStringLiteral("top_log_id < :id")) + QStringLiteral(" ORDER BY top_log_id DESC")
             + FConnection.Dialect().Limit(PageRows),
         params);
}

// The inner ascending order picks the ids closest above the page on screen; sorting descending
// there would jump to the newest entries. From 500 down to 1, of 2500 rows, it fetches 501 to 1500
// and shows them as 1500 down to 501.
void TLogViewerController::PriorPage()
{
    if (!Open() || Rows() == 0) {
        FirstPage();
        return;
    }
    // Newer entries: above the largest id shown, the first row.
    TDbParams params = FConditionParams;
    params << qMakePair(QStringLiteral(":id"), QVariant(IdOfRow(0)));
    Show(QStringLiteral("SELECT * FROM (SELECT * FROM top_log") + Where(QStringLiteral("top_log_id > :id"))
             + QStringLiteral(" ORDER BY top_log_id") + FConnection.Dialect().Limit(PageRows) + QStringLiteral(") x ORDER BY top_log_id DESC"),
         params);
}

// ---- the automatic-download log

const QStringList &TPushLogController::States()
{
    // These texts double as values: SelectState compares the chosen one with top_exception, so a
    // changed label would no longer find its rows.
    static const QStringList states{QStringLiteral("打印后信息变更"), QStringLiteral("打印后买家申请退款")};
    return states;
}

TPushLogController::TPushLogController(TDbConnection &connection)
    : FConnection(connection), FQuery(QString(), QStringLiteral("top_push_id")),
      FModel(FQuery, connection, QStringLiteral("top_push_id"), 0)
{
}

void TPushLogController::SelectState(const QString &state)
{
    // The root's label is stored as an empty state, so State() is empty whenever the whole log is
    // listed.
    FState = state == RootText ? QString() : state;
    if (FState.isEmpty())
        FModel.Open(QStringLiteral("SELECT * FROM top_push ORDER BY top_last_time DESC"), {});
    else
        FModel.Open(QStringLiteral("SELECT * FROM top_push WHERE top_exception = :exception ORDER BY top_last_time DESC"),
                    {{QStringLiteral(":exception"), FState}});
}

void TPushLogController::Requery()
{
    // Before the first SelectState no statement is open, and there is nothing to reload.
    if (FModel.Active())
        FModel.Reload();
}

std::shared_ptr<IPlatformChat> TPushLogController::ChatOfCurrent() const
{
    const int row = FModel.CurrentRow();
    if (!FModel.Active() || row < 0)
        return nullptr;
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(FModel.Value(row, QStringLiteral("top_shop_kind")).toString());
    // The cast gives nullptr both for an unknown platform code and for a platform service that
    // does not implement IPlatformChat.
    return std::dynamic_pointer_cast<IPlatformChat>(platform);
}

QString TPushLogController::CurrentBuyer() const
{
    const int row = FModel.CurrentRow();
    return row < 0 ? QString() : FModel.Value(row, QStringLiteral("top_buyer_nick")).toString();
}

// ---- "Orders.View"

TTradeViewRequest TTradeViewRequest::FromPayload(const TJson &payload, const QDate &today)
{
    // A request leaves here in one of three forms: Tab set, RefusedCondition set, or Sql filled.
    // The caller tests them in that order of need, because Sql stays empty in the first two.
    TTradeViewRequest request;
    const QString filter = payload.ValueByName(QStringLiteral("filter")).toLower();
    const bool viewOnly = payload.BoolByName(QStringLiteral("viewOnly"), false);
    const QString caption = payload.ValueByName(QStringLiteral("caption"));
    if (!caption.isEmpty())
        request.Caption = caption;
    // With viewOnly the three tab filters fall through and become a list of their own; without it
    // "printed", "sent" and "custom" still do, as they name no tab.
    if (!viewOnly) {
        if (filter == u"unprint")
            request.Tab = TMainTabs::PrintIndex;
        else if (filter == u"presend")
            request.Tab = TMainTabs::FaHuoIndex;
        else if (filter == u"exception")
            request.Tab = TMainTabs::ExceptionIndex;
        if (request.Tab)
            return request;
    }
    // Midnight at the start of the given day, so ">= :today" covers the whole day so far.
    const QVariant day = TSqlDialect::DateTimeToDb(TDateTime::FromDate(today));
    // Stays empty for a filter that matches no branch, and the statement then lists every order.
    QString where;
    if (filter == u"unprint") {
        where = QStringLiteral(" WHERE top_print_logistics_status = 0 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0");
    } else if (filter == u"printed") {
        where = QStringLiteral(" WHERE top_print_logistics_status = 1 AND top_print_logistics_time >= :today");
        request.Params << qMakePair(QStringLiteral(":today"), day);
    } else if (filter == u"presend") {
        where = QStringLiteral(" WHERE top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0");
    } else if (filter == u"exception") {
        where = QStringLiteral(" WHERE top_exception_status = 1");
    } else if (filter == u"sent") {
        where = QStringLiteral(" WHERE top_status = 'WAIT_BUYER_CONFIRM_GOODS' AND top_consign_time >= :today");
        request.Params << qMakePair(QStringLiteral(":today"), day);
    } else if (filter == u"custom") {
        // A page or a server module sends the condition: only comparisons of known columns with values.
        const QString custom = payload.ValueByName(QStringLiteral("custom")).trimmed();
        // A blank condition adds no WHERE and is not treated as a refusal.
        if (!custom.isEmpty()) {
            const std::optional<TCustomCondition> condition = TCustomCondition::Parse(custom);
            if (!condition) {
                // Leaves before Sql is set, so a refused condition can never run as an unfiltered
                // list.
                request.RefusedCondition = true;
                return request;
            }
            where = QStringLiteral(" WHERE ") + condition->Sql;
            request.Params = condition->Params;
        }
    }
    request.Sql = QStringLiteral("SELECT * FROM top_trade") + where + QStringLiteral(" ORDER BY top_xuhao DESC");
    return request;
}

const QStringList &TCustomCondition::TradeColumns()
{
    // Built once, on the first call, from the shipped table definitions. Parse lowercases a name
    // before it looks here with a case-sensitive contains, so a column is accepted only if its
    // name is stored in lower case.
    static const QStringList columns = [] {
        TTableDefs defs;
        const TJson document = TTableSchemaFile::ShippedDefinitions();
        const TJson &fields = document[QStringLiteral("upgradeTableList")];
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i].ValueByName(QStringLiteral("tableName")).compare(QLatin1String("top_trade"), Qt::CaseInsensitive) == 0)
                defs.AddServerField(fields[i]);
        QStringList names;
        if (const TTableDef *trade = defs.Find(QStringLiteral("top_trade")))
            for (const TTableField &field : trade->Fields())
                names << field.Name;
        // The key column is added by hand, beside the fields taken from the definitions.
        names << QStringLiteral("top_trade_id");
        return names;
    }();
    return columns;
}

// Works in two passes: the text is cut into tokens, then the tokens are read in groups of three
// with a joiner between them. If both names are trade columns, "top_status = 'A' and top_xuhao >
// 5" becomes "top_status = :c0 AND top_xuhao > :c1" with the values A and 5. Column names come
// from the known list, operators and joiners from fixed sets, and values are bound.
std::optional<TCustomCondition> TCustomCondition::Parse(const QString &text)
{
    // One token at a time: a name, an operator, a quoted text ('' for a quote inside) or a number.
    static const QRegularExpression token(
        QStringLiteral(R"(\G\s*(?:(?<name>[A-Za-z_][A-Za-z0-9_]*)|(?<op><>|!=|<=|>=|=|<|>)|'(?<text>(?:[^']|'')*)'|(?<number>-?\d+(?:\.\d+)?))\s*)"));
    struct TToken {
        enum { Name, Op, Text, Number } Kind;
        QString Value;
    };
    std::vector<TToken> tokens;
    qsizetype at = 0;
    while (at < text.size()) {
        // The match must begin exactly at this offset, so a character outside the token forms ends
        // the parse instead of being skipped.
        const QRegularExpressionMatch match = token.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch() || match.capturedLength() == 0)
            return std::nullopt;
        // The start position tells which group took part. The captured text would not do, since
        // the quoted text '' is a valid but empty value.
        if (match.capturedStart(QStringLiteral("name")) >= 0)
            tokens.push_back({TToken::Name, match.captured(QStringLiteral("name"))});
        else if (match.capturedStart(QStringLiteral("op")) >= 0)
            tokens.push_back({TToken::Op, match.captured(QStringLiteral("op"))});
        else if (match.capturedStart(QStringLiteral("text")) >= 0)
            tokens.push_back({TToken::Text, match.captured(QStringLiteral("text")).replace(QStringLiteral("''"), QStringLiteral("'"))});
        else
            tokens.push_back({TToken::Number, match.captured(QStringLiteral("number"))});
        at = match.capturedEnd();
    }
    TCustomCondition condition;
    size_t i = 0;
    int bound = 0;
    // Each round needs three more tokens, which also refuses an empty text and a condition ending
    // in AND or OR.
    while (true) {
        // column op value
        if (i + 3 > tokens.size() || tokens[i].Kind != TToken::Name)
            return std::nullopt;
        const QString column = tokens[i].Value.toLower();
        if (!TradeColumns().contains(column))
            return std::nullopt;
        QString op;
        if (tokens[i + 1].Kind == TToken::Op)
            op = tokens[i + 1].Value == u"!=" ? QStringLiteral("<>") : tokens[i + 1].Value;
        else if (tokens[i + 1].Kind == TToken::Name && tokens[i + 1].Value.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0)
            op = QStringLiteral("LIKE");
        else
            return std::nullopt;
        const TToken &value = tokens[i + 2];
        if (value.Kind != TToken::Text && value.Kind != TToken::Number)
            return std::nullopt;
        // Numbered across the whole condition, so a column compared twice still gets two separate
        // values.
        const QString mark = QStringLiteral(":c%1").arg(bound++);
        condition.Sql += column + u' ' + op + u' ' + mark;
        // A number without a point binds as an integer and one with a point as a double: 5 and 5.5
        // reach the database with different types.
        condition.Params << qMakePair(mark, value.Kind == TToken::Number && !value.Value.contains(u'.')
                                                ? QVariant(value.Value.toLongLong())
                                                : value.Kind == TToken::Number ? QVariant(value.Value.toDouble()) : QVariant(value.Value));
        i += 3;
        // The only successful exit, reached right after a complete comparison with no token left.
        if (i == tokens.size())
            return condition;
        const QString joiner = tokens[i].Kind == TToken::Name ? tokens[i].Value.toUpper() : QString();
        if (joiner != u"AND" && joiner != u"OR")
            return std::nullopt;
        condition.Sql += u' ' + joiner + u' ';
        ++i;
    }
}

// ---- the notification history

const std::vector<TNotifyKind> &TNotifyHistory::Kinds()
{
    // The position here is the kind's index: KindOf returns it and Load uses it to pick the root,
    // so the order is also the order of the roots.
    static const std::vector<TNotifyKind> kinds{{QStringLiteral("BuyerAddr"), QStringLiteral("买家修改地址")},
                                                {QStringLiteral("Aftersale"), QStringLiteral("售后信息变更")},
                                                {QStringLiteral("SkuChanges"), QStringLiteral("订单SKU变更")},
                                                {QStringLiteral("System"), QStringLiteral("系统通知")}};
    return kinds;
}

int TNotifyHistory::KindOf(const QString &ident)
{
    const std::vector<TNotifyKind> &kinds = Kinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].Ident == ident)
            return int(i);
    return -1;
}

QString TNotifyHistory::TitleOf(const TDateTime &received, const QString &title)
{
    return received.ToString() + u' ' + title;
}

QString TNotifyHistory::KindPage()
{
    return GuoGuoPage::Style() + QStringLiteral("<body><div>请选择一个通知</div></body></html>");
}

std::vector<TNotifyRoot> TNotifyHistory::Load()
{
    // One root for each kind is made up front, so a kind without notifications still appears, with
    // no items.
    std::vector<TNotifyRoot> roots(Kinds().size());
    for (size_t i = 0; i < roots.size(); ++i)
        roots[i].Kind = int(i);
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    // Computed once and bound to both statements, so the deletion and the reading share one
    // cut-off.
    const TDbParams start{{QStringLiteral(":start"), TSqlDialect::DateTimeToDb(TDateTime::FromQDateTime(TDateTime::Now().ToQDateTime().addDays(-KeptDays)))}};
    db->ExecuteSQL(QStringLiteral("DELETE FROM top_notice WHERE recv_time < :start"), TIsolationLevel::ilUnspecified, start);
    // Ids descend within a kind, so appending the rows in reading order leaves each root newest
    // first.
    TDataSetPtr rows = db->NewDataSet(QStringLiteral("SELECT title,type_ident,recv_time,ignored,content FROM top_notice "
                                                     "WHERE recv_time > :start ORDER BY type_ident,top_notice_id DESC"),
                                      start);
    try {
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const int kind = KindOf(rows->FieldByName(QStringLiteral("type_ident")).AsString());
            // A stored type that Kinds does not list is left out of the result but stays in the
            // table.
            if (kind < 0)
                continue;
            TNotifyItem item;
            item.ReceiveTime = TSqlDialect::DateTimeFromDb(rows->FieldByName(QStringLiteral("recv_time")).Value());
            item.Title = TitleOf(item.ReceiveTime, rows->FieldByName(QStringLiteral("title")).AsString());
            item.Ignored = rows->FieldByName(QStringLiteral("ignored")).AsInteger() != 0;
            item.Content = rows->FieldByName(QStringLiteral("content")).AsString();
            roots[size_t(kind)].Items.push_back(std::move(item));
        }
    } catch (...) {
        // The data set goes back on this path too, before the error travels on to the caller.
        db->ReleaseDataSet(rows);
        throw;
    }
    db->ReleaseDataSet(rows);
    return roots;
}

// ---- the single-order look-up

std::vector<TSingleOrderQueryController::TShopEntry> TSingleOrderQueryController::Shops()
{
    std::vector<TShopEntry> entries;
    TShopPlatformServices &platforms = ShopPlatformServices();
    for (int p = 0; p < platforms.GetCount(); ++p) {
        const IShopPlatformServicePtr platform = platforms.GetItems(p);
        // A platform without a shop service, or a service without a snapshot, simply contributes
        // no shops.
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
        for (const IShopItemPtr &shop : snapshot ? *snapshot : std::vector<IShopItemPtr>())
            if (shop)
                entries.push_back({shop->GetName(), shop});
    }
    return entries;
}

QString TSingleOrderQueryController::Query(const IShopItemPtr &shop, const QString &orderId)
{
    // A missing shop or order service leaves the order empty and ends in the same "不存在" text as an
    // unknown number.
    const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
    IOrderItemPtr order;
    try {
        order = service ? service->GetOrder(orderId.trimmed()) : nullptr;
    } catch (const EShopException &e) {
        // A number the marketplace does not know is told in the log box; any other error goes on.
        if (e.Code() != ShopErrorCode::NotExists)
            throw;
    }
    if (!order)
        return QStringLiteral("订单 ") + orderId + QStringLiteral(" 不存在。");
    // An order that loads lazily is completed first, because GetOriginText is read straight
    // afterwards.
    if (const auto delayed = std::dynamic_pointer_cast<IDelayLoadObject>(order))
        delayed->DelayLoad();
    return order->GetOriginText();
}
