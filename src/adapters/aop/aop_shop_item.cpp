/*
 * Turns one shop's requests into calls of the base class's Rest and copies the JSON replies into
 * the shop's fields, lists of order numbers or an invoice object. Failures pass through
 * CheckRestError, which either leaves a retry standing or raises an EShopException; the Rest
 * override then converts those that still carry the raw reply as their message. The searches, the
 * merge report and the invoice decryption keep no state between calls, while Refresh writes the
 * account and the sender address into the same seller record. Create is the way to get a shop that
 * has its order and goods services.
 */
#include "adapters/aop/aop_shop_item.h"

#include "adapters/aop/aop_goods.h"
#include "adapters/aop/aop_keys.h"
#include "adapters/aop/aop_order_item.h"
#include "adapters/aop/aop_order_service.h"
#include "adapters/aop/aop_platform_service.h"
#include "data/client_dm.h"
#include "data/trades/trade_api.h"
#include "data/query/database_provider.h"
#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "server/aop_api.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString AopShopLogTag = QStringLiteral("1688");

// Required text pairs; the creation window's times as "yyyy-mm-dd hh:nn:ss" texts.
THttpPair AopShopText(const QString &key, const QString &value, bool required = true, bool allowEmpty = false)
{
    return HttpPair(key, value, required, allowEmpty, true);
}

} // namespace

// The services are built from a shared pointer to the shop, which does not exist while its
// constructor runs, so they are attached afterwards. A shop made through the constructor alone
// gets neither of them here.
std::shared_ptr<T1688ShopItem> T1688ShopItem::Create(const IShopServicePtr &shops)
{
    auto shop = std::make_shared<T1688ShopItem>(shops);
    shop->FOrderService = std::make_shared<T1688OrderService>(shop);
    shop->FGoodsService = std::make_shared<T1688GoodsService>(shop);
    return shop;
}

// The marketplace requires its receivers protected: every 1688 shop is a security shop.
T1688ShopItem::T1688ShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true) {}

T1688ShopItem::~T1688ShopItem() = default;

// The pointer from shared_from_this() has a base type, and going down from a virtual base needs a
// dynamic cast. The shop must already be owned by a shared_ptr, otherwise shared_from_this()
// throws.
std::shared_ptr<T1688ShopItem> T1688ShopItem::Self()
{
    return std::dynamic_pointer_cast<T1688ShopItem>(shared_from_this());
}

QString T1688ShopItem::GetPlatformCommonParams() const
{
    return AopKeys::RelayBase() + QStringLiteral("access_token=") + GetAccessToken();
}

QString T1688ShopItem::ErrorMessageOf(const TJson &data)
{
    const QString message = data.IsObject() ? data.ValueByName(QStringLiteral("errorMessage")) : QString();
    return !message.isEmpty() ? message : data.ToString(true);
}

// The base runs first because the retry test below reads the action it leaves behind. A code that
// converts to -8 returns quietly while that action is Retry; with any other action the same code
// is thrown like the rest.
void T1688ShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes)
{
    TBaseShopItem::CheckRestError(method, data, action, retryTimes);
    const QString code = data.IsObject() ? data.ValueByName(QStringLiteral("errorCode")) : QString();
    if (code.isEmpty()) {
        action = TShopItemRest::Raise;
        return;
    }
    const int error = T1688PlatformService::ConvertError(code);
    // The marketplace was busy or failed inside: worth another try while the gateway client has tries left.
    if ((error == -22 || error == -8) && action == TShopItemRest::Retry)
        return;
    throw EShopException(error, ErrorMessageOf(data), QString());
}

// Handles refusals whose exception message is the reply itself. A message that is not a JSON
// object with an "errorCode" is rethrown untouched, which includes the plain "errorMessage" texts
// thrown by CheckRestError.
TJson T1688ShopItem::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    try {
        return TBaseShopItem::Rest(method, params, gateway);
    } catch (const EShopException &e) {
        TJson data;
        if (!data.TryParse(e.Message().toUtf8()) || !data.IsObject() || data.ValueByName(QStringLiteral("errorCode")).isEmpty())
            throw;
        throw EShopException(T1688PlatformService::ConvertError(data.ValueByName(QStringLiteral("errorCode"))), ErrorMessageOf(data),
                             QString());
    }
}

void T1688ShopItem::RetrieveToken()
{
    TAopApi::RefreshToken(GetPlatformAccount());
}

// An exception from the account call ends the refresh before the addresses are asked for. A reply
// that is not an object only skips the account part and the signal; the address part still runs.
void T1688ShopItem::Refresh()
{
    const TJson account = Rest(QStringLiteral("Ali1688AccountBasic"), THttpPairs{});
    if (account.IsObject()) {
        SetName(account.ValueByName(QStringLiteral("loginId")));
        // Without a "shopUrl" the first listed domain is used; when there is none either, an empty
        // address replaces the earlier one.
        QString url = account.ValueByName(QStringLiteral("shopUrl"));
        if (url.isEmpty()) {
            const TJson &domains = account[QStringLiteral("domainInPlatforms")];
            if (domains.Count() > 0)
                url = domains[0].AsString();
        }
        SetShopUrl(url);
        TContactData &seller = GetSeller();
        const qint64 userId = account.IntByName(QStringLiteral("userId"));
        seller.SetId(userId);
        seller.SetCompany(account.ValueByName(QStringLiteral("companyName")));
        seller.SetEmail(account.ValueByName(QStringLiteral("email")));
        // The seller's id last: whoever sees it sees the fields above.
        SetPlatformAccountId(userId);
        // Sent before the address request, so listeners cannot count on a refreshed sender address
        // yet, and a failure of that request does not take the signal back.
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(Self(), QStringLiteral("Aop")));
    }
    // If no entry is marked as default, the seller's earlier address and contact fields stay as
    // they were.
    const TJson addresses = Rest(QStringLiteral("Ali1688LogisticsMySendGoodsAddressListGet"), THttpPairs{});
    TContactData &seller = GetSeller();
    for (int i = 0; i < addresses.Count(); ++i) {
        const TJson &address = addresses[i];
        // Each default address is taken, so the last one stands.
        if (!address.BoolByName(QStringLiteral("isDefault")))
            continue;
        seller.SetAddress(address.ValueByName(QStringLiteral("fullAddress")));
        seller.SetName(address.ValueByName(QStringLiteral("sendGoodsContactor")));
        seller.SetMobile(address.ValueByName(QStringLiteral("mobile")));
        seller.SetPhone(address.ValueByName(QStringLiteral("phone")));
    }
}

// Results are joined in the order of the searches and duplicates are kept, so an order matching
// two searches appears twice. An exception in one search loses the numbers already gathered.
QStringList T1688ShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    QStringList ids;
    for (const TReceiverSearch &search : searches)
        ids << SearchByReceiver(search.Name, search.Mobile, search.StartCreateTime, search.StopCreateTime, search.Phone,
                                search.BuyerNick);
    return ids;
}

QStringList T1688ShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                            const TDateTime &stop, const QString &, const QString &)
{
    QStringList ids;
    for (int page = 1;; ++page) {
        // Name and mobile are optional and may be empty, unlike the two ends of the time window.
        // Pages count from 1.
        const TJson reply = Rest(QStringLiteral("Ali1688TradeSoldOrderIdGetList"),
                                 {AopShopText(QStringLiteral("createStart"), start.ToString()),
                                  AopShopText(QStringLiteral("createEnd"), stop.ToString()),
                                  AopShopText(QStringLiteral("mobilePhone"), mobile, false, true),
                                  AopShopText(QStringLiteral("name"), name, false, true),
                                  HttpPair(QStringLiteral("pageIndex"), page, false, true),
                                  HttpPair(QStringLiteral("pageSize"), QString::number(SearchPageSize))});
        const qint64 total = reply.IntByName(QStringLiteral("totalRecords"));
        const TJson *list = reply.IsObject() ? reply.Find(QStringLiteral("resultList")) : nullptr;
        // A reply without a list ends the search but keeps the numbers from earlier pages.
        if (!list)
            break;
        for (int i = 0; i < list->Count(); ++i)
            ids << (*list)[i].AsString();
        // With 45 matches, page 2 brings 15, fewer than 30, and ends the loop. With 60, page 2 is
        // full, but the 60 numbers gathered reach the total, which saves a request for an empty
        // page 3.
        if (list->Count() < SearchPageSize || ids.size() >= total)
            break;
    }
    return ids;
}

// The result pointer leads into the local reply, so it is valid only while the invoice is being
// constructed.
IInvoicePtr T1688ShopItem::DecryptInvoiceObject(const QString &orderId)
{
    const TJson reply = Rest(QStringLiteral("Ali1688TradeInvoiceDecrypt"), {AopShopText(QStringLiteral("orderId"), orderId)});
    const TJson *result = reply.IsObject() ? reply.Find(QStringLiteral("result")) : nullptr;
    return std::make_shared<T1688Invoice>(nullptr, result);
}

QString T1688ShopItem::DecryptInvoice(const QString &orderId)
{
    return DecryptInvoiceObject(orderId)->ToString();
}

void T1688ShopItem::ReportOaidMerge(const QStringList &orderIds, QStringList &resultIds)
{
    // Cleared before the early returns, so a caller never mistakes numbers from a previous call
    // for an answer.
    resultIds.clear();
    if (orderIds.isEmpty() || !TfrmClientDm::Exists())
        return;
    // From the database workers, whichever thread asks.
    THttpPairs items;
    // Only orders for which a privacy key row comes back are sent, each as an unnamed pair holding
    // its key and its order number.
    for (const auto &[tid, caid] : TTradeApi::DownloadedPrivacyKeys(*GetDBProviders(), orderIds))
        items.push_back(HttpPair(QString(), THttpPairs{AopShopText(QStringLiteral("caidBase"), caid), AopShopText(QStringLiteral("orderId"), tid)},
                                 true, false, false));
    if (items.empty())
        return;
    const TJson reply = Rest(QStringLiteral("Ali1688TradeSoldOrderIdMerge"), {HttpPair(QStringLiteral("items"), items, true, false, true)});
    const TJson *ids = reply.ItemByPath(QStringLiteral("result[0].ids"));
    // The path may be absent from the reply, so the pointer is tested before the count is read.
    for (int i = 0; ids && i < ids->Count(); ++i)
        resultIds << (*ids)[i].AsString();
}

// A null order or one of another type fails the cast and is ignored without an error.
void T1688ShopItem::DecryptOrderReceiver(const IOrderItemPtr &order)
{
    if (const auto aop = std::dynamic_pointer_cast<T1688OrderItem>(order))
        aop->DecryptReceiver(DecryptReason);
}

// "abc-123" gives "abc", a text without a dash comes back whole, and one starting with a dash
// gives an empty key.
QString T1688ShopItem::GetPrivacyKeyValue(const QString &text)
{
    const qsizetype dash = text.indexOf(u'-');
    return dash >= 0 ? text.left(dash) : text;
}
