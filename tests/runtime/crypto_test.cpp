/*
 * Compares the cryptographic functions with answers that come from elsewhere: standard test
 * vectors, the openssl command and OpenSSL's own EVP calls. Digests, HMACs and AES vectors sit in
 * tables that feed parameterized tests, one named test per row. The AES table is also reused to
 * interleave keys and failures, which would expose state carried from one call to the next. Random
 * cipher texts then check that decryption accepts and refuses exactly what OpenSSL does.
 */
#include "runtime/codec.h"
#include "runtime/crypto.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <ostream>
#include <random>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }
// Lower case because the expected values in the tables are written that way and the comparison is
// by text.
QString Lower(const QByteArray &raw) { return QString::fromLatin1(raw.toHex()); }

// The function pointer lets one test body serve all three digests; a row pairs it with an input
// and the expected hex.
struct DigestCase {
    const char *name;
    QByteArray (*digest)(const QByteArray &);
    QByteArray input;
    const char *expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the row's name instead of a dump of the struct's bytes.
void PrintTo(const DigestCase &c, std::ostream *os) { *os << c.name; }

// Must stay above the table that copies it: objects in one source file are initialized in the
// order they are defined.
const QByteArray kMillionA(1000000, 'a');

// The two-block message is 56 bytes long. With the padding byte and the 8-byte length it needs 65
// bytes, one more than a 64-byte block, so the padding spills into a second block.
const DigestCase kDigestCases[] = {
    // RFC 1321 appendix A.5
    {"Md5Empty", Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"Md5A", Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Md5Abc", Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"Md5MessageDigest", Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Md5Alphabet", Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"Md5AlphaNum", Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Md5Digits80", Md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // RFC 3174 / FIPS 180
    {"Sha1Abc", Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha1TwoBlocks", Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"Sha1MillionA", Sha1, kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"Sha256Empty", Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Sha256Abc", Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha256TwoBlocks", Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Sha256MillionA", Sha256, kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class DigestTest : public testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, MatchesThePublishedVector)
{
    const DigestCase &c = GetParam();
    EXPECT_EQ(Lower(c.digest(c.input)), QString::fromLatin1(c.expected));
}

// The name becomes part of the test's name, so each row needs a unique one made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Vectors, DigestTest, testing::ValuesIn(kDigestCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HmacCase {
    const char *name;
    // The key comes first, then the message. Both are byte arrays, so swapped arguments would
    // compile and only show as wrong results.
    QByteArray (*hmac)(const QByteArray &, const QByteArray &);
    QByteArray key;
    QByteArray data;
    const char *expected;
};
void PrintTo(const HmacCase &c, std::ostream *os) { *os << c.name; }

// This is the message of the Case6 rows, not a key; the oversized keys are the repeated bytes
// beside it.
const QByteArray kLargeKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";

// The block size of all three hashes is 64 bytes. Keys of 80 and 131 bytes exceed it and are
// hashed first, while the shorter ones are filled up with zeros, so both paths of HMAC are
// covered.
const HmacCase kHmacCases[] = {
    // RFC 2202
    {"Md5Case1", HmacMd5, QByteArray(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Md5Case2", HmacMd5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {"Md5Case3", HmacMd5, QByteArray(16, '\xaa'), QByteArray(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {"Md5Case6", HmacMd5, QByteArray(80, '\xaa'), kLargeKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {"Sha1Case1", HmacSha1, QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"Sha1Case2", HmacSha1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {"Sha1Case3", HmacSha1, QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
     "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {"Sha1Case6", HmacSha1, QByteArray(80, '\xaa'), kLargeKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    // RFC 4231
    {"Sha256Case1", HmacSha256, QByteArray(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"Sha256Case2", HmacSha256, "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"Sha256Case3", HmacSha256, QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"Sha256Case6", HmacSha256, QByteArray(131, '\xaa'), kLargeKeyText,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
};

class HmacTest : public testing::TestWithParam<HmacCase> {};

TEST_P(HmacTest, MatchesThePublishedVector)
{
    const HmacCase &c = GetParam();
    EXPECT_EQ(Lower(c.hmac(c.key, c.data)), QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Vectors, HmacTest, testing::ValuesIn(kHmacCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Hmac, EmptyKeyIsAValidKey)
{
    // HMAC-SHA256 with an empty key over an empty message (widely published value).
    EXPECT_EQ(Lower(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// The empty input gives 0 because the all-ones start value and the final inversion cancel out.
TEST(Crc32, MatchesTheCheckValues)
{
    EXPECT_EQ(Crc32(""), 0u);
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// Only the key and the expected cipher text differ between rows; the IV and the plain text are
// shared by all key sizes.
struct AesCase {
    const char *name;
    const char *key;
    const char *cipher;
};
void PrintTo(const AesCase &c, std::ostream *os) { *os << c.name; }

// NIST SP 800-38A F.2.1, F.2.3, F.2.5 (the four blocks; PKCS#7 then adds one whole padding block).
const char kSp80038aIv[] = "000102030405060708090a0b0c0d0e0f";
const char kSp80038aPlain[] = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const AesCase kAesCases[] = {
    {"Aes128", "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"Aes192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"Aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

class AesCbcTest : public testing::TestWithParam<AesCase> {};

TEST_P(AesCbcTest, MatchesSp80038aAndRoundTrips)
{
    const AesCase &c = GetParam();
    const QByteArray key = Hex(c.key);
    const QByteArray iv = Hex(kSp80038aIv);
    const QByteArray plain = Hex(kSp80038aPlain);
    const QByteArray cipher = AesCbcEncrypt(key, iv, plain);
    // The 64 plain bytes already fill four blocks, so padding adds a fifth: 64 + 16 = 80. The
    // vector covers the first 64 bytes only, and the padding block is checked by decrypting.
    ASSERT_EQ(cipher.size(), 80);
    EXPECT_EQ(Lower(cipher.left(64)), QString::fromLatin1(c.cipher));
    QByteArray back;
    ASSERT_TRUE(AesCbcDecrypt(key, iv, cipher, back));
    EXPECT_EQ(back, plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, AesCbcTest, testing::ValuesIn(kAesCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls in any order give the same answers: keys, sizes, directions, IVs, padding and failures interleaved.
TEST(AesCbc, InterleavedCallsKeepTheirOwnKeysAndIvs)
{
    const QByteArray iv = Hex(kSp80038aIv);
    const QByteArray plain = Hex(kSp80038aPlain);
    // A second IV under the same key, to show that an IV from an earlier call is not used again.
    const QByteArray otherIv(16, 'v');
    QByteArray out;
    // Three rounds bring each key back after the other two have been used, so a cached key
    // schedule that was not replaced would give a wrong answer.
    for (int round = 0; round < 3; ++round) {
        for (const AesCase &c : kAesCases) {
            const QByteArray key = Hex(c.key);
            const QByteArray cipher = AesCbcEncrypt(key, iv, plain);
            EXPECT_EQ(Lower(cipher.left(64)), QString::fromLatin1(c.cipher)) << c.name << round;
            // A refused call is placed between good ones: it must leave nothing behind that
            // changes the next result.
            EXPECT_FALSE(AesCbcDecrypt(key, iv, QByteArray(15, 'c'), out));
            // Without the fifth block the remaining 64 bytes carry no padding, so they have to
            // come back whole.
            ASSERT_TRUE(AesCbcDecryptNoPadding(key, iv, cipher.left(64), out));
            EXPECT_EQ(out, plain) << c.name << round;
            const QByteArray moved = AesCbcEncrypt(key, otherIv, plain);
            EXPECT_NE(moved, cipher);
            ASSERT_TRUE(AesCbcDecrypt(key, otherIv, moved, out));
            EXPECT_EQ(out, plain);
            ASSERT_TRUE(AesCbcDecrypt(key, iv, cipher, out));
            EXPECT_EQ(out, plain) << c.name << round;
        }
    }
}

TEST(AesCbc, PadsEveryLengthAndRefusesBadInput)
{
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    // The lengths lie on both sides of the block boundaries. 15 bytes give 16, but 16 give 32,
    // since a full block still gets a whole block of padding; 0 gives 16 for the same reason.
    for (int length : {0, 1, 15, 16, 17, 31, 32, 100}) {
        const QByteArray plain(length, 'p');
        const QByteArray cipher = AesCbcEncrypt(key, iv, plain);
        EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << length;
        QByteArray back;
        ASSERT_TRUE(AesCbcDecrypt(key, iv, cipher, back)) << length;
        EXPECT_EQ(back, plain);
    }
    QByteArray out;
    // Encryption reports a bad key or IV size by an empty result. That cannot be mistaken for
    // success, because even an empty plain text encrypts to 16 bytes.
    EXPECT_TRUE(AesCbcEncrypt(QByteArray(15, 'k'), iv, "x").isEmpty());
    EXPECT_TRUE(AesCbcEncrypt(key, QByteArray(8, 'i'), "x").isEmpty());
    EXPECT_FALSE(AesCbcDecrypt(key, iv, QByteArray(15, 'c'), out));
    // Padded cipher text is at least one block long, so an empty one is refused here, unlike in
    // the call without padding.
    EXPECT_FALSE(AesCbcDecrypt(key, iv, QByteArray(), out));
    // A wrong key almost always leaves bad padding; the vector below is checked to do so.
    const QByteArray cipher = AesCbcEncrypt(key, iv, "secret");
    EXPECT_FALSE(AesCbcDecrypt(QByteArray(32, 'x'), iv, cipher, out));
    EXPECT_TRUE(out.isEmpty());
}

// Needs an openssl program that can be found on the PATH. Keys and signatures are made afresh in a
// temporary folder, so no key material is stored with the test.
class RsaVerifyTest : public testing::Test {
protected:
    static bool Openssl(const QStringList &arguments, const QString &folder)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), arguments);
        // A program that cannot be started also ends up here as false, because the wait fails; a
        // crash or a nonzero exit code counts as failure too.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, which the assertions on the contents then
        // catch.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(RsaVerifyTest, AcceptsAnOpensslSignatureAndRefusesAnyChange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray data = QStringLiteral("startup.sql 内容 -- select 1;").toUtf8();
    {
        // The inner scope closes the file, so its bytes are on disk before openssl signs it.
        QFile file(dir.filePath("data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // The key must be generated first, as the next three commands read key.pem. Each is asserted,
    // since a later step is meaningless without its input.
    ASSERT_TRUE(Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "key.pem"},
                        dir.path()));
    ASSERT_TRUE(Openssl({"pkey", "-in", "key.pem", "-pubout", "-out", "pub.pem"}, dir.path()));
    // The same public key in its other encoding, the bare PKCS#1 form instead of the general
    // SubjectPublicKeyInfo one; the verifier has to accept both.
    ASSERT_TRUE(Openssl({"rsa", "-in", "key.pem", "-RSAPublicKey_out", "-out", "pub-pkcs1.pem"}, dir.path()));
    ASSERT_TRUE(Openssl({"dgst", "-sha256", "-sign", "key.pem", "-out", "sig.bin", "data.bin"}, dir.path()));

    const QByteArray spki = Read(dir.filePath("pub.pem"));
    const QByteArray pkcs1 = Read(dir.filePath("pub-pkcs1.pem"));
    const QByteArray signature = Read(dir.filePath("sig.bin"));
    ASSERT_TRUE(spki.contains("BEGIN PUBLIC KEY"));
    ASSERT_TRUE(pkcs1.contains("BEGIN RSA PUBLIC KEY"));
    // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
    ASSERT_EQ(signature.size(), 256);

    EXPECT_TRUE(RsaSha256Verify(spki, data, signature));
    EXPECT_TRUE(RsaSha256Verify(pkcs1, data, signature));

    QByteArray changedData = data;
    // The text starts with a small s, so this changes one letter and keeps the length.
    changedData[0] = 'S';
    QByteArray changedSignature = signature;
    // Flips a single bit and keeps the size at 256, so the refusal cannot come from a length
    // check.
    changedSignature[100] = char(changedSignature[100] ^ 1);
    EXPECT_FALSE(RsaSha256Verify(spki, changedData, signature));
    EXPECT_FALSE(RsaSha256Verify(spki, data, changedSignature));
    EXPECT_FALSE(RsaSha256Verify(spki, data, QByteArray()));
    // The PEM markers are right but the body is no key, so loading it fails and that must count as
    // not verified.
    EXPECT_FALSE(RsaSha256Verify("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n", data,
                                 signature));
}

TEST(RandomBytes, GivesTheAskedCountAndDiffers)
{
    EXPECT_TRUE(RandomBytes(0).isEmpty());
    const QByteArray a = RandomBytes(32);
    const QByteArray b = RandomBytes(32);
    EXPECT_EQ(a.size(), 32);
    // Two equal draws of 32 bytes have a chance of 1 in 2^256, so this does not fail by accident.
    EXPECT_NE(a, b);
    // The bound is exclusive: 7 allows 0 to 6, and 1 leaves only 0.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(RandomBelow(7), 7u);
    EXPECT_EQ(RandomBelow(1), 0u);
}

} // namespace

namespace {

// OpenSSL's own CBC decryption in a context of its own: what the decryptions must give.
bool EvpCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, bool padding, QByteArray &plain)
{
    plain.clear();
    // Any size other than 16 or 24 is taken as AES-256, so callers must pass keys of 16, 24 or 32
    // bytes.
    const EVP_CIPHER *type = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    // The deleter frees the context on the early returns as well.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (EVP_DecryptInit_ex(ctx.get(), type, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        return false;
    // Set after the cipher is chosen and before any data goes in. Without padding the final call
    // only checks that the input ended on a block boundary.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // EVP may write up to one block more than it was given, hence the 16 spare bytes.
    QByteArray out(cipher.size() + 16, Qt::Uninitialized);
    int written = 0, tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // With padding on, the update holds back the last block, and the final call checks it and
    // writes what is left behind the bytes already written.
    if (EVP_DecryptUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(cipher.constData()),
                          int(cipher.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), o + written, &tail) != 1)
        return false;
    out.truncate(written + tail);
    plain = out;
    return true;
}

// Every cipher text, well formed or not, decrypts (or fails) as OpenSSL's CBC decryption has it: sound
// ones, blocks of noise (mostly bad padding), texts whose last block was made to end in each padding
// byte, keys of all three sizes interleaved, with and without padding.
TEST(AesCbc, DecryptsAsOpenSslDecrypts)
{
    // A fixed seed makes each run use the same inputs, so the round number in a failure is enough
    // to reproduce it.
    std::mt19937 random(20240611);
    auto bytes = [&random](int count) {
        QByteArray out(count, Qt::Uninitialized);
        for (char &c : out)
            c = char(random() & 0xFF);
        return out;
    };
    int sound = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        // Key sizes repeat every 3 rounds and kinds of cipher text every 4, so 12 rounds pair each
        // size with each kind.
        const QByteArray key = bytes(16 + 8 * (round % 3));
        const QByteArray iv = bytes(16);
        QByteArray cipher;
        switch (round % 4) {
        case 0: cipher = AesCbcEncrypt(key, iv, bytes(int(random() % 70))); break;
        // Zero blocks are possible: the empty text is refused with padding and accepted without.
        case 1: cipher = bytes(16 * int(random() % 5)); break;
        default: {
            // A plain text ending in pad bytes of a chosen value, encrypted without EVP's padding.
            QByteArray plain = bytes(16 * (1 + int(random() % 3)));
            const int pad = int(random() % 18);
            for (int i = 0; i < std::min(pad, 16); ++i)
                plain[plain.size() - 1 - i] = char(pad);
            if (round % 4 == 3 && pad > 1)
                plain[plain.size() - pad + int(random() % (pad - 1))] ^= 1;
            // The plain text is whole blocks, so the function appends one padding block of its
            // own. In CBC a block depends only on those before it, so cutting that last one off
            // leaves exactly the encryption of the chosen bytes.
            QByteArray padded = AesCbcEncrypt(key, iv, plain);
            cipher = padded.left(plain.size());
        }
        }
        for (bool padding : {true, false}) {
            // Starts out filled to show that a failed decryption empties the output instead of
            // leaving old bytes in it.
            QByteArray expected, actual("left over");
            const bool expectedOk = EvpCbcDecrypt(key, iv, cipher, padding, expected);
            const bool actualOk = padding ? AesCbcDecrypt(key, iv, cipher, actual) : AesCbcDecryptNoPadding(key, iv, cipher, actual);
            ASSERT_EQ(actualOk, expectedOk) << round << padding;
            if (expectedOk)
                ASSERT_EQ(actual, expected) << round << padding;
            else
                ASSERT_TRUE(actual.isEmpty()) << round << padding;
            (expectedOk ? sound : refused) += 1;
        }
    }
    // Guards the test itself: if the inputs were nearly all accepted or nearly all refused, the
    // comparison would prove little.
    EXPECT_GT(sound, 300);
    EXPECT_GT(refused, 100);
}

TEST(AesCbc, DecryptWithoutPaddingGivesTheRawBlocks)
{
    // NIST SP 800-38A F.2.2: the four blocks decrypt to the plain text as they are.
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray cipher = QByteArray::fromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                                  "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    QByteArray plain;
    ASSERT_TRUE(AesCbcDecryptNoPadding(key, iv, cipher, plain));
    EXPECT_EQ(plain.toHex(), QByteArray("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"));
    // 20 bytes are not a multiple of 16, so they are refused even when no padding is expected.
    EXPECT_FALSE(AesCbcDecryptNoPadding(key, iv, cipher.left(20), plain));
    EXPECT_TRUE(AesCbcDecryptNoPadding(key, iv, QByteArray(), plain));
    EXPECT_TRUE(plain.isEmpty());
}

} // namespace
