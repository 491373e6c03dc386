// crypto.h — digests, HMAC, CRC32, AES-CBC, RSA-SHA256 verification and the CSPRNG, on OpenSSL and zlib.
#pragma once

#include <QByteArray>
#include <QString>

// Raw digest bytes (16, 20 and 32 bytes).
QByteArray Md5(const QByteArray &data);
QByteArray Sha1(const QByteArray &data);
QByteArray Sha256(const QByteArray &data);

// HMAC (RFC 2104) with the raw digest bytes as result.
QByteArray HmacMd5(const QByteArray &key, const QByteArray &data);
QByteArray HmacSha1(const QByteArray &key, const QByteArray &data);
QByteArray HmacSha256(const QByteArray &key, const QByteArray &data);

// CRC-32 as zlib and ZIP compute it.
quint32 Crc32(const QByteArray &data);

// AES-CBC with PKCS#7 padding; the key size (16, 24 or 32 bytes) picks AES-128/192/256, the IV is 16 bytes.
// Encryption answers an empty array for a bad key or IV size.
QByteArray AesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
// False for a bad key or IV size, a cipher that is not a whole number of blocks, or bad padding.
bool AesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, QByteArray &plain);
// The same without removing or checking padding (for peers that strip it themselves). False for a bad
// key or IV size or a cipher that is not a whole number of blocks.
bool AesCbcDecryptNoPadding(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, QByteArray &plain);

// Verifies an RSA PKCS#1 v1.5 signature over SHA-256. The key is PEM text, either "PUBLIC KEY"
// (SubjectPublicKeyInfo) or "RSA PUBLIC KEY" (PKCS#1). False for any key or signature problem.
bool RsaSha256Verify(const QByteArray &publicKeyPem, const QByteArray &data, const QByteArray &signature);

// The same under the public key of each X.509 certificate of a PEM text (one or several certificates),
// true at the first that verifies. False when none does or the text holds no certificate.
bool RsaSha256VerifyByCertificates(const QByteArray &certificatesPem, const QByteArray &data,
                                   const QByteArray &signature);

// count bytes from the operating system's CSPRNG (OpenSSL RAND_bytes). Aborts rather than answer weak bytes.
QByteArray RandomBytes(int count);
// A uniformly drawn integer in [0, range) from the CSPRNG; 0 when range <= 1.
quint32 RandomBelow(quint32 range);

// Compares an entered secret with the expected one in time independent of where they differ, and
// overwrites the entry's characters afterwards so the text does not linger in memory. An empty expected
// secret matches nothing.
bool SecretMatches(QString &entry, const QString &expected);
