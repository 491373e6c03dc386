// aop_keys.h — the 1688 adapter's deployment values in one place: the application key and secret, the
// vendor's relays, the marketplace's authorisation page, the vendor's authorisation callback and the
// marketplace's image host. Each is a setting (TCipherSettings) whose default ships in the keys file
// compiled in from resources/keys/ali1688.ini, so no secret stands in the source.
#pragma once

#include <QString>
#include <QStringList>

namespace AopKeys {

QString AppKey();
QString AppSecret();
// The vendor's three relay hosts (scheme and host), the primary one first.
QStringList RelayHosts();
// The relay script of the primary relay, with the "?" the common parameters follow.
QString RelayBase();
// The marketplace's authorisation page.
QString AuthorizePage();
// The vendor's authorisation callback the marketplace sends the seller back to.
QString AuthCallback();
// The host relative picture paths are completed with.
QString ImageHost();

} // namespace AopKeys
