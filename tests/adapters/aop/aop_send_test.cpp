// What the seller does to 1688 orders, against vendor-sim: a merged order shipped with its sub-orders in
// one call (the courier's send code, the lines' entries and weights, the marketplace's order number
// without the local suffix), an unknown courier refused before anything is sent, the marketplace's
// "SERVICE:INVOKE_FAIL" sent again a few times only, an unconfirmed shipment raised; the memo and flag
// (each flag read back as itself, the ones 1688 has no icon for refused) and the batch rating.
#include "aop_sim_shop.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "runtime/clock.h"

namespace {

class AopSendTest : public AopSimTest {
protected:
    void SetUp() override
    {
        TClock::Install(&clock);
        AopSimTest::SetUp();
        sim.WithState([this](TSimState &state) { paid = TSimAli1688Orders::Ids(state, SimAli1688::ShopId, "waitsellersend"); });
        ASSERT_GE(paid.size(), 3);
    }
    void TearDown() override
    {
        AopSimTest::TearDown();
        TClock::Install(nullptr);
    }
    // An order as the shipping centre makes it: its number and its lines from the local tables.
    std::shared_ptr<T1688OrderItem> LocalOrder(const QString &tid, const std::vector<std::pair<QString, double>> &lines)
    {
        const auto order = std::dynamic_pointer_cast<T1688OrderItem>(Orders()->CreateOrder(tid));
        for (const auto &[serial, weight] : lines) {
            auto line = std::make_shared<TBaseGoodsItem>(shop, "620000001");
            line->SetSerialNo(serial);
            line->SetQuantity(3);
            line->SetWeight(weight);
            order->GetGoodsList()->Add(line);
        }
        return order;
    }

    TManualClock clock;
    QStringList paid;
};

TEST_F(AopSendTest, AMergedOrderIsShippedWithItsSubOrdersInOneCall)
{
    const auto order = LocalOrder(paid[0] + "_2", {{"L1", 0}, {QString(), 0.5}});
    for (int i = 1; i < 3; ++i)
        order->GetSubOrders()->Add(LocalOrder(paid[i], {{QStringLiteral("S%1").arg(i), 1}}));
    EXPECT_TRUE(order->Send(41, "DPK100000001"));

    const QList<TSimRequest> calls = sim.RequestsFor("Ali1688LogisticsOpDeliverySendOrderOffline");
    ASSERT_EQ(calls.size(), 1);
    const TJson &params = calls[0].params;
    EXPECT_EQ(params.ValueByPath("extBody.cpCode"), "DEPPON");
    EXPECT_EQ(params.ValueByPath("extBody.logisticsCpName"), QStringLiteral("德邦"));
    EXPECT_EQ(params.ValueByPath("extBody.mailNo"), "DPK100000001");
    const TJson &sendGoods = params["sendGoods"];
    ASSERT_EQ(sendGoods.Count(), 3);
    EXPECT_EQ(sendGoods[0].ValueByName("sourceId"), paid[0]);
    EXPECT_EQ(sendGoods[1].ValueByName("sourceId"), paid[1]);
    EXPECT_EQ(sendGoods[2].ValueByName("sourceId"), paid[2]);
    const TJson &entries = sendGoods[0]["sendGoodEntries"];
    ASSERT_EQ(entries.Count(), 2);
    EXPECT_EQ(entries[0].ValueByName("sourceEntryId"), "L1");
    EXPECT_EQ(entries[0].IntByName("amount"), 3);
    EXPECT_DOUBLE_EQ(entries[0].FloatByName("weight"), 0.01);
    EXPECT_DOUBLE_EQ(entries[1].FloatByName("weight"), 1.5);
    // A line without its serial number gets a number of its own.
    EXPECT_GT(entries[1].ValueByName("sourceEntryId").toLongLong(), 0);

    // The marketplace has them shipped, each once.
    const TJson sends = SimShop()["sends"];
    ASSERT_EQ(sends.Count(), 3);
    EXPECT_EQ(SimShop()["orders"][paid[1]].ValueByPath("baseInfo.status"), "waitbuyerreceive");
    // Shipped already: the marketplace refuses a second shipment.
    EXPECT_EQ(CodeOf([&] { LocalOrder(paid[1], {{"S1", 1}})->Send(41, "DPK100000001"); }), -99);
}

TEST_F(AopSendTest, AnUnknownCourierIsRefusedBeforeAnythingIsSent)
{
    QString message;
    EXPECT_EQ(CodeOf([&] { LocalOrder(paid[0], {{"L1", 1}})->Send(999, "X1"); }, &message), -2);
    EXPECT_EQ(message, QStringLiteral("快递公司ID 999 暂时不受支持。"));
    EXPECT_EQ(sim.CountFor("Ali1688LogisticsOpDeliverySendOrderOffline"), 0);
    // The send code of a courier with an entry of its own: EMS for China Post's id 7.
    EXPECT_TRUE(LocalOrder(paid[0], {{"L1", 1}})->Send(7, "EM100000001CN"));
    EXPECT_EQ(Sent("Ali1688LogisticsOpDeliverySendOrderOffline").ValueByPath("extBody.cpCode"), "EMS");
}

TEST_F(AopSendTest, AnInvokeFailureIsSentAgainAFewTimesOnly)
{
    ChangeSimShop([](TJson &s) { s.Set("invokeFail", 2); });
    EXPECT_TRUE(LocalOrder(paid[0], {{"L1", 1}})->Send(2, "YT100000001"));
    EXPECT_EQ(sim.CountFor("Ali1688LogisticsOpDeliverySendOrderOffline"), 3);
    EXPECT_EQ(SimShop()["sends"].Count(), 1);

    sim.ClearRequests();
    ChangeSimShop([](TJson &s) { s.Set("invokeFail", 100); });
    QString message;
    EXPECT_NE(CodeOf([&] { LocalOrder(paid[1], {{"L1", 1}})->Send(2, "YT100000002"); }, &message), 0);
    EXPECT_TRUE(message.contains("SERVICE:INVOKE_FAIL"));
    EXPECT_EQ(sim.CountFor("Ali1688LogisticsOpDeliverySendOrderOffline"), T1688OrderItem::InvokeFailTries);
}

TEST_F(AopSendTest, AShipmentTheMarketplaceDoesNotConfirmIsRaisedWithItsReply)
{
    ChangeSimShop([](TJson &s) { s.Set("sendUnconfirmed", true); });
    QString message, help;
    EXPECT_EQ(CodeOf([&] { LocalOrder(paid[0], {{"L1", 1}})->Send(2, "YT100000003"); }, &message, &help), -16);
    EXPECT_EQ(message, QStringLiteral("阿里巴巴未确认订单 %1 的发货，订单仍为未发货").arg(paid[0]));
    EXPECT_TRUE(help.contains("\"result\"")) << help.toStdString();
}

TEST_F(AopSendTest, TheMemoAndEveryFlagReadBackAsWritten)
{
    const auto order = LocalOrder(paid[0], {});
    order->SetSellerRemarkAndFlag("  ", TOrderFlag::ofBlue);
    TJson sent = Sent("Ali1688OrderMemoAdd");
    EXPECT_EQ(sent.ValueByName("orderId"), paid[0]);
    EXPECT_EQ(sent.ValueByName("memo"), QString(QChar(0x3000)));
    EXPECT_EQ(sent.ValueByName("remarkIcon"), "2");

    for (const TOrderFlag flag : {TOrderFlag::ofGray, TOrderFlag::ofRed, TOrderFlag::ofYellow, TOrderFlag::ofGreen, TOrderFlag::ofBlue}) {
        order->SetSellerRemarkAndFlag(QStringLiteral("已联系买家"), flag);
        const IOrderItemPtr back = Orders()->GetOrder(paid[0]);
        EXPECT_EQ(back->GetFlag(), flag) << int(flag);
        EXPECT_EQ(back->GetSellerRemark(), QStringLiteral("已联系买家"));
    }
    // A local split part's memo goes under its full number, which the marketplace does not know.
    EXPECT_EQ(CodeOf([&] { LocalOrder(paid[0] + "_1", {})->SetSellerRemarkAndFlag("x", TOrderFlag::ofRed); }), -4);
    EXPECT_EQ(Sent("Ali1688OrderMemoAdd").ValueByName("orderId"), paid[0] + "_1");

    // Purple is no colour of 1688's: refused, nothing sent, the marketplace's flag stays.
    const int before = sim.CountFor("Ali1688OrderMemoAdd");
    QString message;
    EXPECT_EQ(CodeOf([&] { order->SetSellerRemarkAndFlag("x", TOrderFlag::ofPurple); }, &message), -2);
    EXPECT_TRUE(message.contains(QStringLiteral("五种旗帜")));
    EXPECT_EQ(sim.CountFor("Ali1688OrderMemoAdd"), before);
    EXPECT_EQ(Orders()->GetOrder(paid[0])->GetFlag(), TOrderFlag::ofBlue);
}

TEST_F(AopSendTest, TwoOrdersAreRatedInOneCall)
{
    EXPECT_EQ(Orders()->RateOrders({{paid[0], QStringLiteral("合作愉快"), 5}, {paid[1], QStringLiteral("好"), 4}}), 0);
    const QList<TSimRequest> calls = sim.RequestsFor("AlibabaTradeOrderBatchRate");
    ASSERT_EQ(calls.size(), 1);
    const TJson &orders = calls[0].params["orders"];
    ASSERT_EQ(orders.Count(), 2);
    EXPECT_EQ(orders[paid[0]][0].ValueByName("starLevel"), "5");
    EXPECT_EQ(orders[paid[1]][0].ValueByName("content"), QStringLiteral("好"));
    EXPECT_EQ(SimShop()["rates"].Count(), 2);
}

} // namespace
