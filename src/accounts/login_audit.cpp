#include "accounts/login_audit.h"

#include "platform/shop_exception.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

#include <mutex>

namespace {

class TNoLoginAudit : public ILoginAudit {
public:
    QString GetSecurityId() override { return TVlmHelper::GetCurrent().GetLocalClientId(); }
    void ReportAction(const QString &) override {}
    void ReportLogin(const QString &userId, const QString &, const QString &message, const QString &result) override
    {
        TLog::Debug(QStringLiteral("安全审计"), QStringLiteral("%1 登录 %2：%3").arg(userId, result, message));
    }
    double RiskLevel() override { return 0; }
    QString GetVerifyToken(const QString &, const QString &) override { return QString(); }
    bool CheckVerifyCode(const QString &, const QString &) override { return false; }
    bool VerifyPassed(const QString &) override { return false; }
    void RiskReset() override { RaiseShopError(-99, QStringLiteral("未知错误")); }
};

std::mutex Lock;
std::shared_ptr<ILoginAudit> Registered;

} // namespace

ILoginAudit &ILoginAudit::Current()
{
    static TNoLoginAudit standIn;
    std::lock_guard lock(Lock);
    return Registered ? *Registered : static_cast<ILoginAudit &>(standIn);
}

void ILoginAudit::Register(std::shared_ptr<ILoginAudit> audit)
{
    std::lock_guard lock(Lock);
    Registered = std::move(audit);
}
