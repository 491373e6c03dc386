// jd_orders.cpp — the simulated JD orders, goods and areas.
#include "vendor_sim/jd_orders.h"

#include "vendor_sim/jd_methods.h"
#include "vendor_sim/services_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Answers order, goods and area calls of a simulated JD shop without storing the orders. Orders
// are drawn from a shop's settings by a fixed hash and shared through a cache, while what the
// seller does is kept in the shop's JSON as marks, split children, shipments and stock. Readers
// lay the marks over the drawn orders; writers check the order as it stands now, then change its
// mark and its modified time. Goods are worked out from their numbers and areas from the division
// data. Registration at the end ties the handlers to their method names.
const QString JdOrdersTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Turns a seed and two positions into a repeatable number by wrapping unsigned arithmetic, so the
// same settings give the same orders on each run. The third argument separates the draws of one
// order: 0 for its own fields, 17 for the receiver, and 1 upward for its lines. Changing a
// constant here changes every drawn order.
quint32 JdMix(quint32 seed, quint32 a, quint32 b = 0)
{
    quint32 x = seed * 0x9E3779B1u ^ (a + 0x7F4A7C15u) * 0x85EBCA77u ^ (b + 0x165667B1u) * 0xC2B2AE3Du;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Amounts are counted in whole fen and written as yuan with two digits, so 605 becomes 6.05. The
// amount must not be negative, because the quotient and the remainder would each bring their own
// sign.
QString Yuan(qint64 fen)
{
    return QStringLiteral("%1.%2").arg(fen / 100).arg(fen % 100, 2, 10, QChar(u'0'));
}

struct TJdPlace {
    const char *province, *city, *county, *town, *detail;
};

// JD writes a municipality's district where a province's city stands, and leaves the county empty.
const TJdPlace JdPlaces[] = {
    {"浙江", "杭州市", "西湖区", "转塘街道", "象山路 8 号"},
    {"上海", "浦东新区", "", "张江镇", "科苑路 88 号"},
    {"广东", "深圳市", "南山区", "粤海街道", "科技园 1 号"},
    {"北京", "朝阳区", "", "望京街道", "阜通东大街 6 号"},
    {"江苏", "南京市", "玄武区", "新街口街道", "中山路 18 号"},
};

// The draws below take these tables modulo a written-out length (8 names, 5 titles, 5 places) and
// split a SKU's number into 2 colours by 2 sizes. A table that grows or shrinks needs those
// numbers changed with it.
const char *const JdNames[] = {"张三", "李四", "王五", "赵六", "钱七", "孙八", "周九", "吴十"};
const char *const JdTitles[] = {"夏季连衣裙", "纯棉衬衫", "羊毛围巾", "运动短袜", "真丝睡衣"};
const char *const JdColors[] = {"红色", "蓝色"};
const char *const JdSizes[] = {"M", "L"};

// The settings of one shop's orders after defaults are filled in. A line count of 0 lets each
// order draw one to three lines, and an oaidPercent of 0 gives no order an oaid.
struct TJdConfig {
    qint64 shopId = 0;
    qint64 venderId = 0;
    int count = TSimJdOrders::DefaultCount;
    quint32 seed = 1;
    int lines = 0;
    int oaidPercent = 0;
    int step = TSimJdOrders::StepSeconds;
    QDateTime start;
};

// The writing way into the shops, which needs a state that may be changed. Readers use the const
// twin below, so that looking at a shop does not alter the state.
TJson &JdShops(TSimState &state)
{
    return state.data.ForcePath(QStringLiteral("jd")).ForcePath(QStringLiteral("shops"));
}

const TJson &JdShopsConst(const TSimState &state)
{
    return state.data[QStringLiteral("jd")][QStringLiteral("shops")];
}

// Shop 0 stands for the default shop. Readers and writers both form the key here, so a call
// without a shop number and one naming the default shop reach the same data.
QString JdShopKey(qint64 shopId)
{
    return QString::number(shopId == 0 ? SimJd::ShopId : shopId);
}

// Reads the settings afresh from the state on each call. Nothing is remembered here, so a change
// by Configure takes effect at the next read.
TJdConfig JdConfigOf(const TSimState &state, qint64 shopId)
{
    TJdConfig config;
    config.shopId = shopId == 0 ? SimJd::ShopId : shopId;
    const TJson &shop = JdShopsConst(state)[JdShopKey(shopId)];
    config.venderId = shop.IntByName("venderId");
    const TJson &orders = shop["orders"];
    config.count = int(orders.IntByName("count", TSimJdOrders::DefaultCount));
    config.seed = quint32(orders.IntByName("seed", 1));
    config.lines = int(orders.IntByName("lines", 0));
    config.oaidPercent = int(orders.IntByName("oaidPercent", 0));
    // At least one second lies between orders, so the creation times rise strictly with the index
    // even when the setting is zero or negative.
    config.step = std::max(1, int(orders.IntByName("stepSeconds", TSimJdOrders::StepSeconds)));
    config.start = QDateTime::fromString(orders.ValueByName("start", "2026-12-10 08:00:00"), JdOrdersTimeFormat);
    return config;
}

qint64 WareId(int ware)
{
    return TSimJdOrders::FirstWareId + ware;
}

// The title repeats after five wares, and the two-digit number keeps the names apart: ware 7 takes
// title 2 and ends in 07. WareSearch matches its key against this text.
QString WareTitle(int ware)
{
    return QString::fromUtf8(JdTitles[ware % 5]) + QStringLiteral("%1").arg(ware, 2, 10, QChar(u'0'));
}

// The price in fen follows from the ware number alone: ware 0 costs 5000, ware 7 costs 12000, and
// ware 20 starts again at 5000. Order lines and goods answers both take it from here and so agree.
qint64 WarePrice(int ware)
{
    return (ware % 20 + 5) * 1000;
}

// Appends one digit, 1 to 4, to the ware's number. SkuById and SkuSearch undo this with a division
// by 10 and the remainder less 1, so the three must change together.
qint64 SkuIdOf(int ware, int sku)
{
    return WareId(ware) * 10 + sku + 1;
}

// The four SKUs of a ware are two colours by two sizes: SKU 2 gives colour 1 and size 0, the blue
// M. The number must lie in 0 to 3, or the tables are read out of range.
QString SkuAttrs(int sku)
{
    return QString::fromUtf8(JdColors[sku / 2]) + u' ' + QString::fromUtf8(JdSizes[sku % 2]);
}

qint64 CategoryOf(int ware)
{
    return 9700 + ware % 5;
}

// One order as generated, before the seller touched it. The receiver is kept beside the order in
// plain form because the order itself holds the name, phone and address only masked or encrypted.
struct TJdDrawn {
    QString orderId;
    QDateTime modified;
    TJson order;       // JD's "orderInfo"
    TJson receiver;    // the plain receiver
};

// The orders lie in index order, and byId gives the index for an order number. Instances are
// handed out as shared const data, so users copy an order before changing it.
struct TJdGenerated {
    std::vector<TJdDrawn> orders;
    QHash<QString, int> byId;
};

// Draws the receiver from its own hash stream, so the order's other drawn fields do not depend on
// it. The same index gives the same person again for the same seed.
TJson JdReceiverOf(const TJdConfig &config, int index)
{
    const quint32 r = JdMix(config.seed, quint32(index), 17);
    const TJdPlace &place = JdPlaces[r % 5];
    TJson receiver = TJson::Object();
    receiver.Add("name", QString::fromUtf8(JdNames[(r >> 4) % 8]));
    // Eight padded digits after the 139 prefix give the eleven of a mobile number; a draw of 12345
    // becomes 13900012345.
    receiver.Add("mobile", QStringLiteral("139%1").arg(qint64(r % 100000000), 8, 10, QChar(u'0')));
    receiver.Add("telephone", receiver["mobile"]);
    receiver.Add("province", QString::fromUtf8(place.province));
    receiver.Add("city", QString::fromUtf8(place.city));
    receiver.Add("county", QString::fromUtf8(place.county));
    receiver.Add("town", QString::fromUtf8(place.town));
    receiver.Add("detail", QString::fromUtf8(place.detail));
    receiver.Add("address", QString::fromUtf8(place.province) + QString::fromUtf8(place.city) + QString::fromUtf8(place.county) +
                                QString::fromUtf8(place.town) + QString::fromUtf8(place.detail));
    return receiver;
}

// Keeps the first three and last four characters, so 13900012345 becomes 139****2345.
QString JdMasked(const QString &mobile)
{
    return mobile.left(3) + QStringLiteral("****") + mobile.right(4);
}

// Builds the consignee block of an order from the plain receiver in one of two forms. With an oaid
// the fields are masked and the plain values come from OaidDecrypt; without one they pass through
// SimJdEncrypt and no oaid is written. ModifyAddress calls it again so that the block follows the
// changed receiver.
TJson JdConsignee(const TSimState &state, const TJson &plain, const QString &oaid)
{
    TJson consignee = TJson::Object();
    const QString mobile = plain.ValueByName("mobile");
    if (oaid.isEmpty()) {
        consignee.Add("fullname", SimJdEncrypt(state, plain.ValueByName("name")));
        consignee.Add("fullAddress", SimJdEncrypt(state, plain.ValueByName("address")));
        consignee.Add("telephone", SimJdEncrypt(state, plain.ValueByName("telephone")));
        consignee.Add("mobile", SimJdEncrypt(state, mobile));
    } else {
        consignee.Add("fullname", plain.ValueByName("name").left(1) + u'*');
        // The masked address stops at the town and leaves out the detail, so a change of the
        // detail alone does not show here.
        consignee.Add("fullAddress", plain.ValueByName("province") + plain.ValueByName("city") + plain.ValueByName("county") +
                                         plain.ValueByName("town") + QStringLiteral("****"));
        consignee.Add("telephone", JdMasked(plain.ValueByName("telephone")));
        consignee.Add("mobile", JdMasked(mobile));
        consignee.Add("oaid", oaid);
    }
    // Both forms carry the masked phones and the plain area names, so a reader can show these
    // without decrypting anything.
    consignee.Add("desenTelephone", JdMasked(plain.ValueByName("telephone")));
    consignee.Add("desenMobile", JdMasked(mobile));
    for (const char *name : {"province", "city", "county", "town"})
        consignee.Add(QString::fromLatin1(name), plain[QString::fromLatin1(name)]);
    return consignee;
}

// Builds one order line. The price is written as yuan text, and JdAmounts later parses that text
// to get the totals, so its format matters to more than the reader of the answer.
TJson JdLine(int ware, int sku, int count)
{
    TJson line = TJson::Object();
    line.Add("wareId", QString::number(WareId(ware)));
    line.Add("skuId", QString::number(SkuIdOf(ware, sku)));
    line.Add("skuName", WareTitle(ware) + u' ' + SkuAttrs(sku));
    line.Add("jdPrice", Yuan(WarePrice(ware)));
    line.Add("itemTotal", QString::number(count));
    line.Add("outerSkuId", QStringLiteral("SKU-%1").arg(SkuIdOf(ware, sku)));
    line.Add("productNo", QStringLiteral("NO-%1").arg(WareId(ware)));
    line.Add("logo", QStringLiteral("jfs/t1/%1.jpg").arg(SkuIdOf(ware, sku)));
    return line;
}

// Amounts of an order from its lines: goods, postage, the seller's discount and the platform's coupon.
void JdAmounts(TJson &order, qint64 freight, qint64 sellerDiscount, qint64 coupon)
{
    qint64 total = 0;
    const TJson &lines = order["itemInfoList"];
    for (int i = 0; i < lines.Count(); ++i) {
        const QString price = lines[i].ValueByName("jdPrice");
        // Rounding brings the yuan text back to whole fen; plain truncation could lose a fen where
        // the double lies just under the true value.
        total += qint64(std::llround(price.toDouble() * 100)) * lines[i].IntByName("itemTotal");
    }
    order.Set("orderTotalPrice", Yuan(total));
    order.Set("freightPrice", Yuan(freight));
    order.Set("sellerDiscount", Yuan(sellerDiscount));
    order.Set("orderPayment", Yuan(total + freight - sellerDiscount - coupon));
    order.Set("orderSellerPrice", Yuan(total - sellerDiscount));
}

// Draws one order from the settings and its index alone; state is used only for the consignee's
// encryption. One hash value feeds several choices by different remainders, so some are linked: a
// seller discount needs a remainder of 1 by 6, which rules out the postage that needs a multiple
// of 3.
TJdDrawn JdDraw(const TSimState &state, const TJdConfig &config, int index)
{
    TJdDrawn drawn;
    const quint32 r = JdMix(config.seed, quint32(index));
    // Each shop has a block of a million numbers: shop 12 and index 3 give 300012000003. Numbers
    // stay distinct between shops while an order count does not pass a million.
    drawn.orderId = QString::number(300000000000LL + config.shopId * 1000000 + index);
    // An order is created at its index times the step after the start, paid 20 seconds later and
    // last modified 30 seconds after its creation. With a step of 60, order 2 is created 120
    // seconds after the start and modified at 150.
    const QDateTime created = config.start.addSecs(qint64(index) * config.step);
    drawn.modified = created.addSecs(30);
    drawn.receiver = JdReceiverOf(config, index);
    // The remainder by 100 runs from 0 to 99, so a setting of 100 covers every order, and 30
    // covers those whose remainder is 0 to 29.
    const bool oaid = config.oaidPercent > 0 && int(r % 100) < config.oaidPercent;
    TJson order = TJson::Object();
    order.Add("orderId", drawn.orderId);
    order.Add("venderId", QString::number(config.venderId));
    order.Add("orderType", "22");
    order.Add("payType", QStringLiteral("4-在线支付"));
    order.Add("orderState", "WAIT_SELLER_STOCK_OUT");
    order.Add("orderStateRemark", QStringLiteral("等待出库"));
    order.Add("deliveryType", QStringLiteral("任意时间"));
    order.Add("invoiceInfo", QStringLiteral("不需要开具发票"));
    order.Add("orderRemark", r % 4 == 0 ? QStringLiteral("请尽快发货") : QString());
    order.Add("orderStartTime", created.toString(JdOrdersTimeFormat));
    order.Add("paymentConfirmTime", created.addSecs(20).toString(JdOrdersTimeFormat));
    order.Add("modified", drawn.modified.toString(JdOrdersTimeFormat));
    order.Add("pin", QStringLiteral("jd_%1").arg(r % 1000000, 6, 16, QChar(u'0')));
    order.Add("openIdBuyer", QStringLiteral("ob-%1").arg(r % 1000000));
    order.Add("venderRemark", QString());
    order.Add("orderSource", QStringLiteral("移动端订单"));
    order.Add("balanceUsed", "0.00");
    order.Add("returnOrder", "0");
    order.Add("storeOrder", QString());
    order.Add("storeId", "0");
    order.Add("waybill", QString());
    order.Add("logisticsId", QString());
    order.Add("idSopShipmenttype", r % 11 == 5 ? 68 : 70);
    if (r % 7 == 3)
        order.Add("popSignMap", QStringLiteral("{\"17\":\"2\"}"));
    // The member is left out when there is no oaid. ModifyAddress and OaidDecrypt read it back
    // from the order, so it must equal the oaid given to the consignee block.
    if (oaid)
        order.Add("oaid", QStringLiteral("oaid-") + drawn.orderId);
    order.Add("consigneeInfo", JdConsignee(state, drawn.receiver, oaid ? QStringLiteral("oaid-") + drawn.orderId : QString()));
    const int lineCount = config.lines > 0 ? config.lines : 1 + int((r >> 8) % 3);
    TJson lines = TJson::Array();
    for (int k = 0; k < lineCount; ++k) {
        // Each line draws from its own stream, starting at 1 because 0 belongs to the order
        // itself. Two lines may draw the same SKU, so a SKU number does not identify a line within
        // an order.
        const quint32 l = JdMix(config.seed, quint32(index), quint32(k + 1));
        lines.Add(JdLine(int(l % TSimJdOrders::WareCount), int((l >> 8) % 4), 1 + int((l >> 12) % 2)));
    }
    order.Add("itemInfoList", std::move(lines));
    const qint64 coupon = r % 5 == 0 ? 300 : 0;
    TJson coupons = TJson::Array();
    if (coupon > 0) {
        TJson entry = TJson::Object();
        entry.Add("couponType", QStringLiteral("20-京券"));
        entry.Add("couponPrice", Yuan(coupon));
        coupons.Add(std::move(entry));
    }
    order.Add("couponDetailList", std::move(coupons));
    // This comes after itemInfoList is added, because the amounts are summed from the lines in the
    // order.
    JdAmounts(order, r % 3 == 0 ? 600 : 0, r % 6 == 1 ? 500 : 0, coupon);
    drawn.order = std::move(order);
    return drawn;
}

// The drawn orders of a configuration, kept while the configuration and the key service stay as they are.
std::shared_ptr<const TJdGenerated> JdGenerate(const TSimState &state, const TJdConfig &config)
{
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<const TJdGenerated>> cache;
    const TJson &shop = JdShopsConst(state)[JdShopKey(config.shopId)];
    // The key must name everything that JdDraw depends on. The settings text covers count, seed
    // and times, while the kms data and key version are there because the consignee fields are
    // encrypted during the draw. A new input to JdDraw has to be added here, or old orders would
    // be served.
    const QString key = QString::number(config.shopId) + u'|' + QString::fromUtf8(shop["orders"].ToUtf8()) + u'|' +
                        QString::fromUtf8(state.data["jd"]["kms"].ToUtf8()) + u'|' + QString::number(SimJdCurrentKeyVersion(state)) +
                        u'|' + QString::number(config.venderId);
    {
        // The lock covers the lookup and is released before the drawing, so a long draw does not
        // hold up other shops. Two threads may then draw the same settings; the later one replaces
        // the cached entry, and each keeps the result it made.
        std::lock_guard guard(lock);
        if (const auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    auto generated = std::make_shared<TJdGenerated>();
    generated->orders.reserve(size_t(config.count));
    for (int i = 0; i < config.count; ++i) {
        generated->orders.push_back(JdDraw(state, config, i));
        // The number maps to the position in the vector, which stays right because the orders are
        // not reordered or removed afterwards.
        generated->byId.insert(generated->orders.back().orderId, i);
    }
    std::lock_guard guard(lock);
    // The size is checked before the insertion, so the map holds 17 entries at most and the next
    // new one starts from an empty map.
    if (cache.size() > 16)
        cache.clear();
    cache[key] = generated;
    return generated;
}

// One order as it stands now: the drawn one with what the seller did to it.
struct TJdOrderNow {
    QString orderId;
    QDateTime modified;
    TJson order;
    TJson receiver;
    bool split = false;
};

// Replaces only what the mark holds and leaves the rest as drawn, so a mark with nothing but a
// remark keeps the order's state and address.
void JdApplyMark(const TJson &mark, TJdOrderNow &now)
{
    for (const char *name : {"orderState", "waybill", "logisticsId", "venderRemark"})
        if (const TJson *value = mark.Find(QString::fromLatin1(name)))
            now.order.Set(QString::fromLatin1(name), *value);
    if (const TJson *modified = mark.Find("modified")) {
        // The time is kept twice, parsed for comparing and as text inside the order, and both must
        // change together.
        now.modified = QDateTime::fromString(modified->AsString(), JdOrdersTimeFormat);
        now.order.Set("modified", *modified);
    }
    if (const TJson *receiver = mark.Find("receiver"))
        now.receiver = *receiver;
    if (const TJson *consignee = mark.Find("consignee"))
        now.order.Set("consigneeInfo", *consignee);
    // The mark of a divided order lists its children here. The order can still be found by its
    // number, but the split flag lets callers hide it or refuse to ship it.
    now.split = mark.Contains("splitInto");
}

// Every order of the shop now: the drawn ones, then the children of the splits.
std::vector<TJdOrderNow> JdOrdersNow(const TSimState &state, qint64 shopId)
{
    const TJdConfig config = JdConfigOf(state, shopId);
    const auto generated = JdGenerate(state, config);
    const TJson &shop = JdShopsConst(state)[JdShopKey(shopId)];
    const TJson &marks = shop["orderMarks"];
    std::vector<TJdOrderNow> result;
    auto take = [&](const TJdDrawn &drawn, const QString &id) {
        TJdOrderNow now{id, drawn.modified, drawn.order, drawn.receiver, false};
        if (const TJson *mark = marks.Find(id))
            JdApplyMark(*mark, now);
        result.push_back(std::move(now));
    };
    for (const TJdDrawn &drawn : generated->orders)
        take(drawn, drawn.orderId);
    const TJson &children = shop["children"];
    for (int i = 0; i < children.Count(); ++i) {
        const TJson &child = children[i];
        // Parents are looked up among the drawn orders; a child whose parent is not there is left
        // out of the result.
        const auto parent = generated->byId.find(child.ValueByName("parent"));
        if (parent == generated->byId.end())
            continue;
        // The copy is needed because the drawn parent is shared and const. The child starts from
        // the parent as it was drawn, and later only marks under the child's own number are
        // applied to it.
        TJdDrawn drawn = generated->orders[size_t(parent.value())];
        drawn.order.Set("orderId", children.NameAt(i));
        // The drawn.orderId field still holds the parent's number at this point; the line above
        // changed only the JSON member.
        drawn.order.Set("parentOrderId", drawn.orderId);
        TJson lines = TJson::Array();
        const TJson &all = drawn.order["itemInfoList"];
        const TJson &skus = child["skus"];
        // Picks the parent's lines whose SKU the child's group names, in the parent's order and
        // with their full count.
        for (int l = 0; l < all.Count(); ++l)
            for (int s = 0; s < skus.Count(); ++s)
                if (skus[s].AsString() == all[l].ValueByName("skuId"))
                    lines.Add(all[l]);
        drawn.order.Set("itemInfoList", std::move(lines));
        // The totals are worked out again from the chosen lines. A child carries no postage,
        // discount or coupon, which is why the coupon list is emptied as well.
        JdAmounts(drawn.order, 0, 0, 0);
        drawn.order.Set("couponDetailList", TJson::Array());
        drawn.modified = QDateTime::fromString(child.ValueByName("created"), JdOrdersTimeFormat);
        drawn.order.Set("modified", child["created"]);
        take(drawn, children.NameAt(i));
    }
    return result;
}

// One order now by its number; false when the shop has none.
bool JdOrderNow(const TSimState &state, qint64 shopId, const QString &orderId, TJdOrderNow &found)
{
    const TJdConfig config = JdConfigOf(state, shopId);
    const auto generated = JdGenerate(state, config);
    const TJson &shop = JdShopsConst(state)[JdShopKey(shopId)];
    if (const auto at = generated->byId.find(orderId); at != generated->byId.end()) {
        const TJdDrawn &drawn = generated->orders[size_t(at.value())];
        found = {orderId, drawn.modified, drawn.order, drawn.receiver, false};
        if (const TJson *mark = shop["orderMarks"].Find(orderId))
            JdApplyMark(*mark, found);
        return true;
    }
    // Asking for the number first spares an unknown order the cost of building the whole list.
    if (!shop["children"].Contains(orderId))
        return false;
    for (TJdOrderNow &now : JdOrdersNow(state, shopId))
        if (now.orderId == orderId) {
            found = std::move(now);
            return true;
        }
    return false;
}

// A missing or non-numeric parameter converts to 0, which JdShopKey then takes as the default
// shop.
qint64 ShopIdOf(const TSimContext &context)
{
    return context.request.Param("shopId").toLongLong();
}

// Takes the time from the simulator's clock rather than the computer's, so the marks agree with a
// clock that a test has moved.
QString JdNow(TSimContext &context)
{
    return context.state.Now().toString(JdOrdersTimeFormat);
}

// Opens the mark for writing. The handlers call it after their last check, so a refused call does
// not touch the order's mark.
TJson &JdMark(TJson &shop, const QString &orderId)
{
    return shop.ForcePath(QStringLiteral("orderMarks")).ForcePath(orderId);
}

TJson JdUnknownOrder(const QString &orderId)
{
    return SimJdRefusal(QStringLiteral("10400001"), QStringLiteral("订单 %1 不存在或不属于当前商家").arg(orderId));
}

// ---- the order methods ----

// What the search needs of an order, read without copying it.
struct TJdListed {
    QString id;
    QDateTime modified;
    const TJson *order = nullptr;  // the drawn order (a child's parent for a child)
};

// Filters by modified time and state, sorts, then cuts out the page. It works on pointers to the
// drawn orders and copies just the asked fields of the orders on the page, so a search over a
// large shop stays cheap.
TJson OrderSearch(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    for (const char *name : {"startDate", "endDate", "orderState", "page", "pageSize"})
        if (p.ValueByName(QString::fromLatin1(name)).isEmpty())
            return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 ") + QString::fromLatin1(name));
    const QDateTime start = QDateTime::fromString(p.ValueByName("startDate"), JdOrdersTimeFormat);
    const QDateTime end = QDateTime::fromString(p.ValueByName("endDate"), JdOrdersTimeFormat);
    const QStringList states = p.ValueByName("orderState").split(u',', Qt::SkipEmptyParts);
    const int page = std::max(1, p["page"].AsInt(1));
    const int pageSize = std::clamp(p["pageSize"].AsInt(20), 1, 100);
    const qint64 shopId = ShopIdOf(context);
    // Keep this shared pointer for the whole function: the entries in the list point into its
    // orders, and the cache alone may drop them at any time.
    const auto generated = JdGenerate(context.state, JdConfigOf(context.state, shopId));
    const TJson &marks = shop["orderMarks"];
    std::vector<TJdListed> listed;
    // Applies the parts of the mark that decide a match: the state and the modified time. Both
    // ends of the span count as inside, so an order modified exactly at endDate is found.
    auto consider = [&](const QString &id, QDateTime modified, QString orderState, const TJson *order) {
        if (const TJson *mark = marks.Find(id)) {
            // A split order disappears from the search, and its children are listed in its place.
            if (mark->Contains("splitInto"))
                return;
            if (const TJson *changed = mark->Find("modified"))
                modified = QDateTime::fromString(changed->AsString(), JdOrdersTimeFormat);
            orderState = mark->ValueByName("orderState", orderState);
        }
        if (modified >= start && modified <= end && states.contains(orderState))
            listed.push_back({id, modified, order});
    };
    for (const TJdDrawn &drawn : generated->orders)
        consider(drawn.orderId, drawn.modified, drawn.order.ValueByName("orderState"), &drawn.order);
    const TJson &children = shop["children"];
    // A child enters with its creation time and as waiting for shipment; a mark under its own
    // number may then override both. The parent's order supplies the optional fields.
    for (int i = 0; i < children.Count(); ++i)
        if (const auto parent = generated->byId.find(children[i].ValueByName("parent")); parent != generated->byId.end())
            consider(children.NameAt(i), QDateTime::fromString(children[i].ValueByName("created"), JdOrdersTimeFormat),
                     QStringLiteral("WAIT_SELLER_STOCK_OUT"), &generated->orders[size_t(parent.value())].order);
    // Oldest change first. The stable sort keeps orders with equal times in one fixed sequence, so
    // pages do not overlap or skip orders while the data stays unchanged.
    std::stable_sort(listed.begin(), listed.end(), [](const TJdListed &a, const TJdListed &b) { return a.modified < b.modified; });
    const QStringList fields = p.ValueByName("optionalFields").split(u',', Qt::SkipEmptyParts);
    TJson list = TJson::Array();
    // Pages count from 1: page 2 at size 20 covers positions 20 to 39. A page beyond the end gives
    // an empty list.
    for (int i = (page - 1) * pageSize; i < int(listed.size()) && i < page * pageSize; ++i) {
        const TJdListed &order = listed[size_t(i)];
        TJson entry = TJson::Object();
        entry.Add("orderId", order.id);
        for (const QString &field : fields) {
            // The modified time comes from the list entry because the drawn order still holds its
            // first value after a change. A field that the order lacks is left out of the entry.
            if (field == QLatin1String("modified"))
                entry.Add(field, order.modified.toString(JdOrdersTimeFormat));
            else if (const TJson *value = order.order->Find(field))
                entry.Add(field, *value);
        }
        list.Add(std::move(entry));
    }
    TJson result = TJson::Object();
    // Counts the matches before paging, so a caller can tell from any page how many pages there
    // are.
    result.Add("orderTotal", qint64(listed.size()));
    result.Add("orderInfoList", std::move(list));
    TJson data = TJson::Object();
    data.Add("orderListResult", std::move(result));
    return data;
}

// Answers several orders at once from a list of numbers. Unknown numbers are passed over without
// an error, so the answer may be shorter than the request.
TJson PushStoreByIds(TSimContext &context, TJson &)
{
    if (context.request.Param("userName").isEmpty())
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 userName"));
    const TJson &ids = context.request.params["orderIds"];
    TJson list = TJson::Array();
    for (int i = 0; i < ids.Count(); ++i) {
        TJdOrderNow order;
        if (!JdOrderNow(context.state, ShopIdOf(context), ids[i].AsString(), order))
            continue;
        TJson wrapped = TJson::Object();
        wrapped.Add("orderInfo", order.order);
        TJson entry = TJson::Object();
        // The push store keeps some entries as their JSON text.
        if (i % 3 == 1)
            entry.Add("responseJson", QString::fromUtf8(wrapped.ToUtf8()));
        else
            entry.Add("responseJson", std::move(wrapped));
        entry.Add("pushModified", order.modified.toString(JdOrdersTimeFormat));
        list.Add(std::move(entry));
    }
    return list;
}

// Returns the order with its marks applied. A split parent can still be fetched here, although the
// search no longer lists it.
TJson OrderGet(TSimContext &context, TJson &)
{
    TJdOrderNow order;
    const QString id = context.request.Param("orderId");
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    TJson detail = TJson::Object();
    detail.Add("orderInfo", order.order);
    TJson data = TJson::Object();
    data.Add("orderDetailInfo", std::move(detail));
    return data;
}

TJson RemarkQuery(TSimContext &context, TJson &shop)
{
    const QString id = context.request.Param("orderId");
    const qint64 shopId = ShopIdOf(context);
    const TJson &mark = shop["orderMarks"][id];
    QString venderRemark;
    QDateTime modified;
    // Asked once for every order a download lists: a drawn order is read where it lies, with what the
    // seller changed on it, rather than copied whole.
    const auto generated = JdGenerate(context.state, JdConfigOf(context.state, shopId));
    // For a drawn order the remark and time come from the mark if it has them, else from the draw.
    // A child is not in byId and takes the slower way through JdOrderNow, which applies its mark
    // itself.
    if (const auto at = generated->byId.find(id); at != generated->byId.end()) {
        const TJdDrawn &drawn = generated->orders[size_t(at.value())];
        const TJson *changedRemark = mark.Find("venderRemark");
        venderRemark = changedRemark ? changedRemark->AsString() : drawn.order.ValueByName("venderRemark");
        const TJson *changed = mark.Find("modified");
        modified = changed ? QDateTime::fromString(changed->AsString(), JdOrdersTimeFormat) : drawn.modified;
    } else {
        TJdOrderNow order;
        if (!JdOrderNow(context.state, shopId, id, order))
            return JdUnknownOrder(id);
        venderRemark = order.order.ValueByName("venderRemark");
        modified = order.modified;
    }
    TJson remark = TJson::Object();
    // The flag lives only in the mark, so an order whose remark was never changed answers 0.
    remark.Add("flag", mark.IntByName("flag", 0));
    remark.Add("remark", venderRemark);
    TJson josResult = TJson::Object();
    josResult.Add("success", true);
    TJson result = TJson::Object();
    result.Add("apiJosResult", std::move(josResult));
    result.Add("venderRemark", std::move(remark));
    TJson data = TJson::Object();
    data.Add("venderRemarkQueryResult", std::move(result));
    // This time goes out as seconds since the epoch, unlike the text form used by the other order
    // answers.
    data.Add("modified", modified.toSecsSinceEpoch());
    return data;
}

// Stores the remark and flag in the mark after checking the order, the vender number and the
// length, in that order. The new modified time moves the order within the search, so a caller that
// downloads by time sees the change.
TJson ModifyRemark(TSimContext &context, TJson &shop)
{
    TJdOrderNow order;
    const QString id = context.request.Param("orderId");
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    if (context.request.Param("venderId") != shop.ValueByName("venderId"))
        return SimJdRefusal(QStringLiteral("10100017"), QStringLiteral("商家编号不匹配"));
    const QString remark = context.request.Param("remark");
    // The length is counted in QString's 16-bit units; 500 of them pass and 501 are refused.
    if (remark.isEmpty() || remark.size() > 500)
        return SimJdRefusal(QStringLiteral("10100018"), QStringLiteral("备注不能为空且不超过500字"));
    TJson &mark = JdMark(shop, id);
    mark.Set("venderRemark", remark);
    mark.Set("flag", context.request.params["flag"].AsInt());
    mark.Set("modified", JdNow(context));
    TJson data = TJson::Object();
    data.Add("modifyVenderRemarkResult", TJson::Parse(QByteArray(R"({"success":true})")));
    return data;
}

// Hands out the plain receiver of the first entry in orderInfos; further entries are not read. The
// receiver includes changes made by ModifyAddress.
TJson OaidDecrypt(TSimContext &context, TJson &)
{
    const TJson &request = context.request.params["getReceiverInfoListReqVO"];
    const TJson &infos = request["orderInfos"];
    if (!infos.IsArray() || infos.IsEmpty())
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 orderInfos"));
    const QString id = infos[0].ValueByName("orderId");
    TJdOrderNow order;
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    // The oaid sent must be the one the order carries, so a number paired with another order's
    // oaid is refused.
    if (order.order.ValueByName("oaid") != infos[0].ValueByName("oaid"))
        return SimJdRefusal(QStringLiteral("10300001"), QStringLiteral("oaid 与订单不符"));
    TJson value = TJson::Object();
    value.Add("customerName", order.receiver["name"]);
    value.Add("consMobilePhone", order.receiver["mobile"]);
    value.Add("customerPhone", order.receiver["telephone"]);
    value.Add("address", order.receiver["address"]);
    TJson inner = TJson::Object();
    inner.Add("value", std::move(value));
    TJson returned = TJson::Object();
    returned.Add("data", std::move(inner));
    TJson data = TJson::Object();
    data.Add("returnType", std::move(returned));
    return data;
}

// Changes the receiver of an order not yet shipped. The four area numbers must be present but do
// not alter the receiver's area names; they are kept with the other parameters in addressChanges.
TJson ModifyAddress(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    const QString id = p.ValueByName("orderId");
    TJdOrderNow order;
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    if (order.order.ValueByName("orderState") != QLatin1String("WAIT_SELLER_STOCK_OUT"))
        return SimJdRefusal(QStringLiteral("10200045"), QStringLiteral("订单已出库，不能修改收货地址"));
    for (const char *name : {"provinceId", "cityId", "countyId", "townId"})
        if (!p.Contains(QString::fromLatin1(name)))
            return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 ") + QString::fromLatin1(name));
    TJson receiver = order.receiver;
    if (p.Contains("customerName"))
        receiver.Set("name", p["customerName"]);
    // One phone number in the request replaces both the mobile and the telephone of the receiver.
    if (p.Contains("customerPhone")) {
        receiver.Set("mobile", p["customerPhone"]);
        receiver.Set("telephone", p["customerPhone"]);
    }
    // The full address is put together again from the receiver's present province, city and county
    // with the new detail behind them.
    if (p.Contains("detailAddr"))
        receiver.Set("address", receiver.ValueByName("province") + receiver.ValueByName("city") + receiver.ValueByName("county") +
                                    p.ValueByName("detailAddr"));
    TJson &mark = JdMark(shop, id);
    mark.Set("receiver", receiver);
    // The consignee block must be rebuilt together with the receiver. Otherwise the order would go
    // on showing the old name and address while OaidDecrypt returns the new ones.
    mark.Set("consignee", JdConsignee(context.state, receiver, order.order.ValueByName("oaid")));
    mark.Set("modified", JdNow(context));
    shop.ForcePath(QStringLiteral("addressChanges")).Add(p);
    return TJson::Parse(QByteArray(R"({"modifyOrderAddrResult":{"success":true}})"));
}

// Ships an order and records the parcel. Bad parameters and unknown orders are refused through
// SimJdRefusal, while an order in the wrong state gets a normal answer with success false, so a
// caller must check both kinds of failure.
TJson Shipment(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    const QString id = p.ValueByName("orderId");
    TJdOrderNow order;
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    if (p.ValueByName("logiNo").isEmpty() || p.IntByName("logiCoprId") <= 0)
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 logiNo 或 logiCoprId"));
    TJson result = TJson::Object();
    // The split flag is tested on its own because a split leaves the parent's state at waiting for
    // shipment. Shipping the same order twice ends here too, as the first shipment changed its
    // state.
    if (order.split || order.order.ValueByName("orderState") != QLatin1String("WAIT_SELLER_STOCK_OUT")) {
        result.Add("success", false);
        result.Add("chineseErrCode", QStringLiteral("订单 %1 已出库或不在等待出库状态").arg(id));
        TJson data = TJson::Object();
        data.Add("sopjosshipmentResult", std::move(result));
        return data;
    }
    TJson &mark = JdMark(shop, id);
    mark.Set("orderState", "WAIT_GOODS_RECEIVE_CONFIRM");
    mark.Set("waybill", p["logiNo"]);
    mark.Set("logisticsId", QString::number(p.IntByName("logiCoprId")));
    mark.Set("modified", JdNow(context));
    TJson shipment = TJson::Object();
    shipment.Add("orderId", id);
    shipment.Add("logiCoprId", p.IntByName("logiCoprId"));
    shipment.Add("logiNo", p["logiNo"]);
    shipment.Add("time", JdNow(context));
    // ReceiveTrace finds a parcel by this record and counts its steps from the time stored in it.
    shop.ForcePath(QStringLiteral("shipments")).Add(std::move(shipment));
    result.Add("success", true);
    TJson data = TJson::Object();
    data.Add("sopjosshipmentResult", std::move(result));
    return data;
}

// The steps of a parcel JD carries, from its shipment on the simulator's clock: taken in at once, on its
// way after six hours, out for delivery after a day and delivered after thirty hours.
TJson ReceiveTrace(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    if (p.ValueByName("customerCode").isEmpty())
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 customerCode"));
    const QString waybill = p.ValueByName("waybillCode");
    const TJson &shipments = shop["shipments"];
    TJson result = TJson::Object();
    for (int i = 0; i < shipments.Count(); ++i) {
        const TJson &shipment = shipments[i];
        // One shipment may carry several numbers separated by commas, and each of them finds it.
        // The first shipment that matches supplies the answer.
        if (!shipment.ValueByName("logiNo").split(u',').contains(waybill))
            continue;
        const QDateTime sent = QDateTime::fromString(shipment.ValueByName("time"), JdOrdersTimeFormat);
        struct TStep {
            qint64 seconds;
            const char16_t *title;
            const char16_t *remark;
        };
        // The steps must stay in rising order of time, because the loop below stops at the first
        // one that lies ahead.
        static const TStep steps[] = {{0, u"揽收", u"京东快递已收取快件"},
                                      {6 * 3600, u"运输中", u"快件已发往杭州分拣中心"},
                                      {24 * 3600, u"配送", u"配送员正在为您派件"},
                                      {30 * 3600, u"妥投", u"您的快件已由本人签收"}};
        TJson data = TJson::Array();
        for (const TStep &step : steps) {
            const QDateTime at = sent.addSecs(step.seconds);
            // Shows just the steps reached on the simulator's clock: 25 hours after shipment the
            // first three are listed and the delivery is not.
            if (at > context.state.Now())
                break;
            TJson entry = TJson::Object();
            entry.Add("opeTime", at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            entry.Add("opeTitle", QString::fromUtf16(step.title));
            entry.Add("opeRemark", QString::fromUtf16(step.remark));
            entry.Add("waybillCode", waybill);
            data.Add(std::move(entry));
        }
        result.Add("code", 100);
        result.Add("messsage", QStringLiteral("成功"));
        result.Add("data", std::move(data));
        TJson reply = TJson::Object();
        reply.Add("querytraceResult", std::move(result));
        return reply;
    }
    // Reached when no shipment holds the number. The call itself still succeeds, and the code 103
    // in place of 100 tells the caller.
    result.Add("code", 103);
    result.Add("messsage", QStringLiteral("运单号不存在"));
    TJson reply = TJson::Object();
    reply.Add("querytraceResult", std::move(result));
    return reply;
}

// Replaces the waybill numbers of an order that has already been shipped, the opposite state to
// the one ModifyAddress asks for. The carrier's logisticsId is left as it was.
TJson WaybillUpdate(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    const QString id = p["oneGlobalOrderModelNoLogistic"].ValueByName("orderId");
    TJdOrderNow order;
    if (!JdOrderNow(context.state, ShopIdOf(context), id, order))
        return JdUnknownOrder(id);
    if (order.order.ValueByName("orderState") != QLatin1String("WAIT_GOODS_RECEIVE_CONFIRM"))
        return SimJdRefusal(QStringLiteral("10200046"), QStringLiteral("订单未出库，不能修改运单号"));
    const TJson &list = p["logisticsGlobalModelList"];
    if (!list.IsArray() || list.IsEmpty())
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("缺少参数 logisticsGlobalModelList"));
    QStringList numbers;
    // Numbers from all list entries are joined into one comma-separated text, so two entries with
    // A and B,C give A,B,C.
    for (int i = 0; i < list.Count(); ++i)
        for (int k = 0; k < list[i]["logiNoList"].Count(); ++k)
            numbers << list[i]["logiNoList"][k].AsString();
    TJson &mark = JdMark(shop, id);
    mark.Set("waybill", numbers.join(u','));
    mark.Set("modified", JdNow(context));
    shop.ForcePath(QStringLiteral("waybillUpdates")).Add(p);
    return TJson::Parse(QByteArray(R"({"sopLogisticsUpdateResult":{"success":true}})"));
}

// Divides an order into children, one for each SkuGroup of the XML parameter. The checks come
// before the first write, so a refused split leaves no child behind. Afterwards the parent is
// marked with its children's numbers, and JdOrdersNow builds the children whenever they are asked
// for.
TJson SplitCommit(TSimContext &context, TJson &shop)
{
    QXmlStreamReader xml(context.request.Param("param"));
    QString orderId, element;
    QList<QStringList> groups;
    QString sku;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Remembers the last opened element, since the text arrives as a separate token
            // afterwards. Whitespace between elements is skipped so that indentation is not taken
            // for a value.
            element = xml.name().toString();
            if (element == QLatin1String("SkuGroup"))
                groups.append(QStringList());
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            // An orderId counts only before the first group, and a skuId only inside one. Two
            // groups holding one skuId each give a groups list of two one-element lists.
            if (element == QLatin1String("orderId") && groups.isEmpty())
                orderId = xml.text().toString();
            else if (element == QLatin1String("skuId") && !groups.isEmpty())
                groups.last() << xml.text().toString();
        }
    }
    if (xml.hasError() || orderId.isEmpty())
        return SimJdRefusal(QStringLiteral("10500001"), QStringLiteral("拆单参数格式错误"));
    TJdOrderNow order;
    if (!JdOrderNow(context.state, ShopIdOf(context), orderId, order))
        return JdUnknownOrder(orderId);
    if (order.split || order.order.ValueByName("orderState") != QLatin1String("WAIT_SELLER_STOCK_OUT"))
        return SimJdRefusal(QStringLiteral("10500002"), QStringLiteral("订单 %1 当前状态不能拆分").arg(orderId));
    // With fewer than two groups nothing would be divided.
    if (groups.size() < 2)
        return SimJdRefusal(QStringLiteral("10500003"), QStringLiteral("拆单至少需要两组商品"));
    QStringList lines;
    const TJson &items = order.order["itemInfoList"];
    for (int i = 0; i < items.Count(); ++i)
        lines << items[i].ValueByName("skuId");
    for (const QStringList &group : groups)
        for (const QString &id : group)
            if (!lines.contains(id))
                return SimJdRefusal(QStringLiteral("10500004"), QStringLiteral("商品 %1 不属于订单 %2").arg(id, orderId));
    TJson children = TJson::Array();
    TJson &all = shop.ForcePath(QStringLiteral("children"));
    QStringList made;
    for (const QStringList &group : groups) {
        // The counter is kept in the shop and goes on across splits, so child numbers are not
        // given out twice: after a split into two, the next one starts at FirstChildId + 2.
        const QString child = QString::number(TSimJdOrders::FirstChildId + shop.IntByName("nextChild", 0));
        shop.Set("nextChild", shop.IntByName("nextChild", 0) + 1);
        TJson entry = TJson::Object();
        entry.Add("parent", orderId);
        TJson skus = TJson::Array();
        for (const QString &id : group)
            skus.Add(TJson(id));
        entry.Add("skus", std::move(skus));
        // This becomes the child's modified time, so a search that begins after the parent's
        // download still finds the new orders.
        entry.Add("created", JdNow(context));
        all.Set(child, std::move(entry));
        TJson item = TJson::Object();
        item.Add("orderId", child);
        children.Add(std::move(item));
        made << child;
    }
    TJson &mark = JdMark(shop, orderId);
    // Setting splitInto hides the parent from OrderSearch and OrderIds and stops it from being
    // shipped or split again.
    mark.Set("splitInto", made.join(u','));
    mark.Set("modified", JdNow(context));
    TJson split = TJson::Object();
    split.Add("orderId", orderId);
    split.Add("children", made.join(u','));
    shop.ForcePath(QStringLiteral("splits")).Add(std::move(split));
    TJson info = TJson::Object();
    info.Add("childOrders", std::move(children));
    TJson result = TJson::Object();
    result.Add("success", true);
    result.Add("orderSplitInfo", std::move(info));
    TJson data = TJson::Object();
    data.Add("apiSafResult", std::move(result));
    return data;
}

// ---- goods ----

TJson SkuJson(int ware, int sku, const TJson &shop)
{
    TJson entry = TJson::Object();
    const qint64 id = SkuIdOf(ware, sku);
    entry.Add("skuId", id);
    entry.Add("wareId", WareId(ware));
    entry.Add("skuName", WareTitle(ware) + SkuAttrs(sku).remove(u' '));
    entry.Add("outerId", QStringLiteral("SKU-%1").arg(id));
    entry.Add("barCode", QStringLiteral("69%1").arg(id));
    entry.Add("logo", QStringLiteral("jfs/t1/%1.jpg").arg(id));
    entry.Add("jdPrice", double(WarePrice(ware)) / 100.0);
    // A SKU whose stock was never set answers 100; StockUpdate writes under the same number.
    entry.Add("stockNum", shop["stock"].IntByName(QString::number(id), 100));
    entry.Add("categoryId", CategoryOf(ware));
    entry.Add("status", 1);
    entry.Add("modified", "2026-12-01 08:00:00");
    TJson attrs = TJson::Array();
    TJson color = TJson::Object();
    // The attribute numbers 1001 and 1002 are those CategoryAttrs names as colour and size, so the
    // two places have to agree.
    color.Add("attrId", "1001");
    color.Add("attrValueAlias", TJson::Array());
    color.ForcePath("attrValueAlias").Add(TJson(QString::fromUtf8(JdColors[sku / 2])));
    color.Add("index", 1);
    TJson size = TJson::Object();
    size.Add("attrId", "1002");
    size.Add("attrValueAlias", TJson::Array());
    size.ForcePath("attrValueAlias").Add(TJson(QString::fromUtf8(JdSizes[sku % 2])));
    size.Add("index", 2);
    attrs.Add(std::move(color));
    attrs.Add(std::move(size));
    entry.Add("saleAttrs", std::move(attrs));
    return entry;
}

TJson WareJson(int ware)
{
    TJson entry = TJson::Object();
    entry.Add("wareId", WareId(ware));
    entry.Add("title", WareTitle(ware));
    entry.Add("introduction", QStringLiteral("<p>%1</p>").arg(WareTitle(ware)));
    entry.Add("logo", QStringLiteral("jfs/t1/w%1.jpg").arg(WareId(ware)));
    entry.Add("wareStatus", 8);
    entry.Add("jdPrice", double(WarePrice(ware)) / 100.0);
    entry.Add("itemNum", QStringLiteral("NO-%1").arg(WareId(ware)));
    entry.Add("stockNum", 400);
    entry.Add("categoryId", CategoryOf(ware));
    entry.Add("weight", 500);
    entry.Add("length", 30);
    entry.Add("width", 20);
    entry.Add("height", 5);
    return entry;
}

// Gives the position for a ware number, or -1 when it lies outside the simulated range. Callers
// that look up by number rely on the -1 to recognise an unknown ware.
int WareIndex(qint64 wareId)
{
    const qint64 index = wareId - TSimJdOrders::FirstWareId;
    return index >= 0 && index < TSimJdOrders::WareCount ? int(index) : -1;
}

// One page of a ware or SKU search as JD answers it: {"page": {"totalItem", "data"}}.
TJson WarePage(const TJson &matched, int page, int size)
{
    TJson list = TJson::Array();
    for (int i = (page - 1) * size; i < matched.Count() && i < page * size; ++i)
        list.Add(matched[i]);
    TJson result = TJson::Object();
    result.Add("totalItem", matched.Count());
    result.Add("data", std::move(list));
    TJson data = TJson::Object();
    data.Add("page", std::move(result));
    return data;
}

// An empty filter lets every ware through and two given filters must both match. The title is
// searched for the key as a part, but itemNum has to be equal.
TJson WareSearch(TSimContext &context, TJson &)
{
    const TJson &p = context.request.params;
    const int page = std::max(1, p["pageNo"].AsInt(1));
    const int size = std::clamp(p["pageSize"].AsInt(50), 1, 100);
    const QString key = p.ValueByName("searchKey");
    const QString itemNum = p.ValueByName("itemNum");
    TJson matched = TJson::Array();
    for (int w = 0; w < TSimJdOrders::WareCount; ++w)
        if ((key.isEmpty() || WareTitle(w).contains(key)) && (itemNum.isEmpty() || itemNum == QStringLiteral("NO-%1").arg(WareId(w))))
            matched.Add(WareJson(w));
    return WarePage(matched, page, size);
}

TJson WareById(TSimContext &context, TJson &)
{
    const int ware = WareIndex(context.request.params["wareId"].AsInt64());
    TJson data = TJson::Object();
    // An unknown ware gives an object without the ware member instead of a refusal.
    if (ware >= 0)
        data.Add("ware", WareJson(ware));
    return data;
}

TJson SkuById(TSimContext &context, TJson &shop)
{
    const qint64 id = context.request.params["skuId"].AsInt64();
    // Splits the number into ware and SKU: one ending in 73 belongs to the ware ending in 7 and is
    // SKU 2. A last digit of 0 or above 4 falls outside the four SKUs and gives an object without
    // the sku member.
    const int ware = WareIndex(id / 10);
    const int sku = int(id % 10) - 1;
    TJson data = TJson::Object();
    if (ware >= 0 && sku >= 0 && sku < 4)
        data.Add("sku", SkuJson(ware, sku, shop));
    return data;
}

// Works in two ways: with a wareId it lists that ware's four SKUs, and without one it lists
// recorded stock changes since a given time.
TJson SkuSearch(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    const int page = std::max(1, p["pageNo"].AsInt(1));
    // The page size is accepted under either of two names, and pageSize wins when both are sent.
    const int size = std::clamp(p.Contains("pageSize") ? p["pageSize"].AsInt(20) : p["page_size"].AsInt(20), 1, 100);
    TJson matched = TJson::Array();
    if (p.Contains("wareId")) {
        const int ware = WareIndex(p["wareId"].AsInt64());
        // The ware test sits in the loop condition, so an unknown ware gives an empty page.
        for (int sku = 0; ware >= 0 && sku < 4; ++sku)
            matched.Add(SkuJson(ware, sku, shop));
    } else {
        // Changed in the span: the SKUs whose stock the seller set there.
        const QString from = p.ValueByName("startModifiedTime");
        const TJson &changed = shop["stockChanged"];
        // The times are compared as text, which works because the year comes first and each part
        // has a fixed width. An empty start time lets every recorded change through.
        for (int i = 0; i < changed.Count(); ++i)
            if (changed[i].ValueByName("time") >= from) {
                const qint64 id = changed[i].IntByName("skuId");
                matched.Add(SkuJson(WareIndex(id / 10), int(id % 10) - 1, shop));
            }
    }
    return WarePage(matched, page, size);
}

// The same two attributes are returned whatever the category; cid is not read here.
TJson CategoryAttrs(TSimContext &context, TJson &)
{
    if (context.request.params["attributeType"].AsInt() != 4)
        return SimJdRefusal(QStringLiteral("66"), QStringLiteral("attributeType 须为 4"));
    TJson attrs = TJson::Parse(QByteArray(R"([
        {"id":1001,"name":"颜色","orderSort":1,"features":[{"key":"color","fvalue":"1"}]},
        {"id":1002,"name":"尺码","orderSort":2,"features":[{"key":"size","fvalue":"1"}]}])"));
    TJson data = TJson::Object();
    data.Add("findattrsbycategoryidunlimitcateResult", std::move(attrs));
    return data;
}

// Sets the stock to the given number rather than adding to it. It writes in two places: stock
// holds the value that SkuJson shows, and stockChanged holds the time by which SkuSearch finds it.
TJson StockUpdate(TSimContext &context, TJson &shop)
{
    const TJson &p = context.request.params;
    const qint64 id = p["skuId"].AsInt64();
    if (WareIndex(id / 10) < 0 || !p.Contains("stockNum"))
        return SimJdRefusal(QStringLiteral("10600001"), QStringLiteral("SKU %1 不存在").arg(id));
    shop.ForcePath(QStringLiteral("stock")).Set(QString::number(id), p["stockNum"].AsInt64());
    TJson change = TJson::Object();
    change.Add("skuId", id);
    change.Add("time", JdNow(context));
    shop.ForcePath(QStringLiteral("stockChanged")).Add(std::move(change));
    return TJson::Parse(QByteArray(R"({"success":true})"));
}

// ---- areas ----

struct TJdAreaNode {
    QString name;
    qint64 id = 0;
    QList<int> children;
};

QString JdShortProvince(const QString &name)
{
    // The longer endings must come before 自治区, since the first match is cut off: 广西壮族自治区 has to
    // become 广西 and not 广西壮族.
    for (const char *suffix : {"壮族自治区", "回族自治区", "维吾尔自治区", "自治区", "特别行政区", "省", "市"})
        if (name.endsWith(QString::fromUtf8(suffix)))
            return name.left(name.size() - QString::fromUtf8(suffix).size());
    return name;
}

// JD's tree from the division data: provinces under their short names, a municipality's districts right
// below it; ids are the division codes.
const std::vector<TJdAreaNode> &JdAreaTree()
{
    static std::vector<TJdAreaNode> nodes;
    static std::once_flag built;
    std::call_once(built, [] {
        // The root stands at position 0 with id 0, and the provinces become its children.
        nodes.push_back({QStringLiteral("root"), 0, {}});
        QHash<QString, int> byCode;
        const TJson &areas = DivisionAreas();
        for (int i = 0; i < areas.Count(); ++i) {
            const QString code = areas[i].ValueByName("code");
            QString name = areas[i].ValueByName("name");
            QString parentCode;
            if (code.size() == 6 && code.endsWith(QLatin1String("0000"))) {
                name = JdShortProvince(name);
            } else if (code.size() == 6 && code.endsWith(QLatin1String("00"))) {
                parentCode = code.left(2) + QStringLiteral("0000");
                if (name == QStringLiteral("市辖区") || name == QStringLiteral("县")) {
                    // A placeholder city gets no node; its code is pointed at the province
                    // instead. So 110100 leads to the node of 110000, and district 110101 lands
                    // right below the municipality.
                    byCode.insert(code, byCode.value(parentCode, 0));
                    continue;
                }
            } else if (code.size() == 6) {
                // A county without an entry for its city goes straight under the province: 429004
                // looks for 429000 first and then takes 420000.
                parentCode = byCode.contains(code.left(4) + QStringLiteral("00")) ? code.left(4) + QStringLiteral("00") : code.left(2) + QStringLiteral("0000");
            } else {
                // Codes of another length hang below the county named by their first six digits,
                // so 110101001 goes under 110101.
                parentCode = code.left(6);
            }
            const int parent = parentCode.isEmpty() ? 0 : byCode.value(parentCode, -1);
            if (parent < 0)
                continue;
            nodes.push_back({name, code.toLongLong(), {}});
            byCode.insert(code, int(nodes.size()) - 1);
            nodes[size_t(parent)].children << int(nodes.size()) - 1;
        }
    });
    return nodes;
}

// Serves all four area levels, because the level follows from the parent asked for. A known area
// with nothing below it gives an empty list with success true.
TJson AreaChildren(TSimContext &context, bool root)
{
    const std::vector<TJdAreaNode> &nodes = JdAreaTree();
    int at = 0;
    if (!root) {
        const qint64 parent = context.request.params["parentId"].AsInt64();
        at = -1;
        // The parent must be above 0, so that a missing number is refused and does not match the
        // root, whose id is 0.
        for (size_t i = 0; i < nodes.size() && at < 0; ++i)
            if (nodes[i].id == parent && parent > 0)
                at = int(i);
        if (at < 0)
            return SimJdRefusal(QStringLiteral("10700001"), QStringLiteral("地区编号不存在"));
    }
    TJson list = TJson::Array();
    for (const int child : nodes[size_t(at)].children) {
        TJson entry = TJson::Object();
        entry.Add("areaId", nodes[size_t(child)].id);
        entry.Add("areaName", nodes[size_t(child)].name);
        list.Add(std::move(entry));
    }
    TJson result = TJson::Object();
    result.Add("data", std::move(list));
    result.Add("success", true);
    TJson data = TJson::Object();
    data.Add("baseAreaServiceResponse", std::move(result));
    return data;
}

} // namespace

// Sets the count, seed and line count and leaves other settings, such as start and stepSeconds,
// alone. The changed settings give a new cache key, so the next read draws again. Marks and
// children already in the shop stay.
void TSimJdOrders::Configure(TSimState &state, int count, quint32 seed, int lines, qint64 shopId)
{
    TJson &orders = JdShops(state).ForcePath(JdShopKey(shopId)).ForcePath(QStringLiteral("orders"));
    if (!orders.IsObject())
        orders = TJson::Object();
    orders.Set("count", count);
    orders.Set("seed", qint64(seed));
    orders.Set("lines", lines);
}

// Takes split parents into account as well, since a split changes their modified time. A shop
// without orders gives an empty text.
QString TSimJdOrders::LastModified(const TSimState &state, qint64 shopId)
{
    QDateTime last;
    for (const TJdOrderNow &order : JdOrdersNow(state, shopId))
        last = std::max(last, order.modified);
    return last.toString(JdOrdersTimeFormat);
}

// Lists the numbers in the order OrderSearch uses, oldest change first, with children in and split
// parents out, so a test can compare it with a download.
QStringList TSimJdOrders::OrderIds(const TSimState &state, qint64 shopId)
{
    std::vector<TJdOrderNow> orders = JdOrdersNow(state, shopId);
    std::stable_sort(orders.begin(), orders.end(), [](const TJdOrderNow &a, const TJdOrderNow &b) { return a.modified < b.modified; });
    QStringList ids;
    for (const TJdOrderNow &order : orders)
        if (!order.split)
            ids << order.orderId;
    return ids;
}

// Returns the order with the seller's changes, or a default TJson when the shop has no such
// number.
TJson TSimJdOrders::Order(const TSimState &state, const QString &orderId, qint64 shopId)
{
    TJdOrderNow order;
    return JdOrderNow(state, shopId, orderId, order) ? order.order : TJson();
}

// Gives the plain receiver, including address changes, against which a decrypted answer can be
// checked.
TJson TSimJdOrders::Receiver(const TSimState &state, const QString &orderId, qint64 shopId)
{
    TJdOrderNow order;
    return JdOrderNow(state, shopId, orderId, order) ? order.receiver : TJson();
}

TJson TSimJdOrders::Shipments(const TSimState &state, qint64 shopId)
{
    return JdShopsConst(state)[JdShopKey(shopId)]["shipments"];
}

// Ties each method name to its handler, together with a list of parameter names. The search passes
// an empty list and checks its parameters itself.
void RegisterJdOrderMethods(TVendorSim &sim)
{
    AddSimJdMethod(sim, "JingdongPopOrderSearch", {}, OrderSearch);
    AddSimJdMethod(sim, "JingdongYdPopOrderListGetByOrderIds", {"userName", "orderIds"}, PushStoreByIds);
    AddSimJdMethod(sim, "JingdongPopOrderGet", {"orderId"}, OrderGet);
    AddSimJdMethod(sim, "JingdongOrderVenderRemarkQueryByOrderId", {"orderId"}, RemarkQuery);
    AddSimJdMethod(sim, "JingdongPopOrderModifyVenderRemark", {"orderId", "remark", "venderId", "flag"}, ModifyRemark);
    AddSimJdMethod(sim, "JingdongJosOrderOaidDecrypt", {"getReceiverInfoListReqVO"}, OaidDecrypt);
    AddSimJdMethod(sim, "JingdongPopOrderModifyOrderAddr", {"orderId"}, ModifyAddress);
    AddSimJdMethod(sim, "JingdongPopOrderShipment", {"orderId", "logiCoprId", "logiNo"}, Shipment);
    AddSimJdMethod(sim, "JingdongLdopReceiveTraceGet", {"customerCode", "waybillCode"}, ReceiveTrace);
    AddSimJdMethod(sim, "JingdongPopOrderSopLogisticsUpdate", {"oneGlobalOrderModelNoLogistic", "logisticsGlobalModelList"}, WaybillUpdate);
    AddSimJdMethod(sim, "JingdongPopOrderOrderSplitCommitXmlApi", {"param"}, SplitCommit);
    AddSimJdMethod(sim, "JingdongWareReadSearchWare4Valid", {"pageNo", "pageSize"}, WareSearch);
    AddSimJdMethod(sim, "JingdongWareReadFindWareById", {"wareId"}, WareById);
    AddSimJdMethod(sim, "JingdongSkuReadFindSkuById", {"skuId"}, SkuById);
    AddSimJdMethod(sim, "JingdongSkuReadSearchSkuList", {"pageNo"}, SkuSearch);
    AddSimJdMethod(sim, "JingdongCategoryReadFindAttrsByCategoryIdUnlimitCate", {"cid", "attributeType"}, CategoryAttrs);
    AddSimJdMethod(sim, "JingdongStockWriteUpdateSkuStock", {"skuId", "stockNum"}, StockUpdate);
    // The four area calls share one function: this one starts at the root, and the other three
    // start from the parentId in the request.
    AddSimJdMethod(sim, "JingdongAreasProvinceGet", {}, [](TSimContext &c, TJson &) { return AreaChildren(c, true); });
    AddSimJdMethod(sim, "JingdongAreasCityGet", {"parentId"}, [](TSimContext &c, TJson &) { return AreaChildren(c, false); });
    AddSimJdMethod(sim, "JingdongAreasCountyGet", {"parentId"}, [](TSimContext &c, TJson &) { return AreaChildren(c, false); });
    AddSimJdMethod(sim, "JingdongAreasTownGet", {"parentId"}, [](TSimContext &c, TJson &) { return AreaChildren(c, false); });
}
