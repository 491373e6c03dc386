/*
 * Turns text into Base64 AES-CBC cipher text and back, with a key and IV that both directions read
 * from the settings and bring to 16 bytes the same way. Decryption reports bad input in two ways:
 * an exception for a partial block, an empty string for the other failures it detects.
 */
#include "platform/privacy/quorant_aes128.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"

#include <QStringDecoder>

void CheckAesDecryptionSize(const QByteArray &cipher)
{
    if (cipher.size() % 16 != 0)
        throw EAesError("Invalid buffer size for decryption");
}

QByteArray TQuorantAes128::Block16(const QByteArray &bytes)
{
    // Shorter input keeps zero bytes at the end and longer input is cut: 10 bytes gain 6 zeros, 20
    // bytes lose 4.
    QByteArray block(16, '\0');
    memcpy(block.data(), bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), 16)));
    return block;
}

QString TQuorantAes128::encryptByStaticSecret(const QString &plainText)
{
    const QByteArray key = Block16(TCipherSettings::StaticAesKey().toLatin1());
    const QByteArray iv = Block16(TCipherSettings::StaticAesIv().toLatin1());
    return QString::fromLatin1(Base64Encode(AesCbcEncrypt(key, iv, plainText.toUtf8())));
}

QString TQuorantAes128::decryptByStaticSecret(const QString &plainBase64Text)
{
    QByteArray cipher;
    if (!Base64DecodeStrict(plainBase64Text.toLatin1(), cipher))
        return QString();
    CheckAesDecryptionSize(cipher);
    const QByteArray key = Block16(TCipherSettings::StaticAesKey().toLatin1());
    const QByteArray iv = Block16(TCipherSettings::StaticAesIv().toLatin1());
    QByteArray plain;
    // The padding is still in plain here, and the empty check must come before back() reads the
    // last byte as its length.
    if (!AesCbcDecryptNoPadding(key, iv, cipher, plain) || plain.isEmpty())
        return QString();
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad > plain.size())
        return QString();
    plain.chop(pad);
    // A byte order mark selects the decoder and is dropped; text without one is read as UTF-8.
    if (plain.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(plain.mid(2));
    if (plain.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(plain.mid(2));
    if (plain.startsWith("\xEF\xBB\xBF"))
        plain.remove(0, 3);
    return QString::fromUtf8(plain);
}
