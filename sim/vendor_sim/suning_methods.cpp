// suning_methods.cpp — the simulated Suning gateway.
#include "vendor_sim/suning_methods.h"

#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace {

// Plays the marketplace's gateway against JSON state kept under one member, where each shop holds
// its products, stock, orders, plain buyer data and notes. The seeder lays out the empty state,
// SimSuningAddShop then fills in a shop, and the registered methods read and change it, so a
// shipment or note made by one call shows in the answers of later ones. Every call passes through
// AddSun, which finds the shop and applies the common refusals before the method's own handler
// runs. Orders carry masked buyer data; the plain values are kept apart and are reached through
// the decrypt method or matched by the buyer search.
const QString SuningMember = QStringLiteral("suning");
const QString SuningGateway = QStringLiteral("suning-v8");
// Writing and parsing share this one format, so stored times can be read back. It has no zone and
// no fractions: two moments within the same second become equal.
const char *const SunTimeFormat = "yyyy-MM-dd HH:mm:ss";

// A reference into the live state, not a copy: what is set through it stays for the following
// calls.
TJson &SunState(TSimState &state) { return state.data.ForcePath(SuningMember); }

QString SunTime(const QDateTime &time) { return time.toString(QString::fromLatin1(SunTimeFormat)); }
// A text that does not fit the format, an empty one included, gives an invalid QDateTime.
// SunOrderPage relies on this to refuse a bad window and to recognise an order without a delivery
// time.
QDateTime SunParse(const QString &text) { return QDateTime::fromString(text, QString::fromLatin1(SunTimeFormat)); }

// The marketplace's refusal, as the gateway relays it.
TJson SunRefusal(const QString &code, const QString &message)
{
    TJson error = TJson::Object();
    error.Add("error_code", code);
    error.Add("error_msg", message);
    TJson content = TJson::Object();
    content.Add("sn_error", error);
    TJson data = TJson::Object();
    data.Add("sn_responseContent", content);
    // The refusal travels as text inside the failure, so a client has to parse that text again to
    // reach sn_responseContent, sn_error and the code.
    return SimFail(4, QString::fromUtf8(data.ToUtf8()));
}

// Finding nothing is a refusal with its own code, not a success with an empty list; unknown codes
// and pages past the end are answered this way too.
TJson SunNoResult() { return SunRefusal(QString::fromLatin1(SimSuning::NoResult), QString::fromUtf8("查询无结果")); }

// The answer of the marketplace API `api`: {"snBody": {api: body}}, with the list total when given.
TJson SunAnswer(const char *api, const TJson &body, qint64 total = -1)
{
    TJson snBody = TJson::Object();
    snBody.Add(QString::fromLatin1(api), body);
    TJson data = TJson::Object();
    // The default of -1 means "no total", so a total of 0 would still be written. The number goes
    // out as text, like the other amounts here.
    if (total >= 0) {
        TJson head = TJson::Object();
        head.Add("totalSize", QString::number(total));
        data.Add("snHead", head);
    }
    data.Add("snBody", snBody);
    return SimOk(std::move(data));
}

// Hides the middle with one star per hidden character, so the length stays visible: 13800130005
// with 3 and 4 kept becomes 138****0005, and a name of two characters with 1 and 0 kept becomes
// its first character and one star.
QString SunMask(const QString &text, int keepFront, int keepBack)
{
    // Without this case the two kept ends would meet or overlap and a short text would come out
    // with no star at all.
    if (text.size() <= keepFront + keepBack)
        return text.left(keepFront) + QStringLiteral("*");
    return text.left(keepFront) + QString(text.size() - keepFront - keepBack, u'*') + text.right(keepBack);
}

struct TSunProductSeed {
    const char *code;
    const char *title;
    const char *itemCode;
    double price;
    // Two fixed slots per product; a slot whose productCode is empty counts as unused, and the
    // loops over children skip it.
    const char *children[2][3];  // productCode, itemCode, productName
};

// The SKU codes differ in shape on purpose of coverage: 10001 has SKUs with codes of their own,
// while the second SKU of 10002 carries the product's own code, which matters for the stock table
// and for lookups by code.
const TSunProductSeed SunProducts[] = {
    {"10001", "维尔莫拉保温杯", "VM-CUP", 59.0, {{"10001-1", "VM-CUP-R", "红色 500ml"}, {"10001-2", "", "蓝色 350ml"}}},
    {"10002", "维尔莫拉帆布包", "", 89.0, {{"10002-1", "VM-BAG-L", "大号 米白"}, {"10002", "", "小号 黑色"}}},
    {"10003", "维尔莫拉数据线", "VM-CABLE", 19.9, {{"", "", ""}, {"", "", ""}}},
};

// SunConfigureOrders picks from this table with i % 6 and from the addresses with i % 3, both
// written as plain numbers, so a change of either table's length has to be made there as well.
const char *const SunNames[] = {"张伟", "李娜", "王芳", "刘洋", "陈静", "杨帆"};
// Province, city, district, street. The first three appear openly in an order; the street goes
// only into the plain buyer data.
const char *const SunAddresses[][4] = {
    {"上海", "上海市", "浦东新区", "世纪大道100号"},
    {"浙江省", "杭州市", "西湖区", "文三路 88 号"},
    {"广东省", "深圳市", "南山区", "科技园南路 9 号"},
};

TJson SunProductJson(const TSunProductSeed &seed)
{
    TJson product = TJson::Object();
    product.Add("cmTitle", QString::fromUtf8(seed.title));
    product.Add("productCode", QString::fromLatin1(seed.code));
    product.Add("itemCode", QString::fromLatin1(seed.itemCode));
    product.Add("categoryName", QString::fromUtf8("家居日用"));
    product.Add("img1Url", QStringLiteral("https://image.suning.test/%1.jpg").arg(QString::fromLatin1(seed.code)));
    product.Add("status", "2");
    product.Add("price", QString::number(seed.price, 'f', 2));
    TJson children = TJson::Array();
    for (const auto &child : seed.children) {
        if (!*child[0])
            continue;
        TJson entry = TJson::Object();
        entry.Add("productCode", QString::fromLatin1(child[0]));
        entry.Add("itemCode", QString::fromLatin1(child[1]));
        entry.Add("productName", QString::fromUtf8(child[2]));
        entry.Add("img1Url", QStringLiteral("https://image.suning.test/%1.jpg").arg(QString::fromLatin1(child[0])));
        // The barcode is made from the SKU code without its hyphen, so it stays distinct per SKU:
        // 10001-1 gives 69100011.
        entry.Add("externalEanCode", QStringLiteral("69%1").arg(QString::fromLatin1(child[0]).remove(u'-')));
        children.Add(std::move(entry));
    }
    product.Add("childItem", children);
    return product;
}

// Builds three objects keyed by the same order code: the orders as listed, the plain buyer data,
// and the notes. All but the times follow from the shop id, the index and the count, so a shop of
// the same size gets the same orders each time.
void SunConfigureOrders(TSimState &state, TJson &shop, qint64 shopId, int count)
{
    TJson orders = TJson::Object();
    TJson secrets = TJson::Object();
    TJson notes = TJson::Object();
    // Four orders, for example, are 72000 / 4 = 18000 seconds apart and so were sold 20, 15, 10
    // and 5 hours before now. The last one always lies before the present moment.
    const QDateTime start = state.Now().addSecs(-20 * 3600);
    for (int i = 0; i < count; ++i) {
        // Each shop has a block of 10000 codes, so codes of different shops cannot collide while a
        // shop has no more orders than that.
        const QString code = QString::number(SimSuning::FirstOrderCode + shopId * 10000 + i);
        const QString name = QString::fromUtf8(SunNames[i % 6]);
        // The index is padded to four digits, which gives the usual eleven for a mobile number:
        // index 5 becomes 13800130005.
        const QString mobile = QStringLiteral("1380013%1").arg(i, 4, 10, QChar(u'0'));
        const auto &address = SunAddresses[i % 3];
        // The same sid is put into the order and into its plain data; the decrypt method compares
        // the two before it hands anything out.
        const QString sid = QStringLiteral("sid%1%2").arg(shopId).arg(i, 4, 10, QChar(u'0'));
        const TSunProductSeed &product = SunProducts[i % 3];
        // Spread over the 20 hours before now, however many there are.
        const QDateTime created = start.addSecs(qint64(i) * 72000 / std::max(count, 1));
        // Index 1 takes the second product twice: 2 x 89.00 = 178.00 for the goods and 183.00 in
        // total with the freight.
        const int quantity = 1 + i % 2;
        const double payment = product.price * quantity;
        TJson order = TJson::Object();
        order.Add("orderCode", code);
        order.Add("orderSaleTime", SunTime(created));
        order.Add("orderTime", SunTime(created.addSecs(30)));
        order.Add("provinceName", QString::fromUtf8(address[0]));
        order.Add("cityName", QString::fromUtf8(address[1]));
        order.Add("districtName", QString::fromUtf8(address[2]));
        order.Add("detailAddress", QString::fromUtf8("****"));
        order.Add("customerAddress", QString::fromUtf8(address[0]) + QString::fromUtf8(address[1]) + QString::fromUtf8(address[2]) +
                                         QString::fromUtf8("****"));
        order.Add("zipCode", "200000");
        order.Add("customerName", SunMask(name, 1, 0));
        order.Add("mobNum", SunMask(mobile, 3, 4));
        order.Add("phoneNum", "");
        // The 5 added here is the freight given as transportFee below; the two must change
        // together or the amounts no longer add up.
        order.Add("payTotalAmount", QString::number(payment + 5, 'f', 2));
        order.Add("countMoney", QString::number(payment, 'f', 2));
        order.Add("transportFee", "5.00");
        order.Add("payType", QString::fromUtf8("在线支付"));
        order.Add("expressCompanyCode", "");
        order.Add("expressNo", "");
        order.Add("deliveryTime", "");
        order.Add("buyerOrdRemark", i % 5 == 0 ? QString::fromUtf8("请尽快发货") : QString());
        // The last order starts out as already shipped, so a shop with one order has none left to
        // ship. The line status below follows the same rule.
        order.Add("orderTotalStatus", i == count - 1 ? "20" : "10");
        order.Add("invoiceType", i % 4 == 1 ? "02" : "03");
        order.Add("invoiceHead", i % 4 == 1 ? QString::fromUtf8("维尔莫拉贸易") : QString());
        order.Add("sellerOrdRemark", "");
        // By i % 4 the flag is "0" for 0 and 1, "1" for 2, and for 3 the member is missing
        // altogether, which makes a client fetch the note to learn it.
        if (i % 4 != 3)
            order.Add("colorMarkFlags", QString::number(i % 4 == 2 ? 1 : 0));
        order.Add("sid", sid);
        TJson line = TJson::Object();
        line.Add("orderLineNumber", code + QStringLiteral("01"));
        line.Add("productName", QString::fromUtf8(product.title));
        line.Add("saleNum", QString::number(quantity));
        line.Add("unitPrice", QString::number(product.price, 'f', 2));
        line.Add("itemCode", QString::fromLatin1(product.itemCode));
        line.Add("productCode", QString::fromLatin1(product.code));
        line.Add("payAmount", QString::number(payment, 'f', 2));
        line.Add("transportFee", "5.00");
        line.Add("returnFlag", "0");
        line.Add("orderLineStatus", i == count - 1 ? "20" : "10");
        line.Add("orderchannel", "PC|web");
        TJson lines = TJson::Array();
        lines.Add(std::move(line));
        order.Add("orderDetail", lines);
        orders.Add(code, order);
        TJson secret = TJson::Object();
        secret.Add("customerName", name);
        secret.Add("mobNum", mobile);
        // Only the street is stored here, while the order's customerAddress joins province, city,
        // district and a masked street; a client has to combine the two for a full address.
        secret.Add("customerAddress", QString::fromUtf8(address[3]));
        secret.Add("userName", QStringLiteral("sn_buyer_%1").arg(i));
        secret.Add("sid", sid);
        secrets.Add(code, secret);
        if (i % 4 == 3) {
            // The flag the list leaves out lives only in the order's note.
            TJson note = TJson::Object();
            note.Add("colorMarkFlag", "4");
            note.Add("noteContent", "");
            notes.Add(code, note);
        }
    }
    // Set replaces whatever the shop had under these names, so orders, plain data and notes always
    // come from the same run.
    shop.Set("orders", orders);
    shop.Set("secrets", secrets);
    shop.Set("notes", notes);
}

TJson SunShopJson(qint64 shopId, const QString &shopName)
{
    TJson shop = TJson::Object();
    shop.Add("shopName", shopName);
    // The marketplace's own shop number differs from the account's shop id, under which shops are
    // stored and requested: shop 12 reports 70000012.
    shop.Add("shopId", QString::number(70000000 + shopId));
    shop.Add("logo", QStringLiteral("https://image.suning.test/logo%1.png").arg(shopId));
    shop.Add("brandName", QString::fromUtf8("维尔莫拉"));
    shop.Add("placard", QString::fromUtf8("好物不贵"));
    shop.Add("telphone", "025-66996699");
    TJson products = TJson::Object();
    TJson inventories = TJson::Object();
    for (const TSunProductSeed &seed : SunProducts) {
        products.Add(QString::fromLatin1(seed.code), SunProductJson(seed));
        inventories.Add(QString::fromLatin1(seed.code), 100);
        // Set, not Add, since a SKU may share its product's code: 10001 keeps 100 and its SKUs get
        // 40 each, while 10002 ends at 40 because its second SKU overwrites the entry.
        for (const auto &child : seed.children)
            if (*child[0])
                inventories.Set(QString::fromLatin1(child[0]), 40);
    }
    shop.Add("products", products);
    shop.Add("inventories", inventories);
    // Running logs that handlers append to: accepted shipments, stock changes that took effect,
    // and the codes of decrypted orders.
    for (const char *name : {"sends", "stockSets", "decrypts"})
        shop.Add(QString::fromLatin1(name), TJson::Array());
    return shop;
}

// One more call of a counted method in the shop's current minute on the simulator's clock; false beyond
// the marketplace's budget.
bool SunWithinBudget(TSimContext &context, const QString &shopKey, const QString &method)
{
    TJson &minutes = SunState(context.state).ForcePath("callMinutes");
    // Minutes are fixed slots of the clock, not a sliding window: seconds 60 to 119 share slot 1,
    // and at second 120 the count starts anew. Moving the simulator's clock therefore renews the
    // budget.
    const qint64 minute = context.state.Now().toSecsSinceEpoch() / 60;
    // Shop and method together form the key, so one shop's calls do not use up another's budget,
    // nor one list method the other's.
    const QString key = shopKey + u'|' + method;
    TJson *entry = minutes.Find(key);
    // A stale entry is replaced rather than joined by a new one, so there is at most one per shop
    // and method however long the simulator runs.
    if (!entry || entry->IntByName("minute") != minute) {
        TJson fresh = TJson::Object();
        fresh.Add("minute", minute);
        fresh.Add("count", 0);
        minutes.Set(key, fresh);
        // The earlier pointer was null or referred to the replaced entry, so the new one has to be
        // looked up before it is counted.
        entry = minutes.Find(key);
    }
    // The call is counted before the comparison: exactly CallsPerMinute calls pass in a minute,
    // and refused ones keep raising the count.
    const qint64 count = entry->IntByName("count") + 1;
    entry->Set("count", count);
    return count <= SimSuning::CallsPerMinute;
}

using TSunHandler = std::function<TJson(TSimContext &, TJson &shop)>;

// A method of one Suning shop ("shopId"): a shop the marketplace knows, its token not run out, the
// required parameters present, and the shop's busy switch.
void AddSun(TVendorSim &sim, const char *method, QStringList required, TSunHandler handler, bool counted = false)
{
    const QString name = QString::fromLatin1(method);
    // The lambda outlives this function, so it captures the name, the parameter list and the
    // handler by value.
    sim.AddMethod(SuningGateway, name, TSimAuth::Session, [name, required, handler, counted](TSimContext &context) {
        const QString shopKey = context.request.Param("shopId");
        TJson *shop = SunState(context.state).ForcePath("shops").Find(shopKey);
        if (!shop)
            return SunRefusal(QStringLiteral("sys.auth.invalid-shop"), QString::fromUtf8("店铺未授权"));
        // The token is checked only when the account knows the shop; a shop present just in the
        // marketplace's state skips this step.
        if (const TJson *account = SimAccountShop(context.state, shopKey.toLongLong()); account && SimShopTokenExpired(context.state, *account))
            return SunRefusal(QStringLiteral("sys.auth.token-expired"), QString::fromUtf8("授权已过期，请重新授权"));
        // Only presence is tested. An empty or malformed value passes here and is left to the
        // handler.
        for (const QString &member : required)
            if (!context.request.params.Contains(member))
                return SunRefusal(QStringLiteral("sys.check.param-missing"), QString::fromUtf8("缺少参数 ") + member);
        // The number of coming calls to refuse: with busy at 2, two calls fail and the third goes
        // through. Calls refused by the checks above do not use it up.
        if (const qint64 busy = shop->IntByName("busy"); busy > 0) {
            shop->Set("busy", busy - 1);
            return SunRefusal(QString::fromLatin1(SimSuning::FlowControl), QString::fromUtf8("调用过于频繁"));
        }
        // Last of the checks, so calls refused earlier cost no budget. The short circuit keeps
        // methods that are not counted out of callMinutes.
        if (counted && !SunWithinBudget(context, shopKey, name))
            return SunRefusal(QString::fromLatin1(SimSuning::FlowControl), QString::fromUtf8("调用过于频繁"));
        return handler(context, *shop);
    });
}

// The order list of a window: orders whose time (sale time, or the newest of sale and delivery time for
// the list by change) lies in it, in the status asked for, one page.
TJson SunOrderPage(TSimContext &context, TJson &shop, bool byChange)
{
    const QDateTime start = SunParse(context.request.Param("startTime"));
    const QDateTime end = SunParse(context.request.Param("endTime"));
    if (!start.isValid() || !end.isValid())
        return SunRefusal(QStringLiteral("sys.check.param-invalid"), QString::fromUtf8("时间格式错误"));
    const QString status = context.request.Param("orderStatus");
    // toInt gives 0 for a text that is no number; raising it to 1 keeps the start index below from
    // going negative and the page from being empty by definition.
    const int pageNo = std::max(1, context.request.Param("pageNo").toInt());
    const int pageSize = std::max(1, context.request.Param("pageSize").toInt());
    const TJson &orders = shop["orders"];
    // Pointers into the stored orders, which holds because nothing changes them before the page is
    // copied out.
    QList<const TJson *> found;
    for (int i = 0; i < orders.Count(); ++i) {
        const TJson &order = orders[i];
        QDateTime time = SunParse(order.ValueByName("orderSaleTime"));
        // A shipped order moves to its delivery time, so one sold yesterday and shipped just now
        // falls into a window around the present only in the list by change.
        if (byChange) {
            const QDateTime delivered = SunParse(order.ValueByName("deliveryTime"));
            if (delivered.isValid() && delivered > time)
                time = delivered;
        }
        // Both ends belong to the window, so an order on the very second where two windows meet
        // shows up in both.
        if (time < start || time > end)
            continue;
        if (!status.isEmpty() && order.ValueByName("orderTotalStatus") != status)
            continue;
        found << &order;
    }
    TJson page = TJson::Array();
    // Page 2 with a size of 10 and 13 matches takes the indexes 10 to 12.
    for (int i = (pageNo - 1) * pageSize; i < found.size() && i < pageNo * pageSize; ++i)
        page.Add(*found[i]);
    if (page.Count() == 0)
        return SunNoResult();
    // The total counts every match, not just this page, so a client can work out how many pages to
    // ask for.
    return SunAnswer("orderQuery", page, found.size());
}

// Null for an unknown code; otherwise a pointer into the shop itself, through which the note and
// delivery methods change the order.
TJson *SunOrder(TJson &shop, const QString &code)
{
    return shop.ForcePath("orders").Find(code);
}

} // namespace

QString SimSuningToken(qint64 shopId, qint64 serial)
{
    // A hash of shop and serial gives a token that tests can compute again, and a new serial gives
    // a different one.
    return QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("sun-%1-%2").arg(shopId).arg(serial).toUtf8(),
                                                        QCryptographicHash::Md5).toHex());
}

void SimSuningAddShop(TSimState &state, qint64 shopId, const QString &shopName, int orders)
{
    TJson &shops = SunState(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    // A shop already there is left as it is, whatever name or order count is passed, so shipments
    // and notes made so far survive a repeated call.
    if (shops.Contains(key))
        return;
    TJson shop = SunShopJson(shopId, shopName);
    SunConfigureOrders(state, shop, shopId, orders);
    shops.Add(key, shop);
}

QStringList SimSuningOrderCodes(const TSimState &state, qint64 shopId, const QString &status)
{
    QStringList codes;
    const TJson &orders = state.data["suning"]["shops"][QString::number(shopId)]["orders"];
    // The status is compared exactly; unlike in the order list, an empty status does not stand for
    // any.
    for (int i = 0; i < orders.Count(); ++i)
        if (orders[i].ValueByName("orderTotalStatus") == status)
            codes << orders.NameAt(i);
    return codes;
}

void RegisterSuningMethods(TVendorSim &sim)
{
    sim.AddSeeder([](TSimState &state) {
        TJson sun = TJson::Object();
        sun.Add("shops", TJson::Object());
        sun.Add("callMinutes", TJson::Object());
        // This replaces the whole member along with any shops in it, so shops have to be added
        // after the seeder has run.
        state.data.Set(SuningMember, sun);
        // The vendor's reading of the marketplace's flow control.
        TJson rule = TJson::Object();
        rule.Add("subCode", "");
        rule.Add("internalCode", "ERR_FLOW_CONTROL");
        rule.Add("regex", "");
        rule.Add("text", QString::fromUtf8("苏宁接口调用过于频繁，请稍后再试"));
        TJson rules = TJson::Array();
        rules.Add(rule);
        TJson entry = TJson::Object();
        entry.Add("method", "");
        // The same code that AddSun returns for a busy shop and for a spent budget, so this one
        // rule covers both refusals.
        entry.Add("code", QString::fromLatin1(SimSuning::FlowControl));
        entry.Add("rules", rules);
        // The list of translations lies outside this marketplace's member, so the entry is
        // appended and those already there are kept.
        state.data.ForcePath("errorTranslations").Add(entry);
    });

    AddSun(sim, "SuningCustomShopinfoGet", {}, [](TSimContext &, TJson &shop) {
        TJson info = TJson::Object();
        for (const char *name : {"shopName", "logo", "brandName", "placard", "telphone", "shopId"})
            info.Add(QString::fromLatin1(name), shop.ValueByName(QString::fromLatin1(name)));
        return SunAnswer("getShopInfo", info);
    });

    AddSun(sim, "SuningCustomNearthreeorderQuery", {}, [](TSimContext &context, TJson &shop) {
        // The search compares with the plain values, because the orders themselves hold only
        // masked names and numbers.
        const TJson &secrets = shop["secrets"];
        TJson list = TJson::Array();
        for (int i = 0; i < secrets.Count(); ++i) {
            // Each filter given must fit. A right name with a wrong mobile number sets both flags
            // and drops the order; with no filter at all neither is set, and nothing is found.
            bool match = false, mismatch = false;
            for (const char *name : {"customerName", "mobNum", "userName"}) {
                const QString wanted = context.request.Param(QString::fromLatin1(name));
                if (wanted.isEmpty())
                    continue;
                (secrets[i].ValueByName(QString::fromLatin1(name)) == wanted ? match : mismatch) = true;
            }
            if (match && !mismatch) {
                TJson entry = TJson::Object();
                entry.Add("orderCode", secrets.NameAt(i));
                list.Add(std::move(entry));
            }
        }
        if (list.Count() == 0)
            return SunNoResult();
        TJson body = TJson::Object();
        body.Add("returnList", list);
        return SunAnswer("queryNearthreeorder", body);
    });

    AddSun(sim, "SuningCustomOrderQuery", {"startTime", "endTime", "pageNo", "pageSize"},
           [](TSimContext &context, TJson &shop) { return SunOrderPage(context, shop, false); }, true);
    // Same parameters and paging as the list by sale time, but with a call budget of its own.
    AddSun(sim, "SuningCustomOrdmodtimeQuery", {"startTime", "endTime", "pageNo", "pageSize"},
           [](TSimContext &context, TJson &shop) { return SunOrderPage(context, shop, true); }, true);

    AddSun(sim, "SuningCustomOrderGet", {"orderCode"}, [](TSimContext &context, TJson &shop) {
        // The order goes out as stored, still masked; its sid is what a client needs to have the
        // buyer data decrypted.
        const TJson *order = SunOrder(shop, context.request.Param("orderCode"));
        return order ? SunAnswer("orderGet", *order) : SunNoResult();
    });

    AddSun(sim, "SuningCustomOrdernoteGet", {"orderCode"}, [](TSimContext &context, TJson &shop) {
        const TJson *note = shop.ForcePath("notes").Find(context.request.Param("orderCode"));
        // Many orders start without a note, so this refusal does not mean that the order is
        // unknown.
        if (!note)
            return SunNoResult();
        TJson body = TJson::Object();
        body.Add("colorMarkFlag", note->ValueByName("colorMarkFlag"));
        return SunAnswer("orderNote", body);
    });

    AddSun(sim, "SuningCustomOrdernoteModify", {"colorMarkFlag", "noteContent", "noteFlag", "orderCode"},
           [](TSimContext &context, TJson &shop) {
               const QString code = context.request.Param("orderCode");
               TJson *order = SunOrder(shop, code);
               if (!order)
                   return SunNoResult();
               TJson note = TJson::Object();
               for (const char *name : {"colorMarkFlag", "noteContent", "noteFlag"})
                   note.Add(QString::fromLatin1(name), context.request.Param(QString::fromLatin1(name)));
               // The note is replaced whole, not merged, and from then on the note query finds one
               // for an order that had none.
               shop.ForcePath("notes").Set(code, note);
               // With noteFlag "3" the remark on the order is emptied whatever noteContent says;
               // any other value overwrites it.
               order->Set("sellerOrdRemark", context.request.Param("noteFlag") == QLatin1String("3") ? QString() : context.request.Param("noteContent"));
               // The flag is written to the order as well as to the note, so an order listed
               // without a flag shows one after this call.
               order->Set("colorMarkFlags", context.request.Param("colorMarkFlag"));
               TJson body = TJson::Object();
               body.Add("result", "Y");
               return SunAnswer("orderNote", body);
           });

    AddSun(sim, "SuningCustomDeliverynewAdd", {"expressCompanyCode", "expressNo", "orderCode"}, [](TSimContext &context, TJson &shop) {
        const QString code = context.request.Param("orderCode");
        TJson *order = SunOrder(shop, code);
        if (!order)
            return SunNoResult();
        const QString courier = context.request.Param("expressCompanyCode");
        const QString waybill = context.request.Param("expressNo");
        TJson detail = TJson::Object();
        detail.Add("orderCode", code);
        // The marketplace ships a paid order once, with a courier of its own table.
        const bool accepted = order->ValueByName("orderTotalStatus") == QLatin1String("10") && courier.size() == 3 && !waybill.isEmpty();
        // A shipment turned down is still a successful answer with "N" inside, so a client has to
        // read sendresult. Shipping the same order twice ends here, as its status is no longer
        // "10".
        detail.Add("sendresult", accepted ? "Y" : "N");
        if (accepted) {
            order->Set("orderTotalStatus", "20");
            order->Set("expressCompanyCode", courier);
            order->Set("expressNo", waybill);
            // This time brings the order into the list by change and is the starting point of its
            // courier trail.
            order->Set("deliveryTime", SunTime(context.state.Now()));
            // Every line follows the order's status, whichever line numbers the request names;
            // those are optional and only recorded in the log below.
            TJson &lines = order->ForcePath("orderDetail");
            for (int i = 0; i < lines.Count(); ++i)
                lines.ItemAt(i).Set("orderLineStatus", "20");
            TJson send = TJson::Object();
            send.Add("orderCode", code);
            send.Add("expressCompanyCode", courier);
            send.Add("expressNo", waybill);
            send.Add("orderLineNumbers", context.request.params["orderLineNumbers"]);
            shop.ForcePath("sends").Add(std::move(send));
        }
        TJson details = TJson::Array();
        details.Add(std::move(detail));
        TJson body = TJson::Object();
        body.Add("sendDetail", details);
        return SunAnswer("addDeliverynew", body);
    });

    AddSun(sim, "SuningCustomLogisticsnewsQuery", {"logisticCode", "waybillNo"}, [](TSimContext &context, TJson &shop) {
        const TJson &orders = shop["orders"];
        for (int i = 0; i < orders.Count(); ++i) {
            const TJson &order = orders[i];
            // Waybill and courier must both fit, so the right number under another courier's code
            // finds nothing.
            if (order.ValueByName("expressNo") != context.request.Param("waybillNo") ||
                order.ValueByName("expressCompanyCode") != context.request.Param("logisticCode"))
                continue;
            const QDateTime sent = SunParse(order.ValueByName("deliveryTime"));
            TJson steps = TJson::Array();
            const char *const texts[] = {"快件已揽收", "快件已到达转运中心", "快件正在派送中"};
            for (int k = 0; k < 3; ++k) {
                TJson step = TJson::Object();
                // The steps are one hour apart from the delivery time: shipped at 10:00 gives
                // 10:00, 11:00 and 12:00, whether or not the simulator's clock has got that far.
                step.Add("statusTime", SunTime(sent.addSecs(k * 3600)));
                step.Add("statusContent", QString::fromUtf8(texts[k]));
                steps.Add(std::move(step));
            }
            TJson body = TJson::Object();
            body.Add("steps", steps);
            return SunAnswer("logisticsnews", body);
        }
        return SunNoResult();
    });

    AddSun(sim, "SuningCommonDecryptGet", {"paramJson"}, [](TSimContext &context, TJson &shop) {
        const TJson &entries = context.request.params["paramJson"];
        if (!entries.IsArray() || entries.Count() == 0)
            return SunRefusal(QStringLiteral("sys.check.param-invalid"), QString::fromUtf8("paramJson 须为数组"));
        // Only the first entry is read: its authId is the order code and its cipherText must be
        // that order's sid.
        const QString code = entries[0].ValueByName("authId");
        const TJson *secret = shop.ForcePath("secrets").Find(code);
        if (!secret || secret->ValueByName("sid") != entries[0].ValueByName("cipherText"))
            return SunRefusal(QStringLiteral("biz.decrypt.invalid-cipher"), QString::fromUtf8("密文无效"));
        // Logged only once the sid has matched, so refused attempts leave no trace in the list.
        shop.ForcePath("decrypts").Add(code);
        // Works on a copy: removing sid from the stored data would make the next decryption of
        // this order fail.
        TJson plain = *secret;
        plain.Remove("sid");
        TJson info = TJson::Object();
        // The plain data is JSON written as text inside the JSON answer, so a client parses it
        // separately.
        info.Add("plainText", QString::fromUtf8(plain.ToUtf8()));
        TJson infos = TJson::Array();
        infos.Add(std::move(info));
        TJson data = TJson::Object();
        data.Add("decryptInfos", infos);
        TJson body = TJson::Object();
        body.Add("data", data);
        return SunAnswer("getDecrypt", body);
    });

    // --- goods
    AddSun(sim, "SuningCustomItemQuery", {"pageNo", "pageSize", "status"}, [](TSimContext &context, TJson &shop) {
        // Status "4" selects products of every status; any other value has to equal the product's
        // own.
        const QString status = context.request.Param("status");
        const int pageNo = std::max(1, context.request.Param("pageNo").toInt());
        const int pageSize = std::max(1, context.request.Param("pageSize").toInt());
        const TJson &products = shop["products"];
        QList<const TJson *> found;
        for (int i = 0; i < products.Count(); ++i)
            if (status == QLatin1String("4") || products[i].ValueByName("status") == status)
                found << &products[i];
        TJson page = TJson::Array();
        for (int i = (pageNo - 1) * pageSize; i < found.size() && i < pageNo * pageSize; ++i)
            page.Add(*found[i]);
        if (page.Count() == 0)
            return SunNoResult();
        return SunAnswer("item", page, found.size());
    });
    // A product by its own code or by the code of one of its SKUs.
    AddSun(sim, "SuningCustomItemGet", {"productCode"}, [](TSimContext &context, TJson &shop) {
        const QString code = context.request.Param("productCode");
        const TJson &products = shop["products"];
        for (int i = 0; i < products.Count(); ++i) {
            bool match = products[i].ValueByName("productCode") == code;
            const TJson &children = products[i]["childItem"];
            // The loop stops at the first SKU that fits and is skipped when the product's own code
            // already did. Asking for 10001-2 returns the whole product 10001, not the SKU alone.
            for (int k = 0; k < children.Count() && !match; ++k)
                match = children[k].ValueByName("productCode") == code;
            if (match)
                return SunAnswer("item", products[i]);
        }
        return SunNoResult();
    });
    AddSun(sim, "SuningCustomItemdetailQuery", {"productCode"}, [](TSimContext &context, TJson &shop) {
        // Looked up by the product's own code only: 10001-1, which the method above would find,
        // gives no result here.
        const TJson *product = shop.ForcePath("products").Find(context.request.Param("productCode"));
        if (!product)
            return SunNoResult();
        TJson detail = TJson::Object();
        detail.Add("price", product->ValueByName("price"));
        // Always one below the price, so the two can be told apart: 59.00 gives 58.00.
        detail.Add("subPrice", QString::number(product->ValueByName("price").toDouble() - 1, 'f', 2));
        TJson children = TJson::Array();
        const TJson &own = (*product)["childItem"];
        for (int i = 0; i < own.Count(); ++i) {
            TJson child = TJson::Object();
            child.Add("productCode", own[i].ValueByName("productCode"));
            children.Add(std::move(child));
        }
        detail.Add("childItem", children);
        return SunAnswer("itemDetail", detail);
    });
    AddSun(sim, "SuningCustomInventoryGet", {"productCode"}, [](TSimContext &context, TJson &shop) {
        // Products and SKUs share one stock table, so either kind of code works.
        const TJson *stock = shop.ForcePath("inventories").Find(context.request.Param("productCode"));
        if (!stock)
            return SunNoResult();
        TJson body = TJson::Object();
        body.Add("invNum", QString::number(stock->AsInt64()));
        return SunAnswer("inventory", body);
    });
    AddSun(sim, "SuningCustomInventoryModify", {"productCode", "destInvNum"}, [](TSimContext &context, TJson &shop) {
        const QString code = context.request.Param("productCode");
        // Checked first, so that a mistyped code does not create a new stock entry.
        if (!shop.ForcePath("inventories").Contains(code))
            return SunNoResult();
        // Counts down like busy, but the answer is a success without a body. Neither stock nor log
        // changes, so a client that looks only at success would miss it.
        if (const qint64 refuse = shop.IntByName("refuseStock"); refuse > 0) {
            // The marketplace took the call but did not change the stock.
            shop.Set("refuseStock", refuse - 1);
            return SimOk(TJson::Object());
        }
        // The number is the new stock, not a difference; a text that is no number sets it to 0.
        shop.ForcePath("inventories").Set(code, context.request.Param("destInvNum").toLongLong());
        TJson set = TJson::Object();
        set.Add("productCode", code);
        set.Add("destInvNum", context.request.Param("destInvNum"));
        shop.ForcePath("stockSets").Add(set);
        TJson body = TJson::Object();
        body.Add("productCode", code);
        body.Add("destInvNum", context.request.Param("destInvNum"));
        return SunAnswer("inventory", body);
    });
}
