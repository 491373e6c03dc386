/*
 * Keeps the state behind a designer for the custom area of Cainiao waybill templates and runs its
 * test print. SetMyTemplateCode picks the template and loads its name, extension JSON, picture and
 * sizes; it has to run before the loading, restoring, export and import methods, which work on the
 * ini section named by that code. Boxes travel from the ini's item list through LoadBoxes to the
 * caller and come back through BuildItemList, which feeds both the ini and the layout file.
 * Options live under two generations of ini keys: loading prefers the newer ones, saving leaves
 * just those, and export and import use the older ones. Requests to the print client pass through
 * Send, which reports its failures to the user itself.
 */
#include "adapters/taobao/cainiao_new_edt_controller.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/print/cainiao_print.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/codec.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/top_api.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace {

const QString DesignerTag = QStringLiteral("菜鸟面单设计");
// Exported files use this fixed section instead of a template code, so settings exported from one
// template can be imported into another.
const QString CommonSection = QStringLiteral("CaiNiaoCommon");
// The value under this key is the JSON item list in Base64, as the check in ImportSettings shows.
const QString ItemsKey = QStringLiteral("CustomProgramData");

// The first digit of a template code; a null character when it has none.
QChar FirstDigit(const QString &code)
{
    for (const QChar c : code)
        if (c.isDigit())
            return c;
    return QChar();
}

QString NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Text that is not a number counts as 0, so an empty field or a lone "-" does not stop a test
// print; " 1.5 " gives 1.5.
double OffsetNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

// The list is split once, on the first call, and the reference stays valid afterwards. The codes
// serve as ini section names in ApplyToAll, so their spelling, including the few that start with a
// small "c", must match the codes used elsewhere.
const QStringList &TCaiNiaoNewEdtController::AllTemplateCodes()
{
    static const QStringList codes = QStringLiteral(
                                         "CxSTO,CxYTO,CxZTO,CxSF,CxHTKY,CxYUNDA,CxEMS,CxEYB,CxPOSTB,CxTTKDEX,CxZJS,CxGTO,CxQFKD,CxFAST,CxUC,"
                                         "CxDBKD,C3STO,C3YTO,C3ZTO,C3SF,C3HTKY,C3YUNDA,C3EMS,C3EYB,C3POSTB,C3TTKDEX,C3ZJS,C3GTO,C3QFKD,"
                                         "C3FAST,C3UC,C3DBKD,CxANE56,C3ANE56,C3KuaYue,CxKuaYue,C3XFWL,CxXFWL,cxDBKDCluster,cxANE56Cluster,"
                                         "C3BESTQJT,C3BESTQJTCluster")
                                         .split(u',');
    return codes;
}

// An ini passed in stays the caller's and must outlive the controller. Without one the controller
// creates its own and remembers it in FOwnIni, the one pointer the destructor deletes.
TCaiNiaoNewEdtController::TCaiNiaoNewEdtController(THost host, TIniFile *ini) : FHost(std::move(host)), FIni(ini)
{
    if (!FIni)
        FIni = FOwnIni = new TIniApi();
}

TCaiNiaoNewEdtController::~TCaiNiaoNewEdtController()
{
    delete FOwnIni;
}

// Extensions and caption are reset before the query, so a code without a row in
// top_logistics_company gets the defaults and nothing of the previous template. LayoutDesignArea
// reads the extensions and the code, so it must come after both are set.
void TCaiNiaoNewEdtController::SetMyTemplateCode(const QString &code)
{
    FMyTemplateCode = code;
    FTemplateExts = TJson::Object();
    FCaption = Caption;
    TAqApi q;
    q.SetSql(QStringLiteral("SELECT top_template_name,top_exts FROM top_logistics_company WHERE top_template_code = :code"))
        .Bind(QStringLiteral(":code"), code)
        .Open();
    if (!q.Eof()) {
        FCaption = QStringLiteral("电子面单自定义模板设计-") + q.FieldByName(QStringLiteral("top_template_name")).AsString();
        TJson exts;
        // Text that does not parse, or parses to something other than an object, leaves the empty
        // object in place, and the layout then falls back to its fixed sizes.
        if (exts.TryParse(q.FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()) && exts.IsObject())
            FTemplateExts = exts;
    }
    LoadBackground();
    LayoutDesignArea();
}

void TCaiNiaoNewEdtController::LoadBackground()
{
    // Cleared first, so a template without a picture does not show the one of the template before
    // it.
    FBackground = QImage();
    const QString file = CustomAreaTemplateFile(CustomAreaTemplateDir(), FMyTemplateCode, QStringLiteral(".png"));
    // A missing picture is normal and passes silently; a file that exists but cannot be read is
    // logged.
    if (!QFileInfo::exists(file))
        return;
    if (!FBackground.load(file))
        TLog::Error(DesignerTag, QStringLiteral("加载母版图片 %1.png 失败：%2").arg(FMyTemplateCode, QStringLiteral("不是可读的图片")));
}

void TCaiNiaoNewEdtController::LayoutDesignArea()
{
    // This height holds for templates whose extensions describe no custom area.
    FDesignAreaHeight = 160;
    if (FTemplateExts.ItemByPath(QStringLiteral("Page.CustomArea"))) {
        const TJson *height = FTemplateExts.ItemByPath(QStringLiteral("Page.CustomArea.Height"));
        // The height is scaled by 4 pixels per unit, cut to a whole number and given 10 pixels
        // more; a missing height counts as 30. So 30 gives 120 + 10 = 130, and 25.5 gives 102 + 10
        // = 112.
        FDesignAreaHeight = int(std::trunc((height ? height->AsFloat(30) : 30.0) * 400 / 100)) + 10;
    }
    const TJson *width = FTemplateExts.ItemByPath(QStringLiteral("Editor.Width"));
    // A width of 0 counts as not set. With a usable width the size comes wholly from the
    // extensions, and a missing height becomes 0, which ClientSize makes up for with its minimum.
    if (width && width->AsInt() != 0) {
        const TJson *height = FTemplateExts.ItemByPath(QStringLiteral("Editor.Height"));
        FEditorSize = QSize(width->AsInt(), height ? height->AsInt() : 0);
        return;
    }
    // The first digit of the code picks the size: "CxSTO" has none and gets 400 x 724, "C3STO"
    // gets 400 x 720, and "CxANE56" starts with 5 and gets 400 x 720 too. A first digit of 1 means
    // the narrow form.
    const QChar digit = FirstDigit(FMyTemplateCode);
    FEditorSize = digit.isNull() ? QSize(400, 724) : digit == u'1' ? QSize(305, 521) : QSize(400, 720);
}

QSize TCaiNiaoNewEdtController::ClientSize() const
{
    // The window is at least 520 pixels high, however low the editor is.
    return QSize(OptionsPanelWidth + FEditorSize.width(), qMax(FEditorSize.height(), 520));
}

TCaiNiaoPrintOptions TCaiNiaoNewEdtController::LoadOptions() const
{
    const QString &s = FMyTemplateCode;
    TCaiNiaoPrintOptions options;
    // The newer key wins by being present, not by having a value: an empty "printer" hides a
    // filled "AssignPrinter". The default applies when neither key is there.
    const auto text = [&](const char *newer, const char *older, const QString &def) {
        const QString key = QString::fromLatin1(newer);
        return Ini().ValueExists(s, key) ? Ini().ReadString(s, key) : Ini().ReadString(s, QString::fromLatin1(older), def);
    };
    options.Printer = text("printer", "AssignPrinter", QString());
    options.OffsetTop = text("yOffset", "OffsetTop", QStringLiteral("0"));
    options.OffsetLeft = text("xOffset", "OffsetLeft", QStringLiteral("0"));
    // The older keys say whether the logo is left out.
    options.TopLogo = Ini().ValueExists(s, QStringLiteral("topLogo")) ? Ini().ReadBool(s, QStringLiteral("topLogo"))
                                                                       : !Ini().ReadBool(s, QStringLiteral("CpLogoUp"), true);
    // With neither key present the older key's default of true is negated, so both logos start
    // switched off.
    options.BottomLogo = Ini().ValueExists(s, QStringLiteral("bottomLogo")) ? Ini().ReadBool(s, QStringLiteral("bottomLogo"))
                                                                             : !Ini().ReadBool(s, QStringLiteral("CpLogoDown"), true);
    return options;
}

QString TCaiNiaoNewEdtController::DefaultCustomTemplate(const QString &code, const TJson &exts)
{
    return CainiaoCustomArea::DefaultCustomTemplate(code, exts);
}

QString TCaiNiaoNewEdtController::CustomTemplate(const TIniFile &ini, const QString &code, const TJson &exts)
{
    return CainiaoCustomArea::CustomTemplate(ini, code, exts).ToString();
}

// Turns the stored item list into boxes that fit the current template's design area. Call it after
// SetMyTemplateCode, which supplies both the section and the area size.
std::vector<TCaiNiaoBox> TCaiNiaoNewEdtController::LoadBoxes() const
{
    std::vector<TCaiNiaoBox> boxes;
    // The warning does not end the loading; the boxes still come from whatever CustomTemplate
    // returns, or from the default list.
    if (CainiaoCustomArea::StoredItemsBroken(Ini(), FMyTemplateCode))
        Tell(StoredListBrokenText);
    TJson items;
    // The default list steps in for text that is not a JSON array. An empty array is valid and
    // gives no boxes.
    if (!items.TryParse(CustomTemplate(Ini(), FMyTemplateCode, FTemplateExts).toUtf8()) || !items.IsArray())
        items.TryParse(DefaultCustomTemplate(FMyTemplateCode, FTemplateExts).toUtf8());
    const QSize area = DesignAreaSize();
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &item = items[i];
        TCaiNiaoBox box;
        box.Name = item.ValueByName(QStringLiteral("name"));
        QRect r(int(item.IntByName(QStringLiteral("left"))), int(item.IntByName(QStringLiteral("top"))),
                int(item.IntByName(QStringLiteral("width"))), int(item.IntByName(QStringLiteral("height"))));
        // A box outside the area comes back into it.
        if (r.right() < 0 || r.left() < 0)
            r.moveLeft(0);
        // Moving changes the position and keeps the size, here and in the other corrections.
        if (r.bottom() < 0 || r.top() < 0)
            r.moveTop(0);
        // QRect::right() is left + width - 1, so the edge is computed from left and width. In an
        // area 400 wide, a box at 350 with width 100 moves to 300; a box wider than the area goes
        // to 0 and still sticks out on the right.
        if (r.left() + r.width() > area.width())
            r.moveLeft(qMax(0, area.width() - r.width()));
        if (r.top() + r.height() > area.height())
            r.moveTop(qMax(0, area.height() - r.height()));
        box.Bounds = r;
        box.Text = item.ValueByName(QStringLiteral("text"));
        // Reads the form StyleOf writes, such as
        // "align:center;fontFamily:Arial;fontSize:12;fontWeight:bold;". Unknown keys are skipped,
        // and an unknown alignment or a size that is not a positive number leaves the box's
        // default.
        for (const QString &pair : item.ValueByName(QStringLiteral("style")).split(u';', Qt::SkipEmptyParts)) {
            const QString key = pair.section(u':', 0, 0).trimmed();
            // Everything after the first colon is the value, so a value may itself contain colons.
            const QString value = pair.section(u':', 1).trimmed();
            if (key == QLatin1String("align") && (value == QLatin1String("left") || value == QLatin1String("center") || value == QLatin1String("right")))
                box.Align = value;
            else if (key == QLatin1String("fontFamily"))
                box.FontFamily = value;
            else if (key == QLatin1String("fontSize"))
                box.FontSize = value.toInt() > 0 ? value.toInt() : box.FontSize;
            else if (key == QLatin1String("fontWeight"))
                box.Bold = value == QLatin1String("bold");
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Returns the lowest free name, so a gap is filled again: with velmora0 and velmora2 in use the
// result is velmora1. When all 101 names from 0 to 100 are taken it returns an empty string, which
// the caller has to handle.
QString TCaiNiaoNewEdtController::NextBoxName(const QStringList &used)
{
    for (int i = 0; i <= 100; ++i) {
        const QString name = QStringLiteral("velmora%1").arg(i);
        if (!used.contains(name))
            return name;
    }
    return QString();
}

// The keys and values must stay in step with the parser in LoadBoxes. An alignment other than
// right or center is written as left.
QString TCaiNiaoNewEdtController::StyleOf(const TCaiNiaoBox &box)
{
    const QString align = box.Align == QLatin1String("right") ? QStringLiteral("align:right;")
                        : box.Align == QLatin1String("center") ? QStringLiteral("align:center;")
                                                               : QStringLiteral("align:left;");
    return align + QStringLiteral("fontFamily:") + box.FontFamily + QStringLiteral(";fontSize:") + QString::number(box.FontSize) +
           (box.Bold ? QStringLiteral(";fontWeight:bold;") : QStringLiteral(";fontWeight:normal;"));
}

QString TCaiNiaoNewEdtController::BuildItemList(const std::vector<TCaiNiaoBox> &boxes)
{
    TJson list = TJson::Array();
    for (const TCaiNiaoBox &box : boxes) {
        // A box without text is left out of both the ini and the layout file, so it is gone when
        // the boxes are loaded again.
        if (box.Text.isEmpty())
            continue;
        TJson item = TJson::Object();
        item.Add(QStringLiteral("name"), box.Name);
        item.Add(QStringLiteral("left"), box.Bounds.left());
        item.Add(QStringLiteral("top"), box.Bounds.top());
        item.Add(QStringLiteral("width"), box.Bounds.width());
        item.Add(QStringLiteral("height"), box.Bounds.height());
        item.Add(QStringLiteral("text"), box.Text);
        item.Add(QStringLiteral("style"), StyleOf(box));
        list.Add(item);
    }
    return list.ToString();
}

// Writes the options and boxes to the section of the given code, which need not be the current
// template, then the layout file. The message flag governs just the success message; a failure is
// told to the user either way.
bool TCaiNiaoNewEdtController::SaveTemplateSettings(const QString &code, bool withMessage, const TCaiNiaoPrintOptions &options,
                                                    const std::vector<TCaiNiaoBox> &boxes)
{
    // The older keys go, so the section holds one value per option and LoadOptions has no second
    // source for it.
    for (const char *older : {"AssignPrinter", "OffsetLeft", "OffsetTop", "CpLogoUp", "CpLogoDown"})
        Ini().DeleteKey(code, QString::fromLatin1(older));
    Ini().WriteString(code, QStringLiteral("printer"), options.Printer.trimmed());
    Ini().WriteString(code, QStringLiteral("xOffset"), options.OffsetLeft);
    Ini().WriteString(code, QStringLiteral("yOffset"), options.OffsetTop);
    Ini().WriteString(code, QStringLiteral("topLogo"), BoolText(options.TopLogo));
    Ini().WriteString(code, QStringLiteral("bottomLogo"), BoolText(options.BottomLogo));
    const QString itemList = BuildItemList(boxes);
    TJson items;
    items.TryParse(itemList.toUtf8());
    CainiaoCustomArea::StoreItems(Ini(), code, items);
    // The layout file the print client renders, through the Taobao platform's print component.
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IWaybillServicePtr service = taobao ? taobao->GetWaybillService() : nullptr;
    // Without a waybill service or a file name function the layout file is skipped, and the save
    // still counts as successful because the ini is written.
    if (service && FHost.CustomTemplateFile) {
        try {
            service->SaveCustomAreaXml(FHost.CustomTemplateFile(code, QStringLiteral(".xml")), itemList);
        } catch (const EShopException &e) {
            // The ini values written above stay in place when the layout file fails; false tells
            // the caller that the two may now differ.
            Tell(e.Message());
            return false;
        }
    }
    TLog::Info(DesignerTag, QStringLiteral("菜鸟模板 %1 的自定义区已保存").arg(code));
    if (withMessage)
        Tell(QStringLiteral("保存成功"));
    return true;
}

// Covers the codes of AllTemplateCodes, so the current template is included if it is in that list.
// Results are ignored: one failing layout file shows its message and the loop goes on. The boxes
// are stored with the same positions for every code, and LoadBoxes fits them to each template's
// area when it is opened.
void TCaiNiaoNewEdtController::ApplyToAll(const TCaiNiaoPrintOptions &options, const std::vector<TCaiNiaoBox> &boxes)
{
    for (const QString &code : AllTemplateCodes())
        SaveTemplateSettings(code, false, options, boxes);
}

// Resets the item list; printer, offsets and logos keep their values. Boxes already loaded do not
// change, so the caller has to call LoadBoxes again to show the defaults.
void TCaiNiaoNewEdtController::RestoreDefault()
{
    TJson items;
    items.TryParse(DefaultCustomTemplate(FMyTemplateCode, FTemplateExts).toUtf8());
    CainiaoCustomArea::StoreItems(Ini(), FMyTemplateCode, items);
}

// The options are those passed in, while the item list is read from the ini, so box changes not
// yet saved are not exported. The logo flags are written in the older, inverted sense: a top logo
// that is on becomes CpLogoUp=0.
bool TCaiNiaoNewEdtController::ExportSettings(QString fileName, const TCaiNiaoPrintOptions &options)
{
    if (fileName.isEmpty())
        return false;
    // "a" becomes "a.ini", while "a.INI" stays as it is.
    if (!fileName.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".ini");
    // An existing file is removed first, so that no keys from an earlier content survive next to
    // the new ones.
    QFile::remove(fileName);
    TIniFile out(fileName);
    // The item list goes as setup.ini keeps it, so an import puts it back as it was.
    const bool written = out.WriteString(CommonSection, QStringLiteral("AssignPrinter"), options.Printer.trimmed()) &&
                         out.WriteString(CommonSection, QStringLiteral("OffsetTop"), options.OffsetTop) &&
                         out.WriteString(CommonSection, QStringLiteral("OffsetLeft"), options.OffsetLeft) &&
                         out.WriteString(CommonSection, QStringLiteral("CpLogoUp"), options.TopLogo ? QStringLiteral("0") : QStringLiteral("1")) &&
                         out.WriteString(CommonSection, QStringLiteral("CpLogoDown"), options.BottomLogo ? QStringLiteral("0") : QStringLiteral("1")) &&
                         out.WriteString(CommonSection, ItemsKey, Ini().ReadString(FMyTemplateCode, ItemsKey));
    if (!written) {
        Tell(QStringLiteral("无法写入文件 %1").arg(fileName));
        return false;
    }
    Tell(QStringLiteral("导出成功"));
    return true;
}

// Copies an exported file into the current template's section. The checks come before the first
// write, so a refused file changes nothing. Boxes and options already on screen have to be loaded
// again by the caller.
bool TCaiNiaoNewEdtController::ImportSettings(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return false;
    const TIniFile in(fileName);
    if (!in.SectionExists(CommonSection)) {
        Tell(QStringLiteral("导入失败：文件中没有菜鸟面单的设置"));
        return false;
    }
    // A list the designer could not show is refused whole: nothing of the file is taken.
    if (const QString stored = in.ReadString(CommonSection, ItemsKey); !stored.isEmpty()) {
        QByteArray list;
        // Decoding is strict and the result must be an item list, because the raw value is copied
        // into the ini below without another check.
        if (!Base64DecodeStrict(stored.toLatin1(), list) || !CainiaoCustomArea::IsItemList(QString::fromUtf8(list))) {
            Tell(ImportBrokenText);
            return false;
        }
    }
    for (const char *key : {"AssignPrinter", "OffsetTop", "OffsetLeft", "CpLogoUp", "CpLogoDown", "CustomProgramData"}) {
        const QString name = QString::fromLatin1(key);
        // A key missing from the file keeps its older value in the section, if there is one.
        // CpLogoUp=0 from the file makes LoadOptions return the top logo as on once "topLogo" is
        // deleted.
        if (in.ValueExists(CommonSection, name))
            Ini().WriteString(FMyTemplateCode, name, in.ReadString(CommonSection, name));
    }
    // The imported settings show: the newer keys, which a save writes, would hide them.
    for (const char *newer : {"printer", "xOffset", "yOffset", "topLogo", "bottomLogo"})
        Ini().DeleteKey(FMyTemplateCode, QString::fromLatin1(newer));
    Tell(QStringLiteral("导入成功"));
    return true;
}

// Sends one request and gives the parsed answer. On false the user has already seen the reason, so
// callers just leave. True means that the client answered, not that it did the work: callers check
// "status" in the reply where it matters.
bool TCaiNiaoNewEdtController::Send(const TJson &request, TJson &reply)
{
    TCaiNiaoPrintClient &client = TfrmClientDm::Instance().CaiNiaoPrint();
    const TCaiNiaoPrintXiangYing answer = client.CaiNiaoSendAndReceiveData(request.ToString());
    if (!answer.MessageIsOk) {
        Tell(answer.MessageContent);
        if (!answer.MessageHelp.isEmpty() && FHost.OpenUrl)
            FHost.OpenUrl(answer.MessageHelp);
        return false;
    }
    // Emptied first, because TestPrint uses one reply variable for two requests and an answer that
    // does not parse must not leave the earlier status behind.
    reply = TJson();
    reply.TryParse(answer.MessageContent.toUtf8());
    return true;
}

// Returns the names of the printers the client reports as enabled. An empty list comes from a
// failed request as well as from a computer without usable printers, and the user has been told in
// both cases.
QStringList TCaiNiaoNewEdtController::GetPrinters()
{
    TJson request = TJson::Object();
    request.Add(QStringLiteral("cmd"), QStringLiteral("getPrinters"));
    request.Add(QStringLiteral("requestID"), TfrmClientDm::Instance().CaiNiaoPrint().CaiNiaoJiaoHuChuShiHuaReturnGuid());
    request.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    TJson reply;
    if (!Send(request, reply))
        return {};
    QStringList printers;
    const TJson &list = reply[QStringLiteral("printers")];
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].ValueByName(QStringLiteral("status")) == QLatin1String("enable"))
            printers << list[i].ValueByName(QStringLiteral("name"));
    if (printers.isEmpty())
        Tell(QStringLiteral("您的电脑上还没有安装打印机驱动，请您先安装打印机驱动再操作。"));
    return printers;
}

// Codes whose first digit is 1 use the narrow paper. At 4 pixels per unit, 100 x 180 matches the
// 400 x 720 editor size of LayoutDesignArea.
QSize TCaiNiaoNewEdtController::TestPaperSize() const
{
    return FirstDigit(FMyTemplateCode) == u'1' ? QSize(76, 130) : QSize(100, 180);
}

// Prints a sample waybill with the options and boxes passed in, without touching the template's
// saved settings: they are stored under the code plus "_Test". The steps are printer setup, lookup
// of the courier's standard template, writing the custom area file, and the print task that joins
// both; the first failing step ends the run with a message.
bool TCaiNiaoNewEdtController::TestPrint(const TCaiNiaoPrintOptions &options, const std::vector<TCaiNiaoBox> &boxes)
{
    const QString before = FMyTemplateCode;
    const QString testCode = before + QStringLiteral("_Test");
    const QSize paper = TestPaperSize();
    // Each exit after the switch to the test code must go through this function; a plain return
    // would leave the controller on the "_Test" section, and later saves and loads would miss the
    // user's template.
    const auto done = [&](bool ok) {
        SetMyTemplateCode(before);
        return ok;
    };
    SetMyTemplateCode(testCode);
    // This has to run before the custom area file is written further down: both use the same path,
    // and the later content, with its own position on the paper, is the one to be printed.
    SaveTemplateSettings(testCode, false, options, boxes);
    TCaiNiaoPrintClient &client = TfrmClientDm::Instance().CaiNiaoPrint();

    // The printer's offsets and logos.
    TJson config = TJson::Object();
    config.Add(QStringLiteral("cmd"), QStringLiteral("setPrinterConfig"));
    config.Add(QStringLiteral("requestID"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid());
    config.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    TJson printer = TJson::Object();
    printer.Add(QStringLiteral("name"), options.Printer.trimmed());
    printer.Add(QStringLiteral("needTopLogo"), options.TopLogo);
    printer.Add(QStringLiteral("needBottomLogo"), options.BottomLogo);
    printer.Add(QStringLiteral("horizontalOffset"), OffsetNumber(options.OffsetLeft));
    printer.Add(QStringLiteral("verticalOffset"), OffsetNumber(options.OffsetTop));
    TJson paperSize = TJson::Object();
    paperSize.Add(QStringLiteral("width"), paper.width());
    paperSize.Add(QStringLiteral("height"), paper.height());
    printer.Add(QStringLiteral("paperSize"), paperSize);
    config.Add(QStringLiteral("printer"), printer);
    TJson reply;
    if (!Send(config, reply))
        return done(false);
    // Send succeeds as soon as the client answers; whether the printer accepted the setup stands
    // in the status.
    if (reply.ValueByName(QStringLiteral("status")) != QLatin1String("success")) {
        Tell(QStringLiteral("配置打印机失败，程序退出，失败原因：") + reply.ToString());
        return done(false);
    }

    // The courier's standard template of this code.
    const QString key = TGlobalApi::GetFirstRuningTopShopKey();
    QString answer;
    try {
        // The key is split at its first comma: the part before it is the first argument and all
        // the rest the second.
        TTopCaiNiaoApi::CainiaoCloudprintStdtemplatesGet(key.section(u',', 0, 0), key.section(u',', 1), answer);
    } catch (const EShopException &e) {
        // The error text takes the place of the answer, so the check below can show it. Text that
        // passes that check but is not JSON ends at the lookup, where no address is found.
        answer = e.Message();
    }
    if (answer.contains(QStringLiteral("error_response")) || answer.isEmpty()) {
        Tell(QStringLiteral("获取标准模板失败，程序退出。\r\n") + answer);
        return done(false);
    }
    // Looked up with the real code, since the "_Test" code exists just for the settings.
    const QString templateId = TTopApi::getCaiNiaoStdTemplateIdByTemplateCode(before);
    TJson standards;
    standards.TryParse(answer.toUtf8());
    QString standardUrl;
    const TJson *couriers = standards.ItemByPath(QStringLiteral("result.datas.standardTemplateResultList"));
    // The break below leaves the inner loop alone; the test for an empty address is what ends the
    // outer one. A missing list at either level is skipped.
    for (int i = 0; couriers && i < couriers->Count() && standardUrl.isEmpty(); ++i) {
        const TJson *list = (*couriers)[i].ItemByPath(QStringLiteral("standardTemplates.standardTemplateDoList"));
        for (int k = 0; list && k < list->Count(); ++k)
            if (!templateId.isEmpty() && (*list)[k].ValueByName(QStringLiteral("standardTemplateId")) == templateId) {
                standardUrl = (*list)[k].ValueByName(QStringLiteral("standardTemplateUrl"));
                break;
            }
    }
    if (standardUrl.isEmpty()) {
        Tell(QStringLiteral("获取标准模板失败，标准模板没有发现，程序退出！"));
        return done(false);
    }

    // The custom area of the test print, a little lower on the paper.
    const QString file = FHost.CustomTemplateFile ? FHost.CustomTemplateFile(testCode, QStringLiteral(".xml")) : QString();
    QFile out(file);
    // The empty name is tested before the file is opened, and a failed open or write ends with the
    // same message.
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(CainiaoCustomArea::BuildLpml(TJson::Parse(BuildItemList(boxes).toUtf8()),
                                               {QStringLiteral("0"), QStringLiteral("140"), QStringLiteral("100"), QStringLiteral("40")})
                      .toUtf8()) < 0) {
        Tell(QStringLiteral("无法写入文件 %1").arg(file));
        return done(false);
    }
    // Closed before the task is sent, so the content is on disk when the print client opens the
    // file by its address.
    out.close();
    // "file:///" and the path with forward slashes.
    const QString fileUrl = QUrl::fromLocalFile(QString(file).replace(u'\\', u'/')).toString();

    TJson data = TJson::Object();
    // Sender and recipient share one fixed sample address and differ in name alone.
    const auto person = [](const QString &name) {
        TJson address = TJson::Object();
        address.Add(QStringLiteral("province"), QStringLiteral("浙江省"));
        address.Add(QStringLiteral("city"), QStringLiteral("杭州市"));
        address.Add(QStringLiteral("district"), QString());
        address.Add(QStringLiteral("town"), QString());
        address.Add(QStringLiteral("detail"), QStringLiteral("测试数据，供您打印测试，调整偏移使用。"));
        TJson p = TJson::Object();
        p.Add(QStringLiteral("address"), address);
        p.Add(QStringLiteral("name"), name);
        p.Add(QStringLiteral("phone"), QStringLiteral("0571-88888888"));
        p.Add(QStringLiteral("mobile"), QStringLiteral("13800000000"));
        return p;
    };
    data.Add(QStringLiteral("recipient"), person(QStringLiteral("测试收件人")));
    TJson routing = TJson::Object();
    TJson consolidation = TJson::Object();
    consolidation.Add(QStringLiteral("name"), QStringLiteral("杭州集包"));
    consolidation.Add(QStringLiteral("code"), QStringLiteral("571"));
    routing.Add(QStringLiteral("consolidation"), consolidation);
    TJson origin = TJson::Object();
    origin.Add(QStringLiteral("code"), QStringLiteral("571000"));
    routing.Add(QStringLiteral("origin"), origin);
    TJson sortation = TJson::Object();
    sortation.Add(QStringLiteral("name"), QStringLiteral("杭州"));
    routing.Add(QStringLiteral("sortation"), sortation);
    routing.Add(QStringLiteral("routeCode"), QStringLiteral("571-01"));
    data.Add(QStringLiteral("routingInfo"), routing);
    data.Add(QStringLiteral("sender"), person(QStringLiteral("测试寄件人")));
    data.Add(QStringLiteral("waybillCode"), QStringLiteral("9890000000001"));

    // One document carries two contents: the courier's template filled with the sample data, and
    // the custom area, which has a template address and no data.
    TJson standardContent = TJson::Object();
    standardContent.Add(QStringLiteral("templateURL"), standardUrl);
    standardContent.Add(QStringLiteral("signature"), QStringLiteral("velmora"));
    standardContent.Add(QStringLiteral("data"), data);
    TJson customContent = TJson::Object();
    customContent.Add(QStringLiteral("templateURL"), fileUrl);
    TJson contents = TJson::Array();
    contents.Add(standardContent);
    contents.Add(customContent);
    TJson document = TJson::Object();
    document.Add(QStringLiteral("documentID"), NewGuid());
    document.Add(QStringLiteral("contents"), contents);
    TJson documents = TJson::Array();
    documents.Add(document);
    TJson task = TJson::Object();
    task.Add(QStringLiteral("taskID"), NewGuid());
    task.Add(QStringLiteral("preview"), false);
    // The task gets the printer name with each backslash doubled, before the JSON text is built;
    // the setup request above sends the name with its single backslashes.
    task.Add(QStringLiteral("printer"), options.Printer.trimmed().replace(u'\\', QStringLiteral("\\\\")));
    task.Add(QStringLiteral("notifyMode"), QStringLiteral("allInOne"));
    task.Add(QStringLiteral("documents"), documents);
    TJson print = TJson::Object();
    print.Add(QStringLiteral("cmd"), QStringLiteral("print"));
    print.Add(QStringLiteral("requestID"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid());
    print.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    print.Add(QStringLiteral("task"), task);
    if (!Send(print, reply))
        return done(false);
    if (reply.ValueByName(QStringLiteral("status")) != QLatin1String("success")) {
        Tell(QStringLiteral("发送打印任务到打印机失败，程序退出，失败原因：") + reply.ToString());
        return done(false);
    }
    Tell(QStringLiteral("发送打印任务成功"));
    return done(true);
}

// Returns the message for the first failing check, or an empty string when the font can be
// applied. The size is checked just for being filled in; ApplyFont deals with text that is not a
// number.
QString TCaiNiaoNewEdtController::CheckFont(const QString &family, const QStringList &installed, const QString &size, const QString &align,
                                            const QString &weight)
{
    if (family.trimmed().isEmpty())
        return QStringLiteral("请选择字体类型！");
    if (!installed.contains(family.trimmed()))
        return QStringLiteral("字体类型不存在，请核查！");
    if (size.trimmed().isEmpty())
        return QStringLiteral("请输入字体大小！");
    if (align.isEmpty())
        return QStringLiteral("请选择对齐方式！");
    if (weight.isEmpty())
        return QStringLiteral("请选择字体粗细！");
    return QString();
}

// Translates the dialog's labels into the values StyleOf writes; a label that is neither centred
// nor right means left. Call CheckFont first, because the family is taken over here without a
// check.
void TCaiNiaoNewEdtController::ApplyFont(TCaiNiaoBox &box, const QString &family, const QString &size, const QString &align,
                                         const QString &weight)
{
    box.Align = align == QStringLiteral("居中对齐") ? QStringLiteral("center") : align == QStringLiteral("右对齐") ? QStringLiteral("right") : QStringLiteral("left");
    box.FontFamily = family.trimmed();
    // "0" or "abc" keeps the size the box already has.
    if (size.trimmed().toInt() > 0)
        box.FontSize = size.trimmed().toInt();
    box.Bold = weight == QStringLiteral("加粗");
}

// Decides by the key and the text already in the field, not by where the key lands. Backspace and
// Enter pass so that the field can be edited and confirmed. The result need not be a number: "1-"
// can be typed, and OffsetNumber reads it as 0.
bool TCaiNiaoNewEdtController::OffsetKeyAllowed(const QString &text, QChar key)
{
    if (key.isDigit() || key == u'\b' || key == u'\r')
        return true;
    if (key == u'.')
        return !text.contains(u'.');
    if (key == u'-')
        return !text.contains(u'-');
    return false;
}
