/*
 * Asks the user for an image or SMS code in a dialog reached through ISecurityVerifyView. A getter
 * makes its view and registers as its owner; Execute shows the dialog and returns the entered
 * code, or an empty string when it is not accepted. Continue accepts the dialog only after the
 * virtual CheckCode agrees, which is where TYchCaptcha adds its server check. For SMS codes,
 * Refresh resolves the chosen number, sends the code and starts the resend countdown.
 */
#include "accounts/security_verify.h"

#include "accounts/account_text.h"
#include "runtime/command_line.h"
#include "accounts/login_audit.h"
#include "accounts/resend_countdown.h"
#include "accounts/security_verify_form.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

#include <mutex>

namespace {

// Guards Factory, which is set and read through the functions below.
std::mutex FactoryLock;
TSecurityVerifyViewFactory Factory;

std::unique_ptr<ISecurityVerifyView> NewView()
{
    {
        // Held while the factory runs: a factory that calls SetSecurityVerifyViewFactory would
        // deadlock, as std::mutex is not recursive.
        std::lock_guard lock(FactoryLock);
        if (Factory)
            return Factory();
    }
    return std::make_unique<TfrmSecurityVerify>();
}

} // namespace

// An empty factory brings back TfrmSecurityVerify.
void SetSecurityVerifyViewFactory(TSecurityVerifyViewFactory factory)
{
    std::lock_guard lock(FactoryLock);
    Factory = std::move(factory);
}

TCaptchaGetter::TCaptchaGetter(TCaptchaUsage usage, const QString &hint) : FView(NewView()), FUsage(usage)
{
    FView->SetOwner(this);
    if (!hint.isEmpty())
        FView->SetImageHint(hint);
}

TCaptchaGetter::~TCaptchaGetter()
{
    // Withdraws the pointer given in the constructor, so the view is not left with the address of
    // a destroyed getter.
    FView->SetOwner(nullptr);
}

void TCaptchaGetter::GetCode(QString &code) const
{
    switch (GetKind()) {
    case 1: code = FView->ImageCode(); break;
    case 2: code = FView->SmsCode(); break;
    default: code.clear();
    }
}

// Kinds other than 1 (image) and 2 (SMS) are ignored, as GetCode gives an empty code for them.
void TCaptchaGetter::SetCode(const QString &code)
{
    if (GetKind() == 1)
        FView->SetImageCode(code);
    else if (GetKind() == 2)
        FView->SetSmsCode(code);
}

// The base check asks only for some input; whether the code is right is left to overrides or to
// whoever uses it.
bool TCaptchaGetter::CheckCode(const QString &code)
{
    if (code.isEmpty()) {
        FView->ShowError(QStringLiteral("错误"), QStringLiteral("验证码未输入，请先输入验证码"));
        return false;
    }
    return true;
}

void TCaptchaGetter::Continue()
{
    if (CheckCode(FView->GetCaptcha()))
        FView->Accept();
}

TImageCaptcha::TImageCaptcha(const QString &userName, TCaptchaUsage usage, const QString &hint)
    : TCaptchaGetter(usage, hint), FUserName(userName)
{
}

void TImageCaptcha::Refresh()
{
    FView->SetPicture(TVlmHelper::GetCurrent().GetCaptchaImage(FUserName, FUsage));
}

void TImageCaptcha::Execute(QString &code)
{
    // Fetched first so that the dialog opens with a picture. If this throws, the dialog is not
    // shown and code keeps its former value.
    Refresh();
    code = FView->Execute(ISecurityVerifyView::TPage::Image) ? TAccountText::RemoveBlanks(FView->ImageCode())
                                                              : QString();
}

TSmsCaptcha::TSmsCaptcha(const QString &userName, TCaptchaUsage usage, const QString &hint, const QString &mobiles)
    : TCaptchaGetter(usage, hint), FUserName(userName), FResend(std::make_unique<TResendCountdown>())
{
    // Capturing this is sound: FResend belongs to this object and is destroyed before FView, which
    // lives in the base class.
    FResend->onButton = [this](const QString &caption, bool enabled) { FView->SetSendButton(caption, enabled); };
    QString smsHint;
    // Numbers given by the caller come first. Without them the box is left to the user for a
    // password recovery, and is otherwise filled from the signed-in account. The box gets masked
    // numbers, while FKnownMobiles keeps the full ones for ResolveMobile.
    if (!mobiles.isEmpty()) {
        FKnownMobiles = mobiles.split(u',', Qt::SkipEmptyParts);
        QStringList masked;
        for (const QString &mobile : FKnownMobiles)
            masked << TAccountText::MaskMobile(mobile);
        FView->SetMobileBox(masked, false, true);
        smsHint = QStringLiteral("当前操作需要短信验证您的手机号码是否有效，如果发现错误，请返回修正。");
    } else {
        if (usage == TCaptchaUsage::cuRetrievePassword) {
            FView->SetMobileBox(QStringList(), true, true);
        } else {
            try {
                FKnownMobiles = TVlmHelper::GetCurrent().GetCurrentUserMobile().split(u',', Qt::SkipEmptyParts);
            } catch (const std::exception &e) {
                // Before a session exists (a wrong sign-in code) the account's mobiles cannot be asked
                // for: the box stays free for the number the code went to.
                TLog::Warning(QStringLiteral("安全验证"), QStringLiteral("获取绑定手机号失败：%1").arg(ExceptionMessage(e)));
            }
            if (!FKnownMobiles.isEmpty()) {
                QStringList masked;
                for (const QString &mobile : FKnownMobiles)
                    masked << TAccountText::MaskMobile(mobile);
                FView->SetMobileBox(masked, false, usage != TCaptchaUsage::cuMasterMobileVerify);
            }
        }
        smsHint = QStringLiteral("为保证账号安全，您当前操作需要短信验证。");
        // Replaces the box filled above, because here the user enters a new number, not one
        // already bound.
        if (usage == TCaptchaUsage::cuEditMobile) {
            FView->SetMobileBox(QStringList(), true, true);
            smsHint = QStringLiteral("请输入您要绑定的手机号码，并进行短信验证。");
        }
    }
    // A hint from the caller wins over the texts chosen above.
    FView->SetSmsHint(hint.isEmpty() ? smsHint : hint);
}

// Defined here, where TResendCountdown is a complete type, as unique_ptr needs to delete it.
TSmsCaptcha::~TSmsCaptcha() = default;

// Turns the box's text into the number to send to. The text is compared with the mask of each
// known number, and the first match supplies the full one; if two numbers share a mask, the
// earlier is taken. Text without a match is used as typed. The validity check comes last, so it
// judges the full number and not the mask.
bool TSmsCaptcha::ResolveMobile()
{
    const QString text = TAccountText::ToAsciiForm(FView->MobileText()).trimmed();
    FMobile = text;
    for (const QString &known : FKnownMobiles)
        if (TAccountText::MaskMobile(known) == text) {
            FMobile = known;
            break;
        }
    if (!TAccountText::IsMobileNumber(FMobile)) {
        FView->ShowError(QStringLiteral("无效的手机号"), QStringLiteral("请输入有效的手机号以便接收验证码。"));
        return false;
    }
    return true;
}

void TSmsCaptcha::Refresh()
{
    if (!ResolveMobile())
        return;
    // Disabled before the request, so that a second click cannot send another code meanwhile.
    FView->SetSendButton(QStringLiteral("获取验证码"), false);
    try {
        ResolveMobile();
        SendCode();
    } catch (const std::exception &e) {
        // The button stays disabled until the dialog is shown anew.
        FView->ShowError(QStringLiteral("发送验证码失败"), ExceptionMessage(e));
        return;
    }
    FView->SetSendButton(QStringLiteral("验证码已发送"), false);
    // Started only after a successful send. The caption above stands for about a second, until the
    // first tick replaces it with the countdown.
    FResend->Start();
}

void TSmsCaptcha::ResendTick()
{
    FResend->Tick();
}

bool TSmsCaptcha::ResendRunning() const
{
    return FResend->Running();
}

void TSmsCaptcha::SendCode()
{
    TVlmHelper::GetCurrent().SendSmsCaptcha(FUserName, FMobile, FUsage);
}

void TSmsCaptcha::Execute(QString &code)
{
    // Resets the button for each showing, whatever state the last one left.
    FView->SetSendButton(QStringLiteral("获取验证码"), true);
    code = FView->Execute(ISecurityVerifyView::TPage::Sms)
               ? TAccountText::RemoveBlanks(TAccountText::ToAsciiForm(FView->SmsCode()))
               : QString();
    // Without this the timer would go on changing the button of a closed dialog.
    FResend->Stop();
}

TYchCaptcha::TYchCaptcha(const QString &userName) : TSmsCaptcha(userName, TCaptchaUsage::cuYch, QString(), QString())
{
}

void TYchCaptcha::SendCode()
{
    if (!FToken.isEmpty())
        return;
    // The token identifies this verification; CheckCode hands it back together with the code typed
    // by the user.
    FToken = ILoginAudit::Current().GetVerifyToken(FUserName, GetMobile());
}

// Runs from Continue while the dialog is open, so false leaves it there for another try.
// VerifyPassed affects only the log. An exception from any of the audit calls counts as not
// verified.
bool TYchCaptcha::CheckCode(const QString &code)
{
    if (code.isEmpty())
        return TSmsCaptcha::CheckCode(code);
    try {
        ILoginAudit &audit = ILoginAudit::Current();
        if (!audit.CheckVerifyCode(FToken, code)) {
            FView->ShowError(QStringLiteral("验证失败"), QStringLiteral("验证失败，您需要重新获取验证码并输入。"));
            return false;
        }
        if (audit.VerifyPassed(FToken))
            TLog::Info(QStringLiteral("安全验证"), QStringLiteral("[安全验证]服务器报告验证通过"));
        if (HasCommandSwitch(CurrentArguments(), QStringLiteral("RiskRest")))
            audit.RiskReset();
    } catch (const std::exception &e) {
        FView->ShowError(QStringLiteral("验证失败"), ExceptionMessage(e));
        return false;
    }
    return true;
}

void ImageCaptchaVerify(const QString &userName, TCaptchaUsage usage, const QString &hint, QString &code)
{
    TImageCaptcha captcha(userName, usage, hint);
    captcha.Execute(code);
}

void SmsCaptchaVerify(const QString &userName, const QString &mobiles, const QString &hint, QString &code,
                      TCaptchaUsage usage)
{
    TSmsCaptcha captcha(userName, usage, hint, mobiles);
    captcha.Execute(code);
}

ISmsCaptchaVerifyPtr CreateSmsCaptcha(const QString &userName, const QString &mobiles, const QString &hint,
                                      TCaptchaUsage usage)
{
    // Shared, so the caller can keep the getter beyond this call, unlike the functions above,
    // which use one for a single dialog.
    return std::make_shared<TSmsCaptcha>(userName, usage, hint, mobiles);
}

bool YchVerify(const QString &userName)
{
    TYchCaptcha captcha(userName);
    QString code;
    captcha.Execute(code);
    // A code comes back only from an accepted dialog, and Continue accepts after CheckCode has
    // passed, so no second check is made here.
    return !code.isEmpty();
}
