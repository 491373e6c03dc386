/*
 * Builds and maintains the tree a shop's courier subscription is held in: a list, its outlet
 * entries, their services and the inputs of those services. Each child refers to its parent
 * through a weak pointer, so GetOwner gives null once the parent is gone and whoever uses the tree
 * must hold the list. Entries are reached as generic children of the list and cast on access.
 */
#include "platform/waybill/waybill_subscribes.h"

#include "platform/couriers/logistics_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/json.h"

TBaseWaybillSubscribes::TBaseWaybillSubscribes(const IShopItemPtr &shop, const QString &companyCode,
                                               const QString &brandCode)
    : TBaseShopIdent(companyCode, QStringLiteral("电子面单订阅列表"), true), FShop(shop), FBrandCode(brandCode)
{
}

IWaybillSubscribeItemPtr TBaseWaybillSubscribes::GetSubscribeItems(int index) const
{
    // Gives nullptr when the child at index is not a subscription entry.
    return std::dynamic_pointer_cast<IWaybillSubscribeItem>(GetItems(index));
}

ILogisticsCompanyPtr TBaseWaybillSubscribes::GetCompany()
{
    // Only a found courier is kept; after a failed lookup FCompany stays null and the next call
    // searches again.
    if (!FCompany) {
        const IShopPlatformServicePtr platform = PlatformOfShop(GetShop());
        if (const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr)
            FCompany = couriers->Find(GetCompanyCode());
    }
    return FCompany;
}

TBaseWaybillSubscribeItem::TBaseWaybillSubscribeItem(const IWaybillSubscribesPtr &owner, const QString &ident,
                                                     const QString &displayName)
    : TBaseShopIdent(ident, displayName, false), FOwner(owner)
{
}

TBaseWaybillSubscribeItem::TBaseWaybillSubscribeItem(const IWaybillSubscribesPtr &owner, const TJson &json)
    : TBaseShopIdent(int(json.IntByName(SnakeToCamelCase(QStringLiteral("branch_code")))),
                     json.ValueByName(SnakeToCamelCase(QStringLiteral("branch_name"))), false),
      FOwner(owner)
{
}

QStringList TBaseWaybillSubscribeItem::GetAddresses() const
{
    QStringList lines;
    for (const TSplitAddress &address : FSplitAddress)
        lines.append(address.GetFullAddress());
    return lines;
}

void TBaseWaybillSubscribeItem::SetSplitAddress(const std::vector<TSplitAddress> &addresses)
{
    // The argument must not be this entry's own GetSplitAddress(), which returns a reference to
    // the list emptied here.
    FSplitAddress.clear();
    FSplitAddress.resize(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        FSplitAddress[i].Assign(addresses[i]);
        FSplitAddress[i].SetOwner(this);
    }
}

int TBaseWaybillSubscribeItem::IndexOfAddress(const QString &address) const
{
    // Compares the same text GetAddresses returns, so a line chosen there leads back to its
    // position; of identical lines the first wins.
    for (size_t i = 0; i < FSplitAddress.size(); ++i)
        if (FSplitAddress[i].GetFullAddress() == address)
            return int(i);
    return -1;
}

void TBaseWaybillSubscribeItem::MergeServices(const TWaybillLogisticsServices &services)
{
    if (FServices.empty()) {
        FServices = services;
        return;
    }
    // With own services A, B and given B, C the result is B, C, A: the given B replaces the own
    // one, settings included.
    TWaybillLogisticsServices merged = services;
    for (const IWaybillLogisticsServicePtr &own : FServices) {
        bool given = false;
        for (const IWaybillLogisticsServicePtr &service : services)
            if (service->GetIdent() == own->GetIdent()) {
                given = true;
                break;
            }
        if (!given)
            merged.push_back(own);
    }
    FServices = std::move(merged);
}

TBaseWaybillLogisticsService::TBaseWaybillLogisticsService(const IWaybillSubscribeItemPtr &owner)
    : TBaseShopIdent(QString(), QString(), false), FOwner(owner)
{
}

TBaseWaybillLogisticsServiceAttr::TBaseWaybillLogisticsServiceAttr(const IWaybillLogisticsServicePtr &owner)
    : TBaseShopIdent(QString(), QString(), false), FOwner(owner)
{
}

void TBaseWaybillLogisticsServiceAttr::SetValueType(TLogisticsAttrValueType value)
{
    // Returning early keeps the values already filled in for latEnum. A real change of type
    // invalidates pointers obtained earlier from GetValues.
    if (value == FValueType)
        return;
    FValueType = value;
    if (value == TLogisticsAttrValueType::latEnum)
        FValues = std::make_unique<QStringList>();
    else
        FValues.reset();
}
