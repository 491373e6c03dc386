// tst_platform.h — the "Tst" marketplace: a small adapter that registers a platform, lists shops and
// produces model objects, the way every real adapter does.
#pragma once

#include <atomic>

#include "platform/shops/base_shop_item.h"
#include "platform/model/item_ext_attr.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <functional>

// Keeps the shop's data in plain members and replaces remote work with counters and hooks.
// RetrieveToken() does nothing and Refresh() just counts, so tokens change through the setters
// alone.
class TTstShopItem : public TBaseShopItem {
public:
    explicit TTstShopItem(const IShopServicePtr &shops) : TBaseShopItem(shops, false), FShopService(shops) {}
    using TBaseShopItem::Rest;

    qint64 GetId() const override { return FId; }
    void SetId(qint64 value) override { FId = value; }
    QString GetName() const override { return FName; }
    void SetName(const QString &value) override { FName = value; }
    QString GetPlatformAccount() const override { return FAccount; }
    qint64 GetPlatformAccountId() const override { return FAccountId; }
    void SetPlatformAccountId(qint64 value) override { FAccountId = value; }
    void SetPlatformAccount(const QString &value) override { FAccount = value; }
    // Falls back to the account, so a shop without a token still returns something that identifies
    // it: account "a1" gives "a1" until SetAccessToken() stores a non-empty value, and again after
    // the token is cleared.
    QString GetAccessToken() const override { return FAccessToken.isEmpty() ? FAccount : FAccessToken; }
    void SetAccessToken(const QString &value) override { FAccessToken = value; }
    QString GetRefreshToken() const override { return FRefreshToken; }
    void SetRefreshToken(const QString &value) override { FRefreshToken = value; }
    TDateTime GetAccessTokenExpireTime() const override { return FAccessExpire; }
    void SetAccessTokenExpireTime(const TDateTime &value) override { FAccessExpire = value; }
    TDateTime GetRefreshTokenExpireTime() const override { return FRefreshExpire; }
    void SetRefreshTokenExpireTime(const TDateTime &value) override { FRefreshExpire = value; }
    void RetrieveToken() override {}
    QString GetPlatformCommonParams() const override { return QStringLiteral("app=tst"); }
    IShopServicePtr GetShopService() const override { return FShopService.lock(); }
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway) override
    {
        // Counted before the hook is checked, so calls made without an OnRest handler are counted
        // too; those return a default-constructed TJson.
        ++RestCalls;
        if (OnRest)
            return OnRest(method, params, gateway);
        return TJson();
    }
    void Refresh() override { ++Refreshes; }
    bool GetIsFake() const override { return FIsFake; }
    void SetIsFake(bool value) override { FIsFake = value; }
    bool GetIsClient() const override { return FIsClient; }
    void SetIsClient(bool value) override { FIsClient = value; }
    bool GetIsDeleting() const override { return FIsDeleting; }
    void SetIsDeleting(bool value) override { FIsDeleting = value; }

    std::function<TJson(const QString &, const THttpPairs &, const QString &)> OnRest;
    int RestCalls = 0;
    int Refreshes = 0;
    int ExtsChanges = 0;
    int CreateExtensionCalls = 0;
    // The service the shop creates when first asked for it.
    std::function<IInterfacePtr(const TInterfaceId &)> Factory;

protected:
    IInterfacePtr CreateExtension(const TInterfaceId &iid) override
    {
        // Counts attempts rather than successes: a missing Factory or one that returns null still
        // raises it.
        ++CreateExtensionCalls;
        if (!Factory)
            return nullptr;
        IInterfacePtr created = Factory(iid);
        // A null result is passed back but not added, so the extension list gets no empty entry
        // from here.
        if (created)
            GetExts()->Add(created);
        return created;
    }
    void DoExtsChange(TExtensionList &) override { ++ExtsChanges; }

private:
    // Weak, so this member does not keep the service alive; GetShopService() returns null once the
    // service is gone.
    std::weak_ptr<IShopService> FShopService;
    qint64 FId = 0;
    qint64 FAccountId = 0;
    QString FName, FAccount, FAccessToken, FRefreshToken;
    TDateTime FAccessExpire, FRefreshExpire;
    bool FIsFake = false, FIsClient = true;
    // Set on the GUI thread while pollers may be looking, like the base's flags.
    std::atomic<bool> FIsDeleting{false};
};

class TTstShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;

protected:
    IShopItemPtr CreateShop() override;
};

// Answers with fixed keys, URLs and signature, so requests built from it are predictable.
// HandleAuthResult() counts its runs and stores the outcome in the shop service.
class TTstPlatformService : public TBaseShopPlatformService {
public:
    TTstPlatformService();

    // The fixed suffix starts with "&", so params is expected to hold at least one pair already:
    // "a=1" becomes "a=1&sign=TST".
    QString SignUrl(const QString &params) override { return params + QStringLiteral("&sign=TST"); }
    QString BuildAuthorizeUrl(const QString &state) override
    {
        return QStringLiteral("https://auth.tst.example/authorize?state=") + state;
    }
    QString GetBaseUrl() const override { return BaseUrl; }
    QString GetAppKey() const override { return QStringLiteral("tst-key"); }
    QString GetAppSecret() const override { return QStringLiteral("tst-secret"); }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return FAttrs; }
    TOrderSource GetOrderSource() const override { return TOrderSource::osOther; }

    // Hands out the same object as GetRegisteredExtAttrs() but under its concrete type; attributes
    // added through it therefore show up in the platform's own registry.
    std::shared_ptr<TRegisteredExtAttrs> Attrs() const { return FAttrs; }

    // Public and writable, so a test can point GetBaseUrl() at another address after construction.
    QString BaseUrl = QStringLiteral("https://oauth.tst.example");
    // Raised on entry to HandleAuthResult(), before the shop is looked up or the callback runs.
    int HandledResults = 0;

protected:
    IShopServicePtr CreateShopService() override;
    void HandleAuthResult(const TJson &result) override;

private:
    std::shared_ptr<TRegisteredExtAttrs> FAttrs;
};

// Creates the "Tst" service and registers it with registry.
std::shared_ptr<TTstPlatformService> RegisterTstPlatform(class TShopPlatformServices &registry);

// Another code with no behaviour of its own, for registry tests.
class TNamedPlatformService : public TTstPlatformService {
public:
    // The base constructor still runs with "Tst" and registers the same attributes; the given code
    // is visible only through the GetCode() override.
    explicit TNamedPlatformService(const QString &code) : FCode(code) {}
    QString GetCode() const override { return FCode; }

private:
    QString FCode;
};
