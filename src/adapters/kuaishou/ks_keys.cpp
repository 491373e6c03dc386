/*
 * Each accessor looks its setting up through TCipherSettings on every call and keeps no copy here.
 */
#include "adapters/kuaishou/ks_keys.h"

#include "platform/privacy/cipher_settings.h"

namespace KsKeys {

QString AppKey() { return TCipherSettings::Value(QStringLiteral("KsAppKey")); }
QString AppSecret() { return TCipherSettings::Value(QStringLiteral("KsAppSecret")); }
QString RelayHost() { return TCipherSettings::Value(QStringLiteral("KsRelayHost")); }

} // namespace KsKeys
