// upgrade_methods.h — the schema-upgrade methods of core-v4: "UpgradeTablesGet" and
// "UpgradeTableIndexesGet" page the shipped table definitions (or a document a test gives).
#pragma once

#include "runtime/json.h"

class TVendorSim;

// definitions: {"upgradeTableList": [...], "upgradeList": [...]}; null means the compiled-in
// tables/tables.json. Tests replace it later through the state member "upgradeDefinitions".
void AddUpgradeMethods(TVendorSim &sim, const TJson &definitions = TJson());
// The compiled-in definitions.
TJson ShippedTableDefinitions();
