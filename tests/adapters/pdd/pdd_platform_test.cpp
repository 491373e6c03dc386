// The Pinduoduo platform without the network: the error mapping, the ciphertext test, the parameter
// signature, the mobile test and search keys, the courier table, the goods and order types, the extended
// attributes' value texts, the categories file and the authorisation address.
#include "adapters/pdd/pdd_errors.h"
#include "adapters/pdd/pdd_ext_attrs.h"
#include "adapters/pdd/pdd_keys.h"
#include "adapters/pdd/pdd_platform_service.h"
#include "pdd_sim_shop.h"
#include "platform/couriers/logistics_company.h"
#include "runtime/crypto.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Registers the platform before a test and removes it afterwards, so shops added by one test do
// not reach the next. Platform() asks for the current instance at each call; a pointer kept from
// an earlier registration would belong to a removed platform.
class PddPlatformTest : public testing::Test {
protected:
    void SetUp() override { RegisterPddPlatform(); }
    void TearDown() override { RemoveSimPddPlatform(); }
    static std::shared_ptr<TPinDuoDuoService> Platform() { return TPinDuoDuoService::Instance(); }
};

struct TCodeCase {
    qint64 code;
    int internal;
};

class PddErrorCodeTest : public testing::TestWithParam<TCodeCase> {};

TEST_P(PddErrorCodeTest, MapsToTheInternalCode)
{
    EXPECT_EQ(MapPddErrorCode(GetParam().code), GetParam().internal) << GetParam().code;
}

// Codes 0, 9999 and 10000 come back unchanged. Listed codes above that share internal codes, for
// example 20021, 70031 and 70032 all give -8. An unlisted one becomes -(100000 + code): 12345
// gives -112345 and 60000 gives -160000, so the original number can still be read from the result.
INSTANTIATE_TEST_SUITE_P(Table, PddErrorCodeTest,
                         testing::Values(TCodeCase{0, 0}, TCodeCase{9999, 9999}, TCodeCase{10000, 10000},
                                         TCodeCase{10001, -2}, TCodeCase{20004, -2}, TCodeCase{20017, -2},
                                         TCodeCase{10002, -7}, TCodeCase{10010, -4}, TCodeCase{10011, -3},
                                         TCodeCase{20031, -3}, TCodeCase{10014, -103}, TCodeCase{20032, -103},
                                         TCodeCase{10016, -107}, TCodeCase{10019, -104}, TCodeCase{10035, -104},
                                         TCodeCase{20000, -105}, TCodeCase{20002, -1}, TCodeCase{20009, -1},
                                         TCodeCase{20010, -102}, TCodeCase{20021, -8}, TCodeCase{70031, -8},
                                         TCodeCase{70032, -8}, TCodeCase{50000, -99}, TCodeCase{50001, -99},
                                         TCodeCase{70033, -9}, TCodeCase{60000, -160000}, TCodeCase{12345, -112345}));

// The expected verdict for one value. The name serves twice, in the failure message and as the
// test's own name, so it has to be unique in the table.
struct TPlainCase {
    const char *name;
    QString value;
    bool plain;
};

class PddPlainTextTest : public testing::TestWithParam<TPlainCase> {};

TEST_P(PddPlainTextTest, TellsCiphertextByItsShape)
{
    EXPECT_EQ(TPinDuoDuoService::IsPlainText(GetParam().value), GetParam().plain) << GetParam().name;
}

const QString Forty(40, u'A');

// Ciphertext here is one of the marks ~, $ or #, a body, a digit and the same mark twice. "short"
// has 39 body characters and is plain, while "tilde" has 40 and is not. The remaining rows each
// break one condition: closing marks that differ, a letter in the digit's place, a foreign mark.
INSTANTIATE_TEST_SUITE_P(
    Table, PddPlainTextTest,
    testing::Values(TPlainCase{"short", u'~' + QString(39, u'A') + QStringLiteral("1~~"), true},
                    TPlainCase{"tilde", u'~' + Forty + QStringLiteral("1~~"), false},
                    TPlainCase{"dollar", u'$' + Forty + QStringLiteral("2$$"), false},
                    TPlainCase{"hash", u'#' + Forty + QStringLiteral("9##"), false},
                    TPlainCase{"ends apart", u'~' + Forty + QStringLiteral("1~$"), true},
                    TPlainCase{"no digit", u'~' + Forty + QStringLiteral("x~~"), true},
                    TPlainCase{"other mark", u'@' + Forty + QStringLiteral("1@@"), true},
                    TPlainCase{"empty", QString(), true}, TPlainCase{"name", QStringLiteral("王小明"), true}),
    [](const testing::TestParamInfo<TPlainCase> &info) {
        // GoogleTest accepts letters, digits and underscores in a parameter name, so "ends apart"
        // has to become "ends_apart" or the suite fails to register.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

struct TMobileCase {
    const char *value;
    bool mobile;
};

class PddMobileTest : public testing::TestWithParam<TMobileCase> {};

TEST_P(PddMobileTest, ReadsMainlandMobileNumbers)
{
    EXPECT_EQ(TPinDuoDuoService::IsMobileNumber(QString::fromUtf8(GetParam().value)), GetParam().mobile) << GetParam().value;
}

// Spaces, hyphens and a leading +86 do not count, and a part after a hyphen is tolerated:
// "13812345678-1234" passes. "13812345678 1" fails, as does a plain run of 12 digits.
// "23812345678" passes, so the first digit need not be 1.
INSTANTIATE_TEST_SUITE_P(Table, PddMobileTest,
                         testing::Values(TMobileCase{"13812345678", true}, TMobileCase{"+86 138-1234-5678", true},
                                         TMobileCase{"+8613812345678", true}, TMobileCase{"23812345678", true},
                                         TMobileCase{"13812345678-1234", true}, TMobileCase{"138 1234 5678", true},
                                         TMobileCase{"0571-88886666", false}, TMobileCase{"1381234567", false},
                                         TMobileCase{"138123456789", false}, TMobileCase{"1381234567a", false},
                                         TMobileCase{"13812345678 1", false}));

// The signed text is each name followed directly by its value, without "=" or "&", in name order.
// For "b=2&A=1" that is A1b2, so the signature is the upper-case hex MD5 of "s3cretA1b2s3cret".
TEST(PddSignTest, SortsNamesIgnoringCaseAndSignsWithTheSecretOnBothSides)
{
    struct TSignCase {
        QString query;
        QString signedText;
    };
    // The third case is the one that tells the sort orders apart: by character code "Z" comes
    // before "a", so a case-sensitive sort would give Zeta中文alphax. It also shows that values are
    // signed as UTF-8 text and not in their percent-encoded form.
    const TSignCase cases[] = {
        {QStringLiteral("b=2&A=1"), QStringLiteral("A1b2")},
        {QStringLiteral("type=pdd.order.list.get&client_id=abc&timestamp=100"), QStringLiteral("client_idabctimestamp100typepdd.order.list.get")},
        {QStringLiteral("Zeta=中文&alpha=x"), QStringLiteral("alphaxZeta中文")},
    };
    for (const TSignCase &c : cases) {
        QUrlQuery query(c.query);
        const QString url = TPinDuoDuoService::SignParams(QStringLiteral("https://router.test/api/router?"), query, QStringLiteral("s3cret"));
        const QString sign = QString::fromLatin1(Md5((QStringLiteral("s3cret") + c.signedText + QStringLiteral("s3cret")).toUtf8()).toHex().toUpper());
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://router.test/api/router?"))) << url.toStdString();
        // The signature must be the last parameter, and it is not part of the text it signs.
        EXPECT_TRUE(url.endsWith(QStringLiteral("&sign=") + sign)) << url.toStdString();
    }
}

TEST_F(PddPlatformTest, IsTheMarketplaceOfShopKindPddWithItsTokenFormAndFeatures)
{
    const auto platform = Platform();
    ASSERT_TRUE(platform);
    // The registry has to hand out the same object as Instance(), not a second platform with shops
    // of its own.
    EXPECT_EQ(ShopPlatformServices().ByCode(QStringLiteral("Pdd")), platform);
    EXPECT_EQ(platform->GetName(), QStringLiteral("拼多多"));
    // The whole value is pinned, so adding or dropping a feature has to be a deliberate change
    // here too.
    EXPECT_EQ(platform->GetFeatures(), 821);
    EXPECT_TRUE(platform->SupportsPush());
    EXPECT_EQ(platform->GetOrderSource(), TOrderSource::osPinduoduo);
    // This token has 40 characters, digits and lower-case letters. The next one differs just in
    // its upper-case ABCDEF and is refused, and the last is too short and has hyphens.
    EXPECT_TRUE(platform->IsValidToken(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123")));
    EXPECT_FALSE(platform->IsValidToken(QStringLiteral("0123456789ABCDEFghijklmnopqrstuvwxyz0123")));
    EXPECT_FALSE(platform->IsValidToken(QStringLiteral("shop-token-521-1")));
    EXPECT_EQ(platform->GetAppKey(), PddKeys::ClientId());
    EXPECT_EQ(PddKeys::ClientId().size(), 32);
    EXPECT_EQ(PddKeys::ClientSecret().size(), 40);
    // The state text goes at the end of the address unchanged, and the callback address is
    // inserted as it stands, without percent-encoding.
    const QString url = platform->BuildAuthorizeUrl(QStringLiteral("ST1"));
    EXPECT_EQ(url, PddKeys::AuthPage() + QStringLiteral("?response_type=code&client_id=") + PddKeys::ClientId() +
                       QStringLiteral("&redirect_uri=") + PddKeys::CallbackBase() + QStringLiteral("/ApiCal.php/PddCall/&state=ST1"));
}

TEST_F(PddPlatformTest, CourierTableHoldsTheMarketplacesEntriesInItsOrder)
{
    const ILogisticsServicePtr couriers = Platform()->GetLogisticsService();
    // Stops the test on a wrong count, since the last check below reads the entry at position
    // count - 1.
    ASSERT_EQ(couriers->GetCount(), TPinDuoDuoLogisticsService::CourierCount);
    EXPECT_EQ(couriers->ById(3)->GetCode(), "HTKY");
    EXPECT_EQ(couriers->Find(QStringLiteral("QRT"))->GetId(), 297);
    // The lookup ignores case and leads to id 3, whose GetCode() is HTKY. The code used for a
    // search may therefore differ from the code of the company found.
    EXPECT_EQ(couriers->Find(QStringLiteral("ht"))->GetId(), 3);
    EXPECT_EQ(couriers->ById(44)->GetShortName(), QStringLiteral("顺丰"));
    // The trace code is an alias with its tags; an entry without one has neither.
    const ILogisticsCompanyPtr ht = couriers->ByCode(QStringLiteral("HT"));
    EXPECT_EQ(ht->GetAliasCodes(), QStringList{QStringLiteral("baishiwuliu")});
    EXPECT_EQ(ht->GetTags().Values(QStringLiteral("TraceCode")), QStringLiteral("baishiwuliu"));
    EXPECT_EQ(ht->GetTags().Values(QStringLiteral("PddWaybillCode")), QStringLiteral("HT"));
    // The alias is a search key of its own, so a trace code leads back to its courier.
    EXPECT_EQ(couriers->Find(QStringLiteral("baishiwuliu"))->GetId(), 3);
    const ILogisticsCompanyPtr sad = couriers->ById(89);
    EXPECT_TRUE(sad->GetAliasCodes().isEmpty());
    EXPECT_EQ(sad->GetTags().Count(), 0);
    // Codes upper-cased; the EMS of id 118 is found by "邮政" too.
    EXPECT_EQ(couriers->ById(183)->GetCode(), "KUAYUE");
    EXPECT_TRUE(couriers->ById(118)->GetKeywords().contains(QStringLiteral("邮政")));
    // Another EMS entry must lack this keyword, otherwise the general word for the post would lead
    // to it as well.
    EXPECT_FALSE(couriers->ByCode(QStringLiteral("GDEMS"))->GetKeywords().contains(QStringLiteral("邮政")));
    EXPECT_EQ(couriers->ByCode(QStringLiteral("OTHER"))->GetShortName(), TBaseLogisticsCompany::DeriveShortName(QStringLiteral("其他")));
    // Pins the end of the table: an entry added after it or a changed order shows up here.
    EXPECT_EQ(couriers->GetItems(couriers->GetCount() - 1)->GetId(), 367);
}

TEST_F(PddPlatformTest, GoodsAndOrderTypesAreTheMarketplacesOwn)
{
    const IGoodsTypesPtr goods = Platform()->GetGoodsTypes();
    ASSERT_EQ(goods->GetCount(), 9);
    // The qint64 picks the lookup by number; the order types below are looked up by text.
    EXPECT_EQ(goods->Find(qint64(1))->GetDisplayName(), QStringLiteral("国内普通商品"));
    EXPECT_EQ(goods->Find(qint64(9))->GetDisplayName(), QStringLiteral("加油卡"));
    const IOrderTypesPtr orders = Platform()->GetOrderTypes();
    ASSERT_EQ(orders->GetCount(), 3);
    const auto step = std::dynamic_pointer_cast<IOrderType>(orders->Find(QStringLiteral("step")));
    // Covers both a type that was not found and an object that is not an IOrderType, as the cast
    // gives null for either.
    ASSERT_TRUE(step);
    EXPECT_EQ(step->GetFixedTypes(), 32);
    // A type is found by its number written as text as well as by its name: "2" gives "lucky".
    EXPECT_EQ(std::dynamic_pointer_cast<IOrderType>(orders->Find(QStringLiteral("2")))->GetName(), "lucky");
}

TEST_F(PddPlatformTest, AttributeTextsNameCouriersAndConsolidations)
{
    EXPECT_EQ(PddCourierText(QStringLiteral("ZTO")), QStringLiteral("ZTO(中通快递)"));
    // An unknown courier code is still shown, with a note that it is not supported, so the seller
    // sees what the order asks for.
    EXPECT_EQ(PddCourierText(QStringLiteral("XYZ")), QStringLiteral("XYZ(未支持快递-XYZ)"));
    EXPECT_EQ(PddConsolidationName(QStringLiteral("10")), QStringLiteral("泰国集运"));
    EXPECT_EQ(PddConsolidationName(QStringLiteral("0")), QStringLiteral("香港集运"));
    // A number without a name of its own gets a text built around it, here 类型4集运. "0" above is a
    // real destination and does not mean "none".
    EXPECT_EQ(PddConsolidationName(QStringLiteral("4")), QStringLiteral("类型4集运"));
    const IRegisteredExtAttrsPtr attrs = Platform()->GetRegisteredExtAttrs();
    ASSERT_EQ(attrs->GetCount(), 9);
    EXPECT_EQ(attrs->ItemById(PddAttr::RiskOrder)->GetFieldName(), "riskControlStatus");
    EXPECT_EQ(attrs->ItemById(PddAttr::RiskOrder)->GetDisplayValue(QStringLiteral("1")), QStringLiteral("是"));
    EXPECT_EQ(attrs->ItemById(PddAttr::FreeSf)->GetFieldName(), "freeSf");
    // A "0" gives an empty text, so an attribute that is switched off has nothing to show.
    EXPECT_EQ(attrs->ItemById(PddAttr::ShipHold)->GetDisplayValue(QStringLiteral("0")), QString());
    // For this attribute the value decides the display name itself, not just the display value.
    EXPECT_EQ(attrs->ItemById(PddAttr::Consolidation)->GetDisplayName(QStringLiteral("5")), QStringLiteral("日本集运"));
    EXPECT_EQ(attrs->ItemById(PddAttr::DesignatedCourier)->GetDisplayValue(QStringLiteral("ZTO")), QStringLiteral("ZTO(中通快递)"));
}

TEST_F(PddPlatformTest, CategoriesFileGivesTheTreeInItsOrderAndAMissingOneNone)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("catgories.goods.pdd"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The UTF-8 byte order mark. The loader has to skip these three bytes before it parses the
    // JSON.
    out.write("\xEF\xBB\xBF");
    out.write(QStringLiteral(R"([{"name":"服饰","id":1,"items":[{"name":"女装","id":11,"items":[{"name":"连衣裙","id":111}]}]},{"name":"食品","id":2}])").toUtf8());
    // Closing writes the buffered text to disk, which has to happen before the loader opens the
    // file.
    out.close();
    TPinDuoDuoGoodsCategories categories;
    categories.LoadFromFile(file);
    // GetCount() counts the top level: the file holds four categories, two of them roots. The
    // second root has no "items" and is still accepted.
    ASSERT_EQ(categories.GetCount(), 2);
    EXPECT_EQ(categories.GetItems(0)->GetDisplayName(), QStringLiteral("服饰"));
    // Find() searches below the roots too; this category is on the third level, and its full name
    // is joined from its parents.
    const IShopIdentPtr dress = categories.Find(qint64(111));
    ASSERT_TRUE(dress);
    EXPECT_EQ(dress->GetFullName(u'/'), QStringLiteral("服饰/女装/连衣裙"));
    TPinDuoDuoGoodsCategories none;
    // A missing file leaves the tree empty and raises nothing.
    none.LoadFromFile(QDir(dir.path()).filePath(QStringLiteral("absent")));
    EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(PddPlatformTest, SearchKeysWithoutAUsableShopAreEmptyButAsMany)
{
    // A mobile number has two search keys and other parts one. Without a shop the list keeps its
    // length and holds empty strings, so a caller can still match keys by position.
    EXPECT_EQ(TPinDuoDuoService::GetSearchKey(QStringLiteral("13812345678"), TOrderEncryptPart::epMobile),
              (QStringList{QString(), QString()}));
    EXPECT_EQ(TPinDuoDuoService::GetSearchKey(QStringLiteral("0571-88886666"), TOrderEncryptPart::epPhone), QStringList{QString()});
    // An expired shop is passed over.
    const IShopItemPtr shop = Platform()->GetShopService()->Add();
    std::dynamic_pointer_cast<TBaseShopItem>(shop)->SetStatus(TShopStatus::ssExpired);
    EXPECT_EQ(TPinDuoDuoService::GetSearchKey(QStringLiteral("王伟"), TOrderEncryptPart::epName), QStringList{QString()});
    std::dynamic_pointer_cast<TBaseShopItem>(shop)->SetStatus(TShopStatus::ssReady);
    // With a ready shop the two keys are the whole number and its last eight digits, 12345678.
    EXPECT_EQ(TPinDuoDuoService::GetSearchKey(QStringLiteral("13812345678"), TOrderEncryptPart::epMobile),
              (QStringList{QStringLiteral("13812345678"), QStringLiteral("12345678")}));
}

// The shop has an id but is not marked as a client shop, so the search passes it over and returns
// an empty list instead of failing.
TEST_F(PddPlatformTest, ReceiverSearchWithoutClientShopsAsksNobody)
{
    const IShopItemPtr shop = Platform()->GetShopService()->Add();
    shop->SetId(SimPdd::ShopId);
    EXPECT_TRUE(Platform()->SearchOrders(QStringLiteral("王伟"), QString(), QString(), QString()).isEmpty());
}

} // namespace
