/*
 * Prints the selected orders' waybills and packing lists, or hands thermal waybills to the window
 * registered for them. RefreshTemplateTree builds the choice of templates from the selection,
 * SelectTemplate fixes one, and TemplateChanged turns it into FPrintType, from which ButtonState
 * decides which button may run. Press checks that state again and starts the matching print
 * method. Ordinary waybills and packing lists are rendered group by group and go through Output,
 * which marks orders only after the pages went out; thermal types go to an opener. FBusy disables
 * the buttons while a print runs, and FDirectPrint tells the opened window how it was started.
 */
#include "print_windows/dispatcher/print_dispatcher.h"

#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "data/templates/report_template_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/waybill_marks.h"
#include "print_engine/data/print_data_sets.h"
#include "print_windows/dispatcher/report_spool.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QPrinterInfo>

#include <algorithm>

namespace {

const QString DispatcherLogTag = QStringLiteral("[打印订单]");
const QString DispatcherSection = QStringLiteral("Velmora");
const QString DispatcherWaybillSection = QStringLiteral("PrintTopLogisticsCompany");
const QString DispatcherInvoiceSection = QStringLiteral("PrintTopOrderInvoice");
const QString DispatcherPrinterKey = QStringLiteral("PrinterName");
const QString DispatcherNoTemplate = QStringLiteral("请选择快递单模板.");
const QString DispatcherSelectionGone =
    QStringLiteral("操作失败：\n上一批次订单已经预览打印,为避免重复预览打印,操作终止");
const QString DispatcherSelectionGoneOnPrint = QStringLiteral(
    "请注意！当前预览任务已经提交给打印机,为避免重复打印,操作终止.如需重新打印,请关闭此预览页面,重新勾选订单,再点打印订单");
const QString DispatcherNoOpenerHint = QStringLiteral("电子面单打印窗口未安装，暂不能打印此类热敏单");
const QString DispatcherNoJdWindowHint = QStringLiteral("京东快递热敏单打印窗口未安装，暂不能打印此模板");
const QString DispatcherNoSfWindowHint = QStringLiteral("顺丰热敏单打印窗口未安装，暂不能打印此模板");

// One bit for each print type, so a set of types fits in one integer and two sets are compared
// with a single AND. Type 2, for example, becomes 1 << 2 = 4.
constexpr quint32 dispatcherBit(TPrintTypeEnum type) { return 1u << unsigned(type); }
// The low 11 bits, 0x7FF, cover the type values 0 to 10. A type added with a higher value would
// need this mask widened to be let through when no platform filter applies.
constexpr quint32 DispatcherAllTypes = (1u << 11) - 1;

// One group of the template tree: the code prefixes that lead to it, its caption, its place among
// the groups, the print types it may hold, and the shop kind whose orders prefer it. An empty
// Platform means that the group belongs to no marketplace.
struct TDispatcherFamily {
    QStringList Prefixes;
    const char16_t *Text;
    int Order;
    quint32 Allowed;
    const char *Platform;
};

// The first family with a matching prefix wins, and the comparison is case-sensitive. The table is
// static, so the returned reference stays valid for the life of the program.
const TDispatcherFamily &dispatcherFamily(const QString &code)
{
    using T = TPrintTypeEnum;
    static const TDispatcherFamily families[] = {
        {{QStringLiteral("C1")}, u"菜鸟电子面单", 0, dispatcherBit(T::CaiNiaoOldHot) | dispatcherBit(T::CaiNiaoNewHot), "Top"},
        {{QStringLiteral("C3"), QStringLiteral("Cx")}, u"菜鸟电子面单", 0,
         dispatcherBit(T::CaiNiaoOldHot) | dispatcherBit(T::CaiNiaoNewHot), "Top"},
        {{QStringLiteral("Jd"), QStringLiteral("Jop")}, u"京东电子面单", 1,
         dispatcherBit(T::JopHot) | dispatcherBit(T::JingDongRemin) | dispatcherBit(T::Jdwl), "Jop"},
        {{QStringLiteral("Pdd1"), QStringLiteral("Pdd3")}, u"拼多多电子面单", 2, dispatcherBit(T::PddHot), "Pdd"},
        {{QStringLiteral("Sf")}, u"顺丰电子面单", 3, dispatcherBit(T::KuaiDiHot), ""},
        {{QStringLiteral("Dy")}, u"抖音电子面单", 3, dispatcherBit(T::DouyinHot), "Dou"},
        {{QStringLiteral("Ks")}, u"快手电子面单", 3, dispatcherBit(T::KuaiShouHot), "Ks"},
    };
    // Catches codes without a known prefix, the empty code included, so a lookup cannot fail. Its
    // order of 4 puts it behind the other groups.
    static const TDispatcherFamily other{{}, u"普通电子面单", 4, dispatcherBit(T::PuTongDan) | dispatcherBit(T::NoneHot), ""};
    for (const TDispatcherFamily &f : families)
        for (const QString &prefix : f.Prefixes)
            if (code.startsWith(prefix, Qt::CaseSensitive))
                return f;
    return other;
}

// The filter of a selected order's shop kind; false for a kind that is no platform of its own.
bool dispatcherKindFilter(const QString &kind, quint32 &filter)
{
    using T = TPrintTypeEnum;
    // The filter is overwritten, not widened, and an unknown kind leaves it as it was. The caller
    // relies on this to carry one platform's filter over rows of other kinds.
    if (kind == QLatin1String("Top"))
        filter = dispatcherBit(T::PuTongDan) | dispatcherBit(T::CaiNiaoNewHot);
    else if (kind == QLatin1String("Jop"))
        filter = dispatcherBit(T::PuTongDan) | dispatcherBit(T::Jdwl);
    else if (kind == QLatin1String("Pdd"))
        filter = dispatcherBit(T::PuTongDan) | dispatcherBit(T::PddHot);
    else if (kind == QLatin1String("Dou"))
        filter = dispatcherBit(T::KuaiDiHot) | dispatcherBit(T::DouyinHot);
    else if (kind == QLatin1String("Ks"))
        filter = dispatcherBit(T::KuaiShouHot);
    else
        return false;
    return true;
}

// Groups compare by their family order and templates by the courier's precedence, with the name
// deciding ties regardless of case. The SF, Douyin and Kuaishou groups share order 3, so their
// captions decide between them. The recursion sorts the children in the same way.
void dispatcherSortNodes(QList<TPrintTemplateNode> &nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const TPrintTemplateNode &a, const TPrintTemplateNode &b) {
        if (a.SortKey != b.SortKey)
            return a.SortKey < b.SortKey;
        return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
    });
    for (TPrintTemplateNode &node : nodes)
        dispatcherSortNodes(node.Children);
}

} // namespace

TPrintDispatcher::TPrintDispatcher(THost host) : FHost(std::move(host)), FApi(std::make_unique<TPrintApi>()) {}

TPrintDispatcher::~TPrintDispatcher() = default;

QString TPrintDispatcher::FamilyOf(const QString &templateCode)
{
    return QString::fromUtf16(dispatcherFamily(templateCode).Text);
}

// The test is made for the family, not for the single template. A "Jd" code passes a filter of
// ordinary and Jdwl types because its family includes Jdwl, even when that template itself is of
// the JopHot type; the exact type is looked up once it is selected.
bool TPrintDispatcher::TemplateAllowed(const QString &templateCode, quint32 filter)
{
    return (dispatcherFamily(templateCode).Allowed & filter) != 0;
}

// --- the tree ------------------------------------------------------------------------------------------------

void TPrintDispatcher::Show()
{
    // The packing list used last is kept only while it still exists. Otherwise the first name is
    // taken, or an empty one when there are none, which PrintInvoice refuses.
    FInvoiceName = TIniApi().ReadString(DispatcherSection, QStringLiteral("LastInvoiceTemplate"));
    if (!InvoiceTemplateNames().contains(FInvoiceName))
        FInvoiceName = InvoiceTemplateNames().value(0);
    RefreshTemplateTree();
    // The refresh has already tried the template that suits the orders. Only when that left
    // nothing selected does the remembered template count, and after it the first one in the tree.
    // With mixed platforms the tree is empty, so nothing is selected here either.
    if (FSelectedName.isEmpty()) {
        const QStringList names = TemplateNames();
        const QString last = TLocalSettings::Current() ? TLocalSettings::Current()->ValueByPath(LastTemplateSetting) : QString();
        SelectTemplate(names.contains(last) ? last : names.value(0));
    }
    FApi->ReloadSettings();
    FGroupCount = TTradeApi().GetXuHaoCountByXuanTrue();
    Progress(0, 0);
    SetStatus(QStringLiteral("共 %1 单").arg(FGroupCount));
}

// Finds the group or appends it. The reference points into FTree, so it must be used before the
// next append, as AddTemplateNode does.
TPrintTemplateNode &TPrintDispatcher::GroupNode(const QString &family)
{
    for (TPrintTemplateNode &node : FTree)
        if (node.Text == family)
            return node;
    TPrintTemplateNode node;
    node.Text = family;
    // The group is known only by its caption here, so one sample code of each family is tried
    // until the captions agree. For the JD caption the sample "Jd" matches and gives order 1; the
    // empty sample stands for the ordinary family.
    for (const QString &probe : {QStringLiteral("C1"), QStringLiteral("Jd"), QStringLiteral("Pdd1"), QStringLiteral("Sf"),
                                 QStringLiteral("Dy"), QStringLiteral("Ks"), QString()})
        if (FamilyOf(probe) == family)
            node.SortKey = dispatcherFamily(probe).Order;
    FTree.append(node);
    return FTree.last();
}

void TPrintDispatcher::AddTemplateNode(const QString &code, const QString &name, int precedence)
{
    TPrintTemplateNode node;
    node.Text = name;
    node.Code = code;
    node.SortKey = precedence;
    GroupNode(FamilyOf(code)).Children.append(node);
}

// The names come in tree order, which is why value(0) in Show means the first template of the
// first group.
QStringList TPrintDispatcher::TemplateNames() const
{
    QStringList names;
    for (const TPrintTemplateNode &group : FTree)
        for (const TPrintTemplateNode &node : group.Children)
            names << node.Text;
    return names;
}

// Works in two passes: first the templates of the couriers assigned to this user's selected
// orders, then the remaining templates that the platform filter lets through. The candidate for
// selection is gathered on the way and selected at the end. The earlier selection is dropped at
// the start, so callers that want a certain template must select it afterwards.
void TPrintDispatcher::RefreshTemplateTree()
{
    const QString user = TableApiSession::CurrentUserId();
    TAqApi q;
    q.SetSql(QStringLiteral("SELECT lg.top_template_code,lg.top_template_name,t.top_shop_kind,t.top_company_code,"
                            "lg.top_company_precedence FROM top_trade t LEFT JOIN top_logistics_company lg "
                            "ON lg.top_company_code = t.top_company_code WHERE t.top_lock_uid = :uid AND t.top_xuanzhong = 1 "
                            "GROUP BY lg.top_template_code,lg.top_template_name,t.top_shop_kind,lg.top_company_precedence,"
                            "t.top_company_code ORDER BY lg.top_template_code"))
        .Bind(QStringLiteral(":uid"), user)
        .Open();
    FTree.clear();
    FSelectedName.clear();
    FSelectedCode.clear();
    QString preferred, company, firstKind;
    bool firstRow = true;
    // Starts with no restriction, and a row of a known platform then replaces it. The last value
    // also governs the second pass, so with a single platform the whole list is limited to what
    // that platform can print. An empty selection leaves the full list.
    quint32 filter = DispatcherAllTypes;
    QSet<QString> platforms, added;
    struct TRow {
        QString code, name, kind, companyCode;
        int precedence;
    };
    QList<TRow> rows;
    for (; !q.Eof(); q.Next())
        rows.append({q.Data().FieldByName(QStringLiteral("top_template_code")).AsString(),
                     q.Data().FieldByName(QStringLiteral("top_template_name")).AsString(),
                     q.Data().FieldByName(QStringLiteral("top_shop_kind")).AsString(),
                     q.Data().FieldByName(QStringLiteral("top_company_code")).AsString(),
                     int(q.Data().FieldByName(QStringLiteral("top_company_precedence")).AsInteger())});
    for (const TRow &row : rows) {
        if (dispatcherKindFilter(row.kind, filter))
            platforms.insert(row.kind);
        // Follows whether the rows share one courier. At the first different code the marker takes
        // its place, and as no later code equals the marker it stays; with A, A, B no courier's
        // template is preferred from B on.
        if (firstRow) {
            company = row.companyCode;
            firstKind = row.kind;
            firstRow = false;
        } else if (company != row.companyCode) {
            company = QStringLiteral("<MIXED>");
            preferred.clear();
        }
        // The outer join also returns orders whose courier has no template, which gives an empty
        // code here. A code appears once in the tree although several couriers or shop kinds may
        // bring it.
        if (row.code.isEmpty() || added.contains(row.code) || !TemplateAllowed(row.code, filter))
            continue;
        // The first template of the courier is taken, and a later one replaces it if its family
        // belongs to the orders' platform. For "Top" orders with an ordinary template and a "C3"
        // one, the ordinary one is set first and the "C3" one wins.
        if (row.kind == firstKind && company != QLatin1String("<MIXED>")
            && (preferred.isEmpty() || QString::fromLatin1(dispatcherFamily(row.code).Platform) == row.kind))
            preferred = row.name;
        added.insert(row.code);
        AddTemplateNode(row.code, row.name, row.precedence);
    }
    // Only kinds known to dispatcherKindFilter count, so one platform plus shops of other kinds is
    // not mixed. When it is mixed, the cleared tree and selection make TemplateChanged set the
    // type to -1, and the remembered template in the settings is left alone.
    FMixed = platforms.size() >= 2;
    if (FMixed) {
        FTree.clear();
        TemplateChanged();
        return;
    }
    // The remembered template is tried before the second pass, so it takes precedence over the
    // first platform match found there.
    if (preferred.isEmpty() && TLocalSettings::Current())
        preferred = TLocalSettings::Current()->ValueByPath(LastTemplateSetting);
    TAqApi all;
    all.SetSql(QStringLiteral("SELECT top_template_code,top_company_code,top_template_name,top_company_precedence "
                              "FROM top_logistics_company ORDER BY top_template_name"))
        .Open();
    for (; !all.Eof(); all.Next()) {
        const QString code = all.Data().FieldByName(QStringLiteral("top_template_code")).AsString();
        const QString name = all.Data().FieldByName(QStringLiteral("top_template_name")).AsString();
        if (code.isEmpty() || added.contains(code) || !TemplateAllowed(code, filter))
            continue;
        // The query is sorted by name, so this takes the first name whose family fits the first
        // order's platform. With no orders selected the kind is empty, which equals the empty
        // Platform of the SF and ordinary families.
        if (preferred.isEmpty() && QString::fromLatin1(dispatcherFamily(code).Platform) == firstKind)
            preferred = name;
        added.insert(code);
        AddTemplateNode(code, name, int(all.Data().FieldByName(QStringLiteral("top_company_precedence")).AsInteger()));
    }
    // Sorting comes before selecting because SelectTemplate takes the first node with the name,
    // and names can repeat between groups.
    dispatcherSortNodes(FTree);
    SelectTemplate(preferred);
}

// An empty or unknown name leaves nothing selected. The test on FSelectedName keeps the first
// match when several templates bear the same name, as the loops run on to the end.
void TPrintDispatcher::SelectTemplate(const QString &name)
{
    FSelectedName.clear();
    FSelectedCode.clear();
    for (const TPrintTemplateNode &group : FTree)
        for (const TPrintTemplateNode &node : group.Children)
            if (FSelectedName.isEmpty() && !name.isEmpty() && node.Text == name) {
                FSelectedName = node.Text;
                FSelectedCode = node.Code;
            }
    TemplateChanged();
}

// Must follow each change of the selection, since the buttons look only at FPrintType. The value
// -1 equals no print type and so disables them. Only a real selection is saved; clearing it does
// not erase the remembered name.
void TPrintDispatcher::TemplateChanged()
{
    if (FSelectedName.isEmpty()) {
        FPrintType = -1;
        return;
    }
    FPrintType = FSelectedCode.isEmpty() ? int(TPrintTypeEnum::NoneHot) : int(FApi->GetPrintTypeByTemplateCode(FSelectedCode));
    if (TLocalSettings *settings = TLocalSettings::Current()) {
        settings->SetByPath(LastTemplateSetting, TJson(FSelectedName));
        settings->SaveLocalSettings();
    }
}

// --- the buttons ---------------------------------------------------------------------------------------------

TPrintButtonState TPrintDispatcher::ButtonState(TPrintButton button) const
{
    using T = TPrintTypeEnum;
    // The type is compared as an integer because FPrintType can also be -1, which is no enum
    // value.
    const auto is = [this](std::initializer_list<T> types) {
        return std::any_of(types.begin(), types.end(), [this](T t) { return FPrintType == int(t); });
    };
    TPrintButtonState state;
    // While a print runs or platforms are mixed, the state is disabled without a hint, so a press
    // is ignored silently.
    if (FBusy || FMixed)
        return state;
    const bool opener = bool(WaybillPrintOpener());
    switch (button) {
    case TPrintButton::PuTong:
        state.Enabled = is({T::PuTongDan});
        break;
    case TPrintButton::CaiNiao:
        state.Enabled = is({T::CaiNiaoOldHot, T::CaiNiaoNewHot}) && opener;
        if (!opener)
            state.Hint = DispatcherNoOpenerHint;
        break;
    // A template of another courier keeps the button enabled, so that the click can reach the
    // explanation in PrintKdHot. Only SF templates depend on the SF window being registered.
    case TPrintButton::KdHot:
        // Only SF thermal waybills print here; every other courier's hint is shown on the click.
        state.Enabled = is({T::KuaiDiHot})
            && (!FSelectedCode.startsWith(QLatin1String("SfHot"), Qt::CaseInsensitive) || bool(SfHotPrintOpener()));
        if (is({T::KuaiDiHot}) && !state.Enabled)
            state.Hint = DispatcherNoSfWindowHint;
        break;
    case TPrintButton::Jop:
        // Three JD types share this button but open three different windows, so each is enabled by
        // its own opener. The hint names the window that is missing for the type in question.
        state.Enabled = (is({T::Jdwl}) && opener) || (is({T::JopHot}) && bool(JopHotPrintOpener()))
            || (is({T::JingDongRemin}) && bool(JingDongSocketOpener()));
        if (is({T::JopHot, T::JingDongRemin}) && !state.Enabled)
            state.Hint = DispatcherNoJdWindowHint;
        else if (is({T::Jdwl}) && !opener)
            state.Hint = DispatcherNoOpenerHint;
        break;
    case TPrintButton::Pdd:
        state.Enabled = is({T::PddHot}) && opener;
        break;
    case TPrintButton::Douyin:
        state.Enabled = is({T::DouyinHot}) && opener;
        break;
    case TPrintButton::KuaiShou:
        state.Enabled = is({T::KuaiShouHot}) && opener;
        break;
    }
    // This compares by position in the enum and covers Pdd and the buttons declared after it.
    // Inserting a button there or reordering the enum changes who gets the hint.
    if (button >= TPrintButton::Pdd && !opener)
        state.Hint = DispatcherNoOpenerHint;
    return state;
}

// Compares the template's type with the number of the button pressed. The print methods pass 0 for
// ordinary, 1 for Cainiao, 3 for courier thermal, 4 for JD and 7 for the button method shared by
// Pinduoduo, Douyin and Kuaishou. Type 2 with button 1 passes, type 2 with button 0 informs the
// user and returns false. Types without a case, such as 5 or 10, pass unchecked.
bool TPrintDispatcher::CheckSelectTemplateIsTrue(int buttonType, const QString &templateCode)
{
    const int type = int(FApi->GetPrintTypeByTemplateCode(templateCode));
    QString hint;
    switch (type) {
    case 0: if (buttonType != 0) hint = QStringLiteral("您选择的模板为普通快递单,请点击【打印普通快递单】按钮打印."); break;
    case 1:
    case 2: if (buttonType != 1 && buttonType != 2) hint = QStringLiteral("您选择的模板为菜鸟物流热敏单,请点击【打印菜鸟热敏单】按钮打印."); break;
    case 3: if (buttonType != 3) hint = QStringLiteral("您选择的模板为快递公司热敏单,请点击【打印快递热敏单】按钮打印."); break;
    case 7: if (buttonType != 7) hint = QStringLiteral("您选择的模板为拼多多热敏单,请点击【打印拼多多热敏单】按钮打印."); break;
    // The expected number is 7 and not 9, because Douyin templates print through the same method
    // as Pinduoduo ones.
    case 9: if (buttonType != 7) hint = QStringLiteral("您选择的模板为抖音热敏单,请点击【打印抖音热敏单】按钮打印."); break;
    case 4:
    case 6:
    case 8: if (buttonType != 4 && buttonType != 6) hint = QStringLiteral("您选择的模板为京东热敏单,请点击【打印京东热敏单】按钮打印."); break;
    default: break;
    }
    if (hint.isEmpty())
        return true;
    FHost.Prompts.Inform(hint);
    return false;
}

// Opens the busy phase that EndClickPrintBtn closes. A path that leaves without that call keeps
// the buttons disabled, since ButtonState returns early on FBusy.
void TPrintDispatcher::StartClickPrintBtn()
{
    Progress(0, 0);
    FBusy = true;
}

// The busy flag falls before the signal goes out, so a listener that asks for the button state
// already sees the buttons released. The signal is sent after refused and cancelled prints too.
void TPrintDispatcher::EndClickPrintBtn()
{
    FBusy = false;
    TemplateChanged();
    Workers().Signal(PrintedSignal);
}

// The right is asked before the template, so a user without it is not first told to choose one.
// The text for a missing template comes from the caller.
bool TPrintDispatcher::CheckRightAndTemplate(const QString &missingText)
{
    if (!PrintRightGranted(TRight::printLogistics, FHost.Prompts))
        return false;
    if (FSelectedName.isEmpty()) {
        FHost.Prompts.Inform(missingText);
        return false;
    }
    return true;
}

// Returns true when printing must stop; the user has then been told.
bool TPrintDispatcher::RejectPddOrders()
{
    if (!FApi->HasPlatformOrders({QStringLiteral("Pdd")}))
        return false;
    FHost.Prompts.Inform(QStringLiteral("当前选中的订阅中包含拼多多电子面单，不能使用此模板打印。请重新选择后再打印"));
    return true;
}

// Asked afresh on each call and not kept, because the answer can change between opening a preview
// and pressing its print button.
bool TPrintDispatcher::SelectionExists()
{
    return TTradeApi().MyCheckXuanZhongExist();
}

void TPrintDispatcher::SetStatus(const QString &text)
{
    if (FHost.Status)
        FHost.Status(text);
}

void TPrintDispatcher::Progress(int position, int maximum)
{
    if (FHost.Progress)
        FHost.Progress(position, maximum);
}

// The selection holds only a name and a code, while marking the orders also needs the courier's
// code and name, so the row is looked up again.
TPrintDispatcher::TTemplateRow TPrintDispatcher::TemplateByName(const QString &name) const
{
    const TJson row = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateName(name));
    return {row.ValueByName(QStringLiteral("top_template_code")), row.ValueByName(QStringLiteral("top_template_name")),
            row.ValueByName(QStringLiteral("top_company_code")), row.ValueByName(QStringLiteral("top_company_name"))};
}

// Setting the same code again does nothing, so it cannot start a second print. An empty code only
// rebuilds the tree. The refresh makes its own selection, therefore the wanted template is
// selected after it; if the platform filter has kept that template out, the selection is empty and
// no button runs.
void TPrintDispatcher::SetTemplateCode(const QString &code)
{
    if (code == FTemplateCode)
        return;
    FTemplateCode = code;
    RefreshTemplateTree();
    if (!code.isEmpty())
        SelectTemplate(TLogisticsCompanyApi().GetTemplateNameByTemplateCode(code));
    if (!code.isEmpty())
        RunFirstEnabledButton();
}

void TPrintDispatcher::PrintByTemplate(const QString &code)
{
    // The direct print is the one start: choosing the template here starts no windowed print first.
    FTemplateCode = code;
    RefreshTemplateTree();
    SelectTemplate(TLogisticsCompanyApi().GetTemplateNameByTemplateCode(code));
    // The print methods read the flag when they call an opener, so it must be set before the
    // button runs. It is reset on an exception as well; otherwise the next print started by hand
    // would be passed on as a direct one.
    FDirectPrint = true;
    try {
        RunFirstEnabledButton();
    } catch (...) {
        FDirectPrint = false;
        throw;
    }
    FDirectPrint = false;
}

// The buttons accept print types that do not overlap, so at most one of them is enabled and the
// order does not decide the outcome. If none is enabled nothing happens, and no hint appears.
void TPrintDispatcher::RunFirstEnabledButton()
{
    for (TPrintButton button : {TPrintButton::CaiNiao, TPrintButton::Jop, TPrintButton::Pdd, TPrintButton::KdHot,
                                TPrintButton::PuTong})
        if (ButtonState(button).Enabled) {
            Press(button);
            return;
        }
}

// The state is computed again at the press, so a caller that did not disable its button still
// cannot start a print that is not allowed.
bool TPrintDispatcher::Press(TPrintButton button)
{
    if (!ButtonState(button).Enabled) {
        const QString hint = ButtonState(button).Hint;
        if (!hint.isEmpty())
            FHost.Prompts.Inform(hint);
        return false;
    }
    switch (button) {
    case TPrintButton::PuTong: return PrintPuTong();
    case TPrintButton::CaiNiao: return PrintCaiNiao();
    case TPrintButton::KdHot: return PrintKdHot();
    case TPrintButton::Jop: return PrintJop();
    case TPrintButton::Pdd:
    case TPrintButton::Douyin:
    case TPrintButton::KuaiShou: return PrintPddDouyinKuaiShou();
    }
    return false;
}

// --- where the pages go --------------------------------------------------------------------------------------

QStringList TPrintDispatcher::Printers() const
{
    return QPrinterInfo::availablePrinterNames();
}

// Waybills and packing lists remember their printers under the same key in two ini sections, so
// each can keep its own device.
QString TPrintDispatcher::WaybillPrinter() const
{
    return TIniApi().ReadString(DispatcherWaybillSection, DispatcherPrinterKey);
}

void TPrintDispatcher::SetWaybillPrinter(const QString &name)
{
    TIniApi().WriteString(DispatcherWaybillSection, DispatcherPrinterKey, name);
}

QString TPrintDispatcher::InvoicePrinter() const
{
    return TIniApi().ReadString(DispatcherInvoiceSection, DispatcherPrinterKey);
}

void TPrintDispatcher::SetInvoicePrinter(const QString &name)
{
    TIniApi().WriteString(DispatcherInvoiceSection, DispatcherPrinterKey, name);
}

QStringList TPrintDispatcher::InvoiceTemplateNames() const
{
    const QString names = TInvoiceTemplateApi().GetInvoiceNameListStr();
    if (!names.isEmpty())
        return names.split(u',');
    // A fresh install prints with the shipped packing list until the seller adds templates of his own.
    QStringList shipped;
    // The shipped entries look like folder/name.ext. For "Folder/abc.xml" the part after the slash
    // is "abc.xml" and the part before the first dot is "abc", which becomes the template name.
    for (const QString &file : DefaultReportTemplates())
        if (file.startsWith(QLatin1String(InvoiceTemplateFolder) + u'/'))
            shipped << file.section(u'/', 1).section(u'.', 0, 0);
    return shipped;
}

QString TPrintDispatcher::Spool(TReportEngine &engine, const QString &printerName)
{
    return SpoolReport(engine, printerName, FPdfFile, Caption);
}

// Sends the prepared pages out directly or through the preview, with the same contract both ways:
// beforePrint may refuse, and afterPrint runs only once the pages have gone out. The result is
// true only if afterPrint ran, so closing the preview without printing gives false.
bool TPrintDispatcher::Output(TReportEngine &engine, const QString &printerName, const std::function<bool()> &beforePrint,
                              const std::function<void()> &afterPrint)
{
    FLastError.clear();
    // The setting lives in the waybill section but is read for packing lists too. A host without a
    // preview, or a PDF file as target, also leads to direct output.
    const bool notPreview = TIniApi().ReadBool(DispatcherWaybillSection, QStringLiteral("PrintNotPreview"), false);
    if (notPreview || !FHost.Preview || !FPdfFile.isEmpty()) {
        if (!beforePrint())
            return false;
        // An empty text means success. On an error the method returns before afterPrint, so the
        // orders keep their unprinted state.
        FLastError = Spool(engine, printerName);
        if (!FLastError.isEmpty()) {
            TLog::Error(DispatcherLogTag, QStringLiteral("打印失败：") + FLastError);
            FHost.Prompts.Inform(QStringLiteral("打印失败，订单未标记为已打印：") + FLastError);
            return false;
        }
        afterPrint();
        return true;
    }
    // The preview's print button: the same checks before, the marks only after the pages went out.
    bool printed = false;
    engine.SetPrinterName(printerName);
    // The callbacks hold references to this method's arguments and to a local variable. They are
    // valid only while the preview call runs and are removed from the engine right after it.
    engine.SetOnPrintReport([&beforePrint](bool &cancel) { cancel = !beforePrint(); });
    engine.SetOnAfterPrintReport([&afterPrint, &printed] {
        afterPrint();
        printed = true;
    });
    try {
        FHost.Preview(engine);
    } catch (const EShopException &e) {
        FLastError = e.Message();
        FHost.Prompts.Inform(QStringLiteral("打印失败，订单未标记为已打印：") + FLastError);
    }
    // The engine belongs to the caller and outlives this method, so the callbacks with their
    // references must not stay in it.
    engine.SetOnPrintReport({});
    engine.SetOnAfterPrintReport({});
    return printed;
}

// --- ordinary waybills and packing lists -------------------------------------------------------------------

bool TPrintDispatcher::PrintPuTong()
{
    if (!CheckRightAndTemplate(QStringLiteral("请选择快递单模板")))
        return false;
    SetStatus(QStringLiteral("加载中....."));
    // Checked before the busy phase starts, so this exit needs no EndClickPrintBtn.
    if (!SelectionExists()) {
        FHost.Prompts.Inform(DispatcherSelectionGone);
        return false;
    }
    StartClickPrintBtn();
    bool printed = false;
    try {
        const TTemplateRow tpl = TemplateByName(FSelectedName);
        // The settings are loaded again before the sort fields are read from them below, so a
        // change made since the window opened takes effect.
        FApi->ReloadSettings();
        FApi->SetMyCompanyCode(tpl.CompanyCode);
        if (!CheckSelectTemplateIsTrue(0, tpl.Code)) {
            EndClickPrintBtn();
            return false;
        }
        const QString file = ReportTemplateFile(QLatin1String(WaybillTemplateFolder), tpl.Code);
        TReportEngine engine;
        TPrintDataSets sets(*FApi);
        sets.SetTradeSortFields(FApi->Settings().XuhaoOrderByField);
        // A receiver the marketplace keeps masked prints in full, as on a thermal label.
        sets.SetTradeFilter(TPrintDataSets::DecryptPrintRows);
        sets.Attach(engine, false);
        const QList<qint64> listed = FApi->GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc).Groups();
        TTradeApi trades;
        // Each group is claimed whole before it prints: a parcel another user holds an order of is theirs
        // to print, and this user's rows of it are let go so that it is not marked here either.
        const QSet<qint64> held = trades.ClaimGroupsByXuhaoList(listed);
        QList<qint64> groups;
        QStringList others;
        // Splits the list without changing its order, which is also the print order. With 5, 6, 7
        // listed and 5, 7 held, groups becomes 5, 7 and others becomes "6".
        for (qint64 group : listed)
            if (held.contains(group))
                groups << group;
            else
                others << QString::number(group);
        if (!others.isEmpty()) {
            trades.MarkXuanByXuHaoList(others, false);
            FHost.Prompts.Inform(QStringLiteral("序号 %1 的订单正由其他用户打印，本次不打印").arg(others.join(u',')));
            // With no group left the print ends here; otherwise it goes on with the rest after the
            // notice.
            if (groups.isEmpty()) {
                EndClickPrintBtn();
                return false;
            }
        }

        SetStatus(QStringLiteral("获取大头笔....."));
        // The shop of each group, read from one of its orders, must be in the list of authorised
        // shops. The check runs over the whole batch before any day number is given out, so one
        // missing shop stops the print before orders are numbered or pages are made.
        for (qint64 group : groups) {
            const TJson first = TJson::Parse(trades.GetJsonByXuHaoJustOne(QString::number(group), false));
            const QString nick = first.ValueByName(QStringLiteral("top_seller_nick"));
            const QString kind = first.ValueByName(QStringLiteral("top_shop_kind"));
            if (TShopApi().GetJsonBySellerNickShopKind(nick, kind).isEmpty()) {
                FHost.Prompts.Inform(QStringLiteral("程序错误,店铺授权列表中不存在【") + nick + QStringLiteral("】店铺,程序退出！"));
                EndClickPrintBtn();
                return false;
            }
        }

        SetStatus(QStringLiteral("打印预览....."));
        trades.MarkDayDateByXuanTrue();
        int position = 0;
        // The template is loaded again for each group before its data is prepared. A file that
        // cannot be loaded raises an error that ends the batch before Output is reached.
        for (qint64 group : groups) {
            trades.MarkAndGetDayNoByXuhao(QString::number(group));
            if (!engine.LoadFromFile(file))
                RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("快递单模板文件不存在：") + file);
            sets.PrepareGroup(engine, group);
            Progress(++position, int(groups.size()));
            // Lets the progress display repaint during a long batch. User input is held back, so
            // no click can start another action in the middle of the loop.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        TIniApi().WriteString(QStringLiteral("CreateOutSid"), QStringLiteral("TheLastTemplateCode"), tpl.Code);

        TIniApi ini;
        // The first flag switches the creation of waybill numbers on, the second moves it behind
        // the print. Before alone creates them ahead of the pages, both together create them
        // afterwards, and without the first flag nothing is created whatever the second says.
        const bool before = ini.ReadBool(DispatcherSection, QStringLiteral("PrintCreateOutSidEnabled"), false);
        const bool after = ini.ReadBool(DispatcherSection, QStringLiteral("PrintHouCreateOutSidEnabled"), false);
        printed = Output(
            engine, WaybillPrinter(),
            [this, before, after] {
                // The preview can stay open for a long time and its print button can be pressed
                // again. After a successful print the selection has been cleared, so a repeat is
                // refused here.
                if (!SelectionExists()) {
                    FHost.Prompts.Inform(DispatcherSelectionGoneOnPrint);
                    return false;
                }
                if (before && !after && FHost.CreateOutSid)
                    FHost.CreateOutSid();
                return true;
            },
            [this, tpl, before, after, groups] {
                // The orders are marked with the courier and template just printed, then stock is
                // handled for the claimed groups. Clearing the selection comes last, and it is
                // what makes a second print from the same preview fail its check.
                FApi->MarkAfterPuTongPrint(TDateTime::Now(), 1, tpl.CompanyCode, tpl.CompanyName,
                                           tpl.Code, tpl.Name, TPrintTypeEnum::PuTongDan);
                TLog::Info(DispatcherLogTag, QStringLiteral("普通快递单已打印：模板 %1").arg(tpl.Name));
                if (before && after && FHost.CreateOutSid)
                    FHost.CreateOutSid();
                TWaybillMarks::StockOutAfterPrinting(nullptr, groups);
                TTradeApi().MyUnXuanZhongAll();
            });
    } catch (const EShopException &e) {
        FLastError = e.Message();
        FHost.Prompts.Inform(e.Message());
    }
    // Reached after a print, a cancelled preview and a reported shop error alike, and the host is
    // closed in each of these cases. The earlier returns end the busy phase themselves and leave
    // the window open.
    EndClickPrintBtn();
    if (FHost.Close)
        FHost.Close();
    return printed;
}

bool TPrintDispatcher::PrintInvoice()
{
    if (!PrintRightGranted(TRight::printInvoice, FHost.Prompts))
        return false;
    if (FInvoiceName.isEmpty()) {
        FHost.Prompts.Inform(QStringLiteral("请先选择发货单模板再打印"));
        return false;
    }
    // Stored before printing, so Show offers this packing list next time even if the print is
    // cancelled.
    TIniApi().WriteString(DispatcherSection, QStringLiteral("LastInvoiceTemplate"), FInvoiceName);
    if (!SelectionExists()) {
        FHost.Prompts.Inform(DispatcherSelectionGone);
        return false;
    }
    // The flag is set directly instead of through StartClickPrintBtn, so the progress is not
    // reset, and the end of this method sends no PrintedSignal.
    FBusy = true;
    bool printed = false;
    try {
        QString code = TInvoiceTemplateApi().GetInvoiceCodeByName(FInvoiceName);
        // Shipped packing lists may have no stored code; their name is the file name without its
        // extension and serves as the code.
        if (code.isEmpty())
            code = FInvoiceName;
        const QString file = ReportTemplateFile(QLatin1String(InvoiceTemplateFolder), code);
        FApi->ReloadSettings();
        TReportEngine engine;
        // Registered before the pages are prepared, so the barcode widths are adjusted on this
        // report; the waybill print does not use this step.
        engine.AddBeforePrint(FitBarcodeWidths);
        TPrintDataSets sets(*FApi);
        sets.SetLineSortField(FApi->Settings().InvoiceOrderByField);
        sets.Attach(engine, true);
        TTradeApi trades;
        trades.MarkDayDateByXuanTrue();
        const QList<qint64> groups = FApi->GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc).Groups();
        int position = 0;
        for (qint64 group : groups) {
            trades.MarkAndGetDayNoByXuhao(QString::number(group));
            if (!engine.LoadFromFile(file))
                RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("发货单模板文件不存在：") + file);
            sets.PrepareGroup(engine, group);
            Progress(++position, int(groups.size()));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        printed = Output(
            engine, InvoicePrinter(),
            [this] {
                if (SelectionExists())
                    return true;
                FHost.Prompts.Inform(DispatcherSelectionGoneOnPrint);
                return false;
            },
            [this] {
                // Only the packing list mark is set. The selection stays, unlike after a waybill
                // print, so the same orders can still get their waybills, and the preview's print
                // button can be used again.
                FApi->MarkAfterInvoicePrint(TDateTime::Now(), 1);
                TLog::Info(DispatcherLogTag, QStringLiteral("发货单已打印：模板 %1").arg(FInvoiceName));
            });
    } catch (const EShopException &e) {
        FLastError = e.Message();
        FHost.Prompts.Inform(e.Message());
    }
    FBusy = false;
    TemplateChanged();
    return printed;
}

// --- the thermal buttons ---------------------------------------------------------------------------------------

bool TPrintDispatcher::HandOff(const QString &platform)
{
    // True means that the opener was called, not that pages were printed; marking the orders is
    // not done here. An unregistered opener is tested first because calling an empty function
    // object would throw.
    const TWaybillPrintOpener &opener = WaybillPrintOpener();
    if (!opener) {
        FHost.Prompts.Inform(DispatcherNoOpenerHint);
        return false;
    }
    TLog::Info(DispatcherLogTag, QStringLiteral("热敏单交给电子面单打印窗口：模板 %1，平台 %2").arg(FSelectedCode, platform));
    opener({.templateCode = FSelectedCode, .platformCode = platform, .directPrint = FDirectPrint, .parent = FHost.Parent});
    return true;
}

bool TPrintDispatcher::PrintCaiNiao()
{
    if (!CheckRightAndTemplate(DispatcherNoTemplate))
        return false;
    bool handed = false;
    const TTemplateRow tpl = TemplateByName(FSelectedName);
    // Pinduoduo orders are refused before the busy phase starts. EndClickPrintBtn still runs below
    // for that case, which is harmless because it only clears the flag, refreshes the type and
    // sends the signal.
    if (!RejectPddOrders()) {
        StartClickPrintBtn();
        if (CheckSelectTemplateIsTrue(1, tpl.Code)) {
            const TPrintTypeEnum type = FApi->GetPrintTypeByTemplateCode(tpl.Code);
            // Old and new Cainiao types both pass the button check, so they are told apart here.
            // The old type prints nothing and leads to the tutorial page, whose address comes from
            // the local settings and is empty when none are loaded.
            if (type == TPrintTypeEnum::CaiNiaoOldHot) {
                FHost.Prompts.Inform(QStringLiteral("此模板不再支持，请下载菜鸟官方的模板，点击OK后会网页弹出相关教程！"));
                const QString url = TLocalSettings::Current() ? TLocalSettings::Current()->ValueByPath(CaiNiaoTutorialSetting) : QString();
                FHost.Prompts.OpenUrl(url);
            } else if (type == TPrintTypeEnum::CaiNiaoNewHot) {
                handed = HandOff(QStringLiteral("Top"));
            } else {
                FHost.Prompts.Inform(QStringLiteral("启动打印异常,请联系在线客服."));
            }
        }
    }
    EndClickPrintBtn();
    // The host is closed whether or not a window took the job, also after a refusal. The other
    // thermal methods close it only after a hand-over.
    if (FHost.Close)
        FHost.Close();
    return handed;
}

bool TPrintDispatcher::PrintPddDouyinKuaiShou()
{
    if (!CheckRightAndTemplate(DispatcherNoTemplate))
        return false;
    bool handed = false;
    StartClickPrintBtn();
    if (CheckSelectTemplateIsTrue(7, FSelectedCode)) {
        // Where the buyer has fixed the courier, a template of another one is turned down before
        // anything is handed over.
        if (!FApi->CheckAssignedLogistics(FSelectedCode, {QStringLiteral("Pdd")})) {
            FHost.Prompts.Inform(QStringLiteral("当前选择的快递与买家指定的快递不一致，请重新选择模板打印"));
        } else {
            // Three platforms share this method, so the type picks the platform code that the
            // window receives. A type other than Douyin or Kuaishou counts as Pinduoduo.
            const TPrintTypeEnum type = FApi->GetPrintTypeByTemplateCode(FSelectedCode);
            const QString platform = type == TPrintTypeEnum::DouyinHot     ? QStringLiteral("Dou")
                                     : type == TPrintTypeEnum::KuaiShouHot ? QStringLiteral("Ks")
                                                                           : QStringLiteral("Pdd");
            handed = HandOff(platform);
            if (handed && FHost.Close)
                FHost.Close();
        }
    }
    EndClickPrintBtn();
    return handed;
}

bool TPrintDispatcher::PrintJop()
{
    if (!CheckRightAndTemplate(DispatcherNoTemplate))
        return false;
    bool handed = false;
    if (!RejectPddOrders()) {
        StartClickPrintBtn();
        if (CheckSelectTemplateIsTrue(4, FSelectedCode)) {
            const TPrintTypeEnum type = FApi->GetPrintTypeByTemplateCode(FSelectedCode);
            // JD Express and JD's partner couriers print in JD's own windows, JD cloud waybills in the
            // electronic-waybill window with JD's shop service.
            const TWaybillPrintOpener &jdOpener = type == TPrintTypeEnum::JopHot        ? JopHotPrintOpener()
                                                  : type == TPrintTypeEnum::JingDongRemin ? JingDongSocketOpener()
                                                                                         : WaybillPrintOpener();
            // HandOff tests its own opener and reports a missing one, while the two JD windows are
            // tested in the branch below. This keeps the hint matched to the window that is
            // missing.
            if (type == TPrintTypeEnum::Jdwl) {
                handed = HandOff(QStringLiteral("Jop"));
            } else if ((type == TPrintTypeEnum::JopHot || type == TPrintTypeEnum::JingDongRemin) && jdOpener) {
                TLog::Info(DispatcherLogTag, QStringLiteral("热敏单交给京东打印窗口：模板 %1").arg(FSelectedCode));
                jdOpener({.templateCode = FSelectedCode,
                          .platformCode = QStringLiteral("Jop"),
                          .directPrint = FDirectPrint,
                          .parent = FHost.Parent});
                // Set by hand because this branch calls its opener directly; the value decides
                // whether the host closes and what the caller is told.
                handed = true;
            } else {
                FHost.Prompts.Inform(DispatcherNoJdWindowHint);
            }
            if (handed && FHost.Close)
                FHost.Close();
        }
        EndClickPrintBtn();
    }
    return handed;
}

bool TPrintDispatcher::PrintKdHot()
{
    if (!CheckRightAndTemplate(DispatcherNoTemplate))
        return false;
    const QString code = TemplateByName(FSelectedName).Code;
    // Templates of couriers other than SF end here with an explanation and a help page.
    // ButtonState leaves the button enabled for them on purpose, so this is where they are
    // stopped.
    if (!code.startsWith(QLatin1String("SfHot"), Qt::CaseInsensitive)) {
        FHost.Prompts.Inform(QStringLiteral("您好，淘宝规定除了顺丰热敏，其它快递热敏一律需要使用菜鸟打印组件来打印！请联系快递网点，"
                                            "转向菜鸟打印。菜鸟官方支持旺旺群：1562111549"));
        const QString url = TLocalSettings::Current() ? TLocalSettings::Current()->ValueByPath(CourierHintSetting) : QString();
        FHost.Prompts.OpenUrl(url);
        return false;
    }
    const TWaybillPrintOpener &opener = SfHotPrintOpener();
    if (!opener) {
        FHost.Prompts.Inform(DispatcherNoSfWindowHint);
        return false;
    }
    // The refusals up to this point return before StartClickPrintBtn, so none of them has to end a
    // busy phase.
    if (RejectPddOrders())
        return false;
    bool handed = false;
    StartClickPrintBtn();
    if (CheckSelectTemplateIsTrue(3, code)) {
        TLog::Info(DispatcherLogTag, QStringLiteral("热敏单交给顺丰热敏打印窗口：模板 %1").arg(code));
        // The platform code stays empty because the SF family belongs to no marketplace. The
        // opener gets the code read back by name, the same one that was checked above.
        opener({.templateCode = code, .platformCode = QString(), .directPrint = FDirectPrint, .parent = FHost.Parent});
        handed = true;
        if (FHost.Close)
            FHost.Close();
    }
    EndClickPrintBtn();
    return handed;
}
