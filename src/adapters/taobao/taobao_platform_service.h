// taobao_platform_service.h — Taobao/Tmall as a marketplace of the shop-platform model: its identity, its
// courier table with waybill-number patterns, its order types, the authorisation address, the signing of
// request parameters, the order search by receiver across all Taobao shops and the buyer chat.
#pragma once

#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>

class TTaobaoShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TTaobaoShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

// The Taobao courier table; Taobao recommends no courier for an order.
class TTaobaoLogisticsService : public TBaseLogisticsService {
public:
    TTaobaoLogisticsService();
    QString RecommendCompanyCode(const IOrderItemPtr &order) const;
};

class TTaobaoShopPlatformService : public TBaseShopPlatformService,
                                   public virtual IOrderSimpleSearchService,
                                   public virtual IPlatformChat {
public:
    static constexpr TPlatformFeatures TaobaoFeatures = 317;  // bits 0, 2, 3, 4, 5 and 8
    static constexpr const char *TokenPattern = "^[0-9a-f]{55,90}$";
    // How far back the search across shops looks, in hours (90 days).
    static constexpr int SearchHours = 2160;
    static constexpr int SearchWorkers = 8;

    TTaobaoShopPlatformService();
    ~TTaobaoShopPlatformService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TTaobaoShopPlatformService> Instance();

    QString GetShortName() const override { return QStringLiteral("淘宝"); }
    TPlatformFeatures GetFeatures() const override { return TaobaoFeatures; }
    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    bool GetPlatformOption() const { return true; }
    TOrderSource GetOrderSource() const override { return TOrderSource::osTaobao; }

    // The query of a request URL with "sign" appended: MD5 over the secret, then each parameter's name
    // and value in name order (parameters named "sign" or beginning with "@" left out), then the secret.
    QString SignUrl(const QString &url) override;
    QString BuildAuthorizeUrl(const QString &state) override;

    QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                             const QString &buyerNick) override;
    void OpenChat(const QString &buyerNick) override;
    // The buyer-chat address of a nick.
    static QString ChatUrl(const QString &buyerNick);

protected:
    void HandleAuthResult(const TJson &) override {}
    ILogisticsServicePtr CreateLogisticsService() override;
    IShopServicePtr CreateShopService() override;
    IOrderTypesPtr CreateOrderTypes() override;
    // The Cainiao print client's service, one for the platform.
    IWaybillServicePtr CreateWaybillService() override;
};

// The adapter's start-up: the extended-attribute registry, then the platform service registered with the
// model's registry. Once per process; a second call does nothing.
void RegisterTaobaoPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide references go.
void UnregisterTaobaoPlatform();
