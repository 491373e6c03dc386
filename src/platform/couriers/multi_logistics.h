// multi_logistics.h — the waybill numbers of an order shipped in several parcels, each with its courier
// from the courier list of the order's marketplace.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/shops/shop_store_item.h"

#include <vector>

struct TLogisticsItem {
    ILogisticsCompanyPtr Company;
    QString WaybillNo;

    static TLogisticsItem Create(const ILogisticsCompanyPtr &company, const QString &waybillNo)
    {
        return TLogisticsItem{company, waybillNo};
    }
};

class IMultiLogistics : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IMultiLogistics, "{C3E5A7B9-1D2F-4A60-8B4C-6E8A0C2E4F13}")

    // std::out_of_range outside 0..Count-1.
    virtual TLogisticsItem GetItems(int index) const = 0;
    virtual void SetItems(int index, const TLogisticsItem &value) = 0;
    // The courier of that id in the marketplace's list with the waybill number; raises code -4 for an
    // id the list does not hold.
    virtual int Add(qint32 companyId, const QString &waybillNo) = 0;
    virtual int GetCount() const = 0;
};
using IMultiLogisticsPtr = std::shared_ptr<IMultiLogistics>;

class TBaseMultiLogistics : public virtual IShopChild, public virtual IMultiLogistics {
public:
    static constexpr int UnsupportedCompanyCode = -4;

    // The order is not kept alive by its parcels.
    explicit TBaseMultiLogistics(const IOrderItemPtr &order);

    // The order's shop.
    IShopItemPtr GetShop() const override;
    TLogisticsItem GetItems(int index) const override;
    void SetItems(int index, const TLogisticsItem &value) override;
    int Add(qint32 companyId, const QString &waybillNo) override;
    int GetCount() const override { return int(FItems.size()); }

private:
    std::vector<TLogisticsItem> FItems;
    std::weak_ptr<IOrderItem> FOrder;
};
