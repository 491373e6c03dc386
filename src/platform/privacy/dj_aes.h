// dj_aes.h — decryption of marketplace-protected order fields ("~"- or "$"-separated Base64 parts) with
// the seller's secret that the marketplace hands out.
#pragma once

#include <QByteArray>
#include <QString>

// The result of a field that does not decrypt.
inline const QString DjAesFailedText = QStringLiteral("<解密失败>");

// AES-128-CBC with the first 16 bytes of key and iv (zero-filled). The padding length is the last byte;
// "<解密失败>" when it exceeds the decrypted bytes or when the rest is not UTF-8. A cipher that is not a
// whole number of blocks raises EAesError (quorant_aes128.h). An empty cipher gives the empty text.
QString AesDecryptToText(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv);
// "cipher~..." → the first piece decrypted; a text without "~" comes back as it is.
QString DecryptTildeField(const QString &text, const QString &keyBase64);
// "plain$cipher..." → the plain piece followed by the second piece decrypted.
QString DecryptDollarField(const QString &text, const QString &keyBase64);
// The fixed IV of the field decryption (the static cipher's IV text as ASCII bytes).
QByteArray DjAesIv();
