/*
 * Turns scanned codes into printed parcels and reports state changes through OnChanged, so a
 * window only has to read the getters. Open comes first, as it fills the template list; its choice
 * then runs down through SelectTemplate, SelectShop and SelectNode. Scan finds the order line,
 * lists its parcel when none is in hand and counts the line; when all lines are full it passes
 * PrintParcel to Post, or runs it at once. FGroup, FLines and FItemsDone carry the parcel from one
 * scan to the next, and FPrintings keeps the window from closing until queued prints have ended.
 */
#include "print_windows/scan/scan_print_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "runtime/stack_trace.h"

#include <QRegularExpression>
#include <QSqlRecord>

namespace {

const QString ScanPrintLogTag = QStringLiteral("扫码打单");
// Ends with a dot so that a key can be appended directly, as in Waybill.Print.Scan.LastTemplate.
const QString ScanSettings = QStringLiteral("Waybill.Print.Scan.");
constexpr int ScanPrintMaxPackages = 64;

// Keeps the first three and last four characters and stars the rest: 13812345678 becomes
// 138****5678. Values of up to seven characters come back whole, since the two kept ends would
// already cover them.
QString ScanPrintMasked(const QString &value)
{
    if (value.size() <= 7)
        return value;
    return value.left(3) + QString(value.size() - 7, u'*') + value.right(4);
}

// The platform whose electronic-waybill window prints the template; empty when none does.
QString ScanPrintPlatform(const QString &code, const TJson &exts)
{
    // The tests run in order and the first hit wins, so a code starting with Cx or C3 gives Top
    // whatever its provider says. The prefixes are case-sensitive.
    const QString provider = exts.ValueByName(QStringLiteral("Provider"));
    if (provider == QLatin1String("CaiNiao") || code.startsWith(QLatin1String("Cx")) || code.startsWith(QLatin1String("C3")))
        return QStringLiteral("Top");
    if (provider == QLatin1String("Pdd"))
        return QStringLiteral("Pdd");
    if (provider == QLatin1String("Jd") || code.startsWith(QLatin1String("Jop")) || code.startsWith(QLatin1String("Jd")))
        return QStringLiteral("Jop");
    if (provider == QLatin1String("Dou"))
        return QStringLiteral("Dou");
    return QString();
}

} // namespace

TScanPrintController::TScanPrintController(TDbConnection *db, TPrompts prompts, TAdapterFactory factory)
    : FDb(db), FPrompts(std::move(prompts)), FFactory(std::move(factory))
{
    // Gives the receiver fields their bare captions, so a view can show them before the first
    // scan.
    ResetReceiver();
}

// A connection given to the constructor wins; a null one falls back to the client data module's
// main connection, looked up on each call.
TDbConnection &TScanPrintController::Db() const
{
    return FDb ? *FDb : TfrmClientDm::Instance().MainConnection();
}

void TScanPrintController::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TScanPrintController::AddLog(const QString &line)
{
    FLog << line;
    TLog::Info(ScanPrintLogTag, line);
}

void TScanPrintController::ResetReceiver()
{
    FName = QStringLiteral("姓名:");
    FPhone = QStringLiteral("电话:");
    FMobile = QStringLiteral("手机:");
    FAddress = QStringLiteral("地址:");
}

// Reloads the templates and restores the last choice by its code, not its position, so a changed
// list still finds it. Without local settings NoRefunding defaults to true and no last template is
// known.
void TScanPrintController::Open()
{
    const TLocalSettings *local = TLocalSettings::Current();
    FNoRefunding = local ? local->BoolByPath(ScanSettings + QStringLiteral("NoRefunding"), true) : true;
    FTemplates.clear();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select top_template_code,top_template_name,top_exts from top_logistics_company order by top_template_code")).Open();
    for (; !q.Eof(); q.Next()) {
        TJson exts = TJson::Parse(q.FieldByName(QStringLiteral("top_exts")).AsString());
        // Text that does not parse to a JSON object is replaced by an empty one, so
        // ScanPrintPlatform can ask for Provider without checking the type.
        FTemplates.append({q.FieldByName(QStringLiteral("top_template_code")).AsString(),
                           q.FieldByName(QStringLiteral("top_template_name")).AsString(),
                           exts.IsObject() ? exts : TJson::Object()});
    }
    const QString last = local ? local->ValueByPath(ScanSettings + QStringLiteral("LastTemplate")) : QString();
    // Without a last template the second entry is offered, as before; a single template is chosen itself
    // rather than leaving the window without one.
    int chosen = FTemplates.size() > 1 ? 1 : FTemplates.size() - 1;
    for (int i = 0; i < FTemplates.size(); ++i)
        if (!last.isEmpty() && FTemplates[i].Code == last)
            chosen = i;
    SelectTemplate(chosen);
}

QStringList TScanPrintController::TemplateNames() const
{
    QStringList names;
    for (const TTemplate &t : FTemplates)
        names << t.Name;
    return names;
}

QString TScanPrintController::TemplateCode() const
{
    return FTemplateIndex >= 0 && FTemplateIndex < FTemplates.size() ? FTemplates[FTemplateIndex].Code : QString();
}

QString TScanPrintController::SettingsPath() const
{
    return ScanSettings + TemplateCode();
}

// Resets shops, branches and features before anything else, so an early return leaves no choices
// from the previous template behind. Scanning is enabled only at the end, once the adapter,
// platform and shop are set; an out-of-range index or a template without a platform disables it.
void TScanPrintController::SelectTemplate(int index)
{
    FTemplateIndex = index >= 0 && index < FTemplates.size() ? index : -1;
    FShops.clear();
    FNodes.clear();
    FShopIndex = FNodeIndex = -1;
    FFeatures = 0;
    if (FTemplateIndex < 0) {
        FBarCodeEnabled = false;
        FBarCodeHint.clear();
        Changed();
        return;
    }
    const TTemplate &chosen = FTemplates[FTemplateIndex];
    // SF thermal templates print through the SF window, which has no platform of its own.
    const bool sf = chosen.Code.startsWith(QLatin1String("SfHot"), Qt::CaseInsensitive);
    // An empty platform means two things here: normal for an SF template, unsupported for the
    // others. That is why the next test looks at sf as well.
    const QString platform = sf ? QString() : ScanPrintPlatform(chosen.Code, chosen.Exts);
    if ((!sf && platform.isEmpty()) || !FFactory) {
        FBarCodeEnabled = false;
        FBarCodeHint = Unsupported;
        Changed();
        return;
    }
    // The adapter is kept while templates stay on the same side of the SF divide and is made anew
    // only when that changes. A reused adapter therefore has to be given the new template and
    // platform codes below.
    if (!FAdapter || FAdapterIsSf != sf) {
        FAdapter = FFactory(chosen.Code);
        FAdapterIsSf = sf;
    }
    FAdapter->SetTemplateCode(chosen.Code);
    FAdapter->SetPlatformCode(platform);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select top_seller_nick,top_shop_name from top_shop where top_shop_kind = :kind order by top_shop_id"))
        .Bind(":kind", platform)
        .Open();
    // Each shop is kept as nick|name. The part before the first bar is the nick, which is matched
    // against the settings and handed to the adapter.
    for (; !q.Eof(); q.Next())
        FShops << q.FieldByName(QStringLiteral("top_seller_nick")).AsString() + u'|' + q.FieldByName(QStringLiteral("top_shop_name")).AsString();
    // Must be read before SelectShop, because both SelectShop and SaveSettings branch on
    // FFeatures.
    FFeatures = FAdapter->GetFeatures();
    const TLocalSettings *local = TLocalSettings::Current();
    const QString lastShop = local ? local->ValueByPath(SettingsPath() + QStringLiteral(".LastShop")) : QString();
    // The first shop is the default, and -1 stands for an empty list; a remembered nick that is
    // still listed replaces either.
    int shop = FShops.isEmpty() ? -1 : 0;
    for (int i = 0; i < FShops.size(); ++i)
        if (!lastShop.isEmpty() && FShops[i].section(u'|', 0, 0) == lastShop)
            shop = i;
    SelectShop(shop);
    // Without the shop and branch feature SelectShop returns before SelectNode, which would
    // otherwise save, so the chosen template is stored here.
    if (!(FFeatures & ScanPrintFeature::ShopAndBranch))
        SaveSettings();
    FBarCodeEnabled = true;
    FBarCodeHint = StartHint;
    Changed();
}

// Clears the branches, then reloads them from the adapter for the new shop. Adapters without the
// shop and branch feature need neither box, so they return with an empty hint; a missing adapter
// or shop leaves the no-branch hint instead.
void TScanPrintController::SelectShop(int index)
{
    FShopIndex = index >= 0 && index < FShops.size() ? index : -1;
    FNodes.clear();
    FNodeIndex = -1;
    FNodeHint = QStringLiteral("正在获取电子面单网点信息，请稍候……");
    if (FAdapter && !(FFeatures & ScanPrintFeature::ShopAndBranch)) {
        FNodeHint.clear();
        Changed();
        return;
    }
    if (!FAdapter || FShopIndex < 0) {
        FNodeHint = QStringLiteral("没有可用网点，请确认对应的店铺已开通");
        Changed();
        return;
    }
    // The adapter is told the shop before its address list is asked for, so that the list belongs
    // to this shop.
    FAdapter->SelectShop(FShops[FShopIndex].section(u'|', 0, 0));
    FAdapter->GetAddressList(FNodes);
    const TLocalSettings *local = TLocalSettings::Current();
    const qint64 lastNode = local ? local->IntByPath(SettingsPath() + QStringLiteral(".LastNode"), -1) : -1;
    // The adapter's own current address is the starting choice, and indexOf gives -1 when it is
    // not listed. A stored index that fits the list overrides it: with four branches 0 to 3 are
    // accepted, while 4 or the default -1 is ignored.
    int node = FNodes.indexOf(FAdapter->GetAddressText());
    if (lastNode >= 0 && lastNode < FNodes.size())
        node = int(lastNode);
    FNodeHint = FNodes.isEmpty() ? QStringLiteral("没有可用网点，请确认对应的店铺已开通") : QStringLiteral("请选择一个用于打印的网点");
    // With no match nothing is selected or saved, and the hint asks the user to pick a branch.
    if (node >= 0)
        SelectNode(node);
    Changed();
}

// An invalid index is kept as -1 and is not passed to the adapter; SaveSettings then leaves the
// stored branch as it was.
void TScanPrintController::SelectNode(int index)
{
    FNodeIndex = index >= 0 && index < FNodes.size() ? index : -1;
    if (FAdapter && FNodeIndex >= 0)
        FAdapter->SelectAddress(FNodes[FNodeIndex]);
    SaveSettings();
    Changed();
}

// Stores the template globally but shop and branch under the template's code, so each template
// remembers its own pair. Without settings or a valid template it does nothing, and an index of -1
// never overwrites a stored value.
void TScanPrintController::SaveSettings()
{
    TLocalSettings *local = TLocalSettings::Current();
    if (!local || TemplateCode().isEmpty())
        return;
    local->SetByPath(ScanSettings + QStringLiteral("LastTemplate"), TJson(TemplateCode()));
    if ((FFeatures & ScanPrintFeature::ShopAndBranch) && FShopIndex >= 0)
        local->SetByPath(SettingsPath() + QStringLiteral(".LastShop"), TJson(FShops[FShopIndex].section(u'|', 0, 0)));
    if ((FFeatures & ScanPrintFeature::ShopAndBranch) && FNodeIndex >= 0)
        local->SetByPath(SettingsPath() + QStringLiteral(".LastNode"), TJson(FNodeIndex));
    local->SaveLocalSettings();
}

bool TScanPrintController::UseNodeAddress() const
{
    return FAdapter && FAdapter->GetUseNodeAddress();
}

void TScanPrintController::SetUseNodeAddress(bool value)
{
    if (FAdapter)
        FAdapter->SetUseNodeAddress(value);
}

void TScanPrintController::EditTemplateOptions()
{
    if (FAdapter)
        FAdapter->EditTemplateOptions();
}

void TScanPrintController::ShowOptionsAt(QObject *control)
{
    if (FAdapter)
        FAdapter->ShowOptionsAt(control);
}

// Handles one code from lookup to count. The early returns matter for state: a failed lookup or a
// Rescan answer leaves the parcel in hand as it was, whereas a refused reprint clears it.
void TScanPrintController::Scan(const QString &text)
{
    if (!FBarCodeEnabled)
        return;
    // Only the part before the first colon is looked up, so 12345:2 searches for 12345; a blank
    // result is ignored silently.
    const QString code = text.section(u':', 0, 0).trimmed();
    if (code.isEmpty())
        return;
    // The key field is a setting: only a column of the line table is looked in.
    const TLocalSettings *local = TLocalSettings::Current();
    const QString key = (local ? local->ValueByPath(ScanSettings + QStringLiteral("KeyField"), QStringLiteral("top_oid"))
                               : QStringLiteral("top_oid"))
                            .trimmed()
                            .toLower();
    // A column name cannot be bound as a parameter and is joined into the SQL text below. It must
    // therefore look like a plain identifier and exist in top_order; the scanned code itself is
    // bound.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    const QSqlRecord columns = Db().Database().record(QStringLiteral("top_order"));
    qint64 group = 0;
    QString oid;
    bool found = false;
    try {
        if (!plain.match(key).hasMatch() || columns.indexOf(key) < 0)
            throw std::runtime_error(QStringLiteral("未知的扫码字段 %1").arg(key).toStdString());
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select top_xuhao,top_oid from top_order where ") + key + QStringLiteral(" = :code")).Bind(":code", code).Open();
        // Only the first row returned is used, and it supplies both the group and the order line
        // to be counted.
        if (!q.Eof()) {
            found = true;
            group = q.FieldByName(QStringLiteral("top_xuhao")).AsInt64();
            oid = q.FieldByName(QStringLiteral("top_oid")).AsString();
        }
    } catch (const std::exception &e) {
        if (FPrompts.error)
            FPrompts.error(QStringLiteral("错误"), QStringLiteral("扫码失败，请检查扫码字段设置。\n") + QString::fromUtf8(e.what()));
        return;
    }
    // A finished parcel gives way to the next one.
    if (FItemsDone) {
        // Setting FLines empty is what makes the code below load the new parcel; FGroup alone
        // would not.
        FLines.clear();
        FItemsDone = false;
        FGroup = 0;
    }
    // An unfinished parcel is in hand and the code belongs to another group. Rescan, also assumed
    // when there is no prompt, keeps the counts; Drop discards them and goes on to load the
    // scanned code's parcel.
    if (found && !FLines.isEmpty() && group != FGroup) {
        const QString detail = QStringLiteral("当前条码所属序号:%1\r\n\r\n已扫条码所属序号:%2\r\n").arg(group).arg(FGroup);
        const TMismatchAnswer answer = FPrompts.mismatch ? FPrompts.mismatch(detail) : TMismatchAnswer::Rescan;
        if (answer == TMismatchAnswer::Rescan)
            return;
        FLines.clear();
        FGroup = 0;
    }
    // Runs only for the first scan of a parcel, so later scans of its lines neither query the
    // header nor ask about reprinting again.
    if (found && FLines.isEmpty()) {
        TAqApi head(Db());
        head.SetSql(QStringLiteral("select top_shop_kind,top_plain_recv_name,top_plain_recv_phone,top_plain_recv_mobile,top_receiver_state,"
                                   "top_receiver_city,top_receiver_district,top_receiver_town,top_plain_recv_addr,top_print_logistics_status,"
                                   "top_out_sid from top_trade where top_xuhao = :g order by top_trade_id"))
            .Bind(":g", group)
            .Open();
        if (!head.Eof()) {
            auto f = [&head](const char *name) { return head.FieldByName(QString::fromLatin1(name)).AsString(); };
            const QString name = f("top_plain_recv_name");
            const bool printed = f("top_print_logistics_status") == QLatin1String("1");
            // A number issued whose print was never confirmed: the label may be out already, so the
            // packer is asked as for a printed parcel, not printed a second time unasked.
            const bool mayHavePrinted = !printed && !f("top_out_sid").trimmed().isEmpty();
            if (printed || mayHavePrinted) {
                // A standing answer settles this without a prompt. YesToAll and NoToAll set it for
                // the rest of the controller's life; a plain Yes or No covers this parcel alone,
                // and a missing prompt counts as No.
                bool print = FReprintAction == TReprintAction::raPrint;
                if (FReprintAction == TReprintAction::raUnknown) {
                    const TReprintAnswer answer =
                        FPrompts.reprint ? FPrompts.reprint(printed ? PrintedQuestion : UnconfirmedQuestion) : TReprintAnswer::No;
                    if (answer == TReprintAnswer::YesToAll)
                        FReprintAction = TReprintAction::raPrint;
                    else if (answer == TReprintAnswer::NoToAll)
                        FReprintAction = TReprintAction::raIgnore;
                    print = answer == TReprintAnswer::Yes || answer == TReprintAnswer::YesToAll;
                }
                // The parcel is dropped before ListParcel, so nothing is counted and the next scan
                // starts afresh.
                if (!print) {
                    ResetReceiver();
                    FLines.clear();
                    FGroup = 0;
                    if (FPrompts.balloon)
                        FPrompts.balloon(QStringLiteral("重复打印"),
                                         (printed ? QStringLiteral("指定的订单已打印，已忽略。\r\n\r\n订单序号:%1  买家姓名:%2\r\n\r\n")
                                                  : QStringLiteral("指定的订单可能已打印，已忽略。\r\n\r\n订单序号:%1  买家姓名:%2\r\n\r\n"))
                                             .arg(group)
                                             .arg(name));
                    Changed();
                    return;
                }
            }
            // Jop orders show phone and mobile unmasked; other shop kinds go through
            // ScanPrintMasked.
            const bool jd = f("top_shop_kind") == QLatin1String("Jop");
            FName = QStringLiteral("姓名:") + name;
            FPhone = QStringLiteral("电话:") + (jd ? f("top_plain_recv_phone") : ScanPrintMasked(f("top_plain_recv_phone")));
            FMobile = QStringLiteral("手机:") + (jd ? f("top_plain_recv_mobile") : ScanPrintMasked(f("top_plain_recv_mobile")));
            FAddress = QStringLiteral("地址:") + f("top_receiver_state") + f("top_receiver_city") + f("top_receiver_district")
                       + f("top_receiver_town") + f("top_plain_recv_addr");
        }
        ListParcel(group);
    }
    // The scanned line counts until its quantity is reached.
    TLine *line = nullptr;
    // Matches by Oid within the listed parcel. A code can be found in the table and still have no
    // line here, because ListParcel may leave out refunding lines; the message below therefore
    // names both causes.
    for (TLine &each : FLines)
        if (found && each.Oid == oid)
            line = &each;
    if (!line) {
        AddLog(QStringLiteral("[错误]") + code + QStringLiteral(" 对应的记录不存在或已经处于退款状态"));
        if (FPrompts.error)
            FPrompts.error(QStringLiteral("错误"), QStringLiteral("条码 ") + text + QStringLiteral(" 对应的记录不存在或已经处于退款状态。"));
        Changed();
        return;
    }
    // A surplus scan is logged but changes no count, so Scanned does not pass Num.
    if (line->Scanned >= line->Num) {
        AddLog(QStringLiteral("[错误]") + code + QStringLiteral(" 对应的商品已全部扫描"));
        Changed();
        return;
    }
    if (FPrompts.beep)
        FPrompts.beep();
    ++line->Scanned;
    // With quantities 2 and 1, the parcel is complete after three counted scans in any order;
    // until then a single short line keeps this false.
    FItemsDone = std::all_of(FLines.cbegin(), FLines.cend(), [](const TLine &l) { return l.Scanned >= l.Num; });
    if (FItemsDone) {
        // Counted before the print is queued, not when it starts, so CanClose already refuses
        // while the print waits. PrintParcel takes the count back.
        ++FPrintings;
        // Group and name are copied because the next scan may replace FGroup and FName before a
        // posted print runs. mid(3) cuts the three-character caption off the name.
        const qint64 printing = FGroup;
        const QString name = FName.mid(3);
        if (Post)
            Post([this, printing, name] { PrintParcel(printing, name); });
        else
            PrintParcel(printing, name);
    }
    Changed();
}

// Replaces the listed parcel with the lines of the given group, all starting at zero scanned. Rows
// equal in every grouped column become one line whose Num is the sum, so two such rows of 1 and 2
// must be scanned three times.
void TScanPrintController::ListParcel(qint64 group)
{
    FLines.clear();
    FGroup = group;
    // Refunding lines are left out unless the seller prints them too; a line without any refund state (an
    // order made here) counts as not refunding.
    const QString refunds = FNoRefunding ? QStringLiteral(" and (top_refund_status in ('NO_REFUND','CLOSED') or top_refund_status is null "
                                                          "or top_refund_status = '') ")
                                         : QString();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select top_xuhao,top_tid,top_oid,top_title,top_short_title,top_sku_properties_name,top_outer_iid,top_outer_sid,"
                            "sum(top_num) top_num from top_order where top_xuhao = :g")
             + refunds
             + QStringLiteral("group by top_xuhao,top_tid,top_oid,top_title,top_sku_properties_name,top_outer_iid,top_outer_sid,top_short_title "
                              "order by top_tid,top_oid"))
        .Bind(":g", group)
        .Open();
    for (; !q.Eof(); q.Next()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        TLine line;
        line.Xuhao = group;
        line.Tid = f("top_tid");
        line.Oid = f("top_oid");
        line.Title = f("top_title");
        line.ShortTitle = f("top_short_title");
        line.SkuPropertiesName = f("top_sku_properties_name");
        line.OuterIid = f("top_outer_iid");
        line.OuterSid = f("top_outer_sid");
        line.Num = q.FieldByName(QStringLiteral("top_num")).AsInteger();
        FLines << line;
    }
}

void TScanPrintController::PrintParcel(qint64 group, const QString &name)
{
    // Takes back the count made in Scan on every way out of this method. A missed decrement would
    // leave CanClose false for good.
    struct TDone {
        int &printings;
        ~TDone() { --printings; }
    } done{FPrintings};
    AddLog(QStringLiteral(" 开始打印 ") + name + QStringLiteral(" 的订单……"));
    try {
        bool ok = false;
        // Text that is no number, zero or negative means one package: " 3 " gives 3, while "abc"
        // and "0" give 1. A count of 65 throws, so the parcel is not printed and the message goes
        // to the log.
        const int packages = PackageCountText.trimmed().toInt(&ok);
        const int count = ok && packages > 0 ? packages : 1;
        if (count > ScanPrintMaxPackages)
            throw std::runtime_error(QStringLiteral("包裹数不能大于64个").toStdString());
        FAdapter->SetPackageCount(count);
        QStringList lines;
        FAdapter->PrintGroup(group, lines);
        for (const QString &line : std::as_const(lines))
            AddLog(line);
        // Reached only when PrintGroup has returned without throwing, so failed parcels neither
        // count as printed nor raise OnPrinted.
        ++FPrinted;
        if (OnPrinted)
            OnPrinted();
    } catch (const std::exception &e) {
        // Errors stop here and go to the log with a stack trace, because a posted print has no
        // caller in the controller to catch them.
        AddLog(QStringLiteral("打印订单时出错:") + QString::fromUtf8(e.what()) + QStringLiteral("\r\n")
               + CurrentStackTrace().join(QStringLiteral("\r\n")));
    }
    Changed();
}
