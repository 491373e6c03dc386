// login_audit.h — what the sign-in and the risk verification need of the marketplace security audit:
// the security session id, action and login reports, the account's risk and the SMS risk verification.
// Taobao's audit worker answers once start-up made it (or whatever a test registers); without it a
// stand-in answers as the system does when the security library is absent (the local client id, no
// risk, nothing reported).
#pragma once

#include <QString>

#include <memory>

class ILoginAudit {
public:
    virtual ~ILoginAudit() = default;
    virtual QString GetSecurityId() = 0;
    virtual void ReportAction(const QString &action) = 0;
    // result: "success" or "fail".
    virtual void ReportLogin(const QString &userId, const QString &shopNicks, const QString &message,
                             const QString &result) = 0;
    virtual double RiskLevel() = 0;
    // Starts an SMS verification; empty on failure.
    virtual QString GetVerifyToken(const QString &userId, const QString &mobile) = 0;
    virtual bool CheckVerifyCode(const QString &token, const QString &code) = 0;
    virtual bool VerifyPassed(const QString &token) = 0;
    // Raises the audit's message ("未知错误" when it gives none) unless the reset succeeds.
    virtual void RiskReset() = 0;

    static ILoginAudit &Current();
    // nullptr brings the stand-in back.
    static void Register(std::shared_ptr<ILoginAudit> audit);
};
