// kuaishou_waybill_methods.cpp — the simulated Kuaishou electronic waybills: outlets, number ranges, the
// issue and cancellation of numbers, and the standard templates.
#include "vendor_sim/kuaishou_waybill_methods.h"

#include "vendor_sim/kuaishou_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <utility>

namespace {

// Serves four waybill calls from a JSON subtree that each shop keeps under this name, seeded by
// SimKsWaybillOf on first use. An issue request passes every element through SimKsElementOf and
// SimKsIssue, which checks it, finds or takes a number and logs the outcome. Cancelling only
// changes a status, which the next issue for the same package reads. The template list needs no
// shop state, yet it hands out the very addresses that the element check demands back.
const QString KsWaybillMember = QStringLiteral("waybill");

// The code is the key in "subscriptions" and "next"; the name holds UTF-8 text and must be decoded
// as such, while the other two are read as Latin-1.
struct TSimKsCourier {
    const char *code;
    const char *name;
    const char *prefix;
};

// A new row reaches the template list at once, but a shop whose waybill member already exists
// keeps the subscriptions it was seeded with.
const TSimKsCourier SimKsCouriers[] = {
    {"YTO", "圆通速递", "YT"}, {"ZTO", "中通快递", "ZT"}, {"STO", "申通快递", "ST"}, {"YUNDA", "韵达快递", "YD"}, {"JTSD", "极兔速递", "JT"},
};

// Every courier gets one outlet and a counter of its own. All counters start at the same value, so
// the first YTO and ZTO numbers differ only in their prefix.
TJson SimKsWaybillSeed()
{
    TJson state = TJson::Object();
    TJson subscriptions = TJson::Object();
    TJson next = TJson::Object();
    for (const TSimKsCourier &courier : SimKsCouriers) {
        const QString code = QString::fromLatin1(courier.code);
        TJson address = TJson::Object();
        address.Add("provinceName", QString::fromUtf8("浙江省"));
        address.Add("cityName", QString::fromUtf8("杭州市"));
        address.Add("districtName", QString::fromUtf8("余杭区"));
        address.Add("streetName", QString::fromUtf8("仓前街道"));
        address.Add("detailAddress", QString::fromUtf8("文一西路 998 号"));
        TJson addresses = TJson::Array();
        addresses.Add(address);
        TJson outlet = TJson::Object();
        outlet.Add("expressCompanyCode", code);
        outlet.Add("expressCompanyType", 2);
        outlet.Add("netSiteCode", code + "-HZ01");
        outlet.Add("netSiteName", QString::fromUtf8(courier.name) + QString::fromUtf8("杭州余杭网点"));
        outlet.Add("availableQuantity", 100000);
        outlet.Add("usedQuantity", 0);
        outlet.Add("cancelQuantity", 0);
        outlet.Add("senderAddress", addresses);
        TJson outlets = TJson::Array();
        outlets.Add(outlet);
        subscriptions.Add(code, outlets);
        next.Add(code, SimKsWaybill::RangeStart);
    }
    state.Add("subscriptions", subscriptions);
    state.Add("next", next);
    state.Add("issued", TJson::Object());
    state.Add("packages", TJson::Object());
    state.Add("requests", TJson::Array());
    return state;
}

// Returns a reference into the shop, so changes persist between calls. Seeding happens only when
// the member is absent; a state prepared beforehand is left as it is, and Find has something to
// return either way.
TJson &SimKsWaybillOf(TJson &shop)
{
    if (!shop.Contains(KsWaybillMember))
        shop.Add(KsWaybillMember, SimKsWaybillSeed());
    return *shop.Find(KsWaybillMember);
}

// The element check looks at the shop's subscriptions and not at the courier table, so a code
// added to a shop's state alone can get here; its numbers then start with "KS".
QString SimKsPrefix(const QString &code)
{
    for (const TSimKsCourier &courier : SimKsCouriers)
        if (code == QLatin1String(courier.code))
            return QString::fromLatin1(courier.prefix);
    return QStringLiteral("KS");
}

// The reason stands twice, in "baseResponse" and in the single "data" entry, so a reader of either
// part finds it.
TJson SimKsRefused(const QString &message)
{
    TJson base = TJson::Object();
    base.Add("success", false);
    base.Add("code", 21);
    base.Add("msg", message);
    TJson entry = TJson::Object();
    entry.Add("result", 21);
    entry.Add("message", message);
    TJson data = TJson::Array();
    data.Add(entry);
    TJson result = TJson::Object();
    result.Add("baseResponse", base);
    result.Add("data", data);
    return result;
}

// What is wrong with one element of the request; empty when Kuaishou takes it.
QString SimKsElementProblem(const TJson &element, const TJson &shop, const TJson &waybill)
{
    // The first failed check is the answer: an element with a wrong merchant code and no items
    // reports only the merchant code.
    if (element.ValueByName("merchantCode") != shop.ValueByName("openId"))
        return QString::fromUtf8("商家编码与店铺不符");
    const QString code = element.ValueByName("expressCompanyCode");
    if (!waybill["subscriptions"].Contains(code))
        return QString::fromUtf8("未开通该快递公司的电子面单服务：") + code;
    // Compared as exact text, so a ZTO template with a YTO element is refused, and so is the
    // "?example=1" address from the template list.
    if (element.ValueByName("templateUrl") != SimKsWaybill::TemplateUrl(code))
        return QString::fromUtf8("模板地址无效：") + element.ValueByName("templateUrl");
    if (element.ValueByName("requestId").isEmpty() || element.ValueByName("packageCode").isEmpty())
        return QString::fromUtf8("requestId 或 packageCode 为空");
    if (element.ValueByPath("receiverContract.name").isEmpty() || element.ValueByPath("receiverContract.mobile").isEmpty() ||
        element.ValueByPath("receiverAddress.detailAddress").isEmpty())
        return QString::fromUtf8("收件人信息不完整");
    if (element.ValueByPath("senderContract.name").isEmpty() || element.ValueByPath("senderAddress.provinceName").isEmpty())
        return QString::fromUtf8("发件人信息不完整");
    const TJson &items = element["itemList"];
    // An object with members is refused as well; only a non-empty array passes.
    if (!items.IsArray() || items.Count() == 0)
        return QString::fromUtf8("itemList 为空");
    return QString();
}

// The log record is built before the check, so refused elements are logged too. A number is taken
// only after the check passes, hence a refusal uses none up.
TJson SimKsIssue(const TJson &element, TJson &shop)
{
    TJson &waybill = SimKsWaybillOf(shop);
    TJson record = TJson::Object();
    for (const char *name : {"requestId", "packageCode", "tradeOrderCode", "orderChannel", "expressCompanyCode", "netSiteCode",
                             "templateUrl", "totalPackageQuantity", "merchantName"})
        record.Add(QString::fromLatin1(name), element.ValueByName(QString::fromLatin1(name)));
    // Only the number of items is logged, not the items themselves.
    record.Add("items", element["itemList"].Count());
    // Anything but an array is logged as an empty array, so the field has one type in every
    // record.
    record.Add("expressServices", element["expressServices"].IsArray() ? element["expressServices"] : TJson::Array());
    const QString problem = SimKsElementProblem(element, shop, waybill);
    if (!problem.isEmpty()) {
        record.Add("waybillCode", QString());
        // Only refused records carry this member; accepted ones have a filled "waybillCode"
        // instead.
        record.Add("refusal", problem);
        waybill.ForcePath("requests").Add(record);
        return SimKsRefused(problem);
    }
    const QString courier = element.ValueByName("expressCompanyCode");
    // A package is the order's: its code is cut short and may repeat across orders printed together.
    const QString key = courier + u'|' + element.ValueByName("tradeOrderCode") + u'|' + element.ValueByName("packageCode");
    const TJson &seen = std::as_const(waybill);
    QString number = seen["packages"].ValueByName(key);
    // A cancelled number is not handed out again. If YT7300000000001 was cancelled, the same
    // package takes the counter's next value, and the "packages" entry then points to the new
    // number.
    if (!number.isEmpty() && seen["issued"][number].ValueByName("status") != QLatin1String("issued"))
        number.clear();
    if (number.isEmpty()) {
        // A package seen before keeps its number: a reprint takes no new one.
        const qint64 next = seen["next"].IntByName(courier, SimKsWaybill::RangeStart);
        // The counter holds the number to give next. For the first YTO waybill it reads
        // 7300000000001, stores 7300000000002 and yields YT7300000000001.
        waybill.ForcePath("next").Set(courier, next + 1);
        number = SimKsPrefix(courier) + QString::number(next);
        TJson issued = TJson::Object();
        issued.Add("expressCompanyCode", courier);
        issued.Add("packageCode", element.ValueByName("packageCode"));
        issued.Add("status", "issued");
        // Numbers are the keys here, so a cancelled number keeps its own entry when its package
        // gets another one.
        waybill.ForcePath("issued").Set(number, issued);
        waybill.ForcePath("packages").Set(key, number);
    }
    record.Add("waybillCode", number);
    // Reprints are logged as well, so this list can be longer than the list of issued numbers.
    waybill.ForcePath("requests").Add(record);
    // Encrypted for the print program alone: the receiver travels inside, never in the clear.
    const QByteArray plain = (number + u'|' + element.ValueByPath("receiverContract.name")).toUtf8();
    TJson entry = TJson::Object();
    entry.Add("waybillCode", number);
    entry.Add("requestId", element.ValueByName("requestId"));
    entry.Add("printData", QString::fromLatin1(plain.toBase64()));
    // Depends only on the number and the receiver's name, so a reprint with both unchanged carries
    // the same value within a run.
    entry.Add("signature", QString::fromLatin1(QByteArray::number(qHash(plain), 16)));
    entry.Add("key", QStringLiteral("ks-key-") + courier.toLower());
    entry.Add("version", "1.0");
    TJson data = TJson::Array();
    data.Add(entry);
    TJson base = TJson::Object();
    base.Add("success", true);
    base.Add("code", 0);
    TJson result = TJson::Object();
    result.Add("baseResponse", base);
    result.Add("data", data);
    return result;
}

// Accepts an element as an object or as JSON text. Anything else becomes an empty object, which
// the element check refuses, so the element still gets its own result.
TJson SimKsElementOf(const TJson &value)
{
    if (value.IsObject())
        return value;
    TJson parsed;
    if (value.IsString() && parsed.TryParse(value.AsString().toUtf8()) && parsed.IsObject())
        return parsed;
    return TJson::Object();
}

} // namespace

// Both the template list and the element check build the address here, so they agree after a
// change to the pattern. YTO ends in "YTO_76_130.json".
QString SimKsWaybill::TemplateUrl(const QString &courierCode)
{
    return QStringLiteral("https://s2-111422.kwimgs.com/kos/nlav111422/template/%1_76_130.json").arg(courierCode);
}

// Gives code outside the handlers the same subtree that they use, seeding included.
TJson &SimKsWaybill::ShopState(TSimState &state, qint64 shopId)
{
    return SimKsWaybillOf(state.data.ForcePath(QStringLiteral("kuaishou.shops.") + QString::number(shopId)));
}

void RegisterKuaishouWaybillMethods(TVendorSim &sim)
{
    AddSimKsMethod(sim, "KuaishouExpressEbillGet", {"getEbillOrderRequest"}, [](TSimContext &context, TJson &shop) {
        TJson list = std::as_const(context.request.params)["getEbillOrderRequest"];
        // The list may arrive as JSON text. Text that does not parse becomes an empty TJson and is
        // turned away by the array check below.
        if (list.IsString()) {
            TJson parsed;
            list = parsed.TryParse(list.AsString().toUtf8()) ? parsed : TJson();
        }
        if (!list.IsArray() || list.Count() == 0)
            return SimKsError(QStringLiteral("getEbillOrderRequest 须为非空数组"));
        TJson results = TJson::Array();
        // Results keep the order of the request, and a refused element does not stop the others.
        // Elements run one after another, so the same package listed twice gets one number.
        for (int i = 0; i < list.Count(); ++i)
            results.Add(SimKsIssue(SimKsElementOf(list[i]), shop));
        return SimOk(std::move(results));
    });
    AddSimKsMethod(sim, "KuaishouExpressEbillCancel", {"expressCompanyCode", "waybillCode"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimKsWaybillOf(shop);
        const QString number = context.request.Param("waybillCode");
        TJson *issued = waybill.ForcePath("issued").Find(number);
        // A number that belongs to another courier is reported as unknown, just like one never
        // issued.
        if (!issued || issued->ValueByName("expressCompanyCode") != context.request.Param("expressCompanyCode"))
            return SimKsError(QStringLiteral("电子面单号不存在：") + number);
        if (issued->ValueByName("status") != QLatin1String("issued"))
            return SimKsError(QStringLiteral("电子面单号已回收：") + number);
        // The entry stays, so a second cancellation is told that the number was already recalled.
        issued->Set("status", "cancelled");
        return SimOk(TJson::Object());
    });
    AddSimKsMethod(sim, "KuaishouExpressSubscribeQuery", {}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = SimKsWaybillOf(shop);
        const QString code = context.request.Param("expressCompanyCode");
        const TJson &subscriptions = std::as_const(waybill)["subscriptions"];
        TJson outlets = TJson::Array();
        // The outlets of all matching couriers go into one flat array; an empty code matches every
        // courier.
        for (int i = 0; i < subscriptions.Count(); ++i)
            if (code.isEmpty() || subscriptions.NameAt(i) == code)
                for (int k = 0; k < subscriptions[i].Count(); ++k)
                    outlets.Add(subscriptions[i][k]);
        return SimOk(std::move(outlets));
    });
    // Built from the courier table alone, so each shop gets the same list whatever it has
    // subscribed to.
    AddSimKsMethod(sim, "KuaishouExpressStandardTemplateListGet", {}, [](TSimContext &, TJson &) {
        TJson templates = TJson::Array();
        for (const TSimKsCourier &courier : SimKsCouriers) {
            const QString code = QString::fromLatin1(courier.code);
            TJson entry = TJson::Object();
            entry.Add("expressCompanyCode", code);
            entry.Add("templateCode", code + "_76_130");
            entry.Add("templateName", QString::fromUtf8(courier.name) + QString::fromUtf8("一联单"));
            entry.Add("templateUrl", SimKsWaybill::TemplateUrl(code));
            entry.Add("templateExampleUrl", SimKsWaybill::TemplateUrl(code) + QStringLiteral("?example=1"));
            entry.Add("waybillType", 6);
            templates.Add(entry);
        }
        return SimOk(std::move(templates));
    });
}
