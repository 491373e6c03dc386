// base_logistics_tracer.h — the base of the trace providers that ask an HTTP service directly for one
// waybill's trace: a URL template with "[" name "]" macros (time stamps, random values, the courier code
// as the service names it, the number, the platform), an optional referer, a map of courier codes, and the
// reply parser a concrete tracer supplies. Also the decoding of a step's text into a package state, which
// the step classification of the tracking window uses.
#pragma once

#include "platform/couriers/logistics_trace.h"
#include "platform/helpers/macro_manager.h"
#include "platform/model/shop_ident.h"
#include "runtime/json.h"

#include <QMap>
#include <QString>

#include <memory>

class TBaseLogisticsTracer : public TBaseShopIdent, public virtual ILogisticsTraceProvider {
public:
    TBaseLogisticsTracer(const QString &code, const QString &displayName);
    ~TBaseLogisticsTracer() override = default;

    // The order's waybill number with its courier (no courier code for a courier of id -1 or none).
    ILogisticsTracePtr Trace(const IOrderItemPtr &order) override;
    // The template expanded, posted without a body; nullptr for an empty template or an empty URL. An HTTP
    // status other than 200 raises the shop error of a failed call; a reply that is not JSON raises too.
    ILogisticsTracePtr Trace(const QString &platform, const QString &companyCode, const QString &number) override;

    void AddMap(const QString &systemCode, const QString &serviceCode);
    const QString &UrlTemplate() const { return FUrlTemplate; }
    void SetUrlTemplate(const QString &value) { FUrlTemplate = value; }
    const QString &HttpReferer() const { return FHttpReferer; }
    void SetHttpReferer(const QString &value) { FHttpReferer = value; }

    // The state a step's text speaks of: the first group of words, in a fixed order, of which the text
    // contains one ("退回"/"未签收" a problem, then signed, refused, collected, arrived, sent on, out for
    // delivery); laUnknown when none.
    static TLogisticsAction DecodeAction(const QString &status);

    // The URL the template gives for one waybill now (the macros evaluated afresh), before BeforeRequest.
    QString ExpandUrl(const QString &platform, const QString &companyCode, const QString &number);
    // The built-in macros on a manager (tests and concrete tracers).
    static void RegisterBuiltInMacros(TMacroManager &macros);

protected:
    virtual ILogisticsTracePtr ParseTraceReply(const TJson &reply) = 0;
    // The service's code of a courier: the mapped one, else the code itself.
    virtual QString GetTargetCompanyCode(const QString &companyCode);
    virtual void RegisterMacros(TMacroManager &macros);
    virtual void BeforeRequest(QString &url);

    QMap<QString, QString> &GetCompanyCodes();

private:
    QString FUrlTemplate;
    QString FHttpReferer;
    std::unique_ptr<QMap<QString, QString>> FCompanyCodes;
};
