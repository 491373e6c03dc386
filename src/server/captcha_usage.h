// captcha_usage.h — what an image captcha or an SMS code is asked for, with the gateway's code type and
// the SMS method each purpose goes through.
#pragma once

#include <QString>

enum class TCaptchaUsage {
    cuLogin,
    cuEditMobile,
    cuResetPassword,
    cuRegister,
    cuRetrievePassword,
    cuYch,
    ceExport,
    cuMasterMobileVerify,
    cuOther,
};

// "imgCodeType" / "smsCodeType" of the usage (empty for cuOther).
QString CaptchaCodeType(TCaptchaUsage usage);
// "SendSmsByRsa", "SendSmsByAes" or "SendSmsByExt".
QString CaptchaSmsMethod(TCaptchaUsage usage);
