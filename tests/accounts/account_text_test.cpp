// The shared text rules of the account windows: the password strength score and levels, mobile numbers,
// ASCII forms and masks.
#include "accounts/account_text.h"

#include <gtest/gtest.h>

namespace {

// Checks the static functions of TAccountText with no fixture, simulator or database. Two tables
// feed the score, level and mobile number tests, and plain tests cover the looks, masks and text
// forms. The tables hold their texts as UTF-16 literals, which a test turns into a QString before
// the call, so Chinese characters arrive intact. Score and level are separate expectations, so a
// wrong level shows up even when the score is right.
struct TStrengthCase {
    const char *name;
    const char16_t *password;
    // 123456 gives 6 x 10 = 60; its run is five steps, so 5 x 9 = 45 comes off and 15 remains. In
    // abc739x the run abc is two steps, not above 2, so 70 stays whole and the expected 90 leaves
    // 20 as the bonus for two classes.
    int score;
    // From 0 to 4: the rows tie 15 to level 0, 60 and 90 to 1, 120 to 2, 160 to 3 and 200 to 4.
    int level;
};

// Scores worked by hand from the rule: 10 per character, minus 9 x the longest step run and 5 x the
// longest repeat run when above 2, plus the class bonuses.
const TStrengthCase kStrength[] = {
    {"PasswordInAnyCaseIsZero", u"PaSsWoRd", 0, 0},
    {"SixDigitsInARowAreWeak", u"123456", 15, 0},
    {"SixUnrelatedDigits", u"739164", 60, 1},
    {"LettersAndDigits", u"abc739x", 90, 1},
    {"MixedWithSymbols", u"Abc123!@", 160, 3},
    {"LowerUpperDigit", u"Zx9mQ2pL", 120, 2},
    {"FourEqualCharactersCostTheirRun", u"aaaa", 0, 0},
    {"ChineseCountsAsAClassOfItsOwn", u"密码", 60, 1},
    {"ChineseWithAllOthers", u"密码Ab1!", 200, 4},
    {"EmptyText", u"", 0, 0},
};

class PasswordStrengthTest : public testing::TestWithParam<TStrengthCase> {};

TEST_P(PasswordStrengthTest, ScoresAndLevelsFollowTheRule)
{
    const QString password = QString::fromUtf16(GetParam().password);
    EXPECT_EQ(TAccountText::PasswordScore(password), GetParam().score);
    EXPECT_EQ(TAccountText::PasswordLevel(password), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordStrengthTest, testing::ValuesIn(kStrength),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PasswordStrengthTest, LevelBoundariesAndLooks)
{
    EXPECT_EQ(TAccountText::LevelLook(0).text, QStringLiteral("密码强度:弱"));
    EXPECT_EQ(TAccountText::LevelLook(1).background, QColor(Qt::yellow));
    EXPECT_EQ(TAccountText::LevelLook(1).font, QColor(Qt::black));
    EXPECT_EQ(TAccountText::LevelLook(2).text, QStringLiteral("密码强度:正常"));
    EXPECT_EQ(TAccountText::LevelLook(3).text, QStringLiteral("密码强度:高"));
    EXPECT_EQ(TAccountText::LevelLook(4).text, QStringLiteral("密码强度:非常高"));
    EXPECT_EQ(TAccountText::LevelLook(4).background, QColor(Qt::green));
    // Lower-case letters without runs: 10 per character, so 10 of them reach 100 and 15 reach 150.
    EXPECT_EQ(TAccountText::PasswordScore(QStringLiteral("qmzkwpxrtv")), 100);
    EXPECT_EQ(TAccountText::PasswordLevel(QStringLiteral("qmzkwpxrtv")), 2);
    EXPECT_EQ(TAccountText::PasswordLevel(QStringLiteral("qmzkwpxrtvbnhgf")), 3);
}

struct TMobileCase {
    const char16_t *text;
    bool mobile;
};

const TMobileCase kMobiles[] = {
    {u"13900009999", true},       {u"139 0000 9999", true},   {u"139-0000-9999", true},
    {u"+8613900009999", true},    {u"+86139 0000-9999", true},
    {u"+86 139 0000 9999", false}, {u"23900009999", true},  // no leading 1 needed
    {u"1390000999", false},       {u"139000099990", false},   {u"12345", false},
    {u"139****9999", false},      {u"86 13900009999", false}, {u"", false},
};

class MobileNumberTest : public testing::TestWithParam<TMobileCase> {};

TEST_P(MobileNumberTest, ElevenDigitsWithAnOptionalPlus86)
{
    // The suite below gives its rows no names, so the text is streamed into the failure message to
    // tell which one failed. Blanks and dashes may stand between the digits, but a blank right
    // after +86 is refused.
    EXPECT_EQ(TAccountText::IsMobileNumber(QString::fromUtf16(GetParam().text)), GetParam().mobile)
        << QString::fromUtf16(GetParam().text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, MobileNumberTest, testing::ValuesIn(kMobiles));

TEST(AccountTextTest, FullWidthFormsMasksAndBlanks)
{
    EXPECT_EQ(TAccountText::ToAsciiForm(QString::fromUtf16(u"１３９\u3000０：ａＺ～")), QStringLiteral("139 0:aZ~"));
    EXPECT_EQ(TAccountText::MaskMobile(QStringLiteral("13900009999")), QStringLiteral("139****9999"));
    // Eleven characters less 3 kept in front and 3 at the end leave 5 asterisks; the call above
    // keeps 3 and 4, which leaves 4.
    EXPECT_EQ(TAccountText::MaskMobile(QStringLiteral("13900009999"), 3, 3), QStringLiteral("139*****999"));
    EXPECT_EQ(TAccountText::RemoveBlanks(QStringLiteral(" K7\tQ\r\n2 ")), QStringLiteral("K7Q2"));
}

} // namespace
