// pdd_address_service.h — Pinduoduo's own area ids for the areas of the system's area tree: the
// marketplace's address list ("PddLogisticsAddressGet") read by national code, each id kept on its area as
// an extension. The list is read on the first lookup that finds an area without an id, and again only
// when the last read is older than ReloadSeconds, so areas the marketplace does not list cost no read
// each time they are looked up.
#pragma once

#include "platform/model/interface.h"
#include "platform/shops/shop_item.h"

#include <QString>
#include <QUuid>

#include <mutex>

class IPinDuoDuoAddressService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPinDuoDuoAddressService, "{3B7E2A91-6C4D-4F08-B2E5-9A1D7C3F6E24}")

    // 0 when the area or its id is not found.
    virtual qint32 GetProvinceId(const QString &province) = 0;
    virtual qint32 GetCityId(const QString &province, const QString &city) = 0;
    virtual qint32 GetCountyId(const QString &province, const QString &city, const QString &county) = 0;
    virtual qint32 GetTownshipId(const QString &province, const QString &city, const QString &county,
                                 const QString &township) = 0;
};
using IPinDuoDuoAddressServicePtr = std::shared_ptr<IPinDuoDuoAddressService>;

class TPinDuoDuoAddressService : public virtual IPinDuoDuoAddressService {
public:
    // The id of an area's extension that holds its Pinduoduo area id.
    static inline const QUuid AreaIdKey{QStringLiteral("{752E8161-8A40-4231-8D7D-47B448341F33}")};
    static constexpr qint64 ReloadSeconds = 600;

    explicit TPinDuoDuoAddressService(const IShopItemPtr &shop);

    qint32 GetProvinceId(const QString &province) override;
    qint32 GetCityId(const QString &province, const QString &city) override;
    qint32 GetCountyId(const QString &province, const QString &city, const QString &county) override;
    qint32 GetTownshipId(const QString &province, const QString &city, const QString &county,
                         const QString &township) override;

    // The marketplace's list read into the area tree; the number of areas it gave an id.
    int LoadAreaIds();
    int Loads() const { return FLoads; }

private:
    template <class TFind>
    qint32 Lookup(TFind find);

    std::weak_ptr<IShopItem> FShop;
    qint64 FLastLoad = -1;  // monotonic seconds of the last read, -1 before the first
    int FLoads = 0;
};
