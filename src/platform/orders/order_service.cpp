/*
 * Supplies the defaults that adapters inherit, with empty results for calls they don't override.
 * The shop is held weakly, so a method locks it first and must cope with null. The short
 * ListOrderNumbers only gathers order types, then hands over to the adapter's overload that takes
 * them.
 */
#include "platform/orders/order_service.h"

#include "platform/shops/shop_platform_service.h"

TBaseOrderService::TBaseOrderService(const IShopItemPtr &shop) : FShop(shop)
{
}

QString TBaseOrderService::GetCommonParams(const QString &extra) const
{
    const IShopItemPtr shop = Shop();
    QString text = shop ? shop->GetPlatformCommonParams() : QString();
    if (!extra.isEmpty())
        text += u'&' + extra;
    return text;
}

IOrderItemsPtr TBaseOrderService::ListOrderNumbers(TOrderStatus status, int page, int pageSize,
                                                   TRefundStatus refundStatus)
{
    std::vector<IOrderTypePtr> types;
    const IShopItemPtr shop = Shop();
    const auto own = Supports<IOrderTypes>(shop);
    // A shop's own types win and all go in, but an own list with no entries falls through to the
    // platform. Entries that aren't an IOrderType are skipped.
    if (own && own->GetCount() > 0) {
        for (int i = 0; i < own->GetCount(); ++i)
            if (auto type = std::dynamic_pointer_cast<IOrderType>(own->GetItems(i)))
                types.push_back(type);
    } else if (const IShopPlatformServicePtr platform = PlatformOfShop(shop)) {
        // Without types of its own a shop lists with its marketplace's main type only.
        const IOrderTypesPtr platformTypes = platform->GetOrderTypes();
        if (platformTypes && platformTypes->GetCount() > 0)
            if (auto type = std::dynamic_pointer_cast<IOrderType>(platformTypes->GetItems(0)))
                types.push_back(type);
    }
    // The vector can still be empty here, so the adapter's overload must handle having no types.
    return ListOrderNumbers(status, page, pageSize, types, refundStatus);
}

IOrderSummaryItemsPtr TBaseOrderService::ListOrders(TOrderStatus, TDateTime &, const TDateTime &, int &, int &,
                                                    qint32, TTagList *)
{
    // Null rather than an empty list, so callers must test the result before reading it.
    return nullptr;
}

IOrderItemsPtr TBaseOrderService::FetchOrdersByIds(const QString &, TTagList *)
{
    return nullptr;
}

std::vector<TSimpleOrderStatus> TBaseOrderService::GetOrderStatuses(const QString &orderIds, const QStringList &)
{
    return GetOrderStatuses(orderIds);
}

quint32 TBaseOrderService::GetMaxFetchInterval(const TDateTime &) const
{
    // Start is ignored, so one limit holds for every window; it is atomic because
    // SetMaxFetchInterval may run on another thread.
    return FMaxFetchInterval.load();
}

int TBaseOrderService::RateOrders(const std::vector<TOrderRate> &)
{
    return 0;
}
