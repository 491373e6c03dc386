/*
 * Turns the seller's custom area of a Cainiao waybill into a print layout and the data for it. A
 * design is a JSON list of named boxes, kept as Base64 in an ini file under the template code;
 * LoadItems and CustomTemplate read it and fall back to a default. BuildLpml makes the layout, in
 * which each box refers to its text by name, and BuildData fills the macros and stores the texts
 * under those names. Both must therefore get the same list.
 */
#include "adapters/taobao/cainiao_custom_area.h"

#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "runtime/codec.h"
#include "runtime/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <cmath>
#include <sstream>

namespace CainiaoCustomArea {

namespace {

// The key under which StoreItems writes and StoredItems reads, in the section named by the
// template code. Changing it would lose sight of the designs already saved.
const QString ItemsKey = QStringLiteral("CustomProgramData");
const QString PlainStyle = QStringLiteral("align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;");
const QString BoldStyle = QStringLiteral("align:left;fontFamily:黑体;fontSize:9;fontWeight:bold;");
// Names in square brackets are macros that ReplaceMacros fills from the user data when the waybill
// is built.
const QString FirstText = QStringLiteral("订单编号：[订单编号]  买家旺旺：[买家旺旺]\r\n[物品明细] [买家留言] [卖家备注]");
const QString SecondText = QStringLiteral("共：[总数量]件  [打印时间]  页：[页码]/[总页数]");

// Position and size are in pixels, four to the millimetre; BuildLpml converts them by these key
// names.
TJson Item(const QString &name, int left, int top, int width, int height, const QString &text, const QString &style)
{
    TJson item = TJson::Object();
    item.Add(QStringLiteral("name"), name);
    item.Add(QStringLiteral("left"), left);
    item.Add(QStringLiteral("top"), top);
    item.Add(QStringLiteral("width"), width);
    item.Add(QStringLiteral("height"), height);
    item.Add(QStringLiteral("text"), text);
    item.Add(QStringLiteral("style"), style);
    return item;
}

// The narrow first box is 300 pixels or 75 mm wide, the wide one 392 or 98 mm. The second box has
// to start below the first: 4 + 105 = 109 in the narrow list, and 4 + 130 = 134 in the wide one,
// where it starts at 136.
TJson DefaultList(bool narrow)
{
    TJson list = TJson::Array();
    if (narrow) {
        list.Add(Item(QStringLiteral("velmora0"), 2, 4, 300, 105, FirstText, PlainStyle));
        list.Add(Item(QStringLiteral("velmora1"), 2, 109, 300, 20, SecondText, BoldStyle));
    } else {
        list.Add(Item(QStringLiteral("velmora0"), 4, 4, 392, 130, FirstText, PlainStyle));
        list.Add(Item(QStringLiteral("velmora1"), 4, 136, 336, 20, SecondText, BoldStyle));
    }
    return list;
}

// Empty text, broken JSON and JSON that is no array all give the default. An empty array is a
// valid design and stays empty.
TJson ParseList(const QString &text, bool narrowDefault)
{
    TJson list;
    if (!text.isEmpty() && list.TryParse(text.toUtf8()) && list.IsArray())
        return list;
    return DefaultList(narrowDefault);
}

QString Setting(const QString &key, const QString &def)
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local ? local->ValueByPath(QStringLiteral("Waybill.Config.Cainiao.") + key, def) : def;
}

// Leaves of the user data as macros: "a.b" becomes "a_b".
void CollectMacros(const TJson &node, const QString &prefix, QHash<QString, QString> &macros)
{
    // Walks down to the leaves and joins the keys on the way. Should two paths give the same name,
    // as "a" with "b" inside and a plain "a_b" do, the later one wins.
    if (node.IsObject()) {
        for (int i = 0; i < node.Count(); ++i)
            CollectMacros(node[i], prefix.isEmpty() ? node.NameAt(i) : prefix + u'_' + node.NameAt(i), macros);
    } else if (node.IsArray()) {
        // Array positions count from 0 and become part of the name: the second entry of "items" is
        // "items_1".
        for (int i = 0; i < node.Count(); ++i)
            CollectMacros(node[i], prefix.isEmpty() ? QString::number(i) : prefix + u'_' + QString::number(i), macros);
    } else if (!prefix.isEmpty()) {
        // A null is entered as an empty text, so its placeholder vanishes instead of being
        // printed. A bare value at the top has no name and is skipped.
        macros.insert(prefix, node.IsNull() ? QString() : node.AsString());
    }
}

// Goes through the text once from left to right. Inserted values are not searched again, so a
// bracket inside a buyer's message is printed as it is.
QString ReplaceMacros(const QString &text, const QHash<QString, QString> &macros)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        out += QStringView(text).mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        const auto found = macros.constFind(name);
        if (found != macros.constEnd()) {
            out += *found;
            i = close + 1;
        } else if (name.startsWith(QStringLiteral("物流选项")) && !name.contains(u'[')) {
            // An option the run did not choose prints nothing, never its placeholder.
            i = close + 1;
        } else {
            // Not a macro: keep the bracket and look again after it (the name may hold another "[").
            out += u'[';
            // In "[[总数量]" the first try reads the name "[总数量", which is unknown; one bracket is
            // kept and the next try finds the macro.
            i = open + 1;
        }
    }
    // Copies what follows the last macro, including an opening bracket that is never closed.
    out += QStringView(text).mid(i);
    return out;
}

} // namespace

// Looks at the second character alone: "C1" is narrow, "C2" is not, and a code of one character
// counts as wide.
bool IsNarrowTemplateCode(const QString &templateCode)
{
    return templateCode.size() > 1 && templateCode.at(1) == u'1';
}

QString DefaultItems(bool narrow)
{
    return DefaultList(narrow).ToString();
}

// An empty result means that no design is stored; the loaders then take a default.
QString StoredItems(const TIniFile &ini, const QString &templateCode)
{
    const QString stored = ini.ReadString(templateCode, ItemsKey);
    if (stored.isEmpty())
        return QString();
    return QString::fromUtf8(Base64Decode(stored.toLatin1()));
}

// Stricter than ParseList, which accepts any array: here each item must be an object with a name,
// because the name ties the box to its text. An empty list passes.
bool IsItemList(const QString &json)
{
    TJson items;
    if (!items.TryParse(json.toUtf8()) || !items.IsArray())
        return false;
    for (int i = 0; i < items.Count(); ++i)
        if (!items[i].IsObject() || items[i].ValueByName(QStringLiteral("name")).isEmpty())
            return false;
    return true;
}

// A missing entry is not broken; only one that is present and cannot be read as an item list is.
bool StoredItemsBroken(const TIniFile &ini, const QString &templateCode)
{
    return !ini.ReadString(templateCode, ItemsKey).isEmpty() && !IsItemList(StoredItems(ini, templateCode));
}

TJson LoadItems(const TIniFile &ini, const QString &templateCode)
{
    return ParseList(StoredItems(ini, templateCode), IsNarrowTemplateCode(templateCode));
}

TJson CustomTemplate(const TIniFile &ini, const QString &templateCode, const TJson &templateExts)
{
    // The seller's own design first; the template's list only as the default.
    TJson stored;
    if (stored.TryParse(StoredItems(ini, templateCode).toUtf8()) && stored.IsArray())
        return stored;
    TJson fallback;
    fallback.TryParse(DefaultCustomTemplate(templateCode, templateExts).toUtf8());
    // The template's default can be a free string, so it is parsed and checked again here; the
    // built-in list is the last resort.
    return fallback.IsArray() ? fallback : DefaultList(IsNarrowTemplateCode(templateCode));
}

// Tries the sources in order: the template's own list, as an array or as non-empty text, then the
// page height, then the template code.
QString DefaultCustomTemplate(const QString &templateCode, const TJson &templateExts)
{
    if (const TJson *list = templateExts.IsObject() ? templateExts.Find(QStringLiteral("custom_template")) : nullptr) {
        if (list->IsArray())
            return list->ToString();
        if (!list->AsString().isEmpty())
            return list->AsString();
    }
    if (templateExts.IsObject() && templateExts.Find(QStringLiteral("Page"))) {
        const TJson *height = templateExts.ItemByPath(QStringLiteral("Page.Height"));
        // A page without a height counts as 180 and so as wide; 160 and below is narrow.
        return DefaultItems((height ? height->AsFloat(180) : 180.0) <= 160);
    }
    return DefaultItems(templateCode.startsWith(QStringLiteral("C1")));
}

// Base64 keeps the JSON, with its quotes, line breaks and Chinese text, within a plain ini value.
// StoredItems undoes it.
bool StoreItems(TIniFile &ini, const QString &templateCode, const TJson &items)
{
    return ini.WriteString(templateCode, ItemsKey, QString::fromLatin1(Base64Encode(items.ToUtf8())));
}

// Examples: 11 pixels are 2.75 and give 3; 10 are 2.5 and give 2; 14 are 3.5 and give 4.
int PixelsToMm(qint64 pixels)
{
    // A quarter is exact in binary; halves go to the even neighbour.
    const double mm = double(pixels) / 4.0;
    const double floor = std::floor(mm);
    const double fraction = mm - floor;
    double rounded = floor;
    // The remainder is compared with 0 and not with 1 because it is -1 for a negative odd number:
    // -2 pixels are -0.5, the floor is -1, and the result is 0.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1;
    return int(rounded);
}

QString BuildLpml(const QString &itemList, bool narrowDefault)
{
    return BuildLpml(ParseList(itemList, narrowDefault),
                     {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("40")});
}

QString BuildLpml(const TJson &items, const QStringList &rootBox, const QList<TLpmlBox> &extra)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("layout");
    // pugixml copies the value into the document, so the temporary UTF-8 buffer may end with the
    // statement.
    const auto set = [](pugi::xml_node node, const char *name, const QString &value) {
        node.append_attribute(name).set_value(value.toUtf8().constData());
    };
    const QString ns = LpmlNamespace();
    set(root, "id", QStringLiteral("CUSTOM_AREA"));
    set(root, "xmlns", ns);
    set(root, "xmlns:xsi", QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    set(root, "xsi:schemaLocation", ns + u' ' + LpmlSchemaLocation());
    set(root, "xmlns:editor", LpmlEditorNamespace());
    set(root, "left", rootBox.value(0));
    set(root, "top", rootBox.value(1));
    set(root, "width", rootBox.value(2));
    set(root, "height", rootBox.value(3));
    set(root, "style", QStringLiteral("overflow:hidden;"));
    // Takes the edges as finished text in the order left, top, width, height. Items are converted
    // to millimetres first; the extra boxes are written as given and must already be in the
    // layout's unit.
    const auto addBox = [&](const QStringList &edges, const QString &name, const QString &style) {
        pugi::xml_node box = root.append_child("layout");
        const char *names[] = {"left", "top", "width", "height"};
        for (int e = 0; e < 4; ++e)
            set(box, names[e], edges.value(e));
        pugi::xml_node text = box.append_child("text");
        set(text, "editor:_printName_", name);
        set(text, "style", style);
        // CDATA keeps the "<%= %>" expression as it is; in ordinary text the angle bracket would
        // be escaped. The name must match a key of BuildData.
        text.append_child(pugi::node_cdata).set_value(("<%=_data." + name + "%>").toUtf8().constData());
    };
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &item = items[i];
        QStringList edges;
        for (const char *edge : {"left", "top", "width", "height"})
            edges << QString::number(PixelsToMm(item.IntByName(QString::fromLatin1(edge))));
        addBox(edges, item.ValueByName(QStringLiteral("name")), item.ValueByName(QStringLiteral("style")));
    }
    for (const TLpmlBox &box : extra)
        addBox({box.left, box.top, box.width, box.height}, box.name, box.style);
    // Written without indentation and without pugixml's own declaration, as the line with version
    // and encoding is put in front by hand.
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") + QString::fromStdString(out.str());
}

void SaveLpmlFile(const QString &fileName, const QString &itemList)
{
    // The file name without its last extension serves as the template code and picks the default
    // width. The text is built before the file is opened, so a failure while building does not
    // truncate an existing file.
    const QString lpml = BuildLpml(itemList, IsNarrowTemplateCode(QFileInfo(fileName).completeBaseName()));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lpml.toUtf8()) < 0)
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1：%2").arg(fileName, file.errorString()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
QString LoadLpmlFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // A byte order mark settles the encoding. Without one, strict UTF-8 is tried first.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    // The decoder object is used because it reports invalid bytes; such a file is read again as
    // GB18030. Plain ASCII comes out the same either way.
    return utf8.hasError() ? FromGb18030(bytes) : text;
}

// The macros are collected once and applied to each box's text; the result is the "_data" object
// that the expressions of the layout read.
TJson BuildData(const TJson &items, const TJson &userData)
{
    QHash<QString, QString> macros;
    CollectMacros(userData, QString(), macros);
    TJson data = TJson::Object();
    for (int i = 0; i < items.Count(); ++i)
        data.Set(items[i].ValueByName(QStringLiteral("name")),
                 ReplaceMacros(items[i].ValueByName(QStringLiteral("text")), macros));
    return data;
}

// The local setting Waybill.Config.Cainiao.LpmlNamespace can replace the built-in value; the two
// functions below work the same way with their own keys.
QString LpmlNamespace()
{
    return Setting(QStringLiteral("LpmlNamespace"), QStringLiteral("http://cloudprint.cainiao.com/print"));
}

QString LpmlEditorNamespace()
{
    return Setting(QStringLiteral("LpmlEditorNamespace"), QStringLiteral("http://cloudprint.cainiao.com/schema/editor"));
}

// BuildLpml writes this after the namespace, since xsi:schemaLocation is a pair of namespace and
// schema place.
QString LpmlSchemaLocation()
{
    return Setting(QStringLiteral("LpmlSchemaLocation"), QStringLiteral("http://cloudprint.cainiao.com/print/lpml_schema.xsd"));
}

} // namespace CainiaoCustomArea
