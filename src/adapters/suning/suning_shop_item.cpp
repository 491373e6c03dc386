/*
 * Runs one Suning shop's traffic with the marketplace and keeps the shop's details. Shops are to
 * be made through Create, which attaches the order and goods services and the call budgets once
 * the shop has an owner. CheckRestError turns refusals into exceptions with a code, and Rest
 * repeats a call whose exception carries the flow-control code. Refresh and the receiver search
 * both go through Rest and read their answer below "snBody".
 */
#include "adapters/suning/suning_shop_item.h"

#include "adapters/suning/suning_goods.h"
#include "adapters/suning/suning_keys.h"
#include "adapters/suning/suning_order_item.h"
#include "adapters/suning/suning_order_service.h"
#include "adapters/suning/suning_platform_service.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/flow_controler.h"
#include "platform/model/shop_exception.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString SunShopLogTag = QStringLiteral("苏宁");

} // namespace

// Works in two steps because both services are given the shop as a shared_ptr, which does not
// exist yet while the constructor runs.
std::shared_ptr<TSuningShopItem> TSuningShopItem::Create(const IShopServicePtr &shops)
{
    auto shop = std::make_shared<TSuningShopItem>(shops);
    shop->FOrderService = std::make_shared<TSuningOrderService>(shop);
    shop->FGoodsService = std::make_shared<TSuningGoodsService>(shop);
    const IFlowControlerPtr flow = shop->GetFlowControler();
    // Each order list has its own budget under its method name, and WaitForBudget must be given
    // the same name. A further counted method needs its own registration here.
    flow->Register(QString::fromLatin1(OrderQuery), CallsPerMinute, TFlowControlMode::fcmBurst);
    flow->Register(QString::fromLatin1(ModifiedQuery), CallsPerMinute, TFlowControlMode::fcmBurst);
    return shop;
}

// The marketplace hands out its receivers encrypted: every Suning shop is a security shop.
TSuningShopItem::TSuningShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true) {}

TSuningShopItem::~TSuningShopItem() = default;

// shared_from_this() throws when no shared_ptr owns the shop, so this must not be used from the
// constructor.
std::shared_ptr<TSuningShopItem> TSuningShopItem::Self()
{
    return std::dynamic_pointer_cast<TSuningShopItem>(shared_from_this());
}

QString TSuningShopItem::GetShopUrl() const
{
    // The stored address only decides whether there is a link at all; the link itself is built
    // from FShopId, which Refresh fills.
    return TBaseShopItem::GetShopUrl().isEmpty() ? QString() : SunKeys::ShopPage() + FShopId;
}

QString TSuningShopItem::GetPlatformCommonParams() const
{
    return SunKeys::RelayBaseUrl();
}

void TSuningShopItem::WaitForBudget(const QString &method)
{
    GetFlowControler()->WaitNext(method);
}

void TSuningShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes)
{
    const TJson *error = data.IsObject() ? data.ItemByPath(QStringLiteral("sn_responseContent.sn_error")) : nullptr;
    // Without the marketplace's error object the base's checks decide.
    if (!error) {
        TBaseShopItem::CheckRestError(method, data, action, retryTimes);
        return;
    }
    const QString code = error->ValueByName(QStringLiteral("error_code"));
    QString message = error->ValueByName(QStringLiteral("error_msg"));
    int internal = 0;
    // Handled before the translation, so an empty result has the same code and text whatever the
    // vendor's table says. Flow control has no branch here: for an sn_error, the -8 that Rest
    // waits for has to come from the translation.
    if (code == QLatin1String(NoResultCode)) {
        message = QStringLiteral("查询无结果");
        internal = NoResult;
    } else if (!TVlmHelper::GetCurrent().GetErrorTranslation(method, code, QString(), message, internal)) {
        message = error->ToString(true);
        internal = -99;
    }
    // The code is still 0 only when a translation was found and left it so; then nothing is thrown
    // and the caller gets Raise as the action. Otherwise the full reply travels with the
    // exception.
    if (internal != 0)
        throw EShopException(internal, message.isEmpty() ? QStringLiteral("未知错误：") + data.ToString(true) : message,
                             data.ToString(true));
    action = TShopItemRest::Raise;
}

TJson TSuningShopItem::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    // Attempts count from 0, so with three retries a call is sent four times at most: failures 0,
    // 1 and 2 pause and repeat, failure 3 goes to the caller. Any other error leaves at once.
    for (int attempt = 0;; ++attempt) {
        try {
            return TBaseShopItem::Rest(method, params, gateway);
        } catch (const EShopException &e) {
            // Held back by the marketplace's flow control: sent again after a pause, a bounded number of
            // times, then the seller is told.
            if (e.Code() != FlowControl || attempt >= FlowControlRetries)
                throw;
            // The random part spreads out calls that were refused together, so that they do not
            // all return at the same moment. The calling thread is blocked meanwhile.
            TClock::Current().Sleep(1000 + RandomBelow(2000));
        }
    }
}

void TSuningShopItem::Refresh()
{
    try {
        const TJson reply = Rest(QStringLiteral("SuningCustomShopinfoGet"), TJson::Object());
        const TJson *info = reply.ItemByPath(QStringLiteral("snBody.getShopInfo"));
        // A reply without shop information leaves the known fields as they are and sends no
        // signal.
        if (!info)
            return;
        SetName(info->ValueByName(QStringLiteral("shopName")));
        SetLogoUrl(info->ValueByName(QStringLiteral("logo")));
        SetBrandName(info->ValueByName(QStringLiteral("brandName")));
        SetSlogan(info->ValueByName(QStringLiteral("placard")));
        GetSeller().SetPhone(info->ValueByName(QStringLiteral("telphone")));
        FShopId = info->ValueByName(QStringLiteral("shopId"));
        bool numeric = false;
        // An id that is not a number counts as 0 for the account, while FShopId keeps the text:
        // "70123" gives 70123, "A7" gives 0.
        const qint64 id = FShopId.toLongLong(&numeric);
        // The seller's id last: whoever sees it sees the fields above.
        SetPlatformAccountId(numeric ? id : 0);
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(Self(), QStringLiteral("Sun")));
    } catch (const std::exception &e) {
        TLog::Error(SunShopLogTag, QStringLiteral("获取苏宁店铺 %1 信息失败：%2").arg(GetPlatformAccount(), ExceptionMessage(e)));
    }
}

// Runs the searches one after another and joins their results; an order that matches two of them
// is listed twice.
QStringList TSuningShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    QStringList ids;
    for (const TReceiverSearch &search : searches)
        ids << SearchByReceiver(search.Name, search.Mobile, search.StartCreateTime, search.StopCreateTime, search.Phone,
                                search.BuyerNick);
    return ids;
}

QStringList TSuningShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &,
                                              const TDateTime &, const QString &, const QString &buyerNick)
{
    THttpPairs pairs;
    const std::pair<const char *, const QString *> values[] = {{"customerName", &name}, {"mobNum", &mobile}, {"userName", &buyerNick}};
    for (const auto &[key, value] : values)
        if (!value->isEmpty())
            pairs.push_back(HttpPair(QString::fromLatin1(key), *value, true, false, true));
    // With no name, mobile or nick there is no condition to search by, so no call is made.
    if (pairs.empty())
        return {};
    const TJson reply = Rest(QStringLiteral("SuningCustomNearthreeorderQuery"), pairs);
    QStringList ids;
    if (const TJson *list = reply.ItemByPath(QStringLiteral("snBody.queryNearthreeorder.returnList")))
        for (int i = 0; i < list->Count(); ++i)
            ids << (*list)[i].ValueByName(QStringLiteral("orderCode"));
    return ids;
}

// An order of another kind, or a null one, fails the cast and is left alone.
void TSuningShopItem::DecryptOrderReceiver(const IOrderItemPtr &order)
{
    if (const auto suning = std::dynamic_pointer_cast<TSuningOrderItem>(order))
        suning->DecryptReceiver();
}
