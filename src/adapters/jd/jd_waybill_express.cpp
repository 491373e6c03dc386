// jd_waybill_express.cpp — JD Express: the delivery-range check, the waybill number with its pre-sort
// result and ready-to-print data, the reuse of the last print, the cancel, the registration of a
// self-printed waybill with JD's express system, and the subscriptions (one per JD ship address) with the
// value-added services a waybill may carry.
#include "adapters/jd/jd_logistics_service.h"

#include "adapters/jd/jd_ship_address.h"
#include "platform/areas/contact_data.h"
#include "platform/areas/contact_parser.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/session/vlm_helper.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

const QString JdExpressLogTag = QStringLiteral("京东快递");
// Attribute under which an order holds the time of its last receiver change;
// ReceiverChangedSincePrint parses the value and compares it with the print time.
constexpr int ReceiverChangedAttr = 23;

// std::round takes halves away from zero, so 1.256 becomes 125.6, then 126, then 1.26. A positive
// value below 0.005 comes out as 0, so callers test amounts for being positive before they round.
double Round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

QString Tag(const IOrderItemPtr &order, const char *name)
{
    return order->GetTags().Values(QString::fromLatin1(name));
}

// The value of a chosen service ("SVC-COD.value"); empty when the order's services lack it.
QString ServiceValue(const TJson &services, const QString &code)
{
    const TJson *service = services.Find(code);
    return service ? service->ValueByName(QStringLiteral("value")) : QString();
}

// Text that does not parse, or parses to something other than an object, gives an empty object.
// Callers can then use Contains and Find without checks and simply see no service chosen.
TJson ParsedServices(const IOrderItemPtr &order)
{
    TJson services;
    if (!services.TryParse(order->GetLogisticsServices().toUtf8()) || !services.IsObject())
        return TJson::Object();
    return services;
}

// The order numbers of the merged orders, up to 100 characters of marketplace numbers.
void AppendSubOrderTids(const IOrderItemPtr &order, QString &text)
{
    if (!order->HasSubOrders())
        return;
    const IOrderItemsPtr subs = order->GetSubOrders();
    // The list pointer is tested in the loop condition, so a null list ends the walk before the
    // first step.
    for (int i = 0; subs && i < subs->GetCount(); ++i) {
        const IOrderItemPtr sub = subs->GetItems(i);
        QString value = Tag(sub, "top_source_tid");
        if (!value.isEmpty()) {
            // Only marketplace numbers are held to the limit: with 60 characters gathered, a value
            // of 40 still goes in, while one of 41 ends the loop of this level. Serial numbers are
            // added without this test.
            if (value.size() + text.size() > 100)
                break;
        } else {
            value = sub->GetSerialNo();
        }
        text += value + u',';
        if (sub->HasSubOrders()) {
            AppendSubOrderTids(sub, text);
            text += u',';
        }
    }
}

QString SubOrderTids(const IOrderItemPtr &order)
{
    QString text;
    AppendSubOrderTids(order, text);
    // A nested level leaves its own comma behind the one of its last entry, so the text can end in
    // several: "A,B,," becomes "A,B". One chop would not be enough.
    while (text.endsWith(u','))
        text.chop(1);
    return text;
}

// Walks the order's own goods and then its sub-orders recursively, adding to both out parameters,
// so the caller must start them at empty and zero. Two of "A" and three of "B" give "A,B," and 5;
// the trailing comma is left for the caller to remove.
void AppendGoods(const IOrderItemPtr &order, QString &names, qint64 &count)
{
    if (const IGoodsListPtr goods = order->GetGoodsList())
        for (int i = 0; i < goods->GetCount(); ++i) {
            names += goods->GetItems(i)->GetName() + u',';
            count += goods->GetItems(i)->GetQuantity();
        }
    if (order->HasSubOrders())
        if (const IOrderItemsPtr subs = order->GetSubOrders())
            for (int i = 0; i < subs->GetCount(); ++i)
                AppendGoods(subs->GetItems(i), names, count);
}

// The detail address prefixed with the township when it does not begin with it.
QString TownshipAddress(const IOrderItemPtr &order)
{
    const QString town = order->GetTownship();
    const QString address = order->GetAddress();
    return !town.isEmpty() && !address.startsWith(town) ? town + address : address;
}

// Counts whole characters rather than UTF-16 units: a high surrogate takes the unit after it along
// and the pair counts as one. The result can therefore hold up to twice as many units as the
// count, but a pair is not split at the cut.
QString FirstChars(const QString &text, int count)
{
    QString out;
    int taken = 0;
    for (int i = 0; i < text.size() && taken < count; ++i, ++taken) {
        out += text[i];
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            out += text[++i];
    }
    return out;
}

// The id is kept both as a number and as its decimal text, so 4 gives the number 4 and the ident
// "4"; the name is only the display text.
IShopIdentPtr Ident(qint64 id, const QString &name)
{
    return std::make_shared<TBaseShopIdent>(int(id), QString::number(id), name);
}

// The members the receive and the ETMS send share, in JD's order.
void AddSender(TJson &params, const IOrderItemPtr &order)
{
    TContactData &sender = order->GetSender();
    params.Add(QStringLiteral("senderName"), sender.Name());
    params.Add(QStringLiteral("senderAddress"), sender.GetAddress());
    // Name and address are sent even when empty, while the phone, mobile and postcode members are
    // left out altogether when the sender has none.
    if (!sender.Phone().isEmpty())
        params.Add(QStringLiteral("senderTel"), sender.Phone());
    if (!sender.Mobile().isEmpty())
        params.Add(QStringLiteral("senderMobile"), sender.Mobile());
    if (!sender.PostCode().isEmpty())
        params.Add(QStringLiteral("senderPostcode"), sender.PostCode());
}

void AddArea(TJson &params, const IOrderItemPtr &order)
{
    const std::pair<const char *, QString> parts[] = {
        {"province", order->GetProvince()}, {"city", order->GetCity()}, {"county", order->GetCounty()}, {"town", order->GetTownship()}};
    // An area level the order lacks is omitted rather than sent as an empty text.
    for (const auto &[name, value] : parts)
        if (!value.isEmpty())
            params.Add(QString::fromLatin1(name), value);
}

QString AreaPrefix(const IOrderItemPtr &order)
{
    return order->GetProvince() + order->GetCity() + order->GetCounty();
}

void AddTail(TJson &params, const IOrderItemPtr &order, const TJson &services, bool withServiceGoodsType)
{
    // JD's value is the order's delivery-date enum shifted by two, so an enum value of 1 goes out
    // as 3. With ddtAny the member is left out and no day is asked for. Reordering the enum would
    // change what is sent.
    if (order->GetDeliveryDate() != TDeliveryDateType::ddtAny)
        params.Add(QStringLiteral("aging"), int(order->GetDeliveryDate()) + 2);
    if (order->GetLogisticsTransport() == TLogisticsTransport::ltAir)
        params.Add(QStringLiteral("transType"), 2);
    // The remark is cut to 20 whole characters, so a longer one loses its end without an error.
    if (!order->GetLogisticsRemark().isEmpty())
        params.Add(QStringLiteral("remark"), FirstChars(order->GetLogisticsRemark(), 20));
    (void)services;
    (void)withServiceGoodsType;
    // Goods type 1 is the ordinary one in the GOODS-TYPE list and is also what CanRecv assumes for
    // an order without a type, so it is left out here. Recv may replace the order's type from the
    // chosen services, which must happen before this is read.
    if (const IGoodsTypePtr type = order->GetGoodsType(); type && type->GetId() != 1)
        params.Add(QStringLiteral("goodsType"), type->GetId());
}

// Shared by the receive and the ETMS send. The caller chooses the shop code: Recv passes the id of
// the waybill shop, SendWaybill that of the order's own shop.
void AddPlanAndGoods(TJson &params, const IOrderItemPtr &order, const QString &shopCode)
{
    if (order->GetIsO2O()) {
        params.Add(QStringLiteral("orderType"), 1);
        params.Add(QStringLiteral("shopCode"), shopCode);
    }
    if (order->GetPlanTime().IsSet())
        params.Add(QStringLiteral("orderSendTime"), order->GetPlanTime().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!order->GetWarehouseCode().isEmpty())
        params.Add(QStringLiteral("warehouseCode"), order->GetWarehouseCode());
    if (!order->GetIdCardNo().isEmpty())
        params.Add(QStringLiteral("idNumber"), order->GetIdCardNo());
    QString names;
    qint64 count = 0;
    AppendGoods(order, names, count);
    // Both goods members depend on the order's own list having entries. That also guarantees that
    // the gathered names end in a comma, so the chop below removes the separator and not a letter
    // of a name.
    if (order->GetGoodsList() && order->GetGoodsList()->GetCount() > 0) {
        names.chop(1);
        params.Add(QStringLiteral("goodsCount"), count);
        // Only the names are cut to 200 characters; the count was summed before and still covers
        // the goods whose names fall behind the cut.
        params.Add(QStringLiteral("goods"), names.left(200));
    }
}

void AddPromiseTimeType(TJson &params, const IOrderItemPtr &order, const TJson &services)
{
    // The service chosen on the order wins over the promiseTimeType tag. With neither, the member
    // is left out.
    if (services.Contains(QStringLiteral("TIME_PROMISE")))
        params.Add(QStringLiteral("promiseTimeType"), ServiceValue(services, QStringLiteral("TIME_PROMISE")).toInt());
    else if (const QString tag = Tag(order, "promiseTimeType"); !tag.isEmpty())
        params.Add(QStringLiteral("promiseTimeType"), tag.toInt());
}

// JD's enumeration texts may come in full-width characters.
QString ToHalfWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // The full-width space lies outside the block of full-width forms and needs its own case.
        // The others sit at a fixed distance from ASCII: U+FF11, the full-width 1, minus 0xFEE0
        // gives 0x31, the plain "1".
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(char16_t(c.unicode() - 0xFEE0));
    }
    return out;
}

} // namespace

// --- the shared rules of the JD couriers -------------------------------------------------------------------

bool TJdBaseLogisticsCompany::IsJdShop(const IShopItemPtr &shop)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform && platform->GetCode() == QLatin1String("Jop");
}

// Both conditions must hold for the first code: an order of a JD shop whose trade source counts as
// local is reported with the same code as an order of a non-JD shop.
QString TJdBaseLogisticsCompany::GetSalePlatform(const IShopItemPtr &shop, const QString &tradeFrom)
{
    return IsJdShop(shop) && !IsLocalTradeFrom(tradeFrom) ? QStringLiteral("0010001") : QStringLiteral("0010003");
}

// Callers put the result straight into a request, so a missing code is raised as an error here
// instead of being returned empty. A null shop ends in the same error, with an empty shop name in
// the message.
QString TJdBaseLogisticsCompany::RequireCustomerCode(const IShopItemPtr &shop)
{
    const QString code = shop ? shop->GetTags().Values(QStringLiteral("CustomerCode")) : QString();
    if (code.isEmpty())
        RaiseShopError(-1, QStringLiteral("店铺 %1 未设置京东快递签约编号，请先设置编号.").arg(shop ? shop->GetName() : QString()));
    return code;
}

// The shop that requests the waybill can differ from the one that sold the goods. A "SourceShop"
// attached to the order wins; if there is none, or it is not a shop, the cast gives null and the
// order's own shop is used.
IShopItemPtr TJdBaseLogisticsCompany::WaybillShopOf(const IOrderItemPtr &order)
{
    if (auto source = std::dynamic_pointer_cast<IShopItem>(order->GetExts()->ByName(QStringLiteral("SourceShop"))))
        return source;
    return order->GetShop();
}

// Caller and order share one object: a newly made one is attached to the order's extensions, so
// what Recv adds to it later can be read through the order. With create false, null is returned
// when none is attached yet.
std::shared_ptr<TBaseWaybillPrintData> TJdBaseLogisticsCompany::PrintDataOf(const IOrderItemPtr &order, bool create)
{
    auto data = std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
    if (!data && create) {
        data = std::make_shared<TBaseWaybillPrintData>(order);
        order->GetExts()->Add(QStringLiteral("PrintData"), data);
    }
    return data;
}

// Without the change attribute the receiver counts as unchanged. Otherwise the print must be
// strictly later: changed 10:00 and printed 10:05 gives false, while both at 10:00 gives true, so
// a tie leads to a new waybill rather than to reuse.
bool TJdBaseLogisticsCompany::ReceiverChangedSincePrint(const IOrderItemPtr &order)
{
    if (!order->GetAttrs().Exists(ReceiverChangedAttr))
        return false;
    const TDateTime changed = TDateTime::Parse(order->GetAttrs().AttrValue(ReceiverChangedAttr));
    const TDateTime printed = TDateTime::Parse(Tag(order, "top_print_logistics_time"));
    return !(printed.Value() > changed.Value());
}

// The tag's number is used when it reads as a fixed line or a mobile; other non-empty text gives
// way to the fallback. An empty tag is returned as it is, without the fallback.
QString TJdBaseLogisticsCompany::PlainNumber(const IOrderItemPtr &order, const QString &tag, const QString &fallback)
{
    const QString value = order->GetTags().Values(tag);
    if (!value.isEmpty() && !TContactParser::IsFixedLine(value) && !TContactParser::IsMobile(value))
        return fallback;
    return value;
}

// A failure sits in the same list as the waybills and is told from them by its code alone. It must
// not be 0, or the clean-up in Recv would keep it as a waybill.
TJson TJdBaseLogisticsCompany::FailureItem(int code, const QString &hint)
{
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), code);
    item.Add(QStringLiteral("hint"), hint);
    return item;
}

// Code 0 marks a usable waybill; the print text and the number sit one level down, under "data",
// where a failure has its "hint" instead.
TJson TJdBaseLogisticsCompany::SuccessItem(const QString &printData, const QString &waybillCode)
{
    TJson data = TJson::Object();
    data.Add(QStringLiteral("printData"), printData);
    data.Add(QStringLiteral("waybillCode"), waybillCode);
    TJson item = TJson::Object();
    item.Add(QStringLiteral("code"), 0);
    item.Add(QStringLiteral("data"), std::move(data));
    return item;
}

// Appends to the data and does not clear it, so a caller that wants only this pull's items must
// clear first. One or more entries give true; an empty or absent list adds a single failure item
// and gives false. An exception from the request passes through with nothing added.
bool TJdBaseLogisticsCompany::PullPrintData(const IShopItemPtr &waybillShop, const QString &cpCode, const TJson &parameters,
                                            TJson wayBillInfo, TBaseWaybillPrintData &data)
{
    TJson infos = TJson::Array();
    infos.Add(std::move(wayBillInfo));
    TJson param1 = TJson::Object();
    param1.Add(QStringLiteral("objectId"), QString::number(TClock::Current().Now().toSecsSinceEpoch()));
    param1.Add(QStringLiteral("parameters"), parameters);
    param1.Add(QStringLiteral("cpCode"), cpCode);
    param1.Add(QStringLiteral("wayBillInfos"), std::move(infos));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("param1"), std::move(param1));
    const TJson reply = waybillShop->Rest(QStringLiteral("JingdongPrintingPrintDataPullData"), params);
    const TJson *list = reply.ItemByPath(QStringLiteral("returnType.prePrintDatas"));
    if (list && list->IsArray() && list->Count() > 0) {
        for (int i = 0; i < list->Count(); ++i)
            data.Data().Add(SuccessItem((*list)[i].ValueByName(QStringLiteral("perPrintData")),
                                        (*list)[i].ValueByName(QStringLiteral("wayBillNo"))));
        return true;
    }
    // JD's own message is preferred; without one the whole reply goes into the hint, so the cause
    // is not lost.
    const TJson *message = reply.ItemByPath(QStringLiteral("returnType.message"));
    data.Data().Add(FailureItem(-17, QStringLiteral("获取打印数据失败:") + (message ? message->AsString() : reply.ToString())));
    return false;
}

// --- JD Express ---------------------------------------------------------------------------------------------

const TJson &TJdLogisticsCompany::ServiceDefinitions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ makes this first build thread-safe. The service codes are also the keys
    // that Recv and SendWaybill look up in an order's services, so a code renamed here must be
    // renamed there too.
    static const TJson definitions = [] {
        const auto attribute = [](const char *name, const char *type, const TJson &typeDesc) {
            TJson a = TJson::Object();
            // Each service has a single attribute under this code, and it is the same "value"
            // member that ServiceValue reads from the order's chosen services.
            a.Add(QStringLiteral("attributeCode"), QStringLiteral("value"));
            a.Add(QStringLiteral("attributeName"), QString::fromUtf8(name));
            a.Add(QStringLiteral("attributeType"), QString::fromLatin1(type));
            a.Add(QStringLiteral("typeDesc"), typeDesc);
            return a;
        };
        // Sets a lower bound of 0 and no upper one; the attribute loader then fills in its own
        // default maximum.
        const auto number = [](const char *) {
            TJson d = TJson::Object();
            d.Add(QStringLiteral("required"), true);
            d.Add(QStringLiteral("type"), QStringLiteral("number"));
            d.Add(QStringLiteral("min"), 0);
            return d;
        };
        // The key is the value sent to JD and the text is what is shown; the loader joins them, so
        // "1" with "特惠送" becomes "1=特惠送".
        const auto enumOf = [](std::initializer_list<std::pair<QString, QString>> values) {
            TJson desc = TJson::Object();
            for (const auto &[key, text] : values)
                desc.Add(key, text);
            TJson d = TJson::Object();
            d.Add(QStringLiteral("required"), true);
            d.Add(QStringLiteral("type"), QStringLiteral("enum"));
            d.Add(QStringLiteral("desc"), desc);
            return d;
        };
        const auto service = [](const char *code, const char *name, const char *desc, const TJson &attr) {
            TJson s = TJson::Object();
            s.Add(QStringLiteral("required"), false);
            s.Add(QStringLiteral("serviceCode"), QString::fromLatin1(code));
            s.Add(QStringLiteral("serviceName"), QString::fromUtf8(name));
            if (desc)
                s.Add(QStringLiteral("serviceDesc"), QString::fromUtf8(desc));
            TJson attrs = TJson::Array();
            attrs.Add(attr);
            s.Add(QStringLiteral("serviceAttributes"), attrs);
            return s;
        };
        const auto s = [](const char *text) { return QString::fromUtf8(text); };
        TJson list = TJson::Array();
        list.Add(service("SVC-COD", "代收货款",
                         "按照寄件方与收件方达成交易协议的要求，快递公司代寄件方客户向收件方客户收取货款,同时按照约定时间将货款返还给寄件方。",
                         attribute("代收货款", "number", number("代收货款"))));
        // These numbers repeat the rows of GetPromiseTimeTypes. Recv sends the chosen one and
        // looks up the number in JD's reply in that list, so a product added here needs its row
        // there as well.
        list.Add(service("TIME_PROMISE", "产品类型", nullptr,
                         attribute("产品类型", "enum",
                                   enumOf({{"1", s("特惠送")}, {"2", s("特快送")}, {"4", s("城际闪送")}, {"5", s("同城当日达")},
                                           {"6", s("次晨达")}, {"7", s("微小件")}, {"8", s("生鲜专送")}, {"16", s("生鲜特快")},
                                           {"17", s("生鲜特惠")}, {"21", s("特惠小包")}, {"24", s("特惠小件")}}))));
        list.Add(service("GOODS-TYPE", "配送业务类型", nullptr,
                         attribute("配送业务类型", "enum",
                                   enumOf({{"1", s("普通")}, {"2", s("生鲜常温")}, {"3", s("填仓")}, {"4", s("特配")}, {"5", s("鲜活")},
                                           {"6", s("控温")}, {"7", s("冷藏")}, {"8", s("冷冻")}, {"9", s("深冷")}}))));
        // Here key and text are the same because SendWaybill passes the chosen value on unchanged
        // as pickMethod.
        list.Add(service("PICK-METHOD", "取件方式", nullptr,
                         attribute("取件方式", "enum", enumOf({{s("上门收货"), s("上门收货")}, {s("自送"), s("自送")}}))));
        list.Add(service("PACKAGE-REQUIRED", "包装要求", nullptr,
                         attribute("包装要求", "enum", enumOf({{"1", s("不需包装")}, {"2", s("简单包装")}, {"3", s("特殊包装")}}))));
        list.Add(service("TRANS-TYPE", "运输方式", nullptr, attribute("运输方式", "enum", enumOf({{"1", s("陆运")}, {"2", s("空运")}}))));
        list.Add(service("SVC-INSURE", "保价", "保价服务", attribute("保价金额", "number", number("保价金额"))));
        return list;
    }();
    return definitions;
}

IShopIdentsPtr TJdLogisticsCompany::GetPromiseTimeTypes()
{
    // Fills both lists in one go, on whichever thread comes first; other callers wait until it is
    // done. Should building throw, the once-flag stays open and the next call tries again.
    std::call_once(FListsOnce, [this] {
        auto types = std::make_shared<TBaseShopIdents>();
        const std::pair<int, const char *> rows[] = {{1, "特惠送"},  {2, "特快送"},   {4, "城际闪送"},  {5, "同城当日达"},
                                                     {6, "次晨达"},  {7, "微小件"},   {8, "生鲜专送"},  {16, "生鲜特快"},
                                                     {17, "生鲜特惠"}, {21, "特惠小包"}, {24, "特惠小件"}};
        for (const auto &[id, name] : rows)
            types->Add(Ident(id, QString::fromUtf8(name)));
        auto modes = std::make_shared<TBaseShopIdents>();
        const std::tuple<int, const char *, const char *> moderows[] = {{1, "P2", "航"}, {2, "P4", "同城"}, {3, "P7", "次晨达"}};
        for (const auto &[id, ident, name] : moderows)
            modes->Add(std::make_shared<TBaseShopIdent>(id, QString::fromLatin1(ident), QString::fromUtf8(name)));
        // The fields are set only after both lists are complete, so a failure half-way leaves
        // neither of them partly filled.
        FPromiseTimeTypes = types;
        FOperationModes = modes;
    });
    return FPromiseTimeTypes;
}

IShopIdentsPtr TJdLogisticsCompany::GetOperationModes()
{
    // Called only for its side effect: it makes sure that the shared one-time fill has run before
    // the field is read.
    GetPromiseTimeTypes();
    return FOperationModes;
}

TOrderRecvTestResult TJdLogisticsCompany::CanRecv(const IOrderItemPtr &order)
{
    const IShopItemPtr shop = order->GetShop();
    if (!IsJdShop(shop))
        RaiseShopError(-1, QStringLiteral("请使用京东签约店铺打单。"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("salePlat"), GetSalePlatform(shop, Tag(order, "top_trade_from")));
    params.Add(QStringLiteral("customerCode"), RequireCustomerCode(shop));
    params.Add(QStringLiteral("orderId"), order->GetSerialNo());
    params.Add(QStringLiteral("senderAddress"), order->GetSender().GetAddress());
    params.Add(QStringLiteral("goodsType"), order->GetGoodsType() ? order->GetGoodsType()->GetId() : 1);
    // JD needs to know where the parcel starts: either by a warehouse code or, without one, by the
    // four area ids of the sender. The two are never sent together.
    if (order->GetWarehouseCode().isEmpty()) {
        // Area ids attached to the order come first; only without them is the default ship address
        // of the shop consulted.
        IJdAreaIdListPtr ids = std::dynamic_pointer_cast<IJdAreaIdList>(order->GetExts()->ById(IJdAreaIdList::Iid()));
        if (!ids)
            if (const auto addresses = Supports<IJdShipAddressList>(shop)) {
                // An empty list is taken as not loaded yet, so a shop that really has no addresses
                // is asked again on each check.
                if (addresses->GetCount() == 0)
                    addresses->Load();
                if (const IJdShipAddressPtr address = addresses->GetDefault())
                    ids = address->GetAreaId();
            }
        // Reached when the order has neither a warehouse code nor area ids and the shop has no
        // default address to take them from; the ids are read right below, so the check cannot go
        // on.
        if (!ids)
            RaiseShopError(-1, QStringLiteral("发货仓编码和发货地址必需至少设置一个。请在京东后台设置默认发货地址或联系京东销售获取发货仓编码。"));
        params.Add(QStringLiteral("senderProvinceId"), ids->GetProvince().Id);
        params.Add(QStringLiteral("senderCityId"), ids->GetCity().Id);
        params.Add(QStringLiteral("senderCountyId"), ids->GetCounty().Id);
        params.Add(QStringLiteral("senderTownId"), ids->GetTownship().Id);
    } else {
        params.Add(QStringLiteral("warehouseCode"), order->GetWarehouseCode());
    }
    params.Add(QStringLiteral("receiveAddress"), AreaPrefix(order) + TownshipAddress(order));
    if (order->GetCollectionAmount().ToDouble() > 0)
        params.Add(QStringLiteral("isCod"), 1);
    const TJson reply = shop->Rest(QStringLiteral("JingdongEtmsRangeCheck"), params);
    TOrderRecvTestResult result;
    // 100 means deliverable and returns at once, without message or help. 150 means that a person
    // has to decide. Any other code, such as one for a rejected request, counts as not
    // deliverable, and JD's text is passed on with it.
    switch (reply.IntByPath(QStringLiteral("resultInfo.rcode"))) {
    case 100: result.RangeResult = TOrderRangeCheckResult::rtrYes; return result;
    case 150: result.RangeResult = TOrderRangeCheckResult::rtrManual; break;
    default: result.RangeResult = TOrderRangeCheckResult::rtrNo; break;
    }
    result.Message = reply.ValueByPath(QStringLiteral("resultInfo.rmessage"));
    result.Help = reply.ToString();
    return result;
}

// The order must already carry its waybill number, since the pull asks by it. The popFlag follows
// the shop that sold the goods, while the customer code comes from the shop that holds the
// contract; the two may differ.
bool TJdLogisticsCompany::PullPrintData(const IOrderItemPtr &order, const IShopItemPtr &waybillShop, TBaseWaybillPrintData &data)
{
    TJson info = TJson::Object();
    info.Add(QStringLiteral("orderNo"), order->GetSerialNo());
    info.Add(QStringLiteral("popFlag"), IsJdShop(order->GetShop()) ? 1 : 0);
    info.Add(QStringLiteral("jdWayBillCode"), order->GetLogisticsNo());
    TJson parameters = TJson::Object();
    parameters.Add(QStringLiteral("ewCustomerCode"), RequireCustomerCode(waybillShop));
    return TJdBaseLogisticsCompany::PullPrintData(waybillShop, QStringLiteral("JD"), parameters, std::move(info), data);
}

// Returns true only when a new waybill number was put on the order. A successful reuse of the last
// print also returns false, so the caller must look at the print data to tell it from a failure.
// Apart from the shop check, errors are not thrown but end as failure items in those data.
bool TJdLogisticsCompany::Recv(const IOrderItemPtr &order)
{
    const std::shared_ptr<TBaseWaybillPrintData> data = PrintDataOf(order);
    const IShopItemPtr waybillShop = WaybillShopOf(order);
    if (!IsJdShop(waybillShop))
        RaiseShopError(-1, QStringLiteral("请使用京东签约店铺打单。"));

    // The last print again: only when its data can still be pulled whole and the receiver did not change
    // since; a pull that failed gives no reuse (the order would get neither a waybill nor a print).
    if (!order->GetLogisticsNo().isEmpty()) {
        bool reuse = false;
        try {
            if (!ReceiverChangedSincePrint(order)) {
                // The pull only appends, so old items have to go first or the comparison with the
                // package count would be off.
                data->Clear();
                // One item per package is required: an order of 3 packages for which JD returns 2
                // items is not reused and gets a new waybill.
                reuse = PullPrintData(order, waybillShop, *data) && data->GetCount() == order->GetPackageCount();
            }
        } catch (const std::exception &e) {
            TLog::Error(JdExpressLogTag, QStringLiteral("获取末次打印数据失败：%1").arg(ExceptionMessage(e)));
            reuse = false;
        }
        if (reuse)
            return false;
        // Drops what a partial or failed pull left behind, so that only the result of the new
        // request remains.
        data->Clear();
        try {
            // Must run while the order still has the old number, because Cancel reads it from
            // there. When the cancel throws, the order keeps that number and no second waybill is
            // requested beside it.
            Cancel(waybillShop, order);
        } catch (const std::exception &e) {
            data->Data().Add(FailureItem(-17, QStringLiteral("京东快递取消电子面单失败：") + ExceptionMessage(e)));
            return false;
        }
    }

    // Kept outside the try so that the result stays true when a step after the number, such as the
    // print pull, throws: the waybill exists at JD by then.
    bool stored = false;
    try {
        const TJson services = ParsedServices(order);
        const IShopItemPtr ownShop = order->GetShop();
        TJson params = TJson::Object();
        // The package count is part of the id: order "A1" with 3 packages becomes "A1-3".
        // SendWaybill builds the id in the same way, so both calls name the same order.
        params.Add(QStringLiteral("orderId"), order->GetSerialNo() + u'-' + QString::number(order->GetPackageCount()));
        // Merged orders send the numbers of their parts, cut to 100 characters; a single order
        // sends its marketplace number. If that leaves nothing, the serial number stands in.
        QString thr = order->HasSubOrders() ? SubOrderTids(order).left(100) : Tag(order, "top_source_tid");
        if (thr.isEmpty())
            thr = order->GetSerialNo();
        params.Add(QStringLiteral("thrOrderId"), thr);
        params.Add(QStringLiteral("salePlat"), GetSalePlatform(ownShop, Tag(order, "top_trade_from")));
        params.Add(QStringLiteral("customerCode"), RequireCustomerCode(waybillShop));
        AddSender(params, order);
        params.Add(QStringLiteral("receiveName"), order->GetReceiverName());
        QString address = order->GetAddress();
        const QString town = order->GetTownship();
        // The township goes out as its own member through AddArea, so it is taken off the front of
        // the address. Otherwise leading "城区" texts are removed, repeatedly: "城区城区A路" becomes
        // "A路".
        if (!town.isEmpty() && address.startsWith(town))
            address = address.mid(town.size());
        else
            while (address.startsWith(QStringLiteral("城区")))
                address = address.mid(2);
        // Stripping can use up the whole address; a full-width space keeps the member from being
        // empty.
        if (address.isEmpty())
            address = QStringLiteral("\u3000");
        params.Add(QStringLiteral("receiveAddress"), address);
        AddArea(params, order);
        params.Add(QStringLiteral("receiveTel"), PlainNumber(order, QStringLiteral("top_plain_recv_phone"), order->GetReceiverPhone()));
        params.Add(QStringLiteral("receiveMobile"), PlainNumber(order, QStringLiteral("top_plain_recv_mobile"), order->GetReceiverMobile()));
        if (!order->GetZipCode().isEmpty())
            params.Add(QStringLiteral("postcode"), order->GetZipCode());
        params.Add(QStringLiteral("packageCount"), order->GetPackageCount());
        params.Add(QStringLiteral("weight"), Round2(order->GetWeight() / 1000.0));
        params.Add(QStringLiteral("vloumn"), Round2(order->GetPackageSize().GetVolume()));
        const double collect = order->GetCollectionAmount().ToDouble();
        const double cod = ServiceValue(services, QStringLiteral("SVC-COD")).toDouble();
        // The order's own amount wins and the service's is used only when the former is not
        // positive: 30 and 50 give 30, while 0 and 50 give 50.
        if (collect > 0 || cod > 0) {
            params.Add(QStringLiteral("collectionValue"), 1);
            params.Add(QStringLiteral("collectionMoney"), Round2(collect > 0 ? collect : cod));
        }
        const double insured = order->GetInsuredAmount().ToDouble();
        const double insure = ServiceValue(services, QStringLiteral("SVC-INSURE")).toDouble();
        // The order of preference is the reverse of the one for collection: with 100 on the order
        // and 200 on the service, 200 is declared. The order's amount counts only when the service
        // gives none.
        if (insured > 0 || insure > 0) {
            params.Add(QStringLiteral("guaranteeValue"), 1);
            params.Add(QStringLiteral("guaranteeValueAmount"), Round2(insure > 0 ? insure : insured));
        }
        if (order->GetSignatureReturn())
            params.Add(QStringLiteral("signReturn"), 1);
        // The chosen services are written back to the order before AddTail, which reads transport
        // and goods type from the order and not from the services. Moved below it, the choice
        // would miss this request. Any value other than 2 means land.
        if (services.Contains(QStringLiteral("TRANS-TYPE")))
            order->SetLogisticsTransport(ServiceValue(services, QStringLiteral("TRANS-TYPE")).toInt() == 2 ? TLogisticsTransport::ltAir
                                                                                                           : TLogisticsTransport::ltLand);
        if (services.Contains(QStringLiteral("GOODS-TYPE")))
            if (const IShopPlatformServicePtr platform = PlatformOfShop(ownShop))
                if (const IGoodsTypesPtr types = platform->GetGoodsTypes())
                    order->SetGoodsType(std::dynamic_pointer_cast<IGoodsType>(
                        types->Find(qint64(ServiceValue(services, QStringLiteral("GOODS-TYPE")).toInt()))));
        AddTail(params, order, services, true);
        AddPlanAndGoods(params, order, QString::number(waybillShop->GetId()));
        AddPromiseTimeType(params, order, services);
        if (order->GetPostFee().ToDouble() > 0)
            params.Add(QStringLiteral("freight"), order->GetPostFee().ToDouble());

        TJson reply;
        try {
            reply = waybillShop->Rest(QStringLiteral("JingdongLdopWaybillReceive"), params);
        } catch (const EShopException &e) {
            // JD could not find the route for the address alone: once more with the area in front.
            if (!e.Message().contains(QStringLiteral("校验不通过,获取路由时效失败")))
                throw;
            // Set replaces the address from the first attempt. The shortened address is used
            // again, now behind province, city and county; a second failure is not retried and
            // ends in the outer catch.
            params.Set(QStringLiteral("receiveAddress"), AreaPrefix(order) + address);
            reply = waybillShop->Rest(QStringLiteral("JingdongLdopWaybillReceive"), params);
        }
        // Points into the reply and is read until near the end of the block, so the reply must not
        // be assigned again after this line.
        const TJson *result = reply.Find(QStringLiteral("receiveorderinfoResult"));
        if (!result)
            return false;
        const QString code = result->ValueByName(QStringLiteral("deliveryId"));
        // Without a number there is no waybill. The error raised here is caught at the end of this
        // method and becomes a failure item with JD's message.
        if (code.isEmpty())
            RaiseShopError(-99, result->ValueByName(QStringLiteral("resultMessage"), QStringLiteral("未知错误")), reply.ToString());
        // Has to come before the pull and SendWaybill, as both read the number from the order.
        // From here on the result is true, whatever happens to the print data.
        order->SetLogisticsNo(code);
        stored = true;

        if (const TJson *sort = result->Find(QStringLiteral("preSortResult"))) {
            // Removes the pre-sort result of an earlier waybill, so the order does not carry the
            // routing of two.
            order->GetExts()->Clear(IJdPreSort::Iid());
            auto preSort = std::make_shared<TJdPreSort>();
            // Product type and operation mode stand beside the pre-sort block in the reply, not
            // inside it, which is why they are read from the result and the other fields from the
            // sort.
            if (const IShopIdentsPtr types = GetPromiseTimeTypes())
                preSort->FProductType = types->Find(result->IntByName(QStringLiteral("promiseTimeType")));
            if (const IShopIdentsPtr modes = GetOperationModes())
                preSort->FOperationMode = modes->Find(result->IntByName(QStringLiteral("expressOperationMode")));
            const auto ident = [&](const char *id, const char *name) {
                return Ident(sort->IntByName(QString::fromLatin1(id)), sort->ValueByName(QString::fromLatin1(name)));
            };
            preSort->FSite = ident("siteId", "siteName");
            preSort->FRoad = sort->ValueByName(QStringLiteral("road"));
            preSort->FSlideNo = sort->ValueByName(QStringLiteral("slideNo"));
            preSort->FSourceSortCenter = ident("sourceSortCenterId", "sourceSortCenterName");
            preSort->FSourceCrossCode = sort->ValueByName(QStringLiteral("sourceCrossCode"));
            preSort->FSourceTabletrolleyCode = sort->ValueByName(QStringLiteral("sourceTabletrolleyCode"));
            preSort->FTargetSortCenter = ident("targetSortCenterId", "targetSortCenterName");
            preSort->FTargetTabletrolleyCode = sort->ValueByName(QStringLiteral("targetTabletrolleyCode"));
            preSort->FAging = ident("aging", "agingName");
            preSort->FSiteType = int(sort->IntByName(QStringLiteral("siteType")));
            preSort->SetHideName(sort->IntByName(QStringLiteral("isHideName")) != 0);
            preSort->SetHideContactNumbers(sort->IntByName(QStringLiteral("isHideContractNumbers")) != 0);
            order->GetExts()->Add(preSort);
        }

        // The print data, up to three pulls; the failures of pulls that a later one made good are dropped,
        // so the order's print data begin with its waybills.
        const int before = data->GetCount();
        // A pull can fail in two ways: it returns false and leaves a failure item, or it throws.
        // Both lead to another attempt, but a throw does so only for one message.
        for (int attempt = 1; attempt <= PullAttempts; ++attempt) {
            bool pulled = false;
            try {
                pulled = PullPrintData(order, waybillShop, *data);
            } catch (const EShopException &e) {
                // Only JD's complaint about empty return data is worth another try, and that
                // follows at once without a wait. Any other error, or this one on the last
                // attempt, goes to the outer catch.
                if (!e.Message().contains(QStringLiteral("无界返回数据不能为空！")) || attempt == PullAttempts)
                    throw;
                continue;
            }
            if (pulled) {
                TJson &items = data->Data();
                // Runs backwards because RemoveAt shifts the later items forward. Two failed pulls
                // and then a good one leave the codes -17, -17, 0; the two failures go and the
                // waybill moves to the front. Items from before the first attempt are not touched.
                for (int i = items.Count() - 1; i >= before; --i)
                    if (items[i].IntByName(QStringLiteral("code")) != 0)
                        items.RemoveAt(i);
                break;
            }
            // The upper bound is exclusive, so the wait is a random value from 1000 to 4999. After
            // the last attempt there is nothing to wait for.
            if (attempt < PullAttempts)
                TClock::Current().Sleep(QRandomGenerator::global()->bounded(1000, 5000));
        }
        // JD decides the transport in the end: its reply overrides what was asked for, and a reply
        // without the member counts as land.
        order->SetLogisticsTransport(result->IntByName(QStringLiteral("transType"), 1) == 2 ? TLogisticsTransport::ltAir
                                                                                          : TLogisticsTransport::ltLand);
        // Registration is an extra step for orders from JD shops. The number is already on the
        // order by now, so a failure here is only logged and does not turn the result into an
        // error.
        if (Supports<IJdShopItem>(ownShop))
            try {
                SendWaybill(order);
            } catch (const std::exception &e) {
                TLog::Warning(JdExpressLogTag, QStringLiteral("订单 %1 运单 %2 回传京东失败：%3")
                                                   .arg(order->GetSerialNo(), order->GetLogisticsNo(), ExceptionMessage(e)));
            }
    } catch (const std::exception &e) {
        // Whatever the steps above threw ends here as an item. When the number was already stored,
        // the method still returns true, so the data can hold a failure although the waybill
        // exists.
        data->Data().Add(FailureItem(-16, ExceptionMessage(e)));
    }
    return stored;
}

// The request goes through the given shop. True means that the waybill is cancelled at JD, also
// when it had been before; a status other than 0, or none at all, gives false, and other shop
// errors are thrown on.
bool TJdLogisticsCompany::Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order)
{
    THttpPairs params;
    const auto add = [&](const char *name, const QString &value) {
        params.push_back(HttpPair(QString::fromLatin1(name), value, true, false, true));
    };
    add("waybillCode", order->GetLogisticsNo());
    // The customer code must come from the shop under whose contract the waybill was made, so the
    // order's waybill shop goes before the shop passed in.
    add("customerCode", RequireCustomerCode(WaybillShopOf(order) ? WaybillShopOf(order) : shop));
    add("source", QStringLiteral("JOS"));
    add("cancelReason", QStringLiteral("用户取消"));
    add("operatorName", IVlmHelper::Current() ? IVlmHelper::Current()->GetUserName() : QString());
    try {
        const TJson reply = shop->Rest(QStringLiteral("JingdongLdopDeliveryProviderCancelWayBill"), params);
        return reply.IntByPath(QStringLiteral("responseDTO.statusCode"), -1) == 0;
    } catch (const EShopException &e) {
        // A repeated cancel has the wanted outcome, so this one error counts as success; Recv can
        // then go on to request a new waybill.
        if (e.Message().contains(QStringLiteral("已取消订单不能再次取消")))
            return true;
        throw;
    }
}

// Registers a waybill whose number is already on the order. It returns true or throws, and false
// does not occur; Recv catches the exception and logs it.
bool TJdLogisticsCompany::SendWaybill(const IOrderItemPtr &order)
{
    const IShopItemPtr ownShop = order->GetShop();
    const TJson services = ParsedServices(order);
    TJson params = TJson::Object();
    params.Add(QStringLiteral("deliveryId"), order->GetLogisticsNo());
    params.Add(QStringLiteral("salePlat"), GetSalePlatform(ownShop, Tag(order, "top_trade_from")));
    params.Add(QStringLiteral("customerCode"), RequireCustomerCode(WaybillShopOf(order)));
    params.Add(QStringLiteral("orderId"), order->GetSerialNo() + u'-' + QString::number(order->GetPackageCount()));
    params.Add(QStringLiteral("thrOrderId"), order->HasSubOrders() ? SubOrderTids(order) : order->GetSerialNo());
    params.Add(QStringLiteral("selfPrintWayBill"), 1);
    if (const QString pick = ServiceValue(services, QStringLiteral("PICK-METHOD")); !pick.isEmpty())
        params.Add(QStringLiteral("pickMethod"), pick);
    if (const QString pack = ServiceValue(services, QStringLiteral("PACKAGE-REQUIRED")); !pack.isEmpty())
        params.Add(QStringLiteral("packageRequired"), pack);
    AddSender(params, order);
    params.Add(QStringLiteral("receiveName"), order->GetReceiverName());
    // Unlike in Recv, the township stays in the address here, or is put in front when it is
    // missing, and it is also sent as its own member.
    params.Add(QStringLiteral("receiveAddress"), TownshipAddress(order));
    AddArea(params, order);
    if (!order->GetReceiverPhone().isEmpty())
        params.Add(QStringLiteral("receiveTel"), order->GetReceiverPhone());
    if (!order->GetReceiverMobile().isEmpty())
        params.Add(QStringLiteral("receiveMobile"), order->GetReceiverMobile());
    if (!order->GetZipCode().isEmpty())
        params.Add(QStringLiteral("postcode"), order->GetZipCode());
    params.Add(QStringLiteral("packageCount"), order->GetPackageCount());
    params.Add(QStringLiteral("weight"), Round2(order->GetWeight()));
    params.Add(QStringLiteral("vloumn"), Round2(order->GetPackageSize().GetVolume()));
    if (const double collect = order->GetCollectionAmount().ToDouble(); collect > 0) {
        params.Add(QStringLiteral("collectionValue"), 1);
        params.Add(QStringLiteral("collectionMoney"), Round2(collect));
    }
    if (const double insured = order->GetInsuredAmount().ToDouble(); insured > 0) {
        params.Add(QStringLiteral("guaranteeValue"), 1);
        params.Add(QStringLiteral("guaranteeValueAmount"), Round2(insured));
    }
    if (order->GetSignatureReturn())
        params.Add(QStringLiteral("signReturn"), 1);
    // Within Recv the transport read here is the one from JD's reply, and the goods type the one
    // taken from the services, as both were written to the order before this call.
    AddTail(params, order, services, false);
    AddPlanAndGoods(params, order, ownShop ? QString::number(ownShop->GetId()) : QString());
    AddPromiseTimeType(params, order, services);
    const TJson reply = ownShop->Rest(QStringLiteral("JingdongEtmsWaybillSend"), params);
    const qint64 code = reply.IntByPath(QStringLiteral("resultInfo.code"));
    // Both codes count as registered; any other, including one missing from the reply, raises an
    // error.
    if (code == 100 || code == 118)
        return true;
    const TJson *message = reply.ItemByPath(QStringLiteral("resultInfo.message"));
    // Codes above 10000 are moved into a negative range of their own: 10001 becomes -110001.
    // Smaller ones are passed on as they are.
    RaiseShopError(int(code > 10000 ? -100000 - code : code), message ? message->AsString() : reply.ToString(), reply.ToString());
}

// A null result means that the shop does not offer ship addresses or has none even after loading,
// so callers must test for it before walking the list.
IWaybillSubscribesPtr TJdLogisticsCompany::GetSubscribes(const IShopItemPtr &shop, const QString &)
{
    const auto addresses = Supports<IJdShipAddressList>(shop);
    if (!addresses)
        return nullptr;
    if (addresses->GetCount() == 0)
        addresses->Load();
    if (addresses->GetCount() == 0)
        return nullptr;
    auto subscribes = std::make_shared<TBaseWaybillSubscribes>(shop, GetCode(), QString());
    subscribes->SetNodeType(TLogisticsNodeType::lntDirect);
    for (int i = 0; i < addresses->GetCount(); ++i) {
        const IJdShipAddressPtr address = addresses->GetItems(i);
        auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, QString::number(address->GetId()), QString());
        item->SetRemain(-1);
        item->SetIsDefault(address->GetIsDefault());
        TSplitAddress split = address->GetAddressEx();
        // An address that could not be split has no province; its item then stays without a split
        // address instead of getting an empty one. The address id is copied over so that both
        // refer to the same ship address.
        if (!split.Province().isEmpty()) {
            split.SetId(QString::number(address->GetId()));
            item->SetSplitAddress({split});
        }
        // The definitions are shared, but the service objects are built anew for each address
        // because each is created with its own item as owner.
        item->SetServices(JdServicesFromJson(item, ServiceDefinitions()));
        subscribes->Add(item);
    }
    return subscribes;
}

// --- the services' loaders ----------------------------------------------------------------------------------

void TJdWaybillLogisticsService::LoadFromJson(const TJson &entry)
{
    SetIdent(entry.ValueByName(QStringLiteral("serviceCode")));
    SetDisplayName(entry.ValueByName(QStringLiteral("serviceName")));
    SetDescription(entry.ValueByName(QStringLiteral("serviceDesc")));
    SetIsRequired(entry.BoolByName(QStringLiteral("required")));
    const TJson *attrs = entry.Find(QStringLiteral("serviceAttributes"));
    // The attribute list is accepted under either spelling of its name. If neither holds an array,
    // the method returns with the attributes left as they were.
    if (!attrs)
        attrs = entry.Find(QStringLiteral("service_attributes"));
    if (!attrs || !attrs->IsArray())
        return;
    TLogisticsServiceAttrs list;
    // Needs the service to be held by a shared_ptr already; shared_from_this throws otherwise.
    // JdServicesFromJson meets this by creating it with make_shared before loading.
    const IWaybillLogisticsServicePtr self = std::dynamic_pointer_cast<IWaybillLogisticsService>(shared_from_this());
    for (int i = 0; i < attrs->Count(); ++i) {
        auto attr = std::make_shared<TJdWaybillLogisticsServiceAttr>(self);
        attr->LoadFromJson((*attrs)[i]);
        list.push_back(attr);
    }
    SetAttrs(list);
}

void TJdWaybillLogisticsServiceAttr::LoadFromJson(const TJson &entry)
{
    SetIdent(entry.ValueByName(QStringLiteral("attributeCode")));
    SetDisplayName(entry.ValueByName(QStringLiteral("attributeName")));
    // The description can arrive as an object or as a text holding JSON; both end up as the same
    // object. Anything else leaves it empty, so the reads below find no bounds.
    TJson typeDesc = TJson::Object();
    if (const TJson *desc = entry.Find(QStringLiteral("typeDesc"))) {
        if (desc->IsObject())
            typeDesc = *desc;
        else if (TJson parsed; parsed.TryParse(desc->AsString().toUtf8()) && parsed.IsObject())
            typeDesc = parsed;
    }
    SetRequired(typeDesc.BoolByName(QStringLiteral("required")));
    const QString type = entry.ValueByName(QStringLiteral("attributeType")).toLower();
    if (type == QLatin1String("enum")) {
        SetValueType(TLogisticsAttrValueType::latEnum);
        const TJson &desc = typeDesc[QStringLiteral("desc")];
        // Each choice becomes one "key=text" entry, such as "1=陆运". Only the text is converted to
        // half-width; the key stays as it came because it is the value sent back to JD.
        for (int i = 0; i < desc.Count(); ++i)
            GetValues()->append(desc.NameAt(i) + u'=' + ToHalfWidth(desc[i].AsString()));
    } else if (type == QLatin1String("number")) {
        SetValueType(TLogisticsAttrValueType::latNumeric);
        // NaN stands for no lower bound: comparisons such as less-than with it are false, so a
        // plain check against it rejects nothing.
        SetMinValue(typeDesc.Contains(QStringLiteral("min")) ? typeDesc.FloatByName(QStringLiteral("min")) : std::nan(""));
        // Without a maximum the largest unsigned 32-bit number is used, which is the case for both
        // amount services defined above.
        SetMaxValue(typeDesc.Contains(QStringLiteral("max")) ? typeDesc.FloatByName(QStringLiteral("max")) : 4294967295.0);
    } else {
        // A missing or unknown type is handled as free text, without choices or bounds.
        SetValueType(TLogisticsAttrValueType::latString);
    }
}

// Keeps the order of the entries. Each service is created inside a shared_ptr before it loads,
// which its loader needs in order to hand itself to its attributes.
TWaybillLogisticsServices JdServicesFromJson(const IWaybillSubscribeItemPtr &owner, const TJson &entries)
{
    TWaybillLogisticsServices services;
    for (int i = 0; i < entries.Count(); ++i) {
        auto service = std::make_shared<TJdWaybillLogisticsService>(owner);
        service->LoadFromJson(entries[i]);
        services.push_back(service);
    }
    return services;
}
