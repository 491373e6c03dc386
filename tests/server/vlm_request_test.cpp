// Gateway requests against vendor-sim: the wire format, tokens, special parameters, reply normalisation,
// HTTP failures, retries on time-out and expired sessions, the asynchronous form and the fake replies.
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace {

// Registers a method that answers a fixed reply body.
void AddFixedReply(TVendorSim &sim, const QString &method, const QByteArray &reply)
{
    // The reply text is parsed before registration and the handler captures the result by value,
    // because `reply` is a reference that may be gone by the time the method is called.
    const TJson body = TJson::Parse(reply);
    sim.ReplaceMethod("core-v4", method, TSimAuth::None, [body](TSimContext &) { return body; });
}

// Runs `call` and turns an EShopException into its code, with 0 standing for a normal return.
// `message` and `help` are written just when the exception arrives, so a variable reused across
// calls keeps its old text if nothing is thrown. An exception of another type passes through and
// fails the test.
int ExceptionCode(const std::function<void()> &call, QString *message = nullptr, QString *help = nullptr)
{
    try {
        call();
    } catch (const EShopException &e) {
        if (message)
            *message = e.Message();
        if (help)
            *help = e.ErrorData().Help;
        return e.Code();
    }
    return 0;
}

}  // namespace

TEST_F(SimTest, GatewayRequestCarriesGatewayMethodRequestIdUserAndToken)
{
    const QString token = SignIn();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(Helper().GetUserId(), 10001);

    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("a", "1")}, "core-v4");
    ASSERT_TRUE(reply->GetSuccess()) << reply->GetErrorText().toStdString();

    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 1);
    const TSimRequest &request = received[0];
    EXPECT_EQ(request.gateway, "core-v4");
    EXPECT_EQ(request.host, "core-v4.gw.velmora.test");
    // Two groups of eight upper-case hex digits joined by a hyphen, such as 0012AB34-0000000F. The
    // next test relies on this split.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{8}$").match(request.query.queryItemValue("reqid")).hasMatch());
    EXPECT_EQ(request.query.queryItemValue("vlmuid"), "10001");
    EXPECT_EQ(request.bearer, token);
    // The raw header is compared as well as the simulator's own `bearer` field, so the "Bearer "
    // scheme and its single space are pinned too.
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + token.toUtf8());
}

// The part of reqid before the hyphen stays the same between calls and the part after it is a
// hexadecimal counter. It is compared as a number, not as text: 0000000F must be followed by
// 00000010, that is 15 + 1 = 16. The two calls have to be adjacent, since another request drawing
// a number between them would break the difference of one.
TEST_F(SimTest, SuccessiveRequestsTakeSuccessiveSequenceNumbers)
{
    SignIn();
    Helper().Rest("EchoParams", {}, "core-v4");
    Helper().Rest("EchoParams", {}, "core-v4");
    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 2);
    const QStringList first = received[0].query.queryItemValue("reqid").split('-');
    const QStringList second = received[1].query.queryItemValue("reqid").split('-');
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(second[1].toUInt(nullptr, 16), first[1].toUInt(nullptr, 16) + 1);
}

TEST_F(SimTest, DouyinGatewayIsServedUnderTheSecondDomain)
{
    // GatewayUrl just builds the address, so nothing is sent here. The comparison stops at
    // "reqid=" because the value after it changes from call to call.
    EXPECT_TRUE(Helper().GatewayUrl("douyin-v8", "X").startsWith("http://douyin-v8.gw2.velmora.test/X?reqid="));
    EXPECT_TRUE(Helper().GatewayUrl("taobao-v8", "X").startsWith("http://taobao-v8.gw.velmora.test/X?reqid="));
}

// One row of the body shape test: what is put into the request, and the exact bytes that must
// reach the simulator.
struct TShapeCase {
    const char *name;
    QStringList form;
    QByteArray json;  // empty: no JSON parameters
    QByteArray expectedContentType;
    QByteArray expectedBody;
    QString expectedQueryField;  // a form field that must arrive in the query ("" for none)
};

// googletest finds PrintTo through the namespace of its argument, so it must stay beside the
// struct. Without it a failing row would be shown as raw bytes instead of by its name.
void PrintTo(const TShapeCase &c, std::ostream *os) { *os << c.name; }

class BodyShapeTest : public SimTest, public testing::WithParamInterface<TShapeCase> {};

// Form fields and JSON parameters are filled separately, and the presence of JSON decides the
// shape. With JSON the body is the JSON text and the form fields move to the query; without it the
// fields are the URL-encoded body.
TEST_P(BodyShapeTest, ArrivesAsSent)
{
    const TShapeCase &c = GetParam();
    SignIn();
    const TVlmRequestPtr request = Helper().NewRequest("EchoParams", "core-v4");
    request->GetParams() = c.form;
    // SetJsonParams is skipped for an empty text, not called with an empty object, so that the
    // rows without JSON stay form requests.
    if (!c.json.isEmpty())
        request->SetJsonParams(TJson::Parse(c.json));
    ASSERT_TRUE(request->Execute()->GetSuccess());
    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].contentType, c.expectedContentType);
    EXPECT_EQ(received[0].body, c.expectedBody);
    if (!c.expectedQueryField.isEmpty()) {
        // The expected value is fixed here rather than held in the row, so a new row that names a
        // query field must send "中 文" in it. The value travels percent-encoded, hence the full
        // decoding before the comparison.
        EXPECT_EQ(received[0].query.queryItemValue(c.expectedQueryField, QUrl::FullyDecoded), "中 文");
    }
}

// In FormOnly the value of "k=a&b" is a&b; its ampersand must become %26, or the receiver would
// see a second field named b. A space becomes %20 and not a plus sign. The Nothing row shows that
// a request without parameters still declares the form content type, with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BodyShapeTest,
    testing::Values(
        TShapeCase{"JsonOnly", {}, R"({"a":1,"b":"x"})", "application/json;charset=UTF-8", R"({"a":1,"b":"x"})", ""},
        TShapeCase{"JsonAndForm", {"q=中 文"}, R"({"a":1})", "application/json;charset=UTF-8", R"({"a":1})", "q"},
        TShapeCase{"FormOnly", {"name=中 文", "k=a&b"}, "", "application/x-www-form-urlencoded;charset=UTF-8",
                   "name=%E4%B8%AD%20%E6%96%87&k=a%26b", ""},
        TShapeCase{"Nothing", {}, "", "application/x-www-form-urlencoded;charset=UTF-8", "", ""}),
    [](const testing::TestParamInfo<TShapeCase> &info) { return info.param.name; });

// One row of the token choice: the two tokens the helper holds, the kind of request, and the
// bearer that must win.
struct TTokenCase {
    const char *name;
    const char *loginSessionId;
    const char *accessToken;
    bool urlRequest;  // a full-URL request always ignores the session token
    const char *expectedBearer;  // nullptr: the session's pre-login token
};

void PrintTo(const TTokenCase &c, std::ostream *os) { *os << c.name; }

class TokenChoiceTest : public SimTest, public testing::WithParamInterface<TTokenCase> {};

// There is no SignIn here, so the helper holds just the tokens the row sets. Empty strings are set
// as well and count as no token.
TEST_P(TokenChoiceTest, PicksTheBearerInOrder)
{
    const TTokenCase &c = GetParam();
    Helper().SetLoginSessionId(c.loginSessionId);
    Helper().SetAccessToken(c.accessToken);
    // The full-URL form is pointed at the simulator's own port, so that request is recorded and
    // can be checked like a gateway request.
    const TVlmRequestPtr request =
        c.urlRequest ? Helper().NewUrlRequest(QStringLiteral("http://127.0.0.1:%1").arg(port), "PublicEcho")
                     : Helper().NewRequest("PublicEcho", "core-v4");
    request->Execute();
    const QList<TSimRequest> received = sim.RequestsFor("PublicEcho");
    ASSERT_EQ(received.size(), 1);
    // The pre-login token is read from the session after Execute, so the comparison uses the one
    // last handed out, including one obtained during this call.
    EXPECT_EQ(received[0].bearer, c.expectedBearer ? QString::fromLatin1(c.expectedBearer) : session->LastPreLogin());
}

// The order is pending login session, then access token, then pre-login token. Rows two and four
// hold the same tokens and differ in the URL flag alone: the gateway request sends access-1, the
// URL request falls back to the pre-login token. Rows one and five show that a pending login
// session wins in both forms.
INSTANTIATE_TEST_SUITE_P(
    Order, TokenChoiceTest,
    testing::Values(TTokenCase{"PendingLoginSessionFirst", "login-session-1", "access-1", false, "login-session-1"},
                    TTokenCase{"AccessToken", "", "access-1", false, "access-1"},
                    TTokenCase{"PreLoginWithoutAccessToken", "", "", false, nullptr},
                    TTokenCase{"PreLoginForUrlRequests", "", "access-1", true, nullptr},
                    TTokenCase{"PendingSessionEvenForUrlRequests", "login-session-1", "access-1", true,
                               "login-session-1"}),
    [](const testing::TestParamInfo<TTokenCase> &info) { return info.param.name; });

TEST_F(SimTest, EmptyTokenFailsWithMinus104BeforeSending)
{
    // Without a session there is no source for a pre-login token, and without SignIn no other
    // token was set, so the choice ends empty.
    Helper().SetSession(nullptr);
    QString message;
    EXPECT_EQ(ExceptionCode([&] { Helper().Rest("EchoParams", {}, "core-v4"); }, &message), -104);
    EXPECT_EQ(message, QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST_F(SimTest, AtParametersTravelAsHeadersAndDoubleUnderscoreNeverTravels)
{
    SignIn();
    // A form request whose only parameter is a header: no form field at all.
    TVlmRequestPtr request = Helper().NewRequest("EchoParams", "core-v4");
    // The leading @ turns the field into a header whose name is the rest, X-Trace. It is then no
    // longer a form field, which is why the body checked below is empty.
    request->GetParams() = {"@X-Trace=abc"};
    ASSERT_TRUE(request->Execute()->GetSuccess());
    // A JSON request with a header and a local-only member.
    request = Helper().NewRequest("EchoParams", "core-v4");
    request->SetJsonParams(TJson::Parse(QByteArray(R"({"@X-Trace":"def","__local":"secret-value","a":1})")));
    ASSERT_TRUE(request->Execute()->GetSuccess());

    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].Header("X-Trace"), "abc");
    EXPECT_TRUE(received[0].body.isEmpty());
    EXPECT_EQ(received[1].Header("X-Trace"), "def");
    // Three members went in and one comes out: "@X-Trace" became a header and "__local" was
    // dropped. The exact comparison would show either of them if it leaked into the body.
    EXPECT_EQ(received[1].body, R"({"a":1})");
}

TEST_F(SimTest, CustomAuthorizationIsKeptForEveryLaterTry)
{
    SignIn();
    // Code 3 for the first two sends makes the request retry, and the third send gets the real
    // answer.
    sim.SetFault("PublicEcho", TSimFault{.code = 3, .times = 2});
    const TVlmRequestPtr request = Helper().NewRequest("PublicEcho", "core-v4");
    // A header given by the caller replaces the token that would otherwise be chosen. It has to
    // survive the retries too, where a renewed session token could take its place.
    request->SetJsonParams(TJson::Parse(QByteArray(R"({"@Authorization":"Bearer custom-token"})")));
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_TRUE(reply->GetSuccess());
    const QList<TSimRequest> received = sim.RequestsFor("PublicEcho");
    ASSERT_EQ(received.size(), 3);
    for (const TSimRequest &r : received)
        EXPECT_EQ(r.bearer, "custom-token");
    // Retries are counted without the first send: three requests received, two of them retries.
    EXPECT_EQ(request->GetRetryTimes(), 2);
}

TEST_F(SimTest, UnsetOrCompoundParametersFailWithMinus2BeforeSending)
{
    SignIn();
    QString message, help;
    EXPECT_EQ(ExceptionCode([&] { Helper().Rest("EchoParams", {HttpPair("must", "", true)}, "core-v4"); }, &message,
                            &help),
              -2);
    EXPECT_EQ(message, QString::fromUtf8("请求 EchoParams 的参数 must 未赋值"));
    EXPECT_EQ(help, QString::fromUtf8("请与开发人员联系修正此问题"));
    const THttpPairs nested = {HttpPair("group", THttpPairs{HttpPair("a", "1")}, true)};
    // The last argument, false, selects the form encoding, which cannot express a nested list. The
    // group does hold a value, so the failure concerns its type and not a missing assignment.
    EXPECT_EQ(ExceptionCode([&] { Helper().Rest("EchoParams", nested, "core-v4", {}, false); }, &message), -2);
    EXPECT_EQ(message, QString::fromUtf8("请求 EchoParams 的参数 group 为复合类型,UrlFormed 格式不支持该类型"));
    // This must be checked before the allowed call below, which does reach the simulator.
    EXPECT_TRUE(sim.Requests().isEmpty());

    // Allowed empty and forced to a string: an empty text travels.
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("must", "", true, true, true)}, "core-v4");
    // value(0) gives a default-built request if none arrived, so the comparison fails instead of
    // reading past the end of the list.
    EXPECT_EQ(sim.RequestsFor("EchoParams").value(0).body, R"({"must":""})");
    EXPECT_TRUE(reply->GetSuccess());
}

// One row of the reply normalisation: the body the gateway sends, and the data node and success
// state the caller must see. In the rows below success follows "flag".
struct TNormaliseCase {
    const char *name;
    QByteArray reply;
    QByteArray expectedData;  // compact JSON of the data node
    bool expectedSuccess;
};

void PrintTo(const TNormaliseCase &c, std::ostream *os) { *os << c.name; }

class ReplyNormaliseTest : public SimTest, public testing::WithParamInterface<TNormaliseCase> {};

TEST_P(ReplyNormaliseTest, GivesTheDataNode)
{
    const TNormaliseCase &c = GetParam();
    // The method has to be in place before the call below. The reply travels the normal HTTP path,
    // so the row tests the handling a real gateway body would get.
    AddFixedReply(sim, "Fixed", c.reply);
    SignIn();
    const IVlmResponsePtr reply = Helper().Rest("Fixed", {}, "core-v4");
    EXPECT_EQ(reply->GetData().ToUtf8(), c.expectedData);
    EXPECT_EQ(reply->GetSuccess(), c.expectedSuccess);
}

// Members that are not known reply fields form the data when there is no "data" member: none gives
// {}, one gives its bare value, two give an object. In the last row "v" is the one unknown member,
// so the data is 5. A "data" text is parsed when it holds valid JSON and otherwise stays text,
// quotes included. For code 4 the message is parsed into the data, but not when a "data" text was
// already there: that row gives [1], not {"y":2}.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyNormaliseTest,
    testing::Values(
        TNormaliseCase{"OneFurtherMemberIsTheData", R"({"flag":true,"code":0,"items":[1,2]})", "[1,2]", true},
        TNormaliseCase{"TwoFurtherMembersMakeAnObject", R"({"flag":true,"code":0,"a":1,"b":[2]})", R"({"a":1,"b":[2]})",
                       true},
        TNormaliseCase{"OnlyFlagGivesAnEmptyObject", R"({"flag":true})", "{}", true},
        TNormaliseCase{"DataTextWithAnObjectIsParsed", R"({"flag":true,"data":"{\"x\":1}"})", R"({"x":1})", true},
        TNormaliseCase{"DataTextThatIsNoJsonStaysText", R"({"flag":true,"data":"[oops"})", R"("[oops")", true},
        TNormaliseCase{"FailedDataTextStopsHandling", R"({"flag":false,"code":4,"data":"[1]","msg":"{\"y\":2}"})", "[1]",
                       false},
        TNormaliseCase{"Code4PutsTheMessageIntoTheData", R"({"flag":false,"code":4,"msg":"{\"error_code\":7}"})",
                       R"({"error_code":7})", false},
        TNormaliseCase{"ReplyFieldsStayOutOfTheData",
                       R"({"flag":true,"code":0,"msg":"","tkexp":false,"hurl":"","exterr":"","time":"2026-01-01 00:00:00","tktm":1,"v":5})",
                       "5", true}),
    [](const testing::TestParamInfo<TNormaliseCase> &info) { return info.param.name; });

TEST_F(SimTest, BareUrlReplyIsWrappedAndAUrlWithPathIsNormalised)
{
    sim.ReplaceMethod("*", "plain", TSimAuth::None, [](TSimContext &) { return TJson::Parse(QByteArray(R"({"answer":42})")); });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The path is part of the URL and the method name is empty. In this form the body is taken as
    // the data unchanged, inside a successful reply built around it.
    const IVlmResponsePtr bare = Helper().NewUrlRequest(base + "/plain", "")->Execute();
    EXPECT_TRUE(bare->GetSuccess());
    EXPECT_TRUE(bare->GetRequest() != nullptr);
    EXPECT_EQ(bare->GetData().ToUtf8(), R"({"answer":42})");
    EXPECT_EQ(bare->GetResponse()["tkexp"].AsBool(true), false);

    const IVlmResponsePtr withPath = Helper().NewUrlRequest(base, "plain")->Execute();
    EXPECT_FALSE(withPath->GetSuccess());  // normalised: the reply has no "flag"
    // The same body now goes through normalisation: "answer" is its one further member, so the
    // data is the bare value 42.
    EXPECT_EQ(withPath->GetData().ToUtf8(), "42");
}

// The expected code is the status plus 1000, negated: 404 gives -(1000 + 404) = -1404.
struct TVlmRequestStatusCase {
    const char *name;
    int status;
    int expectedCode;
};

void PrintTo(const TVlmRequestStatusCase &c, std::ostream *os) { *os << c.name; }

class HttpStatusTest : public SimTest, public testing::WithParamInterface<TVlmRequestStatusCase> {};

// An HTTP error comes back as a reply and does not throw from Rest. It becomes an exception when
// the caller asks for it through EnsureSuccess, with the same code and message.
TEST_P(HttpStatusTest, BecomesAFailedReply)
{
    const TVlmRequestStatusCase &c = GetParam();
    SignIn();
    // No `times` is given, so the fault stays in force. A retry would therefore meet it again and
    // show up in the count below.
    sim.SetFault("EchoParams", TSimFault{.httpStatus = c.status});
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {}, "core-v4");
    EXPECT_EQ(reply->GetCode(), c.expectedCode);
    EXPECT_FALSE(reply->GetSuccess());
    // The data is null here, unlike the empty object that a successful reply without further
    // members gives.
    EXPECT_TRUE(reply->GetData().IsNull());
    EXPECT_FALSE(reply->GetMessage().isEmpty());
    EXPECT_EQ(sim.CountFor("EchoParams"), 1);  // no retry for a plain HTTP error
    QString message;
    EXPECT_EQ(ExceptionCode([&] { reply->EnsureSuccess(); }, &message), c.expectedCode);
    EXPECT_EQ(message, reply->GetMessage());
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest,
                         testing::Values(TVlmRequestStatusCase{"NotFound", 404, -1404}, TVlmRequestStatusCase{"ServerError", 500, -1500},
                                         TVlmRequestStatusCase{"BadGateway", 502, -1502}),
                         [](const testing::TestParamInfo<TVlmRequestStatusCase> &info) { return info.param.name; });

TEST_F(SimTest, StalledMethodIsTriedFourTimesThenGivesMinus13002)
{
    SignIn();
    // Set after SignIn, so signing in still runs with the former limit. The 250 ms must stay well
    // below the simulator's delay of 2000 ms, or an answer could arrive in time.
    THttpPool::Shared().SetDefaultTimeoutMs(250);
    sim.SetFault("EchoParams", TSimFault{.delayMs = 2000});
    const TVlmRequestPtr request = Helper().NewRequest("EchoParams", "core-v4");
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_EQ(reply->GetCode(), -13002);
    // The time-out is reported as status 12002, and the reply code follows the same rule as for
    // HTTP errors: -(1000 + 12002) = -13002.
    EXPECT_EQ(request->GetHttpStatus(), 12002);
    EXPECT_EQ(request->GetRetryTimes(), 3);
    // One first send and three retries make four requests.
    EXPECT_EQ(sim.CountFor("EchoParams"), 4);
}

// A request marked with RunOncePair may already have taken effect on the server when the time-out
// strikes, so sending it again could apply the change twice.
TEST_F(SimTest, AChangingCallIsNotSentAgainAfterATimeOut)
{
    SignIn();
    THttpPool::Shared().SetDefaultTimeoutMs(250);
    // The fault covers one send. A retry would have succeeded, so the time-out code below proves
    // that none was made.
    sim.SetFault("EchoParams", TSimFault{.delayMs = 2000, .times = 1});
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("tid", "1"), RunOncePair()}, "core-v4");
    EXPECT_EQ(reply->GetCode(), -13002);
    EXPECT_EQ(reply->GetRequest()->GetRetryTimes(), 0);
    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 1);
    EXPECT_FALSE(received[0].params.Contains(QString::fromLatin1(RunOnceParam))) << "the mark stays on this side";
}

TEST_F(SimTest, TimeOutThenAnswerSucceedsOnTheRetry)
{
    SignIn();
    THttpPool::Shared().SetDefaultTimeoutMs(250);
    // The same single stall as in the run-once test, but without the mark: the second send is
    // allowed and gets the answer.
    sim.SetFault("EchoParams", TSimFault{.delayMs = 2000, .times = 1});
    const TVlmRequestPtr request = Helper().NewRequest("EchoParams", "core-v4");
    EXPECT_TRUE(request->Execute()->GetSuccess());
    EXPECT_EQ(request->GetRetryTimes(), 1);
}

TEST_F(SimTest, ExpiredSessionIsRenewedAndTheCallRetried)
{
    const QString oldToken = SignIn();
    // The sessions end on the simulator's side while the helper still holds its token, so the
    // first send goes out with the old one and is refused.
    sim.ExpireSessions();
    const TVlmRequestPtr request = Helper().NewRequest("SessionCheck", "core-v4");
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_TRUE(reply->GetSuccess()) << reply->GetErrorText().toStdString();
    EXPECT_EQ(session->relogins, 1);
    const QList<TSimRequest> received = sim.RequestsFor("SessionCheck");
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].bearer, oldToken);
    EXPECT_NE(received[1].bearer, oldToken);
    // The new token must be stored in the helper before the retry is built; otherwise the retry
    // would repeat the expired one.
    EXPECT_EQ(received[1].bearer, Helper().GetAccessToken());
    EXPECT_TRUE(reply->GetResponse().Contains("tkexp"));
    // Token validity reflects the last reply, not the refused first one.
    EXPECT_TRUE(request->GetTokenValid());
}

TEST_F(SimTest, Code3IsRetriedAtMostThreeTimesAndTheFourthReplyReturned)
{
    SignIn();
    // Without `times` the code never clears, so the retry limit is what ends the call.
    sim.SetFault("SessionCheck", TSimFault{.code = 3});
    const TVlmRequestPtr request = Helper().NewRequest("SessionCheck", "core-v4");
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_EQ(reply->GetCode(), 3);
    EXPECT_FALSE(reply->GetSuccess());
    EXPECT_FALSE(request->GetTokenValid());
    // One new login before each of the three retries, and none after the fourth reply.
    EXPECT_EQ(session->relogins, 3);
    EXPECT_EQ(sim.CountFor("SessionCheck"), 4);
    request->Retry();  // a caller's own retry after the third does nothing
    EXPECT_EQ(sim.CountFor("SessionCheck"), 4);
}

TEST_F(SimTest, Code6RaisesTheUpgradeSignal)
{
    SignIn();
    // Atomic because the signal's handler may run on another thread than the one polling it below.
    std::atomic<int> raised{0};
    int owner = 0;
    // The address of `owner` is the key under which Clear removes the handler later. The value of
    // the integer does not matter.
    Workers().Wait("System.Upgrade.Needed", [&raised](TJob &) { ++raised; }, &owner);
    sim.SetFault("EchoParams", TSimFault{.code = 6});
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {}, "core-v4");
    EXPECT_EQ(reply->GetCode(), 6);
    // EXPECT rather than ASSERT, so that a failure still reaches Clear. The handler refers to the
    // local counter and must be removed before that goes out of scope.
    EXPECT_TRUE(WaitFor([&] { return raised.load() == 1; }));
    Workers().Clear(&owner);
}

TEST_F(SimTest, NonJsonBodyFailsWithThePoolText)
{
    SignIn();
    sim.SetFault("EchoParams", TSimFault{.nonJson = true});
    QString message;
    // Unlike an HTTP error status, a body that cannot be parsed makes Rest itself throw, so there
    // is no reply to inspect.
    EXPECT_EQ(ExceptionCode([&] { Helper().Rest("EchoParams", {}, "core-v4"); }, &message), -1);
    const QByteArray body("<html><body>网关维护中</body></html>");
    // The size is in bytes, not characters: the five Chinese characters take three bytes each in
    // UTF-8, so the text reports 12 + 15 + 14 = 41. The number is filled in before the body is
    // appended, so a percent sign in the body could not be taken for a placeholder.
    EXPECT_EQ(message, QString::fromUtf8("当前内容不是有效的 Json 格式:\r\n(%1 字节) ").arg(body.size()) + QString::fromUtf8(body));
}

TEST_F(SimTest, AsyncCallbackRunsOnceOnTheGuiThreadWithTheLastReply)
{
    SignIn();
    // Two failing replies come before the good one. The callback must not see them, just the reply
    // that ends the retries.
    sim.SetFault("SessionCheck", TSimFault{.code = 3, .times = 2});
    std::atomic<int> calls{0};
    bool onGuiThread = false;
    IVlmResponsePtr last;
    const IVlmResponsePtr immediate = Helper().Rest("SessionCheck", {}, "core-v4", [&](const IVlmResponsePtr &reply) {
        ++calls;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        last = reply;
    });
    // With a callback Rest returns null at once, and the reply is delivered through the callback
    // alone.
    EXPECT_EQ(immediate, nullptr);
    ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }));
    // The condition is never true, so this waits the full 200 ms.
    WaitFor([] { return false; }, 200);  // a second call would arrive meanwhile
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onGuiThread);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->GetSuccess());
    EXPECT_EQ(last->GetRequest()->GetRetryTimes(), 2);
    EXPECT_EQ(session->relogins, 2);
    EXPECT_EQ(sim.CountFor("SessionCheck"), 3);
}

TEST_F(SimTest, AsyncTimeOutsEndWithOneCallback)
{
    SignIn();
    // Four tries of 200 ms each put the callback about 0.8 s after the call. The time-outs in
    // between are retried without being reported.
    THttpPool::Shared().SetDefaultTimeoutMs(200);
    sim.SetFault("EchoParams", TSimFault{.delayMs = 2000});
    std::atomic<int> calls{0};
    int code = 0;
    Helper().Rest("EchoParams", {}, "core-v4", [&](const IVlmResponsePtr &reply) {
        ++calls;
        code = reply->GetCode();
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, -13002);
    EXPECT_EQ(sim.CountFor("EchoParams"), 4);
}

TEST_F(SimTest, AsyncEmptyPairsSendAnEmptyObject)
{
    SignIn();
    std::atomic<bool> done{false};
    // An empty pair list passed to Rest still counts as JSON parameters and is sent as {}. A
    // request from NewRequest that was given no parameters sends an empty body instead.
    EXPECT_EQ(Helper().Rest("EchoParams", {}, "core-v4", [&](const IVlmResponsePtr &) { done = true; }), nullptr);
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(sim.RequestsFor("EchoParams").value(0).body, "{}");
}

TEST_F(SimTest, StringListParametersBecomeTypedJsonMembersOrFormFields)
{
    SignIn();
    // The flag after the list selects JSON, and the type comes from the text of the value: 12
    // becomes a number, true a boolean, {"k":1} an object. Text that is no JSON, such as abc,
    // stays a string, and a quoted value loses its quotes.
    Helper().Rest("EchoParams", {"n=12", "t=abc", "b=true", "o={\"k\":1}", "s=\"q\""}, true, {}, "core-v4");
    Helper().Rest("EchoParams", {"n=12", "t=abc"}, false, {}, "core-v4");
    // When a JSON object is passed as well, it is the whole body: n=12 is not merged into it,
    // although the flag asks for JSON.
    Helper().Rest("EchoParams", {"n=12"}, true, {}, "core-v4", TJson::Parse(QByteArray(R"({"ctx":true})")));
    const QList<TSimRequest> received = sim.RequestsFor("EchoParams");
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].body, R"({"n":12,"t":"abc","b":true,"o":{"k":1},"s":"q"})");
    EXPECT_EQ(received[1].body, "n=12&t=abc");
    EXPECT_EQ(received[2].body, R"({"ctx":true})");
}

TEST_F(SimTest, FakeResponseReadsOnlyTheMethodFileFromTheDataFolder)
{
    TVlmSwitches switches;
    switches.FakeResponse = true;
    Helper().SetSwitches(switches);
    SignIn();
    // The slash of the method name becomes a dot, so Orders/List is looked up as
    // Orders.List_response.json directly in the data folder.
    QFile file(TAppPaths::DataDir() + "/Orders.List_response.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"flag":true,"code":0,"data":{"fake":1}})");
    // Closing flushes the buffered text, which must be on disk before the call reads it.
    file.close();
    const IVlmResponsePtr reply = Helper().Rest("Orders/List", {}, "core-v4");
    EXPECT_EQ(reply->GetData().ToUtf8(), R"({"fake":1})");
    // This relies on SignIn leaving no entry in the simulator's request list.
    EXPECT_TRUE(sim.Requests().isEmpty());

    // A name that would leave the folder is never looked up: the call goes to the gateway.
    const IVlmResponsePtr real = Helper().Rest("../EchoParams", {}, "core-v4");
    // Counted over the whole list and not by method name, because the name sent here contains
    // "../".
    EXPECT_EQ(sim.Requests().size(), 1);
    Q_UNUSED(real);
}

TEST_F(SimTest, ServerTimeOfTheReplySetsTheClientClock)
{
    SignIn();
    // Set after signing in, so the reply to the call below is what brings the clock that is one
    // hour ahead.
    sim.WithState([](TSimState &state) { state.clockOffsetSeconds = 3600; });
    std::atomic<int> mismatches{0};
    int owner = 0;
    // The handler must be registered before the call, since the signal is raised by the reply's
    // server time.
    Workers().Wait("System.Time.Mismatch", [&](TJob &) { ++mismatches; }, &owner);
    Helper().Rest("EchoParams", {}, "core-v4");
    TDateTime serverTime;
    ASSERT_TRUE(Helper().ServerTimeReady(&serverTime));
    // The tolerance of 5 s covers the time between the reply and this line; the offset of 3600 s
    // is far outside it.
    EXPECT_NEAR(double(TDateTime::Now().SecondsTo(serverTime)), 3600.0, 5.0);
    EXPECT_TRUE(WaitFor([&] { return mismatches.load() == 1; }));
    Workers().Clear(&owner);
}

// A caller that holds only the two interfaces reaches every operation: fill, send (waiting and not),
// read the exchange, check, retry.
TEST_F(SimTest, CallersNeedNothingButTheTwoInterfaces)
{
    SignIn();
    sim.WithState([](TSimState &state) { state.clockOffsetSeconds = 30; });
    const IVlmRequestPtr request = Helper().NewRequest("EchoParams", "core-v4");
    // The JSON parameters are made an object first so that Add has one to put its member into.
    request->GetJsonParams() = TJson::Object();
    request->GetJsonParams().Add("a", 1);
    // JSON and form parameters together: "a" must arrive in the body and "q" in the query, as the
    // echoed reply shows below.
    request->GetParams() << "q=2";
    EXPECT_EQ(request->GetMethod(), "EchoParams");
    EXPECT_TRUE(request->GetUrl().contains("/EchoParams?reqid="));
    EXPECT_FALSE(request->GetTokenValid());  // no reply yet

    const IVlmResponsePtr reply = request->Execute();
    EXPECT_EQ(reply->GetRequest(), request);
    EXPECT_TRUE(request->GetTokenValid());
    EXPECT_EQ(reply->GetHttpStatus(), 200);
    EXPECT_FALSE(reply->GetStatusText().isEmpty());
    EXPECT_LT(reply->GetUsedTime(), 5000u);
    EXPECT_EQ(reply->GetHelp(), nullptr);
    EXPECT_TRUE(reply->GetHelpText().isEmpty());
    // The times are in days, so 86400 turns them into seconds. The simulator runs 30 s ahead, so
    // local time plus 30 must meet the server time within 2 s.
    EXPECT_NEAR(TVlmHelper::LocalNow().Value() * 86400.0 + 30, reply->GetServerTime().Value() * 86400.0, 2.0);
    EXPECT_EQ(reply->GetClientIp(), Helper().HeldWanIp());
    EXPECT_EQ(reply->GetData()["params"]["a"].AsInt(), 1);
    EXPECT_EQ(reply->GetData()["query"].ValueByName("q"), "2");

    // A method handler gets the tag and keeps a failed reply from raising; without one it raises.
    request->SetJsonParams(TJson::Parse(QByteArray(R"({"b":true})")));
    sim.SetFault("EchoParams", TSimFault{.code = 9, .times = 1});
    request->Retry();
    EXPECT_EQ(request->GetRetryTimes(), 1);
    // Retry updates the reply object obtained from Execute: the pointer is the same, but it now
    // shows code 9 of the second exchange. A caller that needs the first result must read it
    // before retrying.
    EXPECT_EQ(reply->GetCode(), 9);
    qintptr seenTag = 0;
    EXPECT_NO_THROW(reply->CheckSuccess([&](const IVlmResponsePtr &, qintptr tag) { seenTag = tag; }, 42));
    EXPECT_EQ(seenTag, 42);
    EXPECT_EQ(ExceptionCode([&] { reply->CheckSuccess(); }), 9);

    // The asynchronous form with a tag.
    const IVlmRequestPtr later = Helper().NewRequest("SessionCheck", "core-v4");
    std::atomic<qintptr> tagSeen{0};
    // The tag must not be 0, because 0 in `tagSeen` means that no successful reply has come yet. A
    // failed reply leaves it at 0, and the wait below then runs out.
    later->SendAsync(7, [&](const IVlmResponsePtr &done, qintptr tag) {
        if (done->GetSuccess())
            tagSeen = tag;
    });
    ASSERT_TRUE(WaitFor([&] { return tagSeen.load() != 0; }));
    EXPECT_EQ(tagSeen.load(), 7);
}
