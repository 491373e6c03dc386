/*
 * Prints the selected groups on Cainiao waybills whose numbers come from an outlet's relay
 * account. Start guards and cleans up around Run, which prepares the template, layout file,
 * printer, sender and relay account once, then calls PrintGroup for each group. PrintGroup obtains
 * a number, stores it on the group, records it at the relay and prints. The prepared member fields
 * are shared by all groups, so Run's order matters. Slow calls go through RunOffUiThread, and
 * events are pumped between steps so that a stop request can arrive.
 */
#include "print_windows/relay/cai_niao_zto_controller.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/cainiao_print_dialect.h"
#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/mi_ma_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/data/custom_area_values.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/dispatcher/print_prompts.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "server/top_api.h"
#include "server/vlm_helper.h"
#include "tasks/security_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QUrl>

namespace {

const QString ZtoLogTag = QStringLiteral("菜鸟中转");

QString ZtoNow(const QString &format)
{
    return TClock::Current().Now().toString(format);
}

// An answer of the relay or the gateway for a line the user reads: its secrets masked.
QString ZtoShown(const TJson &answer)
{
    return QString::fromUtf8(TLogMask::MaskedJsonText(answer));
}

// Lets the window handle its events between the steps, so "停止" is heard.
void ZtoPump()
{
    // Does nothing without an application object, so the controller also works where no event loop
    // exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Searches depth first through objects and arrays and stops at the first object whose
// standardTemplateId equals id. The URL is taken from that same object, so the nesting depth of
// the reply does not matter.
bool ZtoFindTemplate(const TJson &node, const QString &id, QString &url)
{
    if (node.IsObject()) {
        for (int i = 0; i < node.Count(); ++i) {
            if (node.NameAt(i) == QLatin1String("standardTemplateId") && !node[i].IsContainer() && node[i].AsString() == id) {
                url = node.ValueByName(QStringLiteral("standardTemplateUrl"));
                return true;
            }
            if (ZtoFindTemplate(node[i], id, url))
                return true;
        }
    } else if (node.IsArray()) {
        for (int i = 0; i < node.Count(); ++i)
            if (ZtoFindTemplate(node[i], id, url))
                return true;
    }
    return false;
}

} // namespace

TCaiNiaoZtoController::TCaiNiaoZtoController(IPrintPrompts &prompts, THooks hooks, TDbConnection *db, IWaybillServicePtr service)
    : FPrompts(prompts), FHooks(std::move(hooks)), FDb(db), FService(std::move(service))
{
}

IWaybillServicePtr TCaiNiaoZtoController::Service()
{
    // A service passed to the constructor wins; otherwise the one of the "Top" platform is fetched
    // on first use and kept. The result can be null, which Run checks before going on.
    if (!FService)
        if (const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top")))
            FService = taobao->GetWaybillService();
    return FService;
}

TCnZtoAccount TCaiNiaoZtoController::Account() const
{
    return {FWangDianName.trimmed(), FUid.trimmed(), FPassword.trimmed()};
}

void TCaiNiaoZtoController::Show()
{
    TIniApi ini;
    FWangDianName = ini.ReadString(Section, QStringLiteral("WangDianName"));
    FTemplateName = ini.ReadString(Section, QStringLiteral("TemplateName"));
    FUid = ini.ReadString(Section, QStringLiteral("Uid"));
    // Cleared before decoding, so a stored password that cannot be read leaves the field empty
    // with a warning in the log, and the window still opens.
    FPassword.clear();
    const QString stored = ini.ReadString(Section, QStringLiteral("Pwd"));
    try {
        FPassword = TMiMaApi().JieMiByMiYao(stored);
    } catch (const std::exception &e) {
        TLog::Warning(ZtoLogTag, QStringLiteral("保存的客户密码无法读取，请重新输入：") + ExceptionMessage(e));
    }
    FLog.clear();
    FProgress = 0;
    FMaximum = 0;
    // Counts the groups selected now. Run counts again itself, because the selection may have been
    // released since the window was shown.
    FCountText = QStringLiteral("共 %1 单").arg(TTradeApi(FDb).GetXuHaoCountByXuanTrue());
    Changed();
}

QStringList TCaiNiaoZtoController::TemplateNames()
{
    TAqApi q(FDb ? *FDb : TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_template_name FROM top_logistics_company WHERE top_company_code in ('ZTO','FAST','HTKY') "
                            "and top_template_code like 'C%'"))
        .Open();
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.FieldByName(QStringLiteral("top_template_name")).AsString();
    return names;
}

void TCaiNiaoZtoController::SetTemplateCode(const QString &code)
{
    // Emptied first, so missing or malformed top_exts leave an empty object and not the extras of
    // the template used before.
    FTemplateExts = TJson::Object();
    const TJson row = TJson::Parse(TLogisticsCompanyApi(FDb).GetJsonByTemplateCode(code));
    TJson exts;
    if (exts.TryParse(row.ValueByName(QStringLiteral("top_exts")).toUtf8()) && exts.IsObject())
        FTemplateExts = exts;
}

// Asks for the outlet's remaining and used waybill counts and shows one line per supported
// courier. Missing input or a failed query informs the user and returns an empty string.
QString TCaiNiaoZtoController::Balance()
{
    const TCnZtoAccount account = Account();
    if (account.WangDianName.isEmpty() || account.Uid.isEmpty() || account.Password.isEmpty()) {
        FPrompts.Inform(QStringLiteral("网点名称、客户名称、客户密码不能为空,请核查！"));
        return QString();
    }
    IVlmResponsePtr reply;
    RunOffUiThread([&] { reply = TVlmHelper::GetCurrent().GetLogisitcsUsage(account.WangDianName, account.Uid); });
    if (!reply || !reply->GetSuccess()) {
        FPrompts.Inform(QStringLiteral("查询余额失败：") + (reply ? reply->GetMessage() : QString()));
        return QString();
    }
    const TJson usage = reply->GetData();
    QString lines;
    for (int i = 0; i < usage.Count(); ++i) {
        const TJson &entry = usage[i];
        const QString code = entry.ValueByName(QStringLiteral("cpCode"));
        QString courier;
        if (code == QLatin1String("ZTO"))
            courier = QStringLiteral("-----中通速递-----剩余总量【");
        else if (code == QLatin1String("HTKY"))
            courier = QStringLiteral("-----百世汇通-----剩余总量【");
        else
            continue;
        // A missing or empty count is shown as "0", so the line keeps its shape.
        const auto number = [&entry](const char *name) {
            const QString value = entry.ValueByName(QString::fromLatin1(name));
            return value.isEmpty() ? QStringLiteral("0") : value;
        };
        lines += account.Uid + courier + number("remain") + QStringLiteral("】") + QStringLiteral("-----今日已用【") + number("used") +
                 QStringLiteral("】") + QStringLiteral("\r\n");
    }
    FPrompts.Inform(lines);
    return lines;
}

void TCaiNiaoZtoController::Log(const QString &line)
{
    // The time stamp goes to the window's text and to OnLog, while the program log receives the
    // bare line. The pump at the end means user events can be handled inside any call to Log,
    // including a stop request or another click on start, so callers must expect state such as
    // FIsStop to change here.
    const QString stamped = ZtoNow(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + line;
    FLog += stamped + u'\n';
    TLog::Info(ZtoLogTag, line);
    if (OnLog)
        OnLog(stamped);
    ZtoPump();
}

// Returns false so that a failing step can log, inform the user and leave in one statement: return
// Fail(...).
bool TCaiNiaoZtoController::Fail(const QString &text)
{
    Log(text);
    FPrompts.Inform(text);
    return false;
}

void TCaiNiaoZtoController::Changed()
{
    if (OnChanged)
        OnChanged();
}

// --- what a run builds ------------------------------------------------------------------------------------

TJson TCaiNiaoZtoController::CustomFields(const TJson &items)
{
    // Keeps the first item of each name in the original order and drops items without a name.
    // Items named A, B, A give A, B, with the first A's settings.
    TJson fields = TJson::Array();
    QSet<QString> names;
    for (int i = 0; i < items.Count(); ++i) {
        const QString name = items[i].ValueByName(QStringLiteral("name"));
        if (name.isEmpty() || names.contains(name))
            continue;
        names.insert(name);
        fields.Add(items[i]);
    }
    return fields;
}

QString TCaiNiaoZtoController::CustomAreaXml(const TJson &fields, const QString &wangDianName)
{
    QList<CainiaoCustomArea::TLpmlBox> extra;
    // The box name "morvantel" is also the key under which PrintGroup supplies the text for this
    // outlet. Both places test StationWangDian and must stay in step.
    if (wangDianName == StationWangDian)
        extra << CainiaoCustomArea::TLpmlBox{QStringLiteral("83"), QStringLiteral("28.5"), QStringLiteral("15"), QStringLiteral("5"),
                                             QStringLiteral("morvantel"),
                                             QStringLiteral("align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;")};
    return CainiaoCustomArea::BuildLpml(fields, {QStringLiteral("0"), QStringLiteral("140"), QStringLiteral("100"), QStringLiteral("40")},
                                        extra);
}

QString TCaiNiaoZtoController::FindStandardTemplateUrl(const TJson &reply, const QString &id)
{
    // An absent list, an empty id or an id that is not found all give an empty URL, which Run
    // treats as a failure.
    QString url;
    const TJson *list = reply.ItemByPath(QStringLiteral("result.datas.standardTemplateResultList"));
    if (list && !id.isEmpty())
        ZtoFindTemplate(*list, id, url);
    return url;
}

QString TCaiNiaoZtoController::DetailWithoutTown(const QString &detail, const QString &town)
{
    // Removes a leading town so it is not repeated in the detail. Town "城关镇" with detail
    // "城关镇人民路1号" gives "人民路1号". If nothing is left the town itself is returned, so the result is
    // empty only when both inputs are.
    QString rest = detail;
    if (!town.isEmpty() && rest.startsWith(town))
        rest = rest.mid(town.size()).trimmed();
    return rest.isEmpty() ? town : rest;
}

// --- the run ----------------------------------------------------------------------------------------------

bool TCaiNiaoZtoController::Start()
{
    // Events are handled during a run, so the start button can be clicked again while Run is still
    // on the stack. The flag turns that second call away before it resets anything.
    if (FRunning)
        return false;
    FLog.clear();
    FProgress = 0;
    FMaximum = 0;
    // Stop requests and Cainiao addresses of an earlier run must not leak into this one, so they
    // are cleared before Run begins.
    FIsStop = false;
    FCaiNiaoStdTemplateId.clear();
    FCaiNiaoStdTemplateUrl.clear();
    FCaiNiaoCustomAreaUrl.clear();
    FRunning = true;
    Changed();
    bool done = false;
    try {
        // Exceptions from any step, including the recipient checks in PrintGroup, end the whole
        // run here and are shown like other failures.
        done = Run();
    } catch (const std::exception &e) {
        Fail(ExceptionMessage(e));
    }
    // However the run ended: the selection goes back, so a second run needs a new one.
    try {
        // Has its own try block, so a database error while releasing the selection is only logged
        // and FRunning is still reset. Otherwise later starts would be refused.
        TTradeApi(FDb).MyUnXuanZhongAll();
    } catch (const std::exception &e) {
        TLog::Error(ZtoLogTag, QStringLiteral("释放勾选失败：") + ExceptionMessage(e));
    }
    FRunning = false;
    Changed();
    return done;
}

// Goes through the preparation in a fixed order, then the groups. Each failure returns false at
// once; what earlier steps wrote, such as the settings or the numbers of finished groups, is not
// rolled back here.
bool TCaiNiaoZtoController::Run()
{
    if (!PrintRightGranted(TRight::printLogistics, FPrompts))
        return false;
    TIniApi ini;
    // Read once per run and put on each package; 10 is used when the setting is absent.
    FWeight = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10);
    FVolume = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Volume"), 10);
    const TCnZtoAccount account = Account();
    const QString templateName = FTemplateName.trimmed();
    if (account.WangDianName.isEmpty() || templateName.isEmpty() || account.Uid.isEmpty() || account.Password.isEmpty()) {
        FPrompts.Inform(QStringLiteral("网点名称、打印模板、客户名称、客户密码不能为空,请核查"));
        return false;
    }
    // 3. The template.
    const TJson row = TJson::Parse(TLogisticsCompanyApi(FDb).GetJsonByTemplateName(templateName));
    if (!row.IsObject() || row.ValueByName(QStringLiteral("top_template_code")).isEmpty()) {
        FPrompts.Inform(QStringLiteral("打印模板不存在，请在系统设置----快递单模板库----点击增加-----下载菜鸟官方的模板----然后打印的时候选择菜鸟官方的"
                                       "模板，来操作，程序退出。"));
        return false;
    }
    FCompanyCode = row.ValueByName(QStringLiteral("top_company_code"));
    FCompanyName = row.ValueByName(QStringLiteral("top_company_name"));
    FTemplateCode = row.ValueByName(QStringLiteral("top_template_code"));
    // Loads the template's extras, which the custom area and the page size below depend on.
    SetTemplateCode(FTemplateCode);
    // 4. The inputs are kept before the checks, so a failed run still remembers them.
    ini.WriteString(Section, QStringLiteral("WangDianName"), account.WangDianName);
    ini.WriteString(Section, QStringLiteral("TemplateName"), templateName);
    ini.WriteString(Section, QStringLiteral("Uid"), account.Uid);
    // Stored through JiaMiByMiYao because Show reads it back through JieMiByMiYao; change one only
    // together with the other.
    ini.WriteString(Section, QStringLiteral("Pwd"), TMiMaApi().JiaMiByMiYao(account.Password));
    // 5. Every run ends by releasing the selection.
    if (TTradeApi(FDb).GetXuHaoCountByXuanTrue() == 0)
        return Fail(QStringLiteral("操作失败：\r\n上一批次订单已经预览打印，为避免重复预览打印，操作终止。如需重新打印，请关闭此窗口，重新勾选订单。"));
    // 6. The Cainiao print program.
    const IWaybillServicePtr service = Service();
    if (!service)
        return Fail(QStringLiteral("连接菜鸟打印组件失败，程序退出。"));
    bool running = false;
    // StartClient is tried only if the program is not running yet. If that fails, the environment
    // check gets a chance to repair things, and afterwards the program is only looked for, not
    // started again.
    RunOffUiThread([&] { running = service->IsClientRunning() || service->StartClient(); });
    if (!running && FHooks.EnvironmentCheck) {
        FHooks.EnvironmentCheck();
        RunOffUiThread([&] { running = service->IsClientRunning(); });
    }
    if (!running)
        return Fail(QStringLiteral("连接菜鸟打印组件失败，程序退出。"));
    // 7. The custom area's layout file, written afresh.
    Log(QStringLiteral("开始载入菜鸟官方模板.........."));
    // FFields feeds both the layout file here and the data in PrintGroup, so the boxes on the form
    // and the supplied values come from the same list.
    FFields = CustomFields(CainiaoCustomArea::CustomTemplate(ini, FTemplateCode, FTemplateExts));
    const QString file = CaiNiaoTemplateDir() + u'/' + FTemplateCode + QStringLiteral(".xml");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(CustomAreaXml(FFields, account.WangDianName).toUtf8()) < 0)
        return Fail(QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()));
    // Closed before its URL is handed on, so that the buffered content is on disk when the print
    // program opens the file.
    out.close();
    FCaiNiaoCustomAreaUrl = QUrl::fromLocalFile(file).toString();
    // 8. The printer.
    Log(QStringLiteral("开始设置打印机.........."));
    if (!PreparePrinter(FTemplateCode, int(FTemplateExts.IntByName(QStringLiteral("Page.Width"))),
                        int(FTemplateExts.IntByName(QStringLiteral("Page.Height")))))
        return false;
    // 9. The outlet's registration gives its Cainiao account, shared with the seller's shops.
    Log(QStringLiteral("开始对接菜鸟物流.........."));
    IVlmResponsePtr node;
    // The lambda fills a local variable by reference and the result is read on the next line, so
    // RunOffUiThread has to finish the work before it returns. The same holds for the other calls
    // in this class that collect a result this way.
    RunOffUiThread([&] {
        node = TVlmHelper::GetCurrent().AddLogisticsNodeUser(account.WangDianName, FCompanyCode, account.Uid, account.Password);
    });
    const TJson nodeData = node ? node->GetData() : TJson();
    // The shop id is the sign of a successful registration; without it the reply is shown, masked,
    // and the run ends.
    const QString shopId = nodeData.ValueByName(QStringLiteral("shopId"));
    if (shopId.isEmpty())
        return Fail(QStringLiteral("验证用户失败,程序终止,服务返回: ") + ZtoShown(nodeData));
    FSender = TJson::Object();
    // These address fields become the sender in the request for a number and are stored with the
    // group's waybill. The printed sender is a different one, taken from the order's shop.
    for (const char *name : {"name", "phone", "mobile", "prov", "city", "county", "town", "address"})
        FSender.Add(QString::fromLatin1(name), nodeData.ValueByName(QString::fromLatin1(name)));
    RunOffUiThread([] { TVlmHelper::GetCurrent().Relogin(); });
    // Cleared so that the nick of an earlier run cannot pass for a match. The shop list is read
    // after the relogin and searched for the registered shop id. The nick found there is needed to
    // fetch templates and numbers and to record them, so the run cannot continue without it.
    FRelayNick.clear();
    FRelayShopId = shopId.toLongLong();
    if (const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top")))
        if (const IShopServicePtr shops = taobao->GetShopService())
            if (const TShopListSnapshot snapshot = shops->GetSnapshot())
                for (const IShopItemPtr &shop : *snapshot)
                    if (shop && shop->GetId() == FRelayShopId)
                        FRelayNick = shop->GetPlatformAccount();
    if (FRelayNick.isEmpty())
        return Fail(QStringLiteral("验证用户失败,程序终止,服务返回: ") + ZtoShown(nodeData));
    // 10. The standard template of the code, among the relay account's.
    QString templates;
    try {
        RunOffUiThread([&] { TTopCaiNiaoApi::CainiaoCloudprintStdtemplatesGet(FRelayNick, QString(), templates); });
    } catch (const std::exception &e) {
        FPrompts.Inform(QStringLiteral("获取标准模板失败，程序退出。\r\n") + ExceptionMessage(e));
        return false;
    }
    // The template code leads to a standard template id, and the id to a URL in the relay
    // account's list. That URL goes into each request.
    FCaiNiaoStdTemplateId = TTopApi::getCaiNiaoStdTemplateIdByTemplateCode(FTemplateCode);
    FCaiNiaoStdTemplateUrl = FindStandardTemplateUrl(TJson::Parse(templates), FCaiNiaoStdTemplateId);
    if (FCaiNiaoStdTemplateUrl.isEmpty())
        return Fail(QStringLiteral("获取标准模板失败，标准模板没有发现，程序退出！"));
    // 11. The groups in print order.
    TTradeApi(FDb).MarkDayDateByXuanTrue();
    TPrintApi print(FDb);
    print.SetMyCompanyCode(FCompanyCode);
    const TPrintList list = print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    // Progress counts rows, not groups, and a group can occur in several rows. With rows 7, 7, 9
    // the bar runs to 3, while group 7 prints as page 1 and group 9 as page 2.
    FMaximum = int(list.Rows.size());
    const int totalPages = int(list.Groups().size());
    Changed();
    // 12. Each group once.
    QSet<qint64> handled;
    FPrinted.clear();
    for (const qint64 group : list.Rows) {
        // A stop is acted on between rows, so a group that has been started is carried through to
        // its own end.
        if (FIsStop) {
            Log(QStringLiteral("===============程序停止==============="));
            return false;
        }
        if (!handled.contains(group)) {
            // A partly sent group is logged and passed over without entering handled, so it uses
            // up no page number and the run goes on.
            if (print.IsPartSent(group)) {
                Log(QStringLiteral("序号 %1 购物车中商品部分已经发货，请手动拆分后再打印。").arg(group));
            } else {
                handled.insert(group);
                // The size of handled, just increased, serves as the page number. One failed group
                // ends the run, leaving the remaining groups without numbers.
                if (!PrintGroup(group, int(handled.size()), totalPages, print))
                    return false;
            }
        }
        ++FProgress;
        Changed();
        ZtoPump();
    }
    // The stock-out after printing books the groups that printed.
    TWaybillMarks::StockOutAfterPrinting(FDb, FPrinted);
    Log(QStringLiteral("====================操作完成===================="));
    return true;
}

// Makes sure the template has a printer and that the print program accepts its settings. It first
// asks until a printer is stored, then tries to apply it, and returns to the dialog if the program
// does not know that printer.
bool TCaiNiaoZtoController::PreparePrinter(const QString &templateCode, int width, int height)
{
    const IWaybillServicePtr service = Service();
    // A user who leaves the dialog without a printer ends the run rather than being asked over and over.
    const auto assign = [&] {
        if (FHooks.AssignPrinter)
            FHooks.AssignPrinter(templateCode, FTemplateName.trimmed());
        // The stored setting is read again after the dialog, since the hook returns nothing about
        // the choice. An empty printer means the user left without choosing.
        if (!TWaybillPrinterSettings::Read(TIniApi(), templateCode).printer.isEmpty())
            return true;
        return Fail(QStringLiteral("未给模板 %1 指定打印机，程序退出。").arg(templateCode));
    };
    while (TWaybillPrinterSettings::Read(TIniApi(), templateCode).printer.isEmpty())
        if (!assign())
            return false;
    for (;;) {
        bool applied = false;
        try {
            applied = ApplyPrinterSettings(service, templateCode, width, false, height);
        } catch (const std::exception &e) {
            const QString message = ExceptionMessage(e).trimmed();
            // This case is recognised by the exact message text, so the wording must match that of
            // the code that throws it. It gets a help page, whose address can be overridden in the
            // local settings; other errors simply end the run.
            if (message == QLatin1String("无效的打印机")) {
                const TLocalSettings *settings = TLocalSettings::Current();
                const QString help = settings ? settings->ValueByPath(PrinterHelpSetting, PrinterHelpUrl) : PrinterHelpUrl;
                Log(QStringLiteral("配置打印机失败，程序退出，失败原因：") + message);
                Log(QStringLiteral("教程链接：") + help);
                FPrompts.Inform(QStringLiteral("配置打印机失败，") + message + QStringLiteral("；点击OK后，会自动网页弹出相关教程。"));
                FPrompts.OpenUrl(help);
                return false;
            }
            // The print program could not be reached or refused the exchange: the run cannot go on.
            return Fail(message);
        }
        if (applied)
            return true;
        // The program does not list the template's printer: the user picks another one.
        if (!assign())
            return false;
    }
}

// Takes one group from order data to printed form. Everything that can be checked beforehand comes
// before the number is requested; afterwards the number is written to the group, recorded at the
// relay and printed. A failure after the number was written leaves it on the group. Returning
// false or throwing ends the run.
bool TCaiNiaoZtoController::PrintGroup(qint64 group, int handled, int totalPages, TPrintApi &print)
{
    TTradeApi trades(FDb);
    const QString xuhao = QString::number(group);
    const TJson trade = TJson::Parse(trades.GetJsonByXuHaoJustOne(xuhao, false));
    const auto field = [&trade](const char *name) { return trade.ValueByName(QString::fromLatin1(name)); };
    const QString tid = field("top_tid");
    Log(QStringLiteral("%1----------%2----------%3----------开始流程.....").arg(handled).arg(tid, field("top_buyer_nick")));

    // 6. The entry of the Cainiao request.
    const QString shopKind = field("top_shop_kind");
    const QString sellerNick = field("top_seller_nick");
    TWaybillCloudPrintApplyNewRequest request;
    request.cp_code = FCompanyCode;
    request.sender.name = FSender.ValueByName(QStringLiteral("name"));
    request.sender.phone = FSender.ValueByName(QStringLiteral("phone"));
    request.sender.mobile = FSender.ValueByName(QStringLiteral("mobile"));
    request.sender.address = {FSender.ValueByName(QStringLiteral("prov")), FSender.ValueByName(QStringLiteral("city")),
                              FSender.ValueByName(QStringLiteral("county")), FSender.ValueByName(QStringLiteral("town")),
                              FSender.ValueByName(QStringLiteral("address"))};
    TradeOrderInfoDto entry;
    entry.object_id = xuhao;
    TTopCaiNiaoApi::GetChannelTypeByShopKind(shopKind, tid, entry.order_info.order_channels_type, field("top_trade_from"));
    TTopCaiNiaoApi::GetTradeTidArrs(xuhao, entry.order_info.trade_order_list);
    // Stays null when the platform or the shop is not found, and is passed to the security log
    // like that. The log entry is made only for orders whose channel is "TB".
    IShopItemPtr orderShop;
    if (const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind))
        if (const IShopServicePtr shops = platform->GetShopService())
            orderShop = shops->ByPlatformAccount(sellerNick);
    if (entry.order_info.order_channels_type == QLatin1String("TB"))
        TSecurityLog::ReportOrder(QStringLiteral("打印订单"), orderShop, int(entry.order_info.trade_order_list.size()), 0, QString(),
                                  entry.order_info.trade_order_list);
    entry.package_info.id = field("top_package_id");
    TTopCaiNiaoApi::GetPackageItemArrs(xuhao, entry.package_info.items);
    entry.package_info.volume = FVolume;
    entry.package_info.weight = FWeight;
    TUserInfoDto &recipient = entry.recipient;
    recipient.name = field("top_plain_recv_name");
    recipient.phone = field("top_plain_recv_phone").trimmed();
    recipient.mobile = field("top_plain_recv_mobile").trimmed();
    recipient.address.province = field("top_receiver_state");
    recipient.address.city = field("top_receiver_city");
    recipient.address.district = field("top_receiver_district");
    // The town has no field of its own in the address filled here, so it is used only to shorten
    // the detail or to stand in for an empty one.
    recipient.address.detail = DetailWithoutTown(field("top_plain_recv_addr"), field("top_receiver_town"));
    if (!IsLocalTradeFrom(field("top_trade_from")))
        recipient.oaid = field("top_privacy_key");
    entry.template_url = FCaiNiaoStdTemplateUrl;
    // One of phone and mobile is enough. This and the address checks stand before the request, so
    // an order with incomplete recipient data does not use up a number.
    if (recipient.phone.isEmpty() && recipient.mobile.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("收件人电话或手机号不能为空，请检查数据。"));
    if (recipient.address.province.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("收件人省份不能为空，请检查数据。"));
    if (recipient.address.city.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("收件人城市不能为空，请检查数据。"));
    if (recipient.address.detail.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("收件人详细地址不能为空，请检查数据。"));

    // 7. The order's shop.
    const TJson shopRow = TJson::Parse(TShopApi(FDb).GetJsonBySellerNickShopKind(sellerNick, shopKind));
    if (!shopRow.IsObject() || shopRow.IsEmpty()) {
        FPrompts.Inform(QStringLiteral("此订单对应的店铺，在店铺授权表中不存在，请核查！"));
        return false;
    }
    const auto shopField = [&shopRow](const char *name) { return shopRow.ValueByName(QString::fromLatin1(name)); };
    // Taobao's own orders name their seller; any other order the relay account.
    const QString sellerId = shopField("top_seller_id");
    // Starts as the relay shop. A "Top" order with seller id "123" uses 123, while an empty id or
    // "0" keeps the relay's id.
    qint64 userId = FRelayShopId;
    if (shopKind == QLatin1String("Top") && !sellerId.isEmpty() && sellerId != QLatin1String("0"))
        userId = sellerId.toLongLong();
    entry.user_id = userId;
    request.trade_order_info_dtos.push_back(entry);
    Log(QStringLiteral("组装数据成功....."));

    // 8. The customer at the relay.
    const TCnZtoAccount account = Account();
    TJson checked;
    // The customer is verified again for each group, before a number is taken. A reply without a
    // status counts as a refusal.
    RunOffUiThread([&] { checked = TCnZtoRelay::Check(account, FCompanyCode); });
    if (!checked.BoolByName(QStringLiteral("status"), false))
        return Fail(QStringLiteral("验证用户失败,程序终止,服务返回: ") + ZtoShown(checked));
    Log(QStringLiteral("用户验证成功....."));

    // 9. The number, from the relay account.
    QString applied;
    RunOffUiThread([&] { TTopCaiNiaoApi::CainiaoWaybillIiGet(FRelayNick, QString(), applied, request); });
    const TJson modules = TJson::Parse(applied);
    const TJson *moduleList = modules.ItemByPath(QStringLiteral("modules.moduleList"));
    // The request holds a single entry, so the first module belongs to this group. No module at
    // all means there is no number and nothing to print.
    if (!moduleList || moduleList->Count() == 0)
        return Fail(QStringLiteral("淘宝获取单号接口异常,返回数据为空.....程序停止"));
    const TJson &module = (*moduleList)[0];
    const QString waybill = module.ValueByName(QStringLiteral("waybillCode"));

    // 10. The number on the group, with its day number.
    TWaybillMarks marker(print);
    // Describes where the number came from: courier, template, outlet as the print node and the
    // relay account as the print shop. WriteNumbers also yields the group's day number, which is
    // printed in the custom area further down.
    TWaybillMarks::TBatch common;
    common.CompanyCode = FCompanyCode;
    common.CompanyName = FCompanyName;
    common.TemplateCode = FTemplateCode;
    common.TemplateName = FTemplateName.trimmed();
    common.PrintType = TPrintTypeEnum::CaiNiaoNewHot;
    common.PrintNode = account.WangDianName;
    common.PrintShop = FRelayNick;
    const QString dayNo = marker.WriteNumbers(
        {TPrintApi::TGroupWaybillMark::Of(group, waybill, FSender.ValueByName(QStringLiteral("name")), FSender.ValueByName(QStringLiteral("phone")),
                                      FSender.ValueByName(QStringLiteral("mobile")), FSender.ValueByName(QStringLiteral("prov")),
                                      FSender.ValueByName(QStringLiteral("city")), FSender.ValueByName(QStringLiteral("county")),
                                      FSender.ValueByName(QStringLiteral("address")))},
        common).value(group);
    Log(QStringLiteral("菜鸟取号成功.....") + waybill);

    // 11. The number at the relay, for the outlet's settlement.
    const QString goods = TOrderApi(FDb).GetJsonByXuHaoMainZto(group);
    TJson recorded;
    // Done before printing, so a form whose number the relay did not accept is not printed. The
    // number is already on the group at this point.
    RunOffUiThread([&] { recorded = TCnZtoRelay::Record(account, waybill, sellerNick, goods, FRelayNick, FCompanyCode); });
    if (!recorded.BoolByName(QStringLiteral("status"), false))
        return Fail(QStringLiteral("上传服务器失败,程序终止,服务返回: ") + ZtoShown(recorded));
    Log(QStringLiteral("数据记录成功....."));

    // 12. The print task: the standard part shows the order's shop as the sender, the custom area the
    // group's texts.
    TJson printData = TPrintDialect::PrintDataObject(module[QStringLiteral("printData")]);
    if (field("top_type") == QLatin1String("cod")) {
        // Builds shippingOption inside the data node, creating the path if needed: code "COD", a
        // title, and services holding "SVC-COD" with the amount to collect as text. This has to
        // happen before printData is put into the document input below.
        TJson &option = printData.ForcePath(QStringLiteral("data")).ForcePath(QStringLiteral("shippingOption"));
        option.Set(QStringLiteral("code"), QStringLiteral("COD"));
        option.Set(QStringLiteral("title"), QStringLiteral("代收货款"));
        TJson value = TJson::Object();
        value.Add(QStringLiteral("value"), print.MyDaiShouSum(group).ToString());
        TJson services = TJson::Object();
        services.Add(QStringLiteral("SVC-COD"), std::move(value));
        option.Set(QStringLiteral("services"), std::move(services));
    }
    TPrintSender from;
    from.name = shopField("top_seller_name");
    from.phone = shopField("top_seller_phone");
    from.mobile = shopField("top_seller_mobile");
    from.province = shopField("top_seller_state");
    from.city = shopField("top_seller_city");
    from.district = shopField("top_seller_district");
    from.detail = shopField("top_seller_address");
    TCustomAreaOrder of;
    of.Group = group;
    of.PageNo = QString::number(handled);
    of.TotalPages = QString::number(totalPages);
    of.ShopAccount = sellerNick;
    of.ShopName = shopField("top_shop_name");
    of.ShopUrl = shopField("top_shop_url");
    of.OrderId = tid;
    of.Created = field("top_created");
    of.Paid = field("top_pay_time");
    of.BuyerNick = field("top_buyer_nick");
    of.DayNo = dayNo;
    of.WaybillNo = waybill;
    of.CompanyName = FCompanyName;
    // Distribution orders, type "fenxiao", show the agent's nick; other orders show the seller's.
    of.Distributor = field("top_type") == QLatin1String("fenxiao") ? field("top_agent_nick") : sellerNick;
    of.CodCode = field("top_cod_code");
    TJson data = CainiaoCustomArea::BuildData(FFields, CustomAreaValues(of, TCustomAreaTexts::OfGroup(print, group)));
    // Rewrites each value as trimmed text, so numbers also reach the form as strings. The station
    // text is set after this loop and is therefore not trimmed.
    for (int i = 0; i < data.Count(); ++i)
        data.ItemAt(i) = TJson(data[i].AsString().trimmed());
    if (account.WangDianName == StationWangDian)
        data.Set(QStringLiteral("morvantel"), print.MyZhanDian(field("top_target_id")));
    TPrintDocumentInput input;
    input.PrintData = printData;
    input.Sender = from;
    // Tells the document builder that the sender belongs in the print data, which is how the
    // shop's address set above reaches the standard part.
    input.SenderInPrintData = true;
    input.CustomTemplateUrl = FCaiNiaoCustomAreaUrl;
    input.CustomData = data;
    const TJson contents =
        TPrintProgramTask::DocumentContents(TPrintProgramKind::Cainiao, TCainiaoPrintDialect::Instance().BuildDocument(input));

    // 13. Printed only once the program confirmed it: the group keeps its number either way.
    const IWaybillServicePtr service = Service();
    // A service that supports confirmations reports printed and unconfirmed documents separately.
    // For others a successful call is all there is, so a placeholder name is added to make the
    // test below treat it as printed.
    const auto confirmations = std::dynamic_pointer_cast<IWaybillPrintConfirmations>(service);
    TWaybillPrintConfirmation outcome;
    RunOffUiThread([&] {
        // Caught inside the lambda, so an error while sending becomes a reason in outcome and
        // takes the same failure path as a missing confirmation.
        try {
            if (confirmations)
                outcome = confirmations->PrintContentsConfirmed(contents);
            else if (service->PrintContents(contents))
                outcome.PrintedDocuments << QStringLiteral("contents");
        } catch (const std::exception &e) {
            outcome.Error = ExceptionMessage(e);
        }
    });
    if (outcome.PrintedDocuments.isEmpty()) {
        // The unconfirmed case comes first because the form may already be on paper, and the user
        // must know that before trying again. Next comes the program's own error, then a general
        // text.
        const QString reason = !outcome.UnconfirmedDocuments.isEmpty() ? QStringLiteral("未收到打印结果，可能已经打印，未标记已打印")
                               : !outcome.Error.isEmpty()              ? outcome.Error
                                                                        : QStringLiteral("打印组件未确认已打印");
        return Fail(QStringLiteral("发送打印任务到打印机失败，程序退出，失败原因：") + reason);
    }
    Log(QStringLiteral("推送打印成功....."));
    // Reached only with at least one printed document. The mark is set here, and FPrinted collects
    // the group for the stock-out that Run performs after the loop.
    marker.MarkPrinted({group}, TWaybillMarks::TPrinted::CaiNiao, TDateTime::FromQDateTime(TClock::Current().Now()));
    FPrinted << group;
    return true;
}
