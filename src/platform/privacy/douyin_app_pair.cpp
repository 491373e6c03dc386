/*
 * Packs an app id and its key into one encrypted text and unpacks it again. Both directions build
 * the same cipher from the configured key and IV, so a changed setting makes earlier texts
 * unreadable. The cipher class marks its output with "@" at both ends; storing strips the marks
 * and reading puts them back.
 */
#include "platform/privacy/douyin_app_pair.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/privacy/simple_complex_search.h"

namespace {

// The stored-value cipher's form without its "@" marks: hex digits of the cipher, Base64-encoded.
TSimpleComplexSearch DouyinPairCipher()
{
    return TSimpleComplexSearch(TCipherSettings::Value(QStringLiteral("DouyinAppPairKey")),
                                QByteArray::fromHex(TCipherSettings::Value(QStringLiteral("DouyinAppPairIv")).toLatin1()));
}

} // namespace

QString EncryptDouyinAppPair(const QString &appId, const QString &appKey)
{
    QString stored = DouyinPairCipher().EncryptText(appId + u'=' + appKey);
    if (TSimpleComplexSearch::IsEncrypted(stored))
        stored = stored.mid(1, stored.size() - 2);
    // Line breaks are removed so that the stored text is a single line.
    return stored.remove(u'\r').remove(u'\n');
}

bool DecryptDouyinAppPair(const QString &stored, QString &appId, QString &appKey)
{
    if (stored.trimmed().isEmpty())
        return false;
    const QString plain = DouyinPairCipher().DecryptText(u'@' + stored.trimmed() + u'@');
    const qsizetype equals = plain.indexOf(u'=');
    // Only the first "=" splits, so "12=ab=c" gives the id "12" and the key "ab=c".
    const QString id = equals < 0 ? plain : plain.left(equals);
    const QString key = equals < 0 || equals + 1 >= plain.size() ? plain : plain.mid(equals + 1);
    if (id.isEmpty() || key.isEmpty() || plain.startsWith(u'='))
        return false;
    appId = id;
    appKey = key;
    return true;
}
