// identity_methods.h — the client-identity methods of core-v4: "HardwareInfoSet" keeps the disk and
// board codes that a signed-in client reports, per user, in the state member "hardwareInfos".
#pragma once

class TVendorSim;

void AddIdentityMethods(TVendorSim &sim);
