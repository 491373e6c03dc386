// douyin_waybill_methods.cpp — the simulated Douyin logistics methods: range tests, numbers, print data,
// cancellations, netsites and standard templates.
#include "vendor_sim/douyin_waybill_methods.h"

#include "print_sim/douyin_print_data.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/vendor_sim.h"

namespace {

// Answers the simulated marketplace's logistics calls from a "waybill" object kept inside each
// shop's JSON, seeded on first use. Creating orders draws stock from a courier's netsite, takes
// the next number and files it under "issued" and "packages". Print data and cancellation then
// look the number up under "issued", so they only succeed for numbers created earlier in the same
// shop. Range tests, create entries that get a number, print queries and cancellations also leave
// a record in the arrays of that object. The template list alone depends on nothing but the
// courier table.
struct TDyWaybillCourier {
    const char *code;     // Douyin's own code
    const char *prefix;   // of the numbers it issues
    const char *name;
    // Has to contain ".xml", because the template list derives the preview address by replacing
    // that part with ".png".
    const char *template1;
    const char *templateName;
};

// A row added here is at once accepted by the courier check, seeded with a netsite and listed with
// a template. Codes must be lower case, since netsites are looked up by the lower-cased code.
// Code, prefix and template address are read as Latin-1, the two names as UTF-8. Row order decides
// the template ids, so new rows belong at the end.
const TDyWaybillCourier DyWaybillCouriers[] = {
    {"yuantong", "YT", "圆通快递", "https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/yuantong_76_130.xml", "圆通一联单"},
    {"zhongtong", "ZT", "中通速递", "https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/zhongtong_76_130.xml", "中通一联单"},
};

// Ignores case, so "YuanTong" finds the yuantong row; a caller that needs the exact lower-case
// form must test that itself. Null means the courier is not simulated.
const TDyWaybillCourier *DyWaybillCourier(const QString &code)
{
    for (const TDyWaybillCourier &courier : DyWaybillCouriers)
        if (code.compare(QLatin1String(courier.code), Qt::CaseInsensitive) == 0)
            return &courier;
    return nullptr;
}

// Returned from a handler, this refuses the whole call. Faults of a single entry go through
// DyErrInfo instead and leave the other entries answered.
TJson DyWaybillRefusal(int errNo, const QString &message)
{
    TJson body = TJson::Object();
    body.Add("err_no", errNo);
    body.Add("message", message);
    return body;
}

// Yields a list holding one error; callers collecting errors over several entries take element [0]
// and append it to their own list.
TJson DyErrInfo(int code, const QString &message)
{
    TJson error = TJson::Object();
    error.Add("errCode", code);
    error.Add("errMsg", message);
    TJson list = TJson::Array();
    list.Add(error);
    return list;
}

// The prefix also forms the netsite code, for example "YT" gives "YT571001". The stock starts at
// 5000, and each new package moves its parcel count from "amount" to "allocatedQuantity".
TJson DyNetsite(const TDyWaybillCourier &courier)
{
    TJson address = TJson::Object();
    address.Add("provinceName", QString::fromUtf8("浙江省"));
    address.Add("cityName", QString::fromUtf8("杭州市"));
    address.Add("districtName", QString::fromUtf8("余杭区"));
    address.Add("streetName", QString::fromUtf8("仓前街道"));
    address.Add("detailAddress", QString::fromUtf8("文一西路 998 号"));
    TJson addresses = TJson::Array();
    addresses.Add(address);
    TJson site = TJson::Object();
    site.Add("netsiteCode", QString::fromLatin1(courier.prefix) + QStringLiteral("571001"));
    site.Add("netsiteName", QString::fromUtf8(courier.name) + QString::fromUtf8("杭州余杭网点"));
    site.Add("amount", 5000);
    site.Add("allocatedQuantity", 0);
    site.Add("cancelledQuantity", 0);
    site.Add("senderAddress", addresses);
    TJson sites = TJson::Array();
    sites.Add(site);
    return sites;
}

TJson DyWaybillSeed()
{
    TJson waybill = TJson::Object();
    TJson netsites = TJson::Object();
    for (const TDyWaybillCourier &courier : DyWaybillCouriers)
        netsites.Add(QString::fromLatin1(courier.code), DyNetsite(courier));
    waybill.Add("netsites", netsites);
    TJson far = TJson::Object();
    // The key is compared with the receiver's whole province name and the value is the reason
    // given back, so a further province needs only another member here.
    far.Add(QString::fromUtf8("西藏自治区"), QString::fromUtf8("该地区暂不在快递公司配送范围内"));
    waybill.Add("outOfRange", far);
    waybill.Add("next", SimDouyinWaybill::FirstNumber);
    // These two are objects because they are searched by key: "issued" by waybill number,
    // "packages" by courier, order and package. The four below are arrays that only grow, in call
    // order.
    for (const char *member : {"issued", "packages"})
        waybill.Add(QString::fromLatin1(member), TJson::Object());
    for (const char *member : {"applies", "queries", "cancels", "ranges"})
        waybill.Add(QString::fromLatin1(member), TJson::Array());
    return waybill;
}

// Seeds once and afterwards returns the stored object itself, so the number counter, stock and
// records carry over from call to call. Handlers must keep the result as a reference; changes to a
// copy would be lost.
TJson &DyWaybillOf(TJson &shop)
{
    if (!shop.Contains("waybill"))
        shop.Add("waybill", DyWaybillSeed());
    return shop.ForcePath("waybill");
}

// Gives the first netsite with at least one number left, as a pointer into the stored state so
// that the caller can lower its stock. It knows nothing of the parcel count, which the caller
// compares itself. Null covers both an unknown courier and used-up stock.
TJson *DyNetsiteWithStock(TJson &waybill, const QString &code)
{
    TJson *sites = waybill.ForcePath("netsites").Find(code.toLower());
    for (int i = 0; sites && i < sites->Count(); ++i)
        if (sites->ItemAt(i).IntByName("amount") > 0)
            return &sites->ItemAt(i);
    return nullptr;
}

// Depends on the shop id alone, so shop 123 always gets "shop=123&ver=sim-1".
QString DyParams(qint64 shopId)
{
    return QStringLiteral("shop=%1&ver=sim-1").arg(shopId);
}

} // namespace

// Reaches the same object the handlers use and seeds it if none has run yet, so stock or ranges
// can be changed before the first call.
TJson &SimDouyinWaybill::ShopState(TSimState &state, qint64 shopId)
{
    return DyWaybillOf(state.data.ForcePath("douyin").ForcePath("shops").ForcePath(QString::number(shopId)));
}

void RegisterDouyinWaybillMethods(TVendorSim &sim)
{
    SimDouyinAddMethod(sim, "DouyinLogisticsGetOutRange", {"logisticsCode", "type", "receiverAddress", "senderAddress"},
                       [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        if (!DyWaybillCourier(p.ValueByName("logisticsCode")))
            return DyWaybillRefusal(50001, QString::fromUtf8("不支持的物流商"));
        TJson &waybill = DyWaybillOf(shop);
        const QString province = p["receiverAddress"].ValueByName("provinceName");
        // Empty when the province is not listed, which the next test reads as within range.
        const QString reason = waybill["outOfRange"].ValueByName(province);
        const int type = int(p.IntByName("type"));
        // Type 1 tests the sender's address alone.
        const bool out = type != 1 && !reason.isEmpty();
        TJson record = TJson::Object();
        record.Add("logisticsCode", p.ValueByName("logisticsCode"));
        record.Add("type", type);
        record.Add("province", province);
        record.Add("isOutRange", out);
        waybill.ForcePath("ranges").Add(record);
        TJson answer = TJson::Object();
        answer.Add("isOutRange", out);
        TJson data = TJson::Object();
        // The reason goes out only with a positive result: a listed province asked with type 1
        // answers false and an empty reason.
        data.Add("outRangeReason", out ? reason : QString());
        answer.Add("data", data);
        return answer;
    });

    SimDouyinAddMethod(sim, "DouyinLogisticsNewCreateOrder", {"logisticsCode", "senderInfo", "orderInfos"}, [](TSimContext &context, TJson &shop) {
        const TJson &p = context.request.params;
        const QString code = p.ValueByName("logisticsCode");
        const TDyWaybillCourier *courier = DyWaybillCourier(code);
        if (!courier)
            return DyWaybillRefusal(50001, QString::fromUtf8("不支持的物流商"));
        // The courier lookup above ignores case, so "YuanTong" gets this far and is refused here.
        // From this point the code is known to be lower case, which keeps the package key below
        // unique per courier.
        if (code != code.toLower())
            return DyWaybillRefusal(3, QString::fromUtf8("logisticsCode 须为小写"));
        TJson &waybill = DyWaybillOf(shop);
        TJson ebills = TJson::Array();
        TJson errors = TJson::Array();
        // Entries are handled one by one: a faulty one adds an error and is skipped, while numbers
        // already given to earlier entries stand.
        const TJson &infos = p["orderInfos"];
        for (int i = 0; i < infos.Count(); ++i) {
            const TJson &info = infos[i];
            const QString orderId = info.ValueByName("orderId");
            const QString packId = info.ValueByName("packId");
            const TJson &receiver = info["receiverInfo"];
            if (orderId.isEmpty() || packId.isEmpty()) {
                errors.Add(DyErrInfo(10001, QString::fromUtf8("orderId 与 packId 不能为空"))[0]);
                continue;
            }
            if (receiver["contact"].ValueByName("name").isEmpty() || receiver["contact"].ValueByName("mobile").isEmpty()) {
                errors.Add(DyErrInfo(10002, QString::fromUtf8("收件人姓名或手机号不能为空"))[0]);
                continue;
            }
            // The same courier, order and package always form the same key, so a repeated request
            // gets its earlier number back without using stock or advancing the counter.
            const QString key = code + u'|' + orderId + u'|' + packId;
            QString trackNo = waybill["packages"].ValueByName(key);
            TJson subs = TJson::Array();
            if (trackNo.isEmpty()) {
                TJson *site = DyNetsiteWithStock(waybill, code);
                // A missing, zero or negative count is taken as one parcel.
                const int parcels = int(std::max<qint64>(1, info.IntByName("totalPackCount", 1)));
                if (!site || site->IntByName("amount") < parcels) {
                    errors.Add(DyErrInfo(20003, QString::fromUtf8("电子面单余额不足"))[0]);
                    continue;
                }
                // Read only after the stock test, so a refused entry uses up no number. The
                // counter moves by one per package, however many parcels it has.
                const qint64 next = waybill.IntByName("next");
                waybill.Set("next", next + 1);
                trackNo = QString::fromLatin1(courier->prefix) + QString::number(next);
                // Stock falls by parcels, not by packages: three parcels turn 5000 into 4997 and
                // raise the allocated quantity from 0 to 3.
                site->Set("amount", site->IntByName("amount") - parcels);
                site->Set("allocatedQuantity", site->IntByName("allocatedQuantity") + parcels);
                // A cluster package of several parcels, or every package when "subWaybills" says how many.
                const int subCount = parcels > 1 ? parcels : int(waybill.IntByName("subWaybills", 0));
                if (subCount > 1)
                    for (int k = 1; k <= subCount; ++k)
                        subs.Add(trackNo + QStringLiteral("-%1").arg(k));
                TJson issued = TJson::Object();
                issued.Add("logisticsCode", code);
                issued.Add("orderId", orderId);
                issued.Add("packId", packId);
                issued.Add("status", QStringLiteral("issued"));
                issued.Add("subs", subs);
                // Both entries are needed: this one serves print data and cancellation by number,
                // the next one recognises a repeated request.
                waybill.ForcePath("issued").Set(trackNo, issued);
                waybill.ForcePath("packages").Set(key, trackNo);
            } else {
                // Repeats the sub-numbers stored at first issue, whatever parcel count this
                // request names.
                subs = waybill["issued"][trackNo]["subs"];
            }
            QStringList subCodes;
            for (int k = 0; k < subs.Count(); ++k)
                subCodes << subs[k].AsString();
            TJson ebill = TJson::Object();
            ebill.Add("orderId", orderId);
            ebill.Add("packId", packId);
            ebill.Add("trackNo", trackNo);
            ebill.Add("subWaybillCodes", subCodes.join(u','));
            ebill.Add("sortCode", QStringLiteral("571-A01"));
            ebills.Add(ebill);
            // Repeated requests are recorded too, so "applies" can hold more entries than there
            // are issued numbers.
            TJson apply = TJson::Object();
            apply.Add("logisticsCode", code);
            apply.Add("orderId", orderId);
            apply.Add("packId", packId);
            apply.Add("orderChannel", p.ValueByName("orderChannel"));
            apply.Add("userId", p.ValueByName("userId"));
            // Kept as sent, with 0 for a missing count, unlike the stock calculation, which takes
            // that as 1.
            apply.Add("totalPackCount", info.IntByName("totalPackCount", 0));
            apply.Add("items", info["items"].Count());
            apply.Add("trackNo", trackNo);
            apply.Add("subWaybillCodes", subCodes.join(u','));
            waybill.ForcePath("applies").Add(apply);
        }
        TJson answer = TJson::Object();
        answer.Add("ebillInfoList", ebills);
        answer.Add("errInfoList", errors);
        return answer;
    });

    SimDouyinAddMethod(sim, "DouyinLogisticsWaybillApply", {"waybillApplyList"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = DyWaybillOf(shop);
        const TJson &list = context.request.params["waybillApplyList"];
        TJson infos = TJson::Array();
        TJson errors = TJson::Array();
        // One text serves the whole call: it goes into the signature of each entry and is returned
        // once beside them, so both must come from this same value.
        const QString params = DyParams(context.request.params.IntByName("shopId"));
        for (int i = 0; i < list.Count(); ++i) {
            const QString code = list[i].ValueByName("logisticsCode");
            const QString trackNo = list[i].ValueByName("trackNo");
            TJson query = TJson::Object();
            query.Add("logisticsCode", code);
            query.Add("trackNo", trackNo);
            // Recorded before the number is checked, so refused queries appear as well.
            waybill.ForcePath("queries").Add(query);
            // A sub-waybill number is known by its parent's record.
            QString parent = trackNo;
            // The full number is tried first; only if it is not on record is the part before the
            // first dash used, so YT1-2 leads to YT1.
            if (!waybill["issued"].Contains(parent) && trackNo.contains(u'-'))
                parent = trackNo.section(u'-', 0, 0);
            const TJson &issued = waybill["issued"][parent];
            // An unknown number, a cancelled one and one issued by another courier all give the
            // same error. The courier is compared without regard to case here.
            if (!issued.IsObject() || issued.ValueByName("status") != QLatin1String("issued") ||
                issued.ValueByName("logisticsCode").compare(code, Qt::CaseInsensitive) != 0) {
                errors.Add(DyErrInfo(30001, QString::fromUtf8("运单号不存在或已取消：") + trackNo)[0]);
                continue;
            }
            TJson info = TJson::Object();
            // Issued for the number asked for, not its parent, so each sub-waybill gets print data
            // of its own.
            const QString printData = SimDouyinPrintData::Issue(trackNo, code);
            info.Add("trackNo", trackNo);
            info.Add("printData", printData);
            info.Add("sign", SimDouyinPrintData::Sign(printData, params));
            infos.Add(info);
        }
        TJson answer = TJson::Object();
        answer.Add("waybillInfoList", infos);
        answer.Add("params", params);
        answer.Add("errInfoList", errors);
        return answer;
    });

    SimDouyinAddMethod(sim, "DouyinLogisticsCancelOrder", {"logisticsCode", "trackNo"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = DyWaybillOf(shop);
        const QString trackNo = context.request.params.ValueByName("trackNo");
        TJson *issued = waybill.ForcePath("issued").Find(trackNo);
        // Only a number still in status "issued" can be cancelled, so a second cancellation
        // answers false. An unknown number gives a null pointer and also ends as false, not as a
        // refusal.
        const bool success = issued && issued->ValueByName("status") == QLatin1String("issued");
        // The pointer leads into the stored record, so later print queries for this number, or for
        // its sub-numbers, are refused.
        if (success)
            issued->Set("status", QStringLiteral("cancelled"));
        TJson record = TJson::Object();
        record.Add("logisticsCode", context.request.params.ValueByName("logisticsCode"));
        record.Add("trackNo", trackNo);
        record.Add("success", success);
        waybill.ForcePath("cancels").Add(record);
        TJson result = TJson::Object();
        result.Add("success", success);
        TJson answer = TJson::Object();
        answer.Add("cancelResult", result);
        return answer;
    });

    SimDouyinAddMethod(sim, "DouyinLogisticsListShopNetsite", {"logisticsCode"}, [](TSimContext &context, TJson &shop) {
        TJson &waybill = DyWaybillOf(shop);
        const QString code = context.request.params.ValueByName("logisticsCode").toLower();
        TJson answer = TJson::Object();
        // An unknown courier is not refused but answered with an empty object. Otherwise the sites
        // are sent as they now stand, with stock already lowered by issued packages.
        if (const TJson *sites = waybill["netsites"].Find(code)) {
            answer.Add("netsites", *sites);
            answer.Add("companyType", 1);
        }
        return answer;
    });

    SimDouyinAddMethod(sim, "DouyinLogisticsTemplateList", {}, [](TSimContext &, TJson &) {
        TJson list = TJson::Array();
        qint64 id = 7100;
        for (const TDyWaybillCourier &courier : DyWaybillCouriers) {
            TJson standard = TJson::Object();
            // Incremented before use, so the first courier gets 7101 and the second 7102, the same
            // on each call.
            standard.Add("templateId", ++id);
            standard.Add("templateCode", QString::fromLatin1(courier.code) + QStringLiteral("_76_130"));
            standard.Add("templateName", QString::fromUtf8(courier.templateName));
            standard.Add("templateUrl", QString::fromLatin1(courier.template1));
            standard.Add("perviewUrl", QString::fromLatin1(courier.template1).replace(QStringLiteral(".xml"), QStringLiteral(".png")));
            standard.Add("templateType", 2);
            TJson infos = TJson::Array();
            infos.Add(standard);
            TJson entry = TJson::Object();
            entry.Add("logisticsCode", QString::fromLatin1(courier.code));
            entry.Add("templateInfoList", infos);
            list.Add(entry);
        }
        TJson answer = TJson::Object();
        answer.Add("templateDataList", list);
        return answer;
    });
}
