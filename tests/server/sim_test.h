// sim_test.h — tests of the gateway client against vendor-sim on a free 127.0.0.1 port: a fresh gateway
// client pointed at it, a stand-in for the sign-in, and a way to wait for GUI-thread callbacks.
#pragma once

#include "runtime/http_pool.h"
#include "server/vlm_helper.h"
#include "support/wait_until.h"
#include "server/vlm_session.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// The sign-in as the gateway client sees it: real pre-login tokens (the simulator checks them), the last
// one remembered, and a re-login that signs in at the simulator with the seeded account.
class TTestSession : public IVlmSession {
public:
    QString PreLoginToken() override;
    bool Relogin() override;
    QString LastPreLogin() const;

    std::atomic<int> relogins{0};
    bool failRelogin = false;

private:
    mutable std::mutex FLock;
    QString FLastPreLogin;
};


class SimTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TVlmHelper &Helper() { return TVlmHelper::GetCurrent(); }
    // Signs in at the simulator; the client then holds a session token.
    QString SignIn();
    // Runs the GUI thread's queued calls until ready() or timeoutMs passes.
    static bool WaitFor(const std::function<bool()> &ready, int timeoutMs = 10000) { return WaitUntil(ready, timeoutMs); }

    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    quint16 port = 0;
};

// Points the process's gateway client at the simulator on port and signs in there; the session stays
// with the caller.
inline std::shared_ptr<TTestSession> SignInAtSim(quint16 port)
{
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    auto session = std::make_shared<TTestSession>();
    TVlmHelper::GetCurrent().SetSwitches(TVlmSwitches());
    TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
    TVlmHelper::GetCurrent().SetSession(session);
    session->Relogin();
    return session;
}

// The end of SignInAtSim: the gateway client ended, the simulator stopped.
inline void EndSimSession(TVendorSim &sim)
{
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    sim.Stop();
}
