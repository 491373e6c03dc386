// Registration, password change and recovery against vendor-sim: the checks in their order, the send
// button's rules and countdown, the masked recovery mobile, the enable table of "确定", and each window's
// success with the account the simulator then holds.
#include "account_test.h"

#include "accounts/account_prompts.h"
#include "accounts/retrieve_password_controller.h"
#include "accounts/user_register_controller.h"
#include "accounts/user_reset_controller.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "vendor_sim/account_methods.h"

namespace {

// Drives the three account window controllers without any widgets: a test sets the public fields,
// calls the method behind a button and reads back labels, enable states and recorded prompts. The
// effect is then checked on the other side, in the requests the simulator received and the
// password it stores. Refusals are expected to leave the gateway uncalled for the operation
// itself. Registration and recovery both end by handing over to a sign-in controller, which has to
// find the new credentials in the shared session, so the order of steps inside those tests
// matters.
class TRecordedAccountPrompts : public IAccountPrompts {
public:
    void Message(const QString &text, const QString &title, bool error) override
    {
        // Only errors are recorded with their title, as title|text. An expectation without a title
        // therefore also proves that the message was not raised as an error.
        messages << (error ? title + "|" + text : text);
    }
    void Flash(const QString &field, const QString &hint) override { flashed << field + "|" + hint; }
    QStringList messages, flashed;
};

class AccountWindowsTest : public AccountTest {
protected:
    TRecordedAccountPrompts recorded;

    bool SimPassword(const QString &user, const QString &password)
    {
        // Stays false for an unknown account, since the null pointer ends the test before the
        // password is read. The account pointer is used only inside the callback, and just the
        // result leaves it.
        bool same = false;
        sim.WithState([&](TSimState &state) {
            const TSimAccount *account = state.AccountByName(user);
            same = account && account->password == password;
        });
        return same;
    }
};

// One refused registration. The fields of a row are valid except for the one under test, and no
// row supplies image or SMS codes. A row that expects its own message thus shows that its check
// runs before the one for the codes. The row with 25 characters is the counterpart: its id is just
// short enough, so it gets as far as the missing codes, while 26 characters stop at the length.
struct TRegisterRefusal {
    const char *name;
    const char16_t *user;
    const char16_t *password;
    const char16_t *confirm;
    const char16_t *mobile;
    const char16_t *message;
};

const TRegisterRefusal kRefusals[] = {
    {"ConfirmationDiffers", u"newseller", u"Abc123!@", u"Abc123!#", u"13700001111", u"确认密码和登录密码不一致，请重新输入。"},
    {"PasswordInAnyCaseIsTooWeak", u"newseller", u"PASSword", u"PASSword", u"13700001111",
     u"登录密码强度太低，请包含大小写字母、数字或特殊符号。"},
    {"EmptyMobile", u"newseller", u"Abc123!@", u"Abc123!@", u"", u"用户账号、登录密码、店主手机不能为空，请核查！"},
    {"FullWidthColon", u"new\uFF1Aseller", u"Abc123!@", u"Abc123!@", u"13700001111", u"用户账号里不能包含【:】符号，请重新输入！"},
    {"OneCharacterId", u"n", u"Abc123!@", u"Abc123!@", u"13700001111", u"用户账号的字符长度必须大于或等于2位，请重新输入！"},
    {"TwentySixCharacters", u"abcdefghijklmnopqrstuvwxyz", u"Abc123!@", u"Abc123!@", u"13700001111",
     u"用户账号的字符长度必须小于或等于25位，请重新输入！"},
    {"TwentyFiveCharactersReachTheCodeCheck", u"abcdefghijklmnopqrstuvwxy", u"Abc123!@", u"Abc123!@", u"13700001111",
     u"图片和短信验证码都必需输入。"},
    {"StrongButShort", u"newseller", u"密码A1!", u"密码A1!", u"13700001111", u"登录密码的长度必须大于或等于6位，请重新输入！"},
};

// The parameter comes in through WithParamInterface because AccountWindowsTest already derives
// from testing::Test; TestWithParam would bring in a second copy of that base.
class RegisterRefusalTest : public AccountWindowsTest, public testing::WithParamInterface<TRegisterRefusal> {};

TEST_P(RegisterRefusalTest, EachCheckStopsWithItsMessage)
{
    TUserRegisterController window(recorded);
    window.Show();
    window.user = QString::fromUtf16(GetParam().user);
    window.password = QString::fromUtf16(GetParam().password);
    window.confirm = QString::fromUtf16(GetParam().confirm);
    window.mobile = QString::fromUtf16(GetParam().mobile);
    EXPECT_FALSE(window.Register());
    // Comparing the whole list proves that exactly one message appeared, so the first failing
    // check ends the registration.
    EXPECT_EQ(recorded.messages, QStringList{QString::fromUtf16(GetParam().message)});
    EXPECT_EQ(sim.CountFor("UserRegister"), 0);
    EXPECT_FALSE(TGlobalApi::UserRegistered());
}

INSTANTIATE_TEST_SUITE_P(Table, RegisterRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AccountWindowsTest, ANewSellerRegistersWithImageAndSmsCodes)
{
    TUserRegisterController window(recorded);
    window.Show();
    window.user = "velmora";
    window.UserLeft();
    EXPECT_EQ(recorded.flashed, QStringList{QStringLiteral("TopUid_edt|指定的账号已经存在，请更改用户账号")});
    // The blanks around the id are deliberate: further down the session and the simulator must
    // both know the account as newseller, without them.
    window.user = " newseller ";
    window.UserLeft();
    EXPECT_FALSE(window.Picture().isEmpty());
    // value(0) yields a default object when no request arrived, so a missing request fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(sim.RequestsFor("GetImgCode").value(0).Param("imgCodeType"), "REGISTER");

    window.mobile = QString::fromUtf16(u"１３７００００１１１１");
    window.Edited();
    EXPECT_TRUE(window.SendEnabled());
    window.SendCode();
    EXPECT_EQ(window.SendCaption(), QStringLiteral("验证码已发送"));
    EXPECT_FALSE(window.SendEnabled());
    EXPECT_EQ(sim.RequestsFor("SendSmsByAes").value(0).Param("mobile"), "13700001111");
    // Sixty ticks by hand run the countdown to its end without a minute of waiting.
    for (int i = 0; i < 60; ++i)
        window.Countdown().Tick();
    EXPECT_EQ(window.SendCaption(), QStringLiteral("重新获取"));
    EXPECT_TRUE(window.SendEnabled());

    window.password = window.confirm = "Abc123!@";
    EXPECT_EQ(window.Strength().text, QStringLiteral("密码强度:高"));
    EXPECT_EQ(window.MatchMark(), QStringLiteral("ü"));
    // Full-width digits here and blanks around the image code below: registration succeeds only if
    // both are brought to the plain forms 246810 and K7Q2.
    window.smsCode = QString::fromUtf16(u"２４６８１０");
    window.imageCode = " K7Q2 ";
    ASSERT_TRUE(window.Register()) << recorded.messages.join('\n').toStdString();
    EXPECT_EQ(recorded.messages.last(), QStringLiteral("注册成功"));
    EXPECT_TRUE(TGlobalApi::UserRegistered());
    EXPECT_EQ(TGlobalApi::TopUid(), "newseller");
    EXPECT_TRUE(SimPassword("newseller", "Abc123!@"));

    // The sign-in window then signs the new account in with what the registration left in the session.
    const auto login = NewController();
    // Takes the place of the registration window: it only sets the registered flag and returns
    // true. The user name and password must come from the registration above, which ran in the
    // same process-wide session.
    login->Hooks().showRegistration = [] {
        TGlobalApi::SetUserRegistered(true);
        return true;
    };
    login->RegisterAccount();
    EXPECT_TRUE(login->Accepted());
    EXPECT_EQ(sim.RequestsFor("UserLogin").last().Param("userName"), "newseller");
    EXPECT_EQ(UserInfo("LoginLastUid"), "newseller");
}

TEST_F(AccountWindowsTest, TheSendButtonNeedsAUserAndAMobileAndAFailedSendEnablesItAgain)
{
    TUserRegisterController window(recorded);
    window.Show();
    window.mobile = "13700001111";
    window.Edited();
    EXPECT_FALSE(window.SendEnabled());
    window.user = "someone";
    window.mobile = "1370000111";
    window.Edited();
    EXPECT_FALSE(window.SendEnabled());
    // Called although the button is disabled, to show that SendCode checks the mobile itself and
    // does not rely on the button's state.
    window.SendCode();
    EXPECT_EQ(recorded.messages, QStringList{QStringLiteral("请输入有效的中国大陆手机号")});
    sim.SetFault("SendSmsByAes", TSimFault{.code = -15});
    window.mobile = "13700001111";
    // Edited is not called after the mobile changes, so SendCode has to read the field as it
    // stands now. The fault makes this send fail, and the button must be usable at once, with its
    // first caption and no countdown.
    window.SendCode();
    EXPECT_TRUE(recorded.messages.last().startsWith(QStringLiteral("发送验证码失败|")));
    EXPECT_TRUE(window.SendEnabled());
    EXPECT_EQ(window.SendCaption(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(window.Countdown().Running());
}

TEST_F(AccountWindowsTest, ThePasswordChangeChecksThenVerifiesBySmsAtTheGateway)
{
    TVlmHelper::GetCurrent().Login("velmora", "velmora-pass", QString(), QString(), false, QString());
    TUserResetController window(recorded);
    window.Show();
    EXPECT_EQ(window.CheckLabel(), QStringLiteral("新密码长度必需大于等于6"));
    EXPECT_FALSE(window.OkEnabled());
    window.newPassword = "739164";
    window.confirm = "739165";
    window.Edited();
    EXPECT_EQ(window.CheckLabel(), QStringLiteral("新密码和确认密码不一致"));
    EXPECT_FALSE(window.OkEnabled());
    // Length and equality are enough to enable the button; strength is weighed only in Confirm.
    // 739164 scores 60, level 1, in the strength table, and is refused there.
    window.confirm = "739164";
    window.Edited();
    EXPECT_TRUE(window.CheckLabel().isEmpty());
    EXPECT_TRUE(window.OkEnabled());
    // Six digits of one class are too weak.
    EXPECT_FALSE(window.Confirm());
    EXPECT_EQ(recorded.messages.last(), QStringLiteral("新密码强度太低，请包含至少6位大小写字母、数字或特殊符号中的两种。"));

    // Returning true is not enough to pass: Execute clears accepted first and returns the script's
    // result combined with it, so pressing continue must have led the owner to call Accept.
    PlayVerifyDialogs([](TScriptedVerifyView &view) {
        view.PressRefresh();
        view.smsCode = "246810";
        view.PressContinue();
        return true;
    });
    window.newPassword = window.confirm = "Zx9mQ2pL";
    window.Edited();
    ASSERT_TRUE(window.Confirm()) << recorded.messages.join('\n').toStdString();
    EXPECT_EQ(recorded.messages.last(), QStringLiteral("修改成功"));
    // The dialog is closed by now; LastView gives the copy kept when it was destroyed. It is null
    // if none was shown, which is why a failed Confirm must end the test above.
    EXPECT_EQ(LastView()->smsHint, QStringLiteral("为保证账号安全，您当前操作需要短信验证。"));
    EXPECT_EQ(sim.RequestsFor("SendSmsByRsa").value(0).Param("smsCodeType"), "RESET_SELF_PWD");
    EXPECT_TRUE(SimPassword("velmora", "Zx9mQ2pL"));
    // The session must follow the change, or it would go on holding the old password.
    EXPECT_EQ(TVlmHelper::GetCurrent().GetPassword(), "Zx9mQ2pL");

    // A cancelled verification changes nothing and keeps the window open.
    PlayVerifyDialogs([](TScriptedVerifyView &) { return false; });
    window.newPassword = window.confirm = "Abc123!@";
    EXPECT_FALSE(window.Confirm());
    EXPECT_TRUE(SimPassword("velmora", "Zx9mQ2pL"));
}

// One combination of fields and the expected state of the button. Each disabled row departs from
// AllGiven in one respect; the short password is repeated as its confirmation, so that only its
// length can be the cause.
struct TRetrieveEnable {
    const char *name;
    const char *user, *mobile, *sms, *image, *password, *confirm;
    bool enabled;
};

const TRetrieveEnable kEnable[] = {
    {"AllGiven", "velmora", "13900009999", "246810", "K7Q2", "Abc123!@", "Abc123!@", true},
    {"FiveDigitSmsCode", "velmora", "13900009999", "24681", "K7Q2", "Abc123!@", "Abc123!@", false},
    {"ThreeCharacterImageCode", "velmora", "13900009999", "246810", "K7Q", "Abc123!@", "Abc123!@", false},
    {"ShortMobile", "velmora", "1390000999", "246810", "K7Q2", "Abc123!@", "Abc123!@", false},
    {"ThreeCharacterPassword", "velmora", "13900009999", "246810", "K7Q2", "Ab1", "Ab1", false},
    {"ConfirmationDiffers", "velmora", "13900009999", "246810", "K7Q2", "Abc123!@", "Abc123!", false},
    {"NoUser", " ", "13900009999", "246810", "K7Q2", "Abc123!@", "Abc123!@", false},
};

class RetrieveEnableTest : public AccountWindowsTest, public testing::WithParamInterface<TRetrieveEnable> {};

TEST_P(RetrieveEnableTest, OkIsEnabledExactlyWhenEveryFieldFits)
{
    // Neither Show nor Edited is called, so OkEnabled has to judge the fields as they stand, with
    // no earlier event to prepare it.
    TRetrievePasswordController window(recorded);
    const TRetrieveEnable &c = GetParam();
    window.user = c.user;
    window.mobile = c.mobile;
    window.smsCode = c.sms;
    window.imageCode = c.image;
    window.newPassword = c.password;
    window.confirm = c.confirm;
    EXPECT_EQ(window.OkEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Table, RetrieveEnableTest, testing::ValuesIn(kEnable),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AccountWindowsTest, ARecoveredPasswordSignsTheSellerIn)
{
    TRetrievePasswordController window(recorded);
    window.Show("nobody-here");
    EXPECT_EQ(window.MissingLabel(), QStringLiteral("您输入账号不存在！"));
    window.Show("velmora");
    EXPECT_TRUE(window.MissingLabel().isEmpty());
    // Whoever types the account name sees the bound mobile masked only.
    EXPECT_EQ(window.mobile, "139*****999");
    EXPECT_FALSE(window.mobile.contains(QString::fromLatin1(SimAccount::MainMobile).mid(3, 5)));
    EXPECT_EQ(sim.RequestsFor("GetImgCode").last().Param("imgCodeType"), "FORGET_PWD_RESET");
    // The masked number must enable sending although it has asterisks, which the general mobile
    // number check refuses, as in 139****9999.
    EXPECT_TRUE(window.SendEnabled());
    window.SendCode();
    // The masked form of the shown mobile: 3 and 3 digits, 5 asterisks.
    EXPECT_EQ(sim.RequestsFor("SendSmsByAes").value(0).Param("mobile"), "139*****999");
    EXPECT_FALSE(window.SendEnabled());

    window.smsCode = "246810";
    window.imageCode = "WRNG";
    window.newPassword = window.confirm = "Abc123!@";
    EXPECT_FALSE(window.Confirm());
    EXPECT_TRUE(recorded.messages.last().startsWith(QStringLiteral("找回密码|")));
    // Counts the requests of the whole test, those from opening the window included, hence a lower
    // bound and not an exact number.
    const int pictures = sim.CountFor("GetImgCode");
    EXPECT_GE(pictures, 3);  // a new picture after the failure

    // Only the image code is entered again: the SMS code and both passwords from the failed
    // attempt must still be in place and still be accepted.
    window.imageCode = "K7Q2";
    ASSERT_TRUE(window.Confirm()) << recorded.messages.join('\n').toStdString();
    EXPECT_TRUE(SimPassword("velmora", "Abc123!@"));
    EXPECT_EQ(sim.RequestsFor("ForgetPwdReset").last().Param("mobile"), "139*****999");
    EXPECT_EQ(TVlmHelper::GetCurrent().GetUserName(), "velmora");

    // The sign-in window takes the recovered account and signs in with it.
    const auto login = NewController();
    login->Hooks().showRetrievePassword = [](const QString &) { return true; };
    login->RetrievePassword();
    EXPECT_TRUE(login->Accepted());
    EXPECT_EQ(sim.RequestsFor("UserLogin").last().Param("userPwd"), "Abc123!@");
}

TEST_F(AccountWindowsTest, RecoveryFlashesTheFirstEmptyField)
{
    TRetrievePasswordController window(recorded);
    window.user = "velmora";
    // With only the user given, several fields are empty, and the mobile is the one that must be
    // flashed last.
    EXPECT_FALSE(window.Confirm());
    EXPECT_EQ(recorded.flashed.last(), QStringLiteral("edtMobile|找回密码使用的手机号无效，请检查后重新输入."));
    window.mobile = "13900009999";
    window.smsCode = "246810";
    window.imageCode = "K7Q2";
    window.newPassword = "Abc123!@";
    // Every field is filled now, so the mismatch alone stops Confirm; the hint goes to the new
    // password field, not to the confirmation.
    window.confirm = "x";
    EXPECT_FALSE(window.Confirm());
    EXPECT_EQ(recorded.flashed.last(), QStringLiteral("edtNewPassword|两次输入的密码不匹配，请尝试重新输入。"));
    EXPECT_EQ(sim.CountFor("ForgetPwdReset"), 0);
}

} // namespace
