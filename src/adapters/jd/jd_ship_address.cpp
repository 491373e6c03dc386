/*
 * Reads a seller's ship-from addresses from JD and finds the JD area ids of a given address.
 * FindAreaIds first compares the loaded list, loading it when needed, and returns a matching
 * entry's own ids. Otherwise it walks the platform's area tree from province to township, fetching
 * a node's children when a name is missing and keeping them. FLock guards the list and the
 * platform's area cache lock guards the tree; the two are not held together.
 */
#include "adapters/jd/jd_ship_address.h"

#include "adapters/jd/jd_platform_service.h"
#include "platform/areas/area_item.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/json.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// JD's times of a ship address: milliseconds since 1970 in UTC, read as the local time they were.
TDateTime ShipAddressTime(qint64 ms)
{
    if (ms <= 0)
        return TDateTime();
    // The integer division drops the milliseconds: 1700000000123 becomes 1700000000000 before the
    // conversion.
    return TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch((ms / 1000) * 1000, QTimeZone::utc()).toLocalTime());
}

// The camel-case name is tried before the given one, so "zip_code" finds "zipCode" first. The
// result refers into the entry or to a shared null value, so it must not outlive the entry.
const TJson &ShipMember(const TJson &entry, const char *snake)
{
    const QString name = QString::fromLatin1(snake);
    const TJson *found = entry.Find(SnakeToCamelCase(name));
    if (!found)
        found = entry.Find(name);
    static const TJson null;
    return found ? *found : null;
}

QString ShortArea(const QString &name)
{
    return TAreaItem::TrimArea(name, false);
}

} // namespace

TJdShipAddress::TJdShipAddress(const TJson &entry) : FAreaIdList(std::make_shared<TJdAreaIdList>())
{
    FId = int(ShipMember(entry, "id").AsInt64());
    FContactName = ShipMember(entry, "contact").AsString();
    FPhone = ShipMember(entry, "phone").AsString();
    FPostCode = ShipMember(entry, "zip_code").AsString();
    FAddress = ShipMember(entry, "full_address").AsString();
    FIsDefault = ShipMember(entry, "default_address_flag").AsBool();
    FCreateTime = ShipAddressTime(ShipMember(entry, "create_time").AsInt64());
    FModifiedTime = ShipAddressTime(ShipMember(entry, "modify_time").AsInt64());
    // The ids come as one text ordered from province to township. "1, 72, 2799" sets the first
    // three levels and leaves the township at -1; a fifth part would be ignored.
    const QStringList ids = ShipMember(entry, "full_area_id").AsString().split(u',');
    TJdAreaId *levels[] = {&FAreaIdList->GetProvince(), &FAreaIdList->GetCity(), &FAreaIdList->GetCounty(), &FAreaIdList->GetTownship()};
    for (int i = 0; i < 4 && i < ids.size(); ++i)
        levels[i]->Id = ids[i].trimmed().toInt();
    // FAddress must be set by now, since this call runs the area lookup on it and the result is
    // kept for good. Only the province gets a name here.
    FAreaIdList->GetProvince().Name = GetAddressEx().Province();
}

const TSplitAddress &TJdShipAddress::GetAddressEx()
{
    std::call_once(FAddressExOnce, [this] {
        FAddressEx = std::make_unique<TSplitAddress>();
        const TAreaLookupResults found = TAreaItem::FindByAddr(FAddress);
        if (!found.empty()) {
            const TAreaLookupResult &best = found.front();
            FAddressEx->From(best.GetProvince(), best.GetCity(), best.GetCounty(), best.GetTownship(), best.GetVillage(),
                             best.DetailAddr);
        }
    });
    return *FAddressEx;
}

void TJdShipAddressList::Load()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    // The request and the parsing run without FLock, so readers keep using the old list meanwhile;
    // an exception here leaves it untouched.
    const TJson reply = shop->Rest(QStringLiteral("JingdongVenderShipaddressQuery"), THttpPairs{});
    std::vector<IJdShipAddressPtr> items;
    // With no address flagged, the first one is the default; with several, the last flagged one
    // wins.
    int defaultIndex = 0;
    if (const TJson *list = reply.ItemByPath(QStringLiteral("returnAddressResult.shipAddressS")))
        for (int i = 0; i < list->Count(); ++i) {
            auto address = std::make_shared<TJdShipAddress>((*list)[i]);
            if (address->GetIsDefault())
                defaultIndex = int(items.size());
            items.push_back(std::move(address));
        }
    // Items, index and flag change under one lock, so no reader pairs the new list with the old
    // index. A reply without the list also counts as loaded, with no items.
    std::lock_guard lock(FLock);
    FItems = std::move(items);
    FDefaultIndex = defaultIndex;
    FLoaded = true;
}

IJdShipAddressPtr TJdShipAddressList::GetDefault()
{
    std::lock_guard lock(FLock);
    return FDefaultIndex >= 0 && FDefaultIndex < int(FItems.size()) ? FItems[size_t(FDefaultIndex)] : nullptr;
}

IJdShipAddressPtr TJdShipAddressList::GetItems(int index)
{
    std::lock_guard lock(FLock);
    return index >= 0 && index < int(FItems.size()) ? FItems[size_t(index)] : nullptr;
}

int TJdShipAddressList::GetCount()
{
    std::lock_guard lock(FLock);
    return int(FItems.size());
}

TJson *FindJdArea(TJson &node, const QString &name)
{
    TJson *items = node.Find(QStringLiteral("items"));
    TJson &children = items ? *items : node;
    const QString wanted = ShortArea(name);
    for (int i = 0; i < children.Count(); ++i) {
        TJson &child = children.ItemAt(i);
        // Members that are not objects, such as a node's own areaId, are skipped: without "items"
        // they are in the same loop as the children.
        if (child.IsObject() && ShortArea(children.NameAt(i)) == wanted)
            return &child;
    }
    return nullptr;
}

// The township of a detail text: the child named by the text, else the child the text begins with (the
// callers give the township followed by the street).
TJson *FindJdTownship(TJson &node, const QString &detail)
{
    if (TJson *exact = FindJdArea(node, detail))
        return exact;
    TJson *items = node.Find(QStringLiteral("items"));
    TJson &children = items ? *items : node;
    for (int i = 0; i < children.Count(); ++i) {
        const QString name = children.NameAt(i);
        // Every text starts with an empty one, so a nameless child would match any detail. The
        // full name is compared here, not the short form.
        if (children.ItemAt(i).IsObject() && !name.isEmpty() && detail.startsWith(name))
            return &children.ItemAt(i);
    }
    return nullptr;
}

void TJdShipAddressList::FetchChildren(TJson &node, const QString &method)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    const qint64 id = node.IntByName(QStringLiteral("areaId"), 0);
    THttpPairs params;
    if (id >= 1)
        params.push_back(HttpPair(QStringLiteral("parentId"), id, true));
    const TJson reply = shop->Rest(method, params);
    if (reply.IsEmpty() || !reply[0].IsObject())
        return;
    const TJson *data = reply[0].Find(QStringLiteral("data"));
    if (!data)
        return;
    TJson &items = node.ForcePath(QStringLiteral("items"));
    if (!items.IsObject())
        items = TJson::Object();
    for (int i = 0; i < data->Count(); ++i) {
        const QString name = (*data)[i].ValueByName(QStringLiteral("areaName"));
        // A name that is there already keeps its entry: fetching a node again adds nothing twice.
        if (!name.isEmpty() && !items.Contains(name))
            items.Add(name, (*data)[i]);
    }
}

IJdAreaIdListPtr TJdShipAddressList::FindAreaIds(const QString &province, const QString &city, const QString &county,
                                                 const QString &detail)
{
    // Read on first need and kept: a seller without addresses on JD is not asked again on every call.
    bool loaded = false;
    {
        // The flag is copied and the lock released first, because Load takes the same mutex, which
        // is not recursive.
        std::lock_guard lock(FLock);
        loaded = FLoaded;
    }
    if (!loaded)
        Load();
    for (int i = 0; i < GetCount(); ++i) {
        const IJdShipAddressPtr address = GetItems(i);
        const TSplitAddress &split = address->GetAddressEx();
        if (split.Province() != province || split.City() != city || split.County() != county)
            continue;
        // An empty detail accepts the first address of the county. Otherwise its township must
        // begin the detail, so an address split without a township does not match.
        if (detail.isEmpty() || (!split.Township().isEmpty() && detail.startsWith(split.Township())))
            return address->GetAreaId();
    }
    auto ids = std::make_shared<TJdAreaIdList>();
    const auto platform = TJDPlatformService::Instance();
    if (!platform)
        return ids;
    // The tree is the process's, shared by every JD shop: one lookup or fetch at a time.
    std::lock_guard lock(platform->AreaCacheLock());
    TJson &root = platform->AreaCache();
    // A name missing from the cached children costs one fetch and a second search. What was
    // fetched stays in the tree, so the next lookup finds it without a request.
    auto look = [this](TJson &node, const QString &name, const QString &method) -> TJson * {
        if (TJson *found = FindJdArea(node, name))
            return found;
        FetchChildren(node, method);
        return FindJdArea(node, name);
    };
    // A node without an areaId gives -1, the value of a level not found, and one without an
    // areaName keeps the caller's text.
    auto store = [](TJdAreaId &level, const TJson &node, const QString &given) {
        level.Id = int(node.IntByName(QStringLiteral("areaId"), -1));
        level.Name = node.ValueByName(QStringLiteral("areaName"), given);
    };
    TJson *prov = look(root, province, QStringLiteral("JingdongAreasProvinceGet"));
    // From here on each early return hands back the levels found so far, the rest at -1.
    if (!prov)
        return ids;
    store(ids->GetProvince(), *prov, province);
    if (city.isEmpty())
        return ids;
    TJson *countyNode = nullptr;
    if (TJson *cityNode = FindJdArea(*prov, city)) {
        store(ids->GetCity(), *cityNode, city);
        if (county.isEmpty())
            return ids;
        countyNode = look(*cityNode, county, QStringLiteral("JingdongAreasCountyGet"));
    } else if (TJson *direct = county.isEmpty() ? nullptr : FindJdArea(*prov, county)) {
        // The county sits directly under the province, so the city level keeps -1.
        countyNode = direct;
    } else {
        // Neither name is cached under the province: fetch its children once and repeat both
        // checks, the city again before the county.
        FetchChildren(*prov, QStringLiteral("JingdongAreasCityGet"));
        if (TJson *fetched = FindJdArea(*prov, city)) {
            store(ids->GetCity(), *fetched, city);
            if (county.isEmpty())
                return ids;
            countyNode = look(*fetched, county, QStringLiteral("JingdongAreasCountyGet"));
        } else if (TJson *fetchedCounty = county.isEmpty() ? nullptr : FindJdArea(*prov, county)) {
            countyNode = fetchedCounty;
        }
    }
    if (!countyNode)
        return ids;
    store(ids->GetCounty(), *countyNode, county);
    if (detail.isEmpty())
        return ids;
    TJson *town = FindJdTownship(*countyNode, detail);
    if (!town) {
        FetchChildren(*countyNode, QStringLiteral("JingdongAreasTownGet"));
        town = FindJdTownship(*countyNode, detail);
    }
    if (town)
        store(ids->GetTownship(), *town, detail);
    return ids;
}

IJdShipAddressListPtr NewJdShipAddressList(const IShopItemPtr &shop)
{
    // The list holds the shop weakly: the shop keeps the list among its extensions, and a strong
    // reference back would keep both alive forever.
    return std::make_shared<TJdShipAddressList>(shop);
}
