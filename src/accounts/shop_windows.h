// shop_windows.h — what the shop list, the authorisation wizard and the shop editor share: the loaded shop
// of a kind and nick or of a server id, the parameters of "Shop.Changed", and the time a shop's token end
// is held against.
#pragma once

#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>

namespace ShopWindows {

inline constexpr const char *OfflineKind = "NoShop";

// The shop of the registered platform of that kind whose platform account is nick; nullptr when the kind
// has no platform or the platform no such shop.
IShopItemPtr FindShop(const QString &kind, const QString &nick);
// The first shop of any registered platform with that server id.
IShopItemPtr FindShopById(qint64 id);
// The platform code of a loaded shop; empty when it belongs to no platform any more.
QString PlatformCode(const IShopItemPtr &shop);
// "Shop.Changed": the loaded shop (as "Shop.Added" names it) when there is one, and always "kind" and
// "nick", so that a shop that is not loaded (an offline shop just saved) is named too.
TJson ShopChangedParams(const IShopItemPtr &shop, const QString &kind, const QString &nick);
// The gateway's clock as this client keeps it (the token ends are its times), the computer's clock
// before the first reply.
TDateTime TokenNow();

} // namespace ShopWindows
