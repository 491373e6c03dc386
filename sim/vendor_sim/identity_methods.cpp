/*
 * Remembers the hardware codes each signed-in client reports: a seeder starts the state with an
 * empty object, and the method's handler writes one record per caller into it, keyed by user id.
 */
#include "vendor_sim/identity_methods.h"

#include "vendor_sim/vendor_sim.h"

namespace {

const QString IdentityStateMember = QStringLiteral("hardwareInfos");

} // namespace

void AddIdentityMethods(TVendorSim &sim)
{
    sim.AddSeeder([](TSimState &state) { state.data.Set(IdentityStateMember, TJson::Object()); });
    // Kept as sent (a code of digits arrives as a number); an absent code stays absent.
    sim.AddMethod(QStringLiteral("core-v4"), QStringLiteral("HardwareInfoSet"), TSimAuth::Session,
                  [](TSimContext &context) {
                      TJson record = TJson::Object();
                      for (const QString &name : {QStringLiteral("diskCode"), QStringLiteral("boardCode")})
                          if (const TJson *value = context.request.params.Find(name))
                              record.Add(name, *value);
                      // A report that carries neither code still stores an empty record for the
                      // user.
                      context.state.data.ForcePath(IdentityStateMember).Set(QString::number(context.userId), record);
                      return SimOk();
                  });
}
