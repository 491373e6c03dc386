/*
 * Builds the one registry of JD order attributes and turns their stored codes into the Chinese
 * texts shown. Registration hands the value functions to the registry as callbacks, so a new code
 * needs a branch in its function, not a new entry. JdExtAttrs returns that registry without
 * filling it, so RegisterJdExtAttrs has to run first.
 */
#include "adapters/jd/jd_ext_attrs.h"

#include "adapters/jd/jd_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"

#include <mutex>

namespace {

std::once_flag JdAttrsFilled;

// The registry is created on the first call, so it does not depend on the initialisation order of
// other globals.
std::shared_ptr<TRegisteredExtAttrs> &JdAttrRegistry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

void FillJdAttrs(TRegisteredExtAttrs &registry)
{
    const QString trade = QStringLiteral("top_trade");
    registry.Add(JdAttr::TryBeforePay, -2, trade, QStringLiteral("orderMarkDesc.TryBeforePayLater"), QStringLiteral("先试后买"),
                 JdYesNoValue)
        ->SetBackgroundColor(0x3CA2E6);
    registry.Add(JdAttr::PartialShipment, -2, trade, QString(), QStringLiteral("部分发货"), JdYesNoValue)
        ->SetBackgroundColor(0x6C6CF5);
    const TItemExtAttrPtr kind =
        registry.Add(JdAttr::DeliveryKind, -2, trade, QString(), QStringLiteral("京东配送方式"), JdDeliveryKindValue);
    kind->SetShortName(QStringLiteral("京配"));
    kind->SetBackgroundColor(0x3AC267);
    registry.Add(JdAttr::AssignedCourier, 6, trade, QStringLiteral("logistics_code"), QStringLiteral("指定物流"),
                 JdAssignedCourierValue)
        ->SetBackgroundColor(0x3AC267);
    // This entry has no value function, unlike the others.
    registry.Add(JdAttr::ReceiverChange, -1, trade, QString(), QStringLiteral("收件变更"));
    registry.Add(JdAttr::DoorDelivery, -2, trade, QString(), QStringLiteral("送货上门"), JdDoorDeliveryValue)
        ->SetBackgroundColor(0x3AC267);
}

} // namespace

void RegisterJdExtAttrs()
{
    std::call_once(JdAttrsFilled, [] { FillJdAttrs(*JdAttrRegistry()); });
}

std::shared_ptr<TRegisteredExtAttrs> JdExtAttrs()
{
    return JdAttrRegistry();
}

// Only the exact text "1" counts as yes; an empty value shows as 否.
QString JdYesNoValue(const QString &value)
{
    return value == QLatin1String("1") ? QStringLiteral("是") : QStringLiteral("否");
}

QString JdDeliveryKindValue(const QString &value)
{
    if (value == QLatin1String("68"))
        return QStringLiteral("京配");
    if (value == QLatin1String("69"))
        return QStringLiteral("京配自提");
    if (value == QLatin1String("71"))
        return QStringLiteral("同城配送");
    return QStringLiteral("普通配送");
}

// With "ABC" as the code, a known courier gives "ABC(full name)" and an unknown one
// "ABC(未支持快递-ABC)". Without a platform or courier service the bare code is returned.
QString JdAssignedCourierValue(const QString &value)
{
    const auto platform = TJDPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    if (!couriers)
        return value;
    if (const ILogisticsCompanyPtr courier = couriers->ByCode(value))
        return value + u'(' + courier->GetFullName() + u')';
    return value + QStringLiteral("(未支持快递-") + value + u')';
}

QString JdDoorDeliveryValue(const QString &value)
{
    if (value == QLatin1String("1"))
        return QStringLiteral("大件送货上门");
    if (value == QLatin1String("2"))
        return QStringLiteral("中小件送货上门");
    if (value == QLatin1String("3"))
        return QStringLiteral("修改为不支持送货上门");
    // Covers an empty value too, while "3" keeps a text of its own for a changed order.
    return QStringLiteral("不支持送货上门");
}
