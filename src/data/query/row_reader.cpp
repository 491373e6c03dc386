/*
 * Runs one statement directly on the driver beneath the connection, SQLite's or libpq's, and hands
 * each row to a callback as views of the text. Read picks the reader by dialect, measures the time
 * and logs how the run ended; an EDatabaseError is logged and thrown on. One vector of cells is
 * refilled for every row, so a callback that keeps a value must copy its text. With PostgreSQL the
 * whole result is in memory before the first callback.
 */
#include "data/query/row_reader.h"

#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/connection/sqlite_statement.h"
#include "runtime/clock.h"

#include <QSqlError>

#include <libpq-fe.h>

#include <charconv>

qint64 TRowReader::TCell::Number(qint64 orNull) const
{
    // from_chars leaves value untouched when it finds no digits or the number overflows qint64, so
    // both answer orNull. It stops at the first character that doesn't fit: "12.50" gives 12.
    qint64 value = orNull;
    if (!Null)
        std::from_chars(Text.data(), Text.data() + Text.size(), value);
    return value;
}

namespace {

int ReadSqlite(TDbConnection &c, const QString &sql, const std::function<void(const std::vector<TRowReader::TCell> &)> &onRow)
{
    sqlite3 *db = c.SqliteHandle();
    if (!db)
        throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
    TSqliteStatement statement(c, db, sql);
    std::vector<TRowReader::TCell> cells(size_t(statement.ColumnCount()));
    int rows = 0;
    statement.Execute([&](TSqliteStatement &s) {
        for (size_t i = 0; i < cells.size(); ++i) {
            int size = 0;
            const char *text = s.ColumnUtf8(int(i), size);
            cells[i] = {text ? std::string_view(text, size_t(size)) : std::string_view(), text == nullptr};
        }
        onRow(cells);
        ++rows;
    });
    return rows;
}

int ReadPostgres(TDbConnection &c, const QString &sql, const std::function<void(const std::vector<TRowReader::TCell> &)> &onRow)
{
    auto *pg = static_cast<PGconn *>(c.PostgresHandle());
    if (!pg)
        throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
    // PQexec would run every statement of the text; refused as the query layer and SQLite refuse it.
    if (TSqlDialect::HoldsSeveralStatements(sql))
        throw EDatabaseError(TSqlDialect::SeveralStatementsMessage(sql));
    PGresult *result = PQexec(pg, sql.toUtf8().constData());
    // Frees the result on every way out, including an exception thrown by onRow. The cells point
    // into this memory, which is why they end with it.
    struct TClear {
        PGresult *r;
        ~TClear() { PQclear(r); }
    } clear{result};
    // A statement that returns no rows, such as a plain UPDATE, has another status and is raised
    // as a failure here.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        const QString state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        throw c.ErrorFrom(QSqlError(QString(), message, PQstatus(pg) == CONNECTION_BAD ? QSqlError::ConnectionError : QSqlError::StatementError,
                                    state),
                          sql);
    }
    const int rows = PQntuples(result);
    std::vector<TRowReader::TCell> cells(size_t(PQnfields(result)));
    for (int r = 0; r < rows; ++r) {
        for (size_t i = 0; i < cells.size(); ++i) {
            const bool null = PQgetisnull(result, r, int(i)) == 1;
            // PQgetvalue gives an empty string for NULL too, so only PQgetisnull tells the two
            // apart.
            cells[i] = {null ? std::string_view() : std::string_view(PQgetvalue(result, r, int(i)), size_t(PQgetlength(result, r, int(i)))), null};
        }
        onRow(cells);
    }
    return rows;
}

} // namespace

int TRowReader::Read(TDbConnection &connection, const QString &sql, const std::function<void(const std::vector<TCell> &)> &onRow)
{
    TClock &clock = TClock::Current();
    const qint64 start = clock.Ticks();
    int rows = 0;
    // The time logged includes the callback's own work. Exceptions of other types from onRow pass
    // through without a log entry.
    try {
        rows = connection.Dialect().IsSqlite() ? ReadSqlite(connection, sql, onRow) : ReadPostgres(connection, sql, onRow);
    } catch (const EDatabaseError &e) {
        connection.LogStatementFailed(e, clock.Ticks() - start, sql);
        throw;
    }
    TDbConnection::LogStatementDone(sql, clock.Ticks() - start, rows);
    return rows;
}
