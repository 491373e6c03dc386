/*
 * Gets, cancels and looks up Kuaishou waybills for one shop and hands single orders to the print
 * program. ApplyWaybills settles the template, prepares one print-data object per order and runs
 * ApplyWaybill for each in a job; that sends one request per parcel, built by RequestOf and
 * ServiceOptions, and StoreEbillInfos sorts the replies into printable items and error items.
 * Platform requests go through Call, which raises when the shop is gone. Applying and cancelling
 * turn failures into error items or false, while the template and subscription queries let them
 * through. Template lists are kept per courier behind a lock; subscriptions are asked anew each
 * time.
 */
#include "adapters/kuaishou/ks_waybill_shop_service.h"

#include "adapters/kuaishou/ks_platform_service.h"
#include "adapters/kuaishou/ks_shop_item.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QDateTime>

namespace {

const QString KsWaybillLogTag = QStringLiteral("快手电子面单");
// 2021-01-01 00:00 at UTC+8: an earlier first print time is no real one.
constexpr qint64 KsEarliestFirstPrint = 0x5FEDF580;

// Error items share the "code" member with the printable items that StoreEbillInfos makes. Those
// have code 0 and a "data" member, and BuildPrintCommand takes code 0 alone, so an error item can
// stay beside good parcels without being printed.
TJson KsErrorItem(qint64 code, const QString &hint)
{
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), code);
    item.Add(QStringLiteral("hint"), hint);
    return item;
}

// A local date-time (the days since 1899-12-30 of the system's clock) in milliseconds since 1970 UTC; the
// zero date gives a negative number.
qint64 KsMsOf(const TDateTime &time)
{
    // The base is local midnight, so the result shifts with the system's time zone. A value of 0.5
    // is 43,200,000 ms after it, that is noon of the base day; rounding absorbs the error of a day
    // fraction held as a double.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero.addMSecs(qint64(std::llround(time.Value() * 86400000.0))).toMSecsSinceEpoch();
}

// Serves both sender and receiver. The telephone is the one pair whose third argument is false;
// name and mobile pass true there.
THttpPairs KsContact(const QString &name, const QString &mobile, const QString &phone)
{
    return {HttpPair(QStringLiteral("name"), name, true, false, true), HttpPair(QStringLiteral("mobile"), mobile, true, false, true),
            HttpPair(QStringLiteral("telephone"), phone, false, false, true)};
}

// detailMayBeEmpty reaches the detail address alone: RequestOf passes false for the sender and
// true for the receiver.
THttpPairs KsAddress(const QString &province, const QString &city, const QString &county, const QString &town,
                     const QString &detail, bool detailMayBeEmpty)
{
    return {HttpPair(QStringLiteral("provinceName"), province, true, false, true), HttpPair(QStringLiteral("cityName"), city, true, false, true),
            HttpPair(QStringLiteral("districtName"), county, true, false, true), HttpPair(QStringLiteral("streetName"), town, false, false, true),
            HttpPair(QStringLiteral("detailAddress"), detail, true, detailMayBeEmpty, true)};
}

// Flattens an order tree into one list: the order's own goods first, then those of each sub-order
// by recursion. An order with two lines and a sub-order with one gives three entries; equal goods
// are not merged. A missing goods list or sub-order list adds nothing.
void KsAddOrderItems(const IOrderItemPtr &order, THttpPairs &items)
{
    if (const IGoodsListPtr goods = order->GetGoodsList())
        for (int i = 0; i < goods->GetCount(); ++i) {
            const IGoodsItemPtr line = goods->GetItems(i);
            // The pairs have no name because they are elements of "itemList", not members of an
            // object.
            items.push_back(HttpPair(QString(),
                                     THttpPairs{HttpPair(QStringLiteral("itemTitle"), line->GetName(), true, false, true),
                                                HttpPair(QStringLiteral("itemQuantity"), qint64(line->GetQuantity()), true)},
                                     true));
        }
    if (order->HasSubOrders())
        if (const IOrderItemsPtr subs = order->GetSubOrders())
            for (int i = 0; i < subs->GetCount(); ++i)
                KsAddOrderItems(subs->GetItems(i), items);
}

} // namespace

TKsShopWaybillService::TKsShopWaybillService(const IShopItemPtr &shop)
    : TKsWaybillService(TKsPlatformService::Instance()), FShop(shop)
{
}

TKsShopWaybillService::~TKsShopWaybillService() = default;

// Raises NotAuthorised when the shop no longer exists, so a caller either catches, as ApplyWaybill
// and CancelWaybill do, or passes the error on.
TJson TKsShopWaybillService::Call(const QString &method, const THttpPairs &params)
{
    // The local pointer keeps the shop alive until the request has returned, even if it is removed
    // elsewhere meanwhile.
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
    return shop->Rest(method, params);
}

std::shared_ptr<TBaseWaybillPrintData> TKsShopWaybillService::PrintDataOf(const IOrderItemPtr &order, bool create)
{
    return OrderWaybillPrintData(order, create);
}

IShopPlatformServicePtr TKsShopWaybillService::GetPlatform() const
{
    return TKsPlatformService::Instance();
}

// Replaces the base service's fixed refusal. The order and the second argument play no part; the
// shop must exist and report GetIsClient.
bool TKsShopWaybillService::CanPrintOrder(const IOrderItemPtr &, const QString &)
{
    const IShopItemPtr shop = GetShop();
    return shop && shop->GetIsClient();
}

// The program is not asked for its version: an installed one counts as "1.0", and an empty text
// means that none is installed.
QString TKsShopWaybillService::GetClientVersion()
{
    return IsClientInstalled() ? QStringLiteral("1.0") : QString();
}

// Sends without waiting for the print results, unlike the confirmed printing of the base class.
// True means that the command held at least one document, not that paper came out; callers must
// not count the order as printed on it.
bool TKsShopWaybillService::Print(const IWaybillPrintDataPtr &data)
{
    const IOrderItemPtr order = data ? data->GetOrder() : nullptr;
    if (!order)
        return false;
    // The turn is held until the method returns, so building the command, connecting and sending
    // belong to one exchange.
    const TPrintProgramClient::TTurn turn = Client().BeginExchange();
    QStringList ids;
    const TJson command = BuildPrintCommand(order, *data, &ids);
    EnsureConnected();
    // The outcome reaches the program's caller later, through "notifyPrintResult".
    Client().Send(command);
    return !ids.isEmpty();
}

// --- small rules ----------------------------------------------------------------------------------------

QString TKsShopWaybillService::OrderChannel(const IOrderItemPtr &order)
{
    // The platform comes from the order's own shop, not from this service, because a Kuaishou
    // waybill can be made for an order of another platform: code "Pdd" gives "PIN_DUO_DUO".
    const IShopPlatformServicePtr platform = PlatformOfShop(order->GetShop());
    const QString code = platform ? platform->GetCode() : QString();
    static const std::pair<const char *, const char *> channels[] = {{"Top", "TB"},          {"Aop", "1688"},   {"Jop", "JD"},
                                                                     {"Pdd", "PIN_DUO_DUO"}, {"Sun", "SN"},     {"Dou", "DOU_YIN"},
                                                                     {"Ks", "KUAI_SHOU"}};
    for (const auto &[kind, channel] : channels)
        if (code == QLatin1String(kind))
            return QString::fromLatin1(channel);
    // Also the answer for an order without a known platform: its code is empty and matches no
    // entry of the table.
    return QStringLiteral("54");
}

QString TKsShopWaybillService::TradeOrderCode(const QString &serialNo)
{
    // Takes the first of several comma-joined numbers, drops what follows its first underscore and
    // cuts to 32 characters: "123_1,456" becomes "123".
    return serialNo.section(u',', 0, 0).section(u'_', 0, 0).left(32);
}

// Builds a code that is the same whenever the group number, time and parcel index are the same;
// package counts from 0 and is written from 1.
QString TKsShopWaybillService::PackageCode(const QString &groupNo, qint64 packageTime, int package)
{
    // A 13-digit time and the underscore leave room for one character of the group number. Group
    // "A-7" at 1700000000000 is cut to "7_1700000000000", and the first parcel becomes
    // "7_1700000000000_1". The cut comes before the suffix, so the parcel number is never lost.
    QString code = (groupNo + u'_' + QString::number(packageTime)).right(15);
    code.replace(u'-', u'_');
    return code + u'_' + QString::number(package + 1);
}

// Chooses the time that goes into the package codes. An order that already has a waybill number
// reuses its first print time, so applying again yields the same codes; an order without one takes
// the current print time.
qint64 TKsShopWaybillService::PackageTime(const IOrderItemPtr &order)
{
    const TDateTime current = TDateTime::Parse(order->GetTags().Values(QStringLiteral("CurrentPrintTime")));
    if (order->GetLogisticsNo().isEmpty())
        return KsMsOf(current);
    const TDateTime first = TDateTime::Parse(order->GetTags().Values(QStringLiteral("top_first_waybill_print_time")));
    // The limit is in seconds and KsMsOf gives milliseconds, hence the factor 1000. A missing or
    // too early first time falls back to the current one.
    if (first.IsZero() || KsMsOf(first) < KsEarliestFirstPrint * 1000)
        return KsMsOf(current);
    return KsMsOf(first);
}

// Translates the order's stored service choices, a JSON object of named members, into request
// pairs. Names with a place of their own in the request are moved there, two are gathered for
// "extData", and the rest become generic code and value entries.
THttpPairs TKsShopWaybillService::ServiceOptions(const QString &logisticsServices)
{
    THttpPairs params;
    TJson services;
    // Empty, unreadable or non-object text counts as no services chosen, so a bad setting does not
    // stop the apply; the result then holds just an empty "expressServices".
    if (logisticsServices.isEmpty() || !services.TryParse(logisticsServices.toUtf8()) || !services.IsObject())
        services = TJson::Object();
    THttpPairs express;
    TJson extra = TJson::Object();
    for (int i = 0; i < services.Count(); ++i) {
        const QString name = services.NameAt(i);
        const TJson &member = services[i];
        const QString value = member.ValueByName(QStringLiteral("value"));
        if (name == QLatin1String("Exts")) {
            if (member.Contains(QStringLiteral("SettlementCode")))
                params.push_back(HttpPair(QStringLiteral("settleAccount"), member.ValueByName(QStringLiteral("SettlementCode")), true, false, true));
            const TJson &reservation = member[QStringLiteral("Reservation")];
            if (reservation.IsObject() && reservation.BoolByName(QStringLiteral("Enabled"), false)) {
                const TDateTime start = TDateTime::Parse(reservation.ValueByName(QStringLiteral("StartTime")));
                // A reservation can lack a start time; the pair is then left out rather than sent
                // as the base date.
                if (start.Value() > 0)
                    params.push_back(HttpPair(QStringLiteral("reserveTime"), KsMsOf(start)));
                params.push_back(HttpPair(QStringLiteral("reserveEndTime"),
                                          KsMsOf(TDateTime::Parse(reservation.ValueByName(QStringLiteral("StopTime"))))));
            }
        } else if (name == QLatin1String("payMethod")) {
            params.push_back(HttpPair(QStringLiteral("payMethod"), value, true));
        } else if (name == QLatin1String("productType")) {
            params.push_back(HttpPair(QStringLiteral("expressProductCode"), value, true, false, true));
        } else if (name == QLatin1String("hasFreightInsurance")) {
            // Read again as a Boolean from the member, since value above is text; a missing entry
            // becomes false.
            params.push_back(HttpPair(QStringLiteral("hasFreightInsurance"), member.BoolByName(QStringLiteral("value"), false)));
        } else if (name == QLatin1String("totalPackageWidth") || name == QLatin1String("totalPackageWeight") ||
                   name == QLatin1String("totalPackageVolume") || name == QLatin1String("totalPackageHeight") ||
                   name == QLatin1String("totalPackageLength")) {
            params.push_back(HttpPair(name, value, true));
        } else if (name == QLatin1String("signBack")) {
            params.push_back(HttpPair(QStringLiteral("isSignBack"), member.BoolByName(QStringLiteral("value"), false)));
        } else if (name == QLatin1String("oneBillFeeType") || name == QLatin1String("isvClientCode")) {
            extra.Set(name, value);
        } else {
            // A name with no branch above is passed through unchanged: a member "X" with value "1"
            // becomes an entry with code "X" and value "1". A new service of that shape therefore
            // needs no change here.
            express.push_back(HttpPair(QString(),
                                       THttpPairs{HttpPair(QStringLiteral("code"), name, true, false, true),
                                                  HttpPair(QStringLiteral("value"), value, true, false, true)},
                                       true));
        }
    }
    // Added even when the list is empty, unlike "extData" below, which goes in only with content
    // and as JSON text rather than a nested object.
    params.push_back(HttpPair(QStringLiteral("expressServices"), express, false, true, true));
    if (extra.Count() > 0)
        params.push_back(HttpPair(QStringLiteral("extData"), QString::fromUtf8(extra.ToUtf8()), false, false, true));
    return params;
}

// --- the apply ------------------------------------------------------------------------------------------

TShopErrorData TKsShopWaybillService::CheckDelivery(const IOrderItemPtr &, const QString &)
{
    // No request is made: every order and courier gets the same "yes" with an explanatory text.
    return {int(TOrderRangeCheckResult::rtrYes), QStringLiteral("快手不支持相关接口，默认返回允许"), QString()};
}

// Builds the request for one parcel. The caller passes the same now and packageTime for all
// parcels of an order and a package index from 0, which alone makes the request ids and package
// codes differ: with now 1700000000000, the third parcel's id is 1700000000002.
THttpPairs TKsShopWaybillService::RequestOf(const IOrderItemPtr &order, const TBaseWaybillPrintData &data, qint64 now,
                                            qint64 packageTime, int package)
{
    const IShopItemPtr shop = GetShop();
    // A missing shop or one of another type gives null here, and the merchant code is then sent
    // empty instead of failing.
    const auto ks = std::dynamic_pointer_cast<TKsShopItem>(shop);
    const IWaybillSubscribeItemPtr outlet = data.GetSubscribe();
    TContactData &from = order->GetSender();
    // The sender's split address is optional; without it an empty one stands in, so the address
    // members below can be read without a check.
    const TSplitAddress split = from.GetAddressEx() ? *from.GetAddressEx() : TSplitAddress();
    THttpPairs items;
    // The goods of the whole order go into each parcel's request; they are not divided among the
    // parcels.
    KsAddOrderItems(order, items);
    THttpPairs request{
        HttpPair(QStringLiteral("merchantCode"), ks ? ks->GetOpenId() : QString(), true, false, true),
        HttpPair(QStringLiteral("requestId"), QString::number(now + package), true, false, true),
        HttpPair(QStringLiteral("merchantName"), shop ? shop->GetName() : QString(), true, false, true),
        HttpPair(QStringLiteral("orderChannel"), OrderChannel(order), true, false, true),
        HttpPair(QStringLiteral("expressCompanyCode"), data.GetCompanyCode(), true, false, true),
        HttpPair(QStringLiteral("tradeOrderCode"), TradeOrderCode(order->GetSerialNo()), false, true),
        HttpPair(QStringLiteral("packageCode"), PackageCode(order->GetGroupNo(), packageTime, package), false, true),
        HttpPair(QStringLiteral("netSiteCode"), outlet ? outlet->GetIdent() : QString(), false, false, true),
        HttpPair(QStringLiteral("netSiteName"), outlet ? outlet->GetDisplayName() : QString(), false, false, true),
        HttpPair(QStringLiteral("templateUrl"), data.GetTemplateUrl(), true, false, true),
        HttpPair(QStringLiteral("tradeOrderRemark"), order->GetSellerRemark(), false, false, true),
        HttpPair(QStringLiteral("totalPackageQuantity"), qint64(order->GetPackageCount())),
        HttpPair(QStringLiteral("senderContract"), KsContact(from.Name(), from.Mobile(), from.Phone()), true),
        HttpPair(QStringLiteral("senderAddress"),
                 KsAddress(split.Province(), split.City(), split.County(), split.Township(), split.Detail(), false), true),
        HttpPair(QStringLiteral("receiverContract"),
                 KsContact(order->GetReceiverName(), order->GetReceiverMobile(), order->GetReceiverPhone()), true),
        HttpPair(QStringLiteral("receiverAddress"),
                 KsAddress(order->GetProvince(), order->GetCity(), order->GetCounty(), order->GetTownship(), order->GetAddress(), true),
                 true),
        HttpPair(QStringLiteral("itemList"), items, true, false, true),
    };
    for (THttpPair &option : ServiceOptions(order->GetLogisticsServices()))
        request.push_back(std::move(option));
    return request;
}

// Appends to data and numbers without clearing them, because it runs once per parcel. A reply that
// is no array adds nothing, and ApplyWaybills supplies the error if the order ends up with no item
// at all.
void TKsShopWaybillService::StoreEbillInfos(const TJson &reply, TBaseWaybillPrintData &data, QStringList &numbers)
{
    for (int r = 0; reply.IsArray() && r < reply.Count(); ++r) {
        const TJson &result = reply[r];
        const TJson *base = result.Find(QStringLiteral("baseResponse"));
        const TJson *entries = result.Find(QStringLiteral("data"));
        // A result without "baseResponse" counts as a success; one that has it must say so, as a
        // missing "success" reads as false.
        if (!base || base->BoolByName(QStringLiteral("success"), false)) {
            for (int i = 0; entries && entries->IsArray() && i < entries->Count(); ++i) {
                const TJson &entry = (*entries)[i];
                // The number may be empty here; ApplyWaybill drops empty ones after the last
                // parcel.
                numbers << entry.ValueByName(QStringLiteral("waybillCode"));
                TJson item = TJson::Object();
                item.Add(QStringLiteral("code"), 0);
                item.Add(QStringLiteral("data"), entry);
                data.Data().Add(item);
            }
            continue;
        }
        if (!entries || !entries->IsArray()) {
            data.Data().Add(KsErrorItem(KsApplyCode::Failed, QString()));
            continue;
        }
        // A refused result is described by its first entry alone. With an empty array, a temporary
        // object takes its place and the reference keeps it alive, so the code becomes Failed and
        // the hint is the array's own text.
        const TJson &first = entries->Count() > 0 ? (*entries)[0] : TJson::Object();
        const qint64 code = first.Contains(QStringLiteral("result")) ? first.IntByName(QStringLiteral("result")) : KsApplyCode::Failed;
        const QString message = first.Contains(QStringLiteral("message")) ? first.ValueByName(QStringLiteral("message"))
                                                                          : QString::fromUtf8(entries->ToUtf8());
        data.Data().Add(KsErrorItem(code, message));
    }
}

// Runs inside a job, and errors from a parcel's request end as items in data instead of leaving
// the loop. With three parcels of which the second fails, data holds a good, an error and a good
// item, and the order gets the two numbers joined by a comma.
void TKsShopWaybillService::ApplyWaybill(const IOrderItemPtr &order, TBaseWaybillPrintData &data)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Read once before the loop, so that all parcels share one time; the choice depends on the
    // waybill number the order has before this apply.
    const qint64 packageTime = PackageTime(order);
    // RequestOf still reads the company code, template address and outlet from data after this, so
    // Clear must leave them in place and remove just the items.
    data.Clear();
    QStringList numbers;
    // One request per parcel, each with its own package code and request id; every parcel's items and
    // number are kept, so a later parcel never takes away an earlier one's.
    const int packages = std::max(1, order->GetPackageCount());
    for (int i = 0; i < packages; ++i) {
        // The try is inside the loop so that a failed parcel does not keep the following ones from
        // being requested.
        try {
            const THttpPairs request = RequestOf(order, data, now, packageTime, i);
            const TJson reply = Call(QStringLiteral("KuaishouExpressEbillGet"),
                                     {HttpPair(QStringLiteral("getEbillOrderRequest"), THttpPairs{HttpPair(QString(), request, true)}, true,
                                               false, true)});
            StoreEbillInfos(reply, data, numbers);
        } catch (const std::exception &error) {
            const QString text = ExceptionMessage(error);
            TLog::Error(KsWaybillLogTag, QStringLiteral("[快手电子面单]%1").arg(text));
            data.Data().Add(KsErrorItem(KsApplyCode::Failed, text));
        }
    }
    // Removing empty numbers first prevents a result such as "A,,B". When no number came back, the
    // order keeps the one it had.
    numbers.removeAll(QString());
    if (!numbers.isEmpty())
        order->SetLogisticsNo(numbers.join(u','));
}

QString TKsShopWaybillService::FirstStandardTemplateUrl(const QString &companyCode)
{
    // The leading colons select the free function of the same name, which the member would
    // otherwise hide.
    return ::FirstStandardTemplateUrl(GetTemplates(companyCode));
}

// Returns one print-data object per order, in the order given, each with at least one item;
// failures are told by the items' codes.
std::vector<IWaybillPrintDataPtr> TKsShopWaybillService::ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                                       const IWaybillSubscribeItemPtr &subscribe,
                                                                       const QString &templateUrl)
{
    // The standard template is read here, before the jobs: its cache is used from this thread only.
    const QString url = templateUrl.isEmpty() ? FirstStandardTemplateUrl(companyCode) : templateUrl;
    // The loop below pairs orders and datas by index, so both must have the same length and
    // sequence.
    const std::vector<std::shared_ptr<TBaseWaybillPrintData>> datas = PrepareWaybillPrintData(orders, companyCode, url, subscribe);
    {
        TJobGroup jobs;
        for (size_t i = 0; i < orders.size(); ++i) {
            const IOrderItemPtr order = orders[i];
            const auto data = datas[i];
            // The order and its data are captured as shared pointers, by value, because the loop's
            // variables end before the job runs; this is captured raw and relies on the wait
            // below.
            jobs.Add([this, order, data](TJob &) { ApplyWaybill(order, *data); });
        }
        jobs.Run();
        // The jobs write into datas, so nothing may read them before this returns.
        jobs.WaitFor(-1);
    }
    std::vector<IWaybillPrintDataPtr> results;
    for (const auto &data : datas) {
        // Catches replies that held neither a number nor an error, so that the caller does not
        // meet an empty result without a reason.
        if (data->GetCount() == 0)
            data->Data().Add(KsErrorItem(KsApplyCode::Failed, QStringLiteral("未获取到电子面单号")));
        results.push_back(data);
    }
    return results;
}

// Sends nothing to the platform: it returns the print data held for the order, and the other
// arguments are ignored.
IWaybillPrintDataPtr TKsShopWaybillService::UpdateWaybill(const IOrderItemPtr &order, const QString &, const QString &, const QString &)
{
    return PrintDataOf(order);
}

// Answers from the order alone, without a request; the fields other than the code keep their
// defaults.
TWaybillState TKsShopWaybillService::GetWaybillState(const IOrderItemPtr &order)
{
    TWaybillState state;
    state.WaybillCode = order->GetLogisticsNo();
    return state;
}

// Success means that the call did not raise; the reply's content is not examined. Failures are
// logged and returned as false, so callers need no try.
bool TKsShopWaybillService::CancelWaybill(const QString &companyCode, const QString &waybillCode)
{
    try {
        Call(QStringLiteral("KuaishouExpressEbillCancel"),
             {HttpPair(QStringLiteral("expressCompanyCode"), companyCode, true, false, true),
              HttpPair(QStringLiteral("waybillCode"), waybillCode, true, false, true)});
        return true;
    } catch (const std::exception &error) {
        TLog::Warning(KsWaybillLogTag, QStringLiteral("回收快手电子面单 %1 失败：%2").arg(waybillCode, ExceptionMessage(error)));
        return false;
    }
}

// --- templates ------------------------------------------------------------------------------------------

namespace {

class TKsWaybillTemplate : public TBaseWaybillTemplate {
public:
    using TBaseWaybillTemplate::TBaseWaybillTemplate;
    // The template's text with every lone CR as CR LF.
    QString GetContent() override
    {
        QString content = TBaseWaybillTemplate::GetContent();
        content.replace(u'\r', QStringLiteral("\r\n"));
        return content;
    }
};

// A missing or unknown number becomes wtCustom. The numbers do not follow the enumeration's
// naming: wtStandard_1 is 6, after the two Giggit kinds.
TWaybillType KsTemplateType(qint64 value)
{
    switch (value) {
    case 1: return TWaybillType::wtStandard;
    case 2: return TWaybillType::wtStandard_3;
    case 3: return TWaybillType::wtStandard_3Lite;
    case 4: return TWaybillType::wtGiggitStandard;
    case 5: return TWaybillType::wtGiggitStandard_3;
    case 6: return TWaybillType::wtStandard_1;
    default: return TWaybillType::wtCustom;
    }
}

} // namespace

// A null company becomes the empty code, which asks for the templates of all couriers together.
IWaybillTemplatesPtr TKsShopWaybillService::GetTemplates(const ILogisticsCompanyPtr &company)
{
    return GetTemplates(company ? company->GetCode() : QString());
}

// The platform's list is asked without a courier, so one reply fills the kept lists of every
// courier in it, and later questions about those need no request. If the call raises, nothing has
// been stored and the next ask tries again.
IWaybillTemplatesPtr TKsShopWaybillService::GetTemplates(const QString &companyCode)
{
    // Held during the request as well, so that a second thread waits and then finds the lists
    // instead of fetching them too.
    std::lock_guard lock(FTemplatesLock);
    // The caller gets the kept list itself, not a copy; changes to it would show for all later
    // callers.
    if (const auto found = FTemplates.constFind(companyCode); found != FTemplates.constEnd())
        return *found;
    const TJson reply = Call(QStringLiteral("KuaishouExpressStandardTemplateListGet"), THttpPairs{});
    auto wanted = std::make_shared<TBaseWaybillTemplates>();
    for (int i = 0; reply.IsArray() && i < reply.Count(); ++i) {
        const TJson &element = reply[i];
        const QString code = element.ValueByName(QStringLiteral("expressCompanyCode"));
        auto standard = std::make_shared<TKsWaybillTemplate>(code);
        standard->SetCode(element.ValueByName(QStringLiteral("templateCode")));
        standard->SetDisplayName(element.ValueByName(QStringLiteral("templateName")));
        standard->SetUrl(element.ValueByName(QStringLiteral("templateUrl")));
        standard->SetPreviewUrl(element.ValueByName(QStringLiteral("templateExampleUrl")));
        standard->SetBillType(KsTemplateType(element.IntByName(QStringLiteral("waybillType"))));
        if (code == companyCode || companyCode.isEmpty())
            wanted->Add(standard);
        // The index operator inserts a null entry for a courier not seen yet, which the next lines
        // replace with a list.
        IWaybillTemplatesPtr &own = FTemplates[code];
        if (!own)
            own = std::make_shared<TBaseWaybillTemplates>();
        // The map holds the interface type, so a cast is needed to add; it holds because the lists
        // created here are TBaseWaybillTemplates.
        std::dynamic_pointer_cast<TBaseWaybillTemplates>(own)->Add(standard);
    }
    // The courier's list is the one kept: a second ask gives the same list.
    if (const auto kept = FTemplates.constFind(companyCode); kept != FTemplates.constEnd())
        return *kept;
    // Reached when nothing is kept under the asked code: the empty code gives all templates in one
    // list, a courier absent from the reply gives an empty one.
    return wanted;
}

// Searches the one courier's templates; the first search can cause the platform request and
// therefore raise.
IWaybillTemplatePtr TKsShopWaybillService::FindTemplate(const QString &companyCode, const QString &url)
{
    return FindTemplateByUrl(GetTemplates(companyCode), url);
}

IWaybillTemplatePtr TKsShopWaybillService::FindTemplate(const ILogisticsCompanyPtr &company, const QString &url)
{
    return FindTemplate(company ? company->GetCode() : QString(), url);
}

// --- subscriptions --------------------------------------------------------------------------------------

IWaybillSubscribesPtr TKsShopWaybillService::GetSubscribes(const ILogisticsCompanyPtr &company)
{
    return GetSubscribes(company ? company->GetCode() : QString());
}

// Not cached, because the used and available quantities change with each waybill taken. A reply
// that is no array gives an empty collection; a failed call raises.
IWaybillSubscribesPtr TKsShopWaybillService::GetSubscribes(const QString &companyCode)
{
    const TJson reply = Call(QStringLiteral("KuaishouExpressSubscribeQuery"),
                             {HttpPair(QStringLiteral("expressCompanyCode"), companyCode, false, true)});
    auto subscribes = std::make_shared<TBaseWaybillSubscribes>(GetShop(), companyCode, QString());
    for (int i = 0; reply.IsArray() && i < reply.Count(); ++i) {
        const TJson &element = reply[i];
        // The node type belongs to the whole collection while each outlet reports one, so the last
        // known type wins: 1 followed by 2 ends as lntJoin. An unknown type leaves the earlier
        // setting.
        switch (element.IntByName(QStringLiteral("expressCompanyType"))) {
        case 1: subscribes->SetNodeType(TLogisticsNodeType::lntDirect); break;
        case 2: subscribes->SetNodeType(TLogisticsNodeType::lntJoin); break;
        case 3: subscribes->SetNodeType(TLogisticsNodeType::lntLocal); break;
        case 4: subscribes->SetNodeType(TLogisticsNodeType::lntDirectJoin); break;
        default: break;
        }
        auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, element.ValueByName(QStringLiteral("netSiteCode")),
                                                                element.ValueByName(QStringLiteral("netSiteName")));
        item->SetUsed(qint32(element.IntByName(QStringLiteral("usedQuantity"))));
        item->SetCanceld(qint32(element.IntByName(QStringLiteral("cancelQuantity"))));
        // The printed count is not read from the reply but taken from the used count, so it must
        // follow SetUsed.
        item->SetPrinted(item->GetUsed());
        item->SetRemain(qint32(element.IntByName(QStringLiteral("availableQuantity"))));
        item->SetStatus(1);
        std::vector<TSplitAddress> addresses;
        // An outlet without sender addresses is still added, with an empty address list.
        if (const TJson *list = element.Find(QStringLiteral("senderAddress")); list && list->IsArray())
            for (int a = 0; a < list->Count(); ++a) {
                const TJson &address = (*list)[a];
                addresses.emplace_back(address.ValueByName(QStringLiteral("provinceName")), address.ValueByName(QStringLiteral("cityName")),
                                       address.ValueByName(QStringLiteral("districtName")), address.ValueByName(QStringLiteral("streetName")),
                                       QString(), address.ValueByName(QStringLiteral("detailAddress")));
            }
        item->SetSplitAddress(addresses);
        subscribes->Add(item);
    }
    return subscribes;
}
