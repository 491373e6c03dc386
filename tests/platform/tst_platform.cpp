/*
 * Provides a stand-alone marketplace in which the platform service creates a shop service and that
 * service creates shops, each handing its child a pointer to itself. Authorization results are
 * turned into a new or updated shop, which is then passed to the after-authentication callback.
 */
#include "tst_platform.h"

#include "platform/shops/shop_platform_services.h"

IShopItemPtr TTstShopService::CreateShop()
{
    // weak_from_this() gives a pointer only while a shared_ptr owns this service; otherwise the
    // shop would receive a null service.
    return std::make_shared<TTstShopItem>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

TTstPlatformService::TTstPlatformService()
    : TBaseShopPlatformService(QStringLiteral("Tst"), QStringLiteral("测试平台")),
      FAttrs(std::make_shared<TRegisteredExtAttrs>())
{
    FAttrs->Add(301, 5, QStringLiteral("top_trade"), QStringLiteral("riskInfo.isRisk"), QStringLiteral("风控订单"), {},
                QStringLiteral("0"))
        ->SetShortName(QStringLiteral("风控"));
    FAttrs->Add(120, 2, QStringLiteral("top_trade"), QStringLiteral("promise.shipTime"), QStringLiteral("承诺发货时间"));
}

IShopServicePtr TTstPlatformService::CreateShopService()
{
    return std::make_shared<TTstShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

void TTstPlatformService::HandleAuthResult(const TJson &result)
{
    ++HandledResults;
    const IShopServicePtr shops = GetShopService();
    const TJson &owner = result[QStringLiteral("result")];
    const QString account = owner.ValueByName(QStringLiteral("owner_name"));
    // Looking up by account first makes a repeated authorization update the existing shop instead
    // of adding a second one.
    IShopItemPtr shop = shops->ByPlatformAccount(account);
    if (!shop) {
        shop = shops->Add();
        shop->SetPlatformAccount(account);
        shop->SetName(account);
    }
    shop->SetPlatformAccountId(owner.IntByName(QStringLiteral("owner_id")));
    shop->SetAccessToken(owner.ValueByName(QStringLiteral("access_token")));
    shop->SetRefreshToken(owner.ValueByName(QStringLiteral("refresh_token")));
    shop->SetAccessTokenExpireTime(TDateTime::Parse(owner.ValueByName(QStringLiteral("access_expire"))));
    shop->SetRefreshTokenExpireTime(TDateTime::Parse(owner.ValueByName(QStringLiteral("refresh_expire"))));
    // Comes after the setters and before the callback, so the callback receives a shop with its
    // tokens and expiry times already filled in.
    shop->Refresh();
    if (const TOAuthEvent done = GetAfterAuthentication())
        done(shops, {0, result.ValueByName(QStringLiteral("hint")), result.ValueByName(QStringLiteral("help"))}, shop);
}

std::shared_ptr<TTstPlatformService> RegisterTstPlatform(TShopPlatformServices &registry)
{
    auto platform = std::make_shared<TTstPlatformService>();
    registry.Register(platform);
    return platform;
}
