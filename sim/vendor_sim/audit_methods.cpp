/*
 * Registers the audit calls of three gateways through one shared handler that differs only in
 * method name, authentication kind and required parameters. A call lacking a parameter is refused
 * and leaves no trace; an accepted one is appended to the method's list in the state before
 * success is answered.
 */
#include "vendor_sim/audit_methods.h"

#include "vendor_sim/vendor_sim.h"

#include <QStringList>

void RegisterAuditMethods(TVendorSim &sim)
{
    auto add = [&sim](const char *gateway, const char *method, TSimAuth auth, QStringList required) {
        const QString name = QString::fromLatin1(method);
        sim.AddMethod(QString::fromLatin1(gateway), name, auth, [name, required](TSimContext &context) {
            // Only presence is checked, not the value, and the first missing name in the list is
            // the one reported.
            for (const QString &param : required)
                if (!context.request.params.Contains(param))
                    return SimFail(-1, QString::fromUtf8("缺少参数 ") + param);
            // The method name becomes a step of the dotted path, so it must contain no dot.
            context.state.data.ForcePath(QStringLiteral("audit.") + name).Add(context.request.params);
            return SimOk(TJson(true));
        });
    };
    add("pinduoduo-v8", "PddCloudSecurityEventTrackingLoginSuccess", TSimAuth::Session,
        {"hardEnvInfo", "mallIdList", "userId", "userIp"});
    // A failed sign-in has no session: the pre-login token stands in for it.
    add("pinduoduo-v8", "PddCloudSecurityEventTrackingLoginFail", TSimAuth::PreLogin,
        {"hardEnvInfo", "loginMessage", "mallIdList", "userId", "userIp"});
    add("pinduoduo-v8", "PddCloudSecurityEventTrackingBatchOrder", TSimAuth::Session, {"eventType", "orderEvents"});
    add("kuaishou-v8", "KuaishouSecurityLogBatch", TSimAuth::PreLogin, {"method", "data"});
    for (const char *method : {"DouyinAntispamUserLogin", "DouyinAntispamOrderSend", "DouyinAntispamOrderQuery"})
        add("douyin-v8", method, TSimAuth::Session, {"eventTime", "params", "shopId"});
}
