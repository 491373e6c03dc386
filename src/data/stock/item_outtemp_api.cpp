/*
 * Fits the shared staging code to the stock-out table, with top_tid and top_oid switched on, and
 * books a claimed line through a posting that answers with one entry per SKU.
 */
#include "data/stock/item_outtemp_api.h"

#include "data/stock/jin_xiao_cun_api.h"
#include "runtime/json.h"

TItemOuttempApi::TItemOuttempApi(TDbConnection *connection)
    : TItemStagingApi({TTableNameEnum::top_item_outtemp, QStringLiteral("top_item_outtemp_id"), QStringLiteral("top_out_num"),
                       QStringLiteral("top_out_price"), QStringLiteral("top_chuku_log"), Success, FailPrefix, true},
                      connection)
{
}

bool TItemOuttempApi::AllBooked(const QString &resultArray)
{
    const TJson results = TJson::Parse(resultArray);
    // One entry without the flag is enough: BookLine then returns false and PostLine rolls back
    // the entire line.
    for (int i = 0; i < results.Count(); ++i)
        if (!results[i].BoolByName(QStringLiteral("top_do_status")))
            return false;
    return true;
}

bool TItemOuttempApi::BookLine(const TStagingLine &line, QString &text)
{
    text = TJinXiaoCunApi(FConnection).ChuKuByOuterIidSid(TChuKuType::ShouGong, line.Tid, line.Oid, line.OuterIid, line.OuterSid,
                                                           QString::number(line.Num), line.Price.ToString(), line.AdminMemo);
    return AllBooked(text);
}
