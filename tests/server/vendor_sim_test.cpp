// vendor-sim's own rules as a client sees them: sign-in, unknown methods, missing bearer, the reply
// without "data", and Reset.
#include "sim_test.h"

TEST_F(SimTest, SimulatorSignInChecksTheSeededAccount)
{
    const TVlmRequestPtr request = Helper().NewRequest("UserLogin", "oauth-v6");
    request->SetJsonParams(TJson::Parse(QByteArray(R"({"userName":"velmora","userPwd":"wrong"})")));
    const IVlmResponsePtr reply = request->Execute();
    EXPECT_EQ(reply->GetCode(), 100);
    EXPECT_FALSE(reply->GetSuccess());
    EXPECT_EQ(sim.RequestsFor("UserLogin").value(0).bearer, TTestSession::PreLogin);
}

TEST_F(SimTest, SimulatorAnswersUnknownMethodsWith404AndMissingBearerWith401)
{
    SignIn();
    EXPECT_EQ(Helper().Rest("NoSuchMethod", {}, "core-v4")->GetCode(), -1404);
    const TVlmRequestPtr request = Helper().NewRequest("SessionCheck", "core-v4");
    request->GetParams() = {"@Authorization=Basic x"};
    EXPECT_EQ(request->Execute()->GetCode(), -1401);
}

TEST_F(SimTest, SimulatorReplyWithoutDataSpreadsTheDataMembers)
{
    SignIn();
    sim.SetFault("EchoParams", TSimFault{.noData = true});
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("a", "1")}, "core-v4");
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
    EXPECT_TRUE(sim.Requests().isEmpty());
    const IVlmResponsePtr reply = Helper().Rest("SessionCheck", {}, "core-v4");
    EXPECT_TRUE(reply->GetSuccess());  // the old token is unknown now: code 3, re-login, retry
    EXPECT_EQ(session->relogins, 1);
}
