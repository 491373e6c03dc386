/*
 * Prints SF thermal waybills for the orders the seller has ticked. StartPrint checks rights,
 * selection, template and package count, then hands a fresh TRunState to SfHotPrint, which walks
 * the groups in print order. For a group, ObtainNumber gets the waybill numbers from storage or
 * the courier, Record stores the reply, and PrintParcels spools one label per parcel from that
 * reply, so Record has to come first. FPrinted gathers the finished groups, and StartPrint uses it
 * afterwards for stock-out and for unticking. A group the courier refuses is logged and passed
 * over, while EHotRunEnded stops the whole run.
 */
#include "print_windows/sf/hot_print_controller.h"

#include "adapters/taobao/taobao_ych_worker.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/data/print_data_sets.h"
#include "print_engine/data/waybill_marks.h"
#include "print_windows/dispatcher/report_spool.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/log.h"
#include "tasks/security_log.h"
#include "tasks/taobao_all_tracer.h"

#include <QDir>
#include <QRegularExpression>


namespace {

const QString HotLogTag = QStringLiteral("[顺丰热敏]");
const QString HotLine = QStringLiteral("\r\n");

// The run ends here: the text (empty: nothing more to say) is shown to the seller.
struct EHotRunEnded {
    // The struct has no base class, so the EShopException handler in ObtainNumber's retry loop
    // lets it through; SfHotPrint's caller catches it and still does the bookkeeping for the
    // groups already printed.
    QString text;
};

// Builds a quoted string literal for report variables by doubling inner quotes and wrapping the
// result: a'b becomes 'a''b', and empty text becomes a pair of quotes rather than nothing.
QString HotQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// "1" sender pays, "2" receiver pays, "3" third party pays.
bool HotIsPayMethod(const QString &value)
{
    return value == QLatin1String("1") || value == QLatin1String("2") || value == QLatin1String("3");
}

// A column that is not in the rows, or a row past the end, gives an empty string, so callers can
// ask for optional columns without checking first.
QString HotRowValue(const TReportRows &rows, int row, const QString &column)
{
    const qsizetype c = rows.Columns.indexOf(column);
    return c < 0 || row >= rows.Values.size() ? QString() : rows.Values[row].value(int(c)).toString();
}

} // namespace

// Holds what one run shares between its steps. StartPrint creates it on the stack, so nothing in
// it carries over to the next run.
struct THotPrintController::TRunState {
    TPrintApi Print;
    TTradeApi Trades;
    TSfApi Api;
    TReportEngine Engine;
    // Sets is constructed from Print, and members are initialised in declaration order, so Print
    // must stay declared above it.
    TPrintDataSets Sets{Print};
    TSfAccount Account;
    TSfOrderOptions Options;
    QString Server;
    QString CompanyCode, CompanyName, TemplateName;
    QString HeadFlag;
    QString InsureText;
    QString Printer;
    bool PrinterChosen = false;
    TDateTime PrintTime;
    // Running number shown in the log lines; it moves on when a group has been printed completely,
    // so a skipped group does not use one up.
    int Counter = 1;
    // Counts groups whose number came from a newly placed order; reprints and recovered repeated
    // orders are left out.
    int NewNumbers = 0;
    TJson Reply;  // of the group being printed: its receiver values go onto the label
};

const QStringList &THotPrintController::ExpressTypes()
{
    // Entries have the form number|name. The text is split at ASCII commas, so a name must not
    // contain one, and the number before the bar is what gets stored and sent.
    static const QStringList types = QStringLiteral(
        "1|顺丰特快,2|顺丰标快,5|顺丰次晨,6|顺丰即日,9|顺丰国际小包（平邮）,10|顺丰国际小包（挂号）,11|医药安心递,12|医药专递,"
        "13|物流普运,14|冷运特惠,15|生鲜速配,16|大闸蟹专递,18|重货快运,23|国际特惠（文件）,24|国际特惠（包裹）,25|国际特惠（D类）,"
        "26|国际特惠（保税）,27|国际特惠（商家代理）,29|国际电商专递-标准,30|三号便利箱/袋,31|便利封/袋,32|二号便利箱/袋,"
        "33|岛内件（80CM）,34|即日2200,36|汇票专送,110|证照专递,111|顺丰干配,112|顺丰空配,125|专线普运,153|重货专运,154|重货包裹,"
        "155|小票零担,195|医药安心递（陆）,199|极速包裹,200|冷运速配,201|冷运特惠,202|顺丰微小件,203|医药快运,204|陆运微小件,"
        "208|特惠专配,231|陆运包裹,232|精温专递（样本）,233|精温专递（样本陆）,234|商务标快,235|极效前置,236|电商退货产品,"
        "237|省内专递,238|T6,240|重货包裹B,241|国际电商专递-快速,242|丰网速运,247|电商标快")
                                         .split(u',');
    return types;
}

// Returns the position in ExpressTypes, not the type number: "5" gives 2 because it is the third
// entry. An unlisted number such as "3" gives -1, which callers use as the validity test.
int THotPrintController::ExpressTypeIndex(const QString &number)
{
    const QStringList &types = ExpressTypes();
    for (int i = 0; i < types.size(); ++i)
        if (types[i].section(u'|', 0, 0) == number)
            return i;
    return -1;
}

// Puts another waybill number into the k5 entry of the QR text and keeps what stands outside the
// braces. With number B, X={'k1':'7','k5':'A'} becomes X={'k1':'7','k5':'B'}. Text without an
// opening brace followed by a closing one comes back unchanged.
QString THotPrintController::RewriteK5(const QString &qr, const QString &number)
{
    static const QRegularExpression pair(QStringLiteral("'([^']*)'\\s*:\\s*'([^']*)'"));
    const qsizetype open = qr.indexOf(u'{');
    const qsizetype close = qr.lastIndexOf(u'}');
    if (open < 0 || close < open)
        return qr;
    // The part between the braces is rebuilt from the single-quoted pairs the pattern finds, in
    // their original order and joined by plain commas, so spacing around colons and commas is not
    // preserved.
    QStringList pairs;
    for (auto it = pair.globalMatch(qr.mid(open + 1, close - open - 1)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(1) == QLatin1String("k5") ? number : m.captured(2);
        pairs << QStringLiteral("'%1':'%2'").arg(m.captured(1), value);
    }
    return qr.left(open + 1) + pairs.join(u',') + qr.mid(close);
}

bool THotPrintController::IsClusterTemplate(const QString &templateCode)
{
    return templateCode.endsWith(QLatin1String("Cluster"), Qt::CaseInsensitive);
}

THotPrintController::THotPrintController(THotPrintHost host) : FHost(std::move(host)) {}

THotPrintController::~THotPrintController() = default;

void THotPrintController::SetTemplateCode(const QString &code)
{
    FTemplateCode = code;
}

QString THotPrintController::PackageHint() const
{
    return IsCluster() ? QStringLiteral("子母件包裹数必需大于1") : QStringLiteral("非子母件必需为1");
}

QStringList THotPrintController::Servers() const
{
    return TSfApi::Servers();
}

// Loads the stored settings into FFields. An express type or pay method that is not recognised
// falls back to "1", the package count starts at one again, and a server already chosen is kept.
void THotPrintController::Show()
{
    TIniApi ini;
    FFields.SfUid = ini.ReadString(Section, QStringLiteral("SfUid"));
    // A check word still stored plain is read and stored enciphered from now on.
    FFields.SfPwd = ini.ReadEncrypted(Section, QStringLiteral("SfPwd"));
    FFields.SfCustid = ini.ReadString(Section, QStringLiteral("SfCustid"));
    const QString type = ini.ReadString(Section, QStringLiteral("SfExpressType"), QStringLiteral("1"));
    FFields.SfExpressType = ExpressTypeIndex(type) >= 0 ? type : QStringLiteral("1");
    const QString pay = ini.ReadString(Section, QStringLiteral("SfPayMethod"), QStringLiteral("1"));
    FFields.SfPayMethod = HotIsPayMethod(pay) ? pay : QStringLiteral("1");
    FFields.SfInsure = ini.ReadBool(Section, QStringLiteral("SfInsure"));
    FFields.SfCod = ini.ReadBool(Section, QStringLiteral("SfCod"));
    FFields.Weight = TSfApi::WeightText(ini.ReadFloat(Section, QStringLiteral("Weight"), 1));
    FFields.PackageCount = QStringLiteral("1");
    if (FFields.Server.isEmpty())
        FFields.Server = Servers().value(0);
}

// Weight, package count and insured value are not written here; the weight is stored by SfHotPrint
// once a run has settled on a usable one.
void THotPrintController::SaveSettings()
{
    TIniApi ini;
    ini.WriteString(Section, QStringLiteral("SfUid"), FFields.SfUid.trimmed());
    ini.WriteEncrypt(Section, QStringLiteral("SfPwd"), FFields.SfPwd.trimmed());
    ini.WriteString(Section, QStringLiteral("SfCustid"), FFields.SfCustid.trimmed());
    ini.WriteString(Section, QStringLiteral("SfExpressType"), FFields.SfExpressType);
    // The name is stored beside the number. For an unlisted type the index is -1, and value() then
    // yields an empty string instead of reading out of range.
    ini.WriteString(Section, QStringLiteral("SfExpressTypeName"),
                    ExpressTypes().value(ExpressTypeIndex(FFields.SfExpressType)).section(u'|', 1));
    ini.WriteString(Section, QStringLiteral("SfPayMethod"), FFields.SfPayMethod);
    ini.WriteBool(Section, QStringLiteral("SfInsure"), FFields.SfInsure);
    ini.WriteBool(Section, QStringLiteral("SfCod"), FFields.SfCod);
}

THotPrintController::TOptions THotPrintController::Options() const
{
    // Designated initialisers must follow the declaration order of TOptions, so reordering its
    // fields means reordering this list too.
    return {.SfUid = FFields.SfUid,
            .SfPwd = FFields.SfPwd,
            .SfCustid = FFields.SfCustid,
            .SfExpressType = FFields.SfExpressType,
            .SfPayMethod = FFields.SfPayMethod,
            .SfCod = FFields.SfCod,
            .SfInsure = FFields.SfInsure,
            .InsureValue = FFields.InsureValue};
}

// Takes over the options, except that an express type or pay method outside the known values
// leaves the current one in place: a pay method of "4" changes nothing. Server, weight and package
// count are not part of the options.
void THotPrintController::SetOptions(const TOptions &options)
{
    FFields.SfUid = options.SfUid;
    FFields.SfPwd = options.SfPwd;
    FFields.SfCustid = options.SfCustid;
    if (ExpressTypeIndex(options.SfExpressType) >= 0)
        FFields.SfExpressType = options.SfExpressType;
    if (HotIsPayMethod(options.SfPayMethod))
        FFields.SfPayMethod = options.SfPayMethod;
    FFields.SfCod = options.SfCod;
    FFields.SfInsure = options.SfInsure;
    FFields.InsureValue = options.InsureValue;
}

// Text that is not a whole number counts as one package. The upper limit and the match with the
// template kind are checked in StartPrint, not here.
int THotPrintController::GetPackageCount() const
{
    bool ok = false;
    const int count = FFields.PackageCount.trimmed().toInt(&ok);
    return ok ? count : 1;
}

// Appends to the on-screen log and the program log, then tells the window, so a line shows up
// while the run is still going.
void THotPrintController::Log(const QString &line)
{
    FLog += line + HotLine;
    TLog::Info(HotLogTag, line);
    if (FHost.Changed)
        FHost.Changed();
}

void THotPrintController::Progress(int position, int maximum)
{
    if (FHost.Progress)
        FHost.Progress(position, maximum);
}

// Lets the window react during a run, for instance to a stop request. User actions can therefore
// arrive in the middle of the loop, which is why StartPrint guards itself with FRunning.
void THotPrintController::ProcessEvents()
{
    if (FHost.ProcessEvents)
        FHost.ProcessEvents();
}

// When the window has not been shown, its fields are still unset, so the stored settings are
// loaded before the run reads them.
void THotPrintController::DirectPrint(bool shown)
{
    if (!shown)
        Show();
    StartPrint();
}

// Runs the same StartPrint through PrintGroupSilently. With FSilenceMode set, the run leaves out
// the opening banner, the printer choice and the completion message.
QStringList THotPrintController::PrintGroup(qint64 group)
{
    return PrintGroupSilently(group, FSilenceMode, [this] { StartPrint(); }, FLog);
}

void THotPrintController::StartPrint()
{
    // FRunning blocks a second start while events are being processed inside a run. Both checks
    // come before any state is touched, so a refused start leaves the previous log and results as
    // they were.
    if (FRunning || !PrintRightGranted(TRight::printLogistics, FHost.Prompts))
        return;
    // Taken once at the start, so changing the setting while the run processes events does not
    // affect the groups still to come.
    FReplaceOnDupRequest = FFields.ReplaceOnDupRequest;
    TTaobaoAllTracer *tracer = TTaobaoAllTracer::Current();
    if (tracer)
        tracer->BeginUpdate();
    Progress(0, 0);
    FRunning = true;
    FLog.clear();
    FIsStop = false;
    FPrinted.clear();
    FLabels = 0;
    if (FHost.Changed)
        FHost.Changed();
    // Releases the running flag and the tracer's update bracket. Each early return below has to
    // call it first; otherwise FRunning stays set and later starts are ignored.
    const auto finish = [&] {
        FRunning = false;
        if (tracer)
            tracer->EndUpdate();
        if (FHost.Changed)
            FHost.Changed();
    };
    QString ended;
    try {
        TTradeApi trades;
        if (!trades.MyCheckXuanZhongExist()) {
            FHost.Prompts.Inform(SelectionGoneText);
            finish();
            return;
        }
        // Counted before printing and compared with FPrinted afterwards to decide whether the run
        // was complete.
        const int selectedGroups = trades.GetXuHaoCountByXuanTrue();
        const TJson tpl = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateCode(FTemplateCode));
        if (!tpl.IsObject() || tpl.Count() == 0) {
            FHost.Prompts.Inform(QStringLiteral("模板代码不存在,程序异常."));
            finish();
            return;
        }
        const int packages = GetPackageCount();
        // A cluster template needs at least two packages and at most MaxPackages, while other
        // templates refuse two or more. Both are settled before a number is requested, as a wrong
        // count would otherwise order the wrong waybills.
        if (IsCluster()) {
            if (packages <= 1) {
                FHost.Prompts.Inform(QStringLiteral("单一包裹请选择非子母单模板打印"));
                finish();
                return;
            }
            if (packages > MaxPackages) {
                FHost.Prompts.Inform(QStringLiteral("包裹数不能大于64个"));
                finish();
                return;
            }
        } else if (packages >= 2) {
            FHost.Prompts.Inform(QStringLiteral("当前模板不是子母单模板，多个包裹需要打印子母单，请重新选择子母单模板。"));
            FFields.PackageCount = QStringLiteral("1");
            finish();
            return;
        }
        if (TPrintApi::GetKdHotTypeByTemplateCode(FTemplateCode) == TKdHotTypeEnum::SfHot) {
            TRunState run;
            run.CompanyCode = tpl.ValueByName(QStringLiteral("top_company_code"));
            run.CompanyName = tpl.ValueByName(QStringLiteral("top_company_name"));
            run.TemplateName = tpl.ValueByName(QStringLiteral("top_template_name"));
            // The inner handler keeps a broken run inside this block, so stock-out, reporting and
            // unticking below still happen for the groups printed before the break. An
            // EShopException goes to the outer handler and skips those steps.
            try {
                SfHotPrint(run);
            } catch (const EHotRunEnded &e) {
                ended = e.text;
            }
        }
        // The stock-out books the printed orders only: a broken run leaves the others ticked, unprinted.
        TWaybillMarks::StockOutAfterPrinting(nullptr, FPrinted);
        ReportSend();
        // Complete means no ending text and as many printed groups as were ticked. With five
        // ticked and one passed over as partly sent, four are printed, so the other branch unticks
        // those four and leaves the fifth for the next run.
        if (ended.isEmpty() && FPrinted.size() >= selectedGroups) {
            trades.MyUnXuanZhongAll();
            if (!FSilenceMode) {
                Log(HotLine + QStringLiteral("===============打印操作完成===============") + HotLine);
                FHost.Prompts.Inform(QStringLiteral("=====打印操作完成====="));
            }
        } else {
            QStringList printed;
            for (const qint64 group : FPrinted)
                printed << QString::number(group);
            if (!printed.isEmpty())
                trades.MarkXuanByXuHaoList(printed, false);
            Log(HotLine + QStringLiteral("===============打印批次异常中断,可以继续点打印按钮接着打印===============") + HotLine);
        }
    } catch (const EShopException &e) {
        ended = e.Message();
    }
    // The run is closed before the message appears, so the window is already back in its idle
    // state while the seller reads it.
    finish();
    if (!ended.isEmpty())
        FHost.Prompts.Inform(ended);
}

void THotPrintController::SfHotPrint(TRunState &run)
{
    // 1. The insured value: an unreadable one insures the group's amount once the seller agrees.
    if (FFields.SfInsure) {
        // Unreadable text is turned into -1, so it shares the path of a typed negative amount: the
        // seller is asked, and on agreement the negative value goes into the options while
        // InsureText stays empty on the label.
        Currency insure;
        if (!Currency::TryParse(FFields.InsureValue.trimmed(), insure))
            insure = Currency::FromInt(-1);
        if (insure < Currency()
            && !FHost.Prompts.Ask(QStringLiteral("输入的保价金额无效，是否继续？\r\n是 - 使用默认金额， 否 - 返回修改")))
            return;
        run.Options.AInsure = insure;
        run.InsureText = insure < Currency() ? QString() : insure.ToString();
    }
    // 2. The account and the services.
    if (!FSilenceMode)
        Log(QStringLiteral("===================顺丰热敏==================="));
    run.Options.APackageCount = GetPackageCount();
    run.Print.SetPackageCount(run.Options.APackageCount);
    run.Server = FFields.Server.trimmed();
    run.Account.SfUid = FFields.SfUid.trimmed();
    run.Account.SfPwd = FFields.SfPwd.trimmed();
    run.Account.SfCustid = FFields.SfCustid.trimmed();
    run.Account.SfExpressType = FFields.SfExpressType;
    run.Account.SfPayMethod = FFields.SfPayMethod;
    run.Options.SfCod = FFields.SfCod;
    run.Options.SfInsure = FFields.SfInsure;
    run.Options.AIsFresh = FFields.SfFresh;
    // The run sends neither the SMS nor the message service.
    bool weightOk = false;
    run.Options.AWeight = FFields.Weight.trimmed().toDouble(&weightOk);
    if (!weightOk || run.Options.AWeight <= 0)
        run.Options.AWeight = 1;
    TIniApi().WriteFloat(Section, QStringLiteral("Weight"), run.Options.AWeight);
    // 3. The order rows' sort and the head flag.
    run.Print.ReloadSettings();
    run.Sets.SetTradeSortFields(run.Print.Settings().XuhaoOrderByField);
    run.Print.SetMyCompanyCode(run.CompanyCode);
    // The head flag depends on the express type alone; PrintParcels adds the COD mark behind it.
    run.HeadFlag = run.Account.SfExpressType == QLatin1String("2") ? QStringLiteral("E") : QString();
    // 4. The report: the receiver the courier confirmed goes onto the label.
    run.Sets.Attach(run.Engine, false);
    // The filter captures run by reference and reads run.Reply when it is called, not when it is
    // set here. The reply of the current group must therefore be stored by Record before
    // PrepareGroup fills the report.
    run.Sets.SetTradeFilter([&run](TReportRows &rows) {
        const std::pair<const char *, const char *> fromReply[] = {{"top_plain_recv_mobile", "receiverMobile"},
                                                                   {"top_plain_recv_phone", "receiverPhone"},
                                                                   {"top_plain_recv_name", "receiverName"},
                                                                   {"top_plain_recv_addr", "receiverAddress"}};
        for (int r = 0; r < rows.Values.size(); ++r) {
            // The row is copied into a JSON object with all its columns because the decrypt call
            // works on that form; afterwards just the four receiver columns are written back.
            TJson row = TJson::Object();
            for (int c = 0; c < rows.Columns.size(); ++c)
                row.Add(rows.Columns[c], TJson(rows.Values[r].value(c).toString()));
            // Reply values go in before the decrypt call, so it sees the receiver the courier
            // confirmed. An empty reply value does not overwrite what the order row holds.
            for (const auto &[column, member] : fromReply) {
                const QString value = run.Reply.ValueByPath(QStringLiteral("Body.OrderResponse.") + QLatin1String(member));
                if (!value.isEmpty())
                    row.Set(QLatin1String(column), TJson(value));
            }
            TSfApi::DecryptReceiverIfNeeded(row);
            for (const auto &[column, member] : fromReply) {
                const qsizetype c = rows.Columns.indexOf(QLatin1String(column));
                if (c >= 0)
                    rows.Values[r][int(c)] = row.ValueByName(QLatin1String(column));
            }
        }
    });
    // 5. The groups in print order.
    const TPrintList list = run.Print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    Progress(0, int(list.Rows.size()));
    run.PrintTime = TDateTime::Now();
    run.Trades.MarkDayDateByXuanTrue();
    // 6. Each group: its number, then its labels.
    int position = 0;
    for (const qint64 group : list.Rows) {
        // A stop takes effect between groups: once a group's labels have begun, they are finished.
        // A stop that arrives in ProcessEvents below is noticed at the next group.
        if (FIsStop) {
            Log(HotLine + QStringLiteral("********************停止打印********************") + HotLine);
            break;
        }
        ProcessEvents();
        // A partly sent group gets neither a day number nor a waybill; it stays out of FPrinted
        // and so remains ticked.
        if (run.Print.IsPartSent(group)) {
            Log(QStringLiteral("序号 %1 购物车中商品部分已经发货，请手动拆分后再打印。").arg(group));
        } else if (!FPrinted.contains(group)) {
            run.Trades.MarkAndGetDayNoByXuhao(QString::number(group));
            const QString numbers = ObtainNumber(run, group);
            // Empty means the reason is already logged and this group is passed over; the loop
            // goes on with the next one.
            if (!numbers.isEmpty())
                PrintParcels(run, group, numbers);
        }
        Progress(++position, int(list.Rows.size()));
    }
    // 7. The usage statistic, once.
    ShopPlatformServices().ReportStatics(Caption, QStringLiteral("Prints"), QStringLiteral("SF"), run.NewNumbers);
}

// Tries a stored number first, then places an order. Returns the waybill numbers, separated by
// commas when there are several parcels, or an empty string when the courier refuses. A refusal is
// an answer and is not retried; just an EShopException leads to another attempt.
QString THotPrintController::ObtainNumber(TRunState &run, qint64 group)
{
    for (int attempt = 1;; ++attempt) {
        try {
            // Looked up again on each attempt, so a number stored before a failure is reused
            // through Reprint instead of placing a second order.
            const QString existing = run.Trades.GetOutSidByXuHao(QString::number(group), QStringLiteral("SF"));
            if (!existing.isEmpty())
                return Reprint(run, group, existing);
            const TJson reply = run.Api.OrderService(group, run.Server, run.Options, run.Account);
            const TJson &response = reply[QStringLiteral("Body")][QStringLiteral("OrderResponse")];
            if (reply.ValueByName(QStringLiteral("Head")) != QLatin1String("OK")) {
                // Without FReplaceOnDupRequest, a repeated order is treated like any other
                // refusal: logged, with no number returned.
                if (reply.ValueByPath(QStringLiteral("ERROR.ERROR")) == QStringLiteral("重复下单") && FReplaceOnDupRequest)
                    return RecoverRepeatedOrder(run, group, reply);
                Log(QStringLiteral("序号 %1 获取顺丰单号失败：%2").arg(group).arg(reply.ToString()));
                return QString();
            }
            const QString mailno = response.ValueByName(QStringLiteral("mailno"));
            // The call itself succeeded but no waybill was assigned. The log line joins the
            // screening result with the remark: filter 3 and remark 1 read as not deliverable,
            // receiver out of range. Other remarks are appended as they came.
            if (mailno.isEmpty()) {
                const QString filter = response.ValueByName(QStringLiteral("filter_result"));
                const QString remark = response.ValueByName(QStringLiteral("remark"));
                QString line = QStringLiteral("序号 %1 ").arg(group);
                if (filter == QLatin1String("1"))
                    line += QStringLiteral("顺丰筛单结果：需要人工确认");
                else if (filter == QLatin1String("3"))
                    line += QStringLiteral("顺丰筛单结果：不能收派");
                line += remark == QLatin1String("1")   ? QStringLiteral("  收方超范围")
                        : remark == QLatin1String("2") ? QStringLiteral("  派方超范围")
                                                       : u' ' + remark;
                Log(line);
                return QString();
            }
            Record(run, group, reply, mailno);
            ++run.NewNumbers;
            return mailno;
        } catch (const EShopException &e) {
            // The failure on attempt number MaxAttempts ends the run for the remaining groups too,
            // since the exception leaves the group loop; earlier failures are logged and tried
            // again.
            if (attempt >= MaxAttempts) {
                Log(RetriesFailedText + HotLine + e.Message());
                throw EHotRunEnded{e.Message()};
            }
            Log(RetryText + QString::number(attempt) + QStringLiteral("次") + HotLine + e.Message());
            ProcessEvents();
        }
    }
}

// The stored number alone is not enough for a label, because QR text and receiver come from the
// courier's reply, so the order is queried again. The number returned is the one in that reply; a
// failed query ends the run.
QString THotPrintController::Reprint(TRunState &run, qint64 group, const QString &existing)
{
    Log(HotLine + QString::number(run.Counter) + QStringLiteral("..........") + existing
        + QStringLiteral("..........快递单号已存在,自动转成补打模式") + HotLine);
    const TJson reply = run.Api.OrderSearchService(run.Server, run.Account.SfUid, group, run.Account.SfPwd);
    if (reply.ValueByName(QStringLiteral("Head")) != QLatin1String("OK")) {
        Log(reply.ToString());
        throw EHotRunEnded{QStringLiteral("顺丰补打模式查询订单号对应的快递单号失败：") + reply.ToString()};
    }
    const QString mailno = reply.ValueByPath(QStringLiteral("Body.OrderResponse.mailno"));
    Record(run, group, reply, mailno);
    return mailno;
}

QString THotPrintController::RecoverRepeatedOrder(TRunState &run, qint64 group, const TJson &refusal)
{
    // The courier already holds an order for this parcel (its reply was lost, or another PC placed it):
    // its waybill is the parcel's, and a second order under another id would issue a second waybill.
    const TJson found = run.Api.OrderSearchService(run.Server, run.Account.SfUid, group, run.Account.SfPwd);
    QString mailno = found.ValueByPath(QStringLiteral("Body.OrderResponse.mailno"));
    if (found.ValueByName(QStringLiteral("Head")) != QLatin1String("OK") || mailno.isEmpty()) {
        Log(QStringLiteral("序号 %1 获取顺丰单号失败：%2；查询已下订单失败：%3").arg(group).arg(refusal.ToString(), found.ToString()));
        return QString();
    }
    // The found order may hold fewer numbers than there are parcels. With three packages and one
    // number found, two are missing; they are requested for the same order and appended after a
    // comma, keeping the first number in front.
    const int missing = run.Options.APackageCount - int(mailno.split(u',', Qt::SkipEmptyParts).size());
    if (missing > 0) {
        const QString orderId = TJson::Parse(run.Trades.GetJsonByXuHaoJustOne(QString::number(group), false))
                                    .ValueByName(QStringLiteral("top_tid"));
        mailno += u',' + run.Api.OrderZDService(run.Server, orderId, missing, run.Account.SfPwd, run.Account.SfUid);
    }
    Log(QStringLiteral("序号 %1 已在顺丰下过单(重复下单)，使用顺丰已分配的快递单号 %2").arg(group).arg(mailno));
    // The completed list is written into a copy of the reply, so what Record stores agrees with
    // the numbers returned for printing.
    TJson reply = found;
    reply.ForcePath(QStringLiteral("Body.OrderResponse.mailno")) = TJson(mailno);
    Record(run, group, reply, mailno);
    return mailno;
}

// Makes the reply current for the label: run.Reply feeds the receiver filter, and the extra
// attributes supply the QR text. Replacing the attributes as a whole also drops the previous
// group's head flag, collection text and rewritten QR.
void THotPrintController::Record(TRunState &run, qint64 group, const TJson &reply, const QString &numbers)
{
    run.Reply = reply;
    run.Print.GetExtAttrs() = reply;
    TIniApi ini;
    ini.WriteString(Section, QStringLiteral("SfOriginCode"), reply.ValueByPath(QStringLiteral("Body.OrderResponse.origincode")));
    ini.WriteString(Section, QStringLiteral("SfDestCode"), reply.ValueByPath(QStringLiteral("Body.OrderResponse.destcode")));
    const TReportRows shop = run.Print.OpenRows(run.Print.MyShopSql(group));
    const auto sender = [&shop](const char *column) { return HotRowValue(shop, 0, QLatin1String(column)); };
    run.Print.MarkAfterHotOutSidByXuHao(group, run.CompanyCode, run.CompanyName, numbers, FTemplateCode, run.TemplateName,
                                        sender("top_seller_name"), sender("top_seller_phone"), sender("top_seller_mobile"),
                                        sender("top_seller_state"), sender("top_seller_city"),
                                        sender("top_seller_district"), sender("top_seller_address"),
                                        TPrintTypeEnum::KuaiDiHot, QString(), run.Account.SfUid, QString());
}

void THotPrintController::PrintParcels(TRunState &run, qint64 group, const QString &numbers)
{
    // The template is loaded anew for each group. A missing file ends the run, as the other groups
    // use the same template.
    const QString file = ReportTemplateFile(QLatin1String(WaybillTemplateFolder), FTemplateCode);
    if (!run.Engine.LoadFromFile(file))
        throw EHotRunEnded{QStringLiteral("快递单模板文件不存在：") + file};
    // The printer is settled at the first group that has a number and then kept for the run.
    // Silent runs and PDF output use the stored name without asking. Cancelling stops the run; the
    // number is already recorded, so the next run can take the Reprint path.
    if (!run.PrinterChosen) {
        run.Printer = TIniApi().ReadString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"));
        if (!FSilenceMode && FPdfFolder.isEmpty() && FHost.ChoosePrinter && !FHost.ChoosePrinter(run.Printer)) {
            FIsStop = true;
            Log(QStringLiteral("序号 %1 未选择打印机，未打印").arg(group));
            return;
        }
        run.PrinterChosen = true;
    }
    run.Engine.SetVariable(QStringLiteral("保价金额"), HotQuoted(run.InsureText));
    const Currency amount = run.Print.MyTradePaymentSum(group);
    // For example, express type 2 with COD gives "E COD". The same texts go plain into the
    // attributes and quoted into the engine's variables.
    const QString head = run.HeadFlag + (run.Options.SfCod ? QStringLiteral(" COD") : QString());
    const QString collection = run.Options.SfCod ? QStringLiteral("代收货款\r\n￥") + amount.ToString() + QStringLiteral("元") : QString();
    TJson &ext = run.Print.GetExtAttrs();
    ext.Set(QStringLiteral("HeadFlagText"), TJson(head));
    ext.Set(QStringLiteral("CollectionAmount"), TJson(collection));
    run.Engine.SetVariable(QStringLiteral("HeadFlagText"), HotQuoted(head));
    run.Engine.SetVariable(QStringLiteral("CollectionAmount"), HotQuoted(collection));

    const QString qrPath = QStringLiteral("Body.OrderResponse.rls_info.rls_detail.twoDimensionCode");
    // Read before the loop, because the loop overwrites this path; each later parcel is derived
    // from the text of the first one.
    const QString qr = ext.ValueByPath(qrPath);
    run.Print.SetPackageIndex(1);
    run.Print.DecodeLogisticsNo(numbers);
    const QStringList waybills = run.Print.LogisticsNo();
    for (int parcel = 1; parcel <= run.Print.PackageCount(); ++parcel) {
        run.Print.SetPackageIndex(parcel);
        // Parcels count from 1 and the list from 0, so parcel 2 takes waybills[1]. The first
        // parcel keeps the QR text as the courier sent it.
        if (parcel >= 2 && !qr.isEmpty())
            ext.ForcePath(qrPath) = TJson(RewriteK5(qr, waybills.value(parcel - 1)));
        // Clears the previous parcel's pages, so a spool job holds the current label and not the
        // earlier ones again.
        run.Engine.ClearPreparedPages();
        run.Sets.PrepareGroup(run.Engine, group);
        // With a PDF folder set, group 12 and parcel 2 go to 12-2.pdf; an empty path leaves the
        // output to the printer.
        const QString pdf = FPdfFolder.isEmpty()
            ? QString()
            : QDir(FPdfFolder).filePath(QStringLiteral("%1-%2.pdf").arg(group).arg(parcel));
        const QString error = SpoolReport(run.Engine, run.Printer, pdf, Caption);
        if (!error.isEmpty()) {
            Log(QStringLiteral("序号 %1 打印失败：%2").arg(group).arg(error));
            // Thrown before the group is marked, so it stays ticked even if some of its labels
            // came out, and the next run prints the whole group again.
            throw EHotRunEnded{QStringLiteral("打印失败，订单未标记为已打印：") + error};
        }
        ++FLabels;
        ProcessEvents();
    }
    const TJson first = TJson::Parse(run.Trades.GetJsonByXuHaoJustOne(QString::number(group), false));
    const QString line = QString::number(run.Counter) + QStringLiteral("----------买家旺旺（")
        + first.ValueByName(QStringLiteral("top_buyer_nick")) + QStringLiteral("）----------快递单号（") + numbers;
    Log(line + QStringLiteral("）----------打印成功"));
    // Reached after the last parcel has been spooled. The group is marked in the database first
    // and then joins FPrinted, which StartPrint takes as proof of a finished group.
    run.Print.MarkAfterKdAndJopHotPrint(group, run.PrintTime, 1);
    FPrinted << group;
    if (!FSilenceMode)
        Log(line + QStringLiteral("）----------推送成功"));
    ++run.Counter;
}

// Reports by the orders locked for the current user, not by FPrinted, and leaves out three trade
// sources named in the query. No rows means no report.
void THotPrintController::ReportSend()
{
    TAqApi q;
    q.SetSql(QStringLiteral("SELECT top_tid,top_shop_kind,top_seller_nick,top_xuhao,top_receiver_name,top_receiver_mobile,"
                            "top_receiver_phone,top_receiver_state,top_receiver_city,top_receiver_district,top_receiver_town,"
                            "top_receiver_address FROM top_trade WHERE top_lock_uid = :uid and top_trade_from not in "
                            "('CopyAdd','AdminAdd','ImportExcel')"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    if (q.Data().RecordCount() == 0)
        return;
    const QString target = FFields.Server.trimmed();
    TSecurityLog::ReportSend(q.Data(), target, QStringLiteral("打印顺丰订单"));
    // The worker may not exist; the security log entry above has been made by then, and just the
    // reports below are left out.
    TTaobaoYchWorker *ych = TTaobaoYchWorker::Instance();
    if (!ych)
        return;
    // Orders of shop kind Top are reported one by one, first the transfer to the target server and
    // then the print action.
    for (; !q.Eof(); q.Next())
        if (q.FieldByName(QStringLiteral("top_shop_kind")).AsString() == QLatin1String("Top")) {
            const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
            ych->ReportSend(tid, target);
            ych->ReportOrder(QStringLiteral("打印订单"), QStringList{tid});
        }
}
