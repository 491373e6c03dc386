/*
 * Checks the contact parser from small pieces up to whole texts. Table-driven tests first ask the
 * static shape tests whether one piece looks like a mobile, a name, an address and so on, then
 * check the trimming of punctuation. After that, complete texts go through TContactData::Decode,
 * which spreads the pieces over the contact's fields, and the expected fields show which piece
 * wins when several compete. The last group feeds odd or very long input and checks only loose
 * limits on the result. Tests that decode install the small area tree first.
 */
#include "area_tree_support.h"
#include "platform/areas/contact_data.h"
#include "platform/areas/contact_parser.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// ---- the shape tests

enum class Shape { Mobile, FixedLine, NumberGroup, Name, Address, Province, Surname };

// The name becomes part of the test's name, so it has to be unique within its table and made of
// letters, digits or underscores.
struct ShapeCase {
    const char *name;
    Shape shape;
    QString text;
    bool passes;
};
// GoogleTest finds this overload by the argument's type and prints the case name on failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class ContactShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ContactShapeTest, Classifies)
{
    const ShapeCase &c = GetParam();
    // A new Shape needs its own case below. Without one the result stays false, and table rows
    // that expect false would pass without testing anything.
    bool result = false;
    switch (c.shape) {
    // Eleven digits are needed after an optional +86 and with blanks ignored; ten or twelve fail.
    // Text after a hyphen is not examined, so 13800138000-abc passes too, and a true result does
    // not promise digits throughout.
    case Shape::Mobile: result = TContactParser::IsMobile(c.text); break;
    // Without an area code 88888888 passes, but five or nine digits fail. An extension may follow
    // # or a second hyphen, while a hyphen with nothing after it fails. A plain mobile is refused,
    // which keeps the two kinds apart.
    case Shape::FixedLine: result = TContactParser::IsFixedLine(c.text); break;
    // The value counts, not just the number of digits: 1234567 passes and 1000000 fails, and
    // 99999999 fails although 88888888 is accepted after 0571. Four groups or an empty group
    // between hyphens fail as well.
    case Shape::NumberGroup: result = TContactParser::IsNumberGroup(c.text); break;
    // The length limits are inclusive: one character fails, fifteen pass, sixteen fail. A middle
    // dot or a blank inside is allowed, a digit is not.
    case Shape::Name: result = TContactParser::IsName(c.text); break;
    // Two characters are too few, 128 is the longest accepted and 129 fails. Half of a surrogate
    // pair spoils an otherwise acceptable text.
    case Shape::Address: result = TContactParser::IsAddress(c.text); break;
    // Starting with a province is not enough for a long text: 浙江 plus 40 more characters fails,
    // and the same text closed by 区 passes.
    case Shape::Province: result = TContactParser::IsProvince(c.text); break;
    // Looks at the start of the text and knows surnames of two characters, as in 欧阳修. An empty
    // text must give false.
    case Shape::Surname: result = TContactParser::IsSurname(c.text); break;
    }
    EXPECT_EQ(result, c.passes);
}

// Many rows come in pairs on both sides of a limit, so a changed limit in the parser shows up as
// one named failing row.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContactShapeTest,
    testing::Values(
        ShapeCase{"MobilePlain", Shape::Mobile, "13800138000", true},
        ShapeCase{"MobileCountryAndGroups", Shape::Mobile, "+86 138 0013 8000", true},
        ShapeCase{"MobileCountryHyphen", Shape::Mobile, "+86-13800138000", true},
        ShapeCase{"MobileExtension", Shape::Mobile, "13800138000-123", true},
        ShapeCase{"MobileExtensionUnexamined", Shape::Mobile, "13800138000-abc", true},
        ShapeCase{"MobileTenDigits", Shape::Mobile, "1380013800", false},
        ShapeCase{"MobileTwelveDigits", Shape::Mobile, "138001380001", false},
        ShapeCase{"MobileLetters", Shape::Mobile, "1380013800a", false},
        ShapeCase{"FixedWithAreaCode", Shape::FixedLine, "010-12345678", true},
        ShapeCase{"FixedServiceNumber", Shape::FixedLine, "400-123-4567", true},
        ShapeCase{"FixedServiceExtension", Shape::FixedLine, "400-1234567-89", true},
        ShapeCase{"FixedExtensionHash", Shape::FixedLine, "0571-88888888#123", true},
        ShapeCase{"FixedSecondHyphenExtension", Shape::FixedLine, "0571-8888888-123456", true},
        ShapeCase{"FixedLocal", Shape::FixedLine, "88888888", true},
        ShapeCase{"FixedTooShort", Shape::FixedLine, "12345", false},
        ShapeCase{"FixedTooLongWithoutAreaCode", Shape::FixedLine, "123456789", false},
        ShapeCase{"FixedTrailingHyphen", Shape::FixedLine, "0571-8888888-", false},
        ShapeCase{"FixedLetters", Shape::FixedLine, "0571-8888abc", false},
        ShapeCase{"MobileIsNotFixed", Shape::FixedLine, "13800138000", false},
        ShapeCase{"GroupsWithAreaCode", Shape::NumberGroup, "0571-88888888", true},
        ShapeCase{"GroupSevenDigits", Shape::NumberGroup, "1234567", true},
        ShapeCase{"GroupTooSmall", Shape::NumberGroup, "1000000", false},
        ShapeCase{"GroupTooLarge", Shape::NumberGroup, "99999999", false},
        ShapeCase{"GroupFourParts", Shape::NumberGroup, "1-2-3-4567890", false},
        ShapeCase{"GroupDoubleHyphen", Shape::NumberGroup, "0571--8888888", false},
        ShapeCase{"GroupText", Shape::NumberGroup, "电话8888888", false},
        ShapeCase{"NameChinese", Shape::Name, "张三", true},
        ShapeCase{"NameWithDot", Shape::Name, "阿依古丽·买买提", true},
        ShapeCase{"NameLatin", Shape::Name, "John Smith", true},
        ShapeCase{"NameOneCharacter", Shape::Name, "张", false},
        ShapeCase{"NameFifteen", Shape::Name, "一二三四五六七八九十一二三四五", true},
        ShapeCase{"NameSixteen", Shape::Name, "一二三四五六七八九十一二三四五六", false},
        ShapeCase{"NameSupplementaryCountsOnce", Shape::Name, QString::fromUtf8("𠀀𠀁"), true},
        ShapeCase{"NameDigits", Shape::Name, "张三1", false},
        ShapeCase{"AddressPlain", Shape::Address, "浙江省杭州市西湖区文三路100号", true},
        ShapeCase{"AddressTwoCharacters", Shape::Address, "杭州", false},
        ShapeCase{"AddressTooLong", Shape::Address, QString(129, u'路'), false},
        ShapeCase{"AddressLongest", Shape::Address, QString(128, u'路'), true},
        ShapeCase{"AddressLoneSurrogate", Shape::Address, QStringLiteral("路路") + QChar(0xD800), false},
        ShapeCase{"ProvinceShort", Shape::Province, "浙江", true},
        ShapeCase{"ProvinceFull", Shape::Province, "内蒙古自治区", true},
        ShapeCase{"ProvinceNot", Shape::Province, "杭州", false},
        ShapeCase{"ProvinceLongEndingInDistrict",
                  Shape::Province, QStringLiteral("浙江") + QString(40, u'路') + QStringLiteral("区"), true},
        ShapeCase{"ProvinceLong", Shape::Province, QStringLiteral("浙江") + QString(40, u'路'), false},
        ShapeCase{"SurnameSingle", Shape::Surname, "王五", true},
        ShapeCase{"SurnameDouble", Shape::Surname, "欧阳修", true},
        ShapeCase{"SurnameFirstOfPair", Shape::Surname, "上官婉儿", true},
        ShapeCase{"SurnameNone", Shape::Surname, "小明", false},
        ShapeCase{"SurnameEmpty", Shape::Surname, "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContactParserTablesTest, SurnameTableIsComplete)
{
    // Pins the size of the table, so an entry lost or added by accident is noticed; an intended
    // change must update this number.
    EXPECT_EQ(TContactParser::SurnameCount(), 503);
}

struct PunctuationCase {
    const char *name;
    QString text, expected;
};
void PrintTo(const PunctuationCase &c, std::ostream *os) { *os << c.name; }

class RemovePunctuationTest : public testing::TestWithParam<PunctuationCase> {};

TEST_P(RemovePunctuationTest, StripsBothEnds)
{
    EXPECT_EQ(TContactParser::RemovePunctuation(GetParam().text), GetParam().expected);
}

// Only the ends are trimmed: ":浙江,杭州." loses the colon and the full stop but keeps the comma. "--"
// has nothing to stop at and must shrink to an empty text.
INSTANTIATE_TEST_SUITE_P(Texts, RemovePunctuationTest,
                         testing::Values(PunctuationCase{"Brackets", "(A)", "A"},
                                         PunctuationCase{"CornerBrackets", "「张三」", "张三"},
                                         PunctuationCase{"OnlyPunctuation", "--", ""},
                                         PunctuationCase{"Inner", ":浙江,杭州.", "浙江,杭州"},
                                         PunctuationCase{"SingleCharacter", "A", "A"},
                                         PunctuationCase{"Empty", "", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- whole texts

struct DecodeCase {
    const char *name;
    QString text;
    // An empty value here is an expectation too: that field must stay empty.
    QString contactName, mobile, phone, postCode, address;
};
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class ContactDecodeTest : public testing::TestWithParam<DecodeCase> {
protected:
    ContactDecodeTest() : FScope(SmallAreaTree()) {}
    TAreaRootScope FScope;
};

TEST_P(ContactDecodeTest, Parses)
{
    const DecodeCase &c = GetParam();
    TContactData contact;
    // The digits can outweigh the label: after 电话 a 13900139000 goes to the mobile and
    // 0571-88888888 to the phone. Unlabelled, 310013 is taken as post code, but 3100131 with its
    // seven digits becomes a phone.
    contact.Decode(c.text);
    // Comparing all five fields at once shows in a single failure message where a misplaced piece
    // ended up.
    EXPECT_EQ(QStringList({contact.Name(), contact.Mobile(), contact.Phone(), contact.PostCode(), contact.Address()}),
              QStringList({c.contactName, c.mobile, c.phone, c.postCode, c.address}));
}

// With digits in it and 16 characters, this address fails the name test twice over, so it cannot
// compete with the names in the table.
const QString KAddr = QStringLiteral("浙江省杭州市西湖区文三路100号");

// Where two names compete, a known surname wins (王五 over 小明), an area name loses (杭州 to 小明), and
// equals go to the first. A losing name of two characters is too short for an address and
// vanishes. A mobile stuck to a labelled name is cut off only if other text follows: 张三13800138000
// alone stays whole as the name. The prefix 86- is dropped from a mobile, but an extension such as
// -123 is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContactDecodeTest,
    testing::Values(
        DecodeCase{"LabelsFullWidth", "收件人：张三，手机：13800138000，地址：" + KAddr, "张三", "13800138000", "", "", KAddr},
        DecodeCase{"ThreeLines", "张三\n13800138000\n" + KAddr, "张三", "13800138000", "", "", KAddr},
        DecodeCase{"ThreeLinesCrLf", "张三\r\n13800138000\r\n" + KAddr + "\r\n", "张三", "13800138000", "", "", KAddr},
        DecodeCase{"BlankSeparated", "张三 13800138000 " + KAddr, "张三", "13800138000", "", "", KAddr},
        DecodeCase{"ReceiverSuffix", "张三收", "张三", "", "", "", ""},
        // Not a name by its label; too long for the name test, it ends up as the address.
        DecodeCase{"ReceiverSuffixTooLong", "这是一段很长很长的收货说明文字内容收", "", "", "", "",
                   "这是一段很长很长的收货说明文字内容收"},
        DecodeCase{"TrailingMobileSplitOff", "收件人:张三13800138000," + KAddr, "张三", "13800138000", "", "", KAddr},
        DecodeCase{"TrailingMobileKeptWithoutLeftovers", "收件人:张三13800138000", "张三13800138000", "", "", "", ""},
        DecodeCase{"MobileWithExtension", "张三,13800138000-123," + KAddr, "张三", "13800138000-123", "", "", KAddr},
        DecodeCase{"MobileWithCountryCode", "张三,86-13800138000," + KAddr, "张三", "13800138000", "", "", KAddr},
        DecodeCase{"SixDigitsArePostCode", "张三,310013," + KAddr, "张三", "", "", "310013", KAddr},
        DecodeCase{"SevenDigitsAreNot", "张三,3100131," + KAddr, "张三", "", "3100131", "", KAddr},
        DecodeCase{"FixedLine", "张三,0571-88888888," + KAddr, "张三", "", "0571-88888888", "", KAddr},
        DecodeCase{"PhoneLabel", "李四\n电话：13900139000\n邮编：310013\n地址：" + KAddr, "李四", "13900139000", "", "310013",
                   KAddr},
        DecodeCase{"FixedLineLabel", "李四\n电话：0571-88888888\n" + KAddr, "李四", "", "0571-88888888", "", KAddr},
        // A labelled mobile written in groups or with an extension keeps every digit (its last 11
        // characters would cut off the first ones).
        DecodeCase{"LabelledMobileInGroups", "李四\n手机：139 0013 9000\n" + KAddr, "李四", "139 0013 9000", "", "", KAddr},
        DecodeCase{"LabelledMobileWithExtension", "李四\n手机：13900139000-12\n" + KAddr, "李四", "13900139000-12", "", "",
                   KAddr},
        DecodeCase{"SecondNameHasSurname", "小明,王五," + KAddr, "王五", "", "", "", KAddr},
        DecodeCase{"FirstNameWhenEqual", "王五,赵六," + KAddr, "王五", "", "", "", KAddr},
        DecodeCase{"AreaNameLoses", "杭州,小明," + KAddr, "小明", "", "", "", KAddr},
        // The longer candidate also passes the address test and joins the address.
        DecodeCase{"ShorterNameGainsFive", "小明明,小红," + KAddr, "小红", "", "", "", "小明明" + KAddr},
        // Both cuts weigh 5 (a comma in the address): the cut by blanks wins and keeps the whole line.
        DecodeCase{"QuotedPart", "\"张三,先生\"," + KAddr, "", "", "", "", "\"张三,先生\"," + KAddr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContactDecodeSplitTest, SplitsTheParsedAddress)
{
    TAreaRootScope scope(SmallAreaTree());
    TContactData contact;
    // The parser has no part in the mail, so a value set before must survive both Decode calls.
    contact.SetEmail("kept@b.c");
    contact.Decode("收件人：张三，手机：13800138000，地址：浙江省杭州市西湖区文三路100号");
    EXPECT_EQ(contact.AddressEx()->County(), "西湖区");
    EXPECT_EQ(contact.AddressEx()->Detail(), "文三路100号");
    EXPECT_EQ(contact.Email(), "kept@b.c");
    // Decoding an empty text must clear what the previous call filled in, so a contact can be
    // reused.
    contact.Decode("");
    EXPECT_EQ(contact.Name(), "");
    EXPECT_EQ(contact.Address(), "");
}

// ---- bad input: never a crash or a hang, at most a partial result

struct BadCase {
    const char *name;
    QString text;
};
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

// The tree is installed here as well because the test reads AddressEx(), which splits whatever
// address came out.
class ContactBadInputTest : public testing::TestWithParam<BadCase> {
protected:
    ContactBadInputTest() : FScope(SmallAreaTree()) {}
    TAreaRootScope FScope;
};

// Surrogates count as content because a QChar holds only half of such a character, and a half is
// no letter by itself. Without that, a field made up of emoji or rare Chinese characters would be
// taken for punctuation.
bool HasLetterOrNumber(const QString &text)
{
    for (QChar c : text)
        if (c.isLetterOrNumber() || c.isSurrogate())
            return true;
    return false;
}

// The exact fields are left open for these inputs; a field just has to be empty or hold something
// besides punctuation.
TEST_P(ContactBadInputTest, GivesNoFieldOfPunctuation)
{
    TContactData contact;
    contact.Decode(GetParam().text);
    for (const QString &field : {contact.Name(), contact.Mobile(), contact.Phone(), contact.PostCode(), contact.Address()})
        EXPECT_TRUE(field.isEmpty() || HasLetterOrNumber(field)) << field.toStdString();
    // The detail is what remains of the address after the areas are taken off, so it can never be
    // longer. The call also runs the area lookup on the odd text.
    EXPECT_LE(contact.AddressEx()->Detail().size(), contact.Address().size());
}

QString Repeat(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The long rows guard against run times that explode with length. The mixed piece has 26
// characters, so 400 copies give 10400 and the cut leaves exactly 10000; its number has twelve
// digits and is therefore no mobile. The unclosed quote ends in a backslash, so a scan for the
// closing quote or for an escaped character reaches the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContactBadInputTest,
    testing::Values(BadCase{"Empty", ""}, BadCase{"Blanks", " \t\r\n\u3000"},
                    BadCase{"OnlyPunctuation", "，。；：！？、“”（）《》——…"},
                    BadCase{"AsciiPunctuation", ",;:!?-()[]{}<>\"'"},
                    BadCase{"TenThousandCharacters", QString(10000, u'张')},
                    BadCase{"TenThousandMixed", Repeat("张三,138001380001;浙江省杭州市西湖区:", 400).left(10000)},
                    BadCase{"ManyLines", Repeat("浙江省杭州市西湖区文三路一百号\n", 700)},
                    BadCase{"ManyLabels", Repeat("收件人手机电话邮编地址收", 800)},
                    BadCase{"UnclosedQuote", "\"张三,13800138000,浙江省杭州市\\"},
                    BadCase{"MixedScripts", "John Smith 13800138000 Москва ул. Ленина 5 東京都 서울"},
                    BadCase{"Emoji", QString::fromUtf8("😀😀 13800138000 🏠浙江省杭州市西湖区👍")},
                    BadCase{"LoneSurrogates", QStringLiteral("张三") + QChar(0xD800) + QChar(0xDFFF) + QStringLiteral("李四")},
                    BadCase{"ControlCharacters", QString::fromUtf8("\x01\x02张三\x7f\n\x1b[0m13800138000")}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain TEST does not construct the ContactBadInputTest fixture despite the shared name, so the
// tree has to be installed in the body.
TEST(ContactBadInputTest, PunctuationOnlyGivesNothing)
{
    TAreaRootScope scope(SmallAreaTree());
    TContactData contact;
    contact.Decode("，。；：！？、“”（）《》——…");
    // Stricter than the parameterised test, which would also accept a field with letters: here no
    // listed field may be filled at all.
    EXPECT_EQ(contact.ToString(), "");
}

}  // namespace
