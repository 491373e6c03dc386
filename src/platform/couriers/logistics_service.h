// logistics_service.h — one marketplace's courier list: couriers found by id, code, internal (platform)
// code, send code, alias or name, filled by the adapter or from a courier list file.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/shops/shop_item.h"

#include <vector>

class ILogisticsService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ILogisticsService, "{8E3A1F64-2D7B-4C09-B5E3-6F9D0A2C4E71}")

    // The code is stored upper-cased, the internal code as given.
    virtual ILogisticsCompanyPtr Add(qint64 id, const QString &code, const QString &internalCode,
                                     const QString &name) = 0;
    // Lookups answer nullptr when nothing matches; codes are compared upper-cased.
    virtual ILogisticsCompanyPtr ByCode(const QString &code) const = 0;
    virtual ILogisticsCompanyPtr ByInternalCode(const QString &code) const = 0;
    // By code, then internal code, then send code, then alias (exact), each pass over the whole list.
    virtual ILogisticsCompanyPtr Find(const QString &code) const = 0;
    // Full name, else short name, courier by courier.
    virtual ILogisticsCompanyPtr ByName(const QString &name) const = 0;
    virtual ILogisticsCompanyPtr ById(qint64 id) const = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int GetCount() const = 0;
    // std::out_of_range outside 0..Count-1.
    virtual ILogisticsCompanyPtr GetItems(int index) const = 0;
    // Adds the couriers of a JSON courier list file; a missing file adds nothing, a bad one is logged.
    virtual void LoadFromFile(const QString &fileName) = 0;
};
using ILogisticsServicePtr = std::shared_ptr<ILogisticsService>;

class TBaseLogisticsService : public TExtendableObject, public virtual ILogisticsService {
public:
    TBaseLogisticsService() = default;
    ~TBaseLogisticsService() override = default;

    ILogisticsCompanyPtr Add(qint64 id, const QString &code, const QString &internalCode,
                             const QString &name) override;
    ILogisticsCompanyPtr ByCode(const QString &code) const override;
    ILogisticsCompanyPtr ByInternalCode(const QString &code) const override;
    ILogisticsCompanyPtr Find(const QString &code) const override;
    ILogisticsCompanyPtr ByName(const QString &name) const override;
    ILogisticsCompanyPtr ById(qint64 id) const override;
    void Delete(int index) override;
    void Clear() override { FItems.clear(); }
    int GetCount() const override { return int(FItems.size()); }
    ILogisticsCompanyPtr GetItems(int index) const override;
    void LoadFromFile(const QString &fileName) override;

protected:
    // The adapter's courier class; the base makes a TBaseLogisticsCompany.
    virtual ILogisticsCompanyPtr CreateCompany(const QString &code, const QString &internalCode,
                                               const QString &fullName, qint64 id);

private:
    std::vector<ILogisticsCompanyPtr> FItems;
};

// The courier list of a shop's marketplace; nullptr when the shop has no marketplace or it has no list.
ILogisticsServicePtr PlatformLogisticsService(const IShopItemPtr &shop);
