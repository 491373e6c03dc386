/*
 * Follows the chain of platform, shop service and shop, forwards to find a loaded shop and
 * backwards to name its platform. A null at one link ends the walk with a null shop or an empty
 * code, so callers have one result to test. The helpers for the change signal and the token times
 * keep no state of their own.
 */
#include "accounts/shop_windows.h"

#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "server/vlm_helper.h"

namespace ShopWindows {

IShopItemPtr FindShop(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = kind.isEmpty() ? nullptr : ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

IShopItemPtr FindShopById(qint64 id)
{
    TShopPlatformServices &platforms = ShopPlatformServices();
    for (int i = 0; i < platforms.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = platforms.GetItems(i);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
        // A platform without a snapshot is skipped and the search goes on; should two platforms
        // hold the id, the lower index wins.
        if (!snapshot)
            continue;
        for (const IShopItemPtr &shop : *snapshot)
            if (shop && shop->GetId() == id)
                return shop;
    }
    return nullptr;
}

QString PlatformCode(const IShopItemPtr &shop)
{
    const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    return platform ? platform->GetCode() : QString();
}

TJson ShopChangedParams(const IShopItemPtr &shop, const QString &kind, const QString &nick)
{
    TJson params = shop ? ShopSignalParams(shop, kind) : TJson::Object();
    // Set for both branches, so a null shop still gives an object with these two.
    params.Set(QStringLiteral("kind"), TJson(kind));
    params.Set(QStringLiteral("nick"), TJson(nick));
    return params;
}

TDateTime TokenNow()
{
    TDateTime now;
    return TVlmHelper::GetCurrent().ServerTimeReady(&now) ? now : TVlmHelper::LocalNow();
}

} // namespace ShopWindows
