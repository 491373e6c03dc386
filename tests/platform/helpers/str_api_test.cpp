/*
 * Pins the results of the static text, digest, encoding and number functions in TStrApi and
 * TMathApi, and of the ordered dictionary TStrDicApi. Fixed inputs are compared with literal
 * outputs, so a changed letter case, escape set or rounding direction shows up here; random
 * results are held to a pattern or a range. The tests share no state, and call order matters only
 * inside a test, where later checks read what earlier calls stored.
 */
#include "platform/helpers/str_api.h"

#include "runtime/gbk.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(StrApiDigest, UpperCaseHexAndBase64OfUtf8)
{
    EXPECT_EQ(TStrApi::StrToMd5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(TStrApi::StrToMd5Hex("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
    EXPECT_EQ(TStrApi::StrToMd5Binary("abc"), QByteArray::fromHex("900150983cd24fb0d6963f7d28e17f72"));
    // The Base64 forms encode the raw digest bytes, not the hex text: 16 MD5 bytes give 24
    // characters, 20 SHA-1 bytes give 28.
    EXPECT_EQ(TStrApi::StrToMd5BinaryBase64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(TStrApi::StrToSha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(TStrApi::StrToSha1BinaryBase64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    // RFC 2202 case 2
    EXPECT_EQ(TStrApi::StrToHmacSha1Hex("what do ya want for nothing?", "Jefe"),
              "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    EXPECT_EQ(TStrApi::StrToHmacSha1BinaryBase64("what do ya want for nothing?", "Jefe"),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // The text's UTF-8 bytes: MD5 of "中" (E4 B8 AD).
    EXPECT_EQ(TStrApi::StrToMd5Hex(QStringLiteral("中")), TStrApi::StrToMd5Hex(QString::fromUtf8("\xE4\xB8\xAD")));
}

TEST(StrApiEncode, UrlEncodingsKeepTheirOwnCharacterSets)
{
    // The UTF-8 form writes a space as %20 and escapes *, while the GBK form below writes a space
    // as + and lets * through. Both escape ~.
    EXPECT_EQ(TStrApi::StrToUtf8UrlEncode("a b*c+"), "a%20b%2Ac%2B");
    EXPECT_EQ(TStrApi::StrToUtf8UrlEncode(QStringLiteral("中")), "%E4%B8%AD");
    EXPECT_EQ(TStrApi::StrToUtf8UrlEncode("!$'()-.@_~/"), "!$'()-.@_%7E%2F");
    EXPECT_EQ(TStrApi::StrToGbkUrlEncode(ToGbk("a b~")), "a+b%7E");
    EXPECT_EQ(TStrApi::StrToGbkUrlEncode(ToGbk(QStringLiteral("中*"))), "%D6%D0*");
    EXPECT_EQ(TStrApi::StrToUtf8Base64(QStringLiteral("中文")), "5Lit5paH");
    bool ok = false;
    EXPECT_EQ(TStrApi::Base64ToUtf8Str("5Lit5paH", &ok), QStringLiteral("中文"));
    EXPECT_TRUE(ok);
    // The flag decides how bad Base64 is reported: with it the call returns empty text and sets
    // false, without it the same input throws.
    EXPECT_EQ(TStrApi::Base64ToUtf8Str("not base64!", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_THROW(TStrApi::Base64ToUtf8Str("not base64!"), std::invalid_argument);
}

TEST(StrApiText, ReplaceRemoveAndCount)
{
    // Pairs run one after another on the running result: a=x gives xbcxbc, x=y gives ybcybc, and
    // c= deletes the c.
    EXPECT_EQ(TStrApi::MyBatchStrRep("abcabc", "a=x,x=y,c="), "ybyb");
    EXPECT_EQ(TStrApi::MyBatchStrRep("abc", "=z,b=B"), "aBc"); // an empty old text replaces nothing
    EXPECT_THROW(TStrApi::MyBatchStrRep("abc", "b=B,broken"), std::out_of_range);
    TStrDicApi dic;
    dic.Add("{name}", "{nick}");
    dic.Add("{nick}", QStringLiteral("小王"));
    EXPECT_EQ(TStrApi::MyStrListReplace("hi {name}", dic), QStringLiteral("hi 小王"));
    EXPECT_EQ(TStrApi::RemoveXmlChar("a&amp;b<c>'d\""), "aamp;bcd");
    EXPECT_EQ(TStrApi::RemoveJsonChar("{\"a\":[1,2]}#*/\\x"), "a12x");
    // Matches may overlap: aa starts at three places in aaaa.
    EXPECT_EQ(TStrApi::InStrTimes("aa", "aaaa"), 3);
    EXPECT_EQ(TStrApi::InStrTimes("b", "aaaa"), 0);
    // Positions count from 1 and 0 means not found. Each character of the first argument is a
    // separator by itself, and the last one here is the seventh character.
    EXPECT_EQ(TStrApi::InStrLastWeiZhi("/\\", "C:\\a/b\\c.txt"), 7);
    EXPECT_EQ(TStrApi::InStrLastWeiZhi("x", "abc"), 0);
    EXPECT_EQ(TStrApi::CopyStrByLastCharWeiZhi('.', "a.b.c"), "a.b");
    EXPECT_EQ(TStrApi::CopyStrByLastCharWeiZhi('.', "abc"), "");
    EXPECT_EQ(TStrApi::LogGuiFan("=", "abc", 10), "==abc==");
    EXPECT_EQ(TStrApi::LogGuiFan("=", "abcdef", 10), "abcdef");
    EXPECT_EQ(TStrApi::MyBoolToStr(true, true), "True");
    EXPECT_EQ(TStrApi::MyBoolToStr(false, false), "0");
}

TEST(StrApiText, WidthsRandomTextsAndGuids)
{
    EXPECT_TRUE(TStrApi::CheckStrIsEn("a中"));
    EXPECT_FALSE(TStrApi::CheckStrIsEn(QStringLiteral("中a")));
    EXPECT_EQ(TStrApi::GetSpaceLength(QStringLiteral("ab中文")), 12);
    const QString random = TStrApi::SuiJiString(40);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{40}$").match(random).hasMatch());
    EXPECT_NE(random, TStrApi::SuiJiString(40)); // no reseeding from the clock: two calls differ
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(TStrApi::GetGuid()).hasMatch());
    // The first and last characters stay and each one between becomes a star, so 11 digits keep
    // their length with nine stars.
    EXPECT_EQ(TStrApi::MaskPrivacy(QStringLiteral("张三丰")), QStringLiteral("张*丰"));
    EXPECT_EQ(TStrApi::MaskPrivacy("13800138000"), "1*********0");
}

TEST(MathApi, RoundsRandomsAndPages)
{
    // The expected values fit adding 0.5 and then cutting the fraction toward zero: -2.7 becomes
    // -2.2 and then -2.
    const std::pair<double, qint64> rounds[] = {{0.49, 0}, {0.5, 1}, {-0.5, 0}, {2.5, 3}, {-2.5, -2}, {-2.7, -2}};
    for (const auto &[value, expected] : rounds)
        EXPECT_EQ(TMathApi::RoundSuanShu(value), expected) << value;
    for (int i = 0; i < 200; ++i) {
        const int v = TMathApi::SuiJiInt(10);
        EXPECT_TRUE(v >= 0 && v < 10);
    }
    EXPECT_EQ(TMathApi::GetPageSum(0, 20), 0);
    // A started page counts as a whole one, so 21 entries at 20 a page need 2, while 40 fill
    // exactly 2.
    EXPECT_EQ(TMathApi::GetPageSum(21, 20), 2);
    EXPECT_EQ(TMathApi::GetPageSum(40, 20), 2);
    EXPECT_THROW(TMathApi::GetPageSum(5, 0), std::domain_error);
}

TEST(DicApi, RemembersTheOrderOfFirstAddition)
{
    TStrDicApi dic;
    EXPECT_EQ(dic.KeyCommaText(true), "");
    EXPECT_TRUE(dic.Add("b", "1"));
    EXPECT_TRUE(dic.Add("a", "2"));
    // Add refuses an existing key and keeps its value. AddOrSetValue below replaces the value, yet
    // b stays first in the key order.
    EXPECT_FALSE(dic.Add("b", "3"));
    EXPECT_EQ(dic.Value("b"), "1");
    dic.AddOrSetValue("b", "4");
    dic.AddOrSetValue("o'k", "5");
    EXPECT_EQ(dic.SortKeyList(), (QStringList{"b", "a", "o'k"}));
    // Quoting doubles a single quote inside a key, so o'k becomes 'o''k'; the unquoted form leaves
    // it alone.
    EXPECT_EQ(dic.KeyCommaText(true), "'b','a','o''k'");
    EXPECT_EQ(dic.KeyCommaText(false), "b,a,o'k");
    dic.Remove("a");
    EXPECT_EQ(dic.SortKeyList(), (QStringList{"b", "o'k"}));
    dic.Clear();
    EXPECT_EQ(dic.Count(), 0);
    EXPECT_TRUE(dic.SortKeyList().isEmpty());
}

} // namespace
