// The title and sale attributes of a JD order line told apart by the local SKU history, on SQLite and
// PostgreSQL: which row fits, the row of the order's own time, the forced run, the cut attribute text,
// the guess by the last word, long lines whose own attributes stay, and the rows written from the goods
// cache (the cached time of a known row updated, new rows inserted, every value bound).
#include "adapters/jd/jd_goods.h"
#include "adapters/jd/jd_order_item.h"
#include "adapters/jd/jd_sku_cache.h"
#include "data/connection/sql_dialect.h"
#include "db_test.h"
#include "jd_sim_shop.h"
#include "schema_test_support.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/local_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how a JD order line, whose title and sale attributes arrive as one text, is split with
// the help of rows in jd_sku_caches, and how those rows are written. A shared fixture upgrades the
// database, adds the simulated shop, installs temporary settings and builds orders from JSON. The
// split test inserts rows around the order's creation time, sets the switches, runs the match and
// compares title, attributes and barcode. The save test goes the other way: it stores a SKU and
// then lets an order find it.
const qint64 WareId = 10000001;
const qint64 SkuId = 20000001;
// The fixed point of all row times: orders start at this moment and rows are placed in days before
// or after it.
const TDateTime Created = TDateTime::Parse(QStringLiteral("2026-03-10 12:00:00"));

// The span from modifiedDays to cachedDays is the time the row vouches for. With -10 and 1 it
// contains the order's creation, with 1 and 2 it begins after it, and with -10 and -5 it ends
// before it.
struct TRow {
    const char *goods;
    const char *attrs;
    double modifiedDays;  // from the order's creation
    double cachedDays;
    const char *barcode;
    // Set to another id only to show that a row with the right title but a foreign SKU is not
    // used.
    qint64 sku = SkuId;
};

// An empty line selects the long case, where the test builds the line from LongTitle, and an empty
// goods in a row likewise stands for LongTitle. For those cases lineAfter is not read; the test
// derives the expected title from detect.
struct TSkuCacheCase {
    const char *name;
    const char *line;
    std::vector<TRow> rows;
    bool force;
    bool detect;
    bool spaceSplit;
    bool result;
    const char *lineAfter;
    const char *skuAfter;
    const char *barcodeAfter;
};

const QString LongTitle = QStringLiteral("夏季新款雪纺碎花连衣裙女装中长款收腰显瘦气质法式复古长裙子度假风沙滩裙高级感小众设计春夏季新品");

// Without force only a row whose span contains the creation time counts. With force the oldest
// fitting row wins: for 连衣裙 蓝色 the row at -40 days is older but its title 长裙 does not fit, so the
// one at -30 gives the barcode OLD. If no title fits, as with 裙子 红色, the oldest row of the SKU
// completes the attribute text.
const std::vector<TSkuCacheCase> SkuCacheCases = {
    // The row of the order's time settles the line at once; the blank after the title stays.
    {"TheRowOfTheOrdersTimeSplitsTheTitle", "连衣裙 红色 M", {{"连衣裙", "红色 M", -10, 1, "B0"}}, false, false, false, true,
     "连衣裙", " 红色 M", "B0"},
    {"ARowOutsideTheWindowSettlesNothingUnforced", "连衣裙 红色 M", {{"连衣裙", "红色 M", 1, 2, "B0"}}, false, false, false, false,
     "连衣裙 红色 M", "", ""},
    {"AGrownTitleDoesNotFitButTheForcedRunCutsTheOldTitle", "连衣裙新款 红色 M", {{"连衣裙", "红色 M", -10, 1, "B0"}}, true, false,
     false, true, "连衣裙", "新款 红色 M", "B0"},
    {"AGrownTitleUnforcedStaysAsItIs", "连衣裙新款 红色 M", {{"连衣裙", "红色 M", -10, 1, "B0"}}, false, false, false, false,
     "连衣裙新款 红色 M", "", ""},
    {"ACutAttributeTextIsCompletedByTheRow", "新款连衣裙 红色", {{"连衣裙", "红色 XL", -10, -5, "B0"}}, true, false, false, true,
     "新款连衣裙", "红色 XL", "B0"},
    {"NoFittingTextLeavesBothNames", "羽绒服 黑色", {{"连衣裙", "红色 XL", -10, -5, "B0"}}, true, false, false, false, "羽绒服 黑色",
     "", ""},
    {"TheLastWordIsGuessedWhenTheSettingSaysSo", "羽绒服 黑色", {{"连衣裙", "红色 XL", -10, -5, "B0"}}, true, false, true, true,
     "羽绒服", "黑色", ""},
    {"ALineWithoutAttributesTakesTheRows", "连衣裙", {{"连衣裙", "红色 M", -10, 1, "B0"}}, false, false, false, true, "连衣裙", "红色 M",
     "B0"},
    {"TheOldestFittingRowWinsTheForcedRun", "连衣裙 蓝色",
     {{"连衣裙", "蓝色 S", -30, -20, "OLD"}, {"连衣裙", "蓝色 L", -10, -5, "NEW"}, {"长裙", "蓝色 M", -40, -35, "OTHER"}}, true, false,
     false, true, "连衣裙", " 蓝色", "OLD"},
    {"WithoutAFitTheOldestRowOfTheSkuIsTaken", "裙子 红色", {{"长裙", "红色 L", -10, -5, "NEW"}, {"连衣裙", "红色 M", -30, -20, "OLD"}},
     true, false, false, true, "裙子", "红色 M", "OLD"},
    {"RowsOfAnotherSkuOnly", "连衣裙 红色 M", {{"连衣裙", "红色 M", -10, 1, "B0", SkuId + 1}}, true, false, false, false,
     "连衣裙 红色 M", "", ""},
    {"ADifferentAttributeTextOfALongLineStaysWithDetection", "", {{"", "红色 M", -10, 1, "B0"}}, false, true, false, true, "", " 蓝色 L",
     "B0"},
    {"ADifferentAttributeTextOfALongLineGivesWayWithoutDetection", "", {{"", "红色 M", -10, 1, "B0"}}, false, false, false, true, "",
     " 蓝色 L", "B0"},
};

// A template because the two suites have different case types. The base class depends on Case, so
// its members are reached through this-> or a qualified name; unqualified they would not be found.
template <class Case>
class JdSkuFixture : public DbCaseTest<Case> {
protected:
    void SetUp() override
    {
        DbCaseTest<Case>::SetUp();
        if (testing::Test::IsSkipped())
            return;
        // The table jd_sku_caches must exist before Insert can run, so the schema is brought up
        // first.
        UpgradeTo(this->Db(), ShippedDocument());
        shop = AddSimJdShop();
        settings = std::make_unique<TLocalSettings>(QDir(dir.path()).filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(settings.get());
    }
    void TearDown() override
    {
        // SetCurrent holds a plain pointer, so it is cleared before the settings are destroyed;
        // the other way round it would dangle.
        TLocalSettings::SetCurrent(nullptr);
        settings.reset();
        shop.reset();
        RemoveSimJdPlatform();
        DbCaseTest<Case>::TearDown();
    }
    TfrmClientDm &Dm() { return DbCaseTest<Case>::Dm(); }
    // The title comes as its own argument because the caller may replace an empty row.goods by
    // LongTitle. Times are stored as Created plus the row's days, in the dialect's database form.
    void Insert(const TRow &row, const QString &goods)
    {
        Dm().ExecuteSQL(QStringLiteral("insert into jd_sku_caches (goods_id,sku_id,goods_name,sale_attrs,modified,cached,barcode,image,spec) "
                                       "values (:goods,:sku,:name,:attrs,:modified,:cached,:barcode,'','')"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":goods"), WareId},
                         {QStringLiteral(":sku"), row.sku},
                         {QStringLiteral(":name"), goods},
                         {QStringLiteral(":attrs"), QString::fromUtf8(row.attrs)},
                         {QStringLiteral(":modified"), TSqlDialect::DateTimeToDb(Created.AddDays(row.modifiedDays))},
                         {QStringLiteral(":cached"), TSqlDialect::DateTimeToDb(Created.AddDays(row.cachedDays))},
                         {QStringLiteral(":barcode"), QString::fromUtf8(row.barcode)}});
    }
    // Builds the order from JSON through FromJson, as an order with one line whose skuName holds
    // title and attributes together. The ware and SKU ids equal those Insert writes, which is what
    // links line and rows.
    std::shared_ptr<TJdOrderItem> Order(const QString &lineName)
    {
        TJson line = TJson::Object();
        line.Add("wareId", QString::number(WareId));
        line.Add("skuId", QString::number(SkuId));
        line.Add("skuName", lineName);
        line.Add("itemTotal", "1");
        line.Add("jdPrice", "10.00");
        TJson lines = TJson::Array();
        lines.Add(std::move(line));
        TJson order = TJson::Object();
        order.Add("orderId", "3300000001");
        order.Add("orderState", "WAIT_SELLER_STOCK_OUT");
        order.Add("orderStartTime", Created.ToString());
        order.Add("itemInfoList", std::move(lines));
        auto item = std::make_shared<TJdOrderItem>(shop);
        item->FromJson(order);
        return item;
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    std::shared_ptr<TJDShopItem> shop;
};

class JdSkuCacheTest : public JdSkuFixture<TSkuCacheCase> {};

TEST_P(JdSkuCacheTest, TheLineIsSplitByItsHistory)
{
    const TSkuCacheCase &c = TestCase();
    // The long cases: a title of 50 characters and more, its own attributes after it.
    const bool longLine = QString::fromUtf8(c.line).isEmpty();
    const QString lineName = longLine ? LongTitle + QStringLiteral(" 蓝色 L") : QString::fromUtf8(c.line);
    // The long cases only mean something if the line reaches CutNameLength, so a shorter LongTitle
    // fails here and not in a puzzling way below.
    ASSERT_TRUE(!longLine || lineName.size() >= TJdSkuCacheTable::CutNameLength);
    for (const TRow &row : c.rows)
        Insert(row, QString::fromUtf8(row.goods).isEmpty() ? LongTitle : QString::fromUtf8(row.goods));
    settings->SetByPath(QStringLiteral("Trade.Poller.Jd.UseSpaceSplitAttrs"), TJson(c.spaceSplit));
    const auto order = Order(lineName);
    // The switch travels as a text tag on the order, not as a parameter of the match.
    order->GetTags().SetValue(QStringLiteral("DetectTruncatedProps"), c.detect ? QStringLiteral("true") : QStringLiteral("false"));
    auto *line = dynamic_cast<TJdGoodsItem *>(order->GetGoodsList()->GetItems(0).get());
    ASSERT_TRUE(line);

    // The line is changed in place; the return value only tells whether a split was found, and on
    // false the checks below expect the name untouched.
    EXPECT_EQ(TJdSkuCacheTable(&Dm()).MatchCachedSkus(*order, *line, c.force), c.result);

    // With detection a long line keeps its whole text as the title, attributes included; without
    // it the title is cut back to LongTitle. The SKU gets 蓝色 L from the line in both cases, not
    // the row's 红色 M.
    const QString lineAfter = longLine ? (c.detect ? lineName : LongTitle) : QString::fromUtf8(c.lineAfter);
    // The qualified call reads the name as the base class returns it, past any override in
    // TJdGoodsItem.
    EXPECT_EQ(line->TBaseGoodsItem::GetName(), lineAfter);
    const IGoodsSkuPtr sku = line->GetSkus()->GetItems(0);
    EXPECT_EQ(sku->GetName(), QString::fromUtf8(c.skuAfter));
    EXPECT_EQ(sku->GetBarcode(), QString::fromUtf8(c.barcodeAfter));
}

VELMORA_DB_CASE_SUITE(JdSkuCacheTest, TSkuCacheCase, SkuCacheCases);

// The rows written from the goods cache, with quotes and dashes in the title.
struct TSaveCase {
    const char *name;
    const char *title;
};
// Put into the SQL text directly, the quotes would end the literal and the dashes would start a
// comment; bound as a value, the title must come back unchanged.
const std::vector<TSaveCase> SaveCases = {{"Plain", "连衣裙新款"}, {"QuotesAndDashes", "连衣裙 'x' -- 新款"}};

class JdSkuCacheSaveTest : public JdSkuFixture<TSaveCase> {};

TEST_P(JdSkuCacheSaveTest, AKnownRowGetsItsCachedTimeAndANewStateANewRow)
{
    // The goods of the cache as an order line stands for them: the ware, its title and one nameless SKU.
    const auto source = Order(QString::fromUtf8(TestCase().title));
    auto *goods = dynamic_cast<TJdGoodsItem *>(source->GetGoodsList()->GetItems(0).get());
    ASSERT_TRUE(goods);
    goods->SetOnValidName(nullptr);
    const IGoodsSkuListPtr skus = goods->EnsureSkuList();
    auto *sku = dynamic_cast<TJdGoodsSku *>(skus->GetItems(0).get());
    ASSERT_TRUE(sku);
    // No name: the name is made of the SKU's attributes, colour, size, then the rest.
    for (const auto &[name, value, tag] : std::vector<std::tuple<QString, QString, QString>>{
             {QStringLiteral("面料"), QStringLiteral(" 雪纺 "), QString()},
             {QStringLiteral("尺码"), QStringLiteral("M"), QStringLiteral("size")},
             {QStringLiteral("颜色"), QStringLiteral("红色"), QStringLiteral("color")}}) {
        // The attributes are added as fabric, size, colour, so the expected text cannot come from
        // insertion order alone.
        const auto item = std::dynamic_pointer_cast<TBaseGoodsSpec>(sku->GetSpec()->Add());
        item->SetName(name);
        item->SetValue(value);
        if (!tag.isEmpty())
            item->GetTags().SetValue(tag, QStringLiteral("1"));
    }
    // Colour and size are recognised by their tags and go first, then the untagged fabric with its
    // outer blanks removed: 红色, M, 雪纺.
    EXPECT_EQ(TJdSkuCacheTable::SpecSaleAttrs(*sku), QStringLiteral("红色 M 雪纺"));
    sku->SetBarcode(QStringLiteral("6901234567890"));
    sku->SetModifiedTime(Created.AddDays(-3));
    sku->SetCachedTime(Created.AddDays(-1));
    TJdSkuCacheTable table(&Dm());
    table.SaveSkuCache(*sku);
    // Only the cached time changes between the two saves. The modified time stays at -3 days, so
    // the row is found again and its cached time moves from -1 to +1 day, which extends its span
    // over Created.
    sku->SetCachedTime(Created.AddDays(1));
    table.SaveSkuCache(*sku);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from jd_sku_caches")).toInt(), 1);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select goods_name from jd_sku_caches")).toString(), goods->TBaseGoodsItem::GetName());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select sale_attrs from jd_sku_caches")).toString(), QStringLiteral("红色 M 雪纺"));
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Dm().QueryValue(QStringLiteral("select cached from jd_sku_caches"))).ToString(),
              Created.AddDays(1).ToString());
    // A later state of the SKU is a row of its own, and the order of its time finds it with its spec.
    sku->SetModifiedTime(Created.AddDays(-0.5));
    // From here the SKU has a name of its own, which the row takes instead of the text made from
    // its attributes.
    sku->SetName(QStringLiteral("红色 M"));
    table.SaveSkuCache(*sku);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from jd_sku_caches")).toInt(), 2);
    const auto order = Order(goods->TBaseGoodsItem::GetName() + QStringLiteral(" 红色 M"));
    auto *line = dynamic_cast<TJdGoodsItem *>(order->GetGoodsList()->GetItems(0).get());
    // Both rows now span Created, from -3 and from -0.5 days to +1, but only the second has
    // exactly the text that follows the title in this line.
    EXPECT_TRUE(table.MatchCachedSkus(*order, *line, false));
    const IGoodsSkuPtr matched = line->GetSkus()->GetItems(0);
    EXPECT_EQ(matched->GetBarcode(), "6901234567890");
    ASSERT_EQ(matched->GetSpec()->GetCount(), 3);
    // The specs come back in the order they were added, so the colour is last here although it
    // leads the sale attributes.
    EXPECT_EQ(matched->GetSpec()->GetItems(2)->GetValue(), QStringLiteral("红色"));
    // A SKU id that is no number is refused before anything is written.
    auto bad = std::make_shared<TJdGoodsSku>(skus, QStringLiteral("12a"));
    EXPECT_THROW(table.SaveSkuCache(*bad), std::invalid_argument);
    // The count is still 2, so the refused id left no partial row behind.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from jd_sku_caches")).toInt(), 2);
}

VELMORA_DB_CASE_SUITE(JdSkuCacheSaveTest, TSaveCase, SaveCases);

} // namespace
