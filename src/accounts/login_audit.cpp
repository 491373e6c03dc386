#include "accounts/login_audit.h"

#include "adapters/taobao/taobao_ych_worker.h"
#include "platform/model/shop_exception.h"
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
    // Nothing can be reset here, so it raises; a plain return would tell the caller that the reset
    // succeeded.
    void RiskReset() override { RaiseShopError(-99, QStringLiteral("未知错误")); }
};

// Taobao's security audit, when start-up made its worker.
class TTaobaoLoginAudit : public ILoginAudit {
public:
    // Must come before the calls that go through FWorker, which use the pointer unchecked; Current
    // sees to that. The worker is borrowed, not owned.
    void Use(TTaobaoYchWorker &worker) { FWorker = &worker; }
    QString GetSecurityId() override { return FWorker->GetSecurityId(); }
    void ReportAction(const QString &action) override { TTaobaoYchWorker::ReportAction(action); }
    void ReportLogin(const QString &userId, const QString &shopNicks, const QString &message, const QString &result) override
    {
        FWorker->ReportLogin(userId, shopNicks, message, result);
    }
    double RiskLevel() override { return FWorker->RiskLevel(); }
    QString GetVerifyToken(const QString &userId, const QString &mobile) override
    {
        return FWorker->GetVerifyToken(userId, mobile);
    }
    bool CheckVerifyCode(const QString &token, const QString &code) override { return FWorker->CheckVerifyCode(token, code); }
    bool VerifyPassed(const QString &token) override { return FWorker->VerifyPassed(token); }
    void RiskReset() override { FWorker->RiskReset(); }

private:
    TTaobaoYchWorker *FWorker = nullptr;
};

// Guards Registered, and also the re-pointing of the one Taobao adapter in Current.
std::mutex Lock;
std::shared_ptr<ILoginAudit> Registered;

} // namespace

// The reference does not keep a registered audit alive. Fetch it anew rather than holding it
// across Register, which may destroy the former one.
ILoginAudit &ILoginAudit::Current()
{
    static TNoLoginAudit standIn;
    std::lock_guard lock(Lock);
    if (Registered)
        return *Registered;
    if (TTaobaoYchWorker *worker = TTaobaoYchWorker::Instance()) {
        static TTaobaoLoginAudit taobao;
        taobao.Use(*worker);
        return taobao;
    }
    return standIn;
}

void ILoginAudit::Register(std::shared_ptr<ILoginAudit> audit)
{
    std::lock_guard lock(Lock);
    Registered = std::move(audit);
}
