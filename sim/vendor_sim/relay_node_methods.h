// relay_node_methods.h — the vendor's registration of a courier outlet for the seller ("WaybillPrintShopAdd"
// of "core-v4"): the outlet of relay_accounts.h, named with its customer's password, has its own Cainiao
// account (a Taobao shop) shared with the seller's shops, so that the next sign-in lists it, and the
// answer carries that shop's id and the outlet's sender contact. Anything else answers an empty "shopId",
// as the vendor does.
#pragma once

class TVendorSim;

void RegisterRelayNodeMethods(TVendorSim &sim);
