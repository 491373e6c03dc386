/*
 * Builds and keeps one process-wide list of waybill templates, merging the rows of
 * top_logistics_company with a catalogue of standard templates read from a resource.
 * GetWaybillPrintTemplates makes the list on first use and fills it through Refresh; two database
 * signals later run Refresh again on whichever list is shared at that moment. Refresh turns each
 * row with a new code into a template, picking its platform, bill type, custom-area class and
 * courier from the provider named in its JSON. GSharedLock guards the shared pointer, FLock the
 * list's contents, and GClassesLock the registered custom classes.
 */
#include "print_engine/fast_print/waybill_templates.h"

#include "data/connection/db_signals.h"
#include "data/query/database_provider.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/fast_print/custom_area_templates.h"
#include "print_engine/fast_print/print_provider.h"
#include "runtime/log.h"

#include <QFile>

namespace {
std::mutex GSharedLock;
std::shared_ptr<TWaybillTemplates> GShared;

std::mutex GClassesLock;
// A function-local static, so the map exists whenever the first registration comes, even from
// another file's static initialiser. Callers must hold GClassesLock while they use the reference.
QMap<QString, TUserCustomTemplateClass> &CustomClasses()
{
    static QMap<QString, TUserCustomTemplateClass> classes;
    return classes;
}

// Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of
// the virtual base (a false -Warray-bounds).
[[gnu::noinline]] TWaybillTemplates *NewTemplates(std::shared_ptr<IDBProvider> database)
{
    return new TWaybillTemplates(std::move(database));
}

// A template of the list: the list knows the older provider name "JingDong" as JD's, which the template
// model alone does not, so the platform the list found is the template's.
class TListedWaybillTemplate final : public TBaseWaybillTemplate {
public:
    using TBaseWaybillTemplate::TBaseWaybillTemplate;
    // The platform is held weakly, so a template doesn't keep it alive; once it is gone, or was
    // never set, the base class's own lookup answers.
    IShopPlatformServicePtr GetPlatform() const override
    {
        if (IShopPlatformServicePtr platform = FListedPlatform.lock())
            return platform;
        return TBaseWaybillTemplate::GetPlatform();
    }
    void SetListedPlatform(const IShopPlatformServicePtr &platform) { FListedPlatform = platform; }

private:
    std::weak_ptr<IShopPlatformService> FListedPlatform;
};

[[gnu::noinline]] TListedWaybillTemplate *NewListedTemplate(const QString &companyCode)
{
    return new TListedWaybillTemplate(companyCode);
}

// A registered class wins over the built-in ones below. The test is on the key, so even an empty
// function registered for "CaiNiao" replaces the default. Other providers without a registration
// get nullptr.
TUserCustomTemplateClass CustomClassOf(const QString &provider)
{
    {
        std::lock_guard lock(GClassesLock);
        if (CustomClasses().contains(provider))
            return CustomClasses().value(provider);
    }
    if (provider == QLatin1String("CaiNiao"))
        return [](const IPrintTemplatePtr &parent) { return std::make_shared<TCaiNiaoCustomTemplate>(parent); };
    if (provider == QLatin1String("Pdd"))
        return [](const IPrintTemplatePtr &parent) { return std::make_shared<TPddWaybillCustomTemplate>(parent); };
    return nullptr;
}
}  // namespace

// Codes are unique here but ids are not: 250621 and 250934 each serve two codes, so an id can't be
// turned back into one code.
const QList<QPair<QString, int>> &TWaybillTemplates::StandardTemplateIds()
{
    static const QList<QPair<QString, int>> ids = [] {
        const char *table =
            "901=CxZJS 401=CxYUNDA 1101=CxGTO 1301=CxDBKD 701=CxEMS 1401=CxQFKD 801=CxPOSTB 1001=CxUC 1601=CxEYB "
            "201=CxSTO 34725=CxRFD 1501=CxSF 301=CxZTO 101=CxYTO 601=CxTTKDEX 501=CxHTKY 1201=CxFAST 75104=C3ZJS "
            "76303=C3YUNDA 75504=C3GTO 75304=C3DBKD 76503=C3EMS 76802=C3QFKD 75704=C3POSTB 75105=C3UC 75404=C3EYB "
            "75402=C3STO 75603=C3RFD 74805=C3ZTO 72417=C3YTO 76403=C3TTKDEX 74606=C3HTKY 74806=C3FAST "
            "183119=CxANE56 183020=C3ANE56 251315=CxANE56Cluster 181603=CxKuaYue 182004=C3KuaYue "
            "250621=CxDBKDCluster 250621=C3DBKDCluster 249422=C3XFWL 249128=CxXFWL 250934=C3BESTQJT "
            "250934=C3BESTQJTCluster";
        QList<QPair<QString, int>> out;
        // Pieces must be separated by exactly one space, also across the joined literals; a
        // doubled space would yield an entry with an empty code and id 0.
        for (const QString &pair : QString::fromLatin1(table).split(u' ')) {
            const int eq = pair.indexOf(u'=');
            // The text has the id first, the pair has the code first: "901=CxZJS" has eq 3 and
            // becomes ("CxZJS", 901).
            out.append({pair.mid(eq + 1), pair.left(eq).toInt()});
        }
        return out;
    }();
    return ids;
}

// Takes effect for templates that Refresh adds afterwards; those already listed keep the class
// they were given, so register before the list is first requested.
void TWaybillTemplates::SetCustomTemplateClass(const QString &provider, TUserCustomTemplateClass customClass)
{
    std::lock_guard lock(GClassesLock);
    CustomClasses()[provider] = std::move(customClass);
}

TWaybillTemplates::TWaybillTemplates(std::shared_ptr<IDBProvider> database) : FDatabase(std::move(database))
{
    LoadKnownTemplates();
    // The handler captures nothing and takes its own reference to the shared list, so the list
    // can't be destroyed during Refresh even if it is released meanwhile. GSharedLock is let go
    // before Refresh starts, so the query doesn't hold up other users of that lock. Here "this" is
    // just the key under which the destructor clears the waits.
    const auto refresh = [] {
        if (const std::shared_ptr<TWaybillTemplates> shared = [] {
                std::lock_guard lock(GSharedLock);
                return GShared;
            }()) {
            try {
                shared->Refresh();
            } catch (const std::exception &e) {
                TLog::Error(QStringLiteral("快捷打印"), QStringLiteral("刷新面单模板列表失败:%1").arg(ExceptionMessage(e)));
            }
        }
    };
    TDbSignals::Wait(QStringLiteral("Template.Logistics.Changed"), refresh, this);
    TDbSignals::Wait(QStringLiteral("System.Database.Connected"), refresh, this);
}

// May run with GSharedLock held, when ReleaseWaybillPrintTemplates drops the last reference, so
// nothing here may take that lock.
TWaybillTemplates::~TWaybillTemplates()
{
    TDbSignals::Clear(this);
}

void TWaybillTemplates::LoadKnownTemplates()
{
    QFile file(QStringLiteral(":/print/CaiNiaoStdTemplates.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;  // without a catalogue no template is known
    const TJson catalogue = TJson::Parse(file.readAll());
    // The map points into catalogue, which must stay alive and unchanged until the loop below has
    // copied the values out. If an id occurs twice, the later entry replaces the earlier.
    QMap<qint64, const TJson *> byId;
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TJson *list = catalogue[i].ItemByPath(QStringLiteral("standard_templates.standard_template_do"));
        for (int k = 0; list && k < list->Count(); ++k)
            byId.insert((*list)[k].IntByName(QStringLiteral("standard_template_id")), &(*list)[k]);
    }
    for (const auto &[code, id] : StandardTemplateIds()) {
        const TJson *entry = byId.value(id);
        if (!entry)
            continue;
        // No standard_waybill_type is stored, so a template that takes its JSON from here gets
        // Refresh's default of 0 for it.
        TJson known = TJson::Object();
        known.Set(QStringLiteral("Provider"), TJson(QStringLiteral("CaiNiao")));
        known.Set(QStringLiteral("standard_template_id"), TJson(qint64(id)));
        known.Set(QStringLiteral("standard_template_name"), TJson(entry->ValueByName(QStringLiteral("standard_template_name"))));
        known.Set(QStringLiteral("standard_template_url"), TJson(entry->ValueByName(QStringLiteral("standard_template_url"))));
        FKnownTemplates.insert(code, known);  // sorted by code
    }
}

TJson TWaybillTemplates::FindKnownTemplate(const QString &code) const
{
    return FKnownTemplates.value(code);
}

// Gives nullptr when the entry at this index is not a waybill template.
IWaybillTemplatePtr TWaybillTemplates::GetWaybillTemplates(int index) const
{
    std::lock_guard lock(FLock);
    return std::dynamic_pointer_cast<IWaybillTemplate>(GetTemplates(index));
}

IPrintTemplatePtr TWaybillTemplates::ByCode(const QString &code) const
{
    std::lock_guard lock(FLock);
    return TBasePrintTemplates::ByCode(code);
}

// Only adds: a code already listed is skipped, so changed rows don't alter its template and
// deleted rows don't remove it. Pointers handed out earlier therefore stay in the list.
void TWaybillTemplates::Refresh()
{
    TDataSetPtr rows = FDatabase->NewDataSet(QStringLiteral(
        "SELECT top_template_code,top_company_id,top_company_name,top_company_short_name,top_company_code,top_exts,"
        "top_template_name FROM top_logistics_company ORDER BY top_logistics_company_id"));
    // Hands the data set back on every way out, exceptions included. It refers to rows, so it must
    // be declared after it.
    struct TReleased {
        IDBProvider &db;
        TDataSetPtr &set;
        ~TReleased() { db.ReleaseDataSet(set); }
    } released{*FDatabase, rows};

    // Taken after the data set is obtained, so lookups wait for the walk over the rows and not for
    // NewDataSet.
    std::lock_guard lock(FLock);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString code = rows->FieldByName(QStringLiteral("top_template_code")).AsString();
        bool listed = false;
        // Also catches repeats within one run: of two rows with the same code, the one with the
        // lower top_logistics_company_id wins. FLock is already held, so this walks GetTemplates
        // instead of calling ByCode, which locks it itself.
        for (int i = 0; i < GetCount() && !listed; ++i) {
            const IPrintTemplatePtr existing = GetTemplates(i);
            listed = existing && existing->GetCode() == code;
        }
        if (listed)
            continue;
        const QString companyCode = rows->FieldByName(QStringLiteral("top_company_code")).AsString();
        const std::shared_ptr<TListedWaybillTemplate> tpl(NewListedTemplate(companyCode));
        Add(tpl);
        tpl->SetCode(code);
        tpl->SetDisplayName(rows->FieldByName(QStringLiteral("top_template_name")).AsString());

        TJson exts = TJson::Parse(rows->FieldByName(QStringLiteral("top_exts")).AsString());
        // The row's own JSON counts only if it is a non-empty object; otherwise the catalogue
        // entry for the code is used, then an empty object. A CxSTO row with blank top_exts thus
        // becomes a "CaiNiao" template with id 201, provided the catalogue has that id.
        if (!exts.IsObject() || exts.Count() == 0) {
            exts = FindKnownTemplate(code);
            if (exts.IsNull())
                exts = TJson::Object();
        }
        tpl->GetExts() = exts;
        tpl->SetUrl(exts.ValueByName(QStringLiteral("standard_template_url")));

        const QString provider = exts.ValueByName(QStringLiteral("Provider"));
        // Stays null for "Company" and for unknown providers; these get no courier, and their bill
        // type stays as the template was constructed.
        IShopPlatformServicePtr platform;
        if (provider == QLatin1String("Company")) {
            // a courier's own template: no marketplace, no courier of a marketplace
        } else if (provider == QLatin1String("CaiNiao")) {
            platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
            const int standard = int(exts.IntByName(QStringLiteral("standard_waybill_type"), 0));
            TWaybillType type = platform ? platform->ToWaybillType(standard) : TWaybillType(standard);
            // Freight templates, recognised by their display name, would otherwise count as
            // custom; the code's prefix decides instead. CxDBKDCluster becomes wtGiggitStandard
            // and C3DBKDCluster wtGiggitStandard_3.
            if (type == TWaybillType::wtCustom && tpl->GetDisplayName().contains(QStringLiteral("快运"))) {
                if (code.startsWith(QLatin1String("C1")))
                    type = TWaybillType::wtStandard_1;
                else if (code.startsWith(QLatin1String("Cx")))
                    type = TWaybillType::wtGiggitStandard;
                else
                    type = TWaybillType::wtGiggitStandard_3;
            }
            tpl->SetBillType(type);
            tpl->SetCustomTemplateClass(CustomClassOf(provider));
        } else if (provider == QLatin1String("JD") || provider == QLatin1String("JingDong")) {
            platform = ShopPlatformServices().ByCode(QStringLiteral("Jop"));
            tpl->SetListedPlatform(platform);
            tpl->SetBillType(TWaybillType::wtJdHot);
        } else if (provider == QLatin1String("Pdd")) {
            platform = ShopPlatformServices().ByCode(QStringLiteral("Pdd"));
            // A missing type counts as 1 here, not 0 as for CaiNiao.
            const int standard = int(exts.IntByName(QStringLiteral("standard_waybill_type"), 1));
            tpl->SetBillType(platform ? platform->ToWaybillType(standard) : TWaybillType(standard));
            tpl->SetCustomTemplateClass(CustomClassOf(provider));
        }
        const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
        if (couriers) {
            // Tries the marketplace's code, then its internal code, and only then adds the courier
            // to the platform's list, with companyCode standing in for a missing internalCode.
            ILogisticsCompanyPtr company = couriers->ByCode(companyCode);
            if (!company)
                company = couriers->ByInternalCode(companyCode);
            if (!company)
                company = couriers->Add(rows->FieldByName(QStringLiteral("top_company_id")).AsInt64(), companyCode,
                                        exts.ValueByName(QStringLiteral("internalCode"), companyCode),
                                        rows->FieldByName(QStringLiteral("top_company_name")).AsString());
            tpl->SetCompany(company);
        }
    }
}

// The database argument matters only to the call that creates the list; later calls ignore it, and
// a null one means the print provider.
std::shared_ptr<TWaybillTemplates> GetWaybillPrintTemplates(std::shared_ptr<IDBProvider> database)
{
    std::shared_ptr<TWaybillTemplates> list;
    {
        std::lock_guard lock(GSharedLock);
        if (GShared)
            return GShared;
        // Constructed under GSharedLock so that two first callers can't make two lists; the
        // constructor must therefore not take this lock itself.
        list.reset(NewTemplates(database ? std::move(database) : GetPrintProvider()));
        GShared = list;
    }
    // Run outside GSharedLock. Unlike in the signal handler, an exception from it reaches the
    // caller.
    list->Refresh();
    return list;
}

// Drops just the shared reference: holders keep their list, though signals no longer refresh it,
// and the next GetWaybillPrintTemplates builds a new one.
void ReleaseWaybillPrintTemplates()
{
    std::lock_guard lock(GSharedLock);
    GShared.reset();
}
