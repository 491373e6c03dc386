// The report functions over a group's orders and lines, the catalogue and the selection, the picture
// functions and the state of the job being printed.
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_values.h"

#include "data/connection/db_connection.h"
#include "print_engine/data/picture_cache.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>
#include <QFileInfo>

using PrintValues::TrimControl;

namespace {

// Case does not matter here, so an order type stored as "COD" counts as "cod". The type checks in
// MySellerNick and MyTypeToCn do not go through this and match case exactly.
bool SameText(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The total of value over the rows.
template <class TRow, class TValue>
Currency SumOf(const QList<TRow> &rows, TValue value)
{
    // The sum starts at zero, so a group without rows totals 0. The value callback picks one
    // amount per row, which lets the order totals and the line totals share this loop.
    Currency sum;
    for (const TRow &row : rows)
        sum += value(row);
    return sum;
}

// A text as the lookups take it: a missing value and an empty one are the same.
bool Empty(const QString &text)
{
    // isEmpty is true for a null QString as well as for "".
    return text.isEmpty();
}

} // namespace

// --- group totals ------------------------------------------------------------------------------------------

int TPrintApi::MyNumSum(qint64 group)
{
    // The quantities are added in 64 bits and narrowed only on return, because the report function
    // is declared as Integer.
    qint64 sum = 0;
    for (const TPrintLineRow &line : Group(group).Lines())
        sum += line.Num;
    return int(sum);
}

int TPrintApi::MyOrderRecordCount(qint64 group)
{
    // Counts lines, not pieces: two lines of 3 and 2 pieces give 2 here and 5 in MyNumSum.
    return int(Group(group).Lines().size());
}

Currency TPrintApi::MyPostFeeSum(qint64 group)
{
    // Postage belongs to the order, so it is added over the orders; an order with several lines
    // counts once.
    return SumOf(Group(group).Trades(), [](const TPrintTradeRow &t) { return t.PostFee; });
}

// The base of the discount functions: MyYouHuiSum, MyTradeDiscountFeeSum and MyOrderDiscountFeeSum
// all take their figure from here, so a change to this sum changes them too.
Currency TPrintApi::MyTradePlusOrderDiscountFeeSum(qint64 group)
{
    return SumOf(Group(group).Lines(), [](const TPrintLineRow &l) { return l.YouHui; });
}

// The tables keep no manual price adjustment of their own, so the manual adjustment total is 0 and the
// discount totals are the lines' stored discount.
Currency TPrintApi::MyAdjustFeeSum(qint64 group)
{
    (void)group;
    return Currency();
}

Currency TPrintApi::MyYouHuiSum(qint64 group)
{
    // With the adjustment at 0 this equals the stored discount. The subtraction keeps the formula
    // that the function's catalogue text describes.
    return MyTradePlusOrderDiscountFeeSum(group) - MyAdjustFeeSum(group);
}

Currency TPrintApi::MyTradeDiscountFeeSum(qint64 group)
{
    return MyTradePlusOrderDiscountFeeSum(group);
}

Currency TPrintApi::MyOrderDiscountFeeSum(qint64 group)
{
    return MyTradePlusOrderDiscountFeeSum(group);
}

Currency TPrintApi::MyPriceTimesNumSum(qint64 group)
{
    // Multiplies before adding, line by line: 3 pieces at 10.00 and 2 at 5.50 give 41.00. No
    // discount is taken off.
    return SumOf(Group(group).Lines(), [](const TPrintLineRow &l) { return l.Price * l.Num; });
}

Currency TPrintApi::MyTradePaymentSum(qint64 group)
{
    // A cash-on-delivery order counts with the fee the courier collects in place of its payment. A
    // "cod" order with an agency fee of 58.00 and a "fixed" order with a payment of 20.00 give
    // 78.00.
    return SumOf(Group(group).Trades(),
                 [](const TPrintTradeRow &t) { return SameText(t.Type, "cod") ? t.ExpressAgencyFee : t.Payment; });
}

Currency TPrintApi::MyDaiShouSum(qint64 group)
{
    // Only the cash-on-delivery part of MyTradePaymentSum; other orders add zero. For an agency
    // fee of 58.00 beside a normal payment of 20.00 the result is 58.00.
    return SumOf(Group(group).Trades(),
                 [](const TPrintTradeRow &t) { return SameText(t.Type, "cod") ? t.ExpressAgencyFee : Currency(); });
}

Currency TPrintApi::MyOrderPaymentSum(qint64 group)
{
    // Taken from the lines rather than the orders, so the orders' postage field does not enter it.
    return SumOf(Group(group).Lines(), [](const TPrintLineRow &l) { return l.ShiFu; });
}

Currency TPrintApi::MyTotalVolume(qint64 group)
{
    // The stored volume of a line is added as it is, without multiplying by Num, unlike the weight
    // in MyItemWeightSum.
    return SumOf(Group(group).Lines(), [](const TPrintLineRow &l) { return l.Volumn; });
}

Currency TPrintApi::MyItemWeightSum(qint64 group)
{
    // One group object serves both the lines and the SKU lookups of the loop.
    TPrintGroup &g = Group(group);
    Currency sum;
    for (const TPrintLineRow &line : g.Lines()) {
        // A line with neither code cannot name a SKU, so it is passed over without a lookup. One
        // code alone is enough to try.
        if (Empty(line.OuterIid) && Empty(line.OuterSid))
            continue;
        // A line whose SKU is not found adds nothing, so the total covers just the lines with a
        // known SKU. A weight of 0.5 on a line of 4 pieces adds 2.
        if (const std::optional<TPrintSkuRow> sku = g.Sku(line.OuterIid, line.OuterSid))
            sum += sku->ItemWeight * line.Num;
    }
    return sum;
}

// --- the user's selection ----------------------------------------------------------------------------------

namespace {

// Runs one SUM for the orders the user has selected, which are those whose top_lock_uid holds the
// user's id. A SUM without GROUP BY returns exactly one row, so the value is read at row 0, column
// 0.
Currency SelectionSum(TDbConnection &db, const QString &sql, const QString &userId)
{
    TAqApi q(db);
    q.SetSql(sql).Bind(":uid", userId).Open();
    return TSqlDialect::CurrencyFromDb(q.Data().Value(0, 0));
}

} // namespace

Currency TPrintApi::MyTradePaymentSumBySelectEdTid()
{
    // Adds top_payment for every selected order whatever its type; the switch to the agency fee in
    // MyTradePaymentSum is not made here.
    return SelectionSum(Conn(), QStringLiteral("SELECT SUM(top_payment) FROM top_trade WHERE top_lock_uid = :uid"), UserId());
}

Currency TPrintApi::MyPostFeeSumBySelectEdTid()
{
    return SelectionSum(Conn(), QStringLiteral("SELECT SUM(top_post_fee) FROM top_trade WHERE top_lock_uid = :uid"), UserId());
}

int TPrintApi::MyNumSumBySelectEdTid()
{
    // The quantity comes back through the money type, so the scale is divided out again: a sum of
    // 7 is held as 7 times Scale and returns 7. Integer division drops any fraction.
    return int(SelectionSum(Conn(), QStringLiteral("SELECT SUM(top_num) FROM top_order WHERE top_tid IN "
                                                   "(SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid)"),
                            UserId())
                   .Raw() /
               Currency::Scale);
}

Currency TPrintApi::MyTradeDiscountFeeSumBySelectEdTid()
{
    // The discount is stored per line, so the selected orders are found first and their lines are
    // summed through the order id.
    return SelectionSum(Conn(), QStringLiteral("SELECT SUM(top_youhui) FROM top_order WHERE top_tid IN "
                                               "(SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid)"),
                        UserId());
}

// --- group texts -------------------------------------------------------------------------------------------

QString TPrintApi::MyTidList(qint64 group)
{
    // Ids appear in the order of the group's orders, joined by a bare comma and without dropping
    // repeats.
    QStringList tids;
    for (const TPrintTradeRow &trade : Group(group).Trades())
        tids << trade.Tid;
    return tids.join(u',');
}

QString TPrintApi::MyItemMealId(qint64 group)
{
    QStringList ids;
    // Lines without a meal id are skipped and a repeated id is listed once, where it first
    // appears: A, B, A gives "A,B".
    for (const TPrintLineRow &line : Group(group).Lines())
        if (!line.ItemMealId.isEmpty() && !ids.contains(line.ItemMealId))
            ids << line.ItemMealId;
    return ids.join(u',');
}

QString TPrintApi::MySellerNick(qint64 group)
{
    const QList<TPrintTradeRow> &trades = Group(group).Trades();
    if (trades.isEmpty())
        return QString();
    // The first order speaks for the whole group. A distribution order ("fenxiao") shows the
    // agent's nick instead of the shop's.
    return trades.first().Type == QLatin1String("fenxiao") ? trades.first().AgentNick : trades.first().SellerNick;
}

QString TPrintApi::MyLogisticsKind(qint64 group)
{
    // The first order with a known shop state decides and the rest are not looked at. The mark
    // appears only when that state equals the receiver's state exactly; without a known shop state
    // the text is empty.
    for (const TPrintTradeRow &trade : Group(group).Trades())
        if (trade.ShopState)
            return trade.ReceiverState == *trade.ShopState ? QStringLiteral("省内件") : QString();
    return QString();
}

QString TPrintApi::MyTypeToCn(qint64 group)
{
    const QList<TPrintTradeRow> &trades = Group(group).Trades();
    if (trades.isEmpty())
        return QString();
    const QString &type = trades.first().Type;
    // "fixed" is listed with an empty name on purpose: an ordinary order prints nothing, whereas a
    // type that is not in the list falls through and prints its own code.
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("fixed"), QString()},          {QStringLiteral("cod"), QStringLiteral("货到付款")},
        {QStringLiteral("fenxiao"), QStringLiteral("分销")}, {QStringLiteral("step"), QStringLiteral("万人团阶梯团")},
        {QStringLiteral("auction"), QStringLiteral("拍卖")}, {QStringLiteral("auto_delivery"), QStringLiteral("自动发货")}};
    for (const auto &[code, name] : names)
        if (type == code)
            return name;
    return type;
}

QString TPrintApi::MySellerFlag(qint64 group)
{
    // The position in the list is the flag number, so the order of the colours must not change.
    static const QStringList colours = QStringLiteral("灰,红,黄,绿,蓝,紫").split(u',');
    QStringList flags;
    for (const TPrintTradeRow &trade : Group(group).Trades()) {
        bool ok = false;
        const int flag = trade.SellerFlag.trimmed().toInt(&ok);
        // Orders whose flag is blank, not a number or outside 0 to 5 are left out rather than
        // shown as grey. Flags "1", "" and "3" give "红,绿".
        if (ok && flag >= 0 && flag < colours.size())
            flags << colours[flag];
    }
    return flags.join(u',');
}

namespace {

// The first row's column of the order with that id; none without a row.
std::optional<QString> OrderColumn(TDbConnection &db, const QString &column, const QString &tid)
{
    // The column name is put into the SQL text as it stands, so callers must pass a fixed name;
    // the order id is bound. An empty result and an empty column stay distinct, which
    // MySellerFlagByTid relies on.
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_trade WHERE top_tid = :tid") + db.Dialect().Limit(1))
        .Bind(":tid", tid)
        .Open();
    if (q.Eof())
        return std::nullopt;
    return q.Data().Field(0).AsString();
}

} // namespace

QString TPrintApi::MySellerFlagByTid(const QString &tid)
{
    static const QStringList colours = QStringLiteral("灰色,红色,黄色,绿色,蓝色,紫色").split(u',');
    const std::optional<QString> flag = OrderColumn(Conn(), QStringLiteral("top_seller_flag"), tid);
    // An unknown order shows grey, the colour of flag 0, while an existing order with an
    // unreadable or out-of-range flag gives an empty text.
    if (!flag)
        return colours.first();
    bool ok = false;
    const int value = flag->trimmed().toInt(&ok);
    return ok && value >= 0 && value < colours.size() ? colours[value] : QString();
}

QString TPrintApi::MyBuyerMessageByTid(const QString &tid)
{
    // An unknown order and an order without a message both print as an empty text.
    return OrderColumn(Conn(), QStringLiteral("top_buyer_message"), tid).value_or(QString());
}

QString TPrintApi::MySellerMemoByTid(const QString &tid)
{
    return OrderColumn(Conn(), QStringLiteral("top_seller_memo"), tid).value_or(QString());
}

QString TPrintApi::MyBuyerDiZhi(qint64 group)
{
    const QList<TPrintTradeRow> &trades = Group(group).Trades();
    if (trades.isEmpty())
        return QString();
    // The address of the first order is taken for the whole group.
    const TPrintTradeRow &t = trades.first();
    QString rest = t.PlainAddress;
    // State, city and district are removed wherever they occur in the detailed address, because
    // they are put in front of it below. "浙江省杭州市西湖区文三路1号" becomes "浙江省 杭州市 西湖区 文三路1号".
    for (const QString &part : {t.ReceiverState, t.ReceiverCity, t.ReceiverDistrict})
        if (!part.isEmpty())
            rest.remove(part);
    return t.ReceiverState + u' ' + t.ReceiverCity + u' ' + t.ReceiverDistrict + u' ' + rest;
}

QString TPrintApi::NumberedList(const QStringList &texts) const
{
    // Builds "(1) a; (2) b; " and leaves the trimming to TrimControl. The numbers follow the list
    // given, so callers must drop empty and merged texts beforehand.
    QString out;
    for (int i = 0; i < texts.size(); ++i)
        out += QStringLiteral("(%1) ").arg(i + 1) + texts[i] + QStringLiteral("; ");
    return TrimControl(out);
}

QString TPrintApi::MyGiftItemName(qint64 group)
{
    QString out;
    // The counter moves only for orders that have a gift, so the numbers have no gaps. There is no
    // space after the bracket here, unlike in NumberedList.
    int i = 0;
    for (const TPrintTradeRow &trade : Group(group).Trades())
        if (!trade.GiftItemName.isEmpty())
            out += QStringLiteral("(%1)").arg(++i) + trade.GiftItemName + QStringLiteral("; ");
    return TrimControl(out);
}

QString TPrintApi::MyInvoiceInfo(qint64 group, bool autoMerger)
{
    QStringList texts;
    // With autoMerger a text equal to an earlier one is dropped; without it each order keeps its
    // own entry. Numbering comes afterwards, so it runs without gaps either way.
    for (const TPrintTradeRow &trade : Group(group).Trades())
        if (!trade.InvoiceInfo.isEmpty() && !(autoMerger && texts.contains(trade.InvoiceInfo)))
            texts << trade.InvoiceInfo;
    return NumberedList(texts);
}

QString TPrintApi::MyCustomMemo(qint64 group, bool autoMerger)
{
    QStringList texts;
    // The same rule as for the invoice texts: empty ones are never listed, and equal ones are
    // listed once when autoMerger is set.
    for (const TPrintTradeRow &trade : Group(group).Trades())
        if (!trade.CustomMemo.isEmpty() && !(autoMerger && texts.contains(trade.CustomMemo)))
            texts << trade.CustomMemo;
    return NumberedList(texts);
}

// --- items and SKUs ----------------------------------------------------------------------------------------

QString TPrintApi::MyItemTitle(const QString &outerIid)
{
    if (Empty(outerIid))
        return QString();
    // A code that names no item prints as an empty text instead of failing the report.
    const std::optional<TPrintItemRow> item = Catalogue().ItemByCode(outerIid);
    return item ? item->Title : QString();
}

// Defines one member function that returns a text column of the SKU row, or an empty text without
// a row. CheckEmpty decides whether two empty codes skip the lookup. A // comment inside the body
// would swallow the next line, because the lines are joined first.
#define VELMORA_SKU_TEXT(Function, Member, CheckEmpty)                                       \
    QString TPrintApi::Function(const QString &outerIid, const QString &outerSid)            \
    {                                                                                        \
        if (CheckEmpty && Empty(outerIid) && Empty(outerSid))                                \
            return QString();                                                                \
        const std::optional<TPrintSkuRow> sku = Catalogue().Sku(outerIid, outerSid);         \
        return sku ? sku->Member : QString();                                                \
    }
// The money counterpart: two empty codes always skip the lookup, and a missing row gives zero.
#define VELMORA_SKU_MONEY(Function, Member)                                                  \
    Currency TPrintApi::Function(const QString &outerIid, const QString &outerSid)           \
    {                                                                                        \
        if (Empty(outerIid) && Empty(outerSid))                                              \
            return Currency();                                                               \
        const std::optional<TPrintSkuRow> sku = Catalogue().Sku(outerIid, outerSid);         \
        return sku ? sku->Member : Currency();                                               \
    }

// The location and bar codes skip the lookup when both codes are empty; the supplier and memo
// texts always ask the catalogue.
VELMORA_SKU_TEXT(MyLocationCode, LocationCode, true)
VELMORA_SKU_TEXT(MyBarCode, BarCode, true)
VELMORA_SKU_TEXT(MyItemSupply, SupplyCompany, false)
VELMORA_SKU_TEXT(MyItemSupplyIsd, SupplyIsd, false)
VELMORA_SKU_TEXT(MyItemSkuMemo, AdminMemo, false)
VELMORA_SKU_MONEY(MyAvgInPrice, AvgInPrice)
VELMORA_SKU_MONEY(MyItemWeight, ItemWeight)
VELMORA_SKU_MONEY(MyItemVolume, ItemSize)

#undef VELMORA_SKU_TEXT
#undef VELMORA_SKU_MONEY

int TPrintApi::MyItemNum(const QString &outerIid, const QString &outerSid)
{
    const std::optional<TPrintSkuRow> sku = Catalogue().Sku(outerIid, outerSid);
    // A SKU that is not found reads as 0, the same as one that is out of stock.
    return sku ? int(sku->RealNum) : 0;
}

QString TPrintApi::MyItemMemo(const QString &outerIid, const QString &title)
{
    TPrintGroup &catalogue = Catalogue();
    QString memo;
    if (!Empty(outerIid))
        if (const std::optional<TPrintItemRow> item = catalogue.ItemByCode(outerIid))
            memo = item->AdminMemo;
    // The title is tried when the code is empty, when it names no item, and also when the item
    // found has no memo.
    if (memo.isEmpty() && !Empty(title))
        if (const std::optional<TPrintItemRow> item = catalogue.ItemByTitle(title))
            memo = item->AdminMemo;
    return memo;
}

QString TPrintApi::MyItemOrSkuMemo(const QString &outerIid, const QString &outerSid)
{
    TPrintGroup &catalogue = Catalogue();
    const std::optional<TPrintSkuRow> sku = catalogue.Sku(outerIid, outerSid);
    // The SKU's memo wins only if it has text; otherwise the item's memo is used, even when the
    // SKU row exists.
    if (sku && !sku->AdminMemo.isEmpty())
        return sku->AdminMemo;
    const std::optional<TPrintItemRow> item = catalogue.ItemByCode(outerIid);
    return item ? item->AdminMemo : QString();
}

// --- pictures ----------------------------------------------------------------------------------------------

QString TPrintApi::ItemPictureFolder()
{
    // The trailing slash is needed, because PicturePath and MyFileExist append the file name
    // directly.
    return TAppPaths::DataDir() + QStringLiteral("/Img/ItemImg/");
}

QString TPrintApi::SkuPictureFolder()
{
    return TAppPaths::DataDir() + QStringLiteral("/Img/ItemSkuImg/");
}

namespace {

// A stored picture name is a file name inside its folder: no folder part and no way out of it.
bool IsPictureName(const QString &name)
{
    // Two dots are refused anywhere in the name, so "a..b.jpg" is rejected as well as "..".
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QLatin1String("..")) &&
           !name.contains(QChar(0)) && name != QLatin1String(".");
}

} // namespace

QString TPrintApi::PicturePath(const QString &folder, const QString &name) const
{
    // An item without a picture is normal and gives no log entry; only a name that breaks the rule
    // is logged.
    if (name.isEmpty())
        return QString();
    if (!IsPictureName(name)) {
        TLog::Warning(PrintValues::LogTag, QStringLiteral("商品图片名“%1”不是图片目录中的文件名，不打印").arg(name));
        return QString();
    }
    // The path is built from the stored name alone and the disk is not consulted, so a returned
    // path may name a file that does not exist.
    return folder + name;
}

QString TPrintApi::MyItemImg(const QString &outerIid, const QString &title)
{
    TPrintGroup &catalogue = Catalogue();
    if (!Empty(outerIid))
        if (const std::optional<TPrintItemRow> item = catalogue.ItemByCode(outerIid)) {
            // An item found by code but without a usable picture name does not end the search; the
            // title gets its turn below.
            const QString path = PicturePath(ItemPictureFolder(), item->PicName);
            if (!path.isEmpty())
                return path;
        }
    if (!Empty(title))
        if (const std::optional<TPrintItemRow> item = catalogue.ItemByTitle(title))
            return PicturePath(ItemPictureFolder(), item->PicName);
    return QString();
}

QString TPrintApi::MyItemSkuImg(const QString &outerIid, const QString &outerSid)
{
    // With an item code the catalogue answers and its result is final, even when it is empty.
    if (!Empty(outerIid)) {
        const std::optional<TPrintSkuRow> sku = Catalogue().Sku(outerIid, outerSid);
        return sku ? PicturePath(SkuPictureFolder(), sku->PicName) : QString();
    }
    // Without an item code the SKU code is searched alone in the table. It may match several rows,
    // so sorting by id makes the lowest id win each time.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_pic_name FROM top_item_sku WHERE top_outer_sid = :sid ORDER BY top_item_sku_id") +
             Conn().Dialect().Limit(1))
        .Bind(":sid", outerSid)
        .Open();
    return q.Eof() ? QString() : PicturePath(SkuPictureFolder(), q.Data().Field(0).AsString());
}

QString TPrintApi::MyItemOrSkuImg(const QString &outerIid, const QString &outerSid)
{
    TPrintGroup &catalogue = Catalogue();
    if (const std::optional<TPrintSkuRow> sku = catalogue.Sku(outerIid, outerSid)) {
        // The fallback to the item's picture depends on the stored SKU picture name being missing
        // or refused, not on whether the file exists.
        const QString path = PicturePath(SkuPictureFolder(), sku->PicName);
        if (!path.isEmpty())
            return path;
    }
    const std::optional<TPrintItemRow> item = catalogue.ItemByCode(outerIid);
    return item ? PicturePath(ItemPictureFolder(), item->PicName) : QString();
}

QString TPrintApi::PlatformItemSkuImage(const QString &outerIid, const QString &outerSid)
{
    // Searches the lines of the groups in which the user has selected an order, matching both
    // codes. The lowest order line id wins when several lines carry the same SKU.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_pic_path FROM top_order WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade "
                            "WHERE top_lock_uid = :uid) AND top_outer_iid = :iid AND top_outer_sid = :sid "
                            "ORDER BY top_order_id") +
             Conn().Dialect().Limit(1))
        .Bind(":uid", UserId())
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .Open();
    const QString picPath = q.Eof() ? QString() : q.Data().Field(0).AsString();
    if (picPath.isEmpty())
        return QString();
    TPictureCache &cache = TPictureCache::Shared();
    // The stored path is first turned into an address; without one the cache is not asked for a
    // file.
    const QString address = cache.AddressOf(picPath);
    return address.isEmpty() ? QString() : cache.CachedFile(address);
}

bool TPrintApi::MyFileExist(const QString &path)
{
    // Backslashes are unified first, so the last slash splits folder and name for Windows paths
    // too. A bare name has slash = -1, and mid(0) then takes the whole text.
    const QString normal = QString(path).replace(u'\\', u'/');
    const qsizetype slash = normal.lastIndexOf(u'/');
    const QString name = normal.mid(slash + 1);
    // The check for two dots must come before cleanPath, which would resolve them and hide them
    // from the test.
    if (!IsPictureName(name) || normal.contains(QLatin1String("..")))
        return false;
    QStringList folders{ItemPictureFolder(), SkuPictureFolder()};
    if (slash >= 0) {
        // A full path must name one of the picture folders themselves.
        const QString folder = QDir::cleanPath(normal.left(slash));
        bool inside = false;
        // Both sides are cleaned so that the trailing slash of the folder does not matter. The
        // match must be exact, so a subfolder of a picture folder is refused.
        for (const QString &candidate : folders)
            inside = inside || QDir::cleanPath(candidate) == folder;
        if (!inside) {
            TLog::Warning(PrintValues::LogTag, QStringLiteral("模板询问的文件“%1”不在图片目录中").arg(path));
            return false;
        }
        return QFileInfo(QDir::cleanPath(normal)).isFile();
    }
    // A bare name is looked for in the item folder first and then in the SKU folder.
    for (const QString &folder : folders)
        if (QFileInfo(folder + name).isFile())
            return true;
    return false;
}

// --- SF thermal and parcels --------------------------------------------------------------------------------

QString TPrintApi::MySfTypeCn()
{
    const QString name = Settings().SfExpressTypeName;
    // Without a configured name the standard product name is printed.
    return name.isEmpty() ? QStringLiteral("顺丰标快") : name;
}

QString TPrintApi::MySfPayCn()
{
    // The job's own attribute comes first, and the setting is used only when it is missing or
    // empty. Code 2 means the receiver pays and 3 a third party; anything else, including no code,
    // prints the sender.
    QString code = FExtAttrs ? FExtAttrs->ValueByPath(QStringLiteral("serviceList.payMethod")) : QString();
    if (code.isEmpty())
        code = Settings().SfPayMethod;
    if (code == QLatin1String("2"))
        return QStringLiteral("收方付");
    if (code == QLatin1String("3"))
        return QStringLiteral("第三方付");
    return QStringLiteral("寄方付");
}

QString TPrintApi::MySfJiCode()
{
    return Settings().SfOriginCode;
}

QString TPrintApi::MySfShouCode()
{
    return Settings().SfDestCode;
}

QString TPrintApi::MySfCusTid()
{
    return Settings().SfCustid;
}

QString TPrintApi::GetPackageText() const
{
    // Only a job of several parcels is numbered: parcel 2 of 3 prints "2-3", a single parcel
    // prints nothing.
    return FPackageCount > 1 ? QStringLiteral("%1-%2").arg(FPackageIndex).arg(FPackageCount) : QString();
}

QString TPrintApi::GetParentLogisticsNo() const
{
    // The first number in the list is the parent of the shipment; the parcels share it.
    return FLogisticsNo.isEmpty() ? QString() : FLogisticsNo.first();
}

QString TPrintApi::GetCurrentLogisticsNo() const
{
    // The parcel index counts from 1, hence the minus one, and it must be at least 1. A parcel
    // beyond the numbers given prints an empty text.
    return FPackageIndex <= FLogisticsNo.size() ? FLogisticsNo[FPackageIndex - 1] : QString();
}

QString TPrintApi::GetPrintExtAttr(const QString &path) const
{
    if (!FExtAttrs)
        return QString();
    const TJson *item = FExtAttrs->ItemByPath(path);
    if (!item)
        return QString();
    // An object or array is returned as its JSON text, a plain value as its bare text. A path that
    // names nothing gives an empty text.
    return item->IsContainer() ? item->ToString() : item->AsString();
}
