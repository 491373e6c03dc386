/*
 * Fetches each deployment value from TCipherSettings by its setting name whenever it is asked for
 * and keeps no copy here. The quoted names are the link to the stored settings, so a name changed
 * here without its entry there no longer finds the value.
 */
#include "adapters/pdd/pdd_keys.h"

#include "platform/privacy/cipher_settings.h"

namespace PddKeys {

QString ClientId() { return TCipherSettings::Value(QStringLiteral("PddClientId")); }
QString ClientSecret() { return TCipherSettings::Value(QStringLiteral("PddClientSecret")); }
QString FakeClientId() { return TCipherSettings::Value(QStringLiteral("PddFakeClientId")); }
QString FakeClientSecret() { return TCipherSettings::Value(QStringLiteral("PddFakeClientSecret")); }
QString CallbackBase() { return TCipherSettings::Value(QStringLiteral("PddCallbackBase")); }
QString RouterHost() { return TCipherSettings::Value(QStringLiteral("PddRouterHost")); }
QString AuthPage() { return TCipherSettings::Value(QStringLiteral("PddAuthPage")); }
QString MallPage() { return TCipherSettings::Value(QStringLiteral("PddMallPage")); }
QString RobotCheckPage() { return TCipherSettings::Value(QStringLiteral("PddRobotCheckPage")); }
QString DecryptQuotaPage() { return TCipherSettings::Value(QStringLiteral("PddDecryptQuotaPage")); }

} // namespace PddKeys
