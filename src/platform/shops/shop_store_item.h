// shop_store_item.h — a store or warehouse of a shop.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/shops/shop_item.h"

#include <QString>

// Something that belongs to one shop.
class IShopChild : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopChild, "{6B2E4D81-7A3C-4F95-8E10-3C5D7F9A1B26}")

    virtual IShopItemPtr GetShop() const = 0;
};

enum class TShopStoreType : quint8 { ShopStore, PlatformStore, ThirdpartStore, OtherStore };

// Read-only view of a store. It does not lead to the shop; that takes the separate IShopChild
// interface, which TBaseShopStoreItem implements beside it.
class IShopStoreItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopStoreItem, "{E979B4BD-4096-424C-95CA-C7ABE525CA43}")

    virtual QString GetName() const = 0;
    virtual QString GetRealName() const = 0;
    virtual QString GetServiceCode() const = 0;
    virtual QString GetAddress() const = 0;
    virtual TShopStoreType GetStoreType() const = 0;
};

// A plain value holder behind both interfaces: the setters store what they get without checks,
// signals or locking, so an item should be filled before other threads read it.
class TBaseShopStoreItem : public TExtendableObject, public virtual IShopChild, public virtual IShopStoreItem {
public:
    IShopItemPtr GetShop() const override { return FShop; }
    QString GetName() const override { return FName; }
    QString GetRealName() const override { return FRealName; }
    QString GetServiceCode() const override { return FServiceCode; }
    QString GetAddress() const override { return FAddress; }
    TShopStoreType GetStoreType() const override { return FStoreType; }

    void SetShop(const IShopItemPtr &value) { FShop = value; }
    void SetName(const QString &value) { FName = value; }
    void SetRealName(const QString &value) { FRealName = value; }
    void SetServiceCode(const QString &value) { FServiceCode = value; }
    void SetAddress(const QString &value) { FAddress = value; }
    void SetStoreType(TShopStoreType value) { FStoreType = value; }

private:
    // A strong reference: the store keeps its shop alive, so a shop holding its stores the same
    // way would form a cycle that lasts until SetShop(nullptr) breaks it.
    IShopItemPtr FShop;
    QString FName;
    QString FRealName;
    QString FServiceCode;
    QString FAddress;
    // Reads as ShopStore until SetStoreType is called.
    TShopStoreType FStoreType = TShopStoreType::ShopStore;
};
