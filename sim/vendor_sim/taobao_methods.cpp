// taobao_methods.cpp — the simulated Taobao gateway and audit service.
#include "vendor_sim/taobao_methods.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <algorithm>

namespace {

// Everything the Taobao side keeps lives under this member of the state's data, including the
// shops, the recorded calls and the prepared errors and answers.
const QString TaobaoMember = QStringLiteral("taobao");
const QString Gateway = QStringLiteral("taobao-v8");

// Returns a reference into the state, so what callers change through it is seen by later calls.
TJson &Taobao(TSimState &state)
{
    return state.data.ForcePath(TaobaoMember);
}

TJson Parse(const char *json)
{
    return TJson::Parse(QByteArray(json));
}

// A Taobao shop of the seller: its identity, its seller's addresses and changes, goods and an order
// generator of the default size.
TJson TaobaoShop(const QString &nick, qint64 shopId, qint64 userId)
{
    TJson shop = TJson::Object();
    shop.Add("nick", nick);
    shop.Add("sid", QStringLiteral("61370%1").arg(shopId));
    shop.Add("title", nick);
    shop.Add("userId", userId);
    shop.Add("type", "B");
    // The constants are hexadecimal text; the shop carries the same bytes in base64, the form in
    // which TaobaoTopSecretGet hands them out.
    shop.Add("secret", QString::fromLatin1(QByteArray::fromHex(SimTaobao::SecretHex).toBase64()));
    shop.Add("fenxiaoSecret", QString::fromLatin1(QByteArray::fromHex(SimTaobao::FenxiaoSecretHex).toBase64()));
    shop.Add("interval", 7200);
    shop.Add("addresses", Parse(R"([{"contact_name":"王店长","zip_code":"310000","phone":"0571-88886666",
        "mobile_phone":"13900001111","province":"浙江省","city":"杭州市","country":"西湖区","addr":"文三路 1 号",
        "seller_company":"维尔莫拉商贸"}])"));
    shop.Add("modifyAddresses", Parse(R"([{"bizOrderId":"3300000000000001","modifiedProvince":"浙江省",
        "modifiedCity":"杭州市","modifiedArea":"西湖区","modifiedTown":"转塘街道",
        "modifiedAddressDetail":"转塘街道 象山路 8 号","modifiedPostCode":"310024","modifiedName":"李改址",
        "modifiedPhone":"13811112222","createTime":"2026-12-16 10:00:00","oaid":"oaid-0001"}])"));
    shop.Add("modifySkus", Parse(R"([{"bizOrderId":"3300000000000002","subOrderId":"3300000000000002_1",
        "itemId":"600100","skuId":"5001","outerId":"SKU-RED-M","createTime":"2026-12-16 11:00:00"}])"));
    shop.Add("skus", Parse(R"({"5001":"1627207:28341:颜色分类:红色;20509:28314:尺码:M"})"));
    shop.Add("urges", Parse(R"([{"mainOrderId":"3300000000000003","customerTime":"2026-12-16 12:30:00"}])"));
    // Both trades have the same receiver and differ in "orderType", so a search by receiver finds
    // one or the other depending on the type asked for.
    shop.Add("trades", Parse(R"([
        {"tid":"3300000000000010","orderType":1,"receiverMobile":"13700001234","receiverName":"张三","receiverPhone":""},
        {"tid":"3300000000000011","orderType":2,"receiverMobile":"13700001234","receiverName":"张三","receiverPhone":""}])"));
    // The keys are the values of the "type" parameter that TaobaoWlbStoresBaseinfoGet looks up.
    shop.Add("stores", Parse(R"({"0":[{"name":"杭州仓","real_name":"杭州一号仓","service_code":"HZ01","address":"杭州市"}],
        "1":[{"name":"菜鸟仓","real_name":"菜鸟杭州仓","service_code":"CN01","address":"杭州市"}]})"));
    TJson orders = TJson::Object();
    orders.Add("count", TSimTaobaoOrders::DefaultCount);
    orders.Add("seed", 1);
    orders.Add("clock", 0);
    orders.Add("lines", 0);
    orders.Add("start", "2026-12-10 08:00:00");
    shop.Add("orders", orders);
    shop.Add("addressService", QString::fromUtf8("已与当前服务商签约改地址服务"));
    return shop;
}

// Builds the whole member anew and sets it in one go. "errors" and "answers" are keyed by method
// name and read by AddTop, "calls" collects what AddTop receives, the three "ych" lists collect
// audit reports, and "risk" is what computeRisk answers.
void TaobaoMethodsSeed(TSimState &state)
{
    TJson shops = TJson::Object();
    shops.Add(QString::number(SimTaobao::ShopId), TaobaoShop(QString::fromUtf8(SimTaobao::Nick), SimTaobao::ShopId, SimTaobao::UserId));

    TJson taobao = TJson::Object();
    taobao.Add("shops", shops);
    taobao.Add("errors", TJson::Object());
    taobao.Add("answers", TJson::Object());
    taobao.Add("calls", TJson::Array());
    taobao.Add("ychOrders", TJson::Array());
    taobao.Add("ychSends", TJson::Array());
    taobao.Add("ychLogins", TJson::Array());
    taobao.Add("risk", 0.8);
    state.data.Set(TaobaoMember, taobao);
}

// The "error_response" member is also the mark by which AddTop recognises a refusal in a handler's
// answer, so it must keep this name.
TJson TopError(const QString &code, const QString &msg, const QString &subCode, const QString &subMsg)
{
    TJson error = TJson::Object();
    error.Add("code", code);
    error.Add("msg", msg);
    error.Add("sub_code", subCode);
    error.Add("sub_msg", subMsg);
    TJson data = TJson::Object();
    data.Add("error_response", error);
    return data;
}

// For "shopId" the sub code becomes "isv.missing-parameter:shopId". The error object travels as
// text inside the message of a code-4 failure.
TJson MissingParameter(const QString &name)
{
    return SimFail(4, QString::fromUtf8(TopError("40", "Missing required arguments:" + name,
                                                 "isv.missing-parameter:" + name, "缺少参数 " + name)
                                            .ToUtf8()));
}

// The shop of a marketplace call: it must be one of the signed-in seller's Taobao shops.
using TTopHandler = std::function<TJson(TSimContext &context, TJson &shop)>;

// Wraps a handler in the checks shared by the marketplace methods. The order decides which refusal
// a caller sees: shop id, ownership, expired session, required parameters, a prepared error, a
// retired method, then a prepared answer, and only after all of these the handler itself.
void AddTop(TVendorSim &sim, const QString &method, QStringList required, TTopHandler handler)
{
    sim.AddMethod(Gateway, method, TSimAuth::Session, [method, required, handler](TSimContext &context) {
        TJson &taobao = Taobao(context.state);
        TJson call = TJson::Object();
        // Recorded before any check, so refused calls appear in the list as well.
        call.Add("method", method);
        call.Add("params", context.request.params);
        taobao.ForcePath("calls").Add(std::move(call));

        const QString shopId = context.request.Param("shopId");
        if (shopId.isEmpty())
            return MissingParameter("shopId");
        // Ownership is looked up in the list of SimLogin::MainUser, the same list
        // SimTaobaoBindShop extends. A shop must be there with the type "taobao" and also have a
        // record under "shops".
        const TJson &owned = context.state.data["login"]["shops"][QString::fromUtf8(SimLogin::MainUser)];
        bool mine = false;
        for (int i = 0; i < owned.Count(); ++i)
            mine = mine || (owned[i].ValueByName("shopId") == shopId && owned[i].ValueByName("shopType") == "taobao");
        TJson *shop = taobao.ForcePath("shops").Find(shopId);
        if (!mine || !shop)
            return SimFail(4, QString::fromUtf8(TopError("27", "Invalid session", "invalid-sessionkey", "店铺授权已失效").ToUtf8()));
        // A shop whose authorisation ran out (marked so, or its token's end passed on the server's clock):
        // Taobao refuses every call of its session.
        const TJson *account = SimAccountShop(context.state, shopId.toLongLong());
        if (shop->ValueByName("sessionExpired") == QLatin1String("true") || (account && SimShopTokenExpired(context.state, *account)))
            return SimFail(4, QString::fromUtf8(TopError("27", "Invalid session", "session-expired", "SessionKey已过期").ToUtf8()));
        // Only presence counts here; a parameter sent with an empty value passes and is left to
        // the handler.
        for (const QString &name : required)
            if (!context.request.params.Contains(name))
                return MissingParameter(name);

        // A prepared error applies only when SimRefusalDue says so for its entry; otherwise the
        // call goes on as if there were none.
        if (TJson *error = taobao.ForcePath("errors").Find(method); error && SimRefusalDue(*error))
            return SimFail(4, QString::fromUtf8(TopError(error->ValueByName("code"), error->ValueByName("msg"),
                                                         error->ValueByName("sub_code"), error->ValueByName("sub_msg"))
                                                    .ToUtf8()));
        // A method the gateway no longer serves answers as the gateway does, with its own code.
        const TJson &retired = taobao.ForcePath("retired");
        for (int i = 0; i < retired.Count(); ++i)
            if (retired[i].AsString() == method)
                return SimFail(-98, QString::fromUtf8("方法不再受支持"));
        // A prepared answer replaces the handler entirely, so whatever the handler would have
        // changed in the shop does not happen.
        if (const TJson *canned = taobao.ForcePath("answers").Find(method))
            return SimOk(*canned);
        // The handler gets the stored shop by reference and may change it.
        TJson answer = handler(context, *shop);
        // Taobao's own refusal of the call travels as the gateway's code 4 with Taobao's error in "msg".
        if (answer.IsObject() && answer.Contains("error_response"))
            return SimFail(4, QString::fromUtf8(answer.ToUtf8()));
        return SimOk(std::move(answer));
    });
}

// Pages count from 1: page 2 of size 20 holds the indexes 20 to 39. Page numbers and sizes below 1
// are raised to 1, and a page past the end is an empty array.
TJson Page(const TJson &list, const TSimRequest &request)
{
    const int pageNo = std::max(1, request.params["pageNo"].AsInt(1));
    const int pageSize = std::max(1, request.params["pageSize"].AsInt(20));
    TJson page = TJson::Array();
    for (int i = (pageNo - 1) * pageSize; i < list.Count() && i < pageNo * pageSize; ++i)
        page.Add(list[i]);
    return page;
}

// Nested calls build the doubled envelopes of Taobao's lists, such as "tids" holding "stringList".
// The name is read as Latin-1, so it should be plain ASCII.
TJson Wrapped(const char *name, const TJson &value)
{
    TJson data = TJson::Object();
    data.Add(QString::fromLatin1(name), value);
    return data;
}

QString YchSecret()
{
    return TCipherSettings::Value(QStringLiteral("YchSecret"));
}

// Registers a method of the audit service under "*" instead of the gateway's name and without a
// session: the signature over the fields takes the session's place. Replies are plain objects, not
// wrapped by SimOk or SimFail.
void AddAudit(TVendorSim &sim, const QString &method, std::function<TJson(TSimContext &, const TJson &)> answer)
{
    sim.AddMethod("*", method, TSimAuth::None, [answer](TSimContext &context) {
        const TJson &params = context.request.params;
        QList<QPair<QString, QString>> fields;
        // The signature cannot cover itself, so "sign" is left out; every other field sent takes
        // part, known or not.
        for (int i = 0; i < params.Count(); ++i)
            if (params.NameAt(i) != QLatin1String("sign"))
                fields.append({params.NameAt(i), params[i].AsString()});
        TJson reply = TJson::Object();
        // The signature is checked before the fields, so a request with a missing field gets the
        // message about that field only if it was signed correctly without it.
        if (context.request.shape != TSimRequest::TShape::Form || params.ValueByName("sign") != SimYchSign(fields)) {
            reply.Add("result", "fail");
            reply.Add("errMsg", QString::fromUtf8("签名错误"));
            return reply;
        }
        for (const char *name : {"userId", "userIp", "ati", "appKey", "topAppKey", "appName", "time"})
            if (params.ValueByName(QString::fromLatin1(name)).isEmpty()) {
                reply.Add("result", "fail");
                reply.Add("errMsg", QString::fromUtf8("缺少参数 ") + QString::fromLatin1(name));
                return reply;
            }
        return answer(context, params);
    });
}

} // namespace

// Opens AddTop to the other method files, so their methods go through the same checks, call record
// and prepared answers.
void AddSimTopMethod(TVendorSim &sim, const QString &method, QStringList required, TSimTopHandler handler)
{
    AddTop(sim, method, std::move(required), std::move(handler));
}

// Collects the shops of the accounts that carry the session's user id. A shop in the login list
// without a Taobao record is left out. The pointers lead into the state, so use them before shops
// are added or removed.
QList<TJson *> SimSessionTaobaoShops(TSimContext &context)
{
    QList<TJson *> shops;
    TJson &all = Taobao(context.state).ForcePath("shops");
    for (const auto &account : context.state.accounts) {
        if (account.userId != context.userId)
            continue;
        const TJson &owned = context.state.data["login"]["shops"][account.userName];
        for (int i = 0; i < owned.Count(); ++i)
            if (owned[i].ValueByName("shopType") == "taobao")
                if (TJson *shop = all.Find(owned[i].ValueByName("shopId")))
                    shops << shop;
    }
    return shops;
}

// Joins the secret, each name directly followed by its value, and the secret again, then takes the
// MD5 in upper-case hexadecimal. Fields b=2 and A=1 give the text "A1b2" between the two secrets,
// because names are sorted without regard to case. The caller leaves out "sign", and names should
// differ by more than case, since equal ones have no fixed order.
QString SimYchSign(const QList<QPair<QString, QString>> &fields)
{
    QList<QPair<QString, QString>> sorted = fields;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    QByteArray text = YchSecret().toUtf8();
    for (const auto &[name, value] : sorted)
        text += name.toUtf8() + value.toUtf8();
    text += YchSecret().toUtf8();
    return QString::fromLatin1(Md5(text).toHex().toUpper());
}

// An existing shop keeps its data, so calling this again is harmless to orders and changes already
// made. The user id is derived from the shop id: shop 1001 gets 2200001001.
void SimTaobaoAddShop(TSimState &state, qint64 shopId, const QString &nick)
{
    TJson &shops = Taobao(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    if (shops.Contains(key))
        return;
    TJson shop = TaobaoShop(nick, shopId, 2200000000LL + shopId);
    // Its orders are its own (the generator's seed) and recent: created over the last day.
    TJson &orders = shop.ForcePath("orders");
    // Using the shop id as the seed gives each shop its own series, and 86400 seconds before the
    // simulator's current time is one day back.
    orders.Set("seed", shopId);
    orders.Set("start", state.Now().addSecs(-86400).toString("yyyy-MM-dd HH:mm:ss"));
    shops.Add(key, std::move(shop));
}

// Makes a shop usable through the gateway: AddTop needs both the Taobao record and the entry in
// the main user's list. When the shop is already listed the function returns early, leaving its
// entry and token as they are.
void SimTaobaoBindShop(TSimState &state, qint64 shopId, const QString &nick)
{
    SimTaobaoAddShop(state, shopId, nick);
    TJson &login = state.data.ForcePath(QStringLiteral("login"));
    TJson &owned = login.ForcePath(QStringLiteral("shops")).ForcePath(QString::fromUtf8(SimLogin::MainUser));
    for (int i = 0; i < owned.Count(); ++i)
        if (owned[i].IntByName("shopId") == shopId)
            return;
    TJson entry = TJson::Object();
    entry.Add("shopId", shopId);
    entry.Add("shopName", nick);
    entry.Add("shopType", "taobao");
    entry.Add("status", "Runing");
    entry.Add("expireTime", QString::fromLatin1(SimLogin::SeededTokenEnd));
    owned.Add(std::move(entry));
    login.ForcePath(QStringLiteral("shopTokens")).Set(QString::number(shopId), QStringLiteral("shop-token-%1").arg(shopId));
}

void RegisterTaobaoMethods(TVendorSim &sim)
{
    // The seeder creates the state the handlers below work on; the handlers themselves hold none
    // and read it from the context at each call.
    sim.AddSeeder(TaobaoMethodsSeed);
    RegisterTaobaoOrderMethods(sim);

    AddTop(sim, "TaobaoShopSellerGet", {"fields"}, [](TSimContext &, TJson &shop) {
        TJson info = TJson::Object();
        info.Add("sid", shop.ValueByName("sid"));
        info.Add("title", shop.ValueByName("title"));
        return Wrapped("shop", info);
    });
    AddTop(sim, "TaobaoUserSellerGet", {"fields"}, [](TSimContext &, TJson &shop) {
        TJson user = TJson::Object();
        user.Add("userId", shop["userId"]);
        user.Add("nick", shop.ValueByName("nick"));
        user.Add("type", shop.ValueByName("type"));
        return Wrapped("user", user);
    });
    AddTop(sim, "TaobaoFenxiaoLoginUserGet", {}, [](TSimContext &, TJson &shop) {
        // A shop without the "fenxiao" member answers with an empty object and not with an error,
        // so the caller has to look for "loginUser".
        if (!shop.Contains("fenxiao"))
            return TJson::Object();
        TJson user = TJson::Object();
        user.Add("userType", shop.ValueByName("fenxiao"));
        return Wrapped("loginUser", user);
    });
    AddTop(sim, "TaobaoLogisticsAddressSearch", {"rdef"}, [](TSimContext &, TJson &shop) {
        return Wrapped("addresses", Wrapped("addresseList", shop["addresses"]));
    });
    AddTop(sim, "TaobaoTopSecretGet", {"randomNum", "isFenXiao"}, [](TSimContext &context, TJson &shop) {
        // A Boolean flag (the form lines of the older wrappers send its text) and a random text.
        const TJson &flag = context.request.params["isFenXiao"];
        const QString flagText = flag.AsString();
        // Accepts a JSON Boolean or exactly the texts "true" and "false"; other texts such as "1"
        // are refused, as is an empty random text. The random text is not used beyond this check.
        if ((!flag.IsBool() && flagText != u"true" && flagText != u"false") || context.request.Param("randomNum").isEmpty())
            return SimTopRefusal("41", "Invalid arguments", "isv.invalid-parameter", QString::fromUtf8("参数格式错误"));
        const bool fenxiao = flag.IsBool() ? flag.AsBool() : flagText == u"true";
        TJson answer = TJson::Object();
        answer.Add("secret", shop.ValueByName(fenxiao ? "fenxiaoSecret" : "secret"));
        answer.Add("interval", shop["interval"]);
        answer.Add("max_interval", 86400);
        answer.Add("secret_version", 1);
        // The shop member "secretRoot" can replace the name of the answer's root. The temporary
        // bytes of the name live until the call below has finished, which is long enough because
        // Wrapped makes its own string from them.
        const QString root = shop.ValueByName("secretRoot", QStringLiteral("top_secret_get_response"));
        return Wrapped(root.toUtf8().constData(), answer);
    });
    // The two times must be sent but do not filter: the shop's whole list is paged, here and in
    // the two methods after it.
    AddTop(sim, "TaobaoGetModifyAddressList", {"startTime", "endTime", "pageNo", "pageSize"},
           [](TSimContext &context, TJson &shop) {
               return Wrapped("tbModifyAddressList", Page(shop["modifyAddresses"], context.request));
           });
    AddTop(sim, "TaobaoGetModifySkuList", {"startTime", "endTime", "pageNo", "pageSize"},
           [](TSimContext &context, TJson &shop) {
               return Wrapped("tbModifySkuList", Page(shop["modifySkus"], context.request));
           });
    AddTop(sim, "TaobaoGetCustomerUrgeSellerLogisticTime", {"startTime", "endTime", "pageNo", "pageSize"},
           [](TSimContext &context, TJson &shop) {
               return Wrapped("customerUrgeSellerLogisticTimeList", Page(shop["urges"], context.request));
           });
    AddTop(sim, "TaobaoItemSkuGet", {"skuId", "fields"}, [](TSimContext &context, TJson &shop) {
        TJson sku = TJson::Object();
        sku.Add("skuId", context.request.Param("skuId"));
        // Looks the SKU up in the shop's "skus" map of id to property text, which is separate from
        // the items of the goods methods.
        sku.Add("propertiesName", shop["skus"].ValueByName(context.request.Param("skuId")));
        return Wrapped("sku", sku);
    });
    // A trade is found when its order type fits and at least one query matches it. Within a query
    // the filled fields must all be equal, and empty ones are ignored, so a query with no filled
    // field matches each trade of that type.
    AddTop(sim, "TaobaoTradesSoldQuery", {"queryList", "scene", "orderType"}, [](TSimContext &context, TJson &shop) {
        const TJson &queries = context.request.params["queryList"];
        const int orderType = context.request.params["orderType"].AsInt();
        TJson tids = TJson::Array();
        const TJson &trades = shop["trades"];
        for (int i = 0; i < trades.Count(); ++i) {
            if (trades[i].IntByName("orderType") != orderType)
                continue;
            for (int q = 0; q < queries.Count(); ++q) {
                const TJson &query = queries[q];
                bool match = true;
                for (const char *name : {"receiverMobile", "receiverName", "receiverPhone"}) {
                    const QString wanted = query.ValueByName(QString::fromLatin1(name));
                    match = match && (wanted.isEmpty() || wanted == trades[i].ValueByName(QString::fromLatin1(name)));
                }
                if (match) {
                    tids.Add(trades[i]["tid"]);
                    // Stops at the first matching query, so a trade that fits several queries is
                    // listed once.
                    break;
                }
            }
        }
        return Wrapped("tids", Wrapped("stringList", tids));
    });
    AddTop(sim, "AlibabaModifyaddressIsvBindsellerCheck", {}, [](TSimContext &, TJson &shop) {
        TJson model = TJson::Object();
        model.Add("status", shop.ValueByName("addressService"));
        return Wrapped("model", model);
    });
    AddTop(sim, "TaobaoWlbStoresBaseinfoGet", {"type"}, [](TSimContext &context, TJson &shop) {
        return Wrapped("storeInfoList", Wrapped("storeInfoList", shop["stores"][context.request.Param("type")]));
    });
    // Reports success without changing the shop; the event can be seen afterwards only in the
    // recorded calls.
    AddTop(sim, "TaobaoQimenEventProduce", {"platform", "create", "status", "tid", "nick"},
           [](TSimContext &, TJson &) { return Wrapped("isSuccess", TJson(true)); });
    // Echoes the "tid" of each entry in the order sent, without comparing receivers or looking the
    // orders up.
    AddTop(sim, "TaobaoTopOaidMerge", {"mergeList"}, [](TSimContext &context, TJson &) {
        const TJson &list = context.request.params["mergeList"];
        TJson tids = TJson::Array();
        for (int i = 0; i < list.Count(); ++i)
            tids.Add(list[i]["tid"]);
        return Wrapped("tids", Wrapped("stringList", tids));
    });

    // The audit reports the vendor's side forwards to Taobao.
    auto ych = [&sim](const char *method, const char *member, QStringList required) {
        sim.AddMethod(Gateway, QString::fromLatin1(method), TSimAuth::Session,
                      [member, required](TSimContext &context) {
                          for (const QString &name : required)
                              if (!context.request.params.Contains(name))
                                  return SimFail(-1, QString::fromUtf8("缺少参数 ") + name);
                          // The full parameters are stored, not just the required ones.
                          Taobao(context.state).ForcePath(QString::fromLatin1(member)).Add(context.request.params);
                          return SimOk(TJson(true));
                      });
    };
    ych("YchLogOrder", "ychOrders", {"userName", "hardEnvInfo", "url", "tradeIds", "operation"});
    ych("YchLogSendOrder", "ychSends", {"userName", "hardEnvInfo", "url", "tradeIds", "sendTo"});
    ych("YchLogLoginSuccess", "ychLogins", {"userName", "hardEnvInfo", "shopNameList"});
    // Failed logins go into the same list as successful ones; "failReason" or "shopNameList" tells
    // them apart.
    ych("YchLogLoginFail", "ychLogins", {"userName", "hardEnvInfo", "failReason"});

    // Taobao's audit service itself.
    AddAudit(sim, "computeRisk", [](TSimContext &context, const TJson &) {
        TJson reply = TJson::Object();
        reply.Add("risk", Taobao(context.state)["risk"]);
        return reply;
    });
    AddAudit(sim, "resetRisk", [](TSimContext &context, const TJson &) {
        // Changes the shared value, so computeRisk answers 0 from then on, for every user, until
        // it is set again.
        Taobao(context.state).Set("risk", 0.0);
        return Wrapped("result", TJson("success"));
    });
    AddAudit(sim, "getVerifyToken", [](TSimContext &, const TJson &params) {
        // The token follows from the user id alone: user 42 gets "vt-42" each time.
        return Wrapped("token", TJson("vt-" + params.ValueByName("userId")));
    });
    AddAudit(sim, "sendVerifyCode", [](TSimContext &, const TJson &) { return Wrapped("result", TJson("success")); });
    // Compares with one fixed code; sendVerifyCode keeps nothing, so the check does not depend on
    // a code having been sent.
    AddAudit(sim, "checkVerifyCode", [](TSimContext &, const TJson &params) {
        return Wrapped("verifyResult", TJson(params.ValueByName("captcha") == QLatin1String("246810") ? "success" : "fail"));
    });
    // Answers success regardless of what checkVerifyCode returned, as no result is stored.
    AddAudit(sim, "isVerifyPassed", [](TSimContext &, const TJson &) { return Wrapped("result", TJson("success")); });
}

// For handlers in other files: returning this value is enough, since AddTop finds "error_response"
// in it and sends the code-4 failure. Wrapping it in SimFail as well is not needed.
TJson SimTopRefusal(const QString &code, const QString &msg, const QString &subCode, const QString &subMsg)
{
    return TopError(code, msg, subCode, subMsg);
}
