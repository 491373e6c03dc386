// jd_ext_attrs.h — the extended attributes JD orders carry (try before pay, partial shipment, JD's own
// delivery, the courier JD names, a receiver change, door delivery) and how the grids show their values.
#pragma once

#include "platform/model/item_ext_attr.h"

#include <memory>

namespace JdAttr {
inline constexpr int TryBeforePay = 12003;
inline constexpr int PartialShipment = 21;
inline constexpr int DeliveryKind = 12004;
inline constexpr int AssignedCourier = 14;
inline constexpr int ReceiverChange = 23;
inline constexpr int DoorDelivery = 302;
} // namespace JdAttr

// Fills the registry once per process (a second call does nothing).
void RegisterJdExtAttrs();
std::shared_ptr<TRegisteredExtAttrs> JdExtAttrs();

// The shown texts of the attributes' stored values.
QString JdYesNoValue(const QString &value);
QString JdDeliveryKindValue(const QString &value);
QString JdAssignedCourierValue(const QString &value);
QString JdDoorDeliveryValue(const QString &value);
