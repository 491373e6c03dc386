// The shop selector on an edit box (offscreen): the tree it builds from the registry, the keys with their
// wrap-around, typing to search, accepting a node ("全部店铺" whatever the all-shops caption), the shop
// filter, and a rebuild after "Shop.Added".
#include "ui/shop_selector.h"

#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"
#include "support/plain_platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using TNode = TShopSelectorModel::TNode;

// Fixture for the selector tests: a freshly filled registry of three platforms and four shops, one
// edit box, and a selector that is attached to the box on first use.
class ShopSelectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared by the whole process, so a platform left in it by another test
        // would add nodes and shift the indexes used below.
        ShopPlatformServices().Clear();
        FPdd = std::make_shared<TPlainPlatform>(QStringLiteral("Pdd"), QStringLiteral("拼多多"));
        FDou = std::make_shared<TPlainPlatform>(QStringLiteral("Dou"), QStringLiteral("抖音"));
        FTop = std::make_shared<TPlainPlatform>(QStringLiteral("Top"), QStringLiteral("淘宝"));
        // The tests rely on this order: the tree lists 拼多多 before 淘宝, and 抖音 lands between them
        // once it has an eligible shop.
        for (const auto &platform : {FPdd, FDou, FTop})
            ShopPlatformServices().Register(platform);
        AddShop(FPdd, QStringLiteral("pdd_a"), QStringLiteral("拼多多旗舰店"));
        // The name equals the account on purpose; this shop is the case for the empty second
        // column.
        AddShop(FPdd, QStringLiteral("pdd_b"), QStringLiteral("pdd_b"));
        // Douyin has a shop, but not one of this client's.
        AddShop(FDou, QStringLiteral("dou_x"), QStringLiteral("抖音小店"), false);
        AddShop(FTop, QStringLiteral("top_1"), QStringLiteral("淘宝一店"));
        FEdit.show();
    }
    void TearDown() override
    {
        // The selector goes while the registry is still filled. Left to the members' own
        // destruction, it would outlive the Clear below.
        FSelector.reset();
        ShopPlatformServices().Clear();
    }

    // Creates the shop through the platform's own service and then fills it. The default makes it
    // one of this client's shops; passing false gives a shop that the tree must leave out.
    static IShopItemPtr AddShop(const IShopPlatformServicePtr &platform, const QString &nick, const QString &name,
                                bool client = true)
    {
        const IShopItemPtr shop = platform->GetShopService()->Add();
        shop->SetPlatformAccount(nick);
        shop->SetName(name);
        shop->SetIsClient(client);
        return shop;
    }
    // Builds the selector on the first call. A test must reach it through here or Model() before
    // it sends keys, otherwise they go to a bare edit box.
    TShopSelector &Selector()
    {
        if (!FSelector)
            FSelector = std::make_unique<TShopSelector>(&FEdit);
        return *FSelector;
    }
    TShopSelectorModel &Model() { return Selector().Model(); }
    // Typed text the way an input method delivers it (QTest knows ASCII keys only).
    void Type(const QString &text)
    {
        for (const QChar c : text) {
            // The key code is unknown, so the box can only take the character from the event's
            // text. The loop runs over UTF-16 units, so a character outside the basic plane would
            // arrive as two events.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&FEdit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&FEdit, &release);
        }
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&FEdit, key, modifiers); }
    // Reads FSelector directly, so Selector() must have run before. An empty result means either
    // no current item or an empty cell.
    QString CurrentText(int column) const
    {
        const QTreeWidgetItem *item = FSelector->ShopListView()->currentItem();
        return item ? item->text(column) : QString();
    }

    std::shared_ptr<TPlainPlatform> FPdd, FDou, FTop;
    QLineEdit FEdit;
    // Declared after FEdit so that it is destroyed before the box it is attached to.
    std::unique_ptr<TShopSelector> FSelector;
};

TEST_F(ShopSelectorTest, TheTreeHoldsAllShopsTheMarketplacesWithEligibleShopsAndTheirShops)
{
    Selector().DropDown();
    ASSERT_TRUE(Selector().IsDroppedDown());
    QTreeWidget *tree = Selector().ShopListView();
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("店铺旺旺"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("店铺名称"));
    // There is a single root: the marketplaces are its children and the shops its grandchildren.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem *all = tree->topLevelItem(0);
    EXPECT_EQ(all->text(0), QStringLiteral("全部店铺"));
    EXPECT_EQ(all->text(1), QString());
    // Douyin is left out: its only shop is not this client's.
    ASSERT_EQ(all->childCount(), 2);
    EXPECT_EQ(all->child(0)->text(0), QStringLiteral("拼多多"));
    EXPECT_EQ(all->child(0)->text(1), QStringLiteral("全部 拼多多 店铺"));
    EXPECT_EQ(all->child(1)->text(0), QStringLiteral("淘宝"));
    ASSERT_EQ(all->child(0)->childCount(), 2);
    EXPECT_EQ(all->child(0)->child(0)->text(0), QStringLiteral("pdd_a"));
    EXPECT_EQ(all->child(0)->child(0)->text(1), QStringLiteral("拼多多旗舰店"));
    // A shop named like its account shows an empty second column.
    EXPECT_EQ(all->child(0)->child(1)->text(1), QString());
    // The all-shops node is focused.
    EXPECT_EQ(CurrentText(0), QStringLiteral("全部店铺"));
}

// Up and Down walk the tree as one flat list, depth first, while Left and Right follow the parent
// and child links.
TEST_F(ShopSelectorTest, KeysMoveTheFocusAndWrapAround)
{
    Selector().DropDown();
    // all, 拼多多, pdd_a, pdd_b, 淘宝, top_1
    Press(Qt::Key_Up);
    // Up from the first of the six nodes lands on the last in flat order, a shop, and not on a
    // sibling of the root.
    EXPECT_EQ(CurrentText(0), QStringLiteral("top_1"));
    Press(Qt::Key_Down);
    EXPECT_EQ(CurrentText(0), QStringLiteral("全部店铺"));
    Press(Qt::Key_Down);
    // Right enters the focused marketplace at its first shop; Left below climbs one parent at a
    // time.
    Press(Qt::Key_Right);
    EXPECT_EQ(CurrentText(0), QStringLiteral("pdd_a"));
    Press(Qt::Key_Left);
    EXPECT_EQ(CurrentText(0), QStringLiteral("拼多多"));
    Press(Qt::Key_Left);
    EXPECT_EQ(CurrentText(0), QStringLiteral("全部店铺"));
    // Left on the root stays there; only Up and Down wrap.
    Press(Qt::Key_Left);
    EXPECT_EQ(CurrentText(0), QStringLiteral("全部店铺"));
    // The keys moved the focus only; nothing was chosen and the edit box is untouched.
    EXPECT_FALSE(Selector().ActivePlatform());
    EXPECT_TRUE(FEdit.text().isEmpty());
}

TEST_F(ShopSelectorTest, TypingSearchesAndEnterAcceptsTheFocusedNode)
{
    int selected = 0;
    Selector().OnSelected = [&](TShopSelector &) { ++selected; };
    // One character is enough for a match. It also occurs in the name of the shop top_1, but the
    // marketplace node comes earlier in the tree and gets the focus.
    Type(QStringLiteral("淘"));
    EXPECT_TRUE(Selector().IsDroppedDown());
    EXPECT_EQ(CurrentText(0), QStringLiteral("淘宝"));
    // Searching moves the focus only; the choice stays empty until Return.
    EXPECT_FALSE(Selector().ActivePlatform());
    Press(Qt::Key_Return);
    EXPECT_EQ(Selector().ActivePlatform(), FTop);
    // A marketplace node stands for all of its shops, so the platform is set and the shop stays
    // null.
    EXPECT_FALSE(Selector().ActiveShop());
    EXPECT_EQ(FEdit.text(), QStringLiteral("淘宝"));
    EXPECT_EQ(FEdit.toolTip(), QStringLiteral("淘宝"));
    EXPECT_FALSE(Selector().IsDroppedDown());
    // The whole sequence of typing, accepting and writing the text back reports one selection.
    EXPECT_EQ(selected, 1);

    // F3 goes on to the next match, Shift+F3 back; a shop node gives the platform and the shop.
    FEdit.setText(QStringLiteral("pdd"));
    // Puts the focus on the first match, so that the F3 steps below start from a known node.
    Model().Search(QStringLiteral("pdd"), true, true);
    // A node is level, marketplace index and shop index, with -1 for a part that does not apply.
    // {2, 0, 1} is the second shop of the first marketplace, pdd_b.
    EXPECT_EQ(Model().Focused(), (TNode{2, 0, 0}));
    Press(Qt::Key_F3);
    EXPECT_EQ(Model().Focused(), (TNode{2, 0, 1}));
    Press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Model().Focused(), (TNode{2, 0, 0}));
    Press(Qt::Key_Enter);
    EXPECT_EQ(Selector().ActivePlatform(), FPdd);
    ASSERT_TRUE(Selector().ActiveShop());
    EXPECT_EQ(Selector().ActiveShop()->GetPlatformAccount(), QStringLiteral("pdd_a"));
    EXPECT_EQ(FEdit.text(), QStringLiteral("pdd_a"));
}

TEST_F(ShopSelectorTest, TheAllShopsNodeWritesTheFixedTextWhateverItsCaption)
{
    // Set before the first DropDown, so the tree is built with the changed caption.
    Model().AllShopNick = QStringLiteral("所有店铺");
    Selector().DropDown();
    EXPECT_EQ(Selector().ShopListView()->topLevelItem(0)->text(0), QStringLiteral("所有店铺"));
    // The marketplace index counts the listed ones, not the registered ones: 抖音 is left out, so
    // index 1 is 淘宝. Accepting it first gives the root node a choice to clear.
    Model().Focus({1, 1, -1});
    Press(Qt::Key_Return);
    EXPECT_EQ(Selector().ActivePlatform(), FTop);
    Model().Focus({0, -1, -1});
    Press(Qt::Key_Return);
    EXPECT_FALSE(Selector().ActivePlatform());
    EXPECT_FALSE(Selector().ActiveShop());
    // The box gets 全部店铺 although the node itself shows 所有店铺.
    EXPECT_EQ(FEdit.text(), QStringLiteral("全部店铺"));
}

TEST_F(ShopSelectorTest, EmptyingTheEditBoxClearsTheChoiceWithoutOpeningTheList)
{
    // Builds the nodes without opening the list, which keeps the last check of this test
    // meaningful.
    Model().EnsureList();
    // Accept sets the choice and returns the text for the box. Writing that text changes the box,
    // and the choice has to survive it.
    FEdit.setText(Model().Accept({2, 1, 0}));
    ASSERT_TRUE(Selector().ActiveShop());
    // Cut from the menu: a change without a key.
    FEdit.selectAll();
    FEdit.del();
    EXPECT_TRUE(FEdit.text().isEmpty());
    EXPECT_FALSE(Selector().ActivePlatform());
    EXPECT_FALSE(Selector().ActiveShop());
    EXPECT_FALSE(Selector().IsDroppedDown());
}

TEST_F(ShopSelectorTest, TextTheWindowWritesIsHandledAsTyping)
{
    // A window that restores or clears the box from code gets the same search and reset as typing.
    Model().EnsureList();
    FEdit.setText(Model().Accept({2, 1, 0}));
    ASSERT_TRUE(Selector().ActiveShop());
    FEdit.setText(QString());
    EXPECT_FALSE(Selector().ActivePlatform());
    EXPECT_FALSE(Selector().ActiveShop());
    // The full account of the second shop moves the focus to that shop, with no key pressed.
    FEdit.setText(QStringLiteral("pdd_b"));
    EXPECT_EQ(Model().Focused(), (TNode{2, 0, 1}));
}

TEST_F(ShopSelectorTest, TheShopFilterAndAShopThatLeftItsPlatform)
{
    Model().EnsureList();
    // Only a choice that exists can show that the new filter resets it.
    Model().Accept({1, 0, -1});
    ASSERT_TRUE(Selector().ActivePlatform());
    // A new filter resets the choice and drops the list.
    Selector().SetOnAccept([](QObject *, const IShopItemPtr &shop, bool &accept) {
        // The verdict so far comes in through accept. Combining with it keeps an earlier refusal;
        // a plain assignment could let a refused shop back in.
        accept = accept && shop->GetPlatformAccount() != QStringLiteral("pdd_b");
    });
    EXPECT_FALSE(Selector().ActivePlatform());
    EXPECT_FALSE(Model().HasList());
    Model().EnsureList();
    // 拼多多 stays with pdd_a alone, and 淘宝 is untouched by the filter.
    ASSERT_EQ(Model().List().size(), 2u);
    EXPECT_EQ(Model().List()[0].Shops.size(), 1u);

    // The shop goes between building and accepting: the platform stays, the shop is nil.
    FPdd->GetShopService()->Remove(FPdd->GetShopService()->ByPlatformAccount(QStringLiteral("pdd_a")));
    // The built list still has an entry at this index although the shop is gone from its service;
    // the loss shows only when the node is accepted.
    Model().Focus({2, 0, 0});
    Press(Qt::Key_Return);
    EXPECT_EQ(Selector().ActivePlatform(), FPdd);
    EXPECT_FALSE(Selector().ActiveShop());
    EXPECT_EQ(FEdit.text(), QStringLiteral("拼多多"));
}

TEST_F(ShopSelectorTest, AfterShopAddedTheNextDropDownShowsTheNewShop)
{
    Selector().DropDown();
    EXPECT_EQ(Selector().ShopListView()->topLevelItem(0)->childCount(), 2);
    AddShop(FDou, QStringLiteral("dou_y"), QStringLiteral("抖音二店"));
    // Adding the shop to its service is not what the test relies on to drop the list; this signal
    // announces it.
    Workers().Signal(QStringLiteral("Shop.Added"));
    // The signal takes effect through the event loop. The wait ends as soon as the list is
    // dropped, and after 50 passes of at most 20 ms, about one second, it gives up.
    for (int i = 0; i < 50 && Model().HasList(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(Model().HasList());
    Selector().DropDown();
    const QTreeWidgetItem *all = Selector().ShopListView()->topLevelItem(0);
    // 抖音 now appears because of dou_y. Its first child is dou_y although dou_x was added earlier,
    // since dou_x is still not this client's.
    ASSERT_EQ(all->childCount(), 3);
    EXPECT_EQ(all->child(1)->text(0), QStringLiteral("抖音"));
    EXPECT_EQ(all->child(1)->child(0)->text(0), QStringLiteral("dou_y"));
}

TEST_F(ShopSelectorTest, AClickOnANodeAcceptsItAndAClickBesideTheNodesDoesNothing)
{
    Selector().DropDown();
    QTreeWidget *tree = Selector().ShopListView();
    // The point has to lie below the last node but inside the viewport, so it depends on the size
    // of the opened list.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 590));
    EXPECT_TRUE(Selector().IsDroppedDown());
    EXPECT_FALSE(Selector().ActivePlatform());

    const QTreeWidgetItem *shop = tree->topLevelItem(0)->child(1)->child(0);
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and needs no
    // mapping.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(shop).center());
    EXPECT_FALSE(Selector().IsDroppedDown());
    EXPECT_EQ(Selector().ActivePlatform(), FTop);
    ASSERT_TRUE(Selector().ActiveShop());
    EXPECT_EQ(FEdit.text(), QStringLiteral("top_1"));
}

TEST_F(ShopSelectorTest, MultiSelectionAddsCheckBoxes)
{
    Selector().SetAllowMultiSelection(true);
    EXPECT_TRUE(Selector().AllowMultiSelection());
    Selector().DropDown();
    EXPECT_EQ(Selector().ShopListView()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    Selector().SetAllowMultiSelection(false);
    EXPECT_FALSE(Selector().AllowMultiSelection());
}

} // namespace
