/*
 * Holds the recovery window's input and decides what it may do next, with TVlmHelper as the
 * gateway. Leaving the user field looks up the account and fills in its masked mobile; then an SMS
 * code can be sent, and Confirm checks the input and sets the new password. Changes of state end
 * in the Changed signal, on which the window reads everything anew.
 */
#include "accounts/retrieve_password_controller.h"

#include "accounts/account_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

TRetrievePasswordController::TRetrievePasswordController(IAccountPrompts &prompts, QObject *parent)
    : QObject(parent), FPrompts(prompts)
{
    // Each caption change and countdown tick of FSend thus recomputes FSendEnabled and repaints
    // the window.
    FSend.onChange = [this] { UpdateSend(); };
}

void TRetrievePasswordController::Show(const QString &userId)
{
    user = userId;
    if (!userId.trimmed().isEmpty()) {
        try {
            // A failed picture is reported here and does not keep the account lookup below from
            // running.
            RefreshPicture();
        } catch (const std::exception &e) {
            FPrompts.Message(ExceptionMessage(e), QStringLiteral("找回密码"), true);
        }
        UserLeft();
    }
    UpdateSend();
}

void TRetrievePasswordController::UpdateSend()
{
    // Kept as a field, so code that changes user or mobile must call UpdateSend for it to take
    // effect.
    FSendEnabled = FSend.Ready() && !user.trimmed().isEmpty() && !mobile.isEmpty();
    emit Changed();
}

void TRetrievePasswordController::Edited()
{
    UpdateSend();
}

void TRetrievePasswordController::UserLeft()
{
    QString bound;
    bool exists = false;
    try {
        exists = TVlmHelper::GetCurrent().UserExists(user.trimmed(), bound);
    } catch (const std::exception &e) {
        FPrompts.Message(ExceptionMessage(e), QStringLiteral("找回密码"), true);
        // After a failed lookup nothing is known about the account, so the mobile and the note
        // stay as they were.
        return;
    }
    if (exists) {
        // Anyone can type an account name here: the bound number is shown masked, as the SMS is sent to
        // it; the server knows the number behind the mask.
        mobile = TAccountText::MaskMobile(TAccountText::ToAsciiForm(bound).trimmed(), 3, 3);
        FMissing = bound.isEmpty() ? QStringLiteral("当前账号没有完成绑定，请联系客服处理。") : QString();
    } else {
        FMissing = QStringLiteral("您输入账号不存在！");
    }
    UpdateSend();
}

void TRetrievePasswordController::RefreshPicture()
{
    const QString id = user.trimmed();
    if (id.isEmpty()) {
        FPrompts.Message(QStringLiteral("请先输入要找回密码的用户名"));
        return;
    }
    // Throws on a gateway failure, leaving the former picture in place; Show and Confirm catch it
    // themselves.
    FPicture = TVlmHelper::GetCurrent().GetCaptchaImage(id, TCaptchaUsage::cuRetrievePassword);
    emit Changed();
}

void TRetrievePasswordController::SendCode()
{
    const QString number = TAccountText::ToAsciiForm(mobile);
    if (number.isEmpty()) {
        FPrompts.Message(QStringLiteral("当前用户没有绑定的手机号，请与客户联系人工绑定。"));
        return;
    }
    const QString id = user.trimmed();
    const QString masked = TAccountText::MaskMobile(number, 3, 3);
    // The captures by reference hold because Send runs the function before it returns. Send also
    // reports a failure itself.
    FSend.Send([&id, &masked] { TVlmHelper::GetCurrent().SendSmsCaptcha(id, masked, TCaptchaUsage::cuRetrievePassword); },
               FPrompts);
}

QString TRetrievePasswordController::CheckLabel() const
{
    if (newPassword.size() <= 5)
        return QStringLiteral("新密码长度必需大于等于6");
    return newPassword != confirm ? QStringLiteral("新密码和确认密码不一致") : QString();
}

// Looks at lengths and at the equality of the two passwords: a 6-character SMS code and a
// 4-character image code pass whatever they contain. The password's strength is judged in Confirm.
bool TRetrievePasswordController::OkEnabled() const
{
    const auto within = [](qsizetype n, int low, int high) { return n >= low && n <= high; };
    return within(user.trimmed().size(), 1, 64) &&
           within(TAccountText::ToAsciiForm(mobile).trimmed().size(), 11, 18) && smsCode.trimmed().size() == 6 &&
           imageCode.trimmed().size() == 4 && within(newPassword.size(), 4, 64) && confirm == newPassword;
}

// The checks run from the top field down and stop at the first failure, so the user gets one
// message at a time. The gateway is asked only after all have passed.
bool TRetrievePasswordController::Confirm()
{
    const QString id = user.trimmed();
    const QString number = TAccountText::ToAsciiForm(mobile).trimmed();
    const QString sms = smsCode.trimmed();
    const QString image = imageCode.trimmed();
    if (id.isEmpty()) {
        FPrompts.Flash(QStringLiteral("edtUserName"), QStringLiteral("用户账号不能为空，请检查后重新输入"));
        return false;
    }
    if (number.isEmpty()) {
        FPrompts.Flash(QStringLiteral("edtMobile"), QStringLiteral("找回密码使用的手机号无效，请检查后重新输入."));
        return false;
    }
    if (sms.isEmpty()) {
        FPrompts.Flash(QStringLiteral("edtSmsCode"), QStringLiteral("短信验证码无效，请检查后重新输入。"));
        return false;
    }
    if (image.isEmpty()) {
        FPrompts.Flash(QStringLiteral("edtImageCode"), QStringLiteral("图片验证码无效，请检查后重新输入。"));
        return false;
    }
    if (newPassword != confirm) {
        FPrompts.Flash(QStringLiteral("edtNewPassword"), QStringLiteral("两次输入的密码不匹配，请尝试重新输入。"));
        return false;
    }
    if (TAccountText::PasswordLevel(newPassword) < TAccountText::AcceptedLevel) {
        FPrompts.Message(QStringLiteral("新密码强度太低，请包含至少6位大小写字母、数字或特殊符号中的两种。"));
        return false;
    }
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    try {
        const IVlmResponsePtr reply = helper.RetrievePassword(id, newPassword, sms, image, mobile);
        // A refusal by the server is raised as an exception, so that it shares the handling of a
        // failed connection below.
        if (!reply->GetSuccess())
            RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetHelpText());
    } catch (const std::exception &e) {
        // Fetches a new picture for the next attempt; the inner catch keeps a second failure from
        // replacing the first.
        try {
            RefreshPicture();
        } catch (const std::exception &) {
            // The failure below is what the seller needs to see.
        }
        TLog::Error(QStringLiteral("找回密码"), QStringLiteral("找回密码操作失败：%1\r\n").arg(ExceptionMessage(e)));
        FPrompts.Message(ExceptionMessage(e), QStringLiteral("找回密码"), true);
        return false;
    }
    // Set only after success, so a failed recovery leaves the client's name and password alone.
    helper.SetUserName(id);
    helper.SetPassword(newPassword);
    return true;
}
