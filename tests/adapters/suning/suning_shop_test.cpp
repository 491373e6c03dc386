// A Suning shop against vendor-sim: its shop information, the marketplace's refusals (no result is -17, flow
// control sent again a bounded number of times, an unknown code raises with the marketplace's error), the
// receiver search, and its goods: the listing by state, the SKU of an order line, the lazy price and stock,
// the stock set that counts only when the marketplace confirms it.
#include "platform/areas/contact_data.h"
#include "runtime/clock.h"
#include "runtime/currency.h"
#include "runtime/workers.h"
#include "suning_sim_shop.h"

namespace {

class SuningShopTest : public SuningSimTest {};

TEST_F(SuningShopTest, RefreshReadsTheShopInformationAndTellsTheSellerIdOnce)
{
    std::atomic<int> ready{0};
    const qint64 handle = Workers().Wait(QStringLiteral("Shop.SellerId.Ready"), [&ready](TJob &) { ++ready; });
    shop->Refresh();
    EXPECT_EQ(shop->GetName(), QString::fromUtf8(SunTestShop::Name));
    EXPECT_EQ(shop->GetShopId(), QString::number(70000000 + SunTestShop::Id));
    EXPECT_EQ(shop->GetPlatformAccountId(), 70000000 + SunTestShop::Id);
    EXPECT_EQ(shop->GetBrandName(), QStringLiteral("维尔莫拉"));
    EXPECT_EQ(shop->GetSeller().Phone(), QStringLiteral("025-66996699"));
    // No stored shop address: no shop page.
    EXPECT_TRUE(shop->GetShopUrl().isEmpty());
    shop->SetShopUrl(QStringLiteral("https://shop.suning.com/x"));
    EXPECT_TRUE(shop->GetShopUrl().endsWith(shop->GetShopId()));
    EXPECT_TRUE(WaitFor([&ready] { return ready.load() == 1; }));
    Workers().ClearJob(handle);
    EXPECT_EQ(Sent("SuningCustomShopinfoGet").ValueByName("shopId"), QString::number(SunTestShop::Id));

    // A shop id that is not a number: account id 0, the text kept; a failure is logged, not raised.
    ChangeSimShop([](TJson &s) { s.Set("shopId", "SN-A1"); });
    shop->Refresh();
    EXPECT_EQ(shop->GetPlatformAccountId(), 0);
    EXPECT_EQ(shop->GetShopId(), QStringLiteral("SN-A1"));
    ChangeSimShop([](TJson &s) { s.Set("busy", 100); });
    TManualClock clock;
    TClockOverride scope(clock);
    EXPECT_NO_THROW(shop->Refresh());
    EXPECT_EQ(shop->GetShopId(), QStringLiteral("SN-A1"));
}

TEST_F(SuningShopTest, RefusalsBecomeDomainErrorsAndFlowControlIsSentAgainOnlyABoundedNumberOfTimes)
{
    TManualClock clock;
    TClockOverride scope(clock);
    // Once held back: sent again after a pause, then answered.
    ChangeSimShop([](TJson &s) { s.Set("busy", 1); });
    EXPECT_TRUE(Order(Codes("10").first())->GetSerialNo() == Codes("10").first());
    EXPECT_EQ(sim.CountFor("SuningCustomOrderGet"), 2);
    EXPECT_GE(clock.Slept(), 1000);

    // Held back for good: a few more tries, then the seller reads the flow-control error.
    sim.ClearRequests();
    ChangeSimShop([](TJson &s) { s.Set("busy", 1000); });
    QString message;
    EXPECT_EQ(CodeOf([&] { Order(Codes("10").first()); }, &message), TSuningShopItem::FlowControl);
    EXPECT_EQ(message, QStringLiteral("苏宁接口调用过于频繁，请稍后再试"));
    EXPECT_EQ(sim.CountFor("SuningCustomOrderGet"), 1 + TSuningShopItem::FlowControlRetries);
    ChangeSimShop([](TJson &s) { s.Set("busy", 0); });

    // No result; an error the vendor has no rule for keeps the marketplace's error as its text.
    EXPECT_EQ(CodeOf([&] { shop->Rest(QStringLiteral("SuningCustomOrderGet"), TJson::Parse(QByteArray(R"({"orderCode":"404"})"))); }, &message),
              TSuningShopItem::NoResult);
    EXPECT_EQ(message, QStringLiteral("查询无结果"));
    EXPECT_EQ(CodeOf([&] { shop->Rest(QStringLiteral("SuningCustomOrderGet"), TJson::Object()); }, &message), -99);
    EXPECT_TRUE(message.contains(QStringLiteral("sys.check.param-missing"))) << message.toStdString();
}

TEST_F(SuningShopTest, ReceiverSearchSendsOnlyTheGivenValuesAndAllShopsAnswerTogether)
{
    EXPECT_TRUE(shop->SearchByReceiver(QString(), QString(), TDateTime(), TDateTime(), QStringLiteral("021"), QString()).isEmpty());
    EXPECT_EQ(sim.CountFor("SuningCustomNearthreeorderQuery"), 0);

    const QStringList found = shop->SearchByReceiver(QStringLiteral("张伟"), QString(), TDateTime(), TDateTime(), QString(), QString());
    EXPECT_FALSE(found.isEmpty());
    const TJson sent = Sent("SuningCustomNearthreeorderQuery");
    EXPECT_EQ(sent.ValueByName("customerName"), QStringLiteral("张伟"));
    EXPECT_FALSE(sent.Contains("mobNum"));
    EXPECT_FALSE(sent.Contains("userName"));

    EXPECT_EQ(TSuningPlatformService::Instance()->SearchOrders(QStringLiteral("张伟"), QString(), QString(), QString()), found);
    // A shop that fails adds nothing, and the search does not raise.
    EXPECT_TRUE(TSuningPlatformService::Instance()->SearchOrders(QStringLiteral("无此人"), QString(), QString(), QString()).isEmpty());
}

TEST_F(SuningShopTest, GoodsAreListedByStateWithTheirChildSkusAndPriceAndStockReadOnce)
{
    const IGoodsServicePtr goods = shop->GetGoodsService();
    struct TCase {
        TGoodsStates states;
        const char *status;
    };
    for (const TCase &c : {TCase{GoodsStates({TGoodsState::gsOnSale, TGoodsState::gsValid}), "2"},
                           TCase{GoodsStates({TGoodsState::gsValid}), "1"}, TCase{0, "4"}}) {
        int total = -1;
        goods->ListGoods(QString(), 1, c.states, false, total);
        EXPECT_EQ(Sent("SuningCustomItemQuery").ValueByName("status"), QString::fromLatin1(c.status));
        EXPECT_EQ(Sent("SuningCustomItemQuery").ValueByName("pageSize"), QStringLiteral("50"));
    }
    int total = 0;
    const IGoodsListPtr list = goods->ListGoods(QString(), 1, GoodsStates({TGoodsState::gsOnSale}), false, total);
    ASSERT_TRUE(list);
    EXPECT_EQ(total, 3);
    const IGoodsItemPtr bag = list->ItemById(QStringLiteral("10002"));
    ASSERT_TRUE(bag);
    // No item code of its own: its product code.
    EXPECT_EQ(bag->GetUserId(), QStringLiteral("10002"));
    const IGoodsSkuListPtr skus = bag->GetSkus();
    ASSERT_EQ(skus->GetCount(), 2);
    EXPECT_EQ(skus->ById(QStringLiteral("10002-1"))->GetOuterId(), QStringLiteral("VM-BAG-L"));
    // A child without item code whose product code is the product's takes that code.
    EXPECT_EQ(skus->ById(QStringLiteral("10002"))->GetOuterId(), QStringLiteral("10002"));
    const IGoodsItemPtr cup = list->ItemById(QStringLiteral("10001"));
    // A child without item code and a product code of its own keeps no outer id.
    EXPECT_TRUE(cup->GetSkus()->ById(QStringLiteral("10001-2"))->GetOuterId().isEmpty());

    const IGoodsSkuPtr red = cup->GetSkus()->ById(QStringLiteral("10001-1"));
    sim.ClearRequests();
    // The child's own price (the detail's sub-price); then the stock; each read once.
    EXPECT_EQ(red->GetPrice(), Currency::Parse("58"));
    EXPECT_EQ(red->GetPrice(), Currency::Parse("58"));
    EXPECT_EQ(sim.CountFor("SuningCustomItemdetailQuery"), 1);
    EXPECT_EQ(Sent("SuningCustomItemdetailQuery").ValueByName("productCode"), QStringLiteral("10001"));
    EXPECT_EQ(red->GetQuantity(), 40u);
    EXPECT_EQ(red->GetQuantity(), 40u);
    EXPECT_EQ(sim.CountFor("SuningCustomInventoryGet"), 1);

    // A stock read that fails answers 0, logged, and is not asked again.
    const IGoodsSkuPtr blue = cup->GetSkus()->ById(QStringLiteral("10001-2"));
    ChangeSimShop([](TJson &s) { s.ForcePath("inventories").Remove("10001-2"); });
    EXPECT_EQ(blue->GetQuantity(), 0u);
    EXPECT_EQ(blue->GetQuantity(), 0u);
    EXPECT_EQ(sim.CountFor("SuningCustomInventoryGet"), 2);

    std::vector<IGoodsSkuPtr> byOuter;
    EXPECT_EQ(CodeOf([&] { goods->GetSkusByOuterIds(QStringLiteral("a"), QStringLiteral("b"), byOuter); }), -98);
}

TEST_F(SuningShopTest, StockIsSetByTheProductAndASetTheMarketplaceDoesNotConfirmRaises)
{
    int total = 0;
    const IGoodsListPtr list = shop->GetGoodsService()->ListGoods(QString(), 1, GoodsStates({TGoodsState::gsOnSale}), false, total);
    ASSERT_TRUE(list);
    const IGoodsSkuPtr red = list->ItemById(QStringLiteral("10001"))->GetSkus()->ById(QStringLiteral("10001-1"));
    red->SetQuantity(7);
    const TJson sets = SimShop()["stockSets"];
    ASSERT_EQ(sets.Count(), 1);
    EXPECT_EQ(sets[0].ValueByName("productCode"), QStringLiteral("10001"));
    EXPECT_EQ(sets[0].ValueByName("destInvNum"), QStringLiteral("7"));
    EXPECT_EQ(red->GetQuantity(), 7u);

    // Taken but not done: the seller is told, and the quantity stays.
    ChangeSimShop([](TJson &s) { s.Set("refuseStock", 1); });
    EXPECT_EQ(CodeOf([&] { red->SetQuantity(9); }), -16);
    EXPECT_EQ(red->GetQuantity(), 7u);
    EXPECT_EQ(SimShop()["stockSets"].Count(), 1);
}

} // namespace
