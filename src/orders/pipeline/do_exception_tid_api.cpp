// The marking operations, the scope and the rules read from the tables alone (1 to 11, 13 to 17 and the
// Tmall spot check); rule 12 (the marketplace), rule 18 (the area tree) and the keyword rules are in
// do_exception_tid_rules.cpp.
#include "orders/pipeline/do_exception_tid_api.h"

#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/query/planner_statistics.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/date_time.h"

#include <map>
#include <set>

namespace {

// Keys of the statement cache. One id has to stand for one SQL text, because Statement looks at
// the text only on first use; a second text under the same id would silently run the first.
enum TStatementId { smByXuhao, smByBuyerPending, smByBuyerRecent, smByAddress, smByTid, smByTradeId, smByTradeIdInScope };

// The same widened by the orders received in the last day.
QString PendingOrRecent(const TSqlDialect &d, const QString &alias)
{
    // alias is a prefix with its dot, such as "s.". The outer parentheses keep the OR together, so
    // the tests on exception status and memo apply to both halves. The second half takes orders
    // waiting for the buyer's confirmation and paid within the last day.
    return "(" + alias + "top_status = 'WAIT_SELLER_SEND_GOODS' OR (" + alias + "top_status = 'WAIT_BUYER_CONFIRM_GOODS' AND " + alias +
           "top_pay_time >= " + d.DateAdd(TDatePart::Day, QStringLiteral("-1"), d.Now()) + ")) AND " + alias +
           "top_exception_status = 0 AND COALESCE(" + alias + "top_exception_memo,'') <> '彻底审核通过'";
}

// The row's own group is in the scope: asked per row, for the updates of a few rows.
QString GroupInScope(const QString &condition)
{
    // One order that meets the condition brings in its whole group, so siblings in another state
    // are updated too. The condition must be built with the prefix "s.", the alias used here.
    return "EXISTS (SELECT 1 FROM top_trade s WHERE s.top_xuhao = top_trade.top_xuhao AND " + condition + ")";
}

// Ends in WHERE, so a condition must follow. Statements built from it need :status and :memo bound
// besides their own parameters.
const QString SetMark = QStringLiteral("UPDATE top_trade SET top_exception_status = :status, top_exception_memo = :memo WHERE ");

} // namespace

QString TDoExceptionTidApi::PendingCondition(const QString &alias)
{
    // COALESCE matters: comparing a null memo with <> gives null, and an order that never had a
    // memo would drop out of the scope.
    return alias + QStringLiteral("top_status = 'WAIT_SELLER_SEND_GOODS' AND ") + alias + QStringLiteral("top_exception_status = 0 AND COALESCE(") +
           alias + QStringLiteral("top_exception_memo,'') <> '彻底审核通过'");
}

QString TDoExceptionTidApi::InScope(const QString &groupColumn)
{
    // Scope is decided by group: one pending order is enough. As pending means exception status 0,
    // a group whose pending orders have all been marked leaves the scope, so the order in which
    // rules run affects what later ones find.
    return groupColumn + " IN (SELECT s.top_xuhao FROM top_trade s WHERE " + PendingCondition(QStringLiteral("s.")) + ")";
}

struct TDoExceptionTidApi::TStatements {
    // Owned through pointers in a map, so a reference handed out by Statement stays valid when
    // further ids are added.
    std::map<int, std::unique_ptr<TAqApi>> ById;
};

const QStringList &TDoExceptionTidApi::RefusingWords()
{
    static const QStringList words = {QStringLiteral("拒收"), QStringLiteral("不要"), QStringLiteral("不到"), QStringLiteral("别发"),
                                      QStringLiteral("不发"), QStringLiteral("勿"),   QStringLiteral("发票")};
    return words;
}

TDoExceptionTidApi::TDoExceptionTidApi(TDbConnection *connection)
    : FConnection(connection), FStatements(std::make_unique<TStatements>())
{
}

// Defined here and not in the header because TStatements is complete only in this file, and the
// unique_ptr needs the complete type to delete it.
TDoExceptionTidApi::~TDoExceptionTidApi() = default;

TDbConnection &TDoExceptionTidApi::Conn() const
{
    // A null connection means the client's main connection, looked up on each call and not stored.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TAqApi &TDoExceptionTidApi::Statement(int id, const QString &sql)
{
    // operator[] creates an empty entry for a new id, which is then filled once. Later calls
    // ignore sql and return the existing object, so its parameters must be bound afresh before
    // each run.
    std::unique_ptr<TAqApi> &q = FStatements->ById[id];
    if (!q) {
        q = std::make_unique<TAqApi>(Conn());
        q->SetSql(sql);
    }
    return *q;
}

void TDoExceptionTidApi::PrepareStatistics()
{
    if (FStatisticsPrepared)
        return;
    // Set before the refresh, so this object attempts it once, even if the refresh throws.
    FStatisticsPrepared = true;
    TPlannerStatistics::RefreshStale(Conn(), {QStringLiteral("top_trade"), QStringLiteral("top_order"), QStringLiteral("top_attrs")});
}

// A run over 100,000 orders writes about 64 MiB of pages.
TDoExceptionTidApi::TRun::TRun(TDoExceptionTidApi &api) : FCache(std::make_unique<TWideCache>(api.Conn(), 65536)) {}

TDoExceptionTidApi::TRun::~TRun() = default;

void TDoExceptionTidApi::Yield()
{
    if (FYield)
        FYield();
}

// --- marking

int TDoExceptionTidApi::MarkExceptionStatusMemoByXuhao(qint64 xuhao, int status, const QString &memo)
{
    // No scope test: the rows of the group are marked whatever their status. The by-tid and
    // by-trade-id versions below behave the same way, so the choice of rows is up to the caller.
    return Statement(smByXuhao, SetMark + QStringLiteral("top_xuhao = :xuhao"))
        .Bind(":status", status)
        .Bind(":memo", memo)
        .Bind(":xuhao", xuhao)
        .ExecSql();
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByBuyerId(const QString &buyerId, int status, TAuditScope scope,
                                                         const QString &memo)
{
    // Orders without a buyer id may share the same empty value; matching on it would mark
    // unrelated buyers together.
    if (buyerId.isEmpty())
        return 0;
    const bool recent = scope == TAuditScope::PendingOrRecentlyReceived;
    const QString condition = recent ? PendingOrRecent(Conn().Dialect(), QStringLiteral("s.")) : PendingCondition(QStringLiteral("s."));
    // The two scopes give different SQL and therefore need separate ids in the cache. The scope
    // test leaves the buyer's orders in settled groups untouched.
    return Statement(recent ? smByBuyerRecent : smByBuyerPending, SetMark + "top_buyer_id = :buyer AND " + GroupInScope(condition))
        .Bind(":status", status)
        .Bind(":memo", memo)
        .Bind(":buyer", buyerId)
        .ExecSql();
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByReceiverAddress(const QString &receiverName, const QString &receiverAddress,
                                                                 const QString &memo, int status)
{
    // Name and address must both match exactly as stored, and the group must still hold a pending
    // order.
    return Statement(smByAddress, SetMark + "top_plain_recv_name = :name AND top_plain_recv_addr = :address AND " +
                                      GroupInScope(PendingCondition(QStringLiteral("s."))))
        .Bind(":status", status)
        .Bind(":memo", memo)
        .Bind(":name", receiverName)
        .Bind(":address", receiverAddress)
        .ExecSql();
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByTid(const QString &tid, int status, const QString &memo)
{
    return Statement(smByTid, SetMark + QStringLiteral("top_tid = :tid"))
        .Bind(":status", status)
        .Bind(":memo", memo)
        .Bind(":tid", tid)
        .ExecSql();
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByTradeId(int status, const QString &memo, qint64 tradeId)
{
    return Statement(smByTradeId, SetMark + QStringLiteral("top_trade_id = :id"))
        .Bind(":status", status)
        .Bind(":memo", memo)
        .Bind(":id", tradeId)
        .ExecSql();
}

// keysSql must give the buyer id as its first column. The result counts the rows read, not the
// orders changed: one id under two nicks counts as 2 but is marked once.
int TDoExceptionTidApi::MarkBuyers(const QString &keysSql, TAuditScope scope, const QString &memo)
{
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        // Reset inside the body, so the count stays right even if the transaction body is run more
        // than once.
        count = 0;
        std::set<QString> buyers;
        {
            // The inner block ends the reading query before the marking statements use the same
            // connection.
            TAqApi keys(Conn());
            keys.SetSql(keysSql).Open();
            for (; !keys.Eof(); keys.Next()) {
                const QString buyerId = keys.Data().Field(0).AsString();
                if (buyerId.isEmpty())
                    continue;  // a buyer without an id is never marked by buyer
                buyers.insert(buyerId);
                ++count;
            }
        }
        MarkBuyerSet(buyers, scope, memo);
    });
    return count;
}

// Works like MarkBuyers with group numbers from the first column. The sum counts rows of the
// query, while the set sees to it that a repeated group is marked once.
int TDoExceptionTidApi::MarkGroups(const QString &groupsSql, const QString &memo)
{
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        count = 0;
        std::set<qint64> marked;
        {
            TAqApi groups(Conn());
            groups.SetSql(groupsSql).Open();
            for (; !groups.Eof(); groups.Next()) {
                marked.insert(groups.Data().Field(0).AsInt64());
                ++count;
            }
        }
        MarkGroupSet(marked, memo);
    });
    return count;
}

namespace {

// The keys of one rule's marks, in a table of the session: one statement then marks them all, where a
// statement per key cost a round trip and a look-up each (tens of thousands on a busy day).
void AuditFillKeys(TDbConnection &c, const QString &table, const QString &column, const QString &type,
                   const std::vector<QVariant> &keys)
{
    // The temporary table outlives this call, so it may already exist with old keys; deleting
    // first lets it be used again. The primary key refuses duplicates, which the callers avoid by
    // passing keys out of a std::set. The rows must be finished before the marking statement reads
    // them.
    TAqApi step(c);
    step.SetSql(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2 %3 PRIMARY KEY)").arg(table, column, type)).ExecSql();
    step.SetSql(QStringLiteral("DELETE FROM %1").arg(table)).ExecSql();
    TBulkInsert rows(c, table, {column});
    for (const QVariant &key : keys)
        rows.AddRow({key});
    rows.Finish();
    // A table of the session is planned without statistics until it is analysed.
    if (c.Dialect().IsPostgres())
        step.SetSql(QStringLiteral("ANALYZE %1").arg(table)).ExecSql();
}

void AuditClearKeys(TDbConnection &c, const QString &table)
{
    // Empties the table but keeps it, ready for the next rule's keys in the same session.
    TAqApi(c).SetSql(QStringLiteral("DELETE FROM %1").arg(table)).ExecSql();
}

} // namespace

void TDoExceptionTidApi::MarkGroupSet(const std::set<qint64> &groups, const QString &memo)
{
    // With no keys there is no temporary table, no update and no yield.
    if (groups.empty())
        return;
    const QString table = QStringLiteral("audit_mark_groups");
    AuditFillKeys(Conn(), table, QStringLiteral("top_xuhao"), QStringLiteral("BIGINT"),
                  std::vector<QVariant>(groups.begin(), groups.end()));
    // No scope test here: every order of a listed group gets status 1 and the memo, including
    // those that are not pending. The rules apply the scope when they collect the groups.
    TAqApi(Conn())
        .SetSql(SetMark + QStringLiteral("top_xuhao IN (SELECT k.top_xuhao FROM audit_mark_groups k)"))
        .Bind(":status", 1)
        .Bind(":memo", memo)
        .ExecSql();
    AuditClearKeys(Conn(), table);
    // MarkGroups and the rules that call this method do so inside their transaction, so the yield
    // callback runs while that transaction is still open.
    Yield();
}

void TDoExceptionTidApi::MarkTidSet(const std::set<QString> &tids, const QString &memo)
{
    if (tids.empty())
        return;
    const QString table = QStringLiteral("audit_mark_tids");
    AuditFillKeys(Conn(), table, QStringLiteral("top_tid"), QStringLiteral("VARCHAR(100)"),
                  std::vector<QVariant>(tids.begin(), tids.end()));
    // Marks just the listed orders. Their siblings keep their status, so a group can end up with
    // mixed exception states.
    TAqApi(Conn())
        .SetSql(SetMark + QStringLiteral("top_tid IN (SELECT k.top_tid FROM audit_mark_tids k)"))
        .Bind(":status", 1)
        .Bind(":memo", memo)
        .ExecSql();
    AuditClearKeys(Conn(), table);
    Yield();
}

void TDoExceptionTidApi::MarkBuyerSet(const std::set<QString> &buyerIds, TAuditScope scope, const QString &memo)
{
    if (buyerIds.empty())
        return;
    const QString table = QStringLiteral("audit_mark_buyers");
    AuditFillKeys(Conn(), table, QStringLiteral("top_buyer_id"), QStringLiteral("VARCHAR(100)"),
                  std::vector<QVariant>(buyerIds.begin(), buyerIds.end()));
    const bool recent = scope == TAuditScope::PendingOrRecentlyReceived;
    const QString condition = recent ? PendingOrRecent(Conn().Dialect(), QStringLiteral("s.")) : PendingCondition(QStringLiteral("s."));
    // The keys alone would reach a buyer's entire history, so the group scope is tested again for
    // each row. It must be the scope the buyers were collected with, or orders that led to the
    // finding could stay unmarked.
    TAqApi(Conn())
        .SetSql(SetMark + "top_buyer_id IN (SELECT k.top_buyer_id FROM audit_mark_buyers k) AND " + GroupInScope(condition))
        .Bind(":status", 1)
        .Bind(":memo", memo)
        .ExecSql();
    AuditClearKeys(Conn(), table);
    Yield();
}

// --- the rules

int TDoExceptionTidApi::DoRefundAfterPrintCheck()
{
    // Tests the order itself and not its group, and does so in one update. An order already marked
    // gets this memo as well when its invoice is printed; with the logistics form alone printed,
    // its exception status must still be 0. A null refund status becomes '' and counts as no
    // refund. The result comes from the update and not from a count of keys.
    TAqApi q(Conn());
    return q
        .SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = :memo "
                               "WHERE top_status = 'WAIT_SELLER_SEND_GOODS' AND top_print_logistics_status = 1 "
                               "AND (top_print_invoice_status = 1 OR top_exception_status = 0) "
                               "AND COALESCE(top_exception_memo,'') <> '彻底审核通过' "
                               "AND EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = top_trade.top_tid "
                               "AND COALESCE(o.top_refund_status,'') NOT IN ('NO_REFUND','CLOSED',''))"))
        .Bind(":memo", RefundAfterPrint)
        .ExecSql();
}

namespace {

// The rows of a group hold two values of the column at least (as COUNT(DISTINCT column) > 1 would say,
// nulls left out alike), without sorting each group's values, which was some 40 % of such a rule's read.
QString TwoValues(const QString &column)
{
    // Values A, A, B give A <> B, which is true; A, A gives false. A with a null also gives false,
    // and nulls alone give null, which HAVING drops.
    return "MIN(" + column + ") <> MAX(" + column + ")";
}

// The buyers of the scope whose orders differ in the column (one row per buyer id and nick).
QString BuyersWithSeveral(const QString &column, const QString &scope = TDoExceptionTidApi::InScope(QStringLiteral("top_xuhao")))
{
    // Grouping by nick as well means that orders with one id but different nicks are compared
    // separately. MarkBuyers reads the first column, so the id must stay in front.
    return "SELECT top_buyer_id, top_buyer_nick FROM top_trade WHERE " + scope + " GROUP BY top_buyer_id, top_buyer_nick HAVING " + TwoValues(column);
}

// The groups of the scope whose orders differ in the column.
QString GroupsWithSeveral(const QString &column)
{
    return "SELECT top_xuhao FROM top_trade WHERE " + TDoExceptionTidApi::InScope(QStringLiteral("top_xuhao")) + " GROUP BY top_xuhao HAVING " +
           TwoValues(column);
}

} // namespace

int TDoExceptionTidApi::DoSameBuyerNickTidExistWeiAndYiPrintStatusTid()
{
    // For example, a buyer with one order at print status 0 and another at 1 has a minimum of 0
    // and a maximum of 1, and the orders in scope are marked.
    return MarkBuyers(BuyersWithSeveral(QStringLiteral("top_print_logistics_status")), TAuditScope::Pending, PrintedAndUnprinted);
}

int TDoExceptionTidApi::DoSameBuyerNickNotSameReceiverAddressTid()
{
    return MarkBuyers(BuyersWithSeveral(QStringLiteral("top_search_recv_addr")), TAuditScope::Pending, SameBuyerOtherAddress);
}

int TDoExceptionTidApi::DoSameReceiverAddressNotSameBuyerNickTid()
{
    // Adds up the results of the updates, unlike the rules through MarkBuyers and MarkGroups,
    // which count the keys they found.
    int changed = 0;
    TDbTransaction::Run(Conn(), [&] {
        changed = 0;
        // The orders of the scope by address and name; a run of one address and name whose buyer nicks
        // differ from the first one's marks that address and name once for every such row.
        TAqApi rows(Conn());
        // The loop finds runs by comparing neighbours, so equal addresses and names must stand
        // together, with equal nicks and ids together inside them. Another sort order would split
        // the runs and give wrong marks.
        rows.SetSql("SELECT top_trade_id, top_buyer_nick, top_buyer_id, top_plain_recv_addr, top_plain_recv_name FROM top_trade WHERE " +
                    InScope(QStringLiteral("top_xuhao")) +
                    " ORDER BY top_plain_recv_addr, top_plain_recv_name, top_buyer_nick, top_buyer_id, top_trade_id")
            .Open();
        struct TKey {
            QString Address, Name;
            std::vector<qint64> Ids;
            int Marks = 0;
        };
        std::vector<TKey> keys;
        QString firstNick, lastNick, lastId;
        for (; !rows.Eof(); rows.Next()) {
            const TDataSet &r = rows.Data();
            const QString address = r.Field(3).AsString();
            const QString name = r.Field(4).AsString();
            const QString nick = r.Field(1).AsString();
            const QString id = r.Field(2).AsString();
            // A new address or name opens a new key, and its first nick becomes the one the others
            // are measured against.
            if (keys.empty() || keys.back().Address != address || keys.back().Name != name) {
                keys.push_back({address, name, {}, 0});
                firstNick = nick;
            } else if (!(nick == lastNick && id == lastId) && nick != firstNick) {
                // With rows A, A, B, B, C under one id per nick, the first B and the first C
                // count, giving 2. The same nick under a second id counts once more.
                ++keys.back().Marks;  // each distinct buyer row after the first nick's
            }
            keys.back().Ids.push_back(r.Field(0).AsInt64());
            lastNick = nick;
            lastId = id;
        }
        TAqApi &mark = Statement(smByTradeIdInScope, SetMark + "top_trade_id = :id AND " + GroupInScope(PendingCondition(QStringLiteral("s."))));
        // Runs Marks passes over the ids of a key. The scope is asked again at each update, so
        // after a pass has marked a group's last pending order, later updates of that group change
        // nothing and add nothing. A key with one nick has 0 marks and is skipped.
        for (const TKey &key : keys)
            for (int m = 0; m < key.Marks; ++m) {
                for (const qint64 id : key.Ids)
                    changed += mark.Bind(":status", 1).Bind(":memo", SameAddressOtherBuyer).Bind(":id", id).ExecSql();
                Yield();
            }
    });
    return changed;
}

int TDoExceptionTidApi::DoSameBuyerNickExistRefundTid()
{
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        count = 0;
        TAqApi tids(Conn());
        // Picks orders with a line in one of these refund states whose group is in scope. Only
        // those orders are marked, through MarkTidSet; the buyer's other orders are left alone.
        tids.SetSql("SELECT DISTINCT o.top_tid FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                    " AND o.top_refund_status IN ('WAIT_SELLER_AGREE','WAIT_BUYER_RETURN_GOODS','WAIT_SELLER_CONFIRM_GOODS',"
                    "'SELLER_REFUSE_BUYER','SUCCESS')")
            .Open();
        std::set<QString> marked;
        for (; !tids.Eof(); tids.Next()) {
            marked.insert(tids.Data().Field(0).AsString());
            ++count;
        }
        // Closed before the marks are written, as the same connection is used for both.
        tids.Close();
        MarkTidSet(marked, BuyerHasRefund);
    });
    return count;
}

int TDoExceptionTidApi::DoSameBuyerNickNotSameSellerNickTid()
{
    return MarkBuyers(BuyersWithSeveral(QStringLiteral("top_seller_nick")), TAuditScope::Pending, SameBuyerOtherShop);
}

int TDoExceptionTidApi::DoSameBuyerNickExistOtherStatusTid()
{
    // The form of InScope with the wider condition inside. A buyer with one order waiting to be
    // sent and another sent but paid within the day shows two statuses and is found; the plain
    // scope would miss the second order if it stands in a group of its own.
    const QString scope = "top_xuhao IN (SELECT s.top_xuhao FROM top_trade s WHERE " + PendingOrRecent(Conn().Dialect(), QStringLiteral("s.")) + ")";
    return MarkBuyers(BuyersWithSeveral(QStringLiteral("top_status"), scope), TAuditScope::PendingOrRecentlyReceived,
                      SameBuyerOtherStatus);
}

int TDoExceptionTidApi::DoBuyerMessageAndSellerMemoCompanyNameNotInClientTid()
{
    // The short names of every marketplace's couriers, sorted, each once.
    std::set<QString> names;
    const TShopPlatformServices &platforms = ShopPlatformServices();
    // A platform may be null or have no logistics service, and either is passed over. Blank short
    // names must stay out: an empty string is contained in every text and would match every
    // message.
    for (int i = 0; i < platforms.GetCount(); ++i)
        if (const IShopPlatformServicePtr platform = platforms.GetItems(i))
            if (const ILogisticsServicePtr couriers = platform->GetLogisticsService())
                for (int k = 0; k < couriers->GetCount(); ++k)
                    if (const QString name = couriers->GetItems(k)->GetShortName(); !name.isEmpty())
                        names.insert(name);
    if (names.empty())
        return 0;
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        count = 0;
        // The messages and memos of the scope are read once and searched here for every name, as the
        // database's LIKE would (without regard to case).
        TAqApi rows(Conn());
        rows.SetSql("SELECT top_xuhao, top_buyer_message, top_seller_memo FROM top_trade WHERE " + InScope(QStringLiteral("top_xuhao")) +
                    " AND (COALESCE(top_buyer_message,'') <> '' OR COALESCE(top_seller_memo,'') <> '')")
            .Open();
        // Collects by group, so names found in different orders of one group are judged together.
        // The contains test keeps each name once per group.
        std::map<qint64, QStringList> named;
        for (; !rows.Eof(); rows.Next()) {
            const qint64 group = rows.Data().Field(0).AsInt64();
            const QString message = rows.Data().Field(1).AsString();
            const QString memo = rows.Data().Field(2).AsString();
            for (const QString &name : names)
                if (message.contains(name, Qt::CaseInsensitive) || memo.contains(name, Qt::CaseInsensitive))
                    if (!named[group].contains(name))
                        named[group] << name;
        }
        rows.Close();
        // This is one string, so a courier counts as known when its name occurs anywhere in it,
        // case included. One known name clears the group: if X and Y are named and only X is in
        // the string, nothing is marked.
        const QString local = TLogisticsCompanyApi(&Conn()).GetCompanyShortNameListStr();
        std::set<qint64> marked;
        for (const auto &[group, couriers] : named) {
            bool known = false;
            for (const QString &courier : couriers)
                known = known || local.contains(courier);
            if (known)
                continue;
            marked.insert(group);
            ++count;
        }
        MarkGroupSet(marked, CourierNotInTemplates);
    });
    return count;
}

int TDoExceptionTidApi::DoSameXuhaoNotSameCompanyNameTid()
{
    // A group with couriers X and Y is marked as a whole; orders with a null courier do not count
    // as a difference.
    return MarkGroups(GroupsWithSeveral(QStringLiteral("top_company_name")), GroupOtherCouriers);
}

int TDoExceptionTidApi::DoSameShoppingCartTidExistTradeCloseOid()
{
    // One closed line in any order is enough to mark the whole group. DISTINCT makes several
    // closed lines in a group count once.
    return MarkGroups("SELECT DISTINCT o.top_xuhao FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                          " AND o.top_status IN ('TRADE_CLOSED','TRADE_CLOSED_BY_TAOBAO')",
                      ClosedLineInCart);
}

int TDoExceptionTidApi::DoSameXuhaoNotSameExceptionStatusTid()
{
    // Reads marks as well as writing them: a rule that has marked one order of a group leaves the
    // states 1 and 0 side by side, and this one then marks the rest. What it finds therefore
    // depends on the rules run before it.
    return MarkGroups(GroupsWithSeveral(QStringLiteral("top_exception_status")), GroupOtherAuditStates);
}

int TDoExceptionTidApi::DoBuyerMessageContainNoKeywordTid()
{
    const TSqlDialect &d = Conn().Dialect();
    QStringList likes;
    TDbParams params;
    // Builds one LIKE for each word, :w0 to :w6 for the seven words, with the value bound under
    // the same name. A word added to RefusingWords is picked up without a change here.
    for (int i = 0; i < RefusingWords().size(); ++i) {
        const QString name = QStringLiteral(":w%1").arg(i);
        likes << d.TextLike(QStringLiteral("top_buyer_message"), name);
        params.append({name, TSqlDialect::LikeContains(RefusingWords()[i])});
    }
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        count = 0;
        TAqApi groups(Conn());
        // The parentheses around the OR list are needed: AND binds tighter, and without them the
        // later words would match orders outside the scope.
        groups.SetSql("SELECT DISTINCT top_xuhao FROM top_trade WHERE " + InScope(QStringLiteral("top_xuhao")) + " AND (" +
                      likes.join(QStringLiteral(" OR ")) + ")")
            .Bind(params)
            .Open();
        std::set<qint64> marked;
        for (; !groups.Eof(); groups.Next()) {
            marked.insert(groups.Data().Field(0).AsInt64());
            ++count;
        }
        groups.Close();
        MarkGroupSet(marked, RefusingMessage);
    });
    return count;
}

int TDoExceptionTidApi::DoSameBuyerNickAndReceiverAddressNotSameReceiverNameTid()
{
    // The address is part of the grouping, so names are compared only within one address. Marking
    // goes by buyer id and so also reaches that buyer's pending groups at other addresses. Two
    // such addresses count as 2 in the result.
    return MarkBuyers("SELECT top_buyer_id, top_buyer_nick FROM top_trade WHERE " + InScope(QStringLiteral("top_xuhao")) +
                          " GROUP BY top_buyer_id, top_buyer_nick, top_plain_recv_addr HAVING " + TwoValues(QStringLiteral("top_plain_recv_name")),
                      TAuditScope::Pending, SameAddressOtherReceiver);
}

int TDoExceptionTidApi::DoCodSameBuyerNickHaveManyTid()
{
    // Two different tids among a buyer's cod orders are enough; several rows of the same tid are
    // not.
    return MarkBuyers("SELECT top_buyer_id, top_buyer_nick FROM top_trade WHERE " + InScope(QStringLiteral("top_xuhao")) +
                          " AND top_type = 'cod' GROUP BY top_buyer_id, top_buyer_nick HAVING " + TwoValues(QStringLiteral("top_tid")),
                      TAuditScope::Pending, CodSeveralOrders);
}

int TDoExceptionTidApi::DoModifiedAfterPrinted()
{
    int count = 0;
    TDbTransaction::Run(Conn(), [&] {
        count = 0;
        TAqApi rows(Conn());
        // The left join keeps orders without the attribute, which are then judged by top_modified
        // alone. Here the order itself must be pending, not just some order of its group.
        rows.SetSql(QStringLiteral("SELECT t.top_xuhao, t.top_print_logistics_time, t.top_modified, a.val FROM top_trade t "
                                   "LEFT JOIN top_attrs a ON a.src_table = 'top_trade' AND a.src_key = t.top_tid AND a.type_id = 23 "
                                   "WHERE t.top_status = 'WAIT_SELLER_SEND_GOODS' AND t.top_print_logistics_time > :since "
                                   "AND t.top_exception_status = 0 AND COALESCE(t.top_exception_memo,'') <> '彻底审核通过'"))
            .Bind(":since", TDateTime::Parse(QStringLiteral("2019-01-01 00:00:00")))
            .Open();
        const TDateTime noChange = TDateTime::Parse(QStringLiteral("1899-12-31 00:00:00"));
        std::set<qint64> marked;
        for (; !rows.Eof(); rows.Next()) {
            const TDataSet &r = rows.Data();
            const TDateTime printed = r.Field(1).AsDateTime();
            const TDateTime modified = r.Field(2).AsDateTime();
            // The receiver's change (a date-time text), else a date before any print.
            TDateTime receiverChanged = r.Field(3).IsNull() ? noChange : TDateTime::Parse(r.Field(3).AsString().trimmed());
            // Text that does not parse as a date is treated like a missing one, so it cannot
            // trigger a mark by itself.
            if (!receiverChanged.IsSet())
                receiverChanged = noChange;
            // Either change must be strictly later than the print. Printed at 10:00 and modified
            // at 10:05 marks the group; modified at 10:00 with no receiver change does not.
            if (!(printed < receiverChanged) && !(printed < modified))
                continue;
            marked.insert(r.Field(0).AsInt64());
            // Counts orders, while the set holds groups: two changed orders in one group give 2
            // and are marked together.
            ++count;
        }
        rows.Close();
        MarkGroupSet(marked, ChangedAfterPrint);
    });
    return count;
}

int TDoExceptionTidApi::DoTmallChouJian()
{
    // Sums the quantity per title and SKU over the group. One line of 2 or two lines of 1 match; a
    // sum of 3 does not. A group with two such items appears twice in the inner query, and
    // DISTINCT reduces it to one.
    return MarkGroups("SELECT DISTINCT x.top_xuhao FROM (SELECT o.top_xuhao FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                          " GROUP BY o.top_xuhao, o.top_title, o.top_sku_properties_name HAVING SUM(o.top_num) = 2) x ORDER BY x.top_xuhao",
                      TmallSpotCheck);
}
