// An order line into the catalogue on both backends: a new item and SKU made, a known one found by its
// outer id or by title and given only its short titles and selling price, the stock never touched.
#include "data/items/item_and_sku_api.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"

#include "db_test.h"
#include "runtime/json.h"
#include "schema_test_support.h"

namespace {

class ItemAndSkuApiTest : public ShippedDbTest {
protected:
    // What one sync did, as "item/sku".
    QString Sync(const QString &numIid, const QString &skuId, const QString &title, const QString &outerIid,
                 const QString &outerSid, const QString &price)
    {
        const TJson done = TJson::Parse(api.InsertOrUpdateItemAndSku(QStringLiteral("NoShop"), QStringLiteral("门店"), numIid, skuId,
                                                                     title, QStringLiteral("短题"), QStringLiteral("颜色:红"),
                                                                     outerIid, outerSid, price, QStringLiteral("690123"),
                                                                     QStringLiteral("二级")));
        return done.ValueByName(QStringLiteral("MyItemDo")) + u'/' + done.ValueByName(QStringLiteral("MyItemSkuDo"));
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    TItemAndSkuApi api;
};

} // namespace

TEST_P(ItemAndSkuApiTest, ALineMakesItsItemOnceAndThenOnlyUpdatesItsPriceAndShortTitles)
{
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-R", "99.5"), QStringLiteral("InsertTrue/InsertTrue"));
    EXPECT_EQ(Value("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'A1'"), QStringLiteral("门店"));
    EXPECT_EQ(Currency::Parse(Value("SELECT top_last_outprice FROM top_item_sku WHERE top_outer_sid = 'A1-R'")), Currency::Parse("99.5"));
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'A1-R'").toDouble(), 0.0);
    Exec(QStringLiteral("UPDATE top_item_sku SET top_real_num = 7"));

    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-R", "88"), QStringLiteral("UpdateTrue/UpdateTrue"));
    EXPECT_EQ(Currency::Parse(Value("SELECT top_last_outprice FROM top_item_sku WHERE top_outer_sid = 'A1-R'")), Currency::Parse("88"));
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'A1-R'").toDouble(), 7.0) << "the stock is the books'";
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "A1", "A1-B", "88"), QStringLiteral("UpdateTrue/InsertTrue"));
    // Found by title under another outer id: the SKU goes under the line's own outer id.
    EXPECT_EQ(Sync("", "", QStringLiteral("连衣裙"), "Z9", "Z9-1", "1"), QStringLiteral("UpdateTrue/InsertTrue"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item WHERE top_outer_iid = 'Z9'"), QStringLiteral("0"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'Z9'"), QStringLiteral("1"));
    // Without outer ids the marketplace's item and SKU ids stand in.
    EXPECT_EQ(Sync("6001", "4001", QStringLiteral("羊毛袜"), "", "", "0"), QStringLiteral("InsertTrue/InsertTrue"));
    EXPECT_EQ(Value("SELECT top_outer_sid FROM top_item_sku WHERE top_outer_iid = '6001'"), QStringLiteral("4001"));
}

VELMORA_DB_TEST_SUITE(ItemAndSkuApiTest);
