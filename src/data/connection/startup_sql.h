// startup_sql.h — what runs each time the database connects: keys for tables without one, purges of old
// push and log rows, columns older databases lack, fix-ups stamped with a version, the signed script a
// support engineer may put beside the program ("startup.sql"), and the database log writer.
#pragma once

#include "data/connection/db_connection.h"
#include "data/schema/schema_types.h"

#include <QString>

#include <functional>

class TStartupSql {
public:
    explicit TStartupSql(TDbConnection &connection);

    // The job for "System.Database.Connected" / "System.Database.Initialized": its own connection made
    // from the main connection's settings, the steps below, then the process's database log writer.
    // Raises "System.Database.Startup.Run" before and "System.Database.Startup.Ran" after, errors or not.
    static void DoRunStartupSQL(const TDbConnectionSettings &settings);
    // Registers DoRunStartupSQL for both signals (settings read from the data module when raised).
    static void Register();

    // Steps 3 to 10 of the job on this object's connection; every failing step is logged and skipped.
    // Returns false when something failed.
    bool Run();

    // Runs a text (one or more statements) in one transaction; on error logs it and answers false.
    bool ExecStartupSQL(const QString &sql);
    // Adds the column when the table exists without it (server type name and length, default literal).
    bool AddColumnIfMissing(const QString &table, const QString &column, const TTableField &type,
                            const QString &defaultLiteral);
    // Runs step when the database's version is older than version; false when the step failed.
    bool RunIfOlder(const QString &version, const std::function<bool()> &step, const QString &status = QString());
    QString GetCurrentVersion();
    void SetCurrentVersion(const QString &version);
    // Checks and runs a signed script; false only when it was rejected or failed.
    bool RunSignedStartupScript(const QString &path);

    // "startup.sql" in the program's folder; never the current folder, which anybody may change.
    static QString ScriptPath();
    // MD5 of the UTF-8 body followed by the salt, 32 upper-case hexadecimal digits. The signature proves
    // that the body was not changed by someone without the salt; the salt ships with every copy of the
    // program, so it is an integrity check, not proof of who wrote the script.
    static QString SignatureOf(const QString &body, const QString &salt);
    // The salt: the setting "Database.StartupSql.Salt" of "config.settings", else the default.
    static QString Salt();
    static void SetSaltOverride(const QString &salt);  // tests
    static constexpr const char *DefaultSalt = "VlmStartup#2021!";
    static constexpr const char *ScriptHeader = "--VelmoraStartupSQL--";
    static constexpr const char *SignPrefix = "--Sign:";
    static constexpr const char *CurrentVersion = "202109161700";

    // Splits a script into statements at ";" outside quotes and comments.
    static QStringList SplitStatements(const QString &script);

    // Deletes top_push rows older than 7 days and top_log rows older than 185 days.
    bool PurgeOldRows();
    // Gives every table without a primary key "pk_<table>_id" on its "<table>_id" column (PostgreSQL; a
    // SQLite table gets its key when the upgrade creates or rebuilds it).
    bool AddMissingPrimaryKeys();

private:
    bool TableExists(const QString &table);
    bool ColumnExists(const QString &table, const QString &column);

    TDbConnection &FConnection;
};
