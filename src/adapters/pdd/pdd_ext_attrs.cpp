/*
 * Builds the shared registry that tells how Pinduoduo order attributes are found in an order and
 * shown to the user. RegisterPddExtAttrs has to run first, because PddExtAttrs hands out the
 * registry without filling it. The order's ReadExtAttrs then walks the entries, looks up their
 * field names and stores raw values, while the functions passed to Add turn such values into
 * texts.
 */
#include "adapters/pdd/pdd_ext_attrs.h"

#include "adapters/pdd/pdd_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/platform_helpers.h"

#include <mutex>

namespace {

std::once_flag PddAttrsFilled;

std::shared_ptr<TRegisteredExtAttrs> &PddRegistry()
{
    // Created on the first call, so it does not depend on the order in which global objects are
    // constructed.
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

const QString PddYes = QStringLiteral("是");
const QString PddNo = QStringLiteral("否");

QString YesOrNo(const QString &value)
{
    return value == QLatin1String("1") ? PddYes : PddNo;
}

QString YesOrEmpty(const QString &value)
{
    return value == QLatin1String("1") ? PddYes : QString();
}

void FillPddAttrs(TRegisteredExtAttrs &registry)
{
    using namespace PddAttr;
    const QString trade = QStringLiteral("top_trade");
    auto risk = registry.Add(RiskOrder, 8, trade, SnakeToCamelCase(QStringLiteral("risk_control_status")),
                             QStringLiteral("风控订单"), YesOrNo, QStringLiteral("0"));
    risk->SetShortName(QStringLiteral("风控"));
    risk->SetBackgroundColor(RiskColor);
    registry.Add(FreeSf, 0, trade, SnakeToCamelCase(QStringLiteral("free_sf")), QStringLiteral("顺丰包邮"), YesOrNo, QStringLiteral("0"))
        ->SetBackgroundColor(NoticeColor);
    auto courier = registry.Add(DesignatedCourier, 6, trade, QStringLiteral("logistics_code"), QStringLiteral("指定物流"), PddCourierText);
    courier->SetRiskPrompt(QStringLiteral("【指定物流】该笔订单为指定物流订单，如果修改仓配，可能导致快递无法及时送达，请商家谨慎修改"));
    courier->SetBackgroundColor(NoticeColor);
    auto promise = registry.Add(PromisedShipping, 1, trade, QStringLiteral("promise_delivery_time"), QStringLiteral("承诺发货时间"));
    promise->SetShortName(QStringLiteral("优先发货"));
    promise->SetBackgroundColor(NoticeColor);
    registry.Add(Packaging, -2, trade, QStringLiteral("wrapper_description"), QStringLiteral("指定包材"))->SetBackgroundColor(NoticeColor);
    // The empty field name makes ReadExtAttrs pass over this entry, so an order's JSON does not
    // set it.
    registry.Add(PartialShipment, 9, trade, QString(), QStringLiteral("部分发货"), YesOrNo)->SetBackgroundColor(RiskColor);
    registry.Add(Consolidation, -2, trade, QStringLiteral("consolidateInfo.consolidateType"), PddConsolidationName, YesOrNo, QString())
        ->SetBackgroundColor(Orange);
    // The prefix "orderTagList." sends ReadExtAttrs to the tag list, where it looks for a tag
    // named "ship_hold". A value of "0" equals the default and is not stored.
    auto hold = registry.Add(ShipHold, -2, trade, QStringLiteral("orderTagList.ship_hold"), QStringLiteral("暂停发货"), YesOrEmpty,
                             QStringLiteral("0"));
    hold->SetRemark(QStringLiteral("【暂停发货】指订单因发货地疫情影响，暂不支持发货，当疫情限制解除时，订单将重启承诺发货时间倒计时并支持发货。"));
    hold->SetBackgroundColor(Orange);
    auto direct = registry.Add(DirectMail, -2, trade, QStringLiteral("orderTagList.direct_mail_activity"), QStringLiteral("直邮活动"),
                               YesOrEmpty, QStringLiteral("0"));
    direct->SetShortName(QStringLiteral("直邮"));
    direct->SetBackgroundColor(NoticeColor);
}

} // namespace

QString PddCourierText(const QString &value)
{
    // The courier is looked up when the text is wanted, so the registry can be filled before the
    // couriers exist. An unknown code X reads "X(未支持快递-X)".
    const auto platform = TPinDuoDuoService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(value) : nullptr;
    return value + (courier ? u'(' + courier->GetFullName() + u')' : QStringLiteral("(未支持快递-") + value + u')');
}

QString PddConsolidationName(const QString &value)
{
    // The position is the marketplace's type number, so the empty place at 4 must stay: 5 gives
    // 日本集运, while 4 and 18 both fall through to the general text, as in "类型4集运".
    static const char *const Names[] = {"香港集运",   "新彊中转",   "哈萨克斯坦集运", "西藏中转",         nullptr,
                                        "日本集运",   "台湾集运",   "韩国集运",       "新加坡集运",       "马来西亚集运",
                                        "泰国集运",   "越南集运",   "吉尔吉斯斯坦集运", "乌兹别克斯坦集运", "甘肃中转",
                                        "内蒙中转",   "宁夏中转",   "青海中转"};
    bool ok = false;
    const int kind = value.toInt(&ok);
    if (ok && kind >= 0 && kind < int(std::size(Names)) && Names[kind])
        return QString::fromUtf8(Names[kind]);
    return QStringLiteral("类型") + value + QStringLiteral("集运");
}

void RegisterPddExtAttrs()
{
    std::call_once(PddAttrsFilled, [] { FillPddAttrs(*PddRegistry()); });
}

std::shared_ptr<TRegisteredExtAttrs> PddExtAttrs()
{
    return PddRegistry();
}
