/*
 * Brings a database up to date each time a connection is announced. Register's job reads the
 * settings and queues DoRunStartupSQL on the thread pool, which opens a connection of its own and
 * calls Run. Run adds missing keys and columns, deletes old rows, applies a versioned fix-up,
 * stamps the version and finally executes the signed script if there is one. The schema and purge
 * steps log their database errors and return false, so a failure there does not keep the later
 * steps from running.
 */
#include "data/connection/startup_sql.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/query/db_log_writer.h"
#include "data/connection/db_signals.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <QStringDecoder>

namespace {

const QString LogTag = QStringLiteral("初始化脚本");

// Guards SaltOverride, which may be set on one thread while a pool thread checks a script.
QMutex SaltLock;
// Empty means that no override is set.
QString SaltOverride;

// The versioned fix-up: orders printed before the first-print column existed take their print time.
constexpr const char *FirstPrintVersion = "202101132200";

// A file that cannot be opened gives an empty text, which RunSignedStartupScript takes as nothing
// to run.
QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // A byte-order mark names the encoding; without one the text is taken as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    // A mark left in the decoded text would keep the script's header from being found at the
    // start.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

TStartupSql::TStartupSql(TDbConnection &connection) : FConnection(connection)
{
}

QString TStartupSql::ScriptPath()
{
    return TAppPaths::ProgramDir() + QStringLiteral("/startup.sql");
}

// The body is hashed as UTF-8 whatever encoding the file had, followed by the salt. The result is
// upper-case hex and is compared exactly, so a signature in lower case does not match.
QString TStartupSql::SignatureOf(const QString &body, const QString &salt)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(body.toUtf8() + salt.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The first non-empty source wins: the override, then the settings file, then DefaultSalt. The
// file is read again on each call, so a changed setting counts from the next check.
QString TStartupSql::Salt()
{
    {
        // Held only for the override; the inner block releases it before the file is read.
        QMutexLocker lock(&SaltLock);
        if (!SaltOverride.isEmpty())
            return SaltOverride;
    }
    QFile file(TAppPaths::DataDir() + QStringLiteral("/config.settings"));
    if (file.open(QIODevice::ReadOnly)) {
        TJson settings;
        QByteArray text = file.readAll();
        if (text.startsWith("\xEF\xBB\xBF"))  // the settings file is written with a byte-order mark
            text.remove(0, 3);
        // Settings that do not parse, or have no salt, fall through to the default without an
        // error.
        if (settings.TryParse(text)) {
            const QString salt = settings.ValueByPath(QStringLiteral("Database.StartupSql.Salt"));
            if (!salt.isEmpty())
                return salt;
        }
    }
    return QString::fromLatin1(DefaultSalt);
}

void TStartupSql::SetSaltOverride(const QString &salt)
{
    QMutexLocker lock(&SaltLock);
    SaltOverride = salt;
}

// Cuts a script at the semicolons that stand outside quotes and comments, since the statements are
// executed one at a time. "INSERT INTO t VALUES ('a;b'); DELETE FROM t" gives two statements.
// Comments stay in the text, and the semicolons themselves are dropped.
QStringList TStartupSql::SplitStatements(const QString &script)
{
    QStringList statements;
    QString current;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            // A quoted text or name runs to its closing quote; a doubled quote stays inside.
            current += c;
            for (++i; i < n; ++i) {
                current += script[i];
                if (script[i] == c) {
                    // In 'it''s' the second quote is followed by another, so both are appended and
                    // the scan goes on; the last quote has none behind it and ends the text.
                    // Without a closing quote the rest of the script belongs to this statement.
                    if (i + 1 < n && script[i + 1] == c)
                        current += script[++i];
                    else
                        break;
                }
            }
        } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            // Leaves i on the line break, which is appended next, and the outer loop then steps
            // past it. Quotes and semicolons within the comment are thereby never examined.
            while (i < n && script[i] != u'\n')
                current += script[i++];
            if (i < n)
                current += script[i];
        } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed comment runs to the end of the script.
            const qsizetype stop = end < 0 ? n : end + 2;
            current += script.mid(i, stop - i);
            // One short of the stop, because the loop's own increment follows.
            i = stop - 1;
        } else if (c == u';') {
            // Blank stretches, as between two semicolons in a row, yield no statement.
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last statement needs no closing semicolon.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

// Runs all statements of the text inside one TDbTransaction::Run call. The first that fails
// throws, so those after it are not tried, and the log gets the whole text along with the error.
bool TStartupSql::ExecStartupSQL(const QString &sql)
{
    try {
        const QStringList statements = SplitStatements(sql);
        TDbTransaction::Run(FConnection, [&] {
            for (const QString &statement : statements) {
                QSqlQuery query(FConnection.Database());
                if (!query.exec(statement))
                    throw FConnection.ErrorFrom(query.lastError(), statement);
            }
        });
        return true;
    } catch (const EDatabaseError &error) {
        TLog::Error(LogTag, QStringLiteral("执行初始化脚本失败:%1\r\n%2").arg(error.Message(), sql));
        return false;
    }
}

bool TStartupSql::TableExists(const QString &table)
{
    TAqApi query(FConnection);
    query.SetSql(FConnection.Dialect().TableExistsSql()).Bind(QStringLiteral(":name"), table);
    query.Open();
    return query.RecordCount() > 0;
}

// Asks the driver for the table's fields and compares names without regard to case. A table that
// does not exist has no fields, so the answer is false for it too; AddColumnIfMissing therefore
// checks the table first.
bool TStartupSql::ColumnExists(const QString &table, const QString &column)
{
    const QSqlRecord record = FConnection.Database().record(table);
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TStartupSql::AddColumnIfMissing(const QString &table, const QString &column, const TTableField &type,
                                     const QString &defaultLiteral)
{
    try {
        // A missing table counts as success: there is nothing to extend.
        if (!TableExists(table) || ColumnExists(table, column))
            return true;
    } catch (const EDatabaseError &error) {
        TLog::Error(LogTag, QStringLiteral("执行初始化脚本失败:%1\r\n%2").arg(error.Message(), table));
        return false;
    }
    const TSchemaTypes types(FConnection.Dialect().Kind());
    QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                      .arg(TSqlDialect::QuoteIdentifier(table), TSqlDialect::QuoteIdentifier(column), types.ColumnType(type));
    // Rows already in the table need a value before the column can be NOT NULL, so the two are
    // added together; without a default the column allows NULL. The default goes into the
    // statement as it is, so the caller passes a finished SQL literal with its quotes.
    if (!defaultLiteral.isEmpty())
        sql += QStringLiteral(" NOT NULL DEFAULT ") + defaultLiteral;
    return ExecStartupSQL(sql);
}

QString TStartupSql::GetCurrentVersion()
{
    // The job's own connection: the main connection belongs to the user-interface thread.
    return TfrmClientDm::ReadAttribute(FConnection, QStringLiteral("sysconsts"), QStringLiteral("current_ver"));
}

void TStartupSql::SetCurrentVersion(const QString &version)
{
    TfrmClientDm::WriteAttribute(FConnection, QStringLiteral("sysconsts"), QStringLiteral("current_ver"), 0, version);
}

// Returns true both when the step is not needed and when it succeeded, so the caller may stamp the
// new version in either case.
bool TStartupSql::RunIfOlder(const QString &version, const std::function<bool()> &step, const QString &status)
{
    const QString current = GetCurrentVersion();
    // Versions are compared as text, which follows their order only while they are digit strings
    // of equal length: "202012312359" sorts before "202101132200", so the step would run. A
    // database without a version counts as older.
    if (!current.isEmpty() && current.compare(version) >= 0)
        return true;
    if (!status.isEmpty())
        TLog::Info(LogTag, status);
    return step();
}

bool TStartupSql::AddMissingPrimaryKeys()
{
    // SQLite's ALTER TABLE cannot add a primary key to an existing table.
    if (FConnection.Dialect().IsSqlite())
        return true;
    QStringList tables;
    try {
        TAqApi query(FConnection);
        // Picks the ordinary tables of the current schema that have no primary key but do have a
        // column called after the table with "_id" appended.
        query.SetSql(QStringLiteral(
            "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relkind = 'r' "
            "AND NOT EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary) "
            "AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = c.relname || '_id' "
            "AND NOT a.attisdropped)"));
        query.Open();
        // The names are collected before any table is altered, so the changes do not run while the
        // catalog query is still being read.
        for (; !query.Eof(); query.Next())
            tables << query.FieldByName(QStringLiteral("relname")).AsString();
    } catch (const EDatabaseError &error) {
        TLog::Error(LogTag, QStringLiteral("执行初始化脚本失败:%1").arg(error.Message()));
        return false;
    }
    bool ok = true;
    for (const QString &table : tables) {
        // A table top_shop gets the constraint pk_top_shop_id on top_shop_id. The call stands left
        // of "&& ok" so that the remaining tables are still tried after one has failed.
        ok = ExecStartupSQL(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)")
                                .arg(TSqlDialect::QuoteIdentifier(table),
                                     TSqlDialect::QuoteIdentifier(QStringLiteral("pk_") + table + QStringLiteral("_id")),
                                     TSqlDialect::QuoteIdentifier(table + QStringLiteral("_id"))))
            && ok;
    }
    return ok;
}

bool TStartupSql::PurgeOldRows()
{
    // Taken once, so both tables are measured from the same moment.
    const TDateTime now = TDateTime::FromQDateTime(TClock::Current().Now());
    bool ok = true;
    const struct {
        const char *Table;
        const char *Column;
        int Days;
    } purges[] = {{"top_push", "top_last_time", 7}, {"top_log", "top_time", 185}};
    for (const auto &purge : purges) {
        const QString table = QString::fromLatin1(purge.Table);
        // Each table has its own try, so an error in one purge does not prevent the other.
        try {
            if (!TableExists(table))
                continue;
            TAqApi query(FConnection);
            // Table and column come from the fixed list above and cannot be bound as parameters;
            // only the cutoff is. A top_push row eight days old is deleted, one of six days stays.
            query.SetSql(QStringLiteral("DELETE FROM %1 WHERE %2 < :cutoff").arg(table, QLatin1String(purge.Column)))
                .Bind(QStringLiteral(":cutoff"), now.AddDays(-purge.Days));
            query.ExecSql();
        } catch (const EDatabaseError &error) {
            TLog::Error(LogTag, QStringLiteral("执行初始化脚本失败:%1\r\n%2").arg(error.Message(), table));
            ok = false;
        }
    }
    return ok;
}

// Expects the header on the first line, the signature on the second and the SQL from the third on.
// A text without these two marks is skipped and counts as success; only a signature that does not
// match or a failing statement gives false.
bool TStartupSql::RunSignedStartupScript(const QString &path)
{
    const QString text = ReadText(path);
    if (text.isEmpty() || !text.startsWith(QLatin1String(ScriptHeader)))
        return true;
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak < 0)
        return true;
    const qsizetype signStart = firstBreak + 1;
    if (!text.mid(signStart).startsWith(QLatin1String(SignPrefix)))
        return true;
    const qsizetype signBreak = text.indexOf(u'\n', signStart);
    // Without a second line break the signature line runs to the end of the text and the body is
    // empty.
    QString signLine = text.mid(signStart, signBreak < 0 ? -1 : signBreak - signStart).left(1024);
    if (signLine.endsWith(u'\r'))
        signLine.chop(1);
    // Everything behind the first colon is the signature, blanks included.
    const QString signature = signLine.mid(signLine.indexOf(u':') + 1);
    const QString body = signBreak < 0 ? QString() : text.mid(signBreak + 1);
    // The body is hashed exactly as it follows the second line break, so even a changed line
    // ending alters the signature.
    if (SignatureOf(body, Salt()) != signature) {
        TLog::Error(LogTag, QStringLiteral("执行客户定制化启动脚本失败：签名验证失败"));
        return false;
    }
    return ExecStartupSQL(body);
}

bool TStartupSql::Run()
{
    bool ok = true;
    try {
        // The step stands left of "&& ok", here and below, so it runs even when an earlier one has
        // failed.
        ok = AddMissingPrimaryKeys() && ok;
        ok = PurgeOldRows() && ok;
        TTableField datetime{QStringLiteral("top_last_refund_stop"), QStringLiteral("datetime"), 8, 0};
        ok = AddColumnIfMissing(QStringLiteral("top_shop"), datetime.Name, datetime, QStringLiteral("'1900-01-01 00:00:00'"))
            && ok;
        TTableField brand{QStringLiteral("top_brand_code"), QStringLiteral("varchar"), 30, 0};
        ok = AddColumnIfMissing(QStringLiteral("top_wlb_add"), brand.Name, brand, QStringLiteral("''")) && ok;
        // Kept apart from ok, because only this result decides whether the version is stamped; a
        // failed purge or column does not hold it back.
        const bool versioned = RunIfOlder(QString::fromLatin1(FirstPrintVersion), [this] {
            try {
                // Without the table there is nothing to correct, and the version may still be
                // stamped.
                if (!TableExists(QStringLiteral("top_trade")))
                    return true;
                TAqApi query(FConnection);
                query.SetSql(QStringLiteral("update top_trade set top_first_waybill_print_time=top_print_logistics_time "
                                            "where top_first_waybill_print_time < :since"))
                    .Bind(QStringLiteral(":since"), TDateTime::FromDate(QDate(2021, 1, 13)));
                query.ExecSql();
                return true;
            } catch (const EDatabaseError &error) {
                TLog::Error(LogTag, QStringLiteral("执行初始化脚本失败:%1").arg(error.Message()));
                return false;
            }
        });
        // A version is stamped only over fix-ups that took, or they would never run again.
        if (versioned)
            SetCurrentVersion(QString::fromLatin1(CurrentVersion));
        ok = versioned && ok;
        // Comes last, so the script finds the columns added above.
        if (QFile::exists(ScriptPath()))
            ok = RunSignedStartupScript(ScriptPath()) && ok;
    } catch (const EDatabaseError &error) {
        // Errors from reading or writing the version are not caught by the steps themselves; they
        // end the run here, and the script is then not reached.
        TLog::Error(LogTag, QStringLiteral("初始化检查失败：%1").arg(error.Message()));
        ok = false;
    }
    return ok;
}

void TStartupSql::DoRunStartupSQL(const TDbConnectionSettings &settings)
{
    TDbSignals::Raise(QStringLiteral("System.Database.Startup.Run"));
    try {
        // Opened on the worker itself, since a Qt SQL connection may only be used by the thread
        // that created it. It goes out of scope before the log writer is installed.
        TDbConnection connection;
        connection.Open(settings);
        TStartupSql(connection).Run();
    } catch (const EDatabaseError &error) {
        TLog::Error(LogTag, QStringLiteral("初始化检查失败：%1").arg(error.Message()));
    }
    // Reached after a database error too, so the closing signal tells that the run has ended, not
    // that it succeeded.
    TDBLogWriter::Install(&TfrmClientDm::CurrentSettings);
    TDbSignals::Raise(QStringLiteral("System.Database.Startup.Ran"));
}

void TStartupSql::Register()
{
    // Static, so that its address stays valid for the life of the process; both subscriptions pass
    // it as their owner.
    static int owner;
    // The settings are read where the signal is raised; the job itself runs on a worker.
    auto job = [] {
        const TDbConnectionSettings settings = TfrmClientDm::CurrentSettings();
        // Signals arrive on a worker: a reconnect may have closed the connection since it was raised.
        // The reopening raises "System.Database.Connected" again, and that run does the work.
        if (settings.IsEmpty())
            return;
        // The settings are captured by value, because the job's local is gone by the time the
        // worker starts.
        QThreadPool::globalInstance()->start([settings] { DoRunStartupSQL(settings); });
    };
    // Either signal queues a full run, so the steps must bear repetition: keys and columns are
    // added only where missing, and the fix-up is skipped once the version is stamped.
    TDbSignals::Wait(QStringLiteral("System.Database.Connected"), job, &owner);
    TDbSignals::Wait(QStringLiteral("System.Database.Initialized"), job, &owner);
}
