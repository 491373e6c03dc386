// schema_upgrade.h — brings a database to the server's table and index definitions: creates missing
// tables with their identity key, adds, alters and drops columns, replaces indexes, and drops the tables
// the server no longer lists; shows its steps on a progress view.
#pragma once

#include "data/connection/db_connection.h"
#include "data/schema/schema_types.h"
#include "data/connection/sql_dialect.h"
#include "data/schema/table_defs.h"
#include "platform/session/progress_view.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <map>

class TSchemaUpgrade {
public:
    explicit TSchemaUpgrade(TDbConnection &connection);

    // The whole upgrade: reads the catalogue, fetches the definitions page by page and upgrades every
    // table, each table in a transaction of its own. Raises ESchemaError on bad definitions (before any
    // change) and EDatabaseError when a statement fails (that table's changes are rolled back). The
    // progress view shows "更新数据库", then "正在检查数据库完整性" with each table ("正在检查表 … ……",
    // "正在检查表 … 的索引……"); without one nothing is shown. Definitions that hold no table, or lack a
    // table or column of required, are refused with ESchemaError before anything changes.
    void MyChuShiHua(ITableSchemaSource &source, IProgressViewPtr progress = nullptr,
                     const TTableDefs *required = nullptr);
    static void CheckDefinitions(const TTableDefs &server, const TTableDefs *required);

    // The steps, also used on their own.
    static TTableDefs LoadServerDefinitions(ITableSchemaSource &source, int pageSize = 100);
    // Tables, columns (Type holds the database's own type text), and indexes other than the keys.
    TTableDefs ReadLocalDefinitions();
    void UpgradeTable(const TTableDef *server, const TTableDef *local);

    // Maintenance beside the upgrade (the settings centre's tools). Names from a JSON text must be plain
    // identifiers (ESchemaError before anything changes otherwise); every name reaches SQL quoted.
    // Drops the default of every column of every table; the identity keys keep their numbering.
    void DropColumnDefaults();
    // tableJson: [{"top_table_name": T, "top_table_fields": [{"top_field_name": C}, ...]}, ...]. Drops the
    // columns of each listed table that its list leaves out (never the identity key), and every table
    // the array leaves out.
    void DropUnlistedTablesAndColumns(const QString &tableJson);
    // indexJson: [{"top_table_name", "top_index_type", "top_index_name", "top_field_list"}, ...]. Creates
    // each listed index that does not exist yet, then drops every "ix_top_" index that none lists.
    void AddAndDropIndexes(const QString &indexJson);
    bool TableExists(const QString &table);
    // The indexes of a table other than its keys, as the database holds them now.
    QList<TTableIndex> Indexes(const QString &table) { return ReadIndexes(table); }
    // The characters each text column of a table holds (0: no limit), by lower-case column name.
    std::map<QString, int> TextLengths(const QString &table);
    bool ColumnExists(const QString &table, const QString &column);
    // A table holding only its identity key "<table>_id".
    void CreateKeyOnlyTable(const QString &table);

    // Statements run since construction (a database already current runs none).
    int StatementCount() const { return FStatementCount; }
    // Tables dropped by this object because the server no longer lists them.
    const QStringList &Dropped() const { return FDropped; }

private:
    struct TLocalColumn {
        QString Name;
        QString Type;
        bool NotNull = false;
        bool HasDefault = false;
        bool PrimaryKey = false;
    };

    void Report(int position, const QString &hint);
    void Hint(const QString &hint);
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
    // Rows that a new unique index would find equal only because they predate its column get told apart.
    void PrepareRowsFor(const QString &table, const TTableIndex &index);
    void DropTable(const QString &table);
    void DropColumn(const QString &table, const QString &column);
    void RebuildSqliteTableWithoutDefaults(const QString &table, const QList<TLocalColumn> &columns);
    static TJson ParseArray(const QString &json, const QString &what);
    static QString Q(const QString &name) { return TSqlDialect::QuoteIdentifier(name); }

    TDbConnection &FConnection;
    QSqlDatabase FDb;
    TDbDialect FDialect;
    TSchemaTypes FTypes;
    IProgressViewPtr FProgress;
    int FStatementCount = 0;
    QStringList FDropped;
};
