/*
 * Keeps the queue's rows and the users' connections through short SQL statements, each method with
 * a query object of its own. A queue row moves one way: Take inserts it in state 1, Finish ends
 * it, and Purge deletes it by age whatever its state. Take stamps its rows with the dialect's own
 * expression for the current time, while Finish and Purge work with times the caller passes.
 */
#include "data/queue/queue_api.h"

#include "data/query/aq_api.h"

#include <cmath>

namespace {

// A bound date-time as the dialect compares it with a date-time column.
QString Stamp(const TSqlDialect &dialect, const QString &placeholder)
{
    return dialect.IsPostgres() ? QStringLiteral("CAST(%1 AS timestamp)").arg(placeholder) : placeholder;
}

} // namespace

// The connection is held by reference and must outlive this object.
TQueueApi::TQueueApi(TDbConnection &connection) : FConnection(connection) {}

bool TQueueApi::Fits(const TQueueItem &item)
{
    // Lengths count UTF-16 units: a key of 64 passes, one of 65 doesn't. Take doesn't check this
    // itself, so call Fits before it.
    return !item.Key.isEmpty() && item.Key.size() <= MaxKeyLength && item.Params.size() <= MaxParamsLength;
}

void TQueueApi::RegisterSession(const QString &uid)
{
    const QString live = FConnection.Dialect().LiveProcessIdsSql();
    if (live.isEmpty())
        return;
    // One transaction, so a failed insert doesn't leave the user without the earlier row. Deleting
    // first keeps a repeated call from adding a second row for the same user and connection.
    TDbTransaction::Run(FConnection, [&] {
        TAqApi q(FConnection);
        q.SetSql(FConnection.Dialect().ProcessIdSql()).Open();
        const int own = q.Data().Field(0).AsInteger();
        q.SetSql(QStringLiteral("DELETE FROM top_session WHERE spid NOT IN (") + live
                 + QStringLiteral(") OR (spid = :spid AND uid = :uid)"))
            .Bind(":spid", own)
            .Bind(":uid", uid)
            .ExecSql();
        q.SetSql(QStringLiteral("INSERT INTO top_session (uid, spid) VALUES (:uid, :spid)"))
            .Bind(":uid", uid)
            .Bind(":spid", own)
            .ExecSql();
    });
}

std::vector<int> TQueueApi::SessionsOf(const QString &uid)
{
    TAqApi q(FConnection);
    q.SetSql(QStringLiteral("SELECT spid FROM top_session WHERE uid = :uid ORDER BY spid")).Bind(":uid", uid).Open();
    std::vector<int> ids;
    for (; !q.Eof(); q.Next())
        ids.push_back(q.FieldByName(QStringLiteral("spid")).AsInteger());
    return ids;
}

int TQueueApi::Purge(const TDateTime &now)
{
    // Values count days, so floor cuts to midnight: at noon of day 100, 168 hours back is 93.5 and
    // the limit is 93.0. A row pushed exactly at that midnight stays.
    const TDateTime before(std::floor(now.AddSeconds(-KeepHours * 3600.0).Value()));
    TAqApi q(FConnection);
    return q.SetSql(QStringLiteral("DELETE FROM top_queue WHERE push_time < ") + Stamp(FConnection.Dialect(), ":before"))
        .Bind(":before", before)
        .ExecSql();
}

std::vector<qint64> TQueueApi::Take(int typeId, const std::vector<TQueueItem> &items, const QString &pushBy, int popBy)
{
    std::vector<qint64> ids(items.size(), 0);
    if (items.empty())
        return ids;
    const QString now = FConnection.Dialect().Now();
    TDbTransaction::Run(FConnection, [&] {
        // Cleared inside the transaction, so that no id of an earlier attempt would remain if the
        // body ran again.
        std::fill(ids.begin(), ids.end(), 0);
        TAqApi q(FConnection);
        // The unique key of (queue_type, item_key) decides which client's row stands: a key that has a row
        // already inserts nothing and returns no id.
        q.SetSql(QStringLiteral("INSERT INTO top_queue (queue_type,item_key,item_params,push_time,push_by,pop_time,"
                                "pop_by,state,reason) VALUES (:type,:key,:params,")
                 + now + QStringLiteral(",:push_by,") + now
                 + QStringLiteral(",:pop_by,1,'') ON CONFLICT DO NOTHING RETURNING top_queue_id"));
        // ids[i] belongs to items[i]. A key repeated within the batch meets the row just inserted:
        // for new keys A, B, A the third answer is 0.
        for (size_t i = 0; i < items.size(); ++i) {
            q.Bind(":type", typeId)
                .Bind(":key", items[i].Key)
                .Bind(":params", items[i].Params)
                .Bind(":push_by", pushBy)
                .Bind(":pop_by", popBy)
                .Open();
            ids[i] = q.Eof() ? 0 : q.Data().Field(0).AsInt64();
            // The statement text is set once; each round closes its result before binding the next
            // item.
            q.Close();
        }
    });
    return ids;
}

void TQueueApi::Finish(int typeId, const QString &key, TQueueState state, const TDateTime &start,
                       const TDateTime &stop, const QString &reason)
{
    const TSqlDialect &dialect = FConnection.Dialect();
    TAqApi q(FConnection);
    // The row is found by type and key, not by id, and only in state 1, so a second Finish changes
    // nothing and the first outcome stands. The caller isn't told when no row matched.
    q.SetSql(QStringLiteral("UPDATE top_queue SET start_time = ") + Stamp(dialect, ":start")
             + QStringLiteral(", stop_time = ") + Stamp(dialect, ":stop")
             + QStringLiteral(", state = :state, reason = :reason WHERE queue_type = :type AND state = 1 AND item_key = :key"))
        .Bind(":start", start)
        .Bind(":stop", stop)
        .Bind(":state", int(state))
        .Bind(":reason", reason)
        .Bind(":type", typeId)
        .Bind(":key", key)
        .ExecSql();
}
