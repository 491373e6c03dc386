// Kuaishou goods against vendor-sim: the catalogue page with its SKUs, no call for a page past the total,
// and the stock push: the change sent against the stock Kuaishou holds at that moment, the new quantity
// kept only once Kuaishou took it, an SKU Kuaishou no longer lists refused before anything is sent.
#include "ks_sim_shop.h"

#include "platform/goods/goods_list.h"
#include "platform/goods/goods_spec.h"
#include "runtime/clock.h"
#include "runtime/currency.h"

#include <gtest/gtest.h>

namespace {

class KsGoodsTest : public KsSimTest {
protected:
    // The gateway client's pauses between tries of a refused call pass on this clock.
    void SetUp() override
    {
        TClock::Install(&clock);
        KsSimTest::SetUp();
    }
    void TearDown() override
    {
        KsSimTest::TearDown();
        TClock::Install(nullptr);
    }
    IGoodsItemPtr FirstItem()
    {
        int total = 0;
        const IGoodsListPtr list = shop->GetGoodsService()->ListGoods(QString(), 1, TGoodsStates(), false, total);
        return list ? list->GetItems(0) : nullptr;
    }
    // Kuaishou's stock of the first item's first SKU set to a value, as if it had sold meanwhile.
    void SetStockAtKuaishou(qint64 stock)
    {
        ChangeSimShop([stock](TJson &shop) {
            TJson &items = shop.ForcePath("items");
            items.ItemAt(0).ForcePath("skuInfos").ItemAt(0).Set("skuStock", stock);
        });
    }
    qint64 StockAtKuaishou()
    {
        return SimShop()["items"][0]["skuInfos"][0].IntByName("skuStock");
    }

    TManualClock clock;
};

TEST_F(KsGoodsTest, TheCataloguePageHoldsTheItemsWithTheirSkusAndAPagePastTheTotalIsNotAskedFor)
{
    int total = 0;
    const IGoodsListPtr list = shop->GetGoodsService()->ListGoods(QStringLiteral("outer_id=KS-002&goods_name=x"), 1, TGoodsStates(), false, total);
    ASSERT_TRUE(list);
    EXPECT_EQ(total, 1);
    ASSERT_EQ(list->GetCount(), 1);
    const TJson sent = Sent("KuaishouItemListGet");
    EXPECT_EQ(sent.ValueByName("relItemId"), "KS-002");
    EXPECT_EQ(sent.IntByName("itemStatus"), 1);
    EXPECT_EQ(sent.IntByName("pageSize"), 100);
    const IGoodsItemPtr item = list->GetItems(0);
    EXPECT_EQ(item->GetUserId(), "KS-002");
    EXPECT_EQ(item->GetPrice(), Currency::Parse("29.9"));
    EXPECT_TRUE(item->GetStates() & GoodsStates({TGoodsState::gsOnSale}));
    ASSERT_EQ(item->GetSkus()->GetCount(), 2);
    const IGoodsSkuPtr sku = item->GetSkus()->GetItems(1);
    EXPECT_EQ(sku->GetName(), QStringLiteral("蓝色 L"));
    EXPECT_EQ(sku->GetQuantity(), 60u);
    EXPECT_EQ(sku->GetPrice(), Currency::Parse("29.9"));
    EXPECT_EQ(sku->GetOuterId(), "KS-002-2");
    EXPECT_EQ(item->GetSpec()->GetCount(), 4) << "each SKU's pieces are values of the item's spec";

    sim.ClearRequests();
    total = 200;
    EXPECT_FALSE(shop->GetGoodsService()->ListGoods(QString(), 3, TGoodsStates(), false, total));
    EXPECT_EQ(sim.CountFor("KuaishouItemListGet"), 0);
}

struct TStockCase {
    const char *name;
    qint64 atKuaishou;  // the stock Kuaishou holds when the push reads it
    quint32 wanted;
    qint64 change;
    qint64 type;
};

class KsStockPushTest : public KsGoodsTest, public testing::WithParamInterface<TStockCase> {};

TEST_P(KsStockPushTest, TheChangeIsTakenFromKuaishousStockAtThePush)
{
    const TStockCase &c = GetParam();
    const IGoodsItemPtr item = FirstItem();
    ASSERT_TRUE(item);
    // The list answered 50; Kuaishou has sold some since.
    SetStockAtKuaishou(c.atKuaishou);
    const IGoodsSkuPtr sku = item->GetSkus()->GetItems(0);
    sku->SetQuantity(c.wanted);
    const TJson sent = Sent("KuaishouSkuStockUpdate");
    EXPECT_EQ(sent.IntByName("skuChangeStock"), c.change);
    EXPECT_EQ(sent.IntByName("changeType"), c.type);
    EXPECT_EQ(sent.ValueByName("skuId"), sku->GetId());
    EXPECT_EQ(sku->GetQuantity(), c.wanted);
    EXPECT_EQ(StockAtKuaishou(), qint64(c.wanted));
}

INSTANTIATE_TEST_SUITE_P(Pushes, KsStockPushTest,
                         testing::Values(TStockCase{"Raised", 5, 8, 3, 1}, TStockCase{"Lowered", 8, 5, 3, 2},
                                         TStockCase{"Unchanged", 5, 5, 0, 1}, TStockCase{"SoldSinceTheList", 42, 50, 8, 1}),
                         [](const testing::TestParamInfo<TStockCase> &info) { return std::string(info.param.name); });

TEST_F(KsGoodsTest, ARefusedUpdateLeavesTheQuantityAndAnSkuKuaishouNoLongerListsSendsNothing)
{
    const IGoodsItemPtr item = FirstItem();
    ASSERT_TRUE(item);
    const IGoodsSkuPtr sku = item->GetSkus()->GetItems(0);
    const quint32 before = sku->GetQuantity();
    sim.WithState([](TSimState &state) {
        TJson error = TJson::Object();
        error.Add("times", -1);
        error.Add("after", 0);
        error.Add("msg", QStringLiteral("库存服务繁忙"));
        state.data.ForcePath("kuaishou.errors").Set("KuaishouSkuStockUpdate", error);
    });
    QString message;
    EXPECT_NE(CodeOf([&] { sku->SetQuantity(before + 5); }, &message), 0);
    EXPECT_TRUE(message.contains(QStringLiteral("库存服务繁忙"))) << message.toStdString();
    EXPECT_EQ(sku->GetQuantity(), before) << "kept only once Kuaishou has taken it";

    sim.WithState([](TSimState &state) { state.data.ForcePath("kuaishou").Set("errors", TJson::Object()); });
    ChangeSimShop([](TJson &shop) { shop.ForcePath("items").ItemAt(0).ForcePath("skuInfos").RemoveAt(0); });
    sim.ClearRequests();
    EXPECT_EQ(CodeOf([&] { sku->SetQuantity(1); }, &message), -4);
    EXPECT_EQ(message, QStringLiteral("SKU 编码 ") + sku->GetId() + QStringLiteral(" 的商品未找到，已经删除？"));
    EXPECT_EQ(sim.CountFor("KuaishouSkuStockUpdate"), 0);
    EXPECT_EQ(sku->GetQuantity(), before);
}

} // namespace
