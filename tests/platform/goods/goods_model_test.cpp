// The goods model: images and amounts of an item, SKUs and their lists, price tiers, the property (规格) tree with
// its JSON forms, goods lists and their owner links, and companions that appear only when used.
#include "platform/goods/goods_list.h"
#include "platform/goods/price_range.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"

#include "runtime/clock.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

namespace {

// A marketplace SKU: setting the quantity through the interface is the push to the marketplace.
class TPushingSku : public TBaseGoodsSku {
public:
    using TBaseGoodsSku::TBaseGoodsSku;
    // Counts the call before the base stores the value, so setting an unchanged quantity counts as
    // well.
    void SetQuantity(quint32 value) override
    {
        ++Pushes;
        TBaseGoodsSku::SetQuantity(value);
    }
    // Writes the field directly and so goes round the virtual setter: the stock changes without a
    // push.
    void WriteQuantity(quint32 value) { FQuantity = value; }
    int Pushes = 0;
};

// A node that implements the interface but does not derive from TBaseGoodsSpec. It does nothing;
// it serves to show that a tree refuses nodes of another class.
class TForeignSpec : public virtual IGoodsSpec {
public:
    QString GetName() const override { return {}; }
    void SetName(const QString &) override {}
    QString GetValue() const override { return {}; }
    void SetValue(const QString &) override {}
    QString GetId() const override { return {}; }
    void SetId(const QString &) override {}
    IGoodsSpecPtr GetParent() const override { return nullptr; }
    int GetCount() const override { return 0; }
    IGoodsSpecPtr GetItems(int) const override { return nullptr; }
    int Add(const IGoodsSpecPtr &) override { return -1; }
    IGoodsSpecPtr Add() override { return nullptr; }
    void Delete(int) override {}
    void Clear() override {}
    int ById(const QString &) const override { return -1; }
    int ByName(const QString &, bool) const override { return -1; }
    void Assign(const IGoodsSpecPtr &) override {}
    int GetSeqNo() const override { return 0; }
    QString ToString() const override { return {}; }
    void Parse(const QString &) override {}
    void SortBySeqNo() override {}
};

// Members are initialised in the order they are declared, and each needs the one before: the shop
// comes from the platform, the item from the shop. The item is held by a shared pointer because
// its companions link back to it.
class GoodsModelTest : public testing::Test {
protected:
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
    std::shared_ptr<TBaseGoodsItem> item = std::make_shared<TBaseGoodsItem>(shop, QStringLiteral("5001"));
};

// Builds a detached node; it gets its parent only when it is added to another one.
std::shared_ptr<TBaseGoodsSpec> NewSpec(const QString &name, const QString &id, const QString &value, int seqNo = 0)
{
    auto spec = std::make_shared<TBaseGoodsSpec>();
    spec->SetName(name);
    spec->SetId(id);
    spec->SetValue(value);
    spec->SetSeqNo(seqNo);
    return spec;
}

} // namespace

TEST_F(GoodsModelTest, ImageFallsBackToTheHdThumbnailThenTheThumbnail)
{
    // The addresses are set from the weakest to the strongest, so each step shows the new one
    // taking over from the last.
    item->SetThumbUrl(QStringLiteral("thumb.jpg"));
    EXPECT_EQ(item->GetImage(), "thumb.jpg");
    item->SetHDThumbUrl(QStringLiteral("hd.jpg"));
    EXPECT_EQ(item->GetImage(), "hd.jpg");
    item->SetImage(QStringLiteral("main.jpg"));
    EXPECT_EQ(item->GetImage(), "main.jpg");
}

TEST_F(GoodsModelTest, AmountIsPriceTimesQuantityAndDiscountWhatWasNotPaid)
{
    item->SetPrice(Currency::Parse(QStringLiteral("12.3400")));
    item->SetQuantity(3);
    item->SetPayment(Currency::FromInt(30));
    // 12.34 times 3 is 37.02; with 30 paid, 7.02 is left as the discount.
    EXPECT_EQ(item->GetAmount().ToString(4), "37.0200");
    EXPECT_EQ(item->GetDiscount().ToString(4), "7.0200");
}

TEST_F(GoodsModelTest, CompanionsAppearOnlyWhenUsed)
{
    EXPECT_FALSE(item->HasSkus());
    EXPECT_FALSE(item->HasAttrs());
    // Asking creates the list and later calls return the same one. HasSkus looks at the content,
    // so it turns true only after the Add below.
    const IGoodsSkuListPtr skus = item->GetSkus();
    EXPECT_EQ(item->GetSkus(), skus);
    EXPECT_FALSE(item->HasSkus()) << "an empty SKU list is no SKU";
    EXPECT_EQ(skus->GetOwner(), item);
    // The new SKU reaches its item, and through it the shop, by way of the list that made it.
    const IGoodsSkuPtr sku = skus->Add();
    EXPECT_TRUE(item->HasSkus());
    EXPECT_EQ(sku->GetGoodsItem(), item);
    EXPECT_EQ(sku->GetShop(), shop);
    EXPECT_EQ(item->GetSpec(), item->GetSpec());
    item->GetAttrs().Add(std::make_shared<TItemExtAttr>(1, QStringLiteral("f"), QStringLiteral("top_trade"), QStringLiteral("0")),
                         QStringLiteral("5001"), QStringLiteral("1"));
    EXPECT_TRUE(item->HasAttrs());
}

TEST_F(GoodsModelTest, ASkuOfAListIsModifiedNowAKnownOneHasNoTime)
{
    // A fixed clock makes the stamped time predictable. It is installed only around the two
    // constructors, which is where the time is taken.
    TManualClock clock(QDateTime(QDate(2024, 6, 30), QTime(12, 0)));
    TClock::Install(&clock);
    const IGoodsSkuListPtr skus = item->GetSkus();
    TBaseGoodsSku fresh(skus);
    TBaseGoodsSku known(skus, QStringLiteral("50011"));
    // The clock is a local object, so it is taken out before it goes out of scope; the times
    // checked below are already stored.
    TClock::Install(nullptr);
    // Without an ID the SKU counts as new and is stamped with the current time; with an ID its
    // time stays unset until someone sets it.
    EXPECT_EQ(fresh.GetModifiedTime().ToString(), "2024-06-30 12:00:00");
    EXPECT_FALSE(known.GetModifiedTime().IsSet());
    EXPECT_EQ(known.GetId(), "50011");
}

TEST_F(GoodsModelTest, OnlyTheInterfaceSetterPushesStock)
{
    const auto sku = std::make_shared<TPushingSku>(item->GetSkus(), QStringLiteral("s1"));
    // The calls go through the interface pointer, as other code would make them. Setting 5 twice
    // gives two pushes: an equal value is not skipped.
    const IGoodsSkuPtr asSku = sku;
    asSku->SetQuantity(5);
    asSku->SetQuantity(5);
    EXPECT_EQ(sku->Pushes, 2);
    EXPECT_EQ(sku->GetQuantity(), 5u);
    sku->WriteQuantity(9);
    EXPECT_EQ(sku->Pushes, 2);
    EXPECT_EQ(sku->GetQuantity(), 9u);
}

TEST_F(GoodsModelTest, SkuListsFindByIdAndOuterIdExactlyAndMakeTheirOwnClass)
{
    // The second argument is the factory Add uses, which is how a marketplace gets its own SKU
    // class from the shared list.
    auto skus = std::make_shared<TBaseGoodsSkuList>(item, [](const IGoodsSkuListPtr &owner) {
        return std::make_shared<TPushingSku>(owner);
    });
    // Add returns the interface, so the result is cast back to the class before its fields are
    // filled in.
    auto first = std::dynamic_pointer_cast<TBaseGoodsSku>(skus->Add());
    ASSERT_TRUE(std::dynamic_pointer_cast<TPushingSku>(first));
    first->SetId(QStringLiteral("A1"));
    first->SetOuterId(QStringLiteral("TS-001"));
    EXPECT_EQ(skus->ById(QStringLiteral("A1")), first);
    EXPECT_EQ(skus->ById(QStringLiteral("a1")), nullptr);
    EXPECT_EQ(skus->ByOuterId(QStringLiteral("TS-001")), first);
    // An empty outer ID finds nothing, rather than the first SKU at hand.
    EXPECT_EQ(skus->ByOuterId(QString()), nullptr);
    // With one SKU the only valid index is 0; one past the end and a negative index are both
    // refused.
    EXPECT_THROW(skus->GetItems(1), std::out_of_range);
    EXPECT_THROW(skus->Delete(-1), std::out_of_range);
}

TEST_F(GoodsModelTest, PriceTierClampsOnlyThroughItsSetter)
{
    TBasePriceRanges ranges;
    // Add stores the quantity as given, so -5 is read back; the same -5 passed to the setter
    // becomes 0.
    const int index = ranges.Add(-5, Currency::FromInt(9));
    EXPECT_EQ(ranges.GetItems(index)->GetMinQuantity(), -5);
    ranges.GetItems(index)->SetMinQuantity(-5);
    EXPECT_EQ(ranges.GetItems(index)->GetMinQuantity(), 0);
    EXPECT_THROW(ranges.GetItems(1), std::out_of_range);
}

TEST_F(GoodsModelTest, AssignCopiesTheTreeButNoSequenceNumbers)
{
    // Each node gets a sequence number other than 0, so a number carried over by the copy would
    // show.
    auto source = NewSpec(QStringLiteral("root"), QStringLiteral("r"), QString(), 4);
    auto colour = NewSpec(QStringLiteral("颜色"), QStringLiteral("1627207"), QString(), 7);
    colour->Add(NewSpec(QString(), QStringLiteral("28341"), QStringLiteral("黑色"), 2));
    source->Add(colour);
    source->Add(NewSpec(QStringLiteral("尺码"), QStringLiteral("20509"), QStringLiteral("XL"), 1));

    auto copy = std::make_shared<TBaseGoodsSpec>();
    // A child from before must be gone after Assign, which replaces the children and does not add
    // to them.
    copy->Add(NewSpec(QStringLiteral("old"), QStringLiteral("x"), QString()));
    copy->Assign(source);
    ASSERT_EQ(copy->GetCount(), 2);
    EXPECT_EQ(copy->GetId(), "r");
    EXPECT_EQ(copy->GetSeqNo(), 0);
    const IGoodsSpecPtr copiedColour = copy->GetItems(0);
    EXPECT_EQ(copiedColour->GetName(), QString::fromUtf8("颜色"));
    EXPECT_EQ(copiedColour->GetSeqNo(), 0);
    // Copied nodes hang below the copy and not below the source, so changing one tree leaves the
    // other alone.
    EXPECT_EQ(copiedColour->GetParent(), copy);
    ASSERT_EQ(copiedColour->GetCount(), 1);
    EXPECT_EQ(copiedColour->GetItems(0)->GetValue(), QString::fromUtf8("黑色"));
    EXPECT_EQ(copiedColour->GetItems(0)->GetSeqNo(), 0);
    // The texts agree although the sequence numbers differ, so those numbers are not part of the
    // text.
    EXPECT_EQ(copy->ToString(), source->ToString());
}

TEST_F(GoodsModelTest, SpecWritesNamedObjectsAndArraysBelowThem)
{
    auto spec = std::make_shared<TBaseGoodsSpec>();
    auto colour = NewSpec(QStringLiteral("颜色"), QStringLiteral("c"), QString());
    // Below the first level only the ID and the value are written, so this name does not appear.
    // The node also has a child, and the child's array takes the place of the value 黑色.
    auto black = NewSpec(QStringLiteral("ignored"), QStringLiteral("28341"), QStringLiteral("黑色"));
    black->Add(NewSpec(QString(), QStringLiteral("deep"), QStringLiteral("1")));
    colour->Add(black);
    colour->Add(NewSpec(QString(), QStringLiteral("28342"), QStringLiteral("白色")));
    spec->Add(colour);
    spec->Add(NewSpec(QStringLiteral("尺码"), QStringLiteral("s"), QStringLiteral("XL")));
    // A second child of the same name is written as a second member; the two are not merged,
    // although the JSON then repeats a key.
    spec->Add(NewSpec(QStringLiteral("尺码"), QStringLiteral("s2"), QStringLiteral("L")));
    EXPECT_EQ(spec->ToString(), QString::fromUtf8("{\"颜色\":{\"c\":[{\"28341\":[{\"deep\":\"1\"}]},{\"28342\":\"白色\"}]},"
                                                  "\"尺码\":{\"s\":\"XL\"},\"尺码\":{\"s2\":\"L\"}}"));
    auto quoted = std::make_shared<TBaseGoodsSpec>();
    EXPECT_EQ(quoted->ToString(), "{}");
    quoted->Add(NewSpec(QStringLiteral("a\"b"), QStringLiteral("i\\d"), QStringLiteral("x\ny\x01")));
    EXPECT_EQ(quoted->ToString(), QString::fromUtf8(R"({"a\"b":{"i\\d":"x\ny\u0001"}})"));
}

TEST_F(GoodsModelTest, ParseReadsArraysOfOneMemberObjectsAndWhatToStringWrites)
{
    auto spec = std::make_shared<TBaseGoodsSpec>();
    // Each element becomes one child: the member's key is the ID, its string the value, and the
    // name stays empty. The four elements cover two strings, an object and a bare number.
    spec->Parse(QString::fromUtf8("[{\"p1\":\"黑色\"},{\"p2\":\"XL\"},{\"p3\":{\"x\":1}},7]"));
    ASSERT_EQ(spec->GetCount(), 4);
    EXPECT_EQ(spec->GetItems(0)->GetName(), "");
    EXPECT_EQ(spec->GetItems(0)->GetId(), "p1");
    EXPECT_EQ(spec->GetItems(0)->GetValue(), QString::fromUtf8("黑色"));
    EXPECT_EQ(spec->GetItems(1)->GetValue(), "XL");
    EXPECT_EQ(spec->GetItems(2)->GetId(), "p3");
    EXPECT_EQ(spec->GetItems(2)->GetValue(), "") << "an object member gives no value";
    EXPECT_EQ(spec->GetItems(3)->GetId(), "") << "an element without members gives an empty child";

    // What ToString writes reads back as it was.
    auto copy = std::make_shared<TBaseGoodsSpec>();
    // The four nameless children are written as four members with the same empty key, so the
    // reader has to keep repeated keys to get back to four.
    copy->Parse(spec->ToString());
    ASSERT_EQ(copy->GetCount(), 4) << spec->ToString().toStdString();
    EXPECT_EQ(copy->GetItems(0)->GetId(), "p1");
    EXPECT_EQ(copy->GetItems(0)->GetValue(), QString::fromUtf8("黑色"));
    EXPECT_EQ(copy->GetItems(1)->GetValue(), "XL");
    // Text that is not JSON and empty text both leave the node without children; neither throws
    // nor keeps the four from before.
    for (const char *text : {"not json", ""}) {
        spec->Parse(QString::fromUtf8(text));
        EXPECT_EQ(spec->GetCount(), 0) << text;
    }
}

TEST_F(GoodsModelTest, SpecLookupsSortingAndRefusals)
{
    auto spec = std::make_shared<TBaseGoodsSpec>();
    spec->Add(NewSpec(QStringLiteral("Size"), QStringLiteral("b"), QString(), 3));
    spec->Add(NewSpec(QStringLiteral("Colour"), QStringLiteral("a"), QString(), 1));
    // The lookups return an index, or -1 for no match. IDs are compared exactly; for names the
    // second argument chooses whether case is ignored.
    EXPECT_EQ(spec->ById(QStringLiteral("a")), 1);
    EXPECT_EQ(spec->ById(QStringLiteral("A")), -1);
    EXPECT_EQ(spec->ByName(QStringLiteral("colour"), false), -1);
    EXPECT_EQ(spec->ByName(QStringLiteral("colour"), true), 1);
    // Sorting is ascending, so the child numbered 1 moves in front of the one numbered 3.
    spec->SortBySeqNo();
    EXPECT_EQ(spec->GetItems(0)->GetId(), "a");
    EXPECT_THROW(spec->Add(std::make_shared<TForeignSpec>()), std::bad_cast);
    // The refused node was not added before the exception left Add.
    EXPECT_EQ(spec->GetCount(), 2);
    EXPECT_THROW(spec->GetItems(2), std::out_of_range);
    EXPECT_THROW(TBaseGoodsSpec().Delete(0), std::out_of_range);
}

// Children given by name and value (SetChildren) are the children added one by one: the same count, text,
// nodes, parent, lookups and changes, whichever is asked first; clearing or giving none leaves none.
TEST_F(GoodsModelTest, ChildrenGivenAtOnceAreTheChildrenAddedOneByOne)
{
    // The cases are two plain pairs, one pair that is empty throughout, a repeated name with
    // characters to escape and an emoji, and no pairs at all.
    const std::vector<std::vector<std::pair<QString, QString>>> cases{
        {{QStringLiteral("颜色分类"), QStringLiteral("白色")}, {QStringLiteral("尺码"), QStringLiteral("S")}},
        {{QString(), QString()}},
        {{QStringLiteral("a\"b"), QStringLiteral("x\ny\x01")}, {QStringLiteral("a\"b"), QStringLiteral("😀")}, {QStringLiteral("c"), QString()}},
        {}};
    // What one asks of a node, in a form to compare; each asking may make the nodes, and goes on from there.
    const std::vector<std::function<QString(TBaseGoodsSpec &)>> asks{
        [](TBaseGoodsSpec &s) { return QString::number(s.GetCount()) + s.ToString(); },
        [](TBaseGoodsSpec &s) {
            QString out;
            for (int i = 0; i < s.GetCount(); ++i) {
                const IGoodsSpecPtr child = s.GetItems(i);
                // The parent is reduced to 1 or 0, since the two nodes compared have different
                // addresses.
                out += child->GetName() + u'|' + child->GetId() + u'|' + child->GetValue() + u'|' +
                       QString::number(child->GetCount()) + u'|' + QString::number(child->GetParent().get() == &s) + u';';
            }
            return out;
        },
        [](TBaseGoodsSpec &s) { return QString::number(s.ById(QString())) + u',' + QString::number(s.ByName(QStringLiteral("尺码"), false)); },
        [](TBaseGoodsSpec &s) {
            // Changes the node, so the asks that follow see one child more on both sides.
            s.Add()->SetName(QStringLiteral("more"));
            return QString::number(s.GetCount()) + s.ToString();
        },
        [](TBaseGoodsSpec &s) {
            // Guarded, because after a Clear or with a small case there may be nothing to delete,
            // and Delete throws on a bad index.
            if (s.GetCount() > 1)
                s.Delete(0);
            return QString::number(s.GetCount()) + s.ToString();
        },
        [](TBaseGoodsSpec &s) {
            auto copy = std::make_shared<TBaseGoodsSpec>();
            // shared_from_this works only on a node owned by a shared pointer, which is why both
            // nodes below are created with make_shared.
            copy->Assign(std::dynamic_pointer_cast<IGoodsSpec>(s.shared_from_this()));
            return copy->ToString();
        },
        [](TBaseGoodsSpec &s) {
            // No node here is given a sequence number, so all are equal and the two sides must
            // still end in the same order.
            s.SortBySeqNo();
            return s.ToString();
        },
        [](TBaseGoodsSpec &s) {
            s.Clear();
            return QString::number(s.GetCount()) + s.ToString();
        }};
    for (size_t c = 0; c < cases.size(); ++c) {
        // One constant set of pairs is shared by the nodes of all rounds, so changes made to a
        // node in one round must not show in the next.
        const auto children = std::make_shared<const TGoodsSpecChildren>(cases[c]);
        for (size_t first = 0; first < asks.size(); ++first) {
            auto added = std::make_shared<TBaseGoodsSpec>();
            for (const auto &[name, value] : cases[c]) {
                const IGoodsSpecPtr child = added->Add();
                child->SetName(name);
                child->SetValue(value);
            }
            auto given = std::make_shared<TBaseGoodsSpec>();
            // The old child must disappear when the new ones are given.
            given->Add(NewSpec(QStringLiteral("old"), QStringLiteral("x"), QString()));
            given->SetChildren(children);
            // Compared with the other node, so that the one under test has not been asked for
            // anything before the rounds begin.
            EXPECT_EQ(children->Text(), added->ToString()) << c;
            // Asked in turn from one ask on, the two nodes answer alike at every step.
            for (size_t k = 0; k < asks.size(); ++k) {
                // The index wraps round: starting from 3, the order is 3 to 7 and then 0 to 2.
                // Each ask thus comes first once, and each later one meets what the earlier ones
                // changed.
                const auto &ask = asks[(first + k) % asks.size()];
                EXPECT_EQ(ask(*given), ask(*added)) << c << ' ' << first << ' ' << k;
            }
        }
    }
    auto none = std::make_shared<TBaseGoodsSpec>();
    none->Add(NewSpec(QStringLiteral("old"), QStringLiteral("x"), QString()));
    // A null set of children means none, and it still removes the old child.
    none->SetChildren(nullptr);
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_EQ(none->ToString(), "{}");
}

TEST_F(GoodsModelTest, GoodsListSetsTheOwnerAndRemoveLeavesIt)
{
    const IGoodsListPtr list = shop->GetGoodsService()->CreateGoodsList();
    EXPECT_EQ(list->GetShop(), shop);
    list->Add(item);
    // Adding an existing item sets its owner link, while Add without an argument makes a new item
    // that belongs to the list's shop.
    EXPECT_EQ(item->GetOwner(), list);
    const IGoodsItemPtr made = list->Add();
    EXPECT_EQ(made->GetShop(), shop);
    item->SetName(QStringLiteral("T恤"));
    EXPECT_EQ(list->ItemById(QStringLiteral("5001")), item);
    EXPECT_EQ(list->ItemByName(QStringLiteral("T恤")), item);
    // Two items were in the list, so one remains. The item keeps its owner link, so that link does
    // not prove membership.
    list->Remove(item);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(item->GetOwner(), list) << "removal drops the list's reference only";
    EXPECT_THROW(list->GetItems(1), std::out_of_range);
}

TEST_F(GoodsModelTest, CacheTimeTravelsInTheItemsJson)
{
    item->SetCacheTime(TDateTime::Parse(QStringLiteral("2024-06-30 08:15:30")));
    // ToJson writes into an object that the caller has made, here an empty one.
    TJson json = TJson::Object();
    item->ToJson(json);
    EXPECT_EQ(json.ValueByName(QStringLiteral("cacheTime")), "2024-06-30T08:15:30.000");

    TBaseGoodsItem loaded(shop, QString());
    loaded.SetCacheTime(TDateTime::Parse(QStringLiteral("2020-01-01")));
    // The earlier date tells a kept time from one that was reset: an empty object must leave it as
    // it was, and the full one below must replace it.
    loaded.FromJson(TJson::Object());
    EXPECT_EQ(loaded.GetCacheTime().ToString(), "2020-01-01 00:00:00") << "a missing member keeps the time";
    loaded.FromJson(json);
    EXPECT_EQ(loaded.GetCacheTime().ToString(), "2024-06-30 08:15:30");
}
