// sim_test.cpp — the fixture of the gateway tests.
#include "sim_test.h"

#include "runtime/http_pool.h"
#include "runtime/main_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Gives each test a running simulator and a new gateway client, and signs that client in on
// request. SetUp drops the old client before configuring the next one; Relogin fetches a pre-login
// token, logs in with it and stores the access token in the client. TearDown drops the client
// before the simulator stops.
QString TTestSession::PreLoginToken()
{
    const QString token = TVlmHelper::GetCurrent().GetPreloginToken();
    // Locked only after the token has arrived, so LastPreLogin does not wait on the network call.
    std::lock_guard lock(FLock);
    FLastPreLogin = token;
    return token;
}

QString TTestSession::LastPreLogin() const
{
    std::lock_guard lock(FLock);
    return FLastPreLogin;
}

bool TTestSession::Relogin()
{
    // Counted before the forced refusal, so refused attempts show up too.
    ++relogins;
    if (failRelogin)
        return false;
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const TVlmRequestPtr request = helper.NewRequest("UserLogin", "oauth-v6");
    TJson params = TJson::Object();
    params.Add("userName", "velmora");
    params.Add("userPwd", "velmora-pass");
    // A new session from a fresh pre-login token, whatever session the client held before.
    params.Add("@Authorization", "Bearer " + PreLoginToken());
    request->SetJsonParams(params);
    const IVlmResponsePtr reply = request->Execute();
    if (!reply->GetSuccess())
        return false;
    helper.SetAccessToken(reply->GetData().ValueByName("accessToken"));
    return true;
}

void SimTest::SetUp()
{
    port = sim.Start();
    ASSERT_NE(port, 0);
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    THttpPool::Shared().SetDefaultTimeoutMs(5000);
    session = std::make_shared<TTestSession>();
    Helper().SetSwitches(TVlmSwitches());
    Helper().SetConfig(TGatewayConfig::ForSimulator(port));
    Helper().SetSession(session);
}

void SimTest::TearDown()
{
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    sim.Stop();
}

QString SimTest::SignIn()
{
    session->Relogin();
    // The fixture's own sign-in is wiped from both the counter and the request log.
    session->relogins = 0;
    sim.ClearRequests();
    return Helper().GetAccessToken();
}

