// The statements of the order-list tools on both backends over the shipped schema: the advanced filter
// (each kind of condition, the receiver in its stored forms, refused values), the filter by a list of
// values (500 order numbers at once) and the sales statistics of every report type against a count made
// here from the seeded rows.
#include "data/trades/advanced_filter.h"
#include "data/trades/list_filter.h"
#include "data/trades/sale_count.h"
#include "data/trades/trade_api.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/simple_complex_search.h"
#include "data/connection/db_error.h"
#include "data/connection/sql_dialect.h"

#include "db_test.h"
#include "schema_test_support.h"

#include <QDateTime>

#include <map>
#include <set>

namespace {

// One order as a test describes it. The defaults make an ordinary unpaid-for-nothing order, so a
// test names just the fields its case depends on.
struct TToolRow {
    QString Tid{};
    // Orders with the same number belong to one group, and the group totals of the filter add up
    // over them.
    qint64 Group = 0;
    QString Nick = QStringLiteral("s1");
    QString Kind = QStringLiteral("Top");
    QString Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    QString Flag = QStringLiteral("0");
    QString Company{};
    QString Type = QStringLiteral("fixed");
    QString State{};
    double Payment = 0;
    double PostFee = 0;
    QString Memo{};
    QString Message{};
    // Serves as the payment time as well.
    QString Created = QStringLiteral("2026-12-10 10:00:00");
    bool Printed = false;
    bool Exception = false;
    // Written unchanged into the stored, masked and search columns, so a test can place any form
    // there: a computed search key, a plain name or a marketplace key.
    QString SearchName{};
    QString Address{};
    QString OutSid{};
    // Empty means the order's own number.
    QString SourceTid{};
};

// Goes through TTradeApi rather than through SQL of its own, so the rows get the shape the API
// writes. The list is sent in blocks: 600 rows become one insert of 500 inside the loop and one of
// 100 after it, each in its own transaction.
void InsertToolRows(TDbConnection &db, const std::vector<TToolRow> &rows)
{
    std::vector<TTradeInsertRow> inserts;
    for (const TToolRow &r : rows) {
        TTradeInsertRow row;
        row.Row.Tid = r.Tid;
        row.Row.SourceTid = r.SourceTid.isEmpty() ? r.Tid : r.SourceTid;
        row.Row.XuHao = r.Group;
        row.Row.SellerNick = r.Nick;
        row.Row.ShopKind = r.Kind;
        row.Row.Status = r.Status;
        row.Row.SellerFlag = r.Flag;
        row.Row.CompanyName = r.Company;
        row.Row.Type = r.Type;
        row.Row.ReceiverState = r.State;
        row.Row.Payment = Currency::FromDouble(r.Payment);
        row.Row.PostFee = Currency::FromDouble(r.PostFee);
        row.Row.SellerMemo = r.Memo;
        row.Row.BuyerMessage = r.Message;
        row.Row.Created = TDateTime::Parse(r.Created);
        row.Row.PayTime = row.Row.Created;
        row.Row.PrintLogisticsStatus = r.Printed;
        row.Row.ExceptionStatus = r.Exception;
        row.Row.OutSid = r.OutSid;
        // Name and address share this constructor, and the two fields between them stay empty. A
        // test that needs a mobile number or another stored form sets it afterwards with an
        // UPDATE.
        row.Encrypt = row.Masked = TPrivacyValues::Create(r.SearchName, QString(), QString(), r.Address);
        row.Search = TPrivacyValues::Create(r.SearchName, QString(), QString(), r.Address);
        inserts.push_back(std::move(row));
        if (inserts.size() == 500) {
            TDbTransaction transaction(db);
            TTradeApi(&db).InsertRows(inserts, true);
            transaction.Commit();
            // The vector is used again for the next block; rows left in it would be inserted
            // twice.
            inserts.clear();
        }
    }
    // Writes what the last full block left over. Without it a list shorter than 500 rows would
    // never reach the table.
    TDbTransaction transaction(db);
    TTradeApi(&db).InsertRows(inserts, true);
    transaction.Commit();
}

// One item line of an order. Group repeats the number of the order it belongs to, because the
// lines table has a column for it too.
struct TToolLine {
    QString Tid{};
    qint64 Group = 0;
    QString Title{};
    QString Sku{};
    int Num = 1;
    QString Refund = QStringLiteral("NO_REFUND");
    double ShiFu = 0;
    QString Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
};

// The serial number keeps line ids apart when an order holds the same item twice, as in "A1-1" and
// "A1-2". The product codes are derived from the title, so 桃 gets "IID-桃" and "OUT-桃", the values
// that the code conditions search for.
void InsertToolLine(TDbConnection &db, const TToolLine &l, int serial)
{
    TAqApi(db)
        .SetSql("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title,top_sku_properties_name,top_num,top_status,"
                "top_refund_status,top_shifu,top_num_iid,top_outer_iid) VALUES (:t,:g,:o,:title,:sku,:n,:status,:refund,:shifu,:iid,:outer)")
        .Bind(":t", l.Tid)
        .Bind(":g", l.Group)
        .Bind(":o", l.Tid + QStringLiteral("-") + QString::number(serial))
        .Bind(":title", l.Title)
        .Bind(":sku", l.Sku)
        .Bind(":n", l.Num)
        .Bind(":status", l.Status)
        .Bind(":refund", l.Refund)
        .Bind(":shifu", Currency::FromDouble(l.ShiFu))
        .Bind(":iid", QStringLiteral("IID-") + l.Title)
        .Bind(":outer", QStringLiteral("OUT-") + l.Title)
        .ExecSql();
}

// Sorts the result, so a comparison says nothing about the order of the rows. Duplicates stay in:
// a join that lists an order twice makes the list differ from the expected one.
QStringList ToolTids(TDbConnection &db, const QString &sql, const TDbParams &params)
{
    TAqApi q(db);
    q.SetSql(sql).Bind(params).Open();
    QStringList tids;
    for (; !q.Eof(); q.Next())
        tids << q.FieldByName("top_tid").AsString();
    tids.sort();
    return tids;
}

// --- the advanced filter --------------------------------------------------------------------------------

struct TAdvancedCase {
    const char *name;
    // Changes a fresh set of values, so whatever it does not touch keeps its default and should
    // add no condition.
    std::function<void(TAdvancedFilterValues &)> set;
    QStringList tids;
    // Left empty when the case expects a statement. Otherwise it is the whole text of the notice,
    // and tids is not looked at.
    const char *error = "";
};
void PrintTo(const TAdvancedCase &c, std::ostream *os) { *os << c.name; }

const QStringList kAllOrders{"A1", "A2", "B1", "C1", "D1", "E1"};
// Conditions on an order list that order alone, while totals and line conditions list whole
// groups. Group 10 holds A1 with 30 and A2 with 80, so "payment over 100" finds both through their
// sum of 110, although neither reaches it alone; B1 with exactly 100 stays out. In the same way A2
// has no apple line of its own, yet the title 苹果 lists it along with A1. Typed text is trimmed,
// and the full-width "１" is read as the number 1.
const TAdvancedCase kAdvancedCases[] = {
    {"OnlyOrdersWithAMessageNotTheirGroups", [](TAdvancedFilterValues &v) { v.BuyerMemoType = "有留言"; }, {"A1"}},
    {"NoMessage", [](TAdvancedFilterValues &v) { v.BuyerMemoType = "无留言"; }, {"A2", "B1", "C1", "D1", "E1"}},
    {"MessageContains", [](TAdvancedFilterValues &v) { v.BuyerMemoType = "特定留言"; v.BuyerMemo = " 顺丰 "; }, {"A1"}},
    {"MessageExactOnly", [](TAdvancedFilterValues &v) { v.BuyerMemoType = "特定留言"; v.BuyerMemo = "顺丰"; v.FullMatch = true; }, {}},
    {"MemoWithAQuote", [](TAdvancedFilterValues &v) { v.SellerMemoType = "特定备注"; v.SellerMemo = "加急'单"; v.FullMatch = true; }, {"B1"}},
    {"MemoThatLooksLikeSql", [](TAdvancedFilterValues &v) { v.SellerMemoType = "特定备注"; v.SellerMemo = "x' OR '1'='1"; }, {}},
    {"HasMemo", [](TAdvancedFilterValues &v) { v.SellerMemoType = "有备注"; }, {"B1"}},
    {"CallerFixesTheToPrintTab", [](TAdvancedFilterValues &v) { v.FixedPrintStatus = "0"; v.FixedExceptionStatus = "0"; },
     {"A1", "A2", "B1", "E1"}},
    {"PendingAuditTab", [](TAdvancedFilterValues &v) { v.FixedExceptionStatus = "1"; }, {"C1"}},
    {"Status", [](TAdvancedFilterValues &v) { v.StatusCode = "WAIT_BUYER_CONFIRM_GOODS"; }, {"E1"}},
    {"TypedNickAlone", [](TAdvancedFilterValues &v) { v.SellerNick = "s2"; }, {"B1"}},
    {"ChosenShopWithItsKind", [](TAdvancedFilterValues &v) { v.SellerNick = "s2"; v.ShopKind = "Top"; }, {}},
    {"AllShopsLeavesThePlatforms", [](TAdvancedFilterValues &v) { v.SellerNick = "所有店铺"; v.Platforms = {"Jop", "Pdd"}; }, {"B1", "D1"}},
    {"Platforms", [](TAdvancedFilterValues &v) { v.Platforms = {"Top"}; }, {"A1", "A2", "C1", "E1"}},
    {"Type", [](TAdvancedFilterValues &v) { v.TypeCode = "cod"; }, {"C1"}},
    {"Flag", [](TAdvancedFilterValues &v) { v.SellerFlag = "1"; }, {"A1"}},
    {"TradeSourceContains", [](TAdvancedFilterValues &v) { v.TradeSource = "wap"; }, {"A1"}},
    {"CourierContains", [](TAdvancedFilterValues &v) { v.CompanyName = "中"; }, {"A1", "A2"}},
    {"BuyerNick", [](TAdvancedFilterValues &v) { v.BuyerNick = "买家乙"; v.FullMatch = true; }, {"B1"}},
    {"OrderNumberContains", [](TAdvancedFilterValues &v) { v.OrderNo = "1"; }, {"A1", "B1", "C1", "D1", "E1"}},
    {"WaybillNumber", [](TAdvancedFilterValues &v) { v.LogisticsNo = "YT001"; v.FullMatch = true; }, {"A1"}},
    {"WeightOfOrdersNotGroups", [](TAdvancedFilterValues &v) { v.Weight = {">", "１"}; }, {"A1"}},
    {"VolumeNotANumber", [](TAdvancedFilterValues &v) { v.Volume = {">", "大"}; }, {}, "大 不是一个有效的商品体积值"},
    {"UnknownOperator", [](TAdvancedFilterValues &v) { v.Weight = {"<>", "1"}; }, {}, "“<>” 不是可用的比较符，请选择 >=、<=、>、<、= 之一"},
    {"UrgedOrders", [](TAdvancedFilterValues &v) { v.Marks = {6}; }, {"A1"}},
    {"RiskOrdersNeedTheValueOne", [](TAdvancedFilterValues &v) { v.Marks = {0}; }, {"B1"}},
    {"BeijingAndHebei", [](TAdvancedFilterValues &v) { v.Provinces = (1u << 0) | (1u << 2); }, {"B1", "C1"}},
    {"CreatedInAWindow", [](TAdvancedFilterValues &v) {
         // The window covers B1 on the 11th and C1 on the 12th; the orders of the 10th fall before
         // it. The column name goes into the statement itself, which is why the next case expects
         // an unknown one to be refused.
         v.TimeColumn = "top_created";
         v.Start = TDateTime::Parse("2026-12-11 00:00:00");
         v.End = TDateTime::Parse("2026-12-12 23:59:59");
     }, {"B1", "C1"}},
    {"UnknownTimeColumn", [](TAdvancedFilterValues &v) { v.TimeColumn = "top_created;DROP TABLE top_trade"; }, {},
     "不支持的时间类型：top_created;DROP TABLE top_trade"},
    {"TwoOrdersAndPaymentOverAHundred", [](TAdvancedFilterValues &v) { v.TradeCount = {">=", "2"}; v.Payment = {">", "100"}; },
     {"A1", "A2"}},
    {"BothTotalsMustHold", [](TAdvancedFilterValues &v) { v.TradeCount = {">=", "2"}; v.Payment = {">", "200"}; }, {}},
    {"TradeCountNotAnInteger", [](TAdvancedFilterValues &v) { v.TradeCount = {">=", "1.5"}; }, {}, "1.5 不是一个有效的主单笔数值"},
    {"PostFeeTotal", [](TAdvancedFilterValues &v) { v.PostFee = {"=", "10"}; }, {"A1", "A2"}},
    {"ConditionAndTotalMeanGroups", [](TAdvancedFilterValues &v) { v.SellerFlag = "1"; v.Payment = {">", "50"}; }, {"A1", "A2"}},
    {"OneDistinctItemCountsTheSameSkuOnce", [](TAdvancedFilterValues &v) { v.OrderCount = {"=", "1"}; }, {"B1", "C1", "D1", "E1"}},
    {"PiecesOfTheGroup", [](TAdvancedFilterValues &v) { v.GoodsNum = {">", "2"}; }, {"A1", "A2", "C1"}},
    {"TitleExactOnLines", [](TAdvancedFilterValues &v) { v.Title = "苹果"; }, {"A1", "A2", "B1", "D1"}},
    {"ProductCode", [](TAdvancedFilterValues &v) { v.ProductCode = "IID-桃"; }, {"C1"}},
    {"OuterIid", [](TAdvancedFilterValues &v) { v.OuterIid = "OUT-梨"; }, {"A1", "A2"}},
    {"Refunding", [](TAdvancedFilterValues &v) { v.RefundGroup = "退款中"; }, {"B1"}},
    {"Refunded", [](TAdvancedFilterValues &v) { v.RefundGroup = "退款成功"; }, {"C1"}},
    {"LinesAndStatusCode", [](TAdvancedFilterValues &v) { v.Title = "苹果"; v.StatusCode = "WAIT_SELLER_SEND_GOODS"; },
     {"A1", "A2", "B1", "D1"}},
    {"LineTotalWithTheStatusOnTheLines", [](TAdvancedFilterValues &v) { v.GoodsNum = {">=", "1"}; v.StatusCode = "WAIT_BUYER_CONFIRM_GOODS"; }, {"E1"}},
    {"TradeAndLineParts", [](TAdvancedFilterValues &v) { v.Platforms = {"Top"}; v.Title = "苹果"; }, {"A1", "A2"}},
    {"NameByTheLocalSearchForm", [](TAdvancedFilterValues &v) { v.BuyerName = "张三"; }, {"A1"}},
    {"NameAsStored", [](TAdvancedFilterValues &v) { v.BuyerName = "李四"; }, {"B1"}},
    {"NameByAMarketplaceKey", [](TAdvancedFilterValues &v) { v.BuyerName = "王五"; }, {"D1"}},
    {"NameByTheMarketplacesOrderSearch", [](TAdvancedFilterValues &v) { v.BuyerName = "赵六"; }, {"E1"}},
    {"JdMobileForm", [](TAdvancedFilterValues &v) { v.BuyerMobile = "13800001111"; }, {"B1"}},
    {"JdMobileFormOfAnotherShopLeftOut", [](TAdvancedFilterValues &v) { v.BuyerMobile = "13800001111"; v.SellerNick = "s1"; }, {}},
    {"AddressAlsoInThePlainColumn", [](TAdvancedFilterValues &v) { v.Address = "文三路"; }, {"A2"}},
    {"NothingChosen", [](TAdvancedFilterValues &) {}, {}, "请选择至少一个筛选条件"},
};

class AdvancedFilterStatementTest : public DbCaseTest<TAdvancedCase> {
protected:
    void SetUp() override
    {
        // The base class opens the connection that everything below uses.
        DbCaseTest<TAdvancedCase>::SetUp();
        // GTEST_SKIP in the base class only leaves the base SetUp, so without this check the
        // seeding would go on for a skipped test.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        InsertToolRows(Db(), {
            {.Tid = "A1", .Group = 10, .Flag = "1", .Company = "中通", .State = "浙江省", .Payment = 30, .PostFee = 5,
             .Message = "请发顺丰", .SearchName = TSimpleComplexSearch::GetSearchKey("张三"), .OutSid = "YT001"},
            {.Tid = "A2", .Group = 10, .Company = "中通", .State = "浙江省", .Payment = 80, .PostFee = 5, .Address = "杭州文三路9号"},
            {.Tid = "B1", .Group = 20, .Nick = "s2", .Kind = "Jop", .State = "北京市", .Payment = 100, .Memo = "加急'单",
             .Created = "2026-12-11 09:00:00", .SearchName = "李四"},
            {.Tid = "C1", .Group = 30, .Type = "cod", .State = "河北省", .Payment = 50, .Created = "2026-12-12 09:00:00", .Exception = true},
            {.Tid = "D1", .Group = 40, .Nick = "s3", .Kind = "Pdd", .State = "内蒙古自治区", .Printed = true, .SearchName = "PDD-KEY"},
            {.Tid = "E1", .Group = 50, .Status = "WAIT_BUYER_CONFIRM_GOODS", .SourceTid = "SRC-E1"},
        });
        // Fills columns that TToolRow does not cover. The common values go in first and the
        // exceptions after them; the other way round they would be overwritten.
        Exec("UPDATE top_trade SET top_weight = 0, top_volumn = 0, top_buyer_nick = '买家甲', top_trade_from = 'TAOBAO'");
        // A1 alone gets a weight above 1, while its group partner A2 stays at 0. The weight case
        // can thus show that it looks at single orders.
        Exec("UPDATE top_trade SET top_weight = 1.5, top_trade_from = 'WAP' WHERE top_tid = 'A1'");
        // JD-FORM is the stored form that the JdMobileForms lookup below returns for the searched
        // number.
        Exec("UPDATE top_trade SET top_buyer_nick = '买家乙', top_search_recv_mobile = 'JD-FORM' WHERE top_tid = 'B1'");
        // A2's address is stored plain only: the search form holds something else.
        Exec("UPDATE top_trade SET top_search_recv_addr = 'x' WHERE top_tid = 'A2'");
        TTradeApi api(&Db());
        // The mark on A1 is what the UrgedOrders case finds. B1 and C1 both carry attribute 200,
        // but only B1 has the value 1, so a test for the mere presence of the attribute would
        // wrongly list C1.
        api.MarkTradeAttr("A1", 24, "2026-12-10 12:00:00");
        api.MarkTradeAttr("B1", 200, "1");
        api.MarkTradeAttr("C1", 200, "0");
        int serial = 0;
        // A1 has the same item and SKU on two lines and A2 a different one. Group 10 therefore has
        // two distinct items but 1 + 1 + 2 = 4 pieces, which separates the condition on items from
        // the one on pieces.
        for (const TToolLine &line : std::vector<TToolLine>{
                 {"A1", 10, "苹果", "红", 1}, {"A1", 10, "苹果", "红", 1}, {"A2", 10, "梨", "", 2},
                 {"B1", 20, "苹果", "绿", 1, "WAIT_SELLER_AGREE"}, {"C1", 30, "桃", "", 5, "SUCCESS"}, {"D1", 40, "苹果", "", 1},
                 {.Tid = "E1", .Group = 50, .Title = "橙", .Status = "WAIT_BUYER_CONFIRM_GOODS"}})
            InsertToolLine(Db(), line, ++serial);
    }
    // Three lookups with fixed answers. Each knows a single value and returns an empty list for
    // others, so a condition cannot match through a lookup it was not meant to use.
    static TAdvancedFilterSearch Search()
    {
        TAdvancedFilterSearch search;
        // Returns the key stored as D1's name, so D1 is found although the text 王五 appears nowhere
        // in its row. The part is checked too: the same text searched as an address gives nothing.
        search.IndexKeys = [](const QString &value, TOrderEncryptPart part) {
            return value == QStringLiteral("王五") && part == TOrderEncryptPart::epName ? QStringList{"PDD-KEY"} : QStringList();
        };
        // Each form comes with the shop it belongs to. The pair names s2, so a search limited to
        // shop s1 has to drop it and finds nothing.
        search.JdMobileForms = [](const QString &mobile) {
            return mobile == QStringLiteral("13800001111") ? std::vector<std::pair<QString, QString>>{{"s2", "JD-FORM"}}
                                                          : std::vector<std::pair<QString, QString>>{};
        };
        // Answers with the marketplace's own order number. E1 was inserted with that number as its
        // source number, so the match has to run over the source column and not over top_tid.
        search.OrderSearch = [](const QString &name, const QString &) {
            return name == QStringLiteral("赵六") ? QStringList{"SRC-E1"} : QStringList();
        };
        return search;
    }
};
VELMORA_DB_CASE_SUITE(AdvancedFilterStatementTest, TAdvancedCase, kAdvancedCases);

TEST_P(AdvancedFilterStatementTest, ListsTheOrdersOfItsConditions)
{
    TAdvancedFilterValues values;
    TestCase().set(values);
    // An error case ends inside this branch: the values must be refused while the statement is
    // built, before anything is sent to the database.
    if (*TestCase().error) {
        try {
            TAdvancedFilter::Build(values, Dialect(), Search());
            // Reached when Build accepts the values. FAIL records the failure and returns; it
            // throws nothing that the handler below could catch.
            FAIL() << "no notice";
        } catch (const ENoticeOnlyError &e) {
            // Compares the complete text, since the notice has to quote the value or operator that
            // was refused.
            EXPECT_EQ(e.Message(), QString::fromUtf8(TestCase().error));
        }
        return;
    }
    // Text and parameters belong together: the statement holds placeholders whose values are found
    // only in Params, so both are handed on.
    const TAdvancedFilterStatement statement = TAdvancedFilter::Build(values, Dialect(), Search());
    // Nothing typed reaches the statement's text: every value is a parameter.
    for (const char *typed : {"顺丰", "加急", "买家乙", "YT001", "苹果", "张三", "JD-FORM", "SRC-E1", "WAP", "s2"})
        EXPECT_FALSE(statement.Sql.contains(QString::fromUtf8(typed))) << typed;
    // The list is shown with the newest group first. This is checked on the text because ToolTids
    // sorts the rows again.
    EXPECT_TRUE(statement.Sql.endsWith(QStringLiteral(" ORDER BY top_xuhao DESC")));
    // Running the statement on the backend also proves that its dialect accepts it. The text is
    // added to the message so that a failing case can be read at once.
    EXPECT_EQ(ToolTids(Db(), statement.Sql, statement.Params), TestCase().tids) << statement.Sql.toStdString();
}

// --- the filter by a list ---------------------------------------------------------------------------------

class ListFilterTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        std::vector<TToolRow> rows;
        // Order numbers are padded to four digits, L0001 to L0600. Every tenth order is printed,
        // which makes 50 printed and 450 unprinted among the first 500.
        for (int i = 1; i <= 600; ++i)
            rows.push_back({.Tid = QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')), .Group = i, .Printed = i % 10 == 0,
                            .OutSid = QStringLiteral("YT%1").arg(i)});
        InsertToolRows(Db(), rows);
        // Two lines share a title and differ in their SKU text, so counting by title gives 2 and
        // counting by SKU gives 1. The other orders have no lines.
        InsertToolLine(Db(), {"L0001", 1, "苹果", "红", 1}, 1);
        InsertToolLine(Db(), {"L0002", 2, "苹果", "绿", 1}, 2);
    }
};
VELMORA_DB_TEST_SUITE(ListFilterTest);

TEST_P(ListFilterTest, FiveHundredPastedOrderNumbersListTheirOrdersWithinTheTab)
{
    QStringList tids;
    // Asks for 500 of the 600 orders, so a list that was ignored would show up as 600.
    for (int i = 1; i <= 500; ++i)
        tids << QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0'));
    // A value with quotes is treated as one more order number that matches nothing: 501 values go
    // in and 500 orders come out. Put into the text unescaped, it would break or widen the
    // condition.
    tids << QStringLiteral("X' OR '1'='1");
    const TListFilterStatement all = TListFilter::Build(TMainTabEnum::AllTab, QStringLiteral("订单编号"), tids);
    // Checks that the pasted numbers are parameters and not part of the text.
    EXPECT_FALSE(all.Sql.contains(QStringLiteral("L0001")));
    EXPECT_EQ(ToolTids(Db(), all.Sql, all.Params).size(), 500);
    // The to-print tab lists only the unprinted ones; the shipping tab only the printed ones.
    EXPECT_EQ(ToolTids(Db(), TListFilter::Build(TMainTabEnum::PrintTab, QStringLiteral("订单编号"), tids).Sql,
                       TListFilter::Build(TMainTabEnum::PrintTab, QStringLiteral("订单编号"), tids).Params).size(), 450);
    // Of orders 1 to 500, the printed ones are 10, 20 and so on up to 500, which makes 50.
    // Together with the 450 of the to-print tab they account for the whole list.
    const TListFilterStatement shipping = TListFilter::Build(TMainTabEnum::PiLiangFaHuoTab, QStringLiteral("订单编号"), tids);
    EXPECT_EQ(ToolTids(Db(), shipping.Sql, shipping.Params).size(), 50);
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("订单编号"), {QStringLiteral("L0007")}), 1);
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("快递单号"), {QStringLiteral("YT7"), QStringLiteral("YT8")}), 2);
    // The group number is numeric. 九 is no number and is passed over without an error, so the
    // valid 9 still counts.
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("订单序号"), {QStringLiteral("9"), QStringLiteral("九")}), 1);
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("商品标题"), {QStringLiteral("苹果")}), 2);
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("销售属性"), {QStringLiteral("绿")}), 1);
    // The field is chosen from known titles. A text that is none of them gives 0, although order
    // L0001 exists, and does not end up in the statement as a column name.
    EXPECT_EQ(TListFilter::Count(Db(), QStringLiteral("top_tid) OR (1=1"), {QStringLiteral("L0001")}), 0);
}

// --- the sales statistics ---------------------------------------------------------------------------------

struct TSaleOrder {
    QString Tid;
    QString Nick, Kind, Status, Company, State, Created;
    double Payment, PostFee;
    // Two orders share a number, and parcel reports count distinct numbers.
    qint64 Group;
    QList<std::pair<QString, int>> Lines;  // title, quantity
};

class SaleCountTest : public DbTest {
protected:
    // Creates 120 orders, keeps them in memory and writes the same data to the database, so that
    // the reports can be compared with a count made in C++.
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        // Seven entries against three shops: the two cycles share no factor, so each shop meets
        // each status. The list mixes statuses of open, finished, unpaid and closed orders, and
        // Counted decides which of them take part.
        const char *const statuses[] = {"WAIT_SELLER_SEND_GOODS", "WAIT_BUYER_CONFIRM_GOODS", "TRADE_FINISHED", "WAIT_BUYER_PAY",
                                        "TRADE_CLOSED", "TRADE_CLOSED_BY_TAOBAO", "WAIT_SELLER_SEND_GOODS"};
        const char *const companies[] = {"中通快递", "圆通速递", "顺丰速运"};
        const char *const states[] = {"浙江省", "广东省", "北京"};
        const char *const shops[][2] = {{"淘宝店", "Top"}, {"京东店", "Jop"}, {"快手店", "Ks"}};
        const char *const titles[] = {"T恤", "牛仔裤", "袜子"};
        std::vector<TToolRow> rows;
        // The formulas are fixed, so a failing total can be worked out again by hand.
        for (int i = 0; i < 120; ++i) {
            TSaleOrder o;
            o.Tid = QStringLiteral("S%1").arg(i);
            o.Nick = QString::fromUtf8(shops[i % 3][0]);
            o.Kind = QString::fromLatin1(shops[i % 3][1]);
            o.Status = QString::fromLatin1(statuses[i % 7]);
            // The first shop changes between two couriers and the others go through all three: i =
            // 3 gives index 1, i = 4 also gives 1 and i = 8 gives 2. Shops and couriers thus do
            // not coincide, and a report grouped by the wrong one shows different sums.
            o.Company = QString::fromUtf8(companies[i % 3 == 0 ? i % 2 : (i / 3) % 3]);
            o.State = QString::fromUtf8(states[(i / 2) % 3]);
            // Two months of orders: November's and December's.
            o.Created = QDateTime(QDate(2026, i % 2 ? 11 : 12, 1 + i % 28), QTime(10, 0)).toString("yyyy-MM-dd HH:mm:ss");
            // Payments run from 10 to 129 and no two are alike, so leaving out one order or
            // counting it twice changes a sum.
            o.Payment = 10 + i;
            o.PostFee = i % 4 ? 5 : 0;
            // Orders 0 and 1 share parcel 0, orders 2 and 3 parcel 1. The even one of each pair is
            // dated December and the odd one November.
            o.Group = i / 2;  // two orders a parcel
            // Two lines with neighbouring titles. Order 4, for example, has one piece of 牛仔裤 and
            // two of 袜子.
            o.Lines = {{QString::fromUtf8(titles[i % 3]), 1 + i % 2}, {QString::fromUtf8(titles[(i + 1) % 3]), 2}};
            orders.push_back(o);
            rows.push_back({.Tid = o.Tid, .Group = o.Group, .Nick = o.Nick, .Kind = o.Kind, .Status = o.Status,
                            .Company = o.Company, .State = o.State, .Payment = o.Payment, .PostFee = o.PostFee, .Created = o.Created});
        }
        InsertToolRows(Db(), rows);
        // Counts on across all orders, so line ids stay unique.
        int serial = 0;
        for (const TSaleOrder &o : orders)
            for (const auto &[title, num] : o.Lines)
                InsertToolLine(Db(), {.Tid = o.Tid, .Group = o.Group, .Title = title, .Num = num, .ShiFu = 3.5 * num, .Status = o.Status},
                               ++serial);
    }
    // The window that the reports of both tests share; the type and the options are left to the
    // caller. The November orders lie outside it and must not be counted.
    TSaleCountQuery December() const
    {
        TSaleCountQuery query;
        query.TimeColumn = QStringLiteral("top_created");
        query.Start = TDateTime::Parse("2026-12-01 00:00:00");
        query.End = TDateTime::Parse("2026-12-31 23:59:59");
        return query;
    }
    // The test's own version of the report's condition. The list of excluded statuses comes from
    // TSaleCount, so a change to that list moves both sides of the comparison. The month can be
    // tested by prefix because Created was formatted with the year and month first.
    static bool Counted(const TSaleOrder &o)
    {
        return !TSaleCount::ExcludedStatuses().contains(o.Status) && o.Created.startsWith(QStringLiteral("2026-12"));
    }
    // Makes result rows addressable by their leading columns, joined with "|" in the same way as
    // the keys of the counted maps. Two rows with the same key would collapse into the later one.
    std::map<QString, QVariantList> Rows(const TSaleCountResult &result, int keyColumns = 1)
    {
        std::map<QString, QVariantList> rows;
        for (const QVariantList &row : result.Values) {
            QStringList key;
            for (int i = 0; i < keyColumns; ++i)
                key << row.value(i).toString();
            // With two key columns a row for 京东店 and Jop is stored under "京东店|Jop".
            rows[key.join(u'|')] = row;
        }
        return rows;
    }
    // Filled by SetUp and read by the tests as the truth to compare with.
    std::vector<TSaleOrder> orders;
};
VELMORA_DB_TEST_SUITE(SaleCountTest);

TEST_P(SaleCountTest, EachReportTypeAddsUpAsCountedByHand)
{
    // 快递票数统计表: distinct parcels per courier.
    std::map<QString, std::set<qint64>> parcels;
    // Money and postage add up per order, while parcels are kept as sets of group numbers, so a
    // parcel that occurs twice counts once.
    std::map<QString, double> payments, postage;
    std::map<QString, std::set<qint64>> stateParcels;
    std::map<QString, int> pieces;
    // One pass collects the expected values for all five report types.
    for (const TSaleOrder &o : orders) {
        if (!Counted(o))
            continue;
        parcels[o.Company].insert(o.Group);
        payments[o.Nick + u'|' + o.Kind] += o.Payment;
        postage[o.Company] += o.PostFee;
        stateParcels[o.State + u'|' + o.Company].insert(o.Group);
        for (const auto &[title, num] : o.Lines)
            pieces[title] += num;
    }
    TSaleCountQuery query = December();
    query.Type = TSaleCountType::CompanyCount;
    TSaleCountResult result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"快递类型", "快递票数"}));
    // Asserted before the rows are looked up by key: an extra or doubled courier would not be
    // noticed in the loop. A missing courier yields an empty row there, whose value reads as 0 and
    // fails the comparison.
    ASSERT_EQ(result.Values.size(), qsizetype(parcels.size()));
    for (const auto &[company, groups] : parcels)
        EXPECT_EQ(Rows(result)[company].value(1).toInt(), int(groups.size())) << company.toStdString();
    // Neighbouring rows may be equal but never rise, so the courier with the most parcels has to
    // come first.
    for (int i = 1; i < result.Values.size(); ++i)
        EXPECT_GE(result.Values[i - 1].value(1).toInt(), result.Values[i].value(1).toInt());

    query.Type = TSaleCountType::ShopPayment;
    result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"卖出店铺", "店铺类型", "总实付金额"}));
    // Sums are compared as doubles with a small tolerance. The value from the database goes
    // through CurrencyFromDb first, because money columns need the dialect's conversion before
    // they can be used as amounts.
    for (const auto &[shop, sum] : payments)
        EXPECT_NEAR(TSqlDialect::CurrencyFromDb(Rows(result, 2)[shop].value(2)).ToDouble(), sum, 1e-6) << shop.toStdString();

    query.Type = TSaleCountType::StateCompanyCount;
    result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"买家省份", "快递类型", "快递票数"}));
    for (const auto &[key, groups] : stateParcels)
        EXPECT_EQ(Rows(result, 2)[key].value(2).toInt(), int(groups.size())) << key.toStdString();

    query.Type = TSaleCountType::CompanyPostFee;
    result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"快递类型", "买家付邮费总和"}));
    for (const auto &[company, sum] : postage)
        EXPECT_NEAR(TSqlDialect::CurrencyFromDb(Rows(result)[company].value(1)).ToDouble(), sum, 1e-6);

    query.Type = TSaleCountType::Goods;
    // The title is the field to group by and ShiFu is an added sum. The query object is used
    // again, but it has no options set from the earlier reports.
    query.Options[size_t(TSaleCountOption::Title)] = true;
    query.Options[size_t(TSaleCountOption::ShiFu)] = true;
    result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"商品标题", "实付金额", "数量统计"}));
    for (const auto &[title, num] : pieces) {
        EXPECT_EQ(Rows(result)[title].value(2).toInt(), num) << title.toStdString();
        // Each line was stored with 3.5 times its quantity, so the sum per title is 3.5 times the
        // pieces of that title. A join that doubled lines would spoil both numbers.
        EXPECT_NEAR(TSqlDialect::CurrencyFromDb(Rows(result)[title].value(1)).ToDouble(), 3.5 * num, 1e-6);
    }
}

TEST_P(SaleCountTest, ShopChoicesAndTheGoodsReportsOptions)
{
    TSaleCountQuery query = December();
    query.Type = TSaleCountType::ShopPayment;
    // With an empty shop name the kind alone decides. 快手店 is the one shop of kind Ks, so one row
    // remains.
    query.Shop = TSaleCountShop{-9, QStringLiteral("Ks"), QString()};
    TSaleCountResult result = TSaleCount::Run(Db(), query);
    ASSERT_EQ(result.Values.size(), 1);
    EXPECT_EQ(result.Values.first().value(1).toString(), QStringLiteral("Ks"));
    query.Shop = TSaleCountShop{0, QStringLiteral("Jop"), QStringLiteral("京东店")};
    result = TSaleCount::Run(Db(), query);
    ASSERT_EQ(result.Values.size(), 1);
    EXPECT_EQ(result.Values.first().value(0).toString(), QStringLiteral("京东店"));
    // Name and kind must both fit. 京东店 exists, but as Jop, so asking for it as Top gives no rows
    // instead of ignoring one of the two.
    query.Shop = TSaleCountShop{0, QStringLiteral("Top"), QStringLiteral("京东店")};
    EXPECT_TRUE(TSaleCount::Run(Db(), query).Values.isEmpty());
    // This choice sets no limit, and all three shops come back.
    query.Shop = TSaleCountShop{-1, QString(), QString()};
    EXPECT_EQ(TSaleCount::Run(Db(), query).Values.size(), 3);

    // Only sums and no grouping field: refused.
    query.Type = TSaleCountType::Goods;
    query.Options[size_t(TSaleCountOption::ShiFu)] = true;
    EXPECT_THROW(TSaleCount::Run(Db(), query), ENoticeOnlyError);
    // The shop is a grouping field, so the same query is now accepted. It brings two columns, the
    // shop's name and its kind, ahead of the sums; the quantity stands last.
    query.Options[size_t(TSaleCountOption::SellerNick)] = true;
    query.Options[size_t(TSaleCountOption::SellerMemoCount)] = true;
    result = TSaleCount::Run(Db(), query);
    EXPECT_EQ(result.Columns, (QStringList{"卖出店铺", "店铺类型", "实付金额", "商家备注数", "数量统计"}));
    // A time column outside the list never reaches the statement.
    query.TimeColumn = QStringLiteral("top_created) OR (1=1");
    // Build is called directly to show that the refusal comes while the text is put together,
    // before a database is involved.
    EXPECT_THROW(TSaleCount::Build(query, Dialect()), EDatabaseError);
}

} // namespace
