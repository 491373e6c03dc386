/*
 * Turns the choices of the download console into what one shop's download needs: a time range, the
 * entries of the shop list and a filter of order status, flag mask and named parameters. The
 * functions keep no state between calls apart from constant text lists built on first use. A
 * choice comes back either as the text of a list entry (Taobao, JD, 1688, Douyin) or as its
 * position in the list (Pdd, Suning, the Ks status). BuildShopDownloadFilter then looks it up in a
 * table, so each text list and its lookup have to change together.
 */
#include "orders/pipeline/download/download_filters.h"

#include "orders/pipeline/download/comn_filter_controller.h"

#include "data/query/data_set.h"
#include "platform/model/shop_ident.h"
#include "server/open_api.h"
#include "server/top_api.h"

#include <cmath>

namespace {

QStringList Texts(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// One "download all shops of a platform" entry: its text, the negative value that identifies it in
// the shop list, and the shop kind it covers. DownloadAllEntryKind searches the same table by
// value, so the values must stay distinct.
struct TAllEntry {
    const char *Text;
    int Value;
    const char *Kind;
};
// In the order the list inserts them at position 1, so the Taobao entry ends up first.
constexpr TAllEntry AllEntries[] = {
    {"一键下载所有快手店铺", -9, "Ks"},   {"一键下载所有抖音店铺", -8, "Dou"},    {"一键下载所有苏宁店铺", -7, "Sun"},
    {"一键下载所有拼多多店铺", -6, "Pdd"}, {"一键下载所有一号店店铺", -5, "Yop"}, {"一键下载所有阿里店铺", -4, "Aop"},
    {"一键下载所有京东店铺", -3, "Jop"},   {"一键下载所有淘宝店铺", -2, "Top"},
};

// Compares exactly, so callers trim the text first.
bool IsDealerType(const QString &type)
{
    return type == QStringLiteral("经销平台(供应商)") || type == QStringLiteral("经销平台(分销商)");
}

// One comma-separated value. The literals are joined by the language, so the comma that ends each
// piece is what keeps its last type apart from the first of the next.
constexpr const char *AllTaobaoTypes =
    "fixed,auction,guarantee_trade,step,independent_simple_trade,independent_shop_trade,auto_delivery,ec,cod,"
    "game_equipment,shopex_trade,netcn_trade,external_trade,instant_trade,b2c_cod,hotel_trade,super_market_trade,"
    "super_market_cod_trade,taohua,waimai,o2o_offlinetrade,nopaid,step,eticket,tmall_i18n,insurance_plus,finance,"
    "pre_auth_type,lazada";

void TaobaoFilter(const TDownloadFilters &f, TShopDownloadFilter &filter)
{
    // The Taobao status travels as a text parameter in each branch below, so the status field
    // stays neutral.
    filter.Status = osAny;
    filter.Mask = FlagMaskOf(f.TopFlags);
    filter.Params.SetValue(QStringLiteral("captureInvoice"), NumericBoolText(f.CaptureInvoice));
    const QString type = f.TopType.trimmed();
    const QString status = f.TopStatus.trimmed();
    // Distribution orders return early: their type is fixed here, and falling through would
    // overwrite it with the result of the ordinary type translation.
    if (type == QStringLiteral("分销平台")) {
        filter.Params.SetValue(QStringLiteral("type"), QStringLiteral("fenxiao"));
        filter.Params.SetValue(QStringLiteral("status"), TTopApi::GetStatusEnByCn(status));
        return;
    }
    // Both dealer types share one type code and differ in the identity, "1" for the supplier and
    // "2" for the distributor. Their status texts are a list of their own, hence a different
    // translation from the one used for ordinary and distribution orders.
    if (IsDealerType(type)) {
        filter.Params.SetValue(QStringLiteral("type"), QStringLiteral("jingxiao"));
        filter.Params.SetValue(QStringLiteral("identity"),
                               type == QStringLiteral("经销平台(供应商)") ? QStringLiteral("1") : QStringLiteral("2"));
        filter.Params.SetValue(QStringLiteral("status"), DealerOrderStatusToCode(status));
        return;
    }
    if (type == QStringLiteral("淘宝默认"))
        filter.Params.SetValue(QStringLiteral("type"), QStringLiteral("fixed"));
    else if (type == QStringLiteral("全部类型"))
        filter.Params.SetValue(QStringLiteral("type"), QString::fromLatin1(AllTaobaoTypes));
    else
        filter.Params.SetValue(QStringLiteral("type"), TTopApi::GetTypeEnByCn(type));
    filter.Params.SetValue(QStringLiteral("status"), TTopApi::GetStatusEnByCn(status));
}

using TStatusTexts = std::initializer_list<std::pair<const char *, TOrderStatus>>;

// The status a status text of a tab stands for; other when the text is none of them.
TOrderStatus StatusOfText(const QString &text, TStatusTexts statuses, TOrderStatus other)
{
    // The first equal text wins and the comparison is exact. The caller picks the fallback: JD
    // falls back to osAny, 1688 to osUnknown.
    for (const auto &[name, status] : statuses)
        if (text == QString::fromUtf8(name))
            return status;
    return other;
}

// "收款确认(服务完成)" is the state after the buyer's receipt (cash collected, service done): it asks for
// the finished orders, as "完成" does, never for the paid ones still to be shipped.
const TStatusTexts JdStatuses = {
    {"等待出库", osAfterPay},     {"发往配送中心", osToDistribution}, {"配送中心已收货", osInDistribution},
    {"等待确认收货", osAfterSent}, {"收款确认(服务完成)", osAfterSign}, {"完成", osAfterSign},
    {"已取消订单", osCancel},      {"已锁定订单", osLocked},
};

// Several texts share osBeforePay, so the mapping can't be reversed to recover the text that was
// chosen. The texts must equal those of AopStatusTexts character for character, otherwise a choice
// ends as osUnknown.
const TStatusTexts AopStatuses = {
    {"等待买家付款", osBeforePay},     {"买家已付款", osAfterPay},   {"卖家已发货", osAfterSent},
    {"交易成功", osAfterSign},        {"交易取消-违约金等交割完毕", osCancel}, {"等待卖家操作", osBeforePay},
    {"等待买家确认操作", osBeforePay}, {"等待卖家推进", osBeforePay},
};

// Takes the status at a list position; a negative position (nothing chosen) or one past the end
// gives the fallback. Pdd relies on this: its list has four texts but three statuses are passed,
// so position 3, "全部交易状态订单", becomes osAny.
TOrderStatus IndexedStatus(int index, std::initializer_list<TOrderStatus> statuses, TOrderStatus other)
{
    return index >= 0 && index < int(statuses.size()) ? *(statuses.begin() + index) : other;
}

// Looks the code up by text because codes and list positions part ways: "样品订单" is at position 9
// but has code 10. A text outside the table gives an empty string.
QString DouyinTypeCode(const QString &text)
{
    static const std::pair<const char *, const char *> map[] = {
        {"默认订单", ""},      {"普通订单", "0"},     {"拼团订单", "1"}, {"定金预售订单", "2"},
        {"订金找贷订单", "3"}, {"拍卖订单", "4"},     {"0元单订单", "5"}, {"回收订单", "6"},
        {"寄卖订单", "7"},     {"样品订单", "10"},    {"达人买样订单", "12"},
    };
    const QString trimmed = text.trimmed();
    for (const auto &[name, code] : map)
        if (trimmed == QString::fromUtf8(name))
            return QString::fromLatin1(code);
    return QString();
}

} // namespace

const QStringList &DownloadTimeTypeTexts()
{
    static const QStringList texts = Texts({"最后下载时间到现在", "最近 24 小时", "最近 48 小时", "最近 72 小时", "最近 1 周",
                                            "最近 1 月", "自定义"});
    return texts;
}

// Ranges end at now and differ in their start. Custom answers nullopt, meaning there is nothing to
// compute and the caller keeps the times it has. The last sync time is taken as given, without a
// check that it lies before now.
std::optional<TDownloadRange> DownloadTimeRange(TDownloadTimeType type, const TDateTime &now, const TDateTime &lastSync)
{
    TDownloadRange range{now, now};
    switch (type) {
    case TDownloadTimeType::SinceLastSync:
        range.Start = lastSync;
        break;
    case TDownloadTimeType::Last24Hours:
        range.Start = now.AddDays(-1);
        break;
    case TDownloadTimeType::Last48Hours:
        range.Start = now.AddDays(-2);
        break;
    case TDownloadTimeType::Last72Hours:
        range.Start = now.AddDays(-3);
        break;
    case TDownloadTimeType::LastWeek:
        range.Start = now.AddDays(-7);
        break;
    case TDownloadTimeType::LastMonth: {
        // QDate::addMonths shortens the day to fit the month, which is how a short month is
        // noticed. On 31 March at 10:00 it yields the last day of February, the days differ, and
        // the range starts on 1 March at 10:00; on 15 March it starts on 15 February. The time of
        // day is kept in both cases.
        const QDateTime at = now.ToQDateTime();
        QDate day = at.date().addMonths(-1);
        // A previous month too short for today's day: the month so far instead.
        if (day.day() != at.date().day())
            day = QDate(at.date().year(), at.date().month(), 1);
        range.Start = TDateTime::FromQDateTime(QDateTime(day, at.time()));
        break;
    }
    case TDownloadTimeType::Custom:
        return std::nullopt;
    }
    return range;
}

// Walks the rows from the first to the end, so the caller's cursor is moved. The entry for all
// shops is present even when there are no rows.
std::vector<TDownloadShopEntry> BuildDownloadShopList(TDataSet &rows)
{
    std::vector<TDownloadShopEntry> entries;
    entries.push_back({QStringLiteral("一键下载所有店铺"), QString(), QString(), AllShopsValue, QString()});
    QStringList kinds;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        TDownloadShopEntry shop;
        shop.Nick = rows.FieldByName(QStringLiteral("top_seller_nick")).AsString();
        shop.Kind = rows.FieldByName(QStringLiteral("top_shop_kind")).AsString();
        shop.PlatformName = TOpenApi::GetShopKindCnByEn(shop.Kind);
        shop.ShopName = rows.FieldByName(QStringLiteral("top_shop_name")).AsString();
        if (!kinds.contains(shop.Kind))
            kinds << shop.Kind;
        entries.push_back(shop);
    }
    // A platform's entry appears once at least one of its shops was read. With Pdd and Top shops,
    // Pdd is inserted at position 1 and Top then pushes it to 2, giving all shops, all Taobao, all
    // Pdd, then the single shops in row order.
    for (const TAllEntry &all : AllEntries)
        if (kinds.contains(QString::fromLatin1(all.Kind)))
            entries.insert(entries.begin() + 1, TDownloadShopEntry{QString::fromUtf8(all.Text), QString(), QString(),
                                                                   all.Value, QString::fromLatin1(all.Kind)});
    return entries;
}

// Reverse lookup for the entries above, for example -6 gives "Pdd". A value outside the table
// gives an empty string, so the caller must tell that case apart.
QString DownloadAllEntryKind(int value)
{
    for (const TAllEntry &all : AllEntries)
        if (all.Value == value)
            return QString::fromLatin1(all.Kind);
    return QString();
}

QString PlatformCnName(const QString &kind)
{
    static const std::pair<const char *, const char *> names[] = {
        {"Top", "淘宝"}, {"Jop", "京东"}, {"Aop", "阿里"}, {"Pdd", "拼多多"}, {"Sun", "苏宁"}, {"Yop", "一号店"},
    };
    for (const auto &[code, name] : names)
        if (kind == QLatin1String(code))
            return QString::fromUtf8(name);
    return QString();
}

QStringList TaobaoStatusTexts(const QString &tradeType)
{
    QStringList texts{QStringLiteral("全部交易状态订单")};
    if (IsDealerType(tradeType.trimmed())) {
        // Each dealer state has the form key=text. What follows the first "=" is shown, and
        // TaobaoFilter later hands that text to DealerOrderStatusToCode.
        for (const QString &state : DealerOrderStatusTexts())
            texts << state.section(u'=', 1);
        return texts;
    }
    return texts + Texts({"没有创建支付宝交易", "等待买家付款", "买家已付款", "卖家已发货", "买家已签收,货到付款专用", "交易成功",
                          "付款以后用户退款成功,交易自动关闭", "付款以前,卖家或买家主动关闭交易", "平台直送交易"});
}

// The preselected status has to exist in the list TaobaoStatusTexts gives for the same type, and
// the dealer types name their paid state differently.
QString TaobaoStatusForType(const QString &tradeType)
{
    return IsDealerType(tradeType.trimmed()) ? QStringLiteral("付款成功,待供应商发货") : QStringLiteral("买家已付款");
}

const QStringList &TaobaoTradeTypeTexts()
{
    static const QStringList texts = Texts({"淘宝默认", "一口价", "货到付款", "分销平台", "经销平台(供应商)", "经销平台(分销商)",
                                            "分阶段付款", "拍卖订单", "天猫国际", "0元试用订单", "全部类型"});
    return texts;
}

const QStringList &JdStatusTexts()
{
    static const QStringList texts = Texts({"等待出库", "发往配送中心", "配送中心已收货", "等待确认收货", "收款确认(服务完成)", "完成",
                                            "已取消订单", "已锁定订单"});
    return texts;
}

const QStringList &AopStatusTexts()
{
    static const QStringList texts = Texts({"等待买家付款", "买家已付款", "卖家已发货", "交易成功", "交易取消-违约金等交割完毕",
                                            "等待卖家操作", "等待买家确认操作", "等待卖家推进"});
    return texts;
}

// The order matters: the filter reads the Suning status by position, so moving a text here without
// its status in BuildShopDownloadFilter would download other orders than the ones chosen.
const QStringList &SuningStatusTexts()
{
    static const QStringList texts = Texts({"买家已付款", "卖家已发货", "交易已完成", "交易已关闭", "全部交易状态订单"});
    return texts;
}

const QStringList &PddStatusTexts()
{
    static const QStringList texts = Texts({"买家已付款", "卖家已发货", "买家已签收,货到付款专用", "全部交易状态订单"});
    return texts;
}

// The position of a text in this list selects its status in BuildShopDownloadFilter, so both must
// keep the same order.
const QStringList &DouyinStatusTexts()
{
    static const QStringList texts = Texts({"买家未付款", "买家已付款", "卖家已发货", "已取消", "已完成", "全部状态"});
    return texts;
}

const QStringList &DouyinTradeTypeTexts()
{
    static const QStringList texts = Texts({"默认订单", "普通订单", "拼团订单", "定金预售订单", "订金找贷订单", "拍卖订单",
                                            "0元单订单", "回收订单", "寄卖订单", "样品订单", "达人买样订单"});
    return texts;
}

const QStringList &KsTradeTypeTexts()
{
    static const QStringList texts = Texts({"普通订单", "分销订单"});
    return texts;
}

QStringList KsStatusTexts(int tradeType)
{
    if (tradeType == 1)
        return Texts({"全部交易状态订单", "买家已付款", "交易成功"});
    return Texts({"全部交易状态订单", "等待买家付款", "买家已付款", "卖家已发货", "交易成功"});
}

// Both answers point at "买家已付款": position 1 in the short list of distribution orders, position 2
// in the ordinary one.
int KsDefaultStatusIndex(int tradeType)
{
    return tradeType == 1 ? 1 : 2;
}

// True is "-1", not "1". Other switches of the filter are written as "True" or "true", so the
// forms are not interchangeable.
QString NumericBoolText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Fills the filter for one shop kind. Problems with the choices are reported in Error and a
// platform that is not downloaded by Download being false, so a caller checks both before using
// the rest. A kind that matches no branch gets the filter's default values.
TShopDownloadFilter BuildShopDownloadFilter(const QString &kind, const TDownloadFilters &f, const TDateTime &start,
                                            const TDateTime &end, const IOrderTypes *aopTypes)
{
    TShopDownloadFilter filter;
    if (kind == QLatin1String("Top")) {
        TaobaoFilter(f, filter);
    } else if (kind == QLatin1String("Jop")) {
        filter.Status = StatusOfText(f.JdStatus.trimmed(), JdStatuses, osAny);
        filter.Mask = FlagMaskOf(f.JdFlags);
        filter.Params.SetValue(QStringLiteral("DetectTruncatedProps"),
                               f.JdDetectTruncatedProps ? QStringLiteral("True") : QStringLiteral("False"));
    } else if (kind == QLatin1String("Aop")) {
        filter.Status = StatusOfText(f.AopStatus.trimmed(), AopStatuses, osUnknown);
        filter.Mask = FlagMaskOf(f.AopFlags);
        if (!f.AopBuyer.isEmpty())
            filter.Params.SetValue(QStringLiteral("buyerLoginId"), f.AopBuyer);
        // Adds a line for each order type with the chosen display name, so types sharing a name
        // are all requested. Without a type list, or when the text names no type, no tradeType is
        // sent.
        for (int i = 0; aopTypes && i < aopTypes->GetCount(); ++i) {
            const IShopIdentPtr type = aopTypes->GetItems(i);
            if (type && type->GetDisplayName() == f.AopTradeType)
                filter.Params.Add(QStringLiteral("tradeType=") + type->GetIdent());
        }
        filter.Params.SetValue(QStringLiteral("captureInvoice"), NumericBoolText(f.CaptureInvoice));
    } else if (kind == QLatin1String("Pdd")) {
        filter.Status = IndexedStatus(f.PddStatus, {osAfterPay, osAfterSent, osAfterSign}, osAny);
        filter.Mask = FlagMaskOf(f.PddFlags);
        filter.Params.SetValue(QStringLiteral("SmartSource"), f.PddSmartDown ? QStringLiteral("true") : QStringLiteral("false"));
        // Whole days, the fraction dropped.
        const double days = std::trunc(end.Value() - start.Value());
        // With the fraction dropped, 31 days and 23 hours count as 31 and pass, while 32 full days
        // are refused. The absolute value means a range reversed by 40 days gets this message, and
        // one reversed by 2 days gets the next.
        if (std::fabs(days) >= 32)
            filter.Error = QStringLiteral("拼多多按时间查询范围不能大于一个月，请调整查询范围");
        else if (start > end)
            filter.Error = QStringLiteral("查询时间范围开始时间不能大于结束时间");
    } else if (kind == QLatin1String("Sun")) {
        // No choice (a negative position) counts as the first entry, paid orders. Position 4, all
        // orders, lies past the four statuses and becomes osAny.
        filter.Status = IndexedStatus(f.SunStatus < 0 ? 0 : f.SunStatus, {osAfterPay, osAfterSent, osAfterSign, osClosed}, osAny);
        filter.Mask = f.SunFlagMask;
        filter.HasParams = false;
    } else if (kind == QLatin1String("Dou")) {
        const int item = DouyinStatusTexts().indexOf(f.DouStatus.trimmed());
        filter.Status = IndexedStatus(item, {osBeforePay, osAfterPay, osAfterSent, osCancel, osAfterSign, osAny}, osAny);
        filter.Mask = -1;
        filter.Params.SetValue(QStringLiteral("type"), DouyinTypeCode(f.DouType));
    } else if (kind == QLatin1String("Ks")) {
        filter.Mask = -1;
        if (f.KsType == 1) {
            // Positions follow the three-entry list of KsStatusTexts(1). Whatever is neither 0 nor
            // 2, including no choice, means paid orders.
            filter.Status = f.KsStatus == 0 ? osAny : f.KsStatus == 2 ? osAfterSign : osAfterPay;
            filter.Params.SetValue(QStringLiteral("type"), QStringLiteral("fenxiao"));
        } else {
            filter.Status = IndexedStatus(f.KsStatus, {osAny, osBeforePay, osAfterPay, osAfterSent, osAfterSign}, osAfterPay);
        }
    } else if (kind == QLatin1String("Yop")) {
        filter.Download = false;
    }
    return filter;
}
