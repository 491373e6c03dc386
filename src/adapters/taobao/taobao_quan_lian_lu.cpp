#include "adapters/taobao/taobao_quan_lian_lu.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "data/database_provider.h"
#include "platform/shop_service.h"
#include "platform/vlm_helper.h"

#include <map>

std::vector<TQimenPushOrder> SelectedQimenOrders()
{
    IVlmHelper *helper = IVlmHelper::Current();
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    TDataSetPtr rows = db->NewDataSet(QStringLiteral("SELECT top_seller_nick, top_tid FROM top_trade WHERE top_lock_uid = :uid "
                                                     "AND top_shop_kind = 'Top' ORDER BY top_xuhao, top_trade_id"),
                                      {{QStringLiteral(":uid"), helper ? helper->GetUserName() : QString()}});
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
    std::map<QString, std::vector<size_t>> byShop;
    for (size_t i = 0; i < orders.size(); ++i) {
        results[i].OrderId = orders[i].OrderId;
        results[i].Status = TTaobaoShopItem::QimenState(state);
        byShop[orders[i].SellerNick].push_back(i);
    }
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    for (const auto &[nick, indexes] : byShop) {
        auto shop = std::dynamic_pointer_cast<TTaobaoShopItem>(shops ? shops->ByPlatformAccount(nick) : nullptr);
        if (!shop) {
            for (size_t i : indexes)
                results[i].Message = QStringLiteral("店铺 %1 未加载").arg(nick);
            continue;
        }
        std::vector<TTaobaoQimenEvent> events;
        for (size_t i : indexes)
            events.push_back({orders[i].OrderId, QString(), 0, state});
        std::vector<TTaobaoBatchResult> answers;
        shop->ProduceEvents(events, answers);
        for (size_t k = 0; k < indexes.size(); ++k) {
            TQimenPushResult &result = results[indexes[k]];
            const TTaobaoBatchResult answer = k < answers.size() ? answers[k] : TTaobaoBatchResult();
            result.Successed = answer.Successed;
            result.Message = answer.Successed ? QString() : (answer.ErrorMsg.isEmpty() ? answer.ErrorCode : answer.ErrorMsg);
            if (!answer.Successed && result.Message.isEmpty())
                result.Message = QStringLiteral("淘宝未返回结果");
        }
    }
    return results;
}
