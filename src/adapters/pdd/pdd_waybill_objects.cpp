/*
 * Turns the XML of a custom waybill area into editable objects and back. An object keeps its own
 * element and attributes in a private pugixml document, while nesting lives in the item lists, so
 * the text of a group is assembled anew on request. Loading parses the input, finds the page
 * element and adds the known elements below it to the page. Font edits are held beside the XML and
 * reach the attributes through WriteBack, which therefore runs before attributes are serialised.
 * For on-screen editing, a text object fills a memo control and later reads it back.
 */
#include "adapters/pdd/pdd_waybill_objects.h"

#include "platform/model/shop_exception.h"

#include <QFile>
#include <QFont>
#include <QIODevice>

#include <cmath>
#include <functional>

namespace {

// Both save paths put this mark first, because LoadFromStream detects the encoding from the
// opening bytes.
const QByteArray PddXmlBom("\xEF\xBB\xBF");
const QByteArray PddXmlDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// pugixml may deliver its output in several chunks, so write appends to what is already there.
struct TPddXmlWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
};

// Raw format adds no indentation or line breaks, so a saved template gains no whitespace between
// its elements.
QByteArray PddNodeText(const pugi::xml_node &node)
{
    TPddXmlWriter writer;
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.bytes;
}

// Ties go to the even neighbour, as the print program rounds font sizes.
int PddRoundEven(double value)
{
    // nearbyint follows the current rounding mode, by default nearest with ties to even: 10.5
    // gives 10 and 11.5 gives 12, where std::round would give 11 and 12.
    return int(std::nearbyint(value));
}

// Names must match exactly, case included. Null tells the loader to skip the element; a page
// nested inside the page gets null too.
std::shared_ptr<TPinDuoDuoWaybillBaseObject> PddObjectForElement(const char *name)
{
    // Wrapped so that == compares characters; on the bare pointer it would compare addresses.
    const QByteArray n(name);
    if (n == "text")
        return std::make_shared<TPinDuoDuoWaybillText>();
    if (n == "layout")
        return std::make_shared<TPinDuoDuoWaybillLayout>();
    if (n == "line")
        return std::make_shared<TPinDuoDuoWaybillLine>();
    if (n == "image")
        return std::make_shared<TPinDuoDuoWaybillImage>();
    if (n == "barcode")
        return std::make_shared<TPinDuoDuoWaybillBarCode>();
    if (n == "qrcode")
        return std::make_shared<TPinDuoDuoWaybillQRCode>();
    if (n == "waterrmark")
        return std::make_shared<TPinDuoDuoWaybillWatermark>();
    return nullptr;
}

// Writes an item and, for a group, its items below it, recursing to the full depth of the item
// tree.
void PddAppendObject(pugi::xml_node into, const IShopIdentPtr &item)
{
    const auto object = std::dynamic_pointer_cast<TPinDuoDuoWaybillBaseObject>(item);
    // An item of another class has no node to copy from, so it is left out together with whatever
    // it holds.
    if (!object)
        return;
    // Must come before the attributes are copied, or a pending font edit would be missing from the
    // output.
    object->WriteBack();
    pugi::xml_node element = into.append_child(object->GetIdent().toUtf8().constData());
    for (const pugi::xml_attribute &a : object->Node().attributes())
        element.append_attribute(a.name()).set_value(a.value());
    if (object->GetIsGroup())
        for (int i = 0; i < object->GetCount(); ++i)
            PddAppendObject(element, object->GetItems(i));
}

} // namespace

// --- the designer's text box -------------------------------------------------------------------------------

TPddMemoControl::TPddMemoControl(QWidget *parent) : QPlainTextEdit(parent) {}

int TPddMemoControl::GetCurrentPPI() const
{
    // Falls back to 96 when the widget reports no usable resolution, so callers get a positive
    // number.
    return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

// --- the base -------------------------------------------------------------------------------------------

TPinDuoDuoWaybillBaseObject::TPinDuoDuoWaybillBaseObject(const QString &nodeName, bool container)
    : TWaybillBaseObject(0, nodeName, nodeName, container), FDoc(std::make_unique<pugi::xml_document>())
{
    // FNode is only a handle into FDoc and is valid as long as that document lives. Creating the
    // element here lets the attribute methods work on a new object that was not loaded.
    FNode = FDoc->append_child(nodeName.toUtf8().constData());
}

TPinDuoDuoWaybillBaseObject::~TPinDuoDuoWaybillBaseObject() = default;

// A missing attribute reads as an empty string, so callers cannot tell it from one that is present
// but empty.
QString TPinDuoDuoWaybillBaseObject::Attr(const char *name) const
{
    return QString::fromUtf8(FNode.attribute(name).value());
}

// An existing attribute keeps its place and a new one goes to the end. pugixml copies the value,
// so the temporary UTF-8 buffer may die afterwards.
void TPinDuoDuoWaybillBaseObject::SetAttr(const char *name, const QString &value)
{
    pugi::xml_attribute a = FNode.attribute(name);
    if (!a)
        a = FNode.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

float TPinDuoDuoWaybillBaseObject::Number(const char *name, float fallback) const
{
    bool ok = false;
    // The whole trimmed text has to be a number: " 12.5 " gives 12.5, while "12px" or an empty
    // value gives the fallback. QString parses with a decimal point whatever the user's locale.
    const float value = Attr(name).trimmed().toFloat(&ok);
    return ok ? value : fallback;
}

// Merges by name: equal names are overwritten, and attributes the source lacks stay. Child
// elements are not copied; the loader turns those into objects of their own.
void TPinDuoDuoWaybillBaseObject::CopyAttributes(const pugi::xml_node &from)
{
    for (const pugi::xml_attribute &a : from.attributes()) {
        pugi::xml_attribute own = FNode.attribute(a.name());
        if (!own)
            own = FNode.append_attribute(a.name());
        own.set_value(a.value());
    }
}

QString TPinDuoDuoWaybillBaseObject::TwoDecimals(double value)
{
    QString text = QString::number(value, 'f', 2);
    // Trimming stops once the point is gone, which protects the zeros of whole numbers: "12.50"
    // becomes "12.5", and "100.00" becomes "100" rather than "1".
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    // A tiny negative such as -0.001 is formatted as "-0.00" and trimmed to "-0", hence this case.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString TPinDuoDuoWaybillBaseObject::SingleText(float value)
{
    // Fifteen digits show the float's widened value: 12 gives "12", but 0.1f gives
    // "0.100000001490116".
    return QString::number(double(value), 'g', 15);
}

QString TPinDuoDuoWaybillBaseObject::GetTemplateSource() const
{
    // Flushes a pending font edit first, since both branches below read the attributes of FNode.
    WriteBack();
    if (!GetIsGroup())
        return QString::fromUtf8(PddNodeText(FNode));
    // A group's FNode carries attributes but no children, so the element is rebuilt in a temporary
    // document from those attributes and the current items, in list order.
    pugi::xml_document built;
    pugi::xml_node element = built.append_child(GetIdent().toUtf8().constData());
    for (const pugi::xml_attribute &a : FNode.attributes())
        element.append_attribute(a.name()).set_value(a.value());
    for (int i = 0; i < GetCount(); ++i)
        PddAppendObject(element, GetItems(i));
    return QString::fromUtf8(PddNodeText(element));
}

IWaybillBaseObjectPtr TPinDuoDuoWaybillBaseObject::GetParentObject() const
{
    // Null when there is no parent or when the parent is not a waybill object.
    return std::dynamic_pointer_cast<IWaybillBaseObject>(GetParent());
}

// --- the page -------------------------------------------------------------------------------------------

TPinDuoDuoWaybillPage::TPinDuoDuoWaybillPage() : TPinDuoDuoWaybillBaseObject(QStringLiteral("page"), true) {}

void TPinDuoDuoWaybillPage::Load(const pugi::xml_document &doc)
{
    Clear();
    pugi::xml_node page;
    // Looks only at the top level and takes the first page element; a page deeper in the document
    // is not found.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element && QByteArray(node.name()) == "page") {
            page = node;
            break;
        }
    // Well-formed XML without a page is not an error: the method ends here, after Clear, with
    // nothing added.
    if (!page)
        return;
    CopyAttributes(page);
    // Everything a layout holds becomes a child of the page after it, in document order.
    const std::function<void(const pugi::xml_node &)> addChildren = [&](const pugi::xml_node &parent) {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const auto object = PddObjectForElement(child.name());
            // An unknown element is dropped with its whole subtree, because the recursion below is
            // not reached.
            if (!object)
                continue;
            // Adding the object before descending puts a holder ahead of its contents: a layout
            // holding a text, followed by a line, yields layout, text, line as direct items of the
            // page. Saving then writes the three as siblings.
            Add(object);
            object->CopyAttributes(child);
            addChildren(child);
        }
    };
    addChildren(page);
}

void TPinDuoDuoWaybillPage::FromString(const QString &text)
{
    pugi::xml_document doc;
    const QByteArray bytes = text.toUtf8();
    // The bytes were just made from a QString, so UTF-8 is fixed whatever an XML declaration in
    // the text says. Parsing goes into a local document, so malformed text raises an error before
    // Load clears the page.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        RaiseShopError(-16, QStringLiteral("拼多多自定义区模板不是有效的XML"));
    Load(doc);
}

void TPinDuoDuoWaybillPage::LoadFromStream(QIODevice &stream)
{
    // Reads from the current position to the end, so the stream must be open and placed at the
    // start of the template.
    const QByteArray bytes = stream.readAll();
    pugi::xml_document doc;
    // The encoding comes from the byte-order mark (UTF-8 without one).
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_auto))
        RaiseShopError(-16, QStringLiteral("拼多多自定义区模板不是有效的XML"));
    Load(doc);
}

void TPinDuoDuoWaybillPage::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseShopError(-16, QStringLiteral("无法打开拼多多自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

void TPinDuoDuoWaybillPage::SaveToFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-16, QStringLiteral("无法写入拼多多自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    // The mark has to precede the declaration to be recognised on loading. The template source has
    // no declaration of its own, so it is added here.
    file.write(PddXmlBom + PddXmlDeclaration + "\r\n" + GetTemplateSource().toUtf8());
}

// Writes the mark and the page element without a declaration; LoadFromStream accepts this form as
// well as that of SaveToFile.
void TPinDuoDuoWaybillPage::SaveToStream(QIODevice &stream)
{
    stream.write(PddXmlBom + GetTemplateSource().toUtf8());
}

// Only the size of the rectangle is used; its position is ignored.
void TPinDuoDuoWaybillPage::SetCustomArea(const QRectF &value)
{
    SetWidth(float(value.width()));
    SetHeight(float(value.height()));
}

// --- barcodes -------------------------------------------------------------------------------------------

int TPinDuoDuoWaybillBarCode::GetBarcodeKind() const
{
    // A missing or unrecognised type counts as 0, so GetBarcodeType reports "code128a" for it.
    const QString type = Attr("type");
    if (type == QLatin1String("code128b"))
        return 1;
    if (type == QLatin1String("code128c"))
        return 2;
    return 0;
}

void TPinDuoDuoWaybillBarCode::SetBarcodeKind(int value)
{
    // The number is the offset of the last letter: 0 gives "code128a", 2 gives "code128c". Values
    // outside 0 to 2 leave the attribute as it was.
    if (value >= 0 && value <= 2)
        SetAttr("type", QStringLiteral("code128") + QChar(u'a' + value));
}

QString TPinDuoDuoWaybillBarCode::GetBarcodeType() const
{
    return QStringLiteral("code128") + QChar(u'a' + GetBarcodeKind());
}

void TPinDuoDuoWaybillBarCode::SetBarcodeType(const QString &value)
{
    // Checking the full name first keeps the letter arithmetic within range: "code128c" ends in
    // 'c', which gives 2. Other names are ignored.
    if (value == QLatin1String("code128a") || value == QLatin1String("code128b") || value == QLatin1String("code128c"))
        SetBarcodeKind(value.back().unicode() - u'a');
}

// --- fonts ----------------------------------------------------------------------------------------------

TPinDuoDuoWaybillTextObject::TPinDuoDuoWaybillTextObject(const QString &nodeName)
    : TPinDuoDuoWaybillBaseTextObject(nodeName, false)
{
    FFont.Name = QStringLiteral("Arial");
    FFont.Size = 12;
    // The snapshot must equal the starting font. Otherwise the first call of Font would take the
    // difference for an edit and never read the attributes.
    FLastRead = FFont;
}

bool TPinDuoDuoWaybillTextObject::FontDiffers() const
{
    // The sizes can be compared exactly because an untouched font is a plain copy of the snapshot,
    // with no arithmetic between them.
    return FFont.Name != FLastRead.Name || FFont.Size != FLastRead.Size || FFont.Bold != FLastRead.Bold ||
           FFont.Italic != FLastRead.Italic || FFont.Underline != FLastRead.Underline;
}

// Hands out a reference, so later edits by the caller go unannounced; they are found by comparing
// with FLastRead. While no edit is pending, a call rereads the attributes.
TWaybillFont &TPinDuoDuoWaybillTextObject::Font()
{
    // A change made through the reference and not yet written back stays as it is.
    if (FFontChanged || FontDiffers())
        return FFont;
    bool ok = false;
    double size = Attr("fontSize").trimmed().toDouble(&ok);
    if (!ok)
        size = 24;
    // The attribute holds the scaled size. With a scale of 2, "24" or a missing size gives 12, and
    // "25" also gives 12, since 12.5 goes to the even neighbour.
    FFont.Size = float(PddRoundEven(size / FFontScale));
    const QString family = Attr("fontFamily");
    FFont.Name = family.isEmpty() ? QStringLiteral("黑体") : family;
    if (Attr("fontWeight") == QLatin1String("true"))
        FFont.Bold = true;
    // Taken after the attributes are read, so that values from the XML do not look like an edit.
    FLastRead = FFont;
    return FFont;
}

void TPinDuoDuoWaybillTextObject::WriteBack() const
{
    // Without an edit the attributes stay untouched, so merely reading or saving a template does
    // not write the default font into it.
    if (!FFontChanged && !FontDiffers())
        return;
    // The method is const because GetTemplateSource, itself const, calls it; the cast is what
    // allows the attributes to be written.
    auto *self = const_cast<TPinDuoDuoWaybillTextObject *>(this);
    self->SetAttr("fontWeight", FFont.Bold ? QStringLiteral("true") : QStringLiteral("false"));
    self->SetAttr("fontFamily", FFont.Name);
    self->SetAttr("fontSize", QString::number(PddRoundEven(double(FFont.Size) * FFontScale)));
    // Snapshot and flag are reset together. If either still signalled an edit, Font would keep
    // returning the stored values instead of rereading the attributes.
    FLastRead = FFont;
    FFontChanged = false;
}

// --- texts ----------------------------------------------------------------------------------------------

int TPinDuoDuoWaybillText::GetAlign() const
{
    // A missing or unknown value means left.
    const QString align = Attr("align");
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

void TPinDuoDuoWaybillText::SetAlign(int value)
{
    // Compares whole values, not bits: a combination such as left with vertical centre matches
    // nothing and leaves the attribute unchanged.
    if (value == Qt::AlignLeft)
        SetAttr("align", QStringLiteral("left"));
    else if (value == Qt::AlignRight)
        SetAttr("align", QStringLiteral("right"));
    else if (value == Qt::AlignHCenter)
        SetAttr("align", QStringLiteral("center"));
}

int TPinDuoDuoWaybillText::GetLayout() const
{
    // A missing or unknown value means top.
    const QString valign = Attr("valign");
    if (valign == QLatin1String("center"))
        return Qt::AlignVCenter;
    if (valign == QLatin1String("bottom"))
        return Qt::AlignBottom;
    return Qt::AlignTop;
}

void TPinDuoDuoWaybillText::SetLayout(int value)
{
    if (value == Qt::AlignTop)
        SetAttr("valign", QStringLiteral("top"));
    else if (value == Qt::AlignVCenter)
        SetAttr("valign", QStringLiteral("center"));
    else if (value == Qt::AlignBottom)
        SetAttr("valign", QStringLiteral("bottom"));
}

IWaybillControl *TPinDuoDuoWaybillText::CreateControl(QObject *owner)
{
    // A widget as owner becomes the Qt parent and deletes the control. With any other owner, or
    // null, the control has no parent and the caller must delete it.
    return new TPddMemoControl(qobject_cast<QWidget *>(owner));
}

void TPinDuoDuoWaybillText::ApplyToControl(IWaybillControl *control)
{
    TPinDuoDuoWaybillTextObject::ApplyToControl(control);
    auto *memo = dynamic_cast<TPddMemoControl *>(control);
    // The base class has already handled the control; text, alignment and font need a memo.
    if (!memo)
        return;
    const QString format = GetFormat();
    // A format takes precedence, so the user edits the pattern and not the fixed value.
    memo->setPlainText(format.isEmpty() ? GetValue() : format);
    const int align = GetAlign();
    // Set as the document's default option, the alignment covers all paragraphs and is found in
    // the same place by ReadFromControl.
    QTextOption option = memo->document()->defaultTextOption();
    option.setAlignment(Qt::Alignment(align));
    memo->document()->setDefaultTextOption(option);
    const TWaybillFont &font = GetFont();
    QFont qfont(font.Name);
    // Qt rejects point sizes of zero or less, so 9 is used for those.
    qfont.setPointSizeF(font.Size > 0 ? font.Size : 9);
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    memo->setFont(qfont);
}

void TPinDuoDuoWaybillText::ReadFromControl(IWaybillControl *control)
{
    TPinDuoDuoWaybillTextObject::ReadFromControl(control);
    auto *memo = dynamic_cast<TPddMemoControl *>(control);
    if (!memo)
        return;
    const QFont qfont = memo->font();
    TWaybillFont &font = GetFont();
    font.Name = qfont.family();
    font.Size = float(qfont.pointSizeF());
    font.Bold = qfont.bold();
    font.Italic = qfont.italic();
    font.Underline = qfont.underline();
    // Marked before WriteBack, which would otherwise return early when the memo's font equals the
    // last one read.
    SetFontChanged();
    WriteBack();
    const Qt::Alignment align = memo->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask;
    // Anything but centre or right, such as justified text, becomes left, so SetAlign receives a
    // value it accepts.
    SetAlign(align == Qt::AlignHCenter ? int(Qt::AlignHCenter) : align == Qt::AlignRight ? int(Qt::AlignRight) : int(Qt::AlignLeft));
    const QString text = memo->toPlainText();
    // Both are cleared; a remaining format or value would reappear the next time the control is
    // filled.
    if (text.isEmpty()) {
        SetFormat(QString());
        SetValue(QString());
    } else if (text.contains(u'[') && text.contains(u']')) {
        SetFormat(text);
    } else {
        SetValue(text);
    }
}

// --- the factory ----------------------------------------------------------------------------------------

IWaybillBaseObjectPtr CreatePddTemplateObject(const TInterfaceId &iid)
{
    // Returns a new object that belongs to no page yet; an interface not listed here gives null.
    if (iid == IWaybillText::Iid())
        return std::make_shared<TPinDuoDuoWaybillText>();
    if (iid == IWaybillPageObject::Iid())
        return std::make_shared<TPinDuoDuoWaybillPage>();
    if (iid == IWaybillLine::Iid())
        return std::make_shared<TPinDuoDuoWaybillLine>();
    if (iid == IWaybillLayout::Iid())
        return std::make_shared<TPinDuoDuoWaybillLayout>();
    if (iid == IWaybillImage::Iid())
        return std::make_shared<TPinDuoDuoWaybillImage>();
    if (iid == IWaybillBarcode::Iid())
        return std::make_shared<TPinDuoDuoWaybillBarCode>();
    if (iid == IWaybillQRCode::Iid())
        return std::make_shared<TPinDuoDuoWaybillQRCode>();
    if (iid == IWaybillWatermark::Iid())
        return std::make_shared<TPinDuoDuoWaybillWatermark>();
    return nullptr;
}
