/*
 * Runs one SQL statement with named values on a connection and holds the rows or the affected
 * count. SetSql and Bind only record text and values; ExecSql and Open go through RunWithRetry to
 * RunOnce, which prepares when needed, or to RunOnceSqlite on SQLite. A prepared statement is
 * reused while both its text and the connection's generation are unchanged, so a reconnect forces
 * a new one. SQLite statements are borrowed from the connection's idle ones and handed back when
 * the text or connection changes or the object is destroyed.
 */
#include "data/query/aq_api.h"

#include "data/client_dm.h"
#include "data/connection/sqlite_statement.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QHash>
#include <QSqlError>

TAqApi::TAqApi() : FConnection(&TfrmClientDm::Instance().MainConnection())
{
}

TAqApi::TAqApi(TDbConnection &connection) : FConnection(&connection)
{
}

TAqApi::~TAqApi()
{
    GiveBackSqlite();
}

void TAqApi::GiveBackSqlite()
{
    // A statement of a closed connection was finalized with it (and the connection may be gone).
    if (FSqlite && FSqlite->Valid() && FPreparedGeneration == FConnection->Generation())
        FConnection->GiveBackStatement(FPreparedSql, std::move(FSqlite));
    FSqlite.reset();
}

void TAqApi::SetConnection(TDbConnection &connection)
{
    Close();
    // Must come before the pointer changes, so that the statement returns to the connection that
    // compiled it.
    GiveBackSqlite();
    FConnection = &connection;
    FQuery = QSqlQuery();
    // Two connections can share a generation number, so the old one is forgotten; otherwise the
    // unchanged text could pass for already prepared on the new connection.
    FPreparedGeneration = -1;
}

TAqApi &TAqApi::SetSql(const QString &sql)
{
    // Setting the same text again keeps the values and the open rows. The prepared statement is
    // left alone even for a new text and is replaced at the next run.
    if (sql != FSql) {
        Close();
        FSql = sql;
        FParams.clear();
        FBindCursor = 0;
    }
    return *this;
}

// The search starts at the cursor and wraps around once. With :a, :b and :c bound in that order on
// every run, each is found at the first look: after :c the cursor is 3, which wraps to 0 for the
// next :a. A known name gets its value replaced, a new one is appended.
TAqApi &TAqApi::Bind(QAnyStringView name, const QVariant &value)
{
    const qsizetype count = FParams.size();
    for (qsizetype k = 0; k < count; ++k) {
        qsizetype i = FBindCursor + k;
        if (i >= count)
            i -= count;
        TParam &p = FParams[i];
        if (QAnyStringView::equal(p.Name, name)) {
            p.Value = value;
            FBindCursor = i + 1;
            return *this;
        }
    }
    FParams.append({name.toString(), value, -1});
    FBindCursor = FParams.size();
    return *this;
}

TAqApi &TAqApi::Bind(const TDbParams &params)
{
    if (params.size() < 32) {
        for (const auto &p : params)
            Bind(p.first, p.second);
        return *this;
    }
    // A multi-row statement binds thousands of values: look names up in a hash, not one by one.
    QHash<QString, qsizetype> index;
    index.reserve(FParams.size() + params.size());
    for (qsizetype i = 0; i < FParams.size(); ++i)
        index.insert(FParams[i].Name, i);
    for (const auto &p : params) {
        const auto it = index.constFind(p.first);
        if (it != index.cend()) {
            FParams[*it].Value = p.second;
        } else {
            index.insert(p.first, FParams.size());
            FParams.append({p.first, p.second, -1});
        }
    }
    return *this;
}

TAqApi &TAqApi::ClearParams()
{
    FParams.clear();
    FBindCursor = 0;
    return *this;
}

int TAqApi::ExecSql()
{
    RunWithRetry(false);
    return FRowsAffected;
}

void TAqApi::Open()
{
    RunWithRetry(true);
}

// Drops the rows but keeps the text, the values and the prepared statement, so the next run can
// use them again.
void TAqApi::Close()
{
    FData.Clear();
    if (FQuery.isActive())
        FQuery.finish();
}

void TAqApi::RunOnce(bool withResult)
{
    TDbConnection &connection = *FConnection;
    if (connection.Dialect().IsSqlite()) {
        RunOnceSqlite(withResult);
        return;
    }
    // PostgreSQL runs every statement of an unprepared text and refuses a prepared one with several: refused
    // here the same way on both paths, as SQLite's statement refuses it.
    if (FCheckedSql != FSql) {
        if (TSqlDialect::HoldsSeveralStatements(FSql))
            throw EDatabaseError(TSqlDialect::SeveralStatementsMessage(FSql));
        // Remembered only after the check passed, so a refused text is checked and refused again
        // at the next run.
        FCheckedSql = FSql;
    }
    if (FParams.isEmpty()) {
        // PostgreSQL prepares no utility statement (CREATE, ALTER, VACUUM...); without values there is
        // nothing to bind anyway.
        QSqlQuery direct(connection.Database());
        direct.setForwardOnly(true);
        if (!direct.exec(FSql))
            throw connection.ErrorFrom(direct.lastError(), FSql);
        if (withResult) {
            FData.LoadFrom(direct);
            FRowsAffected = FData.RecordCount();
        } else {
            FRowsAffected = direct.numRowsAffected();
        }
        return;
    }
    if (FPreparedGeneration != connection.Generation() || FPreparedSql != FSql) {
        FQuery = QSqlQuery(connection.Database());
        FQuery.setForwardOnly(true);
        // Cleared before preparing: the generation is already current, so after a failed prepare
        // the old text, if set again, would otherwise match a query that no longer holds it.
        FPreparedSql.clear();
        FPreparedGeneration = connection.Generation();
        if (!FQuery.prepare(FSql))
            throw connection.ErrorFrom(FQuery.lastError(), FSql);
        FPreparedSql = FSql;
    }
    for (const auto &p : FParams)
        FQuery.bindValue(p.Name, p.Value);
    if (!FQuery.exec()) {
        // Built before finish, which resets the query's last error.
        const EDatabaseError error = connection.ErrorFrom(FQuery.lastError(), FSql);
        FQuery.finish();
        throw error;
    }
    if (withResult) {
        FData.LoadFrom(FQuery);
        FRowsAffected = FData.RecordCount();
    } else {
        FRowsAffected = FQuery.numRowsAffected();
    }
    FQuery.finish();
}

void TAqApi::RunOnceSqlite(bool withResult)
{
    TDbConnection &connection = *FConnection;
    if (!FSqlite || !FSqlite->Valid() || FPreparedGeneration != connection.Generation() || FPreparedSql != FSql) {
        // Needs FPreparedSql as the key to hand the statement back under, so it runs before the
        // text is cleared.
        GiveBackSqlite();
        FPreparedSql.clear();
        sqlite3 *db = connection.SqliteHandle();
        if (!db)
            throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
        FSqlite = connection.TakeIdleStatement(FSql);
        if (!FSqlite)
            FSqlite = std::make_unique<TSqliteStatement>(connection, db, FSql);
        FSqliteColumns = FSqlite->ColumnNames();
        FSqliteRecompiles = FSqlite->Recompiles();
        FPreparedGeneration = connection.Generation();
        FPreparedSql = FSql;
        // Positions belong to one compiled statement, so they are looked up again for the new one.
        for (auto &p : FParams)
            p.Index = -1;
    }
    for (auto &p : FParams) {
        if (p.Index < 0)
            p.Index = FSqlite->ParameterIndex(p.Name);
        FSqlite->Bind(p.Index, p.Value);
    }
    if (withResult) {
        // SQLite compiles a statement again by itself when the schema changed since (a column added by an
        // upgrade): the columns are read again then, before the first row is kept.
        const auto columnsNow = [this] {
            if (FSqlite->Recompiles() == FSqliteRecompiles)
                return;
            FSqliteColumns = FSqlite->ColumnNames();
            FSqliteRecompiles = FSqlite->Recompiles();
            FData.Begin(FSqliteColumns);
        };
        FData.Begin(FSqliteColumns);
        FSqlite->Execute([this, &columnsNow](TSqliteStatement &s) {
            if (FData.RecordCount() == 0)
                columnsNow();
            // Counted after columnsNow, which may have replaced the column list.
            const int columns = int(FSqliteColumns.size());
            QList<QVariant> row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row << s.Column(i);
            FData.AppendRow(std::move(row));
        });
        // Covers a result without rows, where the callback did not run.
        columnsNow();
        FRowsAffected = FData.RecordCount();
    } else {
        FRowsAffected = FSqlite->Execute();
    }
}

// With the default of 3 runs there are at most two waits of 1000 ms, before the second and the
// third run. Errors other than a deadlock are raised at once, and with FMaxRuns at 1 so is a
// deadlock. Inside a transaction a deadlock is still retried unless the dialect is PostgreSQL.
void TAqApi::RunWithRetry(bool withResult)
{
    TClock &clock = TClock::Current();
    for (int run = 0;; ++run) {
        if (run > 0)
            clock.Sleep(RetryWaitMs);
        // Taken after the wait, so the logged time covers this run alone.
        const qint64 start = clock.Ticks();
        try {
            RunOnce(withResult);
        } catch (const EDatabaseError &e) {
            FConnection->LogStatementFailed(e, clock.Ticks() - start, FSql);
            if (withResult)
                Close();  // the next run starts from a closed data set
            // On PostgreSQL a failed statement ends the transaction around it: running it again is
            // pointless there, the caller has to repeat the whole transaction.
            const bool transactionLost = FConnection->InTransaction() && Dialect().IsPostgres();
            if (!e.IsDeadlock() || transactionLost || run + 1 >= FMaxRuns)
                throw;
            continue;
        }
        const qint64 elapsed = clock.Ticks() - start;
        if (elapsed > SlowStatementMs)
            TLog::DebugChannel(QString(), QStringLiteral("SQL 执行过慢，用时 %1ms,脚本:%2").arg(elapsed).arg(FSql));
        TDbConnection::LogStatementDone(FSql, elapsed, FRowsAffected);
        return;
    }
}

// For column "id", numbers 7 and 9 and prefix "g" the text is "id IN (:g0,:g1)", with 7 and 9
// appended to params. The column goes into the text as given. Lists used in one statement need
// prefixes whose names cannot meet, since binding a name twice keeps the last value: "g1" yields
// :g10, which is also the eleventh name of "g". PostgreSQL has no empty IN list, so numbers must
// not be empty there.
QString SqlNumberList(const QString &column, const QList<qint64> &numbers, TDbParams &params, const QString &prefix)
{
    QString sql = column + QStringLiteral(" IN (");
    for (int i = 0; i < numbers.size(); ++i) {
        const QString name = u':' + prefix + QString::number(i);
        sql += (i == 0 ? name : u',' + name);
        params.append({name, numbers[i]});
    }
    return sql + u')';
}
