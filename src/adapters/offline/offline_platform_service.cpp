// offline_platform_service.cpp — the offline platform's classes and its registration.
#include "adapters/offline/offline_platform_service.h"

#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"

#include <mutex>

// GCC 12 reads the enable_shared_from_this base of these classes (virtual bases) as out of bounds when it
// inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// Guards the two pointers below, which are set together and cleared together. It is held only
// while they are read or replaced, never while the platform registry is called.
std::mutex OfflineLock;
std::shared_ptr<TOfflineShopPlatformService> OfflineInstance;
std::shared_ptr<TRegisteredExtAttrs> OfflineAttrs;

} // namespace

// --- goods -------------------------------------------------------------------------------------------------

IGoodsItemPtr TOfflineGoodsList::CreateGoodsItem()
{
    return std::make_shared<TOfflineGoodsItem>(GetShop(), QString());
}

// Hands the base two factories, so the items and lists it creates are the offline classes. The
// lambdas capture nothing and take the shop as an argument, so storing them does not keep a shop
// alive.
TOfflineGoodsService::TOfflineGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TOfflineGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TOfflineGoodsList>(owner); });
}

IGoodsListPtr TOfflineGoodsService::ListGoods(const QString &, int, TGoodsStates, bool, int &)
{
    return nullptr;
}

// --- orders ------------------------------------------------------------------------------------------------

TOfflineOrderItem::TOfflineOrderItem(const IShopItemPtr &shop, const QString &serialNo) : TBaseOrderItem(shop, serialNo)
{
    SetSource(TOrderSource::osOther);
}

IGoodsListPtr TOfflineOrderItem::GetGoodsList()
{
    // Made on the first request and kept, so later calls return the same list and goods added to
    // it stay with the order.
    if (!FOfflineGoods)
        FOfflineGoods = std::make_shared<TOfflineGoodsList>(GetShop());
    return FOfflineGoods;
}

void TOfflineOrderItem::SetSellerRemarkAndFlag(const QString &, TOrderFlag)
{
    RaiseShopError(-98, QStringLiteral("线下订单没有网店后台，不能上传卖家备注和旗帜"));
}

IOrderItemPtr TOfflineOrderItems::CreateOrder()
{
    return std::make_shared<TOfflineOrderItem>(GetShop());
}

IOrderItemsPtr TOfflineOrderService::ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &,
                                                      TRefundStatus)
{
    return CreateOrderList();
}

// Answers no list at all, unlike the overload without a mode, which returns a new list with
// nothing added; callers of this one must test for null. The total is written first, so a count
// from an earlier call cannot survive.
IOrderItemsPtr TOfflineOrderService::FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int,
                                                 TRefundStatus, int &total)
{
    total = 0;
    return nullptr;
}

IOrderItemsPtr TOfflineOrderService::FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus)
{
    return CreateOrderList();
}

// Splits at commas, skips empty parts and trims the rest: "A1,, B2" gives A1 and B2, in that
// order. No order is looked up, so a number that does not exist gets the same answer.
std::vector<TSimpleOrderStatus> TOfflineOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts))
        statuses.push_back({id.trimmed(), osAfterSent, TRefundStatus::rsNone});
    return statuses;
}

IOrderItemPtr TOfflineOrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<TOfflineOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TOfflineOrderService::CreateOrderList()
{
    return std::make_shared<TOfflineOrderItems>(Shop());
}

IRegisteredExtAttrsPtr TOfflineOrderService::GetExtAttrs()
{
    return TOfflineShopPlatformService::OrderAttrs();
}

// --- shops -------------------------------------------------------------------------------------------------

IOrderServicePtr TOfflineShopItem::GetOrderService()
{
    // The shop hands itself on as a shared pointer, so a shared_ptr must already own it; otherwise
    // the lock yields null and the service gets no shop. The cast is dynamic because a static one
    // cannot go down from a virtual base.
    return std::make_shared<TOfflineOrderService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
}

IGoodsServicePtr TOfflineShopItem::GetGoodsService()
{
    return std::make_shared<TOfflineGoodsService>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()));
}

IShopItemPtr TOfflineShopService::CreateShop()
{
    return std::make_shared<TOfflineShopItem>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

// --- platform ----------------------------------------------------------------------------------------------

TOfflineShopPlatformService::TOfflineShopPlatformService() : TBaseShopPlatformService(Code, DisplayName) {}

std::shared_ptr<TOfflineShopPlatformService> TOfflineShopPlatformService::Instance()
{
    std::lock_guard lock(OfflineLock);
    return OfflineInstance;
}

IRegisteredExtAttrsPtr TOfflineShopPlatformService::OrderAttrs()
{
    std::lock_guard lock(OfflineLock);
    return OfflineAttrs;
}

IShopServicePtr TOfflineShopPlatformService::CreateShopService()
{
    return std::make_shared<TOfflineShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

void RegisterOfflinePlatform()
{
    // Filled only by the call that creates the platform; it carries the new instance out of the
    // locked block to the registration.
    std::shared_ptr<TOfflineShopPlatformService> platform;
    {
        std::lock_guard lock(OfflineLock);
        // Leaves the whole function, so a repeated call neither replaces the attributes nor
        // registers again.
        if (OfflineInstance)
            return;
        OfflineAttrs = std::make_shared<TRegisteredExtAttrs>();
        OfflineAttrs->Add(TOfflineShopPlatformService::AttrReceiverChanged, -1, QStringLiteral("top_trade"), QString(),
                          QStringLiteral("收件变更"));
        OfflineInstance = platform = std::make_shared<TOfflineShopPlatformService>();
    }
    // Runs after the lock is released: OfflineLock is not recursive, so a call back into
    // Instance() or OrderAttrs() from here would otherwise block forever.
    ShopPlatformServices().Register(platform);
}

// Drops only the references held here; whoever still holds the platform or its attributes keeps
// them alive.
void UnregisterOfflinePlatform()
{
    std::lock_guard lock(OfflineLock);
    OfflineInstance.reset();
    OfflineAttrs.reset();
}
