/*
 * Checks a database and repairs it in the mildest way that works, reporting the outcome as a
 * result instead of an exception. An SQLite file goes through an integrity check, then a REINDEX,
 * and last a row-by-row copy into a new file that takes the old one's name. A PostgreSQL database
 * has its indexes rebuilt by the server. The helpers signal failure by throwing; RepairDatabase
 * turns the exception into a failed result with its message. SQLite handles and statements are
 * held in owning pointers, so a throw at any step still releases them before files are removed or
 * renamed.
 */
#include "data/connection/db_fix.h"

#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/trades/trade_search_index.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

const QString DbFixLogTag = QStringLiteral("数据库修复");

// Raised by the SQLite steps and for missing settings. It keeps the QString, so the text reaches
// the result without a round trip through what().
class ERepairError : public std::runtime_error {
public:
    explicit ERepairError(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// ---- SQLite through its own interface: a damaged file must be read row by row, past the errors.

struct TSqliteCloser {
    // sqlite3_close_v2 accepts a handle that still has open statements and frees it once the last
    // of them is finalized, so the destruction order of handles and statements does not matter.
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteCloser>;

struct TStatementCloser {
    // Finalizing a null statement does nothing.
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

QString SqliteMessage(sqlite3 *db)
{
    // The text belongs to the handle and the next call on it may overwrite it, so it is copied at
    // once and must be fetched before any further call.
    return QString::fromUtf8(sqlite3_errmsg(db));
}

TSqliteHandle OpenSqlite(const QString &file, bool create)
{
    sqlite3 *raw = nullptr;
    // Without the create flag a missing file is an error; SQLite would otherwise make an empty
    // database there, which would then pass the check.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    // Taking ownership before the test lets the throw do that; raw is null only when no handle
    // could be allocated, and then the bare code is shown.
    TSqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw ERepairError(QStringLiteral("无法打开 %1: %2").arg(file, raw ? SqliteMessage(raw) : QString::number(rc)));
    // A lock held by another connection is waited for up to 5 seconds before a statement fails as
    // busy.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

TStatement Prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *raw = nullptr;
    // Compiles only the first statement of the text; anything after it is ignored. Use Exec for
    // several statements.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK)
        throw ERepairError(SqliteMessage(db));
    return TStatement(raw);
}

void Exec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    // Runs the statements of the text in turn and stops at the first that fails. The ones before
    // it stay in effect unless the caller has a transaction open.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : SqliteMessage(db);
        // The message is allocated by SQLite and must be freed with its own function, after the
        // copy above and before the throw. A null pointer is allowed.
        sqlite3_free(error);
        throw ERepairError(message);
    }
}

QString QuoteName(const QString &name)
{
    QString quoted = name;
    // A quote inside a quoted name is written twice: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// "ok", or the problems the check lists (the first few), or the error that stopped it.
QString Integrity(sqlite3 *db)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &raw, nullptr) != SQLITE_OK)
        return SqliteMessage(db);
    TStatement statement(raw);
    QStringList lines;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    // A check that breaks off adds the error as a further line, so its result can never equal
    // "ok", even if rows came before it.
    if (rc != SQLITE_DONE)
        lines << SqliteMessage(db);
    return lines.join(u'\n');
}

// One object of sqlite_master. Sql is the original CREATE text, which Salvage runs again in the
// new file.
struct TSchemaEntry {
    QString Type;
    QString Name;
    QString Table;
    QString Sql;
};

QList<TSchemaEntry> ReadSchema(sqlite3 *db)
{
    // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have no SQL text; they are left
    // out here and come back with their CREATE TABLE.
    TStatement statement = Prepare(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                      "WHERE sql IS NOT NULL ORDER BY rowid"));
    QList<TSchemaEntry> entries;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        TSchemaEntry entry;
        entry.Type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
        entry.Name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 1)));
        entry.Table = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 2)));
        entry.Sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 3)));
        entries << entry;
    }
    // A schema read only in part would silently drop whole tables from the copy, so the repair
    // ends here instead.
    if (rc != SQLITE_DONE)
        throw ERepairError(QStringLiteral("无法读取数据库结构: %1").arg(SqliteMessage(db)));
    return entries;
}

// Copies the rows of one table: forwards by rowid until the first unreadable page, then backwards from
// the end down to it, so only the rows of the damaged pages are lost. Returns the rows copied.
struct TCopyCount {
    // Copied counts rows really stored in the target. Damaged means the forward pass stopped on an
    // error, even if the backward pass then recovered rows.
    int Copied = 0;
    bool Damaged = false;
};

// The forward pass leaves the last rowid it read in last, which becomes the lower bound of the
// backward pass, so the two do not overlap.
TCopyCount CopyRows(sqlite3 *from, sqlite3 *to, const QString &table)
{
    TCopyCount count;
    const QString name = QuoteName(table);
    // Tables without rowid are copied in one pass in their key order.
    bool hasRowid = true;
    {
        sqlite3_stmt *probe = nullptr;
        // Selecting rowid does not compile for a WITHOUT ROWID table; only the compile result
        // matters and the probe is never stepped.
        hasRowid = sqlite3_prepare_v2(from, QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(name).toUtf8().constData(),
                                      -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
    }
    // Compiled only for its column names and released before the copying starts.
    TStatement columns = Prepare(from, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(name));
    const int columnCount = sqlite3_column_count(columns.get());
    QStringList columnNames;
    for (int i = 0; i < columnCount; ++i)
        columnNames << QuoteName(QString::fromUtf8(sqlite3_column_name(columns.get(), i)));
    columns.reset();

    // The rowid is selected first, so result column i matches parameter i + 1 of the insert, and
    // column 0 can be read as the position reached. Keeping rowids preserves links from tables or
    // indexes that refer to them.
    const QString select = hasRowid ? QStringLiteral("SELECT rowid, * FROM %1").arg(name)
                                    : QStringLiteral("SELECT * FROM %1").arg(name);
    // A table t with columns a and b gives INSERT OR IGNORE INTO "t" (rowid, "a","b") VALUES
    // (?,?,?). With OR IGNORE, a row that breaks a uniqueness or NOT NULL rule is skipped and does
    // not stop the copy.
    QString insert = QStringLiteral("INSERT OR IGNORE INTO %1 (%2%3) VALUES (%4)")
                         .arg(name, hasRowid ? QStringLiteral("rowid, ") : QString(), columnNames.join(u','));
    QStringList marks;
    for (int i = 0; i < columnCount + (hasRowid ? 1 : 0); ++i)
        marks << QStringLiteral("?");
    insert = insert.arg(marks.join(u','));
    TStatement writer = Prepare(to, insert);

    // Copies whatever the query yields and returns true only if it reached the end; a read error
    // gives false with the rows so far kept. bound is used only when the text has a placeholder.
    const auto pass = [&](const QString &sql, sqlite3_int64 bound, sqlite3_int64 *last) -> bool {
        TStatement reader = Prepare(from, sql);
        if (sql.contains(u'?'))
            sqlite3_bind_int64(reader.get(), 1, bound);
        int rc;
        while ((rc = sqlite3_step(reader.get())) == SQLITE_ROW) {
            const int n = sqlite3_column_count(reader.get());
            // Binding the value itself keeps its storage class, so integers, text, blobs and NULLs
            // arrive unchanged.
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(writer.get(), i + 1, sqlite3_column_value(reader.get(), i));
            // An ignored row also ends in SQLITE_DONE but leaves sqlite3_changes at 0, so it is
            // not counted.
            if (sqlite3_step(writer.get()) == SQLITE_DONE && sqlite3_changes(to) > 0)
                ++count.Copied;
            // A statement that has been stepped must be reset before new values can be bound.
            sqlite3_reset(writer.get());
            sqlite3_clear_bindings(writer.get());
            // Advances for every row read, stored or not, because it marks how far reading got.
            if (hasRowid && last)
                *last = sqlite3_column_int64(reader.get(), 0);
        }
        return rc == SQLITE_DONE;
    };

    sqlite3_int64 last = 0;
    if (pass(select + (hasRowid ? QStringLiteral(" ORDER BY rowid") : QString()), 0, &last))
        return count;
    count.Damaged = true;
    // If rows 1 to 100 exist and reading fails after 40, last is 40 and this pass reads 100, 99
    // and so on down to the damage; should it stop after 61, rows 41 to 60 are lost. With last
    // still 0 there is no bound, and the whole table is read from its end.
    if (hasRowid) {
        // From the far end back towards the damage.
        const QString backwards = last != 0 ? select + QStringLiteral(" WHERE rowid > ? ORDER BY rowid DESC")
                                            : select + QStringLiteral(" ORDER BY rowid DESC");
        // The backward pass is expected to stop at the damage, so neither its result nor its
        // position is used.
        sqlite3_int64 ignored = 0;
        pass(backwards, last, &ignored);
    }
    return count;
}

bool IsVirtualTable(const TSchemaEntry &entry)
{
    // sqlite_master lists virtual tables with type "table" too, so only the CREATE text tells them
    // apart.
    return entry.Sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive);
}

// The tables a virtual table keeps its data in (an FTS5 index's _data, _idx, _content, _docsize, _config):
// creating the virtual table makes them again, so they are neither created nor copied on their own.
QSet<QString> ShadowTables(sqlite3 *db, const QList<TSchemaEntry> &schema)
{
    QSet<QString> shadows;
    sqlite3_stmt *raw = nullptr;
    // When this query does not compile, the suffix names below still cover the FTS5 tables; the
    // set absorbs names found both ways.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_list WHERE type = 'shadow'", -1, &raw, nullptr) == SQLITE_OK) {
        TStatement list(raw);
        while (sqlite3_step(raw) == SQLITE_ROW)
            shadows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0))));
    }
    // An SQLite that does not list them: the names the index gives them.
    for (const TSchemaEntry &entry : schema) {
        if (entry.Type != u"table" || !IsVirtualTable(entry))
            continue;
        for (const char *suffix : {"_data", "_idx", "_content", "_docsize", "_config"})
            shadows.insert(entry.Name + QLatin1String(suffix));
    }
    return shadows;
}

// Copies what can be read into a new file beside the damaged one.
void Salvage(const QString &file, const QString &target, QStringList &notes)
{
    // A target left from an earlier run would be opened as it is, and the CREATE TABLE statements
    // would fail on its tables.
    QFile::remove(target);
    TSqliteHandle from = OpenSqlite(file, false);
    TSqliteHandle to = OpenSqlite(target, true);
    const QList<TSchemaEntry> schema = ReadSchema(from.get());
    const QSet<QString> shadows = ShadowTables(from.get(), schema);
    // Keeps the new database in a single file with no write-ahead log, since only that file is
    // renamed into place. It must come before BEGIN, because the mode cannot be switched to or
    // from WAL inside a transaction.
    Exec(to.get(), QStringLiteral("PRAGMA journal_mode=DELETE"));
    // One transaction spans the whole copy, which spares a commit per row; a throw closes the
    // handle and rolls it back.
    Exec(to.get(), QStringLiteral("BEGIN"));
    QStringList indexes;
    for (const TSchemaEntry &entry : schema) {
        // Names starting with sqlite_ are reserved and cannot be created by hand; SQLite makes
        // sqlite_sequence itself with the first AUTOINCREMENT table.
        if (entry.Type != u"table" || entry.Name.startsWith(QLatin1String("sqlite_")) || shadows.contains(entry.Name))
            continue;
        Exec(to.get(), entry.Sql);
        if (IsVirtualTable(entry)) {
            indexes << entry.Name;  // filled once the tables it indexes are in
            continue;
        }
        const TCopyCount count = CopyRows(from.get(), to.get(), entry.Name);
        if (count.Damaged)
            notes << QStringLiteral("表 %1 有损坏的数据页，已抢救 %2 行").arg(entry.Name).arg(count.Copied);
    }
    // The keyword-search index is built again from its tables; another virtual table's rows are read
    // through it.
    for (const QString &index : indexes) {
        const QStringList refill = TradeSearchIndex::RefillStatements(index);
        // A search index can be derived again, so a failure here costs only a note and the
        // salvaged rows are kept.
        try {
            if (refill.isEmpty()) {
                CopyRows(from.get(), to.get(), index);
                continue;
            }
            for (const QString &sql : refill)
                Exec(to.get(), sql);
        } catch (const ERepairError &e) {
            notes << QStringLiteral("索引 %1 无法重建: %2").arg(index, e.Message());
        }
    }
    // The AUTOINCREMENT counters, so new rows do not take the numbers of lost ones.
    {
        sqlite3_stmt *raw = nullptr;
        // sqlite_sequence is missing when no table uses AUTOINCREMENT; the query then does not
        // compile and the step is skipped.
        if (sqlite3_prepare_v2(from.get(), "SELECT name, seq FROM sqlite_sequence", -1, &raw, nullptr) == SQLITE_OK) {
            TStatement reader(raw);
            while (sqlite3_step(raw) == SQLITE_ROW) {
                // Copying has already set the counter to the highest rowid stored. If that is 480
                // and the old counter was 500, max keeps 500 and the next row gets 501.
                TStatement writer = Prepare(to.get(), QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
                sqlite3_bind_int64(writer.get(), 1, sqlite3_column_int64(raw, 1));
                sqlite3_bind_value(writer.get(), 2, sqlite3_column_value(raw, 0));
                sqlite3_step(writer.get());
                // A table that received no rows has no counter row yet, so one is added with the
                // old value.
                if (sqlite3_changes(to.get()) == 0) {
                    TStatement adder = Prepare(to.get(), QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
                    sqlite3_bind_value(adder.get(), 1, sqlite3_column_value(raw, 0));
                    sqlite3_bind_int64(adder.get(), 2, sqlite3_column_int64(raw, 1));
                    sqlite3_step(adder.get());
                }
            }
        }
    }
    // Indexes, views and triggers once the rows are in.
    for (const TSchemaEntry &entry : schema) {
        // Triggers created earlier would have fired for every copied row, and indexes would have
        // been maintained row by row.
        if (entry.Type == u"table")
            continue;
        try {
            Exec(to.get(), entry.Sql);
        } catch (const ERepairError &e) {
            // A unique index that the salvaged rows break is left out rather than losing the rows.
            notes << QStringLiteral("%1 %2 无法重建: %3").arg(entry.Type, entry.Name, e.Message());
        }
    }
    Exec(to.get(), QStringLiteral("COMMIT"));
    // Checked after the commit, on the finished file. A failure throws, and the caller removes the
    // target before the damaged file has been moved.
    const QString check = Integrity(to.get());
    if (check != u"ok")
        throw ERepairError(QStringLiteral("抢救出的数据库仍不完整: %1").arg(check));
}

bool RenameFile(const QString &from, const QString &to)
{
    // std::rename either moves the file or fails; QFile::rename could fall back to copying it.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Tries the steps from least to most invasive and fills result only when one succeeds; otherwise
// it throws.
void RepairSqlite(const QString &file, IProgressView &progress, TDbFixResult &result)
{
    if (!QFileInfo::exists(file))
        throw ERepairError(QStringLiteral("数据库文件不存在: %1").arg(file));
    QString check;
    {
        // The block closes this handle before the file is copied and renamed; Windows would refuse
        // to rename a file held open. check is declared outside because the final message quotes
        // it.
        TSqliteHandle db = OpenSqlite(file, false);
        progress.SetProgress(20);
        check = Integrity(db.get());
        if (check == u"ok") {
            // Ok without Repaired tells the caller that nothing had to be changed.
            result.Ok = true;
            result.Detail = QStringLiteral("数据库 %1 检查完好，无需修复").arg(file);
            return;
        }
        TLog::Warning(DbFixLogTag, QStringLiteral("数据库 %1 检查发现问题: %2").arg(file, check));
        // Damaged indexes are the common case, and rebuilding them loses nothing.
        progress.SetProgress(40);
        try {
            Exec(db.get(), QStringLiteral("REINDEX"));
            // REINDEX can succeed while table pages are still damaged, so only a second clean
            // check ends the repair here.
            if (Integrity(db.get()) == u"ok") {
                result.Ok = result.Repaired = true;
                result.Detail = QStringLiteral("数据库 %1 的索引已重建（%2）").arg(file, check.section(u'\n', 0, 0));
                return;
            }
        } catch (const ERepairError &e) {
            TLog::Warning(DbFixLogTag, QStringLiteral("重建索引失败: %1").arg(e.Message()));
        }
    }

    // The rows themselves are damaged: copy what can be read into a new file.
    progress.SetProgress(60);
    // Placed in the same directory, so the later rename stays within one file system.
    const QString target = file + QStringLiteral(".fix");
    QStringList notes;
    try {
        Salvage(file, target, notes);
    } catch (...) {
        // Unwinding has already closed both of Salvage's handles, so the partial file can be
        // deleted.
        QFile::remove(target);
        throw;
    }
    progress.SetProgress(90);
    // The damaged file is kept beside the new one; nothing that could still be read elsewhere is lost.
    const QString kept = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (!RenameFile(file, kept)) {
        QFile::remove(target);
        throw ERepairError(QStringLiteral("无法保留损坏的数据库文件 %1").arg(file));
    }
    // SQLite finds these files by the database's name. Left behind, an old log or journal could be
    // applied to the new database; moved along, it still belongs to the damaged file and the
    // changes it holds stay readable.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        if (QFileInfo::exists(file + suffix))
            RenameFile(file + suffix, kept + suffix);
    if (!RenameFile(target, file)) {
        RenameFile(kept, file);
        throw ERepairError(QStringLiteral("无法替换数据库文件 %1").arg(file));
    }
    result.Ok = result.Repaired = true;
    result.KeptFile = kept;
    result.Detail = QStringLiteral("数据库 %1 已重建（%2），损坏的文件保留为 %3%4")
                        .arg(file, check.section(u'\n', 0, 0), kept,
                             notes.isEmpty() ? QString() : QStringLiteral("；") + notes.join(QStringLiteral("；")));
}

// Rebuilds indexes only; unlike the SQLite path there is no check beforehand and no salvage of
// rows, so Repaired is set whenever the REINDEX went through. Failures leave as EDatabaseError.
void RepairPostgres(const TDbConnectionSettings &settings, IProgressView &progress, TDbFixResult &result)
{
    // The server's maintenance database first: a wrong login fails here, before anything is touched.
    {
        TDbConnection server;
        server.Open(settings.WithDatabase(QStringLiteral("postgres")));
    }
    progress.SetHint(QStringLiteral("正在关闭其它连接……"));
    progress.SetHint(QStringLiteral("正在尝试进入单用户模式进行修复……"));
    TSqlApi().DeleteDataBaseCon(settings);
    progress.SetProgress(30);
    progress.SetHint(QStringLiteral("正在尝试修复 ，这可能需要一点时间……\r\n请耐心等待，不要强行结束程序！！！"));
    // No transaction is begun on this connection: PostgreSQL refuses REINDEX DATABASE inside a
    // transaction block.
    TDbConnection connection;
    connection.Open(settings);
    // REINDEX DATABASE names the database it runs in; it takes its own locks, so sessions that connect
    // meanwhile wait rather than see a half-built index.
    connection.ExecDirect(QStringLiteral("REINDEX DATABASE %1").arg(TSqlDialect::QuoteIdentifier(settings.DatabaseName)));
    connection.Close();
    result.Ok = result.Repaired = true;
    result.Detail = QStringLiteral("数据库 %1 的索引已重建").arg(settings.DatabaseName);
}

} // namespace

// Returns "ok" or a description of the trouble. A file that cannot be opened is reported the same
// way, so callers compare with "ok" and need no exception handling for it.
QString TDbFix::SqliteIntegrity(const QString &file)
{
    try {
        TSqliteHandle db = OpenSqlite(file, false);
        return Integrity(db.get());
    } catch (const ERepairError &e) {
        return e.Message();
    }
}

// Standard exceptions from the repair end up in the result, so callers look at Ok and Detail. The
// handlers for the two specific classes must stay ahead of std::exception, their common base, or
// their QString messages would be bypassed.
TDbFixResult TDbFix::RepairDatabase(const TDbConnectionSettings &settings, IProgressView &progress)
{
    TDbFixResult result;
    const bool sqlite = settings.Dialect() == TDbDialect::Sqlite;
    const QString name = sqlite ? settings.File() : settings.DatabaseName;
    progress.ShowProgress(QStringLiteral("正在尝试修复"), QStringLiteral("正在尝试连接到数据库 ") + name + QStringLiteral(" ..."), 0);
    TLog::Info(DbFixLogTag, QStringLiteral("开始修复数据库 %1").arg(TSqlApi::GetConStringForLog(settings)));
    try {
        if (settings.IsEmpty())
            throw ERepairError(QStringLiteral("没有数据库连接设置"));
        if (sqlite) {
            progress.SetHint(QStringLiteral("正在关闭其它连接……"));
            progress.SetHint(QStringLiteral("正在尝试进入单用户模式进行修复……"));
            progress.SetHint(QStringLiteral("正在尝试修复 ，这可能需要一点时间……\r\n请耐心等待，不要强行结束程序！！！"));
            RepairSqlite(settings.File(), progress, result);
        } else {
            RepairPostgres(settings, progress, result);
        }
        progress.SetHint(QStringLiteral("修复完成，正在恢复到多用户模式……"));
        progress.SetProgress(100);
        TLog::Info(DbFixLogTag, result.Detail);
    } catch (const ERepairError &e) {
        // Starting from a fresh result discards anything set before the throw, so a failure never
        // carries a stale Ok or Repaired.
        result = TDbFixResult();
        result.Detail = e.Message();
    } catch (const EDatabaseError &e) {
        result = TDbFixResult();
        result.Detail = e.Message();
    } catch (const std::exception &e) {
        result = TDbFixResult();
        result.Detail = QString::fromUtf8(e.what());
    }
    if (!result.Ok)
        TLog::Error(DbFixLogTag, QStringLiteral("修复失败: %1").arg(result.Detail));
    // Reached after success and after a handled failure alike, so the progress view does not stay
    // open.
    progress.Hide();
    return result;
}
