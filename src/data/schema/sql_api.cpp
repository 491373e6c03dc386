/*
 * Turns the stored connection settings into a dialect, host, port, file and connection text, and
 * manages whole databases on that basis. Everything branches on Dialect(), which follows from the
 * server type text: SQLite work acts on files, PostgreSQL work runs SQL through a separate
 * connection to the "postgres" database or starts pg_dump and pg_restore. Backup and restore both
 * build their result under a temporary name and give it the real name only after it succeeded. The
 * folder of the PostgreSQL tools is the one piece of state shared by the calls; the rest travels
 * in the settings argument.
 */
#include "data/schema/sql_api.h"

#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"
#include "platform/helpers/ini_api.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {
// Shared by the whole process and read by PgTool at each start of a tool, so it has to be set
// before a backup or restore begins.
QString GPgToolsDir;

// Looks in the configured folder, then on PATH, then in the versioned folders under
// /usr/lib/postgresql. A configured folder wins without a check that the tool is in it; a wrong
// folder shows up as the start error in RunPgTool.
QString PgTool(const QString &name)
{
    if (!GPgToolsDir.isEmpty())
        return QDir(GPgToolsDir).filePath(name);
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers so that 16 comes before 9, which a text sort would reverse. A folder
    // name that is no whole number, such as "9.6", counts as 0 and is tried last.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    // The bare name lets the start fail in RunPgTool, whose message then names the tool.
    return name;
}

// Runs a PostgreSQL tool with an argument list; the password goes through the environment, never
// the command line.
void RunPgTool(const QString &tool, const QStringList &arguments, const TDbConnectionSettings &settings)
{
    QProcess process;
    // Starts from the system environment because setting a process environment replaces the
    // inherited one; the tool would otherwise lose PATH, HOME and the like.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!settings.Password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), settings.Password);
    process.setProcessEnvironment(env);
    process.start(PgTool(tool), arguments);
    if (!process.waitForStarted(30000))
        throw EDatabaseError(QStringLiteral("无法启动 %1: %2").arg(tool, process.errorString()));
    // No time limit, as the duration of a dump or restore grows with the database. The calling
    // thread is blocked until the tool ends.
    process.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crashed tool is tested for
    // first. What the tool wrote to its error output becomes the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw EDatabaseError(QStringLiteral("%1 失败: %2")
                                 .arg(tool, QString::fromUtf8(process.readAllStandardError()).trimmed()));
}

// The arguments pg_dump and pg_restore have in common. The database is left to the caller, since a
// restore names a different one than the settings do.
QStringList PgConnectionArguments(const TDbConnectionSettings &settings)
{
    QStringList args{QStringLiteral("--host"), settings.Host(), QStringLiteral("--port"), QString::number(settings.Port())};
    if (!settings.UserName.isEmpty())
        args << QStringLiteral("--username") << settings.UserName;
    // Keeps the tool from asking for a password: with nobody to answer, it would wait forever. A
    // missing password becomes an ordinary failure instead.
    args << QStringLiteral("--no-password");
    return args;
}

// SQLite's online backup: a consistent copy page by page while other connections go on writing (WAL).
// One step copies everything under one read snapshot, so a writer never makes it start over.
void SqliteOnlineBackup(const QString &source, const QString &target)
{
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    // SQLite usually hands out a handle even when opening fails, so both are closed on every path.
    // Closing a null handle does nothing.
    const auto closeBoth = [&] {
        sqlite3_close_v2(from);
        sqlite3_close_v2(to);
    };
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(target).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr) != SQLITE_OK) {
        // When the source fails to open, the second open is never tried and "to" is still null, so
        // the reason is read from "from". It has to be read before the handles are closed.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(to ? to : from));
        closeBoth();
        throw EDatabaseError(QStringLiteral("无法打开数据库文件 %1: %2").arg(source, reason));
    }
    // Lets SQLite itself wait up to 10 seconds for a lock on the source before it reports busy.
    sqlite3_busy_timeout(from, 10000);
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(to));
        closeBoth();
        throw EDatabaseError(QStringLiteral("无法备份数据库 %1: %2").arg(source, reason));
    }
    int rc = SQLITE_OK;
    for (int tries = 0; tries < 200; ++tries) {
        // -1 asks for all remaining pages in one step. Busy and locked are the results worth
        // another try; success ends in SQLITE_DONE, and any other code leaves the loop as a
        // failure. The pauses add up to at most 200 x 50 ms = 10 seconds, on top of the busy
        // timeout.
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_sleep(50);
    }
    // The backup object must be finished before its connections are closed. The verdict comes from
    // rc, the result of the last step, so a loop that ran out of tries while busy also ends in the
    // exception below.
    sqlite3_backup_finish(backup);
    const QString reason = QString::fromUtf8(sqlite3_errmsg(to));
    closeBoth();
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QStringLiteral("无法备份数据库 %1: %2").arg(source, reason));
}

// Runs one statement on a connection of its own to the server's maintenance database.
void ExecOnServer(const TDbConnectionSettings &settings, const QString &sql, const TDbParams &params = {})
{
    // PostgreSQL does not let a session drop or rename the database it is connected to, hence the
    // connection to "postgres" instead of the one in the settings.
    TDbConnection connection;
    connection.Open(settings.WithDatabase(QStringLiteral("postgres")));
    TAqApi q(connection);
    // The statements sent here do not bear repeating: a second CREATE DATABASE or RENAME fails
    // once the first has taken effect.
    q.SetMaxRuns(1);
    q.SetSql(sql).Bind(params).ExecSql();
}

// Removes the database together with its side files. A "-wal" or "-journal" left behind would be
// taken for part of the next database created under the same name. Files that do not exist are
// passed over, and failures are not reported.
void RemoveSqliteFiles(const QString &file)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(file + suffix);
}

// Time down to the millisecond as 17 digits, used to make the temporary database names of a
// restore distinct. UTC keeps a daylight saving change from repeating an hour.
QString SqlApiStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}
}  // namespace

TDbTypeEnum TDbConnectionSettings::Type() const
{
    return TSqlApi::GetDbTypeEnumByStr(ServerType);
}

TDbDialect TDbConnectionSettings::Dialect() const
{
    return TSqlApi::IsLocalDb(Type()) ? TDbDialect::Sqlite : TDbDialect::Postgres;
}

// Position of the character before the port, or -1. A comma always wins; a colon counts only when
// it is the sole one, so "db:5433" has a port while the IPv6 address "::1" is all host. "::1,5433"
// gives such an address a port.
static int PortSeparator(const QString &server)
{
    const int comma = server.lastIndexOf(u',');
    if (comma >= 0)
        return comma;
    const int colon = server.lastIndexOf(u':');
    return colon >= 0 && server.count(u':') == 1 ? colon : -1;
}

// Cuts the port off at the same separator Port() uses. An empty host, as in ",5433", means this
// machine.
QString TDbConnectionSettings::Host() const
{
    const QString server = ServerName.trimmed();
    const int sep = PortSeparator(server);
    const QString host = sep >= 0 ? server.left(sep).trimmed() : server;
    return host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
}

// Falls back to 5432 unless the text after the separator is a number from 1 to 65535: "db,6000"
// gives 6000, while "db:abc" and "db:70000" both give 5432.
int TDbConnectionSettings::Port() const
{
    const QString server = ServerName.trimmed();
    const int sep = PortSeparator(server);
    bool ok = false;
    const int port = sep >= 0 ? server.mid(sep + 1).trimmed().toInt(&ok) : 0;
    return ok && port > 0 && port < 65536 ? port : 5432;
}

QString TDbConnectionSettings::File() const
{
    return SqliteFile.isEmpty() ? QDir(TAppPaths::DatabaseDir()).filePath(QStringLiteral("Velmora.db")) : SqliteFile;
}

// Works on a copy, so server and login stay the same and the caller's settings are untouched. It
// has no effect on which file SQLite uses, because File() does not look at DatabaseName.
TDbConnectionSettings TDbConnectionSettings::WithDatabase(const QString &name) const
{
    TDbConnectionSettings s = *this;
    s.DatabaseName = name;
    return s;
}

static std::unique_ptr<TIniApi> SetupIni(const QString &iniFile)
{
    return iniFile.isEmpty() ? std::make_unique<TIniApi>() : std::make_unique<TIniApi>(iniFile);
}

// The section, the key names and the choice of enciphered keys must match WriteSqlServerSettings,
// or saved settings will not be read back. SqliteFile is not stored, so it stays empty here and
// File() gives the default path.
TDbConnectionSettings ReadSqlServerSettings(const QString &iniFile)
{
    const auto ini = SetupIni(iniFile);
    const QString section = QStringLiteral("SqlServer");
    TDbConnectionSettings s;
    s.ServerType = ini->ReadString(section, QStringLiteral("ServerType"));
    s.ServerName = ini->ReadEncrypted(section, QStringLiteral("ServerName"));
    s.Authentication = ini->ReadString(section, QStringLiteral("Authentication"));
    s.UserName = ini->ReadEncrypted(section, QStringLiteral("Username"));
    s.Password = ini->ReadEncrypted(section, QStringLiteral("Password"));
    s.DatabaseName = ini->ReadEncrypted(section, QStringLiteral("DataBaseName"));
    return s;
}

void WriteSqlServerSettings(const TDbConnectionSettings &settings, const QString &iniFile)
{
    const auto ini = SetupIni(iniFile);
    const QString section = QStringLiteral("SqlServer");
    ini->WriteString(section, QStringLiteral("ServerType"), settings.ServerType);
    ini->WriteEncrypt(section, QStringLiteral("ServerName"), settings.ServerName);
    ini->WriteString(section, QStringLiteral("Authentication"), settings.Authentication);
    ini->WriteEncrypt(section, QStringLiteral("Username"), settings.UserName);
    ini->WriteEncrypt(section, QStringLiteral("Password"), settings.Password);
    ini->WriteEncrypt(section, QStringLiteral("DataBaseName"), settings.DatabaseName);
}

// Accepts product names as well as the Chinese edition labels. An unknown or empty text ends as
// SqlServer2005, which IsLocalDb does not count as local, so such settings lead to a PostgreSQL
// server.
TDbTypeEnum TSqlApi::GetDbTypeEnumByStr(const QString &mySqlType)
{
    if (mySqlType == u"Microsoft SQL Server 2005" || mySqlType == u"单机版、局域网同步版（中型企业）")
        return TDbTypeEnum::SqlServer2005;
    if (mySqlType == u"Microsoft SQL Server 2012")
        return TDbTypeEnum::SqlServer2012;
    if (mySqlType == u"Microsoft SQL Server 2012-LocalDB" || mySqlType == u"单机版（仅Win7、Win8系统）")
        return TDbTypeEnum::SqlServer2012LocalDb;
    if (mySqlType == u"Microsoft SQL Server 2014-LocalDB")
        return TDbTypeEnum::SqlServer2014LocalDb;
    if (mySqlType == u"Microsoft SQL Server 兼容")
        return TDbTypeEnum::SqlServerBasis;
    return TDbTypeEnum::SqlServer2005;
}

// Only the exact SQL login text counts as a SQL login; anything else, an empty text included, is
// the Windows login.
TSqlLoginEnum TSqlApi::GetSqlLoginEnumByStr(const QString &loginText)
{
    return loginText == u"SQL Server 身份验证" ? TSqlLoginEnum::SqlServerLogin : TSqlLoginEnum::WindowsLogin;
}

QString TSqlApi::QuoteConValue(const QString &value)
{
    QString v = value;
    // Backslashes go first: in the other order, the backslash put before a quote would itself be
    // doubled. For example, a'b\c becomes 'a\'b\\c'.
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

// Builds both the text for connecting and the one for logs, so the two differ in nothing but the
// masked password.
static QString ConString(const TDbConnectionSettings &s, bool forLog)
{
    if (s.Dialect() == TDbDialect::Sqlite)
        return QStringLiteral("file=") + TSqlApi::QuoteConValue(s.File());
    QStringList parts;
    parts << QStringLiteral("host=") + TSqlApi::QuoteConValue(s.Host())
          << QStringLiteral("port=") + QString::number(s.Port())
          << QStringLiteral("dbname=") + TSqlApi::QuoteConValue(s.DatabaseName);
    // Integrated security has no counterpart here: without a SQL login the server's own rules apply.
    if (TSqlApi::GetSqlLoginEnumByStr(s.Authentication) == TSqlLoginEnum::SqlServerLogin || !s.UserName.isEmpty()) {
        // User and password go in together: without a SQL login or a user name neither is written,
        // even if a password is set.
        parts << QStringLiteral("user=") + TSqlApi::QuoteConValue(s.UserName);
        if (!s.Password.isEmpty())
            parts << QStringLiteral("password=") + (forLog ? QStringLiteral("'***'") : TSqlApi::QuoteConValue(s.Password));
    }
    parts << QStringLiteral("connect_timeout=15");
    return parts.join(u' ');
}

QString TSqlApi::GetConString(const TDbConnectionSettings &settings)
{
    return ConString(settings, false);
}

QString TSqlApi::GetConStringForLog(const TDbConnectionSettings &settings)
{
    return ConString(settings, true);
}

// Lists what a user may choose from: templates and the maintenance database "postgres" are left
// out. Errors in connecting reach the caller as exceptions, so an empty list from a server means
// that it holds no other database.
QStringList TSqlApi::GetDbNameList(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() == TDbDialect::Sqlite)
        return {};
    TDbConnection connection;
    connection.Open(settings.WithDatabase(QStringLiteral("postgres")));
    TAqApi q(connection);
    q.SetSql(QStringLiteral("SELECT datname FROM pg_database WHERE NOT datistemplate AND datname <> 'postgres' "
                            "ORDER BY oid")).Open();
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.FieldByName(QStringLiteral("datname")).AsString();
    return names;
}

QString TSqlApi::GetDbNameListStr(const TDbConnectionSettings &settings)
{
    QStringList out;
    for (const QString &name : GetDbNameList(settings)) {
        // Names with a space, comma or quote are put in quotes and inner quotes doubled, so the
        // list can be split again. The names shop and a"b c become shop,"a""b c".
        if (name.contains(u' ') || name.contains(u',') || name.contains(u'"')) {
            QString n = name;
            n.replace(u'"', QStringLiteral("\"\""));
            out << u'"' + n + u'"';
        } else {
            out << name;
        }
    }
    return out.join(u',');
}

// The comparison is exact, including case, which matches the quoted names used to create, rename
// and drop databases. A server that cannot be reached raises an exception and does not answer
// false.
bool TSqlApi::CheckDbExist(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() == TDbDialect::Sqlite)
        return true;  // the file is the database; opening creates it
    TDbConnection connection;
    connection.Open(settings.WithDatabase(QStringLiteral("postgres")));
    TAqApi q(connection);
    q.SetSql(QStringLiteral("SELECT datname FROM pg_database WHERE datname = :name"))
        .Bind(QStringLiteral(":name"), settings.DatabaseName)
        .Open();
    return q.RecordCount() > 0;
}

void TSqlApi::CreateDataBase(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() == TDbDialect::Sqlite) {
        // Opening creates the missing file; the connection is not needed beyond that and closes
        // when it goes out of scope.
        TDbConnection connection;
        connection.Open(settings);
        return;
    }
    // PostgreSQL accepts an encoding that differs from the server's default only with template0.
    // Creating a database that already exists fails.
    ExecOnServer(settings, QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                               .arg(TSqlDialect::QuoteIdentifier(settings.DatabaseName)));
}

QString TSqlApi::GetDataBasePath(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() != TDbDialect::Sqlite)
        return QString();
    const QString file = QFileInfo(settings.File()).absoluteFilePath();
    if (!QFileInfo::exists(file))
        return QString();
    QJsonObject o;
    // SQLite keeps data in one main file, so both members carry the same path.
    o.insert(QStringLiteral("mdf_path"), file);
    o.insert(QStringLiteral("ldf_path"), file);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// PostgreSQL refuses to rename or drop a database while sessions are connected to it, so this
// comes before such a step. The query spares its own session.
void TSqlApi::DeleteDataBaseCon(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() == TDbDialect::Sqlite)
        return;
    TDbConnection connection;
    connection.Open(settings.WithDatabase(QStringLiteral("postgres")));
    TAqApi q(connection);
    q.SetSql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                            "WHERE datname = :name AND pid <> pg_backend_pid()"))
        .Bind(QStringLiteral(":name"), settings.DatabaseName)
        .Open();
}

// A missing database is no error in either dialect. On a server the drop fails while other
// sessions are connected, which DeleteDataBaseCon can end beforehand.
void TSqlApi::DeleteDataBaseAndFile(const TDbConnectionSettings &settings)
{
    if (settings.Dialect() == TDbDialect::Sqlite) {
        RemoveSqliteFiles(settings.File());
        return;
    }
    ExecOnServer(settings, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(TSqlDialect::QuoteIdentifier(settings.DatabaseName)));
}

void TSqlApi::BackupDataBase(const TDbConnectionSettings &settings, const QString &backupFile)
{
    QDir().mkpath(QFileInfo(backupFile).absolutePath());
    // The partial file lies in the same folder as the final one, so the rename at the end stays
    // within one file system and needs no copying. A leftover from an interrupted run is removed
    // first.
    const QString partial = backupFile + QStringLiteral(".part");
    QFile::remove(partial);
    if (settings.Dialect() == TDbDialect::Sqlite) {
        try {
            SqliteOnlineBackup(settings.File(), partial);
        } catch (...) {
            QFile::remove(partial);
            throw;
        }
    } else {
        QStringList args = PgConnectionArguments(settings);
        // The custom format is an archive for pg_restore, which RestoreDataBase uses; psql cannot
        // run it.
        args << QStringLiteral("--format=custom") << QStringLiteral("--file") << partial
             << QStringLiteral("--dbname") << settings.DatabaseName;
        try {
            RunPgTool(QStringLiteral("pg_dump"), args, settings);
        } catch (...) {
            QFile::remove(partial);
            throw;
        }
    }
    // Only a finished copy takes the backup's name.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(backupFile).constData()) != 0) {
        QFile::remove(partial);
        throw EDatabaseError(QStringLiteral("无法写入备份文件 %1").arg(backupFile));
    }
}

// Both dialects prepare the copy beside the current database and swap it in last, so a damaged or
// unreadable backup leaves the current data alone. For SQLite the caller must first close its
// connections to the file; one left open would go on using the file that was replaced.
void TSqlApi::RestoreDataBase(const TDbConnectionSettings &settings, const QString &backupFile)
{
    if (!QFileInfo::exists(backupFile))
        throw EDatabaseError(QStringLiteral("备份文件不存在: %1").arg(backupFile));
    if (settings.Dialect() == TDbDialect::Sqlite) {
        const QString target = settings.File();
        const QString staged = target + QStringLiteral(".restore");
        // QFile::copy does not overwrite, so a leftover from an earlier attempt would make the
        // copy fail.
        RemoveSqliteFiles(staged);
        if (!QFile::copy(backupFile, staged))
            throw EDatabaseError(QStringLiteral("无法复制备份文件 %1").arg(backupFile));
        // The copy must be a sound database before it replaces the current one.
        try {
            TDbConnectionSettings check = settings;
            // Only the file changes, so the check opens the copy with the same dialect as the real
            // database.
            check.SqliteFile = staged;
            TDbConnection connection;
            connection.Open(check);
            TAqApi q(connection);
            q.SetSql(QStringLiteral("PRAGMA integrity_check")).Open();
            // A database in order answers with the single row "ok". No row at all gives an empty
            // answer, which is refused below as well.
            const QString answer = q.Eof() ? QString() : q.Data().Field(0).AsString();
            // The query must end first: SQLite cannot change the journal mode while a statement is
            // still reading.
            q.Close();
            // Moves whatever is in the write-ahead log into the main file and then leaves WAL
            // mode, so the staged database is one self-contained file and renaming that file
            // carries everything.
            connection.ExecDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            connection.ExecDirect(QStringLiteral("PRAGMA journal_mode=DELETE"));
            connection.Close();
            if (answer != u"ok")
                throw EDatabaseError(QStringLiteral("备份文件已损坏: %1").arg(answer));
        } catch (...) {
            RemoveSqliteFiles(staged);
            throw;
        }
        // The old log files belong to the database being replaced and must not be found beside the
        // new one, where SQLite could apply their pages to the wrong file.
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(target + suffix);
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
            RemoveSqliteFiles(staged);
            throw EDatabaseError(QStringLiteral("无法替换数据库文件 %1").arg(target));
        }
        return;
    }

    // Restore into a new database first; the current one is swapped out only once that succeeded.
    const QString name = settings.DatabaseName;
    const QString staged = name.left(40) + QStringLiteral("_restore_") + SqlApiStamp();
    // The name under which the current database waits during the swap, so it can be put back if
    // the second rename fails.
    const QString retired = name.left(40) + QStringLiteral("_old_") + SqlApiStamp();
    const TDbConnectionSettings stagedSettings = settings.WithDatabase(staged);
    CreateDataBase(stagedSettings);
    try {
        QStringList args = PgConnectionArguments(settings);
        // Without --exit-on-error pg_restore carries on after a failed statement and leaves a
        // partial database. --no-owner gives the objects to the connecting user, so the roles of
        // the source server need not exist here.
        args << QStringLiteral("--no-owner") << QStringLiteral("--exit-on-error")
             << QStringLiteral("--dbname") << staged << backupFile;
        RunPgTool(QStringLiteral("pg_restore"), args, settings);
    } catch (...) {
        // A failure to drop the staged database is only logged; the rethrow below then still
        // carries the restore's own error, which is the one the caller needs.
        try {
            DeleteDataBaseAndFile(stagedSettings);
        } catch (const EDatabaseError &e) {
            TLog::Warning(QStringLiteral("数据库"), QStringLiteral("无法删除临时数据库 %1: %2").arg(staged, e.Message()));
        }
        throw;
    }
    const bool existed = CheckDbExist(settings);
    if (existed) {
        // Sessions are ended directly before the rename, and only after the restore succeeded, so
        // users keep working on the old database while the long part runs.
        DeleteDataBaseCon(settings);
        ExecOnServer(settings, QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                                   .arg(TSqlDialect::QuoteIdentifier(name), TSqlDialect::QuoteIdentifier(retired)));
    }
    try {
        ExecOnServer(settings, QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                                   .arg(TSqlDialect::QuoteIdentifier(staged), TSqlDialect::QuoteIdentifier(name)));
    } catch (...) {
        // Gives the old database its name back, so the settings still lead to a usable database
        // after a failed swap.
        if (existed)
            ExecOnServer(settings, QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                                       .arg(TSqlDialect::QuoteIdentifier(retired), TSqlDialect::QuoteIdentifier(name)));
        throw;
    }
    // The old data is dropped last, once the restored database answers to the configured name.
    if (existed)
        DeleteDataBaseAndFile(settings.WithDatabase(retired));
}

void TSqlApi::SetPgToolsDir(const QString &folder)
{
    GPgToolsDir = folder;
}

TDbConnectionSettings TDbConnectionSettings::FromPgKeywords(const QString &keywords)
{
    TDbConnectionSettings settings;
    // Any type text that is not local would do: it makes Dialect() answer PostgreSQL.
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2012");
    settings.Authentication = QStringLiteral("SQL Server 身份验证");
    QString host = QStringLiteral("127.0.0.1"), port = QStringLiteral("5432");
    for (const QString &part : keywords.split(u' ', Qt::SkipEmptyParts)) {
        // The value is everything after the first "=", so "password=a=b" gives "a=b".
        const QString key = part.section(u'=', 0, 0), value = part.section(u'=', 1);
        if (key == u"host") host = value;
        else if (key == u"port") port = value;
        else if (key == u"user") settings.UserName = value;
        else if (key == u"password") settings.Password = value;
        else if (key == u"dbname") settings.DatabaseName = value;
    }
    // Joined with a comma because PortSeparator prefers it; an IPv6 host such as "::1" would lose
    // its port behind a colon.
    settings.ServerName = host + u',' + port;
    return settings;
}
