// schema_upgrade.h — brings a database to the server's table and index definitions: creates missing
// tables with their identity key, adds, alters and drops columns, replaces indexes, and puts tables the
// server no longer lists aside under another name instead of dropping their data.
#pragma once

#include "data/db_connection.h"
#include "data/schema_types.h"
#include "data/sql_dialect.h"
#include "data/table_defs.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

class TSchemaUpgrade {
public:
    // position 0..100 and the text to show.
    using TProgress = std::function<void(int position, const QString &hint)>;

    explicit TSchemaUpgrade(TDbConnection &connection);

    void SetProgress(TProgress progress) { FProgress = std::move(progress); }

    // The whole upgrade: reads the catalogue, fetches the definitions page by page and upgrades every
    // table, each table in a transaction of its own. Raises ESchemaError on bad definitions (before any
    // change) and EDatabaseError when a statement fails (that table's changes are rolled back).
    void MyChuShiHua(ITableSchemaSource &source);

    // The steps, also used on their own.
    static TTableDefs LoadServerDefinitions(ITableSchemaSource &source, int pageSize = 100);
    // Tables, columns (Type holds the database's own type text), and indexes other than the keys.
    TTableDefs ReadLocalDefinitions();
    void UpgradeTable(const TTableDef *server, const TTableDef *local);

    // Statements run since construction (a database already current runs none).
    int StatementCount() const { return FStatementCount; }
    // Tables put aside by this object: "old name=new name".
    const QStringList &Retired() const { return FRetired; }
    // The name a table is put aside under, and whether a name is one of those.
    static QString RetiredName(const QString &table, const QDateTime &when);
    static bool IsRetiredName(const QString &table);

private:
    struct TLocalColumn {
        QString Name;
        QString Type;
        bool NotNull = false;
        bool HasDefault = false;
        bool PrimaryKey = false;
    };

    void Report(int position, const QString &hint);
    void Exec(const QString &sql);
    void Check(QSqlQuery &query, bool ok, const QString &what);
    QList<TLocalColumn> ReadColumns(const QString &table);
    QList<TTableIndex> ReadIndexes(const QString &table);
    QStringList ReadTables();
    bool HasPrimaryKey(const QString &table, const QList<TLocalColumn> &columns);
    QString CreateTableSql(const TTableDef &server, const QString &name) const;
    void RebuildSqliteTable(const TTableDef &server, const QList<TLocalColumn> &columns);
    void UpgradeColumns(const TTableDef &server, const QString &table);
    void UpgradeIndexes(const TTableDef &server, const QString &table);
    void RetireTable(const QString &table);
    static QString Q(const QString &name) { return TSqlDialect::QuoteIdentifier(name); }

    TDbConnection &FConnection;
    QSqlDatabase FDb;
    TDbDialect FDialect;
    TSchemaTypes FTypes;
    TProgress FProgress;
    int FStatementCount = 0;
    QStringList FRetired;
};
