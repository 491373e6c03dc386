// Sign-in at vendor-sim through the real session: the sign-in codes and their texts, the further
// verification by SMS, bare-text replies, token refresh (serialised, rotating tokens), re-login after
// code 3, rights of main and staff accounts, the shop list, the pre-login token, the server clock, and
// what reaches the log.
#include "sim_test.h"
#include "platform/privacy/cipher_settings.h"

#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/prelogin_keys.h"
#include "support/plain_platform.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/login_methods.h"
#include "runtime/log_mask.h"

#include <QUrl>
#include <QUrlQuery>

#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace SimLogin;

// Named raisedSignals as the GUI thread receives them, in order.
class TSignalLog {
public:
    // Registers one handler per name and one for the marker, all under this object as owner, so
    // that the destructor can remove them together. FSeen therefore holds the signals in the order
    // they arrived.
    explicit TSignalLog(const QStringList &names)
    {
        for (const QString &name : names + QStringList{FMarker})
            Workers().Wait(name, [this](TJob &job) { FSeen.append({job.SignalName(), job.Params()}); }, this, true);
    }
    // The handlers capture this object, so they must be removed before it goes out of scope.
    ~TSignalLog() { Workers().Clear(this); }

    // Waits until everything raised so far has arrived.
    bool Settle()
    {
        // Signals arrive in the order they were raised, so once a marker raised now has come
        // through, the earlier ones have too. Comparing with the count from before lets a test
        // call Settle more than once. A test must settle before it counts, or it may look too
        // early.
        const int before = Count(FMarker);
        Workers().Signal(FMarker);
        return WaitUntil([&] { return Count(FMarker) > before; });
    }
    int Count(const QString &name) const
    {
        int count = 0;
        for (const auto &entry : FSeen)
            count += entry.first == name ? 1 : 0;
        return count;
    }
    // Searches from the newest entry backwards and gives a default TJson if the signal never came.
    TJson Last(const QString &name) const
    {
        for (auto it = FSeen.crbegin(); it != FSeen.crend(); ++it)
            if (it->first == name)
                return it->second;
        return TJson();
    }

private:
    // The random part keeps the markers of two logs apart, so that one log's marker cannot settle
    // another.
    const QString FMarker = "Test.Login.Settled." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<QPair<QString, TJson>> FSeen;
};

struct TRaised {
    // Zero stands for "nothing was raised", so a test that expects a code also fails when the call
    // returns normally.
    int code = 0;
    QString message;
};

// Turns a shop exception into a value that can be compared. Another exception type passes through
// and fails the test, and the return value of the call itself is not seen here.
TRaised Raised(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EShopException &e) {
        return {e.Code(), e.Message()};
    }
    return {};
}


// Runs against the simulator with the real login session and a clock that moves only when a test
// moves it.
class LoginTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        TGlobalApi::Reset();
        // Puts the real login session in the place of the one the base fixture provides. It comes
        // after the base's SetUp, which has to have prepared the helper first.
        Helper().SetSession(TVlmHelper::NewLoginSession(Helper()));
    }
    void TearDown() override
    {
        // Platforms and global values outlive a test, so both are cleared here; otherwise shops
        // and rights of one account would show up in the next test.
        ShopPlatformServices().Clear();
        TGlobalApi::Reset();
        SimTest::TearDown();
    }

    // Signs in with the silent flag off, so a refused sign-in raises an exception and does not
    // just return false. "sec-1" is the security id that later checks look for.
    bool LoginMain() { return Helper().Login(MainUser, MainPassword, QString(), QString(), false, "sec-1"); }
    // The refresh tokens the simulator would still accept.
    QStringList LiveRefreshTokens()
    {
        QStringList tokens;
        sim.WithState([&](TSimState &state) {
            // The simulator keeps the tokens as member names of an object, hence NameAt and not
            // the values.
            const TJson &live = state.data["login"]["refreshTokens"];
            for (int i = 0; i < live.Count(); ++i)
                tokens << live.NameAt(i);
        });
        return tokens;
    }

    TManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first and the override ends while
    // the clock still exists.
    TClockOverride clockScope{clock};
};

struct TCodeCase {
    const char *name;
    const char *user;
    const char *password;
    const char *smsCode;
    const char *imgCode;
    // The code expected in the exception and in the signal alike.
    int code;
    const char *message;
    bool sessionToken;  // the reply opens a further verification
};
void PrintTo(const TCodeCase &c, std::ostream *os) { *os << c.name; }

// LoginTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class LoginCodeTest : public LoginTest, public testing::WithParamInterface<TCodeCase> {};

TEST_P(LoginCodeTest, FailedSignInRaisesTheFixedTextOrReturnsFalseWhenSilent)
{
    const TCodeCase &c = GetParam();
    TSignalLog raisedSignals({"System.Login.Error"});
    // First attempt with the silent flag off: the failure must come out as an exception with the
    // code and text of the case.
    const TRaised raised = Raised([&] { Helper().Login(c.user, c.password, c.smsCode, c.imgCode, false, QString()); });
    EXPECT_EQ(raised.code, c.code);
    EXPECT_EQ(raised.message, QString::fromUtf8(c.message));
    // A refused attempt does not move the stage back: it stays at SigningIn, while the time of the
    // error is recorded and no access token is stored.
    EXPECT_EQ(TGlobalApi::LoginStage(), TLoginStage::SigningIn);
    EXPECT_FALSE(Helper().GetLoginErrorTime().IsZero());
    EXPECT_TRUE(Helper().GetAccessToken().isEmpty());
    // The pending session and the mobile numbers are expected together or not at all; just the SMS
    // case opens a further verification.
    EXPECT_EQ(Helper().GetLoginSessionId().isEmpty(), !c.sessionToken);
    EXPECT_EQ(Helper().GetVerifyMobiles(), c.sessionToken ? QString::fromUtf8(SmsMobiles) : QString());

    // The same attempt again, now silent: it returns false and raises nothing. The signal is sent
    // either way, which is why two are expected below.
    EXPECT_FALSE(Helper().Login(c.user, c.password, c.smsCode, c.imgCode, true, QString()));
    ASSERT_TRUE(raisedSignals.Settle());
    EXPECT_EQ(raisedSignals.Count("System.Login.Error"), 2);
    // Taken from the silent attempt, so it shows that the signal carries the same code and text
    // that the exception did.
    const TJson params = raisedSignals.Last("System.Login.Error");
    EXPECT_EQ(params.ValueByName("userName"), QString::fromUtf8(c.user));
    EXPECT_EQ(params.IntByName("errorCode"), c.code);
    EXPECT_EQ(params.ValueByName("errorMsg"), QString::fromUtf8(c.message));
}

// Codes 100 to 104 are shown with the client's fixed texts, and 103 and 104 share one. Code 106
// has none, so the server's own message is passed on. The last flag is true in one row, because
// only there does the reply hand out a login session.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoginCodeTest,
    testing::Values(
        TCodeCase{"WrongPassword", MainUser, "not-it", "", "", 100, "用户名或密码不正确，请输入正确的用户名或密码", false},
        TCodeCase{"UnknownUser", "nobody", "x", "", "", 100, "用户名或密码不正确，请输入正确的用户名或密码", false},
        TCodeCase{"CaptchaNeeded", CaptchaUser, CaptchaPassword, "", "", 101, "请输入图片验证码", false},
        TCodeCase{"CaptchaWrong", CaptchaUser, CaptchaPassword, "", "XXXX", 102, "请输入正确的图片验证码", false},
        TCodeCase{"SmsNeeded", SmsUser, SmsPassword, "", "", 103, "请输入短信验证码", true},
        // An SMS code without the login session that asked for it.
        TCodeCase{"SmsWithoutSession", SmsUser, SmsPassword, SmsCode, "", 104, "请输入短信验证码", false},
        TCodeCase{"OtherCodeKeepsServerText", LockedUser, LockedPassword, "", "", 106, LockedMessage, false}),
    [](const testing::TestParamInfo<TCodeCase> &info) { return std::string(info.param.name); });

TEST_F(LoginTest, CaptchaAnswerSignsIn)
{
    EXPECT_TRUE(Helper().Login(CaptchaUser, CaptchaPassword, QString(), CaptchaCode, false, QString()));
    const QList<TSimRequest> sent = sim.RequestsFor("UserLogin");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.ValueByName("imgCode"), QString::fromUtf8(CaptchaCode));
    // Answers that were not given are left out of the request, not sent as empty strings.
    EXPECT_FALSE(sent[0].params.Contains("smsCode"));
}

TEST_F(LoginTest, SmsVerificationContinuesTheLoginSessionAndClearsItAfter)
{
    // The first attempt must fail with 103: that is how the server asks for the SMS code, and it
    // hands out the login session the next attempts depend on.
    EXPECT_EQ(Raised([&] { Helper().Login(SmsUser, SmsPassword, QString(), QString(), false, QString()); }).code, 103);
    const QString loginSession = Helper().GetLoginSessionId();
    ASSERT_TRUE(loginSession.startsWith("ls-"));

    // Every request carries the pending login session, a pre-login call too.
    ASSERT_TRUE(Helper().Rest("PublicEcho", THttpPairs{}, "core-v4")->GetSuccess());
    EXPECT_EQ(sim.RequestsFor("PublicEcho").last().bearer, loginSession);

    // A wrong code: the server hands the same session back, so the user may try again.
    EXPECT_EQ(Raised([&] { Helper().Login(SmsUser, SmsPassword, "000000", QString(), false, QString()); }).code, 105);
    // Had the client dropped the session after code 105, the right code below would be answered
    // with 104, as in the table's case without a session.
    EXPECT_EQ(Helper().GetLoginSessionId(), loginSession);

    EXPECT_TRUE(Helper().Login(SmsUser, SmsPassword, SmsCode, QString(), false, QString()));
    // The sign-in is authorised by the pending session and not by a pre-login token. Once it
    // succeeds, session and mobile numbers are cleared, and the next call carries the access
    // token.
    EXPECT_EQ(sim.RequestsFor("UserLogin").last().bearer, loginSession);
    EXPECT_TRUE(Helper().GetLoginSessionId().isEmpty());
    EXPECT_TRUE(Helper().GetVerifyMobiles().isEmpty());
    ASSERT_TRUE(Helper().Rest("PublicEcho", THttpPairs{}, "core-v4")->GetSuccess());
    EXPECT_EQ(sim.RequestsFor("PublicEcho").last().bearer, Helper().GetAccessToken());
    EXPECT_EQ(Helper().GetUserId(), 10004);
}

TEST_F(LoginTest, BareTextRepliesAreTheSessionTokenAndTheAccessToken)
{
    // Set by hand because the bare-text reply brings no refresh token; the check further down
    // shows that the one already held is not wiped.
    Helper().SetRefreshToken("rt-kept");
    EXPECT_FALSE(Helper().Login(BareUser, BarePassword, QString(), QString(), true, QString()));
    // The whole reply text is the session here, so there is no member from which mobile numbers
    // could be read, and that list stays empty.
    const QString loginSession = Helper().GetLoginSessionId();
    EXPECT_TRUE(loginSession.startsWith("ls-"));
    EXPECT_TRUE(Helper().GetVerifyMobiles().isEmpty());

    EXPECT_TRUE(Helper().Login(BareUser, BarePassword, SmsCode, QString(), true, QString()));
    EXPECT_EQ(sim.RequestsFor("UserLogin").last().bearer, loginSession);
    const QString token = Helper().GetAccessToken();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(Helper().GetRefreshToken(), "rt-kept");
    // The reply holds nothing but the token, yet the user id is known, and the next line shows
    // that no SessionCheck call was spent on finding it out. The call at the end shows that the
    // server takes the token.
    EXPECT_EQ(Helper().GetUserId(), 10005);
    EXPECT_EQ(sim.CountFor("SessionCheck"), 0);
    EXPECT_TRUE(Helper().Rest("SessionCheck", THttpPairs{}, "core-v4")->GetSuccess());
}

TEST_F(LoginTest, MainAccountSignsInWithEveryRightAndStoresTheSession)
{
    QStringList audit;
    // Picks out the database log entries of one category. The writer refers to a local list and is
    // removed straight after the sign-in, so the second sign-in at the end adds nothing to it.
    const int writer = TLog::AddItemWriter([&](const TLogItem &item) {
        if (item.Tag == QString::fromUtf8("Target=DB,Category=认证"))
            audit << item.Text;
    });
    EXPECT_TRUE(LoginMain());
    TLog::RemoveItemWriter(writer);

    const QList<TSimRequest> sent = sim.RequestsFor("UserLogin");
    ASSERT_EQ(sent.size(), 1);
    // Nobody is signed in yet, so the request is authorised by a short-lived token that the client
    // makes itself.
    EXPECT_TRUE(SimPreLoginTokenValid(sent[0].bearer));
    EXPECT_EQ(sent[0].params.ValueByName("clientVersion"), TVlmHelper::BuildTime());
    EXPECT_TRUE(sent[0].params["hardEnvInfo"].IsObject());
    EXPECT_FALSE(sent[0].params.Contains("imgCode"));

    EXPECT_EQ(TGlobalApi::LoginStage(), TLoginStage::SignedIn);
    EXPECT_EQ(Helper().GetUserName(), MainUser);
    EXPECT_EQ(Helper().GetUserId(), 10001);
    EXPECT_EQ(Helper().GetSecurityId(), "sec-1");
    // The password is kept for the silent sign-in that takes place when no refresh token is at
    // hand.
    EXPECT_EQ(Helper().GetPassword(), MainPassword);
    EXPECT_EQ(Helper().GetLoginTimes(), 1u);
    EXPECT_TRUE(Helper().GetRefreshToken().startsWith("rt-"));
    EXPECT_EQ(TGlobalApi::TopUid(), MainUser);
    EXPECT_TRUE(TGlobalApi::LoggedIn());
    EXPECT_TRUE(TGlobalApi::UserStatus());
    // A main account gets each right in the table without asking, which is why no UserRightsGet
    // request may appear below.
    for (const TRightKeys &keys : RightsTable())
        EXPECT_TRUE(TGlobalApi::HasRight(keys.right)) << keys.gatewayKey;
    EXPECT_TRUE(TGlobalApi::ReprintKey().isEmpty());
    EXPECT_EQ(sim.CountFor("UserRightsGet"), 0);
    EXPECT_EQ(sim.CountFor("ShopBaseListGet"), 1);
    const QHash<qint32, QString> shopTokens = Helper().GetShopTokens();
    EXPECT_EQ(shopTokens.size(), 4);
    EXPECT_EQ(shopTokens.value(501), "shop-token-501");

    ASSERT_EQ(audit.size(), 1);
    // Fixes the wording of the audit line, with the account, the public address and the build as
    // its three values.
    EXPECT_EQ(audit[0], QString::fromUtf8("%1 从 %2 成功登录，软件版本：%3,")
                            .arg(QString::fromUtf8(MainUser), Helper().GetWanIp(), TVlmHelper::BuildTime()));

    // A second sign-in counts again; the number of sign-ins only grows.
    EXPECT_TRUE(LoginMain());
    EXPECT_EQ(Helper().GetLoginTimes(), 2u);
}

TEST_F(LoginTest, StaffAccountGetsItsRightsFromTheGateway)
{
    // Switches all rights on first, so that each false below must come from this sign-in. A right
    // the reply does not mention ends up off, not at its former value.
    TGlobalApi::SetAllRights(true);
    EXPECT_TRUE(Helper().Login(StaffUser, StaffPassword, QString(), QString(), false, QString()));
    EXPECT_EQ(sim.CountFor("UserRightsGet"), 1);
    EXPECT_FALSE(TGlobalApi::HasRight(TRight::crmManager));  // absent from the reply
    EXPECT_FALSE(TGlobalApi::HasRight(TRight::tradeDel));
    EXPECT_FALSE(TGlobalApi::HasRight(TRight::itemProfit));
    EXPECT_TRUE(TGlobalApi::HasRight(TRight::shopAdd));
    EXPECT_TRUE(TGlobalApi::HasRight(TRight::fahuoScan));
    EXPECT_TRUE(TGlobalApi::UserStatus());
    EXPECT_EQ(TGlobalApi::TopMobile(), "13800001111");
    EXPECT_EQ(TGlobalApi::UserMemo(), QString::fromUtf8("仓库"));
    EXPECT_EQ(TGlobalApi::ReprintKey(), "rp-778");

    // The seller sees the staff account with the same rights.
    ASSERT_TRUE(LoginMain());
    const IVlmResponsePtr list = Helper().Rest("UserListRightsGet", THttpPairs{}, "core-v4");
    ASSERT_TRUE(list->GetSuccess());
    ASSERT_EQ(list->GetData().Count(), 1);
    EXPECT_EQ(list->GetData()[0].ValueByName("userName"), StaffUser);
    EXPECT_FALSE(list->GetData()[0].Contains("crmManager"));
    // The default is true, so false can come only from a value that is really in the reply; the
    // line above checks a right that is not in the reply at all.
    EXPECT_FALSE(list->GetData()[0].BoolByName("tradeDel", true));
}

// A shop authorised while signed in joins its platform's list at the next renewal, with the end of its
// marketplace token on the server's clock; the seeded shops keep theirs.
TEST_F(LoginTest, AnAuthorisedShopJoinsItsPlatformWithItsTokenEndAtTheNextRenewal)
{
    auto top = std::make_shared<TPlainPlatform>("Top");
    ShopPlatformServices().Register(top);
    ASSERT_TRUE(LoginMain());
    // One seeded shop belongs to this platform, so the later count of two means exactly one new
    // shop.
    ASSERT_EQ(top->GetShopService()->GetCount(), 1);
    EXPECT_EQ(top->GetShopService()->GetItems(0)->GetAccessTokenExpireTime().ToString(),
              QString::fromLatin1(SimLogin::SeededTokenEnd));

    const QString url = Helper().AuthUrl("Top");
    // The state in the authorisation address ties the confirmation to this request, so it is read
    // from the address and handed back in AuthConfirm.
    const QString state = QUrlQuery(QUrl(url)).queryItemValue("state");
    QString serverNow;
    sim.WithState([&](TSimState &s) {
        // Puts the server two hours ahead. A token end worked out on the client's clock would then
        // be off by 7200 seconds and be noticed. Its time is read under the same access to the
        // state, just before the authorisation is completed for 3600 seconds.
        s.clockOffsetSeconds = 7200;
        serverNow = s.Now().toString("yyyy-MM-dd HH:mm:ss");
        EXPECT_EQ(SimCompleteAuthorization(s, QString::fromUtf8("新授权店"), 3600), "");
    });
    const IVlmResponsePtr confirmed = Helper().AuthConfirm("Top", state);
    ASSERT_TRUE(confirmed->GetSuccess()) << confirmed->GetMessage().toStdString();
    const QString token = confirmed->GetData().ValueByName("accessToken");
    ASSERT_FALSE(token.isEmpty());
    // The confirmation's token is a secret from the moment it arrives.
    EXPECT_FALSE(TLogMask::Scrub(QStringLiteral("token ") + token).contains(token));

    // The confirmation alone does not add the shop; the list is read again when the session is
    // renewed, and there the new shop must appear with the token from the confirmation.
    ASSERT_TRUE(Helper().Relogin());
    ASSERT_EQ(top->GetShopService()->GetCount(), 2);
    const IShopItemPtr added = top->GetShopService()->ByPlatformAccount(QString::fromUtf8("新授权店"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetId(), SimAccounts::FirstAuthorisedShopId);
    EXPECT_EQ(added->GetAccessToken(), token);
    const TDateTime end = added->GetAccessTokenExpireTime();
    // The end lies 3600 seconds after the server's time, that is 7200 + 3600 = 10800 seconds ahead
    // of the test's clock. Moving the server to 14400 seconds ahead afterwards puts it past that
    // end.
    EXPECT_EQ(end.ToString(), TDateTime::Parse(serverNow).AddSeconds(3600).ToString());
    // The server's clock moved on past the end: the gateway lists the shop as expired.
    sim.WithState([](TSimState &s) { s.clockOffsetSeconds += 7200; });
    const TJson listed = Helper().GetShops()->GetData();
    QString status;
    // The reply lists the seeded shops as well, so the new one is looked up by its id. If it is
    // not there, the status stays empty and the check fails.
    for (int i = 0; i < listed.Count(); ++i)
        if (listed[i].IntByName("shopId") == SimAccounts::FirstAuthorisedShopId)
            status = listed[i].ValueByName("status");
    EXPECT_EQ(status, "LoginExpire");
}

TEST_F(LoginTest, FailedRightsCallFailsTheStaffSignIn)
{
    TSimFault fault;
    fault.code = 9;
    sim.SetFault("UserRightsGet", fault);
    // Silent, and still it raises: the password was accepted, so this is no refused sign-in but an
    // account whose rights are unknown. The server's text is wrapped in a message that tells the
    // user what failed.
    const TRaised raised = Raised([&] { Helper().Login(StaffUser, StaffPassword, QString(), QString(), true, QString()); });
    EXPECT_EQ(raised.code, 9);
    EXPECT_EQ(raised.message, QString::fromUtf8("获取当前账号权限失败:模拟错误 9\r\n"
                                                "请与客服人员联系，在此之前您可能无法进行各项操作。"));
}

TEST_F(LoginTest, ShopListLandsInTheRegisteredPlatformsWithTheirTokens)
{
    auto top = std::make_shared<TPlainPlatform>("Top");
    auto jop = std::make_shared<TPlainPlatform>("Jop");
    auto pdd = std::make_shared<TPlainPlatform>("Pdd");
    for (const auto &platform : {top, jop, pdd})
        ShopPlatformServices().Register(platform);
    // A shop already known by its account is reused, not added twice.
    const IShopItemPtr known = top->GetShopService()->Add();
    // Only the account is set. Id, token and status must be filled in by the sign-in on this very
    // object, which the unchanged count of one confirms.
    known->SetPlatformAccount(QString::fromUtf8("velmora旗舰店"));

    ASSERT_TRUE(LoginMain());

    ASSERT_EQ(top->GetShopService()->GetCount(), 1);
    EXPECT_EQ(known->GetId(), 501);
    EXPECT_EQ(known->GetAccessToken(), "shop-token-501");
    EXPECT_EQ(known->GetStatus(), TShopStatus::ssReady);

    ASSERT_EQ(jop->GetShopService()->GetCount(), 1);
    const IShopItemPtr jd = jop->GetShopService()->GetItems(0);
    EXPECT_EQ(jd->GetPlatformAccount(), QString::fromUtf8("velmora京东店"));
    EXPECT_EQ(jd->GetId(), 502);
    EXPECT_EQ(jd->GetAccessToken(), "shop-token-502");

    // "PinDuoDuo": the type is matched without regard to case; the sign-in gave it no token (a shop
    // without one answers its account).
    ASSERT_EQ(pdd->GetShopService()->GetCount(), 1);
    const IShopItemPtr pinduoduo = pdd->GetShopService()->GetItems(0);
    EXPECT_EQ(pinduoduo->GetId(), 503);
    EXPECT_EQ(pinduoduo->GetAccessToken(), pinduoduo->GetPlatformAccount());
    // "weidian" is unknown and "douyin" has no registered platform: both skipped without error.
    EXPECT_EQ(ShopPlatformServices().GetCount(), 3);

    // A failed shop list is ignored.
    TSimFault fault;
    // The shop list is fetched as part of the sign-in but does not decide it. With the list
    // failing the sign-in still succeeds, and the shops already known stay.
    fault.code = 9;
    sim.SetFault("ShopBaseListGet", fault);
    EXPECT_TRUE(LoginMain());
    EXPECT_EQ(top->GetShopService()->GetCount(), 1);
}

TEST_F(LoginTest, CodeThreeFromAnyCallRenewsTheSessionWithTheRotatingRefreshToken)
{
    ASSERT_TRUE(LoginMain());
    const QString oldAccess = Helper().GetAccessToken();
    const QString oldRefresh = Helper().GetRefreshToken();
    // Makes the server refuse the access token with code 3. The requests are cleared as well, so
    // the counts below cover the renewal alone.
    sim.ExpireSessions();
    sim.ClearRequests();

    // The caller sees nothing of the renewal: the refused call is sent again with the new token,
    // and its success is what comes back.
    const IVlmResponsePtr reply = Helper().Rest("SessionCheck", THttpPairs{}, "core-v4");
    ASSERT_TRUE(reply->GetSuccess());
    const QList<TSimRequest> refreshes = sim.RequestsFor("RefreshToken");
    ASSERT_EQ(refreshes.size(), 1);
    // The expired access token is no use for asking for a new one, so the refresh goes out with a
    // pre-login token, like a sign-in. The entry that carries it becomes the header and does not
    // stay among the parameters.
    EXPECT_TRUE(SimPreLoginTokenValid(refreshes[0].bearer));
    EXPECT_EQ(refreshes[0].params.ValueByName("userName"), MainUser);
    EXPECT_EQ(refreshes[0].params.ValueByName("refreshToken"), oldRefresh);
    EXPECT_FALSE(refreshes[0].params.Contains("@Authorization"));
    EXPECT_TRUE(refreshes[0].params["hardEnvInfo"].IsObject());
    EXPECT_EQ(sim.CountFor("UserLogin"), 0);

    EXPECT_NE(Helper().GetAccessToken(), oldAccess);
    EXPECT_NE(Helper().GetRefreshToken(), oldRefresh);
    // Each refresh token works once. The server holds just the newest, and the client must have
    // stored that one, or its next renewal would fail.
    EXPECT_EQ(LiveRefreshTokens(), QStringList{Helper().GetRefreshToken()});
    EXPECT_EQ(sim.RequestsFor("SessionCheck").last().bearer, Helper().GetAccessToken());
    // A refresh is no sign-in by password.
    EXPECT_EQ(Helper().GetLoginTimes(), 1u);
    EXPECT_EQ(TGlobalApi::LoginStage(), TLoginStage::SignedIn);

    // Renewing on request spends the new refresh token and gets the next one.
    EXPECT_TRUE(Helper().Relogin());
    EXPECT_TRUE(Helper().Relogin());
    // One refresh came from the expired call and two from the explicit renewals. Both of those
    // could succeed only because each used the token that the one before it had returned.
    EXPECT_EQ(sim.CountFor("RefreshToken"), 3);
}

TEST_F(LoginTest, TwoCallersMeetingAnExpiredTokenRefreshOnce)
{
    ASSERT_TRUE(LoginMain());
    const QString oldAccess = Helper().GetAccessToken();
    sim.ExpireSessions();
    sim.ClearRequests();
    // A slow refresh: the second caller meets code 3 while the first is still refreshing.
    TSimFault slow;
    // Holds the first refresh open for 300 ms, long enough for the second caller to be refused as
    // well and to meet a renewal in progress.
    slow.delayMs = 300;
    sim.SetFault("RefreshToken", slow);

    std::atomic<int> succeeded{0};
    auto call = [&] {
        if (Helper().Rest("SessionCheck", THttpPairs{}, "core-v4")->GetSuccess())
            ++succeeded;
    };
    std::thread first(call);
    std::thread second(call);
    first.join();
    second.join();

    EXPECT_EQ(succeeded.load(), 2);
    // The second caller must wait and take over the new token. A refresh of its own with the old
    // token would fail, because the first refresh has already spent it.
    EXPECT_EQ(sim.CountFor("RefreshToken"), 1);
    int refused = 0;
    for (const TSimRequest &request : sim.RequestsFor("SessionCheck"))
        refused += request.bearer == oldAccess ? 1 : 0;
    // Shows that both callers really went out with the expired token. With a count of one, the
    // second would simply have started late and the test would prove nothing about waiting.
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(LiveRefreshTokens(), QStringList{Helper().GetRefreshToken()});
}

TEST_F(LoginTest, WithoutRefreshTokenTheStoredAccountSignsInSilently)
{
    ASSERT_TRUE(LoginMain());
    // Without a refresh token the renewal falls back to the stored account and password. The
    // security id is taken over from the first sign-in, and this time the number of sign-ins goes
    // up.
    Helper().SetRefreshToken(QString());
    sim.ExpireSessions();
    sim.ClearRequests();

    ASSERT_TRUE(Helper().Rest("SessionCheck", THttpPairs{}, "core-v4")->GetSuccess());
    EXPECT_EQ(sim.CountFor("RefreshToken"), 0);
    const QList<TSimRequest> logins = sim.RequestsFor("UserLogin");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].params.ValueByName("userPwd"), MainPassword);
    EXPECT_EQ(Helper().GetSecurityId(), "sec-1");
    EXPECT_EQ(Helper().GetLoginTimes(), 2u);
}

TEST_F(LoginTest, WrongStoredPasswordAsksForTheSignInWindowWithoutError)
{
    ASSERT_TRUE(LoginMain());
    Helper().SetRefreshToken(QString());
    // The password was accepted when it was stored and is refused now, as after a change on
    // another computer. With no refresh token left, the renewal has to try it.
    Helper().SetPassword("changed-elsewhere");
    TSignalLog raisedSignals({"System.Login.Needed", "System.Login.Error"});

    // Starts as true so that the false below must have been returned by the call.
    bool renewed = true;
    EXPECT_NO_THROW(renewed = Helper().RenewSession());
    EXPECT_FALSE(renewed);
    ASSERT_TRUE(raisedSignals.Settle());
    // Both signals are expected once: one asks for the sign-in window, the other reports the
    // refusal with code 100. The background call itself gets false and no exception.
    EXPECT_EQ(raisedSignals.Count("System.Login.Needed"), 1);
    EXPECT_EQ(raisedSignals.Count("System.Login.Error"), 1);
    EXPECT_EQ(raisedSignals.Last("System.Login.Error").IntByName("errorCode"), 100);
}

TEST_F(LoginTest, FailedRefreshRaisesIntoTheCaller)
{
    ASSERT_TRUE(LoginMain());
    // The server does not know this token. Unlike a wrong stored password, a failed refresh is
    // raised into the caller, here with code 5.
    Helper().SetRefreshToken("rt-spent");
    TSignalLog raisedSignals({"System.Login.Error"});
    const TRaised raised = Raised([&] { Helper().RenewSession(); });
    EXPECT_EQ(raised.code, 5);
    ASSERT_TRUE(raisedSignals.Settle());
    EXPECT_EQ(raisedSignals.Count("System.Login.Error"), 1);

    // A waiting call that meets the expired token gets the refresh's error, not a retry with a dead token.
    sim.ExpireSessions();
    sim.ClearRequests();
    const TRaised fromCall = Raised([&] { Helper().Rest("SessionCheck", THttpPairs{}, "core-v4"); });
    EXPECT_EQ(fromCall.code, 5);
    // The refused call is not sent a second time, and one refresh is tried, so a dead token cannot
    // send the client round in circles.
    EXPECT_EQ(sim.CountFor("SessionCheck"), 1);
    EXPECT_EQ(sim.CountFor("RefreshToken"), 1);
}

TEST_F(LoginTest, PreLoginTokenIsFreshAndAcceptedFor60Seconds)
{
    const QString first = Helper().GetPreloginToken();
    // Two tokens made at the same clock time must differ; the guid inside sees to that. A line
    // break would spoil the request header, hence the check that follows.
    EXPECT_NE(first, Helper().GetPreloginToken());
    EXPECT_FALSE(first.contains('\n'));

    // The plain text, with the key and IV built from the blocks the program ships.
    auto decryptBlock = [](const char *name) {
        QByteArray plain;
        // The shipped blocks are themselves encrypted under the shipped key text. One AES block is
        // wanted, so the hex is cut to 16 bytes and decrypted without looking for padding.
        AesCbcDecryptNoPadding(TCipherSettings::ShippedValue(PreLoginKeys::KeyTextName).toUtf8(), QByteArray(16, '\0'),
                               QByteArray::fromHex(TCipherSettings::ShippedValue(name).toLatin1()).left(16), plain);
        return plain;
    };
    QByteArray plain;
    ASSERT_TRUE(AesCbcDecrypt(decryptBlock(PreLoginKeys::KeyBlockName), decryptBlock(PreLoginKeys::IvBlockName),
                              QByteArray::fromBase64(first.toLatin1()), plain));
    const TJson claims = TJson::Parse(plain);
    EXPECT_EQ(claims.NameAt(0), "guid");
    EXPECT_FALSE(QUuid::fromString(claims.ValueByName("guid")).isNull());
    EXPECT_TRUE(claims.ValueByName("guid").startsWith('{'));
    // The expiry is 60 seconds from now, counted in microseconds: at second 1000 it would be (1000
    // + 60) * 1000000 = 1060000000.
    EXPECT_EQ(claims.IntByName("expireTime"), (clock.Now().toSecsSinceEpoch() + 60) * 1000000);

    // The gateway takes a token until its expiry time, not a second later.
    ASSERT_TRUE(LoginMain());
    struct TAge {
        qint64 ms;
        bool accepted;
    };
    // The limit itself still counts: 60 seconds after it was made the token is accepted, at 61 it
    // is not.
    for (const TAge age : {TAge{60000, true}, TAge{61000, false}}) {
        const QString token = Helper().GetPreloginToken();
        clock.Advance(age.ms);
        // Put together by hand so that the clock can move between making the token and sending it;
        // the normal sign-in makes a fresh one each time.
        const TVlmRequestPtr request = Helper().NewRequest("RefreshToken", "oauth-v6");
        TJson body = TJson::Object();
        body.Add("userName", MainUser);
        body.Add("refreshToken", Helper().GetRefreshToken());
        body.Add("@Authorization", "Bearer " + token);
        request->SetJsonParams(body);
        request->Execute();
        EXPECT_EQ(request->GetSuccess(), age.accepted) << age.ms;
        // The accepted round spends the refresh token. The new one must be stored, or the second
        // round could fail for that reason and not because of the expired pre-login token, which
        // code 7 stands for.
        if (age.accepted)
            Helper().SetRefreshToken(request->GetData().ValueByName("refreshToken"));
        else
            EXPECT_EQ(request->GetCode(), 7);
    }
}

// A deployment with key settings of its own: the client and the gateway read the same ones.
TEST_F(LoginTest, PreLoginKeysComeFromTheDeploymentSettings)
{
    // Sixteen bytes long, the size of an AES-128 key, because it is used directly as one.
    const QByteArray keyText = "Deploy-Key-0123!";
    const QByteArray iv = RandomBytes(16), key = RandomBytes(16);
    // One AES block under the key text: the first block of a CBC run with a zero IV.
    auto stored = [&](const QByteArray &secret) {
        // The random bytes after the secret fill a second block. The first 32 bytes are kept and
        // become 64 hex digits, of which the reader needs the first 32.
        return (AesCbcEncrypt(keyText, QByteArray(16, '\0'), secret + RandomBytes(16)).left(32)).toHex();
    };
    struct TEnv {
        const char *name;
        QByteArray value;
    };
    const TEnv settings[] = {{"VELMORA_PRELOGINKEYTEXT", keyText},
                             {"VELMORA_PRELOGINIVBLOCK", stored(iv)},
                             {"VELMORA_PRELOGINKEYBLOCK", stored(key)}};
    // The environment belongs to the whole process, so the results are held in variables and the
    // settings removed before the first check. An ASSERT that left the test earlier would leave
    // them set for the tests after it.
    for (const TEnv &setting : settings)
        qputenv(setting.name, setting.value);
    const QString token = Helper().GetPreloginToken();
    const bool accepted = SimPreLoginTokenValid(token);
    const bool signedIn = LoginMain();
    for (const TEnv &setting : settings)
        qunsetenv(setting.name);

    EXPECT_TRUE(accepted);
    EXPECT_TRUE(signedIn);
    QByteArray plain;
    // Opening the token with the secrets chosen here shows that the client took its keys from the
    // settings. A client and simulator that both stayed with the built-in ones would have agreed
    // with each other too.
    ASSERT_TRUE(AesCbcDecrypt(key, iv, QByteArray::fromBase64(token.toLatin1()), plain));
    EXPECT_TRUE(TJson::Parse(plain).Contains("expireTime"));
    // The built-in keys no longer open it.
    EXPECT_FALSE(SimPreLoginTokenValid(token));
}

struct TClockCase {
    const char *name;
    // How far the server's clock is ahead of the client's; negative means behind.
    int offsetSeconds;
    bool mismatch;
};
void PrintTo(const TClockCase &c, std::ostream *os) { *os << c.name; }

class LoginClockTest : public LoginTest, public testing::WithParamInterface<TClockCase> {};

TEST_P(LoginClockTest, ServerTimeOfTheSignInAndTheMismatchSignal)
{
    const TClockCase &c = GetParam();
    // Must be set before the sign-in, because the client learns the server's time from that
    // exchange.
    sim.WithState([&](TSimState &state) { state.clockOffsetSeconds = c.offsetSeconds; });
    TSignalLog raisedSignals({"System.Time.Mismatch"});
    ASSERT_TRUE(LoginMain());
    ASSERT_TRUE(raisedSignals.Settle());
    EXPECT_EQ(raisedSignals.Count("System.Time.Mismatch") > 0, c.mismatch);
    // The login time is kept in server time: the client's clock plus the offset, whether or not
    // the difference was large enough for the signal.
    EXPECT_EQ(TDateTime::FromQDateTime(clock.Now().addSecs(c.offsetSeconds)).SecondsTo(Helper().GetLoginTime()), 0);
}

// A difference of exactly 60 seconds is tolerated and 61 is not, in both directions.
INSTANTIATE_TEST_SUITE_P(Clock, LoginClockTest,
                         testing::Values(TClockCase{"SixtySecondsAhead", 60, false},
                                         TClockCase{"SixtySecondsBehind", -60, false},
                                         TClockCase{"SixtyOneSecondsAhead", 61, true},
                                         TClockCase{"SixtyOneSecondsBehind", -61, true}),
                         [](const testing::TestParamInfo<TClockCase> &info) { return std::string(info.param.name); });

// One sign-in reply shape: the steps that provoke it and the tokens it handed out.
struct TReplyShapeCase {
    const char *name;
    std::function<QStringList(TVlmHelper &helper, TVendorSim &sim)> run;
    const char *method;  // the request whose lines the switch "LogLogin" lets in
};
void PrintTo(const TReplyShapeCase &c, std::ostream *os) { *os << c.name; }

// Gathers what the helper holds at this moment. Empty values are removed, because any text
// contains the empty string and the search of the log would then report a leak that is none.
QStringList SessionTokens(TVlmHelper &helper)
{
    QStringList tokens{helper.GetAccessToken(), helper.GetRefreshToken(), helper.GetLoginSessionId()};
    for (const QString &token : helper.GetShopTokens())
        tokens << token;
    tokens.removeAll(QString());
    return tokens;
}

// Each login here is silent, so a refused attempt returns and the steps after it can go on. Where
// a later step replaces or clears tokens, the earlier ones are collected first.
const TReplyShapeCase kReplyShapes[] = {
    {"SignedInWithAnObject",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(MainUser, MainPassword, QString(), QString(), true, QString());
         return SessionTokens(helper);
     },
     "UserLogin"},
    {"FailedWithTheSessionAsBareText",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(BareUser, BarePassword, QString(), QString(), true, QString());
         return SessionTokens(helper);
     },
     "UserLogin"},
    {"SmsAnswerSignedInWithTheTokenAsBareText",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(BareUser, BarePassword, QString(), QString(), true, QString());
         // Taken before the SMS answer, since the successful sign-in clears the pending session
         // and it could not be looked for in the log afterwards.
         const QStringList session = SessionTokens(helper);
         helper.Login(BareUser, BarePassword, SmsCode, QString(), true, QString());
         return session + SessionTokens(helper);
     },
     "UserLogin"},
    {"FailedWithTheSessionInAnObject",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(SmsUser, SmsPassword, QString(), QString(), true, QString());
         return SessionTokens(helper);
     },
     "UserLogin"},
    {"WrongSmsAnswerHandsTheSessionBack",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(SmsUser, SmsPassword, QString(), QString(), true, QString());
         helper.Login(SmsUser, SmsPassword, "000000", QString(), true, QString());
         return SessionTokens(helper);
     },
     "UserLogin"},
    {"SmsAnswerSignedInWithAnObject",
     [](TVlmHelper &helper, TVendorSim &) {
         helper.Login(SmsUser, SmsPassword, QString(), QString(), true, QString());
         const QStringList session = SessionTokens(helper);
         helper.Login(SmsUser, SmsPassword, SmsCode, QString(), true, QString());
         return session + SessionTokens(helper);
     },
     "UserLogin"},
    // A refresh is no sign-in: its lines are written whatever the switch says, its tokens never.
    {"RefreshedWithAnObject",
     [](TVlmHelper &helper, TVendorSim &sim) {
         helper.Login(MainUser, MainPassword, QString(), QString(), true, QString());
         // The refresh replaces access and refresh token, so the old pair is noted here and the
         // new pair added at the end.
         QStringList tokens = SessionTokens(helper);
         sim.ExpireSessions();
         helper.Rest("SessionCheck", THttpPairs{}, "core-v4");
         return tokens + SessionTokens(helper);
     },
     nullptr},
};

class LoginLogShapeTest : public LoginTest, public testing::WithParamInterface<std::tuple<TReplyShapeCase, bool>> {};

TEST_P(LoginLogShapeTest, TokensNeverReachTheLogFileAndTheSwitchDecidesOnTheSignInLines)
{
    const auto &[c, logLogin] = GetParam();
    TVlmSwitches switches;
    switches.LogLogin = logLogin;
    // Request headers carry the bearer token, so writing them is switched on; a log without
    // headers would pass this test for the wrong reason.
    switches.LogRequestHeader = true;
    Helper().SetSwitches(switches);
    TLog::SetLevel(TLogLevel::Debug);
    TLog::Flush();
    QFile file(TLog::CurrentFile());
    // The log file is shared with earlier tests. After the flush its size marks where this test's
    // lines begin, and just that part is read later.
    const qint64 start = file.size();

    const QStringList tokens = c.run(Helper(), sim);
    // A following call carries the pending session or the new token in its header.
    Helper().Rest("PublicEcho", THttpPairs{}, "core-v4");
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(start));
    const QString text = QString::fromUtf8(file.readAll());
    // With no tokens the loop below would check nothing and still pass.
    ASSERT_FALSE(tokens.isEmpty());
    for (const QString &token : tokens)
        EXPECT_FALSE(text.contains(token)) << token.toStdString();
    // Shows that the part read is the right one and that the call carrying the token was really
    // logged, so an absent token means it was masked.
    EXPECT_TRUE(text.contains("PublicEcho"));
    // The sign-in's request lines appear exactly when the switch is on. The shape without a method
    // is the refresh, whose lines must be there in both settings.
    if (c.method)
        EXPECT_EQ(text.contains(QString::fromLatin1(c.method)), logLogin);
    else
        EXPECT_TRUE(text.contains("RefreshToken"));
}

// Runs each of the seven shapes with the switch off and on, fourteen tests in all, and the suffix
// in the name tells the two apart.
INSTANTIATE_TEST_SUITE_P(Shapes, LoginLogShapeTest, testing::Combine(testing::ValuesIn(kReplyShapes), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TReplyShapeCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_LogLoginOn" : "_LogLoginOff");
                         });

TEST_F(LoginTest, WithLogLoginOffOnlyTheSignInsOwnLinesStayOutOfTheLog)
{
    TVlmSwitches switches;
    switches.LogLogin = false;
    Helper().SetSwitches(switches);
    TLog::SetLevel(TLogLevel::Debug);
    TLog::Flush();
    QFile file(TLog::CurrentFile());
    const qint64 start = file.size();
    // The reply comes late: meanwhile another thread logs, as the background tasks do.
    TSimFault late;
    // Keeps the sign-in waiting 400 ms for its reply, which gives the other thread time to write
    // its line while the sign-in is still under way.
    late.delayMs = 400;
    late.times = 1;
    sim.SetFault("UserLogin", late);
    std::atomic<bool> written{false};
    std::thread other([&] {
        QElapsedTimer waited;
        waited.start();
        // Waits until the server has received the sign-in, so the line falls into its waiting time
        // and not before it. The limit of ten seconds keeps the join below from hanging if the
        // request never arrives.
        while (sim.CountFor("UserLogin") == 0 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TLog::Info(QStringLiteral("测试"), QStringLiteral("another-thread-during-sign-in"));
        written = true;
    });
    const bool signedIn = Helper().Login(MainUser, MainPassword, QString(), QString(), true, QString());
    other.join();
    EXPECT_TRUE(signedIn);
    EXPECT_TRUE(written.load());
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(start));
    const QString text = QString::fromUtf8(file.readAll());
    // Holding back the sign-in's lines must not silence the whole log: a line from another thread
    // written at that time is kept, while the request line with "UserLogin" is not.
    EXPECT_TRUE(text.contains("another-thread-during-sign-in"));
    EXPECT_FALSE(text.contains("UserLogin"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("成功登录")));  // the sign-in's own result line is kept
    // The level set above still applies after the sign-in, so the log has not been left switched
    // off.
    EXPECT_TRUE(TLog::IsEnabled(TLogLevel::Info));
}

TEST_F(LoginTest, RaisedSignInErrorKeepsTheSessionTokenOutOfItsHelpText)
{
    QString help;
    try {
        Helper().Login(SmsUser, SmsPassword, QString(), QString(), false, QString());
        // Leaves the test if the sign-in does not raise, since the help text would then be empty
        // and say nothing.
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), 103);
        help = e.ErrorData().Help;
    }
    // Makes sure there is a session token to look for. The next line shows that the help text does
    // quote the reply, so the token's absence means it was taken out and not that the reply was
    // left out.
    ASSERT_FALSE(Helper().GetLoginSessionId().isEmpty());
    EXPECT_TRUE(help.contains("verifyMobile"));
    EXPECT_FALSE(help.contains(Helper().GetLoginSessionId()));
}

TEST_F(LoginTest, NoPasswordOrTokenReachesTheLogFile)
{
    TLog::SetLevel(TLogLevel::Debug);
    TVlmSwitches switches;
    switches.LogRequestHeader = true;
    QStringList secrets{MainPassword, StaffPassword, "wrong-password-1"};
    // One round per setting of the switch, so that the passwords and tokens of both end up in the
    // same file and the same search.
    for (const bool logLogin : {false, true}) {
        switches.LogLogin = logLogin;
        Helper().SetSwitches(switches);
        EXPECT_FALSE(Helper().Login(MainUser, "wrong-password-1", QString(), QString(), true, QString()));
        // Sends an SMS code with no pending session, so it is refused; what matters is that its
        // password passes through the logging code.
        EXPECT_FALSE(Helper().Login(SmsUser, SmsPassword, SmsCode, QString(), true, QString()));
        ASSERT_TRUE(Helper().Login(StaffUser, StaffPassword, QString(), QString(), false, QString()));
        // Collected at each stage, because the renewal that follows replaces both tokens and the
        // helper could no longer name the old ones.
        secrets << Helper().GetAccessToken() << Helper().GetRefreshToken();
        sim.ExpireSessions();
        ASSERT_TRUE(Helper().Rest("SessionCheck", THttpPairs{}, "core-v4")->GetSuccess());
        secrets << Helper().GetAccessToken() << Helper().GetRefreshToken();
        // Forces the second renewal to sign in with the stored password, so that this path writes
        // to the log as well.
        Helper().SetRefreshToken(QString());
        sim.ExpireSessions();
        ASSERT_TRUE(Helper().Rest("SessionCheck", THttpPairs{}, "core-v4")->GetSuccess());
        secrets << Helper().GetAccessToken();
    }
    for (const qint32 id : Helper().GetShopTokens().keys())
        secrets << Helper().GetShopTokens().value(id);
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);

    QFile file(TLog::CurrentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the file from its start, so lines that earlier tests left there are searched too.
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QString::fromUtf8("登录失败")));
    EXPECT_TRUE(text.contains("UserLogin"));  // the sign-in's request line, with the switch on
    for (const QString &secret : secrets) {
        // An empty secret would be found in any text. It means that a step above did not deliver
        // its token, so the test stops here with that reason.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    }
}

} // namespace
