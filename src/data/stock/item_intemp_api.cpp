/*
 * Fits the shared staging code to the stock-in table, whose lines carry no top_tid or top_oid, and
 * books a claimed line within PostLine's transaction.
 */
#include "data/stock/item_intemp_api.h"

#include "data/stock/jin_xiao_cun_api.h"
#include "runtime/json.h"

TItemIntempApi::TItemIntempApi(TDbConnection *connection)
    : TItemStagingApi({TTableNameEnum::top_item_intemp, QStringLiteral("top_item_intemp_id"), QStringLiteral("top_in_num"),
                       QStringLiteral("top_in_price"), QStringLiteral("top_ruku_log"), Success, FailPrefix, false},
                      connection)
{
}

bool TItemIntempApi::BookLine(const TStagingLine &line, QString &text)
{
    text = TJinXiaoCunApi(FConnection).RuKuByOuterIidSid(line.OuterIid, line.OuterSid, QString::number(line.Num),
                                                          line.Price.ToString(), line.AdminMemo);
    // The posting answers with one object, so a single flag decides between booked and refused.
    return TJson::Parse(text).BoolByName(QStringLiteral("DoStatus"));
}
