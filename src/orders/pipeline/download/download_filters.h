// download_filters.h — what the order download console's choices mean, without its window: the time-range
// choices, the shop list with its "download all …" entries, the status lists of the platform tabs, and the
// turning of one tab's filters into the status, seller-flag mask and parameter list a shop's download gets.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/orders/order_enums.h"
#include "runtime/date_time.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class TDataSet;
class IOrderTypes;

// The time-range choices, in the order of the list.
enum class TDownloadTimeType : int { SinceLastSync, Last24Hours, Last48Hours, Last72Hours, LastWeek, LastMonth, Custom };
const QStringList &DownloadTimeTypeTexts();

struct TDownloadRange {
    TDateTime Start;
    TDateTime End;
};
// The range a choice stands for at now; nullopt for "自定义" (the pickers stay as they are).
std::optional<TDownloadRange> DownloadTimeRange(TDownloadTimeType type, const TDateTime &now, const TDateTime &lastSync);

// One entry of the shop list: a shop (Value 0) or "all shops of a kind" (Value -2 … -9; -1 every shop).
struct TDownloadShopEntry {
    QString Nick;          // first column: the seller nick, or the entry's text
    QString PlatformName;  // the platform's Chinese name
    QString ShopName;
    int Value = 0;
    QString Kind;          // the shop kind ("Top", …); empty for "一键下载所有店铺"
};
inline constexpr int AllShopsValue = -1;
// The entries from the rows of top_shop (top_seller_nick, top_shop_kind, top_shop_name; "NoShop" left out,
// ordered by kind and nick): "一键下载所有店铺", one "all of a kind" entry for each kind present (Taobao
// first), then the shops.
std::vector<TDownloadShopEntry> BuildDownloadShopList(TDataSet &rows);
inline constexpr const char *DownloadShopListSql =
    "SELECT top_seller_nick,top_shop_kind,top_shop_name FROM top_shop where top_shop_kind<>'NoShop' "
    "order by top_shop_kind,top_seller_nick";
// The kind an "all" entry value selects ("Top" for -2 … "Ks" for -9); empty for any other value.
QString DownloadAllEntryKind(int value);

// The Chinese name of a platform in the error log ("Top" 淘宝 …; empty for any other kind).
QString PlatformCnName(const QString &kind);

// Status lists of the tabs.
QStringList TaobaoStatusTexts(const QString &tradeType);
QString TaobaoStatusForType(const QString &tradeType);  // the status text a trade type change selects
const QStringList &TaobaoTradeTypeTexts();
const QStringList &JdStatusTexts();
const QStringList &AopStatusTexts();
const QStringList &SuningStatusTexts();
const QStringList &PddStatusTexts();
const QStringList &DouyinStatusTexts();
const QStringList &DouyinTradeTypeTexts();
const QStringList &KsTradeTypeTexts();
// The Kuaishou statuses of a trade type (0 normal, 1 distribution) and the index it selects.
QStringList KsStatusTexts(int tradeType);
int KsDefaultStatusIndex(int tradeType);

// The choices of the platform tabs.
struct TDownloadFilters {
    // Taobao: type and status texts, flag boxes 0–5.
    QString TopType = QStringLiteral("淘宝默认");
    QString TopStatus = QStringLiteral("买家已付款");
    std::array<bool, 6> TopFlags{};
    // JD: status text, flag boxes gray … purple.
    QString JdStatus = QStringLiteral("等待出库");
    std::array<bool, 6> JdFlags{true, true, true, true, true, true};
    // 1688: buyer, status and trade-type texts, flag boxes gray, red, yellow, green, blue.
    QString AopBuyer;
    QString AopStatus = QStringLiteral("买家已付款");
    QString AopTradeType = QStringLiteral("兼容全部类型");
    std::array<bool, 5> AopFlags{true, true, true, true, true};
    // Suning: status item (-1 none), flag mask from the settings file.
    int SunStatus = -1;
    qint32 SunFlagMask = -1;
    // Pinduoduo: status item, "使用新模式下载", flag boxes 0–5.
    int PddStatus = 0;
    bool PddSmartDown = true;
    std::array<bool, 6> PddFlags{true, true, true, true, true, true};
    // Douyin: status text and trade-type text.
    QString DouStatus = QStringLiteral("买家已付款");
    QString DouType = QStringLiteral("默认订单");
    // Kuaishou: trade type (0 "普通订单", 1 "分销订单") and status item.
    int KsType = 0;
    int KsStatus = 2;
    // Taobao invoices fetched with the orders (the run's start step sets it).
    bool CaptureInvoice = false;
    // JD: "Trade.Jd.DetectTruncatedProps".
    bool JdDetectTruncatedProps = false;
};

// The seller-flag mask of a row of boxes: bit n for each checked box n.
template <size_t N>
qint32 FlagMaskOf(const std::array<bool, N> &boxes)
{
    qint32 mask = 0;
    for (size_t i = 0; i < N; ++i)
        if (boxes[i])
            mask |= qint32(1) << i;
    return mask;
}
// A stored comma list of checked tags ("0,2,5") as boxes; an absent list checks none.
template <size_t N>
std::array<bool, N> FlagBoxesOf(const QString &list)
{
    std::array<bool, N> boxes{};
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int tag = part.trimmed().toInt(&ok);
        if (ok && tag >= 0 && tag < int(N))
            boxes[size_t(tag)] = true;
    }
    return boxes;
}
template <size_t N>
QString FlagListOf(const std::array<bool, N> &boxes)
{
    QStringList tags;
    for (size_t i = 0; i < N; ++i)
        if (boxes[i])
            tags << QString::number(i);
    return tags.join(u',');
}

// What one shop's download gets.
struct TShopDownloadFilter {
    bool Download = true;  // false for Yihaodian: the shop's headers only
    TOrderStatus Status = osAny;
    qint32 Mask = -1;
    bool HasParams = true;  // Suning has no parameter list
    TTagList Params;
    QString Error;          // a range the platform refuses: logged, the shop skipped
};
// The filter of a shop of that kind. aopTypes: the 1688 platform's order types (may be null).
// start and end: the run's range (Pinduoduo refuses more than 31 days).
TShopDownloadFilter BuildShopDownloadFilter(const QString &kind, const TDownloadFilters &filters, const TDateTime &start,
                                            const TDateTime &end, const IOrderTypes *aopTypes = nullptr);
// Numeric Boolean text: true "-1", false "0".
QString NumericBoolText(bool value);
