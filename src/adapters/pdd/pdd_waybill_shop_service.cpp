/*
 * Issues, updates, queries and cancels electronic waybills for orders, sending its requests
 * through one shop's REST channel by way of Call. ApplyWaybills prepares print data per order and
 * runs one job for each; the job reuses numbers already issued when it can, otherwise applies
 * parcel by parcel, and falls back to an update when the reply says so. Outcomes travel as JSON
 * items in the order's print data, code 0 with data for success, another code with a hint for
 * failure, while the numbers themselves end up on the order. The template cache is the state the
 * calls share, and a lock guards it.
 */
#include "adapters/pdd/pdd_waybill_shop_service.h"

#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/workers.h"

#include <QDateTime>

namespace {

const QString PddWaybillLogTag = QStringLiteral("拼多多电子面单");
// ApplyWaybill looks for this text inside an error message to decide whether to try an update, so
// the wording must match what the service answers, character for character.
const QString PddUpdateNotSupported = QStringLiteral("取号操作不支持更新");

// The channel codes of the marketplaces of TOrderSource, in its order up to Pinduoduo; every later one "OT".
const char *const PddChannelTable[] = {"TB", "TM", "JD", "DD", "PP", "OT", "EBAY", "OT", "AMZ", "sn", "GM", "WPH",
                                       "JM", "LF", "MGJ", "JS", "PX", "YT", "YHD", "VN", "YL", "YG", "AL", "PDD"};

// Builds a failure item: it has a hint and no data member, which is how it differs from the items
// of PddSuccessItem.
TJson PddNewItem(int code, const QString &hint)
{
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), code);
    item.Add(QStringLiteral("hint"), hint);
    return item;
}

// Builds a success item whose data is the print data with the waybill number written into it. For
// the number "A1" and the print data {"x":1} the item is
// {"code":0,"data":{"x":1,"waybillCode":"A1"}}.
TJson PddSuccessItem(const QString &waybillCode, const QString &printData)
{
    TJson data;
    // Print data that is empty, unreadable or not an object becomes {}, so the number is still
    // delivered. The IsObject test is needed because a valid array or plain value would parse but
    // could not take a named member.
    if (!data.TryParse(printData.isEmpty() ? QByteArray("{}") : printData.toUtf8()) || !data.IsObject())
        data = TJson::Object();
    data.Set(QStringLiteral("waybillCode"), waybillCode);
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), 0);
    item.Add(QStringLiteral("data"), data);
    return item;
}

// Collects the sub-orders of a merged order. An empty result means the order stands for itself,
// and callers branch on that.
std::vector<IOrderItemPtr> PddSubOrdersOf(const IOrderItemPtr &order)
{
    std::vector<IOrderItemPtr> subs;
    if (!order->HasSubOrders())
        return subs;
    if (const IOrderItemsPtr list = order->GetSubOrders())
        for (int i = 0; i < list->GetCount(); ++i)
            subs.push_back(list->GetItems(i));
    return subs;
}

// Lists the goods for the package. Goods of sub-orders replace the order's own list, they are not
// added to it, so a merged order doesn't count its goods twice.
TJson PddGoodsItems(const IOrderItemPtr &order)
{
    TJson items = TJson::Array();
    const auto addGoods = [&items](const IOrderItemPtr &from) {
        const IGoodsListPtr goods = from->GetGoodsList();
        // The limit is tested against the shared items array, so it holds for the sub-orders
        // together: once MaxItems entries are in, the goods of later sub-orders are left out. A
        // null goods list adds nothing.
        for (int i = 0; goods && i < goods->GetCount() && items.Count() < TPinDuoDuoWaybillShopService::MaxItems; ++i) {
            const IGoodsItemPtr line = goods->GetItems(i);
            TJson item = TJson::Object();
            const QString name = line->GetName();
            // A nameless line is sent with a single space, so the name is never an empty string.
            item.Add(QStringLiteral("name"), name.isEmpty() ? QStringLiteral(" ") : name);
            item.Add(QStringLiteral("count"), qint64(line->GetQuantity()));
            items.Add(item);
        }
    };
    const std::vector<IOrderItemPtr> subs = PddSubOrdersOf(order);
    if (subs.empty())
        addGoods(order);
    for (const IOrderItemPtr &sub : subs)
        addGoods(sub);
    return items;
}

// Unlike the goods list, the weight counts the order itself as well as its sub-orders: an order of
// 0.5 with subs of 1 and 2 gives 3.5.
double PddTotalWeight(const IOrderItemPtr &order)
{
    double weight = order->GetWeight();
    for (const IOrderItemPtr &sub : PddSubOrdersOf(order))
        weight += sub->GetWeight();
    return weight;
}

// Sums the order's own package volume and those of its sub-orders, by the same rule as the weight.
double PddTotalVolume(const IOrderItemPtr &order)
{
    double volume = order->GetPackageSize().GetVolume();
    for (const IOrderItemPtr &sub : PddSubOrdersOf(order))
        volume += sub->GetPackageSize().GetVolume();
    return volume;
}

// Builds the receiver part used by both the apply and the update documents. The normalize flag
// decides whether a municipality's name is completed with its suffix or the province goes out as
// the order holds it.
TJson PddRecipient(const IOrderItemPtr &order, bool normalize)
{
    TJson address = TJson::Object();
    const QString province = order->GetProvince();
    address.Add(QStringLiteral("province"), normalize ? TPinDuoDuoWaybillShopService::NormalizeProvince(province) : province);
    address.Add(QStringLiteral("city"), order->GetCity());
    // An address without a county repeats the city as its district, so the field is empty only
    // when the city is empty too.
    address.Add(QStringLiteral("district"), order->GetCounty().isEmpty() ? order->GetCity() : order->GetCounty());
    address.Add(QStringLiteral("town"), order->GetTownship());
    address.Add(QStringLiteral("detail"), order->GetAddress());
    TJson recipient = TJson::Object();
    recipient.Add(QStringLiteral("mobile"), order->GetReceiverMobile());
    recipient.Add(QStringLiteral("phone"), order->GetReceiverPhone());
    recipient.Add(QStringLiteral("name"), order->GetReceiverName());
    recipient.Add(QStringLiteral("address"), address);
    return recipient;
}

// Reads an order tag as a time in seconds since 1970. A missing tag and one that parses to a zero
// time both give 0, so callers can treat 0 as "not known".
qint64 PddUnixOfTag(const IOrderItemPtr &order, const QString &tag)
{
    const QString text = order->GetTags().Values(tag);
    if (text.isEmpty())
        return 0;
    const TDateTime time = TDateTime::Parse(text);
    return time.IsZero() ? 0 : time.ToQDateTime().toSecsSinceEpoch();
}

// Replaces a member only where it exists, so the logged document has the same members as the one
// sent.
void PddMaskMember(TJson &object, const char *member)
{
    const QString name = QString::fromLatin1(member);
    if (object.IsObject() && object.Contains(name))
        object.Set(name, TLogMask::MaskPersonal(object.ValueByName(name)));
}

// Masks the name, both phone numbers and the street detail, leaving province, city, district and
// town readable in the log. A null or non-object contact is passed over, so callers can hand in
// the result of Find directly.
void PddMaskContact(TJson *contact)
{
    if (!contact || !contact->IsObject())
        return;
    for (const char *member : {"name", "mobile", "phone"})
        PddMaskMember(*contact, member);
    if (TJson *address = contact->Find(QStringLiteral("address")))
        PddMaskMember(*address, "detail");
}

} // namespace

// The base class receives the platform derived from the shop, while the shop itself is kept here
// for the calls.
TPinDuoDuoWaybillShopService::TPinDuoDuoWaybillShopService(const IShopItemPtr &shop)
    : TPinDuoDuoWaybillService(PlatformOfShop(shop)), FShop(shop)
{
}

TPinDuoDuoWaybillShopService::~TPinDuoDuoWaybillShopService() = default;

TJson TPinDuoDuoWaybillShopService::Call(const QString &method, const THttpPairs &params)
{
    // The shop is looked up for each call, and a missing one raises NotAuthorised before anything
    // is sent. The overload for JSON parameters follows the same rule.
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
    return shop->Rest(method, params);
}

TJson TPinDuoDuoWaybillShopService::Call(const QString &method, const TJson &params)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(ShopErrorCode::NotAuthorised, QStringLiteral("店铺已不存在"));
    return shop->Rest(method, params);
}

// ApplyWaybill fetches its print data through here, while ApplyWaybills reads the objects it
// prepared beforehand. Both must reach the same object for an order, or the results would come
// back without the waybills.
std::shared_ptr<TBaseWaybillPrintData> TPinDuoDuoWaybillShopService::PrintDataOf(const IOrderItemPtr &order, bool create)
{
    return OrderWaybillPrintData(order, create);
}

// --- small rules ----------------------------------------------------------------------------------------

QString TPinDuoDuoWaybillShopService::ChannelCode(const IOrderItemPtr &order)
{
    // The source picks one of two routes. The three sources below say only how the order came in,
    // so the shop's platform decides; any other source indexes the channel table directly.
    const TOrderSource source = order->GetSource();
    if (source == TOrderSource::osDownloadAdd || source == TOrderSource::osCopyAdd || source == TOrderSource::osSplitAdd) {
        // A downloaded (or copied, split) order names its marketplace through its shop.
        const IShopPlatformServicePtr platform = PlatformOfShop(order->GetShop());
        const QString code = platform ? platform->GetCode() : QString();
        // Platform codes are compared exactly, including case. A shop on "Top" gives "TB"; a
        // missing shop or a platform not listed here gives "OT".
        static const std::pair<const char *, const char *> byPlatform[] = {
            {"Pdd", "PDD"}, {"Top", "TB"}, {"Jop", "JD"}, {"Aop", "AL"}, {"Sun", "sn"}, {"Yop", "YHD"}};
        for (const auto &[kind, channel] : byPlatform)
            if (code == QLatin1String(kind))
                return QString::fromLatin1(channel);
        return QStringLiteral("OT");
    }
    // The table has 24 entries, so index 23 is the last and gives "PDD", while 24 and above give
    // "OT". A negative value would turn into a huge index through the unsigned cast and also end
    // at "OT".
    const auto index = size_t(source);
    return index < std::size(PddChannelTable) ? QString::fromLatin1(PddChannelTable[index]) : QStringLiteral("OT");
}

// Completes the four municipalities with their suffix: "北京" becomes "北京市", while "广东省" and "广东"
// come back unchanged.
QString TPinDuoDuoWaybillShopService::NormalizeProvince(const QString &province)
{
    // The empty check has to come before the search below, because every string contains the empty
    // one and an empty province would otherwise turn into "市".
    if (province.isEmpty() || province.endsWith(u'省') || province.endsWith(u'区') || province.endsWith(u'市'))
        return province;
    // The search runs from the joined names to the province, so a short name without suffix is
    // found wherever it sits in the string.
    if (QStringLiteral("北京上海天津重庆").contains(province))
        return province + u'市';
    return province;
}

// Produces the version of a request that goes to the log. It covers both document shapes built
// here: the update document has its recipient at the top, the apply document has one inside each
// entry of tradeOrderInfoDtos.
TJson TPinDuoDuoWaybillShopService::MaskedForLog(const TJson &document)
{
    TJson masked = document;
    PddMaskContact(masked.Find(QStringLiteral("sender")));
    PddMaskContact(masked.Find(QStringLiteral("recipient")));
    if (TJson *dtos = masked.Find(QStringLiteral("tradeOrderInfoDtos")))
        for (int i = 0; i < dtos->Count(); ++i)
            PddMaskContact(dtos->ItemAt(i).Find(QStringLiteral("recipient")));
    return masked;
}

// Chooses the time that goes into timestamped ids. An order that already has a number prefers its
// first print time, so a later print yields the same id as long as that tag stays; otherwise the
// current print time is used, or 0 when that is missing too.
qint64 TPinDuoDuoWaybillShopService::PrintTimeOf(const IOrderItemPtr &order) const
{
    if (!order->GetLogisticsNo().isEmpty()) {
        const qint64 first = PddUnixOfTag(order, QStringLiteral("top_first_waybill_print_time"));
        if (first >= 1)
            return first;
    }
    return PddUnixOfTag(order, QStringLiteral("CurrentPrintTime"));
}

// Forms the id under which the service knows the order: channel plus serial number, as in
// "PDD123". For "SF" with timestamp ids switched on, the print time goes in front, as in
// "1700000000PDD123".
QString TPinDuoDuoWaybillShopService::ObjectIdOf(const IOrderItemPtr &order, const QString &companyCode) const
{
    QString id = ChannelCode(order) + order->GetSerialNo();
    if (companyCode == QLatin1String("SF") && UseTimestampPackageId())
        id = QString::number(PrintTimeOf(order)) + id;
    // Keeps the last 32 characters, so in a longer id the front is cut and the end of the serial
    // number survives. The timestamp is therefore the first part to be lost.
    return id.right(32);
}

// Gives the part of the package id that an order's parcels share; ApplyWaybill appends the parcel
// number. "SF" gives "SF_0" and then "SF_0_1", or "1700000000_SF_0_1" with timestamp ids.
QString TPinDuoDuoWaybillShopService::PackageIdBase(const IOrderItemPtr &order, const QString &companyCode) const
{
    if (companyCode == QLatin1String("SF") && UseTimestampPackageId())
        return QString::number(PrintTimeOf(order)) + u'_' + companyCode + QStringLiteral("_0");
    return companyCode + QStringLiteral("_0");
}

// --- the apply ------------------------------------------------------------------------------------------

TShopErrorData TPinDuoDuoWaybillShopService::CheckDelivery(const IOrderItemPtr &order, const QString &companyCode)
{
    // A missing platform, logistics service or courier ends in the same null courier, and this is
    // answered as "not deliverable" without asking any courier.
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(companyCode) : nullptr;
    if (!courier)
        return {int(TOrderRangeCheckResult::rtrNo), QStringLiteral("暂不支持指定的快递打单"), QString()};
    const TOrderRecvTestResult result = courier->CanRecv(order);
    return {int(result.RangeResult), result.Message, result.Help};
}

QString TPinDuoDuoWaybillShopService::FirstStandardTemplateUrl(const QString &companyCode)
{
    // The leading :: selects the free function, which takes a template list. Without it the name
    // would resolve to this member, which takes a company code.
    return ::FirstStandardTemplateUrl(GetTemplates(companyCode));
}

// Builds the request for a new waybill. The package id is left empty, because ApplyWaybill sends
// the same document once per parcel and fills in the id each time.
TJson TPinDuoDuoWaybillShopService::ApplyDocument(const IOrderItemPtr &order, const QString &companyCode, const QString &objectId)
{
    const std::vector<IOrderItemPtr> subs = PddSubOrdersOf(order);
    // Exactly MaxSubOrders sub-orders are still accepted. The check runs before the document is
    // built, so too large a merge fails without a request.
    if (int(subs.size()) > MaxSubOrders)
        RaiseShopError(PddApplyCode::TooManyOrders,
                       QStringLiteral("合并的子订单数量%1超过限制（100）。").arg(subs.size()));
    const auto data = PrintDataOf(order);
    TJson document = TJson::Object();
    document.Add(QStringLiteral("needEncrypt"), true);
    document.Add(QStringLiteral("wpCode"), companyCode);

    TContactData &from = order->GetSender();
    TJson senderAddress = TJson::Object();
    // Without a split sender address the address object stays empty but is still part of the
    // document.
    if (const TSplitAddress *split = from.GetAddressEx()) {
        senderAddress.Add(QStringLiteral("province"), split->Province());
        senderAddress.Add(QStringLiteral("city"), split->City());
        senderAddress.Add(QStringLiteral("district"), split->County().isEmpty() ? split->City() : split->County());
        senderAddress.Add(QStringLiteral("town"), split->Township());
        senderAddress.Add(QStringLiteral("detail"), split->Detail());
    }
    TJson sender = TJson::Object();
    sender.Add(QStringLiteral("mobile"), from.Mobile());
    sender.Add(QStringLiteral("name"), from.Name());
    sender.Add(QStringLiteral("phone"), from.Phone());
    sender.Add(QStringLiteral("address"), senderAddress);
    document.Add(QStringLiteral("sender"), sender);

    TJson dto = TJson::Object();
    dto.Add(QStringLiteral("objectId"), objectId);
    TJson info = TJson::Object();
    info.Add(QStringLiteral("orderChannelsType"), ChannelCode(order));
    // The trade list names the orders actually placed: the sub-orders' serial numbers for a merged
    // order, or the order's own number when there are none.
    TJson tids = TJson::Array();
    if (subs.empty())
        tids.Add(order->GetSerialNo());
    for (const IOrderItemPtr &sub : subs)
        tids.Add(sub->GetSerialNo());
    info.Add(QStringLiteral("tradeOrderList"), tids);
    dto.Add(QStringLiteral("orderInfo"), info);
    TJson package = TJson::Object();
    package.Add(QStringLiteral("id"), QString());
    if (!order->GetGoodsDescription().isEmpty())
        package.Add(QStringLiteral("goodsDescription"), order->GetGoodsDescription());
    if (!order->GetPackageDescription().isEmpty())
        package.Add(QStringLiteral("packagingDescription"), order->GetPackageDescription());
    package.Add(QStringLiteral("totalPackagesCount"), std::max(1, order->GetPackageCount()));
    package.Add(QStringLiteral("items"), PddGoodsItems(order));
    package.Add(QStringLiteral("volume"), PddTotalVolume(order));
    package.Add(QStringLiteral("weight"), PddTotalWeight(order));
    dto.Add(QStringLiteral("packageInfo"), package);
    dto.Add(QStringLiteral("recipient"), PddRecipient(order, true));
    dto.Add(QStringLiteral("templateUrl"), data->GetTemplateUrl());
    const IShopItemPtr orderShop = order->GetShop();
    // The cast keeps the low 32 bits of the shop id as an unsigned number, so a negative id goes
    // out positive: -1 becomes 4294967295. An order without a shop sends 0.
    dto.Add(QStringLiteral("userId"), qint64(quint32(orderShop ? orderShop->GetId() : 0)));
    if (!order->GetLogisticsServices().isEmpty())
        dto.Add(QStringLiteral("logisticsServices"), order->GetLogisticsServices());
    // The list holds a single entry, and ApplyWaybill relies on that when it reaches for item 0 to
    // set the package id.
    TJson dtos = TJson::Array();
    dtos.Add(dto);
    document.Add(QStringLiteral("tradeOrderInfoDtos"), dtos);
    return document;
}

// Records one returned waybill, both as a success item and in the comma-separated number list.
// Each number is followed by a comma, so the caller has to chop the last one.
void TPinDuoDuoWaybillShopService::AddModulePrintData(const TJson &module, TBaseWaybillPrintData &data, QString &collected)
{
    // The parent number is taken only while the list is still empty, so it appears once and first.
    // With parent "P" and parcels "A1" and "A2" the list grows from "P,A1," to "P,A1,A2,".
    if (collected.isEmpty()) {
        const QString parent = module.ValueByName(QStringLiteral("parentWaybillCode"));
        if (!parent.isEmpty())
            collected = parent + u',';
    }
    const QString code = module.ValueByName(QStringLiteral("waybillCode"));
    collected += code + u',';
    data.Data().Add(PddSuccessItem(code, module.ValueByName(QStringLiteral("printData"), QStringLiteral("{}"))));
}

// Tries to fetch print data for numbers the order already has, so that no new ones are applied
// for. False sends ApplyWaybill on to a real apply; the cases that return early make no request.
bool TPinDuoDuoWaybillShopService::QueryPrintedWaybills(const IOrderItemPtr &order, TBaseWaybillPrintData &data,
                                                        const QString &companyCode, const QString &objectId, QString &collected)
{
    const QString issued = order->GetLogisticsNo();
    if (issued.isEmpty())
        return false;
    TItemAttr changed;
    // The value of this attribute is read as a time and compared with the print time; without it
    // there is nothing to compare, and a new apply follows.
    if (!order->GetAttrs().HasAttr(23, changed))
        return false;
    const TDateTime changedAt = TDateTime::Parse(changed.Value);
    const TDateTime printedAt = TDateTime::Parse(order->GetTags().Values(QStringLiteral("top_print_logistics_time")));
    // The earlier waybill is reused only if it was printed strictly after the time in the
    // attribute. Equal times count as not printed since then.
    if (!(printedAt.Value() > changedAt.Value()))
        return false;
    bool found = false;
    // The order may hold several numbers, as AddModulePrintData collects them, and each is asked
    // for in its own request. One without modules is skipped, and a single hit is enough for the
    // method to return true.
    for (const QString &number : issued.split(u',', Qt::SkipEmptyParts)) {
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("objectId"), objectId);
        entry.Add(QStringLiteral("waybillCode"), number);
        entry.Add(QStringLiteral("wpCode"), companyCode);
        TJson list = TJson::Array();
        list.Add(entry);
        TJson params = TJson::Object();
        params.Add(QStringLiteral("paramList"), list);
        const TJson reply = Call(QStringLiteral("PddWaybillQueryByWaybillcode"), params);
        const TJson *modules = reply.Find(QStringLiteral("modules"));
        if (!modules || modules->Count() == 0)
            continue;
        const TJson &first = (*modules)[0];
        // The reply may wrap the module in a further array, so both [[{...}]] and [{...}] are
        // accepted.
        const TJson &module = first.IsArray() ? first[0] : first;
        AddModulePrintData(module, data, collected);
        found = true;
    }
    return found;
}

// Builds the update request shared by UpdateAppliedWaybill and UpdateWaybill. Number, template,
// object id and province handling are parameters because the two callers fill them differently.
TJson TPinDuoDuoWaybillShopService::UpdateDocument(const IOrderItemPtr &order, const QString &companyCode,
                                                   const QString &waybillCode, const QString &templateUrl,
                                                   const QString &objectId, bool normalizeProvince)
{
    TJson document = TJson::Object();
    document.Add(QStringLiteral("wpCode"), companyCode);
    document.Add(QStringLiteral("waybillCode"), waybillCode);
    document.Add(QStringLiteral("templateUrl"), templateUrl);
    TContactData &from = order->GetSender();
    TJson sender = TJson::Object();
    sender.Add(QStringLiteral("mobile"), from.Mobile());
    sender.Add(QStringLiteral("name"), from.Name());
    sender.Add(QStringLiteral("phone"), from.Phone());
    document.Add(QStringLiteral("sender"), sender);
    document.Add(QStringLiteral("objectId"), objectId);
    TJson package = TJson::Object();
    // Here the goods description comes from an order tag, whereas the apply document takes it from
    // GetGoodsDescription, so the two requests can describe the same order differently.
    const QString goods = order->GetTags().Values(QStringLiteral("GoodsName"));
    if (!goods.isEmpty())
        package.Add(QStringLiteral("goodsDescription"), goods);
    if (!order->GetPackageDescription().isEmpty())
        package.Add(QStringLiteral("packagingDescription"), order->GetPackageDescription());
    package.Add(QStringLiteral("items"), PddGoodsItems(order));
    package.Add(QStringLiteral("volume"), PddTotalVolume(order));
    package.Add(QStringLiteral("weight"), PddTotalWeight(order));
    document.Add(QStringLiteral("packageInfo"), package);
    document.Add(QStringLiteral("recipient"), PddRecipient(order, normalizeProvince));
    return document;
}

// Takes over when the service refuses an apply for an order that already has a number. On success
// the single returned number is all that remains in collected.
void TPinDuoDuoWaybillShopService::UpdateAppliedWaybill(const IOrderItemPtr &order, TBaseWaybillPrintData &data,
                                                        const QString &companyCode, QString &collected)
{
    // Results of parcels handled before the refusal are dropped, since the update answers for the
    // whole order. Clear has to leave the template address in place, because it is read again just
    // below.
    data.Clear();
    collected.clear();
    const QString issued = order->GetLogisticsNo();
    // The object id is channel plus serial number, cut to 32 characters, without the timestamp
    // that ObjectIdOf may put in front.
    const TJson document = UpdateDocument(order, companyCode, issued, data.GetTemplateUrl(),
                                          (ChannelCode(order) + order->GetSerialNo()).right(32), true);
    TJson params = TJson::Object();
    params.Add(QStringLiteral("param_waybill_cloud_print_update_request"), document);
    const TJson reply = Call(QStringLiteral("pdd.waybill.update"), params);
    const QString code = reply.ValueByName(QStringLiteral("waybillCode"));
    // A reply without a number leaves collected empty, and ApplyWaybill then doesn't touch the
    // number on the order.
    if (code.isEmpty()) {
        data.Data().Add(PddNewItem(PddApplyCode::Failed, QString()));
        return;
    }
    data.Data().Add(PddSuccessItem(code, reply.ValueByName(QStringLiteral("printData"), QStringLiteral("{}"))));
    collected = code + u',';
}

// Gets the waybills of one order and stores their numbers on it. Failures either become items in
// the print data or leave as exceptions, which the job in ApplyWaybills turns into items.
void TPinDuoDuoWaybillShopService::ApplyWaybill(const IOrderItemPtr &order, const QString &companyCode)
{
    const auto data = PrintDataOf(order);
    data->Clear();
    const QString objectId = ObjectIdOf(order, companyCode);
    QString collected;
    if (QueryPrintedWaybills(order, *data, companyCode, objectId, collected)) {
        // Removes the trailing comma: "A1,A2," becomes "A1,A2".
        collected.chop(1);
        order->SetLogisticsNo(collected);
        return;
    }
    TJson document = ApplyDocument(order, companyCode, objectId);
    const IShopItemPtr orderShop = order->GetShop();
    const IShopPlatformServicePtr orderPlatform = PlatformOfShop(orderShop);
    const bool pddOrder = orderPlatform && orderPlatform->GetCode() == QLatin1String("Pdd");
    const qint64 fromShopId = orderShop ? orderShop->GetId() : 0;
    const QString base = PackageIdBase(order, companyCode);
    // A package count of zero or less still means one parcel, so at least one request is made.
    const int parcels = std::max(1, order->GetPackageCount());
    bool updated = false;
    // Each parcel is a separate request that differs only in its package id. A successful fallback
    // to the update ends the loop, as applying for further parcels would add to results that the
    // update has just replaced.
    for (int k = 1; k <= parcels && !updated; ++k) {
        // The chained lookups are not checked for null because ApplyDocument has put these members
        // in, with one entry in the list.
        document.Find(QStringLiteral("tradeOrderInfoDtos"))->ItemAt(0).Find(QStringLiteral("packageInfo"))->Set(
            QStringLiteral("id"), base + u'_' + QString::number(k));
        // The log never carries the receiver in the clear.
        if (TLog::IsEnabled(TLogLevel::Debug))
            TLog::Debug(PddWaybillLogTag, QStringLiteral("拼多多电子面单请求参数：%1").arg(QString::fromUtf8(MaskedForLog(document).ToUtf8())));
        THttpPairs params{HttpPair(QStringLiteral("PddTid"), pddOrder), HttpPair(QStringLiteral("fromShopId"), fromShopId),
                          HttpPair(QStringLiteral("param_waybill_cloud_print_apply_new_request"), QString::fromUtf8(document.ToUtf8()))};
        try {
            const TJson reply = Call(QStringLiteral("pdd.waybill.get"), params);
            const TJson *modules = reply.Find(QStringLiteral("modules"));
            // Only the first module is read, since each request carries one parcel. A reply
            // without modules is kept whole as the hint of a failure item, and the loop goes on
            // with the next parcel.
            if (modules && modules->Count() > 0)
                AddModulePrintData((*modules)[0], *data, collected);
            else
                data->Data().Add(PddNewItem(PddApplyCode::Failed, QString::fromUtf8(reply.ToUtf8())));
        } catch (const EShopException &error) {
            // Only the "update not supported" refusal leads to an update, and only if the order
            // has a number to update. Anything else goes to the caller unchanged.
            if (!error.Message().contains(PddUpdateNotSupported) || order->GetLogisticsNo().isEmpty())
                throw;
            try {
                UpdateAppliedWaybill(order, *data, companyCode, collected);
            } catch (const std::exception &) {
                // If the update fails as well, the error of the apply is reported. A bare throw
                // here would pass on the update's error instead.
                throw error;
            }
            updated = true;
        }
    }
    // Chopping an empty string does nothing, so this also holds when no parcel brought a number.
    collected.chop(1);
    // An apply that brought no number leaves the order's issued number as it was: it can still be cancelled.
    if (!collected.isEmpty())
        order->SetLogisticsNo(collected);
}

// Handles a batch and returns one print data object per order, in the order of the input. A failed
// order doesn't fail the batch; its failure is found in the items of its own result.
std::vector<IWaybillPrintDataPtr> TPinDuoDuoWaybillShopService::ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                                              const IWaybillSubscribeItemPtr &subscribe,
                                                                              const QString &templateUrl)
{
    // The standard template is read here, before the jobs: its cache is filled from this thread.
    const QString url = templateUrl.isEmpty() ? FirstStandardTemplateUrl(companyCode) : templateUrl;
    // The jobs below pick their print data by index, so this list must match the orders in length
    // and sequence.
    const std::vector<std::shared_ptr<TBaseWaybillPrintData>> datas = PrepareWaybillPrintData(orders, companyCode, url, subscribe);
    {
        TJobGroup jobs;
        for (size_t i = 0; i < orders.size(); ++i) {
            const IOrderItemPtr order = orders[i];
            const auto data = datas[i];
            // Order and print data are captured by value, which keeps them alive for the job. The
            // service is captured as a bare pointer and has to outlive the jobs; waiting for them
            // before returning ensures this.
            jobs.Add([this, order, data, companyCode](TJob &) {
                try {
                    ApplyWaybill(order, companyCode);
                } catch (const std::exception &error) {
                    // The order says why it has no number; the other orders' jobs go on.
                    const QString text = ExceptionMessage(error);
                    // A shop error keeps its own code so the caller can tell the cases apart; any
                    // other exception is reported as Failed.
                    const auto *shopError = dynamic_cast<const EShopException *>(&error);
                    data->Data().Add(PddNewItem(shopError ? int(shopError->Code()) : PddApplyCode::Failed, text));
                    TLog::Warning(PddWaybillLogTag, QStringLiteral("订单 %1 获取拼多多电子面单失败：%2").arg(order->GetSerialNo(), text));
                }
            });
        }
        jobs.Run();
        // The results are read only after this wait, because until then the jobs may still be
        // writing to the print data.
        jobs.WaitFor(-1);
    }
    std::vector<IWaybillPrintDataPtr> results;
    for (const auto &data : datas) {
        // Makes sure no result is empty: an order whose job left no item gets a failure item, so
        // callers can count on finding at least one.
        if (data->GetCount() == 0)
            data->Data().Add(PddNewItem(PddApplyCode::Failed, QStringLiteral("未获取到电子面单号")));
        results.push_back(data);
    }
    return results;
}

// Updates a waybill on request, using the standard template and the order's own number where the
// arguments are empty. A shop error during the update comes back as a failure item instead of an
// exception.
IWaybillPrintDataPtr TPinDuoDuoWaybillShopService::UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                                                 const QString &waybillCode, const QString &templateUrl)
{
    const auto data = PrintDataOf(order);
    data->Clear();
    // This stands outside the try block, so an error while reading the templates reaches the
    // caller, unlike one from the update itself.
    const QString url = templateUrl.isEmpty() ? FirstStandardTemplateUrl(companyCode) : templateUrl;
    const QString number = waybillCode.isEmpty() ? order->GetLogisticsNo() : waybillCode;
    try {
        TJson params = TJson::Object();
        // Here the object id is the plain serial number, without channel or length limit, and the
        // province is sent as stored. UpdateAppliedWaybill differs in both.
        params.Add(QStringLiteral("param_waybill_cloud_print_update_request"),
                   UpdateDocument(order, companyCode, number, url, order->GetSerialNo(), false));
        const TJson reply = Call(QStringLiteral("PddWaybillUpdate"), params);
        const QString code = reply.ValueByName(QStringLiteral("waybillCode"));
        if (code.isEmpty())
            data->Data().Add(PddNewItem(PddApplyCode::Failed, QString()));
        else {
            data->Data().Add(PddSuccessItem(code, reply.ValueByName(QStringLiteral("printData"), QStringLiteral("{}"))));
            // The order's number is replaced only when the reply names one; after a failure the
            // old number stays.
            order->SetLogisticsNo(code);
        }
    } catch (const EShopException &error) {
        data->Data().Add(PddNewItem(PddApplyCode::Failed, error.Message()));
    }
    return data;
}

// Answers from the order alone: the number is filled in, no request is made, and the other members
// keep their defaults.
TWaybillState TPinDuoDuoWaybillShopService::GetWaybillState(const IOrderItemPtr &order)
{
    TWaybillState state;
    state.WaybillCode = order->GetLogisticsNo();
    return state;
}

// --- templates ------------------------------------------------------------------------------------------

IWaybillTemplatesPtr TPinDuoDuoWaybillShopService::GetTemplates(const ILogisticsCompanyPtr &company)
{
    // A null company is treated as an empty code and takes the same route.
    return GetTemplates(company ? company->GetCode() : QString());
}

// Returns the standard templates of a courier, asking the service on first use and the cache
// afterwards. Null means the reply held no template list.
IWaybillTemplatesPtr TPinDuoDuoWaybillShopService::GetTemplates(const QString &companyCode)
{
    // The lock is held during the request too. Two callers asking for the same courier therefore
    // cause one request if it succeeds, at the price that callers for other couriers wait as well.
    std::lock_guard lock(FTemplatesLock);
    if (const auto found = FTemplates.constFind(companyCode); found != FTemplates.constEnd())
        return *found;
    // The request uses the code in upper case while the cache key stays as given, so "sf" and "SF"
    // send the same request but are cached separately.
    THttpPairs params{HttpPair(QStringLiteral("wpCode"), companyCode.toUpper())};
    const TJson reply = Call(QStringLiteral("PddCloudprintStdtemplatesGet"), params);
    const TJson *datas = reply.ItemByPath(QStringLiteral("result.datas"));
    // A null answer is not stored, so the next call asks the service again. The same goes for the
    // missing list below.
    if (!datas || datas->Count() == 0)
        return nullptr;
    const TJson *list = (*datas)[0].Find(QStringLiteral("standardTemplateList"));
    if (!list)
        return nullptr;
    auto templates = std::make_shared<TBaseWaybillTemplates>();
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        auto standard = std::make_shared<TBaseWaybillTemplate>(companyCode);
        standard->SetUrl(entry.ValueByName(QStringLiteral("standardTemplateUrl")));
        standard->SetDisplayName(entry.ValueByName(QStringLiteral("standardTemplateName")));
        // An entry without a type counts as standard. A type other than 1 or 2 leaves the
        // template's bill type as it was constructed.
        const qint64 type = entry.IntByName(QStringLiteral("standardWaybillType"), 1);
        if (type == 1)
            standard->SetBillType(TWaybillType::wtStandard);
        else if (type == 2)
            standard->SetBillType(TWaybillType::wtCustom);
        templates->Add(standard);
    }
    // From here on the list is served from the cache, even if it turned out empty; nothing in this
    // code removes an entry.
    FTemplates.insert(companyCode, templates);
    return templates;
}

IWaybillTemplatePtr TPinDuoDuoWaybillShopService::FindTemplate(const QString &companyCode, const QString &url)
{
    return FindTemplateByUrl(GetTemplates(companyCode), url);
}

IWaybillTemplatePtr TPinDuoDuoWaybillShopService::FindTemplate(const ILogisticsCompanyPtr &company, const QString &url)
{
    return FindTemplate(company ? company->GetCode() : QString(), url);
}

// --- subscriptions --------------------------------------------------------------------------------------

namespace {

// Turns full-width characters into their ASCII counterparts and the ideographic space into a plain
// one. U+FF21, the wide A, lies 0x20 above U+FF01, and 0x20 added to '!' (0x21) gives 0x41, the
// plain A. Other characters stay as they are.
QString PddHalfWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(char16_t(c.unicode() - 0xFF01 + u'!'));
    }
    return out;
}

// Reads one attribute of a courier service. Its rules come as JSON text inside a string, which is
// why they are parsed a second time here.
std::shared_ptr<TBaseWaybillLogisticsServiceAttr> PddServiceAttr(const IWaybillLogisticsServicePtr &owner, const TJson &json)
{
    auto attr = std::make_shared<TBaseWaybillLogisticsServiceAttr>(owner);
    attr->SetIdent(json.ValueByName(QStringLiteral("attributeCode")));
    attr->SetDisplayName(json.ValueByName(QStringLiteral("attributeName")));
    TJson description = TJson::Object();
    const QString text = json.ValueByName(QStringLiteral("typeDesc"));
    // Missing text is not an error. Unreadable text is logged and treated as an empty description,
    // so the attribute still appears, as optional and with default limits.
    if (!text.isEmpty() && (!description.TryParse(text.toUtf8()) || !description.IsObject())) {
        TLog::Error(PddWaybillLogTag, QStringLiteral("拼多多物流属性类型描述解析失败:%1").arg(text));
        description = TJson::Object();
    }
    attr->SetRequired(description.BoolByName(QStringLiteral("required"), false));
    const QString type = json.ValueByName(QStringLiteral("attributeType")).toLower();
    if (type == QLatin1String("enum")) {
        attr->SetValueType(TLogisticsAttrValueType::latEnum);
        // Each member of the description becomes one "name=value" entry, with the value in
        // half-width characters: {"1":"Ａ"} gives "1=A".
        if (QStringList *values = attr->GetValues())
            for (int i = 0; i < description.Count(); ++i)
                values->append(description.NameAt(i) + u'=' + PddHalfWidth(description[i].AsString()));
    } else if (type == QLatin1String("number")) {
        attr->SetValueType(TLogisticsAttrValueType::latNumeric);
        // NaN stands for "no lower limit". Comparisons such as value < NaN are false, so code
        // using the limit has to test for NaN explicitly if it needs to know. The upper limit
        // falls back to 4294967295, the largest unsigned 32-bit number.
        attr->SetMinVal(description.Contains(QStringLiteral("min")) ? description[QStringLiteral("min")].AsFloat()
                                                                    : std::numeric_limits<double>::quiet_NaN());
        attr->SetMaxVal(description.Contains(QStringLiteral("max")) ? description[QStringLiteral("max")].AsFloat() : 4294967295.0);
    } else {
        // Any type other than enum and number, a missing one included, is handled as free text.
        attr->SetValueType(TLogisticsAttrValueType::latString);
    }
    return attr;
}

} // namespace

IWaybillSubscribesPtr TPinDuoDuoWaybillShopService::GetSubscribes(const ILogisticsCompanyPtr &company)
{
    return GetSubscribes(company ? company->GetCode() : QString());
}

// Reads the shop's waybill accounts with a courier. The result is not cached, so each call sends a
// request. Null means no subscription was returned.
IWaybillSubscribesPtr TPinDuoDuoWaybillShopService::GetSubscribes(const QString &companyCode)
{
    THttpPairs params{HttpPair(QStringLiteral("wpCode"), companyCode)};
    const TJson reply = Call(QStringLiteral("PddWaybillSearch"), params);
    const TJson *cols = reply.Find(QStringLiteral("waybillApplySubscriptionCols"));
    if (!cols || cols->Count() == 0)
        return nullptr;
    const TJson &first = (*cols)[0];
    auto subscribes = std::make_shared<TBaseWaybillSubscribes>(GetShop(), companyCode, QString());
    // A missing type counts as 1, while an unknown one leaves the node type as it was constructed.
    // Types 2 and 4 share one node type.
    switch (first.IntByName(QStringLiteral("wpType"), 1)) {
    case 1: subscribes->SetNodeType(TLogisticsNodeType::lntJoin); break;
    case 2:
    case 4: subscribes->SetNodeType(TLogisticsNodeType::lntDirect); break;
    case 3: subscribes->SetNodeType(TLogisticsNodeType::lntDirectJoin); break;
    default: break;
    }
    const TJson *accounts = first.Find(QStringLiteral("branchAccountCols"));
    // A subscription without accounts gives an empty list, not null, so callers can tell it from
    // having no subscription.
    for (int i = 0; accounts && i < accounts->Count(); ++i) {
        const TJson &account = (*accounts)[i];
        auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, account);
        item->SetUsed(qint32(account.IntByName(QStringLiteral("allocatedQuantity"))));
        item->SetCanceld(qint32(account.IntByName(QStringLiteral("cancelQuantity"))));
        // The printed count is taken from the used count, so SetUsed must run first.
        item->SetPrinted(item->GetUsed());
        item->SetRemain(qint32(account.IntByName(QStringLiteral("quantity"))));
        item->SetStatus(1);
        std::vector<TSplitAddress> addresses;
        if (const TJson *list = account.Find(QStringLiteral("shippAddressCols")))
            for (int a = 0; a < list->Count(); ++a) {
                const TJson &address = (*list)[a];
                addresses.emplace_back(address.ValueByName(QStringLiteral("province")), address.ValueByName(QStringLiteral("city")),
                                       address.ValueByName(QStringLiteral("district")), address.ValueByName(QStringLiteral("detail")));
            }
        item->SetSplitAddress(addresses);
        TWaybillLogisticsServices services;
        if (const TJson *list = account.Find(QStringLiteral("serviceInfoCols")))
            for (int s = 0; s < list->Count(); ++s) {
                const TJson &json = (*list)[s];
                // Ownership follows the nesting: the service is created with its account and each
                // attribute with its service, so the outer object must exist before the inner one.
                auto service = std::make_shared<TBaseWaybillLogisticsService>(item);
                service->SetIdent(json.ValueByName(QStringLiteral("serviceCode")));
                service->SetDisplayName(json.ValueByName(QStringLiteral("serviceName")));
                service->SetDescription(json.ValueByName(QStringLiteral("serviceDesc")));
                service->SetIsRequired(json.BoolByName(QStringLiteral("required"), false));
                TLogisticsServiceAttrs attrs;
                if (const TJson *attributes = json.Find(QStringLiteral("serviceAttributes")))
                    for (int k = 0; k < attributes->Count(); ++k)
                        attrs.push_back(PddServiceAttr(service, (*attributes)[k]));
                service->SetAttrs(attrs);
                services.push_back(service);
            }
        item->SetServices(services);
        subscribes->Add(item);
    }
    return subscribes;
}

// --- cancelling -----------------------------------------------------------------------------------------

bool TPinDuoDuoWaybillShopService::CancelWaybill(const QString &companyCode, const QString &waybillCode)
{
    // The courier may carry its own code for this service in a tag. If the platform, the courier
    // or the tag is missing, the given company code is used.
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(companyCode) : nullptr;
    QString code = courier ? courier->GetTags().Values(QStringLiteral("PddWaybillCode")) : QString();
    if (code.isEmpty())
        code = companyCode;
    // Starts as true, so a list without numbers reports success without a request.
    bool all = true;
    for (const QString &number : waybillCode.split(u',', Qt::SkipEmptyParts)) {
        THttpPairs params{HttpPair(QStringLiteral("wpCode"), code), HttpPair(QStringLiteral("waybillCode"), number)};
        const TJson reply = Call(QStringLiteral("PddWaybillCancel"), params);
        // One refusal makes the result false but doesn't stop the loop: for "A1,A2" with A1
        // refused, A2 is still cancelled and the answer is false. An exception from Call does end
        // it.
        all = reply.BoolByName(QStringLiteral("cancelResult"), false) && all;
    }
    return all;
}

// Cancels the waybill of an order, taking the courier from the order rather than looking it up by
// code. The number on the order is not changed here, whatever the answer.
bool TPinDuoDuoWaybillShopService::CancelWaybill(const IOrderItemPtr &order)
{
    const ILogisticsCompanyPtr courier = order->GetLogisticsCompany();
    // Without a courier there is no code to send, so this raises an error instead of returning
    // false, which would read as a refusal by the service.
    if (!courier)
        RaiseShopError(-16, QStringLiteral("订单 %1 没有指定快递公司，无法回收电子面单").arg(order->GetSerialNo()));
    QString code = courier->GetTags().Values(QStringLiteral("PddWaybillCode"));
    if (code.isEmpty())
        code = courier->GetCode();
    THttpPairs params{HttpPair(QStringLiteral("wpCode"), code), HttpPair(QStringLiteral("waybillCode"), order->GetLogisticsNo())};
    // A reply without cancelResult counts as not cancelled.
    return Call(QStringLiteral("PddWaybillCancel"), params).BoolByName(QStringLiteral("cancelResult"), false);
}
