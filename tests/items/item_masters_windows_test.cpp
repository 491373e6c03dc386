// The category, supplier and warehouse managers and the batch setters' windows on both backends: a used
// category is not deleted and the user is told so, a renamed category reaches its items, an edited
// supplier's new name renames it, and the setters' windows and code tools with their texts.
#include "items/catalogue/item_batch_setters.h"
#include "items/masters/item_kind_controller.h"
#include "items/masters/item_supply_controller.h"

#include "data/grids/grid_model.h"
#include "data/items/item_and_sku_api.h"
#include "data/items/item_kind_api.h"
#include "items_test.h"

namespace {

// Adds to the shared fixture the one state that the batch setters look for, an item held and
// ticked by the signed-in user.
class ItemMastersWindowsTest : public ItemsTest {
protected:
    // Writes the lock and the tick straight into top_item, so no catalogue window is needed. The
    // category setter empties the lock again, so a test that runs it twice has to call Hold before
    // the second run.
    void Hold(const QString &iid)
    {
        Exec(QStringLiteral("UPDATE top_item SET top_lock_uid = '%1', top_xuanzhong = 1 WHERE top_outer_iid = '%2'").arg(User, iid));
    }
};

} // namespace

TEST_P(ItemMastersWindowsTest, TheCategoryManagerRefusesAUsedCategoryAndRenamesItOnItsItems)
{
    TItemKindController kinds(prompts);
    kinds.Show();
    EXPECT_TRUE(kinds.Tree().isEmpty());
    // A name of nothing but blanks counts as missing. Only the message is checked here; the tree
    // of one entry further down shows that nothing was stored.
    kinds.Name = QStringLiteral(" ");
    kinds.NewKind();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("信息输入不完整"));
    kinds.Name = QStringLiteral("服装");
    kinds.NewKind();
    ASSERT_EQ(kinds.Tree().size(), 1);
    EXPECT_EQ(TItemKindApi().GetTopXuhaoByTopKind(QStringLiteral("服装")), QStringLiteral("1")) << "an empty order box is 1";
    // The name is valid and a first-level category exists, but none has been selected since it was
    // added. The refusal therefore comes from the selection alone.
    kinds.Name = QStringLiteral("裙子");
    kinds.NewSubKind();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择一个一级分类"));
    kinds.SelectKind(QStringLiteral("服装"));
    // Name is set after the selection, so the value used is this one whatever SelectKind leaves in
    // the box.
    kinds.Name = QStringLiteral("裙子");
    kinds.NewSubKind();
    EXPECT_EQ(kinds.Tree()[0].second, QStringList{QStringLiteral("裙子")});
    // Silence can only be proved by the count, because last() would still show the message of an
    // earlier step.
    const int informedBefore = int(prompts.informed.size());
    kinds.Name = QStringLiteral("服装");
    kinds.NewKind();
    EXPECT_EQ(prompts.informed.size(), informedBefore) << "an existing category changes nothing and says nothing";

    AddItem("A", "裙", QString(), QStringLiteral("服装"));
    // AddItem takes only the first-level category, so the sub category is put on the item by SQL.
    // The item then uses both levels, and deleting either one must be refused.
    Exec(QStringLiteral("UPDATE top_item SET top_item_sub_kind = '裙子'"));
    kinds.SelectSubKind(QStringLiteral("服装"), QStringLiteral("裙子"));
    kinds.Delete();
    EXPECT_EQ(prompts.informed.last(), TItemKindController::KindInUse);
    EXPECT_TRUE(TItemKindApi().CheckTopKindSubKindExist(QStringLiteral("服装"), QStringLiteral("裙子")));
    // The same item blocks the parent too, since it carries 服装 as its first-level category.
    kinds.SelectKind(QStringLiteral("服装"));
    kinds.Delete();
    EXPECT_EQ(prompts.informed.last(), TItemKindController::KindInUse);

    kinds.SelectSubKind(QStringLiteral("服装"), QStringLiteral("裙子"));
    // Edit takes the selection as the old name and Name as the new one. The item row must follow,
    // otherwise it would point to a category that is no longer in the tree.
    kinds.Name = QStringLiteral("连衣裙");
    kinds.Edit();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("操作成功"));
    EXPECT_EQ(Value("SELECT top_item_sub_kind FROM top_item"), QStringLiteral("连衣裙"));
    kinds.SelectKind(QStringLiteral("服装"));
    kinds.Name = QStringLiteral("女装");
    kinds.Xuhao.clear();
    kinds.Edit();
    EXPECT_EQ(Value("SELECT top_item_kind FROM top_item"), QStringLiteral("女装"));
    EXPECT_EQ(TItemKindApi().GetTopXuhaoByTopKind(QStringLiteral("女装")), QStringLiteral("1")) << "an empty order box keeps the number";
    // Without the item nothing uses 女装 any more and the delete goes through. The empty tree shows
    // that the sub category 连衣裙 goes together with its parent.
    Exec(QStringLiteral("DELETE FROM top_item"));
    kinds.SelectKind(QStringLiteral("女装"));
    kinds.Delete();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("操作成功"));
    EXPECT_TRUE(kinds.Tree().isEmpty());
}

TEST_P(ItemMastersWindowsTest, AnEditedSuppliersNewNameRenamesItAndADeleteTakesTheCurrentRow)
{
    TItemSupplyController suppliers(Dm(), prompts);
    suppliers.Open();
    // Start(true) begins a new supplier and Start(false) loads the current row; Save then writes
    // whichever of the two was started.
    suppliers.Start(true);
    // The values fill the record in the order of its fields, the company first and the contact's
    // name second. The blanks around the company are dropped: the SKU below is given '义乌商行'
    // without them, and the later rename still finds it.
    suppliers.Save({QStringLiteral(" 义乌商行 "), QStringLiteral("王"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("操作成功"));
    ASSERT_EQ(suppliers.Model().rowCount(), 1);
    AddItem("A", "裙");
    AddSku("A", "A-1");
    Exec(QStringLiteral("UPDATE top_item_sku SET top_supply_company = '义乌商行'"));
    // Start(false) and Delete both work on the model's current row, so the row is set before each
    // of them.
    suppliers.Model().SetCurrentRow(0);
    TItemSupplyRecord edited = suppliers.Start(false);
    EXPECT_EQ(edited.Name, QStringLiteral("王"));
    edited.Company = QStringLiteral("义乌小商品");
    edited.Name = QStringLiteral("李");
    suppliers.Save(edited);
    EXPECT_EQ(Value("SELECT top_company FROM top_item_supply"), QStringLiteral("义乌小商品"));
    EXPECT_EQ(Value("SELECT top_name FROM top_item_supply"), QStringLiteral("李"));
    // Save replaces the old company name on the SKUs as well, because they refer to a supplier by
    // its name.
    EXPECT_EQ(Value("SELECT top_supply_company FROM top_item_sku"), QStringLiteral("义乌小商品"));
    suppliers.Model().SetCurrentRow(0);
    suppliers.Delete();
    EXPECT_EQ(suppliers.Model().rowCount(), 0);
    EXPECT_EQ(Value("SELECT top_supply_company FROM top_item_sku"), QStringLiteral("义乌小商品")) << "the SKUs keep the name";

    TItemHouseController houses(Dm(), prompts);
    houses.Open();
    houses.Start(true);
    houses.Save(QStringLiteral("一号仓"), QString());
    // The warehouse window follows the same protocol: choose the row, Start(false), then Save.
    // Start returns a pair whose first part is the name.
    houses.Model().SetCurrentRow(0);
    EXPECT_EQ(houses.Start(false).first, QStringLiteral("一号仓"));
    houses.Save(QStringLiteral("东仓"), QStringLiteral("楼上"));
    EXPECT_EQ(Value("SELECT top_house FROM top_item_house"), QStringLiteral("东仓"));
}

TEST_P(ItemMastersWindowsTest, TheSettersWindowsAndTheCodeTools)
{
    // The counts below rest on these rows: A has two SKUs, one of them without a code, B has one
    // SKU, and the third item has no code at all. Only A is held.
    AddItem("A", "裙");
    AddItem("B", "鞋");
    AddItem("", "无编码");
    AddSku("A", "A-1");
    AddSku("A", "");
    AddSku("B", "B-1");
    Hold(QStringLiteral("A"));
    Exec(QStringLiteral("INSERT INTO top_item_house (top_house) VALUES ('东 仓')"));

    TItemNameSetterController houses(TItemNameSetterController::TKind::House, prompts);
    EXPECT_EQ(houses.Choices(), QStringList{QStringLiteral("东 仓")}) << "a warehouse with a blank is one entry";
    EXPECT_FALSE(houses.Ok(QStringLiteral(" ")));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择商品仓库"));
    EXPECT_TRUE(houses.Ok(QStringLiteral("东 仓")));
    // The two are the SKUs of the held item A; B-1 is left out because B is not held.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_item_house = '东 仓'"), QStringLiteral("2"));
    TItemNameSetterController suppliers(TItemNameSetterController::TKind::Supplier, prompts);
    EXPECT_FALSE(suppliers.Ok(QString()));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择供应商"));
    EXPECT_TRUE(suppliers.Ok(QStringLiteral("新供应商"))) << "a typed name is taken";

    TItemKindApi().Insert(QStringLiteral("服装"), QStringLiteral("裙子"), "1");
    // An old sub category is put on A so that the next check can tell "left alone" from "emptied".
    Exec(QStringLiteral("UPDATE top_item SET top_item_sub_kind = '旧子类' WHERE top_outer_iid = 'A'"));
    TItemEditKindController kind(prompts);
    EXPECT_FALSE(kind.Ok(QString(), QString()));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择一个商品类目"));
    // The first argument is the parent and the second the chosen category. With an empty parent
    // the choice is a first-level one, so only top_item_kind is written and 旧子类 stays.
    EXPECT_TRUE(kind.Ok(QString(), QStringLiteral("服装")));
    EXPECT_EQ(Value("SELECT top_item_kind || '/' || top_item_sub_kind FROM top_item WHERE top_outer_iid = 'A'"), QStringLiteral("服装/旧子类"));
    EXPECT_EQ(Value("SELECT top_lock_uid FROM top_item WHERE top_outer_iid = 'A'"), QString()) << "released";
    // The run before released A, so it has to be held again or the setter would find no item to
    // change.
    Hold(QStringLiteral("A"));
    EXPECT_TRUE(kind.Ok(QStringLiteral("服装"), QStringLiteral("裙子")));
    EXPECT_EQ(Value("SELECT top_item_sub_kind FROM top_item WHERE top_outer_iid = 'A'"), QStringLiteral("裙子"));

    // B already has a short title and the third item has no code to copy, so of the three items
    // only A is left for the tool. It was released above, so the tool does not depend on the lock.
    Exec(QStringLiteral("UPDATE top_item SET top_short_title = '已有' WHERE top_outer_iid = 'B'"));
    TItemCodeToolController shortTitles(TItemCodeToolController::TKind::ShortTitle, prompts);
    QStringList lines;
    // Starts at -1 so that a callback that is never called cannot pass for a total of 0.
    int total = -1;
    EXPECT_EQ(shortTitles.Run([&](int n) { total = n; }, [&](int, const QString &line) { lines << line; }), 1);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(lines, QStringList{QStringLiteral("0-----商家编码(A)-----操作成功")});
    EXPECT_EQ(Value("SELECT top_short_title FROM top_item WHERE top_outer_iid = 'A'"), QStringLiteral("A"));
    EXPECT_EQ(Value("SELECT top_short_title FROM top_item WHERE top_outer_iid = 'B'"), QStringLiteral("已有")) << "a short title set is kept";
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("操作完成"));

    TItemCodeToolController barCodes(TItemCodeToolController::TKind::BarCode, prompts);
    lines.clear();
    // The total callback may be empty. All three SKUs are handled, B-1 included, although B was
    // never held.
    EXPECT_EQ(barCodes.Run({}, [&](int, const QString &line) { lines << line; }), 3);
    // Lines are numbered from 0, so this is A's second SKU. It has no code of its own and takes
    // the item's code A as its bar code.
    EXPECT_EQ(lines[1], QStringLiteral("1-----商家编码(A)-----二级商家编码()-----操作成功"));
    EXPECT_EQ(Value("SELECT top_bar_code FROM top_item_sku WHERE top_outer_sid = 'A-1'"), QStringLiteral("A-1"));
    EXPECT_EQ(Value("SELECT top_bar_code FROM top_item_sku WHERE top_outer_iid = 'A' AND top_outer_sid = ''"), QStringLiteral("A"));
    // Both callbacks may be left out. A second run must write the same value again and not add to
    // it.
    barCodes.Run({}, {});
    EXPECT_EQ(Value("SELECT top_bar_code FROM top_item_sku WHERE top_outer_sid = 'B-1'"), QStringLiteral("B-1")) << "twice, the same";
}

// TEST_P only defines the cases; they run once the suite is instantiated with its parameters,
// which this macro does.
VELMORA_DB_TEST_SUITE(ItemMastersWindowsTest);
