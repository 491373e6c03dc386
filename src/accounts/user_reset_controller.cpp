/*
 * Checks a new password and hands it to a replaceable handler that makes the change. Edited
 * recomputes the label and the OK state after each change, and Confirm checks length and strength
 * again before calling the handler. A handler reports failure by throwing and a cancelled change
 * by clearing done.
 */
#include "accounts/user_reset_controller.h"

#include "accounts/account_prompts.h"
#include "accounts/security_verify.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

TUserResetController::TUserResetController(IAccountPrompts &prompts, TResetHandler handler, QObject *parent)
    : QObject(parent), FPrompts(prompts), FHandler(handler ? std::move(handler) : TResetHandler(DefaultReset))
{
}

void TUserResetController::DefaultReset(const QString &newPassword, bool &done)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const ISmsCaptchaVerifyPtr captcha =
        CreateSmsCaptcha(helper.GetUserName(), QString(), QString(), TCaptchaUsage::cuResetPassword);
    QString code;
    captcha->Execute(code);
    // No code means the verification was not completed: done goes false and nothing is sent to the
    // gateway.
    done = !code.isEmpty();
    if (!done)
        return;
    const IVlmResponsePtr reply = helper.ResetPassword(newPassword, code);
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetHelpText());
    // Updated only after the gateway accepted, so a refusal leaves the helper with the old
    // password.
    helper.SetPassword(newPassword);
}

void TUserResetController::Show()
{
    newPassword.clear();
    confirm.clear();
    Edited();
}

void TUserResetController::Edited()
{
    // Five characters give the length message even if both entries match; six matching ones clear
    // the label and enable OK.
    if (newPassword.size() > 5) {
        FOkEnabled = newPassword == confirm;
        FCheckLabel = FOkEnabled ? QString() : QStringLiteral("新密码和确认密码不一致");
    } else {
        FOkEnabled = false;
        FCheckLabel = QStringLiteral("新密码长度必需大于等于6");
    }
    emit Changed();
}

bool TUserResetController::Confirm()
{
    // OK stays off while the handler runs. Each failing path calls Edited to work it out again.
    FOkEnabled = false;
    emit Changed();
    if (newPassword.size() <= 5) {
        FPrompts.Message(QStringLiteral("新密码的长度必须大于或等于6位，请重新输入！"));
        Edited();
        return false;
    }
    if (TAccountText::PasswordLevel(newPassword) < TAccountText::AcceptedLevel) {
        FPrompts.Message(QStringLiteral("新密码强度太低，请包含至少6位大小写字母、数字或特殊符号中的两种。"));
        Edited();
        return false;
    }
    // Starts true, so a handler that never touches done counts as successful.
    bool done = true;
    try {
        FHandler(newPassword, done);
    } catch (const std::exception &e) {
        TLog::Error(QStringLiteral("重置密码"), QStringLiteral("修改密码失败:%1").arg(ExceptionMessage(e)));
        FPrompts.Message(ExceptionMessage(e), QStringLiteral("修改密码失败"), true);
        Edited();
        return false;
    }
    // A cancelled change ends without a message, unlike an exception.
    if (!done) {
        Edited();
        return false;
    }
    FPrompts.Message(QStringLiteral("修改成功"));
    return true;
}
