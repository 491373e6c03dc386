// vlm_table_schema_source.h — the table and index definitions fetched from the vendor's gateway
// ("UpgradeTablesGet", "UpgradeTableIndexesGet" on core-v4), page by page, for the schema upgrade.
#pragma once

#include "data/schema/table_defs.h"

class IVlmHelper;

class TVlmTableSchemaSource : public ITableSchemaSource {
public:
    // helper nullptr: the registered gateway client.
    explicit TVlmTableSchemaSource(IVlmHelper *helper = nullptr);
    // A reply that is not a success raises the domain error of the reply.
    TJson GetTableSchemas(int pageNo, int pageSize) override;
    TJson GetTableIndexes(int pageNo, int pageSize) override;

    // This build's time stamp, "yyyy-MM-dd HH:mm:ss", sent as "ver".
    static QString BuildVersion();

private:
    TJson Page(const QString &method, int pageNo, int pageSize);
    IVlmHelper *FHelper;
};
