/*
 * Checks two AES text ciphers: one with a static secret, and one for fields that join cipher
 * pieces with other pieces by "~" or "$". Expected values are built with the runtime's
 * AesCbcEncrypt, so a change of mode, padding or key preparation shows even where a round trip
 * would still succeed. Damage is reported in two ways: a cipher that is not made of whole blocks
 * raises EAesError, while wrong padding comes back as a text.
 */
#include "platform/privacy/dj_aes.h"
#include "platform/privacy/quorant_aes128.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"

#include <gtest/gtest.h>

namespace {

TEST(QuorantAes128, RoundTripsAndWritesOneLine)
{
    // 15, 16 and 17 characters lie around the block size, and 300 are enough for a Base64 writer
    // to break lines if it did so.
    const QString texts[] = {"", QString(15, 'a'), QString(16, 'b'), QString(17, 'c'), QStringLiteral("卖家小王的店铺"),
                             QString(300, 'z')};
    for (const QString &text : texts) {
        const QString cipher = TQuorantAes128::encryptByStaticSecret(text);
        EXPECT_FALSE(cipher.contains('\n') || cipher.contains('\r'));
        EXPECT_EQ(TQuorantAes128::decryptByStaticSecret(cipher), text);
    }
    // Empty text still fills one block with padding, and 16 bytes make 24 Base64 characters.
    EXPECT_EQ(TQuorantAes128::encryptByStaticSecret("").size(), 24);
}

TEST(QuorantAes128, IsAes128CbcWithTheSettingsKeyAndIv)
{
    const QByteArray key = TQuorantAes128::Block16(TCipherSettings::StaticAesKey().toLatin1());
    const QByteArray iv = TQuorantAes128::Block16(TCipherSettings::StaticAesIv().toLatin1());
    EXPECT_EQ(TQuorantAes128::encryptByStaticSecret("user01"),
              QString::fromLatin1(Base64Encode(AesCbcEncrypt(key, iv, "user01"))));
    // Short keys are filled up with NULs to 16 bytes.
    EXPECT_EQ(TQuorantAes128::Block16("abc"), QByteArray("abc") + QByteArray(13, '\0'));
}

TEST(QuorantAes128, DamagedInputGivesEmptyTextAndPartBlocksRaise)
{
    // Text that is no Base64 gives an empty result, but valid Base64 of a wrong length raises, as
    // below.
    EXPECT_EQ(TQuorantAes128::decryptByStaticSecret("%%%"), "");
    EXPECT_EQ(TQuorantAes128::decryptByStaticSecret(""), "");
    try {
        TQuorantAes128::decryptByStaticSecret(QString::fromLatin1(Base64Encode("short")));
        FAIL() << "five bytes are no whole block";
    } catch (const EAesError &e) {
        EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
    }
}

class DjAesTest : public testing::Test {
protected:
    const QByteArray FKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QString KeyBase64() const { return QString::fromLatin1(Base64Encode(FKey)); }
    QString Encrypt(const QString &plain) const
    {
        return QString::fromLatin1(Base64Encode(AesCbcEncrypt(FKey, DjAesIv(), plain.toUtf8())));
    }
};

TEST_F(DjAesTest, TildeFieldDecryptsItsFirstPiece)
{
    // Only the piece before the first "~" is decrypted; the rest is dropped.
    EXPECT_EQ(DecryptTildeField(Encrypt(QStringLiteral("买家昵称")) + "~AQ==~2", KeyBase64()), QStringLiteral("买家昵称"));
    // Without a "~" the text is returned untouched, spaces included, unless it is blank.
    EXPECT_EQ(DecryptTildeField("  plain nick ", KeyBase64()), "  plain nick ");
    EXPECT_EQ(DecryptTildeField("   ", KeyBase64()), "");
    EXPECT_EQ(DecryptTildeField("~rest", KeyBase64()), ""); // nothing to decrypt before the "~"
}

TEST_F(DjAesTest, DollarFieldKeepsThePlainPiece)
{
    // The piece before the "$" is already plain and is put in front of the decrypted one.
    EXPECT_EQ(DecryptDollarField(QStringLiteral("张$") + Encrypt(QStringLiteral("三")), KeyBase64()), QStringLiteral("张三"));
    EXPECT_EQ(DecryptDollarField("no dollar", KeyBase64()), "no dollar");
    EXPECT_EQ(DecryptDollarField("only$", KeyBase64()), "only");
}

TEST_F(DjAesTest, WrongKeyOrDamagedCipherIsReportedInTheText)
{
    const QByteArray cipher = AesCbcEncrypt(FKey, DjAesIv(), "secret text");
    QByteArray wrongKey = FKey;
    wrongKey[0] = char(wrongKey[0] ^ 0x55);
    const QString wrong = AesDecryptToText(cipher, wrongKey, DjAesIv());
    EXPECT_NE(wrong, "secret text"); // "<解密失败>" or unreadable text, no exception for whole blocks
    EXPECT_THROW(AesDecryptToText(cipher.left(10), FKey, DjAesIv()), EAesError);
    EXPECT_THROW(DecryptTildeField(QString::fromLatin1(Base64Encode(cipher.left(10))) + "~x", KeyBase64()), EAesError);
    EXPECT_EQ(AesDecryptToText(cipher, FKey, DjAesIv()), "secret text");
    // A last byte beyond the length.
    QByteArray block(16, '\x20');
    // Encrypting a full block adds a second one for padding, and left(16) cuts that off. The last
    // byte then reads as a padding length of 0x20, or 32, which is more than the 16 bytes there
    // are.
    EXPECT_EQ(AesDecryptToText(AesCbcEncrypt(FKey, DjAesIv(), block).left(16), FKey, DjAesIv()), DjAesFailedText);
}

} // namespace
