// taobao_ych_worker.h — Taobao's data-security audit: the order views and sends collected in memory and
// uploaded in chunks through the vendor's gateway, the login reports, the audit session id of this client
// and the risk level and SMS verification asked of Taobao's audit service as signed form requests. Taobao's
// audit client library does not exist here: the session id falls back to the gateway client's id and
// action reports answer false.
#pragma once

#include "platform/model/http_pair.h"
#include "runtime/json.h"
#include "tasks/security_log.h"

#include <QString>
#include <QStringList>

#include <mutex>

class TTaobaoYchWorker {
public:
    static constexpr int ChunkSize = 100;
    static constexpr double RiskThreshold = 0.5;
    // A deferred or failed upload is tried again after this long.
    static constexpr qint64 RetryDelayMs = 60000;
    static constexpr int MaxKeptEntries = 5000;
    static constexpr const char *AppName = "Velmora_批量发货_快递单打印软件";

    TTaobaoYchWorker();
    ~TTaobaoYchWorker();

    // The instance made at start-up; nullptr before it.
    static TTaobaoYchWorker *Instance();

    void ReportOrder(const QString &action, const QString &jsonText, const QString &fields = QString());
    void ReportOrder(const QString &action, const QStringList &orderIds, const QString &fields = QString());
    void ReportSend(const QString &orderIdList, const QString &target);
    void ReportLogin(const QString &userId, const QString &shops, const QString &message, const QString &result);
    void ReportApiCall(const QString &, const QString &) {}
    // Without the audit client library nothing is reported.
    static bool ReportAction(const QString &action);
    QString GetSecurityId();

    double RiskLevel();
    void RiskReset();
    QString GetVerifyToken(const QString &userId, const QString &mobile);
    void SendVerifyCode(const QString &token);
    bool CheckVerifyCode(const QString &token, const QString &code);
    bool VerifyPassed(const QString &token);

    // The risk check of the sign-in: on when the server setting says so and the risk is above 0.5.
    static bool NeedsVerification(bool riskCheck, double risk) { return riskCheck && risk > RiskThreshold; }

    // One upload run.
    void Execute();
    TJson Cached() const;
    TSecurityTaskRunner &Runner() { return FRunner; }

    // The address of an audit method: the gateway's scheme, the label's host, "/event/" for "gw".
    static QString AuditUrl(const QString &label, const QString &method);
    // The parameters with "sign" appended: MD5 of secret + name1 + value1 + … + secret over the
    // parameters sorted by name (ASCII case ignored), upper-case hex.
    static QList<QPair<QString, QString>> Signed(QList<QPair<QString, QString>> params, const QString &secret);

private:
    IVlmResponsePtr CallAuditService(const QString &method, QList<QPair<QString, QString>> params,
                                     const QString &label);
    void AddIds(const QString &action, const QStringList &ids, bool checked);
    void Wake();
    void UploadMember(const QString &member, const TJson &groups, TJson &failed);

    mutable std::mutex FLock;
    TJson FCached = TJson::Object();
    QString FSecurityId;
    qint64 FWake = 0;
    TSecurityTaskRunner FRunner;
};
