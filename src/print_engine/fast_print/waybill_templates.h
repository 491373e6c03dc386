// waybill_templates.h — the process-wide list of waybill templates the fast-print engine looks up by code:
// one per row of top_logistics_company, completed for the Cainiao standard templates by a built-in
// catalogue of standard template ids, names and addresses. Each template knows its marketplace, its
// waybill type, its courier and the class of its custom-area template. The list refreshes when the
// templates change or the database is connected again; a refresh only adds templates not yet listed.
#pragma once

#include "platform/waybill/waybill_template.h"
#include "runtime/json.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

class IDBProvider;

class IWaybillPrintTemplates : public virtual IWaybillTemplates {
public:
    virtual void Refresh() = 0;
};
using IWaybillPrintTemplatesPtr = std::shared_ptr<IWaybillPrintTemplates>;

class TWaybillTemplates : public TBasePrintTemplates, public virtual IWaybillPrintTemplates {
public:
    // database: where Refresh reads top_logistics_company (the print provider's worker), kept alive by
    // the list.
    explicit TWaybillTemplates(std::shared_ptr<IDBProvider> database);
    ~TWaybillTemplates() override;

    IWaybillTemplatePtr GetWaybillTemplates(int index) const override;
    IPrintTemplatePtr ByCode(const QString &code) const override;
    void Refresh() override;

    // {"Provider": "CaiNiao", "standard_template_id", "standard_template_name", "standard_template_url"}
    // of a standard Cainiao template code; null when the catalogue has none.
    TJson FindKnownTemplate(const QString &code) const;
    int KnownTemplateCount() const { return int(FKnownTemplates.size()); }

    // The code=id pairs of the standard Cainiao templates, in the system's order.
    static const QList<QPair<QString, int>> &StandardTemplateIds();
    // The custom-area template class of a provider's templates ("CaiNiao", "Pdd"), set where that class
    // lives.
    static void SetCustomTemplateClass(const QString &provider, TUserCustomTemplateClass customClass);

private:
    void LoadKnownTemplates();

    std::shared_ptr<IDBProvider> FDatabase;
    mutable std::recursive_mutex FLock;  // the children, added by a refresh while others look up
    QMap<QString, TJson> FKnownTemplates;
};

// The shared list, made and refreshed on first use through the print provider's worker; it refreshes
// itself on "Template.Logistics.Changed" and "System.Database.Connected".
// database: the worker a list made by this call reads through (the shared print provider's when null).
std::shared_ptr<TWaybillTemplates> GetWaybillPrintTemplates(std::shared_ptr<IDBProvider> database = nullptr);
void ReleaseWaybillPrintTemplates();
