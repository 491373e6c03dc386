// 1688 goods against vendor-sim: the filter and state names a product list sends, the products read with
// their SKUs, pictures and price tiers, the goods cache (a product fetched once, then from the cache; one
// the marketplace does not have raised), and the stock push by the SKU's spec id that the marketplace
// stores or refuses.
#include "aop_sim_shop.h"
#include "platform/goods/goods_spec.h"

namespace {

class AopGoodsTest : public AopSimTest {
protected:
    std::shared_ptr<T1688GoodsService> Goods() const { return std::dynamic_pointer_cast<T1688GoodsService>(shop->GetGoodsService()); }
};

TEST_F(AopGoodsTest, TheFilterTextAndTheStatesBecomeTheListsParameters)
{
    int total = 0;
    Goods()->ListGoods("goods_name=T恤&outer_id=TX-001&shop_cat_id=7", 1, 0, false, total);
    const TJson sent = Sent("Ali1688ProductListGet");
    EXPECT_EQ(sent.ValueByName("subjectKey"), QStringLiteral("T恤"));
    EXPECT_EQ(sent.ValueByName("cargoNumber"), "TX-001");
    EXPECT_EQ(sent.ValueByName("shopCatId"), "7");
    EXPECT_EQ(sent.ValueByName("pageSize"), "20");
    EXPECT_FALSE(sent.Contains("statusList"));

    const IGoodsListPtr onSale =
        Goods()->ListGoods(QString(), 1, GoodsStates({TGoodsState::gsOnSale, TGoodsState::gsDeleting}), false, total);
    EXPECT_EQ(Sent("Ali1688ProductListGet")["statusList"].ToString(), R"(["published","TBD"])");
    ASSERT_TRUE(onSale);
    EXPECT_EQ(onSale->GetCount(), 5);
    EXPECT_EQ(total, 5);

    // Every product without a state filter.
    EXPECT_EQ(Goods()->ListGoods(QString(), 1, 0, false, total)->GetCount(), 6);

    // No product of the marketplace is canceled: nothing to ask for.
    const int before = sim.CountFor("Ali1688ProductListGet");
    EXPECT_FALSE(Goods()->ListGoods(QString(), 1, GoodsStates({TGoodsState::gsCanceled}), false, total));
    EXPECT_EQ(sim.CountFor("Ali1688ProductListGet"), before);
}

TEST_F(AopGoodsTest, AProductIsReadWithItsSkusPicturesAndPriceTiers)
{
    int total = 0;
    const IGoodsListPtr list = Goods()->ListGoods("outer_id=BB-002", 1, 0, false, total);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 1);
    auto product = std::dynamic_pointer_cast<T1688GoodsItem>(list->GetItems(0));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->GetId(), "620000002");
    EXPECT_EQ(product->GetUserId(), "BB-002");
    EXPECT_EQ(product->GetName(), QStringLiteral("帆布双肩包"));
    EXPECT_EQ(product->GetStates(), GoodsStates({TGoodsState::gsOnSale}));
    EXPECT_EQ(product->GetGoodsType()->GetIdent(), "wholesale");
    EXPECT_EQ(product->Images().size(), 2);
    EXPECT_EQ(product->GetImage(), product->Images().first());
    // Quoted by the retail price: one tier from 0.
    ASSERT_EQ(product->Prices()->GetCount(), 1);
    EXPECT_EQ(product->Prices()->GetItems(0)->GetMinQuantity(), 0);
    EXPECT_EQ(product->GetPrice(), Currency::Parse("68"));
    EXPECT_EQ(product->GetQuantity(), 210u);
    const IGoodsSkuListPtr skus = product->GetSkus();
    ASSERT_EQ(skus->GetCount(), 2);
    auto first = std::dynamic_pointer_cast<T1688GoodsSku>(skus->GetItems(0));
    EXPECT_EQ(first->GetName(), QStringLiteral("灰色 大号"));
    EXPECT_EQ(first->GetSpecId(), "sp-bb-grey");
    EXPECT_EQ(first->GetOuterId(), "BB-002-G");
    EXPECT_EQ(first->GetQuantity(), 120u);
    EXPECT_TRUE(first->GetImage().endsWith("620000002_3020001.jpg"));
    ASSERT_EQ(first->GetSpec()->GetCount(), 2);
    EXPECT_EQ(first->GetSpec()->GetItems(0)->GetName(), QStringLiteral("颜色"));
    // Without a price of its own, the consignment price.
    EXPECT_EQ(skus->GetItems(1)->GetPrice(), Currency::Parse("68"));

    // Quoted by quantity: the ranges, the first one's price.
    const IGoodsListPtr tiered = Goods()->ListGoods("outer_id=TX-001", 1, 0, false, total);
    auto shirt = std::dynamic_pointer_cast<T1688GoodsItem>(tiered->GetItems(0));
    ASSERT_EQ(shirt->Prices()->GetCount(), 2);
    EXPECT_EQ(shirt->Prices()->GetItems(1)->GetMinQuantity(), 50);
    EXPECT_EQ(shirt->GetPrice(), shirt->Prices()->GetItems(0)->GetPrice());
}

TEST_F(AopGoodsTest, AProductIsFetchedOnceThenComesFromTheCache)
{
    const IGoodsItemPtr first = Goods()->GetCachedGoods("620000003");
    ASSERT_TRUE(first);
    EXPECT_EQ(Sent("Ali1688ProductGet").ValueByName("productID"), "620000003");
    const IGoodsItemPtr again = Goods()->GetCachedGoods("620000003");
    EXPECT_EQ(again, first);
    EXPECT_EQ(sim.CountFor("Ali1688ProductGet"), 1);

    EXPECT_EQ(CodeOf([this] { Goods()->GetCachedGoods("999"); }), -4);
}

TEST_F(AopGoodsTest, SettingAQuantityPushesTheStockByTheSpecIdEveryTime)
{
    const IGoodsItemPtr product = Goods()->GetCachedGoods("620000004");
    const IGoodsSkuPtr sku = product->GetSkus()->GetItems(1);
    sku->SetQuantity(77);
    const TJson sent = Sent("Ali1688ProductModifyStock");
    EXPECT_EQ(sent.ValueByName("webSite"), "alibaba");
    EXPECT_EQ(sent.ValueByName("increaceModify"), "false");
    EXPECT_EQ(sent["productStockChange"].ToString(),
              R"([{"productId":"620000004","productAmountChange":0,"skuStocks":[{"skuId":"sp-wz-white","stockChange":77}]}])");
    EXPECT_EQ(SimShop()["products"]["620000004"]["skuInfos"][1].IntByName("amountOnSale"), 77);
    EXPECT_EQ(sku->GetQuantity(), 77u);
    sku->SetQuantity(77);
    EXPECT_EQ(sim.CountFor("Ali1688ProductModifyStock"), 2);

    // A product the marketplace no longer sells refuses the change.
    const IGoodsItemPtr expired = Goods()->GetCachedGoods("620000005");
    QString message;
    EXPECT_EQ(CodeOf([&] { expired->GetSkus()->GetItems(0)->SetQuantity(5); }, &message), -2);
    EXPECT_FALSE(message.isEmpty());
}

} // namespace
