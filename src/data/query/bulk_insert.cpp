/*
 * Loads many rows into one table along one of two paths, chosen once from the connection's
 * dialect: a COPY text stream on PostgreSQL, or gathered values bound into multi-row INSERT
 * statements on SQLite. Each value given is counted by NextColumn and then appended to FBuffer or
 * FGathered; EndRow closes the row and writes out once enough has piled up. Finish has to follow
 * the last row: it writes the remainder and, for COPY, reads the server's verdict. Destroyed
 * without Finish, a COPY is aborted and rows still gathered for SQLite are dropped.
 */
#include "data/query/bulk_insert.h"

#include "data/connection/sqlite_statement.h"

#include <QSqlError>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>

namespace {
// Size of COPY text that triggers a send. It is tested at row ends, so a send can exceed it by
// part of a row.
constexpr int FlushBytes = 256 * 1024;
// Rows per SQLite statement: each run of a statement opens a cursor on the table and on each of its
// indexes and updates the identity counter, once for all its rows.
constexpr int MaxRowsPerStatement = 32;

// Escapes what COPY's text format would read as structure: a tab ends a column, a newline ends a
// row, a backslash starts an escape. Going byte by byte works on UTF-8 because its multi-byte
// characters contain no ASCII bytes.
void AppendCopyText(QByteArray &out, const char *data, qsizetype size)
{
    for (const char *c = data, *end = data + size; c < end; ++c) {
        switch (*c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *c;
        }
    }
}

void AppendCopyValue(QByteArray &out, const QVariant &value)
{
    // Null is the bare marker \N. A text that really reads \N gets its backslash doubled by
    // AppendCopyText, so the two stay distinct.
    if (value.isNull()) {
        out += "\\N";
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // Digits are accepted by boolean and by integer columns alike.
        out += value.toBool() ? '1' : '0';
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out += QByteArray::number(value.toLongLong());
        return;
    default:
        break;
    }
    const QByteArray text = value.toString().toUtf8();
    AppendCopyText(out, text.constData(), text.size());
}

}  // namespace

// Values holds the cells of all waiting rows in one flat run, and Bytes is the store shared by
// their texts. Its address is taken only at binding, since it can move while rows are added.
struct TBulkInsert::TGathered {
    std::vector<TSqliteStatement::TValue> Values;
    QByteArray Bytes;
};

namespace {
// The buffers of finished bulk inserts, for the next ones of the thread: a download fills them page
// after page, and buffers made anew each time cost more than filling them.
thread_local std::vector<std::unique_ptr<TBulkInsert::TGathered>> GSpareBuffers;
constexpr size_t MaxSpareBuffers = 4;

QString PgError(PGconn *pg)
{
    return QString::fromUtf8(PQerrorMessage(pg)).trimmed();
}
}  // namespace

TBulkInsert::TBulkInsert(TDbConnection &connection, const QString &table, const QStringList &columns, TUndo undo)
    : FConnection(connection), FTable(table), FColumns(columns), FUndo(undo)
{
    Begin();
}

TBulkInsert::~TBulkInsert()
{
    // A connection left in the copy state would refuse its next command.
    if (FCopying && !FFinished)
        AbortCopy();
    if (FGathered && GSpareBuffers.size() < MaxSpareBuffers) {
        // Both are emptied but keep their memory, which is what makes a spare worth having.
        FGathered->Values.clear();
        FGathered->Bytes.resize(0);
        GSpareBuffers.push_back(std::move(FGathered));
    }
}

void TBulkInsert::Begin()
{
    if (FConnection.Dialect().IsSqlite()) {
        sqlite3 *db = FConnection.SqliteHandle();
        if (!db)
            throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
        const int parameters = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        // A statement needs one parameter per cell. With a limit of 999, 50 columns give 19 rows,
        // while 10 columns would give 99 and are held to 32.
        FRowsPerStatement = std::clamp(parameters / int(std::max<qsizetype>(FColumns.size(), 1)), 1, MaxRowsPerStatement);
        // Everything that shapes the INSERT text is in the key; RowsStatement adds the row count.
        // Leaving one out would let different statements share an entry.
        FStatementKey = QStringLiteral("bulk|%1|%2|%3|").arg(FTable, FColumns.join(u',')).arg(int(FUndo));
        if (!GSpareBuffers.empty()) {
            FGathered = std::move(GSpareBuffers.back());
            GSpareBuffers.pop_back();
        } else {
            FGathered = std::make_unique<TGathered>();
        }
        FGathered->Values.reserve(size_t(FRowsPerStatement) * size_t(FColumns.size()));
        return;
    }
    auto *pg = static_cast<PGconn *>(FConnection.PostgresHandle());
    if (!pg)
        throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
    QStringList quoted;
    for (const QString &c : FColumns)
        quoted << TSqlDialect::QuoteIdentifier(c);
    const QByteArray sql =
        QStringLiteral("COPY %1 (%2) FROM STDIN").arg(TSqlDialect::QuoteIdentifier(FTable), quoted.join(u',')).toUtf8();
    PGresult *res = PQexec(pg, sql.constData());
    const bool ok = PQresultStatus(res) == PGRES_COPY_IN;
    // Read before PQclear, which frees the field along with the result.
    const QString state = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    PQclear(res);
    if (!ok)
        throw EDatabaseError(PgError(pg), PQstatus(pg) == CONNECTION_BAD ? TDbErrorKind::ConnectionLost : TDbErrorKind::Other, state);
    // Set only once the server accepts data; from here on it selects the COPY branch in the value
    // methods, EndRow and Finish.
    FCopying = true;
    // The extra room lets the row that crosses the threshold fit without a reallocation, unless it
    // is unusually long.
    FBuffer.reserve(FlushBytes + 4096);
}

void TBulkInsert::AddRow(const QVariantList &values)
{
    Q_ASSERT(values.size() == FColumns.size());
    for (const QVariant &value : values)
        Value(value);
    EndRow();
}

void TBulkInsert::NextColumn()
{
    Q_ASSERT(!FFinished);
    Q_ASSERT(FColumn < FColumns.size());
    // The tab goes before every column but the first, so a row never ends in a stray separator.
    if (FCopying && FColumn > 0)
        FBuffer += '\t';
    ++FColumn;
}

TBulkInsert &TBulkInsert::Null()
{
    NextColumn();
    if (FCopying)
        FBuffer += "\\N";
    else
        FGathered->Values.emplace_back();
    return *this;
}

TBulkInsert &TBulkInsert::Int(qint64 value)
{
    NextColumn();
    if (FCopying) {
        FBuffer += QByteArray::number(value);
    } else {
        TSqliteStatement::TValue v;
        v.Kind = TSqliteStatement::TValue::vkInt;
        v.Int = value;
        FGathered->Values.push_back(v);
    }
    return *this;
}

TBulkInsert &TBulkInsert::Text(QStringView value)
{
    NextColumn();
    if (!FCopying) {
        // An empty text adds nothing after the separator in the COPY branch, which COPY reads as
        // an empty string, not as null.
        FGathered->Values.push_back(TSqliteStatement::TextOf(value, FGathered->Bytes));
    } else if (!value.isEmpty()) {
        const QByteArray text = value.toUtf8();
        AppendCopyText(FBuffer, text.constData(), text.size());
    }
    return *this;
}

void TBulkInsert::CopyText(const char *data, qsizetype size)
{
    NextColumn();
    if (FCopying)
        AppendCopyText(FBuffer, data, size);
    else
        FGathered->Values.push_back(TSqliteStatement::Utf8Of(data, int(size), FGathered->Bytes));
}

TBulkInsert &TBulkInsert::Money(const Currency &value)
{
    char text[TSqlDialect::CurrencyChars];
    CopyText(text, TSqlDialect::CurrencyToChars(value, text));
    return *this;
}

TBulkInsert &TBulkInsert::Time(const TDateTime &value)
{
    char text[TSqlDialect::DateTimeChars];
    const int length = TSqlDialect::DateTimeToChars(value, text);
    // Just one of the two calls may run, as each counts a column through NextColumn.
    if (length > 0)
        CopyText(text, length);
    else
        Value(TSqlDialect::DateTimeToDb(value));  // not set, or a date the general form writes
    return *this;
}

TBulkInsert &TBulkInsert::Value(const QVariant &value)
{
    NextColumn();
    if (FCopying)
        AppendCopyValue(FBuffer, value);
    else
        FGathered->Values.push_back(TSqliteStatement::ValueOf(value, FGathered->Bytes));
    return *this;
}

void TBulkInsert::EndRow()
{
    Q_ASSERT(FColumn == FColumns.size());
    Q_ASSERT(!FFinished);
    FColumn = 0;
    ++FRows;
    if (!FCopying) {
        // Compares cells, not rows: 32 rows of 10 columns are written at 320 values.
        if (FGathered->Values.size() >= size_t(FRowsPerStatement) * size_t(FColumns.size()))
            WriteGathered(FRowsPerStatement);
        return;
    }
    FBuffer += '\n';
    if (FBuffer.size() >= FlushBytes)
        SendBuffer();
}

TSqliteStatement &TBulkInsert::RowsStatement(int rows)
{
    // Kept prepared by the connection: a download inserts into the same tables page after page.
    return FConnection.KeptStatement(FStatementKey + QString::number(rows), [this, rows] {
        QStringList quoted;
        for (const QString &c : FColumns)
            quoted << TSqlDialect::QuoteIdentifier(c);
        const QString row = u'(' + QStringLiteral("?,").repeated(FColumns.size() - 1) + QStringLiteral("?)");
        QStringList values;
        for (int i = 0; i < rows; ++i)
            values << row;
        // Two rows of three columns end in VALUES (?,?,?),(?,?,?), matching the flat order in
        // which WriteGathered binds.
        return QStringLiteral("INSERT %1INTO %2 (%3) VALUES %4")
            .arg(FUndo == tuCaller ? QStringLiteral("OR FAIL ") : QString(), TSqlDialect::QuoteIdentifier(FTable),
                 quoted.join(u','), values.join(u','));
    });
}

void TBulkInsert::WriteGathered(int rows)
{
    // Runs on an exception too, so rows of a failed statement are not written again by a later
    // call.
    struct TClear {
        TGathered &gathered;
        ~TClear()
        {
            gathered.Values.clear();
            gathered.Bytes.resize(0);
        }
    } clear{*FGathered};
    const size_t columns = size_t(FColumns.size());
    int done = 0;
    // Statements of fewer rows for the rest (halving: a handful of statements kept per table).
    for (int n = FRowsPerStatement; n > 0 && done < rows; n /= 2) {
        // With 19 rows per statement the sizes tried are 19, 9, 4, 2 and 1; a rest of 12 rows goes
        // out as 9, 2 and 1.
        while (rows - done >= n) {
            TSqliteStatement &statement = RowsStatement(n);
            const TSqliteStatement::TValue *values = FGathered->Values.data() + size_t(done) * columns;
            for (size_t i = 0; i < size_t(n) * columns; ++i)
                statement.BindValue(int(i) + 1, values[i], FGathered->Bytes.constData());
            statement.Execute();
            done += n;
        }
    }
}

void TBulkInsert::SendBuffer()
{
    if (FBuffer.isEmpty())
        return;
    auto *pg = static_cast<PGconn *>(FConnection.PostgresHandle());
    if (PQputCopyData(pg, FBuffer.constData(), int(FBuffer.size())) != 1) {
        // Taken before the abort, whose own libpq calls can replace the connection's message.
        const QString message = PgError(pg);
        AbortCopy();
        throw EDatabaseError(message, TDbErrorKind::ConnectionLost);
    }
    FBuffer.clear();
}

void TBulkInsert::AbortCopy()
{
    FFinished = true;
    auto *pg = static_cast<PGconn *>(FConnection.PostgresHandle());
    if (!pg)
        return;
    // A non-null message makes the server fail the COPY, so none of its rows are kept. The results
    // must then be read until null before the connection takes another command.
    PQputCopyEnd(pg, "aborted");
    while (PGresult *res = PQgetResult(pg))
        PQclear(res);
}

int TBulkInsert::Finish()
{
    if (FFinished)
        return FRows;
    // Set before writing, so a repeated call sends nothing more and the destructor does not abort
    // a COPY that is already being ended.
    FFinished = true;
    if (!FCopying) {
        WriteGathered(int(FGathered->Values.size() / size_t(std::max<qsizetype>(FColumns.size(), 1))));
        return FRows;
    }
    SendBuffer();
    auto *pg = static_cast<PGconn *>(FConnection.PostgresHandle());
    if (PQputCopyEnd(pg, nullptr) != 1)
        throw EDatabaseError(PgError(pg), TDbErrorKind::ConnectionLost);
    QString error, state;
    // Constraint and format errors may surface only here. The first one is kept, but the loop runs
    // on to free the connection for its next command.
    while (PGresult *res = PQgetResult(pg)) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && error.isEmpty()) {
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
            state = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
        }
        PQclear(res);
    }
    if (!error.isEmpty()) {
        // These are PostgreSQL's codes for a detected deadlock and a serialization failure, both
        // of which may succeed when the transaction is run again.
        const TDbErrorKind kind = state == u"40P01" || state == u"40001" ? TDbErrorKind::Deadlock : TDbErrorKind::Other;
        throw EDatabaseError(error, kind, state);
    }
    return FRows;
}
