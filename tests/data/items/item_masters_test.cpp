// The catalogue's lookup tables on both backends: categories in two levels with their order numbers, and
// suppliers and warehouses whose rename reaches the SKUs that name them.
#include "data/items/item_house_api.h"
#include "data/items/item_kind_api.h"
#include "data/items/item_sku_api.h"
#include "data/items/item_supply_api.h"

#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "schema_test_support.h"

namespace {

class ItemMastersTest : public ShippedDbTest {
protected:
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    // The SKU stores supplier and warehouse by name and not by id, which is why a rename in the
    // lookup tables has to be carried over to the SKU rows.
    void Sku(const QString &iid, const QString &supplier, const QString &house)
    {
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = iid + QStringLiteral("-1");
        sku.SupplyCompany = supplier;
        sku.ItemHouse = house;
        TItemSkuApi().Insert(sku);
    }
};

} // namespace

TEST_P(ItemMastersTest, CategoriesListInOrderNumberOrderWithTheirSubCategories)
{
    TItemKindApi kinds;
    EXPECT_TRUE(kinds.GetTopKindAry().isEmpty());
    // The answer is the next free order number: 1 for an empty table, and 3 further down, once 1
    // and 2 are in use.
    EXPECT_EQ(kinds.GetTopMaxXuhao(), QStringLiteral("1")) << "an empty table";
    EXPECT_EQ(kinds.GetTopXuhaoByTopKind(QStringLiteral("鞋")), QString());
    // The category with number 2 goes in before the one with number 1, so the list can come out
    // right only if it is sorted by number. An empty sub-category makes the row of the category
    // itself.
    kinds.Insert(QStringLiteral("鞋"), QString(), "2");
    kinds.Insert(QStringLiteral("服装"), QString(), "1");
    kinds.Insert(QStringLiteral("服装"), QStringLiteral("裙子"), "1");
    kinds.Insert(QStringLiteral("服装"), QStringLiteral("裤子"), "1");
    // Inserts the same pair a second time. The table takes it, and the list of sub-categories
    // still names 裙子 once.
    kinds.Insert(QStringLiteral("服装"), QStringLiteral("裙子"), "1");
    EXPECT_EQ(kinds.GetTopKindAry(), (QStringList{QStringLiteral("服装"), QStringLiteral("鞋")}));
    EXPECT_EQ(kinds.GetTopSubKindAryByTopKind(QStringLiteral("服装")), (QStringList{QStringLiteral("裙子"), QStringLiteral("裤子")}));
    // 鞋 has one row with an empty sub-category, and that row is not listed as a sub-category.
    EXPECT_TRUE(kinds.GetTopSubKindAryByTopKind(QStringLiteral("鞋")).isEmpty());
    EXPECT_EQ(kinds.GetTopXuhaoByTopKind(QStringLiteral("鞋")), QStringLiteral("2"));
    EXPECT_EQ(kinds.GetTopMaxXuhao(), QStringLiteral("3"));
    EXPECT_TRUE(kinds.CheckTopKindSubKindExist(QStringLiteral("服装"), QStringLiteral("裤子")));
    EXPECT_FALSE(kinds.CheckTopKindSubKindExist(QStringLiteral("鞋"), QStringLiteral("裤子")));

    // A category whose rows carry two numbers is listed once per number.
    kinds.Insert(QStringLiteral("鞋"), QStringLiteral("拖鞋"), "5");
    // The rows of 鞋 now carry 2 and 5, so the distinct pairs of name and number in order are 服装
    // with 1, 鞋 with 2 and 鞋 with 5.
    EXPECT_EQ(kinds.GetTopKindAry(), (QStringList{QStringLiteral("服装"), QStringLiteral("鞋"), QStringLiteral("鞋")}));
    // The edit gives both rows of the category the new name and the number 0. With one number left
    // the name is listed once, and it moves to the front.
    kinds.EditTopKind(QStringLiteral("鞋"), QStringLiteral("鞋靴"), "0");
    EXPECT_EQ(kinds.GetTopKindAry(), (QStringList{QStringLiteral("鞋靴"), QStringLiteral("服装")}));
    kinds.EditTopSubKind(QStringLiteral("服装"), QStringLiteral("裙子"), QStringLiteral("连衣裙"));
    // 裙子 is gone from the list, so the rename reached both of its rows.
    EXPECT_EQ(kinds.GetTopSubKindAryByTopKind(QStringLiteral("服装")), (QStringList{QStringLiteral("连衣裙"), QStringLiteral("裤子")}));
    kinds.DeleteTopKindAndSubKind(QStringLiteral("服装"), QStringLiteral("裤子"));
    EXPECT_EQ(kinds.GetTopSubKindAryByTopKind(QStringLiteral("服装")), QStringList{QStringLiteral("连衣裙")});
    kinds.DeleteTopKind(QStringLiteral("服装"));
    EXPECT_FALSE(kinds.CheckTopKindExist(QStringLiteral("服装")));
    // What remains is the category row of 鞋靴 and its sub-category 拖鞋. Deleting 服装 took its
    // sub-category rows along.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_kind"), QStringLiteral("2"));
    EXPECT_THROW(kinds.Insert(QStringLiteral("包"), QString(), QStringLiteral("一")), EShopException) << "the order box takes digits";
}

TEST_P(ItemMastersTest, ARenamedSupplierOrWarehouseKeepsItsDataAndItsSkus)
{
    TItemSupplyApi suppliers;
    EXPECT_EQ(suppliers.GetCompanyListStr(), QString());
    suppliers.Insert({QStringLiteral("义乌 小商品"), QStringLiteral("王"), "1", "2", "3", QStringLiteral("义乌"), "4", "5", "6", "7", "8",
                      QStringLiteral("老客户")});
    // The empty braces leave the other fields as empty texts. A company name is enough for a
    // supplier.
    suppliers.Insert({QStringLiteral("杭州厂"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    EXPECT_EQ(suppliers.GetCompanyListStr(), QStringLiteral("义乌 小商品,杭州厂")) << "names keep their blanks";
    // A and B have different suppliers but share a warehouse, so the supplier rename has to change
    // one SKU and the warehouse rename both.
    Sku(QStringLiteral("A"), QStringLiteral("义乌 小商品"), QStringLiteral("一号仓"));
    Sku(QStringLiteral("B"), QStringLiteral("杭州厂"), QStringLiteral("一号仓"));

    TItemSupplyRecord edited{QStringLiteral("义乌商贸"), QStringLiteral("李"), "1", "2", "3", QStringLiteral("义乌"), "4", "5", "6", "7", "8",
                             QStringLiteral("老客户")};
    // The old name is passed separately because the record already holds the new one. Without it
    // neither the supplier row nor its SKUs could be found.
    suppliers.UpdateByCompany(QStringLiteral("义乌 小商品"), edited);
    EXPECT_EQ(suppliers.GetCompanyListStr(), QStringLiteral("义乌商贸,杭州厂"));
    EXPECT_EQ(Value("SELECT top_name FROM top_item_supply WHERE top_company = '义乌商贸'"), QStringLiteral("李"));
    EXPECT_EQ(Value("SELECT top_supply_company FROM top_item_sku WHERE top_outer_iid = 'A'"), QStringLiteral("义乌商贸"));
    // B names another supplier and must not be touched by the rename.
    EXPECT_EQ(Value("SELECT top_supply_company FROM top_item_sku WHERE top_outer_iid = 'B'"), QStringLiteral("杭州厂"));

    TItemHouseApi houses;
    // The warehouse row is made after the SKUs that name it, so inserting a SKU does not require
    // its warehouse to exist.
    houses.Insert(QStringLiteral("一号仓"), QStringLiteral("楼下"));
    houses.UpdateByHouse(QStringLiteral("一号仓"), QStringLiteral("东仓"), QStringLiteral("楼上"));
    EXPECT_EQ(houses.GetHouseListStr(), QStringLiteral("东仓"));
    EXPECT_EQ(Value("SELECT top_admin_memo FROM top_item_house"), QStringLiteral("楼上"));
    // Both SKUs follow the rename from 一号仓 to 东仓.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_item_house = '东仓'"), QStringLiteral("2"));
    // A warehouse deleted leaves the SKUs that name it as they are.
    houses.DeleteById(Dm().QueryValue("SELECT top_item_house_id FROM top_item_house").toLongLong());
    EXPECT_FALSE(houses.CheckHouseExist(QStringLiteral("东仓")));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_item_house = '东仓'"), QStringLiteral("2"));
}

VELMORA_DB_TEST_SUITE(ItemMastersTest);
