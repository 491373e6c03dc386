/*
 * Obtains waybill numbers and print data for a shop's orders from the marketplace, and also reads
 * templates and netsites and cancels waybills. ApplyWaybills prepares a print-data object per
 * order and runs FetchWaybill for each in a job: ApplyWaybill tests the delivery range and
 * requests the numbers, then QueryPrintData adds what the inherited printing needs. Marketplace
 * requests go through Call. An order's failure is recorded in its print data as an item with an
 * error code and a hint, so that the other orders go on. The template cache is shared and guarded
 * by FTemplatesLock.
 */
#include "adapters/douyin/douyin_waybill_shop_service.h"

#include "adapters/douyin/douyin_order.h"
#include "adapters/douyin/douyin_platform_service.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"

namespace {

const QString DyWaybillLogTag = QStringLiteral("抖音电子面单");

// A marketplace template; its text comes with CR LF line ends.
class TDouyinWaybillTemplate final : public TBaseWaybillTemplate {
public:
    using TBaseWaybillTemplate::TBaseWaybillTemplate;
    QString GetContent() override
    {
        QString text = TBaseWaybillTemplate::GetContent();
        text.replace(u'\r', QStringLiteral("\r\n"));
        return text;
    }
};

// The shape of a failed item: a code and a hint but no "data", and so no waybill number.
// StoreEbillInfos builds the successful counterpart with code 0.
TJson DyNewItem(qint64 code, const QString &hint)
{
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), code);
    item.Add(QStringLiteral("hint"), hint);
    return item;
}

// All six fields are sent even when they are empty, and the country is fixed, so every address in
// a request has the same shape.
TJson DyAddress(const QString &province, const QString &city, const QString &district, const QString &street, const QString &detail)
{
    TJson address = TJson::Object();
    address.Add(QStringLiteral("countryCode"), QStringLiteral("CHN"));
    address.Add(QStringLiteral("provinceName"), province);
    address.Add(QStringLiteral("cityName"), city);
    address.Add(QStringLiteral("districtName"), district);
    address.Add(QStringLiteral("streetName"), street);
    address.Add(QStringLiteral("detailAddress"), detail);
    return address;
}

// Fills two gaps an order may have. A city without districts, such as Dongguan, repeats the city
// as its district, and an order without a detailed address repeats the township there.
TJson DyReceiverAddress(const IOrderItemPtr &order)
{
    return DyAddress(order->GetProvince(), order->GetCity(), order->GetCounty().isEmpty() ? order->GetCity() : order->GetCounty(),
                     order->GetTownship(), order->GetAddress().isEmpty() ? order->GetTownship() : order->GetAddress());
}

TJson DySenderAddress(TContactData &sender)
{
    // A sender whose address could not be split gives a null pointer; the address then goes out
    // with empty names instead of being left out.
    const TSplitAddress *split = sender.GetAddressEx();
    if (!split)
        return DyAddress(QString(), QString(), QString(), QString(), QString());
    return DyAddress(split->Province(), split->City(), split->County(), split->Township(), split->Detail());
}

// Reads an order tag as a Unix time in seconds. A missing tag takes the same path as an unreadable
// one and yields the negative number of seconds for 30 December 1899, which PackageStamp can tell
// from a real print time by comparing it with StampEpoch.
qint64 DyUnixOfTag(const IOrderItemPtr &order, const QString &tag)
{
    const QString text = order->GetTags().Values(tag);
    const TDateTime time = text.isEmpty() ? TDateTime() : TDateTime::Parse(text);
    // An unreadable time is the zero date-time.
    return time.IsZero() ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)).toSecsSinceEpoch() : time.ToQDateTime().toSecsSinceEpoch();
}

// Blank text, broken JSON and JSON that is not an object all become an empty object, so callers
// can look for members without a check of their own.
TJson DyParsedServices(const QString &services)
{
    TJson parsed;
    if (services.trimmed().isEmpty() || !parsed.TryParse(services.toUtf8()) || !parsed.IsObject())
        return TJson::Object();
    return parsed;
}

// A service's value: a plain value, or an object holding it as "value".
TJson DyServiceValue(const TJson &member)
{
    if (member.IsObject() && member.Contains(QStringLiteral("value")))
        return member[QStringLiteral("value")];
    return member;
}

// Gives a string without its quotes, null as empty text, and anything else as its JSON text, so
// the number 1 and the string "1" both become 1.
QString DyValueText(const TJson &value)
{
    return value.IsString() ? value.AsString() : value.IsNull() ? QString() : value.ToString();
}

// Finds a member, gives its value and removes it, so that what AddServiceOptions has not
// recognised is what remains at the end. When the name is absent, value keeps its old content and
// must not be read.
bool DyTakeMember(TJson &services, const QString &name, TJson &value)
{
    for (int i = 0; i < services.Count(); ++i)
        if (services.NameAt(i) == name) {
            // The value is taken before the removal, which would invalidate the member. Returning
            // at once also means that the shifted indexes do not matter to the loop.
            value = DyServiceValue(services[i]);
            services.RemoveAt(i);
            return true;
        }
    return false;
}

} // namespace

// The running platform service is preferred and the shop's own platform is used when there is
// none. The base class keeps a weak pointer, so GetPlatform may later return null, and the methods
// below test for that.
TDouyinShopWaybillService::TDouyinShopWaybillService(const IShopItemPtr &shop)
    : TDouyinWaybillService(TDouyinService::Instance() ? std::static_pointer_cast<IShopPlatformService>(TDouyinService::Instance())
                                                       : PlatformOfShop(shop)),
      FShop(shop)
{
}

TDouyinShopWaybillService::~TDouyinShopWaybillService() = default;

TJson TDouyinShopWaybillService::Call(const QString &method, const TJson &params)
{
    // The shop may be gone by the time a job runs. That raises here, in one place, so the callers
    // need no test of their own.
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
    return shop->Rest(method, params);
}

// An unknown or empty code comes back unchanged. Some paths translate twice: ApplyWaybills passes
// its translated code to FindTemplate, which translates it again, and CheckRecvRange looks up the
// courier by the translated code. Find therefore has to know a courier by its marketplace code
// too.
QString TDouyinShopWaybillService::DouyinCode(const QString &companyCode) const
{
    // The print windows name a courier by the system's code ("YTO"); the marketplace knows it by its own.
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers && !companyCode.isEmpty() ? couriers->Find(companyCode) : nullptr;
    return courier ? courier->GetCode() : companyCode;
}

// The print data lives among the order's extensions, so a later call for the same order gets the
// same object back. With create false the result may be null.
std::shared_ptr<TBaseWaybillPrintData> TDouyinShopWaybillService::PrintDataOf(const IOrderItemPtr &order, bool create)
{
    auto data = std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
    if (!data && create) {
        data = std::make_shared<TBaseWaybillPrintData>(order);
        order->GetExts()->Add(data);
    }
    return data;
}

// --- printing ---------------------------------------------------------------------------------------------

bool TDouyinShopWaybillService::Print(const IWaybillPrintDataPtr &data)
{
    // A failed first item means that no number was obtained, so nothing is sent. Errors of the
    // exchange itself are not caught here and reach the caller.
    if (!data || data->GetCount() == 0 || data->GetCode(0) != 0)
        return false;
    const TWaybillPrintConfirmation outcome = SendPrintTask(*data);
    return !outcome.PrintedDocuments.isEmpty() && outcome.AllPrinted();
}

QString TDouyinShopWaybillService::GetClientVersion()
{
    try {
        // The turn is held through both the connection and the question. A client that cannot be
        // reached gives an empty version and a debug line, not an error for the caller.
        const TPrintProgramClient::TTurn turn = Client().BeginExchange();
        Client().EnsureConnected();
        return Client().GetAgentInfo();
    } catch (const EShopException &error) {
        TLog::Debug(DyWaybillLogTag, QStringLiteral("读取抖音打印组件版本失败:%1").arg(error.Message()));
        return QString();
    }
}

// --- small rules ----------------------------------------------------------------------------------------

QString TDouyinShopWaybillService::OrderIdOf(const QString &serialNo)
{
    // Takes the first of several serial numbers and cuts it at the underscore: 123_1,456 becomes
    // 123.
    return serialNo.section(u',', 0, 0).section(u'_', 0, 0);
}

// Builds the group number, an underscore and the last digits of the stamp. The digits are cut so
// that the id has at most 15 characters and, together with the order id, at most 30, as long as
// the group number itself fits.
QString TDouyinShopWaybillService::PackIdOf(const QString &orderId, const QString &groupNo, qint64 stamp)
{
    // With an order id of 19 characters and group number 12 this is min(11, 15) - 3 = 8, so the id
    // is 12_ and eight digits. The right-hand digits are kept because packages of one order differ
    // in the lowest places. With no room left the id ends at the underscore.
    const qsizetype n = std::min<qsizetype>(30 - orderId.size(), 15) - (groupNo.size() + 1);
    const QString digits = QString::number(stamp);
    return groupNo + u'_' + (n > 0 ? digits.right(n) : QString());
}

// An unlisted or empty platform code gets "54", the same channel CreateOrderRequest gives to
// orders that were copied, imported or entered by hand.
QString TDouyinShopWaybillService::OrderChannel(const QString &platformCode)
{
    static const std::pair<const char *, const char *> channels[] = {{"Top", "3"}, {"Aop", "25"}, {"Jop", "5"}, {"Pdd", "27"},
                                                                     {"Sun", "12"}, {"Dou", "1"}, {"Ks", "2"}};
    for (const auto &[code, channel] : channels)
        if (platformCode == QLatin1String(code))
            return QString::fromLatin1(channel);
    return QStringLiteral("54");
}

// Gives the milliseconds from StampEpoch to the print time, from which the package ids are made.
// The same print time gives the same ids again.
qint64 TDouyinShopWaybillService::PackageStamp(const IOrderItemPtr &order)
{
    const auto printTime = [&] {
        // The window's own print time when it gave none.
        if (order->GetTags().Values(QStringLiteral("CurrentPrintTime")).isEmpty())
            return TClock::Current().Now().toSecsSinceEpoch();
        return DyUnixOfTag(order, QStringLiteral("CurrentPrintTime"));
    };
    qint64 t = 0;
    // An order that already has a number uses its first print time, so that asking again repeats
    // the package ids of that time. If the tag is missing or unreadable the value lies before
    // StampEpoch, and the current print time is used.
    if (!order->GetLogisticsNo().isEmpty()) {
        t = DyUnixOfTag(order, QStringLiteral("top_first_waybill_print_time"));
        if (t < StampEpoch)
            t = printTime();
    } else {
        t = printTime();
    }
    // The print time is in whole seconds, so the last three digits are free for the package
    // number: five seconds after StampEpoch gives 5000, and three packages use 5000, 5001 and
    // 5002.
    return (t - StampEpoch) * 1000;
}

// Moves the known services into fields of their own and puts the rest into "serviceList". From
// productType "2", payMethod "1" and a member X with value "100" come productType "2", payMethod 1
// and one list entry with serviceCode X and serviceValue {"value":"100"}.
void TDouyinShopWaybillService::AddServiceOptions(const QString &services, TJson &into, bool expressTypeId)
{
    TJson parsed = DyParsedServices(services);
    TJson value;
    if (DyTakeMember(parsed, QStringLiteral("productType"), value)) {
        into.Add(QStringLiteral("productType"), DyValueText(value));
        TJson ignored;
        // An expressTypeId beside a productType is thrown away when the caller does not want it;
        // otherwise it would be left over and end up in serviceList. When it is wanted it stays
        // here and is taken further down.
        if (!expressTypeId)
            DyTakeMember(parsed, QStringLiteral("expressTypeId"), ignored);
    } else if (parsed.Contains(QStringLiteral("expressTypeId"))) {
        // Without a productType the expressTypeId supplies it. It is removed here, so the later
        // step finds nothing and the field is not added twice.
        DyTakeMember(parsed, QStringLiteral("expressTypeId"), value);
        into.Add(QStringLiteral("productType"), DyValueText(value));
        if (expressTypeId)
            into.Add(QStringLiteral("expressTypeId"), DyValueText(value));
    } else {
        TLog::Debug(DyWaybillLogTag, QStringLiteral("productType missed"));
    }
    // The text is converted to a number, and text that is not a number becomes 0.
    if (DyTakeMember(parsed, QStringLiteral("payMethod"), value))
        into.Add(QStringLiteral("payMethod"), DyValueText(value).toLongLong());
    else
        TLog::Debug(DyWaybillLogTag, QStringLiteral("payMethod missed"));
    if (DyTakeMember(parsed, QStringLiteral("payAmount"), value))
        into.Add(QStringLiteral("payAmount"), DyValueText(value).toLongLong());
    if (DyTakeMember(parsed, QStringLiteral("signBack"), value))
        into.Add(QStringLiteral("isSignBack"), DyValueText(value).toLongLong());
    if (DyTakeMember(parsed, QStringLiteral("remark"), value))
        into.Add(QStringLiteral("remark"), DyValueText(value));
    if (expressTypeId && DyTakeMember(parsed, QStringLiteral("expressTypeId"), value))
        into.Add(QStringLiteral("expressTypeId"), DyValueText(value));
    // What is still here was recognised by none of the steps above, so this part has to stay last.
    // Without leftovers the field is omitted.
    if (parsed.Count() == 0)
        return;
    TJson list = TJson::Array();
    for (int i = 0; i < parsed.Count(); ++i) {
        TJson wrapped = TJson::Object();
        wrapped.Add(QStringLiteral("value"), DyValueText(DyServiceValue(parsed[i])));
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("serviceCode"), parsed.NameAt(i));
        // The value travels as JSON text inside a string, not as a nested object.
        entry.Add(QStringLiteral("serviceValue"), wrapped.ToString());
        list.Add(entry);
    }
    into.Add(QStringLiteral("serviceList"), list);
}

// --- the range test -------------------------------------------------------------------------------------

TOrderRecvTestResult TDouyinShopWaybillService::CheckRecvRange(const IOrderItemPtr &order, const QString &companyCode)
{
    TOrderRecvTestResult result;
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(companyCode) : nullptr;
    // An unknown courier is refused without asking the marketplace.
    if (!courier) {
        result.RangeResult = TOrderRangeCheckResult::rtrNo;
        result.Message = QStringLiteral("暂不支持指定的快递打单");
        return result;
    }
    int type = 0;
    if (const auto check = std::dynamic_pointer_cast<IDouyinRangeCheck>(courier)) {
        // The kinds are a bit set in which the enum value is the bit's position. A courier that
        // does not support the test, or that serves all regions, passes without a request.
        const TDouyinRangeTypes kinds = check->GetSupportTypes();
        const auto has = [kinds](TDouyinRangeType kind) { return (kinds & (1u << quint8(kind))) != 0; };
        if (!has(TDouyinRangeType::drtSupported) || has(TDouyinRangeType::drtAllRegions)) {
            result.RangeResult = TOrderRangeCheckResult::rtrYes;
            return result;
        }
        const bool sender = has(TDouyinRangeType::drtSenderAddress);
        const bool receiver = has(TDouyinRangeType::drtReceiverAddress);
        // 0 tests both addresses, 1 the sender's and 2 the receiver's; 2 is also used when neither
        // kind is set. A courier without IDouyinRangeCheck keeps the 0 from above.
        type = sender && receiver ? 0 : sender ? 1 : 2;
    }
    TJson params = TJson::Object();
    params.Add(QStringLiteral("logisticsCode"), courier->GetCode().toLower());
    params.Add(QStringLiteral("type"), type);
    params.Add(QStringLiteral("receiverAddress"), DyReceiverAddress(order));
    params.Add(QStringLiteral("senderAddress"), DySenderAddress(order->GetSender()));
    const TJson reply = Call(QStringLiteral("DouyinLogisticsGetOutRange"), params);
    // A reply without the field counts as within range. An error raised by Call passes through
    // this method; ApplyWaybill turns it into a failed item.
    if (reply.BoolByName(QStringLiteral("isOutRange"), false)) {
        result.RangeResult = TOrderRangeCheckResult::rtrNo;
        result.Message = reply.ValueByPath(QStringLiteral("data.outRangeReason"));
    } else {
        result.RangeResult = TOrderRangeCheckResult::rtrYes;
    }
    return result;
}

TShopErrorData TDouyinShopWaybillService::CheckDelivery(const IOrderItemPtr &order, const QString &companyCode)
{
    const TOrderRecvTestResult result = CheckRecvRange(order, companyCode);
    // The range result itself serves as the error code, so a caller compares it with the values of
    // TOrderRangeCheckResult.
    return {int(result.RangeResult), result.Message, result.Help};
}

// --- the apply ------------------------------------------------------------------------------------------

TJson TDouyinShopWaybillService::CreateOrderRequest(TBaseWaybillPrintData &data)
{
    // The order is used without a test, so it must not be null; ApplyWaybill has checked that
    // before calling.
    const IOrderItemPtr order = data.GetOrder();
    TJson request = TJson::Object();
    request.Add(QStringLiteral("logisticsCode"), data.GetCompanyCode().toLower());
    const TOrderSource source = order->GetSource();
    const IShopItemPtr orderShop = order->GetShop();
    // How the order came in is tested before its class, so a Douyin order that was copied by hand
    // is sent as a manual one, without a userId.
    if (source == TOrderSource::osCopyAdd || source == TOrderSource::osUserAdd || source == TOrderSource::osImportAdd) {
        request.Add(QStringLiteral("orderChannel"), QStringLiteral("54"));
    } else if (std::dynamic_pointer_cast<TDouyinOrderItem>(order)) {
        // An order of another Douyin shop names that shop's account; this shop's own needs neither.
        if (orderShop && orderShop != GetShop()) {
            QString account;
            try {
                account = orderShop->GetPlatformAccount();
            } catch (const std::exception &) {
                // An account that cannot be read does not stop the request; "-1" is sent in its
                // place.
                account = QStringLiteral("-1");
            }
            request.Add(QStringLiteral("userId"), account);
        }
    } else {
        const IShopPlatformServicePtr platform = PlatformOfShop(orderShop);
        request.Add(QStringLiteral("orderChannel"), OrderChannel(platform ? platform->GetCode() : QString()));
    }
    TContactData &from = order->GetSender();
    TJson contact = TJson::Object();
    contact.Add(QStringLiteral("mobile"), from.Mobile());
    contact.Add(QStringLiteral("name"), from.Name());
    contact.Add(QStringLiteral("phone"), from.Phone());
    TJson senderInfo = TJson::Object();
    senderInfo.Add(QStringLiteral("contact"), contact);
    senderInfo.Add(QStringLiteral("address"), DySenderAddress(from));
    request.Add(QStringLiteral("senderInfo"), senderInfo);

    // A template whose code ends in "Cluster" puts all packages into one entry that carries their
    // total, while other templates get one entry per package. Three packages thus give one entry
    // with totalPackCount 3, or three entries without it.
    const bool cluster = data.GetTemplateCode().endsWith(QLatin1String("Cluster"));
    const qint64 stamp = PackageStamp(order);
    // The lower of the count and 1, so a cluster order with a package count of 0 still gives no
    // entry.
    const int packages = cluster ? std::min(order->GetPackageCount(), 1) : order->GetPackageCount();
    TJson infos = TJson::Array();
    const QString orderId = OrderIdOf(order->GetSerialNo());
    for (int j = 0; j < packages; ++j) {
        TJson info = TJson::Object();
        info.Add(QStringLiteral("orderId"), orderId);
        // Adding j gives each package of the order its own stamp and thereby its own id, as far as
        // PackIdOf has room for the digits.
        info.Add(QStringLiteral("packId"), PackIdOf(orderId, order->GetGroupNo(), cluster ? stamp : stamp + j));
        if (cluster && order->GetPackageCount() > 1)
            info.Add(QStringLiteral("totalPackCount"), order->GetPackageCount());
        AddServiceOptions(order->GetLogisticsServices(), info, false);
        TJson receiver = TJson::Object();
        TJson to = TJson::Object();
        to.Add(QStringLiteral("mobile"), order->GetReceiverMobile());
        to.Add(QStringLiteral("phone"), order->GetReceiverPhone());
        to.Add(QStringLiteral("name"), order->GetReceiverName());
        receiver.Add(QStringLiteral("contact"), to);
        receiver.Add(QStringLiteral("address"), DyReceiverAddress(order));
        info.Add(QStringLiteral("receiverInfo"), receiver);
        TJson items = TJson::Array();
        // The count is taken from the shared items array, so MaxItems limits the whole package and
        // not each sub-order.
        const auto addGoods = [&items](const IOrderItemPtr &from) {
            const IGoodsListPtr goods = from->GetGoodsList();
            for (int i = 0; goods && i < goods->GetCount() && items.Count() < MaxItems; ++i) {
                const IGoodsItemPtr line = goods->GetItems(i);
                TJson item = TJson::Object();
                item.Add(QStringLiteral("itemName"), line->GetName());
                item.Add(QStringLiteral("itemCount"), qint64(line->GetQuantity()));
                items.Add(item);
            }
        };
        // For a merged order the goods come from the sub-orders and the main order's own list is
        // not read. The main order serves when there are no sub-orders.
        const IOrderItemsPtr subs = order->HasSubOrders() ? order->GetSubOrders() : nullptr;
        if (subs && subs->GetCount() > 0)
            for (int s = 0; s < subs->GetCount(); ++s)
                addGoods(subs->GetItems(s));
        else
            addGoods(order);
        info.Add(QStringLiteral("items"), items);
        infos.Add(info);
    }
    request.Add(QStringLiteral("orderInfos"), infos);
    return request;
}

void TDouyinShopWaybillService::StoreEbillInfos(const TJson &ebills, TBaseWaybillPrintData &data, const QString &services,
                                               QString &numbers)
{
    // Collects the numbers for the order, while the items for printing go into data. A trackNo T1
    // with the sub-codes S1,S2 gives the numbers T1,S1,S2 but items for S1 and S2. An entry
    // without sub-codes gives one item for its trackNo. The track number comes first in its entry,
    // which CancelWaybill relies on.
    QStringList list;
    const TJson serviceList = DyParsedServices(services);
    for (int e = 0; e < ebills.Count(); ++e) {
        const TJson &entry = ebills[e];
        const QString trackNo = entry.ValueByName(QStringLiteral("trackNo"));
        const QString subCodes = entry.ValueByName(QStringLiteral("subWaybillCodes"));
        list << trackNo;
        QStringList codes{trackNo};
        if (!subCodes.isEmpty()) {
            list << subCodes.split(u',', Qt::SkipEmptyParts);
            codes = subCodes.split(u',', Qt::SkipEmptyParts);
        }
        for (const QString &code : codes) {
            // Each code gets its own copy of the entry, because QueryPrintData later stores
            // different print data in each item.
            TJson copy = entry;
            copy.Set(QStringLiteral("waybillCode"), code);
            copy.Set(QStringLiteral("serviceList"), serviceList);
            TJson item = TJson::Object();
            item.Add(QStringLiteral("code"), 0);
            item.Add(QStringLiteral("data"), copy);
            data.Data().Add(item);
        }
    }
    numbers = list.join(u',');
}

void TDouyinShopWaybillService::ApplyWaybill(TBaseWaybillPrintData &data)
{
    // The print data is reused from one application to the next, so old items have to go first.
    // Without an order it stays empty, and ApplyWaybills then adds a failed item.
    data.Clear();
    const IOrderItemPtr order = data.GetOrder();
    if (!order)
        return;
    try {
        // Tested before the request, so that no number is taken for an address the courier does
        // not serve. This return leaves the order's present number untouched.
        const TOrderRecvTestResult range = CheckRecvRange(order, data.GetCompanyCode());
        if (range.RangeResult == TOrderRangeCheckResult::rtrNo) {
            data.Data().Add(DyNewItem(DouyinWaybillCode::OutOfRange, QStringLiteral("超区拦截：") + range.Message));
            return;
        }
        const TJson reply = Call(QStringLiteral("DouyinLogisticsNewCreateOrder"), CreateOrderRequest(data));
        const TJson *ebills = reply.Find(QStringLiteral("ebillInfoList"));
        QString numbers;
        // Waybills are looked for first, so errors that come along with them are not recorded.
        // Otherwise the first error becomes the only item; without a message of its own it shows
        // the whole error list.
        if (ebills && ebills->Count() > 0) {
            StoreEbillInfos(*ebills, data, order->GetLogisticsServices(), numbers);
        } else if (const TJson *errors = reply.Find(QStringLiteral("errInfoList")); errors && errors->Count() > 0) {
            const TJson &first = (*errors)[0];
            data.Data().Add(DyNewItem(first.IntByName(QStringLiteral("errCode"), DouyinWaybillCode::Failed),
                                      first.ValueByName(QStringLiteral("errMsg"), errors->ToString())));
        } else {
            data.Data().Add(DyNewItem(DouyinWaybillCode::Failed, reply.ToString()));
        }
        // Reached after an error reply as well, where numbers is still empty and the order's
        // number is cleared with it.
        order->SetLogisticsNo(numbers);
    } catch (const std::exception &error) {
        // The order's number stays as it was: it may still be cancelled.
        data.Clear();
        data.Data().Add(DyNewItem(DouyinWaybillCode::Failed, ExceptionMessage(error)));
    }
}

void TDouyinShopWaybillService::QueryPrintData(TBaseWaybillPrintData &data)
{
    // Each item asks for the print data of its own waybill number, so an order of several ebill entries,
    // each with its sub-waybills, gets every item's own data.
    for (int p = 0; p < data.GetCount(); ++p) {
        // A failed item has no waybill number to ask for and keeps its own code and hint.
        if (data.GetCode(p) != 0)
            continue;
        TJson apply = TJson::Object();
        apply.Add(QStringLiteral("logisticsCode"), data.GetCompanyCode());
        apply.Add(QStringLiteral("trackNo"), data.GetWaybillCode(p));
        TJson list = TJson::Array();
        list.Add(apply);
        TJson params = TJson::Object();
        params.Add(QStringLiteral("waybillApplyList"), list);
        const TJson reply = Call(QStringLiteral("DouyinLogisticsWaybillApply"), params);
        // Fetched by index after the request, because the print data is to be changed in place.
        TJson &item = data.Data().ItemAt(p);
        const TJson *infos = reply.Find(QStringLiteral("waybillInfoList"));
        if (infos && infos->Count() > 0) {
            // This member is what the printing looks for: BuildPrintTask skips an item without
            // "platformData". The params come from the reply as a whole, the other two from its
            // first entry.
            TJson platform = TJson::Object();
            platform.Add(QStringLiteral("printData"), (*infos)[0].ValueByName(QStringLiteral("printData")));
            platform.Add(QStringLiteral("sign"), (*infos)[0].ValueByName(QStringLiteral("sign")));
            platform.Add(QStringLiteral("params"), reply.ValueByName(QStringLiteral("params")));
            item.ForcePath(QStringLiteral("data")).Set(QStringLiteral("platformData"), platform);
        } else if (const TJson *errors = reply.Find(QStringLiteral("errInfoList")); errors && errors->Count() > 0) {
            // The item keeps its "data" and thus its waybill number; the code alone marks it as
            // failed.
            item.Set(QStringLiteral("code"), (*errors)[0].IntByName(QStringLiteral("errCode"), DouyinWaybillCode::PrintDataFailed));
            item.Set(QStringLiteral("hint"), (*errors)[0].ValueByName(QStringLiteral("errMsg")));
        } else {
            item.Set(QStringLiteral("code"), DouyinWaybillCode::PrintDataFailed);
            item.Set(QStringLiteral("hint"), reply.ToString());
        }
    }
}

void TDouyinShopWaybillService::FetchWaybill(TBaseWaybillPrintData &data)
{
    ApplyWaybill(data);
    // Testing the first item is enough, since ApplyWaybill leaves either items that all have code
    // 0 or a single failed one.
    if (data.GetCount() > 0 && data.GetCode(0) == 0)
        QueryPrintData(data);
    else
        TLog::Debug(DyWaybillLogTag, QStringLiteral("Error code found"));
}

// Custom templates are passed over. An empty address means that the courier has no standard
// template or no templates at all.
QString TDouyinShopWaybillService::FirstStandardTemplateUrl(const QString &companyCode)
{
    const IWaybillTemplatesPtr templates = GetTemplates(companyCode);
    for (int i = 0; templates && i < templates->GetCount(); ++i)
        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i); standard && standard->GetBillType() != TWaybillType::wtCustom)
            return standard->GetUrl();
    return QString();
}

// Gives one result per order, in the order of the input. Orders must not be null, and each should
// appear once: a repeated order gets the same print data from PrintDataOf, and two jobs would then
// write to it at the same time. An error while reading the templates raises from here before any
// number has been requested.
std::vector<IWaybillPrintDataPtr> TDouyinShopWaybillService::ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                                           const IWaybillSubscribeItemPtr &subscribe,
                                                                           const QString &templateUrl)
{
    // The templates are read here, before the jobs: the cache is filled from this thread.
    const QString code = DouyinCode(companyCode);
    const QString url = templateUrl.isEmpty() ? FirstStandardTemplateUrl(code) : templateUrl;
    const IWaybillTemplatePtr chosen = FindTemplate(code, url);
    std::vector<std::shared_ptr<TBaseWaybillPrintData>> datas;
    for (const IOrderItemPtr &order : orders) {
        const auto data = PrintDataOf(order);
        data->SetCompanyCode(code);
        // Has to be set before the jobs start, because CreateOrderRequest reads the template code
        // to recognise a cluster template. An address not found in the list leaves the code as it
        // was.
        if (chosen)
            data->SetTemplateCode(chosen->GetCode());
        data->SetTemplateUrl(url);
        data->SetSubscribe(subscribe);
        datas.push_back(data);
    }
    {
        TJobGroup jobs;
        for (size_t i = 0; i < orders.size(); ++i) {
            // Copies of the shared pointers go into the job, so it does not depend on the loop's
            // variables or on the vectors.
            const auto data = datas[i];
            const IOrderItemPtr order = orders[i];
            jobs.Add([this, order, data](TJob &) {
                try {
                    FetchWaybill(*data);
                } catch (const std::exception &error) {
                    // A failed print-data query keeps the items made so far and says why on the first
                    // that has no print data; the other orders' jobs go on.
                    const QString text = ExceptionMessage(error);
                    bool told = false;
                    for (int p = 0; p < data->GetCount() && !told; ++p)
                        if (data->GetCode(p) == 0 && !data->GetData(p).Find(QStringLiteral("platformData"))) {
                            data->Data().ItemAt(p).Set(QStringLiteral("code"), DouyinWaybillCode::PrintDataFailed);
                            data->Data().ItemAt(p).Set(QStringLiteral("hint"), text);
                            told = true;
                        }
                    TLog::Warning(DyWaybillLogTag, QStringLiteral("订单 %1 获取抖音电子面单打印数据失败：%2").arg(order->GetSerialNo(), text));
                }
            });
        }
        jobs.Run();
        // The results below read what the jobs write, and the jobs use this service, so all of
        // them have to be finished before the method goes on.
        jobs.WaitFor(-1);
    }
    std::vector<IWaybillPrintDataPtr> results;
    for (const auto &data : datas) {
        // Ensures that each result has at least one item, so a caller can read the code of the
        // first without testing the count.
        if (data->GetCount() == 0)
            data->Data().Add(DyNewItem(DouyinWaybillCode::Failed, QStringLiteral("未获取到电子面单号")));
        results.push_back(data);
    }
    return results;
}

// Answers from the order alone, without a request. The number may be a comma-separated list, as
// StoreEbillInfos joins it.
TWaybillState TDouyinShopWaybillService::GetWaybillState(const IOrderItemPtr &order)
{
    TWaybillState state;
    state.WaybillCode = order->GetLogisticsNo();
    return state;
}

// --- templates ------------------------------------------------------------------------------------------

IWaybillTemplatesPtr TDouyinShopWaybillService::GetTemplates(const ILogisticsCompanyPtr &company)
{
    return GetTemplates(company ? company->GetCode() : QString());
}

// Templates are cached under the translated code, so the system's code and the marketplace's share
// an entry. An empty code keeps the templates of all couriers under a key of its own.
IWaybillTemplatesPtr TDouyinShopWaybillService::GetTemplates(const QString &asked)
{
    const QString companyCode = DouyinCode(asked);
    // Held during the request too, so callers who arrive together ask once and the rest find the
    // entry. If the request raises, nothing is stored and the next call asks again.
    std::lock_guard lock(FTemplatesLock);
    if (const auto found = FTemplates.constFind(companyCode); found != FTemplates.constEnd())
        return *found;
    const TJson reply = Call(QStringLiteral("DouyinLogisticsTemplateList"), TJson::Object());
    auto templates = std::make_shared<TBaseWaybillTemplates>();
    if (const TJson *datas = reply.Find(QStringLiteral("templateDataList")))
        for (int d = 0; d < datas->Count(); ++d) {
            const TJson &entry = (*datas)[d];
            // The reply's code is brought to upper case before it is compared, so the translated
            // code has to be in upper case to match.
            const QString code = entry.ValueByName(QStringLiteral("logisticsCode")).toUpper();
            if (!companyCode.isEmpty() && code != companyCode)
                continue;
            const TJson *infos = entry.Find(QStringLiteral("templateInfoList"));
            for (int i = 0; infos && i < infos->Count(); ++i) {
                const TJson &info = (*infos)[i];
                auto standard = std::make_shared<TDouyinWaybillTemplate>(code);
                standard->GetExts().Set(QStringLiteral("templateId"), info.IntByName(QStringLiteral("templateId"), 0));
                standard->SetCode(info.ValueByName(QStringLiteral("templateCode")));
                standard->SetDisplayName(info.ValueByName(QStringLiteral("templateName")));
                standard->SetUrl(info.ValueByName(QStringLiteral("templateUrl")));
                standard->SetPreviewUrl(info.ValueByName(QStringLiteral("perviewUrl")));
                const qint64 type = info.IntByName(QStringLiteral("templateType"), 0);
                // Any other type leaves the bill type the template was created with.
                if (type == 1)
                    standard->SetBillType(TWaybillType::wtStandard_1);
                else if (type == 2)
                    standard->SetBillType(TWaybillType::wtStandard);
                templates->Add(standard);
            }
        }
    // An empty list is kept as well. All callers share the stored object, so a change made to it
    // is seen by everyone.
    FTemplates.insert(companyCode, templates);
    return templates;
}

// Compares the addresses without regard to case and gives null when none matches, so callers have
// to test the result.
IWaybillTemplatePtr TDouyinShopWaybillService::FindTemplate(const QString &companyCode, const QString &url)
{
    const IWaybillTemplatesPtr templates = GetTemplates(DouyinCode(companyCode));
    for (int i = 0; templates && i < templates->GetCount(); ++i)
        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i);
            standard && standard->GetUrl().compare(url, Qt::CaseInsensitive) == 0)
            return standard;
    return nullptr;
}

IWaybillTemplatePtr TDouyinShopWaybillService::FindTemplate(const ILogisticsCompanyPtr &company, const QString &url)
{
    return FindTemplate(company ? company->GetCode() : QString(), url);
}

// --- netsites -------------------------------------------------------------------------------------------

IWaybillSubscribesPtr TDouyinShopWaybillService::GetSubscribes(const ILogisticsCompanyPtr &company)
{
    return GetSubscribes(company ? company->GetCode() : QString());
}

// Asks the marketplace on every call; nothing is cached. Null means that the reply had no
// "netsites", while an empty list means that it had none to offer.
IWaybillSubscribesPtr TDouyinShopWaybillService::GetSubscribes(const QString &companyCode)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("logisticsCode"), DouyinCode(companyCode));
    const TJson reply = Call(QStringLiteral("DouyinLogisticsListShopNetsite"), params);
    const TJson *netsites = reply.Find(QStringLiteral("netsites"));
    if (!netsites)
        return nullptr;
    auto subscribes = std::make_shared<TBaseWaybillSubscribes>(GetShop(), companyCode, QString());
    subscribes->SetDisplayName(QStringLiteral("电子面单订阅列表"));
    const qint64 rootType = reply.IntByName(QStringLiteral("companyType"), 0);
    for (int i = 0; i < netsites->Count(); ++i) {
        const TJson &site = (*netsites)[i];
        // A netsite without its own type takes the one of the whole reply. The node type is set on
        // the list and not on the item, so the last netsite with a known type decides it.
        switch (site.IntByName(QStringLiteral("companyType"), rootType)) {
        case 0:
        case 1: subscribes->SetNodeType(TLogisticsNodeType::lntDirect); break;
        case 2: subscribes->SetNodeType(TLogisticsNodeType::lntJoin); break;
        case 3: subscribes->SetNodeType(TLogisticsNodeType::lntLocal); break;
        case 4: subscribes->SetNodeType(TLogisticsNodeType::lntDirectJoin); break;
        default: break;
        }
        auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, site.ValueByName(QStringLiteral("netsiteCode")),
                                                                site.ValueByName(QStringLiteral("netsiteName")));
        item->SetUsed(qint32(site.IntByName(QStringLiteral("allocatedQuantity"), 0)));
        item->SetCanceld(qint32(site.IntByName(QStringLiteral("cancelledQuantity"), 0)));
        // The allocated quantity serves as both the used and the printed count.
        item->SetPrinted(item->GetUsed());
        item->SetRemain(qint32(site.IntByName(QStringLiteral("amount"), 0)));
        item->SetStatus(1);
        std::vector<TSplitAddress> addresses;
        if (const TJson *list = site.Find(QStringLiteral("senderAddress")))
            for (int a = 0; a < list->Count(); ++a) {
                const TJson &address = (*list)[a];
                addresses.emplace_back(address.ValueByName(QStringLiteral("provinceName")), address.ValueByName(QStringLiteral("cityName")),
                                       address.ValueByName(QStringLiteral("districtName")), address.ValueByName(QStringLiteral("streetName")),
                                       QString(), address.ValueByName(QStringLiteral("detailAddress")));
            }
        item->SetSplitAddress(addresses);
        // The caller may pass the system's code or the marketplace's, so both forms are
        // recognised.
        if (companyCode == QLatin1String("SF") || DouyinCode(companyCode) == QLatin1String("SHUNFENG"))
            item->SetServices({});
        subscribes->Add(item);
    }
    return subscribes;
}

// --- cancelling -----------------------------------------------------------------------------------------

bool TDouyinShopWaybillService::CancelWaybill(const QString &companyCode, const QString &waybillCode)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("logisticsCode"), DouyinCode(companyCode).toLower());
    // An order may hold several numbers, such as T1,S1,S2; the first, which is the track number,
    // is the one sent.
    params.Add(QStringLiteral("trackNo"), waybillCode.section(u',', 0, 0));
    // A reply without the result counts as not cancelled.
    return Call(QStringLiteral("DouyinLogisticsCancelOrder"), params).BoolByPath(QStringLiteral("cancelResult.success"), false);
}

// An order without a courier sends an empty code. The order's number is not cleared here, so that
// is up to the caller once the result is true.
bool TDouyinShopWaybillService::CancelWaybill(const IOrderItemPtr &order)
{
    const ILogisticsCompanyPtr courier = order->GetLogisticsCompany();
    return CancelWaybill(courier ? courier->GetCode() : QString(), order->GetLogisticsNo());
}
