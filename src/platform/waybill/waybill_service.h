// waybill_service.h — the electronic-waybill contracts: a print component's service and a shop's waybill
// service (obtaining, updating and cancelling waybill numbers). Their operations join them with the
// waybill service base; shops hand the shop-level service out.
#pragma once

#include "platform/shop_ident.h"

class IBaseWaybillService : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IBaseWaybillService, "{BA28E467-CF1D-4F4D-8F90-054EEB749B2C}")
};

class IWaybillService : public virtual IBaseWaybillService {
public:
    VELMORA_INTERFACE_ID(IWaybillService, "{0826A957-0960-4F4E-BCB1-9C3D8CE3D237}")
};
using IWaybillServicePtr = std::shared_ptr<IWaybillService>;

class IWaybillShopService : public virtual IWaybillService {
public:
    VELMORA_INTERFACE_ID(IWaybillShopService, "{1EB3F195-90D8-4665-9D3C-AB5DF329E6E4}")
};
using IWaybillShopServicePtr = std::shared_ptr<IWaybillShopService>;
