#include "adapters/taobao/taobao_order_item.h"

#include "platform/shop_exception.h"

namespace {

[[noreturn]] void Unsupported()
{
    RaiseShopError(-1, QStringLiteral("淘宝订单暂不支持此操作"));
}

} // namespace

bool TTaobaoOrderItem::Send(qint64, const QString &) { Unsupported(); }
void TTaobaoOrderItem::Refresh() { Unsupported(); }
ILogisticsTracePtr TTaobaoOrderItem::LogisticsTrace() { Unsupported(); }
void TTaobaoOrderItem::SetSellerRemarkAndFlag(const QString &, TOrderFlag) { Unsupported(); }

IOrderItemPtr TTaobaoOrderList::CreateOrder()
{
    return std::make_shared<TTaobaoOrderItem>(GetShop());
}

QString ParseSkuPropertiesName(const QString &text)
{
    QStringList values;
    for (const QString &pair : text.split(u';', Qt::SkipEmptyParts)) {
        // Taobao writes "property id:value id:name:value"; the ids mean nothing to a seller.
        const QStringList parts = pair.split(u':');
        values << (parts.size() >= 4 ? parts.mid(parts.size() - 2).join(u':') : pair);
    }
    return values.join(u';');
}
