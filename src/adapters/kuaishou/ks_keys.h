// ks_keys.h — the Kuaishou adapter's deployment values: the application key and secret registered at
// Kuaishou and the host of the vendor's Kuaishou relay. Each is a setting (TCipherSettings) whose default
// ships in the keys file compiled in from resources/keys/kuaishou.ini, so no secret stands in the source.
#pragma once

#include <QString>

namespace KsKeys {

QString AppKey();
QString AppSecret();
QString RelayHost();

} // namespace KsKeys
