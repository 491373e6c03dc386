#include "data/connection/db_connection.h"

#include "data/connection/sqlite_log_buffer.h"
#include "data/connection/sqlite_statement.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/stack_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
std::atomic<bool> GLogSql{false};
std::atomic<int> GBusyTimeout{5000};
std::atomic<int> GConnectionNumber{0};

// SQLite counts the memory it holds under one lock for the whole process, taken at every allocation of
// every connection: the order download's writer and the log checkpoints of TSqliteCheckpointer then wait
// for each other, and the library (built without its lookaside) allocates for nearly every value. Nothing
// here reads the counts. The setting is the library's own and only takes before its first use, so it is
// made while the program loads; SQLite refuses it, harmlessly, when something has started it already.
[[maybe_unused]] const bool GSqliteCountsOff = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

QString LevelSql(TIsolationLevel level)
{
    switch (level) {
    case TIsolationLevel::ilChaos:
    case TIsolationLevel::ilReadUncommitted:
    case TIsolationLevel::ilBrowse: return QStringLiteral("READ UNCOMMITTED");
    case TIsolationLevel::ilRepeatableRead: return QStringLiteral("REPEATABLE READ");
    case TIsolationLevel::ilSerializable:
    case TIsolationLevel::ilIsolated: return QStringLiteral("SERIALIZABLE");
    default: return QStringLiteral("READ COMMITTED");
    }
}
}  // namespace

// The checkpoints of one SQLite file (the log copied into the database and both synced) on a thread of
// its own, so the connection that commits a page of orders goes on meanwhile. One starts where SQLite's
// automatic checkpoint would (4000 pages of log) and works as that one does: passive, it neither waits
// for writers nor blocks them. While writers keep committing, the log only starts over once a checkpoint
// has copied all of it before the next write, so a connection whose commit leaves the log CatchUpFrames
// long waits for the running checkpoint and copies the rest itself, as the automatic one would.
class TSqliteCheckpointer {
public:
    static constexpr int StartFrames = 4000;
    static constexpr int CatchUpFrames = 4 * StartFrames;

    // One per file for all its connections in the process, counted; the last Release stops the thread.
    static TSqliteCheckpointer *Acquire(const QString &file);
    static void Release(TSqliteCheckpointer *checkpointer);

    // SQLite's log hook after each commit of a connection of the file (context: the checkpointer).
    static int Committed(void *context, sqlite3 *db, const char *name, int frames);

private:
    explicit TSqliteCheckpointer(const QByteArray &file);
    ~TSqliteCheckpointer();
    void Run();
    void Checkpoint();
    static void Report(sqlite3 *db, int rc);

    QByteArray FFile;
    int FUsers = 0;
    std::mutex FLock;                 // FRequested, FStop
    std::condition_variable FWake;
    bool FRequested = false;
    bool FStop = false;
    std::mutex FRunning;              // held while a checkpoint runs, by the thread or a catching-up writer
    std::thread FThread;
};

namespace {
std::mutex GCheckpointersLock;
// Never destroyed: connections closed during the program's exit may still release theirs.
std::map<QByteArray, TSqliteCheckpointer *> &Checkpointers()
{
    static auto *byFile = new std::map<QByteArray, TSqliteCheckpointer *>();
    return *byFile;
}
}  // namespace

TSqliteCheckpointer::TSqliteCheckpointer(const QByteArray &file) : FFile(file), FThread([this] { Run(); })
{
}

TSqliteCheckpointer::~TSqliteCheckpointer()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

TSqliteCheckpointer *TSqliteCheckpointer::Acquire(const QString &file)
{
    const QByteArray key = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    std::lock_guard<std::mutex> lock(GCheckpointersLock);
    TSqliteCheckpointer *&slot = Checkpointers()[key];
    if (!slot)
        slot = new TSqliteCheckpointer(key);
    ++slot->FUsers;
    return slot;
}

void TSqliteCheckpointer::Release(TSqliteCheckpointer *checkpointer)
{
    {
        std::lock_guard<std::mutex> lock(GCheckpointersLock);
        if (--checkpointer->FUsers > 0)
            return;
        Checkpointers().erase(checkpointer->FFile);
    }
    // A checkpoint still running ends first: the file's last connection closes after it.
    delete checkpointer;
}

int TSqliteCheckpointer::Committed(void *context, sqlite3 *db, const char *name, int frames)
{
    auto *self = static_cast<TSqliteCheckpointer *>(context);
    if (frames >= CatchUpFrames) {
        std::lock_guard<std::mutex> running(self->FRunning);
        Report(db, sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
    } else if (frames >= StartFrames) {
        {
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FRequested = true;
        }
        self->FWake.notify_one();
    }
    return SQLITE_OK;
}

void TSqliteCheckpointer::Run()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FRequested || FStop; });
        if (FStop)
            return;  // the last connection closing checkpoints the file itself
        FRequested = false;
        lock.unlock();
        Checkpoint();
        lock.lock();
    }
}

void TSqliteCheckpointer::Checkpoint()
{
    std::lock_guard<std::mutex> running(FRunning);
    // A connection of its own for each checkpoint only: between them nothing of this thread holds the
    // file open (a restore or a change of journal mode wants it to itself).
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(FFile.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // A read opens the log; the sync rule of the checkpoint is the writers' own.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    Report(db, rc);
    sqlite3_close(db);
}

void TSqliteCheckpointer::Report(sqlite3 *db, int rc)
{
    // A busy checkpoint (another one running) leaves the log to the next.
    if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        return;
    TLog::Warning(QStringLiteral("数据库"), QStringLiteral("SQLite 检查点失败: %1").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
}

TDbConnection::TDbConnection()
    : FName(QStringLiteral("velmora_db_%1").arg(GConnectionNumber.fetch_add(1)))
{
}

TDbConnection::~TDbConnection()
{
    Close();
}

void TDbConnection::Open(const TDbConnectionSettings &settings)
{
    Close();
    ++FGeneration;
    FSettings = settings;
    if (settings.IsEmpty())
        throw EDatabaseError(QStringLiteral("数据库未连接：没有数据库连接设置"), TDbErrorKind::ConnectionLost);
    const TSqlDialect &dialect = Dialect();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect.DriverName(), FName);
        if (dialect.IsSqlite()) {
            TSqliteLogBuffer::Install();
            const QString file = settings.File();
            QDir().mkpath(QFileInfo(file).absolutePath());
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeout()));
        } else {
            // The driver quotes each part itself, so no value can add an option of its own.
            db.setHostName(settings.Host());
            db.setPort(settings.Port());
            db.setDatabaseName(settings.DatabaseName);
            db.setUserName(settings.UserName);
            db.setPassword(settings.Password);
            db.setConnectOptions(QStringLiteral("connect_timeout=15"));
        }
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(FName);
            throw EDatabaseError(QStringLiteral("无法连接数据库 %1: %2")
                                     .arg(TSqlApi::GetConStringForLog(settings), error.text()),
                                 TDbErrorKind::ConnectionLost, error.nativeErrorCode());
        }
    }
    if (dialect.IsSqlite()) {
        ExecDirect(QStringLiteral("PRAGMA journal_mode=WAL"));
        ExecDirect(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The order tables carry many indexes: a page cache that holds their upper levels, reads through
        // the memory map instead of a system call a page, and checkpoints (each two syncs of the disk)
        // after 16 MiB of log rather than 4. The sync rule of every commit stays as above. The cache stays
        // at 8 MiB: every commit walks the whole cache once, so a larger one slows each page of a
        // download more than its hits save, the memory map serving the rest.
        ExecDirect(QStringLiteral("PRAGMA cache_size=-%1").arg(SqliteCacheKib));
        ExecDirect(QStringLiteral("PRAGMA mmap_size=268435456"));
        // Checkpoints after 16 MiB of log, on a thread of their own (TSqliteCheckpointer replaces SQLite's
        // automatic one, which runs in the committing connection).
        if (sqlite3 *handle = SqliteHandle(); handle && settings.File() != QLatin1String(":memory:")) {
            FCheckpointer = TSqliteCheckpointer::Acquire(settings.File());
            sqlite3_wal_hook(handle, &TSqliteCheckpointer::Committed, FCheckpointer);
        }
        ExecDirect(QStringLiteral("PRAGMA temp_store=MEMORY"));
        // The system keeps no foreign keys between its tables and deletes in any order.
        ExecDirect(QStringLiteral("PRAGMA foreign_keys=OFF"));
    } else {
        ExecDirect(QStringLiteral("SET client_min_messages TO warning"));
    }
}

void TDbConnection::Close()
{
    if (FCheckpointer) {
        if (sqlite3 *handle = SqliteHandle())
            sqlite3_wal_hook(handle, nullptr, nullptr);
        TSqliteCheckpointer::Release(FCheckpointer);
        FCheckpointer = nullptr;
    }
    FTransactionDepth = 0;
    FTransactionFailed = false;
    for (TSqliteStatement *statement : FStatements)
        statement->Finalize();
    FStatements.clear();
    FKept.clear();
    FIdle.clear();
    if (!QSqlDatabase::contains(FName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(FName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FName);
}

TSqliteStatement &TDbConnection::KeptStatement(const QString &sql)
{
    return KeptStatement(sql, [&sql] { return sql; });
}

TSqliteStatement &TDbConnection::KeptStatement(const QString &key, const std::function<QString()> &makeSql)
{
    auto &slot = FKept[key];
    if (!slot || !slot->Valid()) {
        sqlite3 *db = SqliteHandle();
        if (!db)
            throw EDatabaseError(QStringLiteral("数据库未连接"), TDbErrorKind::ConnectionLost);
        slot.reset();
        slot = std::make_unique<TSqliteStatement>(*this, db, makeSql());
    }
    return *slot;
}

std::unique_ptr<TSqliteStatement> TDbConnection::TakeIdleStatement(const QString &sql)
{
    const auto it = FIdle.find(sql);
    if (it == FIdle.end())
        return nullptr;
    std::unique_ptr<TSqliteStatement> statement = std::move(it->second.Statement);
    FIdle.erase(it);
    return statement && statement->Valid() ? std::move(statement) : nullptr;
}

void TDbConnection::GiveBackStatement(const QString &sql, std::unique_ptr<TSqliteStatement> statement)
{
    if (!statement || !statement->Valid() || FIdle.count(sql) > 0)
        return;  // a second statement of one text (two query objects ran it at once) is dropped
    statement->ClearBindings();
    if (FIdle.size() >= IdleStatementLimit) {
        auto oldest = FIdle.begin();
        for (auto it = FIdle.begin(); it != FIdle.end(); ++it)
            if (it->second.LastUse < oldest->second.LastUse)
                oldest = it;
        FIdle.erase(oldest);
    }
    FIdle.emplace(sql, TIdleStatement{std::move(statement), ++FIdleClock});
}

bool TDbConnection::IsOpen() const
{
    return QSqlDatabase::contains(FName) && QSqlDatabase::database(FName, false).isOpen();
}

bool TDbConnection::IsBroken() const
{
    if (!IsOpen())
        return true;
    if (auto *pg = static_cast<PGconn *>(PostgresHandle()))
        return PQstatus(pg) == CONNECTION_BAD;
    return false;
}

QSqlDatabase TDbConnection::Database() const
{
    return QSqlDatabase::database(FName, false);
}

void *TDbConnection::PostgresHandle() const
{
    if (!Dialect().IsPostgres() || !QSqlDatabase::contains(FName))
        return nullptr;
    const QVariant v = Database().driver()->handle();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

sqlite3 *TDbConnection::SqliteHandle() const
{
    if (!Dialect().IsSqlite() || !QSqlDatabase::contains(FName))
        return nullptr;
    const QVariant v = Database().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

void TDbConnection::ExecControl(const QString &sql)
{
    // A run of short transactions (one per parcel group of a print run) compiled these again and again.
    if (Dialect().IsSqlite()) {
        KeptStatement(sql).Execute();
        return;
    }
    ExecDirect(sql);
}

TWideCache::TWideCache(TDbConnection &connection, int kib) : FConnection(connection)
{
    if (!FConnection.Dialect().IsSqlite())
        return;
    FConnection.ExecDirect(QStringLiteral("PRAGMA cache_size=-%1").arg(kib));
    FWidened = true;
}

TWideCache::~TWideCache()
{
    if (!FWidened)
        return;
    try {
        FConnection.ExecDirect(QStringLiteral("PRAGMA cache_size=-%1").arg(TDbConnection::SqliteCacheKib));
    } catch (...) {
        // A connection lost at the end of the run keeps nothing of it anyway.
    }
}

void TDbConnection::ExecDirect(const QString &sql)
{
    QSqlQuery q(Database());
    if (!q.exec(sql))
        throw ErrorFrom(q.lastError(), sql);
}

QHash<QString, int> TDbConnection::TextColumnWidths(const QString &table) const
{
    QHash<QString, int> widths;
    QSqlQuery query(Database());
    if (Dialect().IsSqlite()) {
        // SQLite keeps the declared type as written ("varchar(50)") without enforcing it.
        if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(TSqlDialect::QuoteIdentifier(table))))
            throw ErrorFrom(query.lastError());
        static const QRegularExpression sized(QStringLiteral("char\\s*\\(\\s*(\\d+)\\s*\\)"),
                                              QRegularExpression::CaseInsensitiveOption);
        while (query.next()) {
            const QString type = query.value(2).toString();
            const QRegularExpressionMatch m = sized.match(type);
            if (m.hasMatch())
                widths.insert(query.value(1).toString().toLower(), m.captured(1).toInt());
            else if (type.contains(QStringLiteral("text"), Qt::CaseInsensitive) || type.contains(QStringLiteral("char"), Qt::CaseInsensitive))
                widths.insert(query.value(1).toString().toLower(), 0);
        }
        return widths;
    }
    query.prepare(QStringLiteral("SELECT column_name, character_maximum_length FROM information_schema.columns "
                                 "WHERE table_schema = current_schema() AND table_name = :t "
                                 "AND data_type IN ('character varying', 'character', 'text')"));
    query.bindValue(QStringLiteral(":t"), table);
    if (!query.exec())
        throw ErrorFrom(query.lastError());
    while (query.next())
        widths.insert(query.value(0).toString().toLower(), query.value(1).isNull() ? 0 : query.value(1).toInt());
    return widths;
}

namespace {

// The savepoint standing for a nested transaction level (2 and deeper).
QString SavepointName(int depth)
{
    return QStringLiteral("vlm_level_%1").arg(depth);
}

} // namespace

void TDbConnection::BeginTransaction(TIsolationLevel level)
{
    if (FTransactionDepth > 0) {
        // A level inside an open transaction is a savepoint, so that it can end without taking the
        // caller's work with it; nothing can go on inside a transaction already rolled back.
        if (FTransactionFailed)
            throw EDatabaseError(RolledBackMessage(), TDbErrorKind::Other);
        ExecControl(QStringLiteral("SAVEPOINT ") + SavepointName(FTransactionDepth + 1));
        ++FTransactionDepth;
        return;
    }
    try {
        if (Dialect().IsSqlite())
            ExecControl(QStringLiteral("BEGIN IMMEDIATE"));  // take the write lock now, not half-way
        else
            ExecDirect(QStringLiteral("BEGIN ISOLATION LEVEL ") + LevelSql(level));
    } catch (...) {
        FTransactionDepth = 0;
        throw;
    }
    FTransactionDepth = 1;
    FTransactionFailed = false;
}

void TDbConnection::Commit()
{
    if (FTransactionDepth == 0)
        return;
    const int depth = FTransactionDepth--;
    if (FTransactionFailed) {
        // An inner level could not be undone and the whole transaction went: committing would report
        // work as stored that is not.
        if (FTransactionDepth == 0)
            FTransactionFailed = false;
        throw EDatabaseError(RolledBackMessage(), TDbErrorKind::Other);
    }
    if (depth > 1) {
        try {
            ExecControl(QStringLiteral("RELEASE SAVEPOINT ") + SavepointName(depth));
        } catch (...) {
            ++FTransactionDepth;
            Rollback();
            throw;
        }
        return;
    }
    try {
        ExecControl(QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery q(Database());
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void TDbConnection::Rollback()
{
    if (FTransactionDepth == 0)
        return;
    const int depth = FTransactionDepth--;
    if (depth > 1) {
        // Only this level's work is undone; the caller's transaction goes on.
        if (FTransactionFailed || !IsOpen())
            return;
        QSqlQuery q(Database());
        const QString name = SavepointName(depth);
        if (q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name) && q.exec(QStringLiteral("RELEASE SAVEPOINT ") + name))
            return;
        TLog::Warning(QStringLiteral("数据库"), QStringLiteral("回滚到保存点失败，整个事务已回滚: ") + q.lastError().text());
        q.exec(QStringLiteral("ROLLBACK"));
        FTransactionFailed = true;
        return;
    }
    FTransactionFailed = false;
    if (!IsOpen())
        return;
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("ROLLBACK")))
        TLog::Warning(QStringLiteral("数据库"), QStringLiteral("回滚失败: ") + q.lastError().text());
}

QString TDbConnection::RolledBackMessage()
{
    return QStringLiteral("事务中的一步失败且无法单独撤销，整个事务已回滚");
}

EDatabaseError TDbConnection::ErrorFrom(const QSqlError &error, const QString &what) const
{
    TDbErrorKind kind = Dialect().Classify(error);
    if (kind == TDbErrorKind::Other && Dialect().IsPostgres() && IsBroken())
        kind = TDbErrorKind::ConnectionLost;
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    Q_UNUSED(what);
    return EDatabaseError(text.trimmed(), kind, error.nativeErrorCode());
}

void TDbConnection::LogStatementDone(const QString &sql, qint64 ms, int rows)
{
    if (LogSql())
        TLog::Debug(QStringLiteral("SQL"), QStringLiteral("执行脚本完成:%1\r\n用时 %2 ms,影响行数：%3").arg(sql).arg(ms).arg(rows));
}

QString TDbConnection::ErrorCodeText(const EDatabaseError &error) const
{
    const QString &code = error.NativeCode();
    bool numeric = false;
    const qint64 number = code.toLongLong(&numeric);
    if (code.isEmpty())
        return QStringLiteral("0");
    // A SQLSTATE is a five-character code even where it happens to be all digits ("23505").
    if (!numeric || Dialect().IsPostgres())
        return code;
    return QString::number(number, 16).toUpper();
}

void TDbConnection::LogStatementFailed(const EDatabaseError &error, qint64 ms, const QString &sql) const
{
    if (!LogSql())
        return;
    // The frames of this function and of the query object's retry loop say nothing about the caller.
    const QString stack = CurrentStackTrace(2).join(QStringLiteral("\r\n"));
    TLog::Debug(QStringLiteral("SQL"), QStringLiteral("执行脚本失败(%1):%2\r\n用时 %3 ms,调用栈：\r\n%4\r\n脚本:%5")
                                           .arg(ErrorCodeText(error), error.Message(), QString::number(ms), stack, sql));
}

void TDbConnection::SetLogSql(bool on) { GLogSql.store(on); }
bool TDbConnection::LogSql() { return GLogSql.load(std::memory_order_relaxed); }
void TDbConnection::SetSqliteBusyTimeout(int ms) { GBusyTimeout.store(ms); }
int TDbConnection::SqliteBusyTimeout() { return GBusyTimeout.load(); }

TDbTransaction::TDbTransaction(TDbConnection &connection, TIsolationLevel level) : FConnection(connection)
{
    FConnection.BeginTransaction(level);
}

TDbTransaction::~TDbTransaction()
{
    if (!FDone)
        FConnection.Rollback();
}

void TDbTransaction::Commit()
{
    FDone = true;
    FConnection.Commit();
}

void TDbTransaction::Run(TDbConnection &connection, const std::function<void()> &work, TIsolationLevel level)
{
    if (connection.InTransaction()) {
        // A savepoint of the caller's transaction: a failure undoes this work only, and the outermost
        // run repeats the whole on a deadlock.
        TDbTransaction transaction(connection, level);
        work();
        transaction.Commit();
        return;
    }
    for (int run = 1;; ++run) {
        try {
            TDbTransaction transaction(connection, level);
            work();
            transaction.Commit();
            return;
        } catch (const EDatabaseError &e) {
            if (!e.IsDeadlock() || run >= MaxRuns)
                throw;
            TLog::Warning(QStringLiteral("数据库"), QStringLiteral("事务被选为死锁牺牲者，第 %1 次重新执行：%2").arg(run).arg(e.Message()));
        }
        TClock::Current().Sleep(QRandomGenerator::global()->bounded(MaxRandomWaitMs + 1));
    }
}
