// sql_dialect.h — everything that differs between the two databases (SQLite for one PC, PostgreSQL for an
// office), so statements elsewhere ask here instead of testing the backend inline.
#pragma once

#include "data/connection/db_error.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class TDbDialect { Sqlite, Postgres };

enum class TDatePart { Second, Minute, Hour, Day };

class TSqlDialect {
public:
    explicit TSqlDialect(TDbDialect kind = TDbDialect::Sqlite) : FKind(kind) {}
    static const TSqlDialect &Of(TDbDialect kind);

    TDbDialect Kind() const { return FKind; }
    bool IsSqlite() const { return FKind == TDbDialect::Sqlite; }
    bool IsPostgres() const { return FKind == TDbDialect::Postgres; }
    // Qt driver name ("QSQLITE", "QPSQL").
    QString DriverName() const;

    // Local wall time of the database, to the second (GETDATE()).
    QString Now() const;
    // The database's clock as whole seconds since 1970-01-01 UTC (a BIGINT): one clock for every PC.
    QString EpochSeconds() const;
    // dateExpr moved by amountExpr units (DATEADD); amountExpr may be a placeholder.
    QString DateAdd(TDatePart part, const QString &amountExpr, const QString &dateExpr) const;
    // The start of the day after the day of dateExpr (DATEADD(day, 1, CONVERT(varchar, d, 112))).
    QString StartOfNextDay(const QString &dateExpr) const;
    // A text in the stored date-time form read as a date-time, to compare with date-time columns.
    QString TextAsDateTime(const QString &textExpr) const;
    // Whole seconds from fromExpr to toExpr (DATEDIFF(second, ...)).
    QString SecondsBetween(const QString &fromExpr, const QString &toExpr) const;
    // Row limit appended at the end of a SELECT (TOP n).
    QString Limit(int rows) const;
    // ISNULL(a, b).
    QString IsNull(const QString &expr, const QString &fallback) const;
    // A column definition of an integer key numbered by the database.
    QString IdentityColumn(const QString &name) const;
    // Insert-or-update on a unique key; values bind as ":" + column name.
    QString Upsert(const QString &table, const QStringList &keyColumns, const QStringList &valueColumns) const;
    // Text comparison without regard to case, as the system's database compares text.
    QString TextEquals(const QString &leftExpr, const QString &rightExpr) const;
    // LIKE without regard to case with "\" as the escape character; pair with LikeContains/LikePrefix.
    QString TextLike(const QString &expr, const QString &patternExpr) const;
    // TextLike over any of several texts (a keyword searched in many columns). PostgreSQL tests them as one
    // text, the columns joined by a character no keyword holds, which it does several times faster than one
    // ILIKE a column; for a keyword without letters that have a case (digits, Chinese) it skips the case
    // folding, which is half of that work.
    QString TextLikeAny(const QStringList &exprs, const QString &patternExpr, const QString &keyword) const;
    // Whether the text holds a letter whose case a case-blind comparison folds.
    static bool HasLetterCase(const QString &text);
    // A text column read as an integer for sorting and comparing (0 when it holds no integer).
    QString IntegerOf(const QString &expr) const;
    static QString EscapeLike(const QString &text);
    static QString LikeContains(const QString &text) { return u'%' + EscapeLike(text) + u'%'; }
    static QString LikePrefix(const QString &text) { return EscapeLike(text) + u'%'; }
    // Numbers handed out once across connections (group numbers, TNumberSource): PostgreSQL draws them
    // from sequences; SQLite has none and keeps a counter row instead.
    bool HasSequences() const { return IsPostgres(); }
    // count numbers of the sequence in one statement (parameter :count); empty where there are no sequences.
    QString NextNumbersSql(const QString &sequence) const;
    QString CreateSequenceSql(const QString &sequence) const;
    // One row when the sequence exists; it takes no lock, unlike CreateSequenceSql.
    QString SequenceExistsSql(const QString &sequence) const;
    // Moves the sequence forward (never back) past the greatest value in the table.
    QString SequenceCatchUpSql(const QString &sequence, const QString &table, const QString &column) const;
    // The greater of two values (GREATEST; SQLite's two-argument MAX).
    QString Greatest(const QString &a, const QString &b) const;
    // Makes the server's autovacuum visit the table after every few thousand inserted rows however many it
    // holds (its default waits for a fifth of the table), so that index-only scans of a table that took a
    // large download read their index alone within the minute; empty on SQLite, which keeps no such map.
    QString VacuumAfterInsertsSql(const QString &table) const;
    // A lock on the text bound as ":lock_key" held to the end of the transaction; empty on SQLite, whose
    // write transaction already serialises writers.
    QString TransactionLockSql() const;
    // For a transaction of work the program can derive again (a courier pass): its commit returns before
    // the server has flushed it to disk, as every SQLite commit here does (WAL, synchronous=NORMAL); a crash
    // of the server may lose the last such commits, never leave one half done. Empty on SQLite.
    QString LazyCommitSql() const;
    // A statement answering the server process id of the connection (0 where there is none).
    QString ProcessIdSql() const;
    // A query of the server process ids that exist now; empty where the database has no server processes.
    QString LiveProcessIdsSql() const;
    // Column types for what the system stores: date-times, money with four decimals, 64-bit ids.
    QString DateTimeType() const { return IsSqlite() ? QStringLiteral("TEXT") : QStringLiteral("timestamp(0)"); }
    QString MoneyType() const { return QStringLiteral("NUMERIC(19,4)"); }
    QString BigIntType() const { return QStringLiteral("BIGINT"); }
    // Table or column name as a delimited identifier.
    static QString QuoteIdentifier(const QString &name);
    // Whether the table exists (one bound parameter ":name").
    QString TableExistsSql() const;

    // Values at the edge: date-times are stored as "yyyy-MM-dd HH:mm:ss" (text in SQLite, timestamp in
    // PostgreSQL); the system's zero dates ('', '1899-12-30', '1900-01-01') read back as "not set".
    static QVariant DateTimeToDb(const TDateTime &value);
    static TDateTime DateTimeFromDb(const QVariant &value);
    static QVariant CurrencyToDb(const Currency &value);
    static Currency CurrencyFromDb(const QVariant &value);
    // The texts of DateTimeToDb and CurrencyToDb written into a buffer, for the bulk paths that bind them
    // without a QString. The length written; 0 for a date-time that is not set or needs the general form.
    static constexpr int DateTimeChars = 19;
    static constexpr int CurrencyChars = 24;
    static int DateTimeToChars(const TDateTime &value, char *out);
    static int CurrencyToChars(const Currency &value, char *out);

    // What kind of failure an error of this database is.
    TDbErrorKind Classify(const QSqlError &error) const;
    // Whether a text holds a statement after its first one (quotes, comments and PostgreSQL's dollar quotes
    // skipped). A text runs as one statement on both databases; a second one is refused, never dropped.
    static bool HoldsSeveralStatements(const QString &sql);
    static QString SeveralStatementsMessage(const QString &sql);
    // The message tests of the system's own retry rule: "dead lock" or "死锁", case-sensitive.
    static bool MessageIsDeadlock(const QString &message);

private:
    TDbDialect FKind;
};
