/*
 * Checks how a receiver's name, phones and address become a stored hash, and the records around
 * it. The chosen parts are joined into one text, hashed with MD5 and written in base 93 as two
 * 64-bit halves. ExpectedHash repeats these steps with the same converter, so the fixed vectors
 * are needed to notice a change in the converter itself. A TPrivacyValues object keeps its first
 * hash until its values are set again or ResetUnchanged runs.
 */
#include "platform/privacy/privacy_values.h"

#include "platform/helpers/base_converter.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/crypto.h"
#include "runtime/log.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

const QString kValuesMarker(QChar(TSimpleComplexSearch::UnchangedMarker));
constexpr TPrivacyHashSettings kNameAddress =
    HashSettings({TPrivacyHashSetting::hsName, TPrivacyHashSetting::hsAddress});
constexpr TPrivacyHashSettings kAll = HashSettings({TPrivacyHashSetting::hsName, TPrivacyHashSetting::hsMobile,
                                                    TPrivacyHashSetting::hsPhone, TPrivacyHashSetting::hsAddress});

// The hash written out by hand: base 93 of bytes 8..15, then of bytes 0..7, little-endian.
QString ExpectedHash(const QString &text)
{
    // The upper half is written first. The digits are not padded, so the length varies: the fixed
    // vectors below have 19 and 20 characters.
    const QByteArray d = Md5(text.toUtf8());
    return GetBase93Converter().Encode(qFromLittleEndian<quint64>(d.constData() + 8)) +
           GetBase93Converter().Encode(qFromLittleEndian<quint64>(d.constData()));
}

TEST(BaseConverter, WritesMostSignificantDigitFirst)
{
    const TBaseConverter &b62 = GetBase62Converter();
    EXPECT_EQ(b62.Encode(0), "0");
    EXPECT_EQ(b62.Encode(61), "Z");
    EXPECT_EQ(b62.Encode(62), "10");
    // 3843 is 62 * 62 - 1, the largest number with two digits.
    EXPECT_EQ(b62.Encode(3843), "ZZ");
    quint64 back = 0;
    ASSERT_TRUE(b62.Decode("lYGhA16ahyf", back)); // 2^64 - 1
    EXPECT_EQ(back, std::numeric_limits<quint64>::max());
    EXPECT_EQ(b62.Encode(back), "lYGhA16ahyf");
    // One more than the largest 64-bit number is refused instead of wrapping round to 0.
    EXPECT_FALSE(b62.Decode("lYGhA16ahyg", back));
    const TBaseConverter &b93 = GetBase93Converter();
    EXPECT_EQ(b93.Alphabet().size(), 93);
    EXPECT_FALSE(b93.Alphabet().contains(' ') || b93.Alphabet().contains('\''));
    // 93 is the first number with two digits: digit 1 followed by digit 0.
    EXPECT_EQ(b93.Encode(93), QString(b93.Alphabet().at(1)) + b93.Alphabet().at(0));
}

// The hashed text is the joined input before MD5, which makes the order of the parts visible:
// name, mobile, phone, address.
struct HashCase {
    const char *name;
    TPrivacyHashSettings settings;
    const char *privacyKey;
    const char *hashedText;
};
// Lets googletest print the case's name instead of the bytes of the struct.
void PrintTo(const HashCase &c, std::ostream *os) { *os << c.name; }

// A privacy key takes the place of the detailed address, cut at its first dash: "AK9f-77x-2" adds
// "AK9f" after the street. Without the address among the settings the key has no effect, as
// MobileOnly shows.
const HashCase kHashCases[] = {
    {"NameAndAddress", kNameAddress, "", "张三浙江省杭州市西湖区文三街道文三路88号"},
    {"PrivacyKeyBeforeItsDash", kNameAddress, "AK9f-77x-2", "张三浙江省杭州市西湖区文三街道AK9f"},
    {"PrivacyKeyWithoutDash", kNameAddress, "AK9f", "张三浙江省杭州市西湖区文三街道AK9f"},
    {"AllFourParts", kAll, "", "张三1380013800005718888888浙江省杭州市西湖区文三街道文三路88号"},
    {"MobileOnly", HashSettings({TPrivacyHashSetting::hsMobile}), "x-y", "13800138000"},
    {"Nothing", 0, "", ""},
};

class ReceiverHashTest : public testing::TestWithParam<HashCase> {};

TEST_P(ReceiverHashTest, HashesTheChosenParts)
{
    const HashCase &c = GetParam();
    const QString hash = TPrivacyValues::GetHash(QStringLiteral("张三"), "13800138000", "05718888888",
                                                 QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                                                 QStringLiteral("西湖区"), QStringLiteral("文三街道"),
                                                 QStringLiteral("文三路88号"), QString::fromUtf8(c.privacyKey), c.settings);
    EXPECT_EQ(hash, ExpectedHash(QString::fromUtf8(c.hashedText)));
}

// The names become part of the test names, so they must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Vectors, ReceiverHashTest, testing::ValuesIn(kHashCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReceiverHash, FixedVectors)
{
    // Computed independently; stored hashes of every installation depend on these staying the same.
    EXPECT_EQ(TPrivacyValues::GetHash("", "", "", "", "", "", "", "", "", 0), "Vkl:8Cxg>E,i-[|395r");
    // The mobile number is passed but not among the settings, so it does not enter the hash.
    EXPECT_EQ(TPrivacyValues::GetHash(QStringLiteral("张三"), "13800138000", "", QStringLiteral("浙江省"),
                                      QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三街道"),
                                      QStringLiteral("文三路88号"), "", kNameAddress),
              "578^0zmS}n7u/FbO,5eI");
}

TEST(ReceiverHash, JdOrdersHashAllFourParts)
{
    // Settings must match those used when a hash was stored, otherwise the same receiver gets a
    // different one.
    EXPECT_EQ(ReceiverHashSettingsFor("Jop"), kAll);
    EXPECT_EQ(ReceiverHashSettingsFor("Pdd"), kNameAddress);
    EXPECT_EQ(ReceiverHashSettingsFor("Top"), kNameAddress);
}

TEST(ReceiverHash, IsCachedUntilValuesChange)
{
    TPrivacyValues values = TPrivacyValues::Create("a", "1", "", "x");
    const QString first = values.GetHash("p", "c", "d", "t", "", kNameAddress);
    // Once cached, the hash is returned whatever the arguments: another province and other
    // settings change nothing.
    EXPECT_EQ(values.GetHash("other", "c", "d", "t", "", kAll), first);
    // Setting the values drops the hash even when they are the same as before, so the next call
    // computes it from its own arguments.
    values.Values("a", "1", "", "x");
    EXPECT_TRUE(values.Hash.isEmpty());
    EXPECT_NE(values.GetHash("other", "c", "d", "t", "", kAll), first);
}

TEST(ReceiverHash, DebugLineMasksTheReceiver)
{
    QStringList lines;
    TLog::SetLineSink([&](TLogLevel, const QString &line) { lines << line; });
    // With all four settings the name, mobile and address are in the hashed text, so a log line
    // quoting it would show them.
    TPrivacyValues::GetHash(QStringLiteral("王小明"), "13800138000", "", QStringLiteral("浙江省"), "", "", "",
                            QStringLiteral("文三路88号"), "", kAll);
    // The sink refers to the local list and must be taken out before the test ends.
    TLog::SetLineSink(nullptr);
    const QString all = lines.join('\n');
    EXPECT_FALSE(all.contains(QStringLiteral("王小明")) || all.contains("13800138000") || all.contains(QStringLiteral("文三路")))
        << all.toStdString();
}

TEST(PrivacyValues, ResetUnchangedClearsOnlyTheBareMarker)
{
    // Three cases in one record: the marker alone is cleared, the marker followed by digits is
    // kept, and the empty phone is passed over.
    TPrivacyValues values = TPrivacyValues::Create(kValuesMarker, kValuesMarker + "138", "", kValuesMarker);
    values.Hash = "cached";
    values.ResetUnchanged();
    EXPECT_EQ(values.Name, "");
    EXPECT_EQ(values.Mobile, kValuesMarker + "138");
    EXPECT_EQ(values.Address, "");
    // The cached hash belonged to the old values, so it has to go with them.
    EXPECT_TRUE(values.Hash.isEmpty());
}

TEST(PrivacyRecords, CreateFillsTheFields)
{
    const TOrderCipher cipher = TOrderCipher::Create("O1", "~abc~", TOrderEncryptPart::epMobile);
    EXPECT_EQ(cipher.OrderId, "O1");
    EXPECT_EQ(cipher.CipherType, TOrderEncryptPart::epMobile);
    // The cipher's tag stays empty after Create, while the search key below takes its tag as the
    // third argument.
    EXPECT_TRUE(cipher.Tag.isEmpty());
    const TSearchKey key = TSearchKey::Create(TOrderEncryptPart::epName, QStringLiteral("张三"), "r1");
    EXPECT_EQ(key.Tag, "r1");
}

} // namespace
