// sql_api.h — the six connection settings of "setup.ini" [SqlServer], the connection description built from
// them, and the database management the connection dialog and the settings centre need (list, test,
// create, drop, disconnect others, back up, restore), on SQLite files and on a PostgreSQL server.
#pragma once

#include "data/connection/sql_dialect.h"

#include <QString>
#include <QStringList>

enum class TDbTypeEnum { SqlServer2005, SqlServer2012, SqlServer2012LocalDb, SqlServer2014LocalDb, SqlServerBasis };
enum class TSqlLoginEnum { SqlServerLogin, WindowsLogin };

// The settings as the connection dialog keeps them. The LocalDB types mean the embedded SQLite file under
// "Data/"; every other type means a PostgreSQL server named by host ("host", "host:port" or "host,port").
struct TDbConnectionSettings {
    QString ServerType;      // top_server_type
    QString ServerName;      // top_server_name
    QString Authentication;  // top_authentication
    QString UserName;        // top_sql_username
    QString Password;        // top_sql_password
    QString DatabaseName;    // top_database_name
    // The SQLite file; empty means Data/Velmora.db in the data folder.
    QString SqliteFile;

    // No settings at all: the main connection is closed (for a restore, say) and nobody may connect.
    bool IsEmpty() const
    {
        return ServerType.isEmpty() && ServerName.isEmpty() && DatabaseName.isEmpty() && SqliteFile.isEmpty();
    }
    TDbTypeEnum Type() const;
    TDbDialect Dialect() const;
    QString Host() const;
    int Port() const;  // 5432 when the server name carries none
    QString File() const;
    // The same settings naming another database (management runs on "postgres").
    TDbConnectionSettings WithDatabase(const QString &name) const;
    // A PostgreSQL server given as libpq keywords ("host=… port=… user=… password=… dbname=…").
    static TDbConnectionSettings FromPgKeywords(const QString &keywords);
};

// [SqlServer] of the settings file (default: setup.ini of the data folder); server name, user, password
// and database name are stored enciphered.
TDbConnectionSettings ReadSqlServerSettings(const QString &iniFile = QString());
void WriteSqlServerSettings(const TDbConnectionSettings &settings, const QString &iniFile = QString());

class TSqlApi {
public:
    static TDbTypeEnum GetDbTypeEnumByStr(const QString &mySqlType);
    static TSqlLoginEnum GetSqlLoginEnumByStr(const QString &loginText);
    static bool IsLocalDb(TDbTypeEnum type)
    {
        return type == TDbTypeEnum::SqlServer2012LocalDb || type == TDbTypeEnum::SqlServer2014LocalDb;
    }
    // The connection description: a libpq connection text with every value quoted, or "file=<path>"
    // for SQLite. A ";" or quote in a value never starts another option.
    static QString GetConString(const TDbConnectionSettings &settings);
    // The same with the password masked, for log lines and messages.
    static QString GetConStringForLog(const TDbConnectionSettings &settings);
    // One value quoted for a libpq connection text.
    static QString QuoteConValue(const QString &value);

    // The user databases of the server as comma text (quoted where a name holds a space or comma);
    // empty for SQLite.
    QString GetDbNameListStr(const TDbConnectionSettings &settings);
    QStringList GetDbNameList(const TDbConnectionSettings &settings);
    bool CheckDbExist(const TDbConnectionSettings &settings);
    void CreateDataBase(const TDbConnectionSettings &settings);
    // The database's file(s): {"mdf_path": ..., "ldf_path": ...}; empty on a server.
    QString GetDataBasePath(const TDbConnectionSettings &settings);
    // Disconnects every other session of the database (server only).
    void DeleteDataBaseCon(const TDbConnectionSettings &settings);
    // Drops the database, or deletes the SQLite file with its journal files.
    void DeleteDataBaseAndFile(const TDbConnectionSettings &settings);
    // Writes a consistent copy of the database to backupFile while it is in use (SQLite's online backup /
    // pg_dump -Fc); a failed copy leaves no file under that name.
    void BackupDataBase(const TDbConnectionSettings &settings, const QString &backupFile);
    // Replaces the database by the copy in backupFile. The copy is checked (and on a server restored into
    // a new database) first; the current database is replaced only once that succeeded.
    void RestoreDataBase(const TDbConnectionSettings &settings, const QString &backupFile);

    // Schema maintenance of the settings centre, each on a connection of its own to the named database
    // (the upgrade's rules: see TSchemaUpgrade).
    void DelFieldDefaultYueShu(const TDbConnectionSettings &settings);
    void DeleteClientInvalidTableNameAndFieldName(const QString &topTableJson, const TDbConnectionSettings &settings);
    void AddDelIndex(const QString &topTableIndexJson, const TDbConnectionSettings &settings);
    bool CheckTableExist(const QString &topTableName, const TDbConnectionSettings &settings);
    bool CheckTableFieldExist(const QString &topTableName, const QString &topFieldName,
                              const TDbConnectionSettings &settings);
    void CreateTable(const QString &topTableName, const TDbConnectionSettings &settings);

    // The folder holding pg_dump/pg_restore (empty: found on PATH).
    static void SetPgToolsDir(const QString &folder);
};
