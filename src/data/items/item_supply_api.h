// item_supply_api.h — the suppliers top_item_supply, keyed by company name (the name a SKU's
// top_supply_company holds).
#pragma once

#include "data/table_api.h"

#include <QString>

// One supplier as its dialog edits it.
struct TItemSupplyRecord {
    QString Company, Name, Phone, Mobile, Fax, Address, Zip, Nick, Qq, Email, Bank, AdminMemo;
};

class TItemSupplyApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemSupplyApi(TDbConnection *connection = nullptr);

    void Insert(const TItemSupplyRecord &supply);
    // Every column of the suppliers named oldCompany. A new company name renames the supplier, and the SKUs
    // that name it follow, in one transaction (the name is what the SKUs keep of it).
    void UpdateByCompany(const QString &oldCompany, const TItemSupplyRecord &supply);
    void DeleteById(qint64 id);
    bool CheckCompanyExist(const QString &company);
    // Every company in table order joined by ","; empty for an empty table.
    QString GetCompanyListStr();
};
