// quorant_aes128.h — the static string cipher shared with the vendor's web pages (the signed-in user name
// passed to the contact page): AES-128-CBC with one key and IV for the whole system, Base64 text.
#pragma once

#include <QString>

#include <stdexcept>

// The AES routines' error for a cipher text that is not a whole number of 16-byte blocks.
class EAesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Raises EAesError "Invalid buffer size for decryption" unless cipher is whole blocks.
void CheckAesDecryptionSize(const QByteArray &cipher);

// The key is shared with public web pages, so this hides a value in a URL (obfuscation), nothing more.
class TQuorantAes128 {
public:
    TQuorantAes128() = delete;
    // PKCS#7-padded AES-128-CBC, Base64 without line breaks.
    static QString encryptByStaticSecret(const QString &plainText);
    // The inverse; the empty text for input that is not Base64 or whose padding length runs past the
    // decrypted bytes. Bytes that are not whole blocks raise EAesError.
    static QString decryptByStaticSecret(const QString &plainBase64Text);

    // The setting's key or IV text as its ASCII bytes in a 16-byte buffer filled with zero bytes.
    static QByteArray Block16(const QByteArray &bytes);
};
