// pdd_methods.cpp — the simulated Pinduoduo gateway: shops, page codes, receiver privacy, the risk check.
#include "vendor_sim/pdd_methods.h"

#include "runtime/crypto.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/pdd_orders.h"
#include "vendor_sim/pdd_waybill_methods.h"
#include "vendor_sim/services_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString PddMember = QStringLiteral("pinduoduo");
const QString PddGateway = QStringLiteral("pinduoduo-v8");
const QString SimTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The simulator's own cipher of receiver values: what the marketplace encrypts with, known to nobody else.
const QByteArray PddSimKey = QByteArray::fromHex("5f3c1a9e7d2b4c6e8a0f1e3d5c7b9a21");
const QByteArray PddSimIv = QByteArray::fromHex("0d1c2b3a49586776859493a2b1c0dfe1");

TJson &SimPddPdd(TSimState &state)
{
    return state.data.ForcePath(PddMember);
}

TJson SimPddParse(const char *json)
{
    return TJson::Parse(QByteArray(json));
}

TJson PddShopSeed(qint64 shopId, const QString &mallName)
{
    TJson shop = TJson::Object();
    shop.Add("mallId", SimPdd::FirstMallId + shopId);
    shop.Add("mallName", mallName);
    shop.Add("owner", mallName);
    shop.Add("refundAddresses", SimPddParse(R"([
        {"id":1,"isDefault":"N","refundName":"退货仓","refundPhone":"057188880000","provinceName":"浙江省",
         "cityName":"杭州市","districtName":"余杭区","refundAddress":"仓前街道 退货仓 1 号"},
        {"id":2,"isDefault":"Y","refundName":"王店长","refundPhone":"13900002222","provinceName":"浙江省",
         "cityName":"杭州市","districtName":"西湖区","refundAddress":"文三路 8 号"}])"));
    TJson orders = TJson::Object();
    orders.Add("count", TSimPddOrders::DefaultCount);
    orders.Add("seed", shopId);
    orders.Add("clock", 0);
    orders.Add("lines", 0);
    orders.Add("start", "2026-12-10 08:00:00");
    shop.Add("orders", orders);
    shop.Add("orderMarks", TJson::Object());
    shop.Add("sends", TJson::Array());
    shop.Add("extraSends", TJson::Array());
    shop.Add("addressUpdates", TJson::Array());
    shop.Add("printReports", TJson::Array());
    shop.Add("quantities", TJson::Array());
    return shop;
}

void SimPddMethodsSeed(TSimState &state)
{
    TJson pdd = TJson::Object();
    TJson shops = TJson::Object();
    shops.Add(QString::number(SimPdd::ShopId), PddShopSeed(SimPdd::ShopId, QString::fromUtf8(SimPdd::MallName)));
    pdd.Add("shops", shops);
    pdd.Add("pageCodes", TJson::Object());
    pdd.Add("clientTokens", TJson::Object());
    pdd.Add("verifyTokens", TJson::Object());
    pdd.Add("riskChecks", 0);
    pdd.Add("decrypts", TJson::Array());
    pdd.Add("errors", TJson::Object());
    pdd.Add("calls", TJson::Array());
    state.data.Set(PddMember, pdd);
}

TJson SimPddRefusalData(int code, const QString &msg, const QString &subMsg, const QString &subCode)
{
    TJson error = TJson::Object();
    error.Add("error_code", code);
    error.Add("error_msg", msg);
    error.Add("sub_code", subCode.isEmpty() ? QString::number(code) : subCode);
    error.Add("sub_msg", subMsg);
    error.Add("request_id", "sim-" + QString::number(code));
    TJson data = TJson::Object();
    data.Add("error_response", error);
    return data;
}

TJson SimPddRefused(const TJson &refusal)
{
    return SimFail(4, QString::fromUtf8(refusal.ToUtf8()));
}

bool SimPddType(const QString &type)
{
    return type.compare(QLatin1String("pinduoduo"), Qt::CaseInsensitive) == 0;
}

// The shop entry of any seller's account for a Pinduoduo shop id.
const TJson *SimPddAccountPddShop(const TSimState &state, qint64 shopId)
{
    const TJson *entry = SimAccountShop(state, shopId);
    return entry && SimPddType(entry->ValueByName("shopType")) ? entry : nullptr;
}

// A page code issued by PddCloudIsvPageCode that has not expired on the server's clock.
bool SimPddPageCodeValid(TSimState &state, const QString &code)
{
    const TJson *expiry = SimPddPdd(state).ForcePath("pageCodes").Find(code);
    return expiry && QDateTime::fromString(expiry->AsString(), SimTimeFormat) >= state.Now();
}

// Checks the shop, the page code and the fingerprint of a call as the marketplace does; a null answer
// lets it through.
TJson SimPddCheckCall(TSimContext &context, qint64 shopId, bool pageCode, TJson *&shop)
{
    TSimState &state = context.state;
    const TSimRequest &request = context.request;
    shop = SimPddPdd(state).ForcePath("shops").Find(QString::number(shopId));
    const TJson *account = SimPddAccountPddShop(state, shopId);
    if (!shop || !account)
        return SimPddRefused(SimPddRefusal(10014, "授权已取消", QString::fromUtf8("店铺未授权或授权已取消")));
    if (SimShopTokenExpired(state, *account))
        return SimPddRefused(SimPddRefusal(10019, "access_token已过期", QString::fromUtf8("店铺授权已过期，请重新授权")));
    if (request.Header("X-PDD-Pati").isEmpty())
        return SimPddRefused(SimPddRefusal(20002, "公共参数错误", QString::fromUtf8("缺少设备指纹 X-PDD-Pati")));
    if (pageCode && !SimPddPageCodeValid(state, QString::fromUtf8(request.Header("X-PDD-PageCode"))))
        return SimPddRefused(SimPddRefusal(20002, "公共参数错误", QString::fromUtf8("页面编码 X-PDD-PageCode 缺失或已过期")));
    return TJson();
}

TJson *SimPddShopOfSeller(TSimContext &context, qint64 shopId)
{
    for (const TSimAccount &account : context.state.accounts) {
        if (account.userId != context.userId)
            continue;
        const TJson &owned = context.state.data["login"]["shops"][account.userName];
        for (int i = 0; i < owned.Count(); ++i)
            if (owned[i].IntByName("shopId") == shopId && SimPddType(owned[i].ValueByName("shopType")))
                return SimPddPdd(context.state).ForcePath("shops").Find(QString::number(shopId));
    }
    return nullptr;
}

// One element of the refusals switch: answered once its "after" calls have passed.
bool SimPddRefuses(TJson &errors, const QString &method, TJson &answer)
{
    TJson *error = errors.Find(method);
    if (!error)
        return false;
    const int after = int(error->IntByName("after", 0));
    if (after > 0) {
        error->Set("after", after - 1);
        return false;
    }
    const int times = int(error->IntByName("times", -1));
    if (times == 0)
        return false;
    if (times > 0)
        error->Set("times", times - 1);
    answer = SimPddRefused(SimPddRefusal(int(error->IntByName("error_code", 50000)), error->ValueByName("error_msg"), error->ValueByName("sub_msg"),
                             error->ValueByName("sub_code")));
    return true;
}

void SimPddLogCall(TSimContext &context, const QString &method)
{
    TJson call = TJson::Object();
    call.Add("method", method);
    call.Add("params", context.request.params);
    call.Add("pageCode", QString::fromUtf8(context.request.Header("X-PDD-PageCode")));
    call.Add("pati", QString::fromUtf8(context.request.Header("X-PDD-Pati")));
    SimPddPdd(context.state).ForcePath("calls").Add(std::move(call));
}

QString SimPddRandomText(int bytes)
{
    return QString::fromLatin1(RandomBytes(bytes).toHex());
}

// ---- receiver privacy

QString SimPddCipherBody(const QString &cipher)
{
    if (cipher.size() < 8)
        return QString();
    const QChar mark = cipher.front();
    if ((mark != u'~' && mark != u'$') || cipher.back() != mark)
        return QString();
    const qsizetype end = cipher.indexOf(mark, 1);
    return end > 1 ? cipher.mid(1, end - 1) : QString();
}

TJson SimPddDecryptAnswer(TSimContext &context, const char *member)
{
    TSimState &state = context.state;
    const TSimRequest &request = context.request;
    const qint64 shopId = request.params.IntByName("shopId");
    TJson *shop = nullptr;
    TJson check = SimPddCheckCall(context, shopId, true, shop);
    if (!check.IsNull())
        return check;
    TJson &pdd = SimPddPdd(state);
    TJson answer;
    if (SimPddRefuses(pdd.ForcePath("errors"), QStringLiteral("PddDecrypt"), answer))
        return answer;
    // The marketplace's limit on decryptions, per shop and minute of its clock.
    const int limit = int(pdd.IntByName("decryptLimit", 15));
    const QDateTime now = state.Now();
    TJson &decrypts = pdd.ForcePath("decrypts");
    int recent = 0;
    for (int i = 0; i < decrypts.Count(); ++i)
        if (decrypts[i].IntByName("shopId") == shopId && decrypts[i].BoolByName("passed") &&
            QDateTime::fromString(decrypts[i].ValueByName("time"), SimTimeFormat).secsTo(now) < 60)
            ++recent;
    TJson data = TJson::Object();
    auto log = [&](bool passed) {
        TJson entry = TJson::Object();
        entry.Add("shopId", shopId);
        entry.Add("orderSn", request.Param("orderSn"));
        entry.Add("type", QString::fromLatin1(member));
        entry.Add("usage", request.params["decryptReportType"]);
        entry.Add("time", now.toString(SimTimeFormat));
        entry.Add("passed", passed);
        decrypts.Add(std::move(entry));
    };
    if (recent >= limit) {
        log(false);
        data.Add("error_code", 70031);
        data.Add("error_msg", QString::fromUtf8("解密次数超过每分钟限制"));
        return SimOk(data);
    }
    const QString verify = QString::fromUtf8(request.Header("X-PDD-VerifyAuthToken"));
    const bool verified = !verify.isEmpty() && pdd.ForcePath("verifyTokens")[verify].BoolByName("passed");
    const qint64 risk = pdd.IntByName("riskChecks", 0);
    if ((risk != 0 && !verified) || request.Header("X-PDD-MustVerify") == "True") {
        if (risk > 0)
            pdd.Set("riskChecks", risk - 1);
        const QString token = QStringLiteral("vat-") + SimPddRandomText(6);
        TJson entry = TJson::Object();
        entry.Add("shopId", shopId);
        entry.Add("passed", false);
        pdd.ForcePath("verifyTokens").Set(token, entry);
        log(false);
        data.Add("error_code", 54001);
        data.Add("error_msg", QString::fromUtf8("需要进行风控校验"));
        TJson riskInfo = TJson::Object();
        riskInfo.Add("verify_auth_token", token);
        data.Add("risk_info", riskInfo);
        data.Add("mall_id", shop->IntByName("mallId"));
        data.Add("client_id", "sim-client");
        return SimOk(data);
    }
    const QString plain = SimPddDecrypt(request.Param("cipherText"));
    if (plain.isEmpty()) {
        log(false);
        data.Add("error_code", 54003);
        data.Add("error_msg", QString::fromUtf8("解密失败:加密数据tag错误"));
        return SimOk(data);
    }
    log(true);
    data.Add("error_code", 0);
    TJson info = TJson::Object();
    info.Add(QString::fromLatin1(member), plain);
    data.Add("order_info", info);
    return SimOk(data);
}

TJson SimPddHtmlPage(const QString &html)
{
    TJson page = TJson::Object();
    page.Add("__html", html);
    return page;
}

TJson SimPddRobotPage(TSimContext &context)
{
    const TSimRequest &request = context.request;
    QUrlQuery pass;
    pass.addQueryItem(QStringLiteral("verifyAuthToken"), request.Param("verifyAuthToken"));
    pass.addQueryItem(QStringLiteral("redirect_url"), request.Param("redirect_url"));
    const QString link = QStringLiteral("/service-market/are-you-robot/pass?") + pass.toString(QUrl::FullyEncoded);
    return SimPddHtmlPage(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>安全验证</title></head>"
                                   "<body style=\"font-family:sans-serif;text-align:center;padding-top:80px\">"
                                   "<h2>拼多多安全验证</h2><p>店铺 %1 的收件人信息解密需要先通过安全验证</p>"
                                   "<p><a id=\"pass\" href=\"%2\" style=\"font-size:20px\" "
                                   "onclick=\"location.replace(this.href);return false;\">我不是机器人</a></p>"
                                   "</body></html>")
                        .arg(request.Param("mall_id").toHtmlEscaped(), link.toHtmlEscaped()));
}

// The seller passed: the marketplace tells the vendor's server (its callback for the client token) and
// the page closes itself (the check replaced its own page, so the window's script may close it).
TJson SimPddRobotPassed(TSimContext &context)
{
    TJson &pdd = SimPddPdd(context.state);
    const QString verify = context.request.Param("verifyAuthToken");
    const QUrlQuery callback(QUrl(context.request.Param("redirect_url")).query());
    const QString clientToken = callback.queryItemValue(QStringLiteral("clientToken"));
    TJson *verifyEntry = pdd.ForcePath("verifyTokens").Find(verify);
    TJson *clientEntry = pdd.ForcePath("clientTokens").Find(clientToken);
    if (!verifyEntry || !clientEntry)
        return SimPddHtmlPage(QStringLiteral("<html><body><h2>验证已失效</h2></body></html>"));
    verifyEntry->Set("passed", true);
    clientEntry->Set("passed", true);
    return SimPddHtmlPage(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h2>验证通过</h2>"
                                   "<script>setTimeout(function(){window.close();},300);</script></body></html>"));
}

TJson SimPddAreaIds()
{
    // Pinduoduo numbers its own areas: every province, city and county of the division data in order.
    static const TJson list = [] {
        TJson areas = TJson::Array();
        const TJson &division = DivisionAreas();
        qint64 id = 0;
        for (int i = 0; i < division.Count(); ++i) {
            const QString code = division[i].ValueByName("code");
            if (code.size() != 6)
                continue;
            TJson area = TJson::Object();
            area.Add("id", ++id);
            area.Add("nationalCode", code);
            area.Add("regionName", division[i].ValueByName("name"));
            area.Add("regionType", code.endsWith(QLatin1String("0000")) ? 1 : code.endsWith(QLatin1String("00")) ? 2 : 3);
            areas.Add(std::move(area));
        }
        return areas;
    }();
    return list;
}

} // namespace

QString SimPddEncrypt(const QString &plain, bool number)
{
    if (plain.isEmpty())
        return QString();
    const QByteArray bytes = plain.toUtf8();
    // A header of the value's own digest makes every ciphertext long enough to be recognised as one.
    const QByteArray sealed = AesCbcEncrypt(PddSimKey, PddSimIv, Md5(bytes) + bytes);
    const QChar mark = number ? u'$' : u'~';
    const QString tag = QString::fromLatin1(Md5(bytes + "tag").toHex().left(8));
    return mark + QString::fromLatin1(sealed.toBase64()) + mark + tag + mark + u'1' + mark + mark;
}

QString SimPddDecrypt(const QString &cipher)
{
    const QString body = SimPddCipherBody(cipher);
    if (body.isEmpty())
        return QString();
    QByteArray plain;
    if (!AesCbcDecrypt(PddSimKey, PddSimIv, QByteArray::fromBase64(body.toLatin1()), plain) || plain.size() < 16)
        return QString();
    const QByteArray bytes = plain.mid(16);
    return Md5(bytes) == plain.left(16) ? QString::fromUtf8(bytes) : QString();
}

QString SimPddMask(const QString &plain, bool number)
{
    if (number) {
        QString digits;
        for (const QChar c : plain)
            if (c.isDigit())
                digits += c;
        return digits.size() >= 7 ? digits.left(3) + QStringLiteral("****") + digits.right(4) : QStringLiteral("****");
    }
    // A name keeps its first character; an address its words, its numbers starred.
    if (!plain.contains(u' ') && plain.size() <= 4)
        return plain.left(1) + QString(std::max<qsizetype>(plain.size() - 1, 1), u'*');
    QString masked;
    for (const QChar c : plain) {
        if (!c.isDigit())
            masked += c;
        else if (!masked.endsWith(u'*'))
            masked += u'*';
    }
    return masked;
}

QString SimPddToken(qint64 shopId, qint64 serial)
{
    return QString::fromLatin1(Sha1(QStringLiteral("pdd-token/%1/%2").arg(shopId).arg(serial).toUtf8()).toHex());
}

void SimPddAddShop(TSimState &state, qint64 shopId, const QString &mallName)
{
    TJson &shops = SimPddPdd(state).ForcePath("shops");
    const QString key = QString::number(shopId);
    if (shops.Contains(key))
        return;
    TJson shop = PddShopSeed(shopId, mallName);
    shop.ForcePath("orders").Set("start", state.Now().addSecs(-86400).toString(SimTimeFormat));
    shops.Add(key, std::move(shop));
}

void SimPddBindShop(TSimState &state, qint64 shopId, const QString &mallName)
{
    SimPddAddShop(state, shopId, mallName);
    TJson &login = state.data.ForcePath(QStringLiteral("login"));
    TJson &owned = login.ForcePath(QStringLiteral("shops")).ForcePath(QString::fromUtf8(SimLogin::MainUser));
    bool listed = false;
    for (int i = 0; i < owned.Count(); ++i)
        listed = listed || owned[i].IntByName("shopId") == shopId;
    if (!listed) {
        TJson entry = TJson::Object();
        entry.Add("shopId", shopId);
        entry.Add("shopName", mallName);
        entry.Add("shopType", "pinduoduo");
        entry.Add("status", "Runing");
        entry.Add("expireTime", QString::fromLatin1(SimLogin::SeededTokenEnd));
        owned.Add(std::move(entry));
    }
    login.ForcePath(QStringLiteral("shopTokens")).Set(QString::number(shopId), SimPddToken(shopId, 0));
}

void SimPddAuthorisation(TSimState &state, qint64 shopId, const QString &owner, const QString &token, const QString &end,
                         TJson &data)
{
    const TJson &shop = SimPddPdd(state)["shops"][QString::number(shopId)];
    TJson result = TJson::Object();
    result.Add("owner_name", owner);
    result.Add("owner_id", shop.IntByName("mallId"));
    result.Add("access_token", token);
    result.Add("access_expire", end);
    result.Add("refresh_token", SimPddToken(shopId, -1));
    result.Add("refresh_expire", state.Now().addDays(180).toString(SimTimeFormat));
    data.Set("code", 0);
    data.Set("result", result);
}

TJson SimPddRefusal(int code, const QString &msg, const QString &subMsg, const QString &subCode)
{
    return SimPddRefusalData(code, msg, subMsg, subCode);
}

TJson *SimPddShop(TSimContext &context, qint64 shopId)
{
    return SimPddShopOfSeller(context, shopId);
}

void AddSimPddMethod(TVendorSim &sim, const QString &method, QStringList required, TSimPddHandler handler)
{
    sim.AddMethod(PddGateway, method, TSimAuth::Session, [method, required, handler](TSimContext &context) {
        SimPddLogCall(context, method);
        const qint64 shopId = context.request.params.IntByName("shopId");
        if (shopId == 0)
            return SimPddRefused(SimPddRefusal(20002, "公共参数错误", QString::fromUtf8("缺少参数 shopId")));
        if (!SimPddShopOfSeller(context, shopId))
            return SimPddRefused(SimPddRefusal(20031, "无权访问", QString::fromUtf8("店铺不属于当前账号")));
        TJson *shop = nullptr;
        TJson check = SimPddCheckCall(context, shopId, method != QLatin1String("PddCloudIsvPageCode"), shop);
        if (!check.IsNull())
            return check;
        for (const QString &name : required)
            if (!context.request.params.Contains(name))
                return SimPddRefused(SimPddRefusal(20002, "公共参数错误", QString::fromUtf8("缺少参数 ") + name));
        TJson answer;
        if (SimPddRefuses(SimPddPdd(context.state).ForcePath("errors"), method, answer))
            return answer;
        answer = handler(context, *shop);
        if (answer.IsObject() && answer.Contains("error_response"))
            return SimPddRefused(answer);
        return SimOk(std::move(answer));
    });
}

void RegisterPddMethods(TVendorSim &sim)
{
    sim.AddSeeder(SimPddMethodsSeed);
    RegisterPddOrderMethods(sim);
    RegisterPddWaybillMethods(sim);

    AddSimPddMethod(sim, "PddCloudIsvPageCode", {"httpReferer"}, [](TSimContext &context, TJson &) {
        TSimState &state = context.state;
        const QString code = QStringLiteral("pc-") + SimPddRandomText(8);
        const QString expiry = state.Now().addSecs(SimPddPdd(state).IntByName("pageCodeLifetime", 28800)).toString(SimTimeFormat);
        SimPddPdd(state).ForcePath("pageCodes").Set(code, expiry);
        TJson answer = TJson::Object();
        answer.Add("success", true);
        answer.Add("pageCode", code);
        answer.Add("expireTime", expiry);
        return answer;
    });
    AddSimPddMethod(sim, "PddMallInfoGet", {}, [](TSimContext &, TJson &shop) {
        TJson answer = TJson::Object();
        answer.Add("mallId", shop["mallId"]);
        answer.Add("mallName", shop["mallName"]);
        answer.Add("mallDesc", QString::fromUtf8("拼多多模拟店铺"));
        answer.Add("logo", "https://img.pddpic.test/mall/logo.png");
        return answer;
    });
    AddSimPddMethod(sim, "PddRefundAddressListGet", {}, [](TSimContext &, TJson &shop) {
        TJson list = shop["refundAddresses"];
        for (int i = 0; i < list.Count(); ++i)
            list.ItemAt(i).Set("mallId", shop["mallId"]);
        TJson answer = TJson::Object();
        answer.Add("refundAddressList", list);
        return answer;
    });
    AddSimPddMethod(sim, "PddDecryptTokenGet", {"isTemp"}, [](TSimContext &context, TJson &) {
        const QString token = QStringLiteral("ct-") + SimPddRandomText(8);
        TJson entry = TJson::Object();
        entry.Add("shopId", context.request.params["shopId"]);
        entry.Add("passed", false);
        SimPddPdd(context.state).ForcePath("clientTokens").Set(token, entry);
        return TJson(token);
    });
    // What the vendor's server learnt from the marketplace's callback for a client token.
    AddSimPddMethod(sim, "PddDecryptTokenCheck", {"clientToken"}, [](TSimContext &context, TJson &) {
        const TJson *entry = SimPddPdd(context.state).ForcePath("clientTokens").Find(context.request.Param("clientToken"));
        TJson answer = TJson::Object();
        answer.Add("passed", entry && entry->BoolByName("passed") &&
                                 entry->IntByName("shopId") == context.request.params.IntByName("shopId"));
        return answer;
    });
    AddSimPddMethod(sim, "PddOpenKmsEncryptBatch", {"dataList"}, [](TSimContext &context, TJson &) {
        const TJson &list = context.request.params["dataList"];
        TJson answers = TJson::Array();
        for (int i = 0; i < list.Count(); ++i) {
            const TJson &entry = list[i];
            TJson answer = TJson::Object();
            answer.Add("data", entry["data"]);
            answer.Add("dataEncrypt", SimPddEncrypt(entry.ValueByName("data"), entry.ValueByName("type") == QLatin1String("phone")));
            answers.Add(std::move(answer));
        }
        TJson answer = TJson::Object();
        answer.Add("dataEncryptList", answers);
        return answer;
    });
    AddSimPddMethod(sim, "PddOpenDecryptMaskBatch", {"dataList"}, [](TSimContext &context, TJson &) {
        const TJson &list = context.request.params["dataList"];
        if (list.Count() > 100)
            return SimPddRefusal(20004, "参数错误", QString::fromUtf8("dataList 最多 100 条"));
        TJson answers = TJson::Array();
        for (int i = 0; i < list.Count(); ++i) {
            const QString cipher = list[i].ValueByName("encryptedData");
            const QString plain = SimPddDecrypt(cipher);
            if (plain.isEmpty())
                continue;
            TJson answer = TJson::Object();
            answer.Add("dataTag", list[i]["dataTag"]);
            answer.Add("encryptedData", cipher);
            answer.Add("decryptedData", SimPddMask(plain, cipher.startsWith(u'$')));
            answers.Add(std::move(answer));
        }
        TJson answer = TJson::Object();
        answer.Add("dataDecryptList", answers);
        return answer;
    });
    AddSimPddMethod(sim, "PddLogisticsAddressGet", {}, [](TSimContext &, TJson &) {
        TJson answer = TJson::Object();
        answer.Add("logisticsAddressList", SimPddAreaIds());
        return answer;
    });
    AddSimPddMethod(sim, "PddLogisticsAvailableCompanyRecommend", {"cityId"}, [](TSimContext &context, TJson &) {
        const TJson &ids = context.request.params["cityId"];
        TJson results = TJson::Array();
        for (int i = 0; i < ids.Count(); ++i) {
            const qint64 city = ids[i].AsInt64();
            if (city == 0)
                continue;
            TJson entry = TJson::Object();
            entry.Add("cityId", city);
            // ZTO, YTO and YUNDA everywhere; SF where the id is even.
            TJson companies = SimPddParse("[115,85,121]");
            if (city % 2 == 0)
                companies.Add(TJson(44));
            entry.Add("companyIdList", companies);
            results.Add(std::move(entry));
        }
        TJson answer = TJson::Object();
        answer.Add("resultList", results);
        return answer;
    });
    for (const auto &[path, member] : {std::pair{"pdd/control/decrypt/v1/receiverName", "receiver_name"},
                                       std::pair{"pdd/control/decrypt/v1/receiverPhone", "receiver_phone"},
                                       std::pair{"pdd/control/decrypt/v1/receiverAddress", "receiver_address"}})
        sim.AddMethod(PddGateway, QString::fromLatin1(path), TSimAuth::PreLogin,
                      [member](TSimContext &context) { return SimPddDecryptAnswer(context, member); });
    sim.AddMethod("*", "service-market/are-you-robot", TSimAuth::None, SimPddRobotPage);
    sim.AddMethod("*", "service-market/are-you-robot/pass", TSimAuth::None, SimPddRobotPassed);
}
