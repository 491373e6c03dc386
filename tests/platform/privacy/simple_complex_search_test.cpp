/*
 * Fixes the stored formats of TSimpleComplexSearch. EncryptText turns a text into an AES cipher
 * wrapped in @ signs, and DecryptText reverses it with the same key while it passes unwrapped text
 * through. GetSearchKey is a separate path: it maps each character to three safe ones, so a
 * database can look for a fragment without decrypting. DecodeText turns bytes of several encodings
 * into text. Some results are compared with fixed values, because data already stored depends on
 * them.
 */
#include "platform/privacy/simple_complex_search.h"

#include "runtime/codec.h"
#include "runtime/crypto.h"
#include "runtime/gbk.h"

#include <gtest/gtest.h>

namespace {

// Given as the new text, this single character tells EncryptText to return its second argument,
// the value already stored.
const QString kMarker(QChar(TSimpleComplexSearch::UnchangedMarker));

TEST(SimpleComplexSearch, StoredFormIsBase64OfUpperHexOfTheAes256Cipher)
{
    // A given IV makes the cipher repeatable, so the test can build the same bytes by hand below.
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const TSimpleComplexSearch cipher(QStringLiteral("seller-nick"), iv);
    const QString stored = cipher.EncryptText(QStringLiteral("张三"));
    ASSERT_TRUE(stored.startsWith('@') && stored.endsWith('@'));
    const QByteArray hex = Base64Decode(stored.mid(1, stored.size() - 2).toLatin1());
    EXPECT_EQ(hex, hex.toUpper());
    QByteArray key = QByteArray("seller-nick");
    // AES-256 needs 32 key bytes. The name has 11, so 21 zero bytes follow it.
    key.append(QByteArray(32 - key.size(), '\0'));
    EXPECT_EQ(hex, HexUpper(AesCbcEncrypt(key, iv, QStringLiteral("张三").toUtf8())).toLatin1());
}

TEST(SimpleComplexSearch, RoundTripsEveryKindOfText)
{
    const TSimpleComplexSearch cipher(QStringLiteral("a key longer than thirty-two bytes is cut"));
    // Chosen for the edges: exactly one AES block, a text long enough to tempt a Base64 encoder to
    // break lines, and plain texts that look like the stored form themselves.
    const QString texts[] = {
        "a", QStringLiteral("浙江省杭州市西湖区文三路 88 号"), "0123456789abcdef" /* 16 bytes */,
        QStringLiteral("一二三四五六"), QString(500, 'x'), "@", "@@", "=,;",
    };
    for (const QString &text : texts) {
        const QString stored = cipher.EncryptText(text);
        EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(stored));
        EXPECT_FALSE(stored.contains('\n') || stored.contains('\r'));
        EXPECT_EQ(cipher.DecryptText(stored), text);
    }
    // Padding makes 32 bytes of the 16, which are 64 hex digits and 88 Base64 characters, with the
    // two @ signs on top.
    EXPECT_EQ(cipher.EncryptText("0123456789abcdef").size(), 2 + 88); // 16 bytes gain a whole block
}

TEST(SimpleComplexSearch, MarkerEmptyAndPlainTexts)
{
    const TSimpleComplexSearch cipher("k");
    EXPECT_EQ(cipher.EncryptText(kMarker, "@already stored@"), "@already stored@");
    EXPECT_EQ(cipher.EncryptText(""), "");
    // Two signs with nothing between them are a valid wrapping of the empty text, while a single @
    // can't be both ends and counts as plain.
    EXPECT_EQ(cipher.DecryptText("@@"), "");
    EXPECT_EQ(cipher.DecryptText("plain"), "plain");
    EXPECT_EQ(cipher.DecryptText(kMarker), kMarker);
    EXPECT_EQ(cipher.DecryptText("@"), "@");
    EXPECT_FALSE(TSimpleComplexSearch::IsEncrypted(kMarker));
    EXPECT_FALSE(TSimpleComplexSearch::IsEncrypted("@"));
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted("@@"));
    // Content that is not hex, or odd hex, gives the empty text.
    EXPECT_EQ(cipher.DecryptText("@" + QString::fromLatin1(Base64Encode("XYZ0")) + "@"), "");
    EXPECT_EQ(cipher.DecryptText("@" + QString::fromLatin1(Base64Encode("ABC")) + "@"), "");
    // Another key: the padding does not check out, and nothing readable comes back.
    EXPECT_NE(TSimpleComplexSearch("other").DecryptText(cipher.EncryptText("secret")), "secret");
}

TEST(SimpleComplexSearch, DecodesOlderByteForms)
{
    EXPECT_EQ(TSimpleComplexSearch::DecodeText(QByteArray("\xEF\xBB\xBF") + QStringLiteral("中").toUtf8()),
              QStringLiteral("中"));
    QByteArray utf16("\xFF\xFE");
    // Copies two UTF-16 units of two bytes each in the byte order of the machine, which fits the
    // mark FF FE only on a little-endian one.
    utf16.append(reinterpret_cast<const char *>(u"李四"), 4);
    EXPECT_EQ(TSimpleComplexSearch::DecodeText(utf16), QStringLiteral("李四"));
    // The length is given because the bytes contain zeros, where a plain C string would end. No
    // byte order mark leads them, so the zeros have to reveal UTF-16.
    EXPECT_EQ(TSimpleComplexSearch::DecodeText(QByteArray("a\0b\0", 4)), "ab");
    EXPECT_EQ(TSimpleComplexSearch::DecodeText(ToGbk(QStringLiteral("王五"))), QStringLiteral("王五"));
    EXPECT_EQ(TSimpleComplexSearch::DecodeText("ascii"), "ascii");
}

TEST(SearchKey, EachCharacterBecomesThreeSafeCharacters)
{
    EXPECT_EQ(TSimpleComplexSearch::GetSearchKey(""), "");
    // Includes the highest UTF-16 unit and a NUL, which QStringLiteral keeps as a character, so
    // both ends of the range are encoded.
    const QString value = QStringLiteral("浙江省杭州市 13800138000 Zoë\uFFFF\u0000");
    const QString key = TSimpleComplexSearch::GetSearchKey(value);
    EXPECT_EQ(key.size(), 3 * value.size());
    for (QChar c : key) {
        EXPECT_TRUE(TSimpleComplexSearch::SearchAlphabet().contains(c));
        EXPECT_FALSE(QStringLiteral("%_[]^\\'\"").contains(c));
    }
    EXPECT_NE(TSimpleComplexSearch::GetSearchKey("a"), TSimpleComplexSearch::GetSearchKey("b"));
    // Pinned: the search columns of every shared database hold keys made with these values.
    EXPECT_EQ(TSimpleComplexSearch::GetSearchKey("a"), "Ctm");
    EXPECT_EQ(TSimpleComplexSearch::GetSearchKey(QStringLiteral("张三")), "|k~tqb");
}

TEST(SearchKey, LikeFindsEverySubstringOfTheStoredKey)
{
    // The key holds no LIKE wildcard, so LIKE '%<key of fragment>%' is a substring test, with or without
    // case as the database compares.
    const QString value = QStringLiteral("浙江杭州西湖区138号 Room 5b");
    const QString stored = TSimpleComplexSearch::GetSearchKey(value);
    // Tries each start with each length. It holds only if a character's three key characters don't
    // depend on its neighbours or position.
    for (int from = 0; from < value.size(); ++from) {
        for (int length = 1; from + length <= value.size(); ++length) {
            const QString fragment = TSimpleComplexSearch::GetSearchKey(value.mid(from, length));
            EXPECT_TRUE(stored.contains(fragment, Qt::CaseSensitive)) << value.mid(from, length).toStdString();
            EXPECT_TRUE(stored.contains(fragment, Qt::CaseInsensitive));
        }
    }
    // Guards the other direction: a key that matched too freely would pass all the checks above.
    EXPECT_FALSE(stored.contains(TSimpleComplexSearch::GetSearchKey(QStringLiteral("上海")), Qt::CaseInsensitive));
}

} // namespace
