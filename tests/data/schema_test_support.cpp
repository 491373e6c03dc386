/*
 * Builds definitions documents and upgrades a database from them, so that a test can state a
 * schema in a few rows or use the shipped file. Either document goes through TTableSchemaFile into
 * TSchemaUpgrade.
 */
#include "schema_test_support.h"

#include "support/test_env.h"

#include <QFile>

TJson DefinitionsDocument(std::initializer_list<TFieldRow> fields, std::initializer_list<TIndexRow> indexes)
{
    TJson document = TJson::Object();
    // Add returns a reference to the stored array, so the loop fills the document itself; held by
    // value, the rows would go into a copy.
    TJson &list = document.Add(QStringLiteral("upgradeTableList"), TJson::Array());
    for (const TFieldRow &row : fields) {
        TJson element = TJson::Object();
        element.Add(QStringLiteral("tableName"), TJson(row.table));
        element.Add(QStringLiteral("fieldName"), TJson(row.field));
        element.Add(QStringLiteral("fieldType"), TJson(row.type));
        element.Add(QStringLiteral("fieldLength"), TJson(row.length));
        list.Add(std::move(element));
    }
    TJson &indexList = document.Add(QStringLiteral("upgradeList"), TJson::Array());
    for (const TIndexRow &row : indexes) {
        TJson element = TJson::Object();
        element.Add(QStringLiteral("tableName"), TJson(row.table));
        element.Add(QStringLiteral("indexName"), TJson(row.name));
        element.Add(QStringLiteral("indexType"), TJson(row.kind));
        element.Add(QStringLiteral("fieldList"), TJson(row.fields));
        indexList.Add(std::move(element));
    }
    return document;
}

TJson ShippedDocument()
{
    QFile file(SourceDir() + QStringLiteral("/resources/tables/tables.json"));
    // An unreadable file yields a default TJson instead of an error, so the caller's own checks
    // have to notice it.
    if (!file.open(QIODevice::ReadOnly))
        return TJson();
    return TJson::Parse(file.readAll());
}

int UpgradeTo(TDbConnection &connection, const TJson &document)
{
    TTableSchemaFile source(document);
    // A new upgrade object per call keeps the returned count to this run alone.
    TSchemaUpgrade upgrade(connection);
    upgrade.MyChuShiHua(source);
    return upgrade.StatementCount();
}
