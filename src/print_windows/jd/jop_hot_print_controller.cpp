/*
 * Asks JD for waybill numbers for the selected shipment groups and prints their labels, one
 * spooled report job per group. StartPrint guards and finishes a run, Run validates the inputs and
 * walks the groups, HandleGroup settles shop, sender and number for one group, and RequestNumber
 * and PrintCopies do the asking and the printing. Everything gathered during a run sits in one
 * TRunState passed by reference, while the window's choices stay in FFields between runs. Sorting
 * data travels from the JD order into TJopSortData, then both into a per-group cache as JSON and
 * into the template's variables, which is what makes a reprint without a new request possible.
 * Show has to fill the contract shop list before a run, because HandleGroup ends the run when no
 * contract shop is selected.
 */
#include "print_windows/jd/jop_hot_print_controller.h"

#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_ship_address.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/areas/contact_data.h"
#include "platform/areas/split_address.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_data_sets.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/dispatcher/report_spool.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/jop_api.h"

#include <QDir>
#include <QSet>

#include <array>

namespace {

const QString JopHotLogTag = QStringLiteral("[京东热敏]");
const QString JopHotLine = QStringLiteral("\r\n");

// Wraps text as a quoted literal for the report variables. Inner apostrophes are doubled so that
// they cannot end the literal early: a'b becomes 'a''b'.
QString JopHotQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// A trimmed edit's text, the default when it is empty.
QString JopHotText(const QString &text, const char *fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

IShopPlatformServicePtr JdPlatform()
{
    return ShopPlatformServices().ByCode(QStringLiteral("Jop"));
}

// Yields null both for an unknown platform and for an account that platform does not hold, so
// callers need only one check.
IShopItemPtr JopHotShopOf(const QString &shopKind, const QString &account)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(account) : nullptr;
}

// An absent ident gives empty text rather than "0", so a label field without data prints blank.
QString IdText(const IShopIdentPtr &ident)
{
    return ident ? QString::number(ident->GetId()) : QString();
}

QString NameText(const IShopIdentPtr &ident)
{
    return ident ? ident->GetDisplayName() : QString();
}

// SortKeys, SortVariables and SortFields are parallel tables of fifteen entries matched by
// position alone. Index 6, for example, joins the key SlideNo, the template variable 目的道口号 and the
// member SlideNo. Insert, remove or reorder an entry in all three together, otherwise values land
// under the wrong name. Changing a key also makes the sorting data already cached under the old
// one unreadable.
const char *const SortKeys[] = {"SortCenter.Id",   "SortCenter.Name", "SortCenter.CrossCode", "SortCenter.TabletrolleyCode",
                                "TargetCenter.Id", "TargetCenter.Name", "SlideNo",            "TargetCenter.TabletrolleyCode",
                                "Site.Id",         "Site.Name",       "Site.Road",            "aging.Id",
                                "aging.Name",      "ProductName",     "operationName"};
const char *const SortVariables[] = {"始发分拣中心编码", "始发分拣中心名称", "始发道口号",   "始发笼车号",   "目的分拣中心编码",
                                     "目的分拣中心名称", "目的道口号",       "目的笼车号",   "目的站点编码", "目的站点名称",
                                     "路区",             "时效",             "时效名称",     "产品类型",     "运营模式"};

// Returns pointers into the object passed in, so the array must not outlive it. ToJson and
// Variables are const and therefore walk a local copy, while FromJson writes through the pointers
// into its result.
std::array<QString *, 15> SortFields(TJopSortData &d)
{
    return {&d.SortCenterId,   &d.SortCenterName,   &d.SortCenterCrossCode, &d.SortCenterTabletrolleyCode,
            &d.TargetCenterId, &d.TargetCenterName, &d.SlideNo,             &d.TargetCenterTabletrolleyCode,
            &d.SiteId,         &d.SiteName,         &d.SiteRoad,            &d.AgingId,
            &d.AgingName,      &d.ProductName,      &d.OperationName};
}

// An order without presort data gives back a default object whose package count is not filled in.
// RequestNumber tests that count to decide whether the result is worth caching.
TJopSortData SortOf(const IOrderItemPtr &order, int packages)
{
    TJopSortData d;
    const auto sort = std::dynamic_pointer_cast<IJdPreSort>(order->GetExts()->ById(IJdPreSort::Iid()));
    if (!sort)
        return d;
    d.SortCenterId = IdText(sort->GetSourceSortCenter());
    d.SortCenterName = NameText(sort->GetSourceSortCenter());
    d.SortCenterCrossCode = sort->GetSourceCrossCode();
    d.SortCenterTabletrolleyCode = sort->GetSourceTabletrolleyCode();
    d.TargetCenterId = IdText(sort->GetTargetSortCenter());
    d.TargetCenterName = NameText(sort->GetTargetSortCenter());
    d.SlideNo = sort->GetSlideNo();
    d.TargetCenterTabletrolleyCode = sort->GetTargetTabletrolleyCode();
    d.SiteId = IdText(sort->GetSite());
    d.SiteName = NameText(sort->GetSite());
    d.SiteRoad = sort->GetRoad();
    d.AgingId = IdText(sort->GetAging());
    d.AgingName = NameText(sort->GetAging());
    d.ProductName = sort->GetProductName();
    d.OperationName = sort->GetOperationModeName();
    d.PackageCount = packages;
    return d;
}

} // namespace

TJson TJopSortData::ToJson() const
{
    TJson json = TJson::Object();
    TJopSortData copy = *this;
    const auto fields = SortFields(copy);
    for (size_t i = 0; i < fields.size(); ++i)
        json.Add(QString::fromLatin1(SortKeys[i]), *fields[i]);
    json.Add(QStringLiteral("packageCount"), PackageCount);
    return json;
}

// The exact inverse of ToJson. The package count is restored too, since HandleGroup compares it
// with the current run before trusting a cached entry.
TJopSortData TJopSortData::FromJson(const TJson &json)
{
    TJopSortData d;
    const auto fields = SortFields(d);
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = json.ValueByName(QString::fromLatin1(SortKeys[i]));
    d.PackageCount = int(json.IntByName(QStringLiteral("packageCount")));
    return d;
}

QList<QPair<QString, QString>> TJopSortData::Variables() const
{
    QList<QPair<QString, QString>> list;
    TJopSortData copy = *this;
    const auto fields = SortFields(copy);
    for (size_t i = 0; i < fields.size(); ++i)
        list.append({QString::fromUtf8(SortVariables[i]), *fields[i]});
    return list;
}

// State of a single run, created by StartPrint and discarded at its end, so area ids, handled
// groups and the printer choice never carry over to the next run.
struct TJopHotPrintController::TRunState {
    TPrintApi Print;
    TTradeApi Trades;
    TReportEngine Engine;
    // Built from Print, so it has to stay declared below it: members are initialised in
    // declaration order.
    TPrintDataSets Sets{Print};
    QString TemplateCode, CompanyCode, CompanyName;
    QString Weight, Volume, BaoJia;
    // The value used when the package box is left blank, since Run overwrites it only for
    // non-blank text.
    int Packages = 1;
    QString GoodsTypeId, PromiseTypeId;
    TDateTime PrintTime;
    QString SortFields;
    IShopItemPtr Contract;
    QString ContractAccount;
    TJson Sender;  // the contract shop's top_shop row
    QHash<QString, IJdAreaIdListPtr> AreaIds;
    QSet<qint64> Handled;
    int N = 1;
    int Numbers = 0;
    QString Printer;
    bool PrinterChosen = false;
};

TJopHotPrintController::TJopHotPrintController(TJopHotPrintHost host) : FHost(std::move(host)) {}

TJopHotPrintController::~TJopHotPrintController() = default;

// Swaps the payment marker in a template code, so a code like XPay1 becomes XCod1 for cash on
// delivery and turns back for a paid order. A code that already carries the wanted marker, or
// neither of them, is returned unchanged, which makes repeated calls harmless.
QString TJopHotPrintController::TwinFor(const QString &code, bool cod)
{
    QString twin = code;
    if (cod) {
        if (!twin.contains(QLatin1String("Cod")))
            twin.replace(QLatin1String("Pay"), QLatin1String("Cod"));
    } else if (!twin.contains(QLatin1String("Pay"))) {
        twin.replace(QLatin1String("Cod"), QLatin1String("Pay"));
    }
    return twin;
}

void TJopHotPrintController::SetTemplateName(const QString &name)
{
    FTemplateName = name;
    FTemplateCode = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateName(name)).ValueByName(QStringLiteral("top_template_code"));
}

// Besides resolving the name, this reloads the window state through Show, so unsaved edits of the
// stored fields are replaced by the saved settings and the log is emptied.
void TJopHotPrintController::SetTemplateCode(const QString &code)
{
    FTemplateCode = code;
    FTemplateName = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateCode(code)).ValueByName(QStringLiteral("top_template_name"));
    Show();
}

// The leading empty entry stands for no choice. Run skips the id lookup for it, and the order then
// gets an empty promiseTimeType tag.
QStringList TJopHotPrintController::PromiseTimeTypes() const
{
    QStringList names{QString()};
    const IShopPlatformServicePtr platform = JdPlatform();
    if (!platform)
        return names;
    const auto company = std::dynamic_pointer_cast<TJdLogisticsCompany>(platform->GetLogisticsService()->ByCode(QStringLiteral("JD")));
    if (const IShopIdentsPtr types = company ? company->GetPromiseTimeTypes() : nullptr)
        for (int i = 0; i < types->GetCount(); ++i)
            names << types->GetItems(i)->GetDisplayName();
    return names;
}

QStringList TJopHotPrintController::GoodsTypes() const
{
    QStringList names;
    const IShopPlatformServicePtr platform = JdPlatform();
    if (const IGoodsTypesPtr types = platform ? platform->GetGoodsTypes() : nullptr)
        for (int i = 0; i < types->GetCount(); ++i)
            names << types->GetItems(i)->GetDisplayName();
    return names;
}

// The two fresh delivery products accept only the listed goods types; anything else is replaced by
// 生鲜常温. The result is true only when the field was changed, so a caller knows to refresh, and a
// second call returns false.
bool TJopHotPrintController::ApplyFreshRule()
{
    static const QStringList fresh{QStringLiteral("生鲜特快"), QStringLiteral("生鲜特惠")};
    static const QStringList allowed{QStringLiteral("生鲜常温"), QStringLiteral("鲜活"), QStringLiteral("控温"),
                                     QStringLiteral("冷藏"),     QStringLiteral("冷冻"), QStringLiteral("深冷")};
    if (!fresh.contains(FFields.PromiseTimeType) || allowed.contains(FFields.GoodsType))
        return false;
    FFields.GoodsType = QStringLiteral("生鲜常温");
    return true;
}

// Rebuilds the contract shop list and reloads the saved fields. FShopTexts and FShops are filled
// in step, because SelectShop uses the index of a text as the index of the shop. Shops without a
// CustomerCode tag are left out, as they have no contract to ask numbers on.
void TJopHotPrintController::Show()
{
    TIniApi ini;
    const QString lastCode = ini.ReadString(Section, QStringLiteral("LastCustomerCode"));
    const QString lastShop = ini.ReadString(Section, QStringLiteral("LastShop"));
    FShopTexts.clear();
    FShops.clear();
    FShopIndex = -1;
    if (const IShopPlatformServicePtr platform = JdPlatform())
        if (const IShopServicePtr shops = platform->GetShopService())
            for (int i = 0; i < shops->GetCount(); ++i) {
                const IShopItemPtr shop = shops->GetItems(i);
                const QString code = shop->GetTags().Values(QStringLiteral("CustomerCode"));
                if (code.isEmpty())
                    continue;
                // Several shops may share one customer code, so the saved account decides between
                // them. With no saved account the first shop with the code wins.
                if (FShopIndex < 0 && code == lastCode && (lastShop.isEmpty() || shop->GetPlatformAccount() == lastShop))
                    FShopIndex = int(FShops.size());
                FShopTexts << code + u'|' + shop->GetPlatformAccount() + u'|' + shop->GetName();
                FShops << shop;
            }
    // A saved shop that is no longer listed falls back to the first entry. With an empty list the
    // index stays -1 and ContractShop returns null.
    if (FShopIndex < 0 && !FShops.isEmpty())
        FShopIndex = 0;
    const QString pick = ini.ReadString(Section, QStringLiteral("PickMethod"), QStringLiteral("1"));
    // Only "2" is kept as the alternative; any other stored text is read as "1". SaveSettings
    // applies the same rule when writing.
    FFields.PickMethod = pick == QLatin1String("2") ? pick : QStringLiteral("1");
    FFields.Weight = ini.ReadString(Section, QStringLiteral("Weight"), QStringLiteral("10"));
    FFields.Volume = ini.ReadString(Section, QStringLiteral("Vloumn"), QStringLiteral("10"));
    FFields.BaoJia = ini.ReadString(Section, QStringLiteral("BaoJia"), QStringLiteral("0"));
    FFields.PackageCount = ini.ReadString(Section, QStringLiteral("PackageCount"), QStringLiteral("1"));
    FFields.BreakOnlineIfOutOfRange = ini.ReadBool(Section, QStringLiteral("BreakOnlineIfOutOfRange"));
    FFields.IsAirplan = ini.ReadBool(Section, QStringLiteral("IsAirplan"));
    // Filled only when empty, so showing the window again keeps the goods type already chosen.
    if (FFields.GoodsType.isEmpty())
        FFields.GoodsType = GoodsTypes().value(0);
    Progress(0, 0);
    FLog.clear();
    if (FHost.Changed)
        FHost.Changed();
}

// An index outside the list is ignored and the earlier choice stands. Code and account are saved
// together because Show needs both to find the same shop again.
void TJopHotPrintController::SelectContractShop(int index)
{
    if (index < 0 || index >= FShops.size())
        return;
    FShopIndex = index;
    TIniApi ini;
    ini.WriteString(Section, QStringLiteral("LastCustomerCode"), FShops[index]->GetTags().Values(QStringLiteral("CustomerCode")));
    ini.WriteString(Section, QStringLiteral("LastShop"), FShops[index]->GetPlatformAccount());
}

bool TJopHotPrintController::SelectShop(const QString &text)
{
    const int index = int(FShopTexts.indexOf(text));
    if (index < 0)
        return false;
    SelectContractShop(index);
    return true;
}

// QList::value returns a null pointer for an index outside the list, so the -1 of an empty list is
// covered here and callers test for null.
IShopItemPtr TJopHotPrintController::ContractShop() const
{
    return FShops.value(FShopIndex);
}

// Blank weight, volume and insured value are stored as "0", whereas the package count is stored as
// typed. Nothing is validated here; Run checks the package count when printing starts.
void TJopHotPrintController::SaveSettings()
{
    TIniApi ini;
    const auto number = [](const QString &text) { return text.trimmed().isEmpty() ? QStringLiteral("0") : text.trimmed(); };
    ini.WriteString(Section, QStringLiteral("PickMethod"), FFields.PickMethod == QLatin1String("2") ? FFields.PickMethod : QStringLiteral("1"));
    ini.WriteString(Section, QStringLiteral("Weight"), number(FFields.Weight));
    ini.WriteString(Section, QStringLiteral("Vloumn"), number(FFields.Volume));
    ini.WriteString(Section, QStringLiteral("BaoJia"), number(FFields.BaoJia));
    ini.WriteString(Section, QStringLiteral("PackageCount"), FFields.PackageCount.trimmed());
    ini.WriteBool(Section, QStringLiteral("BreakOnlineIfOutOfRange"), FFields.BreakOnlineIfOutOfRange);
    ini.WriteBool(Section, QStringLiteral("IsAirplan"), FFields.IsAirplan);
}

// Lenient reading for display: blank or non-numeric text counts as 1, and no range is applied, so
// "70" gives 70. Run parses the text itself and refuses what this method lets pass.
int TJopHotPrintController::GetPackageCount() const
{
    bool ok = false;
    const int count = FFields.PackageCount.trimmed().toInt(&ok);
    return ok ? count : 1;
}

void TJopHotPrintController::Log(const QString &line)
{
    FLog += line + JopHotLine;
    TLog::Info(JopHotLogTag, line);
    if (FHost.Changed)
        FHost.Changed();
}

void TJopHotPrintController::Progress(int position, int maximum)
{
    if (FHost.Progress)
        FHost.Progress(position, maximum);
}

void TJopHotPrintController::ProcessEvents()
{
    if (FHost.ProcessEvents)
        FHost.ProcessEvents();
}

// When the window was never shown, Show must run first, since it loads the contract shops and
// fields the run depends on.
void TJopHotPrintController::DirectPrint(bool shown)
{
    if (!shown)
        Show();
    StartPrint();
}

// Runs the same StartPrint through a callback, together with the silence flag and the log. While
// FSilenceMode is set, the run leaves out its start, stop and finish lines and does not offer the
// printer choice.
QStringList TJopHotPrintController::PrintGroup(qint64 group)
{
    return PrintGroupSilently(group, FSilenceMode, [this] { StartPrint(); }, FLog);
}

// Entry point of a run. Expected failures arrive as ERunEnded or EShopException and are turned
// into text, so the closing steps below run for a finished, stopped or failed run alike. The
// prompt comes last, after the state has been released.
void TJopHotPrintController::StartPrint()
{
    if (FRunning || !PrintRightGranted(TRight::printLogistics, FHost.Prompts))
        return;
    Progress(0, 0);
    // ProcessEvents is called between groups and can deliver another start request. This flag
    // makes the check at the top reject it while a run is active.
    FRunning = true;
    FIsStop = false;
    FLog.clear();
    FPrinted.clear();
    FPrintedTemplates.clear();
    FCopies = 0;
    if (!FSilenceMode) {
        Log(QStringLiteral("开始对接京东快递....."));
        Log(QString());
    }
    // Declared outside the try block because the usage report after the catches still needs
    // run.Numbers, including after a run that ended early.
    TRunState run;
    QString ended;
    try {
        Run(run);
    } catch (const ERunEnded &e) {
        ended = e.text;
    } catch (const EShopException &e) {
        ended = e.Message();
        Log(ended);
    }
    // Whatever ended the run: the selection goes, the usage is counted, the window can start again.
    TWaybillMarks::StockOutAfterPrinting(nullptr, FPrinted);
    // With the selection cleared, starting again without selecting anew ends at the selection
    // check in Run, which keeps the same groups from being printed twice.
    TTradeApi().MyUnXuanZhongAll();
    ShopPlatformServices().ReportStatics(Caption, QStringLiteral("Prints"), QStringLiteral("Jop"), run.Numbers);
    ShopPlatformServices().ReportStatics(Caption, QStringLiteral("Prints"), QStringLiteral("Jop.JD"), run.Numbers);
    // Cleared before Changed is called, so a window that reads the running state in that callback
    // already sees the run as over.
    FRunning = false;
    if (FHost.Changed)
        FHost.Changed();
    if (!ended.isEmpty())
        FHost.Prompts.Inform(ended);
}

// Everything that can refuse the whole run is checked before the loop, so a bad package count, a
// missing twin template or an empty selection is reported before any number is requested.
void TJopHotPrintController::Run(TRunState &run)
{
    // 2. The inputs.
    run.Weight = JopHotText(FFields.Weight, "10");
    run.Volume = JopHotText(FFields.Volume, "10");
    run.BaoJia = JopHotText(FFields.BaoJia, "0");
    const QString packageText = FFields.PackageCount.trimmed();
    // Blank text keeps the default of one package. Otherwise the text must be a whole number from
    // 1 to MaxPackages: "2.5" fails the conversion and "0" fails the lower bound, and each ends
    // the run with its own message.
    if (!packageText.isEmpty()) {
        bool ok = false;
        run.Packages = packageText.toInt(&ok);
        if (!ok)
            throw ERunEnded{QStringLiteral("'%1' 不是有效的整数").arg(packageText)};
        if (run.Packages < 1)
            throw ERunEnded{QStringLiteral("包裹数不能小于1")};
        if (run.Packages > MaxPackages)
            throw ERunEnded{QStringLiteral("包裹数不能大于64个")};
    }
    // Turns the displayed names into JD ids once for the run. A name that is not found leaves its
    // id empty, and RequestNumber then falls back to goods type 1.
    if (const IShopPlatformServicePtr platform = JdPlatform()) {
        if (const IGoodsTypesPtr types = platform->GetGoodsTypes())
            if (const IShopIdentPtr type = types->ByName(FFields.GoodsType))
                run.GoodsTypeId = QString::number(type->GetId());
        if (!FFields.PromiseTimeType.isEmpty()) {
            const auto company = std::dynamic_pointer_cast<TJdLogisticsCompany>(platform->GetLogisticsService()->ByCode(QStringLiteral("JD")));
            if (const IShopIdentsPtr types = company ? company->GetPromiseTimeTypes() : nullptr)
                if (const IShopIdentPtr type = types->ByName(FFields.PromiseTimeType))
                    run.PromiseTypeId = QString::number(type->GetId());
        }
    }
    // Taken once, so all groups marked as printed in this run carry the same print time.
    run.PrintTime = TDateTime::Now();

    // 3. The template and its twin: a run prints paid-online and cash-on-delivery groups alike.
    TLogisticsCompanyApi couriers;
    const TJson tpl = TJson::Parse(couriers.GetJsonByTemplateName(FTemplateName));
    run.TemplateCode = tpl.ValueByName(QStringLiteral("top_template_code"));
    run.CompanyCode = tpl.ValueByName(QStringLiteral("top_company_code"));
    run.CompanyName = tpl.ValueByName(QStringLiteral("top_company_name"));
    const auto exists = [&couriers](const QString &code) {
        const TJson row = TJson::Parse(couriers.GetJsonByTemplateCode(code));
        return row.IsObject() && row.Count() > 0;
    };
    // HandleGroup may switch between the Pay and Cod template at any group, so the counterpart's
    // row must exist before the first one. For a code containing Cod the lookup uses the same code
    // with Pay, and the reverse. The code is copied first because QString::replace edits in place.
    // A code with neither marker passes.
    if (run.TemplateCode.isEmpty()
        || (run.TemplateCode.contains(QLatin1String("Cod")) && !exists(QString(run.TemplateCode).replace(QLatin1String("Cod"), QLatin1String("Pay"))))
        || (run.TemplateCode.contains(QLatin1String("Pay")) && !exists(QString(run.TemplateCode).replace(QLatin1String("Pay"), QLatin1String("Cod"))))) {
        Log(TwinMissingText);
        throw ERunEnded{TwinMissingText};
    }
    // 4, 5.
    run.Print.SetMyCompanyCode(run.CompanyCode);
    if (!run.Trades.MyCheckXuanZhongExist()) {
        Log(SelectionGoneText);
        throw ERunEnded{SelectionGoneText};
    }
    // 6. The report: "店铺" and "订单" with the catalogue's functions.
    run.Print.ReloadSettings();
    // The sort field is read after ReloadSettings, so a change made in the print settings since
    // the last run takes effect.
    run.SortFields = run.Print.Settings().XuhaoOrderByField;
    run.Sets.SetTradeSortFields(run.SortFields);
    run.Sets.Attach(run.Engine, false);
    run.Sets.SetTradeFilter([](TReportRows &rows) { TPrintDataSets::DecryptPrintRows(rows); });
    // 7.
    run.Trades.MarkDayDateByXuanTrue();
    // The group list is read once and then walked as a fixed snapshot. Its row count is also the
    // maximum of the progress bar.
    const TPrintList list = run.Print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    Progress(0, int(list.Rows.size()));
    int position = 0;
    // 8.
    for (const qint64 group : list.Rows) {
        // A stop is honoured only between groups, so a group already begun is finished.
        // PrintCopies sets the same flag when the printer choice is declined. Returning normally
        // means no prompt follows.
        if (FIsStop) {
            if (!FSilenceMode)
                Log(JopHotLine + QStringLiteral("===============程序停止===============") + JopHotLine);
            return;
        }
        // A partly shipped group is passed over without ending the run, and the progress still
        // advances so that the bar can reach its maximum.
        if (run.Print.IsPartSent(group)) {
            Log(QStringLiteral("序号 %1 购物车中商品部分已经发货，请手动拆分后再打印。").arg(group));
            Progress(++position, int(list.Rows.size()));
            continue;
        }
        // A group listed more than once is handled at its first appearance only; later rows just
        // move the progress.
        if (!run.Handled.contains(group))
            HandleGroup(run, group);
        run.Handled.insert(group);
        Progress(++position, int(list.Rows.size()));
        // Lets the window work between two groups, which is when a click on stop can reach
        // FIsStop.
        ProcessEvents();
    }
    // 9.
    if (!FSilenceMode)
        Log(QStringLiteral("===============操作完成==============="));
}

// Takes one group from its order row to a printed label. Problems with shop, sender or template
// throw and end the whole run, while a refused number comes back as empty text and costs only this
// group.
void TJopHotPrintController::HandleGroup(TRunState &run, qint64 group)
{
    const QString key = QString::number(group);
    run.Trades.MarkAndGetDayNoByXuhao(key);
    int goodsCount = 0;
    const QString goodsNames = run.Trades.GetGoodsNames(key, goodsCount);
    const TJson orderJson = TJson::Parse(run.Trades.GetJsonByXuHaoJustOne(key, false));
    // 5. The payment picks the template of the pair; the switch holds for the groups that follow.
    const bool cod = orderJson.ValueByName(QStringLiteral("top_type")) == QLatin1String("cod");
    run.TemplateCode = TwinFor(run.TemplateCode, cod);
    // 6, 7. The order's own shop.
    const QString account = orderJson.ValueByName(QStringLiteral("top_seller_nick"));
    const QString kind = orderJson.ValueByName(QStringLiteral("top_shop_kind"));
    const IShopItemPtr orderShop = JopHotShopOf(kind, account);
    if (!orderShop)
        throw ERunEnded{QStringLiteral("店铺信息不存在，如果新授权店铺，尝试重启程序生效。")};
    const QString tid = orderJson.ValueByName(QStringLiteral("top_tid"));
    const QString buyer = orderJson.ValueByName(QStringLiteral("top_buyer_nick"));
    QString outSid = orderJson.ValueByName(QStringLiteral("top_out_sid"));
    TShopApi shopRows;
    // Finding the shop object above is not enough: the shop must also have a stored row. A row
    // that parses to no fields counts as missing.
    if (!TJson::Parse(shopRows.GetJsonBySellerNickShopKind(account, kind)).Count())
        throw ERunEnded{QStringLiteral("此订单对应的店铺，在店铺授权列表中不存在，请核查！")};
    // 8. The contract shop, on whose account every number is asked.
    run.Contract = ContractShop();
    if (!run.Contract) {
        const QString url = TLocalSettings::Current() ? TLocalSettings::Current()->ValueByPath(TutorialSetting) : QString();
        const QString text = QStringLiteral("请设置京东店铺对应的签约编号，签约编号是需要联系京东快递要的。\r\n教程链接：") + url;
        Log(text);
        FHost.Prompts.OpenUrl(url);
        throw ERunEnded{text};
    }
    run.ContractAccount = run.Contract->GetPlatformAccount();
    // Read from the contract shop, not the order's shop. These fields are written onto the group
    // as its sender when the number is marked.
    run.Sender = TJson::Parse(shopRows.GetJsonBySellerNickShopKind(run.ContractAccount, QStringLiteral("Jop")));
    // 9. The sender's area ids, once per account and run.
    if (!run.AreaIds.contains(run.ContractAccount)) {
        const auto addresses = Supports<IJdShipAddressList>(run.Contract);
        if (!addresses) {
            Log(QStringLiteral("对接京东服务器失败，内部错误"));
            // The empty text is deliberate in effect: the reason has already been logged, and
            // StartPrint prompts only for non-empty text.
            throw ERunEnded{};
        }
        addresses->Load();
        const IJdShipAddressPtr address = addresses->GetDefault();
        const IJdAreaIdListPtr ids = address ? address->GetAreaId() : nullptr;
        if (!ids)
            throw ERunEnded{QStringLiteral("没有获取到发件地址，程序异常退出，请联系在线客服！")};
        // Remembering the account spares later groups from loading the addresses again.
        // RequestNumber looks up the area ids for the actual sender itself, so this entry mainly
        // proves that a default sender address exists.
        run.AreaIds.insert(run.ContractAccount, ids);
    }
    // 10. The amount to collect of a cash-on-delivery group comes from the order's JD print data.
    QString collection;
    if (cod) {
        try {
            TJopTradeApi::JopOrderPrintDataGet(orderShop->GetAccessToken(), tid);
        } catch (const EShopException &e) {
            const QString text = QStringLiteral("获取京东代收货款金额失败,京东服务器返回: ") + e.Message();
            Log(text);
            throw ERunEnded{text};
        }
    }
    // 11. The number, or the cached sorting data of the number the group has.
    TJopSortData sort;
    // A group without a number always needs a request. One that has a number is printed from the
    // cache unless the cache is switched off or the check below rejects the entry.
    bool request = outSid.isEmpty() || FFields.DisableCache;
    const QString head = QStringLiteral("%1-----%2-----%3").arg(run.N).arg(buyer, outSid);
    if (!request) {
        const TJson cached = TJson::Parse(run.Trades.GetTradeAttr(key, SortCacheType));
        // Sorting data is reused only for the same package count. If two packages were cached and
        // the run asks for three, the entry is rejected and a request is made, with the existing
        // number passed along so that it is kept.
        if (cached.IsObject() && cached.IntByName(QStringLiteral("packageCount")) == run.Packages) {
            sort = TJopSortData::FromJson(cached);
            Log(head + QStringLiteral("-----单号已存在,转成补打成功"));
        } else {
            Log(head + QStringLiteral("-----单号已存在,但缓存信息不存在，禁用缓存打印"));
            request = true;
        }
    }
    if (request) {
        outSid = RequestNumber(run, group, orderJson, outSid, collection, sort);
        // The number is stored on the group before printing. If the print then fails or the
        // printer choice is declined, a later run finds the number and can print from the cached
        // sorting data. Numbers counts successful requests, including those that kept an existing
        // number.
        if (!outSid.isEmpty()) {
            run.Print.MarkAfterHotOutSidByXuHao(group, run.CompanyCode, run.CompanyName, outSid, run.TemplateCode, FTemplateName,
                                                run.Sender.ValueByName(QStringLiteral("top_seller_name")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_phone")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_mobile")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_state")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_city")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_district")),
                                                run.Sender.ValueByName(QStringLiteral("top_seller_address")), TPrintTypeEnum::JopHot,
                                                QString(), account, QString());
            ++run.Numbers;
        }
    }
    // 12.
    if (!outSid.isEmpty())
        PrintCopies(run, group, outSid, sort, buyer);
    // Advances for groups that got no number as well, so the log numbering follows the groups
    // handled rather than the labels printed.
    ++run.N;
}

// Builds an order on the contract shop's account, checks the delivery range and asks for the
// number. Returns empty text when this group cannot be printed, with the reason logged, and fills
// sort only on success. Shop exceptions are caught here so that one refused order does not end the
// run.
QString TJopHotPrintController::RequestNumber(TRunState &run, qint64 group, const TJson &orderJson, const QString &outSid,
                                              const QString &collection, TJopSortData &sort)
{
    const QString buyer = orderJson.ValueByName(QStringLiteral("top_buyer_nick"));
    const QString tid = orderJson.ValueByName(QStringLiteral("top_tid"));
    const QString account = orderJson.ValueByName(QStringLiteral("top_seller_nick"));
    const QString kind = orderJson.ValueByName(QStringLiteral("top_shop_kind"));
    const IShopItemPtr orderShop = JopHotShopOf(kind, account);
    try {
        const IShopPlatformServicePtr jd = JdPlatform();
        const ILogisticsCompanyPtr company = jd ? jd->GetLogisticsService()->ByCode(QStringLiteral("JD")) : nullptr;
        if (!company)
            RaiseShopError(-1, QStringLiteral("京东快递不存在"));
        // 1. The order on the contract shop's account.
        const IOrderItemPtr order = run.Contract->GetOrderService()->CreateOrder(tid);
        // The cast may fail for another order class; the receiver replacement further down is then
        // skipped.
        auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
        // 2. The marketplaces that audit prints hear of it.
        if (kind == QLatin1String("Top"))
            if (TTaobaoYchWorker *ych = TTaobaoYchWorker::Instance())
                ych->ReportOrder(QStringLiteral("打印订单"), QStringList{tid});
        // 3. The receiver and the parcel.
        const auto value = [&orderJson](const char *name) { return orderJson.ValueByName(QString::fromLatin1(name)); };
        const QString district = value("top_receiver_district");
        QString address = value("top_plain_recv_addr");
        // Strips every leading repeat of the district, since it is passed separately: with 朝阳区,
        // the address 朝阳区朝阳区建国路1号 becomes 建国路1号. The test for an empty district is essential,
        // because every string starts with an empty one and the loop would never end.
        while (!district.isEmpty() && address.startsWith(district))
            address = address.mid(district.size());
        // The order in memory only: a JD order's own replacement would change the receiver at JD.
        if (base)
            base->TBaseOrderItem::ReplaceReceiver(value("top_plain_recv_name"), value("top_plain_recv_mobile"), value("top_plain_recv_phone"),
                                  value("top_receiver_state"), value("top_receiver_city"), district, value("top_receiver_town"),
                                  address, value("top_receiver_zip"));
        order->SetPackageCount(run.Packages);
        bool ok = false;
        // Blank text was already replaced by the default in Run, so the fallback of 10 here
        // catches text that is no number, such as "2,5". The volume below follows the same rule.
        double weight = run.Weight.toDouble(&ok);
        order->SetWeight(float(ok ? weight : 10));
        double volume = run.Volume.toDouble(&ok);
        TSize3D size;
        size.FVolume = ok ? volume : 10;
        order->SetPackageSize(size);
        Currency amount;
        order->SetCollectionAmount(Currency::TryParse(collection, amount) ? amount : Currency());
        // Text that does not parse as an amount gives an insured value of zero instead of an
        // error.
        order->SetInsuredAmount(Currency::TryParse(run.BaoJia, amount) ? amount : Currency());
        if (const IShopPlatformServicePtr own = ShopPlatformServices().ByCode(kind))
            if (const IGoodsTypesPtr types = own->GetGoodsTypes()) {
                bool idOk = false;
                const qint64 id = run.GoodsTypeId.toLongLong(&idOk);
                order->SetGoodsType(std::dynamic_pointer_cast<IGoodsType>(types->Find(idOk ? id : 1)));
            }
        int goodsCount = 0;
        order->SetGoodsDescription(run.Trades.GetGoodsNames(QString::number(group), goodsCount));
        // The warehouse is configured per order shop, under the account name followed by
        // .DefaultHouse, and not per contract shop.
        order->SetWarehouseCode(TIniApi().ReadString(QStringLiteral("Jop"), account + QStringLiteral(".DefaultHouse")));
        order->GetTags().SetValue(QStringLiteral("promiseTimeType"), run.PromiseTypeId);
        // 4. The sender: the order shop's or the contract shop's contact, with its JD area ids.
        const IShopItemPtr senderShop = FFields.UseOrderShopAddress ? orderShop : run.Contract;
        if (senderShop)
            order->GetSender().Assign(&senderShop->GetSeller());
        // Area ids are looked up through the contract shop even when the contact comes from the
        // order's shop. Without a split sender address the order keeps whatever ids it had.
        if (const auto addresses = Supports<IJdShipAddressList>(run.Contract))
            if (const TSplitAddress *split = order->GetSender().GetAddressEx()) {
                // Old ids are removed first, so the order carries only those matching the sender
                // just assigned.
                order->GetExts()->Clear(IJdAreaIdList::Iid());
                order->GetExts()->Add(addresses->FindAreaIds(split->Province(), split->City(), split->County(),
                                                             split->Township() + split->Detail()));
            }
        // 5.
        if (FFields.IsAirplan)
            order->SetLogisticsTransport(TLogisticsTransport::ltAir);
        // 6. The group's order row as the order's tags.
        for (int i = 0; i < orderJson.Count(); ++i)
            order->GetTags().SetValue(orderJson.NameAt(i), orderJson.At(i).AsString());
        // 7. The goods lines of the group.
        TAqApi lines;
        // The order is created from a single trade id, but a group can hold several trades. The
        // lines are therefore collected over every trade that shares the group number, so the
        // parcel lists all its goods.
        lines.SetSql(QStringLiteral("SELECT top_title,top_num FROM top_order WHERE top_tid IN "
                                    "(SELECT top_tid FROM top_trade WHERE top_xuhao = :group)"))
            .Bind(":group", group)
            .Open();
        for (; !lines.Eof(); lines.Next())
            if (auto item = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add())) {
                item->SetName(lines.FieldByName(QStringLiteral("top_title")).AsString());
                item->SetQuantity(quint32(lines.FieldByName(QStringLiteral("top_num")).AsInteger()));
            }
        // 8. The range check.
        const TOrderRecvTestResult range = company->CanRecv(order);
        if (range.RangeResult == TOrderRangeCheckResult::rtrNo) {
            QString line = QStringLiteral("%1 ---- %2 ----- %3 ------").arg(run.N).arg(buyer, QStringLiteral("订单超区"));
            if (!range.Message.isEmpty())
                line += QStringLiteral("  ") + range.Message;
            Log(line);
            if (order->GetCollectionAmount() > Currency() || FFields.BreakOnlineIfOutOfRange)
                return QString();
        } else if (range.RangeResult == TOrderRangeCheckResult::rtrManual) {
            Log(QStringLiteral("%1 ---- %2 ----- 订单需要人工确认，请15-30分钟后重试").arg(run.N).arg(buyer));
            return QString();
        }
        // 9. The number with its sorting data, cached for a reprint of the same package count.
        if (!company->Recv(order)) {
            // A refused request may carry JD's reason in the first print data entry. Without one,
            // the general message is logged.
            const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            const QString error = data && data->GetCount() > 0 ? data->GetErrorMsg(0) : QString();
            Log(error.isEmpty() ? QStringLiteral("%1 ---- %2 ----- 获取分配单号时发生错误").arg(run.N).arg(buyer)
                                : QStringLiteral("%1 ---- %2 ----- 获取分配单号时发生错误:%3").arg(run.N).arg(buyer, error));
            return QString();
        }
        // A number the group already has takes precedence over the one on the order, so a request
        // made only to renew sorting data does not change the group's number.
        const QString number = outSid.isEmpty() ? order->GetLogisticsNo() : outSid;
        // Without presort data the count stays unset and nothing is cached, so the next reprint
        // makes a new request. The label is still printed, with the sorting variables empty.
        sort = SortOf(order, run.Packages);
        // One row per group, replaced by each new request: a reprint reads the sorting data of the
        // number it prints, never that of an earlier request.
        if (sort.PackageCount > 0)
            run.Trades.MarkTradeAttr(QString::number(group), SortCacheType, sort.ToJson().ToString());
        Log(QStringLiteral("%1 ---- %2 ----- %3 ----- 获取分配单号成功").arg(run.N).arg(buyer, number));
        return number;
    } catch (const EShopException &e) {
        Log(QStringLiteral("%1 ----- %2 ----- 申请单号失败------\r\n%3\r\n%4").arg(run.N).arg(buyer, e.Message(), e.ErrorData().Help));
        return QString();
    }
}

// Loads the template, settles the printer, prepares one label per package and spools them as a
// single job. The group is marked as printed only after spooling reports no error.
void TJopHotPrintController::PrintCopies(TRunState &run, qint64 group, const QString &outSid, const TJopSortData &sort,
                                         const QString &buyer)
{
    // Resolved for each group because the payment type may have switched the template code since
    // the previous one.
    const QString file = ReportTemplateFile(QLatin1String(WaybillTemplateFolder), run.TemplateCode);
    if (!run.Engine.LoadFromFile(file))
        throw ERunEnded{QStringLiteral("快递单模板文件不存在：") + file};
    if (!run.PrinterChosen) {
        // The waybill printer of the print window's settings is offered first.
        run.Printer = TIniApi().ReadString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"));
        // The dialog appears only for a first group, outside silent mode, and when no PDF folder
        // is set. Declining sets FIsStop, so Run ends before the next group, and the current one
        // stays unmarked but keeps its number.
        if (!FSilenceMode && run.N == 1 && FPdfFolder.isEmpty() && FHost.ChoosePrinter && !FHost.ChoosePrinter(run.Printer)) {
            FIsStop = true;
            Log(QStringLiteral("序号 %1 未选择打印机，未打印").arg(group));
            return;
        }
        run.PrinterChosen = true;
    }
    // The copies below add up in the prepared pages, so those of the previous group must be
    // dropped first or they would be printed again.
    run.Engine.ClearPreparedPages();
    for (int copy = 1; copy <= run.Packages; ++copy) {
        run.Engine.ClearVariables();
        run.Engine.SetVariable(QStringLiteral("xuhao"), QString::number(group));
        // The barcode text joins number, copy and total: for number X1, the second of three
        // packages gives X1-2-3- here and 2/3 in JopCodNum.
        run.Engine.SetVariable(QStringLiteral("JopCodHao"), JopHotQuoted(QStringLiteral("%1-%2-%3-").arg(outSid).arg(copy).arg(run.Packages)));
        run.Engine.SetVariable(QStringLiteral("JopCodNum"), JopHotQuoted(QStringLiteral("%1/%2").arg(copy).arg(run.Packages)));
        for (const auto &[name, value] : sort.Variables())
            run.Engine.SetVariable(name, JopHotQuoted(value));
        run.Engine.SetVariable(QStringLiteral("配送业务类型"), JopHotQuoted(FFields.GoodsType));
        run.Engine.SetVariable(QStringLiteral("航空件"), JopHotQuoted(FFields.IsAirplan ? QStringLiteral("航") : QString()));
        // Called last in the loop so that the pages are prepared with this copy's variables; the
        // next pass clears them.
        run.Sets.PrepareGroup(run.Engine, group);
    }
    // With a folder set, group 12 goes to 12.pdf in it; otherwise the path stays empty.
    const QString pdf = FPdfFolder.isEmpty() ? QString() : QDir(FPdfFolder).filePath(QStringLiteral("%1.pdf").arg(group));
    const QString error = SpoolReport(run.Engine, run.Printer, pdf, Caption);
    // A spool failure ends the whole run instead of skipping the group, since the following groups
    // would use the same printer. The group is not marked and does not enter FPrinted, so the
    // stock-out step after the run leaves it out.
    if (!error.isEmpty()) {
        Log(QStringLiteral("序号 %1 打印失败：%2").arg(group).arg(error));
        throw ERunEnded{QStringLiteral("打印失败，订单未标记为已打印：") + error};
    }
    // Counts labels rather than groups: a group of three packages adds three.
    FCopies += run.Packages;
    run.Print.MarkAfterKdAndJopHotPrint(group, run.PrintTime, 1);
    FPrinted << group;
    // Keeps the code really used, which can be the Pay or Cod counterpart of the template chosen
    // in the window.
    FPrintedTemplates.insert(group, run.TemplateCode);
    Log(QStringLiteral("%1-----%2-----%3-----京东热敏打印成功").arg(run.N).arg(buyer, outSid));
}
