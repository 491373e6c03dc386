// item_outtemp_api.h — the stock-out staging table top_item_outtemp: the lines a user issues by hand and
// posts as one batch, each through the stock-out posting by hand under its own time stamps (top_tid,
// top_oid), a bundle with its components.
#pragma once

#include "data/stock/item_staging_api.h"

class TItemOuttempApi : public TItemStagingApi {
public:
    static inline const QString Success = QStringLiteral("出库成功");
    static inline const QString FailPrefix = QStringLiteral("出库失败: ");

    // connection nullptr: the data module's main connection.
    explicit TItemOuttempApi(TDbConnection *connection = nullptr);

    // The posting's result array booked every SKU (an empty array counts as booked).
    static bool AllBooked(const QString &resultArray);

protected:
    bool BookLine(const TStagingLine &line, QString &text) override;
};
