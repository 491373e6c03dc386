/*
 * Builds the query from four growing fragments: c for orders, l for order lines, h for totals over
 * a parcel's orders and k for totals over its lines. Values go into one parameter list that hands
 * back placeholder names, while operators are checked against the fixed list before they enter the
 * text. At the end, one subquery on top_trade and, if needed, one on top_order pick parcel
 * numbers. With line or total conditions the result widens to whole parcels, otherwise it holds
 * just the matching orders. Presets keep the boxes' raw texts, so their operators and numbers are
 * checked when a statement is built.
 */
#include "data/trades/basic_filter.h"

#include "data/connection/sql_dialect.h"
#include "data/trades/trade_api.h"
#include "platform/model/shop_exception.h"

#include <cmath>

namespace {

// Stands directly after WHERE, so it has no leading AND; the fragments added behind it each bring
// their own.
const QString BasicFilterBase =
    QStringLiteral("top_print_logistics_status = 0 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0");
const QString BasicFilterColumns = QStringLiteral("SELECT *,'__reserved__' AS top_notify FROM top_trade");

// The values of one statement, each under a name of its own.
class TBasicFilterParams {
public:
    // Stores the value and returns the placeholder to write into the statement at the place where
    // the value belongs.
    QString Add(const QVariant &value)
    {
        // The list only grows, so its size is always an unused number: the first value becomes
        // :bf0, the second :bf1.
        const QString name = QStringLiteral(":bf%1").arg(FParams.size());
        // An empty text is the empty text, not a missing value (PostgreSQL takes a null text as NULL).
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            FParams.append({name, QVariant(QStringLiteral(""))});
        else
            FParams.append({name, value});
        return name;
    }
    TDbParams FParams;
};

// The operators go into the statement's text: only the five of the boxes.
void BasicFilterCheckOperator(const QString &op)
{
    if (!TBasicFilter::Operators().contains(op))
        throw ENoticeOnlyError(QStringLiteral("“%1” 不是可用的比较符，请选择 >=、<=、>、<、= 之一").arg(op));
}

// An operator box and its value: false when either is blank.
bool BasicFilterCompareGiven(const TBasicFilterCompare &compare, QString &op, QString &value)
{
    // Both outputs are overwritten even when the result is false, so one pair of variables can
    // serve several calls in a row.
    op = compare.Operator.trimmed();
    value = compare.Value.trimmed();
    // A half-filled pair, such as ">=" without a number, counts as no condition and raises
    // nothing.
    if (op.isEmpty() || value.isEmpty())
        return false;
    BasicFilterCheckOperator(op);
    return true;
}

double BasicFilterNumber(const QString &value, const QString &message)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw ENoticeOnlyError(message);
    return number;
}

// Takes whole numbers only: "3" passes, while "2.5" or a number beyond 64 bits raises the message.
qint64 BasicFilterInteger(const QString &value, const QString &message)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        throw ENoticeOnlyError(message);
    return number;
}

// A value of the order's attributes of one type (none when missing).
QString BasicFilterAttr(int typeId)
{
    // MIN keeps the subquery to a single value when an order has several attributes of the type,
    // and yields NULL when it has none, so callers wrap it in COALESCE.
    return QStringLiteral("(select MIN(val) from top_attrs where src_table='top_trade' and src_key=top_tid and type_id=%1)")
        .arg(typeId);
}

// One searchable field: the name shown in the box, the table it belongs to (true for top_order,
// false for top_trade) and the column compared.
struct TBasicFilterKeyColumn {
    const char *Field;
    bool OnLines;
    const char *Column;  // empty: both messages empty
};

// KeyFields() offers these names in this order and Build() looks the chosen one up here, so a new
// row is both offered and searched. The column names are written into the statement unbound and
// must stay literals.
constexpr TBasicFilterKeyColumn BasicFilterKeyColumns[] = {
    {"商品标题", true, "top_title"},
    {"销售属性", true, "top_sku_properties_name"},
    {"商家编码", true, "top_outer_iid"},
    {"二级商家编码", true, "top_outer_sid"},
    {"买家留言", false, "top_buyer_message"},
    {"卖家备注", false, "top_seller_memo"},
    {"详细地址", false, "top_plain_recv_addr"},
    {"留言备注均空", false, ""},
    {"商品简称", true, "top_short_title"},
    {"二级简称", true, "top_sku_short_title"},
};

} // namespace

QString TBasicFilterValues::SellerFlag() const
{
    // The position in the list is the flag number: "红色" is at index 1 and gives "1". An unlisted
    // text gives -1 and thus no flag.
    const int flag = TBasicFilter::FlagTexts().indexOf(SellerFlagText.trimmed());
    return flag < 0 ? QString() : QString::number(flag);
}

const QStringList &TBasicFilter::Operators()
{
    static const QStringList list{">=", "<=", ">", "<", "="};
    return list;
}

const QStringList &TBasicFilter::FlagTexts()
{
    // The order carries meaning, because SellerFlag() uses the index as the stored flag number.
    static const QStringList list{"灰色", "红色", "黄色", "绿色", "蓝色", "紫色"};
    return list;
}

const QStringList &TBasicFilter::TimePromises()
{
    // Build() switches on the index of the chosen item, so moving or inserting an entry here
    // changes which condition it produces.
    static const QStringList list{"当日发货", "24小时内发货", "当日达", "次日达", "三日达",
                                  "四日达",   "五日达",       "无时效承诺订单", "全部时效承诺订单"};
    return list;
}

const QStringList &TBasicFilter::KeyFields()
{
    static const QStringList list = [] {
        QStringList fields;
        for (const TBasicFilterKeyColumn &c : BasicFilterKeyColumns)
            fields << QString::fromUtf8(c.Field);
        return fields;
    }();
    return list;
}

const QStringList &TBasicFilter::Provinces()
{
    // The position of an item is its bit in the Provinces mask, which presets store as a number.
    // Reordering the list would make saved presets select other provinces.
    static const QStringList list{"北京", "天津", "河北省", "山西省", "内蒙古自治区", "辽宁省", "吉林省", "黑龙江省",
                                  "上海", "江苏省", "浙江省", "安徽省", "福建省", "江西省", "山东省", "河南省",
                                  "湖北省", "湖南省", "广东省", "广西壮族自治区", "海南省", "重庆", "四川省",
                                  "贵州省", "云南省", "西藏自治区", "陕西省", "甘肃省", "青海省", "宁夏回族自治区",
                                  "新疆维吾尔自治区", "台湾", "香港特别行政区", "澳门特别行政区", "海外"};
    return list;
}

const QStringList &TBasicFilter::OrdinaryTypes()
{
    static const QStringList list{"fixed", "auction", "fenxiao", "step", "tmall_i18n", "jingxiao", "nopaid"};
    return list;
}

// The item itself always comes first; the rules add at most one variant. "河北省" also gives "河北",
// and an item that fits no rule, such as "海外", stays alone.
QStringList TBasicFilter::ProvinceSpellings(const QString &item)
{
    static const QStringList cities{"北京", "上海", "天津", "重庆"};
    if (cities.contains(item))
        return {item, item + QStringLiteral("市")};
    if (item.endsWith(QStringLiteral("省")))
        return {item, item.chopped(1)};
    if (item.endsWith(QStringLiteral("自治区")))
        return {item, item.chopped(3)};
    if (item == QStringLiteral("香港") || item == QStringLiteral("澳门"))
        return {item, item + QStringLiteral("特别行政区")};
    return {item};
}

QString TBasicFilter::HalfWidth(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out) {
        // The full-width forms lie exactly 0xFEE0 above their ASCII counterparts: "１" is 0xFF11
        // and becomes 0x31, "1". The ideographic space lies outside that range and needs its own
        // case.
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(char16_t(c.unicode() - 0xFEE0));
    }
    return out.trimmed();
}

// Fragments for c and l all begin with " AND ", which the assembly at the end relies on.
// Parameters are added while the text is built, so each placeholder has its value by the time the
// statement is returned.
std::optional<TBasicFilterStatement> TBasicFilter::Build(const TBasicFilterValues &values, const TSqlDialect &dialect,
                                                         const std::function<bool(const QString &question)> &ask)
{
    TBasicFilterParams p;
    QString c;  // conditions on the orders
    QString l;  // conditions on the lines
    // 1. The order conditions, each value checked on the way.
    if (!values.SellerNick.isEmpty())
        c += " AND (top_seller_nick = " + p.Add(values.SellerNick) + ')';
    if (!values.ShopKind.isEmpty())
        c += " AND (top_shop_kind = " + p.Add(values.ShopKind) + ')';
    const QString flag = values.SellerFlag();
    if (!flag.isEmpty())
        c += " AND (top_seller_flag = " + p.Add(flag) + ')';
    // The number of dash-separated parts decides the type condition. "中通快递-12" has two, so the
    // courier is joined with the ordinary order types and the 12 is ignored. With three or more,
    // the second part chooses between direct delivery and cash on delivery; a single part
    // restricts the courier alone.
    if (!values.CompanyGroup.isEmpty()) {
        const QStringList parts = values.CompanyGroup.split(u'-');
        const QString company = parts.first() == QStringLiteral("无法识别") ? QString() : parts.first();
        // The groups count an order without a courier as "无法识别", whether its courier is empty or missing.
        if (company.isEmpty())
            c += " AND (top_company_name = " + p.Add(company) + " OR top_company_name IS NULL)";
        else
            c += " AND (top_company_name = " + p.Add(company) + ')';
        if (parts.size() == 2) {
            QStringList types;
            for (const QString &type : OrdinaryTypes())
                types << p.Add(type);
            c += " AND (top_type IN (" + types.join(u',') + "))";
        } else if (parts.size() >= 3) {
            if (parts.at(1) == QStringLiteral("直送"))
                c += " AND exists(select 1 from top_attrs where src_table='top_trade' and src_key=top_tid and type_id=" +
                     QString::number(TTradeApi::AttrTmallDirect) + ')';
            else
                c += " AND (top_type IN (" + p.Add(QStringLiteral("cod")) + "))";
        }
    }
    // An empty or unlisted text gives index -1, which reaches the default branch and adds no
    // condition.
    switch (TimePromises().indexOf(values.TimePromise.trimmed())) {
    case 0:
        // The attribute is stored as text and has to lie between payment and the start of the
        // following day. An order without it gets a far-off date, which still converts but falls
        // outside the range.
        c += " AND " + dialect.TextAsDateTime("COALESCE(" + BasicFilterAttr(11) + ",'2050-01-01 00:00:00')") +
             " BETWEEN top_pay_time AND " + dialect.StartOfNextDay(QStringLiteral("top_pay_time"));
        break;
    case 1:
        // Here the range is a full day from payment: for an order paid at 15:00 it ends at 15:00
        // the next day, where the branch above ends at midnight.
        c += " AND " + dialect.TextAsDateTime("COALESCE(" + BasicFilterAttr(11) + ",'2050-01-01 00:00:00')") +
             " BETWEEN top_pay_time AND " + dialect.DateAdd(TDatePart::Day, QStringLiteral("1"), QStringLiteral("top_pay_time"));
        break;
    case 2: case 3: case 4: case 5: case 6:
        // The stored number is the list index less 2: "当日达" at index 2 looks for "0", "次日达" at
        // index 3 for "1". A missing attribute becomes the empty text and matches none of them.
        c += " AND COALESCE(" + BasicFilterAttr(9) + ",'') = " +
             p.Add(QString::number(TimePromises().indexOf(values.TimePromise.trimmed()) - 2));
        break;
    case 7:
        // No promise means that neither attribute exists; the next branch is the exact opposite
        // and accepts either of them.
        c += " AND not exists (select 1 from top_attrs where src_table='top_trade' and src_key=top_tid and type_id in (11,9))";
        break;
    case 8:
        c += " AND exists (select 1 from top_attrs where src_table='top_trade' and src_key=top_tid and type_id in (11,9))";
        break;
    default:
        break;
    }
    {
        // Only the weight is converted from full-width input, so "１.５" is read as 1.5; the other
        // number boxes are merely trimmed.
        const QString weight = HalfWidth(values.Weight.Value);
        const QString op = values.Weight.Operator.trimmed();
        if (!weight.isEmpty() && !op.isEmpty()) {
            BasicFilterCheckOperator(op);
            c += " AND top_weight " + op + ' ' + p.Add(BasicFilterNumber(weight, weight + QStringLiteral(" 不是有效的重量值")));
        }
    }
    // The check for an empty keyword comes before the field is looked up, so it also applies to
    // "留言备注均空", which does not use the keyword at all.
    if (!values.KeyField.isEmpty()) {
        const QString v = values.KeyValue.trimmed();
        if (v.isEmpty()) {
            if (!values.FullWords)
                throw ENoticeOnlyError(FuzzyEmptyMessage);
            // Without a callback nobody can agree, so the search is dropped just as if the user
            // had declined.
            if (!ask || !ask(PreciseEmptyQuestion))
                return std::nullopt;
        }
        // A field name that is not in the table matches no row and leaves the statement without a
        // keyword condition.
        for (const TBasicFilterKeyColumn &key : BasicFilterKeyColumns) {
            if (values.KeyField != QString::fromUtf8(key.Field))
                continue;
            const QString column = QString::fromLatin1(key.Column);
            QString match;
            // The empty column marks the field that tests both messages; it binds no value and
            // ignores the exact or fuzzy choice.
            if (column.isEmpty())
                match = QStringLiteral("top_buyer_message = '' AND top_seller_memo = ''");
            else if (values.FullWords)
                match = column + " = " + p.Add(v);
            else
                match = column + " LIKE " + p.Add(u'%' + v + u'%');
            (key.OnLines ? l : c) += " AND (" + match + ')';
        }
    }
    {
        QStringList spellings;
        for (int i = 0; i < Provinces().size(); ++i) {
            // The 1 must be 64 bits wide because the list has 35 items and a plain int cannot be
            // shifted that far. With bit 2 set, "河北省" and "河北" are both added to the list.
            if (values.Provinces & (quint64(1) << i))
                for (const QString &name : ProvinceSpellings(Provinces().at(i)))
                    spellings << p.Add(name);
        }
        if (!spellings.isEmpty())
            c += " AND (top_receiver_state IN (" + spellings.join(u',') + "))";
    }
    // 2. The parcel aggregates.
    QString h;
    QString op, value;
    // The totals go into HAVING, so the first part carries no AND, and later parts add one only
    // when h already has text.
    if (BasicFilterCompareGiven(values.Payment, op, value))
        h = "(SUM(top_payment) " + op + ' ' +
            p.Add(BasicFilterNumber(value, value + QStringLiteral(" 不是一个有效的实付金额值"))) + ')';
    if (BasicFilterCompareGiven(values.PostFee, op, value))
        h += (h.isEmpty() ? QString() : QStringLiteral(" AND ")) + "(SUM(top_post_fee) " + op + ' ' +
             p.Add(BasicFilterNumber(value, value + QStringLiteral(" 不是一个有效的邮费金额"))) + ')';
    if (BasicFilterCompareGiven(values.TradeCount, op, value))
        h += (h.isEmpty() ? QString() : QStringLiteral(" AND ")) + "(COUNT(top_tid) " + op + ' ' +
             p.Add(BasicFilterInteger(value, value + QStringLiteral(" 不是一个有效的订单笔数"))) + ')';
    QString k;
    QString op1, n1, op2, n2;
    const bool items = BasicFilterCompareGiven(values.OrderCount, op1, n1);
    const bool pieces = BasicFilterCompareGiven(values.GoodsNum, op2, n2);
    // A distinct item is a title together with its properties, so two lines with the same pair
    // count once. COALESCE is needed because joining with NULL gives NULL, which COUNT skips.
    const QString distinctItems = QStringLiteral("COUNT(DISTINCT (COALESCE(top_title,'') || COALESCE(top_sku_properties_name,''))) ");
    QString itemsPart, piecesPart;
    if (items)
        itemsPart = distinctItems + op1 + ' ' + p.Add(BasicFilterInteger(n1, QStringLiteral("%1 不是一个有效的整数。").arg(n1)));
    if (pieces)
        piecesPart = "SUM(top_num) " + op2 + ' ' + p.Add(BasicFilterInteger(n2, n2 + QStringLiteral(" 不是一个有效的商品数量")));
    if (items && pieces)
        k = '(' + itemsPart + " AND " + piecesPart + ')';
    else if (items)
        k = '(' + itemsPart + ')';
    else if (pieces)
        k = '(' + piecesPart + ')';

    // 3. The statement.
    const QString b = BasicFilterBase;
    // With totals, the inner query finds parcels in which at least one order meets the conditions,
    // and the outer one sums over all orders of those parcels. Putting the conditions beside
    // HAVING instead would total only the matching orders.
    QString t;
    if (!c.isEmpty() && !h.isEmpty())
        t = "SELECT top_xuhao FROM top_trade WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE " + b + ' ' + c +
            ") GROUP BY top_xuhao HAVING " + h;
    else if (!c.isEmpty())
        t = "SELECT DISTINCT top_xuhao FROM top_trade WHERE " + b + ' ' + c;
    else if (!h.isEmpty())
        t = "SELECT top_xuhao FROM top_trade WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE " + b +
            ") GROUP BY top_xuhao HAVING " + h;
    else
        t = "SELECT DISTINCT top_xuhao FROM top_trade WHERE " + b;
    const QString lineStatus = QStringLiteral("top_status = 'WAIT_SELLER_SEND_GOODS'");
    // Stays empty without line conditions, which leaves top_order out of the query. With both l
    // and k, a parcel needs one line that matches the keyword, and its counts then run over all
    // its lines.
    QString o;
    if (!l.isEmpty() && !k.isEmpty())
        o = "SELECT top_xuhao FROM top_order WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_order WHERE " + lineStatus + ' ' + l +
            ") GROUP BY top_xuhao HAVING " + k;
    else if (!l.isEmpty())
        o = "SELECT DISTINCT top_xuhao FROM top_order WHERE " + lineStatus + ' ' + l;
    else if (!k.isEmpty())
        o = "SELECT top_xuhao FROM top_order WHERE " + lineStatus + " GROUP BY top_xuhao HAVING " + k;

    TBasicFilterStatement statement;
    const QString order = QStringLiteral(" ORDER BY top_xuhao DESC");
    // The outer condition tests only top_xuhao, so every order of a chosen parcel is listed,
    // including those that do not meet the order conditions themselves.
    if (!o.isEmpty())
        statement.Condition = "top_xuhao IN (" + t + ") AND top_xuhao IN (" + o + ')';
    else if (!h.isEmpty())
        statement.Condition = "top_xuhao IN (" + t + ')';
    if (!statement.Condition.isEmpty()) {
        statement.Sql = BasicFilterColumns + " WHERE " + statement.Condition + order;
    } else {
        // Only the orders that meet the conditions themselves (no whole parcels).
        statement.Sql = BasicFilterColumns + " WHERE " + b + ' ' + c + order;
        // Cuts the five characters of the leading " AND " so that the condition can stand alone.
        // The fixed base conditions are not part of it here, and without order conditions it is
        // empty.
        statement.Condition = c.isEmpty() ? QString() : c.mid(5);
    }
    // The same parameters serve both Sql and Condition, so whoever uses the condition alone must
    // pass them along.
    statement.Params = p.FParams;
    return statement;
}

TJson TBasicFilter::ToPreset(const TBasicFilterValues &values)
{
    TJson preset = TJson::Object();
    // Keeps the flag's caption rather than its number; FromPreset() compares it with the captions
    // again.
    preset.Set(QStringLiteral("sellerFlag"), values.SellerFlagText);
    preset.Set(QStringLiteral("fullWords"), values.FullWords);
    preset.Set(QStringLiteral("keyField"), values.KeyField);
    preset.Set(QStringLiteral("keyValue"), values.KeyValue);
    const std::pair<const char *, const TBasicFilterCompare *> compares[] = {
        {"tradeCount", &values.TradeCount}, {"orderCount", &values.OrderCount}, {"goodsNum", &values.GoodsNum},
        {"payment", &values.Payment},       {"postFee", &values.PostFee},       {"weight", &values.Weight}};
    // Each pair becomes two members, for example "weightOperator" and "weightValue", and
    // FromPreset() builds the same names when reading.
    for (const auto &[name, compare] : compares) {
        preset.Set(QString::fromLatin1(name) + QStringLiteral("Operator"), compare->Operator);
        preset.Set(QString::fromLatin1(name) + QStringLiteral("Value"), compare->Value);
    }
    preset.Set(QStringLiteral("selectProvinces"), qint64(values.Provinces));
    return preset;
}

void TBasicFilter::FromPreset(const TJson &preset, TBasicFilterValues &values)
{
    values.SellerFlagText = preset.ValueByName(QStringLiteral("sellerFlag"));
    // A flag text that is none of the box's items empties it, as the box would.
    if (!FlagTexts().contains(values.SellerFlagText))
        values.SellerFlagText.clear();
    // A document without this member selects the exact search, the same default as in a new
    // TBasicFilterValues.
    values.FullWords = preset.BoolByName(QStringLiteral("fullWords"), true);
    values.KeyField = preset.ValueByName(QStringLiteral("keyField"));
    values.KeyValue = preset.ValueByName(QStringLiteral("keyValue"));
    // The pointers lead into values, so the loop below fills its boxes directly.
    const std::pair<const char *, TBasicFilterCompare *> compares[] = {
        {"tradeCount", &values.TradeCount}, {"orderCount", &values.OrderCount}, {"goodsNum", &values.GoodsNum},
        {"payment", &values.Payment},       {"postFee", &values.PostFee},       {"weight", &values.Weight}};
    for (const auto &[name, compare] : compares) {
        compare->Operator = preset.ValueByName(QString::fromLatin1(name) + QStringLiteral("Operator"));
        compare->Value = preset.ValueByName(QString::fromLatin1(name) + QStringLiteral("Value"));
    }
    // The mask keeps the lowest 35 bits, one for each province item, and drops bits that no item
    // has.
    values.Provinces = quint64(preset.IntByName(QStringLiteral("selectProvinces"), 0)) & ((quint64(1) << Provinces().size()) - 1);
}

