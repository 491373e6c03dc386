// yop_methods.h — the Yihaodian router "/app/api/rest/router" of the simulator: signed form posts checked
// with the simulator's own signing, the methods "yhd.store.get" and "yhd.logistics.order.shipments.update"
// (accepted shipments kept in the state member "yop.shipments" {order code: {"deliverySupplierId",
// "expressNbr"}}) for the seeded store's session key.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TVendorSim;

void RegisterYopMethods(TVendorSim &sim);

// The router's signature of the form fields (without "sign").
QString SimYopSign(const QList<QPair<QString, QString>> &fields);

namespace SimYop {
inline constexpr const char *SessionKey = "yhd-session-7";
} // namespace SimYop
