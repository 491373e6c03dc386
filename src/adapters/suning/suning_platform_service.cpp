/*
 * Plugs the Suning marketplace into the shop-platform model. Registration creates one process-wide
 * service, makes it open its shop list and then hands it to the model's registry; shutdown empties
 * that list and drops the reference. The Create methods turn the static tables below into the
 * courier table and the order types. A seller's authorisation starts at BuildAuthorizeUrl and ends
 * in HandleAuthResult, which finds or adds the shop, stores its tokens and lets it read its own
 * details. The instance pointer and the registered flag are shared state under one lock.
 */
#include "adapters/suning/suning_platform_service.h"

#include "adapters/suning/suning_keys.h"
#include "adapters/suning/suning_shop_item.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/date_time.h"
#include "runtime/log.h"

#include <QUrl>

#include <mutex>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString SunPlatformLogTag = QStringLiteral("苏宁");

// Guards SunInstance and SunRegistered together. It is not recursive, and registration and
// shutdown call into the model while holding it, so code reached from there must not call
// Instance().
std::mutex SunInstanceLock;
std::shared_ptr<TSuningPlatformService> SunInstance;
bool SunRegistered = false;

// Built on first use, so it does not depend on the initialisation order of other static objects.
// The registry outlives UnregisterSuningPlatform, which leaves it untouched.
std::shared_ptr<TRegisteredExtAttrs> &SunRegistry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

// One courier. suningCode becomes the numeric id of the courier table, code is stored in upper
// case and internalCode as written. fullName holds UTF-8 text, the other three plain ASCII.
struct TSunCourierRow {
    const char *suningCode;
    const char *fullName;
    const char *code;
    const char *internalCode;
};

// In the marketplace's order: a look-up by id or code finds the first row of it.
const TSunCourierRow SunCouriers[] = {
    {"H01", "百世汇通", "HTKY", "HTKY"},
    {"S02", "顺丰速运", "SF", "SF"},
    {"E01", "EMS", "EMS", "EMS"},
    {"Y01", "圆通速递", "YTO", "YTO"},
    {"Y10", "优速快递", "UC", "UC"},
    {"Z01", "中通快递", "ZTO", "ZTO"},
    {"D04", "德邦", "DBKD", "DBKD"},
    {"K01", "快捷速递", "FAST", "KJ"},
    {"L01", "龙邦物流", "LB", "LB"},
    {"L02", "联昊通速递", "LTS", "LHT"},
    {"L03", "联邦快递", "FEDEX", "FEDEX"},
    {"Y02", "韵达快运", "YUNDA", "YUNDA56"},
    {"Q01", "全一快递", "UAPEX", "UAPEX"},
    {"B03", "中国邮政国内包裹/挂号信", "POSTB", "POSTB"},
    {"B03", "中国邮政国内包裹/挂号信", "YPYZXB", "POSTB"},
    {"B03", "中国邮政国内包裹/挂号信", "ZGYZZHDD", "POSTB"},
    {"Q03", "全峰快递", "QFKD", "QFKD"},
    {"D01", "DHL", "DHL", "DHL"},
    {"Q04", "全日通快递", "QRT", "QRT"},
    {"S01", "申通快递", "STO", "STO"},
    {"S03", "速尔快递", "SURE", "SURE"},
    {"F01", "飞康达物流", "BJFKD", "FKD"},
    {"G05", "国通快递", "GTO", "GTO"},
    {"U02", "UPS", "UPS", "UPS"},
    {"G02", "港中能达物流", "NEDA", "NEDA"},
    {"X03", "新邦物流", "XB", "XBWL"},
    {"H02", "天地华宇", "HOAU", "HOAU"},
    {"H03", "汇强快递", "ZHQKD", "ZHQKD"},
    {"X04", "信丰物流", "XFWL", "XF"},
    {"J01", "佳吉快运", "JIAJI", "CNEX"},
    {"Y06", "远成物流", "DISTRIBUTOR_12018382", "YCGKY"},
    {"Z02", "中铁快运", "ZhongTieWl", "ZT"},
    {"Z03", "中邮物流", "ZhongYouKd", "POST"},
    {"Z04", "宅急送", "ZJS", "ZJS"},
    {"Z05", "中铁物流", "ZhongTieWl", "ZT"},
    {"Q00", "其他", "OTHER", "OTHER"},
    {"WX1", "万象物流", "WangXiangWuLiu", "WXWL"},
    {"BS1", "百世快运", "BESTQJT", "BESTQJT"},
    {"DD2", "大达物流", "DaDa", "DD"},
    {"XS1", "新顺丰", "NSF", "NSF"},
    {"KY1", "跨越速运", "CN7000001003751", "KYE"},
    {"ZT1", "中通快运", "DISTRIBUTOR_13222803", "ZTO56"},
    {"DJ1", "东骏快捷", "SCKJ", "DJKJ"},
    {"AN2", "安能快运", "CN7000001000869", "ANE56"},
    {"B07", "安能快递", "2608021499_235", "ANE"},
    {"T02", "天天快递", "TTKDEX", "TT"},
    {"YM2", "壹米滴答", "2744832184_543", "YMDD"},
    {"JT1", "极兔速递", "JT", "JT"},
    {"FWS", "丰网速运", "SF", "FENGWANG"},
};

struct TSunOrderTypeRow {
    const char *ident;
    const char *display;
    const char *name;
};

const TSunOrderTypeRow SunOrderTypes[] = {
    {"02", "渠道专享", "fixed"},     {"03", "免费试用", "freetrial"}, {"04", "付邮试用", "posttrail"},
    {"05", "预定-05", "preorder"},   {"06", "预定-05", "preorder"},   {"07", "秒杀", "flash"},
    {"08", "S码活动", "scode"},      {"09", "赠品", "gift"},
};

// The percent-encoded form is pure ASCII, so reading it as Latin-1 loses nothing: "a&b=1" becomes
// "a%26b%3D1".
QString SunQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Clears the list while the object is still a TSuningShopService; in the base destructor, virtual
// calls would no longer reach this class. By now weak_from_this() cannot be locked, so no new
// owner of the list can be taken.
TSuningShopService::~TSuningShopService()
{
    Clear();
}

// The shop gets this list as its owner, which works only while a shared_ptr holds the list;
// otherwise the lock gives null and the shop is made without one.
IShopItemPtr TSuningShopService::CreateShop()
{
    return TSuningShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

TSuningPlatformService::TSuningPlatformService() : TBaseShopPlatformService(QStringLiteral("Sun"), QStringLiteral("苏宁易购"))
{
    SetTokenRegex(QString::fromLatin1(TokenPattern));
}

TSuningPlatformService::~TSuningPlatformService() = default;

// Returns a copy of the pointer taken under the lock, so a caller's service stays alive even if
// the shutdown runs meanwhile.
std::shared_ptr<TSuningPlatformService> TSuningPlatformService::Instance()
{
    std::lock_guard lock(SunInstanceLock);
    return SunInstance;
}

// The first character lands in the lowest byte: "H01" is 0x48, 0x30, 0x31 and gives 0x313048, that
// is 3223624.
qint64 TSuningPlatformService::CompanyCodeToId(const QString &code)
{
    // Courier codes of the orders are the table's three characters; a longer code is read by its first
    // three, a shorter one by what it has.
    const QByteArray bytes = code.left(3).toLatin1();
    qint64 id = 0;
    // The cast to quint8 comes first because a plain char may be signed: a byte of 0x80 or more
    // would otherwise widen to a negative number and set all the higher bits.
    for (int i = 0; i < bytes.size(); ++i)
        id |= qint64(quint8(bytes[i])) << (8 * i);
    return id;
}

// Reads the low three bytes back, lowest first, and ignores anything above them. Zero bytes are
// skipped, so a two-character code returns without padding and 0 gives an empty string.
QString TSuningPlatformService::CompanyIdToCode(qint64 id)
{
    QString code;
    for (int i = 0; i < 3; ++i) {
        const char c = char((id >> (8 * i)) & 0xFF);
        if (c != 0)
            code += QLatin1Char(c);
    }
    return code;
}

QString TSuningPlatformService::GetAppKey() const
{
    return SunKeys::AppKey();
}

QString TSuningPlatformService::GetAppSecret() const
{
    return SunKeys::AppSecret();
}

IRegisteredExtAttrsPtr TSuningPlatformService::GetRegisteredExtAttrs() const
{
    return SuningExtAttrs();
}

QString TSuningPlatformService::GetBaseUrl() const
{
    return SunKeys::RelayBaseUrl();
}

QString TSuningPlatformService::BuildAuthorizeUrl(const QString &state)
{
    // The state comes back to the relay and the redirect is an address of its own: each is encoded so
    // that neither can add parameters to the marketplace's page.
    const QString redirect = SunKeys::RelayBaseUrl() + QStringLiteral("/ApiCal.php/SunCall/");
    return SunKeys::AuthorizePage() + QStringLiteral("?response_type=code&client_id=") + SunQueryValue(GetAppKey()) +
           QStringLiteral("&itemcode=") + SunQueryValue(SunKeys::ItemCode()) + QStringLiteral("&redirect_uri=") +
           SunQueryValue(redirect) + QStringLiteral("&state=") + SunQueryValue(state);
}

// Both the window and the phone are handed on, but TSuningShopItem::SearchByReceiver uses neither;
// a search by phone alone finds nothing in a Suning shop.
QStringList TSuningPlatformService::SearchOrders(const QString &recvName, const QString &recvMobile,
                                                 const QString &recvPhone, const QString &buyerNick)
{
    return SearchClientShops(recvName, recvMobile, recvPhone, buyerNick, SearchHours, SearchWorkers);
}

void TSuningPlatformService::HandleAuthResult(const TJson &result)
{
    TShopErrorData error;
    error.Code = 0;
    error.Hint = result.ValueByName(QStringLiteral("hint"));
    error.Help = result.ValueByName(QStringLiteral("help"));
    const IShopServicePtr shops = GetShopService();
    const TOAuthEvent after = GetAfterAuthentication();
    const TJson *r = result.IsObject() ? result.Find(QStringLiteral("result")) : nullptr;
    // Without a result object there is no shop to work on: the relay's own hint is replaced by the
    // fixed text, its help text is kept, and the event is told with a null shop.
    if (!r) {
        error.Hint = QStringLiteral("服务器端返回的数据格式错误，请与客服人员联系反馈。");
        error.Code = -6;
        if (after)
            after(shops, error, nullptr);
        return;
    }
    const QString owner = r->ValueByName(QStringLiteral("owner_name"));
    // Looking up the account first makes a repeated authorisation renew the tokens of the existing
    // shop instead of adding a second one.
    IShopItemPtr shop = shops ? shops->ByPlatformAccount(owner) : nullptr;
    if (!shop && shops) {
        shop = shops->Add();
        // Set at once, since the account name is the key by which the next authorisation finds
        // this shop.
        shop->SetPlatformAccount(owner);
    }
    try {
        if (shop) {
            // Account id and tokens are stored before Refresh, so they remain on the shop even
            // when reading its details fails.
            shop->SetPlatformAccountId(r->IntByName(QStringLiteral("owner_id")));
            shop->SetAccessToken(r->ValueByName(QStringLiteral("access_token")));
            shop->SetAccessTokenExpireTime(TDateTime::Parse(r->ValueByName(QStringLiteral("access_expire"))));
            shop->SetRefreshToken(r->ValueByName(QStringLiteral("refresh_token")));
            shop->SetRefreshTokenExpireTime(TDateTime::Parse(r->ValueByName(QStringLiteral("refresh_expire"))));
            try {
                // A successful refresh sets the account id again, this time from the shopId of the
                // shop information.
                shop->Refresh();
            } catch (const EShopException &e) {
                // The marketplace found nothing about the shop yet: the authorisation stands.
                if (e.Code() != -17)
                    throw;
            }
        }
    } catch (const EShopException &e) {
        // The listener hears of the failure first; then the bare throw passes the original
        // exception on, so the caller learns of it too.
        error.Code = e.Code();
        error.Hint = e.Message();
        error.Help = e.ErrorData().Help;
        if (after)
            after(shops, error, shop);
        throw;
    }
    if (after)
        after(shops, error, shop);
}

// Ids come from CompanyCodeToId, so the three B03 rows share one id, and a look-up of it meets
// POSTB first. Codes can repeat as well: SF stands for both S02 and FWS, and the earlier S02 row
// wins. Moving rows therefore changes results.
ILogisticsServicePtr TSuningPlatformService::CreateLogisticsService()
{
    auto couriers = std::make_shared<TBaseLogisticsService>();
    for (const TSunCourierRow &row : SunCouriers)
        couriers->Add(CompanyCodeToId(QString::fromLatin1(row.suningCode)), QString::fromLatin1(row.code).toUpper(),
                      QString::fromLatin1(row.internalCode), QString::fromUtf8(row.fullName));
    return couriers;
}

// Needs the service to be owned by a shared_ptr already, so it cannot be reached usefully from the
// constructor.
IShopServicePtr TSuningPlatformService::CreateShopService()
{
    return std::make_shared<TSuningShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

// Each row becomes a type of its own, so 05 and 06 stay distinct by ident although name and
// display text are the same.
IOrderTypesPtr TSuningPlatformService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    for (const TSunOrderTypeRow &row : SunOrderTypes)
        types->Add(std::make_shared<TBaseOrderType>(QString::fromLatin1(row.ident), QString::fromLatin1(row.name),
                                                    QString::fromUtf8(row.display), 1));
    return types;
}

std::shared_ptr<TRegisteredExtAttrs> SuningExtAttrs()
{
    return SunRegistry();
}

void RegisterSuningPlatform()
{
    std::lock_guard lock(SunInstanceLock);
    // Tested and set under the same lock as the creation, so two threads starting at once cannot
    // build two services.
    if (SunRegistered)
        return;
    SunRegistered = true;
    // After a shutdown the attribute is still in the registry; the count keeps a later
    // registration from adding it twice.
    if (SunRegistry()->GetCount() == 0)
        SunRegistry()->Add(SunAttr::ReceiverChange, -1, QStringLiteral("top_trade"), QString(), QStringLiteral("收件变更"));
    SunInstance = std::make_shared<TSuningPlatformService>();
    // The shop list is the platform's from the start: the session fills it at the sign-in.
    SunInstance->GetShopService();
    // Published last, so whoever finds the service through the model's registry finds its shop
    // list already made.
    ShopPlatformServices().Register(SunInstance);
}

// The model's registry keeps its entry, so dropping the reference here need not destroy the
// service. That is why the shops are cleared explicitly, and before the reset, while the list can
// still be reached.
void UnregisterSuningPlatform()
{
    std::lock_guard lock(SunInstanceLock);
    if (SunInstance)
        if (const IShopServicePtr shops = SunInstance->GetShopService())
            shops->Clear();
    SunInstance.reset();
    // Lets a later RegisterSuningPlatform build and register a fresh service.
    SunRegistered = false;
}
