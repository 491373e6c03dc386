// taobao_order_send.cpp — what a Taobao order does at the marketplace after its download: the shipment
// (resend, home-installation consignment, online and offline send), the seller memo and flag, the
// logistics trace and the re-read of the courier and waybill number the marketplace holds.
#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

#include <QSet>

namespace {

using TaobaoJson::Camel;
using TaobaoJson::Text;

const QString TaobaoOrderSendLogTag = QStringLiteral("淘宝发货");

// A missing tag and one that holds no whole number both give def, so each caller names the reading
// it wants for an untagged order: 1 for "linkOrders", 0 for "isResend".
int TagInt(const TTagList &tags, const char *name, int def)
{
    bool ok = false;
    const int value = tags.Values(QString::fromLatin1(name)).toInt(&ok);
    return ok ? value : def;
}

QString CutAtUnderscore(const QString &id)
{
    return id.section(u'_', 0, 0);
}

// Taobao's own answer of a changing call; a reply without it is no confirmation.
bool Confirmed(const TJson &reply, const char *path)
{
    const TJson *value = reply.ItemByPath(QString::fromLatin1(path));
    return value && value->AsBool(false);
}

THttpPair Number(const char *key, qint64 value)
{
    return HttpPair(QString::fromLatin1(key), value, true);
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
// HomeInstallConsign compares whole attribute values with it: a value that merely contains one of
// these names does not count.
const QStringList &TTaobaoOrderItem::HomeInstallServices()
{
    static const QStringList names{
        QStringLiteral("家装干线服务"), QStringLiteral("家装干支服务"), QStringLiteral("家装干支装服务"),
        QStringLiteral("卫浴大件干线"), QStringLiteral("卫浴大件干支"), QStringLiteral("卫浴大件安装"),
        QStringLiteral("地板干线"),     QStringLiteral("地板干支"),     QStringLiteral("地板安装"),
        QStringLiteral("灯具安装"),     QStringLiteral("卫浴小件安装")};
    return names;
}

QString TTaobaoOrderItem::SendOrderId() const
{
    return CutAtUnderscore(FSerialNo);
}

// Numbers are cut before they are compared, so lines "11_1", "11_2" and "12" give "11,12". The set
// tells whether a number came before, the list keeps the line order.
QString TTaobaoOrderItem::SubOrderIds()
{
    QStringList ids;
    QSet<QString> seen;
    const IGoodsListPtr lines = GetGoodsList();
    for (int i = 0; i < lines->GetCount(); ++i) {
        const QString id = CutAtUnderscore(lines->GetItems(i)->GetSerialNo());
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    return ids.join(u',');
}

// A line with serial number 55 and the code "A:1" gives "identCode=55:A#cln#1". Lines of another
// category or brand, or without a code, add nothing.
QString TTaobaoOrderItem::IdentCodeFeature()
{
    QString text;
    const IGoodsListPtr lines = GetGoodsList();
    for (int i = 0; i < lines->GetCount(); ++i) {
        const IGoodsItemPtr line = lines->GetItems(i);
        if (line->GetCategory() != QLatin1String("1512") || line->GetBrandId() != QLatin1String("30111")
            || line->GetSn().isEmpty())
            continue;
        if (text.isEmpty())
            text = QStringLiteral("identCode=") + line->GetSerialNo() + u':';
        // ":" ends the serial number in the text built here, so a code's own ":" and ";" are
        // replaced, in a copy that leaves the goods line as it is. The first replacement contains
        // no ";", so the second cannot touch it.
        QString code = line->GetSn();
        code.replace(u':', QStringLiteral("#cln#")).replace(u';', QStringLiteral("#scln#"));
        text += code + u',';
    }
    if (!text.isEmpty())
        text.chop(1);
    return text;
}

bool TTaobaoOrderItem::IsResend()
{
    return FStatus == osAfterSent && TagInt(GetTags(), "isResend", 0) == 1;
}

// Either mark is enough: a "linkOrders" tag above 1, or "ChaiFen" in "top_trade_from". True makes
// the online and the offline send name the sub-orders they cover.
bool TTaobaoOrderItem::IsLinkedOrSplit()
{
    return TagInt(GetTags(), "linkOrders", 1) > 1
           || GetTags().Values(QStringLiteral("top_trade_from")) == QLatin1String("ChaiFen");
}

ILogisticsCompanyPtr TTaobaoOrderItem::CourierByName(const QString &name) const
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    return couriers ? couriers->ByName(name) : nullptr;
}

bool TTaobaoOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->ById(companyId) : nullptr;
    if (!courier)
        RaiseShopError(-98, QStringLiteral("未知的快递公司ID:") + QString::number(companyId));
    // The roads below read FLogisticsNo and not the argument, so a new number has to be stored
    // first.
    if (!logisticsNo.isEmpty())
        SetLogisticsNo(logisticsNo);

    // A resend has to be settled before the other roads: such an order is shipped already and must
    // get new numbers rather than a second consignment.
    if (IsResend()) {
        const auto shop = TaobaoShop();
        if (!shop)
            RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
        shop->ReplaceWaybillNo(FSerialNo, {TOrderSimpleWaybillData{courier->GetCode(), FLogisticsNo.split(u',')}});
        return true;
    }
    // False means that the order needs no installer or the marketplace offers none, and the
    // ordinary sends follow. A refused consignment throws instead, so it cannot slip on to an
    // ordinary send.
    if (HomeInstallConsign(courier))
        return true;

    // An order without a type is treated like cash on delivery: one online send whose result or
    // exception goes straight to the caller, with no offline attempt.
    const IOrderTypePtr type = GetOrderType();
    if (!type || type->GetIdent() == QLatin1String("cod"))
        return OnlineSend(courier);
    if (GetTags().Values(QStringLiteral("sendType")) != QLatin1String("offline")) {
        // The offline send follows in two cases: OnlineSend returned false, or it threw an
        // EShopException with a code other than -1 and above -1000. Code -98 would go on to the
        // offline send, -1 and -1000 end the call. Other exception types are not caught.
        try {
            if (OnlineSend(courier))
                return true;
        } catch (const EShopException &e) {
            // Only the marketplace's refusal moves the order to the offline send. Without an answer the
            // online send may have gone through, and a second send must not follow it.
            if (e.Code() == -1 || e.Code() <= -1000)
                throw;
            TLog::Debug(TaobaoOrderSendLogTag, QStringLiteral("订单 %1 在线发货失败，转成线下发货:%2").arg(FSerialNo, e.Message()));
        }
    }
    return OfflineSend(courier);
}

bool TTaobaoOrderItem::OnlineSend(const ILogisticsCompanyPtr &courier)
{
    // Several waybill numbers travel in a single outSid, "A,B" as it stands, whereas OfflineSend
    // makes a package of each.
    THttpPairs params{Text("tid", SendOrderId(), true), Text("outSid", FLogisticsNo, true),
                      Text("companyCode", courier->GetSendCode(), true)};
    if (IsLinkedOrSplit()) {
        params.push_back(Number("isSplit", 1));
        params.push_back(Text("subTid", SubOrderIds(), true, true));
    }
    params.push_back(RunOncePair());
    return Confirmed(CallShop(QStringLiteral("TaobaoLogisticsOnlineSend"), params), "shipping.isSuccess");
}

bool TTaobaoOrderItem::OfflineSend(const ILogisticsCompanyPtr &courier)
{
    THttpPairs packages;
    // "A,,B" gives two packages with the same courier; SkipEmptyParts keeps a stray comma from
    // becoming a package without a number.
    for (const QString &number : FLogisticsNo.split(u',', Qt::SkipEmptyParts))
        packages.push_back(HttpPair(QString(),
                                    THttpPairs{Text("companyCode", courier->GetSendCode(), true),
                                               Text("outSid", number, true)},
                                    true, false, false));
    THttpPairs params{Text("tid", SendOrderId(), true), HttpPair("consignPkgList", packages, true, false, true)};
    if (IsLinkedOrSplit())
        params.push_back(Text("subTid", SubOrderIds(), true, true));
    const QString feature = IdentCodeFeature();
    if (!feature.isEmpty())
        params.push_back(Text("feature", feature, true));
    params.push_back(RunOncePair());
    return Confirmed(CallShop(QStringLiteral("AlibabaAscpLogisticsOfflineSend"), params), "result.success");
}

bool TTaobaoOrderItem::HomeInstallConsign(const ILogisticsCompanyPtr &courier)
{
    bool install = false;
    const IGoodsListPtr lines = GetGoodsList();
    // Both loops stop at the first home-installation service found, and an order without one
    // returns before the marketplace is asked.
    for (int i = 0; !install && i < lines->GetCount(); ++i) {
        const IGoodsItemPtr line = lines->GetItems(i);
        if (!line->HasAttrs())
            continue;
        const TItemAttrs &attrs = line->GetAttrs();
        for (int k = 0; !install && k < attrs.Count(); ++k)
            install = HomeInstallServices().contains(attrs.GetItems(k).Value);
    }
    if (!install)
        return false;

    // The reply must stay in a named variable, because installers points into it and is read again
    // when the consignment is put together.
    const TJson offer = CallShop(QStringLiteral("TaobaoWlbOrderJzQuery"), {Text("tid", SendOrderId(), true)});
    const TJson *installers = offer.ItemByPath(QStringLiteral("result.insTps.instpsList"));
    // No support, no list and an empty list all lead Send on to the ordinary road. The count check
    // also guards the [0] below.
    if (!offer.BoolByPath(QStringLiteral("result.supportInstall")) || !installers || !installers->IsArray()
        || installers->Count() == 0)
        return false;

    THttpPair installer;
    installer.SetPair(QStringLiteral("insTpDto"), (*installers)[0]);
    THttpPairs params{Text("tid", SendOrderId(), true), installer,
                      HttpPair("jzTopArgs", THttpPairs{Text("mailNo", FLogisticsNo, true)}, true, false, false),
                      HttpPair("lgTpDto",
                               THttpPairs{Text("code", courier->GetSendCode(), true),
                                          Text("name", courier->GetShortName(), true)},
                               true, false, false),
                      RunOncePair()};
    const TJson reply = CallShop(QStringLiteral("TaobaoWlbOrderJzConsign"), params);
    // Send calls this outside its try block, so the error reaches Send's caller with the
    // marketplace's message and the whole reply as text. A reply without "resultSuccess" ends here
    // too.
    if (!Confirmed(reply, "resultSuccess"))
        throw EShopException(-16, reply.ValueByName(QStringLiteral("resultErrorMsg")), reply.ToString(true));
    return true;
}

void TTaobaoOrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    QString memo = remark;
    // A line break between two words is dropped without a space in its place. A remark with
    // nothing but these characters goes out as one space, so the memo sent is never empty.
    memo.remove(u'\t').remove(u'\n').remove(u'\r');
    if (memo.isEmpty())
        memo = QStringLiteral(" ");
    const int value = int(flag);
    // Distributor and dealer orders know no grey flag: Taobao takes 1 for it.
    const int supplierFlag = value == 0 ? 1 : value;
    // The "type" tag picks the call, and an order with no tag or another value is written as a
    // trade. The replies are not read, so a refusal reaches the caller only if CallShop throws.
    const QString type = GetTags().Values(QStringLiteral("type"));
    if (type == QLatin1String("fenxiao"))
        CallShop(QStringLiteral("TaobaoFenxiaoOrderRemarkUpdate"),
                 {Text("purchaseOrderId", FSerialNo, true), Text("supplierMemo", memo, true),
                  Number("supplierMemoFlag", supplierFlag), RunOncePair()});
    else if (type == QLatin1String("jingxiao"))
        CallShop(QStringLiteral("TaobaoFenxiaoDealerRequisitionorderRemarkUpdate"),
                 {Text("DealerOrderId", FSerialNo, true), Text("SupplierMemo", memo, true),
                  Number("SupplierMemoFlag", supplierFlag), RunOncePair()});
    else
        CallShop(QStringLiteral("TaobaoTradeMemoUpdate"),
                 {Text("tid", FSerialNo, true), Text("memo", memo, true), Number("flag", value), RunOncePair()});
}

TLogisticsAction TTaobaoOrderItem::TraceAction(const QString &action)
{
    static const QHash<QString, TLogisticsAction> actions{
        {QStringLiteral("CONSIGN"), TLogisticsAction::laReceiving},
        {QStringLiteral("CREATE"), TLogisticsAction::laReceiving},
        {QStringLiteral("ACCEPT"), TLogisticsAction::laAccept},
        {QStringLiteral("TMS_ACCEPT"), TLogisticsAction::laAccept},
        {QStringLiteral("GOT"), TLogisticsAction::laArrive},
        {QStringLiteral("ARRIVAL"), TLogisticsAction::laArrive},
        {QStringLiteral("SENT_CITY"), TLogisticsAction::laArrive},
        {QStringLiteral("IN_CABINET"), TLogisticsAction::laArrive},
        {QStringLiteral("TMS_STATION_IN"), TLogisticsAction::laArrive},
        {QStringLiteral("DEPARTURE"), TLogisticsAction::laDelivery},
        {QStringLiteral("TMS_STATION_OUT"), TLogisticsAction::laDelivery},
        {QStringLiteral("SENT_SCAN"), TLogisticsAction::laSending},
        {QStringLiteral("SEND"), TLogisticsAction::laSending},
        {QStringLiteral("SIGNED"), TLogisticsAction::laSigned},
        {QStringLiteral("OUT_CABINET"), TLogisticsAction::laSigned}};
    // The text is upper-cased before the lookup, so "signed" is found as well. A text not in the
    // table gives laUnknown, and LogisticsTrace still keeps its entry.
    return actions.value(action.toUpper(), TLogisticsAction::laUnknown);
}

// Asking for the trace also updates the order: courier and waybill number are written before the
// trace list is looked for, so they may have changed even when nullptr comes back.
ILogisticsTracePtr TTaobaoOrderItem::LogisticsTrace()
{
    TJson reply = CallShop(QStringLiteral("TaobaoLogisticsTraceSearch"), {Text("tid", SendOrderId(), true)});
    if (reply.IsNull())
        return nullptr;
    CamelCaseJsonNames(reply);
    if (const ILogisticsCompanyPtr courier = CourierByName(reply.ValueByName(Camel("company_name"))))
        SetLogisticsId(QString::number(courier->GetId()));
    SetLogisticsNo(reply.ValueByName(Camel("out_sid")));
    const TJson *list = reply.ItemByPath(QStringLiteral("traceList.traceList"));
    if (!list)
        return nullptr;
    auto trace = std::make_shared<TBaseLogisticsTrace>(Self());
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        const TBaseLogisticsTraceItemPtr item = trace->Add();
        item->SetTime(TaobaoJson::Time(entry, Camel("status_time")));
        item->SetStatus(entry.ValueByName(Camel("status_desc")));
        item->SetAction(TraceAction(entry.ValueByName(QStringLiteral("action"))));
    }
    return trace;
}

bool TTaobaoOrderItem::RefreshLogistics()
{
    TJson reply = CallShop(QStringLiteral("TaobaoLogisticsOrdersGet"),
                           {Text("tid", FSerialNo, true), Text("fields", QStringLiteral("company_name,out_sid"), true)});
    const TJson *list = reply.ItemByPath(QStringLiteral("shippings.shippingList"));
    // The second path is the marketplace's raw response envelope with its underscore names, tried
    // when the camel-case one leads nowhere.
    if (!list)
        list = reply.ItemByPath(QStringLiteral("logistics_orders_get_response.shippings.shipping"));
    // Nothing on the order is changed before this check, so false leaves its courier and number as
    // they were.
    if (!list || !list->IsArray() || list->Count() == 0)
        return false;
    TJson shipping = (*list)[0];
    CamelCaseJsonNames(shipping);
    SetLogisticsNo(shipping.ValueByName(Camel("out_sid")));
    const ILogisticsCompanyPtr courier =
        CourierByName(shipping.ValueByName(Camel("company_name"), QStringLiteral("OTHER")));
    // An unknown courier replaces the old id with "-1", unlike in LogisticsTrace, so the new
    // number does not stand next to a courier it did not come with.
    SetLogisticsId(courier ? QString::number(courier->GetId()) : QStringLiteral("-1"));
    return true;
}
