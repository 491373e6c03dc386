// db_connection.h — one database connection (QtSql) for one thread: opening from the connection settings
// with the per-dialect options, transactions with an isolation level, errors turned into EDatabaseError.
#pragma once

#include "data/schema/sql_api.h"
#include "data/connection/sql_dialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

struct sqlite3;
class TSqliteStatement;
class TSqliteCheckpointer;

// The isolation levels of the system's requests; Unspecified means no explicit transaction.
enum class TIsolationLevel {
    ilUnspecified = 0,
    ilChaos,
    ilReadUncommitted,
    ilBrowse,
    ilCursorStability,
    ilReadCommitted,
    ilRepeatableRead,
    ilSerializable,
    ilIsolated,
};

class TDbConnection {
public:
    TDbConnection();
    ~TDbConnection();
    TDbConnection(const TDbConnection &) = delete;
    TDbConnection &operator=(const TDbConnection &) = delete;

    // Opens (or reopens) for the settings; raises EDatabaseError with the password never in the text.
    void Open(const TDbConnectionSettings &settings);
    void Close();
    bool IsOpen() const;
    // True when the server side went away (PostgreSQL) or the connection is not open.
    bool IsBroken() const;

    const TDbConnectionSettings &Settings() const { return FSettings; }
    const TSqlDialect &Dialect() const { return TSqlDialect::Of(FSettings.Dialect()); }
    QSqlDatabase Database() const;
    // The libpq connection (PGconn *) of a PostgreSQL connection, else nullptr.
    void *PostgresHandle() const;
    // The handle of an SQLite connection, else nullptr.
    sqlite3 *SqliteHandle() const;
    // Statements prepared on the SQLite handle are finalized before it closes.
    void RegisterStatement(TSqliteStatement *statement) { FStatements.insert(statement); }
    void UnregisterStatement(TSqliteStatement *statement) { FStatements.erase(statement); }
    // A statement of this SQLite connection kept prepared until it closes, for statements every page of a
    // download runs again (the bulk inserts). Raises EDatabaseError when it does not compile.
    TSqliteStatement &KeptStatement(const QString &sql);
    // The same under a short key of the caller's, the text made only when the key is new.
    TSqliteStatement &KeptStatement(const QString &key, const std::function<QString()> &makeSql);
    // Compiled statements that query objects let go of, by their text, so that the next query object of
    // that text runs it without compiling it again: most statements are a few fixed texts run for every
    // group or order, and compiling cost more than running them. At most IdleStatementLimit are kept
    // (the longest unused go first); a taken statement belongs to its taker until it is given back.
    std::unique_ptr<TSqliteStatement> TakeIdleStatement(const QString &sql);
    void GiveBackStatement(const QString &sql, std::unique_ptr<TSqliteStatement> statement);
    static constexpr int IdleStatementLimit = 200;

    // Transactions nest: the outermost begins and commits, an inner level is a savepoint whose rollback
    // undoes that level's work only. Should undoing an inner level fail, the whole transaction is rolled
    // back and every level still open raises on Commit (RolledBackMessage), never reporting it stored.
    // The isolation level holds for the outermost transaction only; the connection's default comes back
    // after it.
    void BeginTransaction(TIsolationLevel level = TIsolationLevel::ilReadCommitted);
    void Commit();
    void Rollback();
    bool InTransaction() const { return FTransactionDepth > 0; }
    int TransactionDepth() const { return FTransactionDepth; }
    static QString RolledBackMessage();

    // Counts every Open, so statements prepared on an earlier connection are prepared again.
    int Generation() const { return FGeneration; }

    // The text columns of a table with their declared widths in characters (0: no limit), names in lower
    // case; empty when the table does not exist.
    QHash<QString, int> TextColumnWidths(const QString &table) const;

    // Runs a statement without parameters or results (pragmas, transaction control).
    void ExecDirect(const QString &sql);
    // The SQLite page cache every connection keeps (KiB).
    static constexpr int SqliteCacheKib = 8192;
    EDatabaseError ErrorFrom(const QSqlError &error, const QString &what = QString()) const;

    // "LogSQL": every statement logged at debug level with its time and rows.
    static void SetLogSql(bool on);
    static bool LogSql();
    // How long SQLite waits inside a statement for another writer before it reports busy.
    static void SetSqliteBusyTimeout(int ms);
    static int SqliteBusyTimeout();
    // The statement log lines (only while LogSql is on); the text carries placeholders, never values.
    static void LogStatementDone(const QString &sql, qint64 ms, int rows);
    // A failed statement with the engine's error code (SQLite's result code in hexadecimal, PostgreSQL's
    // SQLSTATE as it is), the message, the time, the call stack of the calling thread and the text.
    void LogStatementFailed(const EDatabaseError &error, qint64 ms, const QString &sql) const;
    // The code as the failure line shows it.
    QString ErrorCodeText(const EDatabaseError &error) const;

private:
    // Transaction control: on SQLite through statements kept compiled.
    void ExecControl(const QString &sql);

    QString FName;
    TDbConnectionSettings FSettings;
    int FTransactionDepth = 0;
    bool FTransactionFailed = false;
    int FGeneration = 0;
    std::set<TSqliteStatement *> FStatements;
    std::map<QString, std::unique_ptr<TSqliteStatement>> FKept;
    struct TIdleStatement {
        std::unique_ptr<TSqliteStatement> Statement;
        quint64 LastUse = 0;
    };
    std::unordered_map<QString, TIdleStatement> FIdle;
    quint64 FIdleClock = 0;
    TSqliteCheckpointer *FCheckpointer = nullptr;  // of the SQLite file, shared with its other connections
};

// Commits on Commit(), rolls back when left without it; inside an open transaction it is a savepoint.
class TDbTransaction {
public:
    explicit TDbTransaction(TDbConnection &connection,
                            TIsolationLevel level = TIsolationLevel::ilReadCommitted);
    ~TDbTransaction();
    void Commit();

    // Runs work in a transaction and commits it. A deadlock victim (a serialisation failure, a busy SQLite
    // file) repeats the whole transaction, since on PostgreSQL the failed statement has ended it: at most
    // MaxRuns runs, a random wait of up to MaxRandomWaitMs before each repeat. Inside a transaction
    // already open the work runs under a savepoint of it and the outermost one repeats.
    static void Run(TDbConnection &connection, const std::function<void()> &work,
                    TIsolationLevel level = TIsolationLevel::ilReadCommitted);
    static constexpr int MaxRuns = 3;
    static constexpr int MaxRandomWaitMs = 999;

private:
    TDbConnection &FConnection;
    bool FDone = false;
};

// For a run of bulk statements on one connection that rewrite tens of thousands of rows in a few
// statements: SQLite's page cache widened to the KiB given, so that the rows are not spilled to the log
// midway, and the usual size put back at its end (also when the run fails); nothing on PostgreSQL.
class TWideCache {
public:
    TWideCache(TDbConnection &connection, int kib);
    ~TWideCache();
    TWideCache(const TWideCache &) = delete;
    TWideCache &operator=(const TWideCache &) = delete;

private:
    TDbConnection &FConnection;
    bool FWidened = false;
};
