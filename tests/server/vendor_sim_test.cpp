// vendor-sim's own rules as a client sees them: sign-in, unknown methods, missing bearer, the reply
// without "data", Reset, the pre-login token, the request id and the error translations.
#include "sim_test.h"

#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/upgrade_methods.h"

#include <stdexcept>

// Drives a simulated gateway through the client and checks its answers to sign-ins, bearer tokens,
// request ids, injected faults and marketplace error codes. The fixture tests share the simulator,
// the client's helper and its session: a test usually signs in, changes the simulator, sends a
// call, then reads the reply or the simulator's list of recorded requests. That order matters,
// because a fault acts on the calls that follow it and recorded requests pile up until Reset. Two
// tests work without the fixture, on the parser for fault text and on method registration.
TEST_F(SimTest, SimulatorSignInChecksTheSeededAccount)
{
    const TVlmRequestPtr request = Helper().NewRequest("UserLogin", "oauth-v6");
    request->SetJsonParams(TJson::Parse(QByteArray(R"({"userName":"velmora","userPwd":"wrong"})")));
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_EQ(reply->GetCode(), 100);
    EXPECT_FALSE(reply->GetSuccess());
    // No session token exists yet, so the sign-in must travel with the pre-login token handed out
    // last. value(0) yields an empty record instead of reading out of range when nothing was
    // recorded.
    EXPECT_EQ(sim.RequestsFor("UserLogin").value(0).bearer, session->LastPreLogin());
}

TEST_F(SimTest, SimulatorAnswersUnknownMethodsWith404AndMissingBearerWith401)
{
    SignIn();
    // HTTP errors reach the caller as -1000 minus the status: 404 becomes -1404 here, 401 becomes
    // -1401 below, and 502 becomes -1502 in the fault test.
    EXPECT_EQ(Helper().Rest("NoSuchMethod", {}, "core-v4")->GetCode(), -1404);
    const TVlmRequestPtr request = Helper().NewRequest("SessionCheck", "core-v4");
    // This replaces the whole parameter list. The client is signed in, so the 401 comes from the
    // Basic scheme standing where a bearer is expected, not from a lost session.
    request->GetParams() = {"@Authorization=Basic x"};
    EXPECT_EQ(request->Execute()->GetCode(), -1401);
}

TEST_F(SimTest, SimulatorReplyWithoutDataSpreadsTheDataMembers)
{
    SignIn();
    sim.SetFault("EchoParams", TSimFault{.noData = true});
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("a", "1")}, "core-v4");
    // Callers must not notice the fault: the members still read as if they lay under "data", both
    // in the whole response and through GetData(). The text "1" sent for a comes back as the
    // number 1.
    EXPECT_FALSE(reply->GetResponse()["data"]["params"].IsNull());
    EXPECT_EQ(reply->GetData()["params"].ToUtf8(), R"({"a":1})");
    EXPECT_EQ(reply->GetData()["shape"].AsString(), "json");
}

TEST_F(SimTest, SimulatorResetForgetsSessionsFaultsAndRequests)
{
    SignIn();
    sim.SetFault("SessionCheck", TSimFault{.httpStatus = 502});
    Helper().Rest("SessionCheck", {}, "core-v4");
    sim.Reset();
    // The list has to be read before the next call, which is recorded again.
    EXPECT_TRUE(sim.Requests().isEmpty());
    const IVlmResponsePtr reply = Helper().Rest("SessionCheck", {}, "core-v4");
    EXPECT_TRUE(reply->GetSuccess());  // the old token is unknown now: code 3, re-login, retry
    EXPECT_EQ(session->relogins, 1);
}

TEST_F(SimTest, FaultsAreSetAtRunTimeByAControlRequestOnTheSimulatorsPort)
{
    SignIn();
    // Posts straight to the simulator's port through the shared pool, past the helper, so a
    // control request carries no token or request id. Only the HTTP status comes back.
    const auto control = [&](const char *action, const QByteArray &body) {
        THttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/_sim/%2").arg(port).arg(QString::fromLatin1(action));
        request.body = body;
        request.contentType = "application/json";
        return THttpPool::Shared().Send(request).status;
    };
    // One use only: the first SessionCheck takes the 502, the second is answered normally.
    EXPECT_EQ(control("fault", R"({"method":"SessionCheck","httpStatus":502,"times":1})"), 200);
    EXPECT_EQ(Helper().Rest("SessionCheck", {}, "core-v4")->GetCode(), -1502);
    EXPECT_TRUE(Helper().Rest("SessionCheck", {}, "core-v4")->GetSuccess()) << "the count ran out";
    // A "code" fault is reported unchanged as 99, without the shift by -1000 that HTTP statuses
    // get.
    EXPECT_EQ(control("fault", R"({"method":"SessionCheck","code":99})"), 200);
    EXPECT_EQ(Helper().Rest("SessionCheck", {}, "core-v4")->GetCode(), 99);
    EXPECT_EQ(control("clear-faults", "{}"), 200);
    EXPECT_TRUE(Helper().Rest("SessionCheck", {}, "core-v4")->GetSuccess());
    // The client still holds its old token and learns of the expiry only from the next reply. Rest
    // then signs in again and repeats the call, hence a success together with one relogin.
    EXPECT_EQ(control("expire-sessions", "{}"), 200);
    EXPECT_TRUE(Helper().Rest("SessionCheck", {}, "core-v4")->GetSuccess()) << "signed in again";
    EXPECT_EQ(session->relogins, 1);
    // A fault must name its method, otherwise the answer is 400; an unknown action gets 404.
    EXPECT_EQ(control("fault", R"({"httpStatus":502})"), 400);
    EXPECT_EQ(control("nothing", "{}"), 404);
    EXPECT_EQ(sim.CountFor("_sim/fault"), 0) << "control requests are not the client's";
}

TEST(SimFaultText, TheSwitchNamesAMethodAndItsSettings)
{
    QString method, error;
    // The same object goes through several parses, so a successful parse must also reset what the
    // text leaves out: times is 2 after the first text and -1 after the second.
    TSimFault fault;
    ASSERT_TRUE(ParseSimFault("TaobaoJdpTbTradeListGet:httpStatus=502,times=2", method, fault, &error)) << error.toStdString();
    EXPECT_EQ(method, "TaobaoJdpTbTradeListGet");
    EXPECT_EQ(fault.httpStatus, 502);
    EXPECT_EQ(fault.times, 2);
    // A setting may be a bare name, which switches it on, and the error argument may be omitted.
    ASSERT_TRUE(ParseSimFault("SessionCheck:nonJson", method, fault));
    EXPECT_TRUE(fault.nonJson);
    EXPECT_EQ(fault.times, -1);
    ASSERT_TRUE(ParseSimFault("SessionCheck:delayMs=40000,times=1", method, fault));
    EXPECT_EQ(fault.delayMs, 40000);
    // A method without settings is refused, and so is a setting with an unknown name.
    EXPECT_FALSE(ParseSimFault("SessionCheck", method, fault, &error));
    EXPECT_FALSE(ParseSimFault("SessionCheck:colour=red", method, fault, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SimMethods, AMethodRegisteredTwiceIsRefused)
{
    TVendorSim sim;  // its own registrations are each made once
    sim.AddMethod("core-v4", "Twice", TSimAuth::None, [](TSimContext &) { return SimOk(); });
    EXPECT_THROW(sim.AddMethod("core-v4", "Twice", TSimAuth::None, [](TSimContext &) { return SimOk(); }), std::logic_error);
    // ReplaceMethod is the way to override a name already taken; an exception here would fail the
    // test.
    sim.ReplaceMethod("core-v4", "Twice", TSimAuth::None, [](TSimContext &) { return SimOk(); });
}

namespace {

// A request that carries exactly the bearer token given, whatever the client holds.
IVlmResponsePtr CallWithBearer(TVlmHelper &helper, const QString &method, const QString &gateway,
                               const QString &bearer, const TJson &params = TJson::Object())
{
    const TVlmRequestPtr request = helper.NewRequest(method, gateway);
    TJson body = params;
    // The bearer travels as a parameter of this reserved name and has to be in the body before
    // SetJsonParams takes it.
    body.Add("@Authorization", "Bearer " + bearer);
    request->SetJsonParams(body);
    return request->Execute();
}

struct TPreLoginCase {
    const char *name;
    const char *method;
    const char *gateway;
};
// GoogleTest finds this overload through the argument's type and prints the case name in failures
// instead of raw bytes.
void PrintTo(const TPreLoginCase &c, std::ostream *os) { *os << c.name; }

class SimPreLoginTest : public SimTest, public testing::WithParamInterface<TPreLoginCase> {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The base set-up runs first; the upgrade methods are then added to its simulator so that
        // the schema cases have something to call.
        AddUpgradeMethods(sim);
    }
    TJson Params() const
    {
        const TPreLoginCase &c = GetParam();
        // Each method needs parameters it accepts, or a reply could fail for a reason other than
        // the token. The QLatin1String wrappers compare text; comparing the bare pointers would
        // compare addresses.
        if (QLatin1String(c.method) == QLatin1String("UserLogin"))
            return TJson::Parse(QByteArray(R"({"userName":"velmora","userPwd":"velmora-pass"})"));
        return TJson::Parse(QByteArray(R"({"page":1,"pageSize":10})"));
    }
    TManualClock clock;
    // Must stay declared after clock, from which it is built. Members are destroyed in reverse
    // order, so the override ends while the clock still exists. Both exist before SetUp runs, so
    // the fixture is set up on manual time.
    TClockOverride clockScope{clock};
};

// What the sign-in and the schema pages take before anybody signed in: the gateway's own pre-login
// token until it expires, or a live session; nothing else.
TEST_P(SimPreLoginTest, TakesOnlyAPreLoginTokenThatHasNotExpiredOrALiveSession)
{
    const TPreLoginCase &c = GetParam();
    auto call = [&](const QString &bearer) { return CallWithBearer(Helper(), c.method, c.gateway, bearer, Params()); };
    EXPECT_EQ(call("made-up-token")->GetCode(), 7);
    EXPECT_TRUE(call(Helper().GetPreloginToken())->GetSuccess());
    // The clock stands still between calls, so this token's age is exactly what Advance adds:
    // accepted at 60 seconds, refused at 61. Its refusal has the same code 7 as a made-up token.
    const QString aging = Helper().GetPreloginToken();
    clock.Advance(60000);
    EXPECT_TRUE(call(aging)->GetSuccess());
    clock.Advance(1000);
    const IVlmResponsePtr expired = call(aging);
    EXPECT_EQ(expired->GetCode(), 7);
    EXPECT_EQ(expired->GetMessage(), QString::fromUtf8("预登录令牌无效或已过期"));

    const QString token = SignIn();
    EXPECT_TRUE(call(token)->GetSuccess());
}

INSTANTIATE_TEST_SUITE_P(Methods, SimPreLoginTest,
                         testing::Values(TPreLoginCase{"SignIn", "UserLogin", "oauth-v6"},
                                         TPreLoginCase{"TableSchemas", "UpgradeTablesGet", "core-v4"},
                                         TPreLoginCase{"TableIndexes", "UpgradeTableIndexesGet", "core-v4"}),
                         [](const testing::TestParamInfo<TPreLoginCase> &info) { return std::string(info.param.name); });

TEST_F(SimTest, SchemaPagesRefuseAnExpiredSession)
{
    AddUpgradeMethods(sim);
    const QString token = SignIn();
    // The token is taken before the expiry. An expired session gets code 3, unlike the 7 for a
    // made-up token on the same page, and the direct Execute shows it without a new sign-in.
    sim.ExpireSessions();
    const IVlmResponsePtr reply = CallWithBearer(Helper(), "UpgradeTablesGet", "core-v4", token);
    EXPECT_EQ(reply->GetCode(), 3);
    EXPECT_FALSE(reply->GetSuccess());
}

struct TRequestIdCase {
    const char *name;
    const char *query;  // after the method's path
    bool accepted;
};
void PrintTo(const TRequestIdCase &c, std::ostream *os) { *os << c.name; }

class SimRequestIdTest : public SimTest, public testing::WithParamInterface<TRequestIdCase> {};

TEST_P(SimRequestIdTest, GatewayRequestsMustCarryAWellFormedRequestId)
{
    const TRequestIdCase &c = GetParam();
    SignIn();
    // The URL is written out so that its query is exactly the text of the case.
    const IVlmResponsePtr reply =
        Helper().NewUrlRequest(QStringLiteral("http://core-v4.gw.velmora.test/PublicEcho") + QString::fromLatin1(c.query),
                               QString())
            ->Execute();
    EXPECT_EQ(reply->GetHttpStatus(), c.accepted ? 200 : 400);
    EXPECT_EQ(reply->GetSuccess(), c.accepted);
}

// The accepted form is eight capital hex digits, a dash and eight more. NoDash puts a 0 in place
// of the dash, keeping all 17 characters, so length alone cannot be what refuses it.
INSTANTIATE_TEST_SUITE_P(
    Forms, SimRequestIdTest,
    testing::Values(TRequestIdCase{"TheClientsForm", "?reqid=0A1B2C3D-00F00001", true},
                    TRequestIdCase{"Missing", "", false},
                    TRequestIdCase{"Empty", "?reqid=", false},
                    TRequestIdCase{"SmallLetters", "?reqid=0a1b2c3d-00f00001", false},
                    TRequestIdCase{"NoDash", "?reqid=0A1B2C3D000F00001", false},
                    TRequestIdCase{"ShortGroup", "?reqid=0A1B2C3-00F00001", false},
                    TRequestIdCase{"NotHex", "?reqid=0A1B2C3G-00F00001", false}),
    [](const testing::TestParamInfo<TRequestIdCase> &info) { return std::string(info.param.name); });

TEST_F(SimTest, EveryRequestOfTheClientCarriesARequestIdTheSimulatorTakes)
{
    SignIn();
    ASSERT_TRUE(Helper().Rest("EchoParams", {}, "core-v4")->GetSuccess());
    // The list also holds the requests made by SignIn, so the sign-in is checked along with
    // EchoParams.
    for (const TSimRequest &request : sim.Requests())
        EXPECT_TRUE(SimRequestIdValid(request.query.queryItemValue("reqid"))) << request.method.toStdString();
}

struct TSimTranslationCase {
    const char *name;
    const char *method;
    const char *code;
    const char *subCode;
    const char *message;
    bool translated;
    const char *expected;
    int internalCode;
};
void PrintTo(const TSimTranslationCase &c, std::ostream *os) { *os << c.name; }

class SimErrorTranslationTest : public SimTest, public testing::WithParamInterface<TSimTranslationCase> {};

TEST_P(SimErrorTranslationTest, SeededRulesTranslateMarketplaceErrors)
{
    const TSimTranslationCase &c = GetParam();
    SignIn();
    QString message = QString::fromUtf8(c.message);
    // Starts at 0, which no case expects, so the -16 of the untranslated cases proves that the
    // code is written even when no rule applies.
    int internalCode = 0;
    EXPECT_EQ(Helper().GetErrorTranslation(c.method, c.code, c.subCode, message, internalCode), c.translated);
    EXPECT_EQ(message, QString::fromUtf8(c.expected));
    EXPECT_EQ(internalCode, c.internalCode);
    const QList<TSimRequest> sent = sim.RequestsFor("ErrorTranslationGet");
    // One translation costs one request; the assertion also guards the index below.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Param("code"), QString::fromLatin1(c.code));
}

// The first two cases differ only in the sub code: the named one finds its own rule (-4), an empty
// one takes the last rule (-10). The groups case carries the 12 from the message into the
// translated text. Code 15 with the same sub code under another method matches nothing, so the
// message stays and the code is -16.
INSTANTIATE_TEST_SUITE_P(
    Rules, SimErrorTranslationTest,
    testing::Values(
        TSimTranslationCase{"MethodRule", "TaobaoTradeFullinfoGet", "15", "isv.trade-not-exist", "Remote service error",
                         true, "订单不存在或不属于当前店铺", -4},
        TSimTranslationCase{"LastRuleWithoutSubCode", "TaobaoTradeFullinfoGet", "15", "", "Remote service error", true,
                         "淘宝服务器响应超时，请稍后重试", -10},
        TSimTranslationCase{"RuleOfAnyMethodWithGroups", "TaobaoTradesSoldGet", "7",
                         "accesscontrol.limited-by-app-access-count", "This ban will last for 12 seconds", true,
                         "接口调用过于频繁，请 12 秒后再试", -8},
        TSimTranslationCase{"RuleOfAnyMethod", "TaobaoItemsOnsaleGet", "27", "", "Invalid session", true,
                         "店铺授权已失效，请重新授权", -105},
        TSimTranslationCase{"MethodRulesStayWithTheirMethod", "TaobaoItemsOnsaleGet", "15", "isv.trade-not-exist",
                         "Remote service error", false, "Remote service error", -16},
        TSimTranslationCase{"UnknownCode", "TaobaoTradeFullinfoGet", "99", "", "other", false, "other", -16}),
    [](const testing::TestParamInfo<TSimTranslationCase> &info) { return std::string(info.param.name); });

}  // namespace
