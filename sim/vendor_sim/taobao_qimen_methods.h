// taobao_qimen_methods.h — the Qimen warehouse events of the simulated gateway "taobao-v8": a batch of at
// most 50 events of one shop's own orders, each accepted or refused on its own as Taobao does (an order the
// shop does not have, an event for another seller, an unknown stage), the accepted ones kept per order.
#pragma once

#include "runtime/json.h"

class TVendorSim;
struct TSimState;

// Shop member "qimenEvents": order id -> array of the stage codes accepted for it, in arrival order.
void RegisterTaobaoQimenMethods(TVendorSim &sim);
// The stage codes accepted for an order of the shop (the seeded shop when shopId is 0).
TJson SimQimenEvents(const TSimState &state, const QString &tid, qint64 shopId = 0);
