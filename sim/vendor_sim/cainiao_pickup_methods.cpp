// cainiao_pickup_methods.cpp — the simulated parcel pickup service.
#include "vendor_sim/cainiao_pickup_methods.h"

#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>

namespace {

using namespace SimCainiaoPickup;

// Gives a reference into the simulator's state, so what the methods below set through it is still
// there for the next call.
TJson &Pickup(TSimState &state)
{
    return state.data.ForcePath(QStringLiteral("cainiaoPickup"));
}

// Wraps a payload as {"result": {"success": true, <member>: data}}. Some methods put their payload
// under "data" and others under "dataList", hence the parameter; a wrong member leaves the client
// with a success that seems empty.
TJson Result(const TJson &data, const char *member = "data")
{
    TJson result = TJson::Object();
    result.Add("success", true);
    result.Add(QString::fromLatin1(member), data);
    TJson answer = TJson::Object();
    answer.Add("result", result);
    return answer;
}

// A refusal by the pickup service is a normal answer with "success": false inside "result", plus a
// code and a message. It has no payload member, so a reader must test "success" first.
TJson Refused(const QString &code, const QString &message)
{
    TJson result = TJson::Object();
    result.Add("success", false);
    result.Add("statusCode", code);
    result.Add("statusMessage", message);
    TJson answer = TJson::Object();
    answer.Add("result", result);
    return answer;
}

// Answers "retry" while the test's count for the method lasts.
bool AskRetry(TSimState &state, const QString &method)
{
    // Without a count for the method, or with one that has reached zero, the state is left alone
    // and the real answer follows.
    TJson *left = Pickup(state).ForcePath("retry").Find(method);
    if (!left || left->AsInt() <= 0)
        return false;
    // Each retry uses up one of the count: with 2 stored, the first call leaves 1, the second
    // leaves 0, and the third is answered for real.
    Pickup(state).ForcePath("retry").Set(method, left->AsInt() - 1);
    return true;
}

TJson RetryAnswer()
{
    TJson result = TJson::Object();
    result.Add("retry", true);
    result.Add("success", false);
    result.Add("statusCode", "SYSTEM_BUSY");
    result.Add("statusMessage", QString::fromUtf8("系统繁忙，请稍后再试"));
    TJson answer = TJson::Object();
    answer.Add("result", result);
    return answer;
}

// A state without the "signed" member counts as signed, so a test has to set it to false to see
// the unsigned answers.
bool Signed(TSimState &state)
{
    return Pickup(state).BoolByName("signed", true);
}

// The price of one parcel: the first kilogram, then each started further kilogram.
int PriceFen(qint64 grams)
{
    // Adding 999 before the division rounds a started kilogram up. 1000 g has no further kilogram
    // and costs 1000 fen; 1001 g gives (1 + 999) / 1000 = 1, so 1200 fen; 2500 g gives (1500 +
    // 999) / 1000 = 2, so 1400 fen. Anything lighter than a kilogram pays the full first price.
    const qint64 further = grams > 1000 ? (grams - 1000 + 999) / 1000 : 0;
    return int(FirstKgFen + further * NextKgFen);
}

// Why the service cannot take a parcel, empty when it can: a receiver it can reach, a whole-gram weight,
// and for a Taobao order one of the shop's generated trades with its current oaid.
QString NoServiceReason(TSimContext &context, const TJson &package)
{
    // The checks run in a fixed order and the first failure is the one reported, so a parcel with
    // several faults shows just one reason. Preview and booking both call this, which keeps their
    // verdicts on address, weight and trade the same.
    const TJson &receiver = package["receiver"];
    if (receiver.ValueByName("fullAddressDetail").isEmpty() || receiver.ValueByName("mobile").isEmpty())
        return QString::fromUtf8("收件人地址或手机号缺失");
    // The weight must be present, an integer and above zero: 1500 passes, 1500.5 and 0 do not. The
    // prices later rely on this, since PriceFen itself would charge the first kilogram even for
    // zero grams.
    const TJson &weight = package["weight"];
    if (!package.Contains("weight") || !weight.IsInt() || weight.IntValue() <= 0)
        return QString::fromUtf8("包裹重量无效");
    const QString tid = package.ValueByName("taobaoOrderId");
    // A parcel without a Taobao order id skips the trade checks and needs just its receiver and
    // weight.
    if (!tid.isEmpty()) {
        const TJson trade = TSimTaobaoOrders::Trade(context.state, tid, context.request.Param("shopId").toLongLong());
        if (trade.IsNull())
            return QString::fromUtf8("淘宝订单不存在");
        // The oaid is compared as text. If the trade's value has changed since the client loaded
        // the order, the parcel is turned down until the client sends the current one.
        if (trade.ValueByName("oaid") != package.ValueByName("oaid"))
            return QString::fromUtf8("订单收件人信息已变更");
    }
    return QString();
}

TJson Courier()
{
    TJson courier = TJson::Object();
    courier.Add("courierType", "1");
    courier.Add("cpCode", CompanyCode);
    courier.Add("cpName", QString::fromUtf8("圆通速递"));
    courier.Add("name", QString::fromUtf8(CourierName));
    courier.Add("phoneNumber", CourierMobile);
    return courier;
}

// Builds the status answer from a stored booking. Any status other than "CANCELED" is described as
// waiting for collection and may be cancelled, so a further status value would need its own branch
// here.
TJson StatusOf(const QString &id, const TJson &order)
{
    TJson data = TJson::Object();
    const bool cancelled = order.ValueByName("status") == u"CANCELED";
    data.Add("tdOrderId", id);
    data.Add("mailNo", order["mailNo"]);
    data.Add("cpCode", CompanyCode);
    data.Add("lpCode", "LP" + id);
    data.Add("orderStatus", order["status"]);
    data.Add("orderStatusDesc", cancelled ? QString::fromUtf8("已取消") : QString::fromUtf8("待揽收"));
    data.Add("canCancel", !cancelled);
    // The price is worked out again from the booked weight and not stored: 1500 g gives 1200 - 100
    // = 1100 fen. The first kilogram costs more than the coupon takes off, so the result stays
    // positive.
    data.Add("actualPrice", PriceFen(order.IntByName("weight")) - CouponFen);
    data.Add("weight", order["weight"]);
    data.Add("extendInfo", "");
    data.Add("courierInfo", Courier());
    return data;
}

// Builds one fee template with one daily ladder for two provinces. The argument moves just the
// start prices; the price of continued weight is the same for both callers.
TJson TieredTemplate(int firstFen)
{
    TJson areas = TJson::Array();
    for (const auto &[name, code] : {std::pair{"浙江省", "330000"}, std::pair{"上海市", "310000"}}) {
        TJson area = TJson::Object();
        area.Add("displayName", QString::fromUtf8(name));
        area.Add("code", code);
        areas.Add(area);
    }
    TJson prices = TJson::Array();
    // Three adjoining weight bands of 1000 g, each 100 fen dearer than the last. With firstFen
    // 1000 they are 0-1000 g at 1000, 1000-2000 g at 1100 and 2000-3000 g at 1200. The continued
    // price below starts at 3000 g, where the last band ends, so a change in the number of bands
    // must move that value too.
    for (int step = 0; step < 3; ++step) {
        TJson price = TJson::Object();
        price.Add("fixPrice", firstFen + step * 100);
        price.Add("startWeight", step * 1000);
        price.Add("endWeight", (step + 1) * 1000);
        prices.Add(price);
    }
    TJson ladder = TJson::Object();
    ladder.Add("startOrderNumber", 1);
    ladder.Add("endOrderNumber", 100);
    ladder.Add("orderNumberDesc", QString::fromUtf8("1-100单"));
    ladder.Add("orderNumberType", "DAY");
    ladder.Add("continuePrice", NextKgFen);
    ladder.Add("continueStartWeight", 3000);
    ladder.Add("continueWeight", 1000);
    ladder.ForcePath("ladderStartContinuePrice.startContinuePrices").Add("startContinuePriceList", prices);
    TJson ladders = TJson::Array();
    ladders.Add(ladder);
    TJson general = TJson::Object();
    general.ForcePath("areaInfos").Add("areaInfoList", areas);
    general.ForcePath("ladderOrderNumbers").Add("ladderOrderNumberDataList", ladders);
    TJson generals = TJson::Array();
    generals.Add(general);
    TJson feeTemplate = TJson::Object();
    // The name stands twice because the outer member is an object and the inner one is the array
    // it holds; the lists above are nested in wrapper objects in the same way.
    feeTemplate.ForcePath("generalAreaInfos").Add("generalAreaInfos", generals);
    TJson list = TJson::Array();
    list.Add(feeTemplate);
    TJson data = TJson::Object();
    data.Add("feeTemplateList", list);
    return data;
}

// Registers a method behind the retry count. The count is looked at before the handler runs, so a
// call answered with "retry" books or cancels nothing and the client can repeat it unchanged. The
// lambda captures name and handler by value because it is kept after this function has returned.
void AddPickup(TVendorSim &sim, const char *method, QStringList required,
               std::function<TJson(TSimContext &, TJson &shop)> answer)
{
    const QString name = QString::fromLatin1(method);
    AddSimTopMethod(sim, name, std::move(required), [name, answer](TSimContext &context, TJson &shop) {
        if (AskRetry(context.state, name))
            return RetryAnswer();
        return answer(context, shop);
    });
}

} // namespace

void RegisterCainiaoPickupMethods(TVendorSim &sim)
{
    // This method is registered directly and not through AddPickup, so a "retry" count set for it
    // has no effect. It also has to wrap its answer in SimOk itself, while the AddPickup handlers
    // return bare JSON.
    sim.AddMethod(QStringLiteral("taobao-v8"), QStringLiteral("CainiaoPickupBusinessNoticeinfoGet"), TSimAuth::Session, [](TSimContext &) {
        TJson notice = TJson::Object();
        notice.Add("title", QString::fromUtf8("菜鸟裹裹商家寄件"));
        notice.Add("benifitDesc", QString::fromUtf8("首单立减5元"));
        notice.Add("desc", QString::fromUtf8("上门取件，在线支付"));
        notice.Add("descUrl", "");
        notice.Add("resourceUrl", "https://img.sim.test/guoguo/notice.html");
        notice.Add("resource", "https://img.sim.test/guoguo/notice.png");
        return SimOk(Result(notice));
    });
    AddPickup(sim, "CainiaoPickupBusinessAdvGet", {"location"}, [](TSimContext &context, TJson &) {
        const QString location = context.request.Param("location");
        // An unknown place is no error: the answer is a success whose "dataList" is null, meaning
        // there is nothing to show there.
        if (location != u"bannerAdv" && location != u"printGuide")
            return Result(TJson(), "dataList");
        TJson ad = TJson::Object();
        ad.Add("location", location);
        ad.Add("resource", "https://img.sim.test/guoguo/" + location + ".png");
        ad.Add("resourceUrl", "");
        ad.Add("copy", QString::fromUtf8("寄件享优惠"));
        ad.Add("copyUrl", "");
        ad.Add("benefit", QString::fromUtf8("满10单减2元"));
        ad.Add("benefitUrl", "https://page.sim.test/guoguo/benefit");
        ad.Add("title", QString::fromUtf8("裹裹寄件"));
        return Result(ad, "dataList");
    });
    AddPickup(sim, "CainiaoPickupBusinessUniversalCancelreasonGet", {"mobile"}, [](TSimContext &, TJson &) {
        TJson reasons = TJson::Array();
        for (const auto &[code, desc] : {std::pair{"1", "不想寄了"}, std::pair{"2", "信息填写错误"}, std::pair{"3", "快递员未上门"}}) {
            TJson reason = TJson::Object();
            reason.Add("code", code);
            reason.Add("desc", QString::fromUtf8(desc));
            reasons.Add(reason);
        }
        TJson list = TJson::Object();
        list.Add("cancelReasonList", reasons);
        return Result(list, "dataList");
    });
    AddPickup(sim, "CainiaoPickupBusinessUsableservices", {}, [](TSimContext &, TJson &) {
        TJson item = TJson::Object();
        item.Add("itemId", "3000000011");
        item.Add("showShortName", "");
        item.Add("displayName", QString::fromUtf8("菜鸟裹裹商家寄件"));
        item.Add("benefitDesc", QString::fromUtf8("首重1kg起"));
        item.Add("benefitUrl", "https://page.sim.test/guoguo/service");
        item.Add("description", QString::fromUtf8("上门取件"));
        return Result(item);
    });
    AddPickup(sim, "CainiaoPickupBusinessPrecheck", {"mobile"}, [](TSimContext &context, TJson &) {
        TJson data = TJson::Object();
        data.Add("contractSigned", Signed(context.state));
        // The signing page is given just while the contract is unsigned; a signed seller gets an
        // empty text in its place.
        data.Add("signPageForPc", Signed(context.state) ? QString() : QStringLiteral("https://page.sim.test/guoguo/sign"));
        return Result(data);
    });
    // The preview writes nothing to the state. A missing, empty or overlong list refuses the whole
    // request, whereas a parcel that cannot be served gets its own entry with the reason and
    // leaves the others priced.
    AddPickup(sim, "CainiaoPickupBusinessPreorderviewGet", {"mobile", "packageInfoList"}, [](TSimContext &context, TJson &) {
        const TJson &packages = context.request.params["packageInfoList"];
        if (!packages.IsArray() || packages.Count() == 0)
            return Refused("PARAM_ERROR", QString::fromUtf8("包裹信息不能为空"));
        // Exactly 30 parcels are still previewed; 31 are refused as a whole, not cut down to 30.
        if (packages.Count() > MaxPackages)
            return Refused("PACKAGE_EXCEED", QString::fromUtf8("一次最多预览%1个包裹").arg(MaxPackages));
        TJson preOrders = TJson::Array();
        qint64 origin = 0, actual = 0, coupon = 0;
        for (int i = 0; i < packages.Count(); ++i) {
            const TJson &package = packages[i];
            const QString reason = NoServiceReason(context, package);
            TJson pre = TJson::Object();
            // The preview reads the id from "packgeId" and answers it as "packageId", while the
            // booking reads "packageId"; the two request forms differ in this name.
            pre.Add("packageId", package["packgeId"]);
            pre.Add("canService", reason.isEmpty());
            pre.Add("noServiceReason", reason);
            // Refused parcels carry no price members and stay out of the totals. For 1000 g, 2500
            // g and one refused parcel the totals are 1000 + 1400 = 2400 fen, 200 fen of coupons
            // and 2200 fen to pay.
            if (reason.isEmpty()) {
                const int price = PriceFen(package.IntByName("weight"));
                pre.Add("estimateOriginPrice", price);
                pre.Add("couponPrice", CouponFen);
                pre.Add("estimateActualPrice", price - CouponFen);
                origin += price;
                actual += price - CouponFen;
                coupon += CouponFen;
            }
            preOrders.Add(pre);
        }
        TJson data = TJson::Object();
        data.Add("couponPrice", coupon);
        data.Add("estimationWeightDesc", QString::fromUtf8("预估重量以快递员称重为准"));
        data.Add("totalOriginPrice", origin);
        data.Add("totalActualPrice", actual);
        // The first parcel's sender stands for the whole request; the count check above makes sure
        // that there is one.
        data.Add("senderAddressDesc", packages[0]["sender"].ValueByName("fullAddressDetail"));
        data.ForcePath("preOrders").Add("guoGuoPreOrderInfoList", preOrders);
        TJson benefit = TJson::Object();
        benefit.Add("key", "coupon");
        benefit.Add("name", QString::fromUtf8("优惠券"));
        // This member is text in yuan, unlike the totals in fen: 200 fen become "2.00".
        benefit.Add("currentPrice", QString::number(coupon / 100.0, 'f', 2));
        benefit.Add("showCondition", "AlwaysShow");
        benefit.Add("selectType", "AutoSelected");
        TJson benefits = TJson::Array();
        benefits.Add(benefit);
        data.ForcePath("orderBenefitDescs").Add("orderViewDtoOrderBenefitItemList", benefits);
        data.ForcePath("externalOrderFees").Add("externalOrderFeeList", TJson::Array());
        data.ForcePath("orderPreviewDesc").Add("displayInfo", QString::fromUtf8("共%1件包裹").arg(packages.Count()));
        return Result(data);
    });
    // Books the parcels one by one and reports per parcel, so a bad one does not undo those booked
    // before it. The contract and the list are checked first, which means that a refusal of the
    // whole request uses up no order number.
    AddPickup(sim, "CainiaoPickupBusinessCallguoguo", {"mobile", "guoGuoPackageInfo", "canPrint"}, [](TSimContext &context, TJson &) {
        if (!Signed(context.state))
            return Refused("CONTRACT_NOT_SIGNED", QString::fromUtf8("商家未签署代扣协议"));
        const TJson &packages = context.request.params["guoGuoPackageInfo"];
        if (!packages.IsArray() || packages.Count() == 0)
            return Refused("PARAM_ERROR", QString::fromUtf8("包裹信息不能为空"));
        const bool canPrint = context.request.params["canPrint"].AsBool();
        TJson &orders = Pickup(context.state).ForcePath("orders");
        TJson results = TJson::Array();
        QStringList seen;
        for (int i = 0; i < packages.Count(); ++i) {
            const TJson &package = packages[i];
            const QString packageId = package.ValueByName("packageId");
            // One parcel per package id: the orders of one group travel together.
            if (seen.contains(packageId))
                continue;
            // The id is noted before the parcel is checked, so a second entry with the same id is
            // dropped even if the first one was refused. The result list can therefore be shorter
            // than the request; clients match by "identity", not by position.
            seen << packageId;
            TJson item = TJson::Object();
            item.Add("identity", packageId);
            QString reason = NoServiceReason(context, package);
            // Booking asks for an item title and a package id on top of the checks shared with the
            // preview, so a parcel can be previewed as serviceable and still be turned down here.
            if (reason.isEmpty() && (package.ValueByName("itemTitle").isEmpty() || packageId.isEmpty()))
                reason = QString::fromUtf8("包裹信息不完整");
            if (!reason.isEmpty()) {
                item.Add("success", false);
                item.Add("errorMsg", reason);
                results.Add(item);
                continue;
            }
            // The number is stored as soon as it is taken and a cancel does not give it back, so
            // ids stay unique. From an unset serial the first id is 8800000001 and its parcel
            // number YT7008800000001.
            const qint64 serial = Pickup(context.state).IntByName("serial", 8800000000) + 1;
            Pickup(context.state).Set("serial", serial);
            const QString id = QString::number(serial);
            const QString mailNo = QStringLiteral("YT%1").arg(serial + 7000000000000LL);
            TJson record = TJson::Object();
            record.Add("mailNo", mailNo);
            record.Add("packageId", packageId);
            record.Add("weight", package["weight"]);
            record.Add("status", "CREATE");
            record.Add("taobaoOrderId", package.ValueByName("taobaoOrderId"));
            record.Add("receiverName", package["receiver"].ValueByName("name"));
            // The remainder keeps the code at four digits, 1000 to 9999, and the same for the same
            // serial: 8800000001 % 9000 = 7001 gives 8001. The package check code below works
            // alike within 10 to 99 and comes to 81.
            record.Add("gotCode", QString::number(1000 + serial % 9000));
            record.Add("created", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
            // The order id is the key under which status, cancel and the payment list find this
            // booking again.
            orders.Set(id, record);
            TJson data = TJson::Object();
            data.Add("identity", packageId);
            data.Add("tdOrderId", id);
            data.Add("mailNo", mailNo);
            data.Add("cpCode", CompanyCode);
            data.Add("gotCode", record["gotCode"]);
            data.Add("checkPackageCode", QString::number(10 + serial % 90));
            // The print data is JSON turned into text, not a nested object, and the member is
            // absent when the client did not ask to print.
            if (canPrint) {
                TJson print = TJson::Object();
                print.Add("waybillCode", mailNo);
                print.Add("cpCode", CompanyCode);
                print.Add("recipient", package["receiver"]);
                data.Add("printData", QString::fromUtf8(print.ToUtf8()));
            }
            TJson courier = TJson::Object();
            courier.Add("cpName", QString::fromUtf8("圆通速递"));
            courier.Add("name", QString::fromUtf8(CourierName));
            courier.Add("phoneNumber", CourierMobile);
            data.Add("courierInfo", courier);
            item.Add("success", true);
            item.Add("data", data);
            results.Add(item);
        }
        TJson list = TJson::Object();
        list.Add("tdInterResultList", results);
        return Result(list, "dataList");
    });
    AddPickup(sim, "CainiaoPickupBusinessOrderstatusGet", {"mobile", "tdOrderId"}, [](TSimContext &context, TJson &) {
        const QString id = context.request.Param("tdOrderId");
        const TJson *order = Pickup(context.state).ForcePath("orders").Find(id);
        if (!order)
            return Refused("ORDER_NOT_EXIST", QString::fromUtf8("裹裹订单不存在"));
        return Result(StatusOf(id, *order));
    });
    AddPickup(sim, "CainiaoPickupBusinessOrderBatchcancel", {"mobile", "cancelOrderRequestList"}, [](TSimContext &context, TJson &) {
        const TJson &requests = context.request.params["cancelOrderRequestList"];
        TJson results = TJson::Array();
        // Something other than an array runs no round and gives an empty result list. The outer
        // answer is a success in any case; whether an order was cancelled is told by its own
        // "data" flag.
        for (int i = 0; requests.IsArray() && i < requests.Count(); ++i) {
            const QString id = requests[i].ValueByName("tdOrderId");
            TJson *order = Pickup(context.state).ForcePath("orders").Find(id);
            TJson entry = TJson::Object();
            entry.Add("identity", id);
            // The order is looked up afresh in each round, so an earlier cancel in the same batch
            // already counts: naming one id twice with a reason gives SUCCESS and then
            // ORDER_CANCELED.
            if (!order) {
                entry.Add("data", false);
                entry.Add("status_code", "ORDER_NOT_EXIST");
                entry.Add("status_message", QString::fromUtf8("裹裹订单不存在"));
            } else if (order->ValueByName("status") == u"CANCELED") {
                entry.Add("data", false);
                entry.Add("status_code", "ORDER_CANCELED");
                entry.Add("status_message", QString::fromUtf8("订单已取消"));
            } else if (requests[i].ValueByName("reasonCode").isEmpty()) {
                entry.Add("data", false);
                entry.Add("status_code", "PARAM_ERROR");
                entry.Add("status_message", QString::fromUtf8("取消原因不能为空"));
            } else {
                // The booking is marked and not removed. Its status can still be asked for, a
                // second cancel gets its own code, and the payment list leaves it out.
                order->Set("status", "CANCELED");
                order->Set("cancelReasonCode", requests[i].ValueByName("reasonCode"));
                order->Set("cancelReasonDesc", requests[i].ValueByName("reasonDesc"));
                entry.Add("data", true);
                entry.Add("status_code", "SUCCESS");
                entry.Add("status_message", "");
            }
            results.Add(entry);
        }
        TJson list = TJson::Object();
        list.Add("tdInterResultList", results);
        return Result(list, "dataList");
    });
    AddPickup(sim, "CainiaoPickupBusinessCouponsGet", {"pageIndex", "pageSize", "userType", "userId"}, [](TSimContext &context, TJson &) {
        static const char *const statuses[] = {"new", "frozen", "used", "expired"};
        const QString wanted = context.request.Param("couponStatuses");
        TJson coupons = TJson::Array();
        for (int i = 0; i < 4; ++i) {
            // No wish means all four statuses. The list is split at commas and compared exactly,
            // so "new,used" gives coupons 7000 and 7002, while a blank after the comma would lose
            // the second. Id and amount follow the place in the status table, not in the answer:
            // 7002 is worth 4.5 with or without a filter.
            if (!wanted.isEmpty() && !wanted.split(u',').contains(QString::fromLatin1(statuses[i])))
                continue;
            TJson coupon = TJson::Object();
            coupon.Add("couponId", 7000 + i);
            coupon.Add("title", QString::fromUtf8("寄件券%1").arg(i + 1));
            coupon.Add("amount", 2.5 + i);
            coupon.Add("description", QString::fromUtf8("满1单可用"));
            coupon.Add("statusDesc", statuses[i]);
            coupon.Add("gmtCreate", "2026-12-01 10:00:00");
            coupon.Add("effectiveDate", "2026-12-01 10:00:00");
            coupon.Add("invalidDate", "2026-12-31 23:59:59");
            coupons.Add(coupon);
        }
        TJson data = TJson::Object();
        data.Add("totalPage", 1);
        data.Add("totalCount", coupons.Count());
        data.ForcePath("dataList").Add("couponInfoList", coupons);
        return Result(data);
    });
    AddPickup(sim, "CainiaoPickupTieredpricingGet", {"paramFeeTemplateQueryRequest"}, [](TSimContext &, TJson &) {
        return Result(TieredTemplate(FirstKgFen));
    });
    // The coming template differs in its start prices alone: 900, 1000 and 1100 fen for the three
    // bands.
    AddPickup(sim, "CainiaoPickupTieredpricingTobeuseGet", {"paramFeeTemplateQueryRequest"}, [](TSimContext &, TJson &) {
        return Result(TieredTemplate(FirstKgFen - 100));
    });
    AddPickup(sim, "CainiaoPickupPaymentorderGet", {"paramExportPaymentRequest"}, [](TSimContext &context, TJson &) {
        const TJson &request = context.request.params["paramExportPaymentRequest"];
        const bool done = request.ValueByName("status") == QString::fromUtf8("已完成");
        QStringList ids;
        const TJson &filter = request["guoguoOrderIds"];
        // The order filter may come as an array of objects, of which the first is read, or as one
        // object. When neither yields ids, the list stays empty and the loop below filters by
        // nothing.
        const TJson &idList = filter.IsArray() && filter.Count() > 0 ? filter[0]["guoguoOrderIdList"] : filter["guoguoOrderIdList"];
        for (int i = 0; idList.IsArray() && i < idList.Count(); ++i)
            ids << idList[i].AsString();
        const TJson &orders = Pickup(context.state)["orders"];
        TJson rows = TJson::Array();
        for (int i = 0; orders.IsObject() && i < orders.Count(); ++i) {
            const TJson &order = orders[i];
            // Nothing is collected in the simulator: every live booking waits for payment.
            if (done || order.ValueByName("status") != u"CREATE" || (!ids.isEmpty() && !ids.contains(orders.NameAt(i))))
                continue;
            const int price = PriceFen(order.IntByName("weight"));
            TJson row = TJson::Object();
            row.Add("orderId", orders.NameAt(i));
            row.Add("mailNo", order["mailNo"]);
            row.Add("gotCode", order["gotCode"]);
            row.Add("courierName", QString::fromUtf8(CourierName));
            row.Add("courierPhone", CourierMobile);
            row.Add("receiverName", order["receiverName"]);
            // The export is in yuan and kilograms while the booking keeps fen and grams. A booking
            // of 1500 g shows 12 as total, 1 as coupon, 11 as paid and 1.5 as weight.
            row.Add("orderTotalPrice", price / 100.0);
            row.Add("couponPrice", CouponFen / 100.0);
            row.Add("actualPayPrice", (price - CouponFen) / 100.0);
            row.Add("totalPrice", price / 100.0);
            row.Add("weight", order.IntByName("weight") / 1000.0);
            row.Add("gmtCreateTime", order["created"]);
            row.Add("userPayType", QString::fromUtf8("代扣"));
            rows.Add(row);
        }
        // Both values are raised to at least 1: a page size of 0 would divide by zero below, and a
        // page index of 0 would start at a negative row.
        const int pageSize = std::max(1, request["pageSize"].AsInt(20));
        const int pageIndex = std::max(1, request["pageIndex"].AsInt(1));
        TJson page = TJson::Array();
        // Pages count from 1, so size 20 and index 2 take rows 20 to 39. A page past the end is
        // empty, yet the totals still describe every matching row: 45 rows give (45 + 19) / 20 = 3
        // pages, no rows give 0.
        for (int i = (pageIndex - 1) * pageSize; i < rows.Count() && i < pageIndex * pageSize; ++i)
            page.Add(rows[i]);
        TJson data = TJson::Object();
        data.Add("totalRecords", rows.Count());
        data.Add("totalPage", (rows.Count() + pageSize - 1) / pageSize);
        data.ForcePath("dataList").Add("paymentExportInfoList", page);
        return Result(data);
    });
}
