// The 1688 platform's vocabulary, couriers, picture addresses and signatures: the tables as the
// marketplace's texts read, the remark icons a flag is written with read back as the same flag, and the
// "_aop_signature" of a relay URL and of the authorisation page checked against openssl's own HMAC-SHA1
// and SHA-1.
#include "adapters/aop/aop_keys.h"
#include "adapters/aop/aop_order_item.h"
#include "adapters/aop/aop_platform_service.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_platform_services.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QUrlQuery>

#include <thread>

namespace {

// Each test starts with the platform newly registered. The shared pointer kept here is the
// registered instance itself, which lets a test compare it with what the registry hands out.
class AopPlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterAopPlatform();
        platform = T1688PlatformService::Instance();
        ASSERT_TRUE(platform);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown(), so the pointer held here
        // keeps the platform object alive through both calls.
        UnregisterAopPlatform();
        ShopPlatformServices().Clear();
    }
    std::shared_ptr<T1688PlatformService> platform;
};

// The hex digest openssl gives of text (HMAC with key, plain SHA-1 without).
QString OpensslSha1(const QByteArray &text, const QByteArray &key = QByteArray())
{
    QProcess openssl;
    QStringList arguments{QStringLiteral("dgst"), QStringLiteral("-sha1")};
    // An empty key means no "-hmac" at all, so one helper serves both kinds of signature. The key
    // travels as a command-line argument and therefore has to be valid UTF-8 text.
    if (!key.isEmpty())
        arguments << QStringLiteral("-hmac") << QString::fromUtf8(key);
    openssl.start(QStringLiteral("openssl"), arguments);
    openssl.write(text);
    // openssl digests its input only once it sees the end of it. Without closing the channel it
    // would go on reading and the wait below would run into its 10 s limit.
    openssl.closeWriteChannel();
    EXPECT_TRUE(openssl.waitForFinished(10000));
    // openssl prints a label before the digest, as in "SHA1(stdin)= ab12…", so the last word is
    // taken. It is put in upper case because the platform's signatures are compared in that form.
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(u' ', -1).toUpper();
}

struct TStatusCase {
    const char *name;
    const char *text;
    TOrderStatus status;
};
// The two "confirm_goods" rows belong together: one text begins with the other yet they mean
// different statuses, so a match by prefix would fail here. Unknown and empty texts both end as
// osUnknown.
const TStatusCase StatusCases[] = {
    {"MixedCase", "WaitSellerSend", osAfterPay},      {"Cancel", "cancel", osCancel},
    {"Logistics", "waitlogisticstakein", osAfterPay}, {"Signed", "signinsuccess", osAfterSign},
    {"Failed", "SIGNINFAILED", osClosed},             {"NotFund", "confirm_goods_but_not_fund", osAfterSent},
    {"Goods", "confirm_goods", osAfterSign},          {"Unknown", "shipped", osUnknown},
    {"Empty", "", osUnknown},
};

class AopStatusTest : public testing::TestWithParam<TStatusCase> {};
TEST_P(AopStatusTest, ConvertsWithoutRegardToCase)
{
    EXPECT_EQ(T1688PlatformService::ConvertOrderStatus(QString::fromLatin1(GetParam().text)), GetParam().status);
}
// The row's name becomes the suffix of the test's name, so googletest needs it to be unique within
// the table and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, AopStatusTest, testing::ValuesIn(StatusCases),
                         [](const testing::TestParamInfo<TStatusCase> &i) { return std::string(i.param.name); });

struct TRefundCase {
    const char *name;
    const char *text;
    TRefundStatus status;
    TRefundStep step;
};
// Both spellings occur, lower case run together and upper case with underscores. "Refundsuccess"
// is neither, so it is unknown, unlike the order statuses, where case does not count. A closed
// refund and an unknown text share rsNone, and only the step tells them apart.
const TRefundCase RefundCases[] = {
    {"Agree", "waitselleragree", TRefundStatus::rsInServicing, TRefundStep::rsRequire},
    {"Modify", "WAIT_BUYER_MODIFY", TRefundStatus::rsInServicing, TRefundStep::rsRequire},
    {"Return", "WAIT_SELLER_RECEIVE", TRefundStatus::rsInRefunding, TRefundStep::rsInReturn},
    {"Done", "REFUND_SUCCESS", TRefundStatus::rsDone, TRefundStep::rsSuccess},
    {"Closed", "refundclose", TRefundStatus::rsNone, TRefundStep::rsCancel},
    {"CaseMatters", "Refundsuccess", TRefundStatus::rsNone, TRefundStep::rsUnknown},
    {"Empty", "", TRefundStatus::rsNone, TRefundStep::rsUnknown},
};

class AopRefundTest : public testing::TestWithParam<TRefundCase> {};
TEST_P(AopRefundTest, ConvertsBothSpellingsExactly)
{
    // No row expects rsAny, so a conversion that forgets to write the step fails even for the
    // unknown texts.
    TRefundStep step = TRefundStep::rsAny;
    EXPECT_EQ(T1688PlatformService::ConvertRefundStatus(QString::fromLatin1(GetParam().text), step), GetParam().status);
    EXPECT_EQ(step, GetParam().step);
}
INSTANTIATE_TEST_SUITE_P(Table, AopRefundTest, testing::ValuesIn(RefundCases),
                         [](const testing::TestParamInfo<TRefundCase> &i) { return std::string(i.param.name); });

struct TErrorCase {
    const char *name;
    QString code;
    int error;
};
// A code may be a number, a word or, for the busy error, a whole message that is matched with its
// number inside. Several codes can share one error, as "404" and "1003404" both give -4. An
// unknown word gives -99, while an empty code means no error and gives 0.
const TErrorCase ErrorCases[] = {
    {"Denied", "401", -3},
    {"Missing", "404", -4},
    {"Server", "500", -22},
    {"NoOrder", "1003404", -4},
    {"Limit", "1004421", -19},
    {"Unavailable", "1004424", -15},
    {"EditIllegal", "OFFER_EDIT_ILLEGAL", -2},
    {"EditStatus", "OFFER_EDIT_STATUS_ERROR", -2},
    {"Unexpected", "1000600", -16},
    {"Busy", QStringLiteral("系统繁忙，请稍后再试(10001)"), -8},
    {"Word", "nonsense", -99},
    {"None", "", 0},
};

class AopErrorTest : public testing::TestWithParam<TErrorCase> {};
TEST_P(AopErrorTest, ConvertsTheMarketplaceCode)
{
    EXPECT_EQ(T1688PlatformService::ConvertError(GetParam().code), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Table, AopErrorTest, testing::ValuesIn(ErrorCases),
                         [](const testing::TestParamInfo<TErrorCase> &i) { return std::string(i.param.name); });

TEST_F(AopPlatformTest, StatusToTextGivesTheFirstTextOfTheTable)
{
    // Several texts can read as one status: "waitsellersend" and "waitlogisticstakein" both give
    // osAfterPay. The way back has to settle on one of them, so the order of the table matters. A
    // status without a text, such as osPartSent, gives an empty string.
    EXPECT_EQ(T1688PlatformService::OrderStatusToString(osAfterPay), "waitsellersend");
    EXPECT_EQ(T1688PlatformService::OrderStatusToString(osBeforePay), "waitselleract");
    EXPECT_EQ(T1688PlatformService::OrderStatusToString(osClosed), "signinfailed");
    EXPECT_EQ(T1688PlatformService::OrderStatusToString(osPartSent), "");
}

TEST_F(AopPlatformTest, EveryFlagWrittenReadsBackAsItselfAndTheOthersAreRefused)
{
    // The loop below compares only writing with reading and would pass for any numbering that
    // agrees with itself. This line ties one icon number to a fixed colour.
    EXPECT_EQ(T1688PlatformService::ConvertFlag(5), TOrderFlag::ofGray);
    for (const TOrderFlag flag : {TOrderFlag::ofGray, TOrderFlag::ofRed, TOrderFlag::ofYellow, TOrderFlag::ofGreen,
                                  TOrderFlag::ofBlue}) {
        const QString icon = T1688OrderItem::RemarkIconOf(flag);
        // toInt() turns an empty text into 0, so a missing icon has to be caught before the number
        // is read back.
        ASSERT_FALSE(icon.isEmpty()) << int(flag);
        EXPECT_EQ(T1688PlatformService::ConvertFlag(icon.toInt()), flag) << int(flag);
    }
    // 1688 has no purple, cyan or orange remark icon: none is written in another colour's place.
    for (const TOrderFlag flag : {TOrderFlag::ofPurple, TOrderFlag::ofCyan, TOrderFlag::ofOrange})
        EXPECT_TRUE(T1688OrderItem::RemarkIconOf(flag).isEmpty()) << int(flag);
    // Having no flag is written as "0" and not as an empty text, which keeps it apart from a
    // colour that has no icon.
    EXPECT_EQ(T1688OrderItem::RemarkIconOf(TOrderFlag::ofNone), "0");
}

TEST_F(AopPlatformTest, CouriersByIdGiveTheFirstEntryAndTheCodeShipmentsSend)
{
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    ASSERT_TRUE(couriers);
    EXPECT_EQ(couriers->GetCount(), 58);
    EXPECT_EQ(couriers->ById(41)->GetCode(), "DEPPON");
    EXPECT_EQ(couriers->ById(41)->GetFullName(), QStringLiteral("德邦"));
    EXPECT_EQ(couriers->ById(7)->GetCode(), "EMS");
    EXPECT_TRUE(couriers->ById(7)->GetKeywords().contains(QStringLiteral("邮政")));
    EXPECT_TRUE(couriers->ByCode("ZHONGTIEWL"));
    EXPECT_EQ(couriers->ByCode("ZHONGTIEWL")->GetCode(), "ZHONGTIEWL");
    // ByCode() also finds a courier by a code other than the one shipments send: "DBL" leads to an
    // entry whose send code is "DEPPON". Code that ships must use GetSendCode(), not the code it
    // searched with.
    EXPECT_EQ(couriers->ByCode("DBL")->GetSendCode(), "DEPPON");
    // This entry has a numeric code and a short name of its own, yet shipments under it go out as
    // "EMS".
    EXPECT_EQ(couriers->ByCode("5000000007756")->GetSendCode(), "EMS");
    EXPECT_EQ(couriers->ByCode("5000000007756")->GetShortName(), QStringLiteral("邮政"));
    EXPECT_EQ(couriers->ById(108025)->GetAliasCodes(), QStringList{"SuTeng"});
    // An unknown id gives a null courier, so callers have to test the result before using it.
    EXPECT_FALSE(couriers->ById(999999));
}

TEST_F(AopPlatformTest, IdentityTypesAndAttributes)
{
    EXPECT_EQ(ShopPlatformServices().ByCode("Aop"), platform);
    EXPECT_EQ(platform->GetName(), QStringLiteral("阿里巴巴"));
    EXPECT_EQ(platform->GetFeatures(), 21);
    EXPECT_EQ(platform->GetOrderSource(), TOrderSource::os1688);
    EXPECT_EQ(platform->GetAppKey(), AopKeys::AppKey());
    EXPECT_EQ(platform->GetAppKey().size(), 7);
    const IOrderTypePtr step = platform->ConvertOrderType(50060);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->GetDisplayName(), QStringLiteral("新分阶段交易"));
    EXPECT_EQ(step->GetName(), "step");
    EXPECT_EQ(platform->ConvertOrderType(8)->GetName(), "cod");
    // A number that is not in the table gives a null type and no default one.
    EXPECT_FALSE(platform->ConvertOrderType(11));
    EXPECT_EQ(platform->GetOrderTypes()->GetCount(), 13);
    EXPECT_EQ(platform->GetGoodsTypes()->Find("sourcing")->GetDisplayName(), QStringLiteral("询盘商品"));
    const IRegisteredExtAttrsPtr attrs = platform->GetRegisteredExtAttrs();
    ASSERT_EQ(attrs->GetCount(), 2);
    EXPECT_EQ(attrs->ItemById(AopAttr::Customised)->GetDisplayName(QString()), QStringLiteral("阿里定制"));
    EXPECT_EQ(attrs->ItemById(AopAttr::Customised)->GetBackgroundColor(), TColor(0x6C6CF5));
    EXPECT_EQ(attrs->ItemById(AopAttr::ReceiverChange)->GetSource(), "top_trade");
    const IShopServersPtr relays = platform->GetServers();
    ASSERT_EQ(relays->GetCount(), 3);
    EXPECT_TRUE(relays->GetActiveServer()->ServiceUrl.endsWith("/AopApi.php"));
    // States is a set of bits, so the primary mark is tested with a mask and other bits may be set
    // beside it.
    EXPECT_TRUE(relays->GetActiveServer()->States & pssPrimary);
}

TEST_F(AopPlatformTest, RelativePicturePathsGetTheImageHost)
{
    // With or without a leading slash, the path ends up behind the host with exactly one slash
    // between them. An address that already has a scheme stays as it is, even with the scheme in
    // upper case.
    const QString host = AopKeys::ImageHost();
    EXPECT_EQ(platform->MergeImageUrl("img/ibank/1.jpg"), host + "/img/ibank/1.jpg");
    EXPECT_EQ(platform->MergeImageUrl("/img/ibank/1.jpg"), host + "/img/ibank/1.jpg");
    EXPECT_EQ(platform->MergeImageUrl("HTTPS://cbu01.alicdn.com/a.jpg"), "HTTPS://cbu01.alicdn.com/a.jpg");
}

TEST_F(AopPlatformTest, TheSignatureIsOpensslsHmacSha1OfThePathAndTheSortedParameters)
{
    const QByteArray secret = AopKeys::AppSecret().toUtf8();
    // The URL has its parameters out of order, one percent-encoded value and an old signature, so
    // each of these has to be dealt with before signing.
    const QString url = QStringLiteral("https://gw.open.1688.com/openapi/param2/1/com.alibaba.trade/alibaba.trade.get/5103827"
                                       "?webSite=1688&access_token=ab-cd&orderId=42&_aop_signature=OLD&name=%E5%BC%A0");
    const QString signedUrl = platform->SignUrl(url);
    const QUrlQuery query(QUrl(signedUrl).query());
    // The signed text is the path from "param2/" on, followed by the parameters sorted by name,
    // each name directly followed by its decoded value with no "=" or "&". So "name=%E5%BC%A0"
    // enters as "name张", and the old signature is left out.
    const QString expected = OpensslSha1(QStringLiteral("param2/1/com.alibaba.trade/alibaba.trade.get/5103827"
                                                        "access_tokenab-cdname张orderId42webSite1688")
                                             .toUtf8(),
                                         secret);
    // A SHA-1 digest has 40 hex digits. This also shows that openssl really ran, as its output
    // would otherwise be empty.
    EXPECT_EQ(expected.size(), 40);
    // The list holds a single value, so the old signature was replaced and not joined by a second
    // one.
    EXPECT_EQ(query.allQueryItemValues("_aop_signature"), QStringList{expected});
    // Sorting and decoding serve the signed text only: the URL keeps the order and encoding its
    // parameters came with, and the new signature goes to the end.
    EXPECT_TRUE(signedUrl.startsWith(url.left(url.indexOf(u'?')) + "?webSite=1688&access_token=ab-cd&orderId=42&name=%E5%BC%A0&"));

    // Without "param2/" only the parameters are signed.
    const QString relay = platform->SignUrl("https://aop.velmora.net/AopApi.php?b=2&a=1");
    // "b=2&a=1" is sorted and joined to "a1b2" before it is signed.
    EXPECT_EQ(QUrlQuery(QUrl(relay).query()).queryItemValue("_aop_signature"), OpensslSha1("a1b2", secret));
}

TEST_F(AopPlatformTest, TheAuthorisationPageIsSignedWithTheSha1OfItsValues)
{
    const QString url = platform->BuildAuthorizeUrl("state-1");
    const QString key = AopKeys::AppKey();
    const QString redirect = AopKeys::AuthCallback();
    EXPECT_TRUE(redirect.endsWith("/velmora/Action.php/Action/Api/AopCall/"));
    // Here the secret is not an HMAC key but is appended to the sorted names and values, and the
    // whole text gets a plain SHA-1. The state is part of it, so another state needs another
    // signature.
    const QString signature =
        OpensslSha1(("client_id" + key + "redirect_uri" + redirect + "sitechinastatestate-1" + AopKeys::AppSecret()).toUtf8());
    // The page's parameters stand in a different order from the signed text, with site before
    // redirect_uri and the state after the signature. The callback address goes in without
    // percent-encoding.
    EXPECT_EQ(url, AopKeys::AuthorizePage() + "?client_id=" + key + "&site=china&redirect_uri=" + redirect +
                       "&_aop_signature=" + signature + "&state=state-1");
    EXPECT_TRUE(AopKeys::AuthorizePage().endsWith("/auth/authorize.htm"));
}

TEST(AopEntryNumbers, ShipmentsRunningAtOnceNeverShareAnEntryNumber)
{
    constexpr int Threads = 8;
    constexpr int Each = 2000;
    // The outer vector gets its full size before any thread starts and each thread appends only to
    // its own inner one, so the threads need no lock here.
    std::vector<std::vector<qint64>> drawn(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < Each; ++i)
                drawn[size_t(t)].push_back(T1688OrderItem::NextEntryNumber());
        });
    for (std::thread &thread : threads)
        thread.join();
    QSet<qint64> all;
    for (const auto &numbers : drawn) {
        // Within one thread the numbers must rise strictly. The set below then catches a number
        // drawn by two threads, as it would hold fewer than 8 × 2000 = 16000 entries.
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_GT(numbers[i], numbers[i - 1]);
        for (const qint64 n : numbers)
            all.insert(n);
    }
    EXPECT_EQ(all.size(), Threads * Each);
}

} // namespace
