// schema_test_support.h — definitions documents for the upgrade tests: the shipped file, and small ones
// written inline in the server's format.
#pragma once

#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"

#include <QString>

#include <initializer_list>

struct TFieldRow {
    const char *table;
    const char *field;
    const char *type;
    int length;
};
struct TIndexRow {
    const char *table;
    const char *name;
    const char *kind;
    const char *fields;
};

// {"upgradeTableList": [...], "upgradeList": [...]}
TJson DefinitionsDocument(std::initializer_list<TFieldRow> fields, std::initializer_list<TIndexRow> indexes = {});
// resources/tables/tables.json of the source tree.
TJson ShippedDocument();
// Upgrades the database to document; returns the statements it ran.
int UpgradeTo(TDbConnection &connection, const TJson &document);
