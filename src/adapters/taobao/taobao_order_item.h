// taobao_order_item.h — a Taobao order as the shop's change lists deliver it: the order number with the
// changed values (address, SKU, urge time). Parsing whole trades, shipping and reloading belong to the
// order service that builds on it.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"

class TTaobaoOrderItem : public TBaseOrderItem {
public:
    using TBaseOrderItem::TBaseOrderItem;
    using TBaseOrderItem::SetLastUrgeTime;

    // What the marketplace has not yet been asked for answers the domain error of an unsupported call.
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    void Refresh() override;
    ILogisticsTracePtr LogisticsTrace() override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
};

class TTaobaoOrderList : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};

// Taobao's SKU property text "pid:vid:name:value;…" as the SKU name "name:value;…"; shorter pairs stay.
QString ParseSkuPropertiesName(const QString &text);
