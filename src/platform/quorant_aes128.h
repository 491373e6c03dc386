// quorant_aes128.h — the static string cipher shared with the vendor's web pages (the signed-in user name
// passed to the contact page): AES-128-CBC with one key and IV for the whole system, Base64 text.
#pragma once

#include <QString>

// The key is shared with public web pages, so this hides a value in a URL (obfuscation), nothing more.
class TQuorantAes128 {
public:
    TQuorantAes128() = delete;
    // PKCS#7-padded AES-128-CBC, Base64 without line breaks.
    static QString encryptByStaticSecret(const QString &plainText);
    // The inverse; the empty text for input that is not Base64, not whole blocks, or whose padding
    // length runs past the decrypted bytes.
    static QString decryptByStaticSecret(const QString &plainBase64Text);

    // The setting's key or IV text as its ASCII bytes in a 16-byte buffer filled with zero bytes.
    static QByteArray Block16(const QByteArray &bytes);
};
