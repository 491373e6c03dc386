// Receiver privacy: the display masks, the extensions of virtual numbers, and the decryption that asks
// the marketplace only when a stored value is still protected, once per call.
#include "platform/privacy/receiver_privacy.h"

#include "platform/shops/shop_platform_services.h"
#include "platform/privacy/simple_complex_search.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"
#include "support/plain_platform.h"

#include <gtest/gtest.h>

namespace {

// A text holding only U+FEFF means that a value was never set, which the tests keep apart from an
// empty text. The masks must return it as it is, and a part stored this way is not asked for when
// an order decrypts its own parts.
const QString Unset = QString(QChar(0xFEFF));

using TMask = QString (*)(const QString &);

// One row of the mask table. The texts are UTF-8 bytes, so the test turns both into QString with
// fromUtf8 before it compares them.
struct TMaskCase {
    const char *name;
    TMask mask;
    const char *text;
    const char *masked;
};

// Name, mobile, phone and mail masks write one star for each hidden character, so the length
// stays: 13812345678 keeps two digits at each end around seven stars. The address mask shortens
// instead, with one star for a whole run: 88号 becomes *号, and 幸福村 loses the two characters before
// 村 to a single star.
const TMaskCase kMaskCases[] = {
    {"NameKeepsItsFirstCharacter", &TShopPlatformServices::PrivacyMaskName, "张三丰", "张**"},
    {"OneCharacterNameStays", &TShopPlatformServices::PrivacyMaskName, "张", "张"},
    {"MobileKeepsTwoAndTwo", &TShopPlatformServices::PrivacyMaskMobile, "13812345678", "13*******78"},
    {"SevenDigitMobile", &TShopPlatformServices::PrivacyMaskMobile, "1234567", "12***67"},
    {"ThreeDigitMobile", &TShopPlatformServices::PrivacyMaskMobile, "123", "12*"},
    {"PhoneKeepsTheLastFour", &TShopPlatformServices::PrivacyMaskPhone, "0571-87654321", "*********4321"},
    {"FourDigitPhone", &TShopPlatformServices::PrivacyMaskPhone, "1234", "****"},
    {"MailKeepsItsDomain", &TShopPlatformServices::PrivacyMaskMail, "abcdefg@x.com", "abcd***@x.com"},
    {"ShortMailWithoutAt", &TShopPlatformServices::PrivacyMaskMail, "abc", "ab*"},
    {"EmptyStays", &TShopPlatformServices::PrivacyMaskMobile, "", ""},
    {"DigitsAndNumbersOfAnAddress", &TShopPlatformServices::PrivacyMaskAddr, "北京市朝阳区建国路88号3单元",
     "北京市朝阳区建国路*号*单元"},
    {"PlaceWordTakesTheTwoBefore", &TShopPlatformServices::PrivacyMaskAddr, "北京市幸福村", "北京市*村"},
    {"PlaceWordAtTheStart", &TShopPlatformServices::PrivacyMaskAddr, "村口", "村口"},
    {"LettersBeforeAPlaceWord", &TShopPlatformServices::PrivacyMaskAddr, "ABC小区", "*小区"},
    {"FullWidthDigitsAndNumerals", &TShopPlatformServices::PrivacyMaskAddr, "解放路１２号三单元", "解放路*号*单元"},
    {"LongestPlaceWordFirst", &TShopPlatformServices::PrivacyMaskAddr, "城关街道办事处", "*街道办事处"},
};

class MaskTest : public testing::TestWithParam<TMaskCase> {};

// Holds two platforms that differ in how an extension joins a number: dashed offers the tail
// service and uses a dash, bracketed offers no such service and so has no separator.
class PrivacyTailTest : public testing::Test {
protected:
    std::shared_ptr<TFixturePlatform> dashed = std::make_shared<TFixturePlatform>();
    std::shared_ptr<TPlainPlatform> bracketed = std::make_shared<TPlainPlatform>(QStringLiteral("Pb"));
};

class DecryptTest : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so a missing order file shows up as
    // a failed load and not as wrong decrypted values.
    void SetUp() override { ASSERT_TRUE(platform->LoadOrders(QStringLiteral("platform/fixture_orders.json"))); }
    // Gives a shop whose values are read in batches of ciphers, counted by PlainTextCalls. The
    // switch is set before the shop is added. The test that adds a shop without it goes through
    // DecryptPartsCalls instead.
    IShopItemPtr CipherShop()
    {
        platform->SetCipherShops(true);
        return platform->AddShop(QStringLiteral("fixture-shop"), 2);
    }
    // Both lists must hold four entries in the order name, mobile, phone, address, since they are
    // indexed without a length check. plain is what the order shows now, and origin is what was
    // stored for it.
    static TPrivacyValues Decrypt(const IShopItemPtr &shop, const QString &tid, const QStringList &plain,
                                  const QStringList &origin, const QString &key = QString())
    {
        return TShopPlatformServices::DecryptPrivacyIfNeeded(shop, tid, plain[0], plain[1], plain[2], plain[3],
                                                             origin[0], origin[1], origin[2], origin[3], key, 0);
    }

    // GoogleTest builds a new fixture object for each test, so the call counters and the last
    // batch never carry over from another test.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
};

} // namespace

TEST_P(MaskTest, KeepsWhatThePartsTableSays)
{
    const TMaskCase &c = GetParam();
    EXPECT_EQ(c.mask(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked));
    // Checked again for each row, so it covers all five masks. It matters because the mark is a
    // single ordinary character to a mask: the phone mask, which stars all of 1234, would
    // otherwise turn it into a star.
    EXPECT_EQ(c.mask(Unset), Unset) << "an unset value passes through";
}

// The row name becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new row needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Table, MaskTest, testing::ValuesIn(kMaskCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PrivacyTailTest, VirtualNumbersAndTheirExtensions)
{
    // A virtual number here is eleven digits starting with 1, a dash and exactly four digits. Each
    // of the next three lines breaks one rule: three digits after the dash, a leading 2, then five
    // digits.
    EXPECT_TRUE(dashed->IsPrivacyPhone(QStringLiteral("13800001111-1234")));
    EXPECT_FALSE(dashed->IsPrivacyPhone(QStringLiteral("13800001111-123")));
    EXPECT_FALSE(dashed->IsPrivacyPhone(QStringLiteral("23800001111-1234")));
    EXPECT_FALSE(dashed->IsPrivacyPhone(QStringLiteral("13800001111-12345")));
    // The tail comes back in brackets whichever way it was written, so one result can be handed to
    // ReplacePrivacyTail and AppendPrivacyTail for names and numbers alike.
    EXPECT_EQ(dashed->GetPrivacyTail(QStringLiteral("13800001111-1234")), "[1234]");
    EXPECT_EQ(dashed->GetPrivacyTail(QStringLiteral("张三[1234]")), "[1234]");
    EXPECT_EQ(dashed->GetPrivacyTail(QStringLiteral("张三[12a4]")), "");
    EXPECT_EQ(dashed->GetPrivacyTail(QStringLiteral("1234]")), "") << "fewer than six characters";
    EXPECT_EQ(dashed->ReplacePrivacyTail(QStringLiteral("13800001111-1234"), QStringLiteral("[1234]")), "13800001111");
    // A tail that was appended twice is removed completely, not just once.
    EXPECT_EQ(dashed->ReplacePrivacyTail(QStringLiteral("张三[1234][1234]"), QStringLiteral("[1234]")),
              QString::fromUtf8("张三"));
    // With an empty tail there is nothing to look for, and the text must come back whole.
    EXPECT_EQ(dashed->ReplacePrivacyTail(QStringLiteral("张三"), QString()), QString::fromUtf8("张三"));
    // StripPrivacyTail takes no tail from the caller; it finds the one at the end of the text by
    // itself.
    EXPECT_EQ(dashed->StripPrivacyTail(QStringLiteral("浙江省杭州市[1234]")), QString::fromUtf8("浙江省杭州市"));
    // The part decides the form: a mobile gets the dash and bare digits, which undoes the
    // replacement above, while a name keeps the brackets.
    EXPECT_EQ(dashed->AppendPrivacyTail(QStringLiteral("13800001111"), QStringLiteral("[1234]"),
                                        TOrderEncryptPart::epMobile),
              "13800001111-1234");
    EXPECT_EQ(dashed->AppendPrivacyTail(QStringLiteral("张三"), QStringLiteral("[1234]"), TOrderEncryptPart::epName),
              QString::fromUtf8("张三[1234]"));
}

TEST_F(PrivacyTailTest, WithoutASeparatorOnlyTheBracketedFormCounts)
{
    EXPECT_FALSE(bracketed->IsPrivacyPhone(QStringLiteral("13800001111-1234")));
    EXPECT_EQ(bracketed->GetPrivacyTail(QStringLiteral("13800001111-1234")), "");
    EXPECT_EQ(bracketed->GetPrivacyTail(QStringLiteral("李四[5678]")), "[5678]");
    const QString appended = bracketed->AppendPrivacyTail(QStringLiteral("13800001111"), QStringLiteral("[5678]"),
                                                          TOrderEncryptPart::epMobile);
    // With no separator the digits follow the number directly, 13800001111 and 5678 giving fifteen
    // digits. Such a text can't be split again, as no dash or bracket marks where the extension
    // starts.
    EXPECT_EQ(appended, "138000011115678");
    // A null QChar added to a QString is a real character, so a separator that doesn't exist has
    // to be left out and not appended.
    EXPECT_FALSE(appended.contains(QChar(0))) << "no NUL reaches a stored value";
    EXPECT_FALSE(Supports<IPrivacyTailService>(IShopPlatformServicePtr(bracketed)));
    EXPECT_TRUE(Supports<IPrivacyTailService>(IShopPlatformServicePtr(dashed)));
}

TEST_F(DecryptTest, PlainValuesNeedNobody)
{
    const IShopItemPtr shop = CipherShop();
    const TPrivacyValues values = Decrypt(shop, QStringLiteral("F1001"),
                                          {"张三", "13812345678", "0571-87654321", "北山街道 88 号"}, {"", "", "", ""});
    // Invoked says that the values can be used, not that the marketplace was called: here it is
    // true while the call counter stays at 0.
    EXPECT_TRUE(values.Invoked);
    EXPECT_EQ(values.Name, QString::fromUtf8("张三"));
    EXPECT_EQ(values.Address, QString::fromUtf8("北山街道 88 号"));
    EXPECT_TRUE(values.Hash.isEmpty());
    EXPECT_EQ(platform->PlainTextCalls.load(), 0);
}

TEST_F(DecryptTest, LocallyEncryptedValuesAreReadWithTheShopsKey)
{
    const IShopItemPtr shop = CipherShop();
    // The key must be the same text the shop was added with. The result is the local form wrapped
    // in @ signs, which can be read without a call.
    const QString stored = TSimpleComplexSearch(QStringLiteral("fixture-shop")).EncryptText(QStringLiteral("张三"));
    const TPrivacyValues values =
        Decrypt(shop, QStringLiteral("F1001"), {"张*", "13812345678", "", "某路"}, {stored, "", "", ""});
    EXPECT_TRUE(values.Invoked);
    EXPECT_EQ(values.Name, QString::fromUtf8("张三")) << "the stored plain value replaces the masked one";
    EXPECT_EQ(platform->PlainTextCalls.load(), 0);
}

TEST_F(DecryptTest, MaskedNameAndMobileGoInOneBatch)
{
    const IShopItemPtr shop = CipherShop();
    // The masked name and mobile have stored ciphers and the phone has none, so the batch holds
    // two entries, name first, each with its own order id.
    const TPrivacyValues values = Decrypt(shop, QStringLiteral("F1002"), {"李*", "138****1111", "0571-****", "西湖区"},
                                          {"~name#F1002", "$mobile#F1002", "", ""});
    EXPECT_EQ(platform->PlainTextCalls.load(), 1);
    // Fatal on purpose, since the lines below index the batch.
    ASSERT_EQ(platform->LastCiphers.size(), 2u);
    EXPECT_EQ(platform->LastCiphers[0].CipherType, TOrderEncryptPart::epName);
    EXPECT_EQ(platform->LastCiphers[0].OrderId, "F1002");
    EXPECT_EQ(platform->LastCiphers[1].Cipher, "$mobile#F1002");
    EXPECT_TRUE(values.Invoked);
    EXPECT_EQ(values.Name, QString::fromUtf8("李四"));
    EXPECT_EQ(values.Mobile, "13800001111") << "the virtual number without its extension";
    EXPECT_EQ(values.Tail, "[1234]");
    EXPECT_EQ(values.Phone, "0571-****") << "the phone is never sent";
}

TEST_F(DecryptTest, TheMobilesExtensionSurvivesADecryptedAddress)
{
    const IShopItemPtr shop = CipherShop();
    // The decrypted address comes without an extension. If its empty tail replaced the one found
    // in the mobile, the caller would lose [1234] and could not reach the buyer's virtual number.
    const TPrivacyValues values = Decrypt(shop, QStringLiteral("F1002"), {"李*", "138****1111", "", "西湖区文三路***号"},
                                          {"~name#F1002", "$mobile#F1002", "", "~addr#F1002"});
    EXPECT_EQ(platform->PlainTextCalls.load(), 1);
    EXPECT_EQ(platform->LastCiphers.size(), 3u);
    EXPECT_EQ(values.Address, QString::fromUtf8("西湖区文三路 100 号"));
    EXPECT_EQ(values.Mobile, "13800001111");
    EXPECT_EQ(values.Tail, "[1234]");
}

TEST_F(DecryptTest, OnlyAMaskedPhoneOrOnlyMarkersFindNothingToSend)
{
    const IShopItemPtr shop = CipherShop();
    // Only the phone is masked, and it is never sent, so no batch is made. Invoked stays false and
    // the masked phone comes back as given.
    const TPrivacyValues phone =
        Decrypt(shop, QStringLiteral("F1002"), {"李四", "13800001111", "0571-****6666", "某路"}, {"", "", "x", ""});
    EXPECT_FALSE(phone.Invoked);
    EXPECT_EQ(phone.Phone, "0571-****6666");
    // These texts start with ~ and $ like the ciphers above, but they are the same in the plain
    // and the stored list. They are not sent and come back unchanged.
    const TPrivacyValues markers =
        Decrypt(shop, QStringLiteral("F1002"), {"~abc", "$def", "", "某路"}, {"~abc", "$def", "", ""});
    EXPECT_FALSE(markers.Invoked);
    EXPECT_EQ(markers.Name, "~abc");
    // Read after both decryptions, so the zero covers the two of them.
    EXPECT_EQ(platform->PlainTextCalls.load(), 0);
}

TEST_F(DecryptTest, AnOrderDecryptsItsOwnPartsInOneCall)
{
    // This shop is asked for parts of an order and not for single ciphers, and the call carries
    // the extra key PK-7007.
    const IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
    const TPrivacyValues values =
        Decrypt(shop, QStringLiteral("F1007"), {"王*", "139****2222", "0571-****6666", "上城区解放路*号"},
                {"~name#F1007", "~mobile#F1007", Unset, "~addr#F1007"}, QStringLiteral("PK-7007"));
    EXPECT_EQ(platform->DecryptPartsCalls.load(), 1);
    EXPECT_EQ(platform->LastParts, EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile,
                                                 TOrderEncryptPart::epAddress}))
        << "an unset phone is not asked for";
    EXPECT_TRUE(values.Invoked);
    EXPECT_EQ(values.Name, QString::fromUtf8("王五"));
    EXPECT_EQ(values.Mobile, "13911112222");
    EXPECT_EQ(values.Address, QString::fromUtf8("上城区解放路 8 号"));
    // Unlike the batch path, which leaves a masked phone as it stood, this path returns an empty
    // text for a part it didn't ask for.
    EXPECT_EQ(values.Phone, "") << "a part not decrypted is cleared";
}

TEST_F(DecryptTest, AShopThatCannotDecryptLeavesTheValuesAsTheyStood)
{
    auto plain = std::make_shared<TPlainPlatform>(QStringLiteral("Pl"));
    const IShopItemPtr shop = plain->GetShopService()->Add();
    // The name and mobile ciphers are those of the batch test, so the different outcome comes from
    // the shop alone.
    const TPrivacyValues values = Decrypt(shop, QStringLiteral("F1002"), {"李*", "138****1111", "", "某路"},
                                          {"~name#F1002", "$mobile#F1002", "", ""});
    EXPECT_FALSE(values.Invoked);
    EXPECT_EQ(values.Name, QString::fromUtf8("李*"));
}
