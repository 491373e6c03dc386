// taobao_order_shipping.h — shipping, memo and flag of a downloaded Taobao order as the shipping centre and
// the memo windows use them: the marketplace first, then the marks of the order's local row.
#pragma once

#include "platform/shops/shop_capabilities.h"

class TTaobaoOrderShipping {
public:
    // The status a confirmed shipment leaves the local row in.
    static constexpr const char *SentStatus = "WAIT_BUYER_CONFIRM_GOODS";

    // Nothing is marked unless the marketplace confirmed; a resend changes only the waybill number.
    static TOrderShipResult Ship(const IOrderItemPtr &order, qint64 companyId, const QString &waybillNo);
    static void UpdateSellerMemo(const IOrderItemPtr &order, const QString &memo, TOrderFlag flag);
};
