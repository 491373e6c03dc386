// shop_platform_service.h — one marketplace as a service: its code and name, its shop list, identity lists
// and server lists, its capabilities, and the shop authorisation flow (open the marketplace's page, then
// poll the vendor's server until the seller has finished).
#pragma once

#include "platform/model/http_pair.h"
#include "platform/model/item_ext_attr.h"
#include "platform/privacy/privacy_values.h"
#include "platform/model/shop_exception.h"
#include "platform/model/shop_ident.h"
#include "platform/orders/order_enums.h"
#include "platform/shops/shop_servers.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/json.h"

#include <QString>

#include <atomic>
#include <functional>

class ILogisticsService;
using ILogisticsServicePtr = std::shared_ptr<ILogisticsService>;
class IWaybillService;
using IWaybillServicePtr = std::shared_ptr<IWaybillService>;

// Fired when an authorisation ends: the shop list, the result (code 0 on success) and the shop, if any.
using TOAuthEvent =
    std::function<void(const IShopServicePtr &sender, const TShopErrorData &result, const IShopItemPtr &shop)>;

// Capability bits; bits 6, 7 and 8 are the ones other layers test.
using TPlatformFeatures = quint16;

class IUrlSigner : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IUrlSigner, "{D7EE887F-9194-4773-878B-CBA66B1F662E}")

    virtual QString SignUrl(const QString &params) = 0;
};

class IShopPlatformService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopPlatformService, "{DD41B6F2-4128-46ED-9E95-F65E8146417A}")

    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetCode() const = 0;
    // Starts an authorisation with a new random state.
    virtual void BeginNewAuth() = 0;
    virtual void BeginAuth(const QString &state) = 0;
    virtual QString GetLastAuthUrl() const = 0;
    virtual QString BuildAuthorizeUrl(const QString &state) = 0;
    virtual QString GetLastAuthState() const = 0;
    virtual IOrderTypesPtr GetOrderTypes() = 0;
    virtual IGoodsTypesPtr GetGoodsTypes() = 0;
    virtual TOAuthEvent GetAfterAuthentication() const = 0;
    virtual void SetAfterAuthentication(const TOAuthEvent &value) = 0;
    virtual IShopServicePtr GetShopService() = 0;
    virtual ILogisticsServicePtr GetLogisticsService() = 0;
    virtual IShopServersPtr GetServers() = 0;
    virtual IShopServersPtr GetImageServers() = 0;
    virtual QString MergeImageUrl(const QString &url) = 0;
    virtual IGoodsCategoriesPtr GetCategories() = 0;
    // Stops a running authorisation wait silently.
    virtual void CancelAuth() = 0;
    virtual bool IsValidToken(const QString &token) const = 0;
    virtual IWaybillServicePtr GetWaybillService() = 0;
    virtual QString GetAppKey() const = 0;
    virtual QString GetAppSecret() const = 0;
    // A template's stored standard-waybill-type number as the type.
    virtual TWaybillType ToWaybillType(int type) const = 0;
    virtual bool SupportsPush() const = 0;
    // The source the marketplace's downloaded orders carry.
    virtual TOrderSource GetOrderSource() const = 0;
    virtual TPlatformFeatures GetFeatures() const = 0;
    virtual IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const = 0;
};

// A marketplace that reads the authorisation result the vendor's server relays for a shop (its owner,
// tokens and their ends): the authorisation wizard hands it the confirmation's data.
class IShopAuthResultHandler : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopAuthResultHandler, "{E2B4C6D8-1A3F-4B5C-9D7E-0F2A4C6E8B13}")

    // Creates or updates the shop of the result; raises what the result's shop refuses (a malformed token).
    virtual void HandleAuthorisation(const TJson &result) = 0;
};

class TBaseShopPlatformService : public TBaseShopIdent, public virtual IShopPlatformService, public virtual IUrlSigner {
public:
    static constexpr TPlatformFeatures DefaultFeatures = 565;  // bits 0, 2, 4, 5, 9
    static constexpr qint64 AuthWaitLimitMs = 600000;

    // The code is the identity's code, the name its display name.
    TBaseShopPlatformService(const QString &code, const QString &name);
    ~TBaseShopPlatformService() override;

    QString GetName() const override { return GetDisplayName(); }
    QString GetShortName() const override { return GetName(); }
    QString GetCode() const override { return GetIdent(); }
    void BeginNewAuth() override;
    void BeginAuth(const QString &state) override;
    QString GetLastAuthUrl() const override { return FLastAuthUrl; }
    QString GetLastAuthState() const override { return FLastAuthState; }
    IOrderTypesPtr GetOrderTypes() override;
    IGoodsTypesPtr GetGoodsTypes() override;
    TOAuthEvent GetAfterAuthentication() const override { return FAfterAuthentication; }
    void SetAfterAuthentication(const TOAuthEvent &value) override { FAfterAuthentication = value; }
    IShopServicePtr GetShopService() override;
    ILogisticsServicePtr GetLogisticsService() override;
    IShopServersPtr GetServers() override;
    IShopServersPtr GetImageServers() override;
    QString MergeImageUrl(const QString &url) override;
    IGoodsCategoriesPtr GetCategories() override;
    void CancelAuth() override;
    // The token pattern is informative only: the base accepts every token.
    bool IsValidToken(const QString &) const override { return true; }
    IWaybillServicePtr GetWaybillService() override;
    // The stored numbers are the type's own numbers.
    TWaybillType ToWaybillType(int type) const override { return static_cast<TWaybillType>(type); }
    bool SupportsPush() const override { return false; }
    TPlatformFeatures GetFeatures() const override { return DefaultFeatures; }

    // The receiver search of every client shop that offers one (expired shops left out) over the hours
    // before now, at most workers at once; a shop that fails gives nothing (logged). The order numbers in
    // the order the shops answered.
    QStringList SearchClientShops(const QString &recvName, const QString &recvMobile, const QString &recvPhone,
                                  const QString &buyerNick, int hours, int workers);
    // A gateway call made by the first usable shop (authorised at the vendor, this client's, not being
    // deleted); a failing shop hands over to the next. Null when no shop could make it.
    TJson RestByAnyShop(const QString &method, const THttpPairs &params, const QString &gateway = QString());

    qint64 StateFetchInterval() const { return FStateFetchInterval; }  // seconds
    void SetStateFetchInterval(qint64 seconds) { FStateFetchInterval = seconds; }
    QString TokenRegex() const { return FTokenRegex; }
    void SetTokenRegex(const QString &value) { FTokenRegex = value; }
    // The separator the marketplace writes between a virtual number and its four-digit extension; unset,
    // only the bracketed form "[dddd]" is recognised.
    QChar PrivacyTailChar() const { return FPrivacyTailChar; }
    void SetPrivacyTailChar(QChar value) { FPrivacyTailChar = value; }
    // A virtual number: "1", ten digits, the separator and four digits, nothing more.
    virtual bool IsPrivacyPhone(const QString &text) const;
    // The extension at the end of a value as "[dddd]" (bracketed, or after the separator); empty when
    // there is none.
    virtual QString GetPrivacyTail(const QString &text) const;
    // The value without that extension at its end (repeated ones too); a virtual number loses the
    // separator with the digits.
    virtual QString ReplacePrivacyTail(const QString &text, const QString &tail) const;
    QString StripPrivacyTail(const QString &text) const;
    // A mobile gets the separator and the digits, any other part the bracketed tail.
    QString AppendPrivacyTail(const QString &text, const QString &tail, TOrderEncryptPart part) const;
    virtual QString GetBaseUrl() const { return QString(); }
    qint64 AuthJob() const { return FAuthJob; }

protected:
    // Finishes a successful authorisation (on the main thread): store the shop's account and tokens, then
    // call AfterAuthentication.
    virtual void HandleAuthResult(const TJson &result) = 0;
    virtual ILogisticsServicePtr CreateLogisticsService();
    virtual IShopServicePtr CreateShopService();
    virtual IGoodsTypesPtr CreateGoodsTypes();
    virtual IOrderTypesPtr CreateOrderTypes();
    virtual IGoodsCategoriesPtr CreateCategories();
    virtual IWaybillServicePtr CreateWaybillService();

    // One poll of the authorisation state; schedules the next or delivers the end.
    void DoFetchAuthResult(quint64 generation, const QString &state);
    // Hands an error result to AfterAuthentication on the main thread.
    void DeliverAuthError(const TShopErrorData &result);

private:
    void ScheduleAuthPoll(quint64 generation, const QString &state);

    QString FLastAuthUrl;
    QString FLastAuthState;
    IShopServicePtr FShopService;
    ILogisticsServicePtr FLogisticsService;
    TOAuthEvent FAfterAuthentication;
    IOrderTypesPtr FOrderTypes;
    IGoodsTypesPtr FGoodsTypes;
    IGoodsCategoriesPtr FCategories;
    qint64 FAuthStartTick = 0;
    qint64 FStateFetchInterval = 7;
    std::atomic<qint64> FAuthJob{0};
    // Moves on with every BeginAuth and CancelAuth, so a poll already under way cannot revive a
    // wait that has ended.
    std::atomic<quint64> FAuthGeneration{0};
    IShopServersPtr FServers;
    IShopServersPtr FImageServers;
    QString FTokenRegex;
    QChar FPrivacyTailChar;
    IWaybillServicePtr FWaybillService;
};

// A new authorisation state: 32 ASCII letters from the system's cryptographic random source.
QString NewAuthState();

// The marketplace of a shop, through its shop list; nullptr for a shop without one.
IShopPlatformServicePtr PlatformOfShop(const IShopItemPtr &shop);
