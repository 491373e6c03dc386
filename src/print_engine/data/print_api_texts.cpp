// The longer texts of a waybill: the goods list, the buyer's message and the seller's memo, the routing
// text printed in large type and the transit station.
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_values.h"

#include "data/couriers/logistics_partner_api.h"
#include "print_engine/data/china_api.h"
#include "print_engine/data/print_sort.h"
#include "runtime/log.h"

#include <QHash>

#include <algorithm>

using PrintValues::TrimControl;

namespace {

// Every CR LF or lone LF as CR LF.
QString CrLf(QString text)
{
    // Folding CR LF to LF first keeps existing pairs from growing: "a\r\nb" would otherwise come
    // out of the second replace as "a\r\r\nb". A CR without an LF stays as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// The goods-list columns and the macro of each.
const QStringList &LineColumns()
{
    // Same order as LineColumn below: rows are built and read by those positions, while the sort
    // finds its columns by these names. A new column goes into both and into the row appended in
    // MyOrderList.
    static const QStringList columns{
        QStringLiteral("top_order_id"),   QStringLiteral("top_title"),     QStringLiteral("top_short_title"),
        QStringLiteral("top_sku_short_title"), QStringLiteral("top_num"), QStringLiteral("top_price"),
        QStringLiteral("top_outer_iid"),  QStringLiteral("top_outer_sid"), QStringLiteral("top_sku_properties_name"),
        QStringLiteral("top_location_code"), QStringLiteral("top_bar_code"), QStringLiteral("top_admin_memo"),
        QStringLiteral("top_item_house"), QStringLiteral("top_supply_isd")};
    return columns;
}

enum LineColumn {
    cOrderId, cTitle, cShortTitle, cSkuShortTitle, cNum, cPrice, cOuterIid, cOuterSid, cProperties,
    cLocation, cBarCode, cMemo, cHouse, cSupplyIsd
};

// Keys are the text between the brackets and must match exactly; a name that is not here prints as
// typed, brackets included.
const QHash<QString, int> &Macros()
{
    static const QHash<QString, int> macros{
        {QStringLiteral("数量"), cNum},           {QStringLiteral("价格"), cPrice},
        {QStringLiteral("商品简称"), cShortTitle}, {QStringLiteral("商品标题"), cTitle},
        {QStringLiteral("商家编码"), cOuterIid},   {QStringLiteral("二级商家编码"), cOuterSid},
        {QStringLiteral("销售属性"), cProperties}, {QStringLiteral("货位号"), cLocation},
        {QStringLiteral("商品条码"), cBarCode},    {QStringLiteral("商品备注"), cMemo},
        {QStringLiteral("商品货仓"), cHouse},      {QStringLiteral("供应商货号"), cSupplyIsd},
        {QStringLiteral("二级简称"), cSkuShortTitle}, {QStringLiteral("子订单记录号"), cOrderId}};
    return macros;
}

QString CellText(const QVariant &value, int column)
{
    // An amount as its column's text: the shortest form ("12.5", "30").
    if (column == cPrice)
        return Currency::FromDouble(value.toDouble()).ToString();
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// Collects the group's lines that are not closed into rows, merging on request, then sorts them
// and fills OrderListFormat once per row. The sort has to follow the merging, because merged holds
// row indexes that stay right only while rows are appended.
QString TPrintApi::MyOrderList(qint64 group, bool autoMerger)
{
    const TPrintSettings &s = Settings();
    if (!s.OrderListEnabled)
        return QString();

    // The line order: the goods sort, else the order-list sort when it names goods columns only.
    QList<TPrintSortKey> keys;
    QString sort = s.LogisticsCompanyOrderByField;
    bool fromOrderList = false;
    if (sort.isEmpty()) {
        sort = s.XuhaoOrderByField;
        fromOrderList = true;
        // The order-list setting may also name trade columns, which the goods rows do not have.
        // One such name drops the whole setting, not just that key.
        for (const char *tradeColumn : {"top_created", "top_pay_time", "top_payment", "top_post_fee"})
            if (sort.contains(QLatin1String(tradeColumn)))
                sort.clear();
    }
    if (!sort.isEmpty() && !TPrintSort::ParseLineSort(sort, LineColumns(), keys))
        TLog::Warning(PrintValues::LogTag, QStringLiteral("商品明细排序设置“%1”不可用，按记录顺序打印").arg(sort));
    if (fromOrderList)
        for (TPrintSortKey &key : keys)
            key.EmptyLast = key.Column == QLatin1String("top_outer_sid");

    TPrintGroup &g = Group(group);
    TReportRows rows;
    rows.Columns = LineColumns();
    QHash<QString, int> merged;
    for (const TPrintLineRow &line : g.Lines()) {
        if (line.Status == QLatin1String("TRADE_CLOSED") || line.Status == QLatin1String("TRADE_CLOSE_BY_TAOBAO"))
            continue;
        if (autoMerger) {
            // Lines that agree in every goods column but the quantity and the price print as one.
            const QString key = QStringList{line.Title, line.ShortTitle, line.SkuShortTitle, line.OuterIid,
                                            line.OuterSid, line.SkuPropertiesName}
                                    .join(QChar(0))
                                    .toCaseFolded();
            // The zero character between the parts keeps "ab", "c" apart from "a", "bc", and case
            // folding lets "A1" merge with "a1". The row keeps the spelling of the line that came
            // first.
            const auto found = merged.constFind(key);
            if (found != merged.cend()) {
                QVariantList &row = rows.Values[*found];
                // Line prices are added up without regard to the quantity, and as Currency rather
                // than as doubles: 2 pieces at 12.5 and 1 at 30 become 3 pieces at 42.5.
                row[cNum] = row[cNum].toLongLong() + line.Num;
                row[cPrice] = (Currency::FromDouble(row[cPrice].toDouble()) + line.Price).ToDouble();
                // The lowest record number stands for the merged row, whichever of its lines was
                // read first.
                row[cOrderId] = std::min(row[cOrderId].toLongLong(), line.OrderId);
                continue;
            }
            // The current size is the index this line's row gets from the append below.
            merged.insert(key, int(rows.Values.size()));
        }
        // Without a goods record the defaults of none fill the last five columns, so the line
        // still prints. k refers to one of these two locals, so both must live until the append.
        const std::optional<TPrintSkuRow> sku = g.Sku(line.OuterIid, line.OuterSid);
        const TPrintSkuRow none;
        const TPrintSkuRow &k = sku ? *sku : none;
        rows.Values.append(QVariantList{line.OrderId, line.Title, line.ShortTitle, line.SkuShortTitle, line.Num,
                                        line.Price.ToDouble(), line.OuterIid, line.OuterSid, line.SkuPropertiesName,
                                        k.LocationCode, k.BarCode, k.AdminMemo, k.ItemHouse, k.SupplyIsd});
    }
    // Also reached when all lines of the group are closed.
    if (rows.Values.isEmpty())
        return QString();
    TPrintSort::SortRows(rows, keys);

    // A macro holds no brackets itself, so in "[[数量]" only the inner "[数量]" matches and the first
    // bracket prints as text.
    static const QRegularExpression macro(QStringLiteral("\\[([^\\[\\]]*)\\]"));
    QString out;
    for (int i = 0; i < rows.Values.size(); ++i) {
        const QVariantList &row = rows.Values[i];
        // The fallbacks do not chain: an empty top_outer_sid takes the top_outer_iid cell as it
        // is, without going on to the title.
        auto value = [&](int column) {
            QString text = CellText(row[column], column);
            if (column == cOuterSid && text.isEmpty() && s.OuterIidIfOuterSidEmpty)
                return CellText(row[cOuterIid], cOuterIid);
            if (column == cOuterIid && text.isEmpty() && s.TitleIfOuterIidEmpty)
                return CellText(row[cTitle], cTitle);
            return text;
        };
        QString line;
        qsizetype last = 0;
        // Copies the text between macros and replaces each known one: "[商品简称] x[数量]" with 茶杯 and 2
        // gives "茶杯 x2". last marks the end of the previous macro; the text after the final one is
        // added below the loop.
        for (auto it = macro.globalMatch(s.OrderListFormat); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            line += s.OrderListFormat.mid(last, m.capturedStart() - last);
            const auto found = Macros().constFind(m.captured(1));
            line += found == Macros().cend() ? m.captured(0) : value(*found);
            last = m.capturedEnd();
        }
        line += s.OrderListFormat.mid(last);
        // Numbered after sorting and merging, so the numbers run without gaps in printed order.
        if (s.OrderListFrontXuhao)
            line = QString::number(i + 1) + QStringLiteral("：") + line;
        // Wrapped lines each end in a line break, the last one too; otherwise the delimiter stands
        // only between lines, so three lines with ";" give "a;b;c".
        if (!s.OrderListNotWrap)
            out += line + QStringLiteral("\r\n");
        else
            out += i + 1 < rows.Values.size() ? line + s.OrderListDelimiter : line;
    }
    // Titles, the format and the delimiter may bring lone LFs of their own.
    return CrLf(out);
}

namespace {

// The message or memo texts of a group in one text: "(1) text; (2) text; " or "tid text; " per order, the
// whole under its title; empty without any.
QString MemoText(const QList<TPrintTradeRow> &trades, QString TPrintTradeRow::*member, bool distinctTexts,
                 bool merged, bool withTid, const QString &title)
{
    // Pointers, so that sorting leaves the group's own list in its order.
    QList<const TPrintTradeRow *> rows;
    QStringList seen;
    for (const TPrintTradeRow &trade : trades) {
        const QString &text = trade.*member;
        if (text.isEmpty())
            continue;
        // Repeated texts are dropped only for a merged print and only where the caller asks for
        // it; the comparison is exact, so a different space keeps both.
        if (merged && distinctTexts) {
            if (seen.contains(text))
                continue;
            seen << text;
        }
        rows << &trade;
    }
    if (rows.isEmpty())
        return QString();
    // A merged print keeps the group's order. Tid compares as text, so "1000" comes before "900".
    if (!merged)
        std::stable_sort(rows.begin(), rows.end(), [](const TPrintTradeRow *a, const TPrintTradeRow *b) { return a->Tid < b->Tid; });
    QString out;
    for (int i = 0; i < rows.size(); ++i) {
        // Without withTid an unmerged print is numbered as well: "(1) 快点; (2) 包好; ". The text is
        // joined after arg has run, so a "%1" typed by a buyer stays untouched.
        if (!merged && withTid)
            out += rows[i]->Tid + u' ' + rows[i]->*member + QStringLiteral("; ");
        else
            out += QStringLiteral("(%1) ").arg(i + 1) + rows[i]->*member + QStringLiteral("; ");
    }
    // The title is added after trimming, which therefore works on the joined texts alone.
    return title + TrimControl(CrLf(out));
}

} // namespace

// Equal messages from several orders all print, as distinctTexts is false here.
QString TPrintApi::MyBuyerMessage(qint64 group, bool autoMerger)
{
    if (!Settings().BuyerMessageEnabled)
        return QString();
    return MemoText(Group(group).Trades(), &TPrintTradeRow::BuyerMessage, false, autoMerger, Settings().MemoWithTid,
                    QStringLiteral("买家留言："));
}

// Unlike the buyer's message, a memo repeated on several orders prints once when merged.
QString TPrintApi::MySellerMemo(qint64 group, bool autoMerger)
{
    if (!Settings().SellerMemoEnabled)
        return QString();
    return MemoText(Group(group).Trades(), &TPrintTradeRow::SellerMemo, true, autoMerger, Settings().MemoWithTid,
                    QStringLiteral("卖家备注："));
}

namespace {

// The courier's routing code for the area: the value of the first keyword rule the address contains,
// else the area's default code; empty when the courier has neither.
QString PartnerRouting(TDbConnection *connection, const QString &targetId, const QString &companyCode,
                       const QString &address)
{
    TLogisticsPartnerApi partners(connection);
    const QString entry = partners.GetDaTouBiByTargetIdCompanyCode(targetId, companyCode);
    if (entry.isEmpty())
        return QString();
    // An entry reads "default@keyword=code;keyword=code". With "A@东区=B;西区=C" an address containing
    // 西区 gives "C", and one with neither keyword gives "A". The first hit wins, so a narrower
    // keyword must stand before a wider one. Without "@" the whole entry is the default.
    const QStringList parts = entry.split(u'@');
    for (const QString &rule : parts.value(1).split(u';')) {
        const qsizetype equals = rule.indexOf(u'=');
        const QString keyword = equals < 0 ? rule : rule.left(equals);
        // A matching keyword without "=" gives an empty result instead of the default, which sends
        // MyDaTouBi and MyFullDaTouBi on to the area names.
        if (!keyword.isEmpty() && address.contains(keyword))
            return equals < 0 ? QString() : rule.mid(equals + 1);
    }
    return parts.value(0);
}

// The routing text that came with the order's waybill, else the courier's for its area; empty without.
QString GivenRouting(TDbConnection *connection, const TPrintTradeRow &t, const QString &companyCode)
{
    // The order's own routing text wins, and the courier's table is not asked then.
    if (!t.ShortAddress.isEmpty())
        return t.PackageCenterName.isEmpty() ? t.ShortAddress : t.PackageCenterName + u' ' + t.ShortAddress;
    if (!t.TargetId.isEmpty())
        return PartnerRouting(connection, t.TargetId, companyCode, t.PlainAddress);
    return QString();
}

} // namespace

// The group's first order decides the routing for the whole waybill. Null means a group without
// orders and leaves routing untouched, so callers pass it in empty. The pointer leads into the
// group's list and must not outlive it.
const TPrintTradeRow *TPrintApi::RoutingOrder(qint64 group, QString &routing)
{
    const QList<TPrintTradeRow> &trades = Group(group).Trades();
    if (trades.isEmpty())
        return nullptr;
    routing = GivenRouting(FConnection, trades.first(), FMyCompanyCode);
    return &trades.first();
}

QString TPrintApi::MyDaTouBi(qint64 group, bool useCustom)
{
    (void)useCustom;  // kept for the templates that pass it
    QString routing;
    const TPrintTradeRow *order = RoutingOrder(group, routing);
    if (!order || !routing.isEmpty())
        return routing;
    const TPrintTradeRow &t = *order;
    const QString district = t.ReceiverDistrict;
    // A district ending in 市, 县 or 旗 is printed itself, such as 昆山市; others, such as 浦东新区, give
    // way to the city.
    if (!district.isEmpty() && QStringLiteral("市县旗").contains(district.back()))
        return TChinaApi::DeleteShaoShuMinZuChar(district);
    return TChinaApi::DeleteShaoShuMinZuChar(t.ReceiverCity);
}

QString TPrintApi::MyFullDaTouBi(qint64 group)
{
    QString routing;
    const TPrintTradeRow *order = RoutingOrder(group, routing);
    if (!order || !routing.isEmpty())
        return routing;
    const TPrintTradeRow &t = *order;
    const QString city = TChinaApi::DeleteCnCityChar(t.ReceiverCity);
    const QString district = TChinaApi::DeleteCnDiQuChar(t.ReceiverDistrict);
    // Matches with or without the 市, so both 上海 and 上海市 leave out the state, which would only
    // repeat the city. The check for an empty state is needed because contains is true for an
    // empty string.
    if (!t.ReceiverState.isEmpty() && QStringLiteral("北京市上海市天津市重庆市").contains(t.ReceiverState))
        return city + u' ' + district;
    return TChinaApi::DeleteCnStateChar(t.ReceiverState) + u' ' + city + u' ' + district;
}

// Takes the area code from the caller rather than from a group's first order, but looks it up for
// the same courier as the routing text.
QString TPrintApi::MyZhanDian(const QString &targetId)
{
    return TLogisticsPartnerApi(FConnection).GetZhanDianByTargetIdCompanyCode(targetId, FMyCompanyCode);
}
