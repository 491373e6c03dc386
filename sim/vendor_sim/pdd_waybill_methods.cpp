// pdd_waybill_methods.cpp — the simulated Pinduoduo cloud waybills: subscriptions, number ranges, the
// apply, update, cancel and query of numbers, and the standard templates.
#include "vendor_sim/pdd_waybill_methods.h"

#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/vendor_sim.h"

namespace {

// Plays the waybill side of Pinduoduo for one simulated shop, keeping its whole state as a JSON
// tree under this member of the shop. The tree is seeded from the courier table on first use, and
// the request handlers then read and change it in place. An apply takes a number from the
// courier's range, records it as issued and remembers which parcel it belongs to. Updates, cancels
// and queries find that record by its number. Cancelled numbers keep their record, which is how a
// later apply for the same parcel knows to take a fresh number.
const QString WaybillMember = QStringLiteral("waybill");

// One row of the courier table. The code is the key shared by the subscriptions, templates and
// ranges, and the prefix starts each number issued for that courier. The name holds UTF-8 text, so
// it must be read with fromUtf8, while the code and prefix are read as Latin-1.
struct TSimPddCourier {
    const char *code;
    const char *name;
    const char *prefix;
};

// A row added here is enough to give a courier its subscription, templates and number range, since
// the seed loops over this table. A shop that already holds waybill state keeps what it was seeded
// with.
const TSimPddCourier SimPddCouriers[] = {
    {"YTO", "圆通速递", "YT"}, {"ZTO", "中通快递", "ZT"}, {"STO", "申通快递", "ST"}, {"YUNDA", "韵达快递", "YD"},
    {"SF", "顺丰速运", "SF"},  {"JTSD", "极兔速递", "JT"}, {"HT", "百世快递", "HT"}, {"YZXB", "邮政快递包裹", "YZ"},
};

// Builds the starting state: three objects keyed by courier code, then the empty books that the
// applies fill.
TJson SimPddWaybillSeed()
{
    TJson state = TJson::Object();
    TJson subscriptions = TJson::Object();
    TJson templates = TJson::Object();
    TJson ranges = TJson::Object();
    for (const TSimPddCourier &courier : SimPddCouriers) {
        const QString code = QString::fromLatin1(courier.code);
        TJson address = TJson::Object();
        address.Add("province", QString::fromUtf8("浙江省"));
        address.Add("city", QString::fromUtf8("杭州市"));
        address.Add("district", QString::fromUtf8("余杭区"));
        address.Add("detail", QString::fromUtf8("仓前街道文一西路 998 号"));
        TJson addresses = TJson::Array();
        addresses.Add(address);
        TJson attribute = TJson::Object();
        attribute.Add("attributeCode", "value");
        attribute.Add("attributeName", QString::fromUtf8("保价金额"));
        attribute.Add("attributeType", "number");
        // The limits are JSON text inside a string member, not a nested object, so a reader has to
        // parse them a second time.
        attribute.Add("typeDesc", R"({"min":1,"max":30000,"required":true})");
        TJson attributes = TJson::Array();
        attributes.Add(attribute);
        TJson service = TJson::Object();
        service.Add("serviceCode", "INSURE");
        service.Add("serviceName", QString::fromUtf8("保价"));
        service.Add("serviceDesc", QString::fromUtf8("按声明价值保价"));
        service.Add("required", false);
        service.Add("serviceAttributes", attributes);
        TJson services = TJson::Array();
        services.Add(service);
        TJson account = TJson::Object();
        account.Add("branchCode", code + "-HZ01");
        account.Add("branchName", QString::fromUtf8(courier.name) + QString::fromUtf8("杭州余杭网点"));
        account.Add("allocatedQuantity", 0);
        account.Add("cancelQuantity", 0);
        account.Add("quantity", 100000);
        account.Add("shippAddressCols", addresses);
        account.Add("serviceInfoCols", services);
        TJson accounts = TJson::Array();
        accounts.Add(account);
        TJson subscription = TJson::Object();
        subscription.Add("wpCode", code);
        subscription.Add("wpType", 1);
        subscription.Add("branchAccountCols", accounts);
        subscriptions.Add(code, subscription);

        TJson list = TJson::Array();
        // The kind serves as both template id and waybill type, so ids 1 and 2 repeat for each
        // courier and identify a template only together with its wpCode. For YTO the two addresses
        // end in yto_one and yto_custom.
        for (int kind = 1; kind <= 2; ++kind) {
            TJson standard = TJson::Object();
            standard.Add("standardTemplateId", kind);
            standard.Add("standardTemplateName", QString::fromUtf8(courier.name) + (kind == 1 ? QString::fromUtf8("一联单") : QString::fromUtf8("自定义模板")));
            standard.Add("standardTemplateUrl", QStringLiteral("https://file-link.pinduoduo.com/%1_%2").arg(code.toLower()).arg(kind == 1 ? "one" : "custom"));
            standard.Add("standardWaybillType", kind);
            list.Add(standard);
        }
        templates.Add(code, list);

        TJson range = TJson::Object();
        range.Add("prefix", QString::fromLatin1(courier.prefix));
        // The next number to hand out, without its prefix; issuing moves it on by one.
        range.Add("next", SimPddWaybill::RangeStart);
        ranges.Add(code, range);
    }
    state.Add("subscriptions", subscriptions);
    state.Add("templates", templates);
    state.Add("ranges", ranges);
    // Records by waybill number: courier, object, parcel, parent, status, template, receiver and
    // update count.
    state.Add("issued", TJson::Object());
    // Maps "wpCode|objectId|packageId" to the number last issued for that parcel.
    state.Add("packages", TJson::Object());
    // Maps "wpCode|objectId" to the parent number that the parcels of one object share.
    state.Add("parents", TJson::Object());
    // A log with one entry for each apply that was answered, including those that got an existing
    // number back.
    state.Add("applies", TJson::Array());
    return state;
}

// Returns a reference into the shop itself, so what a caller changes through it stays in the
// shop's state.
TJson &SimPddWaybillOf(TJson &shop)
{
    // Seeding only when the member is absent keeps issued numbers and range positions from one
    // request to the next.
    if (!shop.Contains(WaybillMember))
        shop.Add(WaybillMember, SimPddWaybillSeed());
    return *shop.Find(WaybillMember);
}

// Takes the next number of a courier's range and moves the range on, so no number is handed out
// twice. With prefix YT and next at N, it returns "YT" followed by N and stores N + 1. The courier
// must have a range, because the result of Find is used unchecked; SimPddApply makes sure of that
// by checking the subscription first, and the seed creates both together.
QString SimPddIssue(TJson &waybill, const QString &wpCode)
{
    TJson &range = *waybill.ForcePath("ranges").Find(wpCode);
    const qint64 next = range.IntByName("next", SimPddWaybill::RangeStart);
    range.Set("next", next + 1);
    return range.ValueByName("prefix") + QString::number(next);
}

// The print data of a number as the marketplace gives it: encrypted for the print program alone.
QString SimPddPrintData(const QString &waybillCode, const QString &templateUrl, const TJson &recipient)
{
    TJson data = TJson::Object();
    // Only the number and the receiver's name go into the data, so a change of address alone
    // leaves encryptedData and signature as they were.
    const QByteArray plain = (waybillCode + u'|' + recipient.ValueByName("name")).toUtf8();
    data.Add("encryptedData", QString::fromLatin1(plain.toBase64()));
    data.Add("signature", QString::fromLatin1(QByteArray::number(qHash(plain), 16)));
    data.Add("templateUrl", templateUrl);
    data.Add("ver", "3");
    return QString::fromUtf8(data.ToUtf8());
}

// A parameter that may come as an object or as its JSON text.
TJson SimPddObjectParam(const TSimContext &context, const QString &name)
{
    // Gives an empty TJson when the parameter is missing or its text does not parse. Text that
    // parses to something other than an object or array is still returned, so callers check the
    // kind they need.
    const TJson *value = context.request.params.Find(name);
    if (!value)
        return TJson();
    if (value->IsObject() || value->IsArray())
        return *value;
    TJson parsed;
    if (parsed.TryParse(value->AsString().toUtf8()))
        return parsed;
    return TJson();
}

// Builds the answer entry for one number from its stored record, which must exist: SimPddApply has
// just found or written it, and the query checks it first.
TJson SimPddModule(TJson &waybill, const QString &code)
{
    const TJson &issued = std::as_const(waybill.ForcePath("issued"))[code];
    TJson module = TJson::Object();
    module.Add("objectId", issued.ValueByName("objectId"));
    module.Add("waybillCode", code);
    // The parent is left out altogether, not sent empty, for a number that was issued without one.
    if (!issued.ValueByName("parent").isEmpty())
        module.Add("parentWaybillCode", issued.ValueByName("parent"));
    module.Add("printData", SimPddPrintData(code, issued.ValueByName("templateUrl"), issued["recipient"]));
    return module;
}

// Every refusal comes before the first number is taken, so a refused apply uses up nothing in the
// range and leaves no entry in the log.
TJson SimPddApply(TSimContext &context, TJson &shop)
{
    TJson &waybill = SimPddWaybillOf(shop);
    const TJson request = SimPddObjectParam(context, "paramWaybillCloudPrintApplyNewRequest");
    if (!request.IsObject())
        return SimPddRefusal(50001, "参数错误", QString::fromUtf8("paramWaybillCloudPrintApplyNewRequest 不是有效的JSON"));
    const QString wpCode = request.ValueByName("wpCode");
    // This check also guards SimPddIssue, which needs a range for the courier.
    if (!waybill.ForcePath("subscriptions").Contains(wpCode))
        return SimPddRefusal(50002, "业务错误", QString::fromUtf8("未订购该快递公司的电子面单服务：") + wpCode);
    const TJson &dtos = request["tradeOrderInfoDtos"];
    if (!dtos.IsArray() || dtos.Count() != 1)
        return SimPddRefusal(50001, "参数错误", QString::fromUtf8("tradeOrderInfoDtos 须有一项"));
    const TJson &dto = dtos[0];
    const QString objectId = dto.ValueByName("objectId");
    const QString packageId = dto.ValueByPath("packageInfo.id");
    // An objectId of 32 characters passes and one of 33 is refused.
    if (objectId.isEmpty() || objectId.size() > 32 || packageId.isEmpty())
        return SimPddRefusal(50001, "参数错误", QString::fromUtf8("objectId 或 packageInfo.id 无效"));
    if (dto.ValueByPath("recipient.name").isEmpty() || dto.ValueByPath("recipient.address.detail").isEmpty())
        return SimPddRefusal(50001, "参数错误", QString::fromUtf8("收件人信息不完整"));
    // Parcel 1 of object A with YTO gives "YTO|A|1". The same parcel applied for with another
    // courier has another key and so gets its own number.
    const QString key = wpCode + u'|' + objectId + u'|' + packageId;
    const TJson &recipient = dto["recipient"];
    QString code = waybill.ForcePath("packages").ValueByName(key);
    if (!code.isEmpty()) {
        // The same object and parcel: the number issued before, unless the receiver has changed since.
        const TJson &issued = std::as_const(waybill.ForcePath("issued"))[code];
        // The receivers are compared as serialized text against the stored one, which SimPddUpdate
        // may have replaced. After such an update, an apply with the new receiver gets its number
        // back, while one with the old receiver is refused.
        if (issued.ValueByName("status") == QLatin1String("issued") && issued["recipient"].ToUtf8() != recipient.ToUtf8())
            return SimPddRefusal(50003, QString::fromUtf8("取号操作不支持更新"), QString::fromUtf8("取号操作不支持更新，请使用更新接口"));
        // Clearing the code sends a cancelled parcel down the path of a new one; the packages
        // entry is then overwritten with the new number, and the old record stays as cancelled.
        if (issued.ValueByName("status") == QLatin1String("cancelled"))
            code.clear();
    }
    // A request that gives no parcel count is treated as a single parcel, which has no parent.
    const int parcels = int(dto.IntByPath("packageInfo.totalPackagesCount", 1));
    const QString parentKey = wpCode + u'|' + objectId;
    QString parent = waybill.ForcePath("parents").ValueByName(parentKey);
    // The parent comes from the same range as the parcels and is taken once per object. If a range
    // stands at N and object A has two parcels, the first apply takes N as parent and N + 1 for
    // the parcel; the second takes N + 2 and reuses N.
    if (parcels > 1 && parent.isEmpty()) {
        parent = SimPddIssue(waybill, wpCode);
        waybill.ForcePath("parents").Set(parentKey, parent);
    }
    if (code.isEmpty()) {
        code = SimPddIssue(waybill, wpCode);
        TJson issued = TJson::Object();
        issued.Add("wpCode", wpCode);
        issued.Add("objectId", objectId);
        issued.Add("packageId", packageId);
        issued.Add("parent", parcels > 1 ? parent : QString());
        issued.Add("status", "issued");
        issued.Add("templateUrl", dto.ValueByName("templateUrl"));
        issued.Add("recipient", recipient);
        issued.Add("updates", 0);
        waybill.ForcePath("issued").Set(code, issued);
        waybill.ForcePath("packages").Set(key, code);
    }
    // Logged for repeated applies too, so the log can hold several entries with the same
    // waybillCode.
    TJson record = TJson::Object();
    record.Add("wpCode", wpCode);
    record.Add("objectId", objectId);
    record.Add("packageId", packageId);
    record.Add("pddTid", context.request.params.ValueByName("PddTid"));
    record.Add("fromShopId", context.request.params.ValueByName("fromShopId"));
    record.Add("userId", dto.ValueByName("userId"));
    record.Add("orderChannelsType", dto.ValueByPath("orderInfo.orderChannelsType"));
    // Null when the request has no item list, which is logged as 0 items.
    const TJson *items = dto.ItemByPath("packageInfo.items");
    record.Add("items", items ? items->Count() : 0);
    record.Add("waybillCode", code);
    record.Add("parent", parcels > 1 ? parent : QString());
    waybill.ForcePath("applies").Add(record);
    TJson modules = TJson::Array();
    modules.Add(SimPddModule(waybill, code));
    TJson answer = TJson::Object();
    answer.Add("modules", modules);
    return answer;
}

// Changes the receiver or template of a live number without taking a new one; unknown and
// cancelled numbers are refused. The pointer leads into the shop's state, so each Set is kept.
TJson SimPddUpdate(TSimContext &context, TJson &shop)
{
    TJson &waybill = SimPddWaybillOf(shop);
    const TJson request = SimPddObjectParam(context, "paramWaybillCloudPrintUpdateRequest");
    const QString code = request.ValueByName("waybillCode");
    TJson *issued = waybill.ForcePath("issued").Find(code);
    if (!issued || issued->ValueByName("status") != QLatin1String("issued"))
        return SimPddRefusal(50004, "业务错误", QString::fromUtf8("电子面单号不存在或已回收：") + code);
    // Members that are missing from the request keep their stored values, so a caller may send
    // only the receiver or only the template.
    if (request.Contains("recipient"))
        issued->Set("recipient", request["recipient"]);
    if (!request.ValueByName("templateUrl").isEmpty())
        issued->Set("templateUrl", request.ValueByName("templateUrl"));
    issued->Set("updates", issued->IntByName("updates") + 1);
    TJson answer = TJson::Object();
    answer.Add("waybillCode", code);
    // Built after the changes above, so the answer carries the new receiver and template.
    answer.Add("printData", SimPddPrintData(code, issued->ValueByName("templateUrl"), (*issued)["recipient"]));
    return answer;
}

} // namespace

// The path ends in the shop's number, such as "pinduoduo.shops.7". Even a caller that only wants
// to look causes the seeding if the shop has no waybill state yet.
TJson &SimPddWaybill::ShopState(TSimState &state, qint64 shopId)
{
    return SimPddWaybillOf(state.data.ForcePath(QStringLiteral("pinduoduo.shops.") + QString::number(shopId)));
}

void RegisterPddWaybillMethods(TVendorSim &sim)
{
    AddSimPddMethod(sim, "pdd.waybill.get", {"paramWaybillCloudPrintApplyNewRequest"}, SimPddApply);
    AddSimPddMethod(sim, "pdd.waybill.update", {"paramWaybillCloudPrintUpdateRequest"}, SimPddUpdate);
    // The same handler under a second method name, so both names act on the same records.
    AddSimPddMethod(sim, "PddWaybillUpdate", {"paramWaybillCloudPrintUpdateRequest"}, SimPddUpdate);
    AddSimPddMethod(sim, "PddWaybillCancel", {"wpCode", "waybillCode"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimPddWaybillOf(shop);
        const QString code = context.request.params.ValueByName("waybillCode");
        TJson *issued = waybill.ForcePath("issued").Find(code);
        // A number given with the wrong courier is refused just like an unknown one.
        if (!issued || issued->ValueByName("wpCode") != context.request.params.ValueByName("wpCode"))
            return SimPddRefusal(50004, "业务错误", QString::fromUtf8("电子面单号不存在：") + code);
        // Read before the status is overwritten: the first cancel answers true, and a repeated one
        // answers false instead of being refused.
        const bool was = issued->ValueByName("status") == QLatin1String("issued");
        issued->Set("status", "cancelled");
        TJson answer = TJson::Object();
        answer.Add("cancelResult", was);
        return answer;
    });
    AddSimPddMethod(sim, "PddWaybillQueryByWaybillcode", {"paramList"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimPddWaybillOf(shop);
        const TJson list = SimPddObjectParam(context, "paramList");
        TJson modules = TJson::Array();
        // Unknown and cancelled numbers are skipped without an error, so the answer may hold fewer
        // modules than the list asked for, and a parameter that is no array gives none.
        for (int i = 0; list.IsArray() && i < list.Count(); ++i) {
            const QString code = list[i].ValueByName("waybillCode");
            const TJson *issued = waybill.ForcePath("issued").Find(code);
            if (issued && issued->ValueByName("status") == QLatin1String("issued"))
                modules.Add(SimPddModule(waybill, code));
        }
        TJson answer = TJson::Object();
        answer.Add("modules", modules);
        return answer;
    });
    AddSimPddMethod(sim, "PddWaybillSearch", {"wpCode"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimPddWaybillOf(shop);
        const QString wpCode = context.request.params.ValueByName("wpCode");
        TJson cols = TJson::Array();
        // A courier without a subscription yields an empty list, not a refusal as in an apply.
        if (const TJson *subscription = waybill.ForcePath("subscriptions").Find(wpCode))
            cols.Add(*subscription);
        TJson answer = TJson::Object();
        answer.Add("waybillApplySubscriptionCols", cols);
        return answer;
    });
    AddSimPddMethod(sim, "PddCloudprintStdtemplatesGet", {"wpCode"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimPddWaybillOf(shop);
        const QString wpCode = context.request.params.ValueByName("wpCode");
        TJson datas = TJson::Array();
        // The answer holds one entry for a known courier and an empty datas array for an unknown
        // one.
        if (const TJson *list = waybill.ForcePath("templates").Find(wpCode)) {
            TJson entry = TJson::Object();
            entry.Add("wpCode", wpCode);
            entry.Add("standardTemplateList", *list);
            datas.Add(entry);
        }
        TJson result = TJson::Object();
        result.Add("datas", datas);
        TJson answer = TJson::Object();
        answer.Add("result", result);
        return answer;
    });
}
