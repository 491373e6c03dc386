// The order-line table on both backends: the marketplace updates against neighbouring ids, the postage
// spread and its exact sum, quantities, moves and the weights they carry to the trade, the scan check,
// the look-ups and views.
#include "data/lines/order_api.h"
#include "data/grids/grid_query.h"

#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "schema_test_support.h"

namespace {

// The first column of every row.
QStringList Rows(TfrmClientDm &dm, const QString &sql)
{
    QStringList rows;
    dm.QueryList(sql, rows, true);
    return rows;
}

// Kept apart from the database fixture so that the case-table tests, which derive from another
// base, can build the same lines.
class OrderApiTestBase {
public:
    // Other tests lean on these defaults: the codes I1 and S1 match the catalogue row of the
    // weight test, and the title is 标题 plus the line id, which the word clearing test cuts down to
    // the id.
    static TOrderLineRecord Line(const QString &tid, const QString &oid, qint64 group = 1, int num = 1)
    {
        TOrderLineRecord line;
        line.Tid = tid;
        line.Oid = oid;
        line.XuHao = group;
        line.Num = num;
        line.Status = "WAIT_SELLER_SEND_GOODS";
        line.Title = QStringLiteral("标题") + oid;
        line.OuterIid = "I1";
        line.OuterSid = "S1";
        return line;
    }
};

class OrderApiTest : public ShippedDbTest, protected OrderApiTestBase {
protected:
    // Weight and volume both take the one weight argument. An omitted lock user arrives as a null
    // QString and is replaced by an empty one, so that the column is given an empty text and not
    // NULL.
    void Trade(const QString &tid, const QString &weight = "0", const QString &lockUid = QString())
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_weight,top_volumn,top_lock_uid) "
                                       "VALUES (:t,:t,:w,:w,:u)"),
                        TIsolationLevel::ilUnspecified,
                        {{":t", tid}, {":w", TSqlDialect::CurrencyToDb(Currency::Parse(weight))}, {":u", lockUid.isNull() ? QStringLiteral("") : lockUid}});
    }
    // Writes the line directly and leaves the trade's total as it is, so a test must choose the
    // total it starts from.
    void SetLineWeight(const QString &tid, const QString &oid, const QString &weight)
    {
        Dm().ExecuteSQL(QStringLiteral("UPDATE top_order SET top_weight = :w, top_volumn = :w WHERE top_tid = :t AND top_oid = :o"),
                        TIsolationLevel::ilUnspecified,
                        {{":w", TSqlDialect::CurrencyToDb(Currency::Parse(weight))}, {":t", tid}, {":o", oid}});
    }
    QString Money(const QString &sql, const TDbParams &params = {})
    {
        return TSqlDialect::CurrencyFromDb(Dm().QueryValue(sql, params)).ToString();
    }
    QString TradeWeight(const QString &tid)
    {
        return Money("SELECT top_weight FROM top_trade WHERE top_tid = :t", {{":t", tid}});
    }
    QString LineWeight(const QString &tid, const QString &oid)
    {
        return Money("SELECT top_weight FROM top_order WHERE top_tid = :t AND top_oid = :o", {{":t", tid}, {":o", oid}});
    }
    QStringList Column(const QString &sql) { return Rows(Dm(), sql); }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // TOrderApi, constructed before SetUp runs.
    TOrderApi lines;
};

// UpdateByApi on trade T and line O: which of the stored lines it reaches.
struct ApiUpdateCase {
    const char *name;
    const char *tid;
    const char *oid;
    // Listed in insert order, because the test reads the lines back by top_order_id.
    QStringList updated;  // "tid/oid" of the lines that take the new status
};
const ApiUpdateCase ApiUpdateCases[] = {
    {"SplitOffsAndLineCopiesButNoLongerIds", "T_1", "O", {"T_1/O", "T_1/O_2", "T_1_2/O", "T_1_2/O_2"}},
    {"ANumericTradeIdAndItsSplitOff", "123", "45", {"123/45", "123/45_2", "123_2/45", "123_2/45_2"}},
    {"ALineCopyFindsOnlyItself", "123", "45_2", {"123/45_2", "123_2/45_2"}},
    {"NoMatch", "12", "4", {}},
};

// A table of cases on the shipped schema.
template <class Case>
class OrderApiCaseTest : public DbCaseTest<Case> {
protected:
    void SetUp() override
    {
        DbCaseTest<Case>::SetUp();
        // The base class depends on the template parameter, so inherited members need this-> to be
        // found. Returning here keeps the schema upgrade from running on a skipped backend.
        if (this->IsSkipped())
            return;
        UpgradeTo(this->Db(), ShippedDocument());
    }
};

class OrderApiUpdateByApiTest : public OrderApiCaseTest<ApiUpdateCase> {};

// FenTanYouFeiByTid: postage over the lines of trade P.
struct PostageCase {
    const char *name;
    const char *postage;
    int lines;
    QStringList shares;  // by line, in insert order
};
// Each share is postage divided by lines, rounded to four decimals, and the first line takes what
// is left. 10 over 3 gives 3.3333 twice and 3.3334 first. 0.0003 over 2 is 0.00015, which rounds
// to the even 0.0002 and leaves 0.0001. 0.0005 over 7 would round up to 0.0001; six such shares
// make 0.0006 and would push the first line to -0.0001, so the others get 0 and the first takes it
// all.
const PostageCase PostageCases[] = {
    {"TenOverThreeAddsUpExactly", "10", 3, {"3.3334", "3.3333", "3.3333"}},
    {"EvenSplit", "8", 2, {"4", "4"}},
    {"AHalfUnitRoundsToEvenAndTheFirstLineSettles", "0.0003", 2, {"0.0001", "0.0002"}},
    {"LessThanOneUnitEachGoesToTheFirstLine", "0.0001", 2, {"0.0001", "0"}},
    {"TinyAmountOverManyLinesNeverGoesBelowZero", "0.0005", 7, {"0.0005", "0", "0", "0", "0", "0", "0"}},
    {"ZeroClearsEveryShare", "0", 2, {"0", "0"}},
    {"NoLinesWritesNothing", "8", 0, {}},
};

class OrderApiPostageTest : public OrderApiCaseTest<PostageCase> {};

} // namespace

TEST_P(OrderApiUpdateByApiTest, ReachesTheLineAndItsCopiesOnly)
{
    const ApiUpdateCase &c = TestCase();
    TOrderApi lines;
    // The near misses matter as much as the hits: longer ids such as 1230/45 and 123/456, shorter
    // ones such as 12/45 and 123/4, and letters where a copy has an underscore and number.
    const QStringList stored = {"T_1/O",   "T_1/O_2", "T_1/O2",  "T_1/OX",   "T_1_2/O", "T_1_2/O_2", "T_10/O", "T_1X/O",
                                "TX1/O",   "123/45",  "123/4",   "123/45_2", "123/456", "123_2/45", "123_2/45_2",
                                "1230/45", "12/45"};
    for (const QString &id : stored) {
        const QStringList parts = id.split(u'/');
        lines.Insert(OrderApiTestBase::Line(parts[0], parts[1]));
    }
    // The final 0 lets both codes be replaced, which the check on I9 and S9 below needs. An empty
    // result is what a successful call returns, also when no line matches.
    EXPECT_EQ(lines.UpdateByApi(c.tid, c.oid, "TRADE_FINISHED", "sku", QStringLiteral("颜色:红"), "SUCCESS", "I9", "S9",
                                "short", 0),
              "");
    EXPECT_EQ(Rows(Dm(), "SELECT top_tid || '/' || top_oid FROM top_order WHERE top_status = 'TRADE_FINISHED' "
                                   "ORDER BY top_order_id"),
              c.updated);
    // DISTINCT must leave a single row, which proves that all the updated lines got the same
    // values. The case without a match has no such row and is left out.
    if (!c.updated.isEmpty()) {
        EXPECT_EQ(Rows(Dm(), "SELECT DISTINCT top_sku_properties_name || top_refund_status || top_outer_iid || "
                                       "top_outer_sid || top_short_title FROM top_order WHERE top_status = 'TRADE_FINISHED'"),
                  QStringList{QStringLiteral("颜色:红SUCCESSI9S9short")});
    }
}

VELMORA_DB_CASE_SUITE(OrderApiUpdateByApiTest, ApiUpdateCase, ApiUpdateCases);

// Upsert of a downloaded line O of trade T (split off as T_1): which stored lines it brings up to date,
// and how many lines there are afterwards.
struct UpsertCase {
    // The line is offered with isInsert telling whether it may be added when no stored line
    // matches.
    const char *name;
    const char *oid;
    bool isInsert;
    QStringList updated;
    int count;
};
// A numeric suffix after a hyphen is cut off to find the base line: 123-2 also updates 123 and its
// copies 123_1 and 123_2, but not 1234 or the sibling 123-0. It does not work the other way, as
// 123 leaves 123-2 alone. Zero, a letter, or a hyphen with nothing before it is no suffix, so such
// an id stands for itself. With O, the insert is allowed but matches exist, so the count stays at
// 8.
const UpsertCase UpsertCases[] = {
    {"ASuffixAlsoReachesTheBaseLineAndItsCopies", "123-2", false, {"T/123", "T/123_1", "T/123-2", "T_1/123_2"}, 8},
    {"SuffixZeroIsNoSuffix", "123-0", false, {"T/123-0"}, 8},
    {"ALetterSuffixIsNoSuffix", "123-x", false, {}, 8},
    {"ALeadingHyphenIsNoSuffix", "-5", false, {}, 8},
    {"TheBaseLineReachesItsCopiesNotItsSuffixes", "123", false, {"T/123", "T/123_1", "T_1/123_2"}, 8},
    {"ASplitCopyIsUpdatedAndNothingInserted", "O", true, {"T/O", "T_1/O_1"}, 8},
    {"AMissingLineWithoutInsertChangesNothing", "NEW", false, {}, 8},
    {"AMissingLineIsInsertedForANewTrade", "NEW", true, {"T/NEW"}, 9},
};

class OrderApiUpsertTest : public OrderApiCaseTest<UpsertCase> {};

TEST_P(OrderApiUpsertTest, FollowsTheLineIdRules)
{
    const UpsertCase &c = TestCase();
    // Both trades name T as their source, which ties the split-off T_1 to the trade that the
    // downloaded line belongs to.
    for (const char *tid : {"T", "T_1"})
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_lock_uid) VALUES (:t,'T','')"),
                        TIsolationLevel::ilUnspecified, {{":t", QString::fromLatin1(tid)}});
    TOrderApi lines;
    for (const char *id : {"T/123", "T/123_1", "T/1234", "T/123-2", "T/123-0", "T_1/123_2", "T/O", "T_1/O_1"}) {
        const QStringList parts = QString::fromLatin1(id).split(u'/');
        lines.Insert(OrderApiTestBase::Line(parts[0], parts[1]));
    }
    TOrderLineRecord line = OrderApiTestBase::Line("T", c.oid);
    // No seeded line has this status, so it marks exactly the lines that the upsert wrote, an
    // inserted one included.
    line.Status = "TRADE_CLOSED";
    lines.Upsert(line, c.isInsert);
    EXPECT_EQ(Rows(Dm(), "SELECT top_tid || '/' || top_oid FROM top_order WHERE top_status = 'TRADE_CLOSED' "
                         "ORDER BY top_order_id"),
              c.updated);
    // Both trades are counted, six lines and two at the start, so a stray insert under either one
    // would show up.
    EXPECT_EQ(lines.GetOrderRecordCountByTid("T") + lines.GetOrderRecordCountByTid("T_1"), c.count);
}

VELMORA_DB_CASE_SUITE(OrderApiUpsertTest, UpsertCase, UpsertCases);

// The last argument works as two bits: 1 keeps the stored item code, 2 keeps the stored SKU code
// and 3 keeps both. The three calls build on each other, so I2/NEWS at the end shows that the
// third changed neither code.
TEST_P(OrderApiTest, UpdateByApiKeepsTheCodesItsFlagsName)
{
    lines.Insert(Line("T", "O"));
    lines.UpdateByApi("T", "O", "S", "", "", "", "NEWI", "NEWS", "", 1);
    EXPECT_EQ(Column("SELECT top_outer_iid || '/' || top_outer_sid FROM top_order"), QStringList{"I1/NEWS"});
    lines.UpdateByApi("T", "O", "S", "", "", "", "I2", "S2", "", 2);
    EXPECT_EQ(Column("SELECT top_outer_iid || '/' || top_outer_sid FROM top_order"), QStringList{"I2/NEWS"});
    lines.UpdateByApi("T", "O", "S", "", "", "", "I3", "S3", "", 3);
    EXPECT_EQ(Column("SELECT top_outer_iid || '/' || top_outer_sid FROM top_order"), QStringList{"I2/NEWS"});
}

TEST_P(OrderApiPostageTest, SharesAddUpToThePostage)
{
    const PostageCase &c = TestCase();
    TOrderApi lines;
    for (int i = 0; i < c.lines; ++i) {
        TOrderLineRecord line = OrderApiTestBase::Line("P", QString::number(i));
        // Starting from 9 tells a share that was written as 0 from one that was never touched.
        line.PartYouFei = Currency::Parse("9");
        lines.Insert(line);
    }
    // P_2 looks like a split-off of P. Unlike UpdateByApi, the postage spread must match the trade
    // id exactly and leave this line at 9.
    TOrderLineRecord other = OrderApiTestBase::Line("P_2", "0");
    other.PartYouFei = Currency::Parse("9");
    lines.Insert(other);
    lines.FenTanYouFeiByTid("P", c.postage);
    QStringList shares;
    Currency sum;
    TDataSetPtr ds = Dm().NewDataSet("SELECT top_part_youfei FROM top_order WHERE top_tid = 'P' ORDER BY top_order_id");
    for (; !ds->Eof(); ds->Next()) {
        shares << ds->Field(0).AsCurrency().ToString();
        sum += ds->Field(0).AsCurrency();
    }
    EXPECT_EQ(shares, c.shares);
    // Without lines there is nothing to carry the postage, so the sum stays 0 and cannot equal the
    // 8 of that case.
    if (c.lines > 0) {
        EXPECT_EQ(sum, Currency::Parse(c.postage));
    }
    EXPECT_EQ(TSqlDialect::CurrencyFromDb(Dm().QueryValue("SELECT top_part_youfei FROM top_order WHERE top_tid = 'P_2'")).ToString(), "9")
        << "a split-off trade's lines keep theirs";
}

VELMORA_DB_CASE_SUITE(OrderApiPostageTest, PostageCase, PostageCases);

TEST_P(OrderApiTest, PostageThatIsNoNumberWritesNothing)
{
    TOrderLineRecord line = Line("P", "1");
    // The stored 2 would show a write: text that is not a number must raise the error before any
    // share is changed, not count as zero.
    line.PartYouFei = Currency::Parse("2");
    lines.Insert(line);
    EXPECT_THROW(lines.FenTanYouFeiByTid("P", "abc"), EShopException);
    EXPECT_EQ(Money("SELECT top_part_youfei FROM top_order"), "2");
}

TEST_P(OrderApiTest, QuantityChangesCarryTheirShareOfWeightToTheTrade)
{
    // The total of 5 is deliberately not the sum of the lines. The API moves the difference of a
    // line into the trade and does not add the lines up again, so the surplus must survive.
    Trade("T", "5");
    lines.Insert(Line("T", "A", 1, 4));
    SetLineWeight("T", "A", "2");
    // With quantity 0 there is no weight per piece to work out, since that would divide by zero.
    // The line therefore keeps its weight of 1 when the quantity becomes 3.
    lines.Insert(Line("T", "Z", 1, 0));
    SetLineWeight("T", "Z", "1");

    // Going from 4 to 1 leaves a quarter of the weight, 2 × 1 / 4 = 0.5. The trade loses the other
    // 1.5 and drops from 5 to 3.5.
    lines.MarkNumByTidOid("T", "A", 1);
    EXPECT_EQ(LineWeight("T", "A"), "0.5");
    EXPECT_EQ(TradeWeight("T"), "3.5");
    lines.MarkNumByTidOid("T", "Z", 3);
    EXPECT_EQ(LineWeight("T", "Z"), "1") << "from quantity 0 no weight moves";
    EXPECT_EQ(TradeWeight("T"), "3.5");
    lines.MarkNumByTidOid("T", "NONE", 3);
    EXPECT_EQ(TradeWeight("T"), "3.5") << "a missing line changes nothing";

    // From 1 to 3 the weight grows from 0.5 to 1.5, so the trade gains 1 and reaches 4.5.
    lines.MarkNumYingFuShiFuYouFeiYouHuiByTidOid("T", "A", 3, Currency::Parse("30"), Currency::Parse("27.5"),
                                                 Currency::Parse("2"), Currency::Parse("2.5"));
    EXPECT_EQ(LineWeight("T", "A"), "1.5") << "growing quantity adds weight";
    EXPECT_EQ(TradeWeight("T"), "4.5");
    // Amount and quantity are checked in one query: 30 + 3.
    EXPECT_EQ(Money("SELECT top_yingfu + top_num FROM top_order WHERE top_oid = 'A'"), "33");
    EXPECT_EQ(Money("SELECT top_shifu FROM top_order WHERE top_oid = 'A'"), "27.5");
    EXPECT_EQ(Money("SELECT top_part_youfei FROM top_order WHERE top_oid = 'A'"), "2");
    EXPECT_EQ(Money("SELECT top_youhui FROM top_order WHERE top_oid = 'A'"), "2.5");

    // Thirds held to two decimals, as the weight columns are.
    lines.Insert(Line("T", "C", 1, 3));
    SetLineWeight("T", "C", "1");
    // 1 × 2 / 3 is rounded to 0.67, and the trade loses the rounded difference of 0.33: 4.5 - 0.33
    // = 4.17. Taking the unrounded third would let line and trade drift apart.
    lines.MarkNumByTidOid("T", "C", 2);
    EXPECT_EQ(LineWeight("T", "C"), "0.67");
    EXPECT_EQ(TradeWeight("T"), "4.17");
}

TEST_P(OrderApiTest, AMovedLineTakesItsWeightToTheNewTrade)
{
    Trade("OLD", "3");
    Trade("NEW", "1");
    lines.Insert(Line("OLD", "A", 1, 1));
    SetLineWeight("OLD", "A", "1.2");
    // The weight of 1.2 leaves OLD, 3 - 1.2 = 1.8, and arrives at NEW, 1 + 1.2 = 2.2. The
    // arguments name the new trade, line and group first and the old ids last.
    lines.MarkNewTidOidXuHaoByOldTidOid("NEW", "A_2", 9, "OLD", "A");
    EXPECT_EQ(TradeWeight("OLD"), "1.8");
    EXPECT_EQ(TradeWeight("NEW"), "2.2");
    EXPECT_EQ(Column("SELECT top_tid || '/' || top_oid || '/' || top_xuhao FROM top_order"), QStringList{"NEW/A_2/9"});
    lines.MarkNewTidOidXuHaoByOldTidOid("NEW", "B", 9, "OLD", "NONE");
    EXPECT_EQ(TradeWeight("OLD"), "1.8") << "a missing line moves nothing";
    EXPECT_EQ(TradeWeight("NEW"), "2.2");
}

TEST_P(OrderApiTest, LinesAddWeightOnlyWhenInserted)
{
    // Must be switched on before the first insert, which is when the weight is worked out.
    lines.SetUpdateWeightAndVolumn(true);
    Trade("T");
    // The codes match those that Line() gives, so an inserted line weighs 0.35 per piece: 3 pieces
    // make 1.05.
    Exec("INSERT INTO top_item_sku (top_outer_iid,top_outer_sid,top_item_weight,top_item_size) VALUES ('I1','S1',0.35,0.01)");
    lines.Insert(Line("T", "A", 1, 3));
    EXPECT_EQ(LineWeight("T", "A"), "1.05");
    EXPECT_EQ(TradeWeight("T"), "1.05");
    // Downloading the same line again finds it stored. Were its weight added each time, the trade
    // would grow by 1.05 per download.
    for (int i = 0; i < 2; ++i)
        lines.Upsert(Line("T", "A", 1, 3), true);
    lines.Upsert(Line("T", "B", 1, 1), false);
    EXPECT_EQ(TradeWeight("T"), "1.05") << "downloads that only update add nothing";
    // Now B is really inserted: 2 × 0.35 = 0.7 on top of 1.05 gives 1.75. The earlier call with
    // false left no line behind, so this one does not count as an update.
    lines.Upsert(Line("T", "B", 1, 2), true);
    EXPECT_EQ(TradeWeight("T"), "1.75");
    EXPECT_EQ(lines.GetOrderRecordCountByTid("T"), 2);
}

TEST_P(OrderApiTest, TheScanCheckWantsEveryLineOfTheGroupComplete)
{
    // A try block is used because the text of the message is checked too, not just its type.
    try {
        lines.CheckIsAllJiaoYanOk("abc");
        ADD_FAILURE() << "no error";
    } catch (const ENoticeOnlyError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("abc 不是有效的订单序号"));
    }
    EXPECT_TRUE(lines.CheckIsAllJiaoYanOk("7")) << "a group without lines";
    lines.Insert(Line("T", "A", 7, 2));
    lines.Insert(Line("T", "B", 7, 1));
    // A is complete at 2 of 2 while B still has nothing scanned, so the group must not pass yet.
    lines.MarkCheckNumByTidOid("T", "A", 2);
    EXPECT_FALSE(lines.CheckIsAllJiaoYanOk("7"));
    lines.MarkCheckNumByTidOid("T", "B", 1);
    EXPECT_TRUE(lines.CheckIsAllJiaoYanOk("7"));
}

TEST_P(OrderApiTest, LookUpsOfGroupsAndTrades)
{
    EXPECT_EQ(lines.GetGoodsAmountByXuhao(5), 0) << "a group without lines counts no goods";
    EXPECT_EQ(lines.GetOidsByTid("T"), "");
    EXPECT_EQ(lines.GetJsonByXuHaoMainZto(5), "");
    EXPECT_EQ(lines.GetOnlyOneTitleByXuHao(5), "");
    for (int i = 1; i <= 7; ++i) {
        TOrderLineRecord line = Line(i == 1 ? "U" : "T", i == 3 ? "B" : "A" + QString::number(i), 5, i);
        line.Title = i == 2 ? QStringLiteral("a b,c") : QStringLiteral("title");
        lines.Insert(line);
    }
    EXPECT_EQ(lines.GetGoodsAmountByXuhao(5), 28);
    EXPECT_EQ(lines.GetOrderRecordCountByXuhao(5), 7);
    EXPECT_EQ(lines.GetOrderRecordCountByTid("T"), 6);
    EXPECT_EQ(lines.GetOidsByTid("U"), "A1");
    EXPECT_EQ(lines.GetTidByOId("B"), "T");
    EXPECT_EQ(lines.GetTidByOId("none"), "");
    // Six lines share one title, yet it appears once. The other is quoted because it holds a blank
    // and a comma.
    EXPECT_EQ(lines.GetTitleListByXuHao(5), "\"a b,c\",title");
    // The ids come back sorted; in insert order B would stand third.
    EXPECT_EQ(lines.GetOidListByXuHao(5), "A1,A2,A4,A5,A6,A7,B");
    EXPECT_EQ(lines.getTitleByXuHaoJustOne(5), "title");
    EXPECT_TRUE(lines.CheckTidOidExistByTidOid("T", "B"));
    EXPECT_FALSE(lines.CheckTidOidExistByTidOid("U", "B"));

    const TJson goods = TJson::Parse(lines.GetJsonByXuHaoMainZto(5));
    // The group has seven lines but the JSON stops at five. ASSERT is used because goods[0] is
    // read next.
    ASSERT_EQ(goods.Count(), 5);
    EXPECT_EQ(goods[0].ToString(),
              QStringLiteral(R"({"top_tid":"U","top_title":"title","top_sku_properties_name":"","top_num":1,"top_num_iid":""})"));

    TOrderLineRecord priced = Line("J", "1", 6, 2);
    priced.Price = Currency::Parse("12.5");
    priced.ShiFu = Currency::Parse("25");
    lines.Insert(priced);
    const TJson json = TJson::Parse(lines.GetJsonByTidOid("J", "1"));
    EXPECT_EQ(json.Count(), 16);
    EXPECT_EQ(json.ValueByName("top_price"), "12.5");
    EXPECT_EQ(json.ValueByName("top_shifu"), "25");
    // Here the quantity is a JSON string, while the group's JSON above writes it as a bare number.
    // Whoever reads these texts may depend on either form, so keep the difference.
    EXPECT_TRUE(json["top_num"].IsString());
    EXPECT_EQ(json.ValueByName("top_num"), "2");
    EXPECT_EQ(lines.GetJsonByTidOid("J", "2"), "");

    // The look-up returns nothing itself; it fills the shared top_order grid query, which is
    // fetched from the data module and checked for null before use.
    lines.OrderShowByTid("T");
    TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_order);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Data().RecordCount(), 6) << "the line grid shows the trade's lines";
}

TEST_P(OrderApiTest, MarksDeletesAndTheWordClearing)
{
    // H is locked by u1 and F by nobody, which decides further down whose titles are cleared.
    Trade("H", "0", "u1");
    Trade("F");
    lines.Insert(Line("H", "1"));
    lines.Insert(Line("H", "2"));
    lines.Insert(Line("F", "1"));
    lines.MarkStatusByTid("H", "TRADE_FINISHED");
    lines.MarkStatusRefundStatusByTidOid("F", "1", "WAIT_BUYER_CONFIRM_GOODS", "WAIT_SELLER_AGREE");
    lines.UpdateRefundStatusByTidOid("H", "2", "SUCCESS");
    lines.MarkChuKuStatusLogByTidOid("H", "1", 1, QStringLiteral("出库成功"));
    EXPECT_EQ(Column("SELECT top_tid || top_oid || ':' || top_status || '/' || top_refund_status || '/' || top_chuku_status "
                     "|| top_chuku_log FROM top_order ORDER BY top_order_id"),
              (QStringList{QStringLiteral("H1:TRADE_FINISHED//1出库成功"), "H2:TRADE_FINISHED/SUCCESS/0",
                           "F1:WAIT_BUYER_CONFIRM_GOODS/WAIT_SELLER_AGREE/0"}));

    // A column name cannot be passed as a bound parameter, so an argument that is more than a
    // single name has to be refused before any SQL runs.
    EXPECT_THROW(lines.ClearColSurplusWordByXuanTrue("top_title = '', top_num", "x"), EShopException);
    // The clearing is limited to trades locked by the current user, so the session must report u1
    // first. The source is set on the class and would outlive this test, hence the reset right
    // after the call.
    TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
    lines.ClearColSurplusWordByXuanTrue("top_title", QStringLiteral("标题"));
    TableApiSession::SetUserIdSource(nullptr);
    // Cutting 标题 out of 标题1 leaves 1 on H's lines, while F, which u1 has not locked, keeps its
    // full title.
    EXPECT_EQ(Column("SELECT top_tid || top_oid || '=' || top_title FROM top_order ORDER BY top_order_id"),
              (QStringList{"H1=1", "H2=2", QStringLiteral("F1=标题1")}));

    lines.DeleteByTidOid("H", "1");
    EXPECT_EQ(lines.GetOidsByTid("H"), "2");
    // Takes away what is left of H; the count for F shows that the delete is bound to the one
    // trade.
    lines.DeleteTidByTid("H");
    EXPECT_EQ(lines.GetOrderRecordCountByTid("H"), 0);
    EXPECT_EQ(lines.GetOrderRecordCountByTid("F"), 1);
}

TEST(OrderApiCommaText, QuotesItemsWithBlanksCommasAndQuotes)
{
    EXPECT_EQ(TOrderApi::CommaText({}), "");
    // A single empty item is written as a pair of quotes, as otherwise it could not be told from
    // an empty list. In a longer list the commas already show it, so there it stays bare.
    EXPECT_EQ(TOrderApi::CommaText({""}), "\"\"");
    // A quote inside an item is doubled and the whole item quoted, so f"g becomes "f""g".
    EXPECT_EQ(TOrderApi::CommaText({"a", "", "b c", "d,e", "f\"g"}), "a,,\"b c\",\"d,e\",\"f\"\"g\"");
}

VELMORA_DB_TEST_SUITE(OrderApiTest);
