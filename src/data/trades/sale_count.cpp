/*
 * Turns a choice of report, time column, time window and shop into one aggregate SELECT with bound
 * values, runs it and copies the rows out. Run calls Build first, so a refused query throws before
 * anything is opened. Column names are joined into the text, which is why Build accepts a time
 * column only from the fixed list, while values travel as parameters. The lists are built at first
 * use and handed out by reference. SaleCountItems, TSaleCountOption and OptionBoxes are tied
 * together by index alone, so a change to one has to be made in all three.
 */
#include "data/trades/sale_count.h"

#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/connection/db_error.h"
#include "platform/model/shop_exception.h"

#include <tuple>

namespace {

// One option's select item and grouping (empty for the sums).
struct TSaleCountItem {
    // Read with fromLatin1, so Expression and Group have to stay plain ASCII; Alias goes through
    // fromUtf8 and may hold Chinese.
    const char *Expression;
    const char *Alias;
    // Repeated in GROUP BY, because a selected column that is not aggregated has to be grouped as
    // well.
    const char *Group;
};

// In the order of TSaleCountOption; the shop option adds two items.
const TSaleCountItem SaleCountItems[] = {
    {"a.top_seller_nick", "卖出店铺", "a.top_seller_nick"},
    {"b.top_title", "商品标题", "b.top_title"},
    {"b.top_short_title", "商品简称", "b.top_short_title"},
    {"b.top_sku_properties_name", "销售属性", "b.top_sku_properties_name"},
    {"b.top_outer_iid", "商家编码", "b.top_outer_iid"},
    {"b.top_outer_sid", "二级商家编码", "b.top_outer_sid"},
    {"b.top_price", "商品单价", "b.top_price"},
    {"SUM(b.top_shifu)", "实付金额", ""},
    {"SUM(b.top_part_youfei)", "分摊邮费", ""},
    {"SUM(CASE a.top_seller_memo WHEN '' THEN 0 ELSE 1 END)", "商家备注数", ""},
};

QString SaleCountAlias(const char *alias)
{
    return TSqlDialect::QuoteIdentifier(QString::fromUtf8(alias));
}

} // namespace

const std::vector<std::pair<QString, TSaleCountType>> &TSaleCount::Types()
{
    static const std::vector<std::pair<QString, TSaleCountType>> types{
        {QStringLiteral("商品销售统计表"), TSaleCountType::Goods},
        {QStringLiteral("快递票数统计表"), TSaleCountType::CompanyCount},
        {QStringLiteral("店铺实付金额表"), TSaleCountType::ShopPayment},
        {QStringLiteral("省份快递票数表"), TSaleCountType::StateCompanyCount},
        {QStringLiteral("快递类型邮费表"), TSaleCountType::CompanyPostFee},
    };
    return types;
}

std::optional<TSaleCountType> TSaleCount::TypeOf(const QString &name)
{
    // The match is exact. An unknown name gives no value rather than a default report.
    for (const auto &[text, type] : Types())
        if (text == name)
            return type;
    return std::nullopt;
}

QString TSaleCount::NameOf(TSaleCountType type)
{
    for (const auto &[text, known] : Types())
        if (known == type)
            return text;
    return QString();
}

const std::vector<std::pair<QString, QString>> &TSaleCount::TimeTypes()
{
    static const std::vector<std::pair<QString, QString>> types{
        {QStringLiteral("成交时间"), QStringLiteral("top_created")},
        {QStringLiteral("付款时间"), QStringLiteral("top_pay_time")},
        {QStringLiteral("打印时间"), QStringLiteral("top_print_logistics_time")},
        {QStringLiteral("发货时间"), QStringLiteral("top_consign_time")},
    };
    return types;
}

QString TSaleCount::TimeColumnOf(const QString &name)
{
    for (const auto &[text, column] : TimeTypes())
        if (text == name)
            return column;
    // An unknown name gives an empty column, which Build refuses because it is not in the list.
    return QString();
}

const QStringList &TSaleCount::ExcludedStatuses()
{
    static const QStringList statuses{QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("TRADE_CLOSED"), QStringLiteral("TRADE_CLOSED_BY_TAOBAO")};
    return statuses;
}

const std::array<TSaleCount::TOptionBox, SaleCountOptionCount> &TSaleCount::OptionBoxes()
{
    // Indexed like TSaleCountOption. The captions are the boxes' own and need not equal the
    // result's column names: 二级编码 here is 二级商家编码 in the result.
    static const std::array<TOptionBox, SaleCountOptionCount> boxes{{
        {"TopSellerNickCanYuEnabled_chk", "TopSellerNickCanYuEnabled", "卖出店铺"},
        {"TopTitleCanYuEnabled_chk", "TopTitleCanYuEnabled", "商品标题"},
        {"TopShortTitleCanYuEnabled_chk", "TopShortTitleCanYuEnabled", "商品简称"},
        {"TopSkuPropertiesNameCanYuEnabled_chk", "TopSkuPropertiesNameCanYuEnabled", "销售属性"},
        {"TopOuterIidCanYuEnabled_chk", "TopOuterIidCanYuEnabled", "商家编码"},
        {"TopOuterSidCanYuEnabled_chk", "TopOuterSidCanYuEnabled", "二级编码"},
        {"TopPriceCanYuEnabled_chk", "TopPriceCanYuEnabled", "商品单价"},
        {"TopShiFuSumCanYuEnabled_chk", "TopShiFuSumCanYuEnabled", "实付金额"},
        {"TopPartYouFeiCanYuEnabled_chk", "TopPartYouFeiCanYuEnabled", "分摊邮费"},
        {"chkIncSellerMemoState", "", "有商家备注数"},
    }};
    return boxes;
}

const std::vector<std::tuple<QString, int, QString>> &TSaleCount::PlatformEntries()
{
    // Build compares the code with -1 and 0 only; for these entries the kind does the filtering,
    // so -2 and -3 differ just by "Top" and "Jop".
    static const std::vector<std::tuple<QString, int, QString>> entries{
        {QStringLiteral("所有淘宝店铺"), -2, QStringLiteral("Top")}, {QStringLiteral("所有京东店铺"), -3, QStringLiteral("Jop")},
        {QStringLiteral("所有阿里店铺"), -4, QStringLiteral("Aop")}, {QStringLiteral("所有一号店店铺"), -5, QStringLiteral("Yop")},
        {QStringLiteral("所有拼多多店铺"), -6, QStringLiteral("Pdd")}, {QStringLiteral("所有苏宁店铺"), -7, QStringLiteral("Sun")},
        {QStringLiteral("所有抖音店铺"), -8, QStringLiteral("Dou")},  {QStringLiteral("所有快手店铺"), -9, QStringLiteral("Ks")},
    };
    return entries;
}

TSaleCountStatement TSaleCount::Build(const TSaleCountQuery &query, const TSqlDialect &)
{
    bool known = false;
    for (const auto &[name, column] : TimeTypes())
        known = known || column == query.TimeColumn;
    if (!known)
        throw EDatabaseError(QStringLiteral("不支持的时间字段：%1").arg(query.TimeColumn));
    // The goods report joins two tables and has to qualify its columns; the other four read
    // top_trade alone, without an alias, so their prefix is empty.
    const bool goods = query.Type == TSaleCountType::Goods;
    const QString a = goods ? QStringLiteral("a.") : QString();
    TSaleCountStatement s;
    // The shop first, then the time window, then the statuses.
    QStringList where;
    // No shop and code -1 both leave the condition out. A platform entry such as -2 filters by
    // kind alone; code 0 adds the nick, since the kind by itself would admit other shops.
    if (query.Shop && query.Shop->Code != -1) {
        s.Params.append({QStringLiteral(":kind"), query.Shop->Kind});
        where << a + QStringLiteral("top_shop_kind = :kind");
        if (query.Shop->Code == 0) {
            s.Params.append({QStringLiteral(":nick"), query.Shop->Nick});
            where << a + QStringLiteral("top_seller_nick = :nick");
        }
    }
    s.Params.append({QStringLiteral(":start"), TSqlDialect::DateTimeToDb(query.Start)});
    s.Params.append({QStringLiteral(":end"), TSqlDialect::DateTimeToDb(query.End)});
    where << a + query.TimeColumn + QStringLiteral(" BETWEEN :start AND :end");
    QStringList excluded;
    // The size is read before the append, so the names run :x0, :x1, :x2 and each is bound to its
    // own status. The goods report tests the status of the top_order row, the others that of the
    // trade.
    for (const QString &status : ExcludedStatuses()) {
        excluded << QStringLiteral(":x%1").arg(excluded.size());
        s.Params.append({excluded.last(), status});
    }
    where << (goods ? QStringLiteral("b.") : QString()) + QStringLiteral("top_status NOT IN (") + excluded.join(u',') + u')';
    const QString filter = where.join(QStringLiteral(" AND "));

    const QString tickets = SaleCountAlias("快递票数");
    switch (query.Type) {
    case TSaleCountType::Goods: {
        QStringList select, group;
        // The enum's order fixes the column order. With Title and ShiFu chosen, the select list is
        // title, SUM(b.top_shifu) and finally the quantity, grouped by b.top_title only.
        for (int i = 0; i < SaleCountOptionCount; ++i) {
            if (!query.Options[size_t(i)])
                continue;
            const TSaleCountItem &item = SaleCountItems[i];
            select << QString::fromLatin1(item.Expression) + QStringLiteral(" AS ") + SaleCountAlias(item.Alias);
            if (*item.Group)
                group << QString::fromLatin1(item.Group);
            // The kind is grouped along with the nick, so equal nicks on two platforms stay
            // separate rows.
            if (TSaleCountOption(i) == TSaleCountOption::SellerNick) {
                select << QStringLiteral("a.top_shop_kind AS ") + SaleCountAlias("店铺类型");
                group << QStringLiteral("a.top_shop_kind");
            }
        }
        // Sums do not count as a grouping: with only 实付金额 chosen, select holds one item but group
        // is empty, and the query is refused.
        if (group.isEmpty())
            throw ENoticeOnlyError(NoFieldsMessage);
        select << QStringLiteral("SUM(b.top_num) AS ") + SaleCountAlias("数量统计");
        s.Sql = QStringLiteral("SELECT ") + select.join(u',') +
                QStringLiteral(" FROM top_trade a JOIN top_order b ON a.top_tid = b.top_tid WHERE ") + filter +
                QStringLiteral(" GROUP BY ") + group.join(u',') + QStringLiteral(" ORDER BY SUM(b.top_num) DESC");
        break;
    }
    // Trades that share a top_xuhao count as one waybill: three trades numbered 7, 7 and 8 give 2.
    // The arg call applies to the first literal only, before the filter is appended, so the
    // filter's text is not searched for place markers.
    case TSaleCountType::CompanyCount:
        s.Sql = QStringLiteral("SELECT top_company_name AS %1,COUNT(DISTINCT top_xuhao) AS %2 FROM top_trade WHERE ")
                    .arg(SaleCountAlias("快递类型"), tickets) +
                filter + QStringLiteral(" GROUP BY top_company_name ORDER BY COUNT(DISTINCT top_xuhao) DESC");
        break;
    case TSaleCountType::ShopPayment:
        s.Sql = QStringLiteral("SELECT top_seller_nick AS %1,top_shop_kind AS %2,SUM(top_payment) AS %3 FROM top_trade WHERE ")
                    .arg(SaleCountAlias("卖出店铺"), SaleCountAlias("店铺类型"), SaleCountAlias("总实付金额")) +
                filter + QStringLiteral(" GROUP BY top_seller_nick,top_shop_kind ORDER BY SUM(top_payment) DESC");
        break;
    // A number is counted once within each pair of province and courier, so it can appear in more
    // than one row if its trades differ in either.
    case TSaleCountType::StateCompanyCount:
        s.Sql = QStringLiteral("SELECT top_receiver_state AS %1,top_company_name AS %2,COUNT(DISTINCT top_xuhao) AS %3 FROM top_trade WHERE ")
                    .arg(SaleCountAlias("买家省份"), SaleCountAlias("快递类型"), tickets) +
                filter + QStringLiteral(" GROUP BY top_receiver_state,top_company_name ORDER BY COUNT(DISTINCT top_xuhao) DESC");
        break;
    case TSaleCountType::CompanyPostFee:
        s.Sql = QStringLiteral("SELECT top_company_name AS %1,SUM(top_post_fee) AS %2 FROM top_trade WHERE ")
                    .arg(SaleCountAlias("快递类型"), SaleCountAlias("买家付邮费总和")) +
                filter + QStringLiteral(" GROUP BY top_company_name ORDER BY SUM(top_post_fee) DESC");
        break;
    }
    return s;
}

TSaleCountResult TSaleCount::Run(TDbConnection &connection, const TSaleCountQuery &query)
{
    const TSaleCountStatement statement = Build(query, connection.Dialect());
    TAqApi q(connection);
    q.SetSql(statement.Sql).Bind(statement.Params).Open();
    TSaleCountResult result;
    // The names are taken before the loop, so a result without rows still has its columns.
    const int columns = q.Data().FieldCount();
    result.Columns = q.Data().FieldNames();
    for (; !q.Eof(); q.Next()) {
        QVariantList row;
        // Values are read by position and therefore line up with the names in Columns.
        for (int i = 0; i < columns; ++i)
            row << q.Data().Field(i).Value();
        result.Values << row;
    }
    return result;
}
