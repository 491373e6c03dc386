/*
 * Tells Taobao that the orders a user ticked have reached one fulfilment step. The ticked rows are
 * read from the trade table, grouped by seller nick, and each group goes to its shop's
 * ProduceEvents. Answers are written back by position, so result i belongs to order i whatever the
 * grouping did. Shops are looked up through the registered platform service; without one, each
 * order is answered with the "not loaded" message.
 */
#include "adapters/taobao/taobao_quan_lian_lu.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "data/query/database_provider.h"
#include "data/table_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_service.h"

#include <map>

const std::vector<TQimenStep> &QimenSteps()
{
    using S = TTaobaoQimenEventState;
    static const std::vector<TQimenStep> steps{
        {S::qesToSystem, QStringLiteral("已接单")},           {S::qesServiceAudited, QStringLiteral("已审单")},
        {S::qesAllocationNotified, QStringLiteral("已通知配货")}, {S::qesWaitAllocation, QStringLiteral("待配货")},
        {S::qesSendPrinted, QStringLiteral("已打印发货单")},    {S::qesLogisticsPrinted, QStringLiteral("已打印快递单")},
        {S::qesPackaged, QStringLiteral("已打包")},            {S::qesOutWarehouse, QStringLiteral("已出库")},
        {S::qesTransfer, QStringLiteral("ERP已转单")},         {S::qesCheck, QStringLiteral("ERP已审核")},
        {S::qesNotify, QStringLiteral("已通知快递")},           {S::qesOut, QStringLiteral("快递已揽收")}};
    return steps;
}

std::vector<TQimenPushOrder> SelectedQimenOrders()
{
    // The rows this session ticked.
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    // A ticked row carries the user's id in top_lock_uid, so ticks of other users stay out. The
    // ORDER BY also fixes the order of the results shown later.
    TDataSetPtr rows = db->NewDataSet(QStringLiteral("SELECT top_seller_nick, top_tid FROM top_trade WHERE top_lock_uid = :uid "
                                                     "AND top_shop_kind = 'Top' ORDER BY top_xuhao, top_trade_id"),
                                      {{QStringLiteral(":uid"), TableApiSession::CurrentUserId()}});
    std::vector<TQimenPushOrder> orders;
    for (rows->First(); !rows->Eof(); rows->Next())
        orders.push_back({rows->FieldByName(QStringLiteral("top_seller_nick")).AsString(),
                          rows->FieldByName(QStringLiteral("top_tid")).AsString()});
    db->ReleaseDataSet(rows);
    return orders;
}

std::vector<TQimenPushResult> PushQimenState(const std::vector<TQimenPushOrder> &orders, TTaobaoQimenEventState state)
{
    std::vector<TQimenPushResult> results(orders.size());
    // Positions are grouped, not orders: for the nicks A, B, A the map holds A→{0, 2} and B→{1},
    // and the answers find their way back through these numbers.
    std::map<QString, std::vector<size_t>> byShop;
    for (size_t i = 0; i < orders.size(); ++i) {
        results[i].OrderId = orders[i].OrderId;
        results[i].Status = TTaobaoShopItem::QimenState(state);
        byShop[orders[i].SellerNick].push_back(i);
    }
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    for (const auto &[nick, indexes] : byShop) {
        // The cast gives null for an unknown nick and for a shop of another class alike; both end
        // in the message below, and the other shops are still served.
        auto shop = std::dynamic_pointer_cast<TTaobaoShopItem>(shops ? shops->ByPlatformAccount(nick) : nullptr);
        if (!shop) {
            for (size_t i : indexes)
                results[i].Message = QStringLiteral("店铺 %1 未加载").arg(nick);
            continue;
        }
        std::vector<TTaobaoQimenEvent> events;
        // Source 0 is the first entry of the table in QimenSource, "TB".
        for (size_t i : indexes)
            events.push_back({orders[i].OrderId, QString(), 0, state});
        std::vector<TTaobaoBatchResult> answers;
        shop->ProduceEvents(events, answers);
        for (size_t k = 0; k < indexes.size(); ++k) {
            TQimenPushResult &result = results[indexes[k]];
            const TTaobaoBatchResult answer = k < answers.size() ? answers[k] : TTaobaoBatchResult();
            result.Successed = answer.Successed;
            // The reason falls back from the error text to the error code and then to a fixed
            // sentence, so a refused order does not show an empty message.
            result.Message = answer.Successed ? QString() : (answer.ErrorMsg.isEmpty() ? answer.ErrorCode : answer.ErrorMsg);
            if (!answer.Successed && result.Message.isEmpty())
                result.Message = QStringLiteral("淘宝未返回结果");
        }
    }
    return results;
}

std::vector<TQimenPushResult> PushSelectedQimenState(TTaobaoQimenEventState state)
{
    const std::vector<TQimenPushOrder> orders = SelectedQimenOrders();
    if (orders.empty())
        RaiseShopError(-1, QStringLiteral("请先选择要推送的淘宝订单"));
    return PushQimenState(orders, state);
}
