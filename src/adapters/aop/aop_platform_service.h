// aop_platform_service.h — 1688 (the wholesale marketplace, shop kind "Aop") as a marketplace of the
// shop-platform model: its vocabulary (order, refund and goods states, seller flags, order and goods types,
// couriers, error codes), the signing of its relay URLs with "_aop_signature", the authorisation address,
// the vendor's relays and the marketplace's image host, its extended order attributes, and the order search
// by receiver across all 1688 shops.
#pragma once

#include "platform/model/item_ext_attr.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>

#include <mutex>

namespace AopAttr {
inline constexpr int ReceiverChange = 23;
// The text of an order line's extra services (customisations, paid services).
inline constexpr int Customised = 25;
inline constexpr TColor CustomisedColor = 0x6C6CF5;
} // namespace AopAttr

class T1688ShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~T1688ShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

class T1688PlatformService : public TBaseShopPlatformService, public virtual IOrderSimpleSearchService {
public:
    static constexpr TPlatformFeatures AopFeatures = 21;  // bits 0, 2 and 4
    static constexpr const char *TokenPattern =
        "[0-9a-z]{8,8}-[0-9a-z]{4,4}-[0-9a-z]{4,4}-[0-9a-z]{4,4}-[0-9a-z]{12,12}";
    static constexpr const char *SignatureName = "_aop_signature";
    // How far back the search across shops looks, in hours (90 days), on how many shops at once, and how
    // long the seller waits for it at most: a shop that has not answered by then adds nothing.
    static constexpr int SearchHours = 2160;
    static constexpr int SearchWorkers = 8;
    static constexpr qint64 SearchWaitMs = 60000;

    T1688PlatformService();
    ~T1688PlatformService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<T1688PlatformService> Instance();

    // The marketplace's vocabulary in the model's.
    // Compared without regard to case; an unknown text is osUnknown.
    static TOrderStatus ConvertOrderStatus(const QString &status);
    // The first status text of the table that gives the status; empty when none does.
    static QString OrderStatusToString(TOrderStatus status);
    // Compared exactly; both spellings of each status are known.
    static TRefundStatus ConvertRefundStatus(const QString &status, TRefundStep &step);
    // The remark icon number: 0 grey, 1 red, 2 blue, 3 green, 4 yellow, any other grey.
    static TOrderFlag ConvertFlag(int icon);
    // The marketplace's error code as the code of the domain error (0 for none).
    static int ConvertError(const QString &code);
    // The order type of a trade type number; nullptr when the marketplace has none of that number.
    IOrderTypePtr ConvertOrderType(qint64 tradeType);

    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    TOrderSource GetOrderSource() const override { return TOrderSource::os1688; }
    TPlatformFeatures GetFeatures() const override { return AopFeatures; }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    // The primary relay, relay 1 and relay 2, made once.
    IShopServersPtr GetServers() override;
    // An absolute address as it is; a relative path completed with the marketplace's image host.
    QString MergeImageUrl(const QString &url) override;

    // The URL with "_aop_signature" (replacing one it had): HMAC-SHA1 under the application secret of the
    // path from "param2/" on, then every parameter's name and value in name order, as upper-case hex.
    QString SignUrl(const QString &url) override;
    // The marketplace's authorisation page for a state, signed with the SHA-1 of the request's values.
    QString BuildAuthorizeUrl(const QString &state) override;

    // Order numbers of the last 90 days whose receiver matches, from every ready 1688 shop of this client
    // (up to SearchWorkers at once); a shop that fails or is still searching after SearchWaitMs adds
    // nothing.
    QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                             const QString &buyerNick) override;

protected:
    void HandleAuthResult(const TJson &) override {}
    ILogisticsServicePtr CreateLogisticsService() override;
    IShopServicePtr CreateShopService() override;
    IGoodsTypesPtr CreateGoodsTypes() override;
    IOrderTypesPtr CreateOrderTypes() override;

private:
    std::mutex FServersLock;
    IShopServersPtr FRelays;
};

// The registry of the 1688 extended order attributes (empty before RegisterAopPlatform).
std::shared_ptr<TRegisteredExtAttrs> AopExtAttrs();

// The adapter's start-up: the extended-attribute registry, then the platform service registered with the
// model's registry. Once per process; a second call does nothing.
void RegisterAopPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide reference goes.
void UnregisterAopPlatform();
