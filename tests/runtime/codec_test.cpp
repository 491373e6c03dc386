/*
 * Checks the text encodings in both directions: bytes to Base64, hex and percent escapes, and
 * Unicode text to the Chinese code pages and back. Expected values are mostly literals, and round
 * trips cover the longer inputs. Malformed input is pinned too, since some decoders refuse it and
 * others keep or replace it.
 */
#include "runtime/codec.h"
#include "runtime/gbk.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, MatchesRfc4648Vectors)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
        QByteArray strict;
        EXPECT_TRUE(Base64DecodeStrict(encoded, strict));
        EXPECT_EQ(strict, plain);
    }
}

TEST(Base64, BreaksLinesAt76AndReadsThemBack)
{
    const QByteArray data(100, '\xA5');
    const QByteArray text = Base64Encode(data, true);
    const QList<QByteArray> lines = text.split('\n');
    // 100 bytes make 34 groups of four, 136 characters, so one break leaves 76 and 60. Splitting
    // at the line feed keeps the carriage return on the first part.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], Base64Encode(data).left(76) + "\r");
    EXPECT_EQ(lines[1].size(), 136 - 76);
    EXPECT_EQ(Base64Decode(text), data);
    QByteArray strict;
    EXPECT_TRUE(Base64DecodeStrict(text, strict));
    EXPECT_EQ(strict, data);
    // 57 bytes encode to exactly 76 characters, and a full last line gets no break after it.
    EXPECT_EQ(Base64Encode(QByteArray(57, 'x'), true), Base64Encode(QByteArray(57, 'x')));
}

TEST(Base64, StrictDecodingRefusesWhatIsNotBase64)
{
    QByteArray out;
    EXPECT_FALSE(Base64DecodeStrict("Zm9v!", out));
    // Three characters lack their padding; the single one in the next case carries 6 bits, less
    // than a byte.
    EXPECT_FALSE(Base64DecodeStrict("Zm9", out));
    EXPECT_FALSE(Base64DecodeStrict("Z===", out));
}

TEST(Hex, IsUpperCaseAndReadsEitherCase)
{
    EXPECT_EQ(HexUpper(QByteArray::fromHex("00ff1aB2")), "00FF1AB2");
    EXPECT_EQ(HexUpper(QByteArray()), "");
    EXPECT_EQ(FromHex("00ff1AB2"), QByteArray::fromHex("00ff1ab2"));
}

TEST(UrlEncode, KeepsUnreservedAndEncodesUtf8)
{
    EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(UrlEncode("a b+c*&=/"), "a%20b%2Bc%2A%26%3D%2F");
    EXPECT_EQ(UrlEncode(QStringLiteral("中")), "%E4%B8%AD");
    EXPECT_EQ(UrlEncodeGbk(QStringLiteral("中文 a")), "%D6%D0%CE%C4%20a");
}

TEST(PercentEncode, HonoursTheKeepSetAndPlusForBlanks)
{
    EXPECT_EQ(PercentEncode("a b~*", "*", true), "a+b%7E*");
    // Lower-case escapes are read too, and the lone percent sign at the end stays as text.
    EXPECT_EQ(PercentDecode("a+b%7E%2a%", true), "a b~*%");
    EXPECT_EQ(PercentDecode("a+b%zz"), "a+b%zz");
}

TEST(Gbk, RoundTripsChineseText)
{
    const QString text = QStringLiteral("收货人：张三，浙江省杭州市西湖区文三路 88 号（电话 13800138000）");
    const QByteArray gbk = ToGbk(text);
    EXPECT_EQ(ToGbk(QStringLiteral("中文")), QByteArray::fromHex("d6d0cec4"));
    EXPECT_EQ(FromGbk(gbk), text);
    EXPECT_EQ(FromGb18030(ToGb18030(text)), text);
    EXPECT_EQ(ToGb18030(text), gbk); // GB18030 extends GBK: the two agree on GBK characters
}

TEST(Gbk, UnmappableAndInvalidInputIsReplaced)
{
    const QString emoji = QStringLiteral("a😀b");
    EXPECT_EQ(ToGbk(emoji), "a?b");
    EXPECT_EQ(FromGb18030(ToGb18030(emoji)), emoji); // GB18030 holds every code point
    EXPECT_EQ(ToGb18030(emoji).size(), 6);
    // The literal is split because b is a hex digit and would join the escape. 0xFF cannot follow
    // the lead byte 0xD6, so each gives one replacement character and b survives.
    EXPECT_EQ(FromGbk(QByteArray("a\xD6") + "\xFF" + "b"), QStringLiteral("a\uFFFD\uFFFDb"));
    EXPECT_TRUE(ToGbk(QString()).isEmpty());
    EXPECT_TRUE(FromGbk(QByteArray()).isEmpty());
}

} // namespace
