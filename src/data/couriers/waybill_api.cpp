/*
 * Records parcels in top_waybill and keeps their tracking state current. AppendOrders turns the
 * orders read by SelectedOrders into waybill rows; ApplyReply and ApplyPush later overwrite state
 * and traces, finding rows by courier code and waybill number. Condition turns a filter into SQL
 * text plus named values for Load. The state column holds a base state, plus 16 for a row that has
 * been through a reply, so filters work on the remainder by 16 apart from one test for a plain 0.
 * Changes driven by a list run in one transaction.
 */
#include "data/couriers/waybill_api.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/database_provider.h"

#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Drops the replied flag: a stored 21 is 16 + 5 and compares as state 5. The parentheses let the
// text stand in front of any operator.
const QString WaybillState = QStringLiteral("(top_state % 16)");

// The values of one condition, each name bound once.
class TWaybillCondition {
public:
    // Values are appended to the caller's own list, held by reference, so that list must outlive
    // this object.
    explicit TWaybillCondition(TDbParams &params, const TDateTime &now) : FParams(params), FNow(now) {}

    // Returns the name so that the call can sit directly inside the SQL text being built. A second
    // call with the same name keeps the first value and ignores the new one, so a name must stand
    // for one value throughout a condition.
    QString Bind(const QString &name, const QVariant &value)
    {
        if (!FNames.contains(name)) {
            FNames.insert(name);
            FParams.append({name, value});
        }
        return name;
    }
    // "the seconds since column ≥ seconds": the time at or before now − seconds. Guarded: a time that is
    // not set counts as 0 seconds old; unguarded it is as old as can be.
    QString AgeAtLeast(const QString &column, qint64 seconds, bool guarded, const QString &name)
    {
        // An age limit becomes a fixed moment: at 12:00 with 3600 seconds, the column must be at
        // or before 11:00. The column is then compared directly, with no date arithmetic in SQL.
        const QString before = Bind(name, TWaybillApi::TimeValue(FNow.AddSeconds(double(-seconds))));
        if (!guarded)
            return QStringLiteral("(%1 <= %2 OR %1 IS NULL)").arg(column, before);
        // An unset time counts as 0 seconds old here, and that already meets a limit of 0 or less,
        // so every row passes.
        if (seconds <= 0)
            return QStringLiteral("1 = 1");
        // The lower bound shuts out the unset marker, which would otherwise look like a very old
        // time and make the row overdue. NULL fails both comparisons and is left out too.
        const QString set = Bind(QStringLiteral(":unset_before"), TWaybillApi::UnsetBefore);
        return QStringLiteral("(%1 >= %2 AND %1 <= %3)").arg(column, set, before);
    }

private:
    TDbParams &FParams;
    TDateTime FNow;
    QSet<QString> FNames;
};

// The outer parentheses let callers join this with AND. State 8 is a problem whatever its age, so
// the transit time-out effectively decides for state 3. The sign time-out is unguarded: a parcel
// in state 5 without a last step time counts as overdue.
QString ProblemTerms(TWaybillCondition &c, const TWaybillTimeouts &t)
{
    // The collection time-out counts from the print (or import) time: a parcel still in state 0 has no
    // accept time, so counting from that would never find one.
    return QStringLiteral("(%1 IN (7,8,9) OR (%1 = 0 AND %2) OR (%1 IN (3,8) AND %3) OR (%1 = 5 AND %4) OR %1 = 8)")
        .arg(WaybillState,
             c.AgeAtLeast(QStringLiteral("top_print_time"), t.Accept, true, QStringLiteral(":accept_before")),
             c.AgeAtLeast(QStringLiteral("top_last_step_time"), t.Transit, true, QStringLiteral(":transit_before")),
             c.AgeAtLeast(QStringLiteral("top_last_step_time"), t.Sign, false, QStringLiteral(":sign_before")));
}

// Keeps the first occurrence of each id in its original order, so 5, 3, 5 becomes 5, 3.
QList<qint64> UniqueIds(const QList<qint64> &ids)
{
    QList<qint64> unique;
    QSet<qint64> seen;
    for (const qint64 id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            unique << id;
        }
    return unique;
}

} // namespace

TWaybillApi::TWaybillApi(TDbConnection *connection) : FConnection(connection) {}

TDbConnection &TWaybillApi::Conn() const
{
    // Without a connection of its own the object asks for the main connection anew on every call.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

QVariant TWaybillApi::TimeValue(const TDateTime &time)
{
    // An unset time is stored as the UnsetTime marker and not as NULL, so range comparisons on the
    // column still give a definite answer.
    return time.IsSet() ? TSqlDialect::DateTimeToDb(time) : QVariant(UnsetTime);
}

bool TWaybillApi::IsDateColumn(const QString &column)
{
    // A column name cannot be bound as a value and goes into the SQL text, so Condition accepts
    // just these three names.
    return column == QLatin1String("top_accept_time") || column == QLatin1String("top_print_time") ||
           column == QLatin1String("top_modified");
}

QString TWaybillApi::ProblemCondition(const TWaybillTimeouts &timeouts, const TDateTime &now, TDbParams &params)
{
    // Gives the problem test without a date range. The helper does not look at names already in
    // params, so the list passed in must not hold the time-out names yet.
    TWaybillCondition c(params, now);
    return ProblemTerms(c, timeouts);
}

QString TWaybillApi::Condition(const TWaybillFilter &filter, TDbParams &params)
{
    TWaybillCondition c(params, filter.Now);
    // The user's held orders replace the whole filter: node, dates, tag and star are not looked
    // at.
    if (filter.SelectedOrders)
        return QStringLiteral("top_tid IN (SELECT top_tid FROM top_trade WHERE top_lock_uid = %1)")
            .arg(c.Bind(QStringLiteral(":selected_uid"), filter.UserId));
    // Any other column name falls back to the modification time, so the filter still works.
    const QString column = IsDateColumn(filter.DateColumn) ? filter.DateColumn : QStringLiteral("top_modified");
    // The end is exclusive and one day later, which takes in the whole last day: 1 to 3 March
    // becomes from 1 March up to, but not including, 4 March.
    const QString range = QStringLiteral("(%1 >= %2 AND %1 < %3)")
                              .arg(column, c.Bind(QStringLiteral(":range_start"), TimeValue(TDateTime::FromDate(filter.Start))),
                                   c.Bind(QStringLiteral(":range_stop"), TimeValue(TDateTime::FromDate(filter.Stop.addDays(1)))));
    const TWaybillTimeouts &t = filter.Timeouts;
    QString node;
    switch (filter.Node) {
    case TWaybillNode::All:
        node = range;
        break;
    case TWaybillNode::NoInfo:
        // The date range is left out, so parcels without information show up however old they are.
        // A row at 16, replied to but still in base state 0, is included.
        node = WaybillState + QStringLiteral(" = 0");
        break;
    case TWaybillNode::Unsigned:
        // A plain 0 has had no reply and is listed regardless of date, while a row at 16 must fall
        // within the range. The OR is why the node text gets wrapped in parentheses below.
        node = QStringLiteral("(%1 AND %2 < 6) OR top_state = 0").arg(range, WaybillState);
        break;
    case TWaybillNode::Signed:
        node = QStringLiteral("%1 AND %2 = 6").arg(range, WaybillState);
        break;
    case TWaybillNode::Problem:
        node = range + QStringLiteral(" AND ") + ProblemTerms(c, t);
        break;
    case TWaybillNode::AcceptTimeout:
        // Counts from the print time, as the problem test does; a row without one is not reported
        // as late.
        node = QStringLiteral("%1 AND %2 = 0 AND %3")
                   .arg(range, WaybillState,
                        c.AgeAtLeast(QStringLiteral("top_print_time"), t.Accept, true, QStringLiteral(":accept_before")));
        break;
    case TWaybillNode::TransitTimeout:
        node = QStringLiteral("%1 AND %2 IN (3,8) AND %3")
                   .arg(range, WaybillState,
                        c.AgeAtLeast(QStringLiteral("top_last_step_time"), t.Transit, true, QStringLiteral(":transit_before")));
        break;
    case TWaybillNode::SignTimeout:
        // Unguarded, unlike the other two time-outs: without a last step time the parcel is listed
        // as overdue.
        node = QStringLiteral("%1 AND %2 = 5 AND %3")
                   .arg(range, WaybillState,
                        c.AgeAtLeast(QStringLiteral("top_last_step_time"), t.Sign, false, QStringLiteral(":sign_before")));
        break;
    case TWaybillNode::Returned:
        node = QStringLiteral("%1 AND %2 IN (7,8)").arg(range, WaybillState);
        break;
    }
    // AND binds tighter than OR, so without these parentheses a tag or star would restrict only
    // the second half of the unsigned condition.
    QString condition = QStringLiteral("(%1)").arg(node);
    if (!filter.Tag.isEmpty())
        condition += QStringLiteral(" AND top_tag = ") + c.Bind(QStringLiteral(":tag"), filter.Tag);
    // A negative star means no star filter; 0 is a real value and selects the rows stored with 0.
    if (filter.Star >= 0)
        condition += QStringLiteral(" AND top_star = ") + c.Bind(QStringLiteral(":star"), filter.Star);
    return condition;
}

TDataSet TWaybillApi::Load(const TWaybillFilter &filter)
{
    // Condition fills params while it writes the text, so the two belong together and must reach
    // the same query.
    TDbParams params;
    const QString condition = Condition(filter, params);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_waybill WHERE ") + condition + QStringLiteral(" ORDER BY top_waybill_id DESC"))
        .Bind(params)
        .Open();
    return q.Data();
}

// The condition is placed in the SQL as it stands, and params must supply the names it uses, as
// ProblemCondition's result does.
int TWaybillApi::Count(const QString &condition, const TDbParams &params)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_waybill WHERE ") + condition).Bind(params).Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

QList<TWaybillOrder> TWaybillApi::SelectedOrders(const QString &userId)
{
    // Orders without a courier code or waybill number are passed over, since later replies are
    // matched on exactly those two. Sorting by top_xuhao and then top_tid gives a repeatable order
    // when numbers are equal.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral(
                 "SELECT top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_template_code,top_company_code,top_out_sid,"
                 "top_print_logistics_time,top_sender_state,top_sender_city,top_sender_district,top_sender_address,"
                 "top_sender_name,top_sender_mobile,top_sender_phone,top_receiver_state,top_receiver_city,"
                 "top_receiver_district,top_receiver_town,top_plain_recv_addr,top_plain_recv_name,top_plain_recv_mobile,"
                 "top_plain_recv_phone,top_buyer_nick FROM top_trade WHERE top_lock_uid = :uid "
                 "AND top_company_code <> '' AND top_out_sid <> '' ORDER BY top_xuhao,top_tid"))
        .Bind(":uid", userId)
        .Open();
    QList<TWaybillOrder> orders;
    for (; !q.Eof(); q.Next()) {
        // Holds the query by reference, so each call reads the row the loop currently stands on.
        const auto text = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        TWaybillOrder o;
        o.Tid = text("top_tid");
        o.XuHao = q.FieldByName(QStringLiteral("top_xuhao")).AsInteger();
        o.ShopKind = text("top_shop_kind");
        o.SellerNick = text("top_seller_nick");
        o.TemplateCode = text("top_template_code");
        o.CompanyCode = text("top_company_code");
        o.OutSid = text("top_out_sid");
        // May be unset; AppendOrders puts the current time in its place.
        o.PrintTime = q.FieldByName(QStringLiteral("top_print_logistics_time")).AsDateTime();
        o.SenderProv = text("top_sender_state");
        o.SenderCity = text("top_sender_city");
        o.SenderCounty = text("top_sender_district");
        o.SenderAddr = text("top_sender_address");
        o.SenderName = text("top_sender_name");
        o.SenderMobile = text("top_sender_mobile");
        o.SenderPhone = text("top_sender_phone");
        o.ReceiverProv = text("top_receiver_state");
        o.ReceiverCity = text("top_receiver_city");
        o.ReceiverCounty = text("top_receiver_district");
        o.ReceiverTownship = text("top_receiver_town");
        o.ReceiverAddr = text("top_plain_recv_addr");
        o.ReceiverName = text("top_plain_recv_name");
        o.ReceiverMobile = text("top_plain_recv_mobile");
        o.ReceiverPhone = text("top_plain_recv_phone");
        o.BuyerNick = text("top_buyer_nick");
        orders << o;
    }
    return orders;
}

void TWaybillApi::AppendOrders(const QList<TWaybillOrder> &orders, const TDateTime &now)
{
    if (orders.isEmpty())
        return;
    // A print time earlier than this limit is treated as not set.
    const TDateTime earliest = TDateTime::Parse(UnsetBefore);
    TDbTransaction::Run(Conn(), [&] {
        // The number is assigned last on purpose. On a database that evaluates assignments from
        // left to right, storing it sooner would make each later comparison with :no true, and a
        // new parcel would keep the old one's traces.
        TAqApi update(Conn());
        // A row keeps its trace data while its number stays; an order printed again under a new number is a
        // new parcel, whose traces and state start afresh (not the old parcel's "已签收").
        update.SetSql(QStringLiteral(
            "UPDATE top_waybill SET top_print_template = :template,top_company_code = :code,top_print_time = :print,"
            "top_state = CASE WHEN top_waybill_no = :no THEN top_state ELSE 0 END,"
            "top_traces = CASE WHEN top_waybill_no = :no THEN top_traces ELSE '[]' END,"
            "top_reason = CASE WHEN top_waybill_no = :no THEN top_reason ELSE '' END,"
            "top_last_status = CASE WHEN top_waybill_no = :no THEN top_last_status ELSE :waiting END,"
            "top_accept_time = CASE WHEN top_waybill_no = :no THEN top_accept_time ELSE :unset END,"
            "top_last_step_time = CASE WHEN top_waybill_no = :no THEN top_last_step_time ELSE :unset END,"
            "top_modified = CASE WHEN top_waybill_no = :no THEN top_modified ELSE :now END,"
            "top_waybill_no = :no WHERE top_tid = :tid"));
        // A new row starts in state 0 with an empty JSON array of traces. The four print fields
        // and the sender township have no source in the order and are written as ''.
        TAqApi insert(Conn());
        insert.SetSql(QStringLiteral(
            "INSERT INTO top_waybill (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_print_template,top_company_code,"
            "top_waybill_no,top_print_provider,top_print_uid,top_print_request,top_print_data,top_print_time,"
            "top_sender_prov,top_sender_city,top_sender_county,top_sender_township,top_sender_addr,top_sender_name,"
            "top_sender_mobile,top_sender_phone,top_receiver_prov,top_receiver_city,top_receiver_county,"
            "top_receiver_township,top_receiver_addr,top_receiver_name,top_receiver_mobile,top_receiver_phone,"
            "top_state,top_modified,top_reason,top_traces,top_tag,top_star,top_last_status,top_accept_time,"
            "top_receiver_nick,top_last_step_time,top_remark) VALUES (:tid,:xuhao,:kind,:nick,:template,:code,:no,"
            "'','','','',:print,:sprov,:scity,:scounty,'',:saddr,:sname,:smobile,:sphone,:rprov,:rcity,:rcounty,"
            ":rtown,:raddr,:rname,:rmobile,:rphone,0,:now,'','[]','',0,:waiting,:unset,:buyer,:unset,'')"));
        for (const TWaybillOrder &o : orders) {
            // The accept time-out counts from this column and skips unset times, so a parcel
            // stored without one would not be reported as late.
            const TDateTime print = o.PrintTime >= earliest ? o.PrintTime : now;
            // The prepared statement serves all orders, so the previous order's values are cleared
            // before the new ones are bound.
            update.ClearParams()
                .Bind(":template", o.TemplateCode)
                .Bind(":code", o.CompanyCode)
                .Bind(":no", o.OutSid)
                .Bind(":print", print)
                .Bind(":waiting", QStringLiteral("等待物流信息反馈"))
                .Bind(":unset", UnsetTime)
                .Bind(":now", now)
                .Bind(":tid", o.Tid);
            // A count above 0 means the order already had a row. Otherwise it is inserted, so
            // adding the same order again refreshes its row.
            if (update.ExecSql() > 0)
                continue;
            insert.ClearParams()
                .Bind(":tid", o.Tid)
                .Bind(":xuhao", o.XuHao)
                .Bind(":kind", o.ShopKind)
                .Bind(":nick", o.SellerNick)
                .Bind(":template", o.TemplateCode)
                .Bind(":code", o.CompanyCode)
                .Bind(":no", o.OutSid)
                .Bind(":print", print)
                .Bind(":sprov", o.SenderProv)
                .Bind(":scity", o.SenderCity)
                .Bind(":scounty", o.SenderCounty)
                .Bind(":saddr", o.SenderAddr)
                .Bind(":sname", o.SenderName)
                .Bind(":smobile", o.SenderMobile)
                .Bind(":sphone", o.SenderPhone)
                .Bind(":rprov", o.ReceiverProv)
                .Bind(":rcity", o.ReceiverCity)
                .Bind(":rcounty", o.ReceiverCounty)
                .Bind(":rtown", o.ReceiverTownship)
                .Bind(":raddr", o.ReceiverAddr)
                .Bind(":rname", o.ReceiverName)
                .Bind(":rmobile", o.ReceiverMobile)
                .Bind(":rphone", o.ReceiverPhone)
                .Bind(":now", now)
                .Bind(":waiting", QStringLiteral("等待物流信息反馈"))
                .Bind(":unset", UnsetTime)
                .Bind(":buyer", o.BuyerNick)
                .ExecSql();
        }
    });
}

// Lock and tick are cleared together. Afterwards SelectedOrders and the selected-orders filter
// find nothing for this user, so read the orders before calling this.
int TWaybillApi::ReleaseSelectedOrders(const QString &userId)
{
    TAqApi q(Conn());
    return q.SetSql(QStringLiteral("UPDATE top_trade SET top_lock_uid = '',top_xuanzhong = 0 WHERE top_lock_uid = :uid"))
        .Bind(":uid", userId)
        .ExecSql();
}

void TWaybillApi::ApplyFixes(const QList<TWaybillFix> &fixes)
{
    if (fixes.isEmpty())
        return;
    // Code and state have separate statements because a fix may carry just one of them: an empty
    // code or a negative state leaves that column alone. The state is stored whole, so it must
    // include the 16 if the row is to keep it.
    TDbTransaction::Run(Conn(), [&] {
        TAqApi code(Conn());
        code.SetSql(QStringLiteral("UPDATE top_waybill SET top_company_code = :code WHERE top_waybill_id = :id"));
        TAqApi state(Conn());
        state.SetSql(QStringLiteral("UPDATE top_waybill SET top_state = :state WHERE top_waybill_id = :id"));
        for (const TWaybillFix &fix : fixes) {
            if (!fix.CompanyCode.isEmpty())
                code.ClearParams().Bind(":code", fix.CompanyCode).Bind(":id", fix.Id).ExecSql();
            if (fix.State >= 0)
                state.ClearParams().Bind(":state", fix.State).Bind(":id", fix.Id).ExecSql();
        }
    });
}

void TWaybillApi::ApplyReply(const QList<TWaybillReplyUpdate> &updates, const TDateTime &now)
{
    if (updates.isEmpty())
        return;
    // Matches on courier code and number, so several orders sent in one parcel are updated
    // together. All listed columns are replaced: an unset time overwrites the stored one with the
    // marker, and the state is taken as given, replied flag included.
    TDbTransaction::Run(Conn(), [&] {
        TAqApi q(Conn());
        q.SetSql(QStringLiteral("UPDATE top_waybill SET top_modified = :now,top_traces = :traces,top_last_status = :last,"
                                "top_reason = :reason,top_last_step_time = :step,top_state = :state,"
                                "top_accept_time = :accept WHERE top_company_code = :code AND top_waybill_no = :no"));
        for (const TWaybillReplyUpdate &u : updates)
            q.ClearParams()
                .Bind(":now", now)
                .Bind(":traces", u.Traces)
                .Bind(":last", u.LastStatus)
                .Bind(":reason", u.Reason)
                .Bind(":step", TimeValue(u.LastStepTime))
                .Bind(":state", u.State)
                .Bind(":accept", TimeValue(u.AcceptTime))
                .Bind(":code", u.CompanyCode)
                .Bind(":no", u.WaybillNo)
                .ExecSql();
    });
}

QList<TWaybillPushedRow> TWaybillApi::ApplyPush(TDbConnection &connection, const QList<TWaybillPushUpdate> &updates,
                                                const TDateTime &now)
{
    // The stored replied flag stays: a row at 16 or more has been through a reply.
    const QString state = QStringLiteral("top_state = CASE WHEN top_state >= 16 THEN 16 + :action ELSE :plain_action END");
    const QString where = QStringLiteral(" WHERE top_company_code = :code AND top_waybill_no = :no");
    QList<TWaybillPushedRow> rows;
    TDbTransaction::Run(connection, [&] {
        // Starting from an empty list keeps the result correct even if the body is run more than
        // once.
        rows.clear();
        // A push repeats a few statements for many waybills: each is prepared once.
        std::map<QString, std::unique_ptr<TAqApi>> statements;
        // Queries are kept by their SQL text and handed out with parameters cleared. The branches
        // below can produce nine different updates: one without steps, and eight with steps from
        // three independent additions.
        const auto statement = [&](const QString &sql) -> TAqApi & {
            std::unique_ptr<TAqApi> &q = statements[sql];
            if (!q) {
                q = std::make_unique<TAqApi>(connection);
                q->SetSql(sql);
            }
            return q->ClearParams();
        };
        for (const TWaybillPushUpdate &u : updates) {
            QString set = state;
            TDbParams params{{QStringLiteral(":action"), u.Action}, {QStringLiteral(":plain_action"), u.Action}};
            // Without steps the push changes the state, the reason and the modification time,
            // which is the current time; stored traces stay. With steps the modification time
            // comes from the push itself.
            if (!u.HasSteps) {
                set += QStringLiteral(",top_reason = :reason,top_modified = :modified");
                params << TDbParams{{QStringLiteral(":reason"), u.Reason}, {QStringLiteral(":modified"), TimeValue(now)}};
            } else {
                set += QStringLiteral(",top_traces = :traces,top_last_status = :last,top_modified = :modified");
                params << TDbParams{{QStringLiteral(":traces"), u.Traces}, {QStringLiteral(":last"), u.LastStatus},
                                    {QStringLiteral(":modified"), TimeValue(u.Modified)}};
                // Unlike in ApplyReply, a time missing from the push leaves the stored one
                // untouched.
                if (u.AcceptTime.IsSet()) {
                    set += QStringLiteral(",top_accept_time = :accept");
                    params << QPair<QString, QVariant>(QStringLiteral(":accept"), TimeValue(u.AcceptTime));
                }
                if (u.LastStepTime.IsSet()) {
                    set += QStringLiteral(",top_last_step_time = :step");
                    params << QPair<QString, QVariant>(QStringLiteral(":step"), TimeValue(u.LastStepTime));
                }
                // Steps that have arrived make an earlier failure reason obsolete. An empty step
                // list keeps it.
                if (u.StepCount > 0)
                    set += QStringLiteral(",top_reason = ''");
            }
            params << TDbParams{{QStringLiteral(":code"), u.CompanyCode}, {QStringLiteral(":no"), u.WaybillNo}};
            statement(QStringLiteral("UPDATE top_waybill SET ") + set + where).Bind(params).ExecSql();
        }
        // The rows as the push left them, read a few hundred numbers at a time, in the items' order.
        QMultiHash<QString, TWaybillPushedRow> changed;
        // Limits the number of placeholders per statement: 450 updates are read as 200, 200 and
        // 50, which needs two different SELECT texts.
        constexpr int ReadChunk = 200;
        for (qsizetype from = 0; from < updates.size(); from += ReadChunk) {
            const qsizetype count = qMin<qsizetype>(ReadChunk, updates.size() - from);
            QStringList names;
            for (qsizetype i = 0; i < count; ++i)
                names << QStringLiteral(":no%1").arg(i);
            // Selects by number alone, so a row of another courier with the same number may come
            // back too; it is sorted out by the key below. Reading starts after all updates have
            // run, so each row shows its final state.
            TAqApi &read = statement(QStringLiteral("SELECT top_tid,top_star,top_state,top_last_status,top_reason,top_traces,"
                                                    "top_company_code,top_waybill_no FROM top_waybill WHERE top_waybill_no IN (") +
                                     names.join(u',') + u')');
            for (qsizetype i = 0; i < count; ++i)
                read.Bind(names[i], updates[from + i].WaybillNo);
            read.Open();
            for (; !read.Eof(); read.Next()) {
                TWaybillPushedRow row;
                row.Tid = read.Data().Field(0).AsString();
                row.Star = read.Data().Field(1).AsInteger();
                row.State = read.Data().Field(2).AsInteger();
                row.LastStatus = read.Data().Field(3).AsString();
                row.Reason = read.Data().Field(4).AsString();
                row.Traces = read.Data().Field(5).AsString();
                // The line break keeps the two parts apart: "AB" with "C1" and "ABC" with "1"
                // would otherwise give the same key.
                changed.insert(read.Data().Field(6).AsString() + u'\n' + read.Data().Field(7).AsString(), row);
            }
        }
        // When several updates name the same waybill, its rows are reported at the place of the
        // first and the later ones are skipped.
        QSet<QString> taken;
        for (const TWaybillPushUpdate &u : updates) {
            const QString key = u.CompanyCode + u'\n' + u.WaybillNo;
            if (taken.contains(key))
                continue;
            taken.insert(key);
            // QMultiHash returns the values of a key with the latest insertion first, so reversing
            // restores the order in which they were read. An update that matched no row adds
            // nothing.
            QList<TWaybillPushedRow> found = changed.values(key);
            std::reverse(found.begin(), found.end());
            rows << found;
        }
    });
    return rows;
}

QList<TWaybillPushedRow> TWaybillApi::ApplyPush(TDatabaseProviders &workers, const QList<TWaybillPushUpdate> &updates,
                                                const TDateTime &now)
{
    // Nothing to write, so no job is queued and the caller does not wait.
    if (updates.isEmpty())
        return {};
    QList<TWaybillPushedRow> rows;
    // The job refers to rows, updates and now by reference. Waiting for it before returning keeps
    // them alive while the worker uses them.
    auto job = std::make_shared<TDBJobRequest>([&](TDbConnection &connection) { rows = ApplyPush(connection, updates, now); });
    workers.Enqueue(job);
    job->Wait();
    // Comes after Wait, when the outcome is known, and passes a failure on the worker to the
    // caller instead of returning an empty list.
    job->RaiseIfFailed();
    return rows;
}

namespace {

// Runs one statement per key in one transaction.
void ForEachId(TDbConnection &connection, const QString &sql, const QList<qint64> &ids, const TDbParams &values)
{
    // The statement must contain :id, and values must not, since that name is bound here. Clearing
    // the parameters removes the shared values too, so they are bound again for every id.
    const QList<qint64> unique = UniqueIds(ids);
    if (unique.isEmpty())
        return;
    TDbTransaction::Run(connection, [&] {
        TAqApi q(connection);
        q.SetSql(sql);
        for (const qint64 id : unique)
            q.ClearParams().Bind(values).Bind(":id", id).ExecSql();
    });
}

} // namespace

void TWaybillApi::SetTag(const QList<qint64> &ids, const QString &tag)
{
    // A parcel has one tag, so this replaces the previous one; an empty tag removes it.
    ForEachId(Conn(), QStringLiteral("UPDATE top_waybill SET top_tag = :tag WHERE top_waybill_id = :id"), ids,
              {{QStringLiteral(":tag"), tag}});
}

int TWaybillApi::ClearTag(const QString &tag)
{
    TAqApi q(Conn());
    // Takes the tag off every parcel that has it and returns the count from ExecSql. The tag list
    // kept by SaveUserTags is stored elsewhere and does not change.
    return q.SetSql(QStringLiteral("UPDATE top_waybill SET top_tag = '' WHERE top_tag = :tag")).Bind(":tag", tag).ExecSql();
}

void TWaybillApi::SetStar(const QList<qint64> &ids, int star)
{
    ForEachId(Conn(), QStringLiteral("UPDATE top_waybill SET top_star = :star WHERE top_waybill_id = :id"), ids,
              {{QStringLiteral(":star"), star}});
}

void TWaybillApi::SetRemark(const QList<qint64> &ids, const QString &remark)
{
    ForEachId(Conn(), QStringLiteral("UPDATE top_waybill SET top_remark = :remark WHERE top_waybill_id = :id"), ids,
              {{QStringLiteral(":remark"), remark}});
}

void TWaybillApi::SetCompanyCode(const QList<qint64> &ids, const QString &code)
{
    // The code is half of the key that ApplyReply and ApplyPush match on, so later results must
    // arrive under the new code to reach these rows. State and traces stay as they are.
    ForEachId(Conn(), QStringLiteral("UPDATE top_waybill SET top_company_code = :code WHERE top_waybill_id = :id"), ids,
              {{QStringLiteral(":code"), code}});
}

int TWaybillApi::Delete(const QList<qint64> &ids)
{
    // The result adds up the counts of the single deletes, so an id without a row adds 0: for 7,
    // 7, 9 with no row 9 it is 1.
    const QList<qint64> unique = UniqueIds(ids);
    int deleted = 0;
    if (unique.isEmpty())
        return 0;
    TDbTransaction::Run(Conn(), [&] {
        // Set back inside the body so that the sum covers one run of it.
        deleted = 0;
        TAqApi q(Conn());
        q.SetSql(QStringLiteral("DELETE FROM top_waybill WHERE top_waybill_id = :id"));
        for (const qint64 id : unique)
            deleted += q.ClearParams().Bind(":id", id).ExecSql();
    });
    return deleted;
}

TDataSet TWaybillApi::CompanyTemplates()
{
    // There is one row per template, so a courier with several templates appears several times, in
    // the order of the courier lists.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name,top_company_short_name,top_template_code,"
                            "top_template_name,top_exts FROM top_logistics_company ORDER BY top_company_precedence"))
        .Open();
    return q.Data();
}

QString TWaybillApi::UserTags()
{
    // The key holds no user id, so the tag list is common to all users of the database. Without a
    // row the result is an empty string.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_waybill' AND src_key = 'user_tags' "
                            "AND type_id = :type"))
        .Bind(":type", UserTagsType)
        .Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

void TWaybillApi::SaveUserTags(const QString &tags)
{
    // Updates first and inserts when no row was there, so the first save creates the row and later
    // ones replace its text. The transaction holds both steps together.
    TDbTransaction::Run(Conn(), [&] {
        TAqApi q(Conn());
        const int updated = q.SetSql(QStringLiteral("UPDATE top_attrs SET val = :val WHERE src_table = 'top_waybill' "
                                                    "AND src_key = 'user_tags' AND type_id = :type"))
                                .Bind(":val", tags)
                                .Bind(":type", UserTagsType)
                                .ExecSql();
        if (updated == 0)
            TAqApi(Conn())
                .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) "
                                       "VALUES ('top_waybill','user_tags',:type,:val)"))
                .Bind(":type", UserTagsType)
                .Bind(":val", tags)
                .ExecSql();
    });
}
