/*
 * Brings the local SQLite or PostgreSQL database into line with table and index definitions
 * fetched page by page from a server. The main run loads and checks the definitions before it
 * changes anything, drops local tables that are not listed, creates or alters each listed table
 * with its indexes in one transaction per table, and then prepares the number sources and the
 * order search index. Other methods work from JSON lists instead, dropping unlisted tables and
 * columns and matching indexes by name. The class sends its own schema statements through Exec,
 * which logs and counts them and turns a failure into an exception.
 */
#include "data/schema/schema_upgrade.h"

#include "data/trades/trade_search_index.h"

#include "data/connection/db_error.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/stock/jin_xiao_cun_api.h"
#include "data/trades/group_numbers.h"
#include "runtime/log.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>

namespace {

const QString SchemaUpgradeLogTag = QStringLiteral("数据库升级");

// A server that keeps answering full pages must not keep the upgrade going for ever.
constexpr int MaxPages = 10000;

// The tab counts read the order tables' indexes alone only where the server's visibility map says their
// rows are visible to all; after a large download that waits for autovacuum, which by default comes once
// a fifth of a table is new. These tables get it after every few thousand new rows (asked once: the
// setting stays with the table).
void VacuumAfterInserts(TDbConnection &connection, const QString &table)
{
    // An empty statement means the dialect has no such setting, and the table is left as it is.
    const QString sql = connection.Dialect().VacuumAfterInsertsSql(table);
    if (sql.isEmpty())
        return;
    try {
        TAqApi set(connection);
        // to_regclass gives NULL for a name it cannot resolve, so a missing table yields no row
        // instead of an error. The stored options come back as one comma-joined text, in which the
        // setting is looked for so that the ALTER is not repeated on every run.
        set.SetSql(QStringLiteral("SELECT COALESCE(array_to_string(reloptions, ','), '') FROM pg_class WHERE oid = to_regclass(:t)"))
            .Bind(":t", table)
            .Open();
        // No row: the table is not there.
        if (set.Eof() || set.Data().Field(0).AsString().contains(QLatin1String("autovacuum_vacuum_insert_scale_factor=0")))
            return;
        set.Close();
        set.SetSql(sql).ExecSql();
    } catch (const EDatabaseError &e) {
        // Another user's tables: the counts wait for the server's own autovacuum.
        TLog::Warning(SchemaUpgradeLogTag, QStringLiteral("表 %1 的自动清理设置未能更改：%2").arg(table, e.Message()));
    }
}

// Requests pages from 1 upwards and hands each element to add with a running number that starts at
// 1. With a page size of 100, a full first page and a second of 30 elements without "hasNext", the
// second page is numbered 101 to 130 and the result is 130. Exactly 200 elements take three
// requests, the last one empty, because a full page never ends the loop.
template <typename AddFn>
int LoadPages(const std::function<TJson(int)> &fetch, const QString &member, int pageSize, AddFn add)
{
    int loaded = 0;
    for (int page = 1; page <= MaxPages; ++page) {
        const TJson data = fetch(page);
        const TJson &list = data[member];
        for (int i = 0; i < list.Count(); ++i) {
            add(list[i], loaded + i + 1);
        }
        // Raised only after the page has been handed out, since the numbering above adds the index
        // within the page to the total of the pages before it.
        loaded += list.Count();
        // A full page is followed by another request even when "hasNext" says otherwise.
        if (list.Count() < pageSize && !data.BoolByName(QStringLiteral("hasNext"))) {
            // The count logged here is that of the last page, not the total.
            if (member == QLatin1String("upgradeList"))
                TLog::DebugChannel(QString(), QStringLiteral("List.Count=%1").arg(list.Count()));
            break;
        }
    }
    return loaded;
}

} // namespace

// FTypes is built from FDialect, so the class has to declare FDialect first: members are
// initialised in the order of their declaration, not in the order written here.
TSchemaUpgrade::TSchemaUpgrade(TDbConnection &connection)
    : FConnection(connection), FDb(connection.Database()), FDialect(connection.Dialect().Kind()), FTypes(FDialect)
{
}

// Reads lastError from the query itself, so it has to be called before the same query object runs
// anything else. The text in what goes into the exception to tell which statement or table was
// concerned.
void TSchemaUpgrade::Check(QSqlQuery &query, bool ok, const QString &what)
{
    if (!ok)
        throw FConnection.ErrorFrom(query.lastError(), what);
}

// The progress view is optional: without one the upgrade runs the same way and this does nothing.
// Position is a percentage, from 0 at the start of the main run to 100 at its end.
void TSchemaUpgrade::Report(int position, const QString &hint)
{
    if (!FProgress)
        return;
    FProgress->SetHint(hint);
    FProgress->SetProgress(position);
}

void TSchemaUpgrade::Hint(const QString &hint)
{
    if (FProgress)
        FProgress->SetHint(hint);
}

// Runs one statement that returns no rows. A failure is logged with its SQL and thrown, which ends
// the enclosing sequence of steps, so callers need no check of their own. Only statements that
// succeeded are counted.
void TSchemaUpgrade::Exec(const QString &sql)
{
    QSqlQuery query(FDb);
    if (!query.exec(sql)) {
        const QSqlError error = query.lastError();
        TLog::Error(SchemaUpgradeLogTag, QStringLiteral("执行脚本失败:%1\r\n%2").arg(error.text(), sql));
        throw FConnection.ErrorFrom(error, sql);
    }
    ++FStatementCount;
    TLog::Debug(SchemaUpgradeLogTag, sql);
}

// Loads all field pages before the index pages and then checks the two against each other. Nothing
// in the database has been touched at this point, so definitions that do not fit together cost no
// more than an exception.
TTableDefs TSchemaUpgrade::LoadServerDefinitions(ITableSchemaSource &source, int pageSize)
{
    TTableDefs defs;
    // Asked once before loading, so that the message for each field is not even built when the
    // debug channel is off.
    const bool debug = TLog::DebugChannelEnabled();
    const int fields = LoadPages(
        [&](int page) { return source.GetTableSchemas(page, pageSize); }, QStringLiteral("upgradeTableList"), pageSize,
        [&](const TJson &element, int number) {
            defs.AddServerField(element);
            if (debug)
                TLog::DebugChannel(QString(), QStringLiteral("%1 -> %2.fieldName=%3")
                                                  .arg(number)
                                                  .arg(element.ValueByName(QStringLiteral("tableName")),
                                                       element.ValueByName(QStringLiteral("fieldName"))));
        });
    TLog::DebugChannel(QString(), QStringLiteral("[Statics]All table have %1 fields").arg(fields));
    LoadPages([&](int page) { return source.GetTableIndexes(page, pageSize); }, QStringLiteral("upgradeList"),
              pageSize, [&](const TJson &element, int) { defs.AddServerIndex(element); });

    // Every index must name columns of its table, or creating it would fail half-way through.
    for (const QString &name : defs.Names()) {
        const TTableDef &def = *defs.Find(name);
        // A listed table without fields would otherwise reach UpgradeColumns, where every local
        // column except the key would count as unlisted and be dropped.
        if (def.Fields().isEmpty())
            throw ESchemaError(QStringLiteral("服务器没有给出表 %1 的字段").arg(name));
        for (const TTableIndex &index : def.Indexes()) {
            for (const TTableIndex::TColumn &column : index.Columns) {
                // The key column is accepted even when the field list leaves it out, because
                // CreateTableSql adds it on its own.
                if (column.Name != def.KeyName() && !def.FieldByName(column.Name))
                    throw ESchemaError(
                        QStringLiteral("索引 %1 的字段 %2 不在表 %3 中").arg(index.Name, column.Name, name));
            }
        }
    }
    return defs;
}

// Lists the tables that the upgrade may change or drop; whatever is filtered out here is out of
// reach for the methods that loop over the result. SQLite's internal tables, such as
// sqlite_sequence, are left out by their name prefix, and on PostgreSQL views and other schemas
// are left out by the query.
QStringList TSchemaUpgrade::ReadTables()
{
    QSqlQuery query(FDb);
    const QString sql = FDialect == TDbDialect::Sqlite
        ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")
        : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                         "AND table_type = 'BASE TABLE'");
    Check(query, query.exec(sql), sql);
    QStringList tables;
    while (query.next()) {
        // The search index's text tables are the index's own, never the definitions'.
        const QString name = query.value(0).toString();
        if (!TradeSearchIndex::IsOwnTable(name))
            tables << name;
    }
    // Sorted so that the order of the work does not depend on how the database happens to return
    // its tables.
    tables.sort();
    return tables;
}

// Returns the columns in table order, with the type normalised so that it can be compared with
// FTypes.ColumnType. The name keeps its stored case, because later statements quote it and a
// quoted name must match exactly on PostgreSQL. A table that does not exist gives an empty list,
// not an error.
QList<TSchemaUpgrade::TLocalColumn> TSchemaUpgrade::ReadColumns(const QString &table)
{
    QSqlQuery query(FDb);
    bool ok;
    if (FDialect == TDbDialect::Sqlite) {
        ok = query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Q(table)));
    } else {
        // format_type includes the length modifier, so character varying(50) and character
        // varying(100) count as different types. Columns dropped earlier stay in pg_attribute as
        // marked rows, and system columns have negative numbers; both are filtered out.
        query.prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, a.atthasdef, "
            "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
            "AND a.attnum = ANY (i.indkey)) "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
            "JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relname = :t AND c.relkind = 'r' "
            "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        query.bindValue(QStringLiteral(":t"), table);
        ok = query.exec();
    }
    Check(query, ok, table);
    QList<TLocalColumn> columns;
    while (query.next()) {
        TLocalColumn column;
        if (FDialect == TDbDialect::Sqlite) {
            column.Name = query.value(1).toString();
            column.Type = FTypes.NormalisedType(query.value(2).toString());
            column.NotNull = query.value(3).toInt() != 0;
            column.HasDefault = !query.value(4).isNull();
            // SQLite reports the column's position within the primary key, counted from 1, and 0
            // for a column outside it. Both columns of a two-column key, with 1 and 2, are
            // therefore marked.
            column.PrimaryKey = query.value(5).toInt() != 0;
        } else {
            column.Name = query.value(0).toString();
            column.Type = FTypes.NormalisedType(query.value(1).toString());
            column.NotNull = query.value(2).toBool();
            column.HasDefault = query.value(3).toBool();
            column.PrimaryKey = query.value(4).toBool();
        }
        columns << column;
    }
    return columns;
}

// Returns the indexes that a plain DROP INDEX can remove, leaving out those that back a primary
// key or a constraint. Column names are put in lower case for comparison, while the index name
// stays as stored because it is quoted again when the index is dropped.
QList<TTableIndex> TSchemaUpgrade::ReadIndexes(const QString &table)
{
    QList<TTableIndex> indexes;
    QSqlQuery query(FDb);
    if (FDialect == TDbDialect::Sqlite) {
        Check(query, query.exec(QStringLiteral("PRAGMA index_list(%1)").arg(Q(table))), table);
        QList<QPair<QString, bool>> names;
        while (query.next()) {
            // Only indexes made by CREATE INDEX; keys and UNIQUE constraints belong to the table, and the
            // keyword search's memo index to the search index (named as its tables are).
            if (query.value(3).toString() == QLatin1String("c") && !TradeSearchIndex::IsOwnTable(query.value(1).toString()))
                names << qMakePair(query.value(1).toString(), query.value(2).toInt() != 0);
        }
        for (const auto &[name, unique] : names) {
            TTableIndex index;
            index.Name = name;
            index.Unique = unique;
            QSqlQuery info(FDb);
            Check(info, info.exec(QStringLiteral("PRAGMA index_xinfo(%1)").arg(Q(name))), name);
            while (info.next()) {
                // index_xinfo also lists auxiliary columns that SQLite stores in the index, such
                // as the rowid, with a key flag of 0. Counting them would make each index look
                // different from its definition. The plain index_info would avoid them but does
                // not report the sort direction.
                if (info.value(5).toInt() == 0)
                    continue;
                index.Columns << TTableIndex::TColumn{info.value(2).toString().toLower(), info.value(3).toInt() != 0};
            }
            indexes << index;
        }
        return indexes;
    }
    // WITH ORDINALITY counts from 1 while indoption is indexed from 0, hence k.n - 1: the second
    // column has n = 2 and reads indoption[1]. The lowest bit means descending, so the value 3 of
    // an ordinary DESC column (descending, nulls first) gives 3 & 1 = 1. Ordering by k.n keeps the
    // columns in index order.
    query.prepare(QStringLiteral(
        "SELECT ic.relname, ix.indisunique, a.attname, (ix.indoption[k.n - 1] & 1) <> 0 "
        "FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid "
        "JOIN pg_class ic ON ic.oid = ix.indexrelid "
        "JOIN pg_namespace ns ON ns.oid = t.relnamespace "
        "CROSS JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, n) "
        "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
        "WHERE ns.nspname = current_schema() AND t.relname = :t AND NOT ix.indisprimary "
        "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = ix.indexrelid) "
        "ORDER BY ic.relname, k.n"));
    query.bindValue(QStringLiteral(":t"), table);
    Check(query, query.exec(), table);
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (TradeSearchIndex::IsOwnTable(name))
            continue;  // the keyword search's memo index belongs to the search index
        // The query gives one row per index column, sorted by index name, so a changed name starts
        // a new index. An index over two columns arrives as two rows: the first creates the entry
        // and the second only adds its column.
        if (indexes.isEmpty() || indexes.last().Name != name) {
            TTableIndex index;
            index.Name = name;
            index.Unique = query.value(1).toBool();
            indexes << index;
        }
        indexes.last().Columns << TTableIndex::TColumn{query.value(2).toString().toLower(), query.value(3).toBool()};
    }
    return indexes;
}

// The keys are lower-case column names, so look-ups have to use lower case too. A table that does
// not exist gives an empty map.
std::map<QString, int> TSchemaUpgrade::TextLengths(const QString &table)
{
    std::map<QString, int> lengths;
    for (const TLocalColumn &column : ReadColumns(table))
        lengths[column.Name.toLower()] = TSchemaTypes::TextLengthOf(column.Type);
    return lengths;
}

TTableDefs TSchemaUpgrade::ReadLocalDefinitions()
{
    TTableDefs defs;
    for (const QString &table : ReadTables()) {
        TTableDef &def = defs.TableDef(table);
        for (const TLocalColumn &column : ReadColumns(table))
            def.Fields() << TTableField{column.Name, column.Type, 0, 0};
        def.Indexes() = ReadIndexes(table);
    }
    return defs;
}

// The key is recognised by name, the table's name plus "_id": top_trade has to have top_trade_id.
// A primary key on a different column does not count, and a missing key column gives false.
bool TSchemaUpgrade::HasPrimaryKey(const QString &table, const QList<TLocalColumn> &columns)
{
    const QString key = (table + QStringLiteral("_id")).toLower();
    for (const TLocalColumn &column : columns) {
        if (column.Name.toLower() == key)
            return column.PrimaryKey;
    }
    return false;
}

// The name to create may differ from the definition's own, as it does for the temporary copy in
// RebuildSqliteTable. The key column is still built from the definition's name, so the copy has
// the right key once it is renamed. The key comes first and is skipped among the fields, or it
// would be defined twice.
QString TSchemaUpgrade::CreateTableSql(const TTableDef &server, const QString &name) const
{
    QStringList columns{FTypes.KeyColumnDefinition(server.Name())};
    for (const TTableField &field : server.Fields()) {
        if (field.Name != server.KeyName())
            columns << FTypes.ColumnDefinition(field);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(Q(name), columns.join(QStringLiteral(", ")));
}

void TSchemaUpgrade::DropTable(const QString &table)
{
    // The server owns the schema: a table it no longer lists goes, data and all.
    TDbTransaction::Run(FConnection, [&] {
        // The search index gives up the table in the same transaction as the drop and before it;
        // both rebuild methods keep this order too.
        TradeSearchIndex::ForgetTable(FConnection, table);
        Exec(QStringLiteral("DROP TABLE %1").arg(Q(table)));
    });
    // Recorded only after the transaction has returned, so a drop that threw is not listed as
    // done.
    FDropped << table;
    TLog::Warning(SchemaUpgradeLogTag, QStringLiteral("数据表 %1 已不在服务器的表定义中，已删除").arg(table));
}

// Creates the table anew under a temporary name, copies the rows, drops the old table and renames
// the new one. The caller supplies the transaction. The old table's indexes vanish with it, so
// UpgradeIndexes has to run afterwards, as it does in UpgradeTable. Columns missing from the
// definition are not copied, and fields that are new in it are left out of the INSERT and take
// their defaults.
void TSchemaUpgrade::RebuildSqliteTable(const TTableDef &server, const QList<TLocalColumn> &columns)
{
    const QString table = server.Name();
    const QString temp = table + QStringLiteral("__rebuild");
    // The CREATE below would fail if a table of this name were still there.
    Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Q(temp)));
    Exec(CreateTableSql(server, temp));
    QStringList targets, sources;
    for (const TLocalColumn &column : columns) {
        const QString name = column.Name.toLower();
        // The key's values are copied as they are, so rows keep their ids.
        if (name == server.KeyName()) {
            targets << Q(name);
            sources << Q(column.Name);
            continue;
        }
        const TTableField *field = server.FieldByName(name);
        if (!field)
            continue;
        targets << Q(name);
        // The local column may have allowed NULL where the definition does not. One such row would
        // fail the whole INSERT, so NULL is replaced by the field's default on the way.
        sources << (FTypes.NotNull(*field)
                        ? QStringLiteral("COALESCE(%1, %2)").arg(Q(column.Name), FTypes.DefaultLiteral(*field))
                        : Q(column.Name));
    }
    // Without a column in common there is nothing to select, and the new table stays empty.
    if (!targets.isEmpty()) {
        Exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                 .arg(Q(temp), targets.join(u','), sources.join(u','), Q(table)));
    }
    TradeSearchIndex::ForgetTable(FConnection, table);
    Exec(QStringLiteral("DROP TABLE %1").arg(Q(table)));
    Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Q(temp), Q(table)));
}

// Compares the local columns with the definition and sorts the differences into additions, changes
// and removals before it runs a statement. The key column is handled apart and never enters the
// three lists. The column list is read once at the start, so the pointers from localOf still
// describe the old state while statements run.
void TSchemaUpgrade::UpgradeColumns(const TTableDef &server, const QString &table)
{
    const QList<TLocalColumn> columns = ReadColumns(table);
    auto localOf = [&](const QString &name) -> const TLocalColumn * {
        for (const TLocalColumn &column : columns) {
            if (column.Name.toLower() == name)
                return &column;
        }
        return nullptr;
    };
    const TLocalColumn *key = localOf(server.KeyName());
    QList<TTableField> adds, alters;
    QStringList drops;
    for (const TTableField &field : server.Fields()) {
        if (field.Name == server.KeyName())
            continue;
        const TLocalColumn *local = localOf(field.Name);
        // Besides a different type or nullability, a missing default counts as a change. A table
        // whose defaults were removed by DropColumnDefaults therefore gets them back here, which
        // on SQLite means a rebuild.
        if (!local)
            adds << field;
        else if (local->Type != FTypes.ColumnType(field) || local->NotNull != FTypes.NotNull(field) || !local->HasDefault)
            alters << field;
    }
    for (const TLocalColumn &column : columns) {
        const QString name = column.Name.toLower();
        if (name != server.KeyName() && !server.FieldByName(name))
            drops << column.Name;
    }

    if (FDialect == TDbDialect::Sqlite) {
        // SQLite's ALTER TABLE only adds columns; any other change copies the table into a new one.
        if (!alters.isEmpty() || !drops.isEmpty() || !key || !key->PrimaryKey) {
            RebuildSqliteTable(server, columns);
            return;
        }
        // SQLite adds a NOT NULL column to an existing table only if the definition brings a
        // default other than NULL.
        for (const TTableField &field : adds)
            Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(Q(table), FTypes.ColumnDefinition(field)));
        return;
    }

    const QString t = Q(table);
    if (!key) {
        // PostgreSQL numbers the existing rows while it adds an identity column. BY DEFAULT still
        // allows an INSERT to bring its own id.
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 integer GENERATED BY DEFAULT AS IDENTITY")
                 .arg(t, Q(server.KeyName())));
    }
    // A key column that is new or not yet primary needs the constraint, but PostgreSQL allows one
    // primary key per table. The catalogue is asked first, and a table with a primary key on other
    // columns keeps it.
    if (!key || !key->PrimaryKey) {
        QSqlQuery query(FDb);
        query.prepare(QStringLiteral("SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
                                     "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                     "WHERE n.nspname = current_schema() AND c.relname = :t AND i.indisprimary"));
        query.bindValue(QStringLiteral(":t"), table);
        if (query.exec() && !query.next()) {
            Exec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)")
                     .arg(t, Q(QStringLiteral("pk_") + server.KeyName()), Q(server.KeyName())));
        }
    }
    for (const TTableField &field : adds)
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t, FTypes.ColumnDefinition(field)));
    for (const TTableField &field : alters) {
        const TLocalColumn *local = localOf(field.Name);
        const QString c = Q(local->Name);
        const QString type = FTypes.ColumnType(field);
        const QString literal = FTypes.DefaultLiteral(field);
        if (local->Type != type) {
            // The old default goes first because PostgreSQL refuses the type change if it cannot
            // cast the default by itself; both branches below set a default again. USING casts the
            // stored values explicitly, and a value that does not fit the new type fails the
            // statement.
            Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 DROP DEFAULT, ALTER COLUMN %2 TYPE %3 USING %2::%3")
                     .arg(t, c, type));
        }
        if (FTypes.NotNull(field)) {
            // SET NOT NULL fails while a NULL is left in the column, so the rows are filled with
            // the default before it.
            if (!local->NotNull)
                Exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %2 IS NULL").arg(t, c, literal));
            Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET DEFAULT %3, ALTER COLUMN %2 SET NOT NULL")
                     .arg(t, c, literal));
        } else {
            Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET DEFAULT %3, ALTER COLUMN %2 DROP NOT NULL")
                     .arg(t, c, literal));
        }
    }
    // PostgreSQL removes a dropped column's indexes with it. UpgradeIndexes reads the indexes
    // afresh after this and creates again those the definition still wants.
    for (const QString &name : drops)
        Exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(t, Q(name)));
}

// Clears away rows that would make a unique index fail, and so has to run directly before CREATE;
// both UpgradeIndexes and AddAndDropIndexes call it there. For indexes that are not unique it
// changes nothing. In the address table, rows 5 and 9 with the same five grouped values form one
// group whose MIN is 5, so row 9 is deleted.
void TSchemaUpgrade::PrepareRowsFor(const QString &table, const TTableIndex &index)
{
    // The stock-out rows booked before their line key existed all hold an empty one.
    const bool lineKey = std::any_of(index.Columns.begin(), index.Columns.end(),
                                     [](const TTableIndex::TColumn &c) { return c.Name == QLatin1String("top_line_key"); });
    if (index.Unique && lineKey && table == QLatin1String("top_item_outlog"))
        Exec(TItemOutlogApi::KeyUnkeyedRowsSql());
    // Two computers listing one shop's branches at once each stored an address: the first stored copy stays.
    if (index.Unique && table == QLatin1String("top_wlb_add"))
        Exec(QStringLiteral("DELETE FROM top_wlb_add WHERE top_wlb_add_id NOT IN (SELECT MIN(top_wlb_add_id) FROM top_wlb_add "
                            "GROUP BY top_seller_nick,top_shop_kind,top_company_code,top_branch_code,top_address_id)"));
}

// Reads the local indexes itself, so it has to run after the column changes, which may have
// removed some. An index that matches in name but not in content is dropped and created again, one
// that is missing is created, and those not listed are dropped at the end.
void TSchemaUpgrade::UpgradeIndexes(const TTableDef &server, const QString &table)
{
    const QList<TTableIndex> locals = ReadIndexes(table);
    for (const TTableIndex &index : server.Indexes()) {
        const TTableIndex *local = nullptr;
        for (const TTableIndex &candidate : locals) {
            if (candidate.Name.toLower() == index.Name)
                local = &candidate;
        }
        if (local && local->SameAs(index))
            continue;
        // The old index has to go before the new one can take its name, and it is dropped under
        // its stored spelling.
        if (local)
            Exec(QStringLiteral("DROP INDEX %1").arg(Q(local->Name)));
        QStringList columns;
        for (const TTableIndex::TColumn &column : index.Columns)
            columns << Q(column.Name) + (column.Descending ? QStringLiteral(" DESC") : QString());
        PrepareRowsFor(table, index);
        Exec(QStringLiteral("CREATE %1 %2 ON %3 (%4)").arg(index.Kind(), Q(index.Name), Q(table), columns.join(u',')));
    }
    for (const TTableIndex &local : locals) {
        if (!server.IndexByName(local.Name))
            Exec(QStringLiteral("DROP INDEX %1").arg(Q(local.Name)));
    }
}

// The two pointers choose the work: no definition means drop, no local table means create, and
// both mean compare and alter. With neither there is nothing to do. DropTable opens its own
// transaction, so that case returns before the one below. Columns and indexes share a transaction
// because a rebuilt SQLite table has no indexes until UpgradeIndexes has run.
void TSchemaUpgrade::UpgradeTable(const TTableDef *server, const TTableDef *local)
{
    if (!server) {
        if (local)
            DropTable(local->Name());
        return;
    }
    TDbTransaction::Run(FConnection, [&] {
        if (!local)
            Exec(CreateTableSql(*server, server->Name()));
        else
            UpgradeColumns(*server, server->Name());
        Hint(QStringLiteral("正在检查表 ") + server->Name() + QStringLiteral(" 的索引……"));
        UpgradeIndexes(*server, server->Name());
    });
}

// Compares names only: a type may differ and additional tables or fields are accepted. Without a
// required set just the check for an empty list applies.
void TSchemaUpgrade::CheckDefinitions(const TTableDefs &server, const TTableDefs *required)
{
    // Every local table the definitions leave out is dropped with its rows: definitions that list no
    // table, or fewer than this program stores its orders, shops and stock in, are refused before that.
    if (server.Count() == 0)
        throw ESchemaError(QStringLiteral("服务器的表定义为空"));
    if (!required)
        return;
    for (const QString &name : required->Names()) {
        const TTableDef *def = server.Find(name);
        if (!def)
            throw ESchemaError(QStringLiteral("服务器的表定义缺少表 %1").arg(name));
        // The key column is exempt, since it is created from the table's name whether or not the
        // server lists it.
        for (const TTableField &field : required->Find(name)->Fields())
            if (field.Name != def->KeyName() && !def->FieldByName(field.Name))
                throw ESchemaError(QStringLiteral("服务器的表定义缺少字段 %1.%2").arg(name, field.Name));
    }
}

// The main run, whose order matters: load and check the definitions, drop unlisted tables, bring
// the listed ones up to date, then prepare what relies on their columns. Up to CheckDefinitions it
// only reads, so refused definitions leave the database as it was. Both progress and required may
// be null.
void TSchemaUpgrade::MyChuShiHua(ITableSchemaSource &source, IProgressViewPtr progress, const TTableDefs *required)
{
    FProgress = std::move(progress);
    if (FProgress)
        FProgress->SetCaption(QStringLiteral("更新数据库"));
    Report(0, QStringLiteral("正在连接数据库准备更新……"));
    if (FProgress)
        FProgress->SetCaption(QStringLiteral("正在检查数据库完整性"));
    Report(0, QStringLiteral("正在获取需要更新的内容……"));
    const TTableDefs server = LoadServerDefinitions(source);
    CheckDefinitions(server, required);
    // Only the names are entered, because UpgradeTable needs no more than to know whether a table
    // exists. Its columns and indexes are read from the database when its turn comes.
    TTableDefs local;
    for (const QString &table : ReadTables())
        local.TableDef(table);

    // Tables the server no longer lists go first: index names are shared by the whole database here, so
    // theirs must be free before a listed table takes one.
    Report(0, QStringLiteral("正在清理未使用的数据表……"));
    for (const QString &table : local.Names()) {
        if (!server.Contains(table))
            UpgradeTable(nullptr, local.Find(table));
    }
    const QStringList names = server.Names();
    for (int i = 0; i < names.size(); ++i) {
        // Integer percentage of the tables already finished: with 40 tables, the eleventh (i = 10)
        // shows 25 and the last (i = 39) shows 97, which leaves 99 and 100 for the steps after the
        // loop.
        Report(i * 100 / names.size(), QStringLiteral("正在检查表 ") + names[i] + QStringLiteral(" ……"));
        UpgradeTable(server.Find(names[i]), local.Find(names[i]));
    }
    // The number sources of new rows, while no transaction of the program is open on them (creating one
    // waits for every transaction that created it).
    // Only where the definitions hold the numbered column: the source catches up with its greatest value.
    const auto holds = [&server](const char *table, const char *column) {
        const TTableDef *def = server.Find(QLatin1String(table));
        return def && def->FieldByName(QLatin1String(column));
    };
    if (holds("top_trade", "top_xuhao"))
        TGroupNumbers(FConnection).Prepare();
    if (holds("top_shop", "top_poll_order"))
        TShopApi::PreparePollOrders(FConnection);
    // The keyword search's text index is built here, under the progress view, and not by a seller's
    // first search; an index that cannot be built leaves the search scanning.
    if (holds("top_trade", "top_tid") && holds("top_order", "top_tid")) {
        Report(99, QStringLiteral("正在建立订单搜索索引……"));
        try {
            TradeSearchIndex::Prepare(FConnection);
        } catch (const EDatabaseError &e) {
            TLog::Warning(QStringLiteral("数据库"), QStringLiteral("订单搜索索引未能建立：%1").arg(e.Message()));
        }
    }
    // Comes after the search index has been prepared, so that its table can be included. Where
    // that table was not created, VacuumAfterInserts finds no row and returns.
    for (const char *table : {"top_trade", "top_order", TradeSearchIndex::TradeIndex})
        VacuumAfterInserts(FConnection, QString::fromLatin1(table));
    Report(100, QStringLiteral("正在清理未使用的数据表……"));
    // Lets go of the view; later calls on this object report nothing until a new one is passed in.
    FProgress.reset();
}

// Accepts nothing but a JSON array and names the list concerned in the exception. Its callers
// parse before their first statement, so unreadable text changes nothing in the database.
TJson TSchemaUpgrade::ParseArray(const QString &json, const QString &what)
{
    TJson array;
    QString error;
    if (!array.TryParse(json.toUtf8(), &error) || !array.IsArray())
        throw ESchemaError(QStringLiteral("%1不是 JSON 数组：%2").arg(what, error));
    return array;
}

// Tables of the search index are reported as absent, because ReadTables leaves them out.
bool TSchemaUpgrade::TableExists(const QString &table)
{
    // Names compare without case, as the server's database compares them; ours are all lower case.
    return ReadTables().contains(table.trimmed().toLower());
}

// A missing table gives false. The table name is put in lower case before the columns are read,
// since PostgreSQL's catalogue query compares it exactly, while the column is compared here
// without regard to case.
bool TSchemaUpgrade::ColumnExists(const QString &table, const QString &column)
{
    if (!TableExists(table))
        return false;
    for (const TLocalColumn &local : ReadColumns(table.trimmed().toLower())) {
        if (local.Name.compare(column.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Creates a table that has just its key column, named after the table. The name is checked first
// because it ends up in both places. An existing table of that name makes the statement fail.
void TSchemaUpgrade::CreateKeyOnlyTable(const QString &table)
{
    const QString name = SchemaNames::Checked(table, QStringLiteral("表"));
    Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Q(name), FTypes.KeyColumnDefinition(name)));
}

void TSchemaUpgrade::RebuildSqliteTableWithoutDefaults(const QString &table, const QList<TLocalColumn> &columns)
{
    // SQLite changes no column in place: the table is copied into one without defaults, its indexes
    // made again afterwards.
    QSqlQuery indexes(FDb);
    // Has to be read before the old table is dropped, because its index entries in sqlite_master
    // go with it. Indexes that SQLite made for a constraint have no SQL text and are skipped.
    indexes.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = :t AND sql IS NOT NULL"));
    indexes.bindValue(QStringLiteral(":t"), table);
    Check(indexes, indexes.exec(), table);
    QStringList indexSql;
    while (indexes.next())
        indexSql << indexes.value(0).toString();
    const QString key = table + QStringLiteral("_id");
    QStringList definitions, names;
    for (const TLocalColumn &column : columns) {
        names << Q(column.Name);
        // An integer key with the expected name gets the usual key definition. A primary key of
        // another name or type keeps its own name and type and is only marked as primary.
        if (column.PrimaryKey && column.Name.toLower() == key && column.Type == QLatin1String("integer"))
            definitions << FTypes.KeyColumnDefinition(table);
        else if (column.PrimaryKey)
            definitions << QStringLiteral("%1 %2 PRIMARY KEY").arg(Q(column.Name), column.Type);
        else
            definitions << QStringLiteral("%1 %2%3").arg(Q(column.Name), column.Type,
                                                         column.NotNull ? QStringLiteral(" NOT NULL") : QString());
    }
    const QString temp = table + QStringLiteral("__rebuild");
    Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Q(temp)));
    Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Q(temp), definitions.join(QStringLiteral(", "))));
    // The same column list serves for both sides, so values are matched by name and not by
    // position.
    Exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(Q(temp), names.join(u','), Q(table)));
    TradeSearchIndex::ForgetTable(FConnection, table);
    Exec(QStringLiteral("DROP TABLE %1").arg(Q(table)));
    Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Q(temp), Q(table)));
    // The saved statements name the original table, so they can run only after the rename, and
    // their index names are free only since the old table was dropped.
    for (const QString &sql : indexSql)
        Exec(sql);
}

// Handles each table in its own transaction. Tables without a default to remove are skipped, which
// on SQLite saves copying them whole.
void TSchemaUpgrade::DropColumnDefaults()
{
    for (const QString &table : ReadTables()) {
        const QList<TLocalColumn> columns = ReadColumns(table);
        QStringList withDefault;
        for (const TLocalColumn &column : columns) {
            // A primary key keeps its default: on PostgreSQL a serial key draws its numbers from
            // it, and without it an INSERT that gives no id would fail.
            if (column.HasDefault && !column.PrimaryKey)
                withDefault << column.Name;
        }
        if (withDefault.isEmpty())
            continue;
        TDbTransaction::Run(FConnection, [&] {
            if (FDialect == TDbDialect::Sqlite) {
                RebuildSqliteTableWithoutDefaults(table, columns);
                return;
            }
            for (const QString &column : withDefault)
                Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 DROP DEFAULT").arg(Q(table), Q(column)));
        });
    }
}

// Runs in the caller's transaction. On SQLite an index over several columns goes as a whole when
// one of them is dropped: removing b also removes an index on (a, b), and it is not created again
// here.
void TSchemaUpgrade::DropColumn(const QString &table, const QString &column)
{
    // PostgreSQL drops the column's indexes with it; SQLite refuses to drop an indexed column.
    if (FDialect == TDbDialect::Sqlite) {
        for (const TTableIndex &index : ReadIndexes(table)) {
            for (const TTableIndex::TColumn &indexed : index.Columns) {
                if (indexed.Name == column.toLower()) {
                    Exec(QStringLiteral("DROP INDEX %1").arg(Q(index.Name)));
                    // One match is enough, and the index no longer exists for a second DROP.
                    break;
                }
            }
        }
    }
    Exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(Q(table), Q(column)));
}

// Reads and checks the whole list before the first drop, so a bad name near its end stops the run
// while the database is still unchanged. Each listed table then has its columns removed in a
// transaction of its own.
void TSchemaUpgrade::DropUnlistedTablesAndColumns(const QString &tableJson)
{
    const TJson array = ParseArray(tableJson, QStringLiteral("表清单"));
    std::map<QString, QStringList> listed;
    for (int i = 0; i < array.Count(); ++i) {
        const TJson &element = array[i];
        // Looking the table up also creates its entry, so a table listed without fields still
        // counts as listed. If it appears twice, the fields of both entries are kept.
        QStringList &fields =
            listed[SchemaNames::Checked(element.ValueByName(QStringLiteral("top_table_name")), QStringLiteral("表"))];
        const TJson &list = element[QStringLiteral("top_table_fields")];
        for (int f = 0; f < list.Count(); ++f)
            fields << SchemaNames::Checked(list[f].ValueByName(QStringLiteral("top_field_name")), QStringLiteral("字段"));
    }
    for (const QString &table : ReadTables()) {
        const auto it = listed.find(table);
        if (it == listed.end()) {
            DropTable(table);
            continue;
        }
        const QString key = table + QStringLiteral("_id");
        TDbTransaction::Run(FConnection, [&] {
            // The column list is read once, before the first drop, so removing columns does not
            // disturb the loop.
            for (const TLocalColumn &column : ReadColumns(table)) {
                const QString name = column.Name.toLower();
                // The key column stays even when the list does not mention it.
                if (name != key && !it->second.contains(name))
                    DropColumn(table, column.Name);
            }
        });
    }
}

// Goes by index name alone, unlike UpgradeIndexes: an index that already exists under a listed
// name is kept even if its columns or its uniqueness differ. Missing ones are created first, and
// unlisted ones are dropped afterwards.
void TSchemaUpgrade::AddAndDropIndexes(const QString &indexJson)
{
    const TJson array = ParseArray(indexJson, QStringLiteral("索引清单"));
    struct TListed {
        QString Table;
        TTableIndex Index;
    };
    QList<TListed> listed;
    for (int i = 0; i < array.Count(); ++i) {
        const TJson &element = array[i];
        TListed item;
        item.Table = SchemaNames::Checked(element.ValueByName(QStringLiteral("top_table_name")), QStringLiteral("表"));
        item.Index.Name = SchemaNames::Checked(element.ValueByName(QStringLiteral("top_index_name")), QStringLiteral("索引"));
        item.Index.Unique = SchemaNames::ParseIndexKind(element.ValueByName(QStringLiteral("top_index_type")));
        item.Index.Columns = SchemaNames::ParseColumnList(element.ValueByName(QStringLiteral("top_field_list")));
        listed << item;
    }
    // Index names belong to the whole database here, as they are looked up.
    auto existing = [this] {
        // The index names are put in lower case here, because both comparisons below are exact.
        QList<QPair<QString, QString>> indexes;  // table, index
        for (const QString &table : ReadTables()) {
            for (const TTableIndex &index : ReadIndexes(table))
                indexes << qMakePair(table, index.Name.toLower());
        }
        return indexes;
    };
    const QList<QPair<QString, QString>> before = existing();
    for (const TListed &item : listed) {
        const bool found = std::any_of(before.begin(), before.end(), [&](const auto &e) { return e.second == item.Index.Name; });
        if (found)
            continue;
        QStringList columns;
        for (const TTableIndex::TColumn &column : item.Index.Columns)
            columns << Q(column.Name) + (column.Descending ? QStringLiteral(" DESC") : QString());
        PrepareRowsFor(item.Table, item.Index);
        Exec(QStringLiteral("CREATE %1 %2 ON %3 (%4)").arg(item.Index.Kind(), Q(item.Index.Name), Q(item.Table), columns.join(u',')));
    }
    // The list is read a second time and now includes the indexes just created; these are named in
    // the list and so remain.
    for (const auto &[table, index] : existing()) {
        // Only names containing "ix_top_" may be dropped. An unlisted ix_top_trade_x goes, while
        // an index called my_index stays although no list names it.
        if (!index.contains(QLatin1String("ix_top_")))
            continue;
        const bool named = std::any_of(listed.begin(), listed.end(), [&](const TListed &l) { return l.Index.Name == index; });
        if (!named)
            Exec(QStringLiteral("DROP INDEX %1").arg(Q(index)));
    }
}
