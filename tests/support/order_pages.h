// order_pages.h — downloaded orders of the fixture marketplace made in bulk, for the store tests and the
// store benchmark: one call per order, the fields a test varies named, the rest filled in.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/model/shop_ident.h"
#include "platform/shops/shop_item.h"
#include "runtime/json.h"
#include "support/fixture_platform.h"

#include <QString>

// Writes the spec's fields into marketplace JSON text and lets an order created by the shop's own
// service parse it. Order type, delivery deadline and extended attributes are not in that text;
// they are set on the parsed order afterwards. A default-constructed spec differs from a usable
// one only by Tid, which also prefixes the line ids and keys the attributes.
struct TOrderSpec {
    QString Tid;
    QString Buyer = QStringLiteral("买家");
    QString Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    QString Type;  // empty: fixed
    QString Modified = QStringLiteral("2024-06-20 10:00:00");
    // Also used as the pay time.
    QString Created = QStringLiteral("2024-06-20 09:30:00");
    QString Name = QStringLiteral("张三");
    QString Mobile = QStringLiteral("13812345678");
    QString Address = QStringLiteral("北山街道 88 号");
    QString State = QStringLiteral("浙江省");
    QString City = QStringLiteral("杭州市");
    QString District = QStringLiteral("西湖区");
    QString Memo;
    // Independent of the lines, which each carry a payment of 10 whatever their number.
    QString Payment = QStringLiteral("128.5");
    // Empty leaves the delivery deadline as parsing left it.
    QString ShipEnd;
    int Lines = 2;
    // The lines' titles, numbered 1, 2, … after it.
    QString LineTitle = QStringLiteral("商品");
    // Attribute type ids of the system and their values, stored through the order's attribute list.
    QList<QPair<int, QString>> Attrs;
};

inline IOrderItemPtr MakeFixtureOrder(const IShopItemPtr &shop, const TOrderSpec &spec)
{
    QString lines;
    // The index also serves as the quantity: for Tid T1 the second line gets oid T1-2, num_iid
    // 502, sku_id 702 and num 2. Zero Lines gives an empty array.
    for (int i = 1; i <= spec.Lines; ++i)
        lines += QStringLiteral("%1{\"oid\":\"%2-%3\",\"num_iid\":\"50%3\",\"sku_id\":\"70%3\",\"title\":\"%4%3\","
                                "\"outer_id\":\"OUT-%3\",\"price\":\"12.34\",\"num\":%3,\"payment\":\"10\","
                                "\"sku_properties\":\"[{\\\"p1\\\":\\\"黑色\\\"}]\"}")
                     .arg(i > 1 ? QStringLiteral(",") : QString(), spec.Tid)
                     .arg(i)
                     .arg(spec.LineTitle);
    // Values are inserted unescaped, so they must already be valid inside a JSON string. The first
    // arg call fills %1 to %9 together, leaving %10 to %14 for the second. Search values are the
    // receiver's with "s-" in front.
    const QString text =
        QStringLiteral("{\"tid\":\"%1\",\"status\":\"%2\",\"created\":\"%3\",\"modified\":\"%4\",\"pay_time\":\"%3\","
                       "\"buyer_nick\":\"%5\",\"seller_memo\":\"%6\",\"payment\":\"%7\",\"post_fee\":\"8\","
                       "\"receiver\":{\"name\":\"%8\",\"mobile\":\"%9\",\"state\":\"%10\",\"city\":\"%11\","
                       "\"district\":\"%12\",\"address\":\"%13\",\"zip\":\"310013\"},"
                       "\"search\":{\"name\":\"s-%8\",\"mobile\":\"s-%9\",\"address\":\"s-%13\"},"
                       "\"lines\":[%14]}")
            .arg(spec.Tid, spec.Status, spec.Created, spec.Modified, spec.Buyer, spec.Memo, spec.Payment, spec.Name,
                 spec.Mobile)
            .arg(spec.State, spec.City, spec.District, spec.Address, lines);
    const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(spec.Tid);
    order->FromJson(TJson::Parse(text));
    // Null for an order not derived from TBaseOrderItem; Type and ShipEnd are then silently
    // ignored, while Attrs still apply.
    auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
    if (base && !spec.Type.isEmpty())
        base->SetOrderType(std::make_shared<TBaseOrderType>(spec.Type, spec.Type, spec.Type, TFixedOrderTypes()));
    if (base && !spec.ShipEnd.isEmpty())
        base->SetLatestDeliveryTime(TDateTime::Parse(spec.ShipEnd));
    for (const auto &[type, value] : spec.Attrs)
        order->GetAttrs().Add(std::make_shared<TItemExtAttr>(type, QString(), QStringLiteral("top_trade"), QString()),
                              spec.Tid, value);
    return order;
}
