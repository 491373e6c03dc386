// item_house_api.h — the warehouses top_item_house, keyed by name (the name a SKU's top_item_house holds).
#pragma once

#include "data/table_api.h"

#include <QString>

class TItemHouseApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemHouseApi(TDbConnection *connection = nullptr);

    void Insert(const QString &house, const QString &adminMemo);
    // Both columns of the warehouses named oldHouse; a new name renames the warehouse, and the SKUs that
    // name it follow, in one transaction.
    void UpdateByHouse(const QString &oldHouse, const QString &house, const QString &adminMemo);
    void DeleteById(qint64 id);
    bool CheckHouseExist(const QString &house);
    // Every warehouse in table order joined by ",".
    QString GetHouseListStr();
};
