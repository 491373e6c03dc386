/*
 * Models a Kuaishou custom area template as a page holding text objects, each with its own XML
 * element in a private document. Loading finds the "layout" element, copies its attributes to the
 * page and makes one object per "text"; AfterLoad then unpacks the style attribute into pairs and
 * the pairs into font fields. Saving runs the other way: BeforeSave packs the fields into the
 * attribute, and GetTemplateSource joins the separate elements into one XML text. The designer
 * edits a text through a memo control, where data macros appear as names in brackets.
 */
#include "adapters/kuaishou/ks_waybill_objects.h"

#include "platform/model/shop_exception.h"

#include <QFile>
#include <QFont>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QByteArray KsXmlDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
// Opening and closing marks of a data macro: the field "name" is stored as "<%=_data.name%>".
const QString KsDataOpen = QStringLiteral("<%=_data.");
const QString KsDataClose = QStringLiteral("%>");

struct TKsXmlWriter : pugi::xml_writer {
    QByteArray bytes;
    // pugixml may hand over the output in several chunks, so each one is appended to what came
    // before.
    void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
};

QByteArray KsNodeText(const pugi::xml_node &node)
{
    TKsXmlWriter writer;
    // Raw output adds no indentation or line breaks. They would matter, because loading keeps
    // whitespace-only text as nodes of its own.
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.bytes;
}

bool KsSame(double a, double b)
{
    // The tolerance is a ten-thousandth of the smaller magnitude, but at least 0.0001. For 2 and
    // 2.0001 it is 0.0002, so they are the same; for 0.5 and 0.5003 it is 0.0001, so they differ.
    const double tolerance = std::max(0.0001, 0.0001 * std::min(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= tolerance;
}

bool KsZero(double value) { return std::fabs(value) <= 0.0001; }

// Appends an object's element under the given one and then, for a group, its items under that
// copy. An item that is not one of these Kuaishou objects is left out of the output.
void KsAppendObject(pugi::xml_node into, const IShopIdentPtr &item)
{
    const auto object = std::dynamic_pointer_cast<TKsWaybillBaseObject>(item);
    if (!object)
        return;
    // Has to come before the copy: it writes the current style pairs into the element, and a copy
    // taken earlier would carry the old attribute.
    object->BeforeSave();
    pugi::xml_node element = into.append_copy(object->Element());
    if (object->GetIsGroup())
        for (int i = 0; i < object->GetCount(); ++i)
            KsAppendObject(element, object->GetItems(i));
}

// Every macro between open and close replaced by what make gives for its name.
QString KsReplaceMacros(const QString &text, const QString &open, const QString &close,
                        const std::function<QString(const QString &)> &make)
{
    // For "a[x]b" with brackets as marks, start is 1 and end is 3: "a" is copied, make("x") is
    // added, and the search goes on at 4 with "b". What make returns is not scanned again, so its
    // own marks cannot cause a loop.
    QString out;
    qsizetype at = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, at);
        const qsizetype end = start < 0 ? -1 : text.indexOf(close, start + open.size());
        // An opening mark without a closing one is no macro; the rest of the text is copied
        // unchanged.
        if (start < 0 || end < 0) {
            out += text.mid(at);
            return out;
        }
        out += text.mid(at, start - at);
        out += make(text.mid(start + open.size(), end - start - open.size()));
        at = end + close.size();
    }
}

} // namespace

// --- the designer's text box -------------------------------------------------------------------------------

TKsMemoControl::TKsMemoControl(QWidget *parent) : QPlainTextEdit(parent) {}

int TKsMemoControl::GetCurrentPPI() const
{
    // Falls back to 96 when the widget reports no usable resolution, so callers get a positive
    // number.
    return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

// --- the base -------------------------------------------------------------------------------------------

TKsWaybillBaseObject::TKsWaybillBaseObject(const QString &nodeName, bool container)
    : TWaybillBaseObject(0, nodeName, nodeName, container), FDoc(std::make_unique<pugi::xml_document>())
{
    // FNode is only a handle into FDoc. It stays valid until the element is removed or the
    // document goes, so code that replaces the element must set FNode again.
    FNode = FDoc->append_child(nodeName.toUtf8().constData());
}

TKsWaybillBaseObject::~TKsWaybillBaseObject() = default;

QString TKsWaybillBaseObject::Attr(const char *name) const
{
    return QString::fromUtf8(FNode.attribute(name).value());
}

void TKsWaybillBaseObject::SetAttr(const char *name, const QString &value)
{
    pugi::xml_attribute a = FNode.attribute(name);
    // An empty value removes the attribute instead of storing it empty. Attr returns an empty text
    // for a missing attribute, so readers see no difference.
    if (value.isEmpty()) {
        if (a)
            FNode.remove_attribute(a);
        return;
    }
    if (!a)
        a = FNode.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

// A missing attribute or one that is not entirely a number, such as "7.6mm", reads as 0.
float TKsWaybillBaseObject::Number(const char *name) const
{
    bool ok = false;
    const float value = Attr(name).trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

void TKsWaybillBaseObject::SetNumber(const char *name, double value)
{
    SetAttr(name, Decimals(value));
}

QString TKsWaybillBaseObject::Decimals(double value)
{
    // Two decimals with the trailing zeros cut: 7.6 gives "7.60" and then "7.6", 13 gives "13.00"
    // and then "13". The loop stops once the point is gone, so 100 is not shortened to "1".
    QString text = QString::number(value, 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    // A small negative such as -0.001 rounds to zero but can keep its sign.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Takes over a foreign element's attributes and children but keeps this object's own element name.
// Handles into the old element are dead afterwards, so AfterLoad must follow before styles or text
// are used.
void TKsWaybillBaseObject::CopyElement(const pugi::xml_node &from)
{
    // Copied into a std::string because removing the node also frees the buffer its name lives in.
    const std::string name = FNode.name();
    FDoc->remove_child(FNode);
    FNode = FDoc->append_copy(from);
    FNode.set_name(name.c_str());
}

void TKsWaybillBaseObject::ClearObject()
{
    // Drops the items first, then swaps the element for a fresh one of the same name, which leaves
    // no attributes or children behind. Derived classes reset whatever they cached from the old
    // element.
    Clear();
    const std::string name = FNode.name();
    FDoc->remove_child(FNode);
    FNode = FDoc->append_child(name.c_str());
}

QString TKsWaybillBaseObject::GetTemplateSource() const
{
    BeforeSave();
    if (!GetIsGroup())
        return QString::fromUtf8(KsNodeText(FNode));
    // The group is put together in a temporary document. Appending the items to the page's own
    // element would leave them there and double them on the next save.
    pugi::xml_document built;
    pugi::xml_node element = built.append_copy(FNode);
    element.set_name(GetIdent().toUtf8().constData());
    for (int i = 0; i < GetCount(); ++i)
        KsAppendObject(element, GetItems(i));
    return QString::fromUtf8(KsNodeText(element));
}

IWaybillBaseObjectPtr TKsWaybillBaseObject::GetParentObject() const
{
    return std::dynamic_pointer_cast<IWaybillBaseObject>(GetParent());
}

// --- styles ---------------------------------------------------------------------------------------------

QString TKsStyledObject::GetStyles(const QString &name) const
{
    return WaybillStyles::Value(FStyles, name);
}

void TKsStyledObject::SetStyles(const QString &name, const QString &value)
{
    WaybillStyles::Set(FStyles, name, value);
}

// A missing or unknown alignment counts as left, and case is ignored.
int TKsStyledObject::GetAlignValue() const
{
    const QString align = GetStyles(QStringLiteral("align"));
    if (align.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0)
        return Qt::AlignHCenter;
    if (align.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

void TKsStyledObject::SetAlignValue(int value)
{
    // Anything other than centre or right, justified included, is stored as "left".
    SetStyles(QStringLiteral("align"), value == Qt::AlignHCenter ? QStringLiteral("center")
                                       : value == Qt::AlignRight ? QStringLiteral("right")
                                                                 : QStringLiteral("left"));
}

int TKsStyledObject::GetVAlign() const
{
    const QString valign = GetStyles(QStringLiteral("valign"));
    if (valign.compare(QLatin1String("middle"), Qt::CaseInsensitive) == 0)
        return Qt::AlignVCenter;
    if (valign.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0)
        return Qt::AlignBottom;
    return Qt::AlignTop;
}

void TKsStyledObject::SetVAlign(int value)
{
    // Top is the reader's default, so it is stored as an empty value and not by name.
    SetStyles(QStringLiteral("valign"), value == Qt::AlignVCenter ? QStringLiteral("middle")
                                        : value == Qt::AlignBottom ? QStringLiteral("bottom")
                                                                   : QString());
}

int TKsStyledObject::GetAlpha() const
{
    bool ok = false;
    const int value = GetStyles(QStringLiteral("alpha")).trimmed().toInt(&ok);
    // A missing or non-integer alpha counts as 255, the same value SetAlpha stores as empty.
    return ok ? value : 255;
}

void TKsStyledObject::SetAlpha(int value)
{
    SetStyles(QStringLiteral("alpha"), value == 255 ? QString() : QString::number(value));
}

// A text starting with "#" needs exactly six hex digits, so "#FFF" is reported as an error. Other
// texts are looked up as colour names in any case, and an unknown name becomes black without an
// error.
QColor TKsStyledObject::ReadColor(const QString &text)
{
    if (text.startsWith(u'#')) {
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        if (!hex.match(text).hasMatch())
            RaiseShopError(-16, QStringLiteral("“%1”不是有效的颜色值").arg(text));
        return QColor::fromString(text);
    }
    const QColor named = QColor::fromString(text.trimmed().toLower());
    return named.isValid() ? named : QColor(Qt::black);
}

QString TKsStyledObject::ColorName(const QColor &color)
{
    for (const QString &name : QColor::colorNames())
        if (QColor::fromString(name).rgb() == color.rgb() && name != QLatin1String("transparent"))
            return name;
    return color.name(QColor::HexRgb).toUpper();
}

QColor TKsStyledObject::GetBackgroundColor() const
{
    const QString text = GetStyles(QStringLiteral("background"));
    return text.isEmpty() ? QColor(Qt::white) : ReadColor(text);
}

void TKsStyledObject::SetBackgroundColor(const QColor &value)
{
    // Compared without alpha; white is stored as an empty value because the getter returns white
    // for one.
    SetStyles(QStringLiteral("background"), value.rgb() == QColor(Qt::white).rgb() ? QString() : ColorName(value));
}

TKsSides TKsStyledObject::SidesOf(const QString &name) const
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    const QStringList parts = GetStyles(name).split(blanks, Qt::SkipEmptyParts);
    QList<double> n;
    for (const QString &part : parts)
        n << part.toDouble();
    // The text lists the sides as CSS does (top, right, bottom, left), while the result starts
    // with the left. "1 2 3" means top 1, left and right 2, bottom 3, and gives {2, 1, 2, 3}. No
    // parts or more than four give the default sides; a part that is not a number counts as 0.
    switch (n.size()) {
    case 1: return {n[0], n[0], n[0], n[0]};
    case 2: return {n[1], n[0], n[1], n[0]};
    case 3: return {n[1], n[0], n[1], n[2]};
    case 4: return {n[3], n[0], n[1], n[2]};
    default: return {};
    }
}

void TKsStyledObject::SetSides(const QString &name, const TKsSides &v)
{
    const auto d = [](double value) { return TKsWaybillBaseObject::Decimals(value); };
    QString text;
    // Picks the shortest form SidesOf can read back. Left and right 2 with top and bottom 1 become
    // "1 2"; with bottom 3 instead they become "1 2 3". Four zeros are stored as an empty value.
    // The tests run from the most equal sides to the least, so their order matters.
    if (KsSame(v.left, v.right) && KsSame(v.top, v.bottom) && KsSame(v.left, v.top))
        text = KsZero(v.left) ? QString() : d(v.left);
    else if (KsSame(v.left, v.right) && KsSame(v.top, v.bottom))
        text = d(v.top) + u' ' + d(v.left);
    else if (KsSame(v.left, v.right))
        text = d(v.top) + u' ' + d(v.left) + u' ' + d(v.bottom);
    else
        text = d(v.top) + u' ' + d(v.right) + u' ' + d(v.bottom) + u' ' + d(v.left);
    SetStyles(name, text);
}

bool TKsStyledObject::GetOverflowVisible() const
{
    // Only "hidden" switches overflow off; a missing or unknown value means visible, which is why
    // true is stored as empty.
    return GetStyles(QStringLiteral("overflow")).compare(QLatin1String("hidden"), Qt::CaseInsensitive) != 0;
}

void TKsStyledObject::SetOverflowVisible(bool value)
{
    SetStyles(QStringLiteral("overflow"), value ? QString() : QStringLiteral("hidden"));
}

double TKsStyledObject::GetRotation() const
{
    return GetStyles(QStringLiteral("rotation")).trimmed().toDouble();
}

void TKsStyledObject::SetRotation(double value)
{
    // Zero is stored as empty and read back as 0; other angles keep at most two decimals.
    SetStyles(QStringLiteral("rotation"), value == 0 ? QString() : Decimals(value));
}

int TKsStyledObject::GetZIndex() const
{
    return GetStyles(QStringLiteral("zIndex")).trimmed().toInt();
}

void TKsStyledObject::SetZIndex(int value)
{
    SetStyles(QStringLiteral("zIndex"), value == 0 ? QString() : QString::number(value));
}

bool TKsStyledObject::GetWrap() const
{
    // Wrapping is on unless the style says "false".
    return GetStyles(QStringLiteral("wrap")).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

void TKsStyledObject::SetWrap(bool value)
{
    SetStyles(QStringLiteral("wrap"), value ? QString() : QStringLiteral("false"));
}

void TKsStyledObject::BeforeSave() const
{
    // Rebuilds the whole attribute from the pairs in their kept order, so changes made directly to
    // "style" since the last AfterLoad are overwritten. Without pairs the text is empty and
    // SetAttr removes the attribute.
    QStringList pairs;
    for (const auto &[key, value] : FStyles)
        pairs << key + u':' + value;
    const_cast<TKsStyledObject *>(this)->SetAttr("style", pairs.join(u';'));
}

void TKsStyledObject::AfterLoad()
{
    FStyles.clear();
    // Strict pairs: only ";" separates them and only the first ":" splits a pair.
    for (const QString &pair : Attr("style").split(u';', Qt::SkipEmptyParts)) {
        // "a:b:c" becomes the key "a" with the value "b:c". A piece without a colon is kept as a
        // key with an empty value, and blanks are not trimmed: in "a:1; b:2" the second key is "
        // b".
        const qsizetype colon = pair.indexOf(u':');
        if (colon < 0)
            FStyles.append({pair, QString()});
        else
            FStyles.append({pair.left(colon), pair.mid(colon + 1)});
    }
}

void TKsStyledObject::ClearObject()
{
    TKsWaybillBaseObject::ClearObject();
    FStyles.clear();
}

// --- texts ----------------------------------------------------------------------------------------------

pugi::xml_node TKsWaybillBaseTextObject::CData() const
{
    // Created on first use, so even reading the value of a new text adds an empty CDATA section to
    // its element.
    if (!FCData)
        FCData = Element().append_child(pugi::node_cdata);
    return FCData;
}

QString TKsWaybillBaseTextObject::GetValue() const
{
    return QString::fromUtf8(CData().value());
}

void TKsWaybillBaseTextObject::SetValue(const QString &value)
{
    CData().set_value(value.toUtf8().constData());
}

void TKsWaybillBaseTextObject::AfterLoad()
{
    TKsStyledObject::AfterLoad();
    // CopyElement has replaced the element, so the old handle may point at a freed node and must
    // not be used.
    FCData = pugi::xml_node();
    // Searches depth first and takes the first CDATA section at whatever depth it lies; further
    // sections stay in the element but are not the value.
    const std::function<pugi::xml_node(const pugi::xml_node &)> find = [&](const pugi::xml_node &node) -> pugi::xml_node {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_cdata)
                return child;
            if (child.type() == pugi::node_element)
                if (const pugi::xml_node found = find(child))
                    return found;
        }
        return pugi::xml_node();
    };
    FCData = find(Element());
    if (!FCData) {
        // A plain text becomes the value's CDATA section.
        const std::string text = Element().text().get();
        // The text was copied beforehand because removing its node frees it. The next sibling is
        // fetched before the removal for the same reason.
        for (pugi::xml_node child = Element().first_child(); child;) {
            const pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_pcdata)
                Element().remove_child(child);
            child = next;
        }
        FCData = Element().append_child(pugi::node_cdata);
        FCData.set_value(text.c_str());
    }
}

void TKsWaybillBaseTextObject::ClearObject()
{
    TKsStyledObject::ClearObject();
    // The base call has just removed the element that held the section; CData makes a new one when
    // it is next needed.
    FCData = pugi::xml_node();
}

TKsWaybillTextObject::TKsWaybillTextObject(const QString &nodeName) : TKsWaybillBaseTextObject(nodeName)
{
    FFont.Name = QStringLiteral("Arial");
    FFont.Size = 8;
}

void TKsWaybillTextObject::BeforeSave() const
{
    // The font fields go into the style pairs first, and the base call at the end joins the pairs
    // into the attribute. In the other order the saved element would miss the latest font.
    auto *self = const_cast<TKsWaybillTextObject *>(this);
    self->SetStyles(QStringLiteral("fontWeight"), FFont.Bold ? QStringLiteral("bold") : QString());
    self->SetStyles(QStringLiteral("fontItalic"), FFont.Italic ? QStringLiteral("true") : QString());
    self->SetStyles(QStringLiteral("fontUnderline"), FFont.Underline ? QStringLiteral("true") : QString());
    self->SetStyles(QStringLiteral("fontFamily"), FFont.Name);
    // Stored as a whole number after scaling; AfterLoad divides by the same scale and rounds
    // again, so fractions of a size do not survive a save and load.
    self->SetStyles(QStringLiteral("fontSize"), QString::number(std::lround(double(FFont.Size) * FFontScale)));
    // Each channel is padded to two hex digits, because ReadColor accepts only six: 255, 128, 0
    // becomes "#FF8000".
    self->SetStyles(QStringLiteral("fontColor"), QStringLiteral("#%1%2%3")
                                                     .arg(FFontColor.red(), 2, 16, QChar(u'0'))
                                                     .arg(FFontColor.green(), 2, 16, QChar(u'0'))
                                                     .arg(FFontColor.blue(), 2, 16, QChar(u'0'))
                                                     .toUpper());
    FFontChanged = false;
    TKsStyledObject::BeforeSave();
}

void TKsWaybillTextObject::AfterLoad()
{
    TKsWaybillBaseTextObject::AfterLoad();
    // These are exact, case-sensitive matches with the words BeforeSave writes; another spelling
    // such as "Bold" loads as off.
    FFont.Bold = GetStyles(QStringLiteral("fontWeight")) == QLatin1String("bold");
    FFont.Italic = GetStyles(QStringLiteral("fontItalic")) == QLatin1String("true");
    FFont.Underline = GetStyles(QStringLiteral("fontUnderline")) == QLatin1String("true");
    FFont.Name = GetStyles(QStringLiteral("fontFamily"));
    bool ok = false;
    // A missing or unreadable size counts as 8 in the stored scale, before the division below.
    double size = GetStyles(QStringLiteral("fontSize")).trimmed().toDouble(&ok);
    if (!ok)
        size = 8;
    FFont.Size = float(std::lround(size / FFontScale));
    const QString color = GetStyles(QStringLiteral("fontColor"));
    // A missing colour is black, but a malformed "#" value is still reported by ReadColor.
    FFontColor = color.isEmpty() ? QColor(Qt::black) : ReadColor(color);
    FFontChanged = false;
}

void TKsWaybillTextObject::ClearObject()
{
    TKsWaybillBaseTextObject::ClearObject();
    FFont = TWaybillFont();
    FFont.Name = QStringLiteral("Arial");
    FFont.Size = 12;
    FFontChanged = false;
}

QString TKsWaybillText::ShownText(const QString &value)
{
    // "<%=_data.name%>" is shown as "[name]"; StoredText reverses this.
    return KsReplaceMacros(value, KsDataOpen, KsDataClose, [](const QString &name) { return u'[' + name + u']'; });
}

QString TKsWaybillText::StoredText(const QString &shown)
{
    if (!shown.contains(u'['))
        return shown;
    // Each closed bracket pair in the box becomes a data macro, whatever stands inside it: "[name]
    // x" is stored as "<%=_data.name%> x".
    return KsReplaceMacros(shown, QStringLiteral("["), QStringLiteral("]"),
                           [](const QString &name) { return KsDataOpen + name + KsDataClose; });
}

IWaybillControl *TKsWaybillText::CreateControl(QObject *owner)
{
    // An owner that is not a widget gives a control without a parent, which Qt then does not
    // delete along with the owner.
    return new TKsMemoControl(qobject_cast<QWidget *>(owner));
}

void TKsWaybillText::ApplyToControl(IWaybillControl *control)
{
    TKsWaybillTextObject::ApplyToControl(control);
    auto *memo = dynamic_cast<TKsMemoControl *>(control);
    if (!memo)
        return;
    memo->setPlainText(ShownText(GetValue()));
    QTextOption option = memo->document()->defaultTextOption();
    // Set as the document's default option, so it applies to the whole box and not to single
    // paragraphs.
    option.setAlignment(Qt::Alignment(GetAlign()));
    memo->document()->setDefaultTextOption(option);
    const TWaybillFont &font = FontValue();
    QFont qfont(font.Name);
    // Qt takes only point sizes above zero, so an unset size is shown as 8.
    qfont.setPointSizeF(font.Size > 0 ? font.Size : 8);
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    memo->setFont(qfont);
}

void TKsWaybillText::ReadFromControl(IWaybillControl *control)
{
    TKsWaybillTextObject::ReadFromControl(control);
    auto *memo = dynamic_cast<TKsMemoControl *>(control);
    if (!memo)
        return;
    const QFont qfont = memo->font();
    TWaybillFont &font = Font();
    font.Name = qfont.family();
    font.Size = float(qfont.pointSizeF());
    font.Bold = qfont.bold();
    font.Italic = qfont.italic();
    font.Underline = qfont.underline();
    // Brings the style pairs and the element in line with the font just read, without waiting for
    // the next save.
    BeforeSave();
    // The mask drops the vertical flags; with them the comparisons below would fail. Alignments
    // other than centre and right become left.
    const Qt::Alignment align = memo->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask;
    SetAlign(align == Qt::AlignHCenter ? int(Qt::AlignHCenter) : align == Qt::AlignRight ? int(Qt::AlignRight) : int(Qt::AlignLeft));
    const QString text = memo->toPlainText();
    // An emptied box keeps the value it had.
    if (!text.isEmpty())
        SetValue(StoredText(text));
}

// --- the page -------------------------------------------------------------------------------------------

TKsWaybillPageObject::TKsWaybillPageObject() : TKsWaybillBaseObject(QStringLiteral("layout"), true)
{
    SetWidth(7.6f);
    SetHeight(13);
    SetPageId(QStringLiteral("CUSTOM_AREA"));
}

void TKsWaybillPageObject::ClearObject()
{
    TKsWaybillBaseObject::ClearObject();
}

void TKsWaybillPageObject::Load(const pugi::xml_document &doc)
{
    // Clearing comes before the search, so a document without a "layout" leaves the page with a
    // bare element, without even the constructor's defaults.
    ClearObject();
    const std::function<pugi::xml_node(const pugi::xml_node &)> findLayout = [&](const pugi::xml_node &node) -> pugi::xml_node {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (QByteArray(child.name()) == "layout")
                return child;
            if (const pugi::xml_node found = findLayout(child))
                return found;
        }
        return pugi::xml_node();
    };
    const pugi::xml_node layout = findLayout(doc);
    if (!layout)
        return;
    // Only the attributes are copied. The children are turned into objects below and put back by
    // GetTemplateSource, so copying them too would write them twice.
    for (const pugi::xml_attribute &a : layout.attributes())
        Element().append_attribute(a.name()).set_value(a.value());
    // Every "text" found, however deep, becomes a text of the page; other elements are only looked into.
    const std::function<void(const pugi::xml_node &)> walk = [&](const pugi::xml_node &parent) {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            // A "text" is not searched further: one nested inside another stays part of the outer
            // element's copy.
            if (QByteArray(child.name()) == "text") {
                auto text = std::make_shared<TKsWaybillText>();
                Add(text);
                text->CopyElement(child);
                // Has to follow CopyElement, since the styles, the font and the CDATA handle are
                // all read from the copied element.
                text->AfterLoad();
            } else {
                walk(child);
            }
        }
    };
    walk(layout);
}

void TKsWaybillPageObject::FromString(const QString &text)
{
    pugi::xml_document doc;
    const QByteArray bytes = text.toUtf8();
    // The bytes were made by toUtf8, so the encoding is fixed here whatever the template's
    // declaration names. parse_ws_pcdata keeps text made only of blanks, which the default parsing
    // drops.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8))
        RaiseShopError(-16, QStringLiteral("快手自定义区模板不是有效的XML"));
    Load(doc);
}

void TKsWaybillPageObject::LoadFromStream(QIODevice &stream)
{
    const QByteArray bytes = stream.readAll();
    pugi::xml_document doc;
    // The encoding comes from the content (its byte-order mark; UTF-8 without one).
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto))
        RaiseShopError(-16, QStringLiteral("快手自定义区模板不是有效的XML"));
    Load(doc);
}

void TKsWaybillPageObject::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseShopError(-16, QStringLiteral("无法打开快手自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

void TKsWaybillPageObject::SaveToFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-16, QStringLiteral("无法写入快手自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    // Only the file form gets the XML declaration; SaveToStream writes the bare element. The file
    // is not opened in text mode, so the line end is written exactly as given.
    file.write(KsXmlDeclaration + "\r\n" + GetTemplateSource().toUtf8());
}

void TKsWaybillPageObject::SaveToStream(QIODevice &stream)
{
    stream.write(GetTemplateSource().toUtf8());
}

QRectF TKsWaybillPageObject::GetCustomArea() const
{
    // A missing "left" or "top" reads as 0, so a page without a position starts at the origin.
    return QRectF(Number("left"), Number("top"), GetWidth(), GetHeight());
}

void TKsWaybillPageObject::SetCustomArea(const QRectF &value)
{
    SetNumber("left", value.left());
    SetNumber("top", value.top());
    SetWidth(float(value.width()));
    SetHeight(float(value.height()));
}

void TKsWaybillPageObject::SetOrigin(const QPointF &value)
{
    // Moves the area and leaves its width and height alone, unlike SetCustomArea.
    SetNumber("left", value.x());
    SetNumber("top", value.y());
}

// --- the factory ----------------------------------------------------------------------------------------

IWaybillBaseObjectPtr CreateKsTemplateObject(const TInterfaceId &iid)
{
    // Only texts and pages can be made here; for another interface the caller gets nullptr and has
    // to check for it.
    if (iid == IWaybillText::Iid())
        return std::make_shared<TKsWaybillText>();
    if (iid == IWaybillPageObject::Iid())
        return std::make_shared<TKsWaybillPageObject>();
    return nullptr;
}
