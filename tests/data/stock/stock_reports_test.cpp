// The stock reports on both backends over a small stock book: the summary statement builder against a
// table of ticked columns, ranges and keywords; the record queries, the stock-taking with its value, the
// stock check and the profit sums; a wrong record taken back with its SKU's stock and average put right.
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/stock/jin_xiao_cun_api.h"
#include "data/stock/stock_reports.h"

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Static helpers that fill the logs and the SKU table independently of each other, shared by the
// summary cases and the record tests.
class StockBook {
protected:
    // Inserts straight into the log with the payment worked out as price times quantity; the SKU's
    // stock is seeded separately by Sku. Title and supplier are read as UTF-8 because they hold
    // Chinese text.
    static void In(const char *date, const char *iid, const char *sid, qint64 num, const char *price, const char *supplier,
                   const char *title = "连衣裙")
    {
        TItemInlogRecord r;
        r.InDate = QString::fromLatin1(date);
        r.OuterIid = QString::fromLatin1(iid);
        r.OuterSid = QString::fromLatin1(sid);
        r.Title = QString::fromUtf8(title);
        r.PropertiesName = QStringLiteral("颜色:") + r.OuterSid;
        r.SupplyCompany = QString::fromUtf8(supplier);
        r.InNum = num;
        r.InPrice = Currency::Parse(QString::fromLatin1(price));
        r.InPayment = r.InPrice * num;
        TItemInlogApi().Insert(r);
    }
    // The profit is given rather than calculated, 1 by default, so a profit sum in the tests
    // equals the number of rows behind it.
    static void Out(const char *date, const char *iid, const char *sid, qint64 num, const char *price, const char *seller,
                    const char *profit = "1", const char *buyer = "")
    {
        TItemOutlogRecord r;
        r.OutDate = QString::fromLatin1(date);
        r.OuterIid = QString::fromLatin1(iid);
        r.OuterSid = QString::fromLatin1(sid);
        r.Title = QStringLiteral("连衣裙");
        r.SellerNick = QString::fromUtf8(seller);
        r.ReceiverName = QString::fromUtf8(buyer);
        r.OutNum = num;
        r.OutPrice = Currency::Parse(QString::fromLatin1(price));
        r.OutPayment = r.OutPrice * num;
        r.PureProfit = Currency::Parse(QString::fromLatin1(profit));
        TItemOutlogApi().Insert(r);
    }
    // Creates the item on the first SKU of a code only, so A/1 and A/2 share one item row.
    static void Sku(const char *iid, const char *sid, const char *stock, const char *avgIn = "0", const char *warning = "0")
    {
        if (!TItemApi().CheckOuterIidExist(QString::fromLatin1(iid))) {
            TItemRecord item;
            item.OuterIid = QString::fromLatin1(iid);
            item.Title = QStringLiteral("标题") + item.OuterIid;
            TItemApi().Insert("0", item);
        }
        TItemSkuRecord sku;
        sku.OuterIid = QString::fromLatin1(iid);
        sku.OuterSid = QString::fromLatin1(sid);
        sku.RealNum = QString::fromLatin1(stock);
        sku.AvgInPrice = QString::fromLatin1(avgIn);
        sku.WarningValue = QString::fromLatin1(warning);
        TItemSkuApi().Insert(sku);
    }
    // The figures behind all expected rows. In May, A/1 comes in 2 x 10 + 3 x 11 = 53 and A/2 for
    // 12; the June record lies outside most ranges. B/1 never goes out, yet its stock of 100 is
    // part of the total 110, so it shows which stock a summary has added up. One title holds an
    // apostrophe to test the keyword.
    static void Book()
    {
        In("2024-05-01", "A", "1", 2, "10", "义乌");
        In("2024-05-01", "A", "2", 1, "12", "义乌");
        In("2024-05-02", "A", "1", 3, "11", "杭州", "O'Neil 运动鞋");
        In("2024-06-01", "B", "1", 5, "1", "义乌");
        Out("2024-05-01", "A", "1", 1, "20", "店一");
        Out("2024-05-01", "A", "2", 2, "15", "店二");
        Out("2024-05-03", "A", "1", 1, "22", "店一");
        Sku("A", "1", "7");
        Sku("A", "2", "3");
        Sku("B", "1", "100");
    }
    // Every row, cells joined by "|": the group columns as text, the sums as numbers.
    static QStringList Rows(TDbConnection &db, const TItemStatement &s, int groups)
    {
        TAqApi q(db);
        q.SetSql(s.Sql).Bind(s.Params).Open();
        QStringList rows;
        for (; !q.Eof(); q.Next()) {
            QStringList cells;
            for (int c = 0; c < q.Data().FieldCount(); ++c)
                cells << (c < groups ? q.Data().Field(c).AsString() : TSqlDialect::CurrencyFromDb(q.Data().Field(c).Value()).ToString());
            rows << cells.join(u'|');
        }
        return rows;
    }
};

// One call of the summary builder and the rows it must yield. Stock-in rows end with quantity and
// payment; stock-out rows add the current stock after them.
struct TSummaryCase {
    const char *name;
    TStockLog log;
    std::initializer_list<const char *> boxes;
    // Both dates belong to the range: the one-day case uses the same date twice and still finds
    // its record. An empty keyword filters nothing.
    const char *start, *end, *keyword;
    std::initializer_list<const char *> rows;  // none given and no box: no statement
};

// Brings the schema up to date and seeds the book for each case; a skipped case must leave SetUp
// before touching the database.
class StockSummaryTest : public DbCaseTest<TSummaryCase>, public StockBook {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        Book();
    }
};

} // namespace

// Builds the statement from the ticked boxes, runs it and compares all rows at once.
TEST_P(StockSummaryTest, GroupsByTheTickedColumnsOverTheRange)
{
    const TSummaryCase &c = TestCase();
    QStringList boxes;
    for (const char *b : c.boxes)
        boxes << QString::fromLatin1(b);
    const std::optional<TItemStatement> s = TStockReports(Dialect()).Summary(c.log, boxes, QString::fromLatin1(c.start),
                                                                           QString::fromLatin1(c.end), QString::fromUtf8(c.keyword));
    // With no box ticked there is nothing to group by, so the builder returns no statement. An end
    // before the start differs: it gives a statement that finds no rows.
    if (boxes.isEmpty()) {
        EXPECT_FALSE(s.has_value());
        return;
    }
    // Must stop the test when it fails, because the statement is dereferenced below.
    ASSERT_TRUE(s.has_value());
    QStringList expected;
    for (const char *row : c.rows)
        expected << QString::fromUtf8(row);
    // Each ticked box yields one leading text column, so the number of boxes is also the number of
    // group columns. The SQL is printed when a case fails.
    EXPECT_EQ(Rows(Db(), *s, int(boxes.size())), expected) << s->Sql.toStdString();
}

// In InBySku the boxes are ticked in reverse, yet the item code comes first, so the column order
// does not follow the ticking. The stock in stock-out rows depends on the grouping: by both codes
// A/1 has 7; by item code alone A has 7 + 3 = 10; by SKU code alone, code 1 covers A/1 and B/1,
// 107; by seller or date it is the whole 110. The keyword o'neil must find O'Neil, so case is
// ignored and the quote does not break the statement.
const TSummaryCase SummaryCases[] = {
    {"InByDate", TStockLog::In, {"RuKuHuiZongTopInDate_chk"}, "2024-05-01", "2024-05-31", "", {"2024-05-01|3|32", "2024-05-02|3|33"}},
    {"InBySku", TStockLog::In, {"RuKuHuiZongTopOuterSid_chk", "RuKuHuiZongTopOuterIid_chk"}, "2024-05-01", "2024-06-30", "",
     {"A|1|5|53", "A|2|1|12", "B|1|5|5"}},
    {"InBySupplierWithKeyword", TStockLog::In, {"RuKuHuiZongTopSupplyCompany_chk"}, "2024-05-01", "2024-05-31", "义乌", {"义乌|3|32"}},
    {"InKeywordWithQuote", TStockLog::In, {"RuKuHuiZongTopTitle_chk"}, "2024-05-01", "2024-05-31", "o'neil", {"O'Neil 运动鞋|3|33"}},
    {"InEndBeforeStart", TStockLog::In, {"RuKuHuiZongTopInDate_chk"}, "2024-05-31", "2024-05-01", "", {}},
    {"InNothingTicked", TStockLog::In, {}, "2024-05-01", "2024-05-31", "", {}},
    {"OutBySku", TStockLog::Out, {"ChuKuHuiZongTopOuterIid_chk", "ChuKuHuiZongTopOuterSid_chk"}, "2024-05-01", "2024-05-31", "",
     {"A|1|2|42|7", "A|2|2|30|3"}},
    {"OutByOuterIidOnly", TStockLog::Out, {"ChuKuHuiZongTopOuterIid_chk"}, "2024-05-01", "2024-05-31", "", {"A|4|72|10"}},
    {"OutBySkuOuterIdOnly", TStockLog::Out, {"ChuKuHuiZongTopOuterSid_chk"}, "2024-05-01", "2024-05-31", "", {"1|2|42|107", "2|2|30|3"}},
    {"OutBySellerHasTheWholeStock", TStockLog::Out, {"ChuKuHuiZongTopSellerNick_chk"}, "2024-05-01", "2024-05-31", "",
     {"店一|2|42|110", "店二|2|30|110"}},
    {"OutOneDay", TStockLog::Out, {"ChuKuHuiZongTopOutDate_chk"}, "2024-05-03", "2024-05-03", "", {"2024-05-03|1|22|110"}},
    {"OutNoRecords", TStockLog::Out, {"ChuKuHuiZongTopOutDate_chk"}, "2023-01-01", "2023-01-31", "", {}},
};
VELMORA_DB_CASE_SUITE(StockSummaryTest, TSummaryCase, SummaryCases);

namespace {

class StockReportsTest : public ShippedDbTest, public StockBook {};

} // namespace

// Goes through the remaining reports on the seeded book. The order matters in one place: the
// update of A/1 has to come before the warning and value checks.
TEST_P(StockReportsTest, RecordsStockTakingStockCheckAndProfits)
{
    Book();
    const TStockReports reports(Dialect());
    // Runs a statement and collects one column by name, so the checks do not depend on where the
    // report places it.
    const auto ids = [this](const TItemStatement &s, const char *column) {
        TAqApi q(Db());
        q.SetSql(s.Sql).Bind(s.Params).Open();
        QStringList values;
        for (; !q.Eof(); q.Next())
            values << q.FieldByName(QString::fromLatin1(column)).AsString();
        return values;
    };
    // Within one day the later record also comes first: 2 May gives SKU 1, then 1 May gives SKU 2
    // before SKU 1.
    EXPECT_EQ(ids(reports.Logs(TStockLog::In, "2024-05-01", "2024-05-31", QString()), "top_outer_sid"),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")}))
        << "newest first";
    // The blanks around the keyword are trimmed; left in, they would match no supplier.
    EXPECT_EQ(ids(reports.Logs(TStockLog::In, "2024-05-01", "2024-05-31", QStringLiteral(" 杭州 ")), "top_in_date"),
              QStringList{QStringLiteral("2024-05-02")});
    EXPECT_EQ(ids(reports.Logs(TStockLog::Out, "2024-05-02", "2024-05-31", QStringLiteral("店一")), "top_out_date"),
              QStringList{QStringLiteral("2024-05-03")});
    EXPECT_EQ(ids(TStockReports::AllLogsByDate(TStockLog::In), "top_in_date").first(), QStringLiteral("2024-06-01"));

    // Each stock-out carries a profit of 1, so A/1 with two records sums to 2 and A/2 to 1.
    EXPECT_EQ(Rows(Db(), TStockReports::ProfitBySku("2024-05-01", "2024-05-04"), 2), (QStringList{"A|1|2", "A|2|1"}));
    EXPECT_EQ(Rows(Db(), TStockReports::ProfitByDay("2024-05-01", "2024-05-03"), 1), (QStringList{"2024-05-01|2"})) << "the end is excluded";

    // Raises the warning value of A/1 to 8, above its stock of 7, and gives it a cost. The other
    // SKUs keep a warning value of 0 and so stay out of the warning list.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_avg_inprice = 2.5, top_warning_value = 8 WHERE top_outer_iid = 'A' AND top_outer_sid = '1'"));
    EXPECT_EQ(Rows(Db(), TStockReports::StockAtMost(5), 0).size(), 1) << "A/2 with 3";
    EXPECT_EQ(ids(TStockReports::BelowWarning(), "top_outer_sid"), QStringList{QStringLiteral("1")});
    // The keyword is also compared with the stock figure. Only A/1 holds a 7, and its value is 7 x
    // 2.5 = 17.5.
    const QStringList taking = ids(reports.StockTaking(QStringLiteral("7")), "top_inprice_sum");
    ASSERT_EQ(taking.size(), 1) << "the stock 7 matched as text";
    EXPECT_EQ(TSqlDialect::CurrencyFromDb(taking[0]).ToString(), QStringLiteral("17.5"));
    EXPECT_EQ(ids(reports.StockTaking(QString()), "top_outer_sid").size(), 3);
}

// Posts through the real API first, so stock, averages and logs agree, then deletes records one by
// one and checks the SKU after each.
TEST_P(StockReportsTest, ADeletedRecordTakesItsStockBackAndTheAverageIsWorkedOutAgain)
{
    Sku("A", "1", "10");
    TJinXiaoCunApi posting;
    posting.RuKuByOuterIidSid("A", "1", "2", "10", QString());
    posting.RuKuByOuterIidSid("A", "1", "2", "20", QString());
    posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "T1", "O1", "A", "1", "1", "30", QString());
    posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "T2", "O2", "A", "1", "1", "40", QString());
    // Reads without a WHERE clause, which works only because this test seeds a single SKU.
    const auto sku = [this](const char *column) {
        return TSqlDialect::CurrencyFromDb(Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_item_sku").arg(QLatin1String(column)))).ToString();
    };
    // 10 + 2 + 2 - 1 - 1 = 12. The averages are (20 + 40) / 4 = 15 for stock-in and (30 + 40) / 2
    // = 35 for stock-out.
    EXPECT_EQ(sku("top_real_num"), QStringLiteral("12"));
    EXPECT_EQ(sku("top_avg_inprice"), QStringLiteral("15"));
    EXPECT_EQ(sku("top_avg_outprice"), QStringLiteral("35"));
    // Kept in a variable because the same id is deleted a second time further down, when it no
    // longer exists.
    const qint64 lastIn = Dm().QueryValue("SELECT MAX(top_item_inlog_id) FROM top_item_inlog").toLongLong();
    EXPECT_TRUE(TItemInlogApi().DeleteRuKuJiLu(lastIn));
    // Removing the stock-in of 2 at 20 takes 2 pieces off the stock and leaves 20 / 2 = 10 as the
    // average.
    EXPECT_EQ(sku("top_real_num"), QStringLiteral("10"));
    EXPECT_EQ(sku("top_avg_inprice"), QStringLiteral("10"));
    EXPECT_TRUE(TItemInlogApi().DeleteRuKuJiLu(Dm().QueryValue("SELECT MAX(top_item_inlog_id) FROM top_item_inlog").toLongLong()));
    EXPECT_EQ(sku("top_avg_inprice"), QStringLiteral("0")) << "no stock-in record left";
    // A missing record gives false instead of an exception, and the stock must not be taken back
    // twice.
    EXPECT_FALSE(TItemInlogApi().DeleteRuKuJiLu(lastIn)) << "gone already";
    // The lowest id is the first stock-out, the one at 30. Its piece returns to the stock, 8 + 1 =
    // 9, and the average comes from the remaining one at 40.
    EXPECT_TRUE(TItemOutlogApi().DeleteChuKuJiLu(Dm().QueryValue("SELECT MIN(top_item_outlog_id) FROM top_item_outlog").toLongLong()));
    EXPECT_EQ(sku("top_real_num"), QStringLiteral("9"));
    EXPECT_EQ(sku("top_avg_outprice"), QStringLiteral("40"));
}

VELMORA_DB_TEST_SUITE(StockReportsTest);
