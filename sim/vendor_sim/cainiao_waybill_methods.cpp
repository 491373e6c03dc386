// cainiao_waybill_methods.cpp — the simulated Cainiao waybill methods. Every number the shop was given is
// kept in its "cainiao.issued" record, so updates, cancellations and queries act on what was issued.
#include "vendor_sim/cainiao_waybill_methods.h"

#include "runtime/crypto.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <functional>

namespace {

TJson CainiaoWaybillParse(const char *json) { return TJson::Parse(QByteArray(json)); }

// Puts a value under a single name. The replies nest it to build the gateway's layers, in which a
// list sits inside an object of its own: the innermost call makes the list's wrapper.
TJson CainiaoWaybillWrapped(const char *name, const TJson &value)
{
    TJson data = TJson::Object();
    data.Add(QString::fromLatin1(name), value);
    return data;
}

// Subscriptions of the seeded shops: YTO with a default and a second brand, ZTO, and SF's direct network.
const char *const SeedSubscriptions = R"([
 {"cpCode":"YTO","cpType":2,"branchAccountCols":{"waybillBranchAccountList":[
  {"segmentCode":"NORMAL","branchCode":"571001","brandCode":"default","branchName":"杭州西湖区网点",
   "allocatedQuantity":120,"cancelQuantity":3,"printQuantity":110,"quantity":100000,
   "customerCodeList":{"string":["K571001"]},
   "shippAddressCols":{"addressDtoList":[{"province":"浙江省","city":"杭州市","district":"西湖区","detail":"文三路 1 号"},
     {"province":"浙江省","city":"杭州市","district":"余杭区","detail":"仓前街道 良睦路 8 号"}]},
   "serviceInfoCols":{"serviceInfoDtoList":[
    {"serviceCode":"SVC-INSURE","serviceName":"保价","serviceDesc":"按声明价值保价","required":false,
     "serviceAttributes":{"serviceAttributeDtoList":[{"attributeCode":"value","attributeName":"保价金额",
      "attributeType":"number","typeDesc":"{\"min\":\"1\",\"max\":\"30000\",\"required\":true}"}]}},
    {"serviceCode":"PAY-METHOD","serviceName":"付款方式","serviceDesc":"寄付或到付","required":true,
     "serviceAttributes":{"serviceAttributeDtoList":[{"attributeCode":"value","attributeName":"付款方式",
      "attributeType":"ENUM","typeDesc":"{\"required\":true,\"desc\":{\"1\":\"寄付现结\",\"2\":\"到付\"}}"}]}}]}},
  {"segmentCode":"GOLD","branchCode":"571002","brandCode":"YTO_GOLD","branchName":"杭州金牌网点","branchStatus":2,
   "allocatedQuantity":0,"cancelQuantity":0,"printQuantity":0,"quantity":500,
   "customerCodeList":{"string":[]},
   "shippAddressCols":{"addressDtoList":[{"province":"浙江省","city":"杭州市","district":"西湖区","detail":"文三路 1 号"}]}}]}},
 {"cpCode":"ZTO","cpType":2,"branchAccountCols":{"waybillBranchAccountList":[
  {"segmentCode":"NORMAL","branchCode":"571101","brandCode":"default","branchName":"杭州中通文三网点",
   "allocatedQuantity":10,"cancelQuantity":0,"printQuantity":10,"quantity":100000,
   "customerCodeList":{"string":["Z571101"]},
   "shippAddressCols":{"addressDtoList":[{"province":"浙江省","city":"杭州市","district":"西湖区","detail":"文三路 1 号"}]}}]}},
 {"cpCode":"SF","cpType":1,"branchAccountCols":{"waybillBranchAccountList":[
  {"segmentCode":"SF_STANDARD","branchCode":"0","brandCode":"SF","branchName":"顺丰直营",
   "allocatedQuantity":0,"cancelQuantity":0,"printQuantity":0,"quantity":100000,
   "customerCodeList":{"string":["5710001234","5710005678"]},
   "shippAddressCols":{"addressDtoList":[{"province":"浙江省","city":"杭州市","district":"西湖区","detail":"文三路 1 号"}]}}]}}])";

// The templates belong to no single shop: Seed stores them once beside the shops. Their brand
// codes match branches in the subscriptions above, so a client can pair a template with a branch
// by courier and brand.
const char *const SeedTemplates = R"([
 {"cpCode":"YTO","standardTemplates":{"standardTemplateDoList":[
  {"standardTemplateId":101,"standardTemplateName":"圆通标准模板","standardTemplateUrl":"http://cloudprint.cainiao.com/template/standard/101/3","standardWaybillType":1,"brandCode":"default"},
  {"standardTemplateId":102,"standardTemplateName":"圆通一联单","standardTemplateUrl":"http://cloudprint.cainiao.com/template/standard/102/1","standardWaybillType":6,"brandCode":"default"}]}},
 {"cpCode":"ZTO","standardTemplates":{"standardTemplateDoList":[
  {"standardTemplateId":201,"standardTemplateName":"中通标准模板","standardTemplateUrl":"http://cloudprint.cainiao.com/template/standard/201/2","standardWaybillType":1,"brandCode":"default"}]}},
 {"cpCode":"SF","standardTemplates":{"standardTemplateDoList":[
  {"standardTemplateId":301,"standardTemplateName":"顺丰二联单","standardTemplateUrl":"http://cloudprint.cainiao.com/template/standard/301/5","standardWaybillType":2,"brandCode":"SF"}]}}])";

// Each courier counts for itself from the same start, and its prefix keeps the numbers apart.
// Couriers not listed here get a range when NextNumber first needs one.
TJson Ranges()
{
    TJson ranges = TJson::Object();
    const std::pair<const char *, const char *> prefixes[] = {{"YTO", "YT"}, {"ZTO", "7"}, {"SF", "SF"}};
    for (const auto &[code, prefix] : prefixes) {
        TJson range = TJson::Object();
        range.Add("prefix", prefix);
        range.Add("next", SimCainiao::RangeStart);
        ranges.Add(QString::fromLatin1(code), range);
    }
    return ranges;
}

// Fills in the shop's waybill record when it has none and otherwise leaves it alone, so issued
// numbers and changes made by a test survive. The methods go through here before they read, which
// is why they can count on these members; a new member needs its starting value here.
TJson &Cainiao(TJson &shop)
{
    if (!shop["cainiao"].IsObject()) {
        TJson cainiao = TJson::Object();
        cainiao.Add("subscriptions", CainiaoWaybillParse(SeedSubscriptions));
        cainiao.Add("ranges", Ranges());
        cainiao.Add("issued", TJson::Object());
        cainiao.Add("packages", TJson::Object());
        cainiao.Add("parents", TJson::Object());
        cainiao.Add("unreachable", TJson::Array());
        cainiao.Add("unreachableTrades", TJson::Array());
        shop.Set("cainiao", cainiao);
    }
    return *shop.Find("cainiao");
}

// Refusals of the courier service share code 15 and differ in the sub code, while bad arguments
// use code 41 through InvalidParameter.
TJson Refusal(const char *subCode, const QString &subMsg)
{
    return SimTopRefusal("15", "Remote service error", QString::fromLatin1(subCode), subMsg);
}

TJson InvalidParameter(const QString &subMsg)
{
    return SimTopRefusal("41", "Invalid arguments", "isv.invalid-parameter", subMsg);
}

// A JSON parameter arrives as an object, or as its text from a form.
TJson ObjectParam(const TSimRequest &request, const char *name)
{
    // Text that does not parse is not reported here. Callers test the result with IsObject,
    // IsArray or a required member and turn it into their own refusal.
    const TJson &value = request.params[name];
    if (value.IsString())
        return TJson::Parse(value.AsString());
    return value;
}

// The branch of a courier's subscription that serves a brand: its own brand, or the default one.
TJson *Branch(TJson &cainiao, const QString &cpCode, const QString &brandCode)
{
    // A brand that is given must match exactly and does not fall back to the default; the default
    // is taken when no brand is named. With the seeded data YTO without a brand finds branch
    // 571001, while SF has just the brand "SF" and must be asked for by it. The pointer leads into
    // the shop's state, so counts changed through it stay.
    TJson &couriers = cainiao.ForcePath("subscriptions");
    for (int i = 0; i < couriers.Count(); ++i) {
        TJson &courier = couriers.ItemAt(i);
        if (courier.ValueByName("cpCode") != cpCode)
            continue;
        TJson &branches = courier.ForcePath("branchAccountCols").ForcePath("waybillBranchAccountList");
        for (int k = 0; k < branches.Count(); ++k) {
            const QString brand = branches[k].ValueByName("brandCode");
            if (brand == brandCode || (brandCode.isEmpty() && brand == QLatin1String("default")))
                return &branches.ItemAt(k);
        }
    }
    return nullptr;
}

// Adds a signed step and sets no lower limit; Apply compares the remaining quantity with the
// number of entries before it subtracts.
void Count(TJson &branch, const char *name, int delta)
{
    branch.Set(QString::fromLatin1(name), branch.IntByName(QString::fromLatin1(name)) + delta);
}

// The parts are joined without separators and a missing one adds nothing, so a forbidden piece of
// address can span parts: "浙江省杭州市" matches although province and city are separate members.
QString AddressText(const TJson &address)
{
    QString text;
    for (const char *part : {"province", "city", "district", "town", "detail"})
        text += address.ValueByName(QString::fromLatin1(part));
    return text;
}

QString NextNumber(TJson &cainiao, const QString &cpCode)
{
    TJson &range = cainiao.ForcePath("ranges").ForcePath(cpCode);
    // A courier without a range gets one named after the first two letters of its code, so "STO"
    // numbers begin with "ST".
    if (!range.Contains("prefix")) {
        range.Set("prefix", cpCode.left(2));
        range.Set("next", SimCainiao::RangeStart);
    }
    // The follower is stored before the number is returned, so no two calls on a range give the
    // same one. Parent and package numbers draw from the same range, and cancelling does not put a
    // number back.
    const qint64 next = range.IntByName("next");
    range.Set("next", next + 1);
    return range.ValueByName("prefix") + QString::number(next);
}

// The cloud-print data of a number as the print client takes it: the waybill's data enciphered, signed.
QString PrintData(const QString &cpCode, const QString &waybillCode, const QString &parentCode,
                  const TJson &recipient, const TJson &sender, const QString &templateUrl)
{
    TJson data = TJson::Object();
    data.Add("cpCode", cpCode);
    data.Add("waybillCode", waybillCode);
    if (!parentCode.isEmpty())
        data.Add("parentWaybillCode", parentCode);
    data.Add("recipient", recipient);
    data.Add("sender", sender);
    // The sorting name printed on the label is simply the recipient's city.
    data.Add("routingInfo", CainiaoWaybillWrapped("sortation", CainiaoWaybillWrapped("name", TJson(recipient["address"].ValueByName("city")))));
    // Data and signature must come from the same bytes: the first is this JSON in Base64, the
    // second the MD5 of the JSON before Base64. Writing the object out anew for either could make
    // them disagree. The result is returned as text, the form in which the record keeps it.
    const QByteArray plain = data.ToUtf8();
    TJson print = TJson::Object();
    print.Add("encryptedData", QString::fromLatin1(plain.toBase64()));
    print.Add("signature", QString::fromLatin1(Md5(plain).toHex()));
    print.Add("templateURL", templateUrl);
    print.Add("ver", "waybill_print_secret_version_1");
    return print.ToString();
}

// Why an entry cannot have a number: a missing field, an address out of reach, an oaid gone stale.
TJson CheckEntry(TSimContext &context, TJson &cainiao, const TJson &entry)
{
    // Returns null when the entry may have a number, otherwise the first refusal that applies. It
    // reads the state and changes nothing, so Apply can run it over the whole request before any
    // number is given out.
    const QString objectId = entry.ValueByName("objectId");
    if (objectId.isEmpty())
        return InvalidParameter(QString::fromUtf8("objectId 不能为空"));
    if (entry.ValueByName("templateUrl").isEmpty())
        return InvalidParameter(QString::fromUtf8("订单[%1]的模板地址不能为空").arg(objectId));
    const TJson &tids = entry["orderInfo"]["tradeOrderList"];
    if (!tids.IsArray() || tids.Count() == 0)
        return InvalidParameter(QString::fromUtf8("订单[%1]的交易订单号不能为空").arg(objectId));
    const TJson &recipient = entry["recipient"];
    // Province and detail are the two parts that must be there; a recipient without city or
    // district still passes.
    if (recipient["address"].ValueByName("province").isEmpty() || recipient["address"].ValueByName("detail").isEmpty())
        return InvalidParameter(QString::fromUtf8("订单[%1]的收件地址不完整").arg(objectId));
    // The courier's refusal names the trade orders it cannot take, as Cainiao's does.
    QStringList trades;
    for (int i = 0; i < tids.Count(); ++i)
        trades << tids[i].AsString();
    const TJson &unreachable = cainiao["unreachable"];
    const QString address = AddressText(recipient["address"]);
    // Empty entries are skipped because every text contains the empty text, and one blank line in
    // the list would make all addresses unreachable.
    for (int i = 0; i < unreachable.Count(); ++i)
        if (!unreachable[i].AsString().isEmpty() && address.contains(unreachable[i].AsString()))
            return Refusal("PACKAGE_NOT_REACHABLE", QString::fromUtf8("订单[%1]（交易订单 %2）的收件地址超出快递公司的派送范围")
                                                        .arg(objectId, trades.join(u',')));
    // This list blocks single trade orders whatever their address. One blocked trade refuses the
    // whole entry, and the message names that trade so the seller can take it out of the parcel.
    const TJson &unreachableTrades = cainiao["unreachableTrades"];
    for (int i = 0; i < unreachableTrades.Count(); ++i)
        if (trades.contains(unreachableTrades[i].AsString()))
            return Refusal("PACKAGE_NOT_REACHABLE", QString::fromUtf8("订单[%1]中的交易订单 %2 超出快递公司的派送范围")
                                                        .arg(objectId, unreachableTrades[i].AsString()));
    // A recipient given by oaid or caid needs no name or phone. Without either, a name and at
    // least one of mobile and phone are required.
    const QString oaid = recipient.ValueByName("oaid");
    if (!oaid.isEmpty()) {
        // The oaid is compared with the first trade of the entry. If no such trade is found the
        // entry passes, so numbers can be asked for orders the simulator did not generate.
        const TJson trade = TSimTaobaoOrders::Trade(context.state, tids[0].AsString(), context.request.params["shopId"].AsInt64());
        if (trade.IsObject() && trade.ValueByName("oaid") != oaid)
            return Refusal("isv.oaid-invalid", QString::fromUtf8("订单[%1]的oaid已失效，请刷新订单后重试").arg(objectId));
    } else if (recipient.ValueByName("caid").isEmpty()
               && (recipient.ValueByName("name").isEmpty()
                   || (recipient.ValueByName("mobile").isEmpty() && recipient.ValueByName("phone").isEmpty()))) {
        return InvalidParameter(QString::fromUtf8("订单[%1]的收件人姓名或电话不能为空").arg(objectId));
    }
    return TJson();
}

// Works in two passes: everything that can be refused is checked first for all entries, then
// numbers are issued. Since the first pass gives out nothing, a refusal means that no entry
// received a number. A new check belongs before the second pass.
TJson Apply(TSimContext &context, TJson &shop)
{
    TJson &cainiao = Cainiao(shop);
    const TJson request = ObjectParam(context.request, "paramWaybillCloudPrintApplyNewRequest");
    const QString cpCode = request.ValueByName("cpCode");
    if (!request.IsObject() || cpCode.isEmpty())
        return InvalidParameter(QString::fromUtf8("物流公司编码不能为空"));
    TJson *branch = Branch(cainiao, cpCode, request.ValueByName("brandCode"));
    if (!branch)
        return Refusal("isv.SUBSCRIPTION_NOT_EXIST", QString::fromUtf8("商家未订购该物流公司的电子面单服务"));
    const TJson &sender = request["sender"];
    if (sender.ValueByName("name").isEmpty() || sender["address"].ValueByName("province").isEmpty())
        return InvalidParameter(QString::fromUtf8("发件人信息不完整"));
    const TJson &entries = request["tradeOrderInfoDtos"];
    // From 1 to 10 entries are taken; an eleventh refuses the whole request.
    if (!entries.IsArray() || entries.Count() == 0 || entries.Count() > 10)
        return InvalidParameter(QString::fromUtf8("每次请求的订单数须在 1 到 10 之间"));
    // A 3PL-timing order is applied for alone, with the warehouse it leaves from.
    if (request.BoolByName("threePlTiming")
        && (entries.Count() != 1 || request.ValueByName("storeCode").isEmpty()))
        return InvalidParameter(QString::fromUtf8("3PL时效订单须单独申请，并指定发货仓库编码"));
    for (int i = 0; i < entries.Count(); ++i) {
        const TJson refusal = CheckEntry(context, cainiao, entries[i]);
        if (!refusal.IsNull())
            return refusal;
    }
    // The balance is compared with all entries, including those that will just get their earlier
    // number again. Two entries against a balance of 1 are refused even if one of them needs no
    // new number.
    if (branch->IntByName("quantity") < entries.Count())
        return Refusal("isv.WAYBILL_QUANTITY_NOT_ENOUGH", QString::fromUtf8("电子面单余额不足"));

    TJson modules = TJson::Array();
    TJson &issued = cainiao.ForcePath("issued");
    for (int i = 0; i < entries.Count(); ++i) {
        const TJson &entry = entries[i];
        const QString objectId = entry.ValueByName("objectId");
        // An order without a package id is one package: asking again gives its number again.
        const QString packageId = entry["packageInfo"].ValueByName("id");
        const int total = int(entry["packageInfo"].IntByName("totalPackagesCount", 1));
        const QString tid = entry["orderInfo"]["tradeOrderList"][0].AsString();
        // The key ties a number to courier, order and package. Order A without a package id gives
        // "YTO|A|", so asking again finds the first number, while package ids 1 and 2 give
        // separate keys and separate numbers.
        const QString packageKey = cpCode + u'|' + objectId + u'|' + packageId;
        QString code = cainiao["packages"].ValueByName(packageKey);
        QString parent;
        // A cancelled number is not given out again: the lookup finds it, the status check fails,
        // and a new number takes its place under the same key.
        if (!code.isEmpty() && issued[code].ValueByName("status") == QLatin1String("issued")) {
            // A repeated request takes the stored parent and, below, the stored print data. A
            // changed recipient in it has no effect; that is what Update is for.
            parent = issued[code].ValueByName("parentCode");
        } else {
            if (total > 1) {
                // The package id is left out of this key so that all packages of an order find the
                // same parent. Three packages of one order asked for together take four numbers: n
                // for the parent, n + 1 to n + 3 for the packages.
                const QString parentKey = cpCode + u'|' + objectId;
                parent = cainiao["parents"].ValueByName(parentKey);
                // A parent that was cancelled meanwhile is replaced in the same way as a package
                // number, and later packages of the order join the new one.
                if (parent.isEmpty() || issued[parent].ValueByName("status") != QLatin1String("issued")) {
                    parent = NextNumber(cainiao, cpCode);
                    TJson record = TJson::Object();
                    record.Add("cpCode", cpCode);
                    record.Add("objectId", objectId);
                    record.Add("tid", tid);
                    // The flag sets the parent's record apart from packages: the query by trade
                    // code leaves it out, and cancelling it changes no quantity.
                    record.Add("parent", true);
                    record.Add("status", "issued");
                    record.Add("printData", PrintData(cpCode, parent, QString(), entry["recipient"], sender, entry.ValueByName("templateUrl")));
                    record.Add("recipient", entry["recipient"]);
                    record.Add("updates", 0);
                    issued.Set(parent, record);
                    cainiao.ForcePath("parents").Set(parentKey, parent);
                }
            }
            code = NextNumber(cainiao, cpCode);
            TJson record = TJson::Object();
            record.Add("cpCode", cpCode);
            record.Add("objectId", objectId);
            record.Add("packageId", packageId);
            record.Add("tid", tid);
            record.Add("parent", false);
            // Empty for an order of one package. Update and the queries read the parent from here,
            // because their requests do not name it.
            record.Add("parentCode", parent);
            record.Add("status", "issued");
            record.Add("printData", PrintData(cpCode, code, parent, entry["recipient"], sender, entry.ValueByName("templateUrl")));
            record.Add("recipient", entry["recipient"]);
            record.Add("updates", 0);
            // The record has to be stored before the reply is put together, since the print data
            // below is read from "issued" for new and repeated numbers alike.
            issued.Set(code, record);
            cainiao.ForcePath("packages").Set(packageKey, code);
            // Just a new package number uses the balance. The repeated ones skip this branch and a
            // parent number is free, so an order of three packages lowers "quantity" by 3 although
            // four numbers were drawn.
            Count(*branch, "quantity", -1);
            Count(*branch, "allocatedQuantity", 1);
        }
        TJson module = TJson::Object();
        module.Add("objectId", objectId);
        module.Add("waybillCode", code);
        if (!parent.isEmpty())
            module.Add("parentWaybillCode", parent);
        module.Add("printData", issued[code]["printData"]);
        modules.Add(module);
    }
    return CainiaoWaybillWrapped("modules", CainiaoWaybillWrapped("moduleList", modules));
}

// The issued record of a number the courier may act on, or the refusal.
TJson *Usable(TJson &cainiao, const QString &cpCode, const QString &waybillCode, TJson &refusal)
{
    // The tests go from unknown number to wrong courier to cancelled, so a cancelled number asked
    // for under another courier is reported as a mismatch. The refusal is set just when null is
    // returned; callers must look at the pointer first.
    TJson *record = cainiao.ForcePath("issued").Find(waybillCode);
    if (waybillCode.isEmpty() || !record)
        refusal = Refusal("isv.WAYBILL_NOT_EXIST", QString::fromUtf8("面单号 %1 不存在").arg(waybillCode));
    else if (record->ValueByName("cpCode") != cpCode)
        refusal = Refusal("isv.CP_CODE_NOT_MATCH", QString::fromUtf8("面单号 %1 不属于物流公司 %2").arg(waybillCode, cpCode));
    else if (record->ValueByName("status") != QLatin1String("issued"))
        refusal = Refusal("isv.WAYBILL_CANCELED", QString::fromUtf8("面单号 %1 已取消").arg(waybillCode));
    else
        return record;
    return nullptr;
}

TJson Update(TSimContext &context, TJson &shop)
{
    TJson &cainiao = Cainiao(shop);
    const TJson request = ObjectParam(context.request, "paramWaybillCloudPrintUpdateRequest");
    // The request names the courier "cpCode"; the older form of it "wpCode".
    const QString cpCode = request.ValueByName("cpCode", request.ValueByName("wpCode"));
    const QString waybillCode = request.ValueByName("waybillCode");
    TJson refusal;
    TJson *record = Usable(cainiao, cpCode, waybillCode, refusal);
    if (!record)
        return refusal;
    // Works on a copy and merges member by member, so an update that sends just a mobile keeps the
    // stored name and address. The merge is one level deep: a sent "address" replaces the stored
    // address as a whole, and its parts must all be given.
    TJson recipient = (*record)["recipient"];
    if (request["recipient"].IsObject())
        for (int i = 0; i < request["recipient"].Count(); ++i)
            recipient.Set(request["recipient"].NameAt(i), request["recipient"][i]);
    const QString templateUrl = request.ValueByName("templateUrl", QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
    // The sender comes from the request alone because the record does not keep one, whereas the
    // parent number is taken from the record so that an update cannot lose it.
    const QString printData = PrintData(cpCode, waybillCode, record->ValueByName("parentCode"), recipient,
                                        request["sender"], templateUrl);
    record->Set("recipient", recipient);
    record->Set("printData", printData);
    // A refused update has returned above, so the counter and "lastUpdate" tell of successful
    // updates only. The request is kept in its parsed form, also when it arrived as text.
    record->Set("updates", record->IntByName("updates") + 1);
    record->Set("lastUpdate", request);
    TJson reply = TJson::Object();
    reply.Add("waybillCode", waybillCode);
    reply.Add("printData", printData);
    return reply;
}

TJson Cancel(TSimContext &context, TJson &shop)
{
    TJson &cainiao = Cainiao(shop);
    const QString cpCode = context.request.Param("cpCode");
    TJson refusal;
    TJson *record = Usable(cainiao, cpCode, context.request.Param("waybillCode"), refusal);
    if (!record)
        return refusal;
    // The record is kept with its new status. Later calls can then answer that the number is
    // cancelled and not that it does not exist, and Apply sees that it must issue another.
    // Packages under a cancelled parent keep their own status.
    record->Set("status", "cancelled");
    // A parent took nothing from the balance when it was issued, so it gives nothing back.
    if (!record->BoolByName("parent"))
        if (TJson *branch = Branch(cainiao, cpCode, QString())) {
            Count(*branch, "cancelQuantity", 1);
            Count(*branch, "quantity", 1);
        }
    return CainiaoWaybillWrapped("cancelResult", TJson(true));
}

// Turns the outcome for one number into an entry of a result list. A refusal becomes "errorCode"
// and "errorMessage" of that entry, so one bad number does not fail the whole query. It reads them
// from the "error_response" that Refusal builds and depends on that layout.
TJson QueryResult(TJson &cainiao, const QString &cpCode, const QString &objectId, const QString &waybillCode)
{
    TJson result = TJson::Object();
    TJson response = TJson::Object();
    // Object id and number are returned for failures too, so the client can tell which of its
    // entries went wrong.
    response.Add("objectId", objectId);
    response.Add("waybillCode", waybillCode);
    TJson refusal;
    if (TJson *record = Usable(cainiao, cpCode, waybillCode, refusal)) {
        result.Add("success", true);
        if (!record->ValueByName("parentCode").isEmpty())
            response.Add("parentWaybillCode", record->ValueByName("parentCode"));
        response.Add("printData", (*record)["printData"]);
    } else {
        result.Add("success", false);
        result.Add("errorCode", refusal["error_response"].ValueByName("sub_code"));
        result.Add("errorMessage", refusal["error_response"].ValueByName("sub_msg"));
    }
    result.Add("waybillCloudPrintResponse", response);
    return result;
}

// The list parameter of the queries, by the names either form of the request uses.
QString Member(const TJson &entry, const char *camel, const char *snake)
{
    // The camel-case name wins when both are present; with neither, the text is empty and the
    // lookup that follows decides what that means.
    return entry.ValueByName(QString::fromLatin1(camel), entry.ValueByName(QString::fromLatin1(snake)));
}

// A query: each entry of "paramList" gives its results; the reply lists them all.
using TQueryEntry = std::function<void(TJson &cainiao, const TJson &entry, TJson &results)>;

// Holds what both queries share: the list check, the loop and the reply's layers. The callback may
// add none, one or several results per entry, so positions in the reply need not match the
// request. An empty request list is refused, but a search that finds nothing is a success with an
// empty list.
TJson Query(TSimContext &context, TJson &shop, const TQueryEntry &each)
{
    TJson &cainiao = Cainiao(shop);
    const TJson list = ObjectParam(context.request, "paramList");
    if (!list.IsArray() || list.Count() == 0)
        return InvalidParameter(QString::fromUtf8("查询列表不能为空"));
    TJson results = TJson::Array();
    for (int i = 0; i < list.Count(); ++i)
        each(cainiao, list[i], results);
    return CainiaoWaybillWrapped("modules", CainiaoWaybillWrapped("waybillCloudPrintWithResultDescResponseList", results));
}

// Gives exactly one result per entry, found or not, since QueryResult reports a failure as a
// result of its own.
TJson QueryByWaybillCode(TSimContext &context, TJson &shop)
{
    return Query(context, shop, [](TJson &cainiao, const TJson &entry, TJson &results) {
        results.Add(QueryResult(cainiao, Member(entry, "cpCode", "cp_code"), Member(entry, "objectId", "object_id"),
                                Member(entry, "waybillCode", "waybill_code")));
    });
}

TJson QueryByTradeCode(TSimContext &context, TJson &shop)
{
    return Query(context, shop, [](TJson &cainiao, const TJson &entry, TJson &results) {
        const TJson &issued = cainiao["issued"];
        // The trade code names one order, or the orders of a parcel separated by ",".
        const QStringList tids = Member(entry, "bizSubCode", "biz_sub_code").split(u',', Qt::SkipEmptyParts);
        // Walks the whole issued record because it is keyed by number and not by trade. Apply
        // stores the first trade of a parcel as "tid", so a parcel of trades A and B is found
        // through A, and the comma list lets the client name both. Parents and cancelled numbers
        // are left out here, and the courier is taken from the record, so what is added is a
        // success.
        for (int k = 0; k < issued.Count(); ++k)
            if (tids.contains(issued[k].ValueByName("tid")) && !issued[k].BoolByName("parent")
                && issued[k].ValueByName("status") == QLatin1String("issued"))
                results.Add(QueryResult(cainiao, issued[k].ValueByName("cpCode"), entry.ValueByName("objectId"), issued.NameAt(k)));
    });
}

// No courier means all subscriptions. An unknown courier gives an empty array and not a refusal;
// the product method tests for that and refuses by itself.
TJson Subscriptions(TJson &shop, const QString &cpCode)
{
    const TJson &all = Cainiao(shop)["subscriptions"];
    TJson list = TJson::Array();
    for (int i = 0; i < all.Count(); ++i)
        if (cpCode.isEmpty() || all[i].ValueByName("cpCode") == cpCode)
            list.Add(all[i]);
    return list;
}

// The older router's search (taobao.wlb.waybill.i.search) answers under its response member with Taobao's
// snake-case names: per courier its branch accounts (with the seller's id) and their shipping addresses.
TJson WlbSearchReply(TJson &shop, const QString &cpCode)
{
    const TJson list = Subscriptions(shop, cpCode);
    TJson infos = TJson::Array();
    for (int i = 0; i < list.Count(); ++i) {
        TJson accounts = TJson::Array();
        const TJson &branches = list[i]["branchAccountCols"]["waybillBranchAccountList"];
        for (int b = 0; b < branches.Count(); ++b) {
            const TJson &branch = branches[b];
            TJson addresses = TJson::Array();
            const TJson &dtos = branch["shippAddressCols"]["addressDtoList"];
            for (int a = 0; a < dtos.Count(); ++a) {
                TJson address = TJson::Object();
                // The id is made from the positions, as the seeds have none: the first address of
                // the first branch is 1, its second is 2, and the first address of the second
                // branch is 101. Counting starts anew for each courier, so an id is meaningful
                // only together with the courier.
                address.Add("waybill_address_id", TJson(qint64(b * 100 + a + 1)));
                address.Add("province", dtos[a]["province"]);
                address.Add("city", dtos[a]["city"]);
                address.Add("area", dtos[a]["district"]);
                // Read as text because the seeded addresses have no town; the reply then holds an
                // empty string there. The neighbouring members are copied as they are.
                address.Add("town", dtos[a].ValueByName("town"));
                address.Add("address_detail", dtos[a]["detail"]);
                addresses.Add(address);
            }
            TJson account = TJson::Object();
            account.Add("seller_id", shop["userId"]);
            account.Add("branch_code", branch["branchCode"]);
            account.Add("branch_name", branch["branchName"]);
            account.Add("quantity", branch["quantity"]);
            account.Add("allocated_quantity", branch["allocatedQuantity"]);
            account.Add("print_quantity", branch["printQuantity"]);
            account.Add("cancel_quantity", branch["cancelQuantity"]);
            account.Add("shipp_address_cols", CainiaoWaybillWrapped("waybill_address", addresses));
            accounts.Add(account);
        }
        TJson info = TJson::Object();
        info.Add("cp_code", list[i]["cpCode"]);
        info.Add("cp_type", list[i]["cpType"]);
        info.Add("branch_account_cols", CainiaoWaybillWrapped("waybill_branch_account", accounts));
        infos.Add(info);
    }
    // The spelling "subscribtions" is part of the reply's form, and a client looks the list up by
    // it.
    return CainiaoWaybillWrapped("wlb_waybill_i_search_response",
                                 CainiaoWaybillWrapped("subscribtions", CainiaoWaybillWrapped("waybill_apply_subscription_info", infos)));
}

TJson DistributeInfo(TSimContext &context, TJson &shop)
{
    // The request uses snake-case names with "area" and "address_detail" where the apply request
    // has "district" and "detail", so the address is joined here and not by AddressText. The
    // results go out in camel case.
    const TJson request = ObjectParam(context.request, "waybillDistributeInfoRequest");
    const TJson &pairs = request["address_pairs"];
    if (request.ValueByName("cp_code").isEmpty() || !pairs.IsArray())
        return InvalidParameter(QString::fromUtf8("物流公司编码或地址对不能为空"));
    const TJson &unreachable = Cainiao(shop)["unreachable"];
    TJson results = TJson::Array();
    for (int i = 0; i < pairs.Count(); ++i) {
        const TJson &consignee = pairs[i]["consignee_address"];
        QString address;
        for (const char *part : {"province", "city", "area", "town", "address_detail"})
            address += consignee.ValueByName(QString::fromLatin1(part));
        // Uses the same list of forbidden pieces as CheckEntry and skips empty ones for the same
        // reason, so an address found unreachable here is refused on applying too. An unreachable
        // pair still gets its result; the request as a whole succeeds.
        bool reachable = true;
        for (int k = 0; k < unreachable.Count(); ++k)
            reachable = reachable && !(!unreachable[k].AsString().isEmpty() && address.contains(unreachable[k].AsString()));
        TJson result = TJson::Object();
        result.Add("tradeOrderCode", pairs[i].ValueByName("trade_order_code"));
        result.Add("reachable", reachable);
        result.Add("shortAddress", consignee.ValueByName("city"));
        results.Add(result);
    }
    return CainiaoWaybillWrapped("results", CainiaoWaybillWrapped("waybillDistributeInfo", results));
}

// Sets the templates anew but fills a shop's record just where it is missing. It covers the shops
// present when it runs; one that is added later gets its record on first use through Cainiao.
void Seed(TSimState &state)
{
    TJson &taobao = state.data.ForcePath("taobao");
    taobao.Set("cainiaoTemplates", CainiaoWaybillParse(SeedTemplates));
    TJson &shops = taobao.ForcePath("shops");
    for (int i = 0; i < shops.Count(); ++i)
        Cainiao(shops.ItemAt(i));
}

} // namespace

// Shop id 0 stands for the simulator's default shop. The path is created when absent, so the
// reference is valid for a shop not seen before, and changes made through it reach the methods
// above.
TJson &SimCainiao::ShopState(TSimState &state, qint64 shopId)
{
    TJson &shops = state.data.ForcePath("taobao").ForcePath("shops");
    return Cainiao(shops.ForcePath(QString::number(shopId ? shopId : SimTaobao::ShopId)));
}

// Returns a copy, so changing it does not touch the state, and null for a number not issued to
// this shop. Cancelled numbers are still found; the caller has to look at "status".
TJson SimCainiao::Issued(TSimState &state, const QString &waybillCode, qint64 shopId)
{
    const TJson *record = ShopState(state, shopId)["issued"].Find(waybillCode);
    return record ? *record : TJson();
}

void RegisterCainiaoWaybillMethods(TVendorSim &sim)
{
    sim.AddSeeder(Seed);
    AddSimTopMethod(sim, "CainiaoWaybillIiGet", {"paramWaybillCloudPrintApplyNewRequest"}, Apply);
    AddSimTopMethod(sim, "CainiaoWaybillIiUpdate", {"paramWaybillCloudPrintUpdateRequest"}, Update);
    AddSimTopMethod(sim, "CainiaoWaybillIiCancel", {"cpCode", "waybillCode"}, Cancel);
    AddSimTopMethod(sim, "CainiaoWaybillIiQueryByWaybillcode", {"paramList"}, QueryByWaybillCode);
    AddSimTopMethod(sim, "CainiaoWaybillIiQueryByTradecode", {"paramList"}, QueryByTradeCode);
    // The courier is optional here and so is not listed as required: without it the reply holds
    // the whole subscription list.
    AddSimTopMethod(sim, "CainiaoWaybillIiSearch", {}, [](TSimContext &context, TJson &shop) {
        return CainiaoWaybillWrapped("waybillApplySubscriptionCols",
                       CainiaoWaybillWrapped("waybillApplySubscriptionInfoList", Subscriptions(shop, context.request.Param("cpCode"))));
    });
    // Every subscribed courier offers the same single product; the subscription decides just
    // whether it is shown or refused.
    AddSimTopMethod(sim, "CainiaoWaybillIiProduct", {"cpCode"}, [](TSimContext &context, TJson &shop) {
        if (Subscriptions(shop, context.request.Param("cpCode")).IsEmpty())
            return Refusal("isv.SUBSCRIPTION_NOT_EXIST", QString::fromUtf8("商家未订购该物流公司的电子面单服务"));
        return CainiaoWaybillWrapped("productTypes", CainiaoWaybillWrapped("productTypeDto",
                                               CainiaoWaybillParse(R"([{"code":"STANDARD_EXPRESS","name":"标准快递"}])")));
    });
    // The one method here that does not use the shop: templates are read from the shared place
    // where Seed put them.
    AddSimTopMethod(sim, "CainiaoCloudprintStdtemplatesGet", {}, [](TSimContext &context, TJson &) {
        TJson result = TJson::Object();
        result.Add("datas", CainiaoWaybillWrapped("standardTemplateResultList", context.state.data["taobao"]["cainiaoTemplates"]));
        result.Add("success", true);
        return CainiaoWaybillWrapped("result", result);
    });
    AddSimTopMethod(sim, "TaobaoWlbWaybillIDistributeinfo", {"waybillDistributeInfoRequest"}, DistributeInfo);
    // Takes the courier under either name, "cpCode" before "cp_code". With neither, the filter is
    // empty and all couriers are listed.
    AddSimTopMethod(sim, "TaobaoWlbWaybillISearch", {"waybillApplyRequest"}, [](TSimContext &context, TJson &shop) {
        const TJson request = ObjectParam(context.request, "waybillApplyRequest");
        return WlbSearchReply(shop, request.ValueByName("cpCode", request.ValueByName("cp_code")));
    });
}
