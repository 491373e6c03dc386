// pdd_keys.h — the Pinduoduo adapter's deployment values and built-in secrets in one place: the
// application's client id and secret (and the second pair of the test shops), the vendor's callback
// server, the open-platform router and the marketplace's pages shown to the seller. Each is a setting
// (TCipherSettings) whose default ships in the keys file compiled in from resources/keys/pinduoduo.ini, so
// no secret stands in the source.
#pragma once

#include <QString>

namespace PddKeys {

QString ClientId();
QString ClientSecret();
QString FakeClientId();
QString FakeClientSecret();
// The vendor's legacy callback server: scheme and host, no path.
QString CallbackBase();
QString RouterHost();
// The marketplace's merchant-backend authorisation page, the mobile mall page, the decryption risk
// check and the decryption quota page, each without a query.
QString AuthPage();
QString MallPage();
QString RobotCheckPage();
QString DecryptQuotaPage();

} // namespace PddKeys
