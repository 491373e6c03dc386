// jd_waybill_alpha.cpp — the partner couriers a JD seller prints through JD's waybill platform: the
// branches the seller signed with (their balance, address and, for SF, the payment and product choices),
// waybill numbers with their print data for one order, the reuse of the last print, and the unbinding of
// a number.
#include "adapters/jd/jd_logistics_service.h"

#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRandomGenerator>

namespace {

const QString JdAlphaLogTag = QStringLiteral("京东快递");
constexpr int DoorDeliveryAttr = 302;

// Every leading repetition of the township removed; "　" for an empty detail.
QString AlphaReceiverAddress(const IOrderItemPtr &order)
{
    QString address = order->GetAddress();
    if (address.isEmpty())
        return QStringLiteral("\u3000");
    const QString town = order->GetTownship();
    // The check for an empty township is essential: every text starts with the empty text and
    // cutting zero characters changes nothing, so the loop would never end. With township "AB",
    // the address "ABABxyz" becomes "xyz".
    if (!town.isEmpty())
        while (address.startsWith(town))
            address = address.mid(town.size());
    return address;
}

// For an order with sub orders only the sub orders decide, and one with the value "1" or "2" is
// enough; the attribute of the outer order is not looked at.
bool DoorDelivery(const IOrderItemPtr &order)
{
    const auto on = [](const IOrderItemPtr &o) {
        const QString value = o->GetAttrs().AttrValue(DoorDeliveryAttr);
        return value == QLatin1String("1") || value == QLatin1String("2");
    };
    if (!order->HasSubOrders())
        return on(order);
    const IOrderItemsPtr subs = order->GetSubOrders();
    for (int i = 0; subs && i < subs->GetCount(); ++i)
        if (on(subs->GetItems(i)))
            return true;
    return false;
}

// Unlike DoorDelivery, this counts the outer order's own value as well: 10 on the order and 20 and
// 5 on its sub orders give 35. The callers' lambdas must stay free of captures, because the
// parameter is a plain function pointer.
double SumWithSubOrders(const IOrderItemPtr &order, double (*value)(const IOrderItemPtr &))
{
    double total = value(order);
    if (order->HasSubOrders())
        if (const IOrderItemsPtr subs = order->GetSubOrders())
            for (int i = 0; i < subs->GetCount(); ++i)
                total += value(subs->GetItems(i));
    return total;
}

// "phone" and "mobile" of the receiver: the plain tag when it is a real number (JD's 70-character origin
// value passes as it came), the order's own else; a missing one repeats the other.
std::pair<QString, QString> ReceiverNumbers(const IOrderItemPtr &order)
{
    // Decided on the order's own numbers alone: when both are empty, the plain tags are not
    // consulted and both results are empty.
    if (order->GetReceiverPhone().isEmpty() && order->GetReceiverMobile().isEmpty())
        return {};
    const auto pick = [&](const QString &tag, const QString &own, const QString &origin) {
        const QString value = order->GetTags().Values(tag);
        const QString checked = TJdBaseLogisticsCompany::PlainNumber(order, tag, own);
        // An answer that differs from the tag means the tag was not usable, and the answer is
        // taken as it is. An equal answer keeps the tag, except that an origin value of exactly 70
        // characters goes out in its place.
        if (checked != value)
            return checked;
        return origin.size() == 70 ? origin : value;
    };
    QString phone = pick(QStringLiteral("top_plain_recv_phone"), order->GetReceiverPhone(), order->GetOriginReceiverPhone());
    QString mobile = pick(QStringLiteral("top_plain_recv_mobile"), order->GetReceiverMobile(), order->GetOriginReceiverMobile());
    if (phone.isEmpty())
        phone = mobile;
    else if (mobile.isEmpty())
        mobile = phone;
    return {phone, mobile};
}

} // namespace

double TJdAlphaLogisticsCompany::GetCollectionTotal(const IOrderItemPtr &order)
{
    return SumWithSubOrders(order, [](const IOrderItemPtr &o) { return o->GetCollectionAmount().ToDouble(); });
}

double TJdAlphaLogisticsCompany::GetPayTotal(const IOrderItemPtr &order)
{
    return SumWithSubOrders(order, [](const IOrderItemPtr &o) { return o->GetPayAmount().ToDouble(); });
}

double TJdAlphaLogisticsCompany::GetVolumeTotal(const IOrderItemPtr &order)
{
    return SumWithSubOrders(order, [](const IOrderItemPtr &o) { return o->GetPackageSize().GetVolume(); });
}

double TJdAlphaLogisticsCompany::GetWeightTotal(const IOrderItemPtr &order)
{
    return SumWithSubOrders(order, [](const IOrderItemPtr &o) { return double(o->GetWeight()); });
}

// Built once, on the first call, and shared by reference for the rest of the program. The codes
// "expressPayMethod" and "expressType" are also the keys Recv looks up in the order's chosen
// services, so a code renamed here must be renamed there.
const TJson &TJdAlphaLogisticsCompany::SfServiceDefinitions()
{
    static const TJson definitions = [] {
        // Wraps a code-to-text table as a required service with a single enum attribute. That
        // attribute is called "value", the same member Recv reads from the chosen service. The
        // table itself sits under typeDesc.desc, for example "2" with its text.
        const auto service = [](const char *code, const char *name, const std::vector<std::pair<const char *, const char *>> &values) {
            TJson desc = TJson::Object();
            for (const auto &[key, text] : values)
                desc.Add(QString::fromLatin1(key), QString::fromUtf8(text));
            TJson typeDesc = TJson::Object();
            typeDesc.Add(QStringLiteral("desc"), desc);
            TJson attr = TJson::Object();
            attr.Add(QStringLiteral("attributeCode"), QStringLiteral("value"));
            attr.Add(QStringLiteral("attributeName"), QString::fromUtf8(name));
            attr.Add(QStringLiteral("attributeType"), QStringLiteral("enum"));
            attr.Add(QStringLiteral("typeDesc"), typeDesc);
            TJson attrs = TJson::Array();
            attrs.Add(attr);
            TJson s = TJson::Object();
            s.Add(QStringLiteral("required"), true);
            s.Add(QStringLiteral("serviceCode"), QString::fromLatin1(code));
            s.Add(QStringLiteral("serviceName"), QString::fromUtf8(name));
            s.Add(QStringLiteral("serviceDesc"), QString::fromUtf8(name));
            s.Add(QStringLiteral("serviceAttributes"), attrs);
            return s;
        };
        TJson list = TJson::Array();
        list.Add(service("expressPayMethod", "付款方式", {{"1", "现结/月结"}, {"2", "到付"}, {"3", "第三方付"}}));
        list.Add(service("expressType", "业务类型",
                         {{"1", "顺丰特快"},     {"2", "顺丰标快"},     {"6", "顺丰即日"},      {"9", "国际小包平邮"}, {"10", "国际小包挂号"},
                          {"12", "国际特惠配送"}, {"23", "顺丰国际特惠"}, {"24", "顺丰国际特惠"}, {"25", "顺丰国际特惠"}, {"29", "国际电商专递"},
                          {"30", "三号便利箱"},   {"31", "便利封"},       {"32", "二号便利箱"},   {"33", "岛内件"},       {"35", "物资配送"},
                          {"39", "岛内件"},       {"50", "千点取60"},     {"53", "退换上门"},     {"59", "E顺递"},        {"60", "顺丰特快"},
                          {"61", "C1类包裹"},     {"111", "顺丰干配"},    {"153", "整车直达"},    {"154", "重货包裹"},    {"155", "标准零担"},
                          {"174", "重货包裹B"},   {"199", "特快包裹"},    {"201", "冷运标快"},    {"202", "顺丰微小件"},  {"208", "特惠专配"},
                          {"209", "高铁专送"},    {"215", "大票直送"},    {"221", "香港冷运到家"}, {"229", "精温专递"},   {"231", "陆运包裹"},
                          {"233", "精温专递"},    {"235", "极效前置"},    {"238", "纯重特配"},    {"242", "丰网速运"},    {"247", "电商标快"},
                          {"250", "极置店配"},    {"255", "快运标准达"},  {"256", "快运标准达D类"}, {"257", "退换上门"},  {"258", "退换自寄"},
                          {"266", "顺丰空配(新)"}}));
        return list;
    }();
    return definitions;
}

// Asks for all branches the shop signed with and keeps those of this courier. Null comes back when
// the reply has no branch list and also when none of the branches belongs to this courier, so
// callers must check for it.
IWaybillSubscribesPtr TJdAlphaLogisticsCompany::GetSubscribes(const IShopItemPtr &shop, const QString &)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("vendorCode"), shop->GetPlatformAccountId());
    const TJson reply = shop->Rest(QStringLiteral("JingdongLdopAlphaProviderSignSuccess"), params);
    const TJson *branches = reply.ItemByPath(QStringLiteral("resultInfo.data"));
    if (!branches)
        return nullptr;
    std::shared_ptr<TBaseWaybillSubscribes> subscribes;
    for (int i = 0; i < branches->Count(); ++i) {
        const TJson &branch = (*branches)[i];
        if (branch.ValueByName(QStringLiteral("providerCode")) != GetCode())
            continue;
        // Created at the first matching branch, so a courier without branches yields null and not
        // an empty list.
        if (!subscribes)
            subscribes = std::make_shared<TBaseWaybillSubscribes>(shop, GetCode(), QString());
        const QString settlement = branch.ValueByName(QStringLiteral("settlementCode"));
        // The branch code identifies the branch; where it is missing or empty the settlement code
        // stands in. A branch with branchCode "" and settlementCode "S1" gets the ident "S1",
        // which Recv later sends as branchCode.
        const QString ident = branch.Contains(QStringLiteral("branchCode")) && !branch.ValueByName(QStringLiteral("branchCode")).isEmpty()
                                  ? branch.ValueByName(QStringLiteral("branchCode"))
                                  : settlement;
        auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, ident, branch.ValueByName(QStringLiteral("branchName")));
        subscribes->Add(item);
        // JD gives at most one settlement code per branch here, so it is set both as the list to
        // choose from and as the choice.
        if (!settlement.isEmpty()) {
            item->SetSettlementCodes({settlement});
            item->SetSettlementCode(settlement);
        }
        // The node type belongs to the whole list, not to a branch: the last matching branch with
        // type 1 or 2 decides, and other values leave it as it was.
        switch (branch.IntByName(QStringLiteral("operationType"))) {
        case 1: subscribes->SetNodeType(TLogisticsNodeType::lntDirect); break;
        case 2: subscribes->SetNodeType(TLogisticsNodeType::lntJoin); break;
        default: break;
        }
        item->SetRemain(qint32(branch.IntByName(QStringLiteral("amount"))));
        // The address is optional. Without an object here the branch is still listed, just with no
        // split address set.
        if (const TJson *address = branch.Find(QStringLiteral("address")); address && address->IsObject()) {
            TSplitAddress split;
            split.SetProvince(address->ValueByName(QStringLiteral("provinceName")));
            split.SetCity(address->ValueByName(QStringLiteral("cityName")));
            // In JD's naming "countryName" carries the county and "countrysideName" the township;
            // Recv fills the same names in the same sense.
            split.SetCounty(address->ValueByName(QStringLiteral("countryName")));
            split.SetTownship(address->ValueByName(QStringLiteral("countrysideName")));
            split.SetDetail(address->ValueByName(QStringLiteral("address")));
            split.SetId(address->ValueByName(QStringLiteral("countrysideId")));
            item->SetSplitAddress({split});
        }
        // The payment and product choices are defined for SF only; branches of other couriers get
        // no services set.
        if (GetCode() == QLatin1String("SF"))
            item->SetServices(JdServicesFromJson(item, SfServiceDefinitions()));
    }
    return subscribes;
}

// Fetches the print data of one waybill number into data. Recv uses it both to reprint old numbers
// and to complete new ones, and reads false as "not available".
bool TJdAlphaLogisticsCompany::PullPrintData(const IOrderItemPtr &order, const IShopItemPtr &waybillShop, TBaseWaybillPrintData &data,
                                             const QString &code)
{
    TJson parameters = TJson::Object();
    // The company code in the print data selects how the customer is named: JD's own courier takes
    // the customer code, the others the platform account id of the printing shop as text.
    if (data.GetCompanyCode() == QLatin1String("JD"))
        parameters.Add(QStringLiteral("ewCustomerCode"), RequireCustomerCode(waybillShop));
    else
        parameters.Add(QStringLiteral("eCustomerCode"), QString::number(waybillShop->GetPlatformAccountId()));
    TJson info = TJson::Object();
    info.Add(QStringLiteral("orderNo"), order->GetSerialNo());
    info.Add(QStringLiteral("popFlag"), 0);
    info.Add(QStringLiteral("wayBillCode"), code);
    return TJdBaseLogisticsCompany::PullPrintData(waybillShop, data.GetCompanyCode(), parameters, std::move(info), data);
}

// True means that at least one new number was stored on the order. False covers both a successful
// reprint and a failure, so the print data has to be inspected to tell them apart. Missing
// preconditions are raised as errors, while failures while taking numbers are added to the print
// data as failure items.
bool TJdAlphaLogisticsCompany::Recv(const IOrderItemPtr &order)
{
    const std::shared_ptr<TBaseWaybillPrintData> data = PrintDataOf(order, false);
    // The code below uses data without another check, so it depends on this call not returning.
    if (!data)
        RaiseShopError(-1, QStringLiteral("意外错误，需要 IWaybillPrintData 接口数据"), QStringLiteral("不支持此方式调用"));
    const IShopItemPtr waybillShop = WaybillShopOf(order);
    if (!IsJdShop(waybillShop))
        RaiseShopError(-1, QStringLiteral("请使用京东签约店铺打单。"));
    if (!data->GetSubscribe())
        RaiseShopError(-1, QStringLiteral("请选择签约网点后再取号。"));

    // The courier, and with it the number, may come from an earlier print with another company.
    // Both are read before the order gets a new number, as the old ones decide about reuse and
    // cancelling.
    const ILogisticsCompanyPtr current = order->GetLogisticsCompany();
    const bool ours = current && current->GetCode() == GetCode();
    const QString previous = order->GetLogisticsNo();
    // The last print again, only when every number of it still yields its print data; otherwise the
    // numbers are cancelled and new ones taken (reusing a number whose data are gone prints nothing).
    if (!previous.isEmpty() && ours) {
        bool reuse = false;
        try {
            // A receiver changed since the last print rules out reuse, and control goes on to
            // cancelling the old numbers.
            if (!ReceiverChangedSincePrint(order)) {
                data->Clear();
                reuse = true;
                for (const QString &code : previous.split(u',', Qt::SkipEmptyParts))
                    reuse = PullPrintData(order, waybillShop, *data, code) && reuse;
            }
        } catch (const std::exception &e) {
            // A failed lookup is logged and not reported to the user, because new numbers can
            // still be taken below.
            TLog::Error(JdAlphaLogTag, QStringLiteral("获取末次打印数据失败：%1").arg(ExceptionMessage(e)));
            reuse = false;
        }
        // The order keeps its numbers, so nothing new was stored although the print data is
        // complete.
        if (reuse)
            return false;
        // Drops what the failed attempt already pulled; otherwise old print data would be mixed
        // with that of the new numbers.
        data->Clear();
    }
    if (!previous.isEmpty()) {
        try {
            // The waybill service cancels only numbers of JD's own couriers (its answer does not matter).
            if (const auto jd = std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(current))
                jd->Cancel(waybillShop, order);
        } catch (const std::exception &e) {
            // With the same courier a failed cancel ends the call, and the order keeps its old
            // number. With another courier the failure is only logged and a new number is taken
            // anyway.
            if (ours) {
                data->Data().Add(FailureItem(-17, QStringLiteral("取消原始单号失败，请复制订单重新取号打印。\r\n") + ExceptionMessage(e)));
                return false;
            }
            TLog::Warning(JdAlphaLogTag, QStringLiteral("取消订单 %1 原始快递单号 %2 失败：%3").arg(order->GetSerialNo(), previous, ExceptionMessage(e)));
        }
    }

    // Declared outside the try block so that a number stored before an exception is still reported
    // to the caller.
    bool stored = false;
    try {
        TJson services;
        // Text that does not parse, or parses to something other than an object, counts as no
        // services chosen; the lookups below then give empty texts.
        if (!services.TryParse(order->GetLogisticsServices().toUtf8()) || !services.IsObject())
            services = TJson::Object();
        const IShopItemPtr ownShop = order->GetShop();
        const IWaybillSubscribeItemPtr subscribe = data->GetSubscribe();
        TJson content = TJson::Object();
        content.Add(QStringLiteral("waybillType"), 1);
        content.Add(QStringLiteral("waybillCount"), order->GetPackageCount());
        content.Add(QStringLiteral("providerCode"), data->GetCompanyCode());
        content.Add(QStringLiteral("branchCode"), subscribe->GetIdent());
        content.Add(QStringLiteral("settlementCode"), subscribe->GetSettlementCode());
        const QString sale = GetSalePlatform(ownShop, order->GetTags().Values(QStringLiteral("top_trade_from")));
        content.Add(QStringLiteral("salePlatform"), sale);
        QString platformOrder = order->GetSerialNo();
        // For sale platform "0010001" the order's own serial number is sent. For the others the
        // source number takes precedence when there is one, so a split or renamed order still
        // refers to the order it came from.
        if (sale != QLatin1String("0010001"))
            if (const QString source = order->GetTags().Values(QStringLiteral("top_source_tid")); !source.isEmpty())
                platformOrder = source;
        content.Add(QStringLiteral("platformOrderNo"), platformOrder);
        content.Add(QStringLiteral("vendorCode"), QString::number(waybillShop->GetPlatformAccountId()));
        content.Add(QStringLiteral("vendorName"), waybillShop->GetPlatformAccount());
        // Cut to the first 32 characters, while platformOrderNo above goes out at full length.
        content.Add(QStringLiteral("vendorOrderCode"), order->GetSerialNo().left(32));

        TContactData &sender = order->GetSender();
        TJson from = TJson::Object();
        // The split address may be null. The region names are then empty and the sender's whole
        // address goes into "address".
        const TSplitAddress *split = sender.GetAddressEx();
        const QString fromCity = split ? split->City() : QString();
        const QString fromCounty = split ? split->County() : QString();
        from.Add(QStringLiteral("provinceName"), split ? split->Province() : QString());
        from.Add(QStringLiteral("cityName"), fromCity);
        // An address without a county repeats the city in its place, for the sender here and for
        // the receiver below.
        from.Add(QStringLiteral("countryName"), fromCounty.isEmpty() ? fromCity : fromCounty);
        from.Add(QStringLiteral("countrysideName"), split ? split->Township() : QString());
        from.Add(QStringLiteral("address"), split ? split->Detail() : sender.GetAddress());
        from.Add(QStringLiteral("contact"), sender.Name());
        // Phone and mobile stand in for each other, so both are filled as soon as the sender has
        // one of them.
        from.Add(QStringLiteral("phone"), sender.Phone().isEmpty() ? sender.Mobile() : sender.Phone());
        from.Add(QStringLiteral("mobile"), sender.Mobile().isEmpty() ? sender.Phone() : sender.Mobile());
        content.Add(QStringLiteral("fromAddress"), std::move(from));

        TJson to = TJson::Object();
        to.Add(QStringLiteral("provinceName"), order->GetProvince());
        to.Add(QStringLiteral("cityName"), order->GetCity());
        to.Add(QStringLiteral("countryName"), order->GetCounty().isEmpty() ? order->GetCity() : order->GetCounty());
        to.Add(QStringLiteral("countrysideName"), order->GetTownship());
        to.Add(QStringLiteral("address"), AlphaReceiverAddress(order));
        to.Add(QStringLiteral("contact"), order->GetReceiverName());
        const auto [phone, mobile] = ReceiverNumbers(order);
        to.Add(QStringLiteral("phone"), phone);
        to.Add(QStringLiteral("mobile"), mobile);
        // The key is added only when the order has one; no empty "oaid" is sent.
        if (!order->GetPrivacyKey().isEmpty())
            to.Add(QStringLiteral("oaid"), order->GetPrivacyKey());
        content.Add(QStringLiteral("toAddress"), std::move(to));
        content.Add(QStringLiteral("weight"), GetWeightTotal(order));
        content.Add(QStringLiteral("volume"), GetVolumeTotal(order));
        content.Add(QStringLiteral("goodsName"), order->GetTags().Values(QStringLiteral("GoodsName")));
        content.Add(QStringLiteral("promiseTimeType"), 0);
        content.Add(QStringLiteral("payType"), 0);
        content.Add(QStringLiteral("goodsMoney"), GetPayTotal(order));
        content.Add(QStringLiteral("shouldPayMoney"), GetCollectionTotal(order));
        content.Add(QStringLiteral("needGuarantee"), false);
        content.Add(QStringLiteral("guaranteeMoney"), 0);
        content.Add(QStringLiteral("receiveTimeType"), 0);
        // Reads one choice from the order's services: {"expressType":{"value":"2"}} gives "2", and
        // a service that is not there gives an empty text.
        const auto chosen = [&](const char *code) {
            const TJson *service = services.Find(QString::fromLatin1(code));
            return service ? service->ValueByName(QStringLiteral("value")) : QString();
        };
        content.Add(QStringLiteral("expressPayMethod"), chosen("expressPayMethod"));
        content.Add(QStringLiteral("expressType"), chosen("expressType"));
        // Without door delivery the request has no serviceList at all.
        if (DoorDelivery(order)) {
            TJson attribute = TJson::Object();
            attribute.Add(QStringLiteral("code"), QStringLiteral("serviceDefiner"));
            attribute.Add(QStringLiteral("value"), QStringLiteral("JD"));
            TJson attributes = TJson::Array();
            attributes.Add(std::move(attribute));
            TJson door = TJson::Object();
            door.Add(QStringLiteral("name"), QStringLiteral("DELIVERY_TO_DOOR"));
            door.Add(QStringLiteral("attributes"), std::move(attributes));
            TJson list = TJson::Array();
            list.Add(std::move(door));
            content.Add(QStringLiteral("serviceList"), std::move(list));
        }
        TJson params = TJson::Object();
        params.Add(QStringLiteral("content"), std::move(content));
        // The request goes through the shop that signed with the courier, which need not be the
        // shop the order belongs to.
        const TJson reply = waybillShop->Rest(QStringLiteral("JingdongLdopAlphaWaybillReceive"), params);
        const TJson *codes = reply.Find(QStringLiteral("waybillCodeList"));
        // Checked before the order is touched, so a reply without numbers leaves the order's
        // number unchanged.
        if (!codes || !codes->IsArray() || codes->Count() == 0) {
            data->Data().Add(FailureItem(-6, QStringLiteral("数据格式不匹配，尝试升级到新版本后再试")));
            return false;
        }
        for (int i = 0; i < codes->Count(); ++i) {
            const QString code = (*codes)[i].AsString();
            // The first number replaces the old text and later ones are appended: "A", then "A,B".
            // The reuse step above splits at the same comma, so the separator must agree in both
            // places.
            order->SetLogisticsNo(i == 0 ? code : order->GetLogisticsNo() + u',' + code);
            // Set before the print data is fetched: the number now stands on the order, whatever
            // happens to its print data.
            stored = true;
            // The print data may not be ready right after the number is issued, so a pull that
            // returns false or fails with the message below is repeated, up to PullAttempts times
            // per number.
            for (int attempt = 1; attempt <= TJdLogisticsCompany::PullAttempts; ++attempt) {
                bool pulled = false;
                try {
                    pulled = PullPrintData(order, waybillShop, *data, code);
                } catch (const EShopException &e) {
                    // Only this message, that the returned data are empty, is worth another
                    // attempt. Any other error goes to the outer handler and ends the work on the
                    // remaining numbers too.
                    if (!e.Message().contains(QStringLiteral("无界返回数据不能为空！")))
                        throw;
                }
                if (pulled)
                    break;
                // The random pause runs from 1000 to 4999, as the upper bound is excluded.
                TClock::Current().Sleep(QRandomGenerator::global()->bounded(1000, 5000));
            }
        }
    } catch (const std::exception &e) {
        // Numbers stored before the error stay on the order, so the result can be true while the
        // print data holds a failure item.
        data->Data().Add(FailureItem(-16, ExceptionMessage(e)));
    }
    return stored;
}

// Unbinds the number from the courier recorded on the order, which may differ from this one; this
// courier's code is used only when the order has none.
bool TJdAlphaLogisticsCompany::Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order)
{
    const ILogisticsCompanyPtr courier = order->GetLogisticsCompany();
    THttpPairs params;
    params.push_back(HttpPair(QStringLiteral("providerCode"), courier ? courier->GetCode() : GetCode(), true, false, true));
    params.push_back(HttpPair(QStringLiteral("waybillCode"), order->GetLogisticsNo(), true, false, true));
    const TJson reply = shop->Rest(QStringLiteral("JingdongLdopAlphaWaybillApiUnbind"), params);
    // A reply without a status code counts as success, because the default is 0.
    return reply.IntByPath(QStringLiteral("resultInfo.statusCode"), 0) == 0;
}
