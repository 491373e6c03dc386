// gateway_sim.h — the settings tests' peer: vendor-sim on a free port with the gateway client pointed at
// it and signing in through its own session, and a fresh session state.
#pragma once

#include "vendor_sim/vendor_sim.h"

// Starts sim and points the gateway client at it; 0 when the simulator could not listen.
quint16 StartGateway(TVendorSim &sim);
void StopGateway(TVendorSim &sim);
