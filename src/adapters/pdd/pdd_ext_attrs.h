// pdd_ext_attrs.h — the extended order attributes of Pinduoduo orders (risk order, free SF shipping,
// designated courier, promised shipping time, packaging, partial shipment, consolidation, shipping hold,
// direct-mail activity): type ids, field names, value texts and colours, in one registry created at the
// adapter's start-up and only read afterwards.
#pragma once

#include "platform/model/item_ext_attr.h"

namespace PddAttr {
inline constexpr int RiskOrder = 200;
inline constexpr int FreeSf = 201;
inline constexpr int DesignatedCourier = 14;
inline constexpr int PromisedShipping = 19;
inline constexpr int Packaging = 301;
inline constexpr int PartialShipment = 21;
inline constexpr int Consolidation = 202;
inline constexpr int ShipHold = 203;
inline constexpr int DirectMail = 26;

// Red in the low byte: the model's risk and notice colours, and orange.
inline constexpr TColor RiskColor = 0x6C6CF5;
inline constexpr TColor NoticeColor = 0x3AC267;
inline constexpr TColor Orange = 0x0E7EFF;
} // namespace PddAttr

// Fills the registry once; later calls do nothing.
void RegisterPddExtAttrs();
// The registry (empty before RegisterPddExtAttrs).
std::shared_ptr<TRegisteredExtAttrs> PddExtAttrs();
// The value texts of the designated courier and the consolidation name.
QString PddCourierText(const QString &value);
QString PddConsolidationName(const QString &value);
