/*
 * Runs the Pinduoduo platform as one shared service that supplies its shop, logistics and waybill
 * services, its type tables and its goods categories. RegisterPddPlatform builds and publishes the
 * instance; static helpers and worker-pool handlers reach it through Instance() and do nothing
 * when it is null. Authorisation starts with BuildAuthorizeUrl, and HandleAuthResult turns the
 * reply into a new or refreshed shop. Search keys and masked texts go through ForUsableShop, which
 * moves on to another shop when one fails. Request signing and the text checks need no shop at
 * all.
 */
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/pdd/pdd_waybill_service.h"

#include "adapters/pdd/pdd_errors.h"
#include "adapters/pdd/pdd_ext_attrs.h"
#include "adapters/pdd/pdd_keys.h"
#include "adapters/pdd/pdd_page_code.h"
#include "adapters/pdd/pdd_shop_item.h"
#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/command_line.h"
#include "runtime/crypto.h"
#include "runtime/date_time.h"
#include "runtime/gbk.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <mutex>

namespace {

const QString PddServiceTag = QStringLiteral("拼多多");

// Guards ThePddInstance and PddRegistered together. The risk flag below is atomic and is read
// without this lock.
std::mutex PddInstanceLock;
std::shared_ptr<TPinDuoDuoService> ThePddInstance;
bool PddRegistered = false;
std::atomic<bool> PddRiskTestFlag{false};

struct TPddTypeRow {
    const char *ident;
    TFixedOrderTypes mask;
    const char *display;
    const char *name;
};

const TPddTypeRow PddOrderTypes[] = {
    {"1", 1, "普通订单", "fixed"},
    {"2", 2, "抽奖订单", "lucky"},
    {"step", 32, "定金订单", "step"},
};

// Position gives the id: CreateGoodsTypes numbers from 1, so the first name is 1 and the last is
// 9. Inserting or reordering a name changes the ids after it.
const char *const PddGoodsTypeNames[] = {"国内普通商品", "进口商品", "国外海淘", "直邮", "流量",
                                         "话费",         "优惠券",   "QQ充值",   "加油卡"};

// An authorisation result's date-time: text, or Unix seconds.
TDateTime AuthTime(const TJson *value)
{
    // A null pointer means the key was absent. Absent, null, zero and negative values all give an
    // unset time rather than 1970.
    if (!value || value->IsNull())
        return TDateTime();
    if (value->IsNumber())
        return value->AsInt64() > 0 ? TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(value->AsInt64())) : TDateTime();
    return TDateTime::Parse(value->AsString());
}

} // namespace

TPinDuoDuoShopService::~TPinDuoDuoShopService()
{
    // Cleared here while the object is still a TPinDuoDuoShopService; in a base destructor,
    // virtual calls would no longer reach this class.
    Clear();
}

IShopItemPtr TPinDuoDuoShopService::CreateShop()
{
    return TPinDuoDuoShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

// Adds the top-level nodes to this list and hangs each node's "items" under it, depth first. The
// recursion ends at a node whose items count is 0.
void TPinDuoDuoGoodsCategories::AddNodes(const TJson &nodes)
{
    struct TAdder {
        static void Children(const IShopIdentPtr &parent, const TJson &items)
        {
            for (int i = 0; i < items.Count(); ++i) {
                const TJson &node = items[i];
                auto category = std::make_shared<TPinDuoDuoGoodsCategory>(int(node.IntByName(QStringLiteral("id"))),
                                                                          node.ValueByName(QStringLiteral("name")));
                // The parent arrives as an interface, and Add is called on its TBaseShopIdent
                // base, so a category class must keep deriving from that.
                std::dynamic_pointer_cast<TBaseShopIdent>(parent)->Add(category);
                Children(category, node[QStringLiteral("items")]);
            }
        }
    };
    for (int i = 0; i < nodes.Count(); ++i) {
        const TJson &node = nodes[i];
        auto category = std::make_shared<TPinDuoDuoGoodsCategory>(int(node.IntByName(QStringLiteral("id"))),
                                                                  node.ValueByName(QStringLiteral("name")));
        Add(category);
        TAdder::Children(category, node[QStringLiteral("items")]);
    }
}

// A missing or unopenable file leaves the categories as they were, without a log entry; text that
// is not valid JSON is logged and adds nothing.
void TPinDuoDuoGoodsCategories::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QString text;
    // A byte order mark decides the encoding. Without one the bytes are tried as UTF-8 and, on a
    // decoding error, read again as GB18030: the GB bytes D6 D0, for instance, are not a valid
    // UTF-8 sequence.
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        text = QStringDecoder(*encoding).decode(bytes);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = FromGb18030(bytes);
    }
    TJsonParseError error;
    const TJson nodes = TJson::Parse(text, &error);
    if (!error.ok) {
        TLog::Warning(PddServiceTag, QStringLiteral("商品类目文件 %1 无法读取：%2").arg(fileName, error.message));
        return;
    }
    AddNodes(nodes);
}

// Runs with PddInstanceLock held by RegisterPddPlatform, so nothing here may call Instance() on
// the same thread; the handlers below do so only when their signal comes.
TPinDuoDuoService::TPinDuoDuoService() : TPrivacyTailPlatform<TBaseShopPlatformService>(QStringLiteral("Pdd"), QStringLiteral("拼多多"))
{
    SetTokenRegex(QString::fromLatin1(TokenPattern));
    SetRiskTest(HasCommandSwitch(CurrentArguments(), QStringLiteral("PddRiskTest")));
    // Subscribed once for the process and answered by whichever service is registered when the signal
    // comes: the pool outlives no service, and no service outlives the pool.
    static std::once_flag subscribed;
    std::call_once(subscribed, [] {
        Workers().Wait(
            QStringLiteral("PddVerifyTokenPassed"),
            [](TJob &job) {
                if (const auto service = Instance())
                    service->OnVerifyTokenPassed(job.Params());
            },
            nullptr, true);
        Workers().Wait(
            QStringLiteral("Shop.License.Done"),
            [](TJob &) {
                if (const auto service = Instance())
                    service->OnShopAuthorised();
            },
            nullptr, true);
    });
}

TPinDuoDuoService::~TPinDuoDuoService() = default;

std::shared_ptr<TPinDuoDuoService> TPinDuoDuoService::Instance()
{
    // The copy is made under the lock and keeps the service alive for the caller even if
    // UnregisterPddPlatform runs meanwhile.
    std::lock_guard lock(PddInstanceLock);
    return ThePddInstance;
}

bool TPinDuoDuoService::RiskTest()
{
    return PddRiskTestFlag.load();
}

void TPinDuoDuoService::SetRiskTest(bool value)
{
    PddRiskTestFlag.store(value);
}

QString TPinDuoDuoService::RouterUrl()
{
    // The switch is read once, at the first call, so the warning is logged once and the scheme
    // stays the same for the whole process.
    static const bool plain = [] {
        const bool on = HasCommandSwitch(CurrentArguments(), QStringLiteral("PddHttp"));
        if (on)
            TLog::Warning(PddServiceTag, QStringLiteral("PddHttp 开关已打开：拼多多开放平台路由改用不加密的 http 访问"));
        return on;
    }();
    return (plain ? QStringLiteral("http://") : QStringLiteral("https://")) + PddKeys::RouterHost() + QStringLiteral("/api/router?");
}

bool TPinDuoDuoService::IsValidToken(const QString &token) const
{
    static const QRegularExpression pattern(QString::fromLatin1(TokenPattern));
    return pattern.match(token).hasMatch();
}

QString TPinDuoDuoService::GetAppKey() const
{
    return PddKeys::ClientId();
}

QString TPinDuoDuoService::GetAppSecret() const
{
    return PddKeys::ClientSecret();
}

QString TPinDuoDuoService::GetBaseUrl() const
{
    return PddKeys::CallbackBase();
}

IRegisteredExtAttrsPtr TPinDuoDuoService::GetRegisteredExtAttrs() const
{
    return PddExtAttrs();
}

// Signs the decoded names and values, sorted by name without regard to case, with the secret at
// both ends. With secret S and the items b=2 and A=1 the hashed text is SA1b2S, and its MD5 goes
// in as upper-case hex. A "sign" already in the query would be hashed like any other item, so pass
// it unsigned.
QString TPinDuoDuoService::SignParams(const QString &baseUrl, QUrlQuery &query, const QString &secret)
{
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    QString text = secret;
    for (const auto &[name, value] : items)
        text += name + value;
    text += secret;
    // Appended after the text is built, so the signature does not cover itself.
    items.append({QStringLiteral("sign"), QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper())});
    query.setQueryItems(items);
    return baseUrl + query.toString(QUrl::FullyEncoded);
}

// Splits after the question mark: "p?x=1" gives base "p?" and query "x=1". Text without a question
// mark is taken as a bare query, and the result is then the signed query alone.
QString TPinDuoDuoService::SignUrl(const QString &url)
{
    const qsizetype mark = url.indexOf(u'?');
    const QString base = mark >= 0 ? url.left(mark + 1) : QString();
    QUrlQuery query(mark >= 0 ? url.mid(mark + 1) : url);
    return SignParams(base, query, GetAppSecret());
}

// The parts are joined as they stand, without percent-encoding, so the state must already be fit
// for a URL.
QString TPinDuoDuoService::BuildAuthorizeUrl(const QString &state)
{
    const QString url = PddKeys::AuthPage() + QStringLiteral("?response_type=code&client_id=") + GetAppKey() +
                        QStringLiteral("&redirect_uri=") + GetBaseUrl() + QStringLiteral("/ApiCal.php/PddCall/&state=") + state;
    return url;
}

// Finds or creates the shop of the authorised account and stores its tokens. The
// after-authentication event is raised on every way out: a refusal, a malformed reply, success or
// an exception.
void TPinDuoDuoService::HandleAuthResult(const TJson &result)
{
    TShopErrorData error;
    // A reply without a code is mapped as 50001 instead of passing for 0, the value that means
    // success below.
    error.Code = MapPddErrorCode(result.IntByName(QStringLiteral("code"), 50001));
    error.Hint = result.ValueByName(QStringLiteral("hint"));
    error.Help = result.ValueByName(QStringLiteral("help"));
    IShopItemPtr done;
    const IShopServicePtr shops = GetShopService();
    // Holds references, so the event sees the final error and shop. It is declared after the
    // variables it refers to and is therefore destroyed before them. The event runs inside a
    // destructor: an exception leaving it would end the process.
    struct TFinish {
        TPinDuoDuoService &service;
        const IShopServicePtr &shops;
        TShopErrorData &error;
        IShopItemPtr &done;
        ~TFinish()
        {
            if (const TOAuthEvent event = service.GetAfterAuthentication())
                event(shops, error, done);
        }
    } finish{*this, shops, error, done};
    const TJson *auth = result.Find(QStringLiteral("result"));
    if (error.Code != 0)
        return;
    if (!auth || !auth->IsObject()) {
        error.Hint = QStringLiteral("服务器端返回的数据格式错误，请与客服人员联系反馈。");
        error.Code = PddErrorCode::BadFormat;
        return;
    }
    try {
        const QString owner = auth->ValueByName(QStringLiteral("owner_name"));
        IShopItemPtr shop = shops->ByPlatformAccount(owner);
        // An account held by a shop of another class counts as not found, and a new shop is made
        // for it.
        const bool found = std::dynamic_pointer_cast<TPinDuoDuoShopItem>(shop) != nullptr;
        if (!found) {
            shop = TPinDuoDuoShopItem::Create(shops);
            shop->SetPlatformAccount(owner);
        }
        shop->GetSeller().SetName(owner);
        shop->SetPlatformAccountId(auth->IntByName(QStringLiteral("owner_id"), 0));
        shop->GetSeller().SetId(shop->GetPlatformAccountId());
        shop->SetAccessToken(auth->ValueByName(QStringLiteral("access_token")));
        shop->SetAccessTokenExpireTime(AuthTime(auth->Find(QStringLiteral("access_expire"))));
        shop->SetRefreshToken(auth->ValueByName(QStringLiteral("refresh_token")));
        shop->SetRefreshTokenExpireTime(AuthTime(auth->Find(QStringLiteral("refresh_expire"))));
        // Added only once the tokens are set, so a failure in an earlier step leaves no
        // half-filled new shop in the list. A known shop was updated in place and is not added
        // twice.
        if (!found)
            shops->Add(shop);
        // Set last: after any failure the event receives a null shop.
        done = shop;
    } catch (const EShopException &e) {
        // A step that failed is what the completion reports: the seller sees why, not a success.
        error = e.ErrorData();
        throw;
    } catch (const std::exception &e) {
        error = {PddErrorCode::Unexpected, ExceptionMessage(e), QString()};
        throw;
    }
}

QStringList TPinDuoDuoService::SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                                            const QString &buyerNick)
{
    return SearchClientShops(recvName, recvMobile, recvPhone, buyerNick, SearchHours, SearchWorkers);
}

// Tells plain text from a cipher by shape alone. A cipher has at least 44 characters, begins and
// ends with the same marker ($, # or ~) and has an ASCII digit third from the end, as in "~", 40
// characters, then "1~~". Anything else, the empty string included, is plain.
bool TPinDuoDuoService::IsPlainText(const QString &value)
{
    if (value.size() < 44)
        return true;
    const QChar first = value.front();
    if (first != u'$' && first != u'#' && first != u'~')
        return true;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps only 0 to 9.
    return !(value.back() == first && value[value.size() - 3].isDigit() && value[value.size() - 3].unicode() < 128);
}

// Accepts exactly 11 digits after an optional +86, with spaces or hyphens between them:
// "138-0000-0000" counts 3, 7, then 11 and passes. Without the plus sign, a leading 86 counts as
// digits and makes 13, which is refused.
bool TPinDuoDuoService::IsMobileNumber(const QString &value)
{
    if (value.size() <= 10)
        return false;
    int i = 0;
    if (value.startsWith(QLatin1String("+86"))) {
        i = 3;
        while (i < value.size() && (value[i] == u' ' || value[i] == u'-'))
            ++i;
    }
    int digits = 0;
    for (; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c >= u'0' && c <= u'9') {
            if (++digits > 11)
                return false;
        } else if (c == u' ' || c == u'-') {
            // Once 11 digits are in, a hyphen accepts at once whatever follows it, such as an
            // extension, while a space refuses.
            if (digits == 11)
                return c == u'-';
        } else {
            return false;
        }
    }
    return digits == 11;
}

// Calls the shops in snapshot order until one call returns without throwing. Expired shops and
// those of other classes are skipped. The caller is not told when none succeeded, so it must set a
// usable default result beforehand.
void TPinDuoDuoService::ForUsableShop(const QString &what, const std::function<void(TPinDuoDuoShopItem &shop)> &call)
{
    const auto platform = Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot items = shops ? shops->GetSnapshot() : TShopListSnapshot();
    for (const IShopItemPtr &shop : items ? *items : std::vector<IShopItemPtr>()) {
        const auto pdd = std::dynamic_pointer_cast<TPinDuoDuoShopItem>(shop);
        if (!pdd || shop->GetStatus() == TShopStatus::ssExpired)
            continue;
        try {
            call(*pdd);
            return;
        } catch (const std::exception &e) {
            // The next usable shop is asked.
            TLog::Warning(PddServiceTag, QStringLiteral("店铺 %1 %2失败：%3").arg(shop->GetName(), what, ExceptionMessage(e)));
        }
    }
}

QStringList TPinDuoDuoService::GetSearchKey(const QString &value, TOrderEncryptPart part)
{
    std::vector<TSearchKey> keys{TSearchKey::Create(part, value, QString())};
    // A mobile number gets a second key from its last 8 characters: 13800001234 adds 00001234.
    if (IsMobileNumber(value))
        keys.push_back(TSearchKey::Create(TOrderEncryptPart::epPhone, value.right(8), QString()));
    // Starts with one empty string per key, so the list keeps its length when no shop answers. The
    // lambda assigns only after SearchKeys returns, so a failed shop leaves this default in place.
    QStringList result(qsizetype(keys.size()));
    ForUsableShop(QStringLiteral("生成检索词"), [&](TPinDuoDuoShopItem &shop) { result = shop.SearchKeys(keys); });
    return result;
}

QStringList TPinDuoDuoService::GetMaskedText(const std::vector<TOrderCipher> &ciphers)
{
    QStringList result;
    // The ciphers themselves are the default, so without an answering shop the caller gets its
    // input back in the same order.
    for (const TOrderCipher &cipher : ciphers)
        result << cipher.Cipher;
    ForUsableShop(QStringLiteral("获取脱敏信息"), [&](TPinDuoDuoShopItem &shop) { result = shop.MaskCiphers(ciphers); });
    return result;
}

// Passes the outcome of a verification to the shop with the given id. A missing shopId reads as 0
// and is ignored; a missing flag counts as passed.
void TPinDuoDuoService::OnVerifyTokenPassed(const TJson &params)
{
    const qint64 shopId = params.IntByName(QStringLiteral("shopId"), 0);
    if (shopId == 0)
        return;
    const IShopServicePtr shops = GetShopService();
    const TShopListSnapshot items = shops->GetSnapshot();
    for (const IShopItemPtr &shop : *items)
        if (shop->GetId() == shopId) {
            if (const auto pdd = std::dynamic_pointer_cast<TPinDuoDuoShopItem>(shop))
                pdd->SetDecryptVerifyCheckPassed(params.BoolByName(QStringLiteral("flag"), true));
            return;
        }
}

void TPinDuoDuoService::OnShopAuthorised()
{
    // Fetches even while the cached code is still valid, unlike GetPddPageCode; a failed fetch
    // empties the cache.
    FetchPddPageCode();
}

ILogisticsServicePtr TPinDuoDuoService::CreateLogisticsService()
{
    return std::make_shared<TPinDuoDuoLogisticsService>();
}

IShopServicePtr TPinDuoDuoService::CreateShopService()
{
    // weak_from_this gives a pointer only once a shared_ptr owns this service, so during the
    // constructor the parent passed here would be null. The waybill service depends on the same
    // rule.
    return std::make_shared<TPinDuoDuoShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IWaybillServicePtr TPinDuoDuoService::CreateWaybillService()
{
    return std::make_shared<TPinDuoDuoWaybillService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IGoodsTypesPtr TPinDuoDuoService::CreateGoodsTypes()
{
    auto types = std::make_shared<TBaseGoodsTypes>();
    int id = 0;
    for (const char *name : PddGoodsTypeNames)
        types->Add(std::make_shared<TBaseGoodsType>(++id, QString::fromUtf8(name)));
    return types;
}

IOrderTypesPtr TPinDuoDuoService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    // The constructor takes name before display, the reverse of the row's field order; both are
    // strings, so a swap would compile unnoticed.
    for (const TPddTypeRow &row : PddOrderTypes)
        types->Add(std::make_shared<TBaseOrderType>(QString::fromLatin1(row.ident), QString::fromLatin1(row.name),
                                                    QString::fromUtf8(row.display), row.mask));
    return types;
}

IGoodsCategoriesPtr TPinDuoDuoService::GetCategories()
{
    // Loaded at the first request and then kept for the life of this service, so later changes to
    // the file are not picked up. call_once also makes the pointer visible to the other threads,
    // which read it without a lock.
    std::call_once(FCategoriesOnce, [this] { FCategories = CreateCategories(); });
    return FCategories;
}

IGoodsCategoriesPtr TPinDuoDuoService::CreateCategories()
{
    auto categories = std::make_shared<TPinDuoDuoGoodsCategories>();
    // Resolved against the working directory at the time of that first request.
    categories->LoadFromFile(QDir::current().filePath(QString::fromLatin1(CategoriesFile)));
    return categories;
}

// A second call does nothing until UnregisterPddPlatform has run. The lock is held throughout, so
// other threads calling Instance() wait and then see the finished service.
void RegisterPddPlatform()
{
    std::lock_guard lock(PddInstanceLock);
    if (PddRegistered)
        return;
    PddRegistered = true;
    RegisterPddExtAttrs();
    ThePddInstance = std::make_shared<TPinDuoDuoService>();
    ShopPlatformServices().Register(ThePddInstance);
}

void UnregisterPddPlatform()
{
    std::lock_guard lock(PddInstanceLock);
    // From here on Instance() returns null and the pool handlers do nothing, though a caller still
    // holding a copy keeps the object alive.
    ThePddInstance.reset();
    // Lets RegisterPddPlatform build a new service, which the handlers subscribed by the first one
    // then find through Instance().
    PddRegistered = false;
}
