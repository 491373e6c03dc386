// The Suning platform without the marketplace: its courier ids made of the three-character codes, its
// courier table and order types, the authorisation page (every value encoded), the relay's authorisation
// result, and the buyer nick made of a masked receiver and the privacy key's hash.
#include "adapters/suning/suning_order_item.h"
#include "adapters/suning/suning_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_platform_services.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

class SuningPlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterSuningPlatform();
        platform = TSuningPlatformService::Instance();
    }
    void TearDown() override
    {
        platform.reset();
        UnregisterSuningPlatform();
        ShopPlatformServices().Clear();
    }
    std::shared_ptr<TSuningPlatformService> platform;
};

TEST_F(SuningPlatformTest, CourierCodesBecomeIdsOfTheirFirstThreeCharactersAndBack)
{
    struct TCase {
        const char *code;
        qint64 id;
        const char *back;
    };
    for (const TCase &c : {TCase{"", 0, ""}, TCase{"H01", 3223624, "H01"}, TCase{"WX1", 0x315857, "WX1"},
                           // Longer codes are read by their first three characters; shorter ones by what they have.
                           TCase{"H01X", 3223624, "H01"}, TCase{"Q", 'Q', "Q"}}) {
        EXPECT_EQ(TSuningPlatformService::CompanyCodeToId(QString::fromLatin1(c.code)), c.id) << c.code;
        EXPECT_EQ(TSuningPlatformService::CompanyIdToCode(c.id), QString::fromLatin1(c.back)) << c.code;
    }
}

TEST_F(SuningPlatformTest, CourierTableKeysTheMarketplacesCodesAndFindsTheFirstOfASharedOne)
{
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    ASSERT_TRUE(couriers);
    const ILogisticsCompanyPtr yto = couriers->ByCode(QStringLiteral("YTO"));
    ASSERT_TRUE(yto);
    EXPECT_EQ(TSuningPlatformService::CompanyIdToCode(yto->GetId()), QStringLiteral("Y01"));
    EXPECT_EQ(yto->GetFullName(), QStringLiteral("圆通速递"));
    // Three rows share B03: its id finds the first, POSTB.
    const ILogisticsCompanyPtr post = couriers->ById(TSuningPlatformService::CompanyCodeToId(QStringLiteral("B03")));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->GetCode(), QStringLiteral("POSTB"));
    // Stored upper-cased; the code shared by Z02 and Z05 finds Z02.
    const ILogisticsCompanyPtr rail = couriers->ByCode(QStringLiteral("ZHONGTIEWL"));
    ASSERT_TRUE(rail);
    EXPECT_EQ(TSuningPlatformService::CompanyIdToCode(rail->GetId()), QStringLiteral("Z02"));
    EXPECT_EQ(couriers->ByCode(QStringLiteral("SF"))->GetFullName(), QStringLiteral("顺丰速运"));

    const IOrderTypesPtr types = platform->GetOrderTypes();
    ASSERT_EQ(types->GetCount(), 8);
    EXPECT_EQ(types->Find(QStringLiteral("02"))->GetDisplayName(), QStringLiteral("渠道专享"));
    EXPECT_EQ(types->Find(QStringLiteral("09"))->GetDisplayName(), QStringLiteral("赠品"));
    EXPECT_EQ(platform->GetCode(), QStringLiteral("Sun"));
    EXPECT_EQ(platform->GetName(), QStringLiteral("苏宁易购"));
    EXPECT_EQ(platform->GetOrderSource(), TOrderSource::osSuning);
    EXPECT_EQ(platform->GetRegisteredExtAttrs()->GetCount(), 1);
}

TEST_F(SuningPlatformTest, AuthorisationPageEncodesEveryValueSoTheStateCannotAddParameters)
{
    const QUrl url(platform->BuildAuthorizeUrl(QStringLiteral("st&x=1 2")));
    EXPECT_EQ(url.path(), QStringLiteral("/api/oauth/authorize"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), platform->GetAppKey());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("st&x=1 2"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("x")));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).endsWith(QStringLiteral("/ApiCal.php/SunCall/")));
    EXPECT_EQ(platform->GetAppKey().size(), 32);
}

TEST_F(SuningPlatformTest, AuthorisationResultWithoutResultTouchesNoShopAndOneWithAnOwnerAddsItsShop)
{
    std::vector<TShopErrorData> told;
    platform->SetAfterAuthentication([&told](const IShopServicePtr &, const TShopErrorData &result, const IShopItemPtr &) { told.push_back(result); });
    platform->HandleAuthResult(TJson::Parse(QByteArray(R"({"hint":"x"})")));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Code, -6);
    EXPECT_EQ(told[0].Hint, QStringLiteral("服务器端返回的数据格式错误，请与客服人员联系反馈。"));
    EXPECT_EQ(platform->GetShopService()->GetCount(), 0);

    // The new shop has no id yet: its shop information cannot be read, which is logged, not raised.
    platform->HandleAuthResult(TJson::Parse(QByteArray(R"({"result":{"owner_name":"sn-owner","owner_id":88,
        "access_token":"0123456789abcdef0123456789abcdef","access_expire":"2027-01-01 00:00:00",
        "refresh_token":"r1","refresh_expire":"2027-02-01 00:00:00"}})")));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].Code, 0);
    const IShopItemPtr shop = platform->GetShopService()->ByPlatformAccount(QStringLiteral("sn-owner"));
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->GetPlatformAccountId(), 88);
    EXPECT_EQ(shop->GetAccessToken(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(shop->GetRefreshToken(), QStringLiteral("r1"));
    EXPECT_TRUE(shop->GetIsSecurity());
}

TEST_F(SuningPlatformTest, BuyerNickIsTheReceiversFirstCharacterTheMobilesEndsAndTheKeysHash)
{
    struct TCase {
        const char *name;
        const char *mobile;
        const char *key;
        const char *nick;
    };
    // h = h * 131 + byte over the UTF-16LE bytes: "a" is 61 00, so 0x61 * 131 = 0x31A3. A mobile shorter
    // than its parts is each part whole.
    for (const TCase &c : {TCase{"张*", "138****5678", "", "张138567800000000"},
                           TCase{"李*", "139****0001", "a", "李1390001000031A3"},
                           TCase{"", "123", "", "12312300000000"}}) {
        EXPECT_EQ(TSuningOrderItem::MaskedBuyerNick(QString::fromUtf8(c.name), QString::fromLatin1(c.mobile), QString::fromLatin1(c.key)),
                  QString::fromUtf8(c.nick))
            << c.nick;
    }
    // A surrogate pair is one character.
    EXPECT_EQ(TSuningOrderItem::MaskedBuyerNick(QStringLiteral("𠀀*"), QStringLiteral("13800000000"), QString()).left(2), QStringLiteral("𠀀"));
    // The hash wraps in 32 bits.
    quint32 expected = 0;
    for (const char c : QByteArray("sid-long-privacy-key-0001"))
        expected = (expected * 131u + quint8(c)) * 131u;
    EXPECT_EQ(TSuningOrderItem::PrivacyKeyHash(QStringLiteral("sid-long-privacy-key-0001")), expected);
}

} // namespace
