// seller_world.h — the world vendor-sim gives a new seller when it runs as a program (scripts/run, the
// screenshots, the first-day test): the shop on the marketplace that the seller authorises on the login page
// the simulator serves on its own port, its recent orders, the vendor's courier template library (each
// main courier's paper template and the standard templates of the couriers' print programs: Cainiao,
// Pinduoduo, JD, Douyin, Kuaishou) with the report files of the template store, and the couriers'
// delivery coverage of every county of the area data that the courier recognition reads after the
// address-library update. The seller's Cainiao subscriptions (branches, sender addresses, number ranges)
// and the area data are the simulator's own from the start. The tests' world (a TVendorSim as constructed)
// has none of this unless a test adds it.
#pragma once

#include "runtime/json.h"

#include <QString>

class TVendorSim;

// Adds the seller's world as a seeder (a Reset gives it again).
void AddSellerWorld(TVendorSim &sim);

namespace SimSellerWorld {
// The seller's recent orders: this many, the first created this many hours before the simulator started.
inline constexpr int OrderCount = 30;
inline constexpr int OrdersSinceHours = 6;
// A parcel the trace service first hears of was handed over this long before (the first day's traces).
inline constexpr qint64 TraceAgeSeconds = 20 * 3600;
// The template store's folder of the courier templates, as the mirrors serve it.
inline constexpr const char *StoreFolder = "a/template/logistics/";
// The library's entries ({"code","name","cpCode","cpName","cpShortName","createMethod","exts"}).
TJson TemplateLibrary();
// One courier's coverage: every county-level area of the area data, the remote provinces of the couriers
// that do not go there marked so.
TJson Coverage(const QString &courierCode);
} // namespace SimSellerWorld
