// The older 1688 client against vendor-sim and the legacy-server simulator: method names from the 1688
// paths, the shop check, what travels (never the access key), error texts, the token renewal at the
// vendor's token service with its digest and what it stores, and the code tables.
#include "platform/privacy/cipher_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/aop_api.h"
#include "server/global_api.h"
#include "session_test.h"
#include "sim_test.h"
#include "vendor_sim/ali1688_methods.h"

#include <QFile>

namespace {

const QString Nick = QString::fromLatin1(SimAli1688::Nick);

// Sets up one 1688 shop known to both servers: the legacy simulator hands it out at login, and
// vendor-sim answers its marketplace calls and its token renewals.
class AopTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        aop = std::make_shared<TSessionPlatform>(QStringLiteral("Aop"));
        ShopPlatformServices().Register(aop);
        TJson reply = TLegacySim::SeedLoginReply();
        // The new shop starts as a copy of the first seeded one, so it has the members a login
        // reply needs; only its name, kind and keys differ. The reply must be set before the
        // account is used.
        TJson shop = reply["ShopList"][0];
        shop.Set("top_seller_nick", Nick);
        shop.Set("top_shop_kind", "Aop");
        shop.Set("top_session_key", "aop-session-0");
        shop.Set("top_refresh_key", QString::fromLatin1(SimAli1688::RefreshToken));
        reply.ForcePath("ShopList").Add(shop);
        legacy.SetLoginReply(reply);
        UseSeededAccount();

        port = sim.Start();
        ASSERT_NE(port, 0);
        // Drops a helper left by an earlier test, so the configuration and session below go to a
        // fresh one.
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        session = std::make_shared<TTestSession>();
        TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
        TVlmHelper::GetCurrent().SetSession(session);
        session->Relogin();
        // Sends token renewals to the same simulator and port. The environment belongs to the
        // process, so TearDown has to unset it or later tests would inherit a dead address.
        qputenv("VELMORA_AOPTOKENSERVICEURL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
        TGlobalApi::Relogin();
        ASSERT_TRUE(Shop("Aop", Nick));
        // Calls name the shop by this id, and a shop without one is refused before sending. The
        // ASSERT above guards the pointer.
        Shop("Aop", Nick)->SetId(SimAli1688::ShopId);
        // Login traffic from the set-up is forgotten, so the tests count only their own requests.
        sim.ClearRequests();
        legacy.ClearRequests();
    }
    void TearDown() override
    {
        qunsetenv("VELMORA_AOPTOKENSERVICEURL");
        TVlmHelper::DestroyCurrent();
        sim.Stop();
        SessionTest::TearDown();
    }
    // Answers the code of the shop exception, or 0 when the call went through. The message is
    // written only when something was raised, so after a quiet call it still holds its previous
    // text.
    static int CodeOf(const std::function<void()> &call, QString *message = nullptr)
    {
        try {
            call();
        } catch (const EShopException &e) {
            if (message)
                *message = e.Message();
            return e.Code();
        }
        return 0;
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TSessionPlatform> aop;
};

// The method name is built from the API part alone. For "alibaba.account.basic" the leading
// "alibaba" falls away, the other parts get a capital and "Ali1688" goes in front:
// "Ali1688AccountBasic". A name without that prefix, such as "e56.logistics.offline.send", keeps
// all its parts.
TEST(AopApiPaths, MethodNamesComeFromTheApiPartOfThePath)
{
    EXPECT_EQ(TAopApi::MethodOfPath(TAopApi::AopPath("com.alibaba.account", "alibaba.account.basic")), "Ali1688AccountBasic");
    EXPECT_EQ(TAopApi::MethodOfPath(TAopApi::AopPath("cn.alibaba.open", "convertMemberIdsByLoginIds")),
              "Ali1688ConvertMemberIdsByLoginIds");
    EXPECT_EQ(TAopApi::MethodOfPath(TAopApi::AopPath("cn.alibaba.open", "alibaba.company.get")), "Ali1688CompanyGet");
    EXPECT_EQ(TAopApi::MethodOfPath(TAopApi::AopPath("cn.alibaba.open", "e56.logistics.offline.send")),
              "Ali1688E56LogisticsOfflineSend");
    EXPECT_TRUE(TAopApi::AopPath("a", "b").startsWith("param2/1/a/b/"));
}

TEST(AopApiCodes, TablesAnswerTheirValuesOrTheirDefaults)
{
    // The default differs by table: an unknown refund status counts as "SUCCESS", while an unknown
    // flag or company gives an empty text.
    EXPECT_EQ(TAopApi::GetTopRefundStatusEnByAopRefundStatusEn("SOMETHING"), "SUCCESS");
    EXPECT_EQ(TAopApi::GetTopRefundStatusEnByAopRefundStatusEn("refund_close"), "CLOSED");
    EXPECT_EQ(TAopApi::GetTopFlagByAop("2"), "4");
    EXPECT_EQ(TAopApi::GetTopFlagByAop("9"), "");
    EXPECT_EQ(TAopApi::GetAopOldTypeEnByCn(QString::fromUtf8("兼容全部类型")), "");
    EXPECT_EQ(TAopApi::GetAopOldTypeEnByCn(QString::fromUtf8("货到付款交易")), "8");
    EXPECT_EQ(TAopApi::GetAopStatusEnByCn(QString::fromUtf8("签收失败COD")), "SIGN_IN_FAILED");
    EXPECT_EQ(TAopApi::GetAopOldStatusEnByCn(QString::fromUtf8("交易成功")), "success");
    EXPECT_EQ(TAopApi::GetAopTypeEnByCn(QString::fromUtf8("分阶段交易流程")), "STEPPAY");
    EXPECT_EQ(TAopApi::GetTopStatusEnByAopStatusEn("WaitSellerSend"), "WAIT_SELLER_SEND_GOODS");
    // This look-up has no default: an unknown order status raises a std::runtime_error, which a
    // handler for shop exceptions alone would not catch if the two types are unrelated.
    EXPECT_THROW(TAopApi::GetTopStatusEnByAopStatusEn("nothing"), std::runtime_error);
    EXPECT_EQ(TAopApi::GetTopTypeByAop("cod"), "cod");
    EXPECT_EQ(TAopApi::GetAopCompanyIdByTopCompanyCode("2608021499_235"), "107778");
    EXPECT_EQ(TAopApi::GetAopCompanyIdByTopCompanyCode("NOPE"), "");
}

TEST_F(AopTest, CallsNameTheShopAndNeverSendTheAccessKey)
{
    QString answer;
    TAopMemberApi::MemberGet(Nick, "secret-access-key", answer);
    EXPECT_EQ(TJson::Parse(answer).ValueByName("memberId"), "b2b-2200000801");
    const TSimRequest member = sim.RequestsFor("Ali1688AccountBasic").last();
    EXPECT_EQ(member.gateway, "ali1688-v8");
    // The whole parameter object is compared, so any additional member, an access key included,
    // makes this fail.
    EXPECT_EQ(member.params.ToString(), QStringLiteral(R"({"shopId":801})"));
    EXPECT_FALSE(QString::fromUtf8(member.body).contains("secret-access-key"));

    TAopMemberApi::ConvertMemberIdsByLoginIds(Nick, "k", answer, "a,b");
    // The caller's comma-separated text "a,b" has to become a JSON array with one entry for each
    // login id.
    EXPECT_EQ(sim.RequestsFor("Ali1688ConvertMemberIdsByLoginIds").last().params["loginIds"].ToString(), R"(["a","b"])");

    QString message;
    // This call is expected to fail; the error text must name the method, so a seller's report
    // shows which request it was.
    EXPECT_NE(CodeOf([&] { TAopCompanyApi::CompanyGet(Nick, "k", answer, "companyName", ""); }, &message), 0);
    EXPECT_TRUE(message.startsWith(QString::fromUtf8("请求 Ali1688CompanyGet 失败:"))) << message.toStdString();
    TAopLogisticsApi::E56LogisticsOfflineSend(Nick, "k", answer, "2026-12-17 08:00:00", "2026-12-17 08:00:00", "YT1",
                                              "", "2", "", "", "", "9001", "b2b-1");
    EXPECT_TRUE(TJson::Parse(answer).BoolByPath("result.success"));

    // Emptied so that the last check covers both refusals: an unknown shop and a shop without an
    // id each give -1 with nothing sent.
    sim.ClearRequests();
    EXPECT_EQ(CodeOf([&] { TAopMemberApi::MemberGet("nobody", "k", answer); }, &message), -1);
    EXPECT_EQ(message, QString::fromUtf8("店铺 nobody 授权可能过期，请重新授权后重试。"));
    aop->GetShopService()->Add()->SetPlatformAccount("no-id-yet");
    EXPECT_EQ(CodeOf([&] { TAopMemberApi::MemberGet("no-id-yet", "k", answer); }), -1);
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST_F(AopTest, RenewalStoresTheNewTokensAndKeepsEverySecretOutOfTheLog)
{
    TLog::SetLevel(TLogLevel::Debug);
    TLog::Flush();
    QFile file(TLog::CurrentFile());
    const qint64 start = file.size();

    ASSERT_TRUE(TAopApi::RefreshToken(Nick));
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);

    const QList<TSimRequest> posts = sim.RequestsFor("AopRefreshToken.php");
    ASSERT_EQ(posts.size(), 1);
    const TSimRequest &post = posts[0];
    EXPECT_EQ(post.Param("MyRtk"), SimAli1688::RefreshToken);
    // The digest is computed again from the two values that travelled beside it, so it must match
    // this very request and not just look like a digest.
    EXPECT_EQ(post.Param("MyKey"), SimAopDigest(post.Param("MySui"), post.Param("MyRtk")));
    // The service checks the secret through the digest; it is not sent beside the refresh token.
    EXPECT_FALSE(post.params.Contains("MyAps"));
    EXPECT_FALSE(QString::fromUtf8(post.body).contains(TCipherSettings::Value("AopAppSecret")));

    const IShopItemPtr shop = Shop("Aop", Nick);
    EXPECT_EQ(shop->GetAccessToken(), "aop-access-1");
    EXPECT_TRUE(shop->GetRefreshToken().startsWith("aop-refresh-1-"));
    // The new refresh token has to reach the shop object, the global look-up and the legacy
    // server. The old one is spent, so a place that kept it could not renew again.
    EXPECT_EQ(TGlobalApi::GetShopRefreshKey(Nick, "Aop"), shop->GetRefreshToken());
    EXPECT_GE(legacy.CountFor("UpdateShopProp"), 1);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(start));
    const QString text = QString::fromUtf8(file.readAll());
    // Shows that the renewal did write to the log; the absence of the secrets means something only
    // then.
    EXPECT_TRUE(text.contains(QString::fromUtf8("尝试更新令牌")));
    // Covers the application secret, the old and the new refresh token, the access token and the
    // digest.
    for (const QString &secret : {TCipherSettings::Value("AopAppSecret"), QString::fromLatin1(SimAli1688::RefreshToken),
                                  shop->GetRefreshToken(), shop->GetAccessToken(), post.Param("MyKey")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

TEST_F(AopTest, RenewalFailuresAnswerFalseOrRaiseTheServicesError)
{
    // A transport failure answers false, so the caller can go on with what it has.
    sim.SetFault("AopRefreshToken.php", TSimFault{.httpStatus = 502});
    EXPECT_FALSE(TAopApi::RefreshToken(Nick));
    // A renewal spends the refresh token: it is never sent twice.
    EXPECT_EQ(sim.CountFor("AopRefreshToken.php"), 1);
    sim.ClearFaults();

    // With its token list emptied the service itself refuses the token. That is an answer, not an
    // outage, so it raises -99 and asks the seller to authorise again.
    sim.WithState([](TSimState &state) { state.data.ForcePath("ali1688.refreshTokens").Clear(); });
    QString message;
    EXPECT_EQ(CodeOf([&] { TAopApi::RefreshToken(Nick); }, &message), -99);
    EXPECT_EQ(message, QString::fromUtf8("您的店铺 aop-main 的刷新令牌已过期，需要重新授权才能继续。"));

    // A shop that is not known has no token to send: false, and no request.
    sim.ClearRequests();
    EXPECT_FALSE(TAopApi::RefreshToken("not-a-shop"));
    EXPECT_EQ(sim.CountFor("AopRefreshToken.php"), 0);
}

} // namespace
