// vlm_helper_account.cpp — the account calls of "oauth-v6": does an account exist, image and SMS codes,
// registration, password change and recovery. Passwords and codes never reach a log line.
#include "server/vlm_helper.h"

#include "platform/model/shop_exception.h"
#include "runtime/log_mask.h"

namespace {

// Each method fills a JSON body and sends it through Call, which adds the hardware data and, for
// calls made before sign-in, the pre-login token. The existence check, both captcha calls and the
// mobile query raise when the server refuses, while registration, password change and recovery
// hand the reply back for the caller to check. A TCaptchaUsage value picks the type text sent and,
// for SMS, the sending method too. No state is kept here between calls.
const QString VlmHelperAccountOAuth = QStringLiteral("oauth-v6");

// Scrubs the server's error text before it goes into the exception, so a masked secret does not
// travel on with the error. A successful reply passes through silently.
void RaiseFailed(const IVlmResponsePtr &reply)
{
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), TLogMask::Scrub(reply->GetErrorText()));
}

} // namespace

// The texts are part of the server's protocol and must match it exactly. cuOther has none and
// gives an empty QString, which the callers send as it is.
QString TVlmHelper::CaptchaUsageText(TCaptchaUsage usage)
{
    switch (usage) {
    case TCaptchaUsage::cuLogin: return QStringLiteral("LOGIN");
    case TCaptchaUsage::cuEditMobile: return QStringLiteral("MODIFY_MOBILE_NEW");
    case TCaptchaUsage::cuResetPassword: return QStringLiteral("RESET_SELF_PWD");
    case TCaptchaUsage::cuRegister: return QStringLiteral("REGISTER");
    case TCaptchaUsage::cuRetrievePassword: return QStringLiteral("FORGET_PWD_RESET");
    case TCaptchaUsage::cuYch: return QStringLiteral("YCH");
    case TCaptchaUsage::ceExport: return QStringLiteral("EXPORT_EXCEL");
    case TCaptchaUsage::cuMasterMobileVerify: return QStringLiteral("MODIFY_MOBILE_OLD");
    case TCaptchaUsage::cuOther: break;
    }
    return QString();
}

namespace {

// One account call with a JSON body; preLogin sends the pre-login token even when a session exists.
IVlmResponsePtr Call(TVlmHelper &helper, const QString &method, TJson body, bool preLogin)
{
    const TVlmRequestPtr request = helper.NewRequest(method, VlmHelperAccountOAuth);
    // Has to be set before Execute, since these replies can carry account data.
    request->SetSecretReply(true);
    // Collecting the hardware data can throw on the first call; the request is then never
    // executed.
    body.Add("hardEnvInfo", helper.GetHardwareInfos());
    if (preLogin)
        body.Add("@Authorization", "Bearer " + helper.GetPreloginToken());
    request->SetJsonParams(body);
    return request->Execute();
}

} // namespace

bool TVlmHelper::UserExists(const QString &userName, QString &mobile)
{
    TJson body = TJson::Object();
    body.Add("userName", userName);
    const IVlmResponsePtr reply = Call(*this, QStringLiteral("UserInfoGetAes"), body, true);
    // Code 101 is the answer for an unknown account. It is tested before RaiseFailed, which would
    // otherwise turn it into an exception; mobile then keeps the caller's value.
    if (reply->GetCode() == 101)
        return false;
    RaiseFailed(reply);
    mobile = reply->GetData().ValueByName("mobile");
    return true;
}

QByteArray TVlmHelper::GetCaptchaImage(const QString &userName, TCaptchaUsage usage)
{
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("imgCodeType", CaptchaUsageText(usage));
    const IVlmResponsePtr reply = Call(*this, QStringLiteral("GetImgCode"), body, true);
    RaiseFailed(reply);
    const TJson data = reply->GetData();
    // The reply data is either the picture text itself or an object holding it under "image".
    const QString image = data.IsString() ? data.StringValue() : data.ValueByName("image");
    // The picture may come as a data URL.
    const qsizetype comma = image.startsWith(QLatin1String("data:")) ? image.indexOf(u',') : -1;
    // Without a data URL comma is -1, so mid(0) takes the whole text. For
    // "data:image/png;base64,AAAA" the comma is at 21 and decoding starts at 22.
    return QByteArray::fromBase64(image.mid(comma + 1).toLatin1());
}

// The name returned also steers SendSmsCaptcha: a usage moved to or from "SendSmsByAes" changes
// the token and the user name sent as well.
QString TVlmHelper::CaptchaSmsMethod(TCaptchaUsage usage)
{
    switch (usage) {
    case TCaptchaUsage::cuLogin:
    case TCaptchaUsage::cuEditMobile:
    case TCaptchaUsage::cuResetPassword:
    case TCaptchaUsage::cuMasterMobileVerify: return QStringLiteral("SendSmsByRsa");
    case TCaptchaUsage::cuRegister:
    case TCaptchaUsage::cuRetrievePassword: return QStringLiteral("SendSmsByAes");
    case TCaptchaUsage::cuYch:
    case TCaptchaUsage::ceExport:
    case TCaptchaUsage::cuOther: break;
    }
    return QStringLiteral("SendSmsByExt");
}

void TVlmHelper::SendSmsCaptcha(const QString &userName, const QString &mobile, TCaptchaUsage usage)
{
    const QString method = CaptchaSmsMethod(usage);
    // Only the sends for an account without a session (registration, recovery) name the account and
    // carry the pre-login token; the others go with the bearer the client holds (the sign-in's login
    // session, or the session).
    const bool forAccount = method == QLatin1String("SendSmsByAes");
    TJson body = TJson::Object();
    body.Add("mobile", mobile);
    body.Add("smsCodeType", CaptchaUsageText(usage));
    if (forAccount)
        body.Add("userName", userName);
    const IVlmResponsePtr reply = Call(*this, method, body, forAccount);
    // A refused SMS may carry the provider's own code, which RaiseSmsError turns into a readable
    // message; RaiseFailed would not look for it.
    if (!reply->GetSuccess())
        RaiseSmsError(*reply);
}

QString TVlmHelper::GetCurrentUserMobile()
{
    const IVlmResponsePtr reply = Call(*this, QStringLiteral("UserInfoGetRsa"), TJson::Object(), false);
    RaiseFailed(reply);
    return reply->GetData().ValueByName("mobile");
}

IVlmResponsePtr TVlmHelper::RegisterUser(const QString &userName, const QString &password, const QString &smsCode,
                                         const QString &imgCode, const QString &remark, const QString &mobile)
{
    // Registered with the log mask before the password enters the body, so it is already known
    // when the call runs.
    TLogMask::AddSecret(password);
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("userPwd", password);
    body.Add("mobile", mobile);
    body.Add("remark", remark);
    body.Add("imgCode", imgCode);
    body.Add("smsCode", smsCode);
    body.Add("clientVersion", BuildTime());
    return Call(*this, QStringLiteral("UserRegister"), body, true);
}

// The body names no account: the session's bearer decides whose password changes, so this works
// only while signed in.
IVlmResponsePtr TVlmHelper::ResetPassword(const QString &newPassword, const QString &smsCode)
{
    TLogMask::AddSecret(newPassword);
    TJson body = TJson::Object();
    body.Add("newPwd", newPassword);
    body.Add("smsCode", smsCode);
    return Call(*this, QStringLiteral("ResetSelfPwd"), body, false);
}

// Works without a session, so the body itself names the account and carries both the image and the
// SMS code.
IVlmResponsePtr TVlmHelper::RetrievePassword(const QString &userName, const QString &newPassword,
                                             const QString &smsCode, const QString &imgCode, const QString &mobile)
{
    TLogMask::AddSecret(newPassword);
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("newPwd", newPassword);
    body.Add("mobile", mobile);
    body.Add("imgCode", imgCode);
    body.Add("smsCode", smsCode);
    return Call(*this, QStringLiteral("ForgetPwdReset"), body, true);
}
