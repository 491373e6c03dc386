/*
 * Carries out one Pinduoduo shop's calls through the vendor's gateway: shop data, order merging,
 * courier advice, masking, encryption, decryption and the search by receiver. They go through
 * Rest, which adds the shop id, page code and fingerprint and repeats on flow control; DecryptOne
 * alone builds its own request, and turns to PassRiskCheck when the seller must be checked. The
 * masking, encrypting and decrypting batches return one text per input at the same index. Services
 * are built on first use and need a shop owned by a shared_ptr. Separate locks guard the services,
 * the refresh and the verification token.
 */
#include "adapters/pdd/pdd_shop_item.h"
#include "adapters/pdd/pdd_waybill_shop_service.h"

#include "adapters/pdd/pdd_errors.h"
#include "adapters/pdd/pdd_keys.h"
#include "adapters/pdd/pdd_page_code.h"
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/pdd/pdd_risk_check.h"
#include "adapters/pdd/pdd_security.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/session/platform_runtime.h"
#include "platform/session/progress_view.h"
#include "adapters/pdd/pdd_goods.h"
#include "adapters/pdd/pdd_order_service.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/shop_service.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QThread>
#include <QDateTime>
#include <QUrl>

namespace {

const QString PddShopTag = QStringLiteral("拼多多");
const QString PageCodeMethod = QStringLiteral("PddCloudIsvPageCode");
const QString InitTitle = QStringLiteral("拼多多接口初始化尚未完成，请稍候重试");
const QString RiskRefused = QStringLiteral("解密风控验证失败,解密前请先通过拼多多风控验证.");

struct TPddBudget {
    const char *method;
    quint32 perMinute;
    TFlowControlMode mode;
};

// A budget is found again by its method text: DecryptOne waits under the same "PddDecrypt" that is
// registered from here, so the two spellings must change together.
const TPddBudget PddBudgets[] = {
    {"PddOrderListGet", 120, TFlowControlMode::fcmBurst},
    {"PddOrderNumberListGet", 120, TFlowControlMode::fcmBurst},
    {"PinduoduoSwishOrderListGet", 120, TFlowControlMode::fcmBurst},
    {"PddDecrypt", 15, TFlowControlMode::fcmAvg},
    {"PddOrderStatusGet", 3000, TFlowControlMode::fcmAvg},
};

// Ends the retries in Rest once the application or the workers are shutting down, so that closing
// does not sit through the remaining attempts.
bool Terminating()
{
    return QCoreApplication::closingDown() || Workers().IsShuttingDown();
}

THttpPair Required(const QString &key, const QString &value)
{
    THttpPair pair;
    pair.SetPair(key, value, true, false, true);
    return pair;
}

// Gives the host alone, without scheme, port or path, which is the form in which the risk-check
// window is told what it may load.
QString HostOf(const QString &url)
{
    return QUrl(url).host().toLower();
}

} // namespace

// Accepts both spellings of a method: a dotted one such as "pdd.open.kms.encrypt.batch" is put in
// Pascal case, and one without a dot, such as "PddMallInfoGet", passes unchanged.
QString PddMethodName(const QString &method)
{
    // The two waybill methods travel under the marketplace's own dotted names.
    if (method == QLatin1String("pdd.waybill.get") || method == QLatin1String("pdd.waybill.update"))
        return method;
    return method.contains(u'.') ? DelimitedToPascalCase(method, u'.') : method;
}

std::shared_ptr<TPinDuoDuoShopItem> TPinDuoDuoShopItem::Create(const IShopServicePtr &shops)
{
    return std::make_shared<TPinDuoDuoShopItem>(shops);
}

TPinDuoDuoShopItem::TPinDuoDuoShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, true)
{
    const IFlowControlerPtr flow = GetFlowControler();
    for (const TPddBudget &budget : PddBudgets)
        flow->Register(QString::fromLatin1(budget.method), budget.perMinute, budget.mode);
}

TPinDuoDuoShopItem::~TPinDuoDuoShopItem() = default;

// Goes through shared_from_this, so it works only while a shared_ptr owns the shop, as Create
// arranges. The constructor must not call it, which is why the services are built later, on
// demand. The const_cast lets const methods hand out the shop as well.
std::shared_ptr<TPinDuoDuoShopItem> TPinDuoDuoShopItem::Self() const
{
    return std::const_pointer_cast<TPinDuoDuoShopItem>(std::dynamic_pointer_cast<const TPinDuoDuoShopItem>(shared_from_this()));
}

IInterfacePtr TPinDuoDuoShopItem::CreateExtension(const TInterfaceId &iid)
{
    if (iid == IPinDuoDuoAddressService::Iid())
        return AddressService();
    return TBaseShopItem::CreateExtension(iid);
}

// The service is built once and also added to the shop's extensions, so Supports and direct
// callers meet the same object. It has a lock of its own, apart from FServicesLock.
IPinDuoDuoAddressServicePtr TPinDuoDuoShopItem::AddressService()
{
    std::lock_guard lock(FAddressLock);
    if (!FAddressService) {
        FAddressService = std::make_shared<TPinDuoDuoAddressService>(Self());
        GetExts()->Add(FAddressService);
    }
    return FAddressService;
}

// The lock covers both the test and the creation, so threads asking at the same time get the same
// service. The goods and waybill services share this lock; their getters must not be called while
// it is held, because a std::mutex cannot be locked twice by one thread.
IOrderServicePtr TPinDuoDuoShopItem::GetOrderService()
{
    std::lock_guard lock(FServicesLock);
    if (!FOrderService)
        FOrderService = std::make_shared<TPinDuoDuoOrderService>(Self());
    return FOrderService;
}

IGoodsServicePtr TPinDuoDuoShopItem::GetGoodsService()
{
    std::lock_guard lock(FServicesLock);
    if (!FGoodsService)
        FGoodsService = std::make_shared<TPinDuoDuoGoodsService>(Self());
    return FGoodsService;
}

IWaybillShopServicePtr TPinDuoDuoShopItem::GetWaybillService()
{
    std::lock_guard lock(FServicesLock);
    if (!FWaybillService)
        FWaybillService = std::make_shared<TPinDuoDuoWaybillShopService>(Self());
    return FWaybillService;
}

// The first call may go to the marketplace: a zero id means the shop has not been read yet, and it
// is then read under FRefreshLock. Later calls find the id and return without taking the lock.
qint64 TPinDuoDuoShopItem::GetPlatformAccountId() const
{
    if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id != 0)
        return id;
    std::lock_guard lock(FRefreshLock);
    // A refresh another thread began has ended while this one waited: the shop is not read twice.
    if (const qint64 id = TBaseShopItem::GetPlatformAccountId(); id != 0)
        return id;
    const_cast<TPinDuoDuoShopItem *>(this)->RefreshLocked();
    return TBaseShopItem::GetPlatformAccountId();
}

// Asks the base for the id instead of this class's override, so building an address never starts a
// refresh. Before the shop has been read the page address ends in "mall_id=0".
QString TPinDuoDuoShopItem::GetShopUrl() const
{
    const QString stored = TBaseShopItem::GetShopUrl();
    if (!stored.isEmpty())
        return stored;
    return PddKeys::MallPage() + QStringLiteral("?mall_id=") + QString::number(TBaseShopItem::GetPlatformAccountId());
}

QString TPinDuoDuoShopItem::GetAppId() const
{
    return GetIsFake() ? PddKeys::FakeClientId() : PddKeys::ClientId();
}

// Returns the client secret, whatever the name suggests; the client id comes from GetAppId. Both
// look at GetIsFake, so that an id is never paired with the secret of the other application.
QString TPinDuoDuoShopItem::GetAppKey() const
{
    return GetIsFake() ? PddKeys::FakeClientSecret() : PddKeys::ClientSecret();
}

// The timestamp is the current Unix time in seconds, so the text is built anew for each use and
// not kept.
QString TPinDuoDuoShopItem::GetPlatformCommonParams() const
{
    return TPinDuoDuoService::RouterUrl() + SnakeToCamelCase(QStringLiteral("client_id=")) + GetAppId() +
           SnakeToCamelCase(QStringLiteral("&access_token=")) + GetAccessToken() + QStringLiteral("&timestamp=") +
           QString::number(QDateTime::currentSecsSinceEpoch()) + SnakeToCamelCase(QStringLiteral("&data_type")) +
           QStringLiteral("=JSON&version=V1");
}

void TPinDuoDuoShopItem::Refresh()
{
    std::lock_guard lock(FRefreshLock);
    RefreshLocked();
}

// The caller holds FRefreshLock. Two calls are made, one for the shop's name and one for its
// return addresses; when either raises, the id has not been set, so the next GetPlatformAccountId
// reads the shop again.
void TPinDuoDuoShopItem::RefreshLocked()
{
    const TJson mall = Rest(QStringLiteral("PddMallInfoGet"), THttpPairs{});
    if (const TJson *name = mall.Find(QStringLiteral("mallName")))
        SetName(name->AsString());
    const TJson refund = Rest(QStringLiteral("PddRefundAddressListGet"), THttpPairs{});
    const TJson &list = refund[QStringLiteral("refundAddressList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &address = list[i];
        // Only the default address counts. If none is marked "Y" the loop ends without an id and
        // without the signal, though the name read above stays.
        if (address.ValueByName(SnakeToCamelCase(QStringLiteral("is_default"))) != QLatin1String("Y"))
            continue;
        TContactData &seller = GetSeller();
        if (const TJson *name = address.Find(SnakeToCamelCase(QStringLiteral("refund_name"))))
            seller.SetName(name->AsString());
        auto member = [&address](const char *name) { return address.ValueByName(SnakeToCamelCase(QString::fromLatin1(name))); };
        seller.SetAddress(member("province_name") + member("city_name") + member("district_name") + member("refund_address"));
        // The id goes last: a thread that finds it set finds the seller's address read too.
        SetPlatformAccountId(address.IntByName(SnakeToCamelCase(QStringLiteral("mall_id"))));
        // Raised while FRefreshLock is still held. A handler that asks for the account id gets it
        // from the first test in GetPlatformAccountId, before the lock; a handler on this thread
        // that called Refresh would lock the mutex a second time.
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(Self(), QStringLiteral("Pdd")));
        return;
    }
}

TJson TPinDuoDuoShopItem::Rest(const QString &method, const TJson &params, const QString &gateway)
{
    return Rest(method, TShopItemRest::JsonToHttpPairs(params), gateway);
}

// Makes one marketplace call and either returns its answer or raises. Everything the call needs is
// checked before the first attempt: a saved shop, the page code and the fingerprint. The
// parameters are put together once, so each retry sends the same values.
TJson TPinDuoDuoShopItem::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    if (GetId() == 0)
        RaiseShopError(PddErrorCode::ParamMissed, QStringLiteral("店铺 ") + GetPlatformAccount() + QStringLiteral(" 授权可能过期，请重新授权后重试。"));
    const QString name = PddMethodName(method);
    THttpPairs pairs = params;
    // Callers may write names in snake case: "order_sn" becomes "orderSn". Names that begin with
    // "@" are left as they are, since the gateway values such as "@X-PDD-Pati" must keep their
    // spelling.
    for (THttpPair &pair : pairs)
        if (pair.Key.contains(u'_') && !pair.Key.startsWith(u'@'))
            pair.Key = SnakeToCamelCase(pair.Key);
    pairs.push_back(HttpPair(QStringLiteral("shopId"), QString::number(GetId())));
    // The page-code method is let through without a page code; if it needed one too, it could
    // never be the call that obtains the first.
    if (name != PageCodeMethod) {
        const QString pageCode = GetPddPageCode();
        if (pageCode.isEmpty())
            RaisePddCallError(PddErrorCode::ParamMissed, InitTitle, name, QStringLiteral("拼多多请求 PageCode 不能为空"));
        pairs.push_back(Required(QStringLiteral("@X-PDD-PageCode"), pageCode));
    }
    const QString pati = PddPati();
    if (pati.isEmpty())
        RaisePddCallError(PddErrorCode::ParamMissed, InitTitle, name, QStringLiteral("拼多多请求 PAti 值不能为空"));
    pairs.push_back(Required(QStringLiteral("@X-PDD-Pati"), pati));
    const QString target = gateway.isEmpty() ? GetGateway() : gateway;

    const auto platform = TPinDuoDuoService::Instance();
    // Counts calls, not repeats: with 5 there are at most five calls and four waits, and with 1
    // the first flow-control answer raises at once. Before the platform is registered and after
    // its shutdown the default applies.
    const quint32 attempts = std::max<quint32>(1, platform ? platform->GetMaxTryTimes() : TPinDuoDuoService::DefaultMaxTryTimes);
    int previous = 0;
    for (quint32 n = 0;;) {
        const IVlmResponsePtr reply = TVlmHelper::GetCurrent().Rest(name, pairs, target, {}, true);
        TJson data = reply->GetData();
        // A marketplace refusal the gateway relays comes as the JSON text of its message.
        if (!reply->GetSuccess() && data.IsNull()) {
            TJson parsed;
            if (parsed.TryParse(reply->GetMessage().toUtf8()))
                data = std::move(parsed);
        }
        // A successful answer need not be an object: PassRiskCheck gets its client token this way,
        // as a bare value. A failed reply that is no object carries no marketplace code, so it
        // raises, with the flow-control code if an earlier attempt met one, else as Unexpected.
        if (!data.IsObject()) {
            if (reply->GetSuccess())
                return data;
            RaisePddCallError(previous != 0 ? previous : PddErrorCode::Unexpected, QString(), name, reply->GetMessage(),
                              reply->GetErrorText());
        }
        QString message;
        const int code = CheckPddError(name, name, data, message, false);
        if (code == 0) {
            // The gateway's own refusal, not the marketplace's: no answer to hand on as if it had succeeded.
            if (!reply->GetSuccess())
                RaisePddCallError(reply->GetCode() != 0 ? reply->GetCode() : PddErrorCode::Unexpected, QString(), name,
                                  reply->GetMessage(), reply->GetErrorText());
            return data;
        }
        // Only flow control is worth repeating; any other code would come back the same, so it
        // raises at once.
        if (code != PddErrorCode::FlowControl)
            RaisePddCallError(code, QString(), name, message, reply->GetErrorText());
        previous = code;
        ++n;
        if (n >= attempts || Terminating())
            RaisePddCallError(code, QString(), name, message, data.ToString());
        // The random part keeps shops that were refused together from all calling again at the
        // same moment.
        SleepPumpingMessages(quint32(RetryWaitMs + RandomBelow(RetryWaitSpreadMs)));
        TLog::Debug(PddShopTag, QStringLiteral("第 %1 重试调用 %2...").arg(n).arg(name));
    }
}

// True only when the marketplace puts all the orders into exactly one group. Three orders answered
// as two groups give false, and so does an answer without groups.
bool TPinDuoDuoShopItem::CanMerge(const std::vector<TOrderMergeItem> &orders)
{
    TJson list = TJson::Array();
    for (const TOrderMergeItem &order : orders) {
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("orderSn"), order.OrderSn);
        list.Add(std::move(entry));
    }
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderList"), std::move(list));
    const TJson reply = Rest(QStringLiteral("PddOrderMergeShipOrderGroup"), params);
    const TJson *groups = reply.Find(QStringLiteral("orderGroupList"));
    return groups && groups->IsArray() && groups->Count() == 1;
}

// Attaches the recommended couriers to the areas and returns how many recommendations they hold,
// those found by earlier calls included. The "PddId" tag links the two halves: it is set while the
// city ids are collected and compared when the answers come in.
int TPinDuoDuoShopItem::RecommendCompanies(const std::vector<IAreaItemPtr> &areas)
{
    const IPinDuoDuoAddressServicePtr address = Supports<IPinDuoDuoAddressService>(Self());
    if (!address)
        return 0;
    int result = 0;
    TJson ids = TJson::Array();
    for (const IAreaItemPtr &area : areas) {
        if (!area)
            continue;
        // An area that already has its list is counted and not asked about again.
        if (const auto known = Supports<IRecommendCompany>(area)) {
            result += int(known->GetList().size());
            continue;
        }
        if (!area->GetTags().Values(QStringLiteral("PddId")).isEmpty())
            continue;
        QString province, city, county, township, village;
        area->Decode(province, city, county, township, village);
        const qint32 id = address->GetCityId(province, city);
        area->GetTags().SetValue(QStringLiteral("PddId"), QString::number(id));
        ids.Add(TJson(id));
    }
    if (ids.IsEmpty())
        return result;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("cityId"), std::move(ids));
    const TJson reply = Rest(QStringLiteral("PddLogisticsAvailableCompanyRecommend"), params);
    const TJson &list = reply[QStringLiteral("resultList")];
    const ILogisticsServicePtr couriers = PlatformLogisticsService(Self());
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        const TJson &companies = entry[QStringLiteral("companyIdList")];
        if (!companies.IsArray() || companies.IsEmpty())
            continue;
        const QString cityId = entry.ValueByName(QStringLiteral("cityId"));
        // One answer serves each area of that city, so two areas in the same city both get the
        // list. If the city comes twice in the answer, the second is passed over, because the area
        // then supports IRecommendCompany and would otherwise be counted twice.
        for (const IAreaItemPtr &area : areas) {
            if (!area || area->GetTags().Values(QStringLiteral("PddId")) != cityId || Supports<IRecommendCompany>(area))
                continue;
            // Without a courier service a null stands in for each id, so the list is still as long
            // as the number added to the result.
            std::vector<ILogisticsCompanyPtr> found;
            for (int c = 0; c < companies.Count(); ++c)
                found.push_back(couriers ? couriers->ById(companies[c].AsInt64()) : nullptr);
            area->GetExts()->Add(std::make_shared<TRecommendCompany>(std::move(found)));
            result += companies.Count();
        }
    }
    return result;
}

QString TPinDuoDuoShopItem::GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part)
{
    return MaskCiphers({TOrderCipher::Create(orderId, cipher, part)}).value(0);
}

// Starts from the ciphers themselves and overwrites those the marketplace answers, so plain values
// and unanswered ciphers come back unchanged.
QStringList TPinDuoDuoShopItem::MaskCiphers(const std::vector<TOrderCipher> &ciphers)
{
    QStringList result;
    std::vector<bool> asked;
    TJson list = TJson::Array();
    for (const TOrderCipher &cipher : ciphers) {
        result << cipher.Cipher;
        const QString &text = cipher.Cipher;
        // Taken for ciphertext when it begins with "~" or "$" and ends with the same character:
        // "~ab~" is sent, "~ab$" is not. The length test keeps a lone "~" from matching itself as
        // both ends.
        const bool masked = text.size() >= 2 && (text.front() == u'~' || text.front() == u'$') && text.back() == text.front();
        asked.push_back(masked);
        if (!masked)
            continue;
        TJson entry = TJson::Object();
        entry.Add(SnakeToCamelCase(QStringLiteral("encrypted_data")), text);
        entry.Add(SnakeToCamelCase(QStringLiteral("data_tag")), cipher.OrderId);
        list.Add(std::move(entry));
    }
    if (list.IsEmpty())
        return result;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("dataList"), std::move(list));
    const TJson reply = Rest(QStringLiteral("PddOpenDecryptMaskBatch"), params);
    const TJson &answers = reply[QStringLiteral("dataDecryptList")];
    std::vector<bool> filled(ciphers.size(), false);
    for (int i = 0; i < answers.Count(); ++i) {
        const TJson &answer = answers[i];
        const QString encrypted = answer.ValueByName(SnakeToCamelCase(QStringLiteral("encrypted_data")));
        const QString decrypted = answer.ValueByName(SnakeToCamelCase(QStringLiteral("decrypted_data")));
        // A ciphertext that occurs more than once gets its mask everywhere.
        for (size_t k = 0; k < ciphers.size(); ++k)
            if (asked[k] && !filled[k] && ciphers[k].Cipher == encrypted) {
                result[qsizetype(k)] = decrypted;
                filled[k] = true;
            }
    }
    return result;
}

QString TPinDuoDuoShopItem::DecryptVerifyToken() const
{
    std::lock_guard lock(FTokenLock);
    return FDecryptVeriftyToken;
}

QString TPinDuoDuoShopItem::GetPlainText(const QString &orderId, const QString &cipher, TOrderEncryptPart part, int usage)
{
    return GetPlainText({TOrderCipher::Create(orderId, cipher, part)}, usage).value(0);
}

// Decrypts one record after another, in order, with an empty text for an empty cipher. An error in
// any record raises out of the whole batch, so the caller gets all the texts or none.
QStringList TPinDuoDuoShopItem::GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage)
{
    int asked = 0;
    for (const TOrderCipher &cipher : ciphers)
        asked += !cipher.Cipher.isEmpty() && !TPinDuoDuoService::IsPlainText(cipher.Cipher) ? 1 : 0;
    // At 15 decryptions a minute a long batch takes minutes: the seller sees it go and may stop it. A
    // stopped batch raises, so that nothing half decrypted is written anywhere.
    IProgressViewPtr progress;
    // The window appears only on the main thread of a running application and from
    // DecryptProgressFrom ciphertexts on; a worker thread decrypts without it and so cannot be
    // stopped this way.
    if (asked >= DecryptProgressFrom && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        progress = CreateProgressView();
        progress->ShowProgress(QStringLiteral("拼多多解密"), QStringLiteral("正在解密收件人信息……"));
    }
    // Hides the window on every way out, including the errors raised by a stop or by DecryptOne.
    struct THide {
        IProgressViewPtr &view;
        ~THide()
        {
            if (view)
                view->Hide();
        }
    } hide{progress};
    QStringList result;
    // Shared by the whole batch: repeats used up by one record are missing for the next, which
    // bounds the extra waiting of a long batch.
    int flowTries = 0;
    int done = 0;
    for (const TOrderCipher &cipher : ciphers) {
        if (progress) {
            // Looked at between records, so a decryption already under way finishes before the
            // stop takes effect.
            if (progress->GetCanceled())
                RaiseShopError(-26, QStringLiteral("已取消解密，收件人信息未改动。"));
            // Progress counts ciphertexts only: with 20 asked and 5 done the bar stands at 25 and
            // the text reads 6/20.
            progress->UpdateProgress(asked > 0 ? done * 100 / asked : 0,
                                     QStringLiteral("正在解密收件人信息 %1/%2（拼多多每分钟最多解密 15 次）").arg(done + 1).arg(asked));
        }
        QString plain;
        if (!cipher.Cipher.isEmpty()) {
            DecryptOne(cipher, usage, flowTries, plain);
            done += TPinDuoDuoService::IsPlainText(cipher.Cipher) ? 0 : 1;
        }
        result << plain;
    }
    return result;
}

// Puts the plain text into result and returns true. False means that the marketplace wanted a risk
// check but gave no token for it; result is then untouched, and GetPlainText adds an empty text
// for the record.
bool TPinDuoDuoShopItem::DecryptOne(const TOrderCipher &cipher, int usage, int &flowTries, QString &result)
{
    QString method, path;
    switch (cipher.CipherType) {
    case TOrderEncryptPart::epName:
        method = QStringLiteral("pdd/control/decrypt/v1/receiverName");
        path = QStringLiteral("order_info.receiver_name");
        break;
    case TOrderEncryptPart::epMobile:
        method = QStringLiteral("pdd/control/decrypt/v1/receiverPhone");
        path = QStringLiteral("order_info.receiver_phone");
        break;
    case TOrderEncryptPart::epAddress:
        method = QStringLiteral("pdd/control/decrypt/v1/receiverAddress");
        path = QStringLiteral("order_info.receiver_address");
        break;
    // Other parts, a landline phone among them, come back as they were given, without a call and
    // without using the budget.
    default:
        result = cipher.Cipher;
        return true;
    }
    const QString decryptMethod = QStringLiteral("PddDecrypt");
    int riskChecks = 0;
    for (;;) {
        // Inside the loop, so a repeat after flow control or a risk check also takes its turn
        // under the 15 a minute. This is the only pause between attempts.
        GetFlowControler()->WaitNext(decryptMethod);
        // Built anew in each pass because the verification token and its flag change during a risk
        // check. The page code and fingerprint are added by hand here, since this request does not
        // go through Rest.
        TJson params = TJson::Object();
        if (TPinDuoDuoService::RiskTest())
            params.Add(QStringLiteral("@X-PDD-MustVerify"), QStringLiteral("True"));
        params.Add(QStringLiteral("orderSn"), cipher.OrderId);
        params.Add(QStringLiteral("cipherText"), cipher.Cipher);
        params.Add(QStringLiteral("shopId"), TJson(GetId()));
        params.Add(QStringLiteral("decryptReportType"), TJson(usage));
        const QString verifyToken = DecryptVerifyToken();
        // The token is sent only once its check is confirmed. It stays with the shop, so later
        // records send it too and need no new check while it is accepted.
        if (!verifyToken.isEmpty() && DecryptVerifyCheckPassed())
            params.Add(QStringLiteral("@X-PDD-VerifyAuthToken"), verifyToken);
        const QString pageCode = GetPddPageCode();
        if (pageCode.isEmpty())
            RaisePddCallError(PddErrorCode::ParamMissed, InitTitle, decryptMethod, QStringLiteral("拼多多请求 PageCode 不能为空"));
        params.Add(QStringLiteral("@X-PDD-PageCode"), pageCode);
        const QString pati = PddPati();
        if (pati.isEmpty())
            RaisePddCallError(PddErrorCode::ParamMissed, InitTitle, decryptMethod, QStringLiteral("拼多多请求 PAti 值不能为空"));
        params.Add(QStringLiteral("@X-PDD-Pati"), pati);
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        params.Add(QStringLiteral("@Authorization"), QStringLiteral("Bearer ") + helper.GetPreloginToken());
        const TVlmRequestPtr request = helper.NewRequest(method, QString::fromLatin1(Gateway));
        request->SetJsonParams(params);
        const IVlmResponsePtr reply = request->Execute();
        if (!reply->GetSuccess())
            RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetErrorText());
        const TJson data = reply->GetData();
        const qint64 error = data.IntByName(QStringLiteral("error_code"), 0);
        if (error == 0) {
            result = data.ValueByPath(path);
            const QString virtualNumber = data.ValueByPath(QStringLiteral("order_info.virtual_identify_number"));
            // A privacy number needs its extension to reach the buyer: "13800000000" with "1234"
            // becomes "13800000000#1234". A text that already ends with the extension is left
            // alone, so it is not added twice.
            if (cipher.CipherType == TOrderEncryptPart::epMobile && !virtualNumber.isEmpty() && !result.endsWith(virtualNumber))
                result += u'#' + virtualNumber;
            return true;
        }
        if (error == PddErrorCode::RiskCheckNeeded) {
            // Once per record: a marketplace that asks again after a confirmed check is not asked forever.
            if (riskChecks++ > 0)
                RaiseShopError(PddErrorCode::AccessDeny, RiskRefused);
            if (!PassRiskCheck(data))
                return false;
            continue;
        }
        QString message = data.ValueByName(QStringLiteral("error_msg"), QStringLiteral("未知的错误"));
        // This message and the next are caught before the general translation, because the seller
        // is told what to do about them. Here the part after the first colon is kept, or the whole
        // text when there is none.
        if (message.contains(QStringLiteral("加密数据tag错误"))) {
            const qsizetype colon = message.indexOf(u':');
            RaiseShopError(MapPddErrorCode(error),
                           (colon >= 0 ? message.mid(colon + 1) : message) + QStringLiteral("\r\n如果是复制的订单，请尝试重新复制订单后重试。"),
                           data.ToString());
        }
        if (message.contains(QStringLiteral("当前店铺解密额度为0"))) {
            const QString quota = PddKeys::DecryptQuotaPage();
            RaiseShopError(MapPddErrorCode(error),
                           QStringLiteral("当前店铺解密额度已耗尽，请进入店铺后台访问 ") + quota + QStringLiteral(" 申请提高额度。"), quota);
        }
        int code = 0;
        // A translation from the helper supplies both text and code; only without one is the
        // marketplace's number mapped. The flow-control test below therefore works on the
        // translated code.
        if (!helper.GetErrorTranslation(decryptMethod, QString::number(error), QString(), message, code))
            code = MapPddErrorCode(error);
        // Permits DecryptFlowTries - 1 repeats; the refusal after those raises.
        if (code == PddErrorCode::FlowControl && flowTries + 1 < DecryptFlowTries) {
            ++flowTries;
            continue;
        }
        RaiseShopError(code, message, data.ToString());
    }
}

// Leads the seller through the check and returns true once it is confirmed. The steps depend on
// their order: the flag is cleared before the new token is stored and set again only at the end,
// so DecryptOne does not send an unconfirmed token.
bool TPinDuoDuoShopItem::PassRiskCheck(const TJson &refusal)
{
    SetDecryptVerifyCheckPassed(false);
    THttpPair temp;
    temp.SetPair(QStringLiteral("isTemp"), true, true);
    // This token ties the steps together: it travels in the callback address, and the server is
    // asked about the same token afterwards.
    const QString clientToken = Rest(QStringLiteral("PddDecryptTokenGet"), THttpPairs{temp}).AsString();
    const QString verifyToken = refusal.ValueByPath(QStringLiteral("risk_info.verify_auth_token"));
    {
        std::lock_guard lock(FTokenLock);
        FDecryptVeriftyToken = verifyToken;
    }
    if (verifyToken.isEmpty())
        return false;
    const TGatewayConfig config = TVlmHelper::GetCurrent().Config();
    const QString callback = config.scheme + QStringLiteral("://") + config.Host(QString::fromLatin1(Gateway)) +
                             QStringLiteral("/PddDecryptCallback?clientToken=") + clientToken;
    const QString page = PddKeys::RobotCheckPage();
    const QString url = page + QStringLiteral("?mall_id=") + refusal.ValueByName(QStringLiteral("mall_id")) +
                        QStringLiteral("&client_id=") + refusal.ValueByName(QStringLiteral("client_id")) +
                        QStringLiteral("&verifyAuthToken=") + verifyToken + QStringLiteral("&redirect_url=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(callback));
    // Both hosts are needed: the check begins on the marketplace's page and ends by going to the
    // callback, which the window would otherwise refuse to load.
    const std::shared_ptr<IPddRiskCheckBrowser> browser = PddRiskCheckBrowser();
    const QStringList hosts{HostOf(page), HostOf(callback)};
    // The lambda refers to local variables, and the question below makes sense only after the
    // window has closed, so this relies on RunInMainThread not returning before Show has.
    TPlatformRuntime::Current().RunInMainThread([&] { browser->Show(url, QString::fromUtf8(RiskCheckCaption), hosts); });
    // Where the window ended proves nothing: the vendor's server, which the marketplace called back, says.
    const TJson answer = Rest(QStringLiteral("PddDecryptTokenCheck"), THttpPairs{Required(QStringLiteral("clientToken"), clientToken)});
    if (!answer.BoolByName(QStringLiteral("passed")))
        RaiseShopError(PddErrorCode::AccessDeny, RiskRefused);
    SetDecryptVerifyCheckPassed(true);
    return true;
}

QString TPinDuoDuoShopItem::EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId)
{
    return EncryptValues({TSearchKey::Create(part, plain, orderId)}).value(0);
}

// Turns search keys into the marketplace's searchable ciphertext, index for index. Keys that are
// already ciphertext are returned as they are, and empty keys stay empty; neither is sent.
QStringList TPinDuoDuoShopItem::EncryptValues(const std::vector<TSearchKey> &keys)
{
    QStringList result;
    std::vector<int> sent;
    TJson list = TJson::Array();
    for (size_t i = 0; i < keys.size(); ++i) {
        const TSearchKey &key = keys[i];
        result << (TPinDuoDuoService::IsPlainText(key.Key) ? QString() : key.Key);
        if (key.Key.isEmpty() || !TPinDuoDuoService::IsPlainText(key.Key))
            continue;
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("data"), key.Key);
        entry.Add(QStringLiteral("search"), TJson(true));
        // Mobile and landline numbers are both encrypted as "phone", names and everything else as
        // "simple".
        const bool phone = key.KeyType == TOrderEncryptPart::epPhone || key.KeyType == TOrderEncryptPart::epMobile;
        entry.Add(QStringLiteral("type"), phone ? QStringLiteral("phone") : QStringLiteral("simple"));
        list.Add(std::move(entry));
        sent.push_back(int(i));
    }
    if (list.IsEmpty())
        return result;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("dataList"), std::move(list));
    const TJson reply = Rest(QStringLiteral("pdd.open.kms.encrypt.batch"), params);
    const TJson &answers = reply[QStringLiteral("dataEncryptList")];
    // The answers carry no key, so they are matched by position through sent. If the keys are
    // plain, ciphertext, plain, then sent is 0, 2 and answer 1 goes to place 2. Skipping a key
    // without leaving it out of sent would shift all that follow.
    for (size_t k = 0; k < sent.size(); ++k)
        result[sent[k]] = answers[int(k)].ValueByName(SnakeToCamelCase(QStringLiteral("data_encrypt")));
    return result;
}

// Returns the keys unchanged, in order and without a call to the marketplace; encryption is left
// to EncryptValues.
QStringList TPinDuoDuoShopItem::SearchKeys(const std::vector<TSearchKey> &keys) const
{
    QStringList result;
    for (const TSearchKey &key : keys)
        result << key.Key;
    return result;
}

// Joins the order numbers of all searches in turn. An order found by two searches appears twice,
// and the result does not tell which search found it.
QStringList TPinDuoDuoShopItem::SearchByReceivers(const std::vector<TReceiverSearch> &searches)
{
    QStringList result;
    for (const TReceiverSearch &search : searches)
        result << SearchByReceiver(search.Name, search.Mobile, search.StartCreateTime, search.StopCreateTime, search.Phone,
                                   search.BuyerNick);
    return result;
}

// Finds the numbers of orders created between start and stop. Name and number narrow the search
// only when given, and the buyer's nick is accepted but not used.
QStringList TPinDuoDuoShopItem::SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                                 const TDateTime &stop, const QString &phone, const QString &)
{
    THttpPairs params{Required(QStringLiteral("startCreated"), start.ToString()), Required(QStringLiteral("endCreated"), stop.ToString())};
    if (!name.isEmpty())
        params.push_back(HttpPair(QStringLiteral("receiverName"), name, false, false, true));
    // The marketplace takes a single number, so the mobile wins and the phone is used only when
    // there is no mobile.
    if (!mobile.isEmpty() || !phone.isEmpty())
        params.push_back(HttpPair(QStringLiteral("receiverPhone"), mobile.isEmpty() ? phone : mobile, false, false, true));
    const TJson reply = Rest(QStringLiteral("PddOrderSearchOrder"), params);
    QStringList result;
    const TJson &list = reply[QStringLiteral("orderSnList")];
    for (int i = 0; i < list.Count(); ++i)
        result << list[i].AsString();
    return result;
}
