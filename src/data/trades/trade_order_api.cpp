// The store operations on orders with their lines and attributes. The user's selection is the rows whose
// top_lock_uid is the user's id; "the selected groups" are every order of a group the user holds a row
// of. Each write is one transaction, so a failing statement half-way leaves nothing changed; the
// marketplace push after a memo or flag edit comes after the local change has been committed.
#include "data/trades/trade_order_api.h"

#include "data/client_dm.h"
#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/session/progress_view.h"
#include "platform/shops/jd_log_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRegularExpression>

#include <mutex>

using namespace TradeSql;

namespace {

// The category serves twice: as the first argument of the access reporter and inside the audit tag
// of each deletion line.
const QString DeleteCategory = QStringLiteral("删除订单");
const QString ShipCategory = QStringLiteral("发货");

// The mutex lives inside a function so that it is constructed on first use, which keeps a reporter
// registered during static initialisation from touching a lock that does not exist yet.
std::mutex &ReporterLock()
{
    static std::mutex lock;
    return lock;
}

// The process-wide reporter, shared by every instance of the class. The caller must hold
// ReporterLock() while it reads or replaces the returned reference.
TTradeOrderApi::TOrderAccessReporter &Reporter()
{
    static TTradeOrderApi::TOrderAccessReporter reporter;
    return reporter;
}

// The groups the user holds a row of, as a condition on top_xuhao (":xuan_uid"), without the orders (and
// their lines) another user holds (":xuan_self", the user's id again): those are theirs to work on.
QString OpsSelectedGroups(const QString &column = QStringLiteral("top_xuhao"))
{
    // The qualifier is taken from the column so that both conditions point at the same outer
    // table: "t.top_xuhao" gives "t." and so "t.top_tid", while plain "top_xuhao" gives an empty
    // prefix.
    const QString table = column.contains(u'.') ? column.section(u'.', 0, 0) + u'.' : QString();
    // Example: group 12 holds order A locked by the user, B with an empty lock and C locked by
    // someone else. A brings the whole group in, the second condition takes C out again, so A and
    // B are covered. The text is evaluated against the current rows of top_trade, so statements
    // using it must run before those rows are deleted.
    return column + QStringLiteral(" IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :xuan_uid) AND ") + table +
           QStringLiteral("top_tid NOT IN (SELECT h.top_tid FROM top_trade h WHERE h.top_lock_uid NOT IN ('', :xuan_self))");
}

// ":<prefix>0,:<prefix>1,…" for the values, which are appended to params.
QString OpsMarks(const QStringList &values, const QString &prefix, TDbParams &params)
{
    // Prefixes must differ between lists bound in one statement, or two lists would share mark
    // names. An empty list gives empty text, so the callers pass lists with at least one value.
    QStringList marks;
    for (int i = 0; i < values.size(); ++i) {
        marks << QStringLiteral(":%1%2").arg(prefix).arg(i);
        params.append({marks.last(), values[i]});
    }
    return marks.join(u',');
}

// Runs one statement outside any transaction of its own; callers that write open a TDbTransaction
// first. The result is what the deletions log as their record count.
int OpsRun(TDbConnection &connection, const QString &sql, const TDbParams &params = {})
{
    TAqApi q(connection);
    q.SetSql(sql).Bind(params);
    return q.ExecSql();
}

// The column of a listing by name (-1 when the listing has none).
int OpsColumn(const TDataSet &rows, const QString &name)
{
    // The pattern is anchored at both ends so that "top_tid" cannot match a longer column name,
    // and it ignores case because a database may return names in another case than the SELECT
    // used.
    return int(rows.FieldNames().indexOf(QRegularExpression(QRegularExpression::anchoredPattern(name),
                                                            QRegularExpression::CaseInsensitiveOption)));
}

// One order number per line for the log. The listing must contain top_tid, as the column index is
// used without a test for -1.
QString TidLines(const TDataSet &rows)
{
    QStringList tids;
    for (int r = 0; r < rows.RecordCount(); ++r)
        tids << rows.Value(r, OpsColumn(rows, QStringLiteral("top_tid"))).toString();
    return tids.join(QStringLiteral("\r\n"));
}

// Null comes back when the platform is unknown, has no shop service, or knows no shop for the
// account, so callers have one test to make for all three cases.
IShopItemPtr OpsShopOf(const IShopPlatformServicePtr &platform, const QString &sellerNick)
{
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
}

// Decides in the batch editor whether a new value is bound as a number and added arithmetically,
// or bound as text and concatenated.
bool IsNumericColumn(const QString &column) { return column == QLatin1String("top_num"); }

} // namespace

// The user id is read once here, so the object keeps working for that user for its whole life. The
// connection is only pointed to, so a caller who passes one must keep it alive longer than this
// object.
TTradeOrderApi::TTradeOrderApi(TDbConnection *connection)
    : FConnection(connection), FUserId(TableApiSession::CurrentUserId())
{
}

// A null connection means the main one, looked up at each call rather than stored by the
// constructor.
TDbConnection &TTradeOrderApi::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Replaces the reporter for the whole process. An empty one switches the reporting off, since
// ReportDeleted tests it before the call.
void TTradeOrderApi::SetOrderAccessReporter(TOrderAccessReporter reporter)
{
    std::lock_guard guard(ReporterLock());
    Reporter() = std::move(reporter);
}

// The four values go through one multi-argument arg() call, so a "%1" inside a shop name stays as
// it is instead of being replaced by a later argument.
QString TTradeOrderApi::AuditTag(const QString &category, const QString &tid, const QString &shopKind,
                                 const QString &sellerNick)
{
    return QStringLiteral("Target=DB,Category=%1,tid=%2,ShopKind=%3,Shop=%4").arg(category, tid, shopKind, sellerNick);
}

// Compared with top_refund_status of a line. NO_REFUND, which the spreadsheet import writes, is
// absent, so such lines survive the refund clean-up.
const QStringList &TTradeOrderApi::RefundStatuses()
{
    static const QStringList statuses{QStringLiteral("WAIT_SELLER_AGREE"), QStringLiteral("WAIT_BUYER_RETURN_GOODS"),
                                      QStringLiteral("WAIT_SELLER_CONFIRM_GOODS"), QStringLiteral("SELLER_REFUSE_BUYER"),
                                      QStringLiteral("SUCCESS")};
    return statuses;
}

// Compared with top_status of the lines in top_order, not with the status of the order itself.
const QStringList &TTradeOrderApi::ClosedStatuses()
{
    static const QStringList statuses{QStringLiteral("TRADE_CLOSED"), QStringLiteral("TRADE_CLOSED_BY_TAOBAO")};
    return statuses;
}

// Tells the registered reporter about the whole listing in one call and, with eachLine, also
// writes an audit line per order. That second part needs top_tid, top_shop_kind and
// top_seller_nick in the listing; the name and origin columns may be missing. An empty listing
// reports nothing.
void TTradeOrderApi::ReportDeleted(const TDataSet &rows, bool eachLine)
{
    if (rows.RecordCount() == 0)
        return;
    // The reporter is copied under the lock and called after the lock is released. Calling it
    // inside would block other threads for the duration, and a reporter that registered a new one
    // would deadlock on the non-recursive mutex.
    TOrderAccessReporter reporter;
    {
        std::lock_guard guard(ReporterLock());
        reporter = Reporter();
    }
    if (reporter)
        reporter(DeleteCategory, rows);
    if (!eachLine)
        return;
    const int tid = OpsColumn(rows, QStringLiteral("top_tid"));
    const int name = OpsColumn(rows, QStringLiteral("top_plain_recv_name"));
    const int kind = OpsColumn(rows, QStringLiteral("top_shop_kind"));
    const int nick = OpsColumn(rows, QStringLiteral("top_seller_nick"));
    const int from = OpsColumn(rows, QStringLiteral("top_trade_from"));
    // The cast leaves this null when the platform is not registered or offers no log service, and
    // the loop then writes only the local audit lines.
    const IJdLogServicePtr jdLog = std::dynamic_pointer_cast<IJdLogService>(ShopPlatformServices().ByCode(QStringLiteral("Jop")));
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const QString t = rows.Value(r, tid).toString();
        const QString k = rows.Value(r, kind).toString();
        const QString n = rows.Value(r, nick).toString();
        // Only JD orders that came from the marketplace are reported to it. Without an origin
        // column the source cannot be told, so nothing is sent for that listing.
        if (jdLog && from >= 0 && k == QLatin1String("Jop") && !IsLocalTradeFrom(rows.Value(r, from).toString()))
            jdLog->ReportOrderAccess(QStringLiteral("DeleteTradeOrderTidByXuanTrue/"), n, t, TJdOrderOperation::jooDelete,
                                     QString(), QString());
        TLog::Info(AuditTag(DeleteCategory, t, k, n),
                   QStringLiteral("批量删除买家 %1 订单 %2 ").arg(name >= 0 ? rows.Value(r, name).toString() : QString(), t));
    }
}

// --- deletions ------------------------------------------------------------------------------------------------

void TTradeOrderApi::DeleteTradeOrderTidByTid(const QString &tid)
{
    // The order is read first because its shop data is gone after the deletion. If there is no
    // such order the method ends here, without touching lines or attributes that may carry the
    // number.
    TAqApi q(Conn());
    q.SetSql("SELECT top_shop_kind,top_seller_nick,top_tid FROM top_trade" + ByTid()).Bind(":tid", tid).Open();
    if (q.Eof())
        return;
    ReportDeleted(q.Data(), false);
    TDbTransaction transaction(Conn());
    OpsRun(Conn(), QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid"), {{":tid", tid}});
    const int lines = OpsRun(Conn(), QStringLiteral("DELETE FROM top_order WHERE top_tid = :tid"), {{":tid", tid}});
    OpsRun(Conn(), "DELETE FROM top_trade" + ByTid(), {{":tid", tid}});
    transaction.Commit();
    TLog::Info(QString(), QStringLiteral("从订单表删除订单号为 %1 的 %2 条记录").arg(tid).arg(lines));
    TLog::Info(QString(), QStringLiteral("从交易表删除记录:%1").arg(tid));
}

void TTradeOrderApi::DeleteTradeOrderTidByXuhao(const QString &xuhao)
{
    // One parameter list serves all four statements, so each of them addresses the same group
    // number.
    const TDbParams group{{":xuhao", Number(xuhao)}};
    TDbTransaction transaction(Conn());
    // Attributes are keyed by order number, not by group, so they have to go while top_trade can
    // still translate the group into its order numbers.
    OpsRun(Conn(),
           QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key IN "
                          "(SELECT top_tid FROM top_trade WHERE top_xuhao = :xuhao)"),
           group);
    const int lines = OpsRun(Conn(), QStringLiteral("DELETE FROM top_order WHERE top_xuhao = :xuhao"), group);
    TLog::Info(QString(), QStringLiteral("从订单表删除序号为 %1 的 %2 条记录").arg(xuhao).arg(lines));
    TAqApi list(Conn());
    // Read before the DELETE below, since the final log entry needs the order numbers and their
    // count.
    list.SetSql("SELECT top_tid,top_shop_kind,top_seller_nick FROM top_trade" + ByGroup()).Bind(group).Open();
    OpsRun(Conn(), "DELETE FROM top_trade" + ByGroup(), group);
    transaction.Commit();
    TLog::Info(QString(), QStringLiteral("从交易表删除序号为 %1 的 %2 条记录:\r\n%3")
                              .arg(xuhao)
                              .arg(list.RecordCount())
                              .arg(TidLines(list.Data())));
}

void TTradeOrderApi::DeleteTradeOrderTidByXuanTrue()
{
    if (FUserId.isEmpty())
        return;
    // XuanParams supplies the marks that OpsSelectedGroups() puts into the text, so the two are
    // used together.
    const TDbParams user = XuanParams(FUserId);
    // Declared outside the transaction's block so that the listing outlives it and can be reported
    // after the commit.
    TAqApi list(Conn());
    {
        TDbTransaction transaction(Conn());
        // The attributes of every order that goes, and those of the groups themselves (keyed by the group
        // number as text).
        const int attrs = OpsRun(Conn(),
                                 "DELETE FROM top_attrs WHERE src_table = 'top_trade' AND (src_key IN (SELECT top_tid FROM "
                                 "top_trade WHERE " + OpsSelectedGroups() + ") OR src_key IN (SELECT CAST(top_xuhao AS VARCHAR(64)) "
                                 "FROM top_trade WHERE top_lock_uid = :xuan_uid))",
                                 user);
        TLog::Info(QString(), QStringLiteral("从订单属性表删除 %1 条记录").arg(attrs));
        // Lines go before orders: the selection is found through top_lock_uid in top_trade, and
        // once those rows are deleted the condition would match nothing and the lines would be
        // left behind.
        const int lines = OpsRun(Conn(), "DELETE FROM top_order WHERE " + OpsSelectedGroups(), user);
        TLog::Info(QString(), QStringLiteral("从订单表删除 %1 条记录").arg(lines));
        list.SetSql("SELECT top_tid,top_plain_recv_name,top_shop_kind,top_seller_nick,top_trade_from FROM top_trade WHERE " +
                    OpsSelectedGroups() + " ORDER BY top_trade_id")
            .Bind(user)
            .Open();
        OpsRun(Conn(), "DELETE FROM top_trade WHERE " + OpsSelectedGroups(), user);
        transaction.Commit();
    }
    // Reported once the deletion stands.
    ReportDeleted(list.Data(), true);
}

// Takes no account of the selection or of rows held by other users: the orders, their attributes
// and the lines of everyone are removed together.
void TTradeOrderApi::DeleteAllTradeOrderTid()
{
    TDbTransaction transaction(Conn());
    OpsRun(Conn(), QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade'"));
    const int trades = OpsRun(Conn(), QStringLiteral("DELETE FROM top_trade"));
    const int lines = OpsRun(Conn(), QStringLiteral("DELETE FROM top_order"));
    transaction.Commit();
    TLog::Info(QString(), QStringLiteral("用户从交易表删除所有 %1 条记录").arg(trades));
    TLog::Info(QString(), QStringLiteral("用户从订单表删除所有 %1 条记录").arg(lines));
}

// Works on whole groups, whoever holds them: one order older than the limit takes the newer orders
// of its group with it, so that a merged parcel is not cut in two.
void TTradeOrderApi::DeleteTidByBeforeDay(int days)
{
    const QDateTime now = TClock::Current().Now();
    // The same time of day, the given number of days earlier, with milliseconds dropped. At
    // 14:30:00 on 10 May with days = 3 the limit is 14:30:00 on 7 May, and an order created at
    // exactly that second stays because the comparison is strict.
    const QString cutText = now.date().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
                            now.time().toString(QStringLiteral("hh:mm:ss"));
    const TDbParams cut{{":cut", TSqlDialect::DateTimeToDb(TDateTime::Parse(cutText))}};
    const QString groups = QStringLiteral("top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE top_created < :cut)");
    TAqApi list(Conn());
    TDbTransaction transaction(Conn());
    // The condition looks up the old groups in top_trade, so the lines must go, and the listing
    // must be read, before the orders themselves are deleted.
    const int lines = OpsRun(Conn(), "DELETE FROM top_order WHERE " + groups, cut);
    TLog::Info(QString(), QStringLiteral("从订单表删除 %1 天前的 %2 条记录").arg(days).arg(lines));
    list.SetSql("SELECT top_tid,top_shop_kind,top_seller_nick FROM top_trade WHERE " + groups + " ORDER BY top_trade_id")
        .Bind(cut)
        .Open();
    OpsRun(Conn(), "DELETE FROM top_trade WHERE " + groups, cut);
    transaction.Commit();
    ReportDeleted(list.Data(), false);
    TLog::Info(QString(), QStringLiteral("从交易表删除 %1 天前的 %2 条记录:\r\n%3")
                              .arg(days)
                              .arg(list.RecordCount())
                              .arg(TidLines(list.Data())));
}

// Removes orders that have no line in top_order, limited to the user's selected groups. It is used
// on its own and as the last step of DeleteLinesByStatus, which can leave such orders.
void TTradeOrderApi::DeleteTradeExistButOrderNoThisTidByXuanTrueDeTid()
{
    if (FUserId.isEmpty())
        return;
    const TDbParams user = XuanParams(FUserId);
    // The attributes, the audit list and the deletion cover the same orders: those of the selected groups
    // without a line.
    const QString bare = "SELECT t.top_tid FROM top_trade t WHERE " + OpsSelectedGroups(QStringLiteral("t.top_xuhao")) +
                         " AND NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)";
    TAqApi list(Conn());
    {
        TDbTransaction transaction(Conn());
        // The inner query reads top_trade, so the attributes are deleted while the orders are
        // still there to be found.
        OpsRun(Conn(), "DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key IN (" + bare + ')', user);
        list.SetSql("SELECT top_tid,top_plain_recv_name,top_shop_kind,top_seller_nick,top_trade_from FROM top_trade WHERE "
                    "top_tid IN (" + bare + ") ORDER BY top_trade_id")
            .Bind(user)
            .Open();
        OpsRun(Conn(), "DELETE FROM top_trade WHERE top_tid IN (" + bare + ')', user);
        transaction.Commit();
    }
    ReportDeleted(list.Data(), true);
}

// Shared by the closed and the refund clean-up. The column name goes into the statement's text, so
// it has to be a constant from the code, as with both callers; the statuses are bound.
void TTradeOrderApi::DeleteLinesByStatus(const QString &column, const QStringList &statuses)
{
    if (FUserId.isEmpty())
        return;
    TDbParams params = XuanParams(FUserId);
    // One tail, beginning at FROM, is used for two subqueries and the DELETE, which guarantees
    // that the marked orders, the removed attributes and the removed lines match the same
    // condition.
    const QString lines = "FROM top_order WHERE " + column + " IN (" + OpsMarks(statuses, QStringLiteral("st"), params) +
                          ") AND " + OpsSelectedGroups();
    TDbTransaction transaction(Conn());
    // This has to come first, since the orders that lose a line are found only through the lines
    // still present. An order with one refunded line out of three keeps two and is marked; one
    // that loses its last line is marked too, then removed below.
    OpsRun(Conn(), "UPDATE top_trade SET top_trade_from = 'ChaiFen' WHERE top_tid IN (SELECT top_tid " + lines + ')', params);
    // Line attributes are keyed by top_oid, which can no longer be looked up once the lines are
    // gone.
    OpsRun(Conn(), "DELETE FROM top_attrs WHERE src_table = 'top_order' AND src_key IN (SELECT top_oid " + lines + ')', params);
    OpsRun(Conn(), "DELETE " + lines, params);
    // The orders left without a line go as the clean-up of empty orders deletes them, in this transaction.
    DeleteTradeExistButOrderNoThisTidByXuanTrueDeTid();
    transaction.Commit();
}

void TTradeOrderApi::DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao()
{
    DeleteLinesByStatus(QStringLiteral("top_status"), ClosedStatuses());
}

void TTradeOrderApi::DeleteShoppingCartRefundOidByXuanTrueDeXuhao()
{
    DeleteLinesByStatus(QStringLiteral("top_refund_status"), RefundStatuses());
}

// Closed lines go first, then refunded ones. Each call opens a transaction of its own, so unless
// the caller holds an outer one, a failure in a later step leaves the earlier step in force.
void TTradeOrderApi::DeleteRefundedAndClosedOfXuanTrueDeXuhao()
{
    DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao();
    DeleteShoppingCartRefundOidByXuanTrueDeXuhao();
    DeleteTradeExistButOrderNoThisTidByXuanTrueDeTid();
}

// True when at least one line of the selected groups has a refund or closed status, the same two
// lists the clean-up methods delete by. Without a user there is no selection and the answer is
// false.
bool TTradeOrderApi::CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid()
{
    if (FUserId.isEmpty())
        return false;
    TDbParams params = XuanParams(FUserId);
    // The prefixes keep the marks apart in the shared parameter list: :rf0 to :rf4 for the refund
    // statuses, :cl0 and :cl1 for the closed ones.
    const QString refund = OpsMarks(RefundStatuses(), QStringLiteral("rf"), params);
    const QString closed = OpsMarks(ClosedStatuses(), QStringLiteral("cl"), params);
    TAqApi q(Conn());
    // One matching line settles the question, so the dialect's limit spares reading the rest.
    q.SetSql("SELECT top_oid FROM top_order WHERE " + OpsSelectedGroups() + " AND (top_refund_status IN (" + refund +
             ") OR top_status IN (" + closed + "))" + Conn().Dialect().Limit(1))
        .Bind(params)
        .Open();
    return !q.Eof();
}

// Removes exact copies of an order row and returns how many went. Rows that share an order number
// but differ in some column are all kept, since nothing tells which of them is right.
int TTradeOrderApi::RepairDuplicateTrades()
{
    // The columns as the table has them now (a server's table definition may have added some).
    TAqApi columns(Conn());
    // The condition is never true, so the query returns the column names without reading any
    // order.
    columns.SetSql(QStringLiteral("SELECT * FROM top_trade WHERE 1 = 0")).Open();
    QStringList compared;
    for (const QString &name : columns.Data().FieldNames())
        if (name.compare(QStringLiteral("top_trade_id"), Qt::CaseInsensitive) != 0)
            compared << name;
    if (compared.isEmpty())
        return 0;
    // Grouping treats NULLs as equal on both databases, as DISTINCT does; the row id takes no part, so
    // copies of one row, which differ only in it, fall into one group and all but its first row go.
    const QString doubled = QStringLiteral("SELECT top_tid FROM top_trade GROUP BY top_tid HAVING COUNT(*) > 1");
    // Example: order A has rows 5 and 9 with equal columns; they form one group, 5 is its smallest
    // id and 9 is deleted. If row 9 had another memo, there would be two groups with the smallest
    // ids 5 and 9, and both would stay.
    const int removed = OpsRun(Conn(),
                               "DELETE FROM top_trade WHERE top_tid IN (" + doubled + ") AND top_trade_id NOT IN ("
                                   "SELECT MIN(top_trade_id) FROM top_trade WHERE top_tid IN (" + doubled + ") GROUP BY " +
                                   compared.join(u',') + ")",
                               {});
    TLog::Info(QString(), QStringLiteral("重复记录修复：删除重复的订单记录 %1 条").arg(removed));
    return removed;
}

// --- one column on the selected groups --------------------------------------------------------------------------

const QStringList &TTradeOrderApi::EditableColumns(const QString &table)
{
    // The lists are the gate for names that become part of a statement. A table other than these
    // two gets an empty list, so every field of it is refused, and the comparison is
    // case-sensitive.
    static const QStringList orderColumns{QStringLiteral("top_outer_iid"), QStringLiteral("top_outer_sid"),
                                          QStringLiteral("top_title"),     QStringLiteral("top_sku_properties_name"),
                                          QStringLiteral("top_bar_code"),  QStringLiteral("top_short_title"),
                                          QStringLiteral("top_num")};
    static const QStringList tradeColumns{QStringLiteral("top_out_sid"),     QStringLiteral("top_buyer_message"),
                                          QStringLiteral("top_seller_memo"), QStringLiteral("top_seller_flag"),
                                          QStringLiteral("top_print_type"),  QStringLiteral("top_custom_memo")};
    static const QStringList none;
    if (table == QLatin1String("top_order"))
        return orderColumns;
    if (table == QLatin1String("top_trade"))
        return tradeColumns;
    return none;
}

TMemoPushOutcome TTradeOrderApi::AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao(const QString &doType,
                                                                                     const QString &table,
                                                                                     const QString &newValue,
                                                                                     const QString &oldValue,
                                                                                     const QString &field)
{
    // Table and column go into the statement's text: only the batch editor's own.
    if (!EditableColumns(table).contains(field))
        throw EDatabaseError(QStringLiteral("不支持批量修改的字段：%1.%2").arg(table, field));
    if (FUserId.isEmpty())
        return {};
    // Three modes build the right side of the SET clause. With 3 in top_num, "add" of 2 gives 5
    // and "edit" of 2 gives 2; with the text "ab", "add" of "c" gives "abc". "replace" works on
    // text columns only, and an unknown mode changes nothing.
    const bool numeric = IsNumericColumn(field);
    TDbParams params = XuanParams(FUserId);
    QString set;
    if (doType == QLatin1String("add")) {
        set = numeric ? field + QStringLiteral(" + :new") : field + QStringLiteral(" || :new");
        params.append({":new", numeric ? QVariant(Number(newValue)) : QVariant(newValue)});
    } else if (doType == QLatin1String("edit")) {
        set = QStringLiteral(":new");
        params.append({":new", numeric ? QVariant(Number(newValue)) : QVariant(newValue)});
    } else if (doType == QLatin1String("replace")) {
        if (numeric)
            throw EDatabaseError(QStringLiteral("数字字段不能替换字符：%1").arg(field));
        set = "REPLACE(" + field + QStringLiteral(", :old, :new)");
        params.append({":old", oldValue});
        params.append({":new", newValue});
    } else {
        return {};
    }
    TDbTransaction transaction(Conn());
    OpsRun(Conn(), "UPDATE " + table + " SET " + field + " = " + set + " WHERE " + OpsSelectedGroups(), params);
    transaction.Commit();
    // The push starts only after the commit, because it reads memo and flag back from the table
    // and because a marketplace error must not undo the local edit. Other fields return an empty
    // outcome.
    if (field == QLatin1String("top_seller_memo") || field == QLatin1String("top_seller_flag"))
        return PushSellerMemoFlagByXuanTrue();
    return {};
}

// Sends the stored memo and flag of each selected order to its shop and counts the results. When
// it runs through, every row is in exactly one of NoShop, NoUpdater, Unsupported or Pushed, so
// these add up to Rows.
TMemoPushOutcome TTradeOrderApi::PushSellerMemoFlagByXuanTrue()
{
    TMemoPushOutcome outcome;
    if (FUserId.isEmpty())
        return outcome;
    // Every order the edit changed, i.e. every order of the selected groups, so that no marketplace keeps
    // a memo the local order no longer has.
    TAqApi q(Conn());
    // The columns are read by position below, so their order here matters. Sorting by platform and
    // shop puts the orders of one shop together, which lets the loop look up each shop once.
    q.SetSql("SELECT top_shop_kind,top_seller_nick,top_tid,top_seller_memo,top_seller_flag,top_type FROM top_trade WHERE " +
             OpsSelectedGroups() + " ORDER BY top_shop_kind,top_seller_nick,top_tid")
        .Bind(XuanParams(FUserId))
        .Open();
    const TDataSet &rows = q.Data();
    outcome.Rows = rows.RecordCount();
    if (outcome.Rows == 0)
        return outcome;
    const IProgressViewPtr progress = CreateProgressView();
    progress->ShowProgress(QStringLiteral("更新平台信息"), QStringLiteral("正在更新平台备注旗帜信息……"));
    QString kind, nick;
    bool first = true;
    IShopPlatformServicePtr platform;
    IShopItemPtr shop;
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const QString rowKind = rows.Value(r, 0).toString();
        const QString rowNick = rows.Value(r, 1).toString();
        // The first row forces a lookup even if its platform code is empty and thus equal to the
        // initial value. A new platform also renews the shop, as two platforms may use the same
        // account name.
        if (first || rowKind != kind) {
            platform = ShopPlatformServices().ByCode(rowKind);
            shop = OpsShopOf(platform, rowNick);
        } else if (rowNick != nick) {
            shop = OpsShopOf(platform, rowNick);
        }
        first = false;
        kind = rowKind;
        nick = rowNick;
        if (!shop) {
            ++outcome.NoShop;
            continue;
        }
        const IOrderServicePtr orders = shop->GetOrderService();
        const IOrderItemPtr order = orders ? orders->CreateOrder(rows.Value(r, 2).toString()) : nullptr;
        // The pointer is borrowed from the order object and valid only while that lives. A null
        // order gives a null result here, so a missing order service is counted under NoUpdater as
        // well.
        auto *updater = dynamic_cast<ISellerFlagAndRemarkUpdater *>(order.get());
        if (!updater) {
            ++outcome.NoUpdater;
            continue;
        }
        // The order type is attached before the update call so that an implementation reading the
        // tag finds it there.
        if (auto *tagged = dynamic_cast<IExtendableObject *>(order.get()))
            tagged->GetTags().SetValue(QStringLiteral("type"), rows.Value(r, 5).toString());
        bool numeric = false;
        const int flag = rows.Value(r, 4).toString().trimmed().toInt(&numeric);
        try {
            // Only flags 0 to 5 are passed on, anything else becomes 0: " 3 " gives 3, while "7",
            // an empty text or a word gives 0.
            updater->SetSellerRemarkAndFlag(rows.Value(r, 3).toString(), TOrderFlag(numeric && flag >= 0 && flag <= 5 ? flag : 0));
            ++outcome.Pushed;
        } catch (const EShopException &e) {
            // A platform without this function is merely counted and the loop goes on. Any other
            // shop error ends the run, so the orders after this one are not sent, though their
            // local values are already changed.
            if (e.Code() != ShopErrorCode::MethodUnsupported)
                throw;
            ++outcome.Unsupported;
        }
        progress->SetProgress((r + 1) * 100 / rows.RecordCount());
    }
    return outcome;
}

// --- merge ----------------------------------------------------------------------------------------------------------

void TTradeOrderApi::HeBingTradeOrderTidByXuhao(const QString &oldXuhao, const QString &newXuhao, QString mobile,
                                                const QString &phone, QString name, QString address,
                                                const QString &district, const QString &city, const QString &state,
                                                const QString &buyerNick)
{
    // Moves all orders of the old group into the new one and gives them a common receiver. It
    // works in two phases: the loop checks the values and prepares the statements, then one
    // transaction runs them, so a refusal on the last order still leaves the database untouched.
    const qint64 oldGroup = Number(oldXuhao);
    const qint64 newGroup = Number(newXuhao);
    TAqApi q(Conn());
    q.SetSql("SELECT top_tid,top_shop_kind,top_seller_nick FROM top_trade" + ByGroup() + " ORDER BY top_shop_kind,top_seller_nick")
        .Bind(":xuhao", oldGroup)
        .Open();
    struct TStatement {
        QString Sql;
        TDbParams Params;
    };
    std::vector<TStatement> batch;
    QString lastNick;
    IShopItemPtr shop;
    for (; !q.Eof(); q.Next()) {
        const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
        const QString kind = q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
        const QString nick = q.FieldByName(QStringLiteral("top_seller_nick")).AsString();
        IShopPlatformServicePtr platform;
        if (kind == QLatin1String("Jop") || kind == QLatin1String("Pdd")) {
            platform = ShopPlatformServices().ByCode(kind);
            if (!shop || nick != lastNick)
                shop = OpsShopOf(platform, nick);
            lastNick = nick;
        } else {
            shop.reset();
            lastNick.clear();
        }
        if (shop) {
            if (const auto tails = Supports<IPrivacyTailService>(platform)) {
                // A privacy number belongs to the order it was issued for, so it cannot serve as
                // the common mobile number of a merged group.
                if (tails->IsPrivacyPhone(mobile))
                    throw EShopException(-2, QStringLiteral("收件人手机号不能是隐私号，请先解密"));
                // The tail found on the name is the reference; address and mobile must carry the
                // same one, or all three none, otherwise the merge is refused.
                const QString tail = tails->GetPrivacyTail(name);
                if (tails->GetPrivacyTail(address) != tail)
                    throw EShopException(-1, QStringLiteral("收件人详细地址与收件人姓名隐私号设置不一致，请保持原值"));
                if (tails->GetPrivacyTail(mobile) != tail)
                    throw EShopException(-1, QStringLiteral("收件人手机号与收件人姓名隐私号设置不一致，请保持原值"));
                // The test for an empty tail is essential: every text ends with the empty text and
                // chopping nothing changes nothing, so the loop would never finish. With a tail of
                // "[12]", "Wang[12][12]" becomes "Wang". The parameters are taken by value because
                // they are changed here.
                if (!tail.isEmpty())
                    for (QString *value : {&name, &address, &mobile})
                        while (value->endsWith(tail))
                            value->chop(tail.size());
            }
        }
        TStatement s;
        s.Sql = QStringLiteral("UPDATE top_trade SET top_xuhao = :new_xuhao,top_buyer_nick = :buyer,top_receiver_state = :state,"
                               "top_receiver_city = :city,top_receiver_district = :district,top_plain_recv_name = :name,"
                               "top_plain_recv_phone = :phone,top_plain_recv_mobile = :mobile,top_plain_recv_addr = :address,"
                               "top_receiver_name = :c_name,top_receiver_phone = :c_phone,top_receiver_mobile = :c_mobile,"
                               "top_receiver_address = :c_address");
        s.Params = {{":new_xuhao", newGroup}, {":buyer", buyerNick}, {":state", state},   {":city", city},
                    {":district", district},  {":name", name},       {":phone", phone},   {":mobile", mobile},
                    {":address", address}};
        // With a shop the four receiver columns get values encrypted by that shop. Without one
        // they get the plain text, and the search and masked columns are filled with the same
        // plain values so that all forms of the receiver agree.
        if (shop) {
            s.Params.append({":c_name", shop->EncryptBase64(name)});
            s.Params.append({":c_phone", shop->EncryptBase64(phone)});
            s.Params.append({":c_mobile", shop->EncryptBase64(mobile)});
            s.Params.append({":c_address", shop->EncryptBase64(address)});
        } else {
            s.Sql += QStringLiteral(",top_search_recv_name = :name,top_search_recv_phone = :phone,top_search_recv_mobile = :mobile,"
                                    "top_search_recv_addr = :address,top_masked_recv_name = :name,top_masked_recv_phone = :phone,"
                                    "top_masked_recv_mobile = :mobile,top_masked_recv_addr = :address");
            s.Params.append({":c_name", name});
            s.Params.append({":c_phone", phone});
            s.Params.append({":c_mobile", mobile});
            s.Params.append({":c_address", address});
        }
        s.Sql += ByTid();
        s.Params.append({":tid", tid});
        batch.push_back(std::move(s));
    }
    TDbTransaction transaction(Conn());
    for (const TStatement &s : batch)
        OpsRun(Conn(), s.Sql, s.Params);
    // The lines carry the group number themselves and follow in the same transaction; otherwise
    // operations that address top_order by group would miss them.
    OpsRun(Conn(), QStringLiteral("UPDATE top_order SET top_xuhao = :new_xuhao WHERE top_xuhao = :xuhao"),
           {{":new_xuhao", newGroup}, {":xuhao", oldGroup}});
    transaction.Commit();
}

// --- marks of one order ---------------------------------------------------------------------------------------------

void TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid(const QString &tid, const QString &status,
                                                          const QString &consignTime, TDbConnection *connection)
{
    // This method does not use Conn(): it takes the connection it is given or the main one,
    // whatever connection the rest of the class works with.
    TDbConnection &db = connection ? *connection : TfrmClientDm::Instance().MainConnection();
    TDbTransaction transaction(db);
    OpsRun(db, "UPDATE top_trade SET top_status = :status,top_consign_time = :time" + ByTid(),
           {{":status", status},
            {":time", TSqlDialect::DateTimeToDb(TDateTime::Parse(ConsignTimeValue(consignTime)))},
            {":tid", tid}});
    OpsRun(db, QStringLiteral("UPDATE top_order SET top_status = :status WHERE top_tid = :tid"), {{":status", status}, {":tid", tid}});
    TAqApi q(db);
    // Shop and platform are read only for the audit entry, which is written after the commit. An
    // order number that does not exist changes no row and leaves no entry.
    q.SetSql("SELECT top_shop_kind,top_seller_nick FROM top_trade" + ByTid()).Bind(":tid", tid).Open();
    transaction.Commit();
    if (!q.Eof())
        TLog::Info(AuditTag(ShipCategory, tid, q.FieldByName(QStringLiteral("top_shop_kind")).AsString(),
                            q.FieldByName(QStringLiteral("top_seller_nick")).AsString()),
                   QStringLiteral("%1 交易状态修改为 %2").arg(tid, status));
}

// Marks an order as shipped with its waybill number and releases it at the same time. An empty
// top_lock_uid is what OpsSelectedGroups() treats as held by nobody, so the order itself no longer
// puts its group into the user's selection.
void TTradeOrderApi::MarkTradeOrderStatusOutSidConsignTimeXuanFalseByTid(const QString &tid, const QString &status,
                                                                         const QString &consignTime, const QString &outSid)
{
    TDbTransaction transaction(Conn());
    OpsRun(Conn(),
           "UPDATE top_trade SET top_xuanzhong = 0,top_lock_uid = '',top_status = :status,top_out_sid = :out_sid,"
           "top_consign_time = :time" + ByTid(),
           {{":status", status},
            {":out_sid", outSid},
            {":time", TSqlDialect::DateTimeToDb(TDateTime::Parse(ConsignTimeValue(consignTime)))},
            {":tid", tid}});
    OpsRun(Conn(), QStringLiteral("UPDATE top_order SET top_status = :status WHERE top_tid = :tid"), {{":status", status}, {":tid", tid}});
    transaction.Commit();
}

// The group number is stored on the order and on each of its lines, so both change in one
// transaction; if they differed, deletions by group would take the one without the other.
void TTradeOrderApi::MarkTradeOrderXuHaoByTid(const QString &xuhao, const QString &tid)
{
    const TDbParams params{{":xuhao", Number(xuhao)}, {":tid", tid}};
    TDbTransaction transaction(Conn());
    OpsRun(Conn(), "UPDATE top_trade SET top_xuhao = :xuhao" + ByTid(), params);
    OpsRun(Conn(), QStringLiteral("UPDATE top_order SET top_xuhao = :xuhao WHERE top_tid = :tid"), params);
    transaction.Commit();
}

// --- spreadsheet rows -----------------------------------------------------------------------------------------------

void TTradeOrderApi::ImportExcelByTrade(const TExcelTradeRow &row)
{
    // Builds the order record from one spreadsheet row; its lines come separately through
    // ImportExcelByOrder, linked by the trimmed order number. The order starts unselected and
    // waiting for shipment.
    TTradeRecord r;
    r.XuanZhong = false;
    r.XuHao = Number(row.XuHao);
    r.Tid = r.SourceTid = row.Tid.trimmed();
    // A blank creation time becomes the current time, whereas a blank payment time further down
    // leaves the record's default in place.
    r.Created = row.Created.trimmed().isEmpty() ? TDateTime::Now() : TDateTime::Parse(row.Created);
    r.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    r.Type = QStringLiteral("fixed");
    r.ShippingType = QStringLiteral("express");
    r.TradeFrom = QStringLiteral("ImportExcel");
    r.BuyerNick = r.BuyerId = row.BuyerNick;
    r.SellerFlag = QStringLiteral("0");
    r.ShopKind = row.ShopKind;
    r.CustomMemo = row.CustomMemo;
    r.OutSid = row.OutSid;
    r.CompanyName = row.CompanyName;
    r.BuyerEmail = row.BuyerEmail;
    r.ReceiverZip = row.ReceiverZip;
    r.ReceiverDistrict = row.ReceiverDistrict;
    r.ReceiverCity = row.ReceiverCity;
    r.ReceiverState = row.ReceiverState;
    if (!row.PayTime.trimmed().isEmpty())
        r.PayTime = TDateTime::Parse(row.PayTime);
    r.SellerMemo = row.SellerMemo;
    r.BuyerMessage = row.BuyerMessage;
    r.SellerNick = row.SellerNick;
    TDbTransaction transaction(Conn());
    // The receiver's encrypted, masked and search forms come ready-made in the row and are handed
    // over beside the record.
    TTradeApi(FConnection).Insert(r, row.EncryptValues, row.MaskedValues, row.SearchValues);
    transaction.Commit();
}

void TTradeOrderApi::ImportExcelByOrder(const TExcelOrderRow &row)
{
    // Blank cells count as zero, so a price left out of the spreadsheet does not reach the parser.
    auto money = [](const QString &text) { return text.trimmed().isEmpty() ? Currency() : Currency::Parse(text.trimmed()); };
    TOrderLineRecord line;
    // Trimmed just as in ImportExcelByTrade, because a stray space in a cell would otherwise
    // separate the line from its order.
    line.Tid = row.Tid.trimmed();
    line.XuHao = Number(row.XuHao);
    line.Oid = row.Oid;
    line.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    line.RefundStatus = QStringLiteral("NO_REFUND");
    line.CheckNum = 0;
    line.ChuKuStatus = 0;
    line.Title = row.Title;
    line.ShortTitle = row.ShortTitle;
    line.SkuShortTitle = row.SkuShortTitle;
    line.SkuPropertiesName = row.SkuPropertiesName;
    line.OuterIid = row.OuterIid;
    line.OuterSid = row.OuterSid;
    line.Num = row.Num.trimmed().isEmpty() ? 0 : int(Number(row.Num));
    line.Price = money(row.Price);
    line.ShiFu = money(row.ShiFu);
    line.PartYouFei = money(row.PartYouFei);
    // Both amounts are derived, not read from the sheet. A price of 12.50 and a count of 3 give
    // YingFu 37.50; with ShiFu 30.00, YouHui is 7.50. A blank ShiFu counts as zero and makes
    // YouHui the full 37.50, and PartYouFei takes no part in either.
    line.YingFu = line.Price * qint64(line.Num);
    line.YouHui = line.YingFu - line.ShiFu;
    TDbTransaction transaction(Conn());
    TOrderApi(FConnection).Insert(line);
    transaction.Commit();
}
