// taobao_ext_attrs.h — the extended order attributes of Taobao orders (delivery promises, courier
// instructions, partial shipment, buyer urges …): their type ids, field names, display formats, colours,
// priorities and risk prompts, in one registry created at the adapter's start-up and only read afterwards.
#pragma once

#include "platform/model/item_ext_attr.h"

namespace TaobaoAttr {
// Type ids the trade parser sets without a field name.
inline constexpr int PartialShipment = 21;
// Taobao's list gives the buyer's address change the partial shipment's id as well; it gets one of its own
// so that a lookup by id finds the one the value belongs to.
inline constexpr int BuyerAddressChange = 27;
inline constexpr int OnDemandDelivery = 302;
inline constexpr int SfDelivery = 52;
inline constexpr int PromisedShipment = 25;
inline constexpr int PromisedArrival = 26;
inline constexpr int CourierOption = 30;
inline constexpr int LogisticsUpgrade = 22;
inline constexpr int BuyerUrge = 24;
inline constexpr int ReceiverChange = 23;
inline constexpr int SkuChange = 51;

inline constexpr TColor Green = 0x3AC267;
inline constexpr TColor Red = 0x6C6CF5;
} // namespace TaobaoAttr

// Fills the registry once; later calls do nothing.
void RegisterTaobaoExtAttrs();
// The registry (empty before RegisterTaobaoExtAttrs).
std::shared_ptr<TRegisteredExtAttrs> TaobaoExtAttrs();
