/*
 * Builds the SQL text and parameter list of each stock report; nothing is run here, the caller
 * gets both in a TItemStatement. TStockLog picks the table and its date column, and the key column
 * is the table name with "_id" added. Logs, Summary and StockTaking treat a keyword alike: it is
 * trimmed, and only when something remains are AnyLike's condition and one matching parameter
 * added. Table and column names go into the text from fixed lists, while dates, keywords and
 * thresholds travel as parameters.
 */
#include "data/stock/stock_reports.h"

namespace {

// The condition text and the parameter list must use the same name, so both take it from here.
const QString StockKeyword = QStringLiteral(":keyword");

// The callers also append "_id" to this name to get the ordering column, for example
// top_item_inlog_id, so a table added here needs a key column named that way.
QString LogTable(TStockLog log)
{
    return log == TStockLog::In ? QStringLiteral("top_item_inlog") : QStringLiteral("top_item_outlog");
}

QString DateColumn(TStockLog log)
{
    return log == TStockLog::In ? QStringLiteral("top_in_date") : QStringLiteral("top_out_date");
}

// The names are read as Latin-1, so they must stay plain ASCII column names.
QStringList StockColumns(std::initializer_list<const char *> names)
{
    QStringList columns;
    for (const char *name : names)
        columns << QString::fromLatin1(name);
    return columns;
}

} // namespace

// The returned condition refers to StockKeyword but carries no value for it: the caller must
// append the parameter itself, built from the same trimmed keyword.
QString TStockReports::AnyLike(const QStringList &columns, const QString &keyword) const
{
    return FDialect.TextLikeAny(columns, StockKeyword, keyword);
}

// %1 stands twice and arg replaces both, giving "SELECT * FROM top_item_inlog ORDER BY
// top_item_inlog_id DESC" for In.
TItemStatement TStockReports::AllLogs(TStockLog log)
{
    return {QStringLiteral("SELECT * FROM %1 ORDER BY %1_id DESC").arg(LogTable(log)), {}};
}

TItemStatement TStockReports::AllLogsByDate(TStockLog log)
{
    // Many records can share a date, so the id settles their order within it, with the highest
    // first.
    return {QStringLiteral("SELECT * FROM %1 ORDER BY %2 DESC,%1_id DESC").arg(LogTable(log), DateColumn(log)), {}};
}

TItemStatement TStockReports::Logs(TStockLog log, const QString &start, const QString &end, const QString &keyword) const
{
    TItemStatement statement;
    // BETWEEN includes both ends, unlike the profit statements below, whose end is excluded.
    statement.Sql = QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN :start AND :end").arg(LogTable(log), DateColumn(log));
    statement.Params = {{QStringLiteral(":start"), start}, {QStringLiteral(":end"), end}};
    // A keyword of blanks only counts as none; then neither the condition nor its parameter is
    // added, so placeholders and parameters stay in step.
    const QString k = keyword.trimmed();
    if (!k.isEmpty()) {
        // Both logs search the product, supplier, location and memo columns; the stock-out log
        // adds those of the sale, such as trade id, shop, buyer and receiver.
        const QStringList columns =
            log == TStockLog::In
                ? StockColumns({"top_title", "top_short_title", "top_outer_iid", "top_outer_sid", "top_location_code",
                                "top_supply_company", "top_item_house", "top_bar_code", "top_admin_memo"})
                : StockColumns({"top_tid", "top_title", "top_short_title", "top_outer_iid", "top_outer_sid", "top_location_code",
                                "top_supply_company", "top_item_house", "top_bar_code", "top_seller_nick", "top_buyer_nick",
                                "top_receiver_name", "top_admin_memo"});
        statement.Sql += QStringLiteral(" AND ") + AnyLike(columns, k);
        statement.Params.append({StockKeyword, TSqlDialect::LikeContains(k)});
    }
    // The ordering is appended last because the keyword condition still belongs to the WHERE part.
    statement.Sql += QStringLiteral(" ORDER BY %1_id DESC").arg(LogTable(log));
    return statement;
}

// Both lists are built once and handed out by reference. Their order is the column order of the
// summary, and Box must equal the control name the caller passes in checkedBoxes.
const QList<TStockSummaryOption> &TStockReports::SummaryOptions(TStockLog log)
{
    static const QList<TStockSummaryOption> in{
        {QStringLiteral("RuKuHuiZongTopInDate_chk"), QStringLiteral("top_in_date"), QStringLiteral("入库日期")},
        {QStringLiteral("RuKuHuiZongTopOuterIid_chk"), QStringLiteral("top_outer_iid"), QStringLiteral("商家编码")},
        {QStringLiteral("RuKuHuiZongTopOuterSid_chk"), QStringLiteral("top_outer_sid"), QStringLiteral("二级商家编码")},
        {QStringLiteral("RuKuHuiZongTopPropertiesName_chk"), QStringLiteral("top_properties_name"), QStringLiteral("销售属性")},
        {QStringLiteral("RuKuHuiZongTopTitle_chk"), QStringLiteral("top_title"), QStringLiteral("商品标题")},
        {QStringLiteral("RuKuHuiZongTopShortTitle_chk"), QStringLiteral("top_short_title"), QStringLiteral("商品简称")},
        {QStringLiteral("RuKuHuiZongTopSupplyCompany_chk"), QStringLiteral("top_supply_company"), QStringLiteral("供应商")},
    };
    // These columns carry the alias o of the stock-out statement, because its inner select reads
    // top_item_sku as s, where columns of the same names exist.
    static const QList<TStockSummaryOption> out{
        {QStringLiteral("ChuKuHuiZongTopOutDate_chk"), QStringLiteral("o.top_out_date"), QStringLiteral("出库日期")},
        {QStringLiteral("ChuKuHuiZongTopOuterIid_chk"), QStringLiteral("o.top_outer_iid"), QStringLiteral("商家编码")},
        {QStringLiteral("ChuKuHuiZongTopOuterSid_chk"), QStringLiteral("o.top_outer_sid"), QStringLiteral("二级商家编码")},
        {QStringLiteral("ChuKuHuiZongTopPropertiesName_chk"), QStringLiteral("o.top_properties_name"), QStringLiteral("销售属性")},
        {QStringLiteral("ChuKuHuiZongTopTitle_chk"), QStringLiteral("o.top_title"), QStringLiteral("商品标题")},
        {QStringLiteral("ChuKuHuiZongTopShortTitle_chk"), QStringLiteral("o.top_short_title"), QStringLiteral("商品简称")},
        {QStringLiteral("ChuKuHuiZongTopSellerNick_chk"), QStringLiteral("o.top_seller_nick"), QStringLiteral("卖出店铺")},
    };
    return log == TStockLog::In ? in : out;
}

// Each ticked column enters the select list under its caption and the GROUP BY list without it.
// For In with only the outer iid ticked, the rows are grouped and ordered by top_outer_iid, each
// with its quantity and amount sums.
std::optional<TItemStatement> TStockReports::Summary(TStockLog log, const QStringList &checkedBoxes, const QString &start,
                                                     const QString &end, const QString &keyword) const
{
    QStringList items, groups;
    bool byIid = false, bySid = false;
    // Walking the options instead of checkedBoxes fixes the column order and lets unknown or
    // repeated box names pass without effect.
    for (const TStockSummaryOption &option : SummaryOptions(log)) {
        if (!checkedBoxes.contains(option.Box))
            continue;
        items << option.Column + QStringLiteral(" AS ") + TSqlDialect::QuoteIdentifier(option.Alias);
        groups << option.Column;
        // endsWith fits both spellings, "top_outer_iid" and "o.top_outer_iid". The two flags
        // matter only for the stock-out summary.
        byIid = byIid || option.Column.endsWith(QLatin1String("top_outer_iid"));
        bySid = bySid || option.Column.endsWith(QLatin1String("top_outer_sid"));
    }
    // An empty group list would leave GROUP BY without a column, which is not valid SQL.
    if (groups.isEmpty())
        return std::nullopt;
    TItemStatement statement;
    statement.Params = {{QStringLiteral(":start"), start}, {QStringLiteral(":end"), end}};
    const QString k = keyword.trimmed();
    QString keywordCondition;
    if (log == TStockLog::In) {
        // The sums go behind the ticked columns and stay out of groups, since an aggregate cannot
        // be grouped by.
        items << QStringLiteral("SUM(top_in_num) AS ") + TSqlDialect::QuoteIdentifier(QStringLiteral("总入库数量"))
              << QStringLiteral("SUM(top_in_num * top_in_price) AS ") + TSqlDialect::QuoteIdentifier(QStringLiteral("总入库金额"));
        if (!k.isEmpty())
            keywordCondition = AnyLike(StockColumns({"top_title", "top_properties_name", "top_outer_sid", "top_outer_iid",
                                                     "top_in_date", "top_short_title", "top_supply_company"}),
                                       k);
        statement.Sql = QStringLiteral("SELECT %1 FROM top_item_inlog WHERE top_in_date BETWEEN :start AND :end").arg(items.join(u','));
    } else {
        // The remaining stock is matched on the ticked codes only, because the inner select may
        // refer only to outer columns that are grouped. With both ticked it sums the SKUs equal in
        // iid and sid; with iid alone, all SKUs of that iid; with neither there is no WHERE, and
        // each row shows the stock of the whole table.
        QStringList stock;
        if (byIid)
            stock << QStringLiteral("s.top_outer_iid = o.top_outer_iid");
        if (bySid)
            stock << QStringLiteral("s.top_outer_sid = o.top_outer_sid");
        // COALESCE turns the empty sum of a group without a matching SKU into 0.
        items << QStringLiteral("SUM(o.top_out_num) AS ") + TSqlDialect::QuoteIdentifier(QStringLiteral("总出库数量"))
              << QStringLiteral("SUM(o.top_out_num * o.top_out_price) AS ") + TSqlDialect::QuoteIdentifier(QStringLiteral("总出库金额"))
              << QStringLiteral("(SELECT COALESCE(SUM(s.top_real_num),0) FROM top_item_sku s%1) AS ")
                         .arg(stock.isEmpty() ? QString() : QStringLiteral(" WHERE ") + stock.join(QStringLiteral(" AND ")))
                     + TSqlDialect::QuoteIdentifier(QStringLiteral("剩余库存数量"));
        // This set differs from the one in Logs: it covers the columns that can be grouped by, the
        // date included.
        if (!k.isEmpty())
            keywordCondition = AnyLike(StockColumns({"o.top_title", "o.top_properties_name", "o.top_outer_sid", "o.top_outer_iid",
                                                     "o.top_out_date", "o.top_short_title", "o.top_seller_nick"}),
                                       k);
        statement.Sql = QStringLiteral("SELECT %1 FROM top_item_outlog o WHERE o.top_out_date BETWEEN :start AND :end").arg(items.join(u','));
    }
    // The condition has to be in place before GROUP BY is appended, and it filters the records
    // before they are summed.
    if (!keywordCondition.isEmpty()) {
        statement.Sql += QStringLiteral(" AND ") + keywordCondition;
        statement.Params.append({StockKeyword, TSqlDialect::LikeContains(k)});
    }
    // The same list serves grouping and ordering, so the rows are sorted by the ticked columns
    // from left to right.
    statement.Sql += QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(groups.join(u','));
    return statement;
}

// The inner join leaves out items without a SKU and SKUs whose outer iid has no item. There is no
// ORDER BY, so the row order is up to the database.
TItemStatement TStockReports::StockTaking(const QString &keyword) const
{
    TItemStatement statement;
    // Both tables have top_outer_iid, so the SKU's is renamed to sku_outer_iid. The stock value is
    // average purchase price times stock: 2.5 with 4 pieces gives 10.
    statement.Sql = QStringLiteral(
        "SELECT a.top_outer_iid,a.top_title,a.top_short_title,b.top_outer_iid AS sku_outer_iid,b.top_outer_sid,"
        "b.top_sku_short_title,b.top_properties_name,b.top_location_code,b.top_real_num,b.top_last_inprice,"
        "b.top_last_outprice,b.top_avg_inprice,b.top_avg_outprice,b.top_supply_company,"
        "b.top_avg_inprice * b.top_real_num AS top_inprice_sum,b.top_bar_code,b.top_item_sku_id "
        "FROM top_item a JOIN top_item_sku b ON b.top_outer_iid = a.top_outer_iid");
    const QString k = keyword.trimmed();
    if (!k.isEmpty()) {
        QStringList columns = StockColumns({"a.top_outer_iid", "a.top_title", "a.top_short_title", "b.top_outer_iid", "b.top_outer_sid",
                                            "b.top_properties_name", "b.top_location_code", "b.top_supply_company", "b.top_bar_code"});
        // The numbers are matched as the grid shows them.
        for (const char *number : {"b.top_real_num", "b.top_last_inprice", "b.top_last_outprice", "b.top_avg_inprice", "b.top_avg_outprice"})
            columns << QStringLiteral("CAST(%1 AS varchar(40))").arg(QLatin1String(number));
        // The statement has no condition yet, hence WHERE here where Logs and Summary use AND.
        statement.Sql += QStringLiteral(" WHERE ") + AnyLike(columns, k);
        statement.Params.append({StockKeyword, TSqlDialect::LikeContains(k)});
    }
    return statement;
}

// The limit itself is included: with a threshold of 5, a SKU with 5 pieces is listed.
TItemStatement TStockReports::StockAtMost(qint64 threshold)
{
    return {QStringLiteral("SELECT * FROM top_item_sku WHERE top_real_num <= :threshold"), {{QStringLiteral(":threshold"), threshold}}};
}

TItemStatement TStockReports::BelowWarning()
{
    // Strictly below: a SKU whose stock equals its warning value is not listed, nor is one where
    // either value is NULL.
    return {QStringLiteral("SELECT * FROM top_item_sku WHERE top_real_num < top_warning_value"), {}};
}

// To cover a single day, pass the day after it as endExclusive.
TItemStatement TStockReports::ProfitBySku(const QString &start, const QString &endExclusive)
{
    // The two codes after the sum give SKUs with equal profit a fixed order.
    return {QStringLiteral("SELECT top_outer_iid,top_outer_sid,SUM(top_pure_profit) AS top_pure_profit_sum FROM top_item_outlog "
                           "WHERE top_out_date >= :start AND top_out_date < :end GROUP BY top_outer_iid,top_outer_sid "
                           "ORDER BY top_pure_profit_sum DESC,top_outer_iid,top_outer_sid"),
            {{QStringLiteral(":start"), start}, {QStringLiteral(":end"), endExclusive}}};
}

TItemStatement TStockReports::ProfitByDay(const QString &start, const QString &endExclusive)
{
    // A day without stock-outs yields no row, so a caller that needs a gapless series must fill in
    // the zeros.
    return {QStringLiteral("SELECT top_out_date,SUM(top_pure_profit) AS top_pure_profit_sum FROM top_item_outlog "
                           "WHERE top_out_date >= :start AND top_out_date < :end GROUP BY top_out_date ORDER BY top_out_date"),
            {{QStringLiteral(":start"), start}, {QStringLiteral(":end"), endExclusive}}};
}
