// pdd_platform_service.h — Pinduoduo as a marketplace of the shop-platform model ("Pdd", "拼多多"): its
// token form and attempt count, the authorisation address and the vendor server's authorisation result,
// the open-platform signature, the courier table, goods and order types, the goods categories file, the
// receiver search keys, the ciphertext test, masking through any usable shop, the search of orders by
// receiver across the client shops, and the answers to "PddVerifyTokenPassed" and "Shop.License.Done".
#pragma once

#include "platform/couriers/logistics_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TPinDuoDuoShopItem;

class TPinDuoDuoShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TPinDuoDuoShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

// The 130 couriers of the marketplace, with their trace codes as aliases and the tags "TraceCode" and
// "PddWaybillCode".
class TPinDuoDuoLogisticsService : public TBaseLogisticsService {
public:
    static constexpr int CourierCount = 130;
    TPinDuoDuoLogisticsService();
};

class TPinDuoDuoGoodsCategory : public TBaseShopIdent, public virtual IGoodsCategory {
public:
    using TBaseShopIdent::TBaseShopIdent;
};

class TPinDuoDuoGoodsCategories : public TBaseGoodsCategories {
public:
    // Adds the nodes of a JSON array of {"name", "id", "items"} in order, to any depth.
    void AddNodes(const TJson &nodes);
    // The nodes of a categories file (UTF-8 or UTF-16 with its mark, else GB18030); a missing or
    // unreadable file adds nothing.
    void LoadFromFile(const QString &fileName);
};

class TPinDuoDuoService : public TPrivacyTailPlatform<TBaseShopPlatformService>,
                          public virtual IOrderSimpleSearchService,
                          public virtual IShopAuthResultHandler {
public:
    static constexpr TPlatformFeatures PddFeatures = 821;  // the base's 565 and bit 8
    static constexpr const char *TokenPattern = "^[0-9a-z]{40}$";
    static constexpr quint32 DefaultMaxTryTimes = 5;
    static constexpr int SearchHours = 2160;
    static constexpr int SearchWorkers = 8;
    static constexpr const char *Gateway = "pinduoduo-v8";
    static constexpr const char *CategoriesFile = "catgories.goods.pdd";

    TPinDuoDuoService();
    ~TPinDuoDuoService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TPinDuoDuoService> Instance();

    // Attempts of a gateway call on flow-control errors; a value below 1 counts as 1.
    quint32 GetMaxTryTimes() const { return FMaxTryTimes.load(); }
    void SetMaxTryTimes(quint32 value) { FMaxTryTimes.store(value); }
    // "PddRiskTest" on the command line: every decryption asks for the risk check.
    static bool RiskTest();
    static void SetRiskTest(bool value);
    // The open-platform router: https, or plain http with the switch "PddHttp" (logged when on).
    static QString RouterUrl();

    bool IsValidToken(const QString &token) const override;
    TPlatformFeatures GetFeatures() const override { return PddFeatures; }
    bool SupportsPush() const override { return true; }
    TOrderSource GetOrderSource() const override { return TOrderSource::osPinduoduo; }
    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    QString GetBaseUrl() const override;
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    // The categories of the file "catgories.goods.pdd" of the working folder, read once.
    IGoodsCategoriesPtr GetCategories() override;

    QString SignUrl(const QString &url) override;
    QString BuildAuthorizeUrl(const QString &state) override;
    void HandleAuthorisation(const TJson &result) override { HandleAuthResult(result); }

    QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                             const QString &buyerNick) override;

    // False for a value that has the shape of Pinduoduo ciphertext.
    static bool IsPlainText(const QString &value);
    // The search keys of a receiver value; a mobile number also gives its last eight characters as a phone.
    static QStringList GetSearchKey(const QString &value, TOrderEncryptPart part);
    // The masked texts of the ciphers through the first usable shop; the ciphers themselves when none can.
    static QStringList GetMaskedText(const std::vector<TOrderCipher> &ciphers);
    // Signs the query's parameters with the secret (sorted by name ignoring case, MD5 of secret + names
    // and values + secret, upper-case hex) and appends "sign"; returns the URL text.
    static QString SignParams(const QString &baseUrl, QUrlQuery &query, const QString &secret);
    // The mobile-number test of the search keys.
    static bool IsMobileNumber(const QString &value);

    // The answers to the signals (public for the tests that raise them by hand).
    void OnVerifyTokenPassed(const TJson &params);
    void OnShopAuthorised();

protected:
    void HandleAuthResult(const TJson &result) override;
    ILogisticsServicePtr CreateLogisticsService() override;
    IShopServicePtr CreateShopService() override;
    IWaybillServicePtr CreateWaybillService() override;
    IGoodsTypesPtr CreateGoodsTypes() override;
    IOrderTypesPtr CreateOrderTypes() override;
    IGoodsCategoriesPtr CreateCategories() override;

private:
    // Calls call with the first shop whose status is not expired, then the next when it raises.
    static void ForUsableShop(const QString &what, const std::function<void(TPinDuoDuoShopItem &shop)> &call);

    std::atomic<quint32> FMaxTryTimes{DefaultMaxTryTimes};
    std::once_flag FCategoriesOnce;
    IGoodsCategoriesPtr FCategories;
};

// The adapter's start-up: the extended-attribute registry, then the platform service registered with the
// model's registry. Once per process; a second call does nothing.
void RegisterPddPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide references go.
void UnregisterPddPlatform();
