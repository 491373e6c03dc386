// shop_item.h — a shop: one seller account on one marketplace, as every layer sees it.
#pragma once

#include "platform/extendable_object.h"
#include "platform/http_pair.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>

class IShopService;
using IShopServicePtr = std::shared_ptr<IShopService>;

class IShopItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IShopItem, "{B8AA6C48-AC1F-4043-9630-CDA3CB016E1C}")

    // The shop's id at the vendor's server; 0 while it is not authorised there.
    virtual qint64 GetId() const = 0;
    virtual void SetId(qint64 value) = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &value) = 0;
    // The seller's account name on the marketplace (the nick) and its numeric id.
    virtual QString GetPlatformAccount() const = 0;
    virtual qint64 GetPlatformAccountId() const = 0;
    virtual void SetPlatformAccountId(qint64 value) = 0;
    virtual void SetPlatformAccount(const QString &value) = 0;

    // A shop without a stored token answers its platform account.
    virtual QString GetAccessToken() const = 0;
    virtual void SetAccessToken(const QString &value) = 0;
    virtual QString GetRefreshToken() const = 0;
    virtual void SetRefreshToken(const QString &value) = 0;
    virtual TDateTime GetAccessTokenExpireTime() const = 0;
    virtual void SetAccessTokenExpireTime(const TDateTime &value) = 0;
    virtual TDateTime GetRefreshTokenExpireTime() const = 0;
    virtual void SetRefreshTokenExpireTime(const TDateTime &value) = 0;
    virtual void RetrieveToken() = 0;

    // The owning shop list; not kept alive by the shop.
    virtual IShopServicePtr GetShopService() const = 0;

    // One marketplace call through the vendor's gateway on behalf of this shop; the reply's data.
    virtual TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) = 0;
    // Reloads the shop's data from the marketplace.
    virtual void Refresh() = 0;

    virtual bool GetIsFake() const = 0;
    virtual void SetIsFake(bool value) = 0;
    // The shop belongs to this client and may be used for calls.
    virtual bool GetIsClient() const = 0;
    virtual void SetIsClient(bool value) = 0;
    // The shop is being removed from its list.
    virtual bool GetIsDeleting() const = 0;
    virtual void SetIsDeleting(bool value) = 0;
};
using IShopItemPtr = std::shared_ptr<IShopItem>;
