// ks_platform_service.h — Kuaishou (shop kind "Ks", "快手") as a marketplace of the shop-platform model:
// its goods and order types, its extended order attributes, its couriers (read from the courier file
// "Ks.cpcode"), the marketplace's vocabulary of order statuses, refunds and seller flags, the search index a
// Kuaishou cipher text carries, and the search keys of a plain receiver value across the Kuaishou shops.
#pragma once

#include "platform/model/item_ext_attr.h"
#include "platform/privacy/privacy_values.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace KsAttr {
inline constexpr int ReceiverChange = 23;
// An order that goes through a transfer station (its "orderLabels" hold 1: the Xinjiang transfer).
inline constexpr int Transfer = 202;
} // namespace KsAttr

class TKsShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TKsShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

class TKsPlatformService : public TBaseShopPlatformService {
public:
    static constexpr TPlatformFeatures KsFeatures = 49;  // bits 0, 4 and 5
    static constexpr const char *CourierFile = "Ks.cpcode";
    // A Kuaishou cipher text is at least this long; shorter texts are their own search value.
    static constexpr int MinCipherLength = 44;

    TKsPlatformService();
    ~TKsPlatformService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TKsPlatformService> Instance();

    // The search index at the front of a Kuaishou cipher text ("#index#cipher#nn#", also with "$" or "~");
    // any other text is its own search value.
    static QString DecodeSearchValue(const QString &cipher);
    // The search indexes of a plain value, asked of the first ready Kuaishou shop that can search; one
    // empty text when no shop can.
    static QStringList GetSearchKey(const QString &value, TOrderEncryptPart kind);
    // The field type Kuaishou takes with a value to encrypt or index: 1 address, 3 mobile, 2 any other.
    static int FieldType(TOrderEncryptPart part);

    // The marketplace's vocabulary in the model's.
    static TOrderStatus ConvertOrderStatus(qint64 status);
    // An unknown refund code leaves status and step as they were.
    static void ConvertRefundStatus(qint64 code, TRefundStatus &status, TRefundStep &step);
    static TOrderFlag ConvertFlag(const QString &text);
    static int FlagNumber(TOrderFlag flag);
    // The list filter Kuaishou knows for a status wanted; -1 for a status it has none for.
    static int OrderViewStatus(TOrderStatus status);

    QString SignUrl(const QString &url) override { return url; }
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    QString GetBaseUrl() const override;
    TOrderSource GetOrderSource() const override { return TOrderSource::osKuaishou; }
    TPlatformFeatures GetFeatures() const override { return KsFeatures; }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;

protected:
    void HandleAuthResult(const TJson &) override {}
    ILogisticsServicePtr CreateLogisticsService() override;
    IWaybillServicePtr CreateWaybillService() override;
    IShopServicePtr CreateShopService() override;
    IGoodsTypesPtr CreateGoodsTypes() override;
    IOrderTypesPtr CreateOrderTypes() override;
};

// The registry of the Kuaishou extended order attributes (empty before RegisterKsPlatform).
std::shared_ptr<TRegisteredExtAttrs> KsExtAttrs();

// The adapter's start-up: the extended attributes, then the platform service registered with the model's
// registry. Once per process; a second call does nothing.
void RegisterKsPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide reference goes.
void UnregisterKsPlatform();
