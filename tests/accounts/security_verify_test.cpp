// The verification dialog's rules as the captcha objects drive it: an empty code, a blank inside an
// image code, a masked number resolved, an invalid number refused, the 60-second resend countdown, the
// mobile box per usage, and the routines' results.
#include "account_test.h"

#include "accounts/security_verify.h"
#include "server/vlm_helper.h"
#include "vendor_sim/account_methods.h"

namespace {

using TPage = ISecurityVerifyView::TPage;

// The fixture adds nothing to its base. Each test sets a script with PlayVerifyDialogs, runs a
// verification routine or captcha object that plays it, then checks the returned code, the dialog
// kept by LastView() and the requests recorded in sim. A script returning false stands for
// cancelling.
class SecurityVerifyTest : public AccountTest {};

TEST_F(SecurityVerifyTest, AnEmptyCodeKeepsTheDialogOpenAndBlanksAreRemoved)
{
    PlayVerifyDialogs([](TScriptedVerifyView &view) {
        // Nothing is typed yet, so this press only records an error; the dialog stays open and the
        // same script can go on.
        view.PressContinue();
        EXPECT_FALSE(view.accepted);
        view.PressRefresh();  // the picture again
        // A leading blank, an inner blank and a trailing tab: all three must go, giving K7Q2.
        view.imageCode = " K7 Q2\t";
        view.PressContinue();
        return true;
    });
    QString code;
    ImageCaptchaVerify("velmora", TCaptchaUsage::ceExport, QStringLiteral("导出需要验证"), code);
    EXPECT_EQ(code, "K7Q2");
    EXPECT_EQ(LastView()->errors, QStringList{QStringLiteral("错误|验证码未输入，请先输入验证码")});
    EXPECT_EQ(LastView()->imageHint, QStringLiteral("导出需要验证"));
    // The script refreshes once, so the other request is a picture fetched without that button.
    EXPECT_EQ(sim.CountFor("GetImgCode"), 2);
    EXPECT_EQ(sim.RequestsFor("GetImgCode").value(0).Param("imgCodeType"), "EXPORT_EXCEL");

    // Cancelled: no code.
    PlayVerifyDialogs([](TScriptedVerifyView &) { return false; });
    // code still holds K7Q2 from the first call, so the check below proves that a cancel empties
    // it.
    ImageCaptchaVerify("velmora", TCaptchaUsage::cuLogin, QString(), code);
    EXPECT_TRUE(code.isEmpty());
}

TEST_F(SecurityVerifyTest, AnInvalidNumberSendsNothingAndASendCountsDownSixtySeconds)
{
    ISmsCaptchaVerifyPtr captcha;
    // The captcha does not exist yet when the script is set. Capturing the pointer by reference
    // lets the script see the object assigned before Execute runs.
    PlayVerifyDialogs([&captcha](TScriptedVerifyView &view) {
        auto *sms = dynamic_cast<TSmsCaptcha *>(captcha.get());
        view.mobileText = "12345";
        view.PressRefresh();
        EXPECT_EQ(view.errors.value(0), QStringLiteral("无效的手机号|请输入有效的手机号以便接收验证码。"));
        // Full-width digits must count as a valid number and come back as plain 13900009999.
        view.mobileText = QString::fromUtf16(u"１３９００００９９９９");
        view.PressRefresh();
        EXPECT_EQ(view.sendCaption, QStringLiteral("验证码已发送"));
        EXPECT_FALSE(view.sendEnabled);
        EXPECT_TRUE(sms->ResendRunning());
        // Ticks are called by hand, so the test need not wait out the minute.
        sms->ResendTick();
        EXPECT_EQ(view.sendCaption, QStringLiteral("59秒后可重获取"));
        EXPECT_FALSE(view.sendEnabled);
        // One tick above plus 58 here make 59, leaving 60 - 59 = 1 second; the next tick frees the
        // button.
        for (int i = 1; i < 59; ++i)
            sms->ResendTick();
        EXPECT_EQ(view.sendCaption, QStringLiteral("1秒后可重获取"));
        sms->ResendTick();
        EXPECT_EQ(view.sendCaption, QStringLiteral("重新获取"));
        EXPECT_TRUE(view.sendEnabled);
        EXPECT_FALSE(sms->ResendRunning());
        view.smsCode = QString::fromUtf16(u"２４６ ８１０");
        view.PressContinue();
        return true;
    });
    captcha = CreateSmsCaptcha("velmora", QString(), QString(), TCaptchaUsage::cuRetrievePassword);
    // Recovery without numbers: a free, empty box.
    QString code;
    captcha->Execute(code);
    EXPECT_EQ(code, "246810");
    EXPECT_EQ(captcha->GetMobile(), "13900009999");
    // Two presses but one request: 12345 was stopped before any send.
    EXPECT_EQ(sim.CountFor("SendSmsByAes"), 1);
    EXPECT_EQ(sim.RequestsFor("SendSmsByAes").value(0).Param("smsCodeType"), "FORGET_PWD_RESET");
    captcha.reset();
    // Ends the test here if no dialog was recorded, since the lines below dereference it.
    ASSERT_TRUE(LastView());
    EXPECT_TRUE(LastView()->mobileEditable);
    EXPECT_TRUE(LastView()->mobileItems.isEmpty());
}

TEST_F(SecurityVerifyTest, TheSignedInAccountsNumbersAreOfferedMasked)
{
    TVlmHelper::GetCurrent().Login("velmora", "velmora-pass", QString(), QString(), false, QString());
    PlayVerifyDialogs([](TScriptedVerifyView &view) {
        view.PressRefresh();
        view.smsCode = "246810";
        view.PressContinue();
        return true;
    });
    QString code;
    SmsCaptchaVerify("velmora", QString(), QString(), code, TCaptchaUsage::cuResetPassword);
    EXPECT_EQ(code, "246810");
    EXPECT_EQ(LastView()->mobileItems, QStringList{"139****9999"});
    EXPECT_FALSE(LastView()->mobileEditable);
    EXPECT_TRUE(LastView()->mobileEnabled);
    EXPECT_EQ(LastView()->smsHint, QStringLiteral("为保证账号安全，您当前操作需要短信验证。"));
    // The list shows 139****9999, yet the request must carry the full number.
    EXPECT_EQ(sim.RequestsFor("SendSmsByRsa").value(0).Param("mobile"), "13900009999");

    // The master-mobile check fixes the number; a new mobile is typed in a free box.
    PlayVerifyDialogs([](TScriptedVerifyView &) { return false; });
    // The cancelling script set above serves this dialog and the next one.
    SmsCaptchaVerify("velmora", QString(), QString(), code, TCaptchaUsage::cuMasterMobileVerify);
    EXPECT_FALSE(LastView()->mobileEnabled);
    SmsCaptchaVerify("velmora", QString(), QString(), code, TCaptchaUsage::cuEditMobile);
    EXPECT_TRUE(LastView()->mobileEditable);
    EXPECT_EQ(LastView()->smsHint, QStringLiteral("请输入您要绑定的手机号码，并进行短信验证。"));
    // code held 246810 before the two cancelled dialogs, so an empty value shows it was cleared.
    EXPECT_TRUE(code.isEmpty());
}

TEST_F(SecurityVerifyTest, ASendTheGatewayRefusesIsShownAndTheButtonStaysDisabled)
{
    sim.SetFault("SendSmsByRsa", TSimFault{.code = -15});
    PlayVerifyDialogs([](TScriptedVerifyView &view) {
        view.PressRefresh();
        return false;
    });
    QString code;
    SmsCaptchaVerify("velmora", "13900009999", QString(), code, TCaptchaUsage::cuLogin);
    EXPECT_TRUE(code.isEmpty());
    // An assert, because errors[0] below needs an entry to read.
    ASSERT_EQ(LastView()->errors.size(), 1);
    EXPECT_TRUE(LastView()->errors[0].startsWith(QStringLiteral("发送验证码失败|")));
    EXPECT_FALSE(LastView()->sendEnabled);
    EXPECT_EQ(LastView()->smsHint, QStringLiteral("当前操作需要短信验证您的手机号码是否有效，如果发现错误，请返回修正。"));
}

TEST_F(SecurityVerifyTest, RiskVerificationWithoutTheAuditsTokenFailsAndCancelIsFalse)
{
    TVlmHelper::GetCurrent().Login("velmora", "velmora-pass", QString(), QString(), false, QString());
    PlayVerifyDialogs([](TScriptedVerifyView &view) {
        view.PressRefresh();
        view.smsCode = "123456";
        view.PressContinue();
        // The failed check leaves the dialog open, so YchVerify gives false only once the script
        // cancels.
        EXPECT_FALSE(view.accepted);
        return false;
    });
    EXPECT_FALSE(YchVerify("velmora"));
    EXPECT_EQ(LastView()->errors.value(0), QStringLiteral("验证失败|验证失败，您需要重新获取验证码并输入。"));
}

} // namespace
