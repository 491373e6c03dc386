// jd_logistics_service.h — JD's courier list and the courier classes it makes: JD Express for the internal
// code "JD", the partner couriers for every other one; each confirms the shipment of a JD order (or, for a
// re-shipment, replaces its waybill numbers at JD).
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_item.h"

class IWaybillSubscribes;
using IWaybillSubscribesPtr = std::shared_ptr<IWaybillSubscribes>;

class IJdCompanyWithSubscribes : public virtual ILogisticsCompany {
public:
    VELMORA_INTERFACE_ID(IJdCompanyWithSubscribes, "{7A4E1C93-2B6D-4F08-9E35-C1D8A0F7B264}")

    // Confirms the shipment of the order (its waybill number set) through the order's JD shop, else shop.
    virtual bool Send(const IOrderItemPtr &order, const IShopItemPtr &shop) = 0;
    virtual bool Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order) = 0;
    // nullptr when the courier has none for the shop.
    virtual IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &shop, const QString &brandCode) = 0;
};
using IJdCompanyWithSubscribesPtr = std::shared_ptr<IJdCompanyWithSubscribes>;

class TJdBaseLogisticsCompany : public TBaseLogisticsCompany, public virtual IJdCompanyWithSubscribes {
public:
    using TBaseLogisticsCompany::TBaseLogisticsCompany;

    bool Send(const IOrderItemPtr &order, const IShopItemPtr &shop) override;
    // The base cancels nothing.
    bool Cancel(const IShopItemPtr &, const IOrderItemPtr &) override { return false; }
    IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &, const QString &) override { return nullptr; }
};

// JD Express.
class TJdLogisticsCompany : public TJdBaseLogisticsCompany {
public:
    using TJdBaseLogisticsCompany::TJdBaseLogisticsCompany;
};

// A partner courier whose waybills a JD seller takes through JD's waybill platform.
class TJdAlphaLogisticsCompany : public TJdBaseLogisticsCompany {
public:
    using TJdBaseLogisticsCompany::TJdBaseLogisticsCompany;
};

class TJdLogisticsService : public TBaseLogisticsService {
public:
    // The 41 couriers of JD's table, in its order.
    TJdLogisticsService();

protected:
    ILogisticsCompanyPtr CreateCompany(const QString &code, const QString &internalCode, const QString &fullName,
                                       qint64 id) override;
};
