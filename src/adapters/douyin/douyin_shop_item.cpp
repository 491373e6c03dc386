/*
 * Carries out one Douyin shop's calls on the gateway. An operation builds its parameters, sends
 * them through Rest and reads the JSON reply, while CheckRestError decides whether a refusal is
 * retried, raised or left to the base class. The cipher batches share ObjectArray for the request
 * and MatchReplies for putting the answers back in request order. The order, goods, refund and
 * waybill services are created on first request under one lock and need a shop already owned by a
 * shared_ptr, as Create makes it. A second lock guards the app pair.
 */
#include "adapters/douyin/douyin_shop_item.h"
#include "adapters/douyin/douyin_waybill_shop_service.h"

#include "adapters/douyin/douyin_goods.h"
#include "adapters/douyin/douyin_order.h"
#include "adapters/douyin/douyin_platform_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/douyin_app_pair.h"
#include "platform/shops/shop_item_rest.h"
#include "runtime/json.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

THttpPair DouyinText(const QString &key, const QString &value, bool allowEmpty = false)
{
    return HttpPair(key, value, true, allowEmpty, true);
}

// The batch member of one request item: {"authId", "cipherText"}.
THttpPairs CipherItem(const TOrderCipher &cipher)
{
    return {DouyinText(QStringLiteral("authId"), cipher.OrderId), DouyinText(QStringLiteral("cipherText"), cipher.Cipher)};
}

// An array is expressed as an outer pair with IsArray set, whose members are objects under empty
// names; the order of the items is kept.
THttpPair ObjectArray(const QString &key, const std::vector<THttpPairs> &items)
{
    THttpPairs values;
    for (const THttpPairs &item : items)
        values.push_back(HttpPair(QString(), item, true));
    THttpPair pair = HttpPair(key, values, true);
    pair.IsArray = true;
    return pair;
}

} // namespace

qint64 DouyinUnixSeconds(const TDateTime &time)
{
    return time.IsSet() ? time.ToQDateTime().toSecsSinceEpoch() : 0;
}

// Zero is tested before any conversion, so the epoch second itself cannot be told from an unset
// time; 60 gives one minute past the epoch.
TDateTime DouyinTimeOf(qint64 seconds)
{
    return seconds == 0 ? TDateTime() : TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(seconds));
}

std::shared_ptr<TDouyinShopItem> TDouyinShopItem::Create(const IShopServicePtr &shops)
{
    return std::make_shared<TDouyinShopItem>(shops);
}

// The two list calls are registered under separate keys, each with its own budget of 60. Self()
// must not be used in here, because no shared_ptr owns the object until make_shared returns.
TDouyinShopItem::TDouyinShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true)
{
    const IFlowControlerPtr flow = GetFlowControler();
    flow->Register(QStringLiteral("order.list"), ListBudgetPerMinute, TFlowControlMode::fcmBurst);
    flow->Register(QStringLiteral("order.supplyList"), ListBudgetPerMinute, TFlowControlMode::fcmBurst);
}

TDouyinShopItem::~TDouyinShopItem() = default;

// shared_from_this yields a const pointer to a base in a const method, so the type is recovered by
// a dynamic cast, which also works across virtual bases, and the const is then removed. The result
// shares ownership with the existing pointers.
std::shared_ptr<TDouyinShopItem> TDouyinShopItem::Self() const
{
    return std::const_pointer_cast<TDouyinShopItem>(std::dynamic_pointer_cast<const TDouyinShopItem>(shared_from_this()));
}

// Text that is not a whole number, or does not fit qint64, gives 0, so callers should read 0 as
// "no numeric account".
qint64 TDouyinShopItem::GetPlatformAccountId() const
{
    bool ok = false;
    const qint64 id = GetPlatformAccount().toLongLong(&ok);
    return ok ? id : 0;
}

// The check and the creation happen under the same lock, so two threads cannot make two services.
// The service's constructor runs with that lock held and must not ask this shop for a service,
// since the mutex is not recursive. The three getters below follow the same rule.
IOrderServicePtr TDouyinShopItem::GetOrderService()
{
    std::lock_guard lock(FServicesLock);
    if (!FOrderService)
        FOrderService = std::make_shared<TDouyinOrderService>(Self());
    return FOrderService;
}

IGoodsServicePtr TDouyinShopItem::GetGoodsService()
{
    std::lock_guard lock(FServicesLock);
    if (!FGoodsService)
        FGoodsService = std::make_shared<TDouyinGoodsService>(Self());
    return FGoodsService;
}

IRefundServicePtr TDouyinShopItem::GetRefundService()
{
    std::lock_guard lock(FServicesLock);
    if (!FRefundService)
        FRefundService = std::make_shared<TDouyinRefundService>(Self());
    return FRefundService;
}

IWaybillShopServicePtr TDouyinShopItem::GetWaybillService()
{
    std::lock_guard lock(FServicesLock);
    if (!FWaybillService)
        FWaybillService = std::make_shared<TDouyinShopWaybillService>(Self());
    return FWaybillService;
}

TJson TDouyinShopItem::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    return TBaseShopItem::Rest(DelimitedToPascalCase(method, u'/'), params, gateway);
}

// The retry test comes before the message test, so a flow-control refusal that carries a message
// is still retried and not raised. A reply without "err_no" converts to -16 and is raised here if
// it has a "message".
void TDouyinShopItem::CheckRestError(const QString &method, const TJson &data, quint8 &action, int)
{
    const int code = TDouyinService::ConvertErrorCode(data);
    if (code == -8) {
        action = TShopItemRest::Retry;
        return;
    }
    // A reply the gateway reports failed is not taken for a success because Douyin's number says 0: the
    // call's work (a shipment, a remark) may not have been done, so the gateway's own error is raised.
    if (code == 0)
        return;
    if (const TJson *message = data.IsObject() ? data.Find(QStringLiteral("message")) : nullptr)
        RaiseShopError(code, message->AsString(), method);
}

QStringList TDouyinShopItem::MatchReplies(const QStringList &requests, const TJson *entries, const QString &echo,
                                          const QString &answer)
{
    QStringList result;
    for (int i = 0; i < requests.size(); ++i)
        result << QString();
    if (!entries || requests.isEmpty())
        return result;
    // Used positions are tracked apart from the results, because an answer may itself be empty and
    // would otherwise look like a free position.
    std::vector<bool> filled(size_t(requests.size()), false);
    const int n = int(requests.size());
    for (int k = 0; k < entries->Count(); ++k) {
        const TJson &entry = (*entries)[k];
        const QString value = entry.ValueByName(echo);
        int found = -1;
        // The modulo makes the search wrap around. With requests a, b, a and entries echoing b, a,
        // a, entry 0 fills position 1, entry 1 skips that filled position and takes 2, and entry 2
        // finds 2 filled and wraps to 0.
        for (int step = 0; step < n && found < 0; ++step) {
            const int i = (k + step) % n;
            // A position an earlier entry filled is passed over, so equal values each get their own answer.
            if (!filled[size_t(i)] && requests[i] == value)
                found = i;
        }
        if (found < 0)
            continue;
        filled[size_t(found)] = true;
        result[found] = entry.ValueByName(answer);
    }
    return result;
}

// Runs a batch of one. An empty cipher gives an empty text without a call.
QString TDouyinShopItem::GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part)
{
    TOrderCipher one = TOrderCipher::Create(orderId, cipher, part);
    one.Tag = orderId;
    return MaskCiphers({one}).value(0);
}

QStringList TDouyinShopItem::MaskCiphers(const std::vector<TOrderCipher> &ciphers)
{
    QStringList sent;
    std::vector<int> positions;
    std::vector<THttpPairs> items;
    for (int i = 0; i < int(ciphers.size()); ++i) {
        if (ciphers[size_t(i)].Cipher.isEmpty())
            continue;
        sent << ciphers[size_t(i)].Cipher;
        positions.push_back(i);
        items.push_back(CipherItem(ciphers[size_t(i)]));
    }
    // The result is sized to the input before anything is sent, so skipped ciphers keep an empty
    // text and the caller can rely on equal positions.
    QStringList result;
    for (size_t i = 0; i < ciphers.size(); ++i)
        result << QString();
    if (items.empty())
        return result;
    const TJson reply = Rest(QStringLiteral("DouyinOrderBatchSensitive"), {ObjectArray(QStringLiteral("cipherInfoList"), items)});
    const QStringList masks = MatchReplies(sent, reply.IsObject() ? reply.Find(QStringLiteral("decryptInfoList")) : nullptr,
                                           QStringLiteral("cipherText"), QStringLiteral("decryptText"));
    // Maps the dense batch back to the input: for ciphers x, empty, y the batch is x, y with
    // positions 0 and 2, so the second mask lands in result 2.
    for (size_t i = 0; i < positions.size(); ++i)
        result[positions[i]] = masks.value(int(i));
    return result;
}

// Unlike MaskCiphers, this sends empty ciphers too, so request and result positions agree without
// a mapping. The usage is not part of the request; the reason for decrypting is reported
// separately by ReportDecryptReason.
QStringList TDouyinShopItem::GetPlainText(const std::vector<TOrderCipher> &ciphers, int)
{
    QStringList sent;
    std::vector<THttpPairs> items;
    for (const TOrderCipher &cipher : ciphers) {
        sent << cipher.Cipher;
        items.push_back(CipherItem(cipher));
    }
    if (items.empty())
        return {};
    const TJson reply = Rest(QStringLiteral("DouyinOrderBatchDecrypt"), {ObjectArray(QStringLiteral("cipherInfoList"), items)});
    // An error for the batch as a whole is raised before the entries are examined, with the full
    // reply as its detail.
    if (const TJson *custom = reply.IsObject() ? reply.Find(QStringLiteral("customErr")) : nullptr)
        if (custom->IntByName(QStringLiteral("errCode")) != 0)
            RaiseShopError(-16, custom->ValueByName(QStringLiteral("errMsg")), QString::fromUtf8(reply.ToUtf8()));
    // Without this list the check below is skipped and MatchReplies returns one empty text per
    // cipher.
    const TJson *entries = reply.IsObject() ? reply.Find(QStringLiteral("decryptInfoList")) : nullptr;
    // A refused entry fails the batch, wherever it stands.
    for (int k = 0; entries && k < entries->Count(); ++k) {
        const TJson &entry = (*entries)[k];
        if (entry.IntByName(QStringLiteral("errNo")) != 0) {
            const TJson *message = entry.Find(QStringLiteral("errMsg"));
            RaiseShopError(-16, message ? message->AsString() : QString::fromUtf8(entry.ToUtf8()));
        }
    }
    return MatchReplies(sent, entries, QStringLiteral("cipherText"), QStringLiteral("decryptText"));
}

// Parts without a case of their own fall to 2, so a part added to the enumeration is sent as 2
// until it gets a case here.
int TDouyinShopItem::SensitiveType(TOrderEncryptPart part)
{
    switch (part) {
    case TOrderEncryptPart::epPhone:
    case TOrderEncryptPart::epMobile: return 3;
    case TOrderEncryptPart::epAddress: return 1;
    default: return 2;
    }
}

QString TDouyinShopItem::EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId)
{
    return EncryptValues({TSearchKey::Create(part, plain, orderId)}).value(0);
}

// Each key's Tag travels as "authId"; EncryptValue puts the order number there. The result has one
// cipher per key, or is an empty list when the reply has no "encryptInfoList", so read it with
// value() rather than by a bare index.
QStringList TDouyinShopItem::EncryptValues(const std::vector<TSearchKey> &keys)
{
    QStringList sent;
    std::vector<THttpPairs> items;
    for (const TSearchKey &key : keys) {
        sent << key.Key;
        items.push_back({DouyinText(QStringLiteral("authId"), key.Tag), HttpPair(QStringLiteral("isSupportIndex"), true),
                         DouyinText(QStringLiteral("plainText"), key.Key),
                         HttpPair(QStringLiteral("sensitiveType"), qint64(SensitiveType(key.KeyType)))});
    }
    if (items.empty())
        return {};
    const TJson reply = Rest(QStringLiteral("DouyinOrderBatchEncrypt"), {ObjectArray(QStringLiteral("batchEncryptList"), items)});
    const TJson *entries = reply.IsObject() ? reply.Find(QStringLiteral("encryptInfoList")) : nullptr;
    if (!entries)
        return {};
    // The request names the text "plainText", but the reply echoes it as "decryptText", which is
    // therefore the member to match on.
    return MatchReplies(sent, entries, QStringLiteral("decryptText"), QStringLiteral("cipherText"));
}

// GetUsageReason looks rows up by number, so a number used in its Reasons array needs a row here
// or its text comes back empty.
std::vector<std::pair<int, QString>> TDouyinShopItem::ReasonTable()
{
    return {{1, QStringLiteral("无法发货")},
            {2, QStringLiteral("无法处理售后")},
            {3, QStringLiteral("无法处理客诉")},
            {4, QStringLiteral("无法处理物流包裹")},
            {5, QStringLiteral("其它原因")}};
}

// Translates a usage from 0 to 5 into a reason number and its text: usage 3 gives number 2,
// "无法处理售后". A usage outside that range gives 0 with an empty text.
std::pair<int, QString> TDouyinShopItem::GetUsageReason(int usage)
{
    static const int Reasons[] = {1, 4, 4, 2, 5, 3};
    if (usage < 0 || usage >= int(std::size(Reasons)))
        return {0, QString()};
    const int number = Reasons[usage];
    for (const auto &reason : ReasonTable())
        if (reason.first == number)
            return reason;
    return {number, QString()};
}

void TDouyinShopItem::ReportDecryptReason(const QString &orderId, int reason)
{
    Rest(QStringLiteral("DouyinOrderOrdeReportList"),
         {ObjectArray(QStringLiteral("addRealMobileWhitelist"),
                      {{DouyinText(QStringLiteral("orderId"), orderId), DouyinText(QStringLiteral("reasonNo"), QString::number(reason))}})});
}

// Runs the searches one after another and joins their results without removing duplicates.
QStringList TDouyinShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    QStringList result;
    for (const TReceiverSearch &s : searches)
        result += SearchByReceiver(s.Name, s.Mobile, s.StartCreateTime, s.StopCreateTime, s.Phone, s.BuyerNick);
    return result;
}

// An order that matches both the name and the mobile is listed twice. With both empty no call is
// made; the phone and the buyer's nick are not searched.
QStringList TDouyinShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                              const TDateTime &stop, const QString &, const QString &)
{
    QStringList result;
    if (!name.isEmpty())
        SearchPages(1, name, start, stop, result);
    if (!mobile.isEmpty())
        SearchPages(0, mobile, start, stop, result);
    return result;
}

// Appends to result, so earlier finds stay in it. A postType of 1 searches by name and 0 by
// mobile; an unset start or stop is sent as 0.
void TDouyinShopItem::SearchPages(int postType, const QString &value, const TDateTime &start, const TDateTime &stop,
                                  QStringList &result)
{
    for (int page = 0;; ++page) {
        const TJson reply = Rest(QStringLiteral("DouyinOrderSearchByReceiver"),
                                 {HttpPair(QStringLiteral("createTimeStart"), DouyinUnixSeconds(start), true),
                                  HttpPair(QStringLiteral("createTimeEnd"), DouyinUnixSeconds(stop), true),
                                  HttpPair(QStringLiteral("postType"), qint64(postType), true),
                                  DouyinText(QStringLiteral("postReceiver"), value, true),
                                  HttpPair(QStringLiteral("page"), qint64(page), true),
                                  HttpPair(QStringLiteral("size"), qint64(SearchPageSize), true)});
        const TJson *orders = reply.IsObject() ? reply.Find(QStringLiteral("shopOrderList")) : nullptr;
        if (!orders)
            return;
        for (int i = 0; i < orders->Count(); ++i)
            result << (*orders)[i].ValueByName(QStringLiteral("orderId"));
        // With a total of 250, pages 0 and 1 cover 200 orders and page 2 reaches 300, which ends
        // the loop after three calls. A missing total counts as 0 and stops after the first page.
        // The product is computed in 64 bits so that it cannot overflow an int.
        if (qint64(page + 1) * SearchPageSize >= reply.IntByName(QStringLiteral("total"), 0))
            return;
    }
}

QString TDouyinShopItem::StripOrderSuffix(const QString &id)
{
    QString text = id;
    while (text.endsWith(u'A'))
        text.chop(1);
    return text;
}

// A null orders means that the reply had no list of changes, while an empty list means that it had
// one without entries. The period is sent as text here, not as the Unix seconds used by
// SearchPages.
void TDouyinShopItem::ListModifiedAddresses(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                                            IOrderItemsPtr &orders)
{
    orders = nullptr;
    const TJson reply = Rest(QStringLiteral("DouyinGetTradeAddressChanged"),
                             {DouyinText(QStringLiteral("startTime"), start.ToString()), DouyinText(QStringLiteral("endTime"), end.ToString()),
                              HttpPair(QStringLiteral("pageNo"), qint64(pageNo), true),
                              HttpPair(QStringLiteral("pageSize"), qint64(pageSize), true)});
    const TJson *changed = reply.IsObject() ? reply.Find(QStringLiteral("tradeAddressChangedList")) : nullptr;
    if (!changed)
        return;
    const IOrderServicePtr service = GetOrderService();
    orders = service->CreateOrderList();
    for (int i = 0; i < changed->Count(); ++i) {
        // The changed entry supplies just the order number; Refresh has to run before the order is
        // added so that the list holds its current receiver.
        const IOrderItemPtr order = service->CreateOrder(StripOrderSuffix((*changed)[i].ValueByName(QStringLiteral("pId"))));
        order->Refresh();
        orders->Add(order);
    }
}

// Decryption goes into local variables first, so a failure leaves the stored pair untouched. Both
// halves are then replaced under one lock, which keeps an id and a key of different pairs from
// being stored together.
bool TDouyinShopItem::ReadAppPair(const QString &stored)
{
    QString id, key;
    if (!DecryptDouyinAppPair(stored, id, key))
        return false;
    std::lock_guard lock(FAppLock);
    FAppId = id;
    FAppKey = key;
    return true;
}

QString TDouyinShopItem::AppId() const
{
    std::lock_guard lock(FAppLock);
    return FAppId;
}

QString TDouyinShopItem::AppKey() const
{
    std::lock_guard lock(FAppLock);
    return FAppKey;
}
