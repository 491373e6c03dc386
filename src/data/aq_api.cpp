/*
 * Runs one SQL statement at a time on a borrowed connection and keeps its rows in memory. SetSql
 * and Bind only store text and values; ExecSql and Open both go through RunWithRetry, which
 * repeats RunOnce after a deadlock. The prepared query is kept between runs and reused while the
 * text and the connection's generation stay the same.
 */
#include "data/aq_api.h"

#include "data/client_dm.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QSqlError>

TAqApi::TAqApi() : FConnection(&TfrmClientDm::Instance().MainConnection())
{
}

TAqApi::TAqApi(TDbConnection &connection) : FConnection(&connection)
{
}

// The old query belongs to the previous connection, so it is discarded, and the reset generation
// makes the next run prepare again. Text and bound values are kept.
void TAqApi::SetConnection(TDbConnection &connection)
{
    Close();
    FConnection = &connection;
    FQuery = QSqlQuery();
    FPreparedGeneration = -1;
}

// Setting the same text again changes nothing, so bound values and loaded rows stay; a different
// text drops both.
TAqApi &TAqApi::SetSql(const QString &sql)
{
    if (sql != FSql) {
        Close();
        FSql = sql;
        FParams.clear();
    }
    return *this;
}

// A name already bound gets the new value in place, so a statement can be run repeatedly with
// changing values.
TAqApi &TAqApi::Bind(const QString &name, const QVariant &value)
{
    for (auto &p : FParams) {
        if (p.first == name) {
            p.second = value;
            return *this;
        }
    }
    FParams.append({name, value});
    return *this;
}

TAqApi &TAqApi::Bind(const TDbParams &params)
{
    for (const auto &p : params)
        Bind(p.first, p.second);
    return *this;
}

TAqApi &TAqApi::ClearParams()
{
    FParams.clear();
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

void TAqApi::Close()
{
    FData.Clear();
    if (FQuery.isActive())
        FQuery.finish();
}

void TAqApi::RunOnce(bool withResult)
{
    TDbConnection &connection = *FConnection;
    if (FParams.isEmpty() && connection.Dialect().IsPostgres()) {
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
        // The generation is already stored at this point, so an old text left here would make a
        // failed prepare look reusable on the next run.
        FPreparedSql.clear();
        FPreparedGeneration = connection.Generation();
        if (!FQuery.prepare(FSql))
            throw connection.ErrorFrom(FQuery.lastError(), FSql);
        FPreparedSql = FSql;
    }
    for (const auto &p : FParams)
        FQuery.bindValue(p.first, p.second);
    if (!FQuery.exec()) {
        // The error is read before finish() releases the statement.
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

// With FMaxRuns at 3, deadlocks in runs 0 and 1 are retried after a pause, and one in run 2 is
// rethrown because 2 + 1 reaches the limit. Errors other than deadlocks are rethrown at once.
void TAqApi::RunWithRetry(bool withResult)
{
    TClock &clock = TClock::Current();
    for (int run = 0;; ++run) {
        if (run > 0)
            clock.Sleep(RetryWaitMs);
        // Taken after the pause, so the logged time covers this run alone.
        const qint64 start = clock.Ticks();
        try {
            RunOnce(withResult);
        } catch (const EDatabaseError &e) {
            TDbConnection::LogStatementFailed(e.Message(), clock.Ticks() - start, FSql);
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
