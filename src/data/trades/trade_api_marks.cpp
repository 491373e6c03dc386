// The order table's marks: one small UPDATE per step of printing and shipping, keyed by the order, the
// group, the day number or the user's selection; the day-number draw, the courier change of the
// selection through the courier guard, the taking of one marketplace's shown orders, and the deletion.
#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRegularExpression>

using namespace TradeSql;

namespace {

// Binds the parameters by name, executes the statement and returns ExecSql's result, which callers
// such as MarkSelectedTradeType read as the number of rows changed. The parameters are taken by
// value because the loop may add one of its own.
int Run(TDbConnection &connection, const QString &sql, TDbParams params)
{
    // A statement on the user's rows does nothing without a user: an empty holder is every free row.
    for (const auto &p : std::as_const(params))
        if (p.first == QLatin1String(":xuan_uid")) {
            if (p.second.toString().isEmpty())
                return 0;
            // A statement text can name the user a second time as :xuan_self. It gets its value
            // here, so callers only ever pass :xuan_uid.
            if (sql.contains(QLatin1String(":xuan_self")))
                params.append({QStringLiteral(":xuan_self"), p.second});
            // The loop must end here: the append above may move the list that is being walked.
            break;
        }
    TAqApi q(connection);
    q.SetSql(sql).Bind(params);
    return q.ExecSql();
}

// Formats the application clock's date. Callers use yyyy-MM-dd, the same text form
// DrawDayNoByXuhaoList compares with when it looks for the day's greatest number.
QString Today(const QString &format) { return TClock::Current().Now().date().toString(format); }

} // namespace

// --- by group -----------------------------------------------------------------------------------------------

void TTradeApi::MarkOutSidByXuHao(const QString &xuhao, const QString &outSid)
{
    Run(Conn(), "UPDATE top_trade SET top_out_sid = :out_sid" + ByGroup(), {{":out_sid", outSid}, {":xuhao", Number(xuhao)}});
}

// Reaches every row carrying the number, which is normally a whole group, since a draw writes one
// number to all rows of its group. Pass only a number that was drawn: 0 is the value of rows
// without one and would match all of those.
void TTradeApi::MarkOutSidByDayNo(const QString &dayNo, const QString &outSid)
{
    Run(Conn(), QStringLiteral("UPDATE top_trade SET top_out_sid = :out_sid WHERE top_day_no = :day_no"),
        {{":out_sid", outSid}, {":day_no", Number(dayNo)}});
}

void TTradeApi::MarkCompanyCodeNameOutSidByXuHao(const QString &xuhao, const QString &companyCode,
                                                 const QString &companyName, const QString &outSid)
{
    Run(Conn(), "UPDATE top_trade SET top_company_code = :code,top_company_name = :name,top_out_sid = :out_sid" + ByGroup(),
        {{":code", companyCode}, {":name", companyName}, {":out_sid", outSid}, {":xuhao", Number(xuhao)}});
}

void TTradeApi::MarkCompanyCodeNameByXuhao(const QString &xuhao, const QString &companyCode, const QString &companyName)
{
    Run(Conn(), "UPDATE top_trade SET top_company_code = :code,top_company_name = :name" + ByGroup(),
        {{":code", companyCode}, {":name", companyName}, {":xuhao", Number(xuhao)}});
}

void TTradeApi::MarkPackageCenterCodeNameShortAddressByXuHao(const QString &xuhao, const QString &centerCode,
                                                             const QString &centerName, const QString &shortAddress)
{
    Run(Conn(),
        "UPDATE top_trade SET top_package_center_code = :code,top_package_center_name = :name,top_short_address = :short" +
            ByGroup(),
        {{":code", centerCode}, {":name", centerName}, {":short", shortAddress}, {":xuhao", Number(xuhao)}});
}

void TTradeApi::MarkPrintLogisticsStatusByXuhao(const QString &xuhao, const QString &status)
{
    Run(Conn(), "UPDATE top_trade SET top_print_logistics_status = :status" + ByGroup(),
        {{":status", Number(status)}, {":xuhao", Number(xuhao)}});
}

// Despite its name this takes a group and not a single order, so every row of the group gets the
// status.
void TTradeApi::MarkTidPrintLogisticsStatus(const QString &xuhao, const QString &status)
{
    MarkPrintLogisticsStatusByXuhao(xuhao, status);
}

void TTradeApi::MarkPrintLogisticsTimeByXuhao(const QString &xuhao, const QString &time)
{
    // The text is parsed and then rewritten in the form the database dialect stores, so the
    // caller's date format never reaches the column.
    Run(Conn(), "UPDATE top_trade SET top_print_logistics_time = :time" + ByGroup(),
        {{":time", TSqlDialect::DateTimeToDb(TDateTime::Parse(time))}, {":xuhao", Number(xuhao)}});
}

void TTradeApi::MarkTidPrintInvoiceStatus(const QString &xuhao, const QString &status)
{
    Run(Conn(), "UPDATE top_trade SET top_print_invoice_status = :status" + ByGroup(),
        {{":status", Number(status)}, {":xuhao", Number(xuhao)}});
}

// --- the user's selection -----------------------------------------------------------------------------------

void TTradeApi::MarkPrintLogisticsStatusByXuanTrueDeXuhao(const QString &status)
{
    // SelectedGroups() supplies the WHERE clause and needs :xuan_uid. With no user logged in, Run
    // returns 0 before anything is executed, and the same holds for the other marks of this
    // section.
    Run(Conn(), "UPDATE top_trade SET top_print_logistics_status = :status" + SelectedGroups(),
        {{":status", Number(status)}, {":xuan_uid", UserId()}});
}

void TTradeApi::MarkStatusByXuanTrueDeXuhao(const QString &status)
{
    Run(Conn(), "UPDATE top_trade SET top_status = :status" + SelectedGroups(), {{":status", status}, {":xuan_uid", UserId()}});
}

// Has the same reach as the method it calls; there is no narrower, row-only variant behind this
// name.
void TTradeApi::MarkStatusByXuanTrue(const QString &status)
{
    MarkStatusByXuanTrueDeXuhao(status);
}

void TTradeApi::MarkSellerNickShopKindByXuanTrueDeXuhao(const QString &sellerNick, const QString &shopKind)
{
    Run(Conn(), "UPDATE top_trade SET top_seller_nick = :nick,top_shop_kind = :kind" + SelectedGroups(),
        {{":nick", sellerNick}, {":kind", shopKind}, {":xuan_uid", UserId()}});
}

void TTradeApi::MarkExceptionStatusMemoByXuanTrueDeXuhao(const QString &exceptionStatus, const QString &exceptionMemo)
{
    Run(Conn(), "UPDATE top_trade SET top_exception_status = :status,top_exception_memo = :memo" + SelectedGroups(),
        {{":status", Number(exceptionStatus)}, {":memo", exceptionMemo}, {":xuan_uid", UserId()}});
}

QString TTradeApi::SelectedTradeTypeRefusal() { return QStringLiteral("只有非下载订单才能修改交易状态。"); }

// Changes the type only on selected rows whose top_trade_from is one of the three listed values,
// and reports a refusal by exception when nothing was changed.
void TTradeApi::MarkSelectedTradeType(const QString &newType)
{
    const int changed = Run(Conn(),
                            "UPDATE top_trade SET top_type = :type" + SelectedGroups() +
                                " and top_trade_from in ('ImportExcel','CopyAdd','AdminAdd')",
                            {{":type", newType}, {":xuan_uid", UserId()}});
    // The notice appears only if no row at all qualified. With three selected rows of which one is
    // 'AdminAdd', the count is 1: that row changes, the other two stay as they were and nothing is
    // thrown. A missing user also gives 0 and ends in this notice.
    if (changed == 0)
        throw ENoticeOnlyError(SelectedTradeTypeRefusal());
}

void TTradeApi::MarkDayDateByXuanTrue()
{
    // Rows that already have a number keep their date, because a draw takes the greatest number
    // stored under a date. If 20240105000007 were restamped to 2024-01-06, the next draw on that
    // day would continue with 20240105000008. Only the rows the user holds are stamped, without
    // going through SelectedGroups().
    Run(Conn(), QStringLiteral("UPDATE top_trade SET top_day_date = :today WHERE top_lock_uid = :xuan_uid AND top_day_no = 0"),
        {{":today", Today(QStringLiteral("yyyy-MM-dd"))}, {":xuan_uid", UserId()}});
}

// --- by order -------------------------------------------------------------------------------------------------

void TTradeApi::MarkStatusByTid(const QString &tid, const QString &status, const QString &tradeFrom)
{
    TDbParams params{{":status", status}, {":tid", tid}};
    QString sql = QStringLiteral("UPDATE top_trade SET top_status = :status");
    // An empty tradeFrom means "leave the origin alone": the column is then absent from the
    // statement instead of being blanked. The value can be appended after :tid because parameters
    // are matched by name, not by position.
    if (!tradeFrom.isEmpty()) {
        sql += QStringLiteral(",top_trade_from = :from");
        params.append({":from", tradeFrom});
    }
    Run(Conn(), sql + ByTid(), params);
}

void TTradeApi::MarkStatusOutSidConsignTimeByTid(const QString &tid, const QString &status, const QString &outSid,
                                                 const QString &consignTime)
{
    // The time goes through ConsignTimeValue, Parse and DateTimeToDb, the same chain as in
    // MarkConsignTimeByTid. Keep the two alike, as both write top_consign_time.
    Run(Conn(), "UPDATE top_trade SET top_status = :status,top_out_sid = :out_sid,top_consign_time = :time" + ByTid(),
        {{":status", status},
         {":out_sid", outSid},
         {":time", TSqlDialect::DateTimeToDb(TDateTime::Parse(ConsignTimeValue(consignTime)))},
         {":tid", tid}});
}

void TTradeApi::MarkConsignTimeByTid(const QString &tid, const QString &consignTime)
{
    Run(Conn(), "UPDATE top_trade SET top_consign_time = :time" + ByTid(),
        {{":time", TSqlDialect::DateTimeToDb(TDateTime::Parse(ConsignTimeValue(consignTime)))}, {":tid", tid}});
}

void TTradeApi::MarkSellerFlagByTid(const QString &tid, const QString &flag)
{
    // An empty or all-blank flag is stored as "0". Trimming serves this test only; any other flag
    // is stored exactly as passed, including spaces around it.
    Run(Conn(), "UPDATE top_trade SET top_seller_flag = :flag" + ByTid(),
        {{":flag", flag.trimmed().isEmpty() ? QStringLiteral("0") : flag}, {":tid", tid}});
}

void TTradeApi::MarkSellerMemoFlagByTid(const QString &tid, const QString &sellerMemo, const QString &flag)
{
    Run(Conn(), "UPDATE top_trade SET top_seller_memo = :memo,top_seller_flag = :flag" + ByTid(),
        {{":memo", sellerMemo}, {":flag", flag.trimmed().isEmpty() ? QStringLiteral("0") : flag}, {":tid", tid}});
}

void TTradeApi::MarkOutSidByTid(const QString &tid, const QString &outSid)
{
    Run(Conn(), "UPDATE top_trade SET top_out_sid = :out_sid" + ByTid(), {{":out_sid", outSid}, {":tid", tid}});
}

void TTradeApi::MarkTraceStatusByTid(const QString &tid, const QString &traceStatus)
{
    Run(Conn(), "UPDATE top_trade SET top_trace_status = :trace" + ByTid(), {{":trace", traceStatus}, {":tid", tid}});
}

void TTradeApi::MarkCodCodeByTid(const QString &tid, const QString &codCode)
{
    Run(Conn(), "UPDATE top_trade SET top_cod_code = :cod" + ByTid(), {{":cod", codCode}, {":tid", tid}});
}

void TTradeApi::MarkExpressAgencyFeeByTid(const QString &tid, const QString &payment, const QString &expressAgencyFee)
{
    // Empty text counts as zero, so an order without a fee gets 0 instead of handing an empty
    // string to Currency::Parse. Text made of spaces is not replaced.
    auto money = [](const QString &text) { return TSqlDialect::CurrencyToDb(Currency::Parse(text.isEmpty() ? "0" : text)); };
    Run(Conn(), "UPDATE top_trade SET top_payment = :payment, top_express_agency_fee = :fee" + ByTid(),
        {{":payment", money(payment)}, {":fee", money(expressAgencyFee)}, {":tid", tid}});
}

// --- selection of single rows and groups ----------------------------------------------------------------------
// Another user's rows are never taken or released here: selecting takes free rows only and releasing
// clears only the user's own, as the shared selection requires everywhere else.

int TTradeApi::MarkXuanByTid(const QString &tid, bool xuanZhong)
{
    // This has to come before the UPDATE, which matches only rows whose top_lock_uid is already
    // empty; a row not yet released would be passed over. Releasing needs no such wait.
    if (xuanZhong)
        AwaitReleases();
    // The test for a free row and the taking are one statement, so two PCs cannot both get the
    // row. The result is the number of rows newly taken: it is 0 if another user holds the order,
    // but also if this user already does.
    if (xuanZhong)
        return Run(Conn(), "UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :xuan_uid" + ByTid() + " and top_lock_uid = ''",
                   {{":xuan_uid", UserId()}, {":tid", tid}});
    // Flag and holder are cleared together, just as they are set together. Naming the holder in
    // the condition makes releasing a row that is not the user's a no-op with result 0.
    return Run(Conn(), "UPDATE top_trade SET top_xuanzhong = 0,top_lock_uid = ''" + ByTid() + " and top_lock_uid = :xuan_uid",
               {{":tid", tid}, {":xuan_uid", UserId()}});
}

int TTradeApi::MarkXuanByXuHao(const QString &xuhao, bool xuanZhong)
{
    return MarkXuanByXuHaoList({xuhao}, xuanZhong);
}

int TTradeApi::UnXuanTidByXuhao(const QString &xuhao)
{
    return MarkXuanByXuHao(xuhao, false);
}

// Takes or releases the rows of several groups with one statement and returns how many rows
// changed. It works row by row: if another user holds one row of a group, the remaining free rows
// are still taken. Use ClaimGroupsByXuhaoList where a group must be held whole or not at all.
int TTradeApi::MarkXuanByXuHaoList(const QStringList &xuhaoList, bool xuanZhong)
{
    // An empty list would produce "IN ()", which PostgreSQL rejects.
    if (xuhaoList.isEmpty())
        return 0;
    TDbParams params{{":xuan_uid", UserId()}};
    QStringList marks;
    for (int i = 0; i < xuhaoList.size(); ++i) {
        // Each group gets its own placeholder, so two groups give "WHERE top_xuhao IN (:g0,:g1)"
        // and no value enters the text.
        marks << QStringLiteral(":g%1").arg(i);
        params.append({marks.last(), Number(xuhaoList[i])});
    }
    const QString groups = " WHERE top_xuhao IN (" + marks.join(u',') + ')';
    if (xuanZhong)
        AwaitReleases();
    if (xuanZhong)
        return Run(Conn(), "UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :xuan_uid" + groups + " and top_lock_uid = ''", params);
    return Run(Conn(), "UPDATE top_trade SET top_xuanzhong = 0,top_lock_uid = ''" + groups + " and top_lock_uid = :xuan_uid", params);
}

// Tries to take whole groups and returns those in which no row belongs to anyone else. For groups
// 5, 6 and 7, with a row of 6 held by another user, the UPDATE leaves all rows of 6 alone, the
// SELECT reports 6 and the result is {5, 7}. Groups the user held before the call are in the
// result too, although nothing was taken for them.
QSet<qint64> TTradeApi::ClaimGroupsByXuhaoList(const QList<qint64> &groups)
{
    QSet<qint64> held;
    if (groups.isEmpty())
        return held;
    const QString userId = UserId();
    TDbParams params;
    const QString listed = SqlNumberList(QStringLiteral("top_xuhao"), groups, params);
    TAqApi q(Conn());
    // Only free rows are taken, and only of a group no other user holds a row of; a row the user holds is
    // never taken by another, so what the user holds after it is final. The groups' index picks the rows
    // ("|| ''" keeps the planner off the index of the free rows, which holds nearly every order).
    q.SetSql("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = :uid WHERE " + listed +
             " AND top_lock_uid || '' = '' AND NOT EXISTS (SELECT 1 FROM top_trade o WHERE o.top_xuhao = top_trade.top_xuhao AND "
             "o.top_lock_uid <> '' AND o.top_lock_uid <> :uid2)")
        .Bind(params)
        .Bind(":uid", userId)
        .Bind(":uid2", userId)
        .ExecSql();
    // Asks for the groups that still contain a row not held by the user, rather than relying on
    // the UPDATE's count, which could not tell which groups failed. The parameters are cleared
    // first because this text has no :uid2.
    q.SetSql("SELECT DISTINCT top_xuhao FROM top_trade WHERE " + listed + " AND top_lock_uid <> :uid")
        .ClearParams()
        .Bind(params)
        .Bind(":uid", userId)
        .Open();
    // Starts from all requested groups and strikes out the blocked ones. Duplicates in the request
    // collapse, and a group without rows is not reported by the query, so it stays in the set.
    held = QSet<qint64>(groups.cbegin(), groups.cend());
    for (; !q.Eof(); q.Next())
        held.remove(q.Data().Field(0).AsInt64());
    return held;
}

// --- day numbers ----------------------------------------------------------------------------------------------

void TTradeApi::MarkDayDateByXuHao(const QString &xuhao)
{
    // The added condition spares rows that already have a number; their date must remain the one
    // the number was drawn for.
    Run(Conn(), "UPDATE top_trade SET top_day_date = :today" + ByGroup() + " AND top_day_no = 0",
        {{":today", Today(QStringLiteral("yyyy-MM-dd"))}, {":xuhao", Number(xuhao)}});
}

QString TTradeApi::MarkAndGetDayNoByXuhao(const QString &xuhao)
{
    const qint64 group = Number(xuhao);
    // A group without rows is missing from the hash, so value() then yields an empty string.
    return MarkAndGetDayNoByXuhaoList({group}).value(group);
}

// Returns the day number of each group that has rows, drawing and storing new ones where needed.
// Calling it again for the same groups returns the stored numbers, so a reprint does not use up
// new ones.
QHash<qint64, QString> TTradeApi::MarkAndGetDayNoByXuhaoList(const QList<qint64> &groups)
{
    if (groups.isEmpty())
        return {};
    // Opened before the draw, which refuses to run otherwise. Reading the greatest number and
    // storing the following ones must be committed together, or another PC could draw the same
    // numbers in between.
    TDbTransaction transaction(Conn());
    const TDrawnDayNumbers drawn = DrawDayNoByXuhaoList(groups);
    if (!drawn.Fresh.isEmpty()) {
        TDbParams values{{QStringLiteral(":today"), drawn.Date}};
        QStringList cases, listed;
        int i = 0;
        for (auto it = drawn.Fresh.cbegin(); it != drawn.Fresh.cend(); ++it, ++i) {
            const QString g = QStringLiteral(":u%1").arg(i);
            const QString n = QStringLiteral(":n%1").arg(i);
            // Builds one CASE branch per group, so all groups are written by a single UPDATE. The
            // cast fixes the parameter's type: a day number has 14 digits and does not fit into 32
            // bits.
            cases << " WHEN " + g + " THEN CAST(" + n + " AS BIGINT)";
            listed << g;
            values.append({g, it.key()});
            values.append({n, it.value()});
        }
        // The CASE has no ELSE, so the IN list is essential: a row outside it would have its
        // number set to NULL. The number goes to every row of the group, together with the date it
        // was counted under.
        TAqApi(Conn())
            .SetSql("UPDATE top_trade SET top_day_no = CASE top_xuhao" + cases.join(QString()) +
                    " END,top_day_date = :today WHERE top_xuhao IN (" + listed.join(u',') + ')')
            .Bind(values)
            .ExecSql();
    }
    transaction.Commit();
    return drawn.Numbers;
}

// Works out the numbers but writes nothing. Numbers holds both the existing and the new ones,
// Fresh only the new ones, and Date the day they belong to. The caller must store Fresh with Date
// in the same transaction before committing, as MarkAndGetDayNoByXuhaoList does; otherwise a later
// draw hands out the same numbers again.
TTradeApi::TDrawnDayNumbers TTradeApi::DrawDayNoByXuhaoList(const QList<qint64> &groups, const QDate &day)
{
    TDrawnDayNumbers drawn;
    if (groups.isEmpty())
        return drawn;
    if (!Conn().InTransaction())
        throw EDatabaseError(QStringLiteral("打印编号须在事务中分配"));
    TDbParams params;
    const QString inGroups = " WHERE " + SqlNumberList(QStringLiteral("top_xuhao"), groups, params);
    // Reading the day's greatest number and writing the next ones are one step for every PC: under the
    // write transaction (SQLite) or a transaction lock on the day-number key (PostgreSQL).
    const QString lock = Conn().Dialect().TransactionLockSql();
    // The lock precedes the reading of the groups' own numbers, not just the MAX query. Otherwise
    // two PCs could both see a group as unnumbered and number it twice.
    if (!lock.isEmpty())
        TAqApi(Conn()).SetSql(lock).Bind(":lock_key", QStringLiteral("top_trade.top_day_no")).Open();
    // A group's number is its first row's.
    TAqApi q(Conn());
    // The ordering makes the row with the lowest top_trade_id the first of its group, and the loop
    // keeps only that row's number. Later rows cannot override it, even if theirs differs.
    q.SetSql("SELECT top_xuhao, top_day_no FROM top_trade" + inGroups + " ORDER BY top_xuhao, top_trade_id").Bind(params).Open();
    QHash<qint64, qint64> current;
    for (; !q.Eof(); q.Next())
        if (const qint64 group = q.Data().Field(0).AsInt64(); !current.contains(group))
            current.insert(group, q.Data().Field(1).AsInt64());
    QList<qint64> unnumbered;
    for (const qint64 group : groups) {
        const auto it = current.constFind(group);
        // A group without rows gets no number and is left out of the result.
        if (it == current.cend())
            continue;
        // An existing number is returned whatever day it comes from. The contains test below keeps
        // a group listed twice from using up two numbers.
        if (*it != 0)
            drawn.Numbers.insert(group, QString::number(*it));
        else if (!unnumbered.contains(group))
            unnumbered << group;
    }
    if (unnumbered.isEmpty())
        return drawn;
    // One clock reading names both the date and the numbers, so a draw across midnight stays consistent.
    const QDate today = day.isValid() ? day : TClock::Current().Now().date();
    // A valid day from the caller takes precedence over the clock. The query below compares this
    // text for equality, so whoever stores the numbers must write Date unchanged.
    drawn.Date = today.toString(QStringLiteral("yyyy-MM-dd"));
    q.SetSql(QStringLiteral("SELECT MAX(top_day_no) AS max_day_no FROM top_trade WHERE top_day_date = :today"))
        .ClearParams()
        .Bind(":today", drawn.Date)
        .Open();
    const qint64 max = q.Eof() ? 0 : q.Data().Field(0).AsInt64();
    // The first number of a day is the date followed by six digits: for 2024-01-05 it is 20240105
    // * 1000000 + 1 = 20240105000001. If the greatest stored number is 20240105000007, the draw
    // continues with 20240105000008. A maximum of 0 also occurs when rows are stamped with the
    // date but not yet numbered.
    qint64 next = max != 0 ? max + 1 : today.toString(QStringLiteral("yyyyMMdd")).toLongLong() * 1000000 + 1;
    // The numbers belong to today's date: the writer stamps them with it, so the next draw counts them,
    // also when the caller did not stamp the groups first.
    for (const qint64 group : std::as_const(unnumbered)) {
        // Both maps must receive the same value, so next is raised only in the second insert.
        // Numbers rise in the order in which the caller listed the groups.
        drawn.Fresh.insert(group, next);
        drawn.Numbers.insert(group, QString::number(next++));
    }
    return drawn;
}

// --- courier change of the selection ------------------------------------------------------------------------

bool TTradeApi::MarkCompanyCodeNameByXuanTrueDeXuhao(const QString &companyCode, const QString &companyName,
                                                     const TRiskConfirm &confirm)
{
    // Needed here because the SELECT below does not go through Run and its check for a missing
    // user.
    if (UserId().isEmpty())
        return false;
    TAqApi q(Conn());
    // Sorting by shop kind brings the orders of one marketplace together, so the loop can hand
    // them over as a single batch. Unsorted rows would split a marketplace into several batches,
    // each with its own call to the guard.
    q.SetSql(QStringLiteral("select t.top_shop_kind,t.top_tid,t.top_company_code from top_trade t where top_lock_uid = :xuan_uid"
                            " order by top_shop_kind"))
        .Bind(":xuan_uid", UserId())
        .Open();
    QStringList accepted;
    QString kind;
    QStringList batch;
    // Submits the collected orders of one kind and remembers them if the guard accepts. The batch
    // is emptied either way, so refused orders neither reach the UPDATE nor slip into the next
    // kind's batch.
    auto hand = [&] {
        if (!batch.isEmpty() && AcceptLogisticsCompany(kind, batch, companyCode, companyName, true, confirm))
            accepted << batch;
        batch.clear();
    };
    for (; !q.Eof(); q.Next()) {
        const QString rowKind = q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
        // The finished batch must be handed over before kind is overwritten, since the lambda
        // reads kind by reference. The test for an empty batch keeps the first row from counting
        // as a change.
        if (!batch.isEmpty() && rowKind != kind)
            hand();
        kind = rowKind;
        batch << q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    // The last kind has no following row to trigger its hand-over. With rows of kinds A, A, B, the
    // loop submits the two of A when it meets B, and this call submits the one of B.
    hand();
    if (accepted.isEmpty())
        return false;
    // One statement at the end: a refusal or error of the guard leaves every courier as it was.
    TDbParams params{{":code", companyCode}, {":name", companyName}};
    QStringList marks;
    for (int i = 0; i < accepted.size(); ++i) {
        marks << QStringLiteral(":t%1").arg(i);
        params.append({marks.last(), accepted[i]});
    }
    Run(Conn(), "update top_trade set top_company_code = :code,top_company_name = :name where top_tid in (" + marks.join(u',') + ')',
        params);
    // True means at least one batch was accepted; orders of other kinds may still have been
    // refused and kept their courier.
    return true;
}

// --- the shown orders of one marketplace ----------------------------------------------------------------------

namespace {

// Besides the ASCII blanks this covers the no-break space and the ideographic space, which can get
// into a statement typed or pasted by hand.
const QString Blank = QStringLiteral("[\\t\\n\\r \\x{00A0}\\x{3000}]");

// The grid statement without its last ORDER BY clause (also one with a row limit behind it).
QString CutOrdering(const QString &sql)
{
    static const QRegularExpression order("ORDER" + Blank + '+' + "BY" + Blank, QRegularExpression::CaseInsensitiveOption);
    int cut = -1;
    auto it = order.globalMatch(sql);
    while (it.hasNext()) {
        const auto m = it.next();
        // Overwriting cut on each match leaves the last one. Everything behind it goes too,
        // including a row limit, so the taking covers all orders the filter matches and not just
        // the rows of one page.
        if (m.capturedStart() > 0)
            cut = int(m.capturedStart());
    }
    return cut > 0 ? sql.left(cut) : sql;
}

// "select top_xuhao " and the statement from its "from top_trade" on.
QString GroupsOf(const QString &sql)
{
    // The blank required behind the name keeps a longer table name beginning with top_trade from
    // matching.
    static const QRegularExpression fromTrade("from" + Blank + "+top_trade" + Blank, QRegularExpression::CaseInsensitiveOption);
    const QString select = QStringLiteral("select top_xuhao ");
    const auto m = fromTrade.match(sql);
    // An IN subquery must return a single column, so the grid's column list is replaced: "select
    // a,b from top_trade where x=1" becomes "select top_xuhao from top_trade where x=1". Joins and
    // filters behind the FROM are kept.
    if (m.hasMatch())
        return select + sql.mid(m.capturedStart());
    const int from = int(sql.indexOf(QStringLiteral("from"), 0, Qt::CaseInsensitive));
    return from < 0 ? select : select + sql.mid(from);
}

} // namespace

void TTradeApi::LockTradesByShopKind(const QString &kind)
{
    TGridQuery *grid = TfrmClientDm::Instance().GridQuery(TTableNameEnum::top_trade);
    // Uses the grid's current statement, or its default if none has been set, with the grid's own
    // parameters. The filter is thus evaluated afresh in the database and can match orders that
    // arrived after the grid was loaded.
    LockTradesByShopKind(kind, grid->Sql().isEmpty() ? grid->DefaultSql() : grid->Sql(), grid->Params());
}

void TTradeApi::LockTradesByShopKind(const QString &kind, const QString &gridSql, const TDbParams &gridParams)
{
    const QString &shown = gridSql;
    // A copy is extended, because the grid's text brings placeholders of its own that must be
    // bound along with the two added here.
    TDbParams params = gridParams;
    params.append({":xuan_uid", UserId()});
    params.append({":lock_kind", kind});
    AwaitReleases();
    TDbTransaction transaction(Conn());
    // The old selection is dropped first, so the user ends up holding only orders from this call.
    // It also frees shown rows the user already held, which the next statement would otherwise
    // skip as not free. Both share a transaction, so other users never see the state in between.
    Run(Conn(), QStringLiteral("update top_trade set top_lock_uid='',top_xuanzhong=0 where top_lock_uid = :xuan_uid"),
        {{":xuan_uid", UserId()}});
    // The subquery picks groups, while the outer conditions apply to each row: within a shown
    // group, only free rows of the given kind are taken.
    Run(Conn(),
        "update top_trade set top_lock_uid = :xuan_uid,top_xuanzhong=1 where top_xuhao in (" + GroupsOf(CutOrdering(shown)) +
            ") and top_lock_uid='' and top_shop_kind = :lock_kind",
        params);
    transaction.Commit();
}

// --- clean-up and deletion --------------------------------------------------------------------------------------

void TTradeApi::ClearColSurplusWordByXuanTrue(const QString &column, const QString &value)
{
    // The column goes into the text, so it must be one the clean-up window offers for this table.
    static const QStringList columns{QStringLiteral("top_buyer_message"), QStringLiteral("top_seller_memo")};
    if (!columns.contains(column))
        throw EDatabaseError(QStringLiteral("不支持清理的字段：%1").arg(column));
    // REPLACE removes every occurrence, not just the first: clearing "X" from "abXcX" leaves
    // "abc". An empty word changes nothing. HeldRows() supplies the condition that uses :xuan_uid.
    Run(Conn(), "UPDATE top_trade SET " + column + " = REPLACE(" + column + ", :word, '')" + HeldRows(),
        {{":word", value}, {":xuan_uid", UserId()}});
}

// Deletes the order together with its lines and extra attributes, in one transaction so that none
// of them can outlive the order. It does not look at top_lock_uid, so the order goes whoever holds
// it.
void TTradeApi::DeleteByTid(const QString &tid, bool disableLog)
{
    TDbTransaction transaction(Conn());
    Run(Conn(), "DELETE FROM top_trade" + ByTid(), {{":tid", tid}});
    Run(Conn(), QStringLiteral("delete from top_order where top_tid = :tid"), {{":tid", tid}});
    // The attribute table serves several sources, so the key counts only together with src_table.
    Run(Conn(), QStringLiteral("delete from top_attrs where src_table = 'top_trade' and src_key = :tid"), {{":tid", tid}});
    transaction.Commit();
    // Logged after the commit, so a deletion that failed with an exception leaves no entry
    // claiming it happened.
    if (!disableLog)
        TLog::Warning(QString(), QStringLiteral("从交易表删除记录:%1").arg(tid));
}
