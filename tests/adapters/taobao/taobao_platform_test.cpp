// The Taobao marketplace as the model sees it: request signing, the courier table, the order types, the
// extended order attributes read from a fixture trade, and its place in the registry.
#include "adapters/taobao/taobao_ext_attrs.h"
#include "adapters/taobao/taobao_keys.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/crypto.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

namespace {

// Each test fetches the adapter through here, so it can run alone or in any order. Registration is
// repeated before the shared instance is returned, which relies on a second call adding nothing;
// the identity test below counts registry entries to hold that.
std::shared_ptr<TTaobaoShopPlatformService> Platform()
{
    RegisterTaobaoPlatform();
    return TTaobaoShopPlatformService::Instance();
}

// Rebuilds the expected signature apart from the adapter: MD5 over the UTF-8 bytes, written as
// hex. toHex gives lower-case letters, so toUpper is needed to match.
QString Digest(const QString &text)
{
    return QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper());
}

TEST(TaobaoSignUrl, DigestsSortedParametersBetweenTheSecretAndKeepsAtParametersOutOfIt)
{
    const auto platform = Platform();
    const QString secret = platform->GetAppSecret();
    // Both sides of the comparison below read the same secret, so an empty one would still match.
    // The length check stops the test before that can pass unnoticed.
    ASSERT_EQ(secret.size(), 32);
    // Sorting goes by character code, where '@' comes before 'A' and 'A' before 'b', so b, A,
    // @file becomes @file, A, b. The digest text joins names and values without '=' or '&', giving
    // A1b2 between two copies of the secret, while @file=y stays in the address only.
    const QString signedUrl = platform->SignUrl(QStringLiteral("https://relay.test/router?b=2&A=1&@file=y"));
    EXPECT_EQ(signedUrl, QStringLiteral("https://relay.test/router?@file=y&A=1&b=2&sign=") +
                             Digest(secret + QStringLiteral("A1b2") + secret));
}

TEST(TaobaoSignUrl, AnOldSignStaysInItsSortedPlaceAndOutOfTheDigest)
{
    const auto platform = Platform();
    const QString secret = platform->GetAppSecret();
    // The input has no '?', so it is handled as a bare parameter list and comes back without one.
    // The old sign sorts between a and x, the digest covers only a2x1, and the new sign is
    // appended last, leaving two sign parameters in the result.
    EXPECT_EQ(platform->SignUrl(QStringLiteral("x=1&sign=OLD&a=2")),
              QStringLiteral("a=2&sign=OLD&x=1&sign=") + Digest(secret + QStringLiteral("a2x1") + secret));
}

TEST(TaobaoSignUrl, ChineseValuesAreDigestedAsUtf8InUpperCaseHex)
{
    const auto platform = Platform();
    const QString secret = platform->GetAppSecret();
    const QString url = platform->SignUrl(QStringLiteral("nick=淘宝店&v=2.0"));
    // Takes all that follows the first "sign=", which works because neither nick nor v contains
    // that text.
    const QString sign = url.section(QStringLiteral("sign="), 1);
    EXPECT_EQ(sign, Digest(secret + QStringLiteral("nick淘宝店v2.0") + secret));
    EXPECT_EQ(sign, sign.toUpper());
}

TEST(TaobaoPlatform, IdentityFeaturesAndTokenRuleAreTaobaos)
{
    const auto platform = Platform();
    EXPECT_EQ(platform->GetCode(), "Top");
    EXPECT_EQ(IShopPlatformServicePtr(platform)->GetOrderSource(), TOrderSource::osTaobao);
    EXPECT_EQ(platform->GetName(), QStringLiteral("淘宝、天猫、分销"));
    EXPECT_EQ(platform->GetShortName(), QStringLiteral("淘宝"));
    EXPECT_EQ(platform->GetFeatures(), 317);
    // Compares the pattern's text rather than running it: lower-case hex only, 55 to 90
    // characters, anchored at both ends.
    EXPECT_EQ(platform->TokenRegex(), "^[0-9a-f]{55,90}$");
    EXPECT_EQ(platform->GetAppKey().size(), 8);
    // Pointer equality: the registry must hand out the very object Instance() returns, not an
    // equal copy.
    EXPECT_EQ(ShopPlatformServices().ByCode("Top"), platform);
    // The adapter registers once, however often start-up asks.
    RegisterTaobaoPlatform();
    int count = 0;
    // Each comparison adds 1 when true, so the sum is the number of entries with this code. By now
    // registration has been asked for at least twice in this test.
    for (int i = 0; i < ShopPlatformServices().GetCount(); ++i)
        count += ShopPlatformServices().GetItems(i)->GetCode() == QLatin1String("Top");
    EXPECT_EQ(count, 1);
}

TEST(TaobaoPlatform, AuthorizeAndChatAddressesCarryTheirValues)
{
    const auto platform = Platform();
    const QString url = platform->BuildAuthorizeUrl(QStringLiteral("st8"));
    // The address is checked by its start, its end and one piece of the path, which leaves the
    // redirect host open.
    EXPECT_TRUE(url.startsWith(TaobaoKeys::OAuthUrl() + QStringLiteral("authorize?client_id=") + platform->GetAppKey() +
                               QStringLiteral("&response_type=code&redirect_uri=")));
    EXPECT_TRUE(url.endsWith(QStringLiteral("&state=st8")));
    EXPECT_TRUE(url.contains(QStringLiteral(":8003/ApiCal.php/TopCall/")));
    // Each Chinese character becomes three escaped UTF-8 bytes, and the space becomes %20 rather
    // than '+'.
    EXPECT_EQ(TTaobaoShopPlatformService::ChatUrl(QStringLiteral("买家 1")),
              TaobaoKeys::ChatUrl() + QStringLiteral("/getcid.aw?v=2&uid=%E4%B9%B0%E5%AE%B6%201&site=cntaobao&s=1&groupid=0&charset=utf-8"));
}

// Records the signals raised; nothing else is asked of it here.
class TSignalRecorder : public TPlatformRuntime {
public:
    void Signal(const QString &name, const TJson &params) override { raised.push_back({name, params}); }
    // Drops the job without running it, so a signal raised from delayed work would not be
    // recorded.
    qint64 Delay(std::function<void()>, qint64) override { return 0; }
    bool ClearJob(qint64) override { return false; }
    // Runs the call before returning, so work handed over this way is finished when the caller
    // goes on.
    void RunInMainThread(const std::function<void()> &call) override { call(); }
    THttpResult HttpGet(const QString &) override { return {}; }
    std::vector<std::pair<QString, TJson>> raised;
};

TEST(TaobaoPlatform, OpenChatAsksTheMainWindowForTheChatPage)
{
    const auto platform = Platform();
    TSignalRecorder recorder;
    {
        // The override is limited to this block, while the recorder is declared outside it and can
        // still be read afterwards.
        const TPlatformRuntimeOverride scope(recorder);
        platform->OpenChat(QStringLiteral("买家 1"));
    }
    // Must stop the test on failure, since the lines below index the first element.
    ASSERT_EQ(recorder.raised.size(), 1u);
    EXPECT_EQ(recorder.raised[0].first, OpenUrlSignal);
    // What the main window's handler opens: the chat address itself.
    EXPECT_EQ(OpenableUrl(recorder.raised[0].second).toString(QUrl::FullyEncoded),
              TTaobaoShopPlatformService::ChatUrl(QStringLiteral("买家 1")));
}

TEST(TaobaoCouriers, TheTableHas78CouriersFoundByIdCodeAndName)
{
    const ILogisticsServicePtr couriers = Platform()->GetLogisticsService();
    ASSERT_EQ(couriers->GetCount(), 78);
    // Two couriers share "POST": the code finds the first, the internal code and the id the second.
    EXPECT_EQ(couriers->ByCode("POST")->GetId(), 1);
    // The lower-case spelling reaches the same courier, so lookup by code ignores case.
    EXPECT_EQ(couriers->ByCode("post")->GetId(), 1);
    EXPECT_EQ(couriers->Find("DISTRIBUTOR_1710055")->GetFullName(), QStringLiteral("邮政标准快递"));
    // This id does not fit in 32 bits, so courier ids have to stay qint64 all the way through.
    EXPECT_EQ(couriers->ById(5000000178661)->GetInternalCode(), "DISTRIBUTOR_1710055");
    EXPECT_EQ(couriers->ByName(QStringLiteral("圆通速递"))->GetCode(), "YTO");
    EXPECT_EQ(couriers->ById(502)->GetCode(), "HTKY");
    // The one row Taobao lists with name and code swapped.
    const ILogisticsCompanyPtr yc = couriers->ByCode("YC");
    EXPECT_EQ(yc->GetInternalCode(), "YC");
    EXPECT_EQ(yc->GetFullName(), QStringLiteral("远长"));
    // Send and alias codes, batches, fetch options and parcel limits.
    const ILogisticsCompanyPtr yunda56 = couriers->ById(9000012);
    EXPECT_EQ(yunda56->GetSendCode(), "DISTRIBUTOR_13421750");
    EXPECT_EQ(yunda56->GetAliasCodes(), QStringList{"DISTRIBUTOR_13421750"});
    EXPECT_EQ(yunda56->GetBatchSize(), 1);
    EXPECT_EQ(yunda56->GetWaybillFetchOptions(), 3);
    // Negative ids are ordinary keys in this table too.
    EXPECT_EQ(couriers->ById(-100001)->GetWaybillFetchOptions(), 2);
    // The parcel limit depends on the argument, not on the courier alone: SF allows 1 for "FW" but
    // 64 for "OTHER".
    EXPECT_EQ(couriers->ByCode("SF")->GetMaxPackages("FW"), 1);
    EXPECT_EQ(couriers->ByCode("SF")->GetMaxPackages("OTHER"), 64);
    EXPECT_EQ(couriers->ByCode("YTO")->GetBatchSize(), 10);
    EXPECT_EQ(couriers->ByCode("DTW")->GetShortName(), QStringLiteral("大田"));
    EXPECT_TRUE(couriers->ByCode("DTW")->GetValidRegex().isEmpty());
    EXPECT_TRUE(QRegularExpression(couriers->ByCode("YTO")->GetValidRegex()).match("YT1234567890").hasMatch());
    // A set drops duplicates, so its size equals the row count only if no two couriers share an
    // id.
    QSet<qint64> ids;
    for (int i = 0; i < couriers->GetCount(); ++i)
        ids.insert(couriers->GetItems(i)->GetId());
    EXPECT_EQ(ids.size(), 78);
}

TEST(TaobaoOrderTypes, ThirtyTypesWithTheirMasksAndNoDoubledIdent)
{
    const IOrderTypesPtr types = Platform()->GetOrderTypes();
    ASSERT_EQ(types->GetCount(), 30);
    // The cast gives null both when the ident is missing and when the item is of another type, so
    // the assertion after it covers both.
    const auto guarantee = std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("guarantee_trade")));
    ASSERT_TRUE(guarantee);
    EXPECT_EQ(guarantee->GetFixedTypes(), 65);
    EXPECT_EQ(guarantee->GetName(), "fixed");
    // An ident written twice in a row must find nothing.
    EXPECT_FALSE(types->Find(QStringLiteral("guarantee_tradeguarantee_trade")));
    const auto dealer = std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("jingxiao")));
    ASSERT_TRUE(dealer);
    EXPECT_EQ(dealer->GetDisplayName(), QStringLiteral("经销平台"));
    EXPECT_EQ(std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("tmall_i18n")))->GetFixedTypes(), 5);
}

TEST(TaobaoExtAttrs, EveryTypeIdIsRegisteredOnce)
{
    const IRegisteredExtAttrsPtr attrs = Platform()->GetRegisteredExtAttrs();
    ASSERT_EQ(attrs->GetCount(), 31);
    QSet<int> ids;
    for (int i = 0; i < attrs->GetCount(); ++i)
        ids.insert(attrs->GetItems(i)->GetTypeId());
    EXPECT_EQ(ids.size(), 31);
    EXPECT_EQ(attrs->ItemById(TaobaoAttr::PartialShipment)->GetDisplayName(QString()), QStringLiteral("部分发货"));
    EXPECT_EQ(attrs->ItemByFieldName("modifyAddress")->GetTypeId(), TaobaoAttr::BuyerAddressChange);
    EXPECT_EQ(attrs->ItemById(302)->GetPrority(), 98);
    // The first six characters are the four-character title with its two brackets; the rest of the
    // prompt is left unchecked.
    EXPECT_EQ(attrs->ItemById(52)->GetRiskPrompt().left(6), QStringLiteral("【顺丰配送】"));
    EXPECT_EQ(attrs->ItemById(19)->GetShortName(QString()), QStringLiteral("时效承诺"));
    EXPECT_EQ(attrs->ItemById(19)->GetBackgroundColor(), 0x6C6CF5u);
    EXPECT_EQ(attrs->ItemById(1)->GetBackgroundColor(), 0x3AC267u);
    // This source name decides where a value is read: the fixture test below takes such attributes
    // from the trade's first order.
    EXPECT_EQ(attrs->ItemById(13000)->GetSource(), "top_order");
}

// One row of the display table: a raw value for an attribute type and the text it must turn into.
// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only.
struct TDisplayCase {
    const char *name;
    int typeId;
    const char *value;
    const char *shown;
};

// Type 8 counts minutes from midnight: 1439 is 23 * 60 + 59, shown as 23:59, 90 gives 01:30, and
// text that is no number counts as 0. Unknown values differ by type: 3, 9 and 14 keep the raw
// value in the text, while 20 shows nothing. Type 30 shows 是 even for an empty value.
const TDisplayCase DisplayCases[] = {
    {"TrueInAnyCase", 1, "TRUE", "是"},
    {"OneIsNotTrue", 1, "1", "否"},
    {"CutoffLastMinute", 8, "1439", "23:59"},
    {"CutoffNotANumber", 8, "abc", "00:00"},
    {"CutoffNinety", 8, "90", "01:30"},
    {"NextDay", 3, "8123", "次日达"},
    {"UnknownService", 3, "90", "未知时效:90"},
    {"UnknownDays", 9, "7", "未知时间：7"},
    {"ThreeDays", 9, "2", "三日达"},
    {"UnknownCourier", 14, "NOPE", "NOPE(未知快递)"},
    {"KnownCourier", 14, "YTO", "YTO(圆通速递)"},
    {"UrgeEmpty", 24, "", ""},
    {"Urged", 24, "2026-12-16", "已催"},
    {"OnDemand", 302, "201", "是"},
    {"OnDemandOther", 302, "202", "否"},
    {"PromiseKind", 19, "tmallEstimate", "天猫预计时效"},
    {"PromiseTimingUnknown", 20, "other", ""},
    {"CourierOptionAlways", 30, "", "是"},
};

class TaobaoExtAttrDisplay : public testing::TestWithParam<TDisplayCase> {};

TEST_P(TaobaoExtAttrDisplay, ShowsTheValueInTaobaosWords)
{
    const TDisplayCase &c = GetParam();
    const IItemAttrPtr attr = Platform()->GetRegisteredExtAttrs()->ItemById(c.typeId);
    // An unregistered type id would give a null pointer, so the test stops before using it.
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->GetDisplayValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.shown));
}

// Makes a separate test of each row, named after it, so a failure points at the row, as in
// Table/TaobaoExtAttrDisplay.ShowsTheValueInTaobaosWords/CutoffNinety.
INSTANTIATE_TEST_SUITE_P(Table, TaobaoExtAttrDisplay, testing::ValuesIn(DisplayCases),
                         [](const testing::TestParamInfo<TDisplayCase> &i) { return std::string(i.param.name); });

TEST(TaobaoExtAttrs, AFixtureTradeIsReadThroughTheFieldNames)
{
    const TJson trade = TJson::Parse(ReadFixture(QStringLiteral("taobao/trade_attrs.json")));
    ASSERT_TRUE(trade.IsObject());
    const IRegisteredExtAttrsPtr attrs = Platform()->GetRegisteredExtAttrs();
    QStringList shown;
    for (int i = 0; i < attrs->GetCount(); ++i) {
        const IItemAttrPtr attr = attrs->GetItems(i);
        // Order-level attributes are looked up in the first order only; the others come from the
        // trade itself.
        const TJson &source = attr->GetSource() == QLatin1String("top_order") ? trade["orders"][0] : trade;
        // Attributes with no field name cannot be looked up, and those absent from the fixture are
        // skipped, so only fields really present add a line.
        if (attr->GetFieldName().isEmpty() || !source.Contains(attr->GetFieldName()))
            continue;
        shown << attr->GetDisplayName(QString()) + u'=' + attr->GetDisplayValue(source.ValueByName(attr->GetFieldName()));
    }
    // Both lists are sorted before comparing, so the order of registration does not matter, but a
    // missing, extra or changed line still fails.
    shown.sort();
    QStringList expected{QStringLiteral("3PL 时效订单=是"),     QStringLiteral("天猫直送=是"),
                         QStringLiteral("时效服务=天猫服务承诺"), QStringLiteral("承诺类型=到货承诺时效"),
                         QStringLiteral("时效=次日达"),           QStringLiteral("截单时间=23:59"),
                         QStringLiteral("相对时间（预计时效）=未知时间：7"), QStringLiteral("指定物流=YTO(圆通速递)"),
                         QStringLiteral("发货仓=HZ01"),           QStringLiteral("买家改址=1"),
                         QStringLiteral("家装干支装服务=SPU-88")};
    expected.sort();
    EXPECT_EQ(shown, expected);
}

} // namespace
