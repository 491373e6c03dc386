// The item window's filters and the stock windows' suggestions on both backends, over one small catalogue:
// every statement against the outer ids it must list, keywords with quotes, "%" and "_" matched as typed.
#include "data/items/item_api.h"
#include "data/items/item_search_api.h"
#include "data/items/item_sku_api.h"

#include "db_test.h"
#include "schema_test_support.h"

#include <algorithm>

namespace {

// The table is built before a backend is chosen, so a case stores a function that makes the
// statement once the dialect is known. It is a plain function pointer, so the lambdas in the table
// cannot capture anything.
struct TSearchCase {
    const char *name;
    TItemStatement (*make)(const TSqlDialect &dialect);
    const char *column;  // the column listed
    // An empty string means that no row may be listed.
    const char *expected;  // sorted, joined by ","
};

// The same small catalogue is loaded for each case, so a row added or changed here can alter the
// expected list of many cases at once.
class ItemSearchTest : public DbCaseTest<TSearchCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip raised in the base SetUp ends that function but not this one. Without this return
        // the schema upgrade and the inserts would still run for a skipped backend.
        if (IsSkipped())
            return;
        // The tables must exist before Item and Sku insert into them.
        UpgradeTo(Db(), ShippedDocument());
        Item("A1", "红色连衣裙", "红裙", "服装", "裙子", "店一|Top", "");
        Item("A2", "百分之百(100%)纯棉T恤", "", "服装", "上衣", "店二|Top", "");
        // B1 keeps two shops in one stored value, which lets the shop cases tell a whole-value
        // match from a partial one.
        Item("B1", "O'Neil 运动鞋", "", "鞋", "", "店一|Top,店二|Top", "季末");
        // C1 and C2 share a title and have no SKUs, so they also show that AllItems keeps items
        // without SKU rows.
        Item("C1", "同名商品", "", "", "", "", "");
        Item("C2", "同名商品", "", "", "", "", "");
        Sku("A1", "A1-R", "颜色:红", "义乌", "东仓", "690001", "");
        // Both SKUs of A1 are in 东仓, so a search by house could list A1 twice. The supplier 杭州 and
        // bar code 690002 belong to this second SKU alone, so those cases fail if just the first
        // SKU is searched.
        Sku("A1", "A1-B", "颜色:蓝", "杭州", "东仓", "690002", "");
        Sku("A2", "A2-1", "尺码:XL", "", "西仓", "", "");
        Sku("B1", "B1-40", "尺码:40", "", "", "", "缺码");
    }
    // Texts are UTF-8 literals, so fromUtf8 is needed; fromLatin1 would garble the Chinese and no
    // keyword would match.
    static void Item(const char *iid, const char *title, const char *shortTitle, const char *kind, const char *sub, const char *nick,
                     const char *memo)
    {
        TItemRecord item;
        item.OuterIid = QString::fromUtf8(iid);
        item.Title = QString::fromUtf8(title);
        item.ShortTitle = QString::fromUtf8(shortTitle);
        item.ItemKind = QString::fromUtf8(kind);
        item.ItemSubKind = QString::fromUtf8(sub);
        item.SellerNick = QString::fromUtf8(nick);
        item.AdminMemo = QString::fromUtf8(memo);
        TItemApi().Insert("0", item);
    }
    static void Sku(const char *iid, const char *sid, const char *props, const char *supplier, const char *house, const char *bar,
                    const char *memo)
    {
        TItemSkuRecord sku;
        sku.OuterIid = QString::fromUtf8(iid);
        sku.OuterSid = QString::fromUtf8(sid);
        sku.PropertiesName = QString::fromUtf8(props);
        sku.SupplyCompany = QString::fromUtf8(supplier);
        sku.ItemHouse = QString::fromUtf8(house);
        sku.BarCode = QString::fromUtf8(bar);
        sku.AdminMemo = QString::fromUtf8(memo);
        TItemSkuApi().Insert(sku);
    }
};

} // namespace

TEST_P(ItemSearchTest, ListsExactlyTheRowsOfItsCondition)
{
    const TSearchCase &c = TestCase();
    const TItemStatement statement = c.make(Dialect());
    // The statement carries its SQL and parameters apart, and both must be handed to the query
    // before Open.
    TAqApi q(Db());
    q.SetSql(statement.Sql).Bind(statement.Params).Open();
    QStringList listed;
    for (; !q.Eof(); q.Next())
        listed << q.FieldByName(QString::fromLatin1(c.column)).AsString();
    // Sorting makes the check independent of row order but removes no duplicates: an item listed
    // once per matching SKU would give "A1,A1" and fail.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed.join(u','), QString::fromUtf8(c.expected)) << statement.Sql.toStdString();
}

// Shop values are compared whole: 店一|Top finds A1 but not B1, whose value is 店一|Top,店二|Top.
// Columns are matched apart: A1's title ends in 裙 and its short title starts with 红, so 裙红 would
// match if the two were simply joined. "A_" would find A1 and A2 if the underscore were a
// wildcard. Letter case is ignored, so xl finds 尺码:XL. Suggestions list SKUs, so a hit on A1's
// title gives both of its SKUs, and "A1", which occurs in several of their columns, still gives
// each once.
const TSearchCase SearchCases[] = {
    {"All", [](const TSqlDialect &) { return TItemSearchApi::AllItems(); }, "top_outer_iid", "A1,A2,B1,C1,C2"},
    {"Kind", [](const TSqlDialect &) { return TItemSearchApi::ByKind(QStringLiteral("服装")); }, "top_outer_iid", "A1,A2"},
    {"SubKind", [](const TSqlDialect &) { return TItemSearchApi::ByKindAndSubKind(QStringLiteral("服装"), QStringLiteral("裙子")); },
     "top_outer_iid", "A1"},
    {"Supplier", [](const TSqlDialect &) { return TItemSearchApi::BySupplier(QStringLiteral("义乌")); }, "top_outer_iid", "A1"},
    {"House", [](const TSqlDialect &) { return TItemSearchApi::ByHouse(QStringLiteral("东仓")); }, "top_outer_iid", "A1"},
    {"OneShop", [](const TSqlDialect &) { return TItemSearchApi::BySellerNicks({QStringLiteral("店一|Top")}); }, "top_outer_iid", "A1"},
    {"TwoStoredValues",
     [](const TSqlDialect &) { return TItemSearchApi::BySellerNicks({QStringLiteral("店二|Top"), QStringLiteral("店一|Top,店二|Top")}); },
     "top_outer_iid", "A2,B1"},
    {"NoStoredValue", [](const TSqlDialect &) { return TItemSearchApi::BySellerNicks({}); }, "top_outer_iid", ""},
    {"KeywordInTitle", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("连衣")); }, "top_outer_iid", "A1"},
    {"KeywordInShortTitle", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("红裙")); }, "top_outer_iid", "A1"},
    {"KeywordInItemMemo", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("季末")); }, "top_outer_iid", "B1"},
    {"KeywordInSkuProperties", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("xl")); }, "top_outer_iid", "A2"},
    {"KeywordOfAnotherCase", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("尺码:Xl")); }, "top_outer_iid", "A2"},
    {"KeywordDoesNotSpanTwoColumns", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("裙红")); }, "top_outer_iid", ""},
    {"KeywordInBarCode", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("690002")); }, "top_outer_iid", "A1"},
    {"KeywordInSkuMemo", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("缺码")); }, "top_outer_iid", "B1"},
    {"KeywordInSupplier", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("杭州")); }, "top_outer_iid", "A1"},
    {"KeywordWithQuote", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("o'neil")); }, "top_outer_iid", "B1"},
    {"KeywordWithPercent", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("100%")); }, "top_outer_iid", "A2"},
    {"KeywordUnderscoreIsNoWildcard", [](const TSqlDialect &d) { return TItemSearchApi(d).ByKeyword(QStringLiteral("A_")); }, "top_outer_iid", ""},
    {"DuplicateTitles", [](const TSqlDialect &) { return TItemSearchApi::DuplicateTitles(); }, "top_outer_iid", "C1,C2"},
    {"SuggestionsOfAnItemTitleListItsSkus", [](const TSqlDialect &d) { return TItemSearchApi(d).Suggestions(QStringLiteral("连衣")); },
     "top_outer_sid", "A1-B,A1-R"},
    {"SuggestionsOfASku", [](const TSqlDialect &d) { return TItemSearchApi(d).Suggestions(QStringLiteral("尺码:XL")); }, "top_outer_sid", "A2-1"},
    {"SuggestionsOnceEach", [](const TSqlDialect &d) { return TItemSearchApi(d).Suggestions(QStringLiteral("A1")); }, "top_outer_sid", "A1-B,A1-R"},
};
VELMORA_DB_CASE_SUITE(ItemSearchTest, TSearchCase, SearchCases);
