// douyin_platform_service.h — Douyin ("Dou", "抖音小店") as a marketplace of the shop-platform model: the
// courier table with the couriers' delivery-range checks, the order types, the conversion of Douyin's
// "err_no" into the system's error codes, the after-sale and order status codes, the privacy tail "-" of
// virtual numbers, the image servers, the extended order attributes and the search of orders by receiver
// across the Douyin shops. Every call to the marketplace is a shop's (douyin_shop_item.h).
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/model/item_ext_attr.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>
#include <QStringList>

#include <mutex>

class TJson;

namespace DouyinAttr {
inline constexpr int UrgeCount = 13500;
inline constexpr int CommissionSource = 13501;
inline constexpr int CommissionRate = 13502;
inline constexpr int PartlyShipped = 21;
inline constexpr int Refund = 50;
inline constexpr int ReceiverChanged = 23;
inline constexpr int HomeDelivery = 302;
inline constexpr int CourierOption = 30;
inline constexpr TColor HighlightColor = 0x6C6CF5;
} // namespace DouyinAttr

// Where a courier checks whether it serves an order: bit n is the range type of ordinal n.
enum class TDouyinRangeType : quint8 { drtSupported, drtSenderAddress, drtReceiverAddress, drtAllRegions };
using TDouyinRangeTypes = quint8;

class IDouyinRangeCheck : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IDouyinRangeCheck, "{6E1B7F2A-93C4-4D8E-A5B0-2C7D9E1F3A46}")
    virtual TDouyinRangeTypes GetSupportTypes() const = 0;
    virtual void SupportTypes(TDouyinRangeTypes types) = 0;
};

class TDouyinLogisticsCompany : public TBaseLogisticsCompany, public virtual IDouyinRangeCheck {
public:
    using TBaseLogisticsCompany::TBaseLogisticsCompany;
    TDouyinRangeTypes GetSupportTypes() const override { return FSupportTypes; }
    void SupportTypes(TDouyinRangeTypes types) override { FSupportTypes = types; }
    // The range test of the order's shop's waybill service; yes when the shop has none.
    TOrderRecvTestResult CanRecv(const IOrderItemPtr &order) override;

private:
    TDouyinRangeTypes FSupportTypes = 0;
};

// The thirty couriers of the marketplace, their codes upper-cased.
class TDouyinLogisticsService : public TBaseLogisticsService {
public:
    static constexpr int CourierCount = 30;
    TDouyinLogisticsService();

protected:
    ILogisticsCompanyPtr CreateCompany(const QString &code, const QString &internalCode, const QString &fullName,
                                       qint64 id) override;
};

class TDouyinShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TDouyinShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

// The three values one Douyin status code stands for.
struct TDouyinStatus {
    TOrderStatus Status = osUnknown;
    TRefundStatus Refund = TRefundStatus::rsNone;
    TRefundStep Step = TRefundStep::rsUnknown;
};

class TDouyinService : public TPrivacyTailPlatform<TBaseShopPlatformService>, public virtual IOrderSimpleSearchService {
public:
    static constexpr TPlatformFeatures DouyinFeatures = DefaultFeatures | 0x80;
    static constexpr const char *Gateway = "douyin-v8";
    static constexpr int SearchDays = 90;

    TDouyinService();
    ~TDouyinService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TDouyinService> Instance();

    // The system's code of a Douyin reply's "err_no" (0: success; a missing one counts as -16).
    static int ConvertErrorCode(const TJson &result);
    // Updates the three values from an after-sale record; a value no rule sets keeps what was passed.
    static void DecodeAfterSaleStatus(const TJson &record, TOrderStatus &status, TRefundStatus &refund, TRefundStep &step);
    // The order status code of the marketplace ("mainStatus" or "orderStatus") in the model's terms.
    static TDouyinStatus StatusOfCode(qint64 code);
    // The code a status filter of the order list asks for.
    static int CodeOfStatus(TOrderStatus status);
    // The text after the first "-"; the whole text without one.
    static QString DecodePrivacyTail(const QString &value);
    // The first field of a cipher text, whose first character is its delimiter, trimmed.
    static QString DecodeSearchValue(const QString &cipher);
    // The extra search strings of a plain value: one empty string, since no Douyin shop offers a complex
    // search of its own.
    static QStringList GetSearchKey(const QString &value, TOrderEncryptPart part);
    // The Douyin order numbers whose receiver name or mobile matches, over the last 90 days, from every
    // usable Douyin shop; a shop that fails adds nothing.
    static QStringList SearchByReceiver(const QString &recvName, const QString &recvMobile);
    // The seller flag of "sellerRemarkStars", and the star a flag is written with.
    static TOrderFlag FlagOfStar(qint64 star);
    static int StarOfFlag(TOrderFlag flag);
    // The commission-source name of attribute 13501; empty for values without one.
    static QString CommissionSourceName(const QString &value);
    // The order source name of "bType".
    static QString SourceName(qint64 bType);

    QString SignUrl(const QString &url) override;
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    TOrderSource GetOrderSource() const override { return TOrderSource::osDouyin; }
    TPlatformFeatures GetFeatures() const override { return DouyinFeatures; }
    QString GetAppKey() const override { return QString(); }
    QString GetAppSecret() const override { return QString(); }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    IShopServersPtr GetImageServers() override;

    QStringList SearchOrders(const QString &recvName, const QString &recvMobile, const QString &, const QString &) override
    {
        return SearchByReceiver(recvName, recvMobile);
    }

protected:
    void HandleAuthResult(const TJson &) override {}
    ILogisticsServicePtr CreateLogisticsService() override;
    IShopServicePtr CreateShopService() override;
    IWaybillServicePtr CreateWaybillService() override;
    IGoodsTypesPtr CreateGoodsTypes() override { return nullptr; }
    IOrderTypesPtr CreateOrderTypes() override;
    IGoodsCategoriesPtr CreateCategories() override { return nullptr; }

private:
    std::mutex FImageLock;
    IShopServersPtr FImages;
};

// The registry of the Douyin extended order attributes (empty before RegisterDouyinPlatform).
std::shared_ptr<TRegisteredExtAttrs> DouyinExtAttrs();
// The shared count of Douyin print tasks; the start-up sets it to 1.
qint64 NextDouyinPrintTask();

// The adapter's start-up: the extended-attribute registry, the print-task count, then the platform service
// registered with the model's registry. Once per process; a second call does nothing.
void RegisterDouyinPlatform();
// The adapter's shutdown: the registry entry stays, the process-wide reference goes.
void UnregisterDouyinPlatform();
