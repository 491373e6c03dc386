// The item window's controller on both backends: the shops of an item rewritten into their entries and
// listed in the shop tree (entries of shops no platform knows kept), the trees' filters and the keyword
// search, the selection of two users, the deletes with their questions and refusals, the pictures kept
// inside their folder and shared files kept while another item uses them, and the batch setters.
#include "items/catalogue/item_main_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/items/item_and_sku_api.h"
#include "data/items/item_api.h"
#include "data/items/item_kind_api.h"
#include "data/items/item_supply_api.h"
#include "items/catalogue/item_pictures.h"
#include "items/catalogue/item_shop_nicks.h"
#include "items_test.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// Known shops: 店一 and 店二 of "Top" (短名 淘宝); "Jd" is a platform code nobody registered.
bool NickResolver(const QString &nick, const QString &code, QString &foundCode, QString &shortName)
{
    // A bare nick is looked up by name; once there is a code, the code alone decides. So 店一 is
    // known, 旧店 is not, and 店三|Jd fails on its code whatever the nick. The out parameters stay
    // untouched when the answer is false.
    const bool known = code.isEmpty() ? (nick == QStringLiteral("店一") || nick == QStringLiteral("店二")) : code == QLatin1String("Top");
    if (known) {
        foundCode = QStringLiteral("Top");
        shortName = QStringLiteral("淘宝");
    }
    return known;
}

// One row of the table: the text as stored, then the three results expected of Normalise. The name
// becomes part of the test's name, so it must be unique and free of blanks and punctuation.
struct TNickCase {
    const char *name;
    const char *stored;
    const char *normalised;
    const char *display;
    bool changed;
};

class ItemShopNicksTest : public testing::TestWithParam<TNickCase> {};

} // namespace

TEST_P(ItemShopNicksTest, RewritesKnownEntriesAndKeepsTheOthers)
{
    const TNickCase &c = GetParam();
    const TItemShopNicks::TNormalised n = TItemShopNicks::Normalise(QString::fromUtf8(c.stored), NickResolver);
    EXPECT_EQ(n.Stored, QString::fromUtf8(c.normalised));
    EXPECT_EQ(n.Display, QString::fromUtf8(c.display));
    EXPECT_EQ(n.Changed, c.changed);
}

// In the first row neither nick has a code, both resolve to Top, and the entries come out in
// order, 店一|Top before 店二|Top. Display lists only the known shops. Changed is not a plain
// comparison of the two texts: 旧店B,旧店A comes back reordered and still counts as unchanged, since
// it holds no known shop.
const TNickCase NickCases[] = {
    {"TwoBareNicksOfConnectedShops", "店二,店一", "店一|Top,店二|Top", "店一(淘宝),店二(淘宝)", true},
    {"AlreadyEntries", "店一|Top", "店一|Top", "店一(淘宝)", false},
    {"UnknownNickIsKeptButNotShown", "旧店,店一", "店一|Top,旧店", "店一(淘宝)", true},
    {"OnlyUnknownIsNotRewritten", "旧店B,旧店A", "旧店A,旧店B", "", false},
    {"UnknownPlatformCodeKept", "店三|Jd", "店三|Jd", "", false},
    {"EmptyEntriesDropped", "店一,,", "店一|Top", "店一(淘宝)", true},
    {"Empty", "", "", "", false},
};
INSTANTIATE_TEST_SUITE_P(Table, ItemShopNicksTest, testing::ValuesIn(NickCases),
                         [](const testing::TestParamInfo<TNickCase> &i) { return std::string(i.param.name); });

namespace {

// A selection lives in the rows themselves: top_lock_uid holds the id of the user who has the item
// or SKU selected, and an empty text means free. That is why the tests check selections with SQL
// and can play a second user by writing another id.
class ItemMainTest : public ItemsTest {
protected:
    void SetUp() override
    {
        ItemsTest::SetUp();
        if (IsSkipped())
            return;
        c = std::make_unique<TItemMainController>(Dm(), prompts);
        c->Hooks().HasRight = [this](TRight right) { return !denied.contains(int(right)); };
        // The resolver has to be in place before Show, which rewrites the stored shops with it.
        c->Hooks().ShopResolver = [] { return TItemShopNicks::TResolver(&NickResolver); };
        c->SetUserId(User);
    }
    // The outer ids the item grid shows, sorted.
    QStringList Shown()
    {
        QStringList ids;
        TGridModel &items = c->Items();
        // Without this, rowCount might cover only the rows read so far.
        items.FetchAll();
        for (int row = 0; row < items.rowCount(); ++row)
            ids << items.Value(row, QStringLiteral("top_outer_iid")).toString();
        // Sorted so that the tests do not depend on the grid's own order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    int RowOf(const QString &iid)
    {
        // Searches the rows as currently filtered, so an item hidden by a filter gives -1.
        TGridModel &items = c->Items();
        for (int row = 0; row < items.rowCount(); ++row)
            if (items.Value(row, QStringLiteral("top_outer_iid")).toString() == iid)
                return row;
        return -1;
    }
    QString Holder(const QString &iid) { return Value(QStringLiteral("SELECT top_lock_uid FROM top_item WHERE top_outer_iid = '%1'").arg(iid)); }
    std::unique_ptr<TItemMainController> c;
    QList<int> denied;
};

} // namespace

// Once A is rewritten and put in order it equals B, so the two share one node. D has a node of its
// own, and C has none because its shop is not known.
TEST_P(ItemMainTest, TheShopTreeListsTheRewrittenShopsAndItsNodesFilterExactly)
{
    AddItem("A", "裙", QStringLiteral("店二,店一"));
    AddItem("B", "鞋", QStringLiteral("店一|Top,店二|Top"));
    AddItem("C", "袜", QStringLiteral("旧店"));
    AddItem("D", "帽", QStringLiteral("店一"));
    c->Show();
    EXPECT_EQ(Value("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'A'"), QStringLiteral("店一|Top,店二|Top"));
    EXPECT_EQ(Value("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'C'"), QStringLiteral("旧店")) << "not rewritten, not lost";
    QStringList nodes;
    for (const TItemShopNode &node : c->Trees().Shops)
        nodes << node.Display;
    EXPECT_EQ(nodes, (QStringList{QStringLiteral("店一(淘宝)"), QStringLiteral("店一(淘宝),店二(淘宝)")}));
    // The whole list has to match: D belongs to 店一 as well but does not show under the node of
    // both shops.
    c->FilterShop(int(nodes.indexOf(QStringLiteral("店一(淘宝),店二(淘宝)"))));
    EXPECT_EQ(Shown(), (QStringList{"A", "B"}));
    c->FilterShop(-1);
    EXPECT_EQ(Shown(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(TItemMainController::SellerNickDisplay(QStringLiteral("店一|Top,店二|Top")), QStringLiteral("店一,店二"));
}

TEST_P(ItemMainTest, TheTreesFilterByCategorySupplierAndWarehouseAndTheSearchClearsTheSelection)
{
    TItemKindApi kinds;
    kinds.Insert(QStringLiteral("服装"), QString(), "1");
    kinds.Insert(QStringLiteral("服装"), QStringLiteral("裙子"), "1");
    TItemSupplyApi().Insert({QStringLiteral("义乌 小商品"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    AddItem("A", "红色连衣裙", QString(), QStringLiteral("服装"));
    AddItem("B", "运动鞋");
    AddSku("A", "A-1");
    AddSku("B", "B-1");
    Exec(QStringLiteral("UPDATE top_item SET top_item_sub_kind = '裙子' WHERE top_outer_iid = 'A'"));
    Exec(QStringLiteral("UPDATE top_item_sku SET top_supply_company = '义乌 小商品', top_item_house = '东仓' WHERE top_outer_iid = 'B'"));
    c->Show();
    ASSERT_EQ(c->Trees().Kinds.size(), 1);
    EXPECT_EQ(c->Trees().Kinds[0].second, QStringList{QStringLiteral("裙子")});
    EXPECT_EQ(c->Trees().Suppliers, QStringList{QStringLiteral("义乌 小商品")}) << "a name with a blank stays whole";
    // Each filter replaces the one before. If they added up, the supplier filter would show
    // nothing, as only A is in the sub-category and only B has that supplier.
    c->FilterSubKind(QStringLiteral("服装"), QStringLiteral("裙子"));
    EXPECT_EQ(Shown(), QStringList{"A"});
    c->FilterSupplier(QStringLiteral(" 义乌 小商品 "));
    EXPECT_EQ(Shown(), QStringList{"B"});
    c->FilterHouse(QStringLiteral("东仓"));
    EXPECT_EQ(Shown(), QStringList{"B"});
    EXPECT_EQ(c->Skus().Value(0, QStringLiteral("top_outer_sid")).toString(), QStringLiteral("B-1")) << "the SKUs follow the current item";

    // The warehouse filter still hides A and RowOf would give -1, so the full list is brought back
    // first.
    c->Refresh();
    // An empty text means success; a refusal returns its message.
    EXPECT_EQ(c->ToggleItem(RowOf("A")), QString());
    EXPECT_EQ(Holder("A"), User);
    c->Search(QStringLiteral("连衣"));
    EXPECT_EQ(Shown(), QStringList{"A"});
    EXPECT_EQ(Holder("A"), QString()) << "a search clears the user's item selection";
    c->Search(QStringLiteral("   "));
    EXPECT_EQ(Shown(), QStringList{"A"}) << "an empty keyword does nothing";
}

TEST_P(ItemMainTest, AnotherUsersRowIsRefusedAndTheirRowsAreNeverTaken)
{
    for (const char *iid : {"A", "B", "C"}) {
        AddItem(QString::fromLatin1(iid), QStringLiteral("标题"));
        AddSku(QString::fromLatin1(iid), QString::fromLatin1(iid) + QStringLiteral("-1"));
    }
    TItemAndSkuApi other;
    other.SetUserId(QStringLiteral("staff"));
    // staff takes B before the window opens, through an API object with its own user id; the check
    // on top_item_sku below finds B's SKU with staff too.
    other.ToggleItem(Dm().QueryValue("SELECT top_item_id FROM top_item WHERE top_outer_iid = 'B'").toLongLong(), true);
    c->Show();
    EXPECT_EQ(c->ToggleItem(RowOf("B")), QStringLiteral("此商品目前正被【staff】控制，请稍后再操作！"));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("此商品目前正被【staff】控制，请稍后再操作！"));
    c->SelectAllShown();
    EXPECT_EQ(Holder("A"), User);
    EXPECT_EQ(Holder("B"), QStringLiteral("staff"));
    EXPECT_EQ(Value("SELECT top_lock_uid FROM top_item_sku WHERE top_outer_iid = 'B'"), QStringLiteral("staff"));
    EXPECT_TRUE(c->Api().HasSelection());
    // Releases only the rows this user holds, so B stays with staff.
    c->DeselectAll();
    EXPECT_EQ(Holder("A"), QString());
    EXPECT_EQ(Holder("B"), QStringLiteral("staff"));
    EXPECT_FALSE(c->Api().HasSelection());

    // The highlighted rows: the other user's row skipped, the SKUs not touched.
    c->SelectRows({RowOf("A"), RowOf("B"), RowOf("C")}, true);
    EXPECT_EQ(Holder("C"), User);
    EXPECT_EQ(Holder("B"), QStringLiteral("staff"));
    // C is held at this point and HasSelection still says no, so it goes by the SKUs, which
    // SelectRows left alone. The stock upload below is refused accordingly.
    EXPECT_FALSE(c->Api().HasSelection());
    c->Open(TItemMainController::TCommand::StockUpload);
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请先选中要操作的商品或库存项目"));
}

TEST_P(ItemMainTest, DeletesAskTwiceNeedTheirRightAndKeepAnotherUsersItems)
{
    for (const char *iid : {"A", "B", "C"}) {
        AddItem(QString::fromLatin1(iid), QStringLiteral("标题"));
        AddSku(QString::fromLatin1(iid), QString::fromLatin1(iid) + QStringLiteral("-1"), "5");
    }
    c->Show();
    c->DeleteSelected();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请先选中要操作的商品"));
    c->SelectAllShown();
    // staff takes a SKU of B meanwhile (before the selection got to it, it would have stayed free).
    Exec(QStringLiteral("UPDATE top_item_sku SET top_lock_uid = 'staff' WHERE top_outer_iid = 'B'"));
    denied << int(TRight::itemDel);
    c->DeleteSelected();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("您没有权限操作此功能，请联系店主开通权限！"));
    denied.clear();
    // Yes to the first question and No to the second: a single No is enough to keep all three
    // items.
    prompts.askAnswers = {true, false};
    c->DeleteSelected();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item"), QStringLiteral("3")) << "the second question answered No";
    // Emptied so that the count of 2 belongs to the next attempt alone.
    prompts.asked.clear();
    c->DeleteSelected();
    EXPECT_EQ(prompts.asked.size(), 2);
    // A and C are deleted with their SKUs. B is held by the user but its SKU by staff, so the
    // whole item stays, and the message speaks of that 1 item.
    EXPECT_EQ(Shown(), QStringList{"B"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku"), QStringLiteral("1"));
    EXPECT_TRUE(prompts.informed.last().contains(QStringLiteral("1 个商品")));

    // Takes B's SKU away from staff, so that the user can select it and its stock of 5 can be set
    // to 0.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_lock_uid = ''"));
    c->SelectAllShown();
    c->ClearStock();
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku"), QStringLiteral("0"));
    EXPECT_EQ(Holder("B"), QString()) << "the selection is cleared after";
    // Works on the current row and needs no selection, which ClearStock has just released.
    c->DeleteCurrent();
    EXPECT_EQ(prompts.asked.last(), QStringLiteral("删除商品|您真的想删除商品吗？"));
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_P(ItemMainTest, PicturesStayInTheirFolderAndASharedFileStaysForTheOtherItem)
{
    AddItem("A", "裙");
    AddItem("B", "鞋");
    AddSku("A", "A-1");
    c->Show();
    const QString folder = TItemPictures::Folder(TItemPictureKind::Item);
    c->Items().SetCurrentRow(RowOf("A"));
    c->AddItemPicture(ChosenPicture(QStringLiteral("主图.jpg"), "picture one"));
    EXPECT_EQ(Value("SELECT top_pic_name FROM top_item WHERE top_outer_iid = 'A'"), QStringLiteral("主图.jpg"));
    EXPECT_EQ(c->ItemPictureFile(), folder + QStringLiteral("主图.jpg"));
    // B's own picture of the same file name but another content is kept beside A's.
    c->Items().SetCurrentRow(RowOf("B"));
    c->AddItemPicture(ChosenPicture(QStringLiteral("主图.jpg"), "picture two"));
    // The name is taken and the content differs, so a number goes in before the extension.
    EXPECT_EQ(Value("SELECT top_pic_name FROM top_item WHERE top_outer_iid = 'B'"), QStringLiteral("主图(1).jpg"));
    QFile a(folder + QStringLiteral("主图.jpg"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("picture one"));
    a.close();
    // Both naming one file: clearing one keeps the file for the other.
    Exec(QStringLiteral("UPDATE top_item SET top_pic_name = '主图.jpg'"));
    // The update went past the grid. Without reading it again, B's row would still carry 主图(1).jpg
    // and the shared file would not be put to the test.
    c->Items().Reload();
    c->Items().SetCurrentRow(RowOf("B"));
    // A still names the file, so only B's field is emptied. After A is cleared too, no item names
    // it and the file is deleted.
    c->ClearItemPicture();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("主图.jpg")));
    c->Items().SetCurrentRow(RowOf("A"));
    c->ClearItemPicture();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("主图.jpg")));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item WHERE top_pic_name = ''"), QStringLiteral("2"));

    // A stored name that reaches out of the folder neither shows nor deletes anything.
    const QString outside = ChosenPicture(QStringLiteral("secret.jpg"), "keep me");
    const QString escape = QStringLiteral("../../") + QDir(dataDir.path()).relativeFilePath(outside);
    // One name of each kind: a relative path that climbs out, an absolute path, a backslash, a
    // subfolder and a leading dot. Only a plain file name inside the folder is accepted.
    for (const QString &bad : {escape, outside, QStringLiteral("..\\secret.jpg"), QStringLiteral("a/b.jpg"), QStringLiteral(".hidden")}) {
        EXPECT_FALSE(TItemPictures::IsSafeName(bad)) << bad.toStdString();
        // Written straight into the table, past the controller's own picture handling, and bound
        // as a parameter so that the name arrives unaltered, backslash included.
        Dm().ExecuteSQL(QStringLiteral("UPDATE top_item SET top_pic_name = :n WHERE top_outer_iid = 'A'"), TIsolationLevel::ilUnspecified,
                        {{":n", bad}});
        c->Items().Reload();
        c->Items().SetCurrentRow(RowOf("A"));
        EXPECT_EQ(c->ItemPictureFile(), QString());
        c->ClearItemPicture();
        EXPECT_TRUE(QFile::exists(outside)) << bad.toStdString();
    }
    EXPECT_TRUE(TItemPictures::IsSafeName(QStringLiteral("6001.4001.jpg"))) << "marketplace ids make plain names";

    // The SKU's picture goes into its own folder.
    c->Skus().SetCurrentRow(0);
    c->AddSkuPicture(ChosenPicture(QStringLiteral("sku.png"), "sku"));
    EXPECT_EQ(c->SkuPictureFile(), TItemPictures::Folder(TItemPictureKind::Sku) + QStringLiteral("sku.png"));
    c->ClearSkuPicture();
    EXPECT_EQ(c->SkuPictureFile(), QString());
}

TEST_P(ItemMainTest, AnInputSetterNeedsASelectionAndANumberAndReleasesTheItems)
{
    AddItem("A", "裙");
    AddSku("A", "A-1", "4");
    AddSku("A", "A-2", "4");
    c->Show();
    const int weight = 3;
    // A setter is addressed by its position in the list. The caption check stops the test if that
    // order changes, before it could set some other value.
    ASSERT_EQ(TItemMainController::InputSetters()[weight].Caption, QStringLiteral("设置商品重量"));
    c->RunInputSetter(weight);
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请先选中要操作的商品"));
    c->ToggleItem(RowOf("A"));
    // A blank answer also keeps the selection: the next run works on A without selecting it again.
    prompts.inputAnswers = {QStringLiteral("   ")};
    c->RunInputSetter(weight);
    EXPECT_EQ(Money("SELECT MAX(top_item_weight) FROM top_item_sku"), QStringLiteral("0")) << "an empty text changes nothing";
    prompts.inputAnswers = {QStringLiteral("0.5")};
    c->RunInputSetter(weight);
    EXPECT_EQ(prompts.inputs.last(), QStringLiteral("Velmora|商品重量"));
    // MIN over both SKUs, so 0.5 means that A-1 and A-2 were both set, just as MAX = 0 above means
    // that neither was.
    EXPECT_EQ(Money("SELECT MIN(top_item_weight) FROM top_item_sku"), QStringLiteral("0.5"));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("操作成功"));
    EXPECT_EQ(Holder("A"), QString()) << "the items are released after a setter";
    // The successful run released A. Without selecting it again, the next run would stop at the
    // missing selection and not reach the check of the number.
    c->ToggleItem(RowOf("A"));
    prompts.inputAnswers = {QStringLiteral("半斤")};
    EXPECT_THROW(c->RunInputSetter(weight), EShopException);
    EXPECT_EQ(Money("SELECT MIN(top_item_weight) FROM top_item_sku"), QStringLiteral("0.5"));
}

// Expanded panels get equal heights and collapsed ones 0. Of 400, four expanded panels fill 4 * 99
// = 396, three 3 * 122 = 366, two 2 * 167 = 334 and one 305, so the rest left over grows with the
// number of collapsed panels: 4, 34, 66 and 95.
TEST(ItemMainPanels, TheExpandedPanelsShareTheGroupsHeight)
{
    const struct {
        QList<bool> expanded;
        QList<int> heights;
    } cases[] = {
        {{true, true, true, true}, {99, 99, 99, 99}},
        {{true, false, true, true}, {122, 0, 122, 122}},
        {{false, true, false, true}, {0, 167, 0, 167}},
        {{false, false, true, false}, {0, 0, 305, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TItemMainController::PanelHeights(400, c.expanded), c.heights);
}

VELMORA_DB_TEST_SUITE(ItemMainTest);
