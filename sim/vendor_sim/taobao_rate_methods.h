// taobao_rate_methods.h — the ratings of the simulated Taobao shops: the finished orders the seller has
// not rated yet (the sold list asked with a rate status), the seller's ratings of order lines, and the
// ratings the buyers gave. A buyer rates every finished generated order when it finishes: one in seven
// bad, one in seven neutral, the others good. A test adds finished orders of its own to the shop's
// "trades" (status "TRADE_FINISHED", "end_time", "buyer_nick", "buyer_rate" and "orders" with each line's
// "oid" and "status"). What the seller rated is kept in the shop's member "sellerRates".
#pragma once

class TJson;
struct TSimContext;
class TVendorSim;

void RegisterTaobaoRateMethods(TVendorSim &sim);

// The sold list of "TaobaoTradesSoldGet" when it is asked with a rate status: the finished orders of
// that rate status, 40 a page.
TJson SimTaobaoUnratedPage(TSimContext &context, TJson &shop);
