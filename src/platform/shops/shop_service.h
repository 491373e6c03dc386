// shop_service.h — the list of one marketplace's connected shops, announcing additions and removals with
// the signals "Shop.Added" and "Shop.Removed".
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/shops/shop_item.h"

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class IShopPlatformService;
using IShopPlatformServicePtr = std::shared_ptr<IShopPlatformService>;

// One published state of a shop list: it never changes, so a worker may walk it while the GUI thread
// adds and removes shops (each change publishes a new one).
using TShopListSnapshot = std::shared_ptr<const std::vector<IShopItemPtr>>;

class IShopService : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IShopService, "{CCAD8EFD-4CA7-4109-9CF6-35CD019E36A1}")

    // A new shop of the platform, added to the list.
    virtual IShopItemPtr Add() = 0;
    virtual int Add(const IShopItemPtr &item) = 0;
    virtual void Delete(int index) = 0;
    virtual void Remove(const IShopItemPtr &shop) = 0;
    virtual void Clear() = 0;
    virtual IShopPlatformServicePtr GetPlatformService() const = 0;
    virtual int GetCount() const = 0;
    virtual IShopItemPtr GetItems(int index) const = 0;
    // The last added shop of that account (exact).
    virtual IShopItemPtr ByPlatformAccount(const QString &account) const = 0;
    // The first shop of that token / name (exact).
    virtual IShopItemPtr ByAccessToken(const QString &token) const = 0;
    virtual IShopItemPtr ByName(const QString &name) const = 0;
    // The list as it stands now; walk this rather than GetCount/GetItems from another thread, where the
    // list may change between the two calls.
    virtual TShopListSnapshot GetSnapshot() const = 0;
};

// The parameters "Shop.Added" and "Shop.Removed" carry: "platform" (the code) and "ref", a number that
// finds the shop object itself for as long as anybody holds it.
TJson ShopSignalParams(const IShopItemPtr &shop, const QString &platformCode);
// The shop a signal's parameters refer to; nullptr once nobody holds it any more.
IShopItemPtr ShopOfSignal(const TJson &params);

class TBaseShopService : public TExtendableObject, public virtual IShopService {
public:
    // The platform is held without keeping it alive; it owns this list.
    explicit TBaseShopService(const IShopPlatformServicePtr &platform);
    ~TBaseShopService() override;

    IShopItemPtr Add() override;
    // Appends; once the login sequence has finished, raises "Shop.Added".
    int Add(const IShopItemPtr &item) override;
    // Flags the shop as deleting, raises "Shop.Removed", then drops it.
    void Delete(int index) override;
    void Remove(const IShopItemPtr &shop) override;
    // Empties the list without signals and without touching the shops.
    void Clear() override;
    IShopPlatformServicePtr GetPlatformService() const override { return FPlatformService.lock(); }
    int GetCount() const override { return int(GetSnapshot()->size()); }
    IShopItemPtr GetItems(int index) const override;
    IShopItemPtr ByPlatformAccount(const QString &account) const override;
    IShopItemPtr ByAccessToken(const QString &token) const override;
    IShopItemPtr ByName(const QString &name) const override;
    TShopListSnapshot GetSnapshot() const override;

protected:
    // The factory of one new shop object of the platform; the base makes none.
    virtual IShopItemPtr CreateShop();

private:
    QString PlatformCode() const;

    // Replaces the published list by change(copy of it); writers take FWriteLock. Readers hold the list
    // lock only while they copy the pointer, never while they walk the list.
    void Publish(const std::function<void(std::vector<IShopItemPtr> &)> &change);

    mutable std::mutex FItemsLock;
    TShopListSnapshot FItems;
    std::mutex FWriteLock;
    std::weak_ptr<IShopPlatformService> FPlatformService;
};
