/*
 * Drives the editing of one template's custom area. It looks the template up in the database,
 * finds the waybill service its provider names, and loads a page object from the stored file or
 * the template's default text. Page elements become widgets on the custom panel, and FControls
 * pairs each widget with its element. The widgets hold the latest edits, so ReadBackDesignControls
 * has to run before the page's text is taken or saved. Setting new text goes the other way and
 * replaces the widgets. SetTemplateCode comes first, since without a page there is nothing to
 * edit.
 */
#include "print_engine/templates/waybill_custom_editor.h"

#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/templates/waybill_template_editor.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>
#include <QXmlStreamReader>

#include <cmath>

namespace {

const QString CustomAreaTag = QStringLiteral("自定义区模板");

// Finds the widget behind a control's interface by a cross cast; null when the control is null or
// is no widget.
QWidget *AsWidget(IWaybillControl *control)
{
    return dynamic_cast<QWidget *>(control);
}

// Blanks around the number are dropped, and text that is no number counts as 0: " 1.5 " gives 1.5,
// "abc" and an empty field give 0.
double NumberOr0(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

QString TwoDecimals(double value)
{
    // "0.##": at most two decimals, none when whole.
    QString text = QString::number(value, 'f', 2);
    // Cuts trailing zeros and then a bare point: 12 goes from "12.00" over "12.0" and "12." to
    // "12". Once the point is gone the loop stops, so the zeros of 100 survive.
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

// Why the file cannot be the page's text, by its extension (XML or JSON); empty when it is well formed.
QString MalformedReason(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (fileName.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) {
        QXmlStreamReader in(bytes);
        // atEnd() also turns true at the first error, so broken XML ends the loop too, and
        // hasError() tells the two ends apart.
        while (!in.atEnd())
            in.readNext();
        return in.hasError() ? in.errorString() : QString();
    }
    if (fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        QJsonParseError error{};
        QJsonDocument::fromJson(bytes, &error);
        return error.error == QJsonParseError::NoError ? QString() : error.errorString();
    }
    // Other extensions are not checked and count as well formed.
    return QString();
}

} // namespace

TWaybillCustomEditorController::TWaybillCustomEditorController(THost host, QWidget *customPanel, TIniFile *ini)
    : FHost(std::move(host)), FCustomPanel(customPanel), FIni(ini)
{
    // Without an ini from the caller the controller makes its own, and FOwnIni remembers that it
    // has to be deleted.
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TWaybillCustomEditorController::~TWaybillCustomEditorController()
{
    // Null when the caller passed an ini, which stays the caller's.
    delete FOwnIni;
}

QString TWaybillCustomEditorController::PreviewPictureFile() const
{
    return CustomAreaTemplateFile(CustomAreaTemplateDir(), FTemplateCode, QStringLiteral(".png"));
}

// Drops everything that belongs to the old template, then fills in as much as can be found. A
// return between the reset and LoadCustomArea leaves no page, so Supported() is false.
void TWaybillCustomEditorController::SetTemplateCode(const QString &code)
{
    // The same code again keeps the loaded page and its unsaved edits. An empty code is let
    // through, so it clears the editor.
    if (code == FTemplateCode && !code.isEmpty())
        return;
    FTemplateCode = code;
    FService.reset();
    FTemplate.reset();
    FPage.reset();
    FTemplateExts = TJson::Object();
    FTemplateName.clear();
    FCaption = CaptionPrefix;
    ClearSurface();
    // The code is a value of the statement, never part of its text.
    TAqApi q;
    q.SetSql(QStringLiteral("SELECT top_template_name,top_company_code,top_exts FROM top_logistics_company WHERE top_template_code = :code"))
        .Bind(QStringLiteral(":code"), code)
        .Open();
    if (q.Eof())
        return;
    FTemplateName = q.FieldByName(QStringLiteral("top_template_name")).AsString();
    FCaption = CaptionPrefix + FTemplateName;
    const QString companyCode = q.FieldByName(QStringLiteral("top_company_code")).AsString();
    TJson exts;
    // Text that is no JSON object leaves FTemplateExts as the empty object set above, so later
    // lookups by name still have an object to work on.
    if (!exts.TryParse(q.FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()) || !exts.IsObject())
        return;
    FTemplateExts = exts;
    const QString provider = exts.ValueByName(QStringLiteral("Provider"));
    if (provider.isEmpty())
        return;
    TShopPlatformServices &registry = ShopPlatformServices();
    // The first platform whose waybill service carries the provider's name wins; setting FService
    // ends the loop.
    for (int i = 0; i < registry.GetCount() && !FService; ++i)
        if (const IShopPlatformServicePtr platform = registry.GetItems(i))
            if (const IWaybillServicePtr service = platform->GetWaybillService(); service && service->GetIdent() == provider)
                FService = service;
    if (!FService)
        return;
    // The courier's standard template, from the first ready shop of this client that knows it.
    if (const IShopPlatformServicePtr platform = FService->GetPlatform())
        if (const IShopServicePtr shops = platform->GetShopService())
            for (int i = 0; i < shops->GetCount() && !FTemplate; ++i) {
                const IShopItemPtr shop = shops->GetItems(i);
                if (!shop || !shop->GetIsClient() || shop->GetStatus() != TShopStatus::ssReady)
                    continue;
                try {
                    if (const IWaybillShopServicePtr waybills = shop->GetWaybillService())
                        FTemplate = waybills->FindTemplate(companyCode, exts.ValueByName(QStringLiteral("standard_template_url")));
                    break;
                } catch (const std::exception &e) {
                    // Another shop may answer.
                    TLog::Warning(CustomAreaTag, QStringLiteral("查找标准模板失败：%1").arg(QString::fromUtf8(e.what())));
                }
            }
    // Runs even when no standard template was found, because the custom area needs only FService.
    LoadCustomArea();
}

// FService is used unchecked here, so it must be set; SetTemplateCode calls this only after
// finding it.
void TWaybillCustomEditorController::LoadCustomArea()
{
    if (FTemplateCode.isEmpty())
        return;
    QDir().mkpath(CustomAreaTemplateDir());
    FFileName = CustomAreaTemplateFile(CustomAreaTemplateDir(), FTemplateCode, QStringLiteral(".custom") + FService->GetTemplateFileExt());
    // When the service gives no page object the cast yields null, and the template counts as
    // unsupported.
    FPage = std::dynamic_pointer_cast<IWaybillPageObject>(FService->CreateTemplateObject(IWaybillPageObject::Iid()));
    if (!FPage)
        return;
    FFileBroken = false;
    QString broken;
    try {
        // A stored file wins over the template's default text. If the file is broken, the default
        // does not step in: the page stays as created and FFileBroken bars saving.
        if (QFileInfo::exists(FFileName)) {
            broken = MalformedReason(FFileName);
            if (broken.isEmpty())
                FPage->LoadFromFile(FFileName);
        } else if (const QString text = FTemplateExts.ValueByName(QStringLiteral("custom_template")); !text.isEmpty())
            FPage->FromString(text);
    } catch (const EShopException &e) {
        // An error while loading the file or the default text is treated like a malformed file,
        // with the same message and the same bar on saving.
        broken = e.Message();
    }
    if (!broken.isEmpty()) {
        FFileBroken = true;
        TLog::Error(CustomAreaTag, QStringLiteral("读取自定义区模板 %1 失败：%2").arg(FFileName, broken));
        FHost.Prompts.Tell(BrokenFileText.arg(FFileName));
    }
    RebuildDesignSurface();
    FComponentInstalled = FService->IsClientInstalled();
    FPrinters = FComponentInstalled ? FService->GetPrinters() : QStringList();
    // Evaluated from left to right: the question comes only when the component is missing and the
    // host can ask, and the download opens only after a yes.
    if (!FComponentInstalled && FHost.Prompts.Ask &&
        FHost.Prompts.Ask(QStringLiteral("打印组件无法启动"), QStringLiteral("电子面单打印打印组件，可能对应的打印组件未正确安装。"),
                          QStringLiteral("要使用电子面单，您需要安装对应平台的电子面单客户端打印组件。\r\n\r\n是否现在立即下载安装？"),
                          QStringLiteral("下载"), QStringLiteral("取消")) &&
        FHost.OpenUrl)
        FHost.OpenUrl(FService->GetComponentDownloadUrl());
}

void TWaybillCustomEditorController::ClearSurface()
{
    FSelectedControl = nullptr;
    // A parent stands before its nested controls in FControls, so going backwards deletes the
    // nested ones first. A QPointer whose widget is already gone is null, and deleting null does
    // nothing.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        delete it->first.data();
    FControls.clear();
    // Catches marked controls that are still on the panel but no longer in FControls, as after
    // ControlRemoved. Only direct children are listed: a nested one would die with its parent and
    // leave a dangling pointer in the list.
    if (FCustomPanel)
        for (QWidget *child : FCustomPanel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->property("designControl").toBool())
                delete child;
}

// Appends the first free number: with "Text" and "Text1" taken, "Text" becomes "Text2". Build asks
// before it adds its control to FControls, so a control never collides with itself.
QString TWaybillCustomEditorController::UniqueName(const QString &base) const
{
    const auto used = [this](const QString &name) {
        for (const auto &[control, element] : FControls)
            if (control && control->objectName() == name)
                return true;
        return false;
    };
    if (!used(base))
        return base;
    for (int n = 1;; ++n)
        if (!used(base + QString::number(n)))
            return base + QString::number(n);
}

void TWaybillCustomEditorController::Build(const IWaybillBaseObjectPtr &element, QWidget *parent)
{
    IWaybillControl *made = element->CreateControl(FCustomPanel);
    QWidget *control = AsWidget(made);
    const auto children = [&](QWidget *under) {
        for (int i = 0; i < element->GetCount(); ++i)
            if (const auto child = std::dynamic_pointer_cast<IWaybillBaseObject>(element->GetItems(i)))
                Build(child, under);
    };
    // An element without a widget is not shown itself, but its children are: they go onto the
    // parent that was meant for it.
    if (!control) {
        delete made;
        children(parent);
        return;
    }
    // setParent hides a widget, which is why show() has to follow below.
    control->setParent(parent);
    // The mark lets ClearSurface recognise the control even after it has dropped out of FControls.
    control->setProperty("designControl", true);
    control->setObjectName(UniqueName(element->GetDisplayName()));
    element->ApplyToControl(made);
    control->show();
    FControls.emplace_back(control, element);
    const QByteArray kind = control->metaObject()->className();
    // Only plain containers receive nested controls. The class name must match exactly, so the
    // children of an element shown as, say, a QPlainTextEdit get no controls.
    if ((kind == "QWidget" || kind == "QFrame") && element->GetCount() > 0)
        children(control);
}

// Throws the present controls away without reading them back; changes made in them are lost unless
// ReadBackDesignControls ran before.
void TWaybillCustomEditorController::RebuildDesignSurface()
{
    ClearSurface();
    if (!FPage || !FCustomPanel)
        return;
    for (int i = 0; i < FPage->GetCount(); ++i)
        if (const auto element = std::dynamic_pointer_cast<IWaybillBaseObject>(FPage->GetItems(i)))
            Build(element, FCustomPanel);
    FCustomPanel->resize(EditorAreaSize());
}

// Lets each element read its live control. A control marked designFreed is skipped although its
// pointer is still set.
void TWaybillCustomEditorController::ReadBackDesignControls()
{
    for (const auto &[control, element] : FControls)
        if (control && !control->property("designFreed").toBool())
            element->ReadFromControl(dynamic_cast<IWaybillControl *>(control.data()));
}

QList<QWidget *> TWaybillCustomEditorController::DesignControls() const
{
    QList<QWidget *> controls;
    for (const auto &[control, element] : FControls)
        if (control && !control->property("designFreed").toBool())
            controls << control.data();
    return controls;
}

// A null control would match an entry whose widget is already gone, so the methods here test for
// null before asking.
IWaybillBaseObjectPtr TWaybillCustomEditorController::ElementOf(const QWidget *control) const
{
    for (const auto &[c, element] : FControls)
        if (c == control)
            return element;
    return nullptr;
}

// Looks among the live controls only, so the name of a freed one counts as unused. AddText relies
// on this for its numbering.
QWidget *TWaybillCustomEditorController::ControlOf(const QString &name) const
{
    for (QWidget *control : DesignControls())
        if (control->objectName() == name)
            return control;
    return nullptr;
}

QSize TWaybillCustomEditorController::EditorAreaSize(int ppi) const
{
    const TJson *width = FTemplateExts.ItemByPath(QStringLiteral("Editor.Width"));
    const TJson *height = FTemplateExts.ItemByPath(QStringLiteral("Editor.Height"));
    QSize size(width ? width->AsInt() : 0, height ? height->AsInt() : 0);
    // A missing or zero width discards the stored height too. Then the first digit of the code
    // decides: "A307" gives 400 × 180, while "A130" and a code without digits give 270 × 180.
    if (size.width() == 0) {
        size = QSize(270, 180);
        for (const QChar c : FTemplateCode)
            if (c.isDigit()) {
                if (c == u'3')
                    size = QSize(400, 180);
                break;
            }
    }
    // Multiplies before dividing, as whole numbers would lose the ratio otherwise: 270 at 120 ppi
    // gives 32400 / 96 = 337, the fraction dropped.
    return QSize(size.width() * ppi / 96, size.height() * ppi / 96);
}

QString TWaybillCustomEditorController::TemplateText()
{
    if (!FPage)
        return QString();
    // Without this step the text would miss what was changed on the surface.
    ReadBackDesignControls();
    return FPage->GetTemplateSource();
}

void TWaybillCustomEditorController::SetTemplateText(const QString &text)
{
    if (!FPage)
        return;
    // The page takes the text first, because the controls are built from its elements. Widgets
    // handed out earlier are deleted by the rebuild and the selection is cleared.
    FPage->FromString(text);
    RebuildDesignSurface();
}

TCustomEditorPrintOptions TWaybillCustomEditorController::LoadOptions() const
{
    TCustomEditorPrintOptions options;
    const QString printer = FIni->ReadString(FTemplateCode, QStringLiteral("printer"));
    // A stored printer that is no longer listed gives way to the first one; value(0) of an empty
    // list is an empty text.
    options.Printer = FPrinters.contains(printer) ? printer : FPrinters.value(0);
    options.XOffset = QString::number(FIni->ReadFloat(FTemplateCode, QStringLiteral("xOffset")));
    options.YOffset = QString::number(FIni->ReadFloat(FTemplateCode, QStringLiteral("yOffset")));
    options.TopLogo = FIni->ReadBool(FTemplateCode, QStringLiteral("topLogo"));
    options.BottomLogo = FIni->ReadBool(FTemplateCode, QStringLiteral("bottomLogo"));
    return options;
}

QWidget *TWaybillCustomEditorController::AddText()
{
    // The page must be a container to take the new element; a null page gives a null holder as
    // well.
    const auto holder = std::dynamic_pointer_cast<IShopIdents>(FPage);
    if (!FPage || !holder || !FCustomPanel)
        return nullptr;
    const auto text = std::dynamic_pointer_cast<IWaybillText>(FService->CreateTemplateObject(IWaybillText::Iid()));
    if (!text)
        return nullptr;
    text->SetOrigin(FPage->GetOrigin());
    text->GetFont().Size = 10;
    IWaybillControl *made = text->CreateControl(FCustomPanel);
    QWidget *memo = AsWidget(made);
    if (!memo)
        return nullptr;
    if (auto *frame = qobject_cast<QFrame *>(memo))
        frame->setFrameShape(QFrame::NoFrame);
    // The element's values are applied before place, name and text are set, so the starting values
    // below have the last word.
    text->ApplyToControl(made);
    // Three quarters of the panel's width in whole pixels: 270 gives 202.
    memo->setGeometry(5, 5, FCustomPanel->contentsRect().width() * 3 / 4, 21);
    memo->setParent(FCustomPanel);
    memo->setProperty("designControl", true);
    int n = 1;
    // With text_1 and text_3 on the surface the new box becomes text_2.
    while (ControlOf(QStringLiteral("text_%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("text_%1").arg(n);
    text->SetName(name);
    memo->setObjectName(name);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(memo))
        plain->clear();
    memo->show();
    FControls.emplace_back(memo, text);
    // This makes the box part of the template; FControls only ties it to its widget.
    holder->Add(text);
    FSelectedControl = memo;
    if (FHost.Select)
        FHost.Select(memo);
    return memo;
}

bool TWaybillCustomEditorController::DeleteSelected()
{
    QWidget *memo = FSelectedControl;
    const auto element = memo ? std::dynamic_pointer_cast<IWaybillText>(ElementOf(memo)) : nullptr;
    if (!element) {
        FHost.Prompts.Tell(NoBoxSelected);
        return false;
    }
    // A nested element is taken out of its own parent, one without a parent out of the page.
    const IShopIdentPtr parent = element->GetParent();
    if (const auto holder = std::dynamic_pointer_cast<IShopIdents>(parent ? parent : FPage))
        holder->Delete(std::static_pointer_cast<IShopIdent>(element));
    // Has to come before the delete: afterwards the QPointer in FControls is null and the entry
    // could not be found by its address.
    ControlRemoved(memo);
    delete memo;
    return true;
}

// Forgets the control without deleting it; the widget stays the caller's business.
void TWaybillCustomEditorController::ControlRemoved(QWidget *control)
{
    if (control == FSelectedControl)
        FSelectedControl = nullptr;
    std::erase_if(FControls, [control](const auto &pair) { return pair.first == control; });
}

bool TWaybillCustomEditorController::ChooseFont()
{
    QWidget *memo = FSelectedControl;
    if (!memo || !std::dynamic_pointer_cast<IWaybillText>(ElementOf(memo))) {
        FHost.Prompts.Tell(NoBoxSelected);
        return false;
    }
    // The dialog works on a copy, so cancelling leaves the box as it was. The new font is set on
    // the control only, not on the element.
    QFont font = memo->font();
    if (!FHost.ChooseFont || !FHost.ChooseFont(font))
        return false;
    memo->setFont(font);
    return true;
}

bool TWaybillCustomEditorController::InsertVariable(const QString &caption)
{
    auto *memo = qobject_cast<QPlainTextEdit *>(FSelectedControl.data());
    if (!memo || !std::dynamic_pointer_cast<IWaybillText>(ElementOf(memo))) {
        FHost.Prompts.Tell(NoBoxSelected);
        return false;
    }
    // The caret goes behind what was put in.
    QTextCursor cursor = memo->textCursor();
    // Selected text is replaced. textCursor() returned a copy, so it must be set back for the
    // widget's caret to move.
    cursor.insertText(caption);
    memo->setTextCursor(cursor);
    memo->setFocus();
    return true;
}

bool TWaybillCustomEditorController::Save(const TCustomEditorPrintOptions &options)
{
    if (FTemplateCode.isEmpty() || !FPage)
        return false;
    // Refused before anything is written, so the unreadable file stays on disk as it is.
    if (FFileBroken) {
        FHost.Prompts.Tell(SaveRefusedText);
        return false;
    }
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    ReadBackDesignControls();
    try {
        // The file comes before the print settings, so a failed save leaves the stored settings
        // unchanged.
        FPage->SaveToFile(FFileName);
    } catch (const EShopException &e) {
        FHost.Prompts.Tell(e.Message());
        return false;
    }
    // The printer only when it is one the print program has.
    if (FPrinters.contains(options.Printer))
        FIni->WriteString(FTemplateCode, QStringLiteral("printer"), options.Printer);
    FIni->WriteFloat(FTemplateCode, QStringLiteral("xOffset"), NumberOr0(options.XOffset));
    FIni->WriteFloat(FTemplateCode, QStringLiteral("yOffset"), NumberOr0(options.YOffset));
    FIni->WriteBool(FTemplateCode, QStringLiteral("topLogo"), options.TopLogo);
    FIni->WriteBool(FTemplateCode, QStringLiteral("bottomLogo"), options.BottomLogo);
    TLog::Info(CustomAreaTag, QStringLiteral("自定义区模板已保存：%1").arg(FFileName));
    FHost.Prompts.Tell(QStringLiteral("保存成功"));
    return true;
}

bool TWaybillCustomEditorController::SaveFileOnly(bool codeTabActive, const QString &codeText)
{
    if (FFileName.isEmpty() || !FPage)
        return false;
    if (FFileBroken) {
        FHost.Prompts.Tell(SaveRefusedText);
        return false;
    }
    // While the code tab is in front its text is newer than the controls. It replaces the page
    // first, and the controls read back afterwards are the ones built from it.
    if (codeTabActive)
        SetTemplateText(codeText);
    ReadBackDesignControls();
    try {
        FPage->SaveToFile(FFileName);
    } catch (const EShopException &e) {
        FHost.Prompts.Tell(e.Message());
        return false;
    }
    return true;
}

bool TWaybillCustomEditorController::RestoreDefaults(TCustomEditorPrintOptions &options)
{
    if (!FHost.Prompts.Ask ||
        !FHost.Prompts.Ask(QStringLiteral("恢复默认自定义模板和打印设置"), QStringLiteral("恢复默认设置将删除当前自定义的项目及打印设置"),
                           QStringLiteral("如果您确认要恢复默认设置，请选择是，否则请选择否中止恢复操作"), QStringLiteral("是"), QStringLiteral("否")))
        return false;
    // The caller's options change only after a yes; on a no they come back as given.
    options.Printer = FPrinters.value(0);
    options.XOffset = QStringLiteral("0");
    options.YOffset = QStringLiteral("0");
    options.TopLogo = false;
    options.BottomLogo = false;
    SetTemplateText(FTemplateExts.ValueByName(QStringLiteral("custom_template")));
    // The seller chose the defaults over the unreadable file: the next save replaces it.
    FFileBroken = false;
    return true;
}

TWaybillCustomEditorController::TEditorArea TWaybillCustomEditorController::EditorArea() const
{
    TEditorArea area;
    if (!FPage)
        return area;
    const QPointF scale = FPage->GetScale();
    const QRectF custom = FPage->GetCustomArea();
    const TJson *width = FTemplateExts.ItemByPath(QStringLiteral("Editor.Width"));
    const TJson *height = FTemplateExts.ItemByPath(QStringLiteral("Editor.Height"));
    // Converts the stored size by scale / 96 and cuts the fraction: 270 at a scale of 25.4 gives
    // 71.4375, shown as 71. A side that comes out as 0 falls back to the page's own custom area.
    area.Width = int(std::trunc((width ? width->AsFloat() : 0) * scale.x() / 96));
    area.Height = int(std::trunc((height ? height->AsFloat() : 0) * scale.y() / 96));
    if (area.Width == 0)
        area.Width = int(std::trunc(custom.width()));
    if (area.Height == 0)
        area.Height = int(std::trunc(custom.height()));
    area.OffsetX = TwoDecimals(custom.left());
    area.OffsetY = TwoDecimals(custom.top());
    return area;
}

void TWaybillCustomEditorController::ApplyEditorArea(int width, int height, double offsetX, double offsetY)
{
    if (!FPage)
        return;
    const QPointF scale = FPage->GetScale();
    // Only Width and Height are replaced, so other values under Editor survive.
    TJson editor = FTemplateExts.Contains(QStringLiteral("Editor")) && FTemplateExts[QStringLiteral("Editor")].IsObject()
                       ? FTemplateExts[QStringLiteral("Editor")]
                       : TJson::Object();
    // The reverse of the conversion in EditorArea, cut again: 71 at a scale of 25.4 gives 268.3,
    // stored as 268.
    editor.Set(QStringLiteral("Width"), TJson(int(std::trunc(width * 96 / scale.x()))));
    editor.Set(QStringLiteral("Height"), TJson(int(std::trunc(height * 96 / scale.y()))));
    FTemplateExts.Set(QStringLiteral("Editor"), editor);
    FPage->SetCustomArea(QRectF(QPointF(offsetX, offsetY), QPointF(offsetX + width, offsetY + height)));
}

bool TWaybillCustomEditorController::GenerateScript(bool codeTabActive, const QString &codeText)
{
    if (!FPage)
        return false;
    if (codeTabActive)
        SetTemplateText(codeText);
    ReadBackDesignControls();
    TJson exts = FTemplateExts;
    exts.Set(QStringLiteral("custom_template"), TJson(FPage->GetTemplateSource()));
    // The script is plain text with no parameters to bind, so both values pass through Literal
    // before they enter the statement.
    FLastScript = QStringLiteral("//") + FTemplateName + QStringLiteral("\r\nupdate waybill_template set exts=") +
                  TWaybillTemplateEditorController::Literal(exts.ToString()) + QStringLiteral(" where code=") +
                  TWaybillTemplateEditorController::Literal(FTemplateCode) + u';';
    if (FHost.Prompts.Copy)
        FHost.Prompts.Copy(FLastScript);
    FHost.Prompts.Tell(TWaybillTemplateEditorController::Copied);
    return true;
}
