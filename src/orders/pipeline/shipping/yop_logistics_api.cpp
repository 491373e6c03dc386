// yop_logistics_api.cpp — the parameter lines of the Yihaodian shipment update, in the router's order.
#include "orders/pipeline/shipping/yop_logistics_api.h"

void TYopLogisticsApi::YhdLogisticsOrderShipmentsUpdate(const QString &sessionKey, const QString &orderCode, QString &answer,
                                                        const QString &expressNbr, const QString &deliverySupplierId)
{
    MyGoApi({QStringLiteral("method=yhd.logistics.order.shipments.update"), QStringLiteral("sessionKey=") + sessionKey,
             QStringLiteral("orderCode=") + orderCode, QStringLiteral("deliverySupplierId=") + deliverySupplierId,
             QStringLiteral("expressNbr=") + expressNbr},
            answer);
}
