// item_intemp_api.h — the stock-in staging table top_item_intemp: the receipt lines a user collects and
// posts as one batch, each through the stock-in posting.
#pragma once

#include "data/stock/item_staging_api.h"

class TItemIntempApi : public TItemStagingApi {
public:
    static inline const QString Success = QStringLiteral("入库成功");
    static inline const QString FailPrefix = QStringLiteral("入库失败: ");

    // connection nullptr: the data module's main connection.
    explicit TItemIntempApi(TDbConnection *connection = nullptr);

protected:
    bool BookLine(const TStagingLine &line, QString &text) override;
};
