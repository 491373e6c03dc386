// douyin_methods.cpp — the simulated Douyin gateway: shops, orders, receiver privacy, shipments, goods,
// after-sales.
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/douyin_waybill_methods.h"

#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>

#include <functional>

namespace {

// Answers the calls of one simulated gateway from a JSON tree kept in the simulator state, so what
// one call changes, later calls see. A seeder lays down an empty tree, shops are then added with
// generated orders and one product, and each registered method runs behind a shared wrapper that
// records the call, finds the caller's shop and applies the refusals. Handlers work directly on
// that shop's node: shipping an order or reporting it for real numbers alters the answers of later
// searches and decryptions. Receiver data is stored in a reversible wrapped form, which the
// decrypt and receiver-search methods undo.
const QString DyMember = QStringLiteral("douyin");
const QString DyGateway = QStringLiteral("douyin-v8");

TJson &DySim(TSimState &state)
{
    return state.data.ForcePath(DyMember);
}

// The error object is serialized to text and carried as the failure message, so a client has to
// parse that message to reach err_no. Handlers return DyError instead and leave this wrapping to
// AddDyMethod.
TJson DyRefusal(int errNo, const QString &message)
{
    TJson body = TJson::Object();
    body.Add("err_no", errNo);
    body.Add("message", message);
    return SimFail(4, QString::fromUtf8(body.ToUtf8()));
}

// The ids are plain ASCII digits and the other texts are UTF-8, which is why DyOrder converts them
// with different functions.
struct TDyArea {
    const char *province, *provinceId, *city, *cityId, *town, *townId, *street, *streetId, *detail;
};

const TDyArea DyAreas[] = {
    {"浙江省", "33", "杭州市", "3301", "西湖区", "330106", "文新街道", "330106005", "文三路 8 号"},
    {"江苏省", "32", "南京市", "3201", "玄武区", "320102", "新街口街道", "320102002", "中山路 18 号"},
    {"广东省", "44", "广州市", "4401", "天河区", "440106", "石牌街道", "440106005", "天河路 88 号"},
    {"上海市", "31", "上海市", "3101", "浦东新区", "310115", "陆家嘴街道", "310115005", "世纪大道 100 号"},
};

const char *const DyNames[] = {"王小明", "李华", "张伟", "刘洋", "陈静", "赵磊"};

// Everything that varies derives from n, so the same arguments build the same order. Areas repeat
// every 4 orders and names every 6, so a name and area pair comes back after 12; the phone number
// and address id still differ.
TJson DyOrder(qint64 shopId, qint64 id, qint64 created, int n)
{
    const TDyArea &area = DyAreas[n % int(std::size(DyAreas))];
    const QString name = QString::fromUtf8(DyNames[n % int(std::size(DyNames))]);
    // The eight digits after 138 are 10000000 + n, so n = 5 gives 13810000005. The result has to
    // stay 11 characters long, because both masking and the virtual-number rule recognise a phone
    // by that length.
    const QString mobile = QStringLiteral("138%1").arg(10000000 + n, 8, 10, QLatin1Char('0'));
    const QString detail = QString::fromUtf8(area.detail);
    const QString orderId = QString::number(id);
    // Each address level is a name and id pair; the street detail is left out of this scheme
    // because it is stored only wrapped and masked.
    auto named = [](const char *nameText, const char *idText) {
        TJson node = TJson::Object();
        node.Add("name", QString::fromUtf8(nameText));
        node.Add("id", QString::fromLatin1(idText));
        return node;
    };
    TJson order = TJson::Object();
    order.Add("orderId", orderId);
    order.Add("shopId", shopId);
    order.Add("doudianOpenId", QStringLiteral("dy-open-%1").arg(n));
    order.Add("encryptPostReceiver", SimDouyinEncrypt(name));
    order.Add("encryptPostTel", SimDouyinEncrypt(mobile));
    TJson address = TJson::Object();
    address.Add("province", named(area.province, area.provinceId));
    address.Add("city", named(area.city, area.cityId));
    address.Add("town", named(area.town, area.townId));
    address.Add("street", named(area.street, area.streetId));
    address.Add("encryptDetail", SimDouyinEncrypt(detail));
    order.Add("postAddr", address);
    order.Add("maskPostReceiver", SimDouyinMask(name));
    order.Add("maskPostTel", SimDouyinMask(mobile));
    TJson masked = TJson::Object();
    masked.Add("detail", SimDouyinMask(detail));
    order.Add("maskPostAddr", masked);
    order.Add("buyerWords", n % 5 == 0 ? QStringLiteral("请尽快发货") : QString());
    order.Add("sellerWords", QString());
    order.Add("sellerRemarkStars", 0);
    // Status 2 is the one DouyinOrderLogisticsAdd accepts for shipping; DyShip moves the order on
    // to 3.
    order.Add("mainStatus", 2);
    order.Add("orderStatus", 2);
    order.Add("tradeType", 0);
    // All times are Unix seconds: payment follows creation by 30 seconds and the last update by
    // 60.
    order.Add("createTime", created);
    order.Add("updateTime", created + 60);
    order.Add("payTime", created + 30);
    order.Add("payType", 1);
    order.Add("bType", 2);
    // Prices run from 1990 to 2590 in steps of 100 and repeat every seven orders: n = 8 gives 1990
    // + 100 * 1 = 2090. The single line below carries the same amount with quantity 1, so line and
    // order totals agree.
    const qint64 price = 1990 + 100 * (n % 7);
    order.Add("postAmount", 0);
    order.Add("promotionAmount", 0);
    order.Add("platformCostAmount", 0);
    order.Add("promotionShopAmount", 0);
    order.Add("payAmount", price);
    // Douyin's address id tells receivers apart: each order here goes to a receiver of its own.
    order.Add("openAddressId", QStringLiteral("oaid%1").arg(n));
    order.Add("urgeCnt", n % 3);
    TJson line = TJson::Object();
    line.Add("orderId", orderId + QStringLiteral("1"));
    line.Add("productId", "3500000000001");
    line.Add("productName", QString::fromUtf8("抖音模拟商品"));
    line.Add("skuId", QStringLiteral("17000000000%1").arg(n % 3));
    line.Add("productPic", "https://p1-aio.ecombdimg.test/obj/sim.jpg");
    line.Add("code", QStringLiteral("DY-SKU-%1").arg(n % 3));
    TJson spec = TJson::Object();
    spec.Add("name", QString::fromUtf8("颜色"));
    spec.Add("value", QString::fromUtf8(n % 2 ? "红色" : "蓝色"));
    TJson specs = TJson::Array();
    specs.Add(std::move(spec));
    line.Add("specList", specs);
    line.Add("mainStatus", 2);
    line.Add("originAmount", price);
    line.Add("itemNum", 1);
    line.Add("payAmount", price);
    // The shipping deadline is 48 hours after creation, in seconds.
    line.Add("expShipTime", created + 48 * 3600);
    TJson lines = TJson::Array();
    lines.Add(std::move(line));
    order.Add("skuOrderList", lines);
    return order;
}

// The two SKUs differ in shape on purpose of coverage: specDetailIdList is an array in the first
// and a bare string in the second, so a reader of this product meets both forms. SKU prices are in
// hundredths, 1990 beside a discountPrice of 19.9.
TJson DyProduct()
{
    return TJson::Parse(QByteArray(R"({"productId":"3500000000001","code":"DY-ITEM","name":"抖音模拟商品","description":"",
        "img":"https://p1-aio.ecombdimg.test/obj/sim.jpg","discountPrice":19.9,"status":0,"checkStatus":3,"specId":"900",
        "specificationPriceList":[{"skuId":"170000000000","code":"DY-SKU-0","stockNum":50,"price":1990,"specDetailIdList":["901"]},
                                  {"skuId":"170000000001","code":"DY-SKU-1","stockNum":40,"price":2090,"specDetailIdList":"902"}],
        "specificationDetailList":[{"specId":"900","name":"颜色","values":[{"id":"901","name":"蓝色"},{"id":"902","name":"红色"}]}],
        "specificationPictureList":[{"specDetailId":"901","pic":"https://p1-aio.ecombdimg.test/obj/blue.jpg"}]})"));
}

// Ownership is decided by the login data, not by the Douyin tree: the shop must be listed under an
// account with the caller's user id and have the type "douyin" in any letter case. The pointer
// leads into the live state, so handlers change the stored shop through it. Null means the shop is
// not the caller's, or is owned but was never added here.
TJson *DyShopOf(TSimContext &context, qint64 shopId)
{
    for (const TSimAccount &account : context.state.accounts) {
        if (account.userId != context.userId)
            continue;
        const TJson &owned = context.state.data["login"]["shops"][account.userName];
        for (int i = 0; i < owned.Count(); ++i)
            if (owned[i].IntByName("shopId") == shopId && owned[i].ValueByName("shopType").compare(QLatin1String("douyin"), Qt::CaseInsensitive) == 0)
                return DySim(context.state).ForcePath("shops").Find(QString::number(shopId));
    }
    return nullptr;
}

// Scripted failures are keyed by method name and counted down in the state itself. With after = 2
// and times = 1, the first two calls pass, the third is refused and the fourth passes again.
// Returns true only when answer has been filled.
bool DyRefuses(TJson &errors, const QString &method, TJson &answer)
{
    TJson *error = errors.Find(method);
    if (!error)
        return false;
    // This countdown comes first, so calls let through here do not use up times.
    const int after = int(error->IntByName("after", 0));
    if (after > 0) {
        error->Set("after", after - 1);
        return false;
    }
    // A missing times reads as -1, which is never decremented and so refuses without end; 0 means
    // the refusals are used up.
    const int times = int(error->IntByName("times", -1));
    if (times == 0)
        return false;
    if (times > 0)
        error->Set("times", times - 1);
    // The malformed case is a successful envelope around an HTML string, which exercises a
    // client's handling of a reply that is not the expected object.
    if (error->BoolByName("malformed"))
        answer = SimOk(TJson(QStringLiteral("<html>gateway timeout</html>")));
    else
        answer = DyRefusal(int(error->IntByName("err_no", 7)), error->ValueByName("message", QString::fromUtf8("系统繁忙")));
    return true;
}

using TDyHandler = std::function<TJson(TSimContext &context, TJson &shop)>;

// Wraps a handler in the checks shared by the gateway, in a fixed order: shop, token, required
// parameters, scripted error, then the handler itself. The lambda copies method, required and
// handler because it runs long after this function has returned.
void AddDyMethod(TVendorSim &sim, const QString &method, QStringList required, TDyHandler handler)
{
    sim.AddMethod(DyGateway, method, TSimAuth::Session, [method, required, handler](TSimContext &context) {
        // The call is logged before any check, so refused calls appear in "calls" too.
        TJson call = TJson::Object();
        call.Add("method", method);
        call.Add("params", context.request.params);
        DySim(context.state).ForcePath("calls").Add(std::move(call));
        // An absent shopId reads as 0 and is refused like a shop of another account.
        const qint64 shopId = context.request.params.IntByName("shopId");
        TJson *shop = shopId == 0 ? nullptr : DyShopOf(context, shopId);
        if (!shop)
            return DyRefusal(2, QString::fromUtf8("店铺未授权或不属于当前账号"));
        // An expired token is tested only for a shop that SimAccountShop finds; a null result
        // skips the test.
        if (const TJson *account = SimAccountShop(context.state, shopId); account && SimShopTokenExpired(context.state, *account))
            return DyRefusal(1, QString::fromUtf8("access_token已过期"));
        // Only presence is checked, so a parameter with an empty value passes. The first missing
        // name in list order is the one reported.
        for (const QString &name : required)
            if (!context.request.params.Contains(name))
                return DyRefusal(3, QString::fromUtf8("缺少参数 ") + name);
        TJson answer;
        // Scripted errors come after the checks above, so a call refused there does not count
        // towards "after" or "times".
        if (DyRefuses(DySim(context.state).ForcePath("errors"), method, answer))
            return answer;
        answer = handler(context, *shop);
        // A top-level err_no is how a handler signals refusal, so a successful reply must not use
        // that name. The batch replies use errNo inside their entries and therefore pass as
        // successes.
        if (answer.IsObject() && answer.Contains("err_no"))
            return DyRefusal(int(answer.IntByName("err_no")), answer.ValueByName("message"));
        return SimOk(std::move(answer));
    });
}

// Builds the marker object that AddDyMethod recognises and turns into a real refusal; returned
// from a handler, it never reaches the client in this form.
TJson DyError(int errNo, const QString &message)
{
    TJson body = TJson::Object();
    body.Add("err_no", errNo);
    body.Add("message", message);
    return body;
}

// Compares ids as text and returns the first match, or null. The pointer leads into the shop's own
// array, so a Set through it changes the stored order.
TJson *DyFindOrder(TJson &shop, const QString &orderId)
{
    TJson &orders = shop.ForcePath("orders");
    for (int i = 0; i < orders.Count(); ++i)
        if (orders[i].ValueByName("orderId") == orderId)
            return &orders.ItemAt(i);
    return nullptr;
}

// The batch replies: one entry per item, last item first.
TJson DyBatch(const TJson &items, const QString &listName, const std::function<TJson(const TJson &item)> &entry)
{
    TJson list = TJson::Array();
    // Entries for A, B come back as B, A, so a client has to pair them by the echoed text and not
    // by position. An empty request yields an empty list.
    for (int i = items.Count() - 1; i >= 0; --i)
        list.Add(entry(items[i]));
    TJson answer = TJson::Object();
    answer.Add(listName, list);
    return answer;
}

// Both shipping methods end here. The send is recorded before the order is looked up, so callers
// check first that the order exists. The carrier and tracking codes are read from the request,
// which is why both methods list them as required.
void DyShip(TSimContext &context, TJson &shop, const QString &orderId, const QString &method)
{
    TJson send = TJson::Object();
    send.Add("orderId", orderId);
    send.Add("method", method);
    send.Add("companyCode", context.request.params.ValueByName("companyCode"));
    send.Add("logisticsCode", context.request.params.ValueByName("logisticsCode"));
    shop.ForcePath("sends").Add(std::move(send));
    if (TJson *order = DyFindOrder(shop, orderId)) {
        order->Set("mainStatus", 3);
        order->Set("orderStatus", 3);
        TJson parcel = TJson::Object();
        parcel.Add("company", context.request.params.ValueByName("companyCode"));
        parcel.Add("trackingNo", context.request.params.ValueByName("logisticsCode"));
        parcel.Add("shipTime", context.state.Now().toSecsSinceEpoch());
        // The parcel list is replaced, not extended: after two single-pack shipments the order
        // shows the latest parcel, while "sends" keeps both.
        TJson parcels = TJson::Array();
        parcels.Add(std::move(parcel));
        order->Set("logisticsInfoList", parcels);
    }
}

// Orders start empty and are filled by SimDouyinSeedOrders; the other lists hold what calls record
// or what a scenario puts in.
TJson DyShopSeed(const QString &shopName)
{
    TJson shop = TJson::Object();
    shop.Add("shopName", shopName);
    shop.Add("orders", TJson::Array());
    for (const char *list : {"sends", "remarks", "reports", "stocks", "afterSales", "addressChanged"})
        shop.Add(QString::fromLatin1(list), TJson::Array());
    TJson products = TJson::Array();
    products.Add(DyProduct());
    shop.Add("products", products);
    return shop;
}

} // namespace

// Turns the text into Base64 between "#" and "#dysim#": "A" becomes "#QQ==#dysim#". Equal texts
// give equal results.
QString SimDouyinEncrypt(const QString &plain)
{
    return QStringLiteral("#") + QString::fromLatin1(plain.toUtf8().toBase64()) + QStringLiteral("#dysim#");
}

// Returns an empty string when the wrapper is missing, which DouyinOrderBatchDecrypt reports as an
// error on that entry.
QString SimDouyinDecrypt(const QString &cipher)
{
    if (!cipher.startsWith(u'#') || !cipher.endsWith(QLatin1String("#dysim#")))
        return QString();
    // The 8 is the leading "#" plus the seven characters of "#dysim#": for "#QQ==#dysim#", 12 - 8
    // leaves the four characters "QQ==".
    return QString::fromUtf8(QByteArray::fromBase64(cipher.mid(1, cipher.size() - 8).toLatin1()));
}

// Keeps the last four digits in the main number and puts the middle four in the extension:
// 13810000005 becomes 17000000005-1000.
QString SimDouyinVirtualMobile(const QString &mobile)
{
    return QStringLiteral("1700000") + mobile.right(4) + u'-' + mobile.mid(3, 4);
}

// Eleven characters starting with a digit count as a phone, so 13810000005 becomes 138****0005.
// Other text keeps its first character, and empty text becomes just the two asterisks.
QString SimDouyinMask(const QString &plain)
{
    if (plain.size() == 11 && plain.front().isDigit())
        return plain.left(3) + QStringLiteral("****") + plain.right(4);
    return plain.left(1) + QStringLiteral("**");
}

// Replaces the shop's whole order list, dropping shipments and remarks stored on the old orders.
// Ids are offset by a million per shop, so shops do not share ids while each has at most a million
// orders. Creation times are spread evenly and stop short of the end: 4 orders over 86000 seconds
// start at 0, 21500, 43000 and 64500.
void SimDouyinSeedOrders(TSimState &state, qint64 shopId, int count, qint64 startUnix, qint64 spanSeconds)
{
    TJson &shop = DySim(state).ForcePath("shops").ForcePath(QString::number(shopId));
    TJson orders = TJson::Array();
    for (int n = 0; n < count; ++n)
        orders.Add(DyOrder(shopId, SimDouyin::FirstOrderId + shopId * 1000000 + n, startUnix + (count > 1 ? spanSeconds * n / count : 0), n));
    shop.Set("orders", std::move(orders));
}

void SimDouyinAddShop(TSimState &state, qint64 shopId, const QString &shopName, int count)
{
    TJson &shops = DySim(state).ForcePath("shops");
    // A shop already present keeps its state, including its orders, and count is then ignored.
    if (shops.Contains(QString::number(shopId)))
        return;
    shops.Add(QString::number(shopId), DyShopSeed(shopName));
    const qint64 now = state.Now().toSecsSinceEpoch();
    // The span starts a day ago and is 400 seconds shorter than a day, so creation, payment and
    // update times all lie in the past.
    SimDouyinSeedOrders(state, shopId, count, now - 86400, 86000);
}

// Lets methods defined elsewhere join this gateway with the same logging, checks and scripted
// errors as those registered below.
void SimDouyinAddMethod(TVendorSim &sim, const QString &method, QStringList required, TSimDouyinHandler handler)
{
    AddDyMethod(sim, method, std::move(required), std::move(handler));
}

void RegisterDouyinMethods(TVendorSim &sim)
{
    // Seeding replaces the whole member, so earlier shops, logged calls and scripted errors are
    // gone. Until a shop is added, calls are refused with err_no 2.
    sim.AddSeeder([](TSimState &state) {
        TJson douyin = TJson::Object();
        douyin.Add("shops", TJson::Object());
        douyin.Add("errors", TJson::Object());
        douyin.Add("calls", TJson::Array());
        state.data.Set(DyMember, douyin);
    });

    // Pages count from 0: page 1 with size 20 returns matches 20 to 39. Both ends of the
    // creation-time window are inclusive.
    AddDyMethod(sim, "DouyinOrderSearchList", {"createTimeStart", "createTimeEnd", "page", "size"}, [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        const qint64 from = p.IntByName("createTimeStart"), to = p.IntByName("createTimeEnd");
        const qint64 page = p.IntByName("page"), size = p.IntByName("size");
        if (size <= 0 || size > 100)
            return DyError(4, QString::fromUtf8("size 超出范围"));
        // -1 stands for no status filter. Only the first entry of combineStatusList is read, and
        // one without a mainStatus also leaves the filter off.
        qint64 code = -1;
        if (const TJson *filter = p.Find("combineStatusList"); filter && filter->Count() > 0)
            code = (*filter)[0].IntByName("mainStatus", -1);
        TJson list = TJson::Array();
        qint64 total = 0;
        const TJson &orders = shop["orders"];
        for (int i = 0; i < orders.Count(); ++i) {
            const qint64 created = orders[i].IntByName("createTime");
            if (created < from || created > to || (code >= 0 && orders[i].IntByName("mainStatus") != code))
                continue;
            if (total >= page * size && total < (page + 1) * size)
                list.Add(orders[i]);
            // Counts matches outside the page as well, so total tells the client how many pages to
            // fetch.
            ++total;
        }
        TJson answer = TJson::Object();
        answer.Add("total", total);
        answer.Add("shopOrderList", list);
        return answer;
    });
    AddDyMethod(sim, "DouyinOrderOrderDetail", {"shopOrderId"}, [](TSimContext &context, TJson &shop) {
        const TJson *order = DyFindOrder(shop, context.request.params.ValueByName("shopOrderId"));
        if (!order)
            return DyError(4, QString::fromUtf8("订单不存在"));
        TJson answer = TJson::Object();
        answer.Add("shopOrderDetail", *order);
        return answer;
    });
    AddDyMethod(sim, "DouyinOrderBatchSensitive", {"cipherInfoList"}, [](TSimContext &context, TJson &) {
        return DyBatch(context.request.params["cipherInfoList"], QStringLiteral("decryptInfoList"), [](const TJson &item) {
            TJson entry = TJson::Object();
            entry.Add("cipherText", item["cipherText"]);
            // The text is unwrapped first because masking works on plain text; a cipher that
            // cannot be unwrapped yields just the two asterisks.
            entry.Add("decryptText", SimDouyinMask(SimDouyinDecrypt(item.ValueByName("cipherText"))));
            return entry;
        });
    });
    AddDyMethod(sim, "DouyinOrderBatchDecrypt", {"cipherInfoList"}, [](TSimContext &context, TJson &shop) {
        // A mobile decrypts to the order's virtual number until a reason put the order on the real-number list.
        QStringList whitelisted;
        // The order ids collected by DouyinOrderOrdeReportList are read anew on each call, so a
        // report takes effect from the next decryption.
        const TJson &reports = shop["reports"];
        for (int i = 0; i < reports.Count(); ++i)
            whitelisted << reports[i].ValueByName("orderId");
        return DyBatch(context.request.params["cipherInfoList"], QStringLiteral("decryptInfoList"), [whitelisted](const TJson &item) {
            QString plain = SimDouyinDecrypt(item.ValueByName("cipherText"));
            // The item's authId is compared with the reported order ids. Names and addresses fail
            // the phone test and come back in full either way.
            if (plain.size() == 11 && plain.startsWith(u'1') && !whitelisted.contains(item.ValueByName("authId")))
                plain = SimDouyinVirtualMobile(plain);
            TJson entry = TJson::Object();
            entry.Add("cipherText", item["cipherText"]);
            entry.Add("decryptText", plain);
            // Failure is per entry: one unreadable cipher gets 300008 while the rest of the batch
            // still decrypts.
            entry.Add("errNo", plain.isEmpty() ? 300008 : 0);
            entry.Add("errMsg", plain.isEmpty() ? QString::fromUtf8("密文无法解密") : QString());
            return entry;
        });
    });
    AddDyMethod(sim, "DouyinOrderBatchEncrypt", {"batchEncryptList"}, [](TSimContext &context, TJson &) {
        return DyBatch(context.request.params["batchEncryptList"], QStringLiteral("encryptInfoList"), [](const TJson &item) {
            TJson entry = TJson::Object();
            entry.Add("decryptText", item["plainText"]);
            // Uses the same wrapping as the seeded orders, so the result can be passed to
            // DouyinOrderBatchDecrypt.
            entry.Add("cipherText", SimDouyinEncrypt(item.ValueByName("plainText")));
            return entry;
        });
    });
    AddDyMethod(sim, "DouyinOrderOrdeReportList", {"addRealMobileWhitelist"}, [](TSimContext &context, TJson &shop) {
        const TJson &list = context.request.params["addRealMobileWhitelist"];
        // Entries are stored as sent, and their orderId is what decryption looks up; reporting an
        // order twice changes nothing there.
        for (int i = 0; i < list.Count(); ++i)
            shop.ForcePath("reports").Add(list[i]);
        return TJson::Object();
    });
    // Searches by plain text, unwrapping each order's stored value and requiring an exact match.
    // The reply carries order ids only, so details need a further call.
    AddDyMethod(sim, "DouyinOrderSearchByReceiver", {"createTimeStart", "createTimeEnd", "postType", "postReceiver", "page", "size"},
                [](TSimContext &context, TJson &shop) {
                    const TJson &p = context.request.params;
                    const QString wanted = p.ValueByName("postReceiver");
                    // A postType of 1 compares the receiver's name; other values compare the
                    // phone.
                    const bool byName = p.IntByName("postType") == 1;
                    // A size below 1 is raised to 1 here, whereas DouyinOrderSearchList refuses
                    // it.
                    const qint64 page = p.IntByName("page"), size = std::max<qint64>(1, p.IntByName("size"));
                    TJson list = TJson::Array();
                    qint64 total = 0;
                    const TJson &orders = shop["orders"];
                    for (int i = 0; i < orders.Count(); ++i) {
                        const QString value = SimDouyinDecrypt(orders[i].ValueByName(byName ? "encryptPostReceiver" : "encryptPostTel"));
                        if (value != wanted)
                            continue;
                        if (total >= page * size && total < (page + 1) * size) {
                            TJson entry = TJson::Object();
                            entry.Add("orderId", orders[i]["orderId"]);
                            list.Add(std::move(entry));
                        }
                        ++total;
                    }
                    TJson answer = TJson::Object();
                    answer.Add("total", total);
                    answer.Add("shopOrderList", list);
                    return answer;
                });
    AddDyMethod(sim, "DouyinGetTradeAddressChanged", {"startTime", "endTime", "pageNo", "pageSize"}, [](TSimContext &, TJson &shop) {
        TJson answer = TJson::Object();
        // The reply is the shop's whole stored list, whatever time window or page was asked for.
        answer.Add("tradeAddressChangedList", shop["addressChanged"]);
        return answer;
    });
    AddDyMethod(sim, "DouyinOrderLogisticsCompanyList", {}, [](TSimContext &, TJson &) { return TJson::Object(); });
    AddDyMethod(sim, "DouyinOrderLogisticsAdd", {"orderId", "companyCode", "logisticsCode"}, [](TSimContext &context, TJson &shop) {
        const QString orderId = context.request.params.ValueByName("orderId");
        const TJson *order = DyFindOrder(shop, orderId);
        if (!order)
            return DyError(4, QString::fromUtf8("订单不存在"));
        // DyShip leaves the order at status 3, so shipping the same order whole a second time is
        // refused here.
        if (order->IntByName("mainStatus") != 2)
            return DyError(12, QString::fromUtf8("订单状态不允许发货"));
        const TJson &lines = (*order)["skuOrderList"];
        // One line with afterSaleInfo blocks whole-order shipping;
        // DouyinOrderLogisticsAddSinglePack has no such test and remains open for the order.
        for (int i = 0; i < lines.Count(); ++i)
            if (lines[i].Contains("afterSaleInfo"))
                return DyError(12, QString::fromUtf8("订单中有退款的商品，请按包裹发货"));
        DyShip(context, shop, orderId, QStringLiteral("whole"));
        return TJson::Object();
    });
    AddDyMethod(sim, "DouyinOrderLogisticsAddSinglePack", {"orderIdList", "shippedOrderInfoList", "companyCode", "logisticsCode", "requestId"},
                [](TSimContext &context, TJson &shop) {
                    // Only the first id of the list is shipped. There is no status check, so an
                    // order already at status 3 can receive another shipment.
                    const QString orderId = context.request.params["orderIdList"][0].AsString();
                    if (!DyFindOrder(shop, orderId))
                        return DyError(4, QString::fromUtf8("订单不存在"));
                    DyShip(context, shop, orderId, QStringLiteral("single"));
                    return TJson::Object();
                });
    AddDyMethod(sim, "DouyinOrderAddOrderRemark", {"orderId", "remark", "isAddStar", "star"}, [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        TJson *order = DyFindOrder(shop, p.ValueByName("orderId"));
        if (!order)
            return DyError(4, QString::fromUtf8("订单不存在"));
        order->Set("sellerWords", p["remark"]);
        // The star arrives as text; anything that is not a number is stored as 0.
        order->Set("sellerRemarkStars", p.ValueByName("star").toLongLong());
        shop.ForcePath("remarks").Add(p);
        return TJson::Object();
    });
    AddDyMethod(sim, "DouyinProductListV2", {"page", "size", "status"}, [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        TJson data = TJson::Array();
        const TJson &products = shop["products"];
        for (int i = 0; i < products.Count(); ++i)
            if (products[i].IntByName("status") == p.IntByName("status") && p.IntByName("page") <= 1)
                data.Add(products[i]);
        TJson answer = TJson::Object();
        answer.Add("total", products.Count());
        answer.Add("data", data);
        return answer;
    });
    AddDyMethod(sim, "DouyinProductDetail", {"productId"}, [](TSimContext &context, TJson &shop) {
        const TJson &products = shop["products"];
        for (int i = 0; i < products.Count(); ++i)
            if (products[i].ValueByName("productId") == context.request.params.ValueByName("productId"))
                return products[i];
        return DyError(4, QString::fromUtf8("商品不存在"));
    });
    AddDyMethod(sim, "DouyinSkuSyncStock", {"productId", "skuId", "stockNum"}, [](TSimContext &context, TJson &shop) {
        // The request is only recorded; stockNum in the product stays as seeded, so
        // DouyinProductDetail does not reflect the update.
        shop.ForcePath("stocks").Add(context.request.params);
        return TJson::Object();
    });
    AddDyMethod(sim, "DouyinAfterSaleList", {"page", "size"}, [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        // orderId is optional and so is not in the required list; left empty, it selects all
        // records.
        const QString orderId = p.ValueByName("orderId");
        TJson items = TJson::Array();
        const TJson &records = shop["afterSales"];
        const qint64 page = p.IntByName("page"), size = std::max<qint64>(1, p.IntByName("size"));
        qint64 index = 0;
        for (int i = 0; i < records.Count(); ++i) {
            // Matching is by prefix, so asking for 500 also finds a record whose id is 5001.
            if (!orderId.isEmpty() && !records[i].ValueByPath("orderInfo.shopOrderId").startsWith(orderId))
                continue;
            if (index >= page * size && index < (page + 1) * size)
                items.Add(records[i]);
            ++index;
        }
        TJson answer = TJson::Object();
        answer.Add("items", items);
        // After the loop, index equals the number of matches on all pages.
        answer.Add("total", index);
        return answer;
    });
    RegisterDouyinWaybillMethods(sim);
}
