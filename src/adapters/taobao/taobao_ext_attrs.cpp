/*
 * Keeps one process-wide registry of the extra attributes of Taobao orders, with the way each raw
 * value becomes display text. RegisterTaobaoExtAttrs fills it once from a local table;
 * TaobaoExtAttrs hands out the same shared object without filling it, so registration has to run
 * first for the attributes to be there. The small formatters are passed to the registry as
 * callbacks, next to colours, priorities and risk prompts.
 */
#include "adapters/taobao/taobao_ext_attrs.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/platform_helpers.h"

#include <mutex>

namespace {

std::once_flag Filled;

// The function-local static is built on the first call, and C++ guards that step against
// concurrent first calls. Both public functions come through here and so share one object.
std::shared_ptr<TRegisteredExtAttrs> &Registry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

const QString Yes = QStringLiteral("是");
const QString No = QStringLiteral("否");

// Ignores case, so True and TRUE count as well; everything else, an empty text included, gives 否.
TItemExtAttrValueFetchCallback YesIfTrue()
{
    return [](const QString &value) { return value.toLower() == QLatin1String("true") ? Yes : No; };
}

// The code is captured by value because the callback outlives this call, while the argument is a
// temporary made for the row.
TItemExtAttrValueFetchCallback YesIfCode(const QString &code)
{
    return [code](const QString &value) { return value == code ? Yes : No; };
}

QString PromiseKind(const QString &value)
{
    if (value == QLatin1String("tmallPromise"))
        return QStringLiteral("天猫服务承诺");
    if (value == QLatin1String("tmallEstimate"))
        return QStringLiteral("天猫预计时效");
    return value;
}

// An unknown value gives an empty text, whereas PromiseKind passes one through unchanged.
QString PromiseTiming(const QString &value)
{
    if (value == QLatin1String("tmallpromise.arrival.timing"))
        return QStringLiteral("到货承诺时效");
    if (value == QLatin1String("tmallpromise.consign.timing"))
        return QStringLiteral("发货承诺时效");
    if (value == QLatin1String("tmallestimate.arrival.timing"))
        return QStringLiteral("预计到货时效");
    return QString();
}

// Only the first two characters decide, so 8012 gives 当日达. Any other value stays readable behind
// the 未知时效 mark.
QString CainiaoServiceDays(const QString &value)
{
    if (value.startsWith(QLatin1String("80")))
        return QStringLiteral("当日达");
    if (value.startsWith(QLatin1String("81")))
        return QStringLiteral("次日达");
    if (value.startsWith(QLatin1String("84")))
        return QStringLiteral("多日达");
    return QStringLiteral("未知时效:") + value;
}

// 990 gives 16:30 and 5 gives 00:05, as the .2 precision pads to two digits. Text that is no
// number gives 00:00. Hours do not wrap at 24: 1500 gives 25:00.
QString MinutesAsTime(const QString &value)
{
    bool ok = false;
    int minutes = value.toInt(&ok);
    if (!ok)
        minutes = 0;
    return QString::asprintf("%.2d:%.2d", minutes / 60, minutes % 60);
}

QString DaysToArrival(const QString &value)
{
    static const char *const Names[] = {"当日达", "次日达", "三日达", "四日达", "五日达"};
    bool ok = false;
    const int days = value.toInt(&ok);
    // The range check guards the index into Names, which counts from 0, so 2 gives 三日达. Comparing
    // with the number written back rejects forms that toInt accepts, such as 01 or +1.
    if (ok && days >= 0 && days <= 4 && value == QString::number(days))
        return QString::fromUtf8(Names[days]);
    return QStringLiteral("未知时间：") + value;
}

// Looks the courier up when a value is formatted, not at registration. A missing platform, a
// missing logistics service and a courier not found all end in 未知快递 behind the raw value.
QString CourierWithName(const QString &value)
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(value) : nullptr;
    return value + (courier ? u'(' + courier->GetFullName() + u')' : QStringLiteral("(未知快递)"));
}

// Any non-empty value counts as urged, even 0.
QString UrgedMark(const QString &value)
{
    return value.isEmpty() ? QString() : QStringLiteral("已催");
}

// Filled by position. A 0 in background or priority means that Fill skips the setter, so a row
// cannot ask for 0 itself. The texts may be empty but not null, since Fill reads the first
// character of the last two.
struct TAttrRow {
    int typeId;
    const char *display;
    const char *field;
    bool camel;
    const char *source;
    int icon;
    const char *defaultValue;
    TItemExtAttrValueFetchCallback formatter;
    TColor background;  // 0: the model's default
    int priority;
    const char *shortName;
    const char *riskPrompt;
};

void Fill(TRegisteredExtAttrs &registry)
{
    using namespace TaobaoAttr;
    const char *const trade = "top_trade";
    const TColor Default = 0;
    // Several rows leave the field empty and name the same source, so Add can tell them apart only
    // by type id and the display settings. The rows for 201 to 204 each answer 是 to their own code
    // alone.
    const TAttrRow rows[] = {
        {1, "天猫直送", "tmallDelivery", false, trade, 5, "false", YesIfTrue(), Green, 0, "", ""},
        {2, "3PL 时效订单", "3plTiming", false, trade, -1, "false", YesIfTrue(), Default, 0, "", ""},
        {19, "时效服务", "timing_promise", true, trade, 2, "", PromiseKind, Red, 0, "时效承诺", ""},
        {20, "承诺类型", "promise_service", true, trade, -1, "", PromiseTiming, Default, 0, "", ""},
        {3, "时效", "cnService", false, trade, -1, "", CainiaoServiceDays, Default, 0, "", ""},
        {4, "预约日期", "osDate", false, trade, -1, "", {}, Default, 0, "", ""},
        {6, "预约时段", "osRange", false, trade, -1, "", {}, Default, 0, "", ""},
        {5, "预计送达日期", "esDate", false, trade, -1, "", {}, Default, 0, "", ""},
        {7, "预计送达时段", "esRange", false, trade, -1, "", {}, Default, 0, "", ""},
        {8, "截单时间", "cutoffMinutes", false, trade, -1, "", MinutesAsTime, Default, 0, "", ""},
        {9, "相对时间（预计时效）", "esTime", false, trade, -1, "", DaysToArrival, Default, 0, "", ""},
        {11, "最晚揽收时间", "collectTime", false, trade, -1, "", {}, Default, 0, "", ""},
        {10, "最晚发货时间", "deliveryTime", false, trade, -1, "", {}, Default, 0, "", ""},
        {12, "最晚派送时间", "sendTime", false, trade, -1, "", {}, Default, 0, "", ""},
        {13, "最晚签收时间", "signTime", false, trade, -1, "", {}, Default, 0, "", ""},
        {14, "指定物流", "deliveryCps", false, trade, -2, "", CourierWithName, Green, 50, "", ""},
        {15, "发货仓", "storeCode", false, trade, -1, "", {}, Default, 0, "", ""},
        {16, "聚单目的中心", "gatherLastCenter", false, trade, -1, "", {}, Default, 0, "", ""},
        {17, "聚单目的网点", "gatherStation", false, trade, -1, "", {}, Default, 0, "", ""},
        {13000, "家装干支装服务", "tmser_spu_code", true, "top_order", -1, "", {}, Default, 0, "", ""},
        {PartialShipment, "部分发货", "", false, trade, 9, "", YesIfCode("1"), Red, 0, "", ""},
        {BuyerAddressChange, "买家改址", "modifyAddress", false, trade, -2, "", {}, Green, 0, "", ""},
        {OnDemandDelivery, "按需配送", "", false, trade, -2, "", YesIfCode("201"), Green, 98, "",
         "【按需配送】该笔订单为承诺按需配送订单，如果修改平台建议仓配，可能导致商家判责赔付，请商家谨慎修改！"},
        {SfDelivery, "顺丰配送", "", false, trade, -2, "", YesIfCode("202"), Green, 100, "",
         "【顺丰配送】该笔订单为承诺顺丰配送订单，如果修改平台建议仓配，可能导致商家判责赔付，请商家谨慎修改！"},
        {PromisedShipment, "承诺发货", "", false, trade, -2, "", YesIfCode("203"), Green, 97, "",
         "【承诺发货】该笔订单为承诺发货订单，如果修改平台建议仓配，可能导致商家判责赔付，请商家谨慎修改！"},
        {PromisedArrival, "承诺送达", "", false, trade, -2, "", YesIfCode("204"), Green, 99, "",
         "【承诺送达】该笔订单为承诺送达订单，如果修改平台建议仓配，可能导致商家判责赔付，请商家谨慎修改！"},
        {CourierOption, "指定物流选项", "", false, trade, -1, "", [](const QString &) { return Yes; }, Default, 0, "", ""},
        {LogisticsUpgrade, "物流升级", "", false, trade, -2, "", YesIfCode("1"), Default, 60, "",
         "【物流信息升级】该笔订单为天猫时效订单，如果修改平台建议仓配，可能导致时效无法达成，请商家谨慎修改！"},
        {BuyerUrge, "客户催单", "", false, trade, -2, "", UrgedMark, Red, 0, "", ""},
        {ReceiverChange, "收件变更", "", false, trade, -1, "", {}, Default, 0, "", ""},
        {SkuChange, "改SKU", "", false, trade, -2, "", {}, Default, 0, "", ""},
    };
    for (const TAttrRow &row : rows) {
        const QString field = QString::fromLatin1(row.field);
        // Field, source and default value are read as Latin-1 and must stay ASCII; Chinese text
        // belongs in the columns read as UTF-8.
        const TItemExtAttrPtr attr =
            registry.Add(row.typeId, row.icon, QString::fromLatin1(row.source), row.camel ? SnakeToCamelCase(field) : field,
                         QString::fromUtf8(row.display), row.formatter, QString::fromLatin1(row.defaultValue));
        if (row.background)
            attr->SetBackgroundColor(row.background);
        if (row.priority)
            attr->SetPrority(row.priority);
        if (*row.shortName)
            attr->SetShortName(QString::fromUtf8(row.shortName));
        if (*row.riskPrompt)
            attr->SetRiskPrompt(QString::fromUtf8(row.riskPrompt));
    }
}

} // namespace

// Concurrent callers wait until the first has finished Fill, and later calls return at once.
// Should Fill throw, the flag stays unset and the next call starts again from the first row.
void RegisterTaobaoExtAttrs()
{
    std::call_once(Filled, [] { Fill(*Registry()); });
}

std::shared_ptr<TRegisteredExtAttrs> TaobaoExtAttrs()
{
    return Registry();
}
