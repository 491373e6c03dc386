// yop_logistics_api.h — the Yihaodian shipment confirmation: one signed call of the marketplace's router.
#pragma once

#include "server/yop_api.h"

class TYopLogisticsApi : public TYopApi {
public:
    // "yhd.logistics.order.shipments.update"; answer is the router's JSON text (the caller reads
    // "response.updateCount").
    void YhdLogisticsOrderShipmentsUpdate(const QString &sessionKey, const QString &orderCode, QString &answer,
                                          const QString &expressNbr, const QString &deliverySupplierId);
};
