// jd_waybill_methods.cpp — JD's waybill platform of the simulated JD gateway.
#include "vendor_sim/jd_waybill_methods.h"

#include "vendor_sim/jd_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>

namespace {

// Plays the waybill side of the JD gateway: it checks delivery range, issues and cancels waybill
// numbers, hands out print data and lists partner branches and templates. The handlers share one
// state node, "jd.waybills", which the seeder has to fill before they run. Receive and
// AlphaReceive draw numbers from one counter and record them under "issued"; print data,
// cancelling, sending and unbinding then look a number up there and act on its "cancelled" flag.
// Other seeded members steer the answers, so a scenario can bring about a failure by changing
// state rather than code.
TJson &Waybills(TSimState &state)
{
    return state.data.ForcePath(QStringLiteral("jd.waybills"));
}

// Gives each member its starting value. With "outOfRange" holding one county, "manual" empty and
// the switches off, ordinary requests succeed until a scenario changes them.
void JdWaybillSeed(TSimState &state)
{
    TJson &w = Waybills(state);
    w.Set("outOfRange", TJson::Parse(QByteArray(R"(["墨脱县"])")));
    w.Set("manual", TJson::Array());
    // While this is false, Receive skips its comparison of the province with the start of the
    // address.
    w.Set("routeCheck", false);
    // A countdown: this many PullData calls answer "still being generated" before real data comes.
    // "pullEmpty" works the same way for a refusal and is used up first.
    w.Set("pullMisses", 0);
    w.Set("pullEmpty", 0);
    w.Set("issued", TJson::Object());
    w.Set("next", qint64(1));
    w.Set("alphaOrders", TJson::Array());
    // The SF branch has an empty "branchCode", so AlphaReceive knows it by its "settlementCode".
    // Its "amount" of 0 does no harm, because a balance is only checked for "operationType" 2.
    w.Set("branches", TJson::Parse(QByteArray(R"([
        {"providerCode":"YTO","branchCode":"571001","branchName":"圆通杭州西湖网点","settlementCode":"YT5710","operationType":2,
         "amount":500,"address":{"provinceName":"浙江省","cityName":"杭州市","countryName":"西湖区","countrysideName":"",
         "countrysideId":330106,"address":"文三路 2 号"}},
        {"providerCode":"SF","branchCode":"","branchName":"顺丰杭州","settlementCode":"5710001234","operationType":1,
         "amount":0,"address":{"provinceName":"浙江省","cityName":"杭州市","countryName":"西湖区","countrysideName":"",
         "countrysideId":330106,"address":"文三路 2 号"}}])")));
    w.Set("templates", TJson::Parse(QByteArray(R"([
        {"cpCode":"JD","standardTemplates":[
            {"standardTemplateId":101,"standardTemplateName":"京东快递一联单","standardTemplateUrl":"https://template-content.jd.com/template-oss?tempCode=jdkd76x110","standardWaybillType":1},
            {"standardTemplateId":102,"standardTemplateName":"京东快递二联单","standardTemplateUrl":"https://template-content.jd.com/template-oss?tempCode=jdkd76x130","standardWaybillType":2}]},
        {"cpCode":"YTO","standardTemplates":[
            {"standardTemplateId":201,"standardTemplateName":"圆通一联单","standardTemplateUrl":"https://template-content.jd.com/template-oss?tempCode=yto76x130","standardWaybillType":1}]},
        {"cpCode":"SF","standardTemplates":[
            {"standardTemplateId":301,"standardTemplateName":"顺丰一联单","standardTemplateUrl":"https://template-content.jd.com/template-oss?tempCode=sf76x130","standardWaybillType":1}]}])")));
}

// True when the text contains one of the names anywhere, so a county name matches inside a full
// address. Empty names are skipped because every string contains the empty string, and one blank
// entry would otherwise match all addresses.
bool Listed(const TJson &names, const QString &text)
{
    for (int i = 0; i < names.Count(); ++i)
        if (!names[i].AsString().isEmpty() && text.contains(names[i].AsString()))
            return true;
    return false;
}

// The next number of a courier: JD Express "JDVA" and 11 digits, the partners their code and 12 digits.
QString NextCode(TSimState &state, const QString &provider)
{
    TJson &w = Waybills(state);
    const qint64 next = w.IntByName("next", 1);
    // The counter moves on with each call and is shared by all couriers, so a number never repeats
    // within a seeded state. A JD call followed by a YTO call gives next = 1, then 2.
    w.Set("next", next + 1);
    const QString prefix = provider == QLatin1String("JD") ? QStringLiteral("JDVA") : provider;
    // The width pads with zeros on the left. With next = 1, JD gets JDVA70000000001 (11 digits, no
    // padding) and YTO gets YTO070000000001 (12 digits, one zero added).
    return prefix + QStringLiteral("%1").arg(70000000000LL + next, provider == QLatin1String("JD") ? 11 : 12, 10, QChar(u'0'));
}

// Wraps an answer in an object with a single member. Each JD method has its own member name, so
// the caller has to pass the one that belongs to its method.
TJson Result(const char *member, const TJson &inner)
{
    TJson data = TJson::Object();
    data.Add(QString::fromLatin1(member), inner);
    return data;
}

// Only reads state: no number is issued or reserved. "outOfRange" is tested first, so an address
// matching both lists answers 200, not 150.
TJson RangeCheck(TSimContext &context, TJson &)
{
    const TJson &w = Waybills(context.state);
    const QString address = context.request.Param("receiveAddress");
    TJson info = TJson::Object();
    if (Listed(w["outOfRange"], address)) {
        info.Add("rcode", 200);
        info.Add("rmessage", QStringLiteral("超出配送范围"));
    } else if (Listed(w["manual"], address)) {
        info.Add("rcode", 150);
        info.Add("rmessage", QStringLiteral("需人工预分拣"));
    } else {
        info.Add("rcode", 100);
        info.Add("rmessage", QStringLiteral("成功"));
    }
    return Result("resultInfo", info);
}

// Issues a JD Express number. The contract code, route and range checks all come before NextCode,
// so a turned-down request uses up no number and leaves no record.
TJson Receive(TSimContext &context, TJson &)
{
    TJson &w = Waybills(context.state);
    const TJson &p = context.request.params;
    if (p.ValueByName("customerCode") != QLatin1String(SimJdWaybill::CustomerCode))
        return SimJdRefusal(QStringLiteral("121"), QStringLiteral("商家编码不存在或未签约"));
    const QString address = p.ValueByName("receiveAddress");
    // Applies only when the switch is on and a province was sent. With province 浙江省, an address
    // starting 浙江省杭州市 passes, while one starting 杭州市 is refused with 122.
    if (w.BoolByName("routeCheck") && !p.ValueByName("province").isEmpty() && !address.startsWith(p.ValueByName("province")))
        return SimJdRefusal(QStringLiteral("122"), QStringLiteral("校验不通过,获取路由时效失败"));
    TJson result = TJson::Object();
    // The county is put in front of the address so that a listed county is found even when the
    // address text omits it. The outcome is a normal answer with code 113 and an empty
    // "deliveryId", not a gateway refusal.
    if (Listed(w["outOfRange"], p.ValueByName("county") + address)) {
        result.Add("resultCode", 113);
        result.Add("resultMessage", QStringLiteral("超出配送范围"));
        result.Add("deliveryId", QString());
        return Result("receiveorderinfoResult", result);
    }
    const QString code = NextCode(context.state, QStringLiteral("JD"));
    TJson issued = TJson::Object();
    issued.Add("orderId", p.ValueByName("orderId"));
    issued.Add("customerCode", p.ValueByName("customerCode"));
    issued.Add("provider", QStringLiteral("JD"));
    issued.Add("cancelled", false);
    issued.Add("params", p);
    // The number itself is the key; PullData, Cancel, EtmsSend and AlphaUnbind find the record by
    // it. "customerCode" is stored because PullData and Cancel compare it with the one in their
    // request.
    w.ForcePath("issued").Set(code, issued);
    result.Add("resultCode", 100);
    result.Add("resultMessage", QStringLiteral("成功"));
    result.Add("deliveryId", code);
    result.Add("promiseTimeType", p.IntByName("promiseTimeType", 1));
    result.Add("transType", p.IntByName("transType", 1));
    result.Add("expressOperationMode", 1);
    // The sorting data is fixed and does not depend on the receiver's address.
    TJson sort = TJson::Object();
    sort.Add("siteId", 39017);
    sort.Add("siteName", QStringLiteral("杭州西湖营业部"));
    sort.Add("road", QStringLiteral("A12"));
    sort.Add("slideNo", QStringLiteral("3"));
    sort.Add("sourceSortCenterId", 630);
    sort.Add("sourceSortCenterName", QStringLiteral("杭州分拣中心"));
    sort.Add("sourceCrossCode", QStringLiteral("17"));
    sort.Add("sourceTabletrolleyCode", QStringLiteral("B05"));
    sort.Add("targetSortCenterId", 631);
    sort.Add("targetSortCenterName", QStringLiteral("杭州西湖分拣中心"));
    sort.Add("targetTabletrolleyCode", QStringLiteral("C02"));
    sort.Add("aging", 1);
    sort.Add("agingName", QStringLiteral("次日达"));
    sort.Add("siteType", 4);
    sort.Add("isHideName", 0);
    sort.Add("isHideContractNumbers", 1);
    result.Add("preSortResult", sort);
    return Result("receiveorderinfoResult", result);
}

// Returns print data for a batch of numbers. The two countdowns are served before the request is
// looked at: with "pullEmpty" 1 and "pullMisses" 2, the first call is refused, the next two answer
// 1001 and the fourth reaches the lookup.
TJson PullData(TSimContext &context, TJson &)
{
    TJson &w = Waybills(context.state);
    if (const qint64 empty = w.IntByName("pullEmpty"); empty > 0) {
        w.Set("pullEmpty", empty - 1);
        return SimJdRefusal(QStringLiteral("1000"), QStringLiteral("无界返回数据不能为空！"));
    }
    TJson returnType = TJson::Object();
    if (const qint64 misses = w.IntByName("pullMisses"); misses > 0) {
        w.Set("pullMisses", misses - 1);
        returnType.Add("code", 1001);
        returnType.Add("message", QStringLiteral("打印数据生成中，请稍后重试"));
        return Result("returnType", returnType);
    }
    const TJson &param = context.request.params["param1"];
    const QString cpCode = param.ValueByName("cpCode");
    const TJson &infos = param["wayBillInfos"];
    const TJson &issued = w["issued"];
    TJson datas = TJson::Array();
    // Holds the reason for the latest number passed over, and is sent only if no number could be
    // printed. With one good and one cancelled number the answer is code 1 with a single entry,
    // and the cancelled one is simply absent, so a caller must match entries by "wayBillNo".
    QString refusal;
    for (int i = 0; i < infos.Count(); ++i) {
        // A number may come under either key; "jdWayBillCode" wins when both are present.
        const QString code = infos[i].ValueByName(infos[i].Contains("jdWayBillCode") ? QStringLiteral("jdWayBillCode")
                                                                                        : QStringLiteral("wayBillCode"));
        const TJson *known = issued.Find(code);
        if (!known) {
            refusal = QStringLiteral("运单号 %1 不存在").arg(code);
            continue;
        }
        if (known->BoolByName("cancelled")) {
            refusal = QStringLiteral("运单号 %1 已取消").arg(code);
            continue;
        }
        // JD Express numbers are asked with the contract number, the partners' with the seller's account.
        const bool jd = cpCode == QLatin1String("JD");
        // The contract number must equal the one recorded when the number was issued.
        if (jd && param.ValueByPath("parameters.ewCustomerCode") != known->ValueByName("customerCode")) {
            refusal = QStringLiteral("商家编码与运单不符");
            continue;
        }
        // For partners the account only has to be present; its value is not compared, since
        // AlphaReceive records an empty "customerCode".
        if (!jd && param.ValueByPath("parameters.eCustomerCode").isEmpty()) {
            refusal = QStringLiteral("缺少商家编码");
            continue;
        }
        TJson entry = TJson::Object();
        entry.Add("wayBillNo", code);
        entry.Add("perPrintData", SimJdWaybill::PrintDataOf(code));
        datas.Add(std::move(entry));
    }
    // Reached with no refusal text when the batch itself was empty, which is why there is a
    // default message.
    if (datas.Count() == 0) {
        returnType.Add("code", 1002);
        returnType.Add("message", refusal.isEmpty() ? QStringLiteral("无运单") : refusal);
        return Result("returnType", returnType);
    }
    returnType.Add("code", 1);
    returnType.Add("prePrintDatas", datas);
    return Result("returnType", returnType);
}

// Cancels a number for the contract that ordered it. An unknown number and one belonging to
// another contract get the same refusal, 131; a second cancel gets 132.
TJson Cancel(TSimContext &context, TJson &)
{
    TJson &issued = Waybills(context.state).ForcePath("issued");
    const QString code = context.request.Param("waybillCode");
    TJson *known = issued.Find(code);
    if (!known || known->ValueByName("customerCode") != context.request.Param("customerCode"))
        return SimJdRefusal(QStringLiteral("131"), QStringLiteral("运单不存在"));
    if (known->BoolByName("cancelled"))
        return SimJdRefusal(QStringLiteral("132"), QStringLiteral("已取消订单不能再次取消"));
    // The record is flagged rather than removed, so later calls can tell a cancelled number from
    // one that was never issued.
    known->Set("cancelled", true);
    TJson dto = TJson::Object();
    dto.Add("statusCode", 0);
    dto.Add("statusMessage", QStringLiteral("成功"));
    return Result("responseDTO", dto);
}

// Marks a number as sent. Unknown and cancelled numbers share code 105, given inside a normal
// answer; sending the same number again succeeds again.
TJson EtmsSend(TSimContext &context, TJson &)
{
    TJson &issued = Waybills(context.state).ForcePath("issued");
    TJson info = TJson::Object();
    TJson *known = issued.Find(context.request.Param("deliveryId"));
    if (!known || known->BoolByName("cancelled")) {
        info.Add("code", 105);
        info.Add("message", QStringLiteral("运单号不存在"));
    } else {
        known->Set("sent", true);
        info.Add("code", 100);
        info.Add("message", QStringLiteral("成功"));
    }
    return Result("resultInfo", info);
}

TJson AlphaSignSuccess(TSimContext &context, TJson &shop)
{
    if (context.request.params["vendorCode"].AsInt64() != shop.IntByName("venderId"))
        return SimJdRefusal(QStringLiteral("141"), QStringLiteral("商家编码不正确"));
    TJson info = TJson::Object();
    info.Add("statusCode", 0);
    // The live list is returned, so "amount" already reflects numbers taken through AlphaReceive:
    // 500 becomes 497 after an order for three.
    info.Add("data", Waybills(context.state)["branches"]);
    return Result("resultInfo", info);
}

// Issues partner numbers against a signed branch. The branch must match on both courier and code,
// and one order may ask for several numbers, all recorded under the same "platformOrderNo".
TJson AlphaReceive(TSimContext &context, TJson &shop)
{
    TJson &w = Waybills(context.state);
    const TJson &content = context.request.params["content"];
    if (!content.IsObject())
        return SimJdRefusal(QStringLiteral("142"), QStringLiteral("缺少参数 content"));
    // Recorded ahead of the remaining checks, so "alphaOrders" also holds orders that are refused
    // further down; only a "content" that is not an object is left out.
    w.ForcePath("alphaOrders").Add(content);
    if (content.ValueByName("vendorCode") != shop.ValueByName("venderId"))
        return SimJdRefusal(QStringLiteral("141"), QStringLiteral("商家编码不正确"));
    const QString provider = content.ValueByName("providerCode");
    TJson &branches = w.ForcePath("branches");
    TJson *branch = nullptr;
    for (int i = 0; i < branches.Count() && !branch; ++i) {
        TJson &b = branches.ItemAt(i);
        // A branch without a code is addressed by its settlement code, which the client sends in
        // "branchCode": SF is found with 5710001234, YTO with 571001.
        const QString ident = b.ValueByName("branchCode").isEmpty() ? b.ValueByName("settlementCode") : b.ValueByName("branchCode");
        if (b.ValueByName("providerCode") == provider && ident == content.ValueByName("branchCode"))
            branch = &b;
    }
    if (!branch)
        return SimJdRefusal(QStringLiteral("143"), QStringLiteral("未找到签约网点"));
    // A missing, zero or negative count becomes 1, so the loop below issues at least one number.
    const int count = qMax(1, int(content.IntByName("waybillCount", 1)));
    // Direct branches (SF) have no balance; the franchised ones pay per number.
    if (branch->IntByName("operationType") == 2) {
        // All or nothing: with a balance of 500, an order for 501 is refused before any number is
        // drawn, while one for exactly 500 passes and leaves 0.
        if (branch->IntByName("amount") < count)
            return SimJdRefusal(QStringLiteral("144"), QStringLiteral("网点单号余额不足"));
        branch->Set("amount", branch->IntByName("amount") - count);
    }
    // Either the street address or the city is enough; the order is refused only when both are
    // empty.
    if (content["toAddress"].ValueByName("address").isEmpty() && content["toAddress"].ValueByName("cityName").isEmpty())
        return SimJdRefusal(QStringLiteral("145"), QStringLiteral("收件地址不能为空"));
    TJson codes = TJson::Array();
    for (int i = 0; i < count; ++i) {
        const QString code = NextCode(context.state, provider);
        TJson issued = TJson::Object();
        issued.Add("orderId", content.ValueByName("platformOrderNo"));
        issued.Add("customerCode", QString());
        issued.Add("provider", provider);
        issued.Add("cancelled", false);
        w.ForcePath("issued").Set(code, issued);
        codes.Add(code);
    }
    TJson data = TJson::Object();
    data.Add("platformOrderNo", content.ValueByName("platformOrderNo"));
    data.Add("waybillCodeList", codes);
    TJson info = TJson::Object();
    info.Add("statusCode", 0);
    info.Add("data", data);
    TJson answer = TJson::Object();
    answer.Add("resultInfo", info);
    // The codes sit in "resultInfo.data"; the client reads them where the gateway also puts them.
    answer.Add("waybillCodeList", codes);
    return answer;
}

// The partners' counterpart of Cancel: ownership is checked by courier code, as these records
// carry no contract number. Unlike Cancel, repeating the call on the same number answers success
// again.
TJson AlphaUnbind(TSimContext &context, TJson &)
{
    TJson &issued = Waybills(context.state).ForcePath("issued");
    TJson *known = issued.Find(context.request.Param("waybillCode"));
    TJson info = TJson::Object();
    if (!known || known->ValueByName("provider") != context.request.Param("providerCode")) {
        info.Add("statusCode", 1);
        info.Add("statusMessage", QStringLiteral("运单不存在"));
    } else {
        // The same flag that Cancel sets, so PullData and EtmsSend turn the number down from here
        // on.
        known->Set("cancelled", true);
        info.Add("statusCode", 0);
        info.Add("statusMessage", QStringLiteral("成功"));
    }
    return Result("resultInfo", info);
}

// Picks the template groups of one courier, ignoring case, so "yto" finds "YTO". An unknown
// courier is not an error: the code is still 1, with an empty "sDatas".
TJson TemplateList(TSimContext &context, TJson &)
{
    const QString cpCode = context.request.params["param1"].ValueByName("cpCode");
    TJson list = TJson::Array();
    const TJson &templates = Waybills(context.state)["templates"];
    for (int i = 0; i < templates.Count(); ++i)
        if (templates[i].ValueByName("cpCode").compare(cpCode, Qt::CaseInsensitive) == 0)
            list.Add(templates[i]);
    TJson datas = TJson::Object();
    datas.Add("sDatas", list);
    TJson returnType = TJson::Object();
    returnType.Add("code", 1);
    returnType.Add("datas", datas);
    return Result("returnType", returnType);
}

} // namespace

// Depends on nothing but the number, so the same waybill yields the same data on every pull and a
// test can compute the expected value itself. For the text "SF" the result would be "JDPD1:U0Y=".
QString SimJdWaybill::PrintDataOf(const QString &waybillCode)
{
    return QStringLiteral("JDPD1:") + QString::fromLatin1(waybillCode.toUtf8().toBase64());
}

// Adds the seeder along with the handlers, which rely on the members it creates. Receive also
// reads "province", "county", "promiseTimeType" and "transType", which are not among the names
// listed for it; the first two may be empty and the last two fall back to 1.
void RegisterJdWaybillMethods(TVendorSim &sim)
{
    sim.AddSeeder(JdWaybillSeed);
    AddSimJdMethod(sim, "JingdongEtmsRangeCheck", {"salePlat", "customerCode", "orderId", "receiveAddress"}, RangeCheck);
    AddSimJdMethod(sim, "JingdongLdopWaybillReceive",
                   {"orderId", "salePlat", "customerCode", "senderName", "senderAddress", "receiveName", "receiveAddress",
                    "receiveTel", "receiveMobile", "packageCount", "weight", "vloumn"},
                   Receive);
    AddSimJdMethod(sim, "JingdongPrintingPrintDataPullData", {"param1"}, PullData);
    AddSimJdMethod(sim, "JingdongLdopDeliveryProviderCancelWayBill",
                   {"waybillCode", "customerCode", "source", "cancelReason", "operatorName"}, Cancel);
    AddSimJdMethod(sim, "JingdongEtmsWaybillSend", {"deliveryId", "salePlat", "customerCode", "orderId", "selfPrintWayBill"}, EtmsSend);
    AddSimJdMethod(sim, "JingdongLdopAlphaProviderSignSuccess", {"vendorCode"}, AlphaSignSuccess);
    AddSimJdMethod(sim, "JingdongLdopAlphaWaybillReceive", {"content"}, AlphaReceive);
    AddSimJdMethod(sim, "JingdongLdopAlphaWaybillApiUnbind", {"providerCode", "waybillCode"}, AlphaUnbind);
    AddSimJdMethod(sim, "JingdongPrintingTemplateGetTemplateList", {"param1"}, TemplateList);
}
