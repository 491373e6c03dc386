// The order full-link window's controller against vendor-sim: the selected orders of a fixture are pushed
// to Taobao's Qimen trace on a worker, and the memo shows each order's stage and outcome.
#include "adapters/taobao/taobao_quan_lian_lu.h"
#include "platform/model/shop_exception.h"
#include "runtime/workers.h"
#include "sim_test.h"
#include "support/test_env.h"
#include "taobao_sim_shop.h"
#include "ui/quan_lian_lu.h"
#include "vendor_sim/taobao_qimen_methods.h"

namespace {

// Signs in and loads the simulated shop before each test, then forgets the requests that took, so
// a test counts only its own traffic. The shops are unloaded before the base class tears down.
class QuanLianLuTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        AddSimTaobaoShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        ClearTaobaoShops();
        SimTest::TearDown();
    }
};

TEST_F(QuanLianLuTest, TheControllerShowsEachOrdersStageOfTheFixture)
{
    const TJson fixture = TJson::Parse(ReadFixture("quan_lian_lu/orders.json"));
    std::vector<TQimenPushOrder> orders;
    for (int i = 0; i < fixture["orders"].Count(); ++i)
        orders.push_back({fixture["orders"][i].ValueByName("nick"), fixture["orders"][i].ValueByName("tid")});
    // The memo lines in the fixture were written for one state, so it must be the state pushed
    // below.
    ASSERT_EQ(fixture.ValueByName("state"), TTaobaoShopItem::QimenState(TTaobaoQimenEventState::qesPackaged));

    TQuanLianLuController controller;
    // The orders are captured by value because the work runs on a worker. Each push result becomes
    // one stage with the order's id, status, success and message.
    const bool started = controller.Start([orders] {
        std::vector<TQuanLianLuStage> stages;
        for (const TQimenPushResult &result : PushQimenState(orders, TTaobaoQimenEventState::qesPackaged))
            stages.push_back({result.OrderId, result.Status, result.Successed, result.Message});
        return stages;
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(controller.Running());
    // A second start during a run returns false, and the memo checked below shows nothing of its
    // work.
    EXPECT_FALSE(controller.Start([] { return std::vector<TQuanLianLuStage>(); }));
    // Stages and memo are compared only once the run has ended.
    ASSERT_TRUE(WaitFor([&] { return !controller.Running(); }));

    QStringList expected;
    for (int i = 0; i < fixture["memo"].Count(); ++i)
        expected << fixture["memo"][i].AsString();
    EXPECT_EQ(controller.MemoText(), expected.join(u'\n')) << controller.MemoText().toStdString();
    // One batch for the loaded shop; the other shop's order never left the client.
    ASSERT_EQ(sim.CountFor("TaobaoQimenEventsProduce"), 1);
    // The messages parameter holds JSON as text, so it is parsed a second time before its entries
    // can be counted.
    const TJson messages = TJson::Parse(sim.RequestsFor("TaobaoQimenEventsProduce").at(0).Param("messages"));
    ASSERT_EQ(messages.Count(), 3);
    EXPECT_EQ(messages[0]["event"].ValueByName("status"), "X_PACKAGED");
    // Taobao keeps the step of each order it took.
    sim.WithState([](TSimState &state) {
        EXPECT_EQ(SimQimenEvents(state, "4000000001000000003").ToString(), R"(["X_PACKAGED"])");
        EXPECT_EQ(SimQimenEvents(state, "4000000001000000002").Count(), 0);
    });
    EXPECT_EQ(TQuanLianLuController::Hint(), QString::fromUtf8("正在推送订单状态到淘宝，请稍候……"));
}

TEST_F(QuanLianLuTest, APushThatFailsAsAWholeSaysWhy)
{
    TQuanLianLuController controller;
    // The lambda only throws, so its return type must be spelled out; otherwise it would be
    // deduced as void.
    ASSERT_TRUE(controller.Start([]() -> std::vector<TQuanLianLuStage> { throw EShopException(-1, QString::fromUtf8("网关不可用")); }));
    ASSERT_TRUE(WaitFor([&] { return !controller.Running(); }));
    // The exception's message is the whole memo, and no order gets a stage.
    EXPECT_EQ(controller.MemoText(), QString::fromUtf8("网关不可用"));
    EXPECT_TRUE(controller.Stages().empty());
}

} // namespace
