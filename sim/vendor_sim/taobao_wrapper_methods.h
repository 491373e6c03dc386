// taobao_wrapper_methods.h — the older Taobao methods of "taobao-v8": shipment confirmation, logistics
// partners, couriers, areas, traces, the bulky-goods consignment, trades and memos, tools, distribution
// orders, ratings, the shop and the seller, answered in Taobao's JSON shape from the seeded shop.
#pragma once

class TVendorSim;

void RegisterTaobaoWrapperMethods(TVendorSim &sim);

namespace SimTaobaoWrappers {
// The order whose bulky-goods query offers installation; any other order offers none.
inline constexpr const char *InstallTid = "3300000000000020";
} // namespace SimTaobaoWrappers
