// A shop's marketplace call against vendor-sim: the shop id rule, the shop's error check with its three
// actions, the one pause of 1–3 s (on the fake clock) and the one re-send.
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item_rest.h"
#include "runtime/clock.h"

namespace {

// A marketplace method that fails `failures` times with the given reply, then answers {"ok":1}.
void AddFlakyMethod(TVendorSim &sim, int failures, const QByteArray &failure)
{
    // The lambda outlives this call, so the counter is held by shared_ptr. fetch_sub gives the
    // value before the subtraction: with failures = 1 the first call sees 1 and fails, the second
    // sees 0 and answers ok, and failures = 0 answers ok from the start.
    auto left = std::make_shared<std::atomic<int>>(failures);
    const TJson failed = TJson::Parse(failure);
    sim.ReplaceMethod("taobao-v8", "taobao.trade.get", TSimAuth::Session, [left, failed](TSimContext &) {
        if (left->fetch_sub(1) > 0)
            return failed;
        return SimOk(TJson::Parse(QByteArray(R"({"ok":1})")));
    });
}

// Starts from a signed-in client; SignIn also empties the simulator's request log, so the counts
// below cover only what the test itself sends.
class ShopItemRestTest : public SimTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it starts the simulator and points the client at it, and
        // SignIn needs both.
        SimTest::SetUp();
        SignIn();
    }
    // Takes effect only where a test installs it with TClockOverride; it then records the pause
    // instead of really waiting.
    TManualClock clock;
};

}  // namespace

TEST_F(ShopItemRestTest, ShopWithoutIdRaisesMinus104BeforeSending)
{
    try {
        TShopItemRest::Rest(0, "taobao.trade.get", THttpPairs{}, "taobao-v8");
        // Reached only when nothing was thrown; FAIL() then ends the test by returning from it.
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -104);
        EXPECT_EQ(e.Message(), QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
        EXPECT_TRUE(e.ErrorData().Help.isEmpty());
    }
    // An empty log shows that the id was refused before anything went out.
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST_F(ShopItemRestTest, ShopIdIsAlwaysTheLastParameter)
{
    AddFlakyMethod(sim, 0, "{}");
    const TJson data =
        TShopItemRest::Rest(77, "taobao.trade.get", {HttpPair("shopId", qint64(5)), HttpPair("tid", "123")}, "taobao-v8");
    EXPECT_EQ(data.ToUtf8(), R"({"ok":1})");
    const QList<TSimRequest> received = sim.RequestsFor("taobao.trade.get");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].gateway, "taobao-v8");
    // The caller's own shopId stays in place and the shop's id is appended, so the key appears
    // twice, 5 and then 77. The text "123" goes out as a bare number.
    EXPECT_EQ(received[0].body, R"({"shopId":5,"tid":123,"shopId":77})");
}

TEST_F(ShopItemRestTest, FailedFirstReplyWaitsOnceThenSendsAgain)
{
    TClockOverride scope(clock);
    AddFlakyMethod(sim, 1, R"({"flag":false,"code":15,"msg":"busy"})");
    EXPECT_EQ(TShopItemRest::Rest(77, "taobao.trade.get", THttpPairs{}, "taobao-v8").ToUtf8(), R"({"ok":1})");
    EXPECT_EQ(clock.SleepCount(), 1);
    // Any pause from 1000 to 2999 ms is accepted, so the test does not depend on one particular
    // length.
    EXPECT_GE(clock.Slept(), 1000);
    EXPECT_LE(clock.Slept(), 2999);
    EXPECT_EQ(sim.CountFor("taobao.trade.get"), 2);
}

TEST_F(ShopItemRestTest, SecondFailureRaisesWithTheSecondReply)
{
    TClockOverride scope(clock);
    auto calls = std::make_shared<std::atomic<int>>(0);
    sim.ReplaceMethod("taobao-v8", "taobao.trade.get", TSimAuth::Session, [calls](TSimContext &) {
        // Numbering the replies tells them apart: the first is code 21 "fail 1", the second code
        // 22 "fail 2". Code 22 below can therefore only come from the re-send.
        const int n = ++*calls;
        return SimFail(20 + n, QStringLiteral("fail %1").arg(n));
    });
    try {
        TShopItemRest::Rest(77, "taobao.trade.get", THttpPairs{}, "taobao-v8");
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), 22);
        EXPECT_EQ(e.Message(), "fail 2");
        EXPECT_TRUE(e.ErrorData().Help.contains("\"code\": 22")) << e.ErrorData().Help.toStdString();
    }
    EXPECT_EQ(clock.SleepCount(), 1);
    EXPECT_EQ(sim.CountFor("taobao.trade.get"), 2);
}

// One row: the action the shop's check chooses, whether Rest must then throw, and how many
// requests the simulator must have received.
struct TCheckCase {
    const char *name;
    // A plain number, so that a row can also pass a value outside the known actions, such as 7.
    quint8 action;
    bool expectRaise;
    int expectedRequests;
};

// GoogleTest finds this through the argument's namespace, so it has to stand beside TCheckCase;
// failures then show the row's name instead of its bytes.
void PrintTo(const TCheckCase &c, std::ostream *os) { *os << c.name; }

class ShopCheckActionTest : public ShopItemRestTest, public testing::WithParamInterface<TCheckCase> {};

TEST_P(ShopCheckActionTest, FollowsTheShopsDecision)
{
    const TCheckCase &c = GetParam();
    TClockOverride scope(clock);
    // Every send gets the same failure, so in the Retry row the re-send fails as well: two
    // requests, then the exception.
    sim.ReplaceMethod("taobao-v8", "taobao.trade.get", TSimAuth::Session, [](TSimContext &) {
        return TJson::Parse(QByteArray(R"({"flag":false,"code":15,"msg":"{\"error_code\":7}","data":null})"));
    });
    TJson seen;
    // Starts at -1, which no call would leave behind; the 0 expected below proves that the check
    // really ran.
    int seenRetries = -1;
    auto check = [&](const QString &method, const TJson &data, quint8 &action, int retryTimes) {
        EXPECT_EQ(method, "taobao.trade.get");
        seen = data;
        seenRetries = retryTimes;
        action = c.action;
    };
    bool raised = false;
    TJson data;
    try {
        data = TShopItemRest::Rest(77, "taobao.trade.get", THttpPairs{}, "taobao-v8", check);
    } catch (const EShopException &e) {
        raised = true;
        EXPECT_EQ(e.Code(), 15);
    }
    EXPECT_EQ(raised, c.expectRaise);
    EXPECT_EQ(seen.ToUtf8(), R"({"error_code":7})");  // the message, parsed, when the data is null
    EXPECT_EQ(seenRetries, 0);
    EXPECT_EQ(sim.CountFor("taobao.trade.get"), c.expectedRequests);
    // Only Accept returns a value; in the other rows Rest throws and data stays as it was
    // declared.
    if (c.action == TShopItemRest::Accept) {
        EXPECT_EQ(data.ToUtf8(), R"({"error_code":7})");
    }
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Actions, ShopCheckActionTest,
                         testing::Values(TCheckCase{"Raise", TShopItemRest::Raise, true, 1},
                                         TCheckCase{"Accept", TShopItemRest::Accept, false, 1},
                                         TCheckCase{"RetryThenRaise", TShopItemRest::Retry, true, 2},
                                         // An action the rule does not know leaves the reply failed.
                                         TCheckCase{"UnknownActionRaises", 7, true, 1}),
                         [](const testing::TestParamInfo<TCheckCase> &info) { return info.param.name; });

TEST_F(ShopItemRestTest, AcceptingMarksTheReplySuccessful)
{
    sim.ReplaceMethod("taobao-v8", "taobao.trade.get", TSimAuth::Session, [](TSimContext &) {
        return TJson::Parse(QByteArray(R"({"flag":false,"code":15,"msg":"refused","data":{"sub_code":"x"}})"));
    });
    // Taken straight from the gateway client, so the reply is still a failed one when CheckReply
    // receives it.
    const IVlmResponsePtr reply = IVlmHelper::Current()->Rest("taobao.trade.get", {}, "taobao-v8", {}, true);
    ASSERT_FALSE(reply->GetSuccess());
    TJson data;
    const auto accept = [](const QString &, const TJson &, quint8 &action, int) { action = TShopItemRest::Accept; };
    EXPECT_TRUE(TShopItemRest::CheckReply(reply, "taobao.trade.get", accept, data));
    EXPECT_TRUE(reply->GetSuccess());
    EXPECT_TRUE(reply->GetResponse().BoolByName("flag"));
    // The reply has data of its own, so that is handed back and "refused" is not parsed; compare
    // the null data in the test above.
    EXPECT_EQ(data.ToUtf8(), R"({"sub_code":"x"})");
    // The reply's own check now lets it through.
    EXPECT_NO_THROW(reply->EnsureSuccess());
}

TEST(ShopItemRestPairsTest, JsonToHttpPairsKeepsKindsAndOrder)
{
    const THttpPairs pairs = TShopItemRest::JsonToHttpPairs(
        TJson::Parse(QByteArray(R"({"a":null,"b":"x","c":2,"d":[1,2],"e":{"f":true}})")));
    ASSERT_EQ(pairs.size(), 5u);
    // A JSON null becomes an empty text that is still sent, so the way back gives "" and not null.
    EXPECT_TRUE(pairs[0].ForceAsString && pairs[0].Value.isEmpty() && pairs[0].Required && pairs[0].AllowEmpty);
    EXPECT_TRUE(pairs[1].ForceAsString);
    EXPECT_EQ(pairs[1].Value, "x");
    EXPECT_FALSE(pairs[2].ForceAsString);
    EXPECT_EQ(pairs[2].Value, "2");
    // Arrays and objects both keep their children in Values; IsArray tells them apart, and an
    // array's children have empty keys.
    EXPECT_TRUE(pairs[3].IsArray);
    ASSERT_EQ(pairs[3].Values.size(), 2u);
    EXPECT_TRUE(pairs[3].Values[0].Key.isEmpty());
    EXPECT_FALSE(pairs[4].IsArray);
    ASSERT_EQ(pairs[4].Values.size(), 1u);
    EXPECT_EQ(pairs[4].Values[0].Key, "f");
    EXPECT_EQ(pairs[4].Values[0].Value, "true");
    EXPECT_EQ(HttpPairsToJson("m", pairs).ToUtf8(), R"({"a":"","b":"x","c":2,"d":[1,2],"e":{"f":true}})");
    EXPECT_TRUE(TShopItemRest::JsonToHttpPairs(TJson()).empty());
}
