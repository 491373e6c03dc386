/*
 * Points a fresh gateway client at a local simulator and takes both down again, clearing the
 * helper, the shared pool's connect settings and the global API state on each side.
 */
#include "gateway_sim.h"

#include "runtime/http_pool.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

quint16 StartGateway(TVendorSim &sim)
{
    const quint16 port = sim.Start();
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    helper.SetConfig(TGatewayConfig::ForSimulator(port));
    helper.SetSession(TVlmHelper::NewLoginSession(helper));
    TGlobalApi::Reset();
    return port;
}

void StopGateway(TVendorSim &sim)
{
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    TGlobalApi::Reset();
    sim.Stop();
}
