/*
 * Makes the Taobao platform known to the program and creates the services that work on it.
 * Registration builds one shared platform object under a lock and hands it to the platform
 * registry; that object creates logistics, waybill and shop services, and a shop service creates
 * shops. The platform also signs request addresses with the app secret, builds the authorization
 * and chat addresses and turns a fixed table into the order types. Shop and waybill services
 * receive the platform as a shared pointer to itself, so it has to live in a shared_ptr.
 */
#include "adapters/taobao/taobao_platform_service.h"

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/cainiao_waybill_service.h"
#include "adapters/taobao/taobao_ext_attrs.h"
#include "adapters/taobao/taobao_keys.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/crypto.h"
#include "runtime/date_time.h"
#include "runtime/workers.h"

#include <QUrl>

#include <algorithm>
#include <mutex>


// GCC 12 reads the enable_shared_from_this base of these classes (virtual bases) as out of bounds when it
// inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// Guards TheInstance and Registered, which are changed together.
std::mutex InstanceLock;
std::shared_ptr<TTaobaoShopPlatformService> TheInstance;
bool Registered = false;

struct TOrderTypeRow {
    const char *ident;
    // Bits that can be combined: the row for fixed price plus auction has 65, which is 64 + 1.
    TFixedOrderTypes mask;
    const char *display;
    // Several rows may share one name, such as "fixed", while each ident occurs once.
    const char *name;
};

const TOrderTypeRow OrderTypes[] = {
    {"fixed", 1, "一口价", "fixed"},
    {"fenxiao", 1, "分销平台", "fenxiao"},
    {"jingxiao", 1, "经销平台", "jingxiao"},
    {"auction", 64, "拍卖", "auction"},
    // Taobao's type text is "guarantee_trade"; the doubled form would never match an order.
    {"guarantee_trade", 65, "一口价+拍卖", "fixed"},
    {"step", 32, "分阶段付款/万人团/阶梯团", "step"},
    {"independent_simple_trade", 1, "旺店入门版交易", "fixed"},
    {"independent_shop_trade", 1, "旺店标准版交易", "fixed"},
    {"auto_delivery", 1, "自动发货", "fixed"},
    {"ec", 1, "直冲", "fixed"},
    {"cod", 16, "货到付款", "cod"},
    {"game_equipment", 1, "游戏装备", "fixed"},
    {"shopex_trade", 1, "ShopEX", "fixed"},
    {"netcn_trade", 1, "万网", "fixed"},
    {"external_trade", 1, "统一外部交易", "fixed"},
    {"instant_trade", 1, "即时到账", "fixed"},
    {"b2c_cod", 16, "大商家货到付款", "cod"},
    {"hotel_trade", 1, "酒店", "fixed"},
    {"super_market_trade", 1, "商超", "fixed"},
    {"super_market_cod_trade", 1, "商超货到付款", "fixed"},
    {"taohua", 1, "淘花网", "fixed"},
    {"waimai", 1, "外卖", "fixed"},
    {"o2o_offlinetrade", 1, "O2O", "fixed"},
    {"nopaid", 1, "无付款/即时到帐/趣味猜", "nopaid"},
    {"eticket", 1, "电子凭证", "fixed"},
    {"tmall_i18n", 5, "天猫国际", "tmall_i18n"},
    {"insurance_plus", 1, "保险", "fixed"},
    {"finance", 1, "基金", "fixed"},
    {"pre_auth_type", 1, "预授权0元购", "fixed"},
    {"lazada", 1, "Lazada", "fixed"},
};

} // namespace

TTaobaoShopService::~TTaobaoShopService()
{
    Clear();
}

IShopItemPtr TTaobaoShopService::CreateShop()
{
    // lock() gives null unless a shared_ptr owns this service, which is why CreateShopService uses
    // make_shared.
    return TTaobaoShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

TTaobaoShopPlatformService::TTaobaoShopPlatformService()
    : TBaseShopPlatformService(QStringLiteral("Top"), QStringLiteral("淘宝、天猫、分销"))
{
    SetTokenRegex(QString::fromLatin1(TokenPattern));
}

TTaobaoShopPlatformService::~TTaobaoShopPlatformService() = default;

// Returns a copy of the pointer, so a caller keeps the platform alive even after it is
// unregistered. The result is null before registration.
std::shared_ptr<TTaobaoShopPlatformService> TTaobaoShopPlatformService::Instance()
{
    std::lock_guard lock(InstanceLock);
    return TheInstance;
}

QString TTaobaoShopPlatformService::GetAppKey() const
{
    return TaobaoKeys::AppKey();
}

QString TTaobaoShopPlatformService::GetAppSecret() const
{
    return TaobaoKeys::AppSecret();
}

IRegisteredExtAttrsPtr TTaobaoShopPlatformService::GetRegisteredExtAttrs() const
{
    return TaobaoExtAttrs();
}

// Sorts the query's parameters by name and appends an MD5 signature. For "/r?b=2&a=1" the signed
// text is secret + "a1b2" + secret, and the result is "/r?a=1&b=2&sign=" plus 32 upper-case hex
// digits. Names and values are signed as written, with no percent-decoding.
QString TTaobaoShopPlatformService::SignUrl(const QString &url)
{
    // Without a '?' the whole text counts as the query and the base stays empty.
    const qsizetype mark = url.indexOf(u'?');
    const QString base = mark >= 0 ? url.left(mark + 1) : QString();
    const QString query = mark >= 0 ? url.mid(mark + 1) : url;

    struct TParam {
        QString name;
        QString value;
        QString text;
    };
    std::vector<TParam> params;
    for (const QString &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        // The cut is at the first '=', so "a=b=c" has the value "b=c"; a piece with no '=' gets an
        // empty value.
        const qsizetype equals = piece.indexOf(u'=');
        params.push_back({equals >= 0 ? piece.left(equals) : piece, equals >= 0 ? piece.mid(equals + 1) : QString(),
                          piece});
    }
    // Names compare without regard to case; the stable sort keeps names that compare equal in
    // their given order, so the signed text is predictable.
    std::stable_sort(params.begin(), params.end(), [](const TParam &a, const TParam &b) {
        return a.name.toUpper() < b.name.toUpper();
    });

    const QString secret = GetAppSecret();
    QString text = secret;
    QStringList rebuilt;
    for (const TParam &param : params) {
        rebuilt << param.text;
        // Parameters whose names start with '@' stay in the address but are left out of the
        // digest.
        if (param.name == QLatin1String("sign") || param.name.startsWith(u'@'))
            continue;
        text += param.name + param.value;
    }
    text += secret;
    rebuilt << QStringLiteral("sign=") + QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper());
    return base + rebuilt.join(u'&');
}

QString TTaobaoShopPlatformService::BuildAuthorizeUrl(const QString &state)
{
    // The path is joined directly, so the OAuth address must end with its slash. The state is
    // added as it stands and must already be fit for a query.
    return TaobaoKeys::OAuthUrl() + QStringLiteral("authorize?client_id=") + GetAppKey() +
           QStringLiteral("&response_type=code&redirect_uri=") + TaobaoKeys::OAuthCallback() +
           QStringLiteral("&state=") + state;
}

QStringList TTaobaoShopPlatformService::SearchOrders(const QString &recvName, const QString &recvMobile,
                                                     const QString &recvPhone, const QString &buyerNick)
{
    return SearchClientShops(recvName, recvMobile, recvPhone, buyerNick, SearchHours, SearchWorkers);
}

QString TTaobaoShopPlatformService::ChatUrl(const QString &buyerNick)
{
    // The nick is percent-encoded as UTF-8, matching the charset parameter, so Chinese characters
    // or an '&' in it cannot break the query.
    return TaobaoKeys::ChatUrl() + QStringLiteral("/getcid.aw?v=2&uid=") +
           QString::fromLatin1(QUrl::toPercentEncoding(buyerNick)) +
           QStringLiteral("&site=cntaobao&s=1&groupid=0&charset=utf-8");
}

void TTaobaoShopPlatformService::OpenChat(const QString &buyerNick)
{
    // The main window opens the address the signal carries as its text.
    PostOpenUrl(ChatUrl(buyerNick));
}

ILogisticsServicePtr TTaobaoShopPlatformService::CreateLogisticsService()
{
    return std::make_shared<TTaobaoLogisticsService>();
}

IShopServicePtr TTaobaoShopPlatformService::CreateShopService()
{
    return std::make_shared<TTaobaoShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IWaybillServicePtr TTaobaoShopPlatformService::CreateWaybillService()
{
    return std::make_shared<TCainiaoWaybillService>(
        std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IOrderTypesPtr TTaobaoShopPlatformService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    // Only the display text holds Chinese, so it is read as UTF-8, while ident and name are plain
    // ASCII.
    for (const TOrderTypeRow &row : OrderTypes)
        types->Add(std::make_shared<TBaseOrderType>(QString::fromLatin1(row.ident), QString::fromLatin1(row.name),
                                                    QString::fromUtf8(row.display), row.mask));
    return types;
}

void RegisterTaobaoPlatform()
{
    // The mutex is not recursive and stays held to the end, so nothing called below may call
    // Instance() on this thread.
    std::lock_guard lock(InstanceLock);
    // A repeated call keeps the existing instance and registers nothing twice.
    if (Registered)
        return;
    Registered = true;
    RegisterTaobaoExtAttrs();
    TheInstance = std::make_shared<TTaobaoShopPlatformService>();
    ShopPlatformServices().Register(TheInstance);
    RegisterGuoGuoPreview();
}

void UnregisterTaobaoPlatform()
{
    std::lock_guard lock(InstanceLock);
    // Drops this reference only: other holders keep the object alive, while Instance() gives null
    // until the next registration builds a new one.
    TheInstance.reset();
    Registered = false;
}
