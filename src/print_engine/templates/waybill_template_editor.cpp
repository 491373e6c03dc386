/*
 * Builds the SQL text for one row of waybill_template from a chain of choices: family, then
 * courier, then standard template. SelectFamily and SelectCourier store an index, drop what
 * depended on the old one and load the next list, so a valid FTemplate implies a valid FCourier
 * and FFamily. For an existing entry SetExts has to run before SetCompanyCode, which restores the
 * chain from the keys in FExts. GenerateScript checks the chain, lets CompleteExts write the
 * choices back into FExts and hands the finished text to Copy.
 */
#include "print_engine/templates/waybill_template_editor.h"

#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/log.h"

namespace {

const QString ScriptEditorTag = QStringLiteral("编辑模板");

} // namespace

// Platforms without a waybill service are skipped, so a position in FFamilies is not a registry
// index: if only registry items 0 and 2 have a service, item 2 becomes family 1.
TWaybillTemplateEditorController::TWaybillTemplateEditorController(TEditorPrompts prompts) : FPrompts(std::move(prompts))
{
    TShopPlatformServices &registry = ShopPlatformServices();
    for (int i = 0; i < registry.GetCount(); ++i)
        if (const IShopPlatformServicePtr platform = registry.GetItems(i))
            if (IWaybillServicePtr service = platform->GetWaybillService())
                FFamilies.push_back(service);
}

// The order is that of FFamilies, so a combo's row number can go straight to SelectFamily;
// CourierTexts and TemplateNames agree with their own lists in the same way.
QStringList TWaybillTemplateEditorController::FamilyNames() const
{
    QStringList names;
    for (const IWaybillServicePtr &service : FFamilies)
        names << service->GetDisplayName();
    return names;
}

QStringList TWaybillTemplateEditorController::CourierTexts() const
{
    QStringList texts;
    for (const ILogisticsCompanyPtr &company : FCouriers)
        texts << company->GetCode() + u'|' + company->GetFullName();
    return texts;
}

QStringList TWaybillTemplateEditorController::TemplateNames() const
{
    QStringList names;
    for (const IWaybillTemplatePtr &t : FTemplates)
        names << t->GetDisplayName();
    return names;
}

// An index out of range, such as the -1 of a combo without a selection, is stored as -1. The lower
// lists are cleared before the early return, so no courier or template of the former family stays
// selectable.
void TWaybillTemplateEditorController::SelectFamily(int index)
{
    FFamily = index >= 0 && index < int(FFamilies.size()) ? index : -1;
    FCouriers.clear();
    FTemplates.clear();
    FCourier = FTemplate = -1;
    if (FFamily < 0)
        return;
    const IShopPlatformServicePtr platform = FFamilies[size_t(FFamily)]->GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    for (int i = 0; couriers && i < couriers->GetCount(); ++i)
        FCouriers.push_back(couriers->GetItems(i));
}

void TWaybillTemplateEditorController::SelectCourier(int index)
{
    FCourier = index >= 0 && index < int(FCouriers.size()) ? index : -1;
    FTemplates.clear();
    FTemplate = -1;
    if (FCourier < 0)
        return;
    // FFamily needs no check here: FCouriers has entries only while a family is selected, so a
    // valid courier index guarantees a valid family.
    const QString code = FCouriers[size_t(FCourier)]->GetCode();
    const IShopPlatformServicePtr platform = FFamilies[size_t(FFamily)]->GetPlatform();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    // The first ready shop of this client that knows the courier's templates lists them.
    for (int i = 0; shops && i < shops->GetCount(); ++i) {
        const IShopItemPtr shop = shops->GetItems(i);
        if (!shop || !shop->GetIsClient() || shop->GetStatus() != TShopStatus::ssReady)
            continue;
        // A shop that throws is logged and the loop moves on, so one failing shop does not keep
        // the next from being asked.
        try {
            const IWaybillShopServicePtr waybills = shop->GetWaybillService();
            const IWaybillTemplatesPtr templates = waybills ? waybills->GetTemplates(code) : nullptr;
            if (!templates || templates->GetCount() == 0)
                continue;
            for (int t = 0; t < templates->GetCount(); ++t)
                FTemplates.push_back(templates->GetWaybillTemplates(t));
            return;
        } catch (const std::exception &e) {
            TLog::Warning(ScriptEditorTag, QStringLiteral("读取店铺 %1 的标准模板失败：%2").arg(shop->GetName(), QString::fromUtf8(e.what())));
        }
    }
}

// Replaces the custom text, width and height with those of the chosen template; Name and Code
// stay. An index out of range leaves the texts as they are.
void TWaybillTemplateEditorController::SelectTemplate(int index)
{
    FTemplate = index >= 0 && index < int(FTemplates.size()) ? index : -1;
    if (FTemplate < 0)
        return;
    // Starts as (0, 0) and is filled through the second argument, so it is read only after the
    // call.
    QPointF size;
    CustomText = FFamilies[size_t(FFamily)]->GetCustomAreaLayoutXml(FTemplates[size_t(FTemplate)], size);
    WidthText = QString::number(size.x());
    HeightText = QString::number(size.y());
}

// FCode keeps the code under which the entry is stored, while Code is the copy the user may edit.
// An empty FCode marks a new entry.
void TWaybillTemplateEditorController::SetTemplateCode(const QString &code)
{
    FCode = code;
    Code = code;
}

// Text that does not parse, or parses to something else than an object, such as [1], gives an
// empty object, so the later lookups and Set calls always work on an object.
void TWaybillTemplateEditorController::SetExts(const QString &json)
{
    TJson parsed;
    FExts = parsed.TryParse(json.toUtf8()) && parsed.IsObject() ? parsed : TJson::Object();
}

void TWaybillTemplateEditorController::SetCompanyCode(const QString &companyCode)
{
    // Provider decides the family only while no couriers are listed; a family already chosen with
    // its couriers is kept.
    if (FCouriers.empty()) {
        const QString provider = FExts.ValueByName(QStringLiteral("Provider"));
        for (int i = 0; i < int(FFamilies.size()); ++i)
            if (FFamilies[size_t(i)]->GetIdent() == provider) {
                SelectFamily(i);
                break;
            }
    }
    for (int i = 0; i < int(FCouriers.size()); ++i) {
        if (FCouriers[size_t(i)]->GetCode() != companyCode)
            continue;
        SelectCourier(i);
        const QString url = FExts.ValueByName(QStringLiteral("standard_template_url"));
        // SelectCourier has just refilled FTemplates. If no URL matches, the courier stays
        // selected without a template, and GenerateScript will ask for one.
        for (int t = 0; t < int(FTemplates.size()); ++t)
            if (FTemplates[size_t(t)]->GetUrl().compare(url, Qt::CaseInsensitive) == 0) {
                SelectTemplate(t);
                break;
            }
        return;
    }
}

QString TWaybillTemplateEditorController::ScriptCaption() const
{
    return FCode.isEmpty() ? QStringLiteral("生成插入脚本") : QStringLiteral("生成更新脚本");
}

// For example a\b'c becomes 'a\\b''c', with the outer quotes included, so callers add none of
// their own.
QString TWaybillTemplateEditorController::Literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Indexes the three lists unchecked, so it may run only after GenerateScript has tested the
// selections. It changes FExts in place: keys not set here keep the values that SetExts brought.
void TWaybillTemplateEditorController::CompleteExts()
{
    const IWaybillServicePtr &family = FFamilies[size_t(FFamily)];
    const ILogisticsCompanyPtr &courier = FCouriers[size_t(FCourier)];
    const IWaybillTemplatePtr &standard = FTemplates[size_t(FTemplate)];
    // Provider and standard_template_url are the keys SetCompanyCode reads to find the same family
    // and template when the entry is opened again.
    FExts.Set(QStringLiteral("Provider"), TJson(family->GetIdent()));
    // The marketplace's id of the standard template, as its service keeps it.
    const TJson *id = standard->GetExts().Find(QStringLiteral("standard_template_id"));
    // Without that key in the template's own extension data, GetId supplies the number.
    FExts.Set(QStringLiteral("standard_template_id"), TJson(id ? id->AsInt64() : standard->GetId()));
    FExts.Set(QStringLiteral("standard_template_url"), TJson(standard->GetUrl()));
    // The courier's code on every platform that sends it under another one.
    const QString internal = courier->GetInternalCode();
    TJson sendCodes = TJson::Object();
    TShopPlatformServices &registry = ShopPlatformServices();
    for (int i = 0; i < registry.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = registry.GetItems(i);
        const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
        const ILogisticsCompanyPtr same = couriers ? couriers->ByInternalCode(internal) : nullptr;
        // Only differing codes are listed. With internal code X, a platform P sending Y and
        // another sending X, the result is P: Y and Default: X.
        if (same && same->GetSendCode() != internal)
            sendCodes.Set(platform->GetCode(), TJson(same->GetSendCode()));
    }
    sendCodes.Set(QStringLiteral("Default"), TJson(internal));
    FExts.Set(QStringLiteral("send_company_code"), sendCodes);
    const QString custom = CustomText.trimmed();
    // An empty memo leaves a custom_template already in FExts untouched.
    if (!custom.isEmpty())
        FExts.Set(QStringLiteral("custom_template"), TJson(custom));
    bool ok = false;
    // Text that is not a whole number counts as 0. Width alone decides whether Editor is written:
    // width 100 with an empty height gives Width 100 and Height 0, while width 0 leaves the former
    // Editor value in place.
    int width = WidthText.trimmed().toInt(&ok);
    width = ok ? width : 0;
    int height = HeightText.trimmed().toInt(&ok);
    height = ok ? height : 0;
    if (width != 0) {
        TJson editor = TJson::Object();
        editor.Add(QStringLiteral("Width"), width);
        editor.Add(QStringLiteral("Height"), height);
        FExts.Set(QStringLiteral("Editor"), editor);
    }
}

// The script is stored before the prompts run, so LastScript returns it even when no Copy prompt
// is set.
void TWaybillTemplateEditorController::Copy(const QString &script)
{
    FLastScript = script;
    if (FPrompts.Copy)
        FPrompts.Copy(script);
    FPrompts.Tell(Copied);
}

// The checks follow the order of the choices, so the user is told about the first missing one
// only, and nothing is copied.
bool TWaybillTemplateEditorController::GenerateScript()
{
    if (FFamily < 0) {
        FPrompts.Tell(QStringLiteral("请先选择一个电子面单平台"));
        return false;
    }
    if (FCourier < 0) {
        FPrompts.Tell(QStringLiteral("请先选择一个快递公司"));
        return false;
    }
    if (FTemplate < 0) {
        FPrompts.Tell(QStringLiteral("请先选择对应的官方模板"));
        return false;
    }
    // Has to precede ToString below, or the script would carry the extension data without the
    // current choices.
    CompleteExts();
    const ILogisticsCompanyPtr &courier = FCouriers[size_t(FCourier)];
    const QString exts = FExts.ToString();
    QString script = QStringLiteral("-- ") + Name + QStringLiteral("\r\n");
    // FCode, not the editable Code, picks the statement and fills the where clause. With FCode A1
    // and Code B2 the update sets code='B2' where code='A1', so an entry can be given a new code.
    if (FCode.isEmpty())
        script += QStringLiteral("insert into waybill_template (code,name,internalCode,cpCode,cpName,cpShortName,regex,createMethod,exts) values (") +
                  Literal(Code) + u',' + Literal(Name) + u',' + Literal(courier->GetInternalCode()) + u',' + Literal(courier->GetCode()) +
                  u',' + Literal(courier->GetFullName()) + u',' + Literal(courier->GetShortName()) + QStringLiteral(",'',-1,") +
                  Literal(exts) + QStringLiteral(");");
    else
        script += QStringLiteral("update waybill_template set code=") + Literal(Code) + QStringLiteral(",name=") + Literal(Name) +
                  QStringLiteral(",internalCode=") + Literal(courier->GetInternalCode()) + QStringLiteral(",cpCode=") +
                  Literal(courier->GetCode()) + QStringLiteral(",cpName=") + Literal(courier->GetFullName()) +
                  QStringLiteral(",cpShortName=") + Literal(courier->GetShortName()) +
                  QStringLiteral(",regex='',createMethod=-1,exts=") + Literal(exts) + QStringLiteral(" where code=") + Literal(FCode) +
                  u';';
    Copy(script);
    return true;
}

// Goes by the stored FCode and ignores an edited Code, since the row is still filed under the
// former. For a new entry it returns false without a message.
bool TWaybillTemplateEditorController::GenerateDeleteScript()
{
    if (FCode.isEmpty())
        return false;
    Copy(QStringLiteral("// ") + Name + QStringLiteral("\r\ndelete from waybill_template where code=") + Literal(FCode));
    return true;
}
