/*
 * Moves the order-printing settings between two stores, the ini and the local settings, and one
 * TPrintSetup in memory that a page edits. Load fills the struct, the page changes it through
 * Values() or SetPrintListSort, and Save writes it back, so a Save with no Load before it stores
 * the struct's defaults. Small tables translate between what the combos show and what is stored.
 * Two values are tied: the waybill goods sort keeps its text only while the print list is sorted
 * by an order-level field, which ApplySortRule enforces after a load and after SetPrintListSort.
 */
#include "settings/print_setup.h"

#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_sort.h"

namespace {

const QString PrintSection = QStringLiteral("PrintTopLogisticsCompany");
const QString InvoiceSection = QStringLiteral("PrintTopOrderInvoice");

// A port's settings path, its fallback number and the member that holds it as text. Load and Save
// both walk the table through the member pointer, so another port needs a field in TPrintSetup and
// one row here.
struct TPortSetting {
    const char *path;
    int def;
    QString TPrintSetup::*field;
};
const TPortSetting PrintPorts[] = {
    {"Waybill.Config.Cainiao.WSPort", 13528, &TPrintSetup::CainiaoPort},
    {"Waybill.Config.Pdd.WSPort", 5000, &TPrintSetup::PddPort},
    {"Waybill.Config.Jd.WSPort", 9113, &TPrintSetup::JdPort},
    {"Waybill.Config.Douyin.WSPort", 13888, &TPrintSetup::DouyinPort},
};

// The ini Booleans of the page, in the order the save writes them.
struct TPrintFlag {
    const char *key;
    bool TPrintSetup::*field;
};
// Load walks this table, but Save writes the same keys one by one with other values in between, so
// a new flag has to be added in both places.
const TPrintFlag PrintFlags[] = {
    {"PrintTopOrderListEnabled", &TPrintSetup::OrderListEnabled},
    {"PrintTopBuyerMessageEnabled", &TPrintSetup::BuyerMessage},
    {"PrintTopSellerMemoEnabled", &TPrintSetup::SellerMemo},
    {"PrintTopOrderListNotWrapEnabled", &TPrintSetup::OrderListNotWrap},
    {"PrintTopOrderListDetailFrontXuhaoEnabled", &TPrintSetup::OrderListFrontXuhao},
    {"PrintTopTitleIfTopOuterIidEmptyEnabled", &TPrintSetup::TitleIfOuterIidEmpty},
    {"PrintTopOuterIidIfTopOuterSidEmptyEnabled", &TPrintSetup::OuterIidIfOuterSidEmpty},
    {"PrintNotPreview", &TPrintSetup::NotPreview},
    {"PrintMemoWithTid", &TPrintSetup::MemoWithTid},
};

// Turns a stored column list into its display name by exact match within the first limit entries.
// "top_outer_iid,top_sku_properties_name" stands at index 7, so the packing-list lookup (limit 8)
// finds "商家编码+销售属性", while the waybill lookup (limit 7) gets an empty string, which Load takes as
// "keep the current text".
QString GoodsSortName(const QString &stored, int limit)
{
    const auto &sorts = TPrintSetupController::GoodsSorts();
    // qMin keeps a limit larger than the table from reading past its end.
    for (int i = 0; i < qMin<int>(limit, sorts.size()); ++i)
        if (sorts[i].second == stored)
            return sorts[i].first;
    return QString();
}

// The reverse lookup, used by Save. Blanks around the name are ignored; an empty name, or one
// outside the first limit entries, gives an empty string, and Save stores that empty value instead
// of keeping the old one.
QString GoodsSortValue(const QString &name, int limit)
{
    const auto &sorts = TPrintSetupController::GoodsSorts();
    for (int i = 0; i < qMin<int>(limit, sorts.size()); ++i)
        if (sorts[i].first == name.trimmed())
            return sorts[i].second;
    return QString();
}

// Tells whether the print-list sort uses an order-level field. The words are searched as
// substrings, so a longer name that contains one counts too. An empty text contains none of them,
// so having no print-list sort also clears and disables the waybill goods sort.
bool SortKeepsGoodsOrder(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char *word : {"成交时间", "付款时间", "实付金额", "快递邮费"})
        if (trimmed.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace

const QStringList &TPrintSetupController::ViewOrders()
{
    static const QStringList names{QStringLiteral("序号"), QStringLiteral("付款时间"), QStringLiteral("付款金额")};
    return names;
}

// Parallel to ViewOrders: index 1 is shown as "付款时间" and stored as "top_pay_time". Reordering one
// list alone would store the wrong column.
const QStringList &TPrintSetupController::ViewOrderColumns()
{
    static const QStringList columns{QStringLiteral("top_xuhao"), QStringLiteral("top_pay_time"), QStringLiteral("top_payment")};
    return columns;
}

// The order counts. A sort inserted among the first seven pushes the seventh out of the waybill's
// range, and the limit of 8 in the packing-list lookups has to grow with the table.
const QList<QPair<QString, QString>> &TPrintSetupController::GoodsSorts()
{
    static const QList<QPair<QString, QString>> sorts{
        {QStringLiteral("商家编码"), QStringLiteral("top_outer_iid")},
        {QStringLiteral("二级商家编码"), QStringLiteral("top_outer_sid")},
        {QStringLiteral("商品标题"), QStringLiteral("top_title")},
        {QStringLiteral("商品简称"), QStringLiteral("top_short_title")},
        {QStringLiteral("销售属性"), QStringLiteral("top_sku_properties_name")},
        {QStringLiteral("商品标题+销售属性"), QStringLiteral("top_title,top_sku_properties_name")},
        {QStringLiteral("商家编码+二级商家编码"), QStringLiteral("top_outer_iid,top_outer_sid")},
        {QStringLiteral("商家编码+销售属性"), QStringLiteral("top_outer_iid,top_sku_properties_name")},
    };
    return sorts;
}

QStringList TPrintSetupController::WaybillGoodsSortNames()
{
    QStringList names = InvoiceGoodsSortNames();
    // The 7 has to equal the limit that Load and Save pass for the waybill sort; a name offered
    // beyond it would be saved as an empty value.
    return names.mid(0, 7);
}

QStringList TPrintSetupController::InvoiceGoodsSortNames()
{
    QStringList names;
    for (const auto &sort : GoodsSorts())
        names << sort.first;
    return names;
}

QStringList TPrintSetupController::PrintListSortNames()
{
    QStringList names;
    for (const auto &entry : TPrintSort::FieldMap())
        names << entry.second;
    return names;
}

const QStringList &TPrintSetupController::Variables()
{
    static const QStringList variables = QStringLiteral(
        "[商品标题],[商品简称],[商家编码],[二级商家编码],[销售属性],[价格],[数量],[商品条码],[供应商货号],[货位号],[商品仓库],[二级简称],[子订单记录号]")
                                             .split(u',');
    return variables;
}

const QStringList &TPrintSetupController::ScanKeyFields()
{
    static const QStringList names{QStringLiteral("子订单号"), QStringLiteral("子订单记录号")};
    return names;
}

// An ini passed in stays the caller's and must outlive the controller; without one the controller
// makes its own, remembered in FOwnIni so that the destructor deletes just that one. A null
// settings pointer is kept as it is, and Load and Save then ask TLocalSettings::Current() at each
// call.
TPrintSetupController::TPrintSetupController(IPipelinePrompts &prompts, TIniFile *ini, TLocalSettings *settings)
    : FPrompts(prompts), FIni(ini), FSettings(settings)
{
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TPrintSetupController::~TPrintSetupController()
{
    delete FOwnIni;
}

// With no local settings at hand the switches become false, the ports take their table defaults,
// and weight and volume come from the ini.
void TPrintSetupController::Load()
{
    TPrintSetup &v = FValues;
    const TIniFile &ini = *FIni;
    for (const TPrintFlag &flag : PrintFlags)
        v.*flag.field = ini.ReadInteger(PrintSection, QString::fromLatin1(flag.key), 0) != 0;
    // indexOf gives -1 for a missing or unknown column, and qMax turns that into 0, so the page
    // falls back to "序号".
    v.ViewOrder = qMax(0, int(ViewOrderColumns().indexOf(ini.ReadString(PrintSection, QStringLiteral("ViewOrder")))));
    v.OrderListFormat = ini.ReadString(PrintSection, QStringLiteral("PrintTopOrderListFormatStr"));
    v.OrderListDelimiter = ini.ReadString(PrintSection, QStringLiteral("PrintTopOrderListDelimiterChar"));
    const QString listSort = TPrintApi::GetPrintOrderByFieldCnByEn(ini.ReadString(PrintSection, QStringLiteral("PrintXuhaoOrderByField")));
    v.PrintListSort = listSort;
    // A stored goods sort that is not in the list leaves the combo's text as it was.
    const QString waybillSort = GoodsSortName(ini.ReadString(PrintSection, QStringLiteral("PrintTopLogisticsCompanyOrderByField")), 7);
    if (!waybillSort.isEmpty())
        v.WaybillGoodsSort = waybillSort;
    const QString invoiceSort = GoodsSortName(ini.ReadString(InvoiceSection, QStringLiteral("PrintTopOrderInvoiceOrderByField")), 8);
    if (!invoiceSort.isEmpty())
        v.InvoiceGoodsSort = invoiceSort;
    const TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    // The local settings win when they contain the path; otherwise the ini's "CaiNiaoPrint" value
    // is read, with 10 as the last resort. Save writes weight and volume to the local settings
    // alone, so the ini serves as a fallback for values not yet saved there.
    const auto number = [&](const char *path, const char *iniKey) {
        if (settings && settings->Contains(QString::fromLatin1(path)))
            return QString::number(settings->FloatByPath(QString::fromLatin1(path), 10));
        return QString::number(ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QString::fromLatin1(iniKey), 10));
    };
    v.Weight = number("Waybill.DefaultWeight", "Weight");
    v.Volume = number("Waybill.DefaultVolume", "Volume");
    const auto flag = [&](const char *path) { return settings && settings->BoolByPath(QString::fromLatin1(path), false); };
    v.PddNoAppConfig = flag("Waybill.Print.DisableConfig");
    v.PddChangePaperSize = flag("Waybill.Print.Pdd.ChangePaperSize");
    v.UseTimestampPackageId = flag("Waybill.Print.Pdd.UseTimestampPackageId");
    v.ScanKeyField = settings && settings->ValueByPath(QStringLiteral("Waybill.Print.Scan.KeyField")) == QLatin1String("top_order_id") ? 1 : 0;
    for (const TPortSetting &port : PrintPorts)
        v.*port.field = QString::number(settings ? settings->IntByPath(QString::fromLatin1(port.path), port.def) : port.def);
    // Has to come after both sorts are read, since it may clear the waybill one. No hint is shown,
    // because the user changed nothing here.
    ApplySortRule(false);
}

// Use this rather than assigning Values().PrintListSort, which would leave the waybill goods sort
// unadjusted.
void TPrintSetupController::SetPrintListSort(const QString &text)
{
    FValues.PrintListSort = text;
    ApplySortRule(true);
}

void TPrintSetupController::ApplySortRule(bool withHint)
{
    if (SortKeepsGoodsOrder(FValues.PrintListSort)) {
        FValues.WaybillGoodsSortEnabled = true;
        return;
    }
    // Taken before the clear, so that the hint appears only when a text was really lost and not on
    // each further change of the print-list sort.
    const bool hadText = !FValues.WaybillGoodsSort.isEmpty();
    FValues.WaybillGoodsSort.clear();
    FValues.WaybillGoodsSortEnabled = false;
    if (withHint && hadText && FHint)
        FHint(HintTitle, HintText);
}

// The position is clamped to the text, so a stale caret cannot insert outside it. With text "ab",
// position 5 and variable "[数量]", the insertion happens at 2 and the returned caret is 2 + 4 = 6.
int TPrintSetupController::InsertVariable(QString &text, int position, const QString &variable)
{
    position = qBound(0, position, int(text.size()));
    text.insert(position, variable);
    return position + int(variable.size());
}

// Stores the values as they stand without applying the sort rule again. The ini part is written in
// any case, the rest only when local settings exist, and the success message follows either way.
void TPrintSetupController::Save()
{
    TPrintSetup &v = FValues;
    TIniFile &ini = *FIni;
    const auto flag = [&](const char *key, bool value) { ini.WriteBool(PrintSection, QString::fromLatin1(key), value); };
    flag("PrintTopOrderListEnabled", v.OrderListEnabled);
    // A ViewOrder of -1 (none chosen) or past the list fails the range check and is stored as
    // "top_xuhao".
    ini.WriteString(PrintSection, QStringLiteral("ViewOrder"),
                    v.ViewOrder >= 0 && v.ViewOrder < ViewOrderColumns().size() ? ViewOrderColumns()[v.ViewOrder] : QStringLiteral("top_xuhao"));
    // An ini value occupies one line, so line breaks in the template would cut it off at the next
    // load. They are removed from a copy; the text in FValues keeps them.
    QString format = v.OrderListFormat;
    format.remove(u'\r').remove(u'\n');
    ini.WriteString(PrintSection, QStringLiteral("PrintTopOrderListFormatStr"), format);
    flag("PrintTopBuyerMessageEnabled", v.BuyerMessage);
    flag("PrintTopSellerMemoEnabled", v.SellerMemo);
    flag("PrintTopOrderListNotWrapEnabled", v.OrderListNotWrap);
    ini.WriteString(PrintSection, QStringLiteral("PrintTopOrderListDelimiterChar"), v.OrderListDelimiter);
    flag("PrintTopOrderListDetailFrontXuhaoEnabled", v.OrderListFrontXuhao);
    flag("PrintTopTitleIfTopOuterIidEmptyEnabled", v.TitleIfOuterIidEmpty);
    flag("PrintTopOuterIidIfTopOuterSidEmptyEnabled", v.OuterIidIfOuterSidEmpty);
    flag("PrintNotPreview", v.NotPreview);
    flag("PrintMemoWithTid", v.MemoWithTid);
    ini.WriteString(PrintSection, QStringLiteral("PrintXuhaoOrderByField"), TPrintApi::GetPrintOrderByFieldEnByCn(v.PrintListSort.trimmed()));
    ini.WriteString(PrintSection, QStringLiteral("PrintTopLogisticsCompanyOrderByField"), GoodsSortValue(v.WaybillGoodsSort, 7));
    ini.WriteString(InvoiceSection, QStringLiteral("PrintTopOrderInvoiceOrderByField"), GoodsSortValue(v.InvoiceGoodsSort, 8));
    TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();
    if (settings) {
        // Text that is not a number becomes 10, the default Load uses too: " 250 " is stored as
        // 250, "abc" and an empty field as 10.
        const auto decimal = [](const QString &text) {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            return ok ? value : 10.0;
        };
        settings->SetByPath(QStringLiteral("Waybill.DefaultWeight"), TJson(decimal(v.Weight)));
        settings->SetByPath(QStringLiteral("Waybill.DefaultVolume"), TJson(decimal(v.Volume)));
        settings->SetByPath(QStringLiteral("Waybill.Print.DisableConfig"), TJson(v.PddNoAppConfig));
        settings->SetByPath(QStringLiteral("Waybill.Print.Pdd.ChangePaperSize"), TJson(v.PddChangePaperSize));
        // With -1 (none chosen) the stored key is left untouched, unlike ViewOrder, which falls
        // back to its first entry.
        if (v.ScanKeyField >= 0)
            settings->SetByPath(QStringLiteral("Waybill.Print.Scan.KeyField"),
                                TJson(v.ScanKeyField == 1 ? QStringLiteral("top_order_id") : QStringLiteral("top_oid")));
        settings->SetByPath(QStringLiteral("Waybill.Print.Pdd.UseTimestampPackageId"), TJson(v.UseTimestampPackageId));
        for (const TPortSetting &port : PrintPorts) {
            bool ok = false;
            // A port that does not parse as a whole number goes back to its table default: for
            // Cainiao "9200" is stored as 9200, but "92a" or an empty field as 13528.
            const int value = (v.*port.field).trimmed().toInt(&ok);
            settings->SetByPath(QString::fromLatin1(port.path), TJson(ok ? value : port.def));
        }
        settings->SaveLocalSettings();
    }
    FPrompts.Inform(QStringLiteral("保存成功"));
}
