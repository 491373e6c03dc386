/*
 * Obtains, reuses, updates and cancels waybills through the shop's REST calls and leaves the
 * results in each order's print-data extension, from which the base class prints. ApplyWaybills
 * first tries to reuse an order's existing numbers; RequestWaybills sends the rest in batches with
 * a common head, and RunBatch makes one pass per parcel, retrying without the orders an error
 * names or with refreshed receiver keys. Labels are stored as items with code 0, refusals as items
 * with a code and a hint. A batch owns its entries while a pass merely points to them, so removal
 * has to treat both. The template list is shared by the whole process under a mutex.
 */
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "adapters/taobao/taobao_order_item.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/taobao_waybill_subscribes.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace {

// Whether the marketplace's message names the id as a number of its own: "订单[100]" names 100, not 10.
bool NamesNumber(const QString &message, const QString &id)
{
    // An empty id would be found at position 0 of every message, so it is ruled out first.
    if (id.isEmpty())
        return false;
    // A position outside the message counts as no digit, so an id at the very start or end of the
    // text is accepted.
    const auto digit = [&message](qsizetype at) {
        return at >= 0 && at < message.size() && message.at(at) >= u'0' && message.at(at) <= u'9';
    };
    // A rejected hit does not end the search. In "100,10" the id "10" is first found at 0 and
    // rejected because a 0 follows; the search goes on from 1 and accepts the hit at 4.
    for (qsizetype at = message.indexOf(id); at >= 0; at = message.indexOf(id, at + 1))
        if (!digit(at - 1) && !digit(at + id.size()))
            return true;
    return false;
}

const QString CainiaoWaybillShopLogTag = QStringLiteral("菜鸟电子面单");

QString PlatformCodeOf(const IShopItemPtr &shop)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform ? platform->GetCode() : QString();
}

// Three signs count: a star in the name, mobile or address; a downloaded order with a privacy key;
// a split order of an "Aop" shop. The answer decides the form of the trade id, the channel of
// "Top" orders and whether an application sends a receiver key in place of phone numbers.
bool IsMaskedReceiver(const IOrderItemPtr &order)
{
    const QChar star = u'*';
    if (order->GetReceiverName().contains(star) || order->GetReceiverMobile().contains(star)
        || order->GetAddress().contains(star))
        return true;
    if (!order->GetPrivacyKey().isEmpty() && order->GetSource() == TOrderSource::osDownloadAdd)
        return true;
    return order->GetSource() == TOrderSource::osSplitAdd && PlatformCodeOf(order->GetShop()) == QLatin1String("Aop");
}

// The channel codes of the marketplaces of TOrderSource, in its order; every later source is "OTHERS".
const char *const ChannelTable[] = {"TB",  "TM",  "JD",  "DD",  "PP",   "YX",   "EBAY",        "QQ",      "AMAZON",
                                    "SN",  "GM",  "WPH", "JM",  "LF",   "MGJ",  "JS",          "PX",      "YT",
                                    "YHD", "VANCL", "YL", "YG", "1688", "PIN_DUO_DUO", "DOU_YIN", "KUAI_SHOU"};

QString OrderChannel(const IOrderItemPtr &order)
{
    const TOrderSource source = order->GetSource();
    switch (source) {
    case TOrderSource::osCopyAdd:
    case TOrderSource::osSplitAdd:
    case TOrderSource::osDownloadAdd: {
        // For copied, split and downloaded orders the source says nothing about the marketplace,
        // so the shop's platform decides. A platform not in the list below, or no platform at all,
        // gives "OTHERS".
        const QString platform = PlatformCodeOf(order->GetShop());
        if (platform == QLatin1String("Top"))
            return IsMaskedReceiver(order) ? QStringLiteral("TB") : QStringLiteral("OTHERS");
        static const std::pair<const char *, const char *> byPlatform[] = {
            {"Jop", "JD"}, {"Pdd", "PIN_DUO_DUO"}, {"Sun", "SN"}, {"Ks", "KUAI_SHOU"}, {"Dou", "DOU_YIN"}, {"Aop", "1688"}};
        for (const auto &[code, channel] : byPlatform)
            if (platform == QLatin1String(code))
                return QLatin1String(channel);
        return QStringLiteral("OTHERS");
    }
    case TOrderSource::osUserAdd:
    case TOrderSource::osImportAdd:
        return QStringLiteral("OTHERS");
    default:
        break;
    }
    // The numeric value of the source indexes the table, so inserting or reordering sources
    // requires the same change in the table.
    const auto index = size_t(source);
    return index < std::size(ChannelTable) ? QLatin1String(ChannelTable[index]) : QStringLiteral("OTHERS");
}

// Gives the trade number in the form that goes with the receiver data. A serial number "123_45"
// becomes "123" for a masked receiver and "123-45" for an open one. Recognising orders in error
// messages relies on these same texts, which BuildEntry places in the request.
QString TradeIdOf(const IOrderItemPtr &order)
{
    const bool masked = IsMaskedReceiver(order);
    const QString serial = order->GetSerialNo();
    if (order->GetSource() == TOrderSource::osCopyAdd) {
        // A copied order carries the number of its source in a tag. If the tag is missing, the
        // part of the serial number before the first underscore stands in for it.
        QString tid = order->GetTags().Values(QStringLiteral("top_source_tid"));
        if (tid.isEmpty())
            tid = serial.section(u'_', 0, 0);
        return masked ? tid : tid.replace(u'_', u'-');
    }
    return masked ? serial.section(u'_', 0, 0) : QString(serial).replace(u'_', u'-');
}

QString ReceiverNameOf(const IOrderItemPtr &order, TOrderEncryptPart part, bool byType)
{
    const QString name = order->GetReceiverName();
    const auto shop = std::dynamic_pointer_cast<ITopShopItem>(order->GetShop());
    // Decryption applies to downloaded orders of a shop that offers it; any other name is returned
    // as it stands.
    if (!shop || order->GetSource() != TOrderSource::osDownloadAdd)
        return name;
    // The distributor key is considered only when the caller asks for it with byType; otherwise
    // the normal key is used whatever the tag says.
    const bool distributor =
        byType && order->GetTags().Values(QStringLiteral("top_type")).compare(QLatin1String("fenxiao"), Qt::CaseInsensitive) == 0;
    return shop->DecryptBase64(name, distributor ? TTaobaoKeyType::tktDistributor : TTaobaoKeyType::tktNormal, part);
}

std::vector<IOrderItemPtr> SubOrdersOf(const IOrderItemPtr &order)
{
    std::vector<IOrderItemPtr> subs;
    if (!order->HasSubOrders())
        return subs;
    if (const IOrderItemsPtr list = order->GetSubOrders())
        for (int i = 0; i < list->GetCount(); ++i)
            subs.push_back(list->GetItems(i));
    return subs;
}

void AddGoods(const IOrderItemPtr &order, QHash<QString, qint64> &counts, QStringList &titles)
{
    const IGoodsListPtr goods = order->GetGoodsList();
    for (int i = 0; goods && i < goods->GetCount(); ++i) {
        const IGoodsItemPtr line = goods->GetItems(i);
        const QString title = line->GetName();
        // Titles keeps the order of first appearance, which the hash does not. The test must come
        // before counts[title], which creates the entry. Two lines of the same title with
        // quantities 2 and 3 end as one title with count 5.
        if (!counts.contains(title))
            titles << title;
        counts[title] += line->GetQuantity();
    }
}

TJson BuildPackageItems(const IOrderItemPtr &order)
{
    QHash<QString, qint64> counts;
    QStringList titles;
    AddGoods(order, counts, titles);
    // The goods of the order and of its sub-orders go into the same tally, so a title that occurs
    // in several of them is listed once with the total.
    for (const IOrderItemPtr &sub : SubOrdersOf(order))
        AddGoods(sub, counts, titles);
    TJson items = TJson::Array();
    // At most 100 titles are sent; later ones are left out, together with their counts.
    for (int i = 0; i < titles.size() && i < 100; ++i) {
        TJson item = TJson::Object();
        item.Add("count", counts.value(titles[i]));
        item.Add("name", titles[i]);
        items.Add(item);
    }
    return items;
}

TJson AddressOf(const QString &province, const QString &city, const QString &county, const QString &township,
                const QString &detail)
{
    TJson address = TJson::Object();
    address.Add("province", province);
    address.Add("city", city);
    // An empty county is replaced by the city, so the district is filled whenever one of the two
    // is known. The town is left out when empty.
    address.Add("district", county.isEmpty() ? city : county);
    if (!township.isEmpty())
        address.Add("town", township);
    address.Add("detail", detail);
    return address;
}

// The detail as the courier wants it: without the township the buyer repeated in front of it.
QString DetailAfterTownship(const QString &address, const QString &township)
{
    QString detail = address;
    // Removes the township as often as it is repeated, but stops when the text is no longer than
    // the township, so the detail does not end up empty: a township written twice and nothing else
    // leaves it once. The check for an empty township is essential, since every text starts with
    // an empty one and the loop would not end.
    if (!township.isEmpty() && detail.size() > township.size())
        while (detail.startsWith(township) && detail.size() > township.size())
            detail = detail.mid(township.size());
    return detail;
}

// A member of the services object, or its "value" member; taken out, with its parent when that empties.
QString TakeService(TJson &services, const QString &name)
{
    TJson *member = services.Find(name);
    if (!member)
        return QString();
    QString text;
    if (member->IsObject()) {
        // An object without "value" stays in the services untouched, and the caller gets an empty
        // text.
        if (!member->Contains(QStringLiteral("value")))
            return QString();
        text = (*member)[QStringLiteral("value")].AsString();
        // Only "value" is taken, so an object with further members stays in the services.
        // {"value":"1"} yields "1" and disappears completely.
        member->Remove(QStringLiteral("value"));
        if (member->IsEmpty())
            services.Remove(name);
    } else {
        // The text is read before the removal, because member points into the services object.
        text = member->AsString();
        services.Remove(name);
    }
    return text;
}

// Searches the error's Help for the sub code as JSON text, without a space after the colon, so the
// match depends on Help being written in that compact form.
bool HelpNames(const EShopException &error, const char *subCode)
{
    return error.ErrorData().Help.contains(QStringLiteral("\"sub_code\":\"%1\"").arg(QLatin1String(subCode)));
}

// Looks in the Taobao platform's courier list, whichever platform the order comes from. The result
// is null when the platform, its courier service or the code is missing.
ILogisticsCompanyPtr TaobaoCourier(const QString &code)
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    return couriers && !code.isEmpty() ? couriers->Find(code) : nullptr;
}

// Guards the two variables below, which all shops of the process share: the first successful load
// serves every later caller until ClearTemplateCache.
std::mutex TemplateLock;
std::vector<std::shared_ptr<TBaseWaybillTemplate>> TemplateCache;
// Kept apart from the list so that an empty reply also counts as loaded and is not requested again
// on each call.
bool TemplatesLoaded = false;

TJson NewItem(qint64 code, const QString &hint)
{
    TJson item = TJson::Object();
    item.Add("code", code);
    item.Add("hint", hint);
    return item;
}

} // namespace

// One order's part of a request. The dto lives through all passes and retries of its batch and is
// changed in place: the package id on each pass, the receiver key after a refresh. The tradeIds
// repeat the numbers in the dto for comparison with error messages.
struct TCainiaoWaybillShopService::TEntry {
    IOrderItemPtr order;
    TJson dto;
    int packages = 1;
    // Counts key refreshes within the current pass; RunBatch sets it back to 0 for each new pass.
    int refreshes = 0;
    QString keyMember;  // "oaid", "caid" or empty
    QStringList tradeIds;
};

// Everything except the entries is worked out once per RequestWaybills call and reused by all its
// batches. The entries are owned here, and the pointers in a pass are valid only as long as their
// entry is.
struct TCainiaoWaybillShopService::TBatch {
    TJson head;
    std::vector<std::unique_ptr<TEntry>> entries;
    QString servicesText;
    TSize3D parcelSize;
    TWaybillFetchOptions fetchOptions = 0;
    QString templateUrl;
};

TCainiaoWaybillShopService::TCainiaoWaybillShopService(const IShopItemPtr &shop)
    : TCainiaoWaybillService(TTaobaoShopPlatformService::Instance()), FShop(shop)
{
}

TCainiaoWaybillShopService::~TCainiaoWaybillShopService() = default;

std::shared_ptr<TBaseWaybillPrintData> TCainiaoWaybillShopService::PrintDataOf(const IOrderItemPtr &order, bool create)
{
    // With create, a missing extension is attached to the order, so later calls and the printing
    // code find the same object. Without it the result may be null.
    auto data = std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
    if (!data && create) {
        data = std::make_shared<TBaseWaybillPrintData>(order);
        order->GetExts()->Add(data);
    }
    return data;
}

TShopErrorData TCainiaoWaybillShopService::CheckDelivery(const IOrderItemPtr &order, const QString &companyCode)
{
    const ILogisticsCompanyPtr courier = TaobaoCourier(companyCode);
    if (!courier)
        return {int(TOrderRangeCheckResult::rtrNo), QStringLiteral("暂不支持指定的快递打单"), QString()};
    const TOrderRecvTestResult result = courier->CanRecv(order);
    return {int(result.RangeResult), result.Message, result.Help};
}

qint64 TCainiaoWaybillShopService::UserIdOf(const IOrderItemPtr &order) const
{
    // A failure to read the order's own shop is logged and not passed on; the service's shop then
    // supplies the account, or 0 if that shop is gone.
    try {
        if (const IShopItemPtr shop = order->GetShop())
            return shop->GetPlatformAccountId();
    } catch (const std::exception &e) {
        TLog::Warning(CainiaoWaybillShopLogTag, QStringLiteral("读取订单 %1 的店铺账号失败：%2").arg(order->GetSerialNo(), ExceptionMessage(e)));
    }
    const IShopItemPtr shop = GetShop();
    return shop ? shop->GetPlatformAccountId() : 0;
}

TJson TCainiaoWaybillShopService::Recipient(const IOrderItemPtr &order, bool forUpdate, QString &keyMember)
{
    TJson recipient = TJson::Object();
    const QString platform = PlatformCodeOf(order->GetShop());
    keyMember.clear();
    // An update uses the key only for a downloaded order that has one. An application uses the
    // wider test, which also covers stars in the text and split "Aop" orders. On platforms other
    // than the two below keyMember stays empty even if this is true.
    const bool useKey = forUpdate ? !order->GetPrivacyKey().isEmpty() && order->GetSource() == TOrderSource::osDownloadAdd
                                  : IsMaskedReceiver(order);
    if (useKey && platform == QLatin1String("Top"))
        keyMember = QStringLiteral("oaid");
    else if (useKey && platform == QLatin1String("Aop"))
        keyMember = QStringLiteral("caid");
    if (forUpdate) {
        if (!useKey) {
            recipient.Add("mobile", order->GetReceiverMobile());
            recipient.Add("phone", order->GetReceiverPhone());
            recipient.Add("name", ReceiverNameOf(order, TOrderEncryptPart::epSimple, false));
        } else if (!keyMember.isEmpty()) {
            recipient.Add(keyMember, order->GetPrivacyKey());
        }
        recipient.Add("address", AddressOf(order->GetProvince(), order->GetCity(), order->GetCounty(),
                                           order->GetTownship(), order->GetAddress()));
        // AddressOf leaves out an empty township, but an update sends "town" in either case.
        if (recipient.Contains("address"))
            recipient.ForcePath("address").Set("town", order->GetTownship());
        return recipient;
    }
    // An application sends the name even when a key goes with it; the key takes the place of the
    // two phone numbers. The address detail loses a repeated township, which an update leaves in.
    recipient.Add("name", ReceiverNameOf(order, TOrderEncryptPart::epName, true));
    recipient.Add("address", AddressOf(order->GetProvince(), order->GetCity(), order->GetCounty(), order->GetTownship(),
                                       DetailAfterTownship(order->GetAddress(), order->GetTownship())));
    if (!keyMember.isEmpty()) {
        recipient.Add(keyMember, order->GetPrivacyKey());
    } else {
        recipient.Add("mobile", order->GetReceiverMobile());
        recipient.Add("phone", order->GetReceiverPhone());
    }
    return recipient;
}

TJson TCainiaoWaybillShopService::BuildEntry(const IOrderItemPtr &order, const TBatch &batch)
{
    TJson dto = TJson::Object();
    dto.Add("logisticsServices", batch.servicesText);
    // The group number comes back as "objectId" in the reply, and StoreApplyResults finds the
    // order by it.
    dto.Add("objectId", order->GetGroupNo());
    dto.Add("templateUrl", batch.templateUrl);
    dto.Add("userId", UserIdOf(order));

    TJson info = TJson::Object();
    info.Add("orderChannelsType", OrderChannel(order));
    QStringList tids;
    const std::vector<IOrderItemPtr> subs = SubOrdersOf(order);
    // For "SF" the first trade number is enough; other couriers get up to 99 different ones. The
    // limit is tested after adding, so an order with sub-orders has at least one number.
    const bool firstOnly = batch.head.ValueByName(QStringLiteral("cpCode")) == QLatin1String("SF");
    for (const IOrderItemPtr &sub : subs) {
        const QString tid = TradeIdOf(sub);
        if (!tids.contains(tid))
            tids << tid;
        if (firstOnly || tids.size() >= 99)
            break;
    }
    // An order without sub-orders stands for itself.
    if (subs.empty())
        tids << TradeIdOf(order);
    TJson list = TJson::Array();
    for (const QString &tid : tids)
        list.Add(tid);
    info.Add("tradeOrderList", list);
    dto.Add("orderInfo", info);

    TJson package = TJson::Object();
    if (!order->GetGoodsDescription().isEmpty())
        package.Add("goodsDescription", order->GetGoodsDescription());
    if (!order->GetPackageDescription().isEmpty())
        package.Add("packagingDescription", order->GetPackageDescription());
    // Dimensions that are zero or negative are left out of the request.
    if (batch.parcelSize.Long > 0)
        package.Add("length", batch.parcelSize.Long);
    if (batch.parcelSize.Width > 0)
        package.Add("width", batch.parcelSize.Width);
    if (batch.parcelSize.Height > 0)
        package.Add("height", batch.parcelSize.Height);
    // The size chosen with the services takes precedence; without one the order's own volume is
    // used, unscaled. Both are cut to whole numbers: a parcel volume of 0.0125 gives 12.5 and is
    // sent as 12.
    const double volume = batch.parcelSize.GetVolume();
    package.Add("volume", volume > 0 ? qint64(std::trunc(volume * 1000)) : qint64(std::trunc(order->GetPackageSize().GetVolume())));
    package.Add("weight", qint64(std::trunc(order->GetWeight())));
    package.Add("id", order->GetGroupNo());
    // The parcel count is sent when there is more than one parcel, or when the courier's options
    // ask for it even with a single one.
    const int packages = order->GetPackageCount();
    if (packages > 1 || (batch.fetchOptions & WaybillFetchOptions({TWaybillFetchOption::wfoNeedPackageCount})))
        package.Add("totalPackagesCount", packages);
    package.Add("items", BuildPackageItems(order));
    dto.Add("packageInfo", package);

    QString keyMember;
    dto.Add("recipient", Recipient(order, false, keyMember));
    return dto;
}

std::vector<IWaybillPrintDataPtr> TCainiaoWaybillShopService::ApplyWaybills(const TOrderItems &orders,
                                                                            const QString &companyCode,
                                                                            const IWaybillSubscribeItemPtr &subscribe,
                                                                            const QString &templateUrl)
{
    TOrderItems request;
    // Orders whose existing waybill can be reused already have their print data filled and are
    // kept out of the request, so they use up no new number.
    for (const IOrderItemPtr &order : orders)
        if (!ReuseIssuedWaybill(order, companyCode))
            request.push_back(order);
    if (!request.empty())
        RequestWaybills(request, companyCode, subscribe, templateUrl);

    std::vector<IWaybillPrintDataPtr> results;
    // Results follow the order of the input, one per order, whether reused or newly requested.
    // Company and template are filled in only where they are still empty.
    for (const IOrderItemPtr &order : orders) {
        const auto data = PrintDataOf(order);
        if (data->GetCompanyCode().isEmpty())
            data->SetCompanyCode(companyCode);
        if (data->GetTemplateUrl().isEmpty())
            data->SetTemplateUrl(templateUrl);
        // An order can arrive here without an item, for example when the application closes
        // between batches. It gets one now, so each returned print data has at least one item to
        // read.
        if (data->GetCount() == 0)
            data->Data().Add(NewItem(CainiaoApplyCode::NotReached, QStringLiteral("操作被用户取消")));
        results.push_back(data);
    }
    return results;
}

void TCainiaoWaybillShopService::RequestWaybills(const TOrderItems &orders, const QString &companyCode,
                                                 const IWaybillSubscribeItemPtr &subscribe, const QString &templateUrl)
{
    // The list must not be empty. The services, store code and sender of this first order go into
    // the common head, so the caller has to pass orders that agree in them.
    const IOrderItemPtr first = orders.front();
    TBatch batch;
    batch.templateUrl = templateUrl;
    const IWaybillSubscribesPtr owner = subscribe ? subscribe->GetOwner() : nullptr;
    // The subscription's courier comes first, then the Taobao courier of that code. If neither is
    // known, the service's own fetch options apply.
    const ILogisticsCompanyPtr courier = owner && owner->GetCompany() ? owner->GetCompany() : TaobaoCourier(companyCode);
    batch.fetchOptions = courier ? courier->GetWaybillFetchOptions() : GetWaybillFetchOptions();

    // What the seller chose as services travels in the first order's services text; the members the
    // request carries on its own are taken out of it.
    TJson services;
    TJson extraInfo;
    QString productCode, customerCode, pickUpStart, pickUpEnd;
    // If the text is not a JSON object, this block is skipped: no service texts, no parcel size,
    // and servicesText stays empty.
    if (services.TryParse(first->GetLogisticsServices().toUtf8()) && services.IsObject()) {
        productCode = TakeService(services, QStringLiteral("TIMED-DELIVERY"));
        const QString payMethod = TakeService(services, QStringLiteral("PAY-METHOD"));
        TJson extra = TJson::Object();
        if (!payMethod.isEmpty())
            extra.Add("payMethod", payMethod.toInt());
        // The extra information is made from JSON text: a payment method "2" gives
        // {"payMethod":2}, and without one the text is empty. A method that is not a number
        // becomes 0 through toInt.
        extraInfo = TJson(extra.IsEmpty() ? QString() : extra.ToString());
        if (const TJson *size = services.Find(QStringLiteral("SIZE"))) {
            batch.parcelSize = TSize3D::Create(size->FloatByName(QStringLiteral("length")), size->FloatByName(QStringLiteral("width")),
                                               size->FloatByName(QStringLiteral("height")));
            services.Remove(QStringLiteral("SIZE"));
        }
        // exts points into services, so its values are copied out before the member is removed.
        // The pick-up times are taken only if the reservation is enabled.
        if (const TJson *exts = services.Find(QStringLiteral("Exts"))) {
            customerCode = exts->ValueByName(QStringLiteral("SettlementCode"));
            if (exts->BoolByPath(QStringLiteral("Reservation.Enabled"))) {
                pickUpStart = exts->ValueByPath(QStringLiteral("Reservation.StartTime"));
                pickUpEnd = exts->ValueByPath(QStringLiteral("Reservation.StopTime"));
            }
            services.Remove(QStringLiteral("Exts"));
        }
        // Adds the subscription's segment as an empty service object, only if the courier works
        // with brand codes and the segment is known. This must happen before the services are
        // turned into text.
        if ((batch.fetchOptions & WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode})) && subscribe
            && !subscribe->GetSegment().isEmpty())
            services.Set(subscribe->GetSegment(), TJson::Object());
        batch.servicesText = services.ToString();
    }

    TJson &head = batch.head;
    head = TJson::Object();
    head.Add("cpCode", companyCode);
    head.Add("brandCode", subscribe ? subscribe->GetBrandCode() : QString());
    head.Add("needEncrypt", true);
    head.Add("threePlTiming", false);
    head.Add("extraInfo", extraInfo);
    const QString storeCode = first->GetAttrs().AttrValue(15);
    if (!storeCode.isEmpty())
        head.Add("storeCode", storeCode);
    if (!productCode.isEmpty())
        head.Add("productCode", productCode);
    if (!customerCode.isEmpty())
        head.Add("customerCode", customerCode);
    // The times are parsed and written again, so they travel in the format of TDateTime whatever
    // form they had in the services.
    if (!pickUpStart.isEmpty())
        head.Add("doorPickUpTime", TDateTime::Parse(pickUpStart).ToString());
    if (!pickUpEnd.isEmpty())
        head.Add("doorPickUpEndTime", TDateTime::Parse(pickUpEnd).ToString());

    TContactData &sender = first->GetSender();
    TJson from = TJson::Object();
    from.Add("name", sender.Name());
    if (!sender.Phone().isEmpty())
        from.Add("phone", sender.Phone());
    if (!sender.Mobile().isEmpty())
        from.Add("mobile", sender.Mobile());
    TJson address = TJson::Object();
    if (const TSplitAddress *split = sender.GetAddressEx()) {
        address.Add("province", split->Province());
        // Repeated levels are blanked: a city equal to its province is sent empty, and so is a
        // county equal to its city. For 北京市, 北京市, 海淀区 the city is empty and the district stays.
        // This differs from the recipient's address, where an empty county takes the city's name.
        address.Add("city", split->City() == split->Province() ? QString() : split->City());
        address.Add("district", !split->County().isEmpty() && split->County() != split->City() ? split->County() : QString());
        if (!split->Township().isEmpty())
            address.Add("town", split->Township());
        address.Add("detail", split->Detail());
    }
    from.Add("address", address);
    head.Add("sender", from);

    // At least one order per batch: with a size of 0 the inner loop would take no order and the
    // outer one would not end.
    const int batchSize = std::max(1, GetBatchSize(companyCode, subscribe ? subscribe->GetBrandCode() : QString()));
    // The shutdown check lies between batches, so a batch once begun is carried through. 25 orders
    // at a size of ten make batches of 10, 10 and 5.
    for (size_t next = 0; next < orders.size() && !QCoreApplication::closingDown();) {
        batch.entries.clear();
        for (; next < orders.size() && int(batch.entries.size()) < batchSize; ++next) {
            const IOrderItemPtr &order = orders[next];
            // Both the old number and the old items must go first: StoreApplyResults appends to
            // the order's number and compares the count of items with the number of parcels.
            order->SetLogisticsNo(QString());
            if (const auto data = PrintDataOf(order)) {
                data->Clear();
                data->SetCompanyCode(companyCode);
                data->SetTemplateUrl(templateUrl);
                data->SetSubscribe(subscribe);
            }
            auto entry = std::make_unique<TEntry>();
            entry->order = order;
            entry->dto = BuildEntry(order, batch);
            entry->packages = order->GetPackageCount();
            const TJson &recipient = entry->dto["recipient"];
            // The key's name is read back from the finished recipient, so it agrees with what is
            // actually sent. A refresh later writes the new key under this name.
            entry->keyMember = recipient.Contains("oaid") ? QStringLiteral("oaid")
                               : recipient.Contains("caid") ? QStringLiteral("caid") : QString();
            const TJson &tids = entry->dto["orderInfo"]["tradeOrderList"];
            for (int i = 0; i < tids.Count(); ++i)
                entry->tradeIds << tids[i].AsString();
            batch.entries.push_back(std::move(entry));
        }
        RunBatch(batch);
    }
}

void TCainiaoWaybillShopService::RunBatch(TBatch &batch)
{
    const IShopItemPtr shop = GetShop();
    // Each order asks for as many numbers as it has parcels: the passes past an order's own count leave it out.
    int passes = 0;
    for (const auto &entry : batch.entries)
        passes = std::max(passes, entry->packages);
    // With orders of one and three parcels, the first pass asks for both, and the second and third
    // only for the larger one. Entries removed in an earlier pass no longer appear in the batch
    // and so do not return.
    for (int j = 1; j <= passes; ++j) {
        std::vector<TEntry *> pass;
        for (const auto &entry : batch.entries) {
            entry->refreshes = 0;
            if (entry->packages >= j)
                pass.push_back(entry.get());
        }
        // Repeats the pass until it is answered or given up. The loop ends because each repetition
        // either removes an order or uses up one of its limited key refreshes.
        while (!pass.empty()) {
            TJson request = batch.head;
            TJson dtos = TJson::Array();
            for (TEntry *entry : pass) {
                // The suffix of the previous pass is cut off before the new one is added: "G7"
                // becomes "G7_1" and then "G7_2". A retry within the same pass yields the same id
                // again.
                TJson &package = entry->dto.ForcePath(QStringLiteral("packageInfo"));
                package.Set("id", package.ValueByName(QStringLiteral("id")).section(u'_', 0, 0) + u'_' + QString::number(j));
                dtos.Add(entry->dto);
            }
            request.Add("tradeOrderInfoDtos", std::move(dtos));
            TJson params = TJson::Object();
            params.Add("paramWaybillCloudPrintApplyNewRequest", std::move(request));
            try {
                // Raised inside the try block, so a missing shop ends as a refusal on each order
                // and does not escape to the caller.
                if (!shop)
                    RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
                StoreApplyResults(shop->Rest(QStringLiteral("CainiaoWaybillIiGet"), params), pass);
                break;
            } catch (const EShopException &e) {
                // An unreachable address and an invalid receiver key are the two refusals worth a
                // repetition. If the handler finds nothing to repeat, the remaining orders receive
                // the error below.
                if (HelpNames(e, "PACKAGE_NOT_REACHABLE")) {
                    if (DropUnreachableOrders(e, batch, pass))
                        continue;
                } else if (HelpNames(e, "isv.oaid-invalid") || e.Message().contains(QStringLiteral("用户输入CAID解析错误"))
                           || e.ErrorData().Help.contains(QStringLiteral("用户输入CAID解析错误"))) {
                    if (RefreshReceiverKeys(e, batch, pass))
                        continue;
                }
                FailEntries(pass, e.Code(), e.Message());
                return;
            } catch (const std::exception &e) {
                // Any other failure ends the batch at once. Returning skips the later passes too;
                // orders not in this pass have either received all their numbers or been removed
                // with a hint.
                FailEntries(pass, CainiaoApplyCode::Unexpected, ExceptionMessage(e));
                return;
            }
        }
    }
}

void TCainiaoWaybillShopService::StoreApplyResults(const TJson &reply, std::vector<TEntry *> &pass)
{
    // A reply without the list raises, and RunBatch's handler records that on the orders of the
    // pass. The whole reply goes along as the error's help text.
    const TJson *modules = reply.ItemByPath(QStringLiteral("modules.moduleList"));
    if (!modules || !modules->IsArray())
        RaiseShopError(CainiaoApplyCode::Failed, QStringLiteral("菜鸟电子面单返回的结果中没有面单信息"), reply.ToString());
    for (TEntry *entry : pass) {
        const auto data = PrintDataOf(entry->order);
        const QString group = entry->order->GetGroupNo();
        for (int i = 0; i < modules->Count(); ++i) {
            const TJson &module = (*modules)[i];
            // A reply covers all orders of the pass, so each order picks out the modules that
            // carry its group number.
            if (module.ValueByName(QStringLiteral("objectId")) != group)
                continue;
            // Items of earlier passes count as well, so the limit covers the order as a whole and
            // not just this reply.
            if (data->GetCount() >= entry->packages)
                RaiseShopError(CainiaoApplyCode::Failed,
                               QStringLiteral("订单 %1 返回的电子面单数超出了包裹数 %2").arg(entry->order->GetSerialNo()).arg(entry->packages));
            TJson item = TJson::Object();
            item.Add("data", module);
            item.Add("code", 0);
            data->Data().Add(item);
            // Builds a comma-separated list with the parent in front. With parent P, the parcels A
            // and B give first "P,A" and then "P,A,B"; without a parent the list is "A", then
            // "A,B". The parent is taken over only while the order has no number yet.
            QString number = entry->order->GetLogisticsNo();
            if (number.isEmpty())
                number = module.ValueByName(QStringLiteral("parentWaybillCode"));
            const QString code = module.ValueByName(QStringLiteral("waybillCode"));
            entry->order->SetLogisticsNo(number.isEmpty() ? code : number + u',' + code);
        }
    }
}

void TCainiaoWaybillShopService::RemoveEntry(TBatch &batch, std::vector<TEntry *> &pass, TEntry *entry, int code,
                                             const QString &hint)
{
    // The hint is stored before anything is erased, since erasing from batch.entries destroys the
    // entry. After this call the caller's pointer must not be used again.
    PrintDataOf(entry->order)->Data().Add(NewItem(code, hint));
    pass.erase(std::remove(pass.begin(), pass.end(), entry), pass.end());
    batch.entries.erase(std::remove_if(batch.entries.begin(), batch.entries.end(),
                                       [entry](const std::unique_ptr<TEntry> &e) { return e.get() == entry; }),
                        batch.entries.end());
}

bool TCainiaoWaybillShopService::DropUnreachableOrders(const EShopException &error, TBatch &batch,
                                                       std::vector<TEntry *> &pass)
{
    const QString message = error.Message();
    bool dropped = false;
    // Goes from back to front because RemoveEntry takes elements out of the same vector; the
    // positions still to be visited do not shift.
    for (int i = int(pass.size()) - 1; i >= 0; --i) {
        TEntry *entry = pass[size_t(i)];
        bool named = NamesNumber(message, entry->dto.ValueByName(QStringLiteral("objectId")));
        for (const QString &tid : entry->tradeIds)
            named = named || NamesNumber(message, tid);
        // An order without a group number is kept even if a trade number matches.
        if (named && !entry->dto.ValueByName(QStringLiteral("objectId")).isEmpty()) {
            RemoveEntry(batch, pass, entry, CainiaoApplyCode::Unreachable, message);
            dropped = true;
        }
    }
    // False means that no order was recognised, or that none is left. In the first case RunBatch
    // puts the error on the whole pass; in the second there is nothing left to mark.
    return dropped && !pass.empty();
}

bool TCainiaoWaybillShopService::RefreshReceiverKeys(const EShopException &error, TBatch &batch,
                                                     std::vector<TEntry *> &pass)
{
    const QString message = error.Message();
    // The order the marketplace named, else every order of the request that travels with a key.
    std::vector<TEntry *> targets;
    // The targets are gathered in a list of their own, because RemoveEntry changes the pass during
    // the loop below.
    for (TEntry *entry : pass) {
        bool named = NamesNumber(message, entry->dto.ValueByName(QStringLiteral("objectId")));
        for (const QString &tid : entry->tradeIds)
            named = named || NamesNumber(message, tid);
        if (named)
            targets.push_back(entry);
    }
    // If the message names no order, each order with a key could be the cause, so all of them are
    // refreshed.
    if (targets.empty())
        for (TEntry *entry : pass)
            if (!entry->keyMember.isEmpty())
                targets.push_back(entry);
    if (targets.empty())
        return false;
    for (TEntry *entry : targets) {
        if (entry->keyMember.isEmpty() || entry->refreshes >= KeyRefreshesPerOrder) {
            // Refreshed already and still refused (or no key to refresh): this order gets the refusal, the
            // others go on without it.
            RemoveEntry(batch, pass, entry, error.Code(), message);
            continue;
        }
        ++entry->refreshes;
        try {
            // Fetches the order again for its current key. Only the key is replaced in the dto;
            // name, address and goods stay as they were when the entry was built.
            entry->order->Refresh();
            entry->dto.ForcePath(QStringLiteral("recipient")).Set(entry->keyMember, entry->order->GetPrivacyKey());
        } catch (const std::exception &e) {
            const auto *shopError = dynamic_cast<const EShopException *>(&e);
            TLog::Error(CainiaoWaybillShopLogTag, QStringLiteral("无法自动刷新订单 %1 的oaid/caid:(%2)%3")
                                    .arg(entry->order->GetSerialNo(),
                                         QLatin1String(shopError ? "EShopException" : "Exception"), ExceptionMessage(e)));
            // The order keeps the marketplace's original refusal as its hint; the reason why the
            // refresh failed is found in the log.
            RemoveEntry(batch, pass, entry, error.Code(), message);
        }
    }
    return !pass.empty();
}

void TCainiaoWaybillShopService::FailEntries(std::vector<TEntry *> &pass, int code, const QString &hint)
{
    // Labels stored in earlier passes stay, and the error is added as a further item. With two of
    // three parcels done, the print data then holds two labels and one hint.
    for (TEntry *entry : pass)
        PrintDataOf(entry->order)->Data().Add(NewItem(code, hint));
    pass.clear();
}

// True means the print data already holds the labels and no request is needed. Errors do not
// escape: they are logged, the print data is cleared and the order goes on to a new application.
bool TCainiaoWaybillShopService::ReuseIssuedWaybill(const IOrderItemPtr &order, const QString &companyCode)
{
    try {
        if (order->GetLogisticsNo().isEmpty())
            return false;
        // A number of another courier is of no use here, so it is given back. If that fails it is
        // only logged, and a new number is requested all the same.
        if (order->GetLogisticsCompanyCode() != companyCode) {
            try {
                CancelWaybill(order);
            } catch (const std::exception &e) {
                TLog::Warning(CainiaoWaybillShopLogTag, QStringLiteral("回收订单 %1 的原面单失败：%2").arg(order->GetSerialNo(), ExceptionMessage(e)));
            }
            return false;
        }
        // With this attribute set, the old label may be reused only if the receiver key is still
        // the same. Orders other than split or downloaded ones are not compared and get a new
        // waybill.
        if (order->GetAttrs().Exists(23)) {
            const TOrderSource source = order->GetSource();
            if (source != TOrderSource::osSplitAdd && source != TOrderSource::osDownloadAdd) {
                TLog::Error(CainiaoWaybillShopLogTag, QStringLiteral("本地订单更新了地址，重新打印"));
                return false;
            }
            const IShopItemPtr shop = order->GetShop();
            const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
            if (!service)
                return false;
            try {
                // A separate order object is refreshed for the comparison, so the fetched data
                // does not overwrite the order in hand. It takes over the order's tags before the
                // refresh.
                const IOrderItemPtr fresh = service->CreateOrder(order->GetSerialNo());
                fresh->GetTags().Assign(order->GetTags());
                fresh->Refresh();
                if (fresh->GetPrivacyKey() == order->GetPrivacyKey()) {
                    QueryIssuedWaybills(order);
                    return true;
                }
                // A changed key is taken over before false is returned, so the application that
                // follows sends the new one. An order without a key stays without.
                if (!order->GetPrivacyKey().isEmpty())
                    order->SetPrivacyKey(fresh->GetPrivacyKey());
            } catch (const std::exception &e) {
                TLog::Warning(CainiaoWaybillShopLogTag, QStringLiteral("刷新订单 %1 失败：%2").arg(order->GetSerialNo(), ExceptionMessage(e)));
            }
            return false;
        }
        QueryIssuedWaybills(order);
        const auto data = PrintDataOf(order);
        // The labels must match the parcels exactly. If two come back for three parcels they are
        // discarded and the whole order is requested again.
        if (data->GetCount() != order->GetPackageCount()) {
            data->Clear();
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        TLog::Error(CainiaoWaybillShopLogTag, QStringLiteral("获取末次打印数据失败：%1").arg(ExceptionMessage(e)));
        // Asks without creating, so a failure does not attach an empty extension to the order.
        if (const auto data = PrintDataOf(order, false))
            data->Clear();
        return false;
    }
}

void TCainiaoWaybillShopService::QueryIssuedWaybills(const IOrderItemPtr &order)
{
    const QStringList numbers = order->GetLogisticsNo().split(u',', Qt::SkipEmptyParts);
    TJson list = TJson::Array();
    // With several numbers the first is the parent, which has no label: "P,A,B" queries A and B,
    // with object ids ending in "-1" and "-2". A single number is queried itself, ending in "-0".
    for (int i = numbers.size() > 1 ? 1 : 0; i < numbers.size(); ++i) {
        TJson entry = TJson::Object();
        entry.Add("cpCode", order->GetLogisticsCompanyCode());
        entry.Add("objectId", order->GetGroupNo() + u'-' + QString::number(i));
        entry.Add("waybillCode", numbers[i]);
        list.Add(entry);
    }
    const auto data = PrintDataOf(order);
    // Cleared before the early return below, so without numbers or without a shop the print data
    // is left empty and not out of date.
    data->Clear();
    const IShopItemPtr shop = GetShop();
    if (list.IsEmpty() || !shop)
        return;
    TJson params = TJson::Object();
    params.Add("paramList", list);
    const TJson reply = shop->Rest(QStringLiteral("CainiaoWaybillIiQueryByWaybillcode"), params);
    const TJson *results = reply.ItemByPath(QStringLiteral("modules.waybillCloudPrintWithResultDescResponseList"));
    for (int i = 0; results && i < results->Count(); ++i) {
        const TJson &result = (*results)[i];
        const TJson *response = result.Find(QStringLiteral("waybillCloudPrintResponse"));
        if (!response)
            continue;
        // A missing "success" counts as success. A refusal raises although earlier results may
        // already be stored; ReuseIssuedWaybill catches it and clears them.
        if (!result.BoolByName(QStringLiteral("success"), true))
            RaiseShopError(CainiaoApplyCode::Failed, result.ValueByName(QStringLiteral("errorMessage")), result.ToString());
        TJson item = TJson::Object();
        item.Add("data", *response);
        item.Add("code", 0);
        data->Data().Add(item);
    }
}

IWaybillPrintDataPtr TCainiaoWaybillShopService::UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                                               const QString &waybillCode, const QString &templateUrl)
{
    QString url = templateUrl;
    // Without a given template the first one that is not custom is used. If the list cannot be
    // read, the update goes on with an empty address.
    if (url.isEmpty()) {
        try {
            const IWaybillTemplatesPtr templates = GetTemplates(companyCode);
            for (int i = 0; templates && i < templates->GetCount(); ++i)
                if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i))
                    if (standard->GetBillType() != TWaybillType::wtCustom) {
                        url = standard->GetUrl();
                        break;
                    }
        } catch (const std::exception &e) {
            TLog::Warning(CainiaoWaybillShopLogTag, QStringLiteral("读取标准模板失败：%1").arg(ExceptionMessage(e)));
        }
    }
    const auto data = PrintDataOf(order);
    data->Clear();
    data->SetCompanyCode(companyCode);
    data->SetTemplateUrl(url);

    TJson request = TJson::Object();
    request.Add("wpCode", companyCode);
    // Filled in for each number in the loop below; the rest of the request is the same for all of
    // them.
    request.Add("waybillCode", QString());
    request.Add("logisticsServices", order->GetLogisticsServices());
    request.Add("templateUrl", url);
    TContactData &sender = order->GetSender();
    TJson from = TJson::Object();
    from.Add("mobile", sender.Mobile());
    from.Add("name", sender.Name());
    from.Add("phone", sender.Phone());
    request.Add("sender", from);
    request.Add("objectId", order->GetSerialNo());
    // Goods come from the sub-orders if there are any, otherwise from the order itself. Unlike an
    // application, equal titles are not merged here, and the limit of 100 counts lines.
    std::vector<IOrderItemPtr> parts = SubOrdersOf(order);
    if (parts.empty())
        parts.push_back(order);
    TJson items = TJson::Array();
    for (const IOrderItemPtr &part : parts) {
        const IGoodsListPtr goods = part->GetGoodsList();
        for (int i = 0; goods && i < goods->GetCount() && items.Count() < 100; ++i) {
            TJson item = TJson::Object();
            const QString name = goods->GetItems(i)->GetName();
            // A nameless product is sent with a single blank as its name.
            item.Add("name", name.isEmpty() ? QStringLiteral(" ") : name);
            item.Add("count", goods->GetItems(i)->GetQuantity());
            items.Add(item);
        }
    }
    double volume = order->GetPackageSize().GetVolume();
    double weight = order->GetWeight();
    // Volume and weight of the sub-orders are added to the order's own and are not cut to whole
    // numbers, as they are in an application.
    for (const IOrderItemPtr &sub : SubOrdersOf(order)) {
        volume += sub->GetPackageSize().GetVolume();
        weight += sub->GetWeight();
    }
    TJson package = TJson::Object();
    package.Add("items", items);
    package.Add("volume", volume);
    package.Add("weight", weight);
    request.Add("packageInfo", package);
    QString keyMember;
    request.Add("recipient", Recipient(order, true, keyMember));

    QStringList numbers = order->GetLogisticsNo().split(u',', Qt::SkipEmptyParts);
    // Without a given code all numbers of the order are updated. The list asked for stays as it is
    // while numbers receives the new codes.
    const QStringList asked = waybillCode.isEmpty() ? numbers : waybillCode.split(u',', Qt::SkipEmptyParts);
    // A multi-parcel order's first number is its parent: it is updated like the others but prints no label.
    const QString parent = numbers.size() > 1 ? numbers.first() : QString();
    const IShopItemPtr shop = GetShop();
    bool updated = false;
    for (const QString &number : asked) {
        request.Set("waybillCode", number);
        TJson params = TJson::Object();
        params.Add("paramWaybillCloudPrintUpdateRequest", request);
        try {
            if (!shop)
                RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
            const TJson reply = shop->Rest(QStringLiteral("CainiaoWaybillIiUpdate"), params);
            // The answer is accepted with or without its outer response member.
            const TJson *answer = reply.Contains("waybillCode") ? &reply : reply.Find(QStringLiteral("cainiao_waybill_ii_update_response"));
            if (!answer || !answer->Contains("waybillCode")) {
                // An answer without a number is noted as failed and the next number is tried,
                // whereas an exception, handled below, ends the loop.
                data->Data().Add(NewItem(CainiaoApplyCode::Failed, reply.ToString()));
                continue;
            }
            const QString code = answer->ValueByName(QStringLiteral("waybillCode"));
            updated = true;
            // The new code takes the old one's place, so the parent stays in front. A number that
            // was passed in but is not the order's own is updated without joining the list.
            const int at = numbers.indexOf(number);
            if (at >= 0)
                numbers[at] = code;
            // Compared with the old parent number, since that is what was asked for. The modules
            // below read numbers.first() instead, which by then holds the parent's new code if it
            // was updated.
            if (number == parent && !parent.isEmpty())
                continue;
            TJson module = TJson::Object();
            module.Add("objectId", order->GetGroupNo());
            module.Add("waybillCode", code);
            if (!parent.isEmpty())
                module.Add("parentWaybillCode", numbers.first());
            module.Add("printData", answer->ValueByName(QStringLiteral("printData"), QStringLiteral("{}")));
            TJson item = TJson::Object();
            item.Add("code", 0);
            item.Add("data", module);
            data->Data().Add(item);
        } catch (const std::exception &e) {
            data->Data().Add(NewItem(CainiaoApplyCode::Failed, ExceptionMessage(e)));
            break;
        }
    }
    // Also runs after the loop broke off, so codes that were changed before the failure are not
    // lost.
    if (updated)
        order->SetLogisticsNo(numbers.join(u','));
    return data;
}

IWaybillTemplatesPtr TCainiaoWaybillShopService::GetTemplates(const ILogisticsCompanyPtr &company)
{
    return GetTemplates(company ? company->GetCode() : QString());
}

IWaybillTemplatesPtr TCainiaoWaybillShopService::GetTemplates(const QString &companyCode)
{
    // The lock is held during the request too, so a second caller waits for the result and does
    // not load the list again.
    std::lock_guard guard(TemplateLock);
    if (!TemplatesLoaded) {
        const IShopItemPtr shop = GetShop();
        if (!shop)
            RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
        // If this raises, TemplatesLoaded is still false and the next call tries again. The
        // templates are gathered in a local list and moved into the cache once complete.
        const TJson reply = shop->Rest(QStringLiteral("CainiaoCloudprintStdtemplatesGet"), THttpPairs{});
        std::vector<std::shared_ptr<TBaseWaybillTemplate>> loaded;
        const TJson *couriers = reply.ItemByPath(QStringLiteral("result.datas.standardTemplateResultList"));
        for (int i = 0; couriers && i < couriers->Count(); ++i) {
            const TJson &courier = (*couriers)[i];
            const QString code = courier.ValueByName(QStringLiteral("cpCode"));
            const TJson *list = courier.ItemByPath(QStringLiteral("standardTemplates.standardTemplateDoList"));
            for (int k = 0; list && k < list->Count(); ++k) {
                const TJson &entry = (*list)[k];
                auto standard = std::make_shared<TBaseWaybillTemplate>(code);
                standard->SetDisplayName(entry.ValueByName(QStringLiteral("standardTemplateName")));
                standard->SetUrl(entry.ValueByName(QStringLiteral("standardTemplateUrl")));
                standard->GetExts().Set("standard_template_id", entry.IntByName(QStringLiteral("standardTemplateId")));
                // The type is confined to the range from 0 to wtJdHot before the cast, so an
                // unknown higher number becomes wtJdHot and a negative one 0.
                standard->SetBillType(TWaybillType(qBound<qint64>(0, entry.IntByName(QStringLiteral("standardWaybillType")),
                                                                  qint64(TWaybillType::wtJdHot))));
                standard->SetBrandCode(entry.ValueByName(QStringLiteral("brandCode")));
                loaded.push_back(standard);
            }
        }
        TemplateCache = std::move(loaded);
        TemplatesLoaded = true;
    }
    auto templates = std::make_shared<TBaseWaybillTemplates>();
    // An empty company code selects all templates. The returned list shares the template objects
    // with the cache, so a change to one is seen by every caller.
    for (const auto &standard : TemplateCache)
        if (companyCode.isEmpty() || standard->GetCode() == companyCode)
            templates->Add(standard);
    return templates;
}

void TCainiaoWaybillShopService::ClearTemplateCache()
{
    // The next GetTemplates call loads the list again; lists handed out before keep their
    // templates alive.
    std::lock_guard guard(TemplateLock);
    TemplateCache.clear();
    TemplatesLoaded = false;
}

IWaybillTemplatePtr TCainiaoWaybillShopService::FindTemplate(const QString &companyCode, const QString &url)
{
    const IWaybillTemplatesPtr templates = GetTemplates(companyCode);
    // The address is compared without regard to case. The first match is returned, or null if
    // there is none.
    for (int i = 0; i < templates->GetCount(); ++i)
        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i))
            if (standard->GetUrl().compare(url, Qt::CaseInsensitive) == 0)
                return standard;
    return nullptr;
}

IWaybillTemplatePtr TCainiaoWaybillShopService::FindTemplate(const ILogisticsCompanyPtr &company, const QString &url)
{
    return FindTemplate(company ? company->GetCode() : QString(), url);
}

IWaybillSubscribesPtr TCainiaoWaybillShopService::GetSubscribes(const ILogisticsCompanyPtr &company)
{
    return GetSubscribes(company ? company->GetCode() : QString());
}

IWaybillSubscribesPtr TCainiaoWaybillShopService::GetSubscribes(const QString &companyCode)
{
    return GetSubscribesByCode(companyCode, QStringLiteral("*"));
}

IWaybillSubscribesPtr TCainiaoWaybillShopService::GetSubscribesByCode(const QString &companyCode, const QString &brandCode)
{
    return TTaobaoShopLogisticsSubscribes::Create(GetShop(), brandCode, companyCode);
}

bool TCainiaoWaybillShopService::CancelWaybill(const QString &companyCode, const QString &waybillCode)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
    // An order's number "P,A,B" is cancelled as B, A, P. An empty text gives no numbers and the
    // answer false.
    QStringList numbers = waybillCode.split(u',', Qt::SkipEmptyParts);
    // The parcels' numbers first: the parent is given back last.
    std::reverse(numbers.begin(), numbers.end());
    bool cancelled = !numbers.isEmpty();
    // The first refusal is kept while the remaining numbers are still tried, and is thrown at the
    // end. An exception of another type leaves the loop at once.
    std::optional<EShopException> refused;
    for (const QString &number : numbers) {
        try {
            const TJson reply = shop->Rest(QStringLiteral("CainiaoWaybillIiCancel"),
                                           THttpPairs{HttpPair(QStringLiteral("cpCode"), companyCode, true, false, true),
                                                      HttpPair(QStringLiteral("waybillCode"), number, true, false, true)});
            // The result stays true only if each number was confirmed; one negative answer is not
            // undone by a later positive one.
            cancelled = reply.BoolByName(QStringLiteral("cancelResult")) && cancelled;
        } catch (const EShopException &e) {
            cancelled = false;
            if (!refused)
                refused = e;
        }
    }
    if (refused)
        throw *refused;
    return cancelled;
}

bool TCainiaoWaybillShopService::CancelWaybill(const IOrderItemPtr &order)
{
    return CancelWaybill(order->GetLogisticsCompanyCode(), order->GetLogisticsNo());
}

TWaybillState TCainiaoWaybillShopService::GetWaybillState(const IOrderItemPtr &order)
{
    TWaybillState state;
    // Without a trace the state keeps its default values, which also covers the case of a missing
    // shop.
    if (const ILogisticsTracePtr trace = LogisticsTrace(order)) {
        state.WaybillCode = trace->GetLogisticsNo();
        state.Collected = trace->IsAccepted();
    }
    return state;
}

ILogisticsTracePtr TCainiaoWaybillShopService::LogisticsTrace(const IOrderItemPtr &order)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return nullptr;
    const TJson reply = shop->Rest(QStringLiteral("TaobaoLogisticsTraceSearch"),
                                   THttpPairs{HttpPair(QStringLiteral("tid"), order->GetSerialNo(), true),
                                              HttpPair(QStringLiteral("sellerNick"), shop->GetPlatformAccount(), true)});
    const TJson *response = reply.Find(QStringLiteral("logisticsTraceSearchResponse"));
    if (!response)
        return nullptr;
    auto trace = std::make_shared<TBaseLogisticsTrace>(order);
    trace->SetLogisticsNo(response->ValueByName(QStringLiteral("outSid")));
    trace->SetCompanyName(response->ValueByName(QStringLiteral("companyName")));
    const TJson *list = response->ItemByPath(QStringLiteral("traceList.traceList"));
    // Steps are added from last to first, so the trace holds them in the reverse of the reply's
    // order. Without a list the start value is -1 and the loop does not run.
    for (int i = list ? list->Count() - 1 : -1; i >= 0; --i) {
        const TJson &step = (*list)[i];
        const auto item = trace->Add();
        item->SetTime(TDateTime::Parse(step.ValueByName(QStringLiteral("statusTime"))));
        item->SetStatus(step.ValueByName(QStringLiteral("statusDesc")));
        item->SetAction(TTaobaoOrderItem::TraceAction(step.ValueByName(QStringLiteral("action"))));
    }
    return trace;
}
