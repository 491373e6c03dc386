// The schema maintenance operations of TSqlApi: each opens its own connection and hands the work to the
// schema upgrade, which knows both databases' catalogues.
#include "data/schema/sql_api.h"

#include "data/connection/db_connection.h"
#include "data/schema/schema_upgrade.h"

namespace {

// Opens the database, runs the work on a fresh TSchemaUpgrade and passes on its result, or nothing
// for work without one. The result is returned by value, so it may outlive the connection.
// Exceptions from opening or from the work go through to the caller.
template <typename Work>
auto OnDatabase(const TDbConnectionSettings &settings, Work work)
{
    TDbConnection connection;
    connection.Open(settings);
    // Holds a reference to the connection, so it is declared after it and destroyed before it.
    TSchemaUpgrade upgrade(connection);
    return work(upgrade);
}

} // namespace

void TSqlApi::DelFieldDefaultYueShu(const TDbConnectionSettings &settings)
{
    OnDatabase(settings, [](TSchemaUpgrade &upgrade) { upgrade.DropColumnDefaults(); });
}

// The JSON text decides what survives: tables and columns it leaves out are dropped, so it has to
// describe the complete schema, not just the changes.
void TSqlApi::DeleteClientInvalidTableNameAndFieldName(const QString &topTableJson, const TDbConnectionSettings &settings)
{
    OnDatabase(settings, [&](TSchemaUpgrade &upgrade) { upgrade.DropUnlistedTablesAndColumns(topTableJson); });
}

void TSqlApi::AddDelIndex(const QString &topTableIndexJson, const TDbConnectionSettings &settings)
{
    OnDatabase(settings, [&](TSchemaUpgrade &upgrade) { upgrade.AddAndDropIndexes(topTableIndexJson); });
}

bool TSqlApi::CheckTableExist(const QString &topTableName, const TDbConnectionSettings &settings)
{
    return OnDatabase(settings, [&](TSchemaUpgrade &upgrade) { return upgrade.TableExists(topTableName); });
}

bool TSqlApi::CheckTableFieldExist(const QString &topTableName, const QString &topFieldName,
                                   const TDbConnectionSettings &settings)
{
    return OnDatabase(settings,
                      [&](TSchemaUpgrade &upgrade) { return upgrade.ColumnExists(topTableName, topFieldName); });
}

// Gives the table nothing but its identity key; further columns come from the schema upgrade.
void TSqlApi::CreateTable(const QString &topTableName, const TDbConnectionSettings &settings)
{
    OnDatabase(settings, [&](TSchemaUpgrade &upgrade) { upgrade.CreateKeyOnlyTable(topTableName); });
}
