/*
 * Drives the authorisation wait of a platform service with a hand-moved clock and runtime, so
 * minutes of polling run without real waiting. BeginAuth opens a page and schedules a poll, the
 * runtime's Responder supplies the HTTP reply, and the outcome reaches the test through the
 * after-authentication callback. Other tests cover how RestByAnyShop picks a shop and falls back
 * to the next, and the members a platform service creates on first use. The Responder has to be
 * set before the jobs are run, since a poll asks it for its reply.
 */
#include "platform/shops/shop_platform_service.h"

#include "manual_runtime.h"
#include "tst_platform.h"

#include "qt_print.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Wraps a body in an HTTP 200 result, so cases built with it differ by the JSON alone and not by
// the transport.
TPlatformRuntime::THttpResult Reply(const char *json)
{
    return {200, QStringLiteral("OK"), QByteArray(json)};
}

// Code -4 is the one reply here that keeps the wait going. Code 0 ends it with success, and the
// other codes in the error table end it with an error.
const char *const Pending = R"({"code":-4})";
const char *const Done = R"({"code":0,"hint":"授权成功","help":"","result":{"owner_name":"小店旗舰店","owner_id":9001,
"access_token":"at-1","access_expire":"2026-02-05 09:00:00","refresh_token":"rt-1","refresh_expire":"2026-03-05 09:00:00"}})";

// Holds the latest callback arguments and how often the callback ran. The count is what tells "no
// result delivered" from "a result with default values".
struct TAuthResult {
    int calls = 0;
    TShopErrorData data;
    IShopItemPtr shop;
    IShopServicePtr sender;
};

class AuthTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Captures the fixture, which owns the platform, so the callback cannot outlive what it
        // writes to. The error data is copied, because the reference is promised just for the
        // call.
        FPlatform->SetAfterAuthentication(
            [this](const IShopServicePtr &sender, const TShopErrorData &result, const IShopItemPtr &shop) {
                ++FResult.calls;
                FResult.data = result;
                FResult.shop = shop;
                FResult.sender = sender;
            });
    }

    // Declaration order matters from here on: the overrides and the runtime take references to
    // earlier members. Destruction runs backwards, so the platform goes while the clock and the
    // runtime still exist.
    TManualClock FClock;
    TClockOverride FClockOverride{FClock};
    TManualRuntime FRuntime{FClock};
    TPlatformRuntimeOverride FOverride{FRuntime};
    std::shared_ptr<TTstPlatformService> FPlatform = std::make_shared<TTstPlatformService>();
    TAuthResult FResult;
};

TEST_F(AuthTest, BeginAuthOpensThePageAndSchedulesThePoll)
{
    FPlatform->BeginAuth(QStringLiteral("STATEA"));
    EXPECT_EQ(FPlatform->GetLastAuthState(), "STATEA");
    EXPECT_EQ(FPlatform->GetLastAuthUrl(), "https://auth.tst.example/authorize?state=STATEA");
    ASSERT_EQ(FRuntime.SignalNames(), QStringList{"System.OpenUrl"});
    // The same shape as every other "System.OpenUrl": the address as the signal's text.
    EXPECT_TRUE(FRuntime.Signals[0].params.IsString());
    EXPECT_EQ(FRuntime.Signals[0].params.AsString(), FPlatform->GetLastAuthUrl());
    EXPECT_EQ(FRuntime.PendingJobs(), 1);
    // The adapter's interval of 7 seconds, given to the runtime in milliseconds.
    EXPECT_EQ(FRuntime.NextDelay(), 7000);
    EXPECT_TRUE(FRuntime.Requests.isEmpty()) << "nothing is polled before the first interval";
}

TEST_F(AuthTest, PendingRepliesPollEverySevenSecondsUntilTheWaitTimesOut)
{
    FRuntime.Responder = [](const QString &) { return Reply(Pending); };
    FPlatform->BeginAuth(QStringLiteral("S"));
    const int polls = FRuntime.RunAll();
    // Pending replies up to 600,000 ms keep the wait going; the first after that ends it.
    EXPECT_EQ(polls, 86);
    EXPECT_EQ(FClock.Ticks(), 86 * 7000);
    EXPECT_EQ(FRuntime.Requests.size(), 86);
    EXPECT_EQ(FRuntime.Requests.front(), "https://oauth.tst.example/authstate.php?state=S");
    ASSERT_EQ(FResult.calls, 1);
    EXPECT_EQ(FResult.data.Code, -10);
    EXPECT_EQ(FResult.data.Hint, QStringLiteral("等待用户完成认证超时。"));
    EXPECT_TRUE(FResult.data.Help.isEmpty());
    EXPECT_EQ(FResult.shop, nullptr);
    // The sender is filled in on failure too, although there is no shop to report.
    EXPECT_EQ(FResult.sender, FPlatform->GetShopService());
    // The adapter's own handler is not consulted on a timeout; the result goes straight to the
    // callback.
    EXPECT_EQ(FPlatform->HandledResults, 0);
}

TEST_F(AuthTest, SuccessHandsTheReplyToTheAdapter)
{
    int poll = 0;
    // Polls 1 and 2 answer Pending and poll 3 answers Done, which is why RunAll below reports 3
    // jobs. The counter is captured by reference so that it survives from one poll to the next.
    FRuntime.Responder = [&](const QString &) { return Reply(++poll < 3 ? Pending : Done); };
    FPlatform->BeginNewAuth();
    EXPECT_EQ(FRuntime.RunAll(), 3);
    EXPECT_EQ(FPlatform->HandledResults, 1);
    ASSERT_EQ(FResult.calls, 1);
    EXPECT_EQ(FResult.data.Code, 0);
    EXPECT_EQ(FResult.data.Hint, QStringLiteral("授权成功"));
    ASSERT_NE(FResult.shop, nullptr);
    // The adapter maps owner_name to the account and owner_id to the account id.
    EXPECT_EQ(FResult.shop->GetPlatformAccount(), QStringLiteral("小店旗舰店"));
    EXPECT_EQ(FResult.shop->GetPlatformAccountId(), 9001);
    EXPECT_EQ(FResult.shop->GetAccessToken(), "at-1");
    EXPECT_EQ(FResult.shop->GetRefreshTokenExpireTime().ToString(), "2026-03-05 09:00:00");
    // The shop handed to the callback is the very object found in the platform's list, not a
    // detached copy.
    EXPECT_EQ(FPlatform->GetShopService()->ByPlatformAccount(QStringLiteral("小店旗舰店")), FResult.shop);
    // Success has to stop the polling as well; a job left behind would ask again for a state
    // already used.
    EXPECT_EQ(FRuntime.PendingJobs(), 0);
}

// One way for a poll to fail, with the code and the two texts that the callback should receive.
struct ErrorCase {
    const char *name;
    TPlatformRuntime::THttpResult reply;
    int code;
    QString hint;
    QString help;
};

// Found by googletest through argument-dependent lookup, so a failing case prints its name instead
// of a dump of the struct's bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

// A status other than 200 becomes -(1000 + status): 502 gives -1502 and the transport error 12002
// gives -13002. A code sent by the server passes through with its sign, as -7 and 5 show, and an
// unreadable body gives -1. Where the reply has no hint, a general one is put in and the help
// stays empty.
const ErrorCase kErrorCases[] = {
    {"Http502", {502, "Bad Gateway", {}}, -1502, QStringLiteral("获取认证状态时出错，HTTP 状态码为 502"),
     QStringLiteral("请与客服人员联系，以获取技术支持。")},
    {"TransportTimeout", {12002, "The operation timed out", {}}, -13002,
     QStringLiteral("获取认证状态时出错，HTTP 状态码为 12002"), QStringLiteral("请与客服人员联系，以获取技术支持。")},
    {"ServerCode", Reply(R"({"code":-7,"hint":"授权被拒绝","help":"请重新授权"})"), -7, QStringLiteral("授权被拒绝"),
     QStringLiteral("请重新授权")},
    {"ServerCodeWithoutTexts", Reply(R"({"code":5})"), 5, QStringLiteral("获取认证状态时发生未知错误"), QString()},
    {"NoJson", Reply("<html>"), -1, QStringLiteral("获取认证状态时发生未知错误"), QString()},
};

class AuthErrorTest : public AuthTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(AuthErrorTest, EndsTheWaitWithTheErrorResult)
{
    const ErrorCase &c = GetParam();
    FRuntime.Responder = [&](const QString &) { return c.reply; };
    FPlatform->BeginAuth(QStringLiteral("S"));
    // One job means that an error is final: unlike a pending reply, it schedules no further poll.
    EXPECT_EQ(FRuntime.RunAll(), 1);
    ASSERT_EQ(FResult.calls, 1);
    EXPECT_EQ(FResult.data.Code, c.code);
    EXPECT_EQ(FResult.data.Hint, c.hint);
    EXPECT_EQ(FResult.data.Help, c.help);
    EXPECT_EQ(FResult.shop, nullptr);
    EXPECT_EQ(FPlatform->HandledResults, 0);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AuthErrorTest, testing::ValuesIn(kErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AuthTest, ASecondBeginAuthCancelsTheFirstPoll)
{
    FRuntime.Responder = [](const QString &) { return Reply(Pending); };
    FPlatform->BeginAuth(QStringLiteral("FIRST"));
    // Less than one interval, so the first poll is still waiting when the second authorisation
    // begins.
    FClock.Advance(3000);
    FPlatform->BeginAuth(QStringLiteral("SECOND"));
    EXPECT_EQ(FRuntime.PendingJobs(), 1);
    FRuntime.RunNext();
    ASSERT_EQ(FRuntime.Requests.size(), 1);
    EXPECT_TRUE(FRuntime.Requests[0].endsWith("state=SECOND"));
    // 3000 ms passed before the restart plus a full 7000 ms interval. A surviving first poll would
    // have run at 7000 with the state FIRST.
    EXPECT_EQ(FClock.Ticks(), 10000) << "the wait restarted with the second state";
}

TEST_F(AuthTest, CancelAuthEndsTheWaitSilently)
{
    FRuntime.Responder = [](const QString &) { return Reply(Pending); };
    FPlatform->BeginAuth(QStringLiteral("S"));
    // One pending reply first, so the job that gets cancelled is one a poll has scheduled, not the
    // one from BeginAuth.
    FRuntime.RunNext();
    FPlatform->CancelAuth();
    EXPECT_EQ(FRuntime.PendingJobs(), 0);
    // Zero stands for no job; the id has to be reset along with the cancelled job.
    EXPECT_EQ(FPlatform->AuthJob(), 0);
    EXPECT_EQ(FResult.calls, 0);
}

TEST_F(AuthTest, APollUnderWayWhenCancelledDeliversNothing)
{
    // Cancels from inside the request, when the job is already running and can no longer be
    // removed from the queue. The reply is a success, so it would create a shop unless the poll
    // checks for cancellation after the request returns.
    FRuntime.Responder = [this](const QString &) {
        FPlatform->CancelAuth();  // the user gives up while the reply is on its way
        return Reply(Done);
    };
    FPlatform->BeginAuth(QStringLiteral("S"));
    FRuntime.RunAll();
    EXPECT_EQ(FPlatform->HandledResults, 0);
    EXPECT_EQ(FResult.calls, 0);
}

TEST(AuthState, NewStatesAreThirtyTwoLettersAndDiffer)
{
    // Anchored at both ends, so a longer state or one with digits fails, not just a shorter one.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{32}$"));
    const QString a = NewAuthState();
    const QString b = NewAuthState();
    EXPECT_TRUE(letters.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

class RestByAnyShopTest : public testing::Test {
protected:
    // The defaults describe a shop that may make calls, provided the id is not 0; a test overrides
    // the one property that should rule the shop out. The cast is needed because Add returns the
    // interface, without OnRest and RestCalls.
    std::shared_ptr<TTstShopItem> AddShop(qint64 id, bool client = true, bool deleting = false)
    {
        auto shop = std::dynamic_pointer_cast<TTstShopItem>(FPlatform->GetShopService()->Add());
        shop->SetId(id);
        shop->SetIsClient(client);
        shop->SetIsDeleting(deleting);
        shop->SetName(QStringLiteral("店%1").arg(id));
        return shop;
    }

    TManualClock FClock;
    TManualRuntime FRuntime{FClock};
    TPlatformRuntimeOverride FOverride{FRuntime};
    std::shared_ptr<TTstPlatformService> FPlatform = std::make_shared<TTstPlatformService>();
};

TEST_F(RestByAnyShopTest, TheFirstUsableShopCallsAndAFailingOneHandsOver)
{
    // Shops are tried in list order, so the three unusable ones come first: id 0, not a client,
    // and being deleted. Shop 4 is then called and raises, and shop 5 answers.
    auto unauthorised = AddShop(0);
    auto foreign = AddShop(2, false);
    auto leaving = AddShop(3, true, true);
    auto failing = AddShop(4);
    auto working = AddShop(5);
    // The return type must be spelled out: the body has no return statement, so it would be
    // deduced as void and not fit the handler.
    failing->OnRest = [](const QString &, const THttpPairs &, const QString &) -> TJson {
        RaiseShopError(-104, QStringLiteral("店铺未授权或授权已过期，请重新授权"));
    };
    QString usedMethod, usedGateway;
    working->OnRest = [&](const QString &method, const THttpPairs &params, const QString &gateway) {
        usedMethod = method;
        usedGateway = gateway;
        TJson reply = TJson::Parse(QByteArray(R"({"ok":true})"));
        // Echoes the number of parameters, so the reply proves that the one pair passed in reached
        // the shop that answered.
        reply.Set("n", TJson(int(params.size())));
        return reply;
    };
    const TJson reply = FPlatform->RestByAnyShop("areas.get", {HttpPair("page", 1)}, "tst-v1");
    EXPECT_TRUE(reply.BoolByName("ok"));
    EXPECT_EQ(reply.IntByName("n"), 1);
    EXPECT_EQ(usedMethod, "areas.get");
    EXPECT_EQ(usedGateway, "tst-v1");
    // Counts cannot be negative, so a sum of 0 means that none of the three was called.
    EXPECT_EQ(unauthorised->RestCalls + foreign->RestCalls + leaving->RestCalls, 0);
    EXPECT_EQ(failing->RestCalls, 1);
}

TEST_F(RestByAnyShopTest, NullWhenNoShopCouldCall)
{
    EXPECT_TRUE(FPlatform->RestByAnyShop("m", {}).IsNull());
    auto failing = AddShop(4);
    failing->OnRest = [](const QString &, const THttpPairs &, const QString &) -> TJson {
        throw EShopException(-1502, "x");
    };
    // The shop's exception is swallowed, so a caller cannot tell "no shop" from "the shops that
    // were tried failed": both give a null reply.
    EXPECT_TRUE(FPlatform->RestByAnyShop("m", {}).IsNull());
}

TEST(PlatformService, BaseMembersAndLazyLists)
{
    auto platform = std::make_shared<TTstPlatformService>();
    EXPECT_EQ(platform->GetCode(), "Tst");
    EXPECT_EQ(platform->GetShortName(), platform->GetName());
    EXPECT_EQ(platform->GetFeatures(), 565);
    EXPECT_FALSE(platform->SupportsPush());
    EXPECT_TRUE(platform->IsValidToken(QString()));
    EXPECT_TRUE(platform->IsValidToken(QStringLiteral("anything at all")));
    EXPECT_EQ(platform->StateFetchInterval(), 7);
    // Two calls compared by pointer: the list is created on first use and then kept, so callers
    // may hold on to it.
    EXPECT_EQ(platform->GetOrderTypes(), platform->GetOrderTypes());
    EXPECT_EQ(platform->GetGoodsTypes()->GetCount(), 0);
    EXPECT_EQ(platform->GetCategories(), platform->GetCategories());
    EXPECT_EQ(platform->GetServers()->GetCount(), 0);
    EXPECT_EQ(platform->GetWaybillService(), nullptr);
    EXPECT_NE(Supports<IUrlSigner>(platform), nullptr);
    EXPECT_EQ(Supports<IUrlSigner>(platform)->SignUrl("a=1"), "a=1&sign=TST");
    EXPECT_EQ(platform->MergeImageUrl("/p/x.jpg"), "/p/x.jpg") << "no image servers: unchanged";
    // Setting servers does not make one active, so the index is set separately below before an
    // address can be merged.
    std::dynamic_pointer_cast<TBaseShopServers>(platform->GetImageServers())
        ->SetServers({TPlatformServer::Create("https://img.tst.example/i/")});
    platform->GetImageServers()->SetActiveIndex(0);
    // The leading slash replaces the server's whole path, so the "/i/" of the server address
    // disappears.
    EXPECT_EQ(platform->MergeImageUrl("/p/x.jpg"), "https://img.tst.example/p/x.jpg");
}

} // namespace
