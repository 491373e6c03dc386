// Pinduoduo goods against vendor-sim: the goods item read from the marketplace's goods object (outer codes
// made unique, weights, quantities, specs, states), the goods pages and their filters, the stock push that
// only stores what the marketplace took, and the authorised category tree read once.
#include "adapters/pdd/pdd_goods.h"

#include "pdd_sim_shop.h"
#include "platform/model/shop_exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The base fixture supplies the shop and the simulator behind it. Tests that need just the parsing
// build an item through Item(); the others go through Goods() and then look at the calls and
// values the simulator recorded.
class PddGoodsTest : public PddShopSimTest {
protected:
    // The shop is asked for its service at each call, so anything a test expects to be remembered
    // between two Goods() calls has to outlive a single lookup. The cast gives null if the shop
    // hands out another service type.
    std::shared_ptr<TPinDuoDuoGoodsService> Goods() { return std::dynamic_pointer_cast<TPinDuoDuoGoodsService>(shop->GetGoodsService()); }
    // Parses the text straight into an item without asking for a goods page, so a case can hold
    // just the fields it is about.
    std::shared_ptr<TPinDuoDuoGoodsItem> Item(const char *json)
    {
        auto item = std::make_shared<TPinDuoDuoGoodsItem>(shop, QString());
        item->FromJson(TJson::Parse(QByteArray(json)));
        return item;
    }
    // Collects the codes in sku order and keeps empty ones, so a comparison also checks which sku
    // got which code.
    static QStringList OuterIds(TPinDuoDuoGoodsItem &item)
    {
        QStringList ids;
        const IGoodsSkuListPtr skus = item.GetSkus();
        for (int i = 0; i < skus->GetCount(); ++i)
            ids << skus->GetItems(i)->GetOuterId();
        return ids;
    }
};

TEST_F(PddGoodsTest, TheGoodsObjectIsReadIntoTheItemAndItsSkus)
{
    struct TCase {
        const char *name;
        const char *json;
        std::function<void(TPinDuoDuoGoodsItem &)> check;
    };
    // A repeated outer code takes the first free suffix: with A, A_1, A the third sku finds A and
    // A_1 taken and becomes A_2. Empty codes are left alone, however often they occur. The goods
    // code is looked for in order: the goods' own outerGoodsId (PG-1), then a sku's (PG-9), then
    // the goodsId itself (5).
    const TCase cases[] = {
        {"one outer code three times", R"({"goodsId":5,"skuList":[{"skuId":1,"outSkuSn":"A"},{"skuId":2,"outSkuSn":"A"},{"skuId":3,"outSkuSn":"A"}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(OuterIds(g), (QStringList{"A", "A_1", "A_2"})); }},
        {"a suffix already taken", R"({"goodsId":5,"skuList":[{"skuId":1,"outSkuSn":"A"},{"skuId":2,"outSkuSn":"A_1"},{"skuId":3,"outSkuSn":"A"}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(OuterIds(g), (QStringList{"A", "A_1", "A_2"})); }},
        {"empty codes stay empty", R"({"goodsId":5,"skuList":[{"skuId":1},{"skuId":2,"outerId":""}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(OuterIds(g), (QStringList{"", ""})); }},
        {"the sku's outer id when it has no sku code", R"({"goodsId":5,"skuList":[{"skuId":1,"outerId":"B"}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(OuterIds(g), QStringList{"B"}); }},
        {"weight times ten, negative quantity none", R"({"goodsId":5,"skuList":[{"skuId":1,"weight":35,"skuQuantity":-4,"limitQuantity":9}]})",
         [](TPinDuoDuoGoodsItem &g) {
             // A weight of 35 is stored as 350. The quantity is compared as unsigned, where -4
             // taken over as it is would turn into a huge stock instead of zero.
             const auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(g.GetSkus()->GetItems(0));
             EXPECT_EQ(sku->GetWeight(), 350);
             EXPECT_EQ(sku->GetQuantity(), 0u);
             EXPECT_EQ(sku->GetMaxQuantity(), 9u);
         }},
        {"quantity when there is no sku quantity", R"({"goodsId":5,"skuList":[{"skuId":1,"quantity":12},{"skuId":2,"quantity":3}]})",
         [](TPinDuoDuoGoodsItem &g) {
             EXPECT_EQ(g.GetSkus()->GetItems(0)->GetQuantity(), 12u);
             // The goods' quantity is 12, not the sum of 15 over both skus.
             EXPECT_EQ(g.GetSkuQuantity(), 12u) << "the first sku's";
         }},
        {"spec text and spec list", R"({"goodsId":5,"skuList":[{"skuId":1,"spec":"红色,M"},
            {"skuId":2,"spec":[{"parentId":1,"parentName":"颜色","specId":"11","specName":"蓝色"},{"parentId":2,"parentName":"尺码","specId":"21","specName":"L"}]}]})",
         [](TPinDuoDuoGoodsItem &g) {
             // A spec given as text stays one entry, its comma included; it is not split into
             // colour and size. A spec given as a list yields one entry for each object.
             const IGoodsSpecPtr text = g.GetSkus()->GetItems(0)->GetSpec();
             ASSERT_EQ(text->GetCount(), 1);
             EXPECT_EQ(text->GetItems(0)->GetValue(), QStringLiteral("红色,M"));
             const IGoodsSpecPtr list = g.GetSkus()->GetItems(1)->GetSpec();
             ASSERT_EQ(list->GetCount(), 2);
             // ParentId is read through the marketplace's own spec type, hence the cast. In a list
             // entry parentName becomes the name, specId the id and specName the value.
             const auto size = std::dynamic_pointer_cast<TPinDuoDuoGoodsSpec>(list->GetItems(1));
             ASSERT_TRUE(size);
             EXPECT_EQ(size->ParentId(), 2);
             EXPECT_EQ(size->GetName(), QStringLiteral("尺码"));
             EXPECT_EQ(size->GetId(), QStringLiteral("21"));
             EXPECT_EQ(size->GetValue(), QStringLiteral("L"));
         }},
        {"no outer goods code: a sku's, else the goods id", R"({"goodsId":5,"skuList":[{"skuId":1,"outerGoodsId":"PG-9"}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(g.GetUserId(), QStringLiteral("PG-9")); }},
        {"no outer goods code anywhere", R"({"goodsId":5,"skuList":[{"skuId":1}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(g.GetUserId(), QStringLiteral("5")); }},
        {"the goods' own outer code wins", R"({"goodsId":5,"outerGoodsId":"PG-1","skuList":[{"skuId":1,"outerGoodsId":"PG-9"}]})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(g.GetUserId(), QStringLiteral("PG-1")); }},
        {"defaults", R"({"goodsId":5})",
         [](TPinDuoDuoGoodsItem &g) {
             // With nothing but a goodsId the item must still be usable: the sku list is empty
             // rather than null, and the presale time is a default TDateTime.
             EXPECT_EQ(g.BuyLimit(), TPinDuoDuoGoodsItem::DefaultBuyLimit);
             EXPECT_EQ(g.GetStates(), TGoodsStates(0));
             EXPECT_EQ(g.GetQuality(), TGoodsQuality::gqNew);
             EXPECT_EQ(g.GetCategory(), QString());
             EXPECT_EQ(g.GetSkus()->GetCount(), 0);
             EXPECT_EQ(g.PresaleTime(), TDateTime());
         }},
        {"states, images, customs and presale", R"({"goodsId":5,"buyLimit":3,"isRefundable":1,"isFolt":1,"status":3,"secondHand":1,
            "carouselGalleryList":["g1","g2"],"isCustoms":true,"customs":"杭州","isPreSale":true,"preSaleTime":1800000000,"marketPrice":"12.50"})",
         [](TPinDuoDuoGoodsItem &g) {
             EXPECT_EQ(g.BuyLimit(), 3u);
             // Compared as a whole set, so a state added by mistake fails as well as a missing
             // one. The secondHand field goes into the quality and adds no state.
             EXPECT_EQ(g.GetStates(), GoodsStates({TGoodsState::gsRefundable, TGoodsState::gs1Claim10, TGoodsState::gsSoldOut}));
             EXPECT_EQ(g.GetQuality(), TGoodsQuality::gqSecondHand);
             EXPECT_EQ(g.GetImage(), QStringLiteral("g1")) << "the first gallery image without an image";
             EXPECT_EQ(g.GetSkuImage(), QStringLiteral("g1"));
             EXPECT_EQ(g.Customs(), QStringLiteral("杭州"));
             // The price arrives as the text "12.50" and must be read as an amount all the same.
             EXPECT_EQ(g.MarketPrice(), Currency::FromDouble(12.5));
             // The presale time comes in seconds since the epoch; comparing it in that unit keeps
             // the check free of the machine's time zone.
             EXPECT_EQ(g.PresaleTime().ToQDateTime().toSecsSinceEpoch(), 1800000000);
         }},
        {"customs only when it is customs goods", R"({"goodsId":5,"isCustoms":false,"customs":"杭州"})",
         [](TPinDuoDuoGoodsItem &g) { EXPECT_EQ(g.Customs(), QString()); }},
        {"on sale sku", R"({"goodsId":5,"skuList":[{"skuId":1,"isOnsale":1},{"skuId":2,"isOnsale":0}]})",
         [](TPinDuoDuoGoodsItem &g) {
             // The sale state is kept per sku: isOnsale 1 sets it on the first, and 0 leaves the
             // second with no state.
             EXPECT_EQ(g.GetSkus()->GetItems(0)->GetStates(), GoodsStates({TGoodsState::gsOnSale}));
             EXPECT_EQ(g.GetSkus()->GetItems(1)->GetStates(), TGoodsStates(0));
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary item lives until the end of this statement, so the reference handed to the
        // check stays valid. An ASSERT that fails inside a check leaves that lambda alone, and the
        // remaining cases still run.
        c.check(*Item(c.json));
    }
    // Read again: the skus are the new ones, not added to the old.
    const auto item = Item(R"({"goodsId":5,"skuList":[{"skuId":1,"outSkuSn":"A"},{"skuId":2,"outSkuSn":"A"}]})");
    // The same object is filled a second time. If the old skus or their used codes survived, the
    // list would be longer or the new A would come out as A_1.
    item->FromJson(TJson::Parse(QByteArray(R"({"goodsId":5,"skuList":[{"skuId":1,"outSkuSn":"A"}]})")));
    EXPECT_EQ(OuterIds(*item), QStringList{"A"});
}

TEST_F(PddGoodsTest, TheFirstPageIsAskedByFilterLaterPagesByNumber)
{
    struct TCase {
        const char *name;
        QString query;
        int page;
        TGoodsStates states;
        QStringList sent;  // name=value, in order, besides the shop's own
    };
    // The query is a list of name=value pairs joined by &, and quotes protect an & inside a value.
    // Pages 0 and 1 send the filter and no page number; page three sends its number and drops
    // goods_name although the query still holds it. The sale state is sent in both forms.
    const TCase cases[] = {
        {"filter names mapped", QStringLiteral("goods_name=连衣裙&outer_id=PG-3"), 1, GoodsStates({TGoodsState::gsOnSale}),
         {QStringLiteral("goodsName=连衣裙"), QStringLiteral("outerGoodsId=PG-3"), QStringLiteral("isOnsale=1")}},
        // Any other name passes unmapped, in the wire form every gateway call gives its names.
        {"other names as they are", QStringLiteral("cat_id=7"), 0, 0, {QStringLiteral("catId=7"), QStringLiteral("isOnsale=0")}},
        {"a quoted value keeps its &", QStringLiteral("goods_name=\"a&b\"&outer_id=PG-1"), 1, 0,
         {QStringLiteral("goodsName=a&b"), QStringLiteral("outerGoodsId=PG-1"), QStringLiteral("isOnsale=0")}},
        {"no filter", QString(), 1, 0, {QStringLiteral("isOnsale=0")}},
        {"page three", QStringLiteral("goods_name=连衣裙"), 3, GoodsStates({TGoodsState::gsOnSale}),
         {QStringLiteral("page=3"), QStringLiteral("isOnsale=1")}},
    };
    // Only these names are compared, so the parameters the shop adds to a call do not disturb the
    // cases. Since "page" is among them, a page number sent with a first page would fail.
    const QStringList asked{"goodsName", "outerGoodsId", "catId", "page", "isOnsale"};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the calls of the previous case, so that Sent cannot answer with one of them.
        sim.ClearRequests();
        // Starts below zero, so the check at the end of the case shows that ListGoods wrote a
        // total.
        int total = -1;
        Goods()->ListGoods(c.query, c.page, c.states, false, total);
        const TJson sent = Sent(QStringLiteral("PddGoodsListGet"));
        ASSERT_TRUE(sent.IsObject());
        QStringList pairs;
        // Walks the fields by index because the expected pairs also fix their order.
        for (int i = 0; i < sent.Count(); ++i)
            if (asked.contains(sent.NameAt(i)))
                pairs << sent.NameAt(i) + u'=' + sent[i].AsString();
        EXPECT_EQ(pairs, c.sent);
        EXPECT_GE(total, 0);
    }
}

TEST_F(PddGoodsTest, AGoodsPageHoldsTheMarketplacesGoodsAndItsTotal)
{
    int total = 0;
    // No state means isOnsale=0, which does not limit the page to goods on sale: the total is the
    // full count, sold-out goods included.
    const IGoodsListPtr all = Goods()->ListGoods(QString(), 1, 0, false, total);
    ASSERT_TRUE(all);
    EXPECT_EQ(total, TSimPddOrders::GoodsCount);
    // The total covers all matching goods while the list stops at the page size, so the two must
    // not be taken for each other.
    EXPECT_EQ(all->GetCount(), TPinDuoDuoGoodsService::PageSize);
    EXPECT_EQ(Goods()->GetPageSize(), 50);
    const IGoodsItemPtr first = all->GetItems(0);
    EXPECT_EQ(first->GetUserId(), QStringLiteral("PG-0"));
    EXPECT_EQ(first->GetSkus()->GetCount(), 4);
    EXPECT_EQ(first->GetSkus()->GetItems(1)->GetOuterId(), QStringLiteral("PSKU-0-1"));

    const IGoodsListPtr onSale = Goods()->ListGoods(QString(), 1, GoodsStates({TGoodsState::gsOnSale}), false, total);
    EXPECT_LT(total, TSimPddOrders::GoodsCount) << "sold-out goods are left out";
    const IGoodsListPtr one = Goods()->ListGoods(QStringLiteral("outer_id=PG-3"), 1, 0, false, total);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetCount(), 1);
    EXPECT_EQ(total, 1);
    // A filter that matches nothing gives a null list, not an empty one; callers have to test the
    // pointer before they read it. The total is still written, as 0.
    EXPECT_FALSE(Goods()->ListGoods(QStringLiteral("outer_id=none"), 1, 0, false, total)) << "no page without goods";
    EXPECT_EQ(total, 0);

    // A refresh reads the item again from the marketplace.
    const auto item = std::dynamic_pointer_cast<TPinDuoDuoGoodsItem>(one->GetItems(0));
    // Empties the sku list while keeping the item's real id, so the four skus found afterwards can
    // only have come from Refresh.
    item->FromJson(TJson::Parse(QByteArray(R"({"goodsId":)" + item->GetId().toUtf8() + R"(,"skuList":[]})")));
    EXPECT_EQ(item->GetSkus()->GetCount(), 0);
    item->Refresh();
    EXPECT_EQ(item->GetSkus()->GetCount(), 4);
    EXPECT_EQ(item->GetUserId(), QStringLiteral("PG-3"));
}

TEST_F(PddGoodsTest, AStockChangeIsStoredOnlyOnceTheMarketplaceTookIt)
{
    int total = 0;
    const IGoodsListPtr goods = Goods()->ListGoods(QStringLiteral("outer_id=PG-3"), 1, 0, false, total);
    ASSERT_TRUE(goods);
    const IGoodsItemPtr item = goods->GetItems(0);
    const IGoodsSkuPtr sku = item->GetSkus()->GetItems(2);
    sku->SetQuantity(42);
    EXPECT_EQ(sku->GetQuantity(), 42u);
    // Reads what the simulator recorded for this shop, which shows that the push arrived and not
    // just that the sku changed locally.
    const TJson pushed = Pdd(QStringLiteral("shops.") + QString::number(SimPdd::ShopId) + QStringLiteral(".quantities"));
    ASSERT_EQ(pushed.Count(), 1);
    EXPECT_EQ(pushed[0].ValueByName("goodsId"), item->GetId());
    EXPECT_EQ(pushed[0].ValueByName("skuId"), sku->GetId());
    EXPECT_EQ(pushed[0].IntByName("quantity"), 42);
    EXPECT_EQ(pushed[0].IntByName("updateType"), 1);

    // The refusal is planted after a push that went through, so 42 is the stored value that the
    // refused 7 must not replace.
    SetPdd(QStringLiteral("errors.PddGoodsQuantityUpdate"), TJson::Parse(QByteArray(R"({"error_code":50000,"error_msg":"系统繁忙","times":1})")));
    try {
        sku->SetQuantity(7);
        // Reached only if SetQuantity returns normally; without this line a swallowed refusal
        // would pass the try block unnoticed.
        ADD_FAILURE() << "the refusal reaches the caller";
    } catch (const EShopException &e) {
        // The exception carries -99 and not the marketplace's own 50000, so callers cannot tell
        // refusals apart by that number here.
        EXPECT_EQ(e.Code(), -99);
    }
    EXPECT_EQ(sku->GetQuantity(), 42u) << "the stored quantity stays";
}

TEST_F(PddGoodsTest, TheAuthorisedCategoriesAreReadOnceDownToTheFourthLevel)
{
    const IGoodsCategoriesPtr tree = Goods()->GetCategories(true);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->GetCount(), 2);
    // The id is looked up in the whole tree, not just among the two top categories; 1212 sits four
    // levels down, below 1, 12 and 121.
    const IShopIdentPtr deepest = tree->Find(qint64(1212));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->GetFullName(u'/'), QStringLiteral("类目1/类目12/类目121/类目1212"));
    // Every category has two children here: one call lists the top level, then 2, 4 and 8 calls
    // list the children of levels one to three. Asking below the fourth level would add 16 more.
    EXPECT_EQ(sim.CountFor(QStringLiteral("PddGoodsAuthorizationCats")), 1 + 2 + 4 + 8) << "none below the fourth level";
    // Compares pointers: the second request must return the very same tree, not an equal copy.
    EXPECT_EQ(Goods()->GetCategories(true), tree);
    EXPECT_EQ(sim.CountFor(QStringLiteral("PddGoodsAuthorizationCats")), 15) << "read once";
    // Without the authorised flag the shop hands out the tree held by the service singleton, again
    // the same object.
    EXPECT_EQ(Goods()->GetCategories(false), TPinDuoDuoService::Instance()->GetCategories());
}

} // namespace
