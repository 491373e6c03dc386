// ali1688_methods.cpp — the simulated 1688 gateway, token service and relay.
#include "vendor_sim/ali1688_methods.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"
#include "vendor_sim/ali1688_orders.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QMessageAuthenticationCode>
#include <QSet>

#include <algorithm>

namespace {

// Registers a simulated 1688 marketplace: shop methods that read and change JSON kept under one
// state member, a token service and a signed relay. RegisterAli1688Methods adds the seeder and the
// methods; AddAli wraps a shop method in the shared checks and hands its handler the shop's own
// JSON. Reads filter orders through OrderIds and cut a page from the result, while Send,
// ModifyStock, the memo and the rating calls change that JSON and append a record of what was
// done. The token service and relay bypass AddAli, need no session and answer in their own reply
// shape instead of through SimOk or AliError.
const QString Ali1688Member = QStringLiteral("ali1688");
// The gateway name AddAli registers under; the token service and the relay register under "*"
// instead.
const QString AliGateway = QStringLiteral("ali1688-v8");

// Gives a reference into state.data, so what a handler sets through it is there for the next
// request.
TJson &Ali(TSimState &state) { return state.data.ForcePath(Ali1688Member); }

// The digest texts, the application key and the secret are read by name from TCipherSettings, so
// the digest and signature checks below depend on those settings.
QString Key(const char *name) { return TCipherSettings::Value(QString::fromLatin1(name)); }

// Builds a shop's starting record with its ids derived from the shop id: 801 would give userId
// 2200000801 and memberId b2b-2200000801, so two shops with different ids differ in both.
TJson AliShopJson(const QString &nick, qint64 shopId)
{
    TJson shop = TJson::Object();
    shop.Add("nick", nick);
    shop.Add("memberId", QStringLiteral("b2b-%1").arg(2200000000LL + shopId));
    shop.Add("userId", 2200000000LL + shopId);
    shop.Add("companyName", QString::fromUtf8(SimAli1688::Company));
    shop.Add("email", QStringLiteral("%1@velmora.test").arg(shopId));
    // The shop address of a 1688 seller is the first of its domains.
    shop.Add("shopUrl", "");
    // One arg call fills both places of %1 with the shop id.
    shop.Add("domains", TJson::Parse(QStringLiteral(R"(["https://shop%1.1688.com","https://%1.1688.com"])").arg(shopId)));
    // The default address stands second, so a client has to read isDefault instead of taking the
    // first entry.
    shop.Add("addresses", TJson::Parse(QByteArray(R"([
        {"isDefault":false,"fullAddress":"浙江省 杭州市 余杭区 仓前街道 良睦路 1 号","sendGoodsContactor":"仓库","mobile":"13700000000","phone":""},
        {"isDefault":true,"fullAddress":"浙江省 杭州市 西湖区 文三路 1 号","sendGoodsContactor":"王店长","mobile":"13900001111","phone":"0571-88886666"}])")));
    // These lists start empty and grow with what the seller does: Send appends to sends, the memo
    // call to memos, the rating call to rates and ModifyStock to stocks.
    for (const char *name : {"sends", "memos", "rates", "stocks"})
        shop.Add(QString::fromLatin1(name), TJson::Array());
    return shop;
}

// Builds the whole member and stores it in one Set, replacing what was there. Configure comes
// after the Set because it gets only the state and a shop id, so the shop has to be stored first;
// SimAli1688AddShop keeps the same order.
void Ali1688Seed(TSimState &state)
{
    TJson shops = TJson::Object();
    shops.Add(QString::number(SimAli1688::ShopId), AliShopJson(QString::fromLatin1(SimAli1688::Nick), SimAli1688::ShopId));
    TJson tokens = TJson::Object();
    // Maps a refresh token to the nick it belongs to; the token service looks the nick up here and
    // swaps the token for a new one.
    tokens.Add(QString::fromLatin1(SimAli1688::RefreshToken), QString::fromLatin1(SimAli1688::Nick));
    TJson ali = TJson::Object();
    ali.Add("shops", shops);
    ali.Add("refreshTokens", tokens);
    // The token service raises this count and builds the serial of its new tokens from it.
    ali.Add("renewals", 0);
    ali.Add("relayCalls", 0);
    state.data.Set(Ali1688Member, ali);
    TSimAli1688Orders::Configure(state, SimAli1688::ShopId, TSimAli1688Orders::DefaultCount,
                                 QDateTime::fromString(QString::fromLatin1(SimAli1688::OrdersStart), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// 1688's refusal: flag false with the marketplace's own error in the message.
TJson AliError(const QString &code, const QString &message)
{
    // The code and the message travel as JSON text inside the failure's message, so a client has
    // to parse that text to reach errorCode.
    TJson data = TJson::Object();
    data.Add("errorCode", code);
    data.Add("errorMessage", message);
    return SimFail(4, QString::fromUtf8(data.ToUtf8()));
}

// For literals: the code is read as Latin-1 and the message as UTF-8. A code with Chinese text has
// to go through the QString overload, as the busy answer does, or it would be garbled.
TJson AliError(const char *code, const char *message)
{
    return AliError(QString::fromLatin1(code), QString::fromUtf8(message));
}

// A handler answers the whole reply: SimOk with the data, or AliError.
using TAliHandler = std::function<TJson(TSimContext &, TJson &shop)>;

// A method of one 1688 shop ("shopId"): a shop the marketplace knows, its token not run out, the gateway's
// own token never sent by the client, the required parameters present, and the shop's busy switch.
void AddAli(TVendorSim &sim, const char *method, QStringList required, TAliHandler handler)
{
    // The lambda holds copies of the required names and the handler, because it runs long after
    // AddAli has returned. The checks run in order and the first that fails gives the answer, so a
    // handler may rely on a known shop and filled required parameters.
    sim.AddMethod(AliGateway, QString::fromLatin1(method), TSimAuth::Session, [required, handler](TSimContext &context) {
        TJson *shop = Ali(context.state).ForcePath("shops").Find(context.request.Param("shopId"));
        if (!shop)
            return AliError("401", "店铺授权已失效");
        // The expiry check applies only when the account side lists the shop too; a shop known
        // just to the marketplace skips it.
        if (const TJson *account = SimAccountShop(context.state, context.request.Param("shopId").toLongLong());
            account && SimShopTokenExpired(context.state, *account))
            return AliError("401", "授权已过期，请重新授权");
        // Presence is what counts, so an access token sent with an empty value is refused as well.
        if (context.request.params.Contains("access_token") || context.request.params.Contains("accessToken"))
            return AliError("400", "不接受客户端令牌");
        // A parameter sent empty counts as missing, and the first one in the list's order is named
        // in the answer.
        for (const QString &name : required)
            if (context.request.Param(name).isEmpty())
                return AliError(QStringLiteral("400"), QString::fromUtf8("缺少参数 ") + name);
        // Counts down one refusal per call: with busy at 2, the next two calls are refused and the
        // third reaches the handler. Standing after the other checks, it isn't used up by a
        // request that fails one of them.
        if (const qint64 busy = shop->IntByName("busy"); busy > 0) {
            shop->Set("busy", busy - 1);
            return AliError(QStringLiteral("系统繁忙，请稍后再试(10001)"), QString::fromUtf8("系统繁忙，请稍后再试"));
        }
        return handler(context, *shop);
    });
}

// Builds a flat reply with one text member, preceded by a numeric code when codeMember is given.
// The token service uses it with a code for a bad digest and without one for an unknown token.
TJson RefreshReply(const char *member, const QString &text, const char *codeMember = nullptr, int code = 0)
{
    TJson reply = TJson::Object();
    if (codeMember)
        reply.Add(QString::fromLatin1(codeMember), code);
    reply.Add(QString::fromLatin1(member), text);
    return reply;
}

// Request times and order times go through the same ParseTime, here and in OrderTime, so that the
// handlers can compare them directly.
QDateTime AliTime(const TSimRequest &request, const char *name)
{
    return TSimAli1688Orders::ParseTime(request.Param(QString::fromLatin1(name)));
}

QDateTime OrderTime(const TJson &order, const char *name)
{
    return TSimAli1688Orders::ParseTime(order["baseInfo"].ValueByName(QString::fromLatin1(name)));
}

// An order as the lists answer it: one whose goods the list answers incomplete lacks its last line.
TJson Listed(const TJson &shop, const QString &id, const TJson &order)
{
    // The shop's "incomplete" member lists order ids. Only the two order lists answer through this
    // method; Ali1688TradeEcGetOrderSellerView answers the stored order itself, so a client gets
    // the missing line by asking for that order.
    const TJson &incomplete = shop["incomplete"];
    for (int i = 0; i < incomplete.Count(); ++i)
        if (incomplete[i].AsString() == id) {
            TJson copy = order;
            TJson &lines = copy.ForcePath("productItems");
            // Drops the line at the highest index: an order of three lines is listed with the
            // lines at 0 and 1.
            lines.RemoveAt(lines.Count() - 1);
            return copy;
        }
    return order;
}

// The orders of the shop in creation order that pass a test.
QList<QString> OrderIds(const TJson &shop, const std::function<bool(const TJson &)> &passes)
{
    const TJson &orders = shop["orders"];
    // Each order that passes is paired with its creation time, so the sort doesn't have to parse
    // times again.
    QList<QPair<QDateTime, QString>> found;
    for (int i = 0; i < orders.Count(); ++i)
        if (passes(orders[i]))
            found.append({OrderTime(orders[i], "createTime"), orders.NameAt(i)});
    // Only the time is compared, and the stable sort leaves orders created in the same second in
    // their stored sequence. Repeated calls therefore give the same sequence, which keeps pages
    // from overlapping while the orders don't change.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QString> ids;
    for (const auto &entry : found)
        ids << entry.second;
    return ids;
}

// Login id to open id as the marketplace turns them: the seeded buyers' ids, 25 characters for any other.
QString OpenIdOf(const QString &loginId)
{
    // "buyer-7" becomes BOPEN followed by 7 padded with zeros to 20 digits, 25 characters in all.
    // Text after the dash that isn't a number converts to 0.
    if (loginId.startsWith(QLatin1String("buyer-")))
        return QStringLiteral("BOPEN%1").arg(loginId.mid(6).toLongLong(), 20, 10, QLatin1Char('0'));
    // Six characters of prefix and 19 hex digits of the MD5 make up the 25. The same login id
    // gives the same open id each time, so a client may keep it.
    return QStringLiteral("BOPENX") + QString::fromLatin1(Md5(loginId.toUtf8()).toHex().left(19));
}

// The couriers the marketplace knows by the codes a shipment names.
const QSet<QString> &AliCpCodes()
{
    // Built once, on the first call. The lookup in Send is exact, so a code in lower case isn't
    // found.
    static const QSet<QString> codes{
        "STO", "YTO", "ZTO", "YUNDA", "TTKDEX", "SFEXPRESS", "EMS", "OTHER", "DEPPON", "XBWL", "JIAJI", "FEDEX", "CCES",
        "UAPEX", "ZHQKD", "GTO", "LB", "ZJS", "ZTWL", "HTKY", "BESTQJT", "EYB", "NEDA", "QFKD", "FAST", "POSTB", "UC",
        "ANE56", "SURE", "LTS", "FKD", "QRT", "FASTEXPRESS", "XFWL", "3108002701_1011", "GOFINE56", "MENSHELD",
        "RAOYANPING", "JIEXINWULIU", "DXBAO1989", "DISTRIBUTOR_13211725", "DISTRIBUTOR_13421750", "B2B-1586107720",
        "2744832184_543", "DISTRIBUTOR_13419704", "DISTRIBUTOR_13509344", "DISTRIBUTOR_13484485"};
    return codes;
}

// Works in two passes: the first checks every order and entry without changing an order, the
// second ships them. One bad order therefore refuses the whole call and leaves the others
// unshipped. A new check belongs in the first pass, or a refusal could leave half of the orders
// sent.
TJson Send(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    const TJson &sendGoods = params["sendGoods"];
    const TJson &ext = params["extBody"];
    if (!sendGoods.IsArray() || sendGoods.Count() == 0)
        return AliError("MISSING_PARAMETER", "sendGoods 不能为空");
    if (!ext.IsObject() || ext.ValueByName("mailNo").isEmpty() || ext.ValueByName("logisticsCpName").isEmpty())
        return AliError("MISSING_PARAMETER", "extBody 的物流公司或运单号为空");
    const QString cpCode = ext.ValueByName("cpCode");
    if (!AliCpCodes().contains(cpCode))
        return AliError(QStringLiteral("LOGISTICS_COMPANY_ERROR"), QStringLiteral("物流公司编码 %1 不存在").arg(cpCode));
    // Fails this many sends before one goes through. It stands after the checks on the parameters
    // and courier code but before those on the orders, so a send for an unknown order still uses
    // one up.
    if (const qint64 fail = shop.IntByName("invokeFail"); fail > 0) {
        shop.Set("invokeFail", fail - 1);
        return AliError("SERVICE_ERROR", "SERVICE:INVOKE_FAIL 发货服务调用失败");
    }
    TJson &orders = shop.ForcePath("orders");
    // Shared by the whole call, so an entry id may not come back even under another order: entries
    // 1 and 2 for one order and 2 for the next give PARAM_ERROR.
    QSet<QString> entryIds;
    for (int i = 0; i < sendGoods.Count(); ++i) {
        const QString id = sendGoods[i].ValueByName("sourceId");
        const TJson *order = orders.Find(id);
        if (!order)
            return AliError(QStringLiteral("ORDER_NOT_EXIST"), QStringLiteral("订单 %1 不存在").arg(id));
        const QString status = order->ValueByPath("baseInfo.status");
        // A shipped order moves on to waitbuyerreceive, so sending it a second time ends here with
        // ORDER_STATUS_ERROR.
        if (status != QLatin1String("waitsellersend"))
            return AliError(QStringLiteral("ORDER_STATUS_ERROR"), QStringLiteral("订单 %1 当前状态不能发货").arg(id));
        const TJson &entries = sendGoods[i]["sendGoodEntries"];
        if (!entries.IsArray() || entries.Count() == 0)
            return AliError(QStringLiteral("MISSING_PARAMETER"), QStringLiteral("订单 %1 没有发货明细").arg(id));
        for (int k = 0; k < entries.Count(); ++k) {
            const QString entry = entries[k].ValueByName("sourceEntryId");
            if (entry.isEmpty() || entryIds.contains(entry))
                return AliError(QStringLiteral("PARAM_ERROR"), QStringLiteral("发货明细编号 %1 无效或重复").arg(entry));
            entryIds.insert(entry);
        }
    }
    // Taken once, so the orders of one call share the same modification and delivery time.
    const QString now = TSimAli1688Orders::TimeText(context.state.Now());
    TJson shipped = TJson::Array();
    for (int i = 0; i < sendGoods.Count(); ++i) {
        const QString id = sendGoods[i].ValueByName("sourceId");
        // Dereferenced without a test because the first pass has already found every one of these
        // ids.
        TJson &order = *orders.Find(id);
        order.ForcePath("baseInfo").Set("status", "waitbuyerreceive");
        // The new time lets Ali1688TradeGetSellerOrderList, which filters by modification time,
        // pick up the shipped order.
        order.ForcePath("baseInfo").Set("modifyTime", now);
        TJson &lines = order.ForcePath("productItems");
        // Marks every line of the order as shipped, whichever entries the request named; those
        // entries are kept only in the record below.
        for (int k = 0; k < lines.Count(); ++k)
            lines.ItemAt(k).Set("status", "waitbuyerreceive");
        TJson item = TJson::Object();
        item.Add("logisticsBillNo", ext.ValueByName("mailNo"));
        item.Add("logisticsCompanyId", cpCode);
        item.Add("deliveredTime", now);
        TJson items = TJson::Array();
        items.Add(item);
        order.ForcePath("nativeLogistics").Set("logisticsItems", items);
        TJson record = TJson::Object();
        record.Add("orderId", id);
        record.Add("mailNo", ext.ValueByName("mailNo"));
        record.Add("cpCode", cpCode);
        record.Add("entries", sendGoods[i]["sendGoodEntries"]);
        shop.ForcePath("sends").Add(record);
        TJson answer = TJson::Object();
        answer.Add("sourceId", id);
        shipped.Add(answer);
    }
    TJson result = TJson::Object();
    // By now the orders are changed and recorded. With this switch on, the reply leaves out the
    // shipped ids and the logistics id, so a client can learn the outcome only by reading the
    // orders again.
    if (shop.BoolByName("sendUnconfirmed")) {
        result.Add("result", "ok");
        return SimOk(result);
    }
    result.Add("sendGoods", shipped);
    // Numbered by the records kept so far, one per order: a first call with two orders answers
    // LP2, and a following call with one answers LP3.
    result.Add("logisticsId", QStringLiteral("LP%1").arg(shop["sends"].Count()));
    return SimOk(result);
}

// A product has to pass every filter that is given: the subject by part of its text, the cargo
// number exactly, the status by being one of the list. An empty filter lets everything through.
TJson ListProducts(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    const QString subject = params.ValueByName("subjectKey");
    const QString cargo = params.ValueByName("cargoNumber");
    QStringList statuses;
    const TJson &list = params["statusList"];
    for (int i = 0; i < list.Count(); ++i)
        statuses << list[i].AsString();
    QList<TJson> found;
    const TJson &products = shop["products"];
    for (int i = 0; i < products.Count(); ++i) {
        const TJson &product = products[i];
        if (!subject.isEmpty() && !product.ValueByName("subject").contains(subject))
            continue;
        if (!cargo.isEmpty() && product.ValueByName("productCargoNumber") != cargo)
            continue;
        if (!statuses.isEmpty() && !statuses.contains(product.ValueByName("status")))
            continue;
        found << product;
    }
    // A page number or size below 1 is raised to 1, which keeps the start index from going
    // negative.
    const int page = std::max(1, int(params.IntByName("pageNo", 1)));
    const int size = std::max(1, int(params.IntByName("pageSize", 20)));
    TJson result = TJson::Array();
    // Page 2 with size 20 answers the indexes 20 to 39, and a page past the end answers an empty
    // list.
    for (int i = (page - 1) * size; i < found.size() && i < page * size; ++i)
        result.Add(found[i]);
    TJson pageResult = TJson::Object();
    // Counts the matches before paging, so a client can work out how many pages there are.
    pageResult.Add("totalRecords", int(found.size()));
    pageResult.Add("resultList", result);
    TJson reply = TJson::Object();
    reply.Add("pageResult", pageResult);
    return SimOk(reply);
}

TJson ModifyStock(TSimContext &context, TJson &shop)
{
    const TJson &params = context.request.params;
    // Both values are compared as text and must be present. The parameter name has to be sent in
    // exactly this spelling. Accepting only "false" is what lets stockChange be stored below as
    // the new amount.
    if (params.ValueByName("increaceModify") != QLatin1String("false") || params.ValueByName("webSite") != QLatin1String("alibaba"))
        return AliError("PARAM_ERROR", "webSite 或 increaceModify 参数错误");
    const TJson &changes = params["productStockChange"];
    if (!changes.IsArray() || changes.Count() == 0)
        return AliError("MISSING_PARAMETER", "productStockChange 不能为空");
    for (int i = 0; i < changes.Count(); ++i) {
        const TJson &change = changes[i];
        TJson *product = shop.ForcePath("products").Find(change.ValueByName("productId"));
        if (!product)
            return AliError(QStringLiteral("404"), QStringLiteral("商品 %1 不存在").arg(change.ValueByName("productId")));
        // Only a product with the status published may have its stock changed.
        if (product->ValueByName("status") != QLatin1String("published"))
            return AliError("OFFER_EDIT_STATUS_ERROR", "商品当前状态不能修改库存");
        const TJson &stocks = change["skuStocks"];
        if (!stocks.IsArray() || stocks.Count() == 0)
            return AliError("MISSING_PARAMETER", "skuStocks 不能为空");
        for (int k = 0; k < stocks.Count(); ++k) {
            const QString spec = stocks[k].ValueByName("skuId");
            TJson &skus = product->ForcePath("skuInfos");
            // The request's skuId is matched with the product's specId. The loop ends at the first
            // match, and -1 left over means that the product has no such specification.
            int found = -1;
            for (int s = 0; s < skus.Count() && found < 0; ++s)
                if (skus[s].ValueByName("specId") == spec)
                    found = s;
            if (found < 0)
                return AliError(QStringLiteral("OFFER_EDIT_ILLEGAL"), QStringLiteral("规格 %1 不存在").arg(spec));
            // Sets the amount instead of adding to it: 10 on sale and a stockChange of 3 leave 3.
            skus.ItemAt(found).Set("amountOnSale", stocks[k].IntByName("stockChange"));
            TJson record = TJson::Object();
            record.Add("productId", change.ValueByName("productId"));
            record.Add("specId", spec);
            record.Add("quantity", stocks[k].IntByName("stockChange"));
            shop.ForcePath("stocks").Add(record);
        }
    }
    return SimOk();
}

} // namespace

// Joins five fixed texts with the random text, the application key, the secret and the refresh
// token, in that order, and answers the MD5 as 32 upper-case hex digits. The token service builds
// the same digest from the request and compares exactly, so a change in order or letter case would
// make it refuse a client's calls.
QString SimAopDigest(const QString &random, const QString &refreshToken)
{
    const QString text = Key("AopDigestText1") + random + Key("AopDigestText2") + Key("AopAppKey") +
                         Key("AopDigestText3") + Key("AopAppSecret") + Key("AopDigestText4") + refreshToken +
                         Key("AopDigestText5");
    return QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper());
}

// Signs the path from "param2/" on, followed by the parameters sorted by name, each name joined to
// its value without a separator. The path x/param2/1/y with b=2 and a=1 gives the text
// param2/1/ya1b2. The result is its HMAC-SHA1 under the application secret, as 40 upper-case hex
// digits.
QString SimAopSignature(const QString &path, const QList<QPair<QString, QString>> &params)
{
    QList<QPair<QString, QString>> sorted;
    // The signature can't cover itself; skipping it here lets the relay pass in the full query as
    // received.
    for (const auto &param : params)
        if (param.first != QLatin1String("_aop_signature"))
            sorted << param;
    // Only names are compared, so a name given twice keeps its values in the order they came.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // For a path without "param2/" the text starts empty and the signature covers the parameters
    // alone.
    const qsizetype from = path.indexOf(QLatin1String("param2/"));
    QString text = from >= 0 ? path.mid(from) : QString();
    for (const auto &param : sorted)
        text += param.first + param.second;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), Key("AopAppSecret").toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

void SimAli1688AddShop(TSimState &state, qint64 shopId, const QString &nick)
{
    TJson &shops = Ali(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    // A known shop is left as it is, with its orders and records, so adding it again changes
    // nothing.
    if (shops.Contains(key))
        return;
    shops.Add(key, AliShopJson(nick, shopId));
    // The order times start 20 hours before the simulator's present time, unlike those of the
    // seeded shop, which start at a fixed date.
    TSimAli1688Orders::Configure(state, shopId, TSimAli1688Orders::DefaultCount, state.Now().addSecs(-20 * 3600));
}

void RegisterAli1688Methods(TVendorSim &sim)
{
    sim.AddSeeder(Ali1688Seed);

    // --- the shop
    AddAli(sim, "Ali1688AccountBasic", {}, [](TSimContext &, TJson &shop) {
        // Some members change their name on the way out: nick is answered as loginId and domains
        // as domainInPlatforms.
        TJson result = TJson::Object();
        result.Add("loginId", shop["nick"]);
        result.Add("memberId", shop["memberId"]);
        result.Add("userId", shop["userId"]);
        result.Add("shopUrl", shop["shopUrl"]);
        result.Add("domainInPlatforms", shop["domains"]);
        result.Add("companyName", shop["companyName"]);
        result.Add("email", shop["email"]);
        return SimOk(result);
    });
    AddAli(sim, "Ali1688LogisticsMySendGoodsAddressListGet", {}, [](TSimContext &, TJson &shop) { return SimOk(shop["addresses"]); });
    AddAli(sim, "Ali1688TradeSoldOrderIdGetList", {"createStart", "createEnd"}, [](TSimContext &context, TJson &shop) {
        const QDateTime start = AliTime(context.request, "createStart");
        const QDateTime end = AliTime(context.request, "createEnd");
        const QString mobile = context.request.Param("mobilePhone");
        const QString name = context.request.Param("name");
        // The receiver's mobile and name are looked up in "secrets", which is keyed by order id,
        // and not in the order itself.
        const TJson &secrets = shop["secrets"];
        const QList<QString> ids = OrderIds(shop, [&](const TJson &order) {
            const QDateTime created = OrderTime(order, "createTime");
            const TJson &secret = secrets[order.ValueByPath("baseInfo.id")];
            // Both ends of the range are included. Mobile and name must match exactly, and an
            // empty one isn't checked.
            return created >= start && created <= end && (mobile.isEmpty() || secret.ValueByName("mobile") == mobile) &&
                   (name.isEmpty() || secret.ValueByName("contactPerson") == name);
        });
        const int page = std::max(1, int(context.request.params.IntByName("pageIndex", 1)));
        const int size = std::max(1, int(context.request.params.IntByName("pageSize", 30)));
        TJson list = TJson::Array();
        for (int i = (page - 1) * size; i < ids.size() && i < page * size; ++i)
            list.Add(ids[i]);
        TJson result = TJson::Object();
        result.Add("totalRecords", int(ids.size()));
        result.Add("resultList", list);
        return SimOk(result);
    });
    AddAli(sim, "Ali1688TradeSoldOrderIdMerge", {}, [](TSimContext &context, TJson &shop) {
        // The orders the marketplace lets go as one parcel: those of the first known order's receiver.
        const TJson &items = context.request.params["items"];
        QString caid;
        TJson ids = TJson::Array();
        for (int i = 0; i < items.Count(); ++i) {
            const TJson &secret = shop["secrets"][items[i].ValueByName("orderId")];
            // An unknown order, or one whose caidBase differs from the stored caid, is passed over
            // without failing the call.
            if (secret.IsNull() || secret.ValueByName("caid") != items[i].ValueByName("caidBase"))
                continue;
            // The first item that passes fixes the receiver. With orders A, B and C holding the
            // caids c1, c2 and c1, the answer is A and C.
            if (caid.isEmpty())
                caid = secret.ValueByName("caid");
            if (secret.ValueByName("caid") == caid)
                ids.Add(items[i].ValueByName("orderId"));
        }
        // The reply holds exactly one group, with an empty id list when no item passed.
        TJson entry = TJson::Object();
        entry.Add("ids", ids);
        TJson result = TJson::Array();
        result.Add(entry);
        TJson reply = TJson::Object();
        reply.Add("result", result);
        return SimOk(reply);
    });
    AddAli(sim, "Ali1688TradeInvoiceDecrypt", {"orderId"}, [](TSimContext &context, TJson &shop) {
        TJson reply = TJson::Object();
        const TJson *invoice = shop.ForcePath("invoices").Find(context.request.Param("orderId"));
        // An order without an invoice gets a successful reply that has no "result", so a client
        // has to test for the member.
        if (invoice)
            reply.Add("result", *invoice);
        return SimOk(reply);
    });

    // --- goods and stock
    AddAli(sim, "Ali1688ProductListGet", {"pageNo", "pageSize"}, ListProducts);
    AddAli(sim, "Ali1688ProductGet", {"productID"}, [](TSimContext &context, TJson &shop) {
        const TJson *product = shop.ForcePath("products").Find(context.request.Param("productID"));
        if (!product)
            return AliError(QStringLiteral("404"), QStringLiteral("商品 %1 不存在").arg(context.request.Param("productID")));
        TJson reply = TJson::Object();
        reply.Add("productInfo", *product);
        return SimOk(reply);
    });
    AddAli(sim, "Ali1688ProductModifyStock", {}, ModifyStock);

    // --- orders
    AddAli(sim, "Ali1688TradeEcGetOrderListSellerView", {"page", "pageSize", "createStartTime", "createEndTime"},
           [](TSimContext &context, TJson &shop) {
               const TSimRequest &request = context.request;
               const QDateTime start = AliTime(request, "createStartTime");
               const QDateTime end = AliTime(request, "createEndTime");
               const QString status = request.Param("orderStatus");
               // Compared below with the order's buyerOpenUid despite its name, so a client first
               // turns the login id into an open id with AlibabaAccountLoginidOpenuidEncrypt.
               const QString buyer = request.Param("buyerLoginId");
               const QString tradeType = request.Param("tradeType");
               const QList<QString> ids = OrderIds(shop, [&](const TJson &order) {
                   const QDateTime created = OrderTime(order, "createTime");
                   const TJson &base = order["baseInfo"];
                   return created >= start && created <= end && (status.isEmpty() || base.ValueByName("status") == status) &&
                          (buyer.isEmpty() || base.ValueByName("buyerOpenUid") == buyer) &&
                          (tradeType.isEmpty() || base.ValueByName("tradeType") == tradeType);
               });
               const int page = std::max(1, int(request.params.IntByName("page", 1)));
               const int size = std::max(1, int(request.params.IntByName("pageSize", 20)));
               TJson result = TJson::Array();
               const TJson &orders = shop["orders"];
               for (int i = (page - 1) * size; i < ids.size() && i < page * size; ++i)
                   result.Add(Listed(shop, ids[i], orders[ids[i]]));
               TJson reply = TJson::Object();
               reply.Add("result", result);
               // Counts the matching orders over all pages, not just those in this reply.
               reply.Add("totalRecord", int(ids.size()));
               return SimOk(reply);
           });
    AddAli(sim, "Ali1688TradeGetSellerOrderList", {}, [](TSimContext &context, TJson &shop) {
        const TSimRequest &request = context.request;
        const QDateTime start = AliTime(request, "modifyStartTime");
        const QDateTime end = AliTime(request, "modifyEndTime");
        const QString status = request.Param("orderStatus");
        const QString refund = request.Param("refundStatus");
        const QList<QString> ids = OrderIds(shop, [&](const TJson &order) {
            const QDateTime modified = OrderTime(order, "modifyTime");
            const TJson &base = order["baseInfo"];
            // Either end may be left open here, since a time that isn't valid drops its test. The
            // filter goes by modification time, while OrderIds still sorts by creation time.
            return (!start.isValid() || modified >= start) && (!end.isValid() || modified <= end) &&
                   (status.isEmpty() || base.ValueByName("status") == status) &&
                   (refund.isEmpty() || base.ValueByName("refundStatus") == refund);
        });
        const int page = std::max(1, int(request.params.IntByName("page", 1)));
        const int size = std::max(1, int(request.params.IntByName("pageSize", 20)));
        TJson result = TJson::Array();
        for (int i = (page - 1) * size; i < ids.size() && i < page * size; ++i)
            result.Add(Listed(shop, ids[i], shop["orders"][ids[i]]));
        // Answers the bare array without a total, so a client finds the end by a page that comes
        // back short or empty.
        return SimOk(result);
    });
    AddAli(sim, "Ali1688TradeEcGetOrderSellerView", {"orderId"}, [](TSimContext &context, TJson &shop) {
        const TJson *order = shop.ForcePath("orders").Find(context.request.Param("orderId"));
        if (!order)
            return AliError(QStringLiteral("1003404"), QStringLiteral("订单 %1 不存在").arg(context.request.Param("orderId")));
        TJson reply = TJson::Object();
        reply.Add("result", *order);
        return SimOk(reply);
    });
    AddAli(sim, "Ali1688TradeLogisticsRecevierDecrypt", {"orderId", "caid"}, [](TSimContext &context, TJson &shop) {
        const TJson *secret = shop.ForcePath("secrets").Find(context.request.Param("orderId"));
        // The caid has to be the one stored for this very order. An unknown order gets the same
        // refusal as a wrong caid.
        if (!secret || secret->ValueByName("caid") != context.request.Param("caid"))
            return AliError("401", "caid 与订单不符，无权解密");
        TJson result = *secret;
        // The caid serves only as the key to the request and is left out of the answer.
        result.Remove("caid");
        TJson reply = TJson::Object();
        reply.Add("result", result);
        return SimOk(reply);
    });
    AddAli(sim, "Ali1688TradeEcGetInvoiceSellerView", {"orderId"}, [](TSimContext &context, TJson &shop) {
        const TJson *order = shop.ForcePath("orders").Find(context.request.Param("orderId"));
        if (!order)
            return AliError("1003404", "订单不存在");
        const TJson *invoice = order->Find(QStringLiteral("orderInvoiceInfo"));
        // A known order without invoice details succeeds with an empty object; only an unknown
        // order is an error.
        return SimOk(invoice ? *invoice : TJson::Object());
    });
    // Answers a bare string as the data. The shop isn't used, yet AddAli still demands a valid
    // shopId.
    AddAli(sim, "AlibabaAccountLoginidOpenuidEncrypt", {"loginId"},
           [](TSimContext &context, TJson &) { return SimOk(TJson(OpenIdOf(context.request.Param("loginId")))); });

    // --- what the seller does
    AddAli(sim, "Ali1688LogisticsOpDeliverySendOrderOffline", {}, Send);
    AddAli(sim, "Ali1688OrderMemoAdd", {"orderId", "memo"}, [](TSimContext &context, TJson &shop) {
        const QString id = context.request.Param("orderId");
        TJson *order = shop.ForcePath("orders").Find(id);
        if (!order)
            return AliError(QStringLiteral("1003404"), QStringLiteral("订单 %1 不存在").arg(id));
        const QString icon = context.request.Param("remarkIcon");
        // The length test has to stand beside the range: compared as text, "10" also lies between
        // "0" and "4". The icon isn't in the required list, so a missing one is refused here with
        // PARAM_ERROR.
        if (icon.size() != 1 || icon < QLatin1String("0") || icon > QLatin1String("4"))
            return AliError("PARAM_ERROR", "remarkIcon 参数错误");
        TJson &base = order->ForcePath("baseInfo");
        base.Set("sellerMemo", context.request.Param("memo"));
        // The order holds the icon as a number, while the memo record below keeps the text that
        // was sent.
        base.Set("sellerRemarkIcon", icon.toInt());
        base.Set("modifyTime", TSimAli1688Orders::TimeText(context.state.Now()));
        TJson record = TJson::Object();
        record.Add("orderId", id);
        record.Add("memo", context.request.Param("memo"));
        record.Add("remarkIcon", icon);
        shop.ForcePath("memos").Add(record);
        return SimOk();
    });
    AddAli(sim, "AlibabaTradeOrderBatchRate", {}, [](TSimContext &context, TJson &shop) {
        // An object with order ids as names and a list of ratings under each. Every rating becomes
        // a record of its own, so an order with two ratings adds two.
        const TJson &orders = context.request.params["orders"];
        if (!orders.IsObject() || orders.Count() == 0)
            return AliError("MISSING_PARAMETER", "orders 不能为空");
        for (int i = 0; i < orders.Count(); ++i) {
            if (!shop["orders"].Contains(orders.NameAt(i)))
                return AliError(QStringLiteral("1003404"), QStringLiteral("订单 %1 不存在").arg(orders.NameAt(i)));
            const TJson &rates = orders[i];
            for (int k = 0; k < rates.Count(); ++k) {
                TJson record = TJson::Object();
                record.Add("orderId", orders.NameAt(i));
                record.Add("starLevel", rates[k].ValueByName("starLevel"));
                record.Add("content", rates[k].ValueByName("content"));
                shop.ForcePath("rates").Add(record);
            }
        }
        return SimOk();
    });

    // --- the older client's calls
    AddAli(sim, "Ali1688ConvertMemberIdsByLoginIds", {"loginIds"}, [](TSimContext &context, TJson &) {
        const TJson &ids = context.request.params["loginIds"];
        TJson result = TJson::Object();
        for (int i = 0; i < ids.Count(); ++i)
            result.Add(ids[i].AsString(), "b2b-" + ids[i].AsString());
        return SimOk(result);
    });
    AddAli(sim, "Ali1688CompanyGet", {"memberId"}, [](TSimContext &context, TJson &) {
        TJson result = TJson::Object();
        // The member id is echoed without a lookup, and the company name is the same for any id.
        result.Add("memberId", context.request.params["memberId"]);
        result.Add("companyName", QString::fromUtf8(SimAli1688::Company));
        return SimOk(result);
    });
    AddAli(sim, "Ali1688E56LogisticsCompaniesGet", {}, [](TSimContext &, TJson &) {
        return SimOk(TJson::Parse(QByteArray(R"({"result":[{"id":2,"companyName":"圆通速递","companyNo":"YTO"}]})")));
    });
    AddAli(sim, "Ali1688E56LogisticsOfflineSend", {"orderId", "logisticsBillNo"}, [](TSimContext &context, TJson &) {
        // This failure is a successful reply whose data carries __error, so a client has to look
        // into the data. Neither outcome changes an order or adds to sends; that is left to Send.
        if (context.request.Param("logisticsCompanyId").isEmpty())
            return SimOk(TJson::Parse(QByteArray(R"({"__error":true})")));
        return SimOk(TJson::Parse(QByteArray(R"({"result":{"success":true}})")));
    });

    // The vendor's token service: a form post with the digest, answered in 1688's own shape.
    sim.AddMethod("*", "AopRefreshToken.php", TSimAuth::None, [](TSimContext &context) {
        const TSimRequest &request = context.request;
        TJson &ali = Ali(context.state);
        // Counted before the digest is checked, so refused calls count too: after one refusal, the
        // first token granted carries serial 2.
        ali.Set("renewals", ali.IntByName("renewals") + 1);
        // The application key must match, the random text must be 32 characters long, and the
        // digest must equal the one rebuilt from the random text and refresh token of this
        // request.
        if (request.Param("MyApk") != Key("AopAppKey") || request.Param("MySui").size() != 32 ||
            request.Param("MyKey") != SimAopDigest(request.Param("MySui"), request.Param("MyRtk")))
            return RefreshReply("error_message", QString::fromUtf8("签名错误"), "error_code", 1001);
        TJson &tokens = ali.ForcePath("refreshTokens");
        const QString refresh = request.Param("MyRtk");
        const QString nick = tokens.ValueByName(refresh);
        // An empty nick means that the token was never issued or has already been used.
        if (nick.isEmpty()) {
            TJson reply = RefreshReply("error_description", "wrong refreshToken " + refresh);
            reply.Add("error", "invalid_grant");
            return reply;
        }
        // A refresh token works once: it is removed and the new one takes over its nick. A client
        // that loses the reply and repeats the old token gets invalid_grant.
        tokens.Remove(refresh);
        const QString serial = QString::number(ali.IntByName("renewals"));
        // The serial rises with every call, so two tokens differ even when the random part, 0 to
        // 99999, comes out the same.
        const QString fresh = "aop-refresh-" + serial + "-" + QString::number(RandomBelow(100000));
        tokens.Add(fresh, nick);
        TJson reply = TJson::Object();
        reply.Add("access_token", "aop-access-" + serial);
        reply.Add("refresh_token", fresh);
        reply.Add("expires_in", SimAli1688::ExpiresIn);
        // 180 days in seconds, 15552000.
        reply.Add("refresh_token_expires_in", 180 * 86400);
        reply.Add("memberId", "b2b-2200000801");
        return reply;
    });

    // The vendor's relay: a request signed with the application secret is taken, any other refused.
    sim.AddMethod("*", "AopApi.php", TSimAuth::None, [](TSimContext &context) {
        const TSimRequest &request = context.request;
        // The parameters and the given signature are read fully decoded, so a client has to sign
        // the plain values and not their percent-encoded form.
        const QList<QPair<QString, QString>> items = request.query.queryItems(QUrl::FullyDecoded);
        const QString given = request.query.queryItemValue(QStringLiteral("_aop_signature"), QUrl::FullyDecoded);
        TJson reply = TJson::Object();
        if (given.isEmpty() || given != SimAopSignature(request.method, items)) {
            reply.Add("error_code", "gw.SignatureInvalid");
            reply.Add("error_message", QString::fromUtf8("签名无效"));
            return reply;
        }
        TJson &ali = Ali(context.state);
        // Raised only for a request whose signature matched, whereas renewals also counts refused
        // calls.
        ali.Set("relayCalls", ali.IntByName("relayCalls") + 1);
        reply.Add("success", true);
        return reply;
    });
}
