// The JD platform as the model sees it: its identity and capabilities, the request signature (a known text
// and its signature), the courier table, goods and order types, the relay and image servers, the shown
// values of JD's extended attributes, and the registry's order.
#include "adapters/jd/jd_ext_attrs.h"
#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_servers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class JdPlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before the platform is registered, so it is in place whenever the secret is read.
        // The signatures expected below were computed with this value, and changing it changes all
        // of them.
        qputenv("VELMORA_JDAPPSECRET", "jd-test-secret");
        RegisterJdPlatform();
        platform = TJDPlatformService::Instance();
        ASSERT_TRUE(platform);
    }
    void TearDown() override
    {
        // Lets go of the fixture's reference, empties the registry and then unregisters, so that
        // the next test starts with a newly registered platform. The variable is removed last,
        // keeping it valid for as long as the platform exists.
        platform.reset();
        ShopPlatformServices().Clear();
        UnregisterJdPlatform();
        qunsetenv("VELMORA_JDAPPSECRET");
    }
    std::shared_ptr<TJDPlatformService> platform;
};

TEST_F(JdPlatformTest, IsJopWithItsCapabilitiesAndRegistersOnce)
{
    EXPECT_EQ(platform->GetCode(), "Jop");
    EXPECT_EQ(platform->GetName(), QStringLiteral("京东"));
    // The capabilities are compared as one number, so switching a single one on or off makes this
    // line fail.
    EXPECT_EQ(platform->GetFeatures(), 885);
    EXPECT_TRUE(platform->SupportsPush());
    EXPECT_EQ(platform->GetOrderSource(), TOrderSource::osJingdong);
    EXPECT_TRUE(platform->BuildAuthorizeUrl(QStringLiteral("state")).isEmpty());
    // The second registration must change nothing: the registry still counts one platform, and it
    // is the very object fetched in SetUp.
    RegisterJdPlatform();
    EXPECT_EQ(ShopPlatformServices().GetCount(), 1);
    EXPECT_EQ(ShopPlatformServices().ByCode(QStringLiteral("Jop")), platform);
    // The shipped key has JD's form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(platform->GetAppKey()).hasMatch());
}

TEST_F(JdPlatformTest, SignsTheSortedParametersBetweenTwoSecretsAndAppendsTheSignLast)
{
    // The parameters are deliberately not in alphabetical order. For the signature they are taken
    // as access_token, app_key, timestamp, v, while the URL itself keeps the order given here. The
    // space in the timestamp is left unencoded.
    const QString url = QStringLiteral("http://relay.test/JopApi.php?v=2.0&app_key=APPKEY&access_token=tok-123&timestamp=2026-01-05 09:00:00");
    EXPECT_EQ(platform->CalcSign(url), "0FEC5A362F69305994A05DA012B23442");
    // The signed URL is the original text with the sign added at its end, so nothing before it is
    // reordered or encoded again.
    EXPECT_EQ(platform->SignUrl(url), url + QStringLiteral("&sign=0FEC5A362F69305994A05DA012B23442"));
    // Without a query the text is the secret twice; values are read decoded and hashed as UTF-8.
    EXPECT_EQ(platform->CalcSign(QStringLiteral("http://relay.test/JopApi.php")), "1043D1E904EFEA892F0A89D07DFBCFA5");
    // The name is 京东 in percent-encoding. It is decoded first, so the signature covers its six
    // UTF-8 bytes and not the eighteen characters of the escapes.
    EXPECT_EQ(platform->CalcSign(QStringLiteral("http://relay.test/JopApi.php?name=%E4%BA%AC%E4%B8%9C")),
              "2889CE6B9B38C88A01895A4547024EE4");
}

// A row looks its courier up either by id or by code. An id of 0 means that the code in lookup is
// used, so no row can ask for the id 0.
struct TCourierCase {
    const char *name;
    const char *lookup;
    qint64 byId;
    const char *code;
    const char *fullName;
    const char *shortName;
    // Tells whether the entry must be of JD's own courier class, TJdLogisticsCompany.
    bool express;
};

// A lower-case code is found and comes back in capitals. The short name is usually the full name
// without its ending, as 跨越速运 gives 跨越 and 邮政小包 gives 邮政小; DSBK breaks that pattern with 邮政 and so
// needs a short name of its own.
const TCourierCase CourierCases[] = {
    {"JdExpressFirstOfItsId", "", 2087, "JD", "京东快递", "京东", true},
    {"CodesAreUpperCased", "jopcodhot", 0, "JOPCODHOT", "京东快递", "京东", true},
    {"PostalParcel", "ZGYZZHDD", 0, "ZGYZZHDD", "邮政小包", "邮政小", false},
    {"KyeByItsSecondCode", "", 599866, "KYE", "跨越速运", "跨越", false},
    {"DsbkHasItsOwnShortName", "DSBK", 0, "DSBK", "邮政电商标快", "邮政", false},
    {"SfIsAPartner", "SF", 0, "SF", "顺丰快递", "顺丰", false},
};

class JdCourierTest : public JdPlatformTest, public testing::WithParamInterface<TCourierCase> {};

TEST_P(JdCourierTest, FindsTheCourierOfTheTable)
{
    const TCourierCase &c = GetParam();
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    // Ends the test when the table's size changes, so a courier added to or taken from the
    // platform has to be counted here.
    ASSERT_EQ(couriers->GetCount(), 41);
    const ILogisticsCompanyPtr courier = c.byId ? couriers->ById(c.byId) : couriers->ByCode(QString::fromLatin1(c.lookup));
    ASSERT_TRUE(courier);
    EXPECT_EQ(courier->GetCode(), QString::fromLatin1(c.code));
    EXPECT_EQ(courier->GetFullName(), QString::fromUtf8(c.fullName));
    EXPECT_EQ(courier->GetShortName(), QString::fromUtf8(c.shortName));
    // The cast gives null for another class, so one comparison checks both directions: JD's own
    // entries must be of the class and the partners must not be.
    EXPECT_EQ(std::dynamic_pointer_cast<TJdLogisticsCompany>(courier) != nullptr, c.express);
    // Unlike the class above, this interface is expected of partners and JD's own couriers alike.
    EXPECT_TRUE(std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(courier));
}

INSTANTIATE_TEST_SUITE_P(Table, JdCourierTest, testing::ValuesIn(CourierCases),
                         [](const testing::TestParamInfo<TCourierCase> &i) { return std::string(i.param.name); });

TEST_F(JdPlatformTest, HasNineGoodsTypesAndThreeOrderTypes)
{
    const IGoodsTypesPtr goods = platform->GetGoodsTypes();
    ASSERT_EQ(goods->GetCount(), 9);
    // Goods types are found by number and order types, further down, by text.
    ASSERT_TRUE(goods->Find(qint64(5)));
    EXPECT_EQ(goods->Find(qint64(5))->GetDisplayName(), QStringLiteral("鲜活"));
    const IOrderTypesPtr orders = platform->GetOrderTypes();
    ASSERT_EQ(orders->GetCount(), 3);
    const auto pop = std::dynamic_pointer_cast<IOrderType>(orders->Find(QStringLiteral("22")));
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->GetDisplayName(), "POP");
    // An order type has two names: the one shown to the user and an internal one, which need not
    // resemble each other.
    EXPECT_EQ(pop->GetName(), "fixed");
    const auto cod = std::dynamic_pointer_cast<IOrderType>(orders->Find(QStringLiteral("cod")));
    ASSERT_TRUE(cod);
    EXPECT_EQ(cod->GetFixedTypes(), 16);
}

TEST_F(JdPlatformTest, ListsThirteenRelaysAndSevenImageHostsOnce)
{
    const IShopServersPtr relays = platform->GetServers();
    ASSERT_EQ(relays->GetCount(), 13);
    // Compares the pointers, not the contents: a second call must return the same list, so that
    // the active relay chosen in it is not lost.
    EXPECT_EQ(platform->GetServers(), relays);
    EXPECT_EQ(relays->GetActiveIndex(), 0);
    // Follows from the active index 0, as the base address is that of the active relay. It already
    // ends in a question mark, ready for the parameters.
    EXPECT_EQ(platform->GetBaseUrl(), "http://jd1.velmora.net:8003/JopApi.php?");
    EXPECT_EQ(platform->GetImageServers()->GetCount(), 7);
    // A relative picture path gets the image host and the imgzone folder put before it.
    EXPECT_EQ(platform->MergeImageUrl(QStringLiteral("jfs/t1/a.jpg")), "http://img10.360buyimg.com/imgzone/jfs/t1/a.jpg");
}

struct TAttrCase {
    const char *name;
    int type;
    const char *value;
    const char *shown;
};

// Stored values are short codes and the shown text depends on the attribute: "1" reads as yes for
// TryBeforePay but as large items for DoorDelivery. A courier code is shown as it was stored, "sf"
// in small letters, followed by the name found for it or by a note that the courier is not
// supported. An empty DoorDelivery value still has a text.
const TAttrCase AttrCases[] = {
    {"TryBeforePayYes", JdAttr::TryBeforePay, "1", "是"},
    {"PartialShipmentNo", JdAttr::PartialShipment, "0", "否"},
    {"JdDelivery", JdAttr::DeliveryKind, "68", "京配"},
    {"JdPickUp", JdAttr::DeliveryKind, "69", "京配自提"},
    {"SameCity", JdAttr::DeliveryKind, "71", "同城配送"},
    {"OrdinaryDelivery", JdAttr::DeliveryKind, "70", "普通配送"},
    {"KnownCourier", JdAttr::AssignedCourier, "sf", "sf(顺丰快递)"},
    {"UnknownCourier", JdAttr::AssignedCourier, "XYZ", "XYZ(未支持快递-XYZ)"},
    {"BigItemsToTheDoor", JdAttr::DoorDelivery, "1", "大件送货上门"},
    {"SmallItemsToTheDoor", JdAttr::DoorDelivery, "2", "中小件送货上门"},
    {"ChangedToNoDoor", JdAttr::DoorDelivery, "3", "修改为不支持送货上门"},
    {"NoDoor", JdAttr::DoorDelivery, "", "不支持送货上门"},
};

class JdAttrTest : public JdPlatformTest, public testing::WithParamInterface<TAttrCase> {};

TEST_P(JdAttrTest, ShowsTheStoredValue)
{
    const IRegisteredExtAttrsPtr attrs = platform->GetRegisteredExtAttrs();
    ASSERT_EQ(attrs->GetCount(), 6);
    // Attributes are looked up by the number of their type, the same constants the table uses.
    const IItemAttrPtr attr = attrs->ItemById(GetParam().type);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->GetSource(), "top_trade");
    EXPECT_EQ(attr->GetDisplayValue(QString::fromUtf8(GetParam().value)), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Table, JdAttrTest, testing::ValuesIn(AttrCases),
                         [](const testing::TestParamInfo<TAttrCase> &i) { return std::string(i.param.name); });

TEST_F(JdPlatformTest, TheStatementGoesToJdWithoutTheValuesTyped)
{
    // The doubled quote in 张''三 is part of the value, so the whole literal becomes one '?' instead
    // of two. The N prefix goes with its literal, while the named parameter :tid stays, as it
    // holds no value.
    EXPECT_EQ(TJDPlatformService::SqlWithoutValues(
                  QStringLiteral("SELECT * FROM top_trade WHERE top_receiver_name LIKE '%张''三%' AND top_tid = :tid AND x = N'李四'")),
              "SELECT * FROM top_trade WHERE top_receiver_name LIKE '?' AND top_tid = :tid AND x = '?'");
}

} // namespace
