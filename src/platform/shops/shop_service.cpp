/*
 * Keeps a platform's shops as an immutable list that is replaced as a whole at each change.
 * Readers copy the current pointer and walk that list without a lock, while writers take
 * FWriteLock, change a private copy and publish it. Additions and removals are signalled outside
 * both locks, so a handler can call back into the list. Signals name a shop by a number from one
 * table of weak references, which ShopOfSignal resolves.
 */
#include "platform/shops/shop_service.h"

#include "platform/session/global_api.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_platform_service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// The result refers into items, so a caller passing a temporary snapshot must copy the pointer
// within the same expression, as Delete and GetItems do.
const IShopItemPtr &ShopAt(const std::vector<IShopItemPtr> &items, int index)
{
    if (index < 0 || index >= int(items.size()))
        throw std::out_of_range("shop index out of range");
    return items[index];
}

} // namespace

namespace {

// Signal parameters are JSON; the shop itself travels as a number that finds it here. The references are
// weak, so a signal never keeps a removed shop alive.
std::mutex SignalShopsLock;
std::map<qint64, std::weak_ptr<IShopItem>> SignalShops;
// Counted up before use, so the first number is 1 and none is reused; a stale number cannot find a
// different shop.
qint64 LastSignalRef = 0;

qint64 HoldForSignal(const IShopItemPtr &shop)
{
    std::lock_guard lock(SignalShopsLock);
    // Without this the table would keep an entry for each shop ever signalled. A shop still listed
    // keeps its number, so its added and removed signals carry the same ref.
    std::erase_if(SignalShops, [](const auto &entry) { return entry.second.expired(); });
    for (const auto &[ref, held] : SignalShops)
        if (held.lock() == shop)
            return ref;
    SignalShops[++LastSignalRef] = shop;
    return LastSignalRef;
}

} // namespace

TJson ShopSignalParams(const IShopItemPtr &shop, const QString &platformCode)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("platform"), TJson(platformCode));
    params.Add(QStringLiteral("ref"), TJson(HoldForSignal(shop)));
    return params;
}

IShopItemPtr ShopOfSignal(const TJson &params)
{
    std::lock_guard lock(SignalShopsLock);
    const auto it = SignalShops.find(params.IntByName(QStringLiteral("ref")));
    return it == SignalShops.end() ? nullptr : it->second.lock();
}

TBaseShopService::TBaseShopService(const IShopPlatformServicePtr &platform)
    : FItems(std::make_shared<const std::vector<IShopItemPtr>>()), FPlatformService(platform)
{
}

// The caller must hold FWriteLock: two writers copying the same 3 shops would each publish 4, and
// one addition would be lost. If change throws, the published list stays as it was.
void TBaseShopService::Publish(const std::function<void(std::vector<IShopItemPtr> &)> &change)
{
    auto next = std::make_shared<std::vector<IShopItemPtr>>(*GetSnapshot());
    change(*next);
    TShopListSnapshot published = std::move(next);
    std::lock_guard lock(FItemsLock);
    // The old list is released outside the lock by whoever holds it last.
    FItems.swap(published);
}

TShopListSnapshot TBaseShopService::GetSnapshot() const
{
    std::lock_guard lock(FItemsLock);
    return FItems;
}

void TBaseShopService::Clear()
{
    std::lock_guard lock(FWriteLock);
    Publish([](std::vector<IShopItemPtr> &items) { items.clear(); });
}

TBaseShopService::~TBaseShopService() = default;

IShopItemPtr TBaseShopService::Add()
{
    IShopItemPtr shop = CreateShop();
    if (shop)
        Add(shop);
    return shop;
}

int TBaseShopService::Add(const IShopItemPtr &item)
{
    // An empty entry would break every lookup over the list.
    if (!item)
        return -1;
    int index = -1;
    {
        // The lock ends with this block, before the signal, because a handler calling Add or
        // Remove on this thread would otherwise lock it a second time.
        std::lock_guard lock(FWriteLock);
        Publish([&](std::vector<IShopItemPtr> &items) {
            items.push_back(item);
            index = int(items.size()) - 1;
        });
    }
    // Shops loaded during start-up are no news to anybody.
    if (CurrentLoginStage() == TLoginStage::Finished)
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.Added"), ShopSignalParams(item, PlatformCode()));
    return index;
}

void TBaseShopService::Delete(int index)
{
    // An invalid index throws here, before the shop is flagged or a signal raised. The local
    // pointer keeps the shop alive while handlers run.
    const IShopItemPtr shop = ShopAt(*GetSnapshot(), index);
    // Receivers that still hold the shop must see it as going away.
    shop->SetIsDeleting(true);
    TPlatformRuntime::Current().Signal(QStringLiteral("Shop.Removed"), ShopSignalParams(shop, PlatformCode()));
    std::lock_guard lock(FWriteLock);
    // If a handler has removed shop 0, the shop taken from index 2 now sits at 1 and is found by
    // the search; one already gone needs no erasing.
    Publish([&](std::vector<IShopItemPtr> &items) {
        // The entry itself, wherever a signal handler may have moved it.
        auto it = index < int(items.size()) && items[index] == shop ? items.begin() + index
                                                                     : std::find(items.begin(), items.end(), shop);
        if (it != items.end())
            items.erase(it);
    });
}

void TBaseShopService::Remove(const IShopItemPtr &shop)
{
    const TShopListSnapshot items = GetSnapshot();
    for (int i = 0; i < int(items->size()); ++i) {
        if ((*items)[i] == shop) {
            Delete(i);
            return;
        }
    }
}

IShopItemPtr TBaseShopService::GetItems(int index) const
{
    return ShopAt(*GetSnapshot(), index);
}

IShopItemPtr TBaseShopService::ByPlatformAccount(const QString &account) const
{
    // The most recently added shop of an account wins.
    const TShopListSnapshot items = GetSnapshot();
    for (auto it = items->rbegin(); it != items->rend(); ++it)
        if ((*it)->GetPlatformAccount() == account)
            return *it;
    return nullptr;
}

IShopItemPtr TBaseShopService::ByAccessToken(const QString &token) const
{
    // This copy keeps the list alive for the whole loop, even if a writer publishes another
    // meanwhile.
    const TShopListSnapshot items = GetSnapshot();
    for (const IShopItemPtr &shop : *items)
        if (shop->GetAccessToken() == token)
            return shop;
    return nullptr;
}

IShopItemPtr TBaseShopService::ByName(const QString &name) const
{
    const TShopListSnapshot items = GetSnapshot();
    for (const IShopItemPtr &shop : *items)
        if (shop->GetName() == name)
            return shop;
    return nullptr;
}

IShopItemPtr TBaseShopService::CreateShop()
{
    // Add without arguments then returns nullptr and leaves the list unchanged.
    return nullptr;
}

QString TBaseShopService::PlatformCode() const
{
    // The platform is held weakly; once it is gone, signals carry an empty code.
    const IShopPlatformServicePtr platform = GetPlatformService();
    return platform ? platform->GetCode() : QString();
}
