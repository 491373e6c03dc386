/*
 * Builds the texts and totals a waybill prints for an order together with its merged sub-orders:
 * the goods list, invoices, memos, order numbers, flags and sums. LoadOrderListSettings must run
 * before GetOrderList, since it sets the line template and the sort fields; without a template the
 * goods list stays empty. The goods list gathers lines from the whole tree of sub-orders, sorts
 * and merges them, then fills the template for each line. The other texts need no settings and
 * read the order directly. Some functions append to the caller's text and others replace it.
 */
#include "print_engine/fast_print/waybill_order_texts.h"

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/helpers/ini_file.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_list.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
const QString LineBreak = QStringLiteral("\r\n");

// The first token of an entry (blanks, tabs and line breaks end it; double quotes group) and the rest.
void SplitEntry(const QString &entry, QString &name, QString &rest)
{
    const QString text = entry.trimmed();
    int i = 0;
    bool quoted = false;
    name.clear();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // A quote only switches the grouping and is not copied: "my field" DESC, with the quotes,
        // gives the name my field and the rest DESC.
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'))
            break;
        name += c;
    }
    rest = text.mid(i).trimmed();
}
}  // namespace

// Turns a list like "top_title DESC, top_outer_iid" into two fields, the first descending and the
// second ascending. Any word other than DESC, in either case, means ascending. Earlier contents of
// fields are dropped.
void ParseSortFields(const QString &text, TFieldSorts &fields)
{
    fields.clear();
    for (const QString &entry : text.split(u',', Qt::SkipEmptyParts)) {
        TFieldSort field;
        QString rest;
        SplitEntry(entry, field.Name, rest);
        // An entry of blanks only, as in "a, ,b", passes the split but has no name.
        if (field.Name.isEmpty())
            continue;
        field.Desc = rest.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        fields.push_back(field);
    }
}

// The lists hold lines of the form name=value. The first field whose values differ decides,
// without regard to case; 0 means equal in every field.
int CompareBySortFields(const TFieldSorts &fields, const QStringList &a, const QStringList &b)
{
    const auto value = [](const QStringList &list, const QString &name) {
        for (const QString &line : list) {
            const int eq = line.indexOf(u'=');
            // Only the first equals sign separates, so the value may contain others. The first
            // line with a matching name wins.
            if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1);
        }
        // A missing name counts as an empty value and sorts before any other text.
        return QString();
    };
    for (const TFieldSort &field : fields) {
        const int c = value(a, field.Name).compare(value(b, field.Name), Qt::CaseInsensitive);
        if (c != 0)
            return c;
    }
    return 0;
}

// Compares dotted version numbers part by part as numbers, so "1.10" is greater than "1.9" because
// 10 > 9, where a text comparison would say the opposite. Only the sign of the result has a
// meaning.
int CompareVersion(const QString &a, const QString &b)
{
    // An empty version is lower than any other and equal to another empty one.
    if (a.isEmpty())
        return b.isEmpty() ? 0 : -1;
    int i = 0, k = 0;
    const auto number = [](const QString &text, int &at, bool &found) {
        qint64 n = 0;
        found = false;
        while (at < text.size() && text[at].isDigit()) {
            n = n * 10 + text[at].digitValue();
            ++at;
            found = true;
        }
        return n;
    };
    while (i < a.size() && k < b.size()) {
        bool foundA = false, foundB = false;
        const qint64 na = number(a, i, foundA);
        const qint64 nb = number(b, k, foundB);
        if (!foundB)
            return int(na);
        if (na != nb)
            return na > nb ? 1 : -1;
        if (!foundA)
            break;  // a character that is neither digit nor dot: compared below
        // Steps over the dot so that the next round starts at a digit. Both positions advance on
        // their own, which lets "1.02" and "1.2" match.
        if (i < a.size() && a[i] == u'.')
            ++i;
        if (k < b.size() && b[k] == u'.')
            ++k;
    }
    // An ended text counts as 0 here, so the longer version is greater: for "1.2.1" and "1.2" the
    // rest is the character 1 against nothing, which gives 49 - 0.
    const int ca = i < a.size() ? a[i].unicode() : 0;
    const int cb = k < b.size() ? b[k].unicode() : 0;
    return ca - cb;
}

// Builds the template of one goods line once, for all orders. With the format "[商品标题]" and the
// delimiter ";" and both the number and wrapping on, it becomes "[打印序号]:[商品标题];" plus a line
// break. When the list is switched off nothing is changed, and a fresh object keeps its empty
// template.
void TWaybillOrderTexts::LoadOrderListSettings(const TIniFile &ini)
{
    const QString section = QStringLiteral("PrintTopLogisticsCompany");
    if (!ini.ReadBool(section, QStringLiteral("PrintTopOrderListEnabled")))
        return;
    QString tpl = ini.ReadString(section, QStringLiteral("PrintTopOrderListFormatStr"));
    if (ini.ReadBool(section, QStringLiteral("PrintTopOrderListDetailFrontXuhaoEnabled")))
        tpl = QStringLiteral("[打印序号]:") + tpl;
    tpl += ini.ReadString(section, QStringLiteral("PrintTopOrderListDelimiterChar"));
    if (!ini.ReadBool(section, QStringLiteral("PrintTopOrderListNotWrapEnabled")))
        tpl += LineBreak;
    FOrderListTemplate = tpl;
    ParseSortFields(ini.ReadString(section, QStringLiteral("PrintTopLogisticsCompanyOrderByField")), FSortFields);
    // CompareLines compares the names case-sensitively with lower-case constants, so they are
    // lowered once here.
    for (TFieldSort &field : FSortFields)
        field.Name = field.Name.toLower();
}

// Gives the direct sub-orders only; a caller that needs deeper levels must recurse or queue them.
// A null order gives an empty list.
std::vector<IOrderItemPtr> TWaybillOrderTexts::SubOrders(const IOrderItemPtr &order)
{
    std::vector<IOrderItemPtr> out;
    if (order && order->HasSubOrders())
        if (const IOrderItemsPtr subs = order->GetSubOrders())
            for (int i = 0; i < subs->GetCount(); ++i)
                out.push_back(subs->GetItems(i));
    return out;
}

// Orders two goods lines by the configured fields, the first difference deciding. A field name not
// handled here leaves c at 0 and has no effect. OrderListItems also uses a result of 0 as its test
// for lines to be merged.
int TWaybillOrderTexts::CompareLines(const TOrderListItem &a, const TOrderListItem &b) const
{
    for (const TFieldSort &field : FSortFields) {
        int c = 0;
        if (field.Name == QLatin1String("top_title"))
            c = a.Title.compare(b.Title, Qt::CaseInsensitive);
        else if (field.Name == QLatin1String("top_short_title"))
            c = a.ShortTitle.compare(b.ShortTitle, Qt::CaseInsensitive);
        else if (field.Name == QLatin1String("top_outer_iid"))
            c = a.IId.compare(b.IId, Qt::CaseInsensitive);
        else if (field.Name == QLatin1String("top_outer_sid"))
            c = a.SId.compare(b.SId, Qt::CaseInsensitive);
        else if (field.Name == QLatin1String("top_sku_properties_name"))
            c = a.Props.compare(b.Props, Qt::CaseInsensitive);
        // The direction is applied per field, so ascending and descending fields can be mixed.
        if (c != 0)
            return field.Desc ? -c : c;
    }
    return 0;
}

std::vector<TOrderListItem> TWaybillOrderTexts::OrderListItems(const IOrderItemPtr &order) const
{
    std::vector<TOrderListItem> lines;
    // A queue of orders still to read: sub-orders join at the end, so an order's goods come before
    // those of its sub-orders, at any depth.
    std::vector<IOrderItemPtr> pending{order};
    while (!pending.empty()) {
        const IOrderItemPtr current = pending.front();
        pending.erase(pending.begin());
        if (!current)
            continue;
        const IGoodsListPtr goods = current->GetGoodsList();
        for (int g = 0; goods && g < goods->GetCount(); ++g) {
            const IGoodsItemPtr item = goods->GetItems(g);
            TOrderListItem line;
            line.Title = item->GetName();
            line.ShortTitle = item->GetShortName();
            line.IId = item->GetUserId();
            line.Num = int(item->GetQuantity());
            line.Price = item->GetPrice();
            line.Store = item->GetWarehouse();
            line.LocationCode = item->GetLocationCode();
            line.AdminMemo = item->GetAdminMemo();
            line.SupplyIsd = item->GetSupplyIsd();
            const IGoodsSkuListPtr skus = item->GetSkus();
            // Only the first SKU supplies the properties, the outer code and the barcode. Without
            // one they stay empty.
            if (skus && skus->GetCount() > 0) {
                const IGoodsSkuPtr sku = skus->GetItems(0);
                line.Props = sku->GetName();
                line.SId = sku->GetOuterId();
                line.BarCode = sku->GetBarcode();
            }
            // Sorted insert; an equal line adds up unless lines are listed each on its own.
            const auto at = std::lower_bound(lines.begin(), lines.end(), line,
                                             [this](const TOrderListItem &a, const TOrderListItem &b) { return CompareLines(a, b) < 0; });
            if (at != lines.end() && CompareLines(*at, line) == 0 && !FMergeOrderList) {
                // The merged price is the average over every unit: the amounts added up, divided by the
                // quantity, rounded to the currency's unit.
                const qint64 before = at->Num;
                // For 2 units at 10 merged with 3 units at 20 the price is (10 * 2 + 20 * 3) / 5 =
                // 16. The old quantity must be saved before it is raised.
                const qint64 n = line.Num;
                at->Num += line.Num;
                // When the quantities add up to zero there is nothing to divide by, and the line
                // keeps its price.
                if (before + n != 0)
                    at->Price = (at->Price * before + line.Price * n) / (before + n);
            } else {
                // After the equal lines already listed: equal lines keep the goods' order.
                const auto after = std::upper_bound(lines.begin(), lines.end(), line, [this](const TOrderListItem &a, const TOrderListItem &b) {
                    return CompareLines(a, b) < 0;
                });
                lines.insert(after, line);
            }
        }
        for (const IOrderItemPtr &sub : SubOrders(current))
            pending.push_back(sub);
    }
    return lines;
}

// Appends to text, one filled template per line, without clearing what the caller has there.
// Breaks between lines come only from the template.
void TWaybillOrderTexts::GetOrderList(const IOrderItemPtr &order, QString &text) const
{
    if (FOrderListTemplate.isEmpty())
        return;
    // Matches a bracket pair with no bracket inside, so in "[[数量]]" the inner pair is replaced and
    // the outer brackets are printed.
    static const QRegularExpression macro(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    const std::vector<TOrderListItem> lines = OrderListItems(order);
    for (size_t i = 0; i < lines.size(); ++i) {
        const TOrderListItem &l = lines[i];
        QString rendered;
        int last = 0;
        for (auto it = macro.globalMatch(FOrderListTemplate); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Copies the plain text between the previous macro and this one. Only the template is
            // searched, so brackets inside a goods title are never taken for a macro.
            rendered += FOrderListTemplate.mid(last, m.capturedStart() - last);
            last = int(m.capturedEnd());
            const QString name = m.captured(1);
            // The number is the place in the sorted and merged list, starting at 1, not the place
            // in the order.
            if (name == u"打印序号")
                rendered += QString::number(i + 1);
            else if (name == u"数量")
                rendered += QString::number(l.Num);
            else if (name == u"价格")
                rendered += l.Price.ToString();
            else if (name == u"商品简称")
                rendered += l.ShortTitle;
            else if (name == u"商品标题")
                rendered += l.Title;
            else if (name == u"商家编码")
                rendered += l.IId;
            else if (name == u"二级商家编码")
                rendered += l.SId;
            else if (name == u"商家编号或标题")
                rendered += l.IId.isEmpty() ? l.Title : l.IId;
            else if (name == u"二级商家编码或商家编码")
                rendered += l.SId.isEmpty() ? l.IId : l.SId;
            else if (name == u"销售属性")
                rendered += l.Props;
            else if (name == u"货位号")
                rendered += l.LocationCode;
            else if (name == u"商品条码")
                rendered += l.BarCode;
            else if (name == u"商品备注")
                rendered += l.AdminMemo;
            else if (name == u"商品货仓")
                rendered += l.Store;
            else if (name == u"供应商货号")
                rendered += l.SupplyIsd;
            else
                rendered += m.captured(0);  // not a macro of the goods list
        }
        // The text after the last macro, which usually holds the delimiter and the line break; a
        // template without macros is copied whole here.
        rendered += FOrderListTemplate.mid(last);
        text += rendered;
    }
}

// Gives one "serial number:invoice" line for the order and each direct sub-order that has an
// invoice, and replaces text. The order must not be null.
void TWaybillOrderTexts::GetInvoiceText(const IOrderItemPtr &order, QString &text)
{
    QStringList entries;
    std::vector<IOrderItemPtr> orders{order};
    for (const IOrderItemPtr &sub : SubOrders(order))
        orders.push_back(sub);
    for (const IOrderItemPtr &o : orders)
        if (const IInvoicePtr invoice = o->GetInvoice())
            entries << o->GetSerialNo() + u':' + invoice->ToString();
    text = entries.join(LineBreak);
}

// Appends a numbered list of one tag's values from the order and its direct sub-orders. The number
// rises only for a value that is present: with A, an empty value and B the result is "1.A;" and
// "2.B;", each followed by a line break.
void TWaybillOrderTexts::GetTagList(const IOrderItemPtr &order, const QString &tag, QString &text)
{
    int n = 0;
    std::vector<IOrderItemPtr> orders{order};
    for (const IOrderItemPtr &sub : SubOrders(order))
        orders.push_back(sub);
    for (const IOrderItemPtr &o : orders) {
        const QString value = o->GetTags().Values(tag);
        if (!value.isEmpty())
            text += QString::number(++n) + u'.' + value + u';' + LineBreak;
    }
}

// Appends through GetTagList, so the caller should pass an empty text unless the list is to follow
// other text.
void TWaybillOrderTexts::GetCustomMemoList(const IOrderItemPtr &order, QString &text)
{
    GetTagList(order, QStringLiteral("top_custom_memo"), text);
}

void TWaybillOrderTexts::GetGiftItemList(const IOrderItemPtr &order, QString &text)
{
    GetTagList(order, QStringLiteral("top_gift_item_name"), text);
}

// Lists the names of this order's own goods, not those of sub-orders, and replaces text. The short
// name is preferred, the full name fills in when it is empty.
void TWaybillOrderTexts::GetGoodsNameList(const IOrderItemPtr &order, QString &text)
{
    QStringList names;
    if (const IGoodsListPtr goods = order->GetGoodsList())
        for (int i = 0; i < goods->GetCount(); ++i) {
            const IGoodsItemPtr item = goods->GetItems(i);
            const QString name = item->GetShortName().isEmpty() ? item->GetName() : item->GetShortName();
            // The same goods in several lines are named once; the comparison is exact, case
            // included.
            if (!names.contains(name))
                names << name;
        }
    names.sort();
    text = names.join(u',');
}

// Lists the orders that have no sub-orders themselves: a merged order 100 made of 101 and 102
// gives "101,102", without its own number. The recursion resolves sub-orders that are merged in
// turn.
void TWaybillOrderTexts::GetOrderIdList(const IOrderItemPtr &order, QString &text)
{
    const std::vector<IOrderItemPtr> subs = SubOrders(order);
    if (subs.empty()) {
        text = order->GetSerialNo();
        return;
    }
    QStringList ids;
    for (const IOrderItemPtr &sub : subs) {
        QString id;
        GetOrderIdList(sub, id);
        ids << id;
    }
    text = ids.join(u',');
}

// The flag's numeric value is the index into the names, so their order must follow that of
// TOrderFlag. A value outside 0 to 8 gives an empty name.
QString TWaybillOrderTexts::FlagName(TOrderFlag flag)
{
    static const char *names[] = {"灰", "红", "黄", "绿", "蓝", "紫", "青", "橙", "无"};
    const int i = int(flag);
    return i >= 0 && i < 9 ? QString::fromUtf8(names[i]) : QString();
}

// The order's own flag comes first, then one per direct sub-order. A flag without a name still
// leaves its comma, so positions keep matching the orders.
void TWaybillOrderTexts::GetSellerFlagText(const IOrderItemPtr &order, QString &text)
{
    text = FlagName(order->GetFlag());
    for (const IOrderItemPtr &sub : SubOrders(order))
        text += u',' + FlagName(sub->GetFlag());
}

// Adds the collection amounts of the direct sub-orders to the order's own.
Currency TWaybillOrderTexts::GetTotalCollection(const IOrderItemPtr &order)
{
    Currency sum = order->GetCollectionAmount();
    for (const IOrderItemPtr &sub : SubOrders(order))
        sum += sub->GetCollectionAmount();
    return sum;
}

// Counts the goods at every depth, as each sub-order is summed by the same function. An order
// without a goods list adds 0 but its sub-orders still count.
qint64 TWaybillOrderTexts::GetTotalQuantity(const IOrderItemPtr &order)
{
    qint64 sum = 0;
    if (const IGoodsListPtr goods = order->GetGoodsList())
        for (int i = 0; i < goods->GetCount(); ++i)
            sum += goods->GetItems(i)->GetQuantity();
    for (const IOrderItemPtr &sub : SubOrders(order))
        sum += GetTotalQuantity(sub);
    return sum;
}

// The order's own payment is part of the sum: 10 with sub-orders of 5 and 7 gives 22.
Currency TWaybillOrderTexts::GetTotalPayment(const IOrderItemPtr &order)
{
    Currency sum = order->GetPayAmount();
    for (const IOrderItemPtr &sub : SubOrders(order))
        sum += sub->GetPayAmount();
    return sum;
}

// Sums the postage the same way as the payment, over the order and its direct sub-orders.
Currency TWaybillOrderTexts::GetTotalPostFee(const IOrderItemPtr &order)
{
    Currency sum = order->GetPostFee();
    for (const IOrderItemPtr &sub : SubOrders(order))
        sum += sub->GetPostFee();
    return sum;
}
