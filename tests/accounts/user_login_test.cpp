// The sign-in window's controller against vendor-sim: the returning seller's countdown sign-in with the
// saved password, the image and SMS challenges, the remembered-user list, the failure dialog and its
// solution, the auto-login box, the saved-password form and the closing rule.
#include "account_test.h"

#include "accounts/login_user_info.h"
#include "data/connection/db_error.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "platform/shops/shop_platform_services.h"
#include "support/plain_platform.h"
#include "vendor_sim/account_methods.h"
#include "vendor_sim/login_methods.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace {

// "velmora-pass" in the saved-password form, made with openssl from the shipped key and IV: a password
// saved before the installation had a key of its own.
const char kSavedVelmoraPass[] = "NjlGNEZBMkUzRDdGNUFEMTkzNEQ4RDBFNUYyOTcyNUE=";

class SignInTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        FLoginOk = Workers().Wait(QStringLiteral("System.Login.Ok"), [this](TJob &) { ++loginOk; }, this, true);
    }
    void TearDown() override
    {
        Workers().Clear(this);
        AccountTest::TearDown();
    }
    bool WaitLoginOk() { return WaitUntil([this] { return loginOk > 0; }); }

    std::atomic<int> loginOk{0};

private:
    qint64 FLoginOk = 0;
};

TEST_F(SignInTest, AReturningSellerCountsDownFourSecondsAndSignsInWithTheSavedPassword)
{
    WriteUserInfo("LoginLastUid", "velmora");
    WriteUserInfo("LoginUidList", "a1#b2#velmora");
    WriteUserInfo("AutoLogin", "1");
    WriteUserInfo("LoginPk", kSavedVelmoraPass);
    const auto login = NewController();
    login->Show();
    EXPECT_EQ(login->UserText(), "velmora");
    EXPECT_EQ(login->PasswordText(), "velmora-pass");
    EXPECT_TRUE(login->AutoLogin());
    EXPECT_EQ(login->UserList(), QStringList({"a1", "b2", "velmora"}));
    ASSERT_TRUE(login->CountdownRunning());

    // Ticks while another window is active do nothing.
    prompts.active = false;
    login->Tick();
    EXPECT_EQ(login->CountdownTag(), 4);
    prompts.active = true;
    login->Tick();
    login->Tick();
    login->Tick();
    EXPECT_EQ(login->Caption(), QStringLiteral("1秒后自动登录"));
    EXPECT_EQ(sim.CountFor("UserLogin"), 0);
    login->Tick();

    EXPECT_TRUE(login->Accepted());
    EXPECT_TRUE(TGlobalApi::LoggedIn());
    EXPECT_TRUE(TGlobalApi::DbConnected());
    EXPECT_EQ(TGlobalApi::TopUid(), "velmora");
    EXPECT_EQ(sim.RequestsFor("UserLogin").value(0).Param("userPwd"), "velmora-pass");
    EXPECT_TRUE(WaitLoginOk());
    // c signing in after a, b: the two exchange places.
    EXPECT_EQ(UserInfo("LoginUidList"), "velmora#b2#a1");
    EXPECT_EQ(UserInfo("LoginLastUid"), "velmora");
    EXPECT_EQ(TLoginUserInfo::DecryptPassword(UserInfo("LoginPk")), "velmora-pass");
    EXPECT_EQ(UserInfo("AutoLogin"), "1");
    EXPECT_TRUE(prompts.informed.isEmpty()) << prompts.informed.join('\n').toStdString();
    // Read once with the shipped key, it is saved again under this installation's own.
    EXPECT_NE(UserInfo("LoginPk"), kSavedVelmoraPass);
    EXPECT_TRUE(TLoginUserInfo::DecryptPasswordWith(TLoginUserInfo::LegacyKey(), TLoginUserInfo::LegacyIv(),
                                                    UserInfo("LoginPk"))
                    .isEmpty());
}

TEST_F(SignInTest, ASavedPasswordNeedsThisInstallationsOwnKeyFile)
{
    WriteUserInfo("LoginLastUid", "velmora");
    const auto first = NewController();
    first->Show();
    first->SetPasswordText("velmora-pass");
    prompts.askAnswers = {true};
    first->SetAutoLoginByUser(true);
    ASSERT_TRUE(first->AutoLogin());
    first->Login();
    ASSERT_TRUE(first->Accepted());
    const QString stored = UserInfo("LoginPk");
    ASSERT_FALSE(stored.isEmpty());
    // The key file is the user's alone; the shipped key opens nothing.
    struct stat keyFile {};
    ASSERT_EQ(::stat(QFile::encodeName(TLoginUserInfo::KeyFilePath()).constData(), &keyFile), 0);
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
    EXPECT_TRUE(TLoginUserInfo::DecryptPasswordWith(TLoginUserInfo::LegacyKey(), TLoginUserInfo::LegacyIv(), stored).isEmpty());
    EXPECT_EQ(TLoginUserInfo::DecryptPassword(stored), "velmora-pass");

    // setup.ini copied to another installation (another key file): no password comes out of it.
    ASSERT_TRUE(QFile::rename(TLoginUserInfo::KeyFilePath(), TLoginUserInfo::KeyFilePath() + ".elsewhere"));
    QByteArray key, iv;
    ASSERT_TRUE(TLoginUserInfo::InstallKey(key, iv));  // a new installation's own
    const auto copied = NewController();
    copied->Show();
    EXPECT_TRUE(copied->AutoLogin());
    EXPECT_TRUE(copied->PasswordText().isEmpty());
    QFile::remove(TLoginUserInfo::KeyFilePath() + ".elsewhere");
}

struct TChallengeCase {
    const char *name;
    const char *user;
    const char *password;
    // What the seller types into the dialog.
    const char16_t *typed;
    ISecurityVerifyView::TPage page;
};

const TChallengeCase kChallenges[] = {
    {"ImageCodeTypedWithABlank", SimLogin::CaptchaUser, SimLogin::CaptchaPassword, u"K7 Q2",
     ISecurityVerifyView::TPage::Image},
    {"SmsCodeTypedInFullWidthDigits", SimLogin::SmsUser, SimLogin::SmsPassword, u"２４６８１０",
     ISecurityVerifyView::TPage::Sms},
    {"SmsCodeForABareTextReply", SimLogin::BareUser, SimLogin::BarePassword, u"246810", ISecurityVerifyView::TPage::Sms},
};

class SignInChallengeTest : public SignInTest, public testing::WithParamInterface<TChallengeCase> {};

TEST_P(SignInChallengeTest, TheDialogsAnswerTheGatewaysChallengeAndTheSignInGoesOn)
{
    const TChallengeCase &c = GetParam();
    PlayVerifyDialogs([&c](TScriptedVerifyView &view) {
        if (view.Page() == ISecurityVerifyView::TPage::Sms) {
            // A reply without numbers leaves the box free: the seller types one.
            if (view.mobileItems.isEmpty())
                view.mobileText = "13812341234";
            view.PressRefresh();  // "获取验证码" to the first offered number
        }
        (view.Page() == ISecurityVerifyView::TPage::Image ? view.imageCode : view.smsCode) = QString::fromUtf16(c.typed);
        view.PressContinue();
        return true;
    });
    const auto login = NewController();
    login->Show();
    login->SetUserText(QString::fromLatin1(c.user) + " ");
    login->SetPasswordText(QString::fromLatin1(c.password));
    login->Login();

    ASSERT_TRUE(login->Accepted()) << prompts.chosen.join('\n').toStdString();
    EXPECT_TRUE(WaitLoginOk());
    EXPECT_EQ(ViewsMade(), 1);
    EXPECT_EQ(LastView()->page, c.page);
    EXPECT_EQ(sim.CountFor("UserLogin"), 2);
    if (c.page == ISecurityVerifyView::TPage::Image) {
        EXPECT_EQ(sim.RequestsFor("GetImgCode").value(0).Param("imgCodeType"), "LOGIN");
        EXPECT_EQ(sim.RequestsFor("UserLogin").value(1).Param("imgCode"), "K7Q2");
        EXPECT_FALSE(LastView()->picture.isEmpty());
    } else {
        // The offered numbers are masked; the SMS went to the number behind the first one.
        if (QString::fromLatin1(c.user) != SimLogin::BareUser) {
            EXPECT_EQ(LastView()->mobileItems, QStringList({"138****1234", "139****5678"}));
        }
        // The sign-in's own send, with the login session the failed attempt gave.
        EXPECT_EQ(sim.CountFor("SendSmsByAes"), 0);
        EXPECT_EQ(sim.RequestsFor("SendSmsByRsa").value(0).Param("mobile"), "13812341234");
        EXPECT_EQ(sim.RequestsFor("SendSmsByRsa").value(0).Param("smsCodeType"), "LOGIN");
        EXPECT_TRUE(sim.RequestsFor("SendSmsByRsa").value(0).bearer.startsWith("ls-"));
        EXPECT_EQ(sim.RequestsFor("UserLogin").value(1).Param("smsCode"), "246810");
    }
    EXPECT_EQ(UserInfo("LoginUidList"), QString::fromLatin1(c.user));
    EXPECT_EQ(UserInfo("AutoLogin"), "0");
    EXPECT_TRUE(UserInfo("LoginPk").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, SignInChallengeTest, testing::ValuesIn(kChallenges),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignInTest, ACancelledImageDialogEndsTheSignInSilently)
{
    PlayVerifyDialogs([](TScriptedVerifyView &) { return false; });
    const auto login = NewController();
    login->SetUserText(SimLogin::CaptchaUser);
    login->SetPasswordText(SimLogin::CaptchaPassword);
    login->Login();
    EXPECT_FALSE(login->Accepted());
    EXPECT_TRUE(login->LoginEnabled());
    EXPECT_EQ(login->Caption(), QStringLiteral("用户登录"));
    EXPECT_TRUE(prompts.informed.isEmpty());
    EXPECT_TRUE(prompts.chosen.isEmpty());
    EXPECT_EQ(sim.CountFor("UserLogin"), 1);
    EXPECT_TRUE(UserInfo("LoginLastUid").isEmpty());
}

TEST_F(SignInTest, AWrongSmsCodeTellsTheSellerAndAsksAgain)
{
    int shown = 0;
    PlayVerifyDialogs([&shown](TScriptedVerifyView &view) {
        ++shown;
        if (shown == 1)
            view.PressRefresh();
        view.smsCode = shown == 1 ? "111111" : "246810";
        view.PressContinue();
        return true;
    });
    const auto login = NewController();
    login->SetUserText(SimLogin::SmsUser);
    login->SetPasswordText(SimLogin::SmsPassword);
    login->Login();
    EXPECT_TRUE(login->Accepted());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(prompts.informed, QStringList{QStringLiteral("验证失败|您输入的验证码错误，请检查后重新输入")});
    // The second dialog offers no numbers of the failed reply.
    EXPECT_TRUE(LastView()->mobileItems.isEmpty());
}

TEST_F(SignInTest, AFailedSignInShowsTheFailureDialogAndItsSolution)
{
    const auto login = NewController();
    login->SetUserText(SimLogin::LockedUser);
    login->SetPasswordText(SimLogin::LockedPassword);
    prompts.chooseAnswer = 1;  // "解决方案"
    login->Login();
    EXPECT_FALSE(login->Accepted());
    EXPECT_FALSE(TGlobalApi::LoggedIn());
    EXPECT_TRUE(login->LoginEnabled());
    ASSERT_EQ(prompts.chosen.size(), 1);
    EXPECT_EQ(prompts.chosen[0], QStringLiteral("登录失败|登录未成功，请检查您的账号密码及网络是否正常|\n") +
                                     QString::fromUtf8(SimLogin::LockedMessage) + QStringLiteral("|确定,解决方案"));
    // The gateway's help is its raw reply: never shown; the help search for the message opens instead.
    EXPECT_TRUE(prompts.informed.isEmpty()) << prompts.informed.join('\n').toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(
        QStringLiteral("keyword=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(SimLogin::LockedMessage)))))
        << opened[0].toStdString();

    // A wrong password: the gateway's code 100 text.
    prompts.chosen.clear();
    prompts.chooseAnswer = 0;
    login->SetUserText("velmora");
    login->SetPasswordText("wrong");
    login->Login();
    ASSERT_EQ(prompts.chosen.size(), 1);
    EXPECT_TRUE(prompts.chosen[0].contains(QStringLiteral("用户名或密码不正确，请输入正确的用户名或密码")));
}

TEST_F(SignInTest, TheAutoLoginBoxAsksFirstAndUntickingKeepsTheSavedPassword)
{
    const auto login = NewController();
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    prompts.askAnswers = {false};
    login->SetAutoLoginByUser(true);
    EXPECT_FALSE(login->AutoLogin());
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.asked[0].startsWith(QStringLiteral("安全警告|！！！安全提醒！！！\r\n启用此选项将记录密码并自动登录系统")));
    login->Login();
    EXPECT_TRUE(login->Accepted());
    EXPECT_EQ(UserInfo("AutoLogin"), "0");
    EXPECT_TRUE(UserInfo("LoginPk").isEmpty());

    // A seller who had it on and unticks it: "AutoLogin" false, "LoginPk" as it was.
    WriteUserInfo("AutoLogin", "1");
    WriteUserInfo("LoginPk", kSavedVelmoraPass);
    TGlobalApi::SetLoggedIn(false);
    const auto again = NewController();
    again->Show();
    const QString resaved = UserInfo("LoginPk");  // now under this installation's own key
    EXPECT_EQ(TLoginUserInfo::DecryptPassword(resaved), "velmora-pass");
    EXPECT_TRUE(again->CountdownRunning());
    again->SetAutoLoginByUser(false);
    EXPECT_FALSE(again->CountdownRunning());
    EXPECT_EQ(again->Caption(), QStringLiteral("用户登录"));
    again->Login();
    EXPECT_TRUE(again->Accepted());
    EXPECT_EQ(UserInfo("AutoLogin"), "0");
    EXPECT_EQ(UserInfo("LoginPk"), resaved);
}

TEST_F(SignInTest, InvalidRememberedIdsAreNeitherShownNorKept)
{
    const QString machineId = QString(40, u'x').replace(0, 10, "0123456789");
    WriteUserInfo("LoginLastUid", machineId);
    WriteUserInfo("LoginUidList", machineId + "#velmora#");
    WriteUserInfo("AutoLogin", "1");
    WriteUserInfo("LoginPk", kSavedVelmoraPass);
    const auto login = NewController();
    login->Show();
    EXPECT_TRUE(login->UserText().isEmpty());
    // Auto-login with an empty user box never counts down.
    EXPECT_FALSE(login->CountdownRunning());
    EXPECT_EQ(login->UserList(), QStringList{"velmora"});
    login->SetUserText("velmora");
    login->Login();
    EXPECT_EQ(UserInfo("LoginUidList"), "velmora");

    // No last id at all: nothing prefilled, switches ignored.
    WriteUserInfo("LoginLastUid", "");
    const auto fresh = NewController();
    fresh->SetArguments({"velmora", "-U:velmora", "-P:velmora-pass"});
    fresh->Show();
    EXPECT_TRUE(fresh->UserText().isEmpty());
    EXPECT_TRUE(fresh->PasswordText().isEmpty());
    EXPECT_FALSE(fresh->CountdownRunning());
}

TEST_F(SignInTest, TypingStopsTheCountdownAndTheSwitchesPrefillTheFields)
{
    WriteUserInfo("LoginLastUid", "velmora");
    WriteUserInfo("AutoLogin", "1");
    WriteUserInfo("LoginPk", kSavedVelmoraPass);
    const auto login = NewController();
    login->SetArguments({"velmora", "-U:velmora:staff", "/P:staff-pass"});
    login->Show();
    EXPECT_EQ(login->UserText(), "velmora:staff");
    EXPECT_EQ(login->PasswordText(), "staff-pass");
    login->Tick();
    EXPECT_EQ(login->Caption(), QStringLiteral("3秒后自动登录"));
    login->SetPasswordText("staff-pas");
    EXPECT_FALSE(login->CountdownRunning());
    EXPECT_EQ(login->Caption(), QStringLiteral("用户登录"));
}

TEST_F(SignInTest, ADatabaseThatCannotBeOpenedOffersTheDialogThenEndsTheProgram)
{
    TDbConnectionSettings broken;
    broken.ServerType = "Microsoft SQL Server 2012";
    broken.ServerName = "127.0.0.1:1";
    broken.Authentication = QStringLiteral("SQL Server 身份验证");
    broken.UserName = "nobody";
    broken.Password = "none";
    broken.DatabaseName = "VelmoraMissing";
    WriteSqlServerSettings(broken);
    const auto login = NewController();
    int dialogs = 0;
    login->Hooks().showConnectionDialog = [&dialogs] { ++dialogs; };
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    TGlobalApi::SetDbConnected(false);
    login->Login();
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(prompts.informed.size(), 2);
    EXPECT_TRUE(prompts.informed[0].startsWith(QStringLiteral("用户登录|数据库连接失败，请设置数据库连接！\n")));
    EXPECT_FALSE(prompts.informed[0].contains("none"));
    EXPECT_EQ(prompts.informed[1], QStringLiteral("用户登录|数据库连接失败，软件自动退出！"));
    EXPECT_EQ(endedWith, QList<int>{0});
    EXPECT_EQ(sim.CountFor("UserLogin"), 0);
}

// A database error after the gateway said yes (the shops of "top_shop" loading) ends this attempt with a
// message; the window stays for the next attempt and the program goes on.
TEST_F(SignInTest, ADatabaseErrorWhileTheShopsLoadEndsTheAttemptNotTheProgram)
{
    const auto login = NewController();
    int loads = 0;
    login->Hooks().loadShops = [&loads] {
        if (++loads == 1)
            throw EDatabaseError(QStringLiteral("no such table: top_shop"));
    };
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    login->Login();
    EXPECT_FALSE(login->Accepted());
    EXPECT_FALSE(TGlobalApi::LoggedIn());
    EXPECT_TRUE(login->LoginEnabled());
    EXPECT_EQ(login->Caption(), QStringLiteral("用户登录"));
    EXPECT_EQ(prompts.informed, QStringList{QStringLiteral("登录失败|登录未成功：no such table: top_shop")});
    EXPECT_TRUE(endedWith.isEmpty());
    EXPECT_FALSE(WaitUntil([this] { return loginOk > 0; }, 200));

    login->Login();
    EXPECT_TRUE(login->Accepted());
    EXPECT_TRUE(WaitLoginOk());
}

// Inside the main window's start-up the sign-in leaves "System.Login.Ok" to the sequence after it.
TEST_F(SignInTest, TheMainWindowsStartupRaisesLoginOkItself)
{
    const auto login = NewController();
    login->SetRaisesLoginOk(false);
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    login->Login();
    EXPECT_TRUE(login->Accepted());
    EXPECT_FALSE(WaitUntil([this] { return loginOk > 0; }, 300));
}

TEST_F(SignInTest, ClosingWithoutSignInAsksAndYesEndsTheProgram)
{
    const auto login = NewController();
    prompts.askAnswers = {false, true};
    EXPECT_FALSE(login->CanClose());
    EXPECT_TRUE(endedWith.isEmpty());
    EXPECT_FALSE(login->CanClose());
    EXPECT_EQ(endedWith, QList<int>{0});
    EXPECT_EQ(prompts.asked.value(0), QStringLiteral("用户登录|确定退出吗，退出后软件将关闭？"));
}

TEST_F(SignInTest, BindServerShopsAddsEachListedShopOnce)
{
    const auto login = NewController();
    login->SetArguments({"velmora", "-BindServerShops"});
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    login->Login();
    ASSERT_TRUE(login->Accepted());
    const QVariant first = dm->QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_shop"));
    login->BindServerShops();
    EXPECT_EQ(dm->QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_shop")), first);
}

// The shops a sign-in binds take their polling places from the source every new shop does: after the
// shops already there, each a place of its own (the greatest row id would put them before a shop that
// was moved down, and give two shops one place).
TEST_F(SignInTest, BoundShopsTakeFreshPollingPlacesAfterTheExistingShops)
{
    auto top = std::make_shared<TPlainPlatform>("Top");
    auto jop = std::make_shared<TPlainPlatform>("Jop");
    ShopPlatformServices().Register(top);
    ShopPlatformServices().Register(jop);
    const auto login = NewController();
    login->SetUserText("velmora");
    login->SetPasswordText("velmora-pass");
    login->Login();
    ASSERT_TRUE(login->Accepted());
    dm->ExecuteSQL(QStringLiteral("DELETE FROM top_shop"));
    dm->ExecuteSQL(QStringLiteral("INSERT INTO top_shop (top_seller_nick, top_shop_kind, top_poll_order) VALUES ('moved', 'Top', 9)"));
    login->BindServerShops();
    QStringList orders;
    dm->QueryList(QStringLiteral("SELECT top_poll_order FROM top_shop WHERE top_seller_nick <> 'moved' ORDER BY top_poll_order"),
                  orders, true);
    ShopPlatformServices().Clear();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_GT(orders[0].toInt(), 9);
    EXPECT_GT(orders[1].toInt(), orders[0].toInt());
}

struct TSavedPasswordCase {
    const char16_t *password;
    const char *stored;
};

// Made with: printf '<password>' | openssl enc -aes-256-cbc -K <key text, zero-filled, hex> -iv <iv> |
// xxd -p -u | tr -d '\n' | base64 -w0
const TSavedPasswordCase kSaved[] = {
    {u"secret-1", "RkU4MzEyQkU1Mjc0MTU2NTNEODkyQzE4MTMyMEZBRjM="},
    {u"0123456789abcdef", "MTgxQ0I1MTcyRTAwNUJGNzk1NDVGM0IwRjU2Mzg1QTZERTQ0M0U3NDNCOTU1NTQwRjA1QzgzMDJDMERFOTE2Ng=="},
    {u"密码Ab1!", "RTgxQjM2MThFRkM2QzFEOTk4NjgyMEY2QjIyMDhEOTA="},
};

class SavedPasswordTest : public testing::TestWithParam<TSavedPasswordCase> {};

TEST_P(SavedPasswordTest, WritesAndReadsTheStoredForm)
{
    const QString password = QString::fromUtf16(GetParam().password);
    const QByteArray key = TLoginUserInfo::LegacyKey(), iv = TLoginUserInfo::LegacyIv();
    EXPECT_EQ(TLoginUserInfo::EncryptPasswordWith(key, iv, password), QString::fromLatin1(GetParam().stored));
    EXPECT_EQ(TLoginUserInfo::DecryptPasswordWith(key, iv, QString::fromLatin1(GetParam().stored)), password);
    // The installation's own key round-trips in the same form.
    const QString own = TLoginUserInfo::EncryptPassword(password);
    EXPECT_NE(own, QString::fromLatin1(GetParam().stored));
    EXPECT_EQ(TLoginUserInfo::DecryptPassword(own), password);
}

INSTANTIATE_TEST_SUITE_P(Table, SavedPasswordTest, testing::ValuesIn(kSaved));

TEST(SavedPasswordTest, AnythingElseReadsAsAnEmptyPassword)
{
    for (const QString &stored : {QString(), QStringLiteral("not base64 at all"),
                                  QString::fromLatin1(QByteArray("ABC").toBase64()),
                                  QString::fromLatin1(QByteArray("00112233445566778899AABBCCDDEEFF").toBase64())})
        EXPECT_TRUE(TLoginUserInfo::DecryptPassword(stored).isEmpty()) << stored.toStdString();
}

TEST(RememberedUsersTest, RotationAndValidity)
{
    EXPECT_EQ(TLoginUserInfo::Rotated({"a", "b", "c"}, "c"), QStringList({"c", "b", "a"}));
    EXPECT_EQ(TLoginUserInfo::Rotated({"a", "b", "c"}, "b"), QStringList({"b", "a", "c"}));
    EXPECT_EQ(TLoginUserInfo::Rotated({"a", "b"}, "n"), QStringList({"n", "a", "b"}));
    EXPECT_EQ(TLoginUserInfo::Rotated({"a", "b"}, "a"), QStringList({"a", "b"}));
    EXPECT_FALSE(TLoginUserInfo::IsValidUid(""));
    EXPECT_TRUE(TLoginUserInfo::IsValidUid(QString(30, u'a')));
    EXPECT_FALSE(TLoginUserInfo::IsValidUid(QString(31, u'a')));
    EXPECT_TRUE(TLoginUserInfo::IsValidUid(QString(40, u'a') + QStringLiteral("店")));
    EXPECT_TRUE(TLoginUserInfo::IsValidUid(QString(40, u'a') + QStringLiteral("{")));
}

} // namespace
