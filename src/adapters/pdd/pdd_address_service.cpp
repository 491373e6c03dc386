/*
 * Finds an area by name in the process-wide area tree and answers the marketplace id kept on it.
 * The four getters differ only in the search they pass to Lookup, which calls LoadAreaIds when the
 * area has no id yet and then reads the area again. The ids sit on the shared tree, while the time
 * of the last load belongs to each service.
 */
#include "adapters/pdd/pdd_address_service.h"

#include "platform/areas/area_item.h"
#include "platform/model/simple_interface.h"
#include "runtime/clock.h"

namespace {

// The area tree is the process's one: its id extensions are read and written under one lock.
std::mutex AreaIdLock;

qint64 AreaIdOf(const IAreaItemPtr &area)
{
    if (!area || !area->HasExts())
        return 0;
    const auto holder = std::dynamic_pointer_cast<ISimpleInterface>(area->GetExts()->ById(TPinDuoDuoAddressService::AreaIdKey));
    return holder ? holder->GetValue().toLongLong() : 0;
}

} // namespace

TPinDuoDuoAddressService::TPinDuoDuoAddressService(const IShopItemPtr &shop) : FShop(shop) {}

int TPinDuoDuoAddressService::LoadAreaIds()
{
    const IShopItemPtr shop = FShop.lock();
    if (!shop)
        return 0;
    const TJson reply = shop->Rest(QStringLiteral("PddLogisticsAddressGet"), THttpPairs{});
    const TJson &list = reply[QStringLiteral("logisticsAddressList")];
    const TAreaItemPtr root = TAreaItem::Root();
    int attached = 0;
    std::lock_guard lock(AreaIdLock);
    FLastLoad = TClock::Current().Ticks() / 1000;
    ++FLoads;
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &entry = list[i];
        const IAreaItemPtr area = root ? root->ByCode(entry.ValueByName(QStringLiteral("nationalCode"))) : nullptr;
        if (!area)
            continue;
        const qint64 id = entry.IntByName(QStringLiteral("id"));
        const IExtensionListPtr exts = area->GetExts();
        // The previous id goes first, so a reload replaces it instead of adding a second one.
        exts->Clear(TInterfaceId{AreaIdKey, nullptr});
        exts->Add(std::make_shared<TSimpleInterface>(AreaIdKey, QVariant(id)));
        ++attached;
    }
    return attached;
}

template <class TFind>
qint32 TPinDuoDuoAddressService::Lookup(TFind find)
{
    const TAreaItemPtr root = TAreaItem::Root();
    if (!root)
        return 0;
    IAreaItemPtr area;
    {
        std::lock_guard lock(AreaIdLock);
        area = find(*root);
        if (!area)
            return 0;
        if (const qint64 id = AreaIdOf(area))
            return qint32(id);
        const qint64 now = TClock::Current().Ticks() / 1000;
        // The test for -1 matters while the clock is low: at 300 seconds, 300 - (-1) is under 600
        // and would suppress the first load. After a load at 1000, lookups answer 0 until 1599 and
        // load again from 1600.
        if (FLastLoad >= 0 && now - FLastLoad < ReloadSeconds)
            return 0;
    }
    // Called outside the block above because LoadAreaIds takes the same lock, which is not
    // recursive.
    LoadAreaIds();
    std::lock_guard lock(AreaIdLock);
    return qint32(AreaIdOf(area));
}

qint32 TPinDuoDuoAddressService::GetProvinceId(const QString &province)
{
    return Lookup([&](const TAreaItem &root) { return root.ByProvince(province); });
}

qint32 TPinDuoDuoAddressService::GetCityId(const QString &province, const QString &city)
{
    return Lookup([&](const TAreaItem &root) { return root.ByCity(province, city, false); });
}

qint32 TPinDuoDuoAddressService::GetCountyId(const QString &province, const QString &city, const QString &county)
{
    return Lookup([&](const TAreaItem &root) { return root.ByCounty(province, city, county, false); });
}

qint32 TPinDuoDuoAddressService::GetTownshipId(const QString &province, const QString &city, const QString &county,
                                               const QString &township)
{
    return Lookup([&](const TAreaItem &root) { return root.ByTownship(province, city, county, township, false); });
}
