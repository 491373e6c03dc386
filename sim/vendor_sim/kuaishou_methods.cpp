// kuaishou_methods.cpp — the simulated Kuaishou gateway.
#include "vendor_sim/kuaishou_methods.h"

#include "runtime/crypto.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace {

// Kuaishou's member for a SKU's sale attributes, as its gateway names it.
const char *const SkuAttrsMember = "specifi" "cation";

const QString KsMember = QStringLiteral("kuaishou");
const QString KsGateway = QStringLiteral("kuaishou-v8");

// Handlers read and write the simulator state through this reference, so a change made here is
// seen by the next call.
TJson &Ks(TSimState &state) { return state.data.ForcePath(KsMember); }

// Kuaishou's refusal, its message as the marketplace words it.
TJson KsError(const QString &message)
{
    // Each refusal carries the same code 4, so a caller can tell refusals apart by their message
    // alone.
    return SimFail(4, message);
}

// Order times and the list's "beginTime" and "endTime" are in these milliseconds, which lets
// KsOrderList compare them without conversion.
qint64 KsMs(const QDateTime &time) { return time.toMSecsSinceEpoch(); }

// The couriers Kuaishou knows by their express codes (the program's courier file names the same).
const QSet<qint64> &KsExpressCodes()
{
    // KsDeliver refuses a shipment whose code is not in this set. The seeded shipped orders use 5,
    // so that code has to stay in it.
    static const QSet<qint64> codes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99};
    return codes;
}

struct TKsSimBuyer {
    const char *name;
    const char *mobile;
    const char *province;
    const char *city;
    const char *district;
    const char *town;
    const char *address;
};

// KsOrderRecord cycles through the rows by index % 5. Of "mobile" it takes the first three digits
// and builds the other eight itself; for orders 0 to 4 the result equals the number written here.
const TKsSimBuyer KsBuyers[] = {
    {"李小明", "13812340001", "浙江省", "杭州市", "西湖区", "文新街道", "文一西路 88 号"},
    {"王芳", "13912340002", "江苏省", "南京市", "鼓楼区", "湖南路街道", "中山北路 12 号"},
    {"张伟", "13712340003", "广东省", "广州市", "天河区", "石牌街道", "天河路 208 号"},
    {"刘洋", "13612340004", "上海市", "上海市", "浦东新区", "花木街道", "世纪大道 100 号"},
    {"陈静", "13512340005", "四川省", "成都市", "武侯区", "玉林街道", "人民南路 4 段 9 号"},
};

// Keeps the given number of characters at both ends and puts one star for each character between
// them: "13812340001" with 3 and 4 becomes "138****0001", "李小明" with 1 and 0 becomes "李**".
QString KsMasked(const QString &text, int keepFront, int keepBack)
{
    // A text no longer than the kept ends would come out unmasked, or need a negative number of
    // stars. It is cut to its first character and one star instead; an empty text gives "*".
    if (text.size() <= keepFront + keepBack)
        return text.left(1) + QStringLiteral("*");
    return text.left(keepFront) + QString(text.size() - keepFront - keepBack, u'*') + text.right(keepBack);
}

TJson KsItem(qint64 shopId, int index)
{
    // The shop id is part of the number, so shops do not share items as long as a shop has fewer
    // than 100: item 0 of shop 901 is 5500090100, and its SKUs are 55000901001 and 55000901002.
    const qint64 itemId = 5500000000LL + shopId * 100 + index;
    TJson item = TJson::Object();
    item.Add("kwaiItemId", itemId);
    item.Add("relItemId", QStringLiteral("KS-%1").arg(index + 1, 3, 10, QLatin1Char('0')));
    item.Add("title", QStringLiteral("快手好物 %1 号").arg(index + 1));
    item.Add("mainImageUrl", QStringLiteral("https://img.kwaishop.test/%1.jpg").arg(itemId));
    // An integer a hundred times the SKUs' "skuSalePrice": item 1 has 2990 here and 29.9 there.
    // Order totals are computed from this integer, which keeps them free of rounding.
    item.Add("price", 1990 + index * 1000);
    item.Add("shelfStatus", 1);
    TJson skus = TJson::Array();
    const char *const specs[] = {"红色,M", "蓝色,L"};
    for (int s = 0; s < 2; ++s) {
        TJson sku = TJson::Object();
        sku.Add("kwaiSkuId", itemId * 10 + s + 1);
        sku.Add("skuNick", QStringLiteral("KS-%1-%2").arg(index + 1, 3, 10, QLatin1Char('0')).arg(s + 1));
        sku.Add("skuStock", 50 + s * 10);
        sku.Add("imageUrl", QString());
        sku.Add("skuSalePrice", 19.9 + index * 10);
        sku.Add(SkuAttrsMember, QString::fromUtf8(specs[s]));
        sku.Add("isValid", 1);
        skus.Add(std::move(sku));
    }
    item.Add("skuInfos", std::move(skus));
    return item;
}

// Builds a shop with its catalogue but without orders. KsOrderRecord picks its goods from "items",
// so the orders can only be made once this object exists.
TJson KsShopJson(qint64 shopId, const QString &name)
{
    TJson shop = TJson::Object();
    shop.Add("name", name);
    shop.Add("sellerId", SimKs::FirstSellerId + shopId);
    shop.Add("openId", QStringLiteral("ks-open-%1").arg(shopId));
    TJson items = TJson::Object();
    for (int i = 0; i < 3; ++i) {
        TJson item = KsItem(shopId, i);
        items.Add(item.ValueByName("kwaiItemId"), std::move(item));
    }
    shop.Add("items", std::move(items));
    shop.Add("orders", TJson::Object());
    shop.Add("secrets", TJson::Object());
    for (const char *name : {"sends", "notes", "stocks"})
        shop.Add(QString::fromLatin1(name), TJson::Array());
    return shop;
}

void KsSeed(TSimState &state)
{
    TJson ks = TJson::Object();
    ks.Add("shops", TJson::Object());
    ks.Add("errors", TJson::Object());
    // The empty root has to be stored before the shop is added, because SimKsAddShop writes into
    // the state. Stored afterwards, it would wipe the seeded shop out.
    state.data.Set(KsMember, ks);
    SimKsAddShop(state, SimKs::ShopId, QString::fromUtf8(SimKs::ShopName));
}

// Derives the whole order from index, so the same arguments give the same order each time; the
// different divisors mix the special cases. It also writes the receiver's plain values into the
// shop's "secrets". The shop must have at least one item, since index is taken modulo their count,
// and each item needs two SKUs.
TJson KsOrderRecord(TJson &shop, qint64 shopId, int index, const QDateTime &created)
{
    // Each shop has a range of a million numbers: order 0 of shop 901 is 2300000901000000.
    const qint64 oid = SimKs::FirstOrderId + shopId * 1000000 + index;
    const TKsSimBuyer &buyer = KsBuyers[index % int(std::size(KsBuyers))];
    // The last digit of index chooses the case: 9 gives status 10, 8 gives 40, the rest 30. Kind 7
    // keeps status 30 and is told apart only by the "orderRefundList" added further down.
    const int kind = index % 10;
    const int status = kind == 9 ? 10 : kind == 8 ? 40 : 30;
    const TJson &items = shop["items"];
    const TJson &item = items[index % items.Count()];
    const TJson &sku = item["skuInfos"][index % 2];
    const qint64 num = 1 + index % 3;
    const qint64 price = item.IntByName("price");
    const qint64 express = index % 4 == 0 ? 0 : 800;
    const qint64 discount = index % 5 == 0 ? 500 : 0;

    TJson base = TJson::Object();
    base.Add("oid", oid);
    base.Add("createTime", KsMs(created));
    base.Add("updateTime", KsMs(created.addSecs(60)));
    // Kuaishou writes 0 for a time that has not come.
    base.Add("payTime", status == 10 ? qint64(0) : KsMs(created.addSecs(30)));
    // An hour after creation for a shipped order. SimKsAddShop counts on this hour when it chooses
    // the start for a new shop.
    base.Add("sendTime", status == 40 ? KsMs(created.addSecs(3600)) : qint64(0));
    // Buyer ids repeat after 50 orders, so orders 3 and 53 belong to one buyer although their
    // receivers differ.
    base.Add("buyerOpenId", QStringLiteral("buyer-open-%1").arg(index % 50));
    base.Add("buyerNick", index % 6 == 0 ? QString() : QStringLiteral("快手买家%1").arg(index % 50));
    // Order 5 takes three pieces of item 2 at 3990, pays 800 for shipping and gets 500 off: 11970
    // + 800 - 500 = 12270.
    base.Add("totalFee", price * num + express - discount);
    base.Add("discountFee", discount);
    base.Add("expressFee", express);
    base.Add("status", status);
    base.Add("remark", index % 4 == 1 ? QStringLiteral("请尽快发货") : QString());
    TJson labels = TJson::Array();
    if (index % 13 == 3)
        labels.Add(1);
    base.Add("orderLabels", std::move(labels));

    // Every order has a receiver of its own, as a shop's buyers mostly are; the first orders the names and
    // numbers of the table.
    const QString name = index < int(std::size(KsBuyers)) ? QString::fromUtf8(buyer.name)
                                                          : QString::fromUtf8(buyer.name) + QString::number(index);
    // The prefix comes from the table and the rest counts up with index, padded to eight digits:
    // order 7 uses row 2 and gets "137" and "12340008".
    const QString mobile = QString::fromUtf8(buyer.mobile).left(3) + QStringLiteral("%1").arg(12340001 + index, 8, 10, QLatin1Char('0'));
    const QString street = QString::fromUtf8(buyer.address) + (index < int(std::size(KsBuyers)) ? QString() : QStringLiteral(" %1 室").arg(index));
    // The last argument is the field type. It selects the mark around the cipher's parts, so it
    // must fit the field.
    const QString nameCipher = SimKsCipher(name, 2);
    const QString mobileCipher = SimKsCipher(mobile, 3);
    const QString addressCipher = SimKsCipher(street, 1);
    // A cipher holds only digests and cannot be turned back. Without these three entries the
    // decrypt and desensitise batches would leave this receiver's values out of their answers.
    TJson &secrets = shop.ForcePath("secrets");
    secrets.Set(nameCipher, name);
    secrets.Set(mobileCipher, mobile);
    secrets.Set(addressCipher, street);
    TJson address = TJson::Object();
    address.Add("encryptedConsignee", nameCipher);
    address.Add("desensitiseConsignee", KsMasked(name, 1, 0));
    address.Add("encryptedMobile", mobileCipher);
    address.Add("desensitiseMobile", KsMasked(mobile, 3, 4));
    address.Add("province", QString::fromUtf8(buyer.province));
    address.Add("city", QString::fromUtf8(buyer.city));
    address.Add("district", QString::fromUtf8(buyer.district));
    address.Add("town", QString::fromUtf8(buyer.town));
    address.Add("encryptedAddress", addressCipher);
    // The order itself shows two characters of the street, while the desensitise batch shows one,
    // because KsMaskOf treats an address like a name.
    address.Add("desensitiseAddress", KsMasked(street, 2, 0));

    TJson line = TJson::Object();
    line.Add("orderItemId", oid * 10 + 1);
    line.Add("itemTitle", item.ValueByName("title"));
    line.Add("relItemId", item.ValueByName("relItemId"));
    line.Add("itemPicUrl", item.ValueByName("mainImageUrl"));
    // Written as text here, while the catalogue's "kwaiSkuId" is a number.
    line.Add("skuId", sku.ValueByName("kwaiSkuId"));
    line.Add("skuNick", sku.ValueByName("skuNick"));
    line.Add("skuDesc", sku.ValueByName(SkuAttrsMember));
    line.Add("num", num);
    line.Add("price", price);
    line.Add("discountFee", discount);
    line.Add("itemType", 1);

    TJson record = TJson::Object();
    record.Add("orderBaseInfo", std::move(base));
    // Kuaishou sends the address of some orders as the text of its JSON.
    if (index % 7 == 2)
        record.Add("orderAddress", QString::fromUtf8(address.ToUtf8()));
    else
        record.Add("orderAddress", std::move(address));
    // A single object and not an array: each simulated order has exactly one line.
    record.Add("orderItemInfo", std::move(line));
    TJson notes = TJson::Array();
    // Orders 4, 13, 22 and so on carry two notes, the first worded like an address change; the
    // others start with an empty list.
    if (index % 9 == 4) {
        notes.Add(QStringLiteral("买家收货地址由「旧地址」修改为「新地址」"));
        notes.Add(QStringLiteral("送小礼品"));
    }
    TJson note = TJson::Object();
    note.Add("sellerNote", std::move(notes));
    record.Add("orderNote", std::move(note));
    // Most orders carry their flag; the others leave it to the order's detail.
    TJson flags = TJson::Array();
    // Orders 3, 7, 11 and so on get an empty flag list. Of the rest, those with index % 8 == 1,
    // such as 1, 9 and 17, are red and the others grey.
    if (index % 4 != 3)
        flags.Add(index % 8 == 1 ? QStringLiteral("red_flag_tag_order") : QStringLiteral("grey_flag_tag_order"));
    TJson flag = TJson::Object();
    flag.Add("flag", std::move(flags));
    record.Add("orderFlag", std::move(flag));
    if (kind == 7) {
        TJson refund = TJson::Object();
        refund.Add("refundStatus", 10);
        TJson refunds = TJson::Array();
        refunds.Add(std::move(refund));
        record.Add("orderRefundList", std::move(refunds));
    }
    if (status == 40) {
        TJson logistics = TJson::Object();
        // The tracking number is made from the order number, so it is as unique as the order.
        logistics.Add("expressNo", QStringLiteral("YT%1").arg(oid));
        logistics.Add("expressCode", 5);
        record.Add("orderLogisticsInfo", std::move(logistics));
    }
    return record;
}

qint64 KsRecordCreated(const TJson &record) { return record["orderBaseInfo"].IntByName("createTime"); }

// A method of one Kuaishou shop ("shopId"): a shop the marketplace knows, its authorisation at the vendor
// not run out, no client token sent along (the gateway holds the shop's), the required parameters there,
// and the refusal switch of the method.
using TKsHandler = std::function<TJson(TSimContext &, TJson &shop)>;

// Wraps a handler in the checks shared by the Kuaishou methods. They run in a fixed order and the
// handler comes last, so a refusal from here leaves the shop's data as it was.
void AddKs(TVendorSim &sim, const char *method, QStringList required, TKsHandler handler)
{
    const QString name = QString::fromLatin1(method);
    // The registered function runs long after AddKs has returned, so name, required and handler
    // are captured by copy.
    sim.AddMethod(KsGateway, name, TSimAuth::Session, [name, required, handler](TSimContext &context) {
        TJson *shop = Ks(context.state).ForcePath("shops").Find(context.request.Param("shopId"));
        if (!shop)
            return KsError(QStringLiteral("店铺未授权或授权已失效"));
        // A shop without an account entry at the vendor skips the expiry check; only an entry
        // whose token has run out leads to this refusal.
        if (const TJson *account = SimAccountShop(context.state, context.request.Param("shopId").toLongLong());
            account && SimShopTokenExpired(context.state, *account))
            return KsError(QStringLiteral("授权已过期，请重新授权"));
        if (context.request.params.Contains("access_token") || context.request.params.Contains("accessToken"))
            return KsError(QStringLiteral("不接受客户端令牌"));
        // Only presence is checked. An empty value passes, which the order list needs for the
        // empty cursor of its first page; handlers that need content, such as KsDeliver, test for
        // it themselves.
        for (const QString &param : required)
            if (!context.request.params.Contains(param))
                return KsError(QStringLiteral("缺少参数 ") + param);
        // Comes after the other checks, so a call refused for its shop, token or parameters never
        // reaches SimRefusalDue. An entry without "msg" answers with the default text.
        if (TJson *error = Ks(context.state).ForcePath("errors").Find(name); error && SimRefusalDue(*error))
            return KsError(error->ValueByName("msg", QStringLiteral("系统繁忙，请稍后重试")));
        return handler(context, *shop);
    });
}

// The entries of a batch in reverse order, as Kuaishou may answer them.
TJson KsReversed(const TJson &entries)
{
    TJson reply = TJson::Array();
    for (int i = entries.Count() - 1; i >= 0; --i)
        reply.Add(entries[i]);
    return reply;
}

// Pairs the value the caller sent with its result. As the replies come back reversed and may have
// gaps, this echoed value is what a caller can match by; the position is not.
TJson KsBatchEntry(const char *matchName, const QString &match, const char *resultName, const QString &result)
{
    TJson entry = TJson::Object();
    entry.Add(QString::fromLatin1(matchName), match);
    entry.Add(QString::fromLatin1(resultName), result);
    return entry;
}

// Guesses the kind of field from the text, as no type is passed in: eleven characters starting
// with a digit are masked as a mobile number, anything else as a name. The length is tested first,
// so front() is not called on an empty text.
QString KsMaskOf(const QString &plain)
{
    const bool mobile = plain.size() == 11 && plain.front().isDigit();
    return mobile ? KsMasked(plain, 3, 4) : KsMasked(plain, 1, 0);
}

// Pages through the orders by position. The cursor counts in the shop's full list and not among
// the matches, so the filters have to stay the same from page to page.
TJson KsOrderList(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    const qint64 begin = params.ValueByName("beginTime").toLongLong();
    const qint64 end = params.ValueByName("endTime").toLongLong();
    // At least one order per page makes sure that the cursor moves on; sizes above 100 are cut to
    // 100.
    const qint64 size = std::clamp<qint64>(params.IntByName("pageSize", 50), 1, 100);
    const bool hasView = params.Contains("orderViewStatus");
    const qint64 view = params.IntByName("orderViewStatus", 1);
    // Maps the view asked for to the order status. A view not in this table, such as 1, does not
    // filter by status at all.
    static const QHash<qint64, int> viewStatus{{2, 10}, {3, 30}, {4, 40}, {5, 50}, {7, 80}};
    // This kind of order does not exist in the simulator, so the answer is an empty last page,
    // whatever the cursor.
    if (params.IntByName("cpsType", 1) == 2) {
        TJson empty = TJson::Object();
        empty.Add("cursor", QString::fromLatin1("nomore"));
        empty.Add("orderList", TJson::Array());
        return SimOk(std::move(empty));
    }
    // The shop's orders stand in creation order; the cursor is the position the next page starts from.
    const TJson &orders = shop["orders"];
    auto matches = [&](const TJson &record) {
        const qint64 created = KsRecordCreated(record);
        // Both ends of the time window are inclusive, so an order created exactly at a border
        // shared by two windows appears in both.
        if (created < begin || created > end)
            return false;
        return !hasView || !viewStatus.contains(view) || record["orderBaseInfo"].IntByName("status") == viewStatus.value(view);
    };
    const QString cursorText = params.ValueByName("cursor");
    // Text that is no number also gives 0, so a client that sends "nomore" back starts again from
    // the first order.
    int at = cursorText.isEmpty() ? 0 : cursorText.toInt();
    TJson list = TJson::Array();
    for (; at < orders.Count() && list.Count() < size; ++at)
        if (matches(orders[at]))
            list.Add(orders[at]);
    // Moves on to the next match, so that a page holding the last one already says "nomore" and no
    // empty page follows. With orders 0 to 19, view 2 and page size 1, the first page returns
    // order 9 and cursor "19", the second returns order 19 and "nomore".
    while (at < orders.Count() && !matches(orders[at]))
        ++at;
    TJson data = TJson::Object();
    data.Add("cursor", at >= orders.Count() ? QStringLiteral("nomore") : QString::number(at));
    data.Add("orderList", std::move(list));
    return SimOk(std::move(data));
}

// All checks come before the first write, so a refused shipment changes neither the order nor
// "sends".
TJson KsDeliver(TSimContext &context, TJson &shop)
{
    const QString oid = context.request.Param("orderId");
    const QString expressNo = context.request.Param("expressNo");
    const qint64 code = context.request.params.IntByName("expressCode");
    TJson *order = shop.ForcePath("orders").Find(oid);
    if (!order)
        return KsError(QStringLiteral("订单 %1 不存在").arg(oid));
    if (expressNo.isEmpty())
        return KsError(QStringLiteral("快递单号不能为空"));
    if (!KsExpressCodes().contains(code))
        return KsError(QStringLiteral("快递公司编码 %1 不支持").arg(code));
    TJson &base = order->ForcePath("orderBaseInfo");
    // Only an order in status 30 can be shipped. The status becomes 40 below, so a second shipment
    // of the same order is refused here.
    if (base.IntByName("status") != 30)
        return KsError(QStringLiteral("订单 %1 当前状态不可发货").arg(oid));
    base.Set("status", 40);
    base.Set("sendTime", KsMs(context.state.Now()));
    TJson logistics = TJson::Object();
    logistics.Add("expressNo", expressNo);
    logistics.Add("expressCode", code);
    // Gives the order the same member that seeded shipped orders have, so list and detail show
    // both alike.
    order->Set("orderLogisticsInfo", logistics);
    TJson sent = TJson::Object();
    sent.Add("orderId", oid);
    sent.Add("expressNo", expressNo);
    sent.Add("expressCode", code);
    shop.ForcePath("sends").Add(std::move(sent));
    return SimOk(TJson::Object());
}

TJson KsNoteAdd(TSimContext &context, TJson &shop)
{
    const QString oid = context.request.Param("orderId");
    TJson *order = shop.ForcePath("orders").Find(oid);
    if (!order)
        return KsError(QStringLiteral("订单 %1 不存在").arg(oid));
    const qint64 flag = context.request.params.IntByName("flag");
    // The flag is used as an index into texts below, which has exactly the entries 0 to 6. A new
    // flag needs a change in both places.
    if (flag < 0 || flag > 6)
        return KsError(QStringLiteral("旗帜 %1 无效").arg(flag));
    TJson note = TJson::Object();
    note.Add("orderId", oid);
    note.Add("note", context.request.Param("note"));
    note.Add("flag", flag);
    shop.ForcePath("notes").Add(std::move(note));
    // Notes accumulate on the order, whereas the flag below replaces the earlier one.
    order->ForcePath("orderNote.sellerNote").Add(context.request.Param("note"));
    static const char *const texts[] = {"", "red_flag_tag_order", "yellow_flag_tag_order", "green_flag_tag_order",
                                        "blue_flag_tag_order", "purple_flag_tag_order", "grey_flag_tag_order"};
    TJson flags = TJson::Array();
    // Flag 0 stores an empty list and thereby removes the order's flag.
    if (flag > 0)
        flags.Add(QString::fromLatin1(texts[flag]));
    order->ForcePath("orderFlag").Set("flag", flags);
    return SimOk(TJson::Object());
}

TJson KsItemList(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    const QString rel = params.ValueByName("relItemId");
    const qint64 page = std::max<qint64>(1, params.IntByName("pageNumber", 1));
    const qint64 size = std::clamp<qint64>(params.IntByName("pageSize", 100), 1, 100);
    const TJson &items = shop["items"];
    // The matching positions are collected first because "totalItemCount" reports all matches, not
    // just those on the page.
    QList<int> found;
    for (int i = 0; i < items.Count(); ++i)
        if (rel.isEmpty() || items[i].ValueByName("relItemId") == rel)
            found << i;
    TJson list = TJson::Array();
    // With three matches and a page size of 2, page 2 starts at k = 2 and holds one item. A page
    // past the end is an empty list, with the total still filled in.
    for (qint64 k = (page - 1) * size; k < found.size() && k < page * size; ++k)
        list.Add(items[found[int(k)]]);
    TJson data = TJson::Object();
    data.Add("totalItemCount", qint64(found.size()));
    data.Add("items", std::move(list));
    return SimOk(std::move(data));
}

TJson KsSkuList(TSimContext &context, TJson &shop)
{
    const TJson *item = shop.ForcePath("items").Find(context.request.Param("kwaiItemId"));
    if (!item)
        return KsError(QStringLiteral("商品 %1 不存在").arg(context.request.Param("kwaiItemId")));
    // The list sits one "data" level deeper than in the other replies here, so a reader has to
    // unwrap it once more.
    TJson inner = TJson::Object();
    inner.Add("skuList", (*item)["skuInfos"]);
    TJson data = TJson::Object();
    data.Add("data", std::move(inner));
    return SimOk(std::move(data));
}

TJson KsStockUpdate(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    TJson *item = shop.ForcePath("items").Find(params.ValueByName("kwaiItemId"));
    if (!item)
        return KsError(QStringLiteral("商品 %1 不存在").arg(params.ValueByName("kwaiItemId")));
    const qint64 change = params.IntByName("skuChangeStock");
    const qint64 type = params.IntByName("changeType");
    // The amount is never negative; the direction comes from "changeType", where 1 adds and 2
    // takes away.
    if (change < 0 || (type != 1 && type != 2))
        return KsError(QStringLiteral("库存变更参数无效"));
    TJson &skus = item->ForcePath("skuInfos");
    for (int i = 0; i < skus.Count(); ++i) {
        TJson &sku = skus.ItemAt(i);
        // Compared as text, because the catalogue holds the id as a number and the request
        // parameter is read as a string.
        if (sku.ValueByName("kwaiSkuId") != params.ValueByName("skuId"))
            continue;
        const qint64 stock = sku.IntByName("skuStock") + (type == 1 ? change : -change);
        // Stock may reach 0 but not go below: from 50, taking 50 is accepted and taking 51 is
        // refused with nothing changed or recorded.
        if (stock < 0)
            return KsError(QStringLiteral("库存不足，不能减少 %1").arg(change));
        sku.Set("skuStock", stock);
        TJson record = TJson::Object();
        for (const char *name : {"kwaiItemId", "skuId"})
            record.Add(QString::fromLatin1(name), params.ValueByName(QString::fromLatin1(name)));
        record.Add("skuChangeStock", change);
        record.Add("changeType", type);
        shop.ForcePath("stocks").Add(std::move(record));
        return SimOk(TJson::Object());
    }
    // Reached only when no SKU of the item matched, since a match returns from inside the loop.
    return KsError(QStringLiteral("SKU %1 不存在").arg(params.ValueByName("skuId")));
}

// A batch method: each element of the list answered by answer (empty to leave the element out).
TJson KsBatch(TSimContext &context, const char *listName, const std::function<TJson(const TJson &element)> &answer)
{
    // AddKs has only seen that the parameter exists. A value that is not an array, or an empty
    // array, is refused here as if it were missing.
    const TJson *list = context.request.params.Find(QString::fromLatin1(listName));
    if (!list || !list->IsArray() || list->Count() == 0)
        return KsError(QStringLiteral("缺少参数 ") + QString::fromLatin1(listName));
    // Exactly 100 elements are still accepted; one more refuses the whole batch before any element
    // is answered.
    if (list->Count() > 100)
        return KsError(QStringLiteral("批量数量不能超过 100"));
    TJson entries = TJson::Array();
    for (int i = 0; i < list->Count(); ++i) {
        TJson entry = answer((*list)[i]);
        // A null answer drops the element without an error, so the reply can be shorter than the
        // request, or even empty, and still count as a success.
        if (!entry.IsNull())
            entries.Add(std::move(entry));
    }
    return SimOk(KsReversed(entries));
}

} // namespace

// The first 16 hex digits of the MD5. The same text gives the same index whatever its field type,
// which makes the index of a searched text comparable with the one inside a cipher.
QString SimKsIndex(const QString &plain)
{
    return QString::fromLatin1(Md5(plain.toUtf8()).toHex().left(16));
}

QString SimKsCipher(const QString &plain, int type)
{
    // Types 1 and 3 have marks of their own; any other number is treated like a name.
    const QChar mark = type == 1 ? u'~' : type == 3 ? u'$' : u'#';
    // The prefix keeps the body different from the index. Both depend on the text alone, so
    // encrypting a value again yields the same cipher and the same key in "secrets".
    const QString body = QString::fromLatin1(Md5(("ks-body:" + plain).toUtf8()).toHex());
    return mark + SimKsIndex(plain) + mark + body + mark + QStringLiteral("01") + mark;
}

// Replaces the shop's orders as a whole; an unknown shop is ignored and a count of 0 leaves no
// orders. "sends", "notes" and "stocks" are kept, as are the secrets of the former orders, whose
// ciphers can still be decrypted.
void SimKsConfigureOrders(TSimState &state, qint64 shopId, int count, const QDateTime &start)
{
    TJson *shop = Ks(state).ForcePath("shops").Find(QString::number(shopId));
    if (!shop)
        return;
    TJson orders = TJson::Object();
    for (int i = 0; i < count; ++i) {
        TJson record = KsOrderRecord(*shop, shopId, i, start.addSecs(qint64(i) * 7));
        orders.Add(record["orderBaseInfo"].ValueByName("oid"), std::move(record));
    }
    shop->Set("orders", std::move(orders));
}

void SimKsAddShop(TSimState &state, qint64 shopId, const QString &name)
{
    TJson &shops = Ks(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    if (shops.Contains(key))
        return;
    // SimKsConfigureOrders looks the shop up in the state, so it has to be added before the orders
    // are made.
    shops.Add(key, KsShopJson(shopId, name));
    // The seeded shop has a fixed start so that its orders do not depend on the clock. Any other
    // shop starts 20 * 7 + 3600 = 3740 s before now, which keeps shipping times in the past: order
    // 18 is created 126 s after the start, shipped an hour later, and so 14 s before now.
    const QDateTime start = shopId == SimKs::ShopId
                                ? QDateTime::fromString(QString::fromLatin1(SimKs::OrdersStart), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                : state.Now().addSecs(-SimKs::DefaultCount * 7 - 3600);
    SimKsConfigureOrders(state, shopId, SimKs::DefaultCount, start);
}

QStringList SimKsOrderIds(const TSimState &state, qint64 shopId, int status)
{
    const TJson &orders = state.data[KsMember]["shops"][QString::number(shopId)]["orders"];
    QList<QPair<qint64, QString>> found;
    for (int i = 0; i < orders.Count(); ++i)
        if (status == 0 || orders[i]["orderBaseInfo"].IntByName("status") == status)
            found.append({KsRecordCreated(orders[i]), orders.NameAt(i)});
    // The stable sort keeps orders created at the same moment in the order in which the shop lists
    // them.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList ids;
    for (const auto &entry : found)
        ids << entry.second;
    return ids;
}

// AddKs is private to this source; through this function other sources can register methods that
// pass the same checks.
void AddSimKsMethod(TVendorSim &sim, const char *method, QStringList required,
                    std::function<TJson(TSimContext &, TJson &shop)> handler)
{
    AddKs(sim, method, std::move(required), std::move(handler));
}

TJson SimKsError(const QString &message)
{
    return KsError(message);
}

void RegisterKuaishouMethods(TVendorSim &sim)
{
    sim.AddSeeder(KsSeed);
    AddKs(sim, "KuaishouUserSellerGet", {}, [](TSimContext &, TJson &shop) {
        TJson data = TJson::Object();
        data.Add("name", shop.ValueByName("name"));
        // Passed on as the stored JSON number; ValueByName would turn it into text.
        data.Add("sellerId", shop["sellerId"]);
        data.Add("openId", shop.ValueByName("openId"));
        return SimOk(std::move(data));
    });
    AddKs(sim, "KuaishouOrderCursorList", {"beginTime", "endTime", "cursor"}, KsOrderList);
    AddKs(sim, "KuaishouOrderDetail", {"oid"}, [](TSimContext &context, TJson &shop) {
        const TJson *order = shop["orders"].Find(context.request.Param("oid"));
        return order ? SimOk(*order) : KsError(QStringLiteral("订单 %1 不存在").arg(context.request.Param("oid")));
    });
    AddKs(sim, "KuaishouSellerOrderGoodsDeliver", {"orderId", "expressNo", "expressCode"}, KsDeliver);
    // "flag" is not listed as required, so a note may be sent without one.
    AddKs(sim, "KuaishouSellerOrderNoteAdd", {"orderId", "note"}, KsNoteAdd);
    AddKs(sim, "KuaishouItemListGet", {"pageNumber", "pageSize"}, KsItemList);
    AddKs(sim, "KuaishouItemSkuListGet", {"kwaiItemId"}, KsSkuList);
    AddKs(sim, "KuaishouSkuStockUpdate", {"kwaiItemId", "skuId", "skuChangeStock", "changeType"}, KsStockUpdate);
    AddKs(sim, "KuaishouOrderDecryptBatch", {"batchDecryptList"}, [](TSimContext &context, TJson &shop) {
        const TJson &secrets = shop["secrets"];
        return KsBatch(context, "batchDecryptList", [&secrets](const TJson &element) {
            const QString cipher = element.ValueByName("encryptedData");
            const TJson *plain = secrets.Find(cipher);
            // A cipher this shop has never stored is left out of the reply, and that includes one
            // belonging to another shop.
            return plain ? KsBatchEntry("encryptedData", cipher, "decryptedData", plain->AsString()) : TJson();
        });
    });
    AddKs(sim, "KuaishouOrderDesensitiseBatch", {"batchDesensitiseList"}, [](TSimContext &context, TJson &shop) {
        const TJson &secrets = shop["secrets"];
        return KsBatch(context, "batchDesensitiseList", [&secrets](const TJson &element) {
            const QString cipher = element.ValueByName("encryptedData");
            const TJson *plain = secrets.Find(cipher);
            return plain ? KsBatchEntry("encryptedData", cipher, "desensitisedData", KsMaskOf(plain->AsString())) : TJson();
        });
    });
    AddKs(sim, "KuaishouOrderEncryptBatch", {"batchEncryptList"}, [](TSimContext &context, TJson &shop) {
        TJson &secrets = shop.ForcePath("secrets");
        return KsBatch(context, "batchEncryptList", [&secrets](const TJson &element) {
            const QString plain = element.ValueByName("decryptedData");
            // An element without a "bizId" is left out of the reply, and nothing is stored for it.
            if (element.ValueByName("bizId").isEmpty())
                return TJson();
            const QString cipher = SimKsCipher(plain, int(element.IntByName("type", 2)));
            // Storing the pair lets the decrypt and desensitise batches answer for this cipher
            // later on. Repeating the request overwrites the entry with the same value.
            secrets.Set(cipher, plain);
            return KsBatchEntry("decryptedData", plain, "encryptedData", cipher);
        });
    });
    // Needs nothing from the shop, as the index is computed from the text alone; an empty text is
    // left out.
    AddKs(sim, "KuaishouOrderSearchIndexBatch", {"indexParamList"}, [](TSimContext &context, TJson &) {
        return KsBatch(context, "indexParamList", [](const TJson &element) {
            const QString plain = element.ValueByName("plainText");
            return plain.isEmpty() ? TJson() : KsBatchEntry("plainText", plain, "searchIndex", SimKsIndex(plain));
        });
    });
}
