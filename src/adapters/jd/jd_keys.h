// jd_keys.h — the JD adapter's deployment values and built-in texts in one place: the application key and
// secret, the relay, image and mall hosts, the API router, the voucher certificates, the split request's
// system id and the fill byte of the local field key. Each is a setting (TCipherSettings) whose default
// ships in the keys file compiled in from resources/keys/jd.ini, so none stands in the source.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace JdKeys {

QString AppKey();
QString AppSecret();
// "host[:port]" of the vendor's JD relays, as the keys file lists them.
QStringList RelayHosts();
QStringList ImageHosts();
QString MallHost();
QString RouterUrl();
// The PEM text of the certificates that sign the key vouchers; empty when the file cannot be read.
QByteArray VoucherCertificates();
QString SplitSystemId();
// One printable ASCII byte.
char LocalKeyFill();

} // namespace JdKeys
