/*
 * Checks the tree of identified nodes that shops, categories and order types share, and the lists
 * that hold such nodes. Nodes are built by small helpers, linked through Add, and then looked up
 * by id, code or name. A node owns its children but only refers to its parent, so the tests keep
 * the upper nodes in local variables while they need them. The look-ups differ in how deep they go
 * and whether case matters, and the trees are shaped so that each difference changes the result.
 */
#include "platform/model/shop_ident.h"

#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

// The behaviour comes from TBaseShopIdent and the class only adds the category interface. The
// inherited constructors let the helper below build it from a code and a name.
class TCategory : public TBaseShopIdent, public virtual IGoodsCategory {
public:
    using TBaseShopIdent::TBaseShopIdent;
};

std::shared_ptr<TBaseShopIdent> Node(int id, const QString &ident, const QString &name)
{
    return std::make_shared<TBaseShopIdent>(id, ident, name);
}

std::shared_ptr<TCategory> Category(const QString &ident)
{
    // The name is derived from the code, so "A" is named "A类".
    return std::make_shared<TCategory>(ident, ident + QStringLiteral("类"));
}

// An id of 42 reads as "42" when no code was given, but 0 counts as no id and gives an empty text.
// Negative ids are kept as they are.
TEST(ShopIdent, IdentFallsBackToTheIdInDecimal)
{
    EXPECT_EQ(TBaseShopIdent(42, QStringLiteral("x")).GetIdent(), "42");
    EXPECT_EQ(TBaseShopIdent(0, QStringLiteral("x")).GetIdent(), "");
    EXPECT_EQ(TBaseShopIdent(-5, QStringLiteral("x")).GetId(), -5);
}

TEST(ShopIdent, FullNameWalksUpToTheRoot)
{
    auto root = Node(1, "R", QStringLiteral("根"));
    auto child = Node(2, "C", QStringLiteral("子"));
    auto leaf = Node(3, "L", QStringLiteral("叶"));
    root->Add(child);
    child->Add(leaf);
    EXPECT_EQ(leaf->GetFullName(u'/'), QStringLiteral("根/子/叶"));
    EXPECT_EQ(leaf->GetParent(), child);
    EXPECT_TRUE(root->GetIsGroup());

    auto loose = Node(4, "X", QStringLiteral("散"));
    // The vector overload stores the node without linking it back, unlike Add for a single node,
    // so its full name stops at itself.
    root->Add(std::vector<IShopIdentPtr>{loose});
    EXPECT_EQ(loose->GetFullName(u'/'), QStringLiteral("散")) << "adding an array sets no parent";
}

TEST(ShopIdent, ParentLinkDoesNotKeepTheParentAlive)
{
    auto child = Node(2, "C", "c");
    {
        // This is the only owner of the root, which therefore dies at the end of the block. The
        // child's parent link then reads as null and its full name shrinks to its own name.
        auto root = Node(1, "R", "r");
        root->Add(child);
    }
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->GetFullName(u'/'), "c");
}

// The ids are 0 throughout, so only code and name can match. "DEEP" is a grandchild and stays
// unfound, because a node looks no further than its direct children here.
TEST(ShopIdent, NodeFindByCodeSearchesDirectChildrenIgnoringCase)
{
    auto root = Node(0, "R", "r");
    auto child = Node(0, "ABC", "c");
    root->Add(child);
    child->Add(Node(0, "DEEP", "d"));
    EXPECT_EQ(root->Find(QStringLiteral("abc")), child);
    EXPECT_EQ(root->Find(QStringLiteral("DEEP")), nullptr);
    EXPECT_EQ(root->ByName(QStringLiteral("C")), child);
}

// Two rules meet in one look-up: direct entries match whatever the case, so "top" finds "TOP",
// while deeper nodes must match exactly, so "grand" misses "GRAND".
TEST(ShopIdents, FindByCodeDeepSearchComparesExactly)
{
    TBaseShopIdents list;
    auto top = Node(0, "TOP", "t");
    auto middle = Node(0, "MID", "m");
    auto grandchild = Node(0, "GRAND", "g");
    top->Add(middle);
    middle->Add(grandchild);
    list.Add(top);
    EXPECT_EQ(list.IndexOf(QStringLiteral("top")), 0);
    EXPECT_EQ(list.Find(QStringLiteral("top")), top);
    EXPECT_EQ(list.Find(QStringLiteral("GRAND")), grandchild);
    EXPECT_EQ(list.Find(QStringLiteral("grand")), nullptr);
}

// Three nodes share the id 7, so the result tells the search order. With only the first tree in
// the list, A11 below A1 is met before A2; once B is a direct entry it wins over both. The qint64
// casts select the look-up by id.
TEST(ShopIdents, FindByIdPrefersDirectEntriesThenDepthFirst)
{
    TBaseShopIdents list;
    auto first = Node(1, "A", "a");
    auto firstChild = Node(5, "A1", "a1");
    auto firstGrandchild = Node(7, "A11", "a11");
    first->Add(firstChild);
    firstChild->Add(firstGrandchild);
    auto firstSecondChild = Node(7, "A2", "a2");
    first->Add(firstSecondChild);
    auto second = Node(7, "B", "b");
    list.Add(first);
    EXPECT_EQ(list.Find(qint64(7)), firstGrandchild) << "depth first: a child's children before the next child";
    list.Add(second);
    EXPECT_EQ(list.Find(qint64(7)), second) << "direct entries first";
    EXPECT_EQ(first->Find(qint64(7)), firstSecondChild) << "a node also searches its direct children first";
    EXPECT_EQ(list.Find(qint64(99)), nullptr);
}

TEST(ShopIdents, IndexErrorsAndDeletion)
{
    TBaseShopIdents list;
    auto a = Node(1, "A", "a");
    list.Add(a);
    list.Add(Node(2, "B", "b"));
    // Two entries make 0 and 1 the valid positions, so 2 is the first one refused.
    EXPECT_THROW(list.GetItems(2), std::out_of_range);
    list.Delete(a);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.Contains(QStringLiteral("A")));
    EXPECT_TRUE(list.Contains(qint64(2)));

    auto leaf = Node(3, "L", "l");
    EXPECT_EQ(leaf->GetCount(), 0);
    EXPECT_EQ(leaf->Find(QStringLiteral("x")), nullptr);
    // Only the way back matters: the child added while the node is a group is gone once the flag
    // is cleared.
    leaf->SetIsGroup(true);
    leaf->Add(Node(4, "M", "m"));
    leaf->SetIsGroup(false);
    EXPECT_EQ(leaf->GetCount(), 0) << "ceasing to be a group releases the children";
}

TEST(GoodsCategories, FindByLevelsStopsAtAnEmptyCode)
{
    TBaseGoodsCategories categories;
    auto a = Category("A");
    auto b = Category("B");
    auto x = Category("X");
    a->Add(b);
    b->Add(x);
    categories.Add(a);
    // The empty third code ends the walk at B, and the "X" after it is not looked at. An empty
    // first code, as in the last check, gives null.
    EXPECT_EQ(categories.Find("A", "B", "", "X"), b);
    EXPECT_EQ(categories.Find("A", "B", "X", ""), x);
    EXPECT_EQ(categories.Find("a", "b", "", ""), b) << "each level ignores case";
    EXPECT_EQ(categories.Find("A", "Q", "", ""), nullptr) << "a missing level gives nothing, not the parent";
    EXPECT_EQ(categories.Find("", "B", "", ""), nullptr);
}

TEST(OrderTypes, ByNameAnswersOrderTypesOnly)
{
    TBaseOrderTypes types;
    // The list takes plain nodes beside order types. The look-up goes by the third constructor
    // argument for an order type, and a plain node is not returned even when its name matches.
    types.Add(std::make_shared<TBaseOrderType>("fixed", QStringLiteral("定金"), QStringLiteral("定金订单"), 0x05));
    types.Add(Node(0, "plain", QStringLiteral("普通")));
    const IOrderTypePtr fixed = types.OrderTypeByName(QStringLiteral("定金订单"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetName(), QStringLiteral("定金"));
    EXPECT_EQ(fixed->GetFixedTypes(), 0x05);
    EXPECT_EQ(types.OrderTypeByName(QStringLiteral("普通")), nullptr);
}

} // namespace
