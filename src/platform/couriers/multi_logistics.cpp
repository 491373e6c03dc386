/*
 * Pairs each parcel's waybill number with a courier. Add reaches the courier list through the
 * order's shop, so the order must still exist then; reading stored parcels does not need it.
 */
#include "platform/couriers/multi_logistics.h"

#include "platform/couriers/logistics_service.h"
#include "platform/orders/order_item.h"
#include "platform/model/shop_exception.h"

TBaseMultiLogistics::TBaseMultiLogistics(const IOrderItemPtr &order) : FOrder(order)
{
}

IShopItemPtr TBaseMultiLogistics::GetShop() const
{
    // Once the order is gone the shop is null.
    const IOrderItemPtr order = FOrder.lock();
    return order ? order->GetShop() : nullptr;
}

TLogisticsItem TBaseMultiLogistics::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TBaseMultiLogistics::SetItems(int index, const TLogisticsItem &value)
{
    CheckListIndex(index, GetCount());
    FItems[index] = value;
}

int TBaseMultiLogistics::Add(qint32 companyId, const QString &waybillNo)
{
    const ILogisticsServicePtr couriers = PlatformLogisticsService(GetShop());
    const ILogisticsCompanyPtr company = couriers ? couriers->ById(qint64(companyId)) : nullptr;
    // A missing courier list and an unknown id both end here, before anything is stored.
    if (!company)
        RaiseShopError(UnsupportedCompanyCode,
                       QStringLiteral("快递公司ID %1 暂未受支持，请联系客服人员处理。").arg(companyId));
    FItems.push_back(TLogisticsItem::Create(company, waybillNo));
    return GetCount() - 1;
}
