// suning_platform_service.h — Suning (shop kind "Sun") as a marketplace of the shop-platform model: its
// courier table keyed by the marketplace's three-character courier codes, its order types, the marketplace's
// authorisation page and the shop made from the relay's authorisation result, its extended order
// attribute, and the order search by receiver across all Suning shops.
#pragma once

#include "platform/model/item_ext_attr.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>

namespace SunAttr {
inline constexpr int ReceiverChange = 23;
} // namespace SunAttr

class TSuningShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TSuningShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

class TSuningPlatformService : public TBaseShopPlatformService, public virtual IOrderSimpleSearchService {
public:
    static constexpr const char *TokenPattern = "[0-9a-z]{32,32}";
    // How far back the search across shops looks, in hours (90 days), and on how many shops at once.
    static constexpr int SearchHours = 2160;
    static constexpr int SearchWorkers = 8;

    TSuningPlatformService();
    ~TSuningPlatformService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TSuningPlatformService> Instance();

    // A Suning courier code as the id of the courier table: its first three characters as the low three
    // bytes of a little-endian number (0 for an empty code); and an id back to those characters.
    static qint64 CompanyCodeToId(const QString &code);
    static QString CompanyIdToCode(qint64 id);

    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    TOrderSource GetOrderSource() const override { return TOrderSource::osSuning; }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    QString GetBaseUrl() const override;
    // Suning requests are not signed on the client.
    QString SignUrl(const QString &url) override { return url; }
    // The marketplace's OAuth page; every value of its query is URL-encoded.
    QString BuildAuthorizeUrl(const QString &state) override;

    // Order numbers of the last 90 days whose receiver matches, from every ready Suning shop of this client
    // (up to SearchWorkers at once); a shop that fails adds nothing.
    QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                             const QString &buyerNick) override;

    // The relay's authorisation result: the shop of R.owner_name (added when the list has none) takes the
    // account id and tokens and reads its shop information; the after-authentication event is told once.
    void HandleAuthResult(const TJson &result) override;

protected:
    ILogisticsServicePtr CreateLogisticsService() override;
    IShopServicePtr CreateShopService() override;
    IOrderTypesPtr CreateOrderTypes() override;
};

// The registry of the Suning extended order attributes (empty before RegisterSuningPlatform).
std::shared_ptr<TRegisteredExtAttrs> SuningExtAttrs();

// The adapter's start-up: the extended-attribute registry, then the platform service registered with the
// model's registry. Once per process; a second call does nothing.
void RegisterSuningPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide reference goes.
void UnregisterSuningPlatform();
