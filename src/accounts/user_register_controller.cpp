/*
 * Holds the registration fields and runs the steps around them: account check, image code, SMS
 * code and the registration itself. The window copies its inputs into the public fields before
 * calling in, and redraws from those same fields on Changed. Gateway calls go through TVlmHelper,
 * and problems reach the user through the prompts object. A successful Register leaves the account
 * and password in TGlobalApi.
 */
#include "accounts/user_register_controller.h"

#include "accounts/account_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

namespace {

const QString LogTag = QStringLiteral("注册");

// Turns a refused reply into an exception, so Register handles refusals and failed calls in one
// catch block.
void CheckResult(const IVlmResponsePtr &reply)
{
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetHelpText());
}

} // namespace

TUserRegisterController::TUserRegisterController(IAccountPrompts &prompts, QObject *parent)
    : QObject(parent), FPrompts(prompts)
{
    // Ready() is one of the conditions for SendEnabled, so a state change in FSend has to
    // re-evaluate it even when nobody types.
    FSend.onChange = [this] { UpdateSend(); };
}

void TUserRegisterController::Show()
{
    user.clear();
    password.clear();
    mobile.clear();
    UpdateSend();
}

void TUserRegisterController::UpdateSend()
{
    // The mobile is tested on a converted copy, so the text is not rewritten while the user types;
    // MobileLeft does that once the field is left.
    FSendEnabled = FSend.Ready() && !user.trimmed().isEmpty() &&
                   TAccountText::IsMobileNumber(TAccountText::ToAsciiForm(mobile));
    emit Changed();
}

void TUserRegisterController::Edited()
{
    UpdateSend();
}

void TUserRegisterController::UserLeft()
{
    const QString id = user.trimmed();
    if (id.isEmpty())
        return;
    try {
        QString boundMobile;
        if (TVlmHelper::GetCurrent().UserExists(id, boundMobile))
            FPrompts.Flash(QStringLiteral("TopUid_edt"), QStringLiteral("指定的账号已经存在，请更改用户账号"));
        else
            RefreshPicture();
    } catch (const std::exception &e) {
        // The check only helps; the registration itself reports what the gateway refuses.
        TLog::Warning(LogTag, QStringLiteral("检查账号失败：%1").arg(ExceptionMessage(e)));
    }
}

void TUserRegisterController::MobileLeft()
{
    mobile = TAccountText::ToAsciiForm(mobile);
    UpdateSend();
}

void TUserRegisterController::SmsCodeLeft()
{
    smsCode = TAccountText::ToAsciiForm(smsCode);
    emit Changed();
}

void TUserRegisterController::RefreshPicture()
{
    const QString id = user.trimmed();
    if (id.isEmpty()) {
        FPrompts.Message(QStringLiteral("请先输入要注册的账号."));
        return;
    }
    FPicture = TVlmHelper::GetCurrent().GetCaptchaImage(id, TCaptchaUsage::cuRegister);
    emit Changed();
}

void TUserRegisterController::SendCode()
{
    const QString number = TAccountText::ToAsciiForm(mobile).trimmed();
    if (!TAccountText::IsMobileNumber(number)) {
        FPrompts.Message(QStringLiteral("请输入有效的中国大陆手机号"));
        return;
    }
    const QString id = user.trimmed();
    // The lambda refers to the locals id and number, so it must run before SendCode returns.
    FSend.Send([&id, &number] { TVlmHelper::GetCurrent().SendSmsCaptcha(id, number, TCaptchaUsage::cuRegister); },
               FPrompts);
}

bool TUserRegisterController::Register()
{
    FBusy = true;
    emit Changed();
    // Every return below goes through done, which clears FBusy; a return that skipped it would
    // leave the window's buttons disabled.
    const auto done = [this](bool result) {
        FBusy = false;
        emit Changed();
        return result;
    };
    const QString id = TAccountText::ToAsciiForm(user.trimmed());
    const QString number = TAccountText::ToAsciiForm(mobile.trimmed());
    const auto refuse = [this, &done](const QString &text) {
        FPrompts.Message(text);
        return done(false);
    };
    if (password != confirm)
        return refuse(QStringLiteral("确认密码和登录密码不一致，请重新输入。"));
    if (TAccountText::PasswordLevel(password) < TAccountText::AcceptedLevel)
        return refuse(QStringLiteral("登录密码强度太低，请包含大小写字母、数字或特殊符号。"));
    if (id.isEmpty() || password.isEmpty() || number.isEmpty())
        return refuse(QStringLiteral("用户账号、登录密码、店主手机不能为空，请核查！"));
    // Both the ASCII colon and the full-width one (U+FF1A) are refused. TUserShowController takes
    // a colon in the signed-in name as the mark of a staff account.
    if (id.contains(u':') || id.contains(QChar(0xFF1A)))
        return refuse(QStringLiteral("用户账号里不能包含【:】符号，请重新输入！"));
    if (id.size() < 2)
        return refuse(QStringLiteral("用户账号的字符长度必须大于或等于2位，请重新输入！"));
    // Together with the check above, 2 to 25 UTF-16 units pass after trimming and conversion: 25
    // is accepted, 26 refused.
    if (id.size() > 25)
        return refuse(QStringLiteral("用户账号的字符长度必须小于或等于25位，请重新输入！"));
    if (password.size() < 6)
        return refuse(QStringLiteral("登录密码的长度必须大于或等于6位，请重新输入！"));
    TGlobalApi::HardWareInit();
    const QString sms = TAccountText::ToAsciiForm(smsCode.trimmed());
    const QString image = TAccountText::ToAsciiForm(imageCode.trimmed());
    if (sms.isEmpty() || image.isEmpty())
        return refuse(QStringLiteral("图片和短信验证码都必需输入。"));
    try {
        CheckResult(TVlmHelper::GetCurrent().RegisterUser(id, password, sms, image, QString(), number));
    } catch (const std::exception &e) {
        FPrompts.Message(ExceptionMessage(e), QStringLiteral("注册失败"), true);
        return done(false);
    }
    // Set only after the gateway has accepted, and in the converted form that was sent to it.
    TGlobalApi::SetTopUid(id);
    TGlobalApi::SetTopPwd(password);
    FPrompts.Message(QStringLiteral("注册成功"));
    TGlobalApi::SetUserRegistered(true);
    return done(true);
}
