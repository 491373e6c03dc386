#include "runtime/crypto.h"

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <zlib.h>

#include <cstdlib>
#include <memory>

namespace {

QByteArray Digest(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QByteArray Hmac(const EVP_MD *md, const QByteArray &key, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC() treats a null key pointer as "no key"; an empty key must still be a valid pointer.
    static const unsigned char empty = 0;
    const void *keyData = key.isEmpty() ? static_cast<const void *>(&empty) : key.constData();
    if (!HMAC(md, keyData, int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// Fetched once: the built-in cipher objects make every initialisation look the implementation up again,
// which costs more than decrypting a short field.
const EVP_CIPHER *Fetched(const char *name, const EVP_CIPHER *builtIn)
{
    const EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, name, nullptr);
    return fetched ? fetched : builtIn;
}

// The AES cipher for the key's size (16, 24 or 32 bytes) in CBC or in ECB mode; nullptr for another size.
const EVP_CIPHER *AesFor(const QByteArray &key, bool cbc)
{
    static const EVP_CIPHER *const ciphers[2][3] = {
        {Fetched("AES-128-ECB", EVP_aes_128_ecb()), Fetched("AES-192-ECB", EVP_aes_192_ecb()),
         Fetched("AES-256-ECB", EVP_aes_256_ecb())},
        {Fetched("AES-128-CBC", EVP_aes_128_cbc()), Fetched("AES-192-CBC", EVP_aes_192_cbc()),
         Fetched("AES-256-CBC", EVP_aes_256_cbc())}};
    const qsizetype size = key.size();
    if (size != 16 && size != 24 && size != 32)
        return nullptr;
    return ciphers[cbc ? 1 : 0][(size - 16) / 8];
}

const EVP_CIPHER *AesCbcFor(const QByteArray &key) { return AesFor(key, true); }
const EVP_CIPHER *AesEcbFor(const QByteArray &key) { return AesFor(key, false); }

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct TPkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct TDecoderFree {
    void operator()(OSSL_DECODER_CTX *ctx) const { OSSL_DECODER_CTX_free(ctx); }
};

bool AesCbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in, QByteArray &out,
            bool padding = true)
{
    out.clear();
    const EVP_CIPHER *cipher = AesCbcFor(key);
    if (!cipher || iv.size() != 16)
        return false;
    // One context per thread keeps the key schedule of the last key: fields are encrypted one by one with
    // the same shop key, and a fresh context per field costs more than the field.
    struct TContext {
        std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx{EVP_CIPHER_CTX_new()};
        const EVP_CIPHER *cipher = nullptr;  // the key below is set for it; none when the state is unknown
        QByteArray key;
        int encrypt = -1;
    };
    thread_local TContext context;
    EVP_CIPHER_CTX *ctx = context.ctx.get();
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    const int mode = encrypt ? 1 : 0;
    const bool sameKey = context.cipher == cipher && context.encrypt == mode && context.key == key;
    context.cipher = nullptr;
    if (EVP_CipherInit_ex(ctx, sameKey ? nullptr : cipher, nullptr, sameKey ? nullptr : k, v, mode) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
    QByteArray buffer(in.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(buffer.data());
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx, o, &written, reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx, o + written, &tail) != 1)
        return false;
    context.cipher = cipher;
    context.encrypt = mode;
    if (!sameKey)
        context.key = key;
    buffer.truncate(written + tail);
    out = buffer;
    return true;
}

// CBC decryption as the ECB decryption of the blocks, chained by hand: the context is set up once per key
// and thread and then only fed blocks. Each CBC decryption needs the context set up again for its IV, and
// with fields of a block or two that set-up was most of a download's decryption. The padding, when asked
// for, is checked as EVP checks it (PKCS#7): the last byte n is 1 to 16 and the last n bytes are all n.
bool AesCbcDecryptBlocks(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, QByteArray &plain,
                         bool padding)
{
    plain.clear();
    const EVP_CIPHER *ecb = AesEcbFor(key);
    constexpr qsizetype Block = 16;
    if (!ecb || iv.size() != Block || cipher.size() % Block != 0 || (padding && cipher.isEmpty()))
        return false;
    struct TContext {
        std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx{EVP_CIPHER_CTX_new()};
        const EVP_CIPHER *cipher = nullptr;  // the key below is set for it; none when the state is unknown
        QByteArray key;
    };
    thread_local TContext context;
    EVP_CIPHER_CTX *ctx = context.ctx.get();
    if (!ctx)
        return false;
    if (context.cipher != ecb || context.key != key) {
        context.cipher = nullptr;
        if (EVP_CipherInit_ex(ctx, ecb, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr, 0) != 1)
            return false;
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        context.cipher = ecb;
        context.key = key;
    }
    const qsizetype size = cipher.size();
    QByteArray out(size, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *in = reinterpret_cast<const unsigned char *>(cipher.constData());
    int written = 0;
    if (size > 0 && (EVP_CipherUpdate(ctx, o, &written, in, int(size)) != 1 || written != int(size))) {
        context.cipher = nullptr;
        return false;
    }
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    for (qsizetype i = 0; i < size; ++i)
        o[i] ^= i < Block ? v[i] : in[i - Block];
    if (padding) {
        const unsigned char pad = o[size - 1];
        if (pad == 0 || pad > Block)
            return false;
        for (qsizetype i = size - pad; i < size; ++i)
            if (o[i] != pad)
                return false;
        out.truncate(size - pad);
    }
    plain = std::move(out);
    return true;
}

EVP_PKEY *ReadPublicKey(const QByteArray &pem)
{
    EVP_PKEY *key = nullptr;
    // Without a structure name the decoder accepts both SubjectPublicKeyInfo and PKCS#1 RSA keys.
    std::unique_ptr<OSSL_DECODER_CTX, TDecoderFree> decoder(OSSL_DECODER_CTX_new_for_pkey(
        &key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder)
        return nullptr;
    const auto *data = reinterpret_cast<const unsigned char *>(pem.constData());
    size_t length = size_t(pem.size());
    if (OSSL_DECODER_from_data(decoder.get(), &data, &length) != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

} // namespace

QByteArray Md5(const QByteArray &data) { return Digest(EVP_md5(), data); }
QByteArray Sha1(const QByteArray &data) { return Digest(EVP_sha1(), data); }
QByteArray Sha256(const QByteArray &data) { return Digest(EVP_sha256(), data); }

QByteArray HmacMd5(const QByteArray &key, const QByteArray &data) { return Hmac(EVP_md5(), key, data); }
QByteArray HmacSha1(const QByteArray &key, const QByteArray &data) { return Hmac(EVP_sha1(), key, data); }
QByteArray HmacSha256(const QByteArray &key, const QByteArray &data) { return Hmac(EVP_sha256(), key, data); }

quint32 Crc32(const QByteArray &data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data.constData()), size_t(data.size()));
    return quint32(crc);
}

QByteArray AesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    QByteArray cipher;
    if (!AesCbc(true, key, iv, plain, cipher))
        return {};
    return cipher;
}

bool AesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, QByteArray &plain)
{
    if (cipher.isEmpty() || cipher.size() % 16 != 0) {
        plain.clear();
        return false;
    }
    return AesCbcDecryptBlocks(key, iv, cipher, plain, true);
}

bool AesCbcDecryptNoPadding(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, QByteArray &plain)
{
    if (cipher.size() % 16 != 0) {
        plain.clear();
        return false;
    }
    if (cipher.isEmpty()) {
        plain.clear();
        return AesCbcFor(key) && iv.size() == 16;
    }
    return AesCbcDecryptBlocks(key, iv, cipher, plain, false);
}

bool RsaSha256Verify(const QByteArray &publicKeyPem, const QByteArray &data, const QByteArray &signature)
{
    std::unique_ptr<EVP_PKEY, TPkeyFree> key(ReadPublicKey(publicKeyPem));
    if (!key || signature.isEmpty())
        return false;
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                            size_t(data.size())) == 1;
}

bool RsaSha256VerifyByCertificates(const QByteArray &certificatesPem, const QByteArray &data,
                                   const QByteArray &signature)
{
    if (certificatesPem.isEmpty() || signature.isEmpty())
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(certificatesPem.constData(), int(certificatesPem.size())),
                                                  BIO_free);
    if (!bio)
        return false;
    while (X509 *read = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        std::unique_ptr<X509, decltype(&X509_free)> certificate(read, X509_free);
        EVP_PKEY *key = X509_get0_pubkey(certificate.get());
        std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
        if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
            continue;
        if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                             size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                             size_t(data.size())) == 1)
            return true;
    }
    return false;
}

QByteArray RandomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        std::abort(); // keys and tokens must never come from a failed generator
    return bytes;
}

quint32 RandomBelow(quint32 range)
{
    if (range <= 1)
        return 0;
    // Rejection sampling keeps the draw uniform for ranges that do not divide 2^32.
    const quint32 limit = quint32(0x100000000ULL - (0x100000000ULL % range));
    while (true) {
        const QByteArray bytes = RandomBytes(4);
        quint32 value;
        memcpy(&value, bytes.constData(), 4);
        if (limit == 0 || value < limit)
            return value % range;
    }
}

bool SecretMatches(QString &entry, const QString &expected)
{
    QByteArray a = entry.toUtf8();
    const QByteArray b = expected.toUtf8();
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(quint8(a[i]) ^ quint8(i < b.size() ? b[i] : 0));
    entry.fill(QChar(u'\0'));
    entry.clear();
    a.fill('\0');
    return diff == 0 && !expected.isEmpty();
}
