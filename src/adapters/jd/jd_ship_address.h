// jd_ship_address.h — JD's side of addresses: the seller's ship-from addresses registered on JD for one
// shop with their JD area ids, the JD area ids of any address (the seller's own first, then JD's area
// tree, shared by every JD shop and grown on demand), and the delivery pre-sort result of an order.
#pragma once

#include "platform/areas/split_address.h"
#include "platform/model/interface.h"
#include "platform/model/shop_ident.h"
#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class TJson;

struct TJdAreaId {
    QString Name;
    int Id = -1;
};

class IJdAreaIdList : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdAreaIdList, "{C4A7E2B9-1D3F-4E86-9A50-7B2C6F1D8E34}")

    virtual TJdAreaId &GetCountry() = 0;
    virtual TJdAreaId &GetProvince() = 0;
    virtual TJdAreaId &GetCity() = 0;
    virtual TJdAreaId &GetCounty() = 0;
    virtual TJdAreaId &GetTownship() = 0;
};
using IJdAreaIdListPtr = std::shared_ptr<IJdAreaIdList>;

class TJdAreaIdList : public virtual IJdAreaIdList {
public:
    TJdAreaId &GetCountry() override { return FCountry; }
    TJdAreaId &GetProvince() override { return FProv; }
    TJdAreaId &GetCity() override { return FCity; }
    TJdAreaId &GetCounty() override { return FCounty; }
    TJdAreaId &GetTownship() override { return FTownship; }

private:
    TJdAreaId FCountry, FProv, FCity, FCounty, FTownship;
};

class IJdShipAddress : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdShipAddress, "{2E9B4C71-6A8D-4F35-B1E0-93D7A5C2F846}")

    virtual int GetId() const = 0;
    virtual QString GetContactName() const = 0;
    virtual QString GetPhone() const = 0;
    virtual QString GetPostCode() const = 0;
    virtual QString GetAddress() const = 0;
    virtual IJdAreaIdListPtr GetAreaId() const = 0;
    virtual bool GetIsDefault() const = 0;
    virtual TDateTime GetCreateTime() const = 0;
    virtual TDateTime GetModifiedTime() const = 0;
    // The address matched against the area tree on first use; empty parts when nothing matched.
    virtual const TSplitAddress &GetAddressEx() = 0;
};
using IJdShipAddressPtr = std::shared_ptr<IJdShipAddress>;

class TJdShipAddress : public virtual IJdShipAddress {
public:
    // From one entry of JD's ship-address list (member names in camel case).
    explicit TJdShipAddress(const TJson &entry);

    int GetId() const override { return FId; }
    QString GetContactName() const override { return FContactName; }
    QString GetPhone() const override { return FPhone; }
    QString GetPostCode() const override { return FPostCode; }
    QString GetAddress() const override { return FAddress; }
    IJdAreaIdListPtr GetAreaId() const override { return FAreaIdList; }
    bool GetIsDefault() const override { return FIsDefault; }
    TDateTime GetCreateTime() const override { return FCreateTime; }
    TDateTime GetModifiedTime() const override { return FModifiedTime; }
    const TSplitAddress &GetAddressEx() override;

private:
    int FId = 0;
    QString FContactName;
    QString FPhone;
    QString FPostCode;
    QString FAddress;
    IJdAreaIdListPtr FAreaIdList;
    std::unique_ptr<TSplitAddress> FAddressEx;
    std::once_flag FAddressExOnce;
    bool FIsDefault = false;
    TDateTime FCreateTime;
    TDateTime FModifiedTime;
};

class IJdShipAddressList : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdShipAddressList, "{9F1D3A64-E2B7-4C58-8D06-5A4E7B3C9F12}")

    // nullptr for an empty list.
    virtual IJdShipAddressPtr GetDefault() = 0;
    // nullptr outside the list.
    virtual IJdShipAddressPtr GetItems(int index) = 0;
    virtual int GetCount() = 0;
    virtual IShopItemPtr GetShop() const = 0;
    // The JD area ids of an address (detail: the township followed by the street); never nullptr, the
    // levels not found with id -1.
    virtual IJdAreaIdListPtr FindAreaIds(const QString &province, const QString &city, const QString &county,
                                         const QString &detail) = 0;
    // Reads the shop's ship addresses from JD, replacing the list.
    virtual void Load() = 0;
};
using IJdShipAddressListPtr = std::shared_ptr<IJdShipAddressList>;

class TJdShipAddressList : public virtual IJdShipAddressList {
public:
    explicit TJdShipAddressList(const IShopItemPtr &shop) : FShop(shop) {}

    IJdShipAddressPtr GetDefault() override;
    IJdShipAddressPtr GetItems(int index) override;
    int GetCount() override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }
    IJdAreaIdListPtr FindAreaIds(const QString &province, const QString &city, const QString &county,
                                 const QString &detail) override;
    void Load() override;

private:
    // The children of a node of JD's tree, fetched with method (the root's without a parent id).
    void FetchChildren(TJson &node, const QString &method);

    std::weak_ptr<IShopItem> FShop;
    std::mutex FLock;
    int FDefaultIndex = 0;
    std::vector<IJdShipAddressPtr> FItems;
    bool FLoaded = false;
};

// The child of a node of JD's area tree whose name's short form equals the wanted one's; nullptr when
// none. A node's children are its "items" when it has them, else its own members.
TJson *FindJdArea(TJson &node, const QString &name);
// The township child of a county node for a detail text (the township, or the township and the street).
TJson *FindJdTownship(TJson &node, const QString &detail);

class IJdPreSort : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IJdPreSort, "{5B2E8D17-3C9A-4F61-A7E4-1D6B0C8F2A93}")

    virtual IShopIdentPtr GetSite() const = 0;
    virtual QString GetRoad() const = 0;
    virtual QString GetSlideNo() const = 0;
    virtual IShopIdentPtr GetSourceSortCenter() const = 0;
    virtual QString GetSourceCrossCode() const = 0;
    virtual QString GetSourceTabletrolleyCode() const = 0;
    virtual IShopIdentPtr GetTargetSortCenter() const = 0;
    virtual QString GetTargetTabletrolleyCode() const = 0;
    virtual IShopIdentPtr GetAging() const = 0;
    virtual int GetSiteType() const = 0;
    virtual bool GetHideName() const = 0;
    virtual bool GetHideContactNumbers() const = 0;
    virtual QString GetProductName() const = 0;
    virtual IShopIdentPtr GetProductType() const = 0;
    virtual IShopIdentPtr GetOperationMode() const = 0;
    virtual QString GetOperationModeName() const = 0;
};

// A plain value the JD courier fills once and others only read.
class TJdPreSort : public virtual IJdPreSort {
public:
    IShopIdentPtr GetSite() const override { return FSite; }
    QString GetRoad() const override { return FRoad; }
    QString GetSlideNo() const override { return FSlideNo; }
    IShopIdentPtr GetSourceSortCenter() const override { return FSourceSortCenter; }
    QString GetSourceCrossCode() const override { return FSourceCrossCode; }
    QString GetSourceTabletrolleyCode() const override { return FSourceTabletrolleyCode; }
    IShopIdentPtr GetTargetSortCenter() const override { return FTargetSortCenter; }
    QString GetTargetTabletrolleyCode() const override { return FTargetTabletrolleyCode; }
    IShopIdentPtr GetAging() const override { return FAging; }
    int GetSiteType() const override { return FSiteType; }
    bool GetHideName() const override { return FFlags & 2; }
    bool GetHideContactNumbers() const override { return FFlags & 1; }
    QString GetProductName() const override { return FProductType ? FProductType->GetDisplayName() : QString(); }
    IShopIdentPtr GetProductType() const override { return FProductType; }
    IShopIdentPtr GetOperationMode() const override { return FOperationMode; }
    QString GetOperationModeName() const override { return FOperationMode ? FOperationMode->GetDisplayName() : QString(); }
    void SetHideContactNumbers(bool on) { FFlags = on ? FFlags | 1 : FFlags & ~1; }
    void SetHideName(bool on) { FFlags = on ? FFlags | 2 : FFlags & ~2; }

    IShopIdentPtr FSite, FSourceSortCenter, FTargetSortCenter, FAging, FProductType, FOperationMode;
    QString FRoad, FSlideNo, FSourceCrossCode, FSourceTabletrolleyCode, FTargetTabletrolleyCode;
    int FSiteType = 0;
    int FFlags = 0;
};

IJdShipAddressListPtr NewJdShipAddressList(const IShopItemPtr &shop);
