/*
 * Turns sort settings into keys and orders rows in memory by them. A print-list text is checked by
 * IsPrintListSort and split by PrintListKeys, which checks nothing itself; a goods-line text is
 * checked and split in one go by ParseLineSort. SortRows then applies the keys through Compare.
 * The only state is two constant tables built on first use.
 */
#include "print_engine/data/print_sort.h"

#include <algorithm>
#include <numeric>

const QList<QPair<QString, QString>> &TPrintSort::FieldMap()
{
    // One text of column-list=display-name entries separated by "|".
    static const QList<QPair<QString, QString>> map = [] {
        QList<QPair<QString, QString>> pairs;
        const QString text = QStringLiteral(
            "top_created=成交时间|top_pay_time=付款时间|top_payment=实付金额|top_post_fee=快递邮费|top_title=商品标题|"
            "top_sku_properties_name=销售属性|top_outer_iid=商家编码|top_outer_sid=二级商家编码|top_short_title=商品简称|"
            "top_sku_short_title=二级简称|top_num=商品数量|top_title,top_sku_properties_name=商品标题 + 销售属性|"
            "top_short_title,top_sku_properties_name=商品简称 + 销售属性|"
            "top_outer_iid,top_sku_properties_name=商家编码 + 销售属性|"
            "top_outer_sid,top_sku_properties_name=二级商家编码 + 销售属性|"
            "top_outer_iid,top_outer_sid=商家编码 + 二级商家编码|top_title,top_num=商品标题 + 商品数量|"
            "top_short_title,top_num=商品简称 + 商品数量|top_outer_iid,top_num=商家编码 + 商品数量|"
            "top_sku_properties_name,top_num=销售属性 + 商品数量|"
            "top_title,top_sku_properties_name,top_num=商品标题 + 销售属性 + 商品数量|"
            "top_short_title,top_sku_properties_name,top_num=商品简称 + 销售属性 + 商品数量|"
            "top_outer_iid,top_sku_properties_name,top_num=商家编码 + 销售属性 + 商品数量|"
            "top_num,top_outer_iid,top_sku_properties_name=商品数量 + 商家编码 + 销售属性|"
            "top_num,top_outer_sid,top_sku_properties_name=商品数量 + 二级商家编码 + 销售属性|"
            "top_outer_iid,top_outer_sid,top_num=商家编码 + 二级商家编码 + 商品数量");
        // Commas belong to the column list, so entries are parted by "|" and cut at their first
        // "=". The entry "top_title,top_num=商品标题 + 商品数量" becomes the list "top_title,top_num" and
        // the name "商品标题 + 商品数量". A new entry must keep both signs out of its texts.
        for (const QString &entry : text.split(u'|')) {
            const qsizetype equals = entry.indexOf(u'=');
            pairs.append({entry.left(equals), entry.mid(equals + 1)});
        }
        return pairs;
    }();
    return map;
}

QString TPrintSort::EnByCn(const QString &displayName)
{
    for (const auto &[columns, display] : FieldMap())
        if (display == displayName)
            return columns;
    return QString();
}

QString TPrintSort::CnByEn(const QString &columns)
{
    for (const auto &[list, display] : FieldMap())
        if (list.compare(columns, Qt::CaseInsensitive) == 0)
            return display;
    return QString();
}

bool TPrintSort::IsPrintListSort(const QString &value)
{
    // These two lists aren't in the map, so they are tested apart. Both tests heed case: "TOP_NUM"
    // is refused here, although CnByEn finds a name for it.
    if (value == QLatin1String("top_post_fee,top_payment") || value == QLatin1String("top_payment,top_post_fee"))
        return true;
    for (const auto &entry : FieldMap())
        if (entry.first == value)
            return true;
    return false;
}

QList<TPrintSortKey> TPrintSort::PrintListKeys(const QString &value)
{
    QList<TPrintSortKey> keys;
    // "top_outer_iid,top_outer_sid" gives two ascending keys, the second with EmptyLast. Fields
    // aren't trimmed, so a blank after a comma would become part of the column name.
    for (const QString &field : value.split(u','))
        keys.append({field, false, field == QLatin1String("top_outer_sid")});
    return keys;
}

// Example: "top_num desc, TOP_PRICE" gives top_num descending and top_price ascending when columns
// holds both names in lower case.
bool TPrintSort::ParseLineSort(const QString &text, const QStringList &columns, QList<TPrintSortKey> &keys)
{
    keys.clear();
    // Keys are gathered aside and handed over only at the end, so a bad third entry doesn't leave
    // the first two behind.
    QList<TPrintSortKey> parsed;
    for (const QString &entry : text.split(u',')) {
        const QStringList words = entry.simplified().split(u' ', Qt::SkipEmptyParts);
        // No words means an empty text or a stray comma, as in "top_num,"; either refuses the
        // whole setting.
        if (words.isEmpty() || words.size() > 2)
            return false;
        TPrintSortKey key;
        const auto column = std::find_if(columns.cbegin(), columns.cend(), [&](const QString &c) {
            return c.compare(words[0], Qt::CaseInsensitive) == 0;
        });
        if (column == columns.cend())
            return false;
        // Takes the spelling from columns, not from the text, because SortRows looks the name up
        // with regard to case.
        key.Column = *column;
        if (words.size() == 2) {
            if (words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0)
                key.Descending = true;
            else if (words[1].compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0)
                return false;
        }
        parsed.append(key);
    }
    keys = parsed;
    return true;
}

bool TPrintSort::IsNumericColumn(const QString &column)
{
    static const QStringList numeric{QStringLiteral("top_num"),    QStringLiteral("top_price"),
                                     QStringLiteral("top_yingfu"), QStringLiteral("top_shifu"),
                                     QStringLiteral("top_youhui"), QStringLiteral("top_part_youfei"),
                                     QStringLiteral("top_order_id")};
    return numeric.contains(column, Qt::CaseInsensitive);
}

QString TPrintSort::SortText(const QVariant &value, bool emptyLast)
{
    const QString text = value.isNull() ? QString() : value.toString();
    // The substitute sorts after ASCII letters and digits, but before Chinese characters, whose
    // code points are higher.
    if (emptyLast && text.isEmpty())
        return QString(QChar(0xFF));
    return text;
}

int TPrintSort::Compare(const QVariant &a, const QVariant &b, const TPrintSortKey &key)
{
    int result = 0;
    // Compared as numbers because as text "10" would come before "9". A null or a text that is no
    // number counts as 0.
    if (IsNumericColumn(key.Column)) {
        const double x = a.toDouble(), y = b.toDouble();
        result = x < y ? -1 : (x > y ? 1 : 0);
    } else {
        result = SortText(a, key.EmptyLast).compare(SortText(b, key.EmptyLast), Qt::CaseInsensitive);
    }
    // The reversal covers the empty-last substitute too: under a descending key an empty text
    // comes before letters and digits.
    return key.Descending ? -result : result;
}

void TPrintSort::SortRows(TReportRows &rows, const QList<TPrintSortKey> &keys)
{
    // Column positions are looked up once here instead of at each comparison.
    QList<QPair<int, TPrintSortKey>> columns;
    for (const TPrintSortKey &key : keys) {
        const qsizetype index = rows.Columns.indexOf(key.Column);
        if (index >= 0)
            columns.append({int(index), key});
    }
    if (columns.isEmpty())
        return;
    std::stable_sort(rows.Values.begin(), rows.Values.end(), [&](const QVariantList &a, const QVariantList &b) {
        // The first key that differs decides. Rows equal under all keys must give false, as
        // std::stable_sort requires, and so keep their order. value(index) yields an invalid
        // variant for a row that is too short, where direct indexing would go out of range.
        for (const auto &[index, key] : columns) {
            const int c = Compare(a.value(index), b.value(index), key);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
}
