/*
 * Edits the custom area of a Douyin label as a page of flat text fields, turning template XML into
 * objects and back. Each object owns a small XML document holding just its own element, so the
 * page's texts are not nested in the page's XML; they are joined only when the source text is
 * built. Loading parses the XML, empties the page, makes one text per element that directly holds
 * a text child, and then runs AfterLoad to move the element's content into fields. Saving goes the
 * other way: BeforeSave writes fields into styles and styles into the element, and only then is
 * XML produced. The style list is the working copy between those two calls, so a style change
 * reaches the XML at the next BeforeSave.
 */
#include "adapters/douyin/douyin_waybill_objects.h"

#include "platform/model/shop_exception.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace {

const QByteArray DyXmlDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The XML library hands its output over in pieces, so each call appends to what is already
// collected.
struct TDyXmlWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
};

// Raw format adds no indentation or line breaks, and no declaration is written here; SaveToFile
// puts its own in front.
QByteArray DyNodeText(const pugi::xml_node &node)
{
    TDyXmlWriter writer;
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.bytes;
}

// Ties go to the even neighbour, as the print client rounds font sizes.
int DyRoundEven(double value)
{
    // In the default rounding mode 10.5 gives 10 and 11.5 gives 12, where ordinary half-up
    // rounding would give 11 and 12.
    return int(std::nearbyint(value));
}

double DyScreenPpi()
{
    // The cast checks that a GUI application is running before a screen is asked for. In a console
    // program, or with no usable screen, the result is 96.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInchX() > 0)
            return screen->logicalDotsPerInchX();
    return 96;
}

double DyParseNumber(const QString &text, bool *ok = nullptr)
{
    bool read = false;
    // The conversion always expects a decimal point, whatever the user's locale, so "7.6" reads
    // the same everywhere and "7,6" counts as unreadable. Callers that must tell a real 0 from a
    // failed read pass ok.
    const double value = text.trimmed().toDouble(&read);
    if (ok)
        *ok = read;
    return read ? value : 0;
}

// Single-precision sameness: within 1e-4, relative for large values.
bool DySame(double a, double b)
{
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-4 * scale;
}

// The web colours by their lower-case names, and each colour's first name.
const QHash<QRgb, QString> &DyColorNames()
{
    // Built once, on first use, and shared by all later lookups.
    static const QHash<QRgb, QString> names = [] {
        QHash<QRgb, QString> byColor;
        for (const QString &name : QColor::colorNames()) {
            const QRgb rgb = QColor::fromString(name).rgb();
            // The key ignores alpha, so "transparent" would otherwise look like black. Where two
            // names share a value, such as aqua and cyan, the one listed first is kept and is the
            // one written to templates.
            if (name != QLatin1String("transparent") && !byColor.contains(rgb))
                byColor.insert(rgb, name);
        }
        return byColor;
    }();
    return names;
}

// Adds to whatever the target already holds and leaves its element name alone, so a caller that
// wants a replacement must empty the target first, as CopyElement does. Children are copied
// deeply, which also works between two documents.
void DyCopyInto(pugi::xml_node into, const pugi::xml_node &from)
{
    for (const pugi::xml_attribute &a : from.attributes())
        into.append_attribute(a.name()).set_value(a.value());
    for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling())
        into.append_copy(child);
}

} // namespace

// --- the designer's text box -------------------------------------------------------------------------------

TDouyinMemoControl::TDouyinMemoControl(QWidget *parent) : QPlainTextEdit(parent) {}

int TDouyinMemoControl::GetCurrentPPI() const
{
    return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

// --- the base -------------------------------------------------------------------------------------------

TDouyinWaybillBaseObject::TDouyinWaybillBaseObject(const QString &nodeName, bool container)
    : TWaybillBaseObject(0, nodeName, nodeName, container), FDoc(std::make_unique<pugi::xml_document>())
{
    // FNode is only a handle into FDoc, so it is valid just as long as this object's document
    // lives. Later code empties or renames this element but never removes it.
    FNode = FDoc->append_child(nodeName.toUtf8().constData());
}

TDouyinWaybillBaseObject::~TDouyinWaybillBaseObject() = default;

QString TDouyinWaybillBaseObject::Attr(const char *name) const
{
    return QString::fromUtf8(FNode.attribute(name).value());
}

void TDouyinWaybillBaseObject::SetAttr(const char *name, const QString &value)
{
    if (value.isEmpty()) {
        FNode.remove_attribute(name);
        return;
    }
    // An existing attribute is changed in place and keeps its position; a new one goes to the end.
    pugi::xml_attribute a = FNode.attribute(name);
    if (!a)
        a = FNode.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

float TDouyinWaybillBaseObject::Number(const char *name) const
{
    return float(DyParseNumber(Attr(name)));
}

void TDouyinWaybillBaseObject::CopyElement(const pugi::xml_node &from)
{
    // The element is emptied before anything is copied, so the source must not lie inside this
    // object's own element.
    while (FNode.first_attribute())
        FNode.remove_attribute(FNode.first_attribute());
    while (FNode.first_child())
        FNode.remove_child(FNode.first_child());
    DyCopyInto(FNode, from);
}

void TDouyinWaybillBaseObject::Clear()
{
    TBaseShopIdent::Clear();
    // Removing the contents one by one keeps the element itself, and with it the FNode handle and
    // the element name.
    while (FNode.first_attribute())
        FNode.remove_attribute(FNode.first_attribute());
    while (FNode.first_child())
        FNode.remove_child(FNode.first_child());
}

QString TDouyinWaybillBaseObject::FormatNumber(double value)
{
    // Trailing zeros are cut only while a point remains: "7.60" becomes "7.6", "13.00" becomes
    // "13", and "100" keeps its zeros. A tiny negative such as -0.001 first becomes "-0.00", then
    // "-0", and is returned as "0".
    QString text = QString::number(value, 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

float TDouyinWaybillBaseObject::LengthToUnitsX(float value) const
{
    // On a screen of 120 pixels to the inch, 240 pixels give 240 * 2.54 / 120 = 5.08 cm.
    return float(value * 2.54 / DyScreenPpi());
}

float TDouyinWaybillBaseObject::LengthToUnitsY(float value) const
{
    return float(value * 2.54 / DyScreenPpi());
}

QString TDouyinWaybillBaseObject::GetTemplateSource() const
{
    // The method is const for callers, but the write-back changes the element, so constness is
    // cast away here. BeforeSave must come first, or the XML would show the state of the last
    // save.
    auto *self = const_cast<TDouyinWaybillBaseObject *>(this);
    self->BeforeSave();
    if (!GetIsGroup())
        return QString::fromUtf8(DyNodeText(FNode));
    // A group is assembled in a temporary document: first its own attributes and children, then
    // each item as a further child. FNode stays without the items, so repeated calls do not pile
    // up copies.
    pugi::xml_document built;
    pugi::xml_node element = built.append_child(GetIdent().toUtf8().constData());
    DyCopyInto(element, FNode);
    for (int i = 0; i < GetCount(); ++i) {
        // Items of another object family have no element to copy and are left out of the XML.
        const auto child = std::dynamic_pointer_cast<TDouyinWaybillBaseObject>(GetItems(i));
        if (!child)
            continue;
        child->BeforeSave();
        pugi::xml_node own = element.append_child(child->GetIdent().toUtf8().constData());
        DyCopyInto(own, child->Node());
    }
    return QString::fromUtf8(DyNodeText(element));
}

IWaybillBaseObjectPtr TDouyinWaybillBaseObject::GetParentObject() const
{
    return std::dynamic_pointer_cast<IWaybillBaseObject>(GetParent());
}

// --- styles ---------------------------------------------------------------------------------------------

QString TDouyinStyledObject::Style(const QString &name) const
{
    return WaybillStyles::Value(FStyles, name);
}

void TDouyinStyledObject::SetStyle(const QString &name, const QString &value)
{
    WaybillStyles::Set(FStyles, name, value);
}

QString TDouyinStyledObject::StyleText() const
{
    // Nothing is escaped, so a name must not contain a colon or a semicolon, and a value must not
    // contain a semicolon, if the text is to read back the same.
    QStringList entries;
    for (const auto &[key, value] : FStyles)
        entries << key + u':' + value;
    return entries.join(u';');
}

void TDouyinStyledObject::SetStyleText(const QString &text)
{
    FStyles.clear();
    for (const QString &entry : text.split(u';', Qt::SkipEmptyParts)) {
        // Only the first colon separates, so "a:b:c" gives the name "a" and the value "b:c".
        // Entries are appended directly, which keeps their order and any duplicates as the file
        // has them; an entry without a colon is kept with an empty value.
        const qsizetype colon = entry.indexOf(u':');
        if (colon < 0)
            FStyles.append({entry, QString()});
        else
            FStyles.append({entry.left(colon), entry.mid(colon + 1)});
    }
}

int TDouyinStyledObject::GetAlignStyle() const
{
    // A missing or unknown alignment reads as left. The comparison ignores case.
    const QString align = Style(QStringLiteral("align"));
    if (align.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0)
        return 2;
    if (align.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
        return 1;
    return 0;
}

void TDouyinStyledObject::SetAlignStyle(int value)
{
    // The order must match the codes GetAlignStyle returns: 1 is right and 2 is centre.
    static const char *const names[] = {"left", "right", "center"};
    if (value >= 0 && value <= 2)
        SetStyle(QStringLiteral("align"), QString::fromLatin1(names[value]));
}

int TDouyinStyledObject::GetVAlign() const
{
    const QString valign = Style(QStringLiteral("valign"));
    if (valign.compare(QLatin1String("middle"), Qt::CaseInsensitive) == 0)
        return 1;
    if (valign.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0)
        return 2;
    return 0;
}

void TDouyinStyledObject::SetVAlign(int value)
{
    SetStyle(QStringLiteral("valign"), value == 1 ? QStringLiteral("middle") : value == 2 ? QStringLiteral("bottom") : QString());
}

int TDouyinStyledObject::GetAlpha() const
{
    bool ok = false;
    const int alpha = Style(QStringLiteral("alpha")).trimmed().toInt(&ok);
    return ok ? alpha : 255;
}

void TDouyinStyledObject::SetAlpha(int value)
{
    SetStyle(QStringLiteral("alpha"), value == 255 ? QString() : QString::number(value));
}

QString TDouyinStyledObject::ColorName(const QColor &color)
{
    // The lookup ignores alpha: a half-transparent red is still named "red".
    const auto found = DyColorNames().constFind(color.rgb());
    if (found != DyColorNames().constEnd())
        return *found;
    return color.name(QColor::HexRgb).toLower();
}

bool TDouyinStyledObject::ColorFromName(const QString &text, QColor &color)
{
    // On failure the caller's colour is left untouched. "clWebRed" loses its prefix and is lowered
    // to "red"; a bare "Red" is accepted too, so callers that insist on the prefix check it
    // themselves.
    QString name = text.trimmed();
    if (name.startsWith(u'#')) {
        // Exactly six hex digits are required, so the short form "#fff" is refused.
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        if (!hex.match(name).hasMatch())
            return false;
        color = QColor::fromString(name);
        return true;
    }
    if (name.startsWith(QLatin1String("clWeb"), Qt::CaseInsensitive))
        name = name.mid(5);
    name = name.toLower();
    // Qt lists "transparent" among its colour names, so it has to be excluded by name.
    if (name.isEmpty() || name == QLatin1String("transparent") || !QColor::colorNames().contains(name))
        return false;
    color = QColor::fromString(name);
    return true;
}

QColor TDouyinStyledObject::GetBackgroundColor() const
{
    // A value that cannot be read raises an error here, whereas an unreadable font colour quietly
    // becomes black in AfterLoad.
    const QString value = Style(QStringLiteral("background"));
    if (value.isEmpty())
        return Qt::white;
    // A web colour is written with its prefix; a bare name is no colour of this format.
    QColor color;
    if ((value.startsWith(u'#') || value.startsWith(QLatin1String("clWeb"), Qt::CaseInsensitive)) && ColorFromName(value, color))
        return color;
    RaiseShopError(-6, QStringLiteral("Invalid Color string"));
}

void TDouyinStyledObject::SetBackgroundColor(const QColor &value)
{
    // White is the value read when the entry is missing, so it is stored by removing the entry.
    // Alpha plays no part in the comparison.
    if (value.rgb() == QColor(Qt::white).rgb()) {
        SetStyle(QStringLiteral("background"), QString());
        return;
    }
    const QString name = ColorName(value);
    if (name.startsWith(u'#')) {
        SetStyle(QStringLiteral("background"), name);
        return;
    }
    // Only the first letter is raised: lightblue becomes "clWebLightblue". It reads back because
    // ColorFromName ignores case.
    SetStyle(QStringLiteral("background"), QStringLiteral("clWeb") + name.left(1).toUpper() + name.mid(1));
}

QMarginsF TDouyinStyledObject::GetBoxStyle(const char *name) const
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    // The values follow the CSS shorthand order of top, right, bottom, left, while QMarginsF takes
    // left, top, right, bottom. So "1 2 3 4" becomes QMarginsF(4, 1, 2, 3), and "2 1" means 2
    // above and below and 1 at the sides. An unreadable part counts as 0 but keeps its place; no
    // parts, or more than four, give zero margins.
    const QStringList parts = Style(QString::fromLatin1(name)).split(blanks, Qt::SkipEmptyParts);
    QList<double> v;
    for (const QString &part : parts)
        v << DyParseNumber(part);
    switch (v.size()) {
    case 1: return QMarginsF(v[0], v[0], v[0], v[0]);
    case 2: return QMarginsF(v[1], v[0], v[1], v[0]);
    case 3: return QMarginsF(v[1], v[0], v[1], v[2]);
    case 4: return QMarginsF(v[3], v[0], v[1], v[2]);
    default: return QMarginsF();
    }
}

void TDouyinStyledObject::SetBoxStyle(const char *name, const QMarginsF &box)
{
    const auto n = [](double value) { return FormatNumber(value); };
    const QString key = QString::fromLatin1(name);
    // The tests run from the longest form to the shortest, each relying on the equalities the
    // earlier ones established. Left and right 1 with top and bottom 2 gives "2 1"; 0.5 on all
    // sides gives "0.5"; all zero removes the entry.
    if (!DySame(box.left(), box.right()))
        SetStyle(key, QStringList{n(box.top()), n(box.right()), n(box.bottom()), n(box.left())}.join(u' '));
    else if (!DySame(box.top(), box.bottom()))
        SetStyle(key, QStringList{n(box.top()), n(box.left()), n(box.bottom())}.join(u' '));
    else if (!DySame(box.top(), box.left()))
        SetStyle(key, QStringList{n(box.top()), n(box.left())}.join(u' '));
    else if (std::fabs(box.left()) <= 1e-4)
        SetStyle(key, QString());
    else
        SetStyle(key, n(box.left()));
}

bool TDouyinStyledObject::GetOverflowVisible() const
{
    // Only "hidden" clips; a missing entry or any other word counts as visible.
    return Style(QStringLiteral("overflow")).compare(QLatin1String("hidden"), Qt::CaseInsensitive) != 0;
}

void TDouyinStyledObject::SetOverflowVisible(bool value)
{
    SetStyle(QStringLiteral("overflow"), value ? QString() : QStringLiteral("hidden"));
}

float TDouyinStyledObject::GetRotation() const
{
    return float(DyParseNumber(Style(QStringLiteral("rotation"))));
}

void TDouyinStyledObject::SetRotation(float value)
{
    SetStyle(QStringLiteral("rotation"), value == 0 ? QString() : FormatNumber(value));
}

int TDouyinStyledObject::GetZIndex() const
{
    return Style(QStringLiteral("zIndex")).trimmed().toInt();
}

void TDouyinStyledObject::SetZIndex(int value)
{
    SetStyle(QStringLiteral("zIndex"), value == 0 ? QString() : QString::number(value));
}

void TDouyinStyledObject::Clear()
{
    TDouyinWaybillBaseObject::Clear();
    FStyles.clear();
}

void TDouyinStyledObject::BeforeSave()
{
    // The attribute is rebuilt from the whole list every time, so a style written straight into
    // the attribute after loading is lost here. An empty list removes the attribute.
    SetAttr("style", StyleText());
}

void TDouyinStyledObject::AfterLoad()
{
    SetStyleText(Attr("style"));
}

// --- texts ----------------------------------------------------------------------------------------------

pugi::xml_node TDouyinWaybillBaseTextObject::TextElement(bool create) const
{
    pugi::xml_node text;
    // The last "text" element is the one a loaded text reads.
    for (pugi::xml_node child = Node().first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && QByteArray(child.name()) == "text")
            text = child;
    // Creating the element changes the XML although the method is const, because the node is a
    // handle and not part of this object's own data. Readers pass false and may get an empty
    // handle, which simply has no children.
    if (!text && create)
        text = Node().append_child("text");
    return text;
}

QString TDouyinWaybillBaseTextObject::GetValue() const
{
    const pugi::xml_node text = TextElement(false);
    // Only a CDATA section counts as the value. Plain text is not seen here until AfterLoad has
    // converted it.
    for (pugi::xml_node child = text.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_cdata)
            return QString::fromUtf8(child.value());
    return QString();
}

void TDouyinWaybillBaseTextObject::SetValue(const QString &value)
{
    // The first CDATA section is overwritten in place; when there is none, one is added after the
    // existing content.
    pugi::xml_node text = TextElement(true);
    pugi::xml_node cdata;
    for (pugi::xml_node child = text.first_child(); child && !cdata; child = child.next_sibling())
        if (child.type() == pugi::node_cdata)
            cdata = child;
    if (!cdata)
        cdata = text.append_child(pugi::node_cdata);
    cdata.set_value(value.toUtf8().constData());
}

void TDouyinWaybillBaseTextObject::Clear()
{
    TDouyinStyledObject::Clear();
}

void TDouyinWaybillBaseTextObject::BeforeSave()
{
    // The base call must come first, since it puts the fresh style text on the layout element,
    // from where it is moved below. The style list itself is not changed, so saving twice in a row
    // gives the same XML.
    TDouyinStyledObject::BeforeSave();
    // In the file the style belongs to the "text" element.
    pugi::xml_node text = TextElement(true);
    const QByteArray style = Attr("style").toUtf8();
    text.remove_attribute("style");
    if (!style.isEmpty())
        text.append_attribute("style").set_value(style.constData());
    Node().remove_attribute("style");
}

void TDouyinWaybillBaseTextObject::AfterLoad()
{
    pugi::xml_node text = TextElement(true);
    pugi::xml_node cdata;
    for (pugi::xml_node child = text.first_child(); child && !cdata; child = child.next_sibling())
        if (child.type() == pugi::node_cdata)
            cdata = child;
    if (!cdata) {
        // Plain content becomes the CDATA section it is saved as.
        const QByteArray content = text.text().get();
        // The content was copied before this loop because the original string belongs to the nodes
        // being removed.
        while (text.first_child())
            text.remove_child(text.first_child());
        text.append_child(pugi::node_cdata).set_value(content.constData());
    }
    // Whatever the source element was called, its copy goes by this name from here on.
    Node().set_name("layout");
    // The style has to be back on the layout element before the base AfterLoad runs, because that
    // is where it is parsed from.
    SetAttr("style", QString::fromUtf8(text.attribute("style").value()));
    text.remove_attribute("style");
    TDouyinStyledObject::AfterLoad();
}

TDouyinWaybillTextObject::TDouyinWaybillTextObject()
{
    FFont.Name = QStringLiteral("Arial");
    FFont.Size = 8;
}

void TDouyinWaybillTextObject::Clear()
{
    TDouyinWaybillBaseTextObject::Clear();
    FFont = TWaybillFont();
    FFont.Name = QStringLiteral("Arial");
    FFont.Size = 12;
    FFontColor = Qt::black;
    FFontChanged = false;
}

void TDouyinWaybillTextObject::BeforeSave()
{
    // Font fields go into the style list before the base call at the end turns that list into XML;
    // in the other order the file would carry the previous font. Switched-off flags are stored as
    // missing entries.
    SetStyle(QStringLiteral("fontWeight"), FFont.Bold ? QStringLiteral("bold") : QString());
    SetStyle(QStringLiteral("fontItalic"), FFont.Italic ? QStringLiteral("true") : QString());
    SetStyle(QStringLiteral("fontUnderline"), FFont.Underline ? QStringLiteral("true") : QString());
    SetStyle(QStringLiteral("fontFamily"), FFont.Name);
    // The stored size includes the scale: 9 at a scale of 1.5 is 13.5 and is written as 14.
    // Loading gives 14 / 1.5 = 9.33, rounded to 9. The scale itself is not in the XML, so the size
    // comes back only if the same scale is set when loading.
    SetStyle(QStringLiteral("fontSize"), QString::number(DyRoundEven(double(FFont.Size) * FFontScale)));
    SetStyle(QStringLiteral("fontColor"), ColorName(FFontColor));
    FFontChanged = false;
    TDouyinWaybillBaseTextObject::BeforeSave();
}

void TDouyinWaybillTextObject::AfterLoad()
{
    // The base call fills the style list that all the reads below depend on.
    TDouyinWaybillBaseTextObject::AfterLoad();
    FFont.Bold = Style(QStringLiteral("fontWeight")) == QLatin1String("bold");
    FFont.Italic = Style(QStringLiteral("fontItalic")) == QLatin1String("true");
    FFont.Underline = Style(QStringLiteral("fontUnderline")) == QLatin1String("true");
    FFont.Name = Style(QStringLiteral("fontFamily"));
    bool ok = false;
    double size = DyParseNumber(Style(QStringLiteral("fontSize")), &ok);
    // The fallback stands for the stored size, so it is still divided by the scale below.
    if (!ok)
        size = 8;
    FFont.Size = float(DyRoundEven(size / FFontScale));
    QString color = Style(QStringLiteral("fontColor"));
    if (color.isEmpty())
        color = QStringLiteral("clWebBlack");
    else if (!color.startsWith(u'#'))
        color = QStringLiteral("clWeb") + color.left(1).toLower() + color.mid(1);
    QColor read;
    FFontColor = ColorFromName(color, read) ? read : QColor(Qt::black);
    FFontChanged = false;
}

int TDouyinWaybillText::GetAlign() const
{
    switch (GetAlignStyle()) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

void TDouyinWaybillText::SetAlign(int value)
{
    // The value must be exactly one of the three flags; a combination with a vertical flag, or any
    // other value, leaves the alignment as it is.
    if (value == Qt::AlignLeft)
        SetAlignStyle(0);
    else if (value == Qt::AlignRight)
        SetAlignStyle(1);
    else if (value == Qt::AlignHCenter)
        SetAlignStyle(2);
}

int TDouyinWaybillText::GetLayout() const
{
    switch (GetVAlign()) {
    case 1: return Qt::AlignVCenter;
    case 2: return Qt::AlignBottom;
    default: return Qt::AlignTop;
    }
}

void TDouyinWaybillText::SetLayout(int value)
{
    SetVAlign(value == Qt::AlignVCenter ? 1 : value == Qt::AlignBottom ? 2 : 0);
}

bool TDouyinWaybillText::GetWrap() const
{
    return Style(QStringLiteral("wrap")).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

void TDouyinWaybillText::SetWrap(bool value)
{
    SetStyle(QStringLiteral("wrap"), value ? QString() : QStringLiteral("false"));
}

QString TDouyinWaybillText::ToPlaceholders(const QString &designed)
{
    // The brackets must enclose at least one character and no further bracket. "[name]" becomes
    // "<%=_data.name%>", "[]" stays as typed, and in "[[a]]" only the inner pair is replaced.
    static const QRegularExpression field(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    QString value = designed;
    value.replace(field, QStringLiteral("<%=_data.\\1%>"));
    return value;
}

QString TDouyinWaybillText::FromPlaceholders(const QString &value)
{
    // The shortest match is taken, so two placeholders side by side become "[a][b]" and not one
    // long field.
    static const QRegularExpression placeholder(QStringLiteral("<%=_data\\.(.*?)%>"));
    QString shown = value;
    shown.replace(placeholder, QStringLiteral("[\\1]"));
    return shown;
}

IWaybillControl *TDouyinWaybillText::CreateControl(QObject *owner)
{
    // With a widget as owner, Qt deletes the box together with it. Any other owner gives a box
    // without a parent, which the caller has to delete.
    return new TDouyinMemoControl(qobject_cast<QWidget *>(owner));
}

void TDouyinWaybillText::ApplyToControl(IWaybillControl *control)
{
    TDouyinWaybillTextObject::ApplyToControl(control);
    auto *memo = dynamic_cast<TDouyinMemoControl *>(control);
    if (!memo)
        return;
    memo->setPlainText(FromPlaceholders(GetValue()));
    QTextOption option = memo->document()->defaultTextOption();
    option.setAlignment(Qt::Alignment(GetAlign()));
    memo->document()->setDefaultTextOption(option);
    // The const overload is chosen on purpose: the other one marks the font as changed, and merely
    // showing a text must not do that.
    const TWaybillFont &font = std::as_const(*this).Font();
    QFont qfont(font.Name);
    qfont.setPointSizeF(font.Size > 0 ? font.Size : 8);
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    memo->setFont(qfont);
}

void TDouyinWaybillText::ReadFromControl(IWaybillControl *control)
{
    TDouyinWaybillTextObject::ReadFromControl(control);
    auto *memo = dynamic_cast<TDouyinMemoControl *>(control);
    if (!memo)
        return;
    const QFont qfont = memo->font();
    TWaybillFont &font = Font();
    font.Name = qfont.family();
    font.Size = float(qfont.pointSizeF());
    font.Bold = qfont.bold();
    font.Italic = qfont.italic();
    font.Underline = qfont.underline();
    // Writes the font just read into the styles and clears the changed mark that Font() set above.
    // The alignment below is set afterwards, so it sits in the style list until the next
    // BeforeSave, such as the one in GetTemplateSource.
    BeforeSave();
    // The mask drops the vertical flags so that the equality tests work. Justified text falls
    // through to left.
    const Qt::Alignment align = memo->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask;
    SetAlign(align == Qt::AlignHCenter ? int(Qt::AlignHCenter) : align == Qt::AlignRight ? int(Qt::AlignRight) : int(Qt::AlignLeft));
    const QString text = memo->toPlainText();
    // An empty box does not erase the stored value. Text without an opening bracket cannot hold a
    // field and is stored as typed.
    if (!text.isEmpty())
        SetValue(text.contains(u'[') ? ToPlaceholders(text) : text);
}

// --- the page -------------------------------------------------------------------------------------------

TDouyinWaybillPageObject::TDouyinWaybillPageObject() : TDouyinWaybillBaseObject(QStringLiteral("layout"), true)
{
    // Starting size and id of a new page. Load clears them first, so a loaded page has only the
    // attributes of its file, and a missing width then reads as 0.
    SetAttr("width", QStringLiteral("7.6"));
    SetAttr("height", QStringLiteral("13"));
    SetAttr("id", QStringLiteral("CUSTOM_AREA"));
}

void TDouyinWaybillPageObject::Clear()
{
    TDouyinWaybillBaseObject::Clear();
}

void TDouyinWaybillPageObject::LoadLayoutNode(const pugi::xml_node &element)
{
    // Walks the tree depth first. A text child turns the element around it into a page text; any
    // other child is searched in turn. With element A holding a text followed by element B with
    // its own text, the page gets A and then B, side by side. Elements without a text at any depth
    // leave nothing behind.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (QByteArray(child.name()) != "text") {
            LoadLayoutNode(child);
            continue;
        }
        auto text = std::make_shared<TDouyinWaybillText>();
        Add(text);
        text->CopyElement(element);
        // The fields nested inside become texts of their own: the copy keeps only this field's content, so
        // that saving writes each field once.
        pugi::xml_node own = text->Node();
        for (pugi::xml_node inner = own.first_child(); inner;) {
            // The next sibling is fetched first, because removing a node makes its handle
            // unusable.
            const pugi::xml_node next = inner.next_sibling();
            if (inner.type() == pugi::node_element && QByteArray(inner.name()) != "text")
                own.remove_child(inner);
            inner = next;
        }
        // Runs last, once the copy is complete and trimmed, since it reads the style and value out
        // of the copied element.
        text->AfterLoad();
    }
}

void TDouyinWaybillPageObject::Load(const pugi::xml_document &doc)
{
    // The page is emptied before the root is looked for, so a well-formed document without a
    // top-level layout element leaves an empty page and raises nothing.
    Clear();
    pugi::xml_node root;
    for (pugi::xml_node node = doc.first_child(); node && !root; node = node.next_sibling())
        if (node.type() == pugi::node_element && QByteArray(node.name()) == "layout")
            root = node;
    if (!root)
        return;
    // Only attributes are taken over. The root's children live on as separate texts, and copying
    // them here too would write each field twice on saving.
    for (const pugi::xml_attribute &a : root.attributes())
        Node().append_attribute(a.name()).set_value(a.value());
    LoadLayoutNode(root);
    AfterLoad();
}

void TDouyinWaybillPageObject::FromString(const QString &text)
{
    pugi::xml_document doc;
    const QByteArray bytes = text.toUtf8();
    // The bytes were just encoded as UTF-8, so that is forced, whatever encoding a declaration in
    // the text names. Parsing happens before Load, so invalid XML raises while the current page is
    // still intact.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        RaiseShopError(-16, QStringLiteral("抖音自定义区模板不是有效的XML"));
    Load(doc);
}

void TDouyinWaybillPageObject::LoadFromStream(QIODevice &stream)
{
    // Reads from the stream's current position to its end.
    const QByteArray bytes = stream.readAll();
    pugi::xml_document doc;
    // The encoding comes from the byte-order mark (UTF-8 without one).
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_auto))
        RaiseShopError(-16, QStringLiteral("抖音自定义区模板不是有效的XML"));
    Load(doc);
}

void TDouyinWaybillPageObject::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseShopError(-16, QStringLiteral("无法打开抖音自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

void TDouyinWaybillPageObject::SaveToFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-16, QStringLiteral("无法写入抖音自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    // GetTemplateSource runs the write-back of the page and its texts itself, so callers need not
    // call BeforeSave first.
    file.write(DyXmlDeclaration + "\r\n" + GetTemplateSource().toUtf8());
}

void TDouyinWaybillPageObject::SaveToStream(QIODevice &stream)
{
    stream.write(GetTemplateSource().toUtf8());
}

QRectF TDouyinWaybillPageObject::GetCustomArea() const
{
    const float left = Number("left");
    const float top = Number("top");
    // Built from two corners: left 1 with width 7.6 puts the right edge at 8.6.
    return QRectF(QPointF(left, top), QPointF(left + GetWidth(), top + GetHeight()));
}

void TDouyinWaybillPageObject::SetCustomArea(const QRectF &value)
{
    SetAttr("left", FormatNumber(value.left()));
    SetAttr("top", FormatNumber(value.top()));
    SetWidth(float(value.width()));
    SetHeight(float(value.height()));
}

void TDouyinWaybillPageObject::SetOrigin(const QPointF &value)
{
    SetAttr("left", FormatNumber(value.x()));
    SetAttr("top", FormatNumber(value.y()));
}

void TDouyinWaybillPageObject::ApplyToControl(IWaybillControl *control)
{
    // The page always sits at the control's origin. Its own left and top are not shown, which is
    // why ReadFromControl takes back only the size and leaves the origin alone.
    if (control)
        SetControlBounds(*control, QRectF(0, 0, GetWidth(), GetHeight()));
}

void TDouyinWaybillPageObject::ReadFromControl(IWaybillControl *control)
{
    if (!control)
        return;
    const QRectF bounds = GetControlBounds(*control);
    SetWidth(float(bounds.width()));
    SetHeight(float(bounds.height()));
}

// --- the factory ----------------------------------------------------------------------------------------

IWaybillBaseObjectPtr CreateDouyinTemplateObject(const TInterfaceId &iid)
{
    // Each call makes a new, independent object; a text made here belongs to no page until it is
    // added to one.
    if (iid == IWaybillText::Iid())
        return std::make_shared<TDouyinWaybillText>();
    if (iid == IWaybillPageObject::Iid())
        return std::make_shared<TDouyinWaybillPageObject>();
    return nullptr;
}
