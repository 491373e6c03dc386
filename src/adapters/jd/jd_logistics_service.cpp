/*
 * Fills the courier service from a fixed table and confirms JD shipments. The constructor hands
 * each row to the base service, and CreateCompany picks the class by the internal code. Both
 * classes share the one Send, which either replaces the numbers of a parcel already sent or
 * reports a new shipment under the courier's id.
 */
#include "adapters/jd/jd_logistics_service.h"

#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_service.h"

namespace {

// One courier as JD knows it. The id is what Send passes to JD as "logiCoprId"; the name is UTF-8,
// the two codes plain Latin-1.
struct TJdCourierRow {
    const char *code;
    const char *internalCode;
    const char *fullName;
    qint64 id;
};

// Only the code is unique. Seven codes share id 2087, and "ANE56" stands under both 4832 and
// 596494, so neither an id nor an internal code singles out a row.
const TJdCourierRow JdCouriers[] = {
    {"JD", "JD", "京东快递", 2087},
    {"JDWLC2C", "JD", "京东物流个人快递", 2087},
    {"JDDJ", "JD", "京东大件", 2087},
    {"JopPayHot", "JD", "京东快递", 2087},
    {"JopCodHot", "JD", "京东快递", 2087},
    {"JopPayNew", "JD", "京东快递", 2087},
    {"JopCodNew", "JD", "京东快递", 2087},
    {"ZGYZZHDD", "POSTB", "邮政小包", 2170},
    {"PJ", "PJ", "品骏快递", 692584},
    {"ZTO56", "ZTO56", "中通快运", 680414},
    {"KYE", "KYE", "跨越速运", 599866},
    {"CN7000001003751", "KYE", "跨越速运", 599866},
    {"AF", "AIR", "亚风快运", 323141},
    {"EMSBZ", "EMS", "EMS", 3668},
    {"DBKD", "DBKD", "德邦快递", 3046},
    {"DDKY", "DBL", "德邦快运", 2119699},
    {"GTO", "GTO", "国通快递", 2465},
    {"SE", "SURE", "速尔快递", 2105},
    {"QFKD", "QFKD", "全峰快递", 2016},
    {"UC", "UC", "优速物流", 1747},
    {"ZTO", "ZTO", "中通速递", 1499},
    {"ZJS", "ZJS", "宅急送", 1409},
    {"YUNDA", "YUNDA", "韵达快递", 1327},
    {"STO", "STO", "申通快递", 470},
    {"SF", "SF", "顺丰快递", 467},
    {"EMS", "EMS", "EMS", 465},
    {"EYB", "EMS", "EMS", 465},
    {"YTO", "YTO", "圆通快递", 463},
    {"JopSelf", "SELF", "厂家自送", 1274},
    {"FAST", "FAST", "快捷快递", 2094},
    {"UAPEX", "UAPEX", "全一快递", 2100},
    {"QY", "UAPEX", "全一快递", 2100},
    {"2608021499_235", "ANE56", "安能物流", 4832},
    {"ANE", "ANE56", "安能物流", 4832},
    {"ANXB", "ANE56", "安能物流", 596494},
    {"SXJD", "SXJD", "顺心捷达", 10000117},
    {"YDKY", "YUNDA56", "韵达快运", 731302},
    {"ZYKD", "ZYKD", "众邮快递", 881232},
    {"FENGWANG", "FENGWANG", "丰网速运", 1819479},
    {"JTSD", "JTSD", "极兔速递", 1255654},
    {"DSBK", "YZDSBK", "邮政电商标快", 2124945},
};

} // namespace

TJdLogisticsService::TJdLogisticsService()
{
    for (const TJdCourierRow &row : JdCouriers)
        Add(row.id, QString::fromLatin1(row.code), QString::fromLatin1(row.internalCode), QString::fromUtf8(row.fullName));
    if (const ILogisticsCompanyPtr post = ByCode(QStringLiteral("DSBK")))
        post->SetShortName(QStringLiteral("邮政"));
}

// The internal code decides, not JD's own: "JopPayHot" carries "JD" and so becomes JD Express.
ILogisticsCompanyPtr TJdLogisticsService::CreateCompany(const QString &code, const QString &internalCode,
                                                        const QString &fullName, qint64 id)
{
    if (internalCode == QLatin1String("JD"))
        return std::make_shared<TJdLogisticsCompany>(id, code, internalCode, fullName);
    return std::make_shared<TJdAlphaLogisticsCompany>(id, code, internalCode, fullName);
}

// False means there was no order or no JD shop to send through; a refusal by JD is raised instead.
bool TJdBaseLogisticsCompany::Send(const IOrderItemPtr &order, const IShopItemPtr &shop)
{
    if (!order)
        return false;
    IShopItemPtr jd = order->GetShop();
    if (!IsJdShop(jd))
        jd = shop;
    if (!IsJdShop(jd))
        return false;
    const QString waybill = order->GetLogisticsNo();
    // Both the sent status and the tag are needed. A shop that can't replace numbers falls through
    // to the ordinary shipment call.
    if (order->GetStatus() == osAfterSent && order->GetTags().Values(QStringLiteral("isResend")) == QLatin1String("1"))
        if (const auto updater = Supports<IOrderWaybillUpdater>(jd)) {
            TOrderSimpleWaybillData data;
            data.CompanyCode = GetCode();
            // "A,B" becomes two numbers under the one courier code.
            data.WaybillNos = waybill.split(u',');
            updater->ReplaceWaybillNo(order->GetSerialNo(), {data});
            return true;
        }
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), order->GetSerialNo());
    params.Add(QStringLiteral("logiCoprId"), GetId());
    params.Add(QStringLiteral("logiNo"), waybill);
    const TJson reply = jd->Rest(QStringLiteral("JingdongPopOrderShipment"), params);
    // The fallback is true, so a reply without this field counts as confirmed.
    if (reply.BoolByPath(QStringLiteral("sopjosshipmentResult.success"), true))
        return true;
    const TJson *result = reply.Find(QStringLiteral("sopjosshipmentResult"));
    const QString error = result ? result->ValueByName(QStringLiteral("chineseErrCode")) : QString();
    // Without JD's own reason the whole reply becomes the message. No return follows, so this call
    // must throw.
    RaiseShopError(-16, error.isEmpty() ? reply.ToString() : error);
}
