// captcha_usage.h — what an image or SMS verification code is for; it travels with every code request.
#pragma once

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
