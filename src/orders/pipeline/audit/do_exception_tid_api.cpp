// The marking operations, the scope and the rules read from the tables alone (1 to 11, 13 to 17 and the
// Tmall spot check); rule 12 (the marketplace), rule 18 (the area tree) and the keyword rules are in
// do_exception_tid_rules.cpp.
#include "orders/pipeline/audit/do_exception_tid_api.h"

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

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace {

enum TStatementId { smByXuhao, smByBuyerPending, smByBuyerRecent, smByAddress, smByTid, smByTradeId, smByTradeIdInScope };

// The row's own group is in the scope: asked per row, for the updates of a few rows.
QString GroupInScope(const QString &condition)
{
    // An order passes when any order of its group meets the condition, even if it does not meet it
    // itself. The condition is written for the alias s.
    return "EXISTS (SELECT 1 FROM top_trade s WHERE s.top_xuhao = top_trade.top_xuhao AND " + condition + ")";
}

const QString SetMark = QStringLiteral("UPDATE top_trade SET top_exception_status = :status, top_exception_memo = :memo WHERE ");
// What a marking statement answers: the orders it changed.
const QString Echoing = QStringLiteral(" RETURNING top_trade_id");

} // namespace

// The alias is passed with its dot, so "s." gives s.top_status. COALESCE lets a NULL memo through,
// where a bare <> would yield NULL and drop the order. TAuditScopeRows::Pending tests the same on
// the rows in memory, so a change here has to be made there too.
QString TDoExceptionTidApi::PendingCondition(const QString &alias)
{
    return alias + QStringLiteral("top_status = 'WAIT_SELLER_SEND_GOODS' AND ") + alias + QStringLiteral("top_exception_status = 0 AND COALESCE(") +
           alias + QStringLiteral("top_exception_memo,'') <> '彻底审核通过'");
}

// The OR stands in brackets of its own, so the flag and memo tests bind both halves. Its
// counterpart in memory is PendingOrRecent, with the one-day test read as a column by
// TAuditScopeRows::Load.
QString TDoExceptionTidApi::PendingOrRecentCondition(const TSqlDialect &d, const QString &alias)
{
    return "(" + alias + "top_status = 'WAIT_SELLER_SEND_GOODS' OR (" + alias + "top_status = 'WAIT_BUYER_CONFIRM_GOODS' AND " + alias +
           "top_pay_time >= " + d.DateAdd(TDatePart::Day, QStringLiteral("-1"), d.Now()) + ")) AND " + alias +
           "top_exception_status = 0 AND COALESCE(" + alias + "top_exception_memo,'') <> '彻底审核通过'";
}

QString TDoExceptionTidApi::InScope(const QString &groupColumn)
{
    return groupColumn + " IN (SELECT s.top_xuhao FROM top_trade s WHERE " + PendingCondition(QStringLiteral("s.")) + ")";
}

struct TDoExceptionTidApi::TStatements {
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

TDoExceptionTidApi::~TDoExceptionTidApi() = default;

TDbConnection &TDoExceptionTidApi::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TAqApi &TDoExceptionTidApi::Statement(int id, const QString &sql)
{
    // The SQL counts only at the first call for an id; later calls get the kept statement and
    // their sql is ignored. A text that can vary therefore needs an id for each form, as the mark
    // by buyer has for its two scopes.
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
    // Set before the refresh, so a refresh that throws is not tried again by this object.
    FStatisticsPrepared = true;
    TPlannerStatistics::RefreshStale(Conn(), {QStringLiteral("top_trade"), QStringLiteral("top_order"), QStringLiteral("top_attrs")});
}

// A run over 100,000 orders writes about 64 MiB of pages.
TDoExceptionTidApi::TRun::TRun(TDoExceptionTidApi &api) : FApi(api), FCache(std::make_unique<TWideCache>(api.Conn(), 65536))
{
    // While this is set, the rows read for one rule stay for the next, and ExecMark goes on
    // collecting echoes for them.
    FApi.FKeepScopeRows = true;
}

TDoExceptionTidApi::TRun::~TRun()
{
    // After the run others may change the orders, so neither rows nor echoes are carried over to a
    // later call.
    FApi.FKeepScopeRows = false;
    FApi.FScopeRows.reset();
    FApi.FEchoes.clear();
}

// A rule's hold on the shared rows. Its construction makes sure that they are read, have the
// needed columns and show the marks made so far; its end drops them again unless a run keeps them.
// A rule reads Rows() only while this object lives.
class TDoExceptionTidApi::TScopeRowsUse {
public:
    // extra: the further columns the rule needs (the keyword rules'); read again when the rows at hand lack one.
    explicit TScopeRowsUse(TDoExceptionTidApi &api, const QStringList *extra = nullptr) : FApi(api)
    {
        if (FApi.FScopeRows && extra)
            for (const QString &column : *extra)
                if (!FApi.FScopeRows->ExtraColumns().contains(column)) {
                    // Columns cannot be added to rows already read, so all are read again; the new
                    // set is exactly what extra names.
                    FApi.FScopeRows.reset();
                    break;
                }
        if (!FApi.FScopeRows) {
            FApi.FScopeRows = std::make_unique<TAuditScopeRows>();
            FApi.FEchoes.clear();  // the orders are read as the marks left them
            try {
                // The keyword rules (15) test columns of their own: read with the rest when they can be
                // read (rule 15 reads its rules again, and reports there what keeps it from them).
                QStringList columns;
                if (extra) {
                    columns = *extra;
                } else {
                    try {
                        columns = FApi.KeywordColumns(false);
                    } catch (const EDatabaseError &) {
                    }
                }
                FApi.FScopeRows->Load(FApi.Conn(), columns);
            } catch (...) {
                // A half-filled object must go, or the next use would take it for rows already
                // read.
                FApi.FScopeRows.reset();
                throw;
            }
        }
        // Marks reach the rows here, at the start of the next use, and not while a rule is
        // marking. Clearing the list afterwards keeps them from being applied twice.
        FApi.FScopeRows->Apply(FApi.FEchoes);
        FApi.FEchoes.clear();
    }
    ~TScopeRowsUse()
    {
        if (!FApi.FKeepScopeRows) {
            FApi.FScopeRows.reset();
            FApi.FEchoes.clear();
        }
    }
    TScopeRowsUse(const TScopeRowsUse &) = delete;
    TScopeRowsUse &operator=(const TScopeRowsUse &) = delete;
    TAuditScopeRows &Rows() const { return *FApi.FScopeRows; }

private:
    TDoExceptionTidApi &FApi;
};

// Runs a marking statement and returns how many orders it changed. The statement must end in
// RETURNING top_trade_id, which is why it is opened like a query. The status and memo given here
// go into the echo, so they have to equal the values bound or written in the SQL.
int TDoExceptionTidApi::ExecMark(int status, const QString &memo, TAqApi &statement)
{
    statement.Open();
    const int changed = statement.RecordCount();
    // Without rows in memory nobody would read the echo; the next load reads the marks from the
    // database.
    if (FScopeRows && changed > 0) {
        TAuditScopeRows::TEcho echo{status, memo, {}};
        echo.TradeIds.reserve(size_t(changed));
        for (; !statement.Eof(); statement.Next())
            echo.TradeIds.push_back(statement.Data().Field(0).AsInt64());
        FEchoes.push_back(std::move(echo));
    }
    statement.Close();
    return changed;
}

// Runs marks in one transaction and keeps FEchoes in step with it. The work begins from the old
// number of echoes each time, so it can be run again, and callers reset their counts inside it for
// the same reason. It must not open a TScopeRowsUse, which would put echoes into the rows before
// the transaction has ended, where the catch could no longer take them back.
void TDoExceptionTidApi::RunMarking(const std::function<void()> &work)
{
    const size_t before = FEchoes.size();
    try {
        TDbTransaction::Run(Conn(), [&] {
            FEchoes.resize(before);
            work();
        });
    } catch (...) {
        // The echoes of failed work go too, or later rules would see marks that did not last.
        FEchoes.resize(before);
        throw;
    }
}

// Reached from the set marks within RunMarking, so the hook can run while a transaction is still
// open. Without a hook nothing happens.
void TDoExceptionTidApi::Yield()
{
    if (FYield)
        FYield();
}

// --- marking

int TDoExceptionTidApi::MarkExceptionStatusMemoByXuhao(qint64 xuhao, int status, const QString &memo)
{
    return ExecMark(status, memo, Statement(smByXuhao, SetMark + QStringLiteral("top_xuhao = :xuhao") + Echoing)
                        .Bind(":status", status)
                        .Bind(":memo", memo)
                        .Bind(":xuhao", xuhao));
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByBuyerId(const QString &buyerId, int status, TAuditScope scope,
                                                         const QString &memo)
{
    // Without this, an empty id would mark the orders in scope that hold an empty buyer id, as if
    // they were of one buyer.
    if (buyerId.isEmpty())
        return 0;
    const bool recent = scope == TAuditScope::PendingOrRecentlyReceived;
    const QString condition =
        recent ? PendingOrRecentCondition(Conn().Dialect(), QStringLiteral("s.")) : PendingCondition(QStringLiteral("s."));
    return ExecMark(status, memo, Statement(recent ? smByBuyerRecent : smByBuyerPending, SetMark + "top_buyer_id = :buyer AND " + GroupInScope(condition) + Echoing)
                        .Bind(":status", status)
                        .Bind(":memo", memo)
                        .Bind(":buyer", buyerId));
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByReceiverAddress(const QString &receiverName, const QString &receiverAddress,
                                                                 const QString &memo, int status)
{
    return ExecMark(status, memo, Statement(smByAddress, SetMark + "top_plain_recv_name = :name AND top_plain_recv_addr = :address AND " +
                                               GroupInScope(PendingCondition(QStringLiteral("s."))) + Echoing)
                        .Bind(":status", status)
                        .Bind(":memo", memo)
                        .Bind(":name", receiverName)
                        .Bind(":address", receiverAddress));
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByTid(const QString &tid, int status, const QString &memo)
{
    return ExecMark(status, memo, Statement(smByTid, SetMark + QStringLiteral("top_tid = :tid") + Echoing).Bind(":status", status).Bind(":memo", memo).Bind(":tid", tid));
}

int TDoExceptionTidApi::MarkExceptionStatusMemoByTradeId(int status, const QString &memo, qint64 tradeId)
{
    return ExecMark(status, memo,
                    Statement(smByTradeId, SetMark + QStringLiteral("top_trade_id = :id") + Echoing)
                        .Bind(":status", status)
                        .Bind(":memo", memo)
                        .Bind(":id", tradeId));
}

// Marks the groups whose numbers the query gives in its first column. The result counts the rows
// read, so the query has to be DISTINCT for it to be a number of groups.
int TDoExceptionTidApi::MarkGroups(const QString &groupsSql, const QString &memo)
{
    int count = 0;
    RunMarking([&] {
        count = 0;
        std::set<qint64> marked;
        {
            // The inner block ends the query before the marks are written, since marking changes
            // the very flags that its scope condition reads.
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
// memos: a reason for each key, in a column "memo" beside it.
void AuditFillKeys(TDbConnection &c, const QString &table, const QString &column, const QString &type,
                   const std::vector<QVariant> &keys, const std::vector<QVariant> *memos = nullptr)
{
    // The keys must be distinct, as the column is a primary key; the callers take them from a set
    // or a map. With memos, the entry at the same index belongs to the key.
    TAqApi step(c);
    // The table lasts beyond the call and is then used again as it is, so one table name has to
    // keep to one column type and to one form, with or without memo.
    step.SetSql(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2 %3 PRIMARY KEY%4)")
                    .arg(table, column, type, memos ? QStringLiteral(", memo TEXT") : QString()))
        .ExecSql();
    // Drops keys left by a call that failed before AuditClearKeys.
    step.SetSql(QStringLiteral("DELETE FROM %1").arg(table)).ExecSql();
    TBulkInsert rows(c, table, memos ? QStringList{column, QStringLiteral("memo")} : QStringList{column});
    for (size_t i = 0; i < keys.size(); ++i)
        rows.AddRow(memos ? QList<QVariant>{keys[i], (*memos)[i]} : QList<QVariant>{keys[i]});
    rows.Finish();
    // A table of the session is planned without statistics until it is analysed.
    if (c.Dialect().IsPostgres())
        step.SetSql(QStringLiteral("ANALYZE %1").arg(table)).ExecSql();
}

void AuditClearKeys(TDbConnection &c, const QString &table)
{
    TAqApi(c).SetSql(QStringLiteral("DELETE FROM %1").arg(table)).ExecSql();
}

} // namespace

void TDoExceptionTidApi::MarkGroupSet(const std::set<qint64> &groups, const QString &memo)
{
    if (groups.empty())
        return;
    const QString table = QStringLiteral("audit_mark_groups");
    AuditFillKeys(Conn(), table, QStringLiteral("top_xuhao"), QStringLiteral("BIGINT"),
                  std::vector<QVariant>(groups.begin(), groups.end()));
    TAqApi mark(Conn());
    // Whole groups are marked without a scope test, including orders already flagged, whose memo
    // is replaced.
    ExecMark(1, memo, mark.SetSql(SetMark + QStringLiteral("top_xuhao IN (SELECT k.top_xuhao FROM audit_mark_groups k)") + Echoing)
                 .Bind(":status", 1)
                 .Bind(":memo", memo));
    AuditClearKeys(Conn(), table);
    Yield();
}

// Like MarkGroupSet, but with a reason for each group. One echo carries one memo, so ExecMark does
// not fit: the statement also returns the group number, and the orders are gathered by their
// reason. Groups 5 and 9 with the same reason share one echo, group 7 with another gets its own.
void TDoExceptionTidApi::MarkGroupReasons(const std::map<qint64, QString> &reasons)
{
    if (reasons.empty())
        return;
    const QString table = QStringLiteral("audit_mark_reasons");
    std::vector<QVariant> groups, memos;
    for (const auto &[group, memo] : reasons) {
        groups.emplace_back(group);
        memos.emplace_back(memo);
    }
    AuditFillKeys(Conn(), table, QStringLiteral("top_xuhao"), QStringLiteral("BIGINT"), groups, &memos);
    TAqApi mark(Conn());
    mark.SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = (SELECT r.memo FROM audit_mark_reasons r "
                               "WHERE r.top_xuhao = top_trade.top_xuhao) WHERE top_xuhao IN (SELECT r.top_xuhao FROM audit_mark_reasons r) "
                               "RETURNING top_trade_id, top_xuhao"))
        .Open();
    if (FScopeRows) {
        std::map<QString, TAuditScopeRows::TEcho> byReason;
        for (; !mark.Eof(); mark.Next()) {
            const QString &memo = reasons.at(mark.Data().Field(1).AsInt64());
            TAuditScopeRows::TEcho &echo = byReason[memo];
            echo.Flag = 1;
            echo.Memo = memo;
            echo.TradeIds.push_back(mark.Data().Field(0).AsInt64());
        }
        for (auto &[memo, echo] : byReason)
            FEchoes.push_back(std::move(echo));
    }
    mark.Close();
    AuditClearKeys(Conn(), table);
    Yield();
}

// Marks every order with one of these top_tid values, without regard to its group or state.
void TDoExceptionTidApi::MarkTidSet(const std::set<QString> &tids, const QString &memo)
{
    if (tids.empty())
        return;
    const QString table = QStringLiteral("audit_mark_tids");
    AuditFillKeys(Conn(), table, QStringLiteral("top_tid"), QStringLiteral("VARCHAR(100)"),
                  std::vector<QVariant>(tids.begin(), tids.end()));
    TAqApi mark(Conn());
    ExecMark(1, memo, mark.SetSql(SetMark + QStringLiteral("top_tid IN (SELECT k.top_tid FROM audit_mark_tids k)") + Echoing).Bind(":status", 1).Bind(":memo", memo));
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
    const QString condition =
        recent ? PendingOrRecentCondition(Conn().Dialect(), QStringLiteral("s.")) : PendingCondition(QStringLiteral("s."));
    TAqApi mark(Conn());
    // The scope is asked for each order's group, so a buyer's orders in groups outside it keep
    // their marks.
    ExecMark(1, memo, mark.SetSql(SetMark + "top_buyer_id IN (SELECT k.top_buyer_id FROM audit_mark_buyers k) AND " + GroupInScope(condition) + Echoing)
                 .Bind(":status", 1)
                 .Bind(":memo", memo));
    AuditClearKeys(Conn(), table);
    Yield();
}

// --- the rules

int TDoExceptionTidApi::DoRefundAfterPrintCheck()
{
    TAqApi q(Conn());
    // An order already flagged is marked again only when top_print_invoice_status is 1: with flag
    // 1 and no such status it keeps its memo, with flag 0 it is marked either way. A refund status
    // that is NULL reads as '' and counts as no refund.
    return ExecMark(1, RefundAfterPrint, q.SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = :memo "
                                            "WHERE top_status = 'WAIT_SELLER_SEND_GOODS' AND top_print_logistics_status = 1 "
                                            "AND (top_print_invoice_status = 1 OR top_exception_status = 0) "
                                            "AND COALESCE(top_exception_memo,'') <> '彻底审核通过' "
                                            "AND EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = top_trade.top_tid "
                                            "AND COALESCE(o.top_refund_status,'') NOT IN ('NO_REFUND','CLOSED',''))") +
                             Echoing)
                        .Bind(":memo", RefundAfterPrint));
}

namespace {

// A key of up to three texts' numbers.
struct TKey3 {
    int A = 0, B = 0, C = 0;
    bool operator==(const TKey3 &) const = default;
};

struct TKey3Hash {
    size_t operator()(const TKey3 &k) const
    {
        // A and B share one 64-bit value: 2 and 3 give 2 * 2^32 + 3 = 8589934595. The
        // multiplication spreads the small numbers, since std::hash may return an integer
        // unchanged; C is mixed in after it. The casts through quint32 keep a negative number from
        // filling the upper half with ones.
        return std::hash<quint64>()((quint64(quint32(k.A)) << 32 | quint32(k.B)) * 0x9E3779B97F4A7C15ull ^ quint64(quint32(k.C)));
    }
};

// The values of a column seen for one key: two values at least, as MIN(column) <> MAX(column) says (a
// NULL left out).
struct TTwoValues {
    int First = TAuditScopeRows::Null;
    bool Two = false;
    // The values 4, 0, 4, 7 go like this: 4 becomes First, 0 is NULL and is skipped, the second 4
    // changes nothing, 7 sets Two. Later values no longer matter.
    void See(int value)
    {
        if (value == TAuditScopeRows::Null || Two)
            return;
        if (First == TAuditScopeRows::Null)
            First = value;
        else if (First != value)
            Two = true;
    }
};

} // namespace

// Puts the orders in scope together by buyer id, nick and, if given, alsoBy, and marks the buyers
// of every key with two values in the column. The result counts keys, not buyers or orders: one
// buyer id with two nicks that each show two values counts twice but is marked once.
int TDoExceptionTidApi::MarkBuyersWhoseOrdersDiffer(int TRow::*column, TAuditScope scope, const QString &memo, int TRow::*alsoBy,
                                                    bool cashOnDeliveryOnly)
{
    const TScopeRowsUse use(*this);
    const TAuditScopeRows &rows = use.Rows();
    // Scope goes by group: an order that is not pending is compared too when another order of its
    // group is.
    const std::vector<char> in = scope == TAuditScope::PendingOrRecentlyReceived
                                     ? rows.GroupsWith([&](const TRow &r) { return rows.PendingOrRecent(r); })
                                     : rows.GroupsWith([&](const TRow &r) { return rows.Pending(r); });
    // When no row has the text, Find gives -1, which no Type equals, and the rule finds nothing.
    const int cod = cashOnDeliveryOnly ? rows.Find("cod") : 0;
    std::unordered_map<TKey3, TTwoValues, TKey3Hash> keys;
    for (const TRow &r : rows.Rows()) {
        if (!in[size_t(r.Group)] || (cashOnDeliveryOnly && r.Type != cod))
            continue;
        keys[{r.BuyerId, r.BuyerNick, alsoBy ? r.*alsoBy : 0}].See(r.*column);
    }
    std::set<QString> buyers;
    int count = 0;
    for (const auto &[key, values] : keys) {
        if (!values.Two || rows.Utf8(key.A).empty())
            continue;  // a buyer without an id is never marked by buyer
        buyers.insert(rows.Text(key.A));
        ++count;
    }
    RunMarking([&] { MarkBuyerSet(buyers, scope, memo); });
    return count;
}

int TDoExceptionTidApi::MarkGroupsWhoseOrdersDiffer(int TRow::*column, const QString &memo)
{
    const TScopeRowsUse use(*this);
    const TAuditScopeRows &rows = use.Rows();
    const std::vector<char> in = rows.GroupsWith([&](const TRow &r) { return rows.Pending(r); });
    std::vector<TTwoValues> groups(rows.Groups().size());
    for (const TRow &r : rows.Rows())
        if (in[size_t(r.Group)])
            groups[size_t(r.Group)].See(r.*column);
    std::set<qint64> marked;
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].Two)
            marked.insert(rows.Groups()[g]);
    RunMarking([&] { MarkGroupSet(marked, memo); });
    return int(marked.size());
}

int TDoExceptionTidApi::DoSameBuyerNickTidExistWeiAndYiPrintStatusTid()
{
    return MarkBuyersWhoseOrdersDiffer(&TRow::Printed, TAuditScope::Pending, PrintedAndUnprinted);
}

int TDoExceptionTidApi::DoSameBuyerNickNotSameReceiverAddressTid()
{
    return MarkBuyersWhoseOrdersDiffer(&TRow::SearchAddress, TAuditScope::Pending, SameBuyerOtherAddress);
}

int TDoExceptionTidApi::DoSameReceiverAddressNotSameBuyerNickTid()
{
    // Address and Name are views into the rows and serve only while these are grouped. Outside a
    // run the rows are gone once the block ends, so the marking uses Ids and Marks alone.
    struct TKey {
        std::string_view Address, Name;
        std::vector<qint64> Ids;
        int Marks = 0;
    };
    std::vector<TKey> keys;
    {
        const TScopeRowsUse use(*this);
        const TAuditScopeRows &rows = use.Rows();
        const std::vector<char> in = rows.GroupsWith([&](const TRow &r) { return rows.Pending(r); });
        // The orders of the scope by address and name, as the database sorts them (texts by their bytes,
        // NULL first on SQLite and last on PostgreSQL); a run of one address and name whose buyer nicks
        // differ from the first one's marks that address and name once for every such row.
        std::vector<const TRow *> sorted;
        for (const TRow &r : rows.Rows())
            if (in[size_t(r.Group)])
                sorted.push_back(&r);
        const bool nullsFirst = Conn().Dialect().IsSqlite();
        const auto compare = [&](int a, int b) {
            if (a == b)
                return 0;
            // With NULLs first and a as the NULL, true == true gives -1; if b is the NULL, false
            // == true gives 1.
            if (a == TAuditScopeRows::Null || b == TAuditScopeRows::Null)
                return (a == TAuditScopeRows::Null) == nullsFirst ? -1 : 1;
            return rows.Utf8(a).compare(rows.Utf8(b));
        };
        // The trade id as the last key makes the order definite, so the sequence of marks does not
        // depend on std::sort, which is not stable.
        std::sort(sorted.begin(), sorted.end(), [&](const TRow *a, const TRow *b) {
            for (const int TRow::*column : {&TRow::PlainAddress, &TRow::PlainName, &TRow::BuyerNick, &TRow::BuyerId})
                if (const int c = compare(a->*column, b->*column); c != 0)
                    return c < 0;
            return a->TradeId < b->TradeId;
        });
        // A NULL reads as the empty text from here on, as the rows of a query do.
        std::string_view firstNick, lastNick, lastId;
        // Rows with nick and id a/1, a/1, b/2, b/2, b/3, c/4 at one address and name give Marks 3:
        // a is the first nick, b/2 counts once, b/3 and c/4 once each.
        for (const TRow *r : sorted) {
            const std::string_view address = rows.Utf8(r->PlainAddress), name = rows.Utf8(r->PlainName);
            const std::string_view nick = rows.Utf8(r->BuyerNick), id = rows.Utf8(r->BuyerId);
            if (keys.empty() || keys.back().Address != address || keys.back().Name != name) {
                keys.push_back({address, name, {}, 0});
                firstNick = nick;
            } else if (!(nick == lastNick && id == lastId) && nick != firstNick) {
                ++keys.back().Marks;  // each distinct buyer row after the first nick's
            }
            keys.back().Ids.push_back(r->TradeId);
            lastNick = nick;
            lastId = id;
        }
    }
    int changed = 0;
    RunMarking([&] {
        changed = 0;
        TAqApi &mark =
            Statement(smByTradeIdInScope, SetMark + "top_trade_id = :id AND " + GroupInScope(PendingCondition(QStringLiteral("s."))) + Echoing);
        // Each statement asks the scope anew. With three pending orders in groups of one order
        // each and Marks 2, the first round changes 3; in the second no group is pending any more
        // and it changes 0.
        for (const TKey &key : keys)
            for (int m = 0; m < key.Marks; ++m) {
                for (const qint64 id : key.Ids)
                    changed += ExecMark(1, SameAddressOtherBuyer, mark.Bind(":status", 1).Bind(":memo", SameAddressOtherBuyer).Bind(":id", id));
                Yield();
            }
    });
    return changed;
}

int TDoExceptionTidApi::DoSameBuyerNickExistRefundTid()
{
    int count = 0;
    RunMarking([&] {
        count = 0;
        TAqApi tids(Conn());
        // The refund is looked for on the order lines, but only trades with such a line are
        // marked, not the rest of the group.
        tids.SetSql("SELECT DISTINCT o.top_tid FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                    " AND o.top_refund_status IN ('WAIT_SELLER_AGREE','WAIT_BUYER_RETURN_GOODS','WAIT_SELLER_CONFIRM_GOODS',"
                    "'SELLER_REFUSE_BUYER','SUCCESS')")
            .Open();
        std::set<QString> marked;
        for (; !tids.Eof(); tids.Next()) {
            marked.insert(tids.Data().Field(0).AsString());
            ++count;
        }
        tids.Close();
        MarkTidSet(marked, BuyerHasRefund);
    });
    return count;
}

int TDoExceptionTidApi::DoSameBuyerNickNotSameSellerNickTid()
{
    return MarkBuyersWhoseOrdersDiffer(&TRow::SellerNick, TAuditScope::Pending, SameBuyerOtherShop);
}

int TDoExceptionTidApi::DoSameBuyerNickExistOtherStatusTid()
{
    // The wider scope counts for both the comparison and the mark, so an order received in the
    // last day can bring its group in.
    return MarkBuyersWhoseOrdersDiffer(&TRow::Status, TAuditScope::PendingOrRecentlyReceived, SameBuyerOtherStatus);
}

int TDoExceptionTidApi::DoBuyerMessageAndSellerMemoCompanyNameNotInClientTid()
{
    // The short names of every marketplace's couriers, sorted, each once.
    std::set<QString> names;
    const TShopPlatformServices &platforms = ShopPlatformServices();
    for (int i = 0; i < platforms.GetCount(); ++i)
        if (const IShopPlatformServicePtr platform = platforms.GetItems(i))
            if (const ILogisticsServicePtr couriers = platform->GetLogisticsService())
                for (int k = 0; k < couriers->GetCount(); ++k)
                    if (const QString name = couriers->GetItems(k)->GetShortName(); !name.isEmpty())
                        names.insert(name);
    if (names.empty())
        return 0;
    // For each group, the couriers' names found in any of its orders; a name met again in another
    // order is not added twice.
    std::map<qint64, QStringList> named;
    {
        // The messages and memos of the scope searched for every name, as the database's LIKE would (without
        // regard to case).
        const TScopeRowsUse use(*this);
        const TAuditScopeRows &rows = use.Rows();
        const std::vector<char> in = rows.GroupsWith([&](const TRow &r) { return rows.Pending(r); });
        for (const TRow &r : rows.Rows()) {
            if (!in[size_t(r.Group)] || (r.Message.empty() && r.SellerMemo.empty()))
                continue;
            const QString message = QString::fromUtf8(r.Message.data(), qsizetype(r.Message.size()));
            const QString memo = QString::fromUtf8(r.SellerMemo.data(), qsizetype(r.SellerMemo.size()));
            for (const QString &name : names)
                if (message.contains(name, Qt::CaseInsensitive) || memo.contains(name, Qt::CaseInsensitive))
                    if (!named[r.Xuhao].contains(name))
                        named[r.Xuhao] << name;
        }
    }
    const QString local = TLogisticsCompanyApi(&Conn()).GetCompanyShortNameListStr();
    std::set<qint64> marked;
    for (const auto &[group, couriers] : named) {
        bool known = false;
        // One name from the list is enough to leave the group alone: with two couriers named and
        // one of them known it is not marked.
        for (const QString &courier : couriers)
            known = known || local.contains(courier);
        if (!known)
            marked.insert(group);
    }
    RunMarking([&] { MarkGroupSet(marked, CourierNotInTemplates); });
    return int(marked.size());
}

int TDoExceptionTidApi::DoSameXuhaoNotSameCompanyNameTid()
{
    return MarkGroupsWhoseOrdersDiffer(&TRow::Company, GroupOtherCouriers);
}

int TDoExceptionTidApi::DoSameShoppingCartTidExistTradeCloseOid()
{
    // One closed line is enough, and the whole group is marked, not only the order with that line.
    return MarkGroups("SELECT DISTINCT o.top_xuhao FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                          " AND o.top_status IN ('TRADE_CLOSED','TRADE_CLOSED_BY_TAOBAO')",
                      ClosedLineInCart);
}

int TDoExceptionTidApi::DoSameXuhaoNotSameExceptionStatusTid()
{
    // FlagText and not Flag, because See takes 0 for NULL and would leave out the orders with flag
    // 0. Marks made earlier in a run count here, since Apply sets both fields.
    return MarkGroupsWhoseOrdersDiffer(&TRow::FlagText, GroupOtherAuditStates);
}

int TDoExceptionTidApi::DoBuyerMessageContainNoKeywordTid()
{
    std::set<qint64> marked;
    {
        // Matched as the database's LIKE would (without regard to case).
        const TScopeRowsUse use(*this);
        const TAuditScopeRows &rows = use.Rows();
        const std::vector<char> in = rows.GroupsWith([&](const TRow &r) { return rows.Pending(r); });
        for (const TRow &r : rows.Rows()) {
            if (!in[size_t(r.Group)] || r.Message.empty() || marked.count(r.Xuhao))
                continue;
            const QString message = QString::fromUtf8(r.Message.data(), qsizetype(r.Message.size()));
            for (const QString &word : RefusingWords())
                if (message.contains(word, Qt::CaseInsensitive)) {
                    marked.insert(r.Xuhao);
                    break;
                }
        }
    }
    RunMarking([&] { MarkGroupSet(marked, RefusingMessage); });
    return int(marked.size());
}

int TDoExceptionTidApi::DoSameBuyerNickAndReceiverAddressNotSameReceiverNameTid()
{
    // The address is part of the key, so a buyer who sends to different people at different
    // addresses is not found; two names at one address are needed.
    return MarkBuyersWhoseOrdersDiffer(&TRow::PlainName, TAuditScope::Pending, SameAddressOtherReceiver, &TRow::PlainAddress);
}

int TDoExceptionTidApi::DoCodSameBuyerNickHaveManyTid()
{
    return MarkBuyersWhoseOrdersDiffer(&TRow::Tid, TAuditScope::Pending, CodSeveralOrders, nullptr, true);
}

int TDoExceptionTidApi::DoModifiedAfterPrinted()
{
    int count = 0;
    RunMarking([&] {
        count = 0;
        TAqApi rows(Conn());
        // The left join keeps orders without such an attribute, whose val is then NULL. The
        // pending test is made on the order itself here, not on its group.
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
            // A text that does not parse is treated like no change.
            if (!receiverChanged.IsSet())
                receiverChanged = noChange;
            // Both comparisons are strict: printed at 10:00, a change at 10:00 does not count, one
            // at 10:01 does.
            if (!(printed < receiverChanged) && !(printed < modified))
                continue;
            marked.insert(r.Field(0).AsInt64());
            // Rows are counted while groups are marked: two such orders of one group give 2 and
            // one marked group.
            ++count;
        }
        rows.Close();
        MarkGroupSet(marked, ChangedAfterPrint);
    });
    return count;
}

int TDoExceptionTidApi::DoTmallChouJian()
{
    // The amount is summed per group, title and variant: one line of 2 or two lines of 1 fit, a
    // sum of 3 does not. Several fitting goods of a group give one row through DISTINCT.
    return MarkGroups("SELECT DISTINCT x.top_xuhao FROM (SELECT o.top_xuhao FROM top_order o WHERE " + InScope(QStringLiteral("o.top_xuhao")) +
                          " GROUP BY o.top_xuhao, o.top_title, o.top_sku_properties_name HAVING SUM(o.top_num) = 2) x ORDER BY x.top_xuhao",
                      TmallSpotCheck);
}
