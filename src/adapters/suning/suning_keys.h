// suning_keys.h — the Suning adapter's deployment values in one place: the application key and secret, the
// application's item code at the marketplace, the vendor's Suning relay, the marketplace's authorisation host
// and its shop pages. Each is a setting (TCipherSettings) whose default ships in the keys file compiled in
// from resources/keys/suning.ini, so no secret stands in the source.
#pragma once

#include <QString>

namespace SunKeys {

QString AppKey();
QString AppSecret();
QString ItemCode();
// The vendor's relay (scheme and host, no trailing "/").
QString RelayBaseUrl();
// The marketplace's OAuth authorisation page.
QString AuthorizePage();
// The address a shop's page is its shop id appended to.
QString ShopPage();

} // namespace SunKeys
