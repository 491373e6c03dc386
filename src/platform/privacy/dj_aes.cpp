/*
 * Decrypts order fields whose parts are separated by "~" or "$". Both field functions pass text
 * without their separator through, Base64-decode the cipher piece and the key, and hand them with
 * the fixed IV to one AES routine. That routine removes the padding and turns the bytes into text,
 * or returns the failure text.
 */
#include "platform/privacy/dj_aes.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/privacy/quorant_aes128.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"

#include <QStringDecoder>
#include <QStringList>

QByteArray DjAesIv()
{
    return TQuorantAes128::Block16(TCipherSettings::StaticAesIv().toLatin1());
}

QString AesDecryptToText(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    if (cipher.isEmpty())
        return QString();
    CheckAesDecryptionSize(cipher);
    QByteArray plain;
    if (!AesCbcDecryptNoPadding(TQuorantAes128::Block16(key), TQuorantAes128::Block16(iv), cipher, plain))
        return DjAesFailedText;
    // Only the last byte is read as the padding length: 16 decrypted bytes ending in 5 leave 11
    // bytes of text.
    const int pad = static_cast<unsigned char>(plain.back());
    if (plain.size() < pad)
        return DjAesFailedText;
    plain.chop(pad);
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being kept
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(plain);
    return decoder.hasError() ? DjAesFailedText : text;
}

QString DecryptTildeField(const QString &text, const QString &keyBase64)
{
    if (text.trimmed().isEmpty())
        return QString();
    if (!text.contains(u'~'))
        return text;
    const QStringList pieces = text.split(u'~');
    return AesDecryptToText(Base64Decode(pieces.at(0).toLatin1()), Base64Decode(keyBase64.toLatin1()), DjAesIv());
}

QString DecryptDollarField(const QString &text, const QString &keyBase64)
{
    if (text.trimmed().isEmpty())
        return QString();
    if (!text.contains(u'$'))
        return text;
    const QStringList pieces = text.split(u'$');
    const QString cipher = pieces.size() > 1 ? pieces.at(1) : QString();
    // "abc$XYZ$1" gives "abc" and the decrypted "XYZ"; later pieces are ignored. With an empty
    // cipher, as in "abc$", only "abc" remains.
    return pieces.at(0) +
           AesDecryptToText(Base64Decode(cipher.toLatin1()), Base64Decode(keyBase64.toLatin1()), DjAesIv());
}
