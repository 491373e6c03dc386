// An adapter's shop calling the marketplace through vendor-sim: its id always last, its own default
// gateway, the JSON form, the refusal before sending without id, and its own rule for failed replies.
#include "sim_test.h"

#include "platform/shops/base_shop_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"

namespace {

// A shop as an adapter builds one: its own gateway and, when set, its own rule for failed replies.
class TGatewayShop : public TBaseShopItem {
public:
    TGatewayShop() : TBaseShopItem(nullptr, false) {}

    QString GetPlatformCommonParams() const override { return QString(); }
    void RetrieveToken() override {}
    QString GetGateway() const override { return QStringLiteral("taobao-v8"); }
    // Records what the caller passed, then lets the test's rule choose the action; without one the
    // base class decides. Counting comes first, so a rule that raises is counted too.
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override
    {
        ++checks;
        seenMethod = method;
        seenData = data;
        seenRetries = retryTimes;
        if (decide)
            decide(data, action);
        else
            TBaseShopItem::CheckRestError(method, data, action, retryTimes);
    }

    std::function<void(const TJson &data, quint8 &action)> decide;
    int checks = 0;
    QString seenMethod;
    TJson seenData;
    // Starts at -1 because 0 is a real value here: the first failure is reported with no retries
    // behind it.
    int seenRetries = -1;
};

class ShopGatewayCallTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The simulated method is registered for session access, so each test needs a signed-in
        // helper.
        SignIn();
    }
    // A method on the shop's gateway that answers failure the first `failures` times, then {"ok":1}.
    void AddMethod(int failures, const QByteArray &failure)
    {
        // The counter is shared, so copies of the handler count down together. fetch_sub answers
        // the value before the subtraction: with 1 failure the first call sees 1 and fails, the
        // second sees 0 and succeeds; with 0 the first call already succeeds.
        auto left = std::make_shared<std::atomic<int>>(failures);
        const TJson failed = failure.isEmpty() ? TJson() : TJson::Parse(failure);
        sim.ReplaceMethod("taobao-v8", "taobao.trade.get", TSimAuth::Session, [left, failed](TSimContext &) {
            if (left->fetch_sub(1) > 0)
                return failed;
            return SimOk(TJson::Parse(QByteArray(R"({"ok":1})")));
        });
    }

    // Retry pauses run on this clock, so they take no real time and can be measured. It has to be
    // declared before the override that refers to it, so that it is destroyed after it.
    TManualClock clock;
    TClockOverride clockScope{clock};
    std::shared_ptr<TGatewayShop> shop = std::make_shared<TGatewayShop>();
};

}  // namespace

TEST_F(ShopGatewayCallTest, BothFormsGoToTheShopsGatewayWithItsIdLast)
{
    AddMethod(0, {});
    shop->SetId(77);
    EXPECT_EQ(shop->Rest("taobao.trade.get", THttpPairs{HttpPair("shopId", qint64(5)), HttpPair("tid", "9")})
                  .ToUtf8(),
              R"({"ok":1})");
    const IShopItemPtr asShop = shop;
    EXPECT_EQ(asShop->Rest("taobao.trade.get", TJson::Parse(QByteArray(R"({"tid":"9","n":2,"x":null})")))
                  .ToUtf8(),
              R"({"ok":1})");

    const QList<TSimRequest> received = sim.RequestsFor("taobao.trade.get");
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].gateway, "taobao-v8");
    // The caller's own shopId 5 stays where it was and the shop's 77 is added at the end, not
    // merged. The pair form also turns the text "9" into a number.
    EXPECT_EQ(received[0].body, R"({"shopId":5,"tid":9,"shopId":77})");
    EXPECT_EQ(received[1].gateway, "taobao-v8");
    // The JSON form keeps "9" as a text and sends null as an empty text.
    EXPECT_EQ(received[1].body, R"({"tid":"9","n":2,"x":"","shopId":77})");
    // A successful reply does not pass through the shop's rule.
    EXPECT_EQ(shop->checks, 0);
}

TEST_F(ShopGatewayCallTest, ShopWithoutIdIsRefusedBeforeAnythingIsSent)
{
    AddMethod(0, {});
    try {
        // No id was set. The simulated method would have answered, so the error can only come from
        // the client's check before sending.
        shop->Rest("taobao.trade.get", THttpPairs{});
        FAIL() << "a shop without id made a call";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -104);
        EXPECT_EQ(e.Message(), QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
    }
    EXPECT_EQ(sim.CountFor("taobao.trade.get"), 0);
    EXPECT_EQ(shop->checks, 0);
}

// One decision on a failed reply and its visible effects: whether it raises, how many requests and
// pauses it costs, and which data comes back.
struct TShopRuleCase {
    const char *name;
    int decision;  // -1: the base rule
    bool raises;
    int requests;
    int sleeps;
    const char *result;  // when it does not raise
};

void PrintTo(const TShopRuleCase &c, std::ostream *os) { *os << c.name; }

class ShopGatewayRuleTest : public ShopGatewayCallTest, public testing::WithParamInterface<TShopRuleCase> {};

TEST_P(ShopGatewayRuleTest, TheShopsRuleDecidesAFailedReply)
{
    const TShopRuleCase &c = GetParam();
    // Fails once with the marketplace's error as JSON text in "msg", then succeeds.
    AddMethod(1, R"({"flag":false,"code":15,"msg":"{\"error_code\":7}","data":null})");
    // A decision of -1 leaves the hook empty, so the base rule runs; other values are handed back
    // as the action.
    if (c.decision >= 0)
        shop->decide = [&c](const TJson &, quint8 &action) { action = quint8(c.decision); };
    shop->SetId(77);

    bool raised = false;
    TJson data;
    try {
        data = shop->Rest("taobao.trade.get", THttpPairs{HttpPair("tid", "9")});
    } catch (const EShopException &e) {
        raised = true;
        EXPECT_EQ(e.Code(), 15);
    }
    EXPECT_EQ(raised, c.raises);
    if (!c.raises) {
        EXPECT_EQ(data.ToUtf8(), c.result);
    }
    EXPECT_EQ(shop->checks, 1);
    EXPECT_EQ(shop->seenMethod, "taobao.trade.get");
    // The rule sees the marketplace's error parsed out of "msg", not the gateway's reply around
    // it. When the call raises, the code is still the gateway's 15.
    EXPECT_EQ(shop->seenData.ToUtf8(), R"({"error_code":7})");
    EXPECT_EQ(shop->seenRetries, 0);
    EXPECT_EQ(sim.CountFor("taobao.trade.get"), c.requests);
    EXPECT_EQ(clock.SleepCount(), c.sleeps);
    // The pause before a retry varies, so only its bounds are checked.
    if (c.sleeps > 0) {
        EXPECT_GE(clock.Slept(), 1000);
        EXPECT_LE(clock.Slept(), 2999);
    }
}

// The base rule waits once and sends a second request, which succeeds. Action 0 raises after the
// first request; action 1 returns the marketplace's error as if it were the result. The last
// argument names each case in the test output.
INSTANTIATE_TEST_SUITE_P(
    Rules, ShopGatewayRuleTest,
    testing::Values(TShopRuleCase{"BaseRetriesOnce", -1, false, 2, 1, R"({"ok":1})"},
                    TShopRuleCase{"RaisesAtOnce", 0, true, 1, 0, ""},
                    TShopRuleCase{"AcceptsTheError", 1, false, 1, 0, R"({"error_code":7})"}),
    [](const testing::TestParamInfo<TShopRuleCase> &info) { return info.param.name; });
