/*
 * Reads a report template from its JSON document and writes it back without losing what it does
 * not know. Loading checks the format and version first, then descends from pages to bands to
 * objects, and each level keeps the JSON it came from next to its typed fields. Saving starts
 * again from that kept JSON and lays the fields over it, adding a member only if the document had
 * it or its value differs from the default. The reading and writing halves therefore have to agree
 * on member names and defaults.
 */
#include "report/report_template.h"

#include "platform/model/shop_exception.h"

namespace {

// The position in each list is the enumerator's value: KindOf casts an index to the enum and the
// name functions index with the enum. A new kind must take the same place in both, or templates
// load as the wrong kind.
const QStringList BandKindNames{QStringLiteral("reportTitle"), QStringLiteral("pageHeader"), QStringLiteral("masterData"),
                                QStringLiteral("pageFooter"), QStringLiteral("reportSummary")};
const QStringList ObjectKindNames{QStringLiteral("text"), QStringLiteral("picture"), QStringLiteral("barcode"),
                                  QStringLiteral("line"), QStringLiteral("rect")};

// Raises the error, so callers may go on as if the checked condition held. Both texts are passed
// to one arg call, which fills the places in a single pass; a "%2" inside a file name is therefore
// not taken for a placeholder.
[[noreturn]] void Refuse(const QString &fileName, const QString &why)
{
    RaiseShopError(ShopErrorCode::InvalidValue,
                   QStringLiteral("无法打开报表模板%1：%2").arg(fileName.isEmpty() ? QString() : QStringLiteral("“%1”").arg(fileName), why));
}

// An invalid colour stands for no colour and becomes an empty text, which ColorOf turns back into
// an invalid one. The name is of the form #rrggbb, so transparency is not kept.
QString ColorText(const QColor &color) { return color.isValid() ? color.name(QColor::HexRgb) : QString(); }
// A missing member and an empty one differ: missing, or not a string, gives the default, while ""
// gives an invalid colour, meaning none. A black default can thus be switched off in the file by
// an empty text.
QColor ColorOf(const TJson &json, const QString &name, const QColor &def)
{
    const TJson *member = json.Find(name);
    if (!member || !member->IsString())
        return def;
    const QString text = member->AsString();
    return text.isEmpty() ? QColor() : QColor(text);
}

// Writes a known member where the file had it or where the value is not the default, so an unchanged
// template saves to the document it was loaded from.
template <typename T>
void Put(TJson &json, const QString &name, const T &value, const T &def)
{
    // With a default of false, a member the file spells out as false is written again, one it
    // leaves out stays out, and true is written in both cases.
    if (json.Contains(name) || !(value == def))
        json.Set(name, TJson(value));
}
void PutNumber(TJson &json, const QString &name, double value, double def)
{
    if (!json.Contains(name) && value == def)
        return;
    // Whole values go out as integers, so a 12 in the file does not come back as a floating-point
    // number; 12.5 stays as it is.
    if (value == double(qint64(value)))
        json.Set(name, TJson(qint64(value)));
    else
        json.Set(name, TJson(value));
}
void PutColor(TJson &json, const QString &name, const QColor &value, const QColor &def)
{
    // Colours are compared as texts, so two that differ only in transparency count as equal. If
    // the file had a colour and it was cleared, "" is written, which reads back as no colour.
    Put(json, name, ColorText(value), ColorText(def));
}
// A nested object member (font, margins …): edited in place, dropped again when it stayed empty.
template <typename F>
void PutObject(TJson &json, const QString &name, F fill)
{
    // Starting from the loaded object keeps its unknown members; a member of another type is
    // replaced by a fresh object.
    TJson nested = json.Contains(name) && json[name].IsObject() ? json[name] : TJson::Object();
    fill(nested);
    // An object the file had is written even when empty. For one it lacked, fill must have added
    // at least one member, so a text with the default font gains no "font".
    if (json.Contains(name) || nested.Count() > 0)
        json.Set(name, nested);
}

// The kind named by a "type" member; anything else is refused, never guessed.
int KindOf(const TJson &json, const QStringList &names, const QString &what, const QString &fileName)
{
    const QString type = json.ValueByName(QStringLiteral("type"));
    // The comparison is exact, upper and lower case included, and the index found is the enum
    // value: "masterData" gives 2.
    const qsizetype kind = names.indexOf(type);
    if (kind < 0)
        Refuse(fileName, QStringLiteral("未知的%1类型“%2”").arg(what, type));
    return int(kind);
}

TReportFont FontFrom(const TJson &json)
{
    // The default-built font supplies the family and size for members the file leaves out.
    TReportFont font;
    font.Family = json.ValueByName(QStringLiteral("family"), font.Family);
    font.Size = json.FloatByName(QStringLiteral("size"), font.Size);
    font.Bold = json.BoolByName(QStringLiteral("bold"));
    font.Italic = json.BoolByName(QStringLiteral("italic"));
    font.Color = ColorOf(json, QStringLiteral("color"), Qt::black);
    return font;
}
void FontTo(TJson &json, const TReportFont &font)
{
    const TReportFont def;
    Put(json, QStringLiteral("family"), font.Family, def.Family);
    PutNumber(json, QStringLiteral("size"), font.Size, def.Size);
    Put(json, QStringLiteral("bold"), font.Bold, def.Bold);
    Put(json, QStringLiteral("italic"), font.Italic, def.Italic);
    PutColor(json, QStringLiteral("color"), font.Color, def.Color);
}

// Reads the members of all kinds whatever this object's kind is; ObjectTo later writes only those
// belonging to the kind. An unknown type raises an error, which ends the loading of the whole
// template.
TReportObject ObjectFrom(const TJson &json, const QString &fileName)
{
    TReportObject object;
    // Kept so that ObjectTo can write over it and members unknown here survive a save.
    object.Loaded = json;
    object.Kind = TReportObjectKind(KindOf(json, ObjectKindNames, QStringLiteral("对象"), fileName));
    object.Name = json.ValueByName(QStringLiteral("name"));
    object.Left = json.FloatByName(QStringLiteral("left"));
    object.Top = json.FloatByName(QStringLiteral("top"));
    object.Width = json.FloatByName(QStringLiteral("width"));
    object.Height = json.FloatByName(QStringLiteral("height"));
    object.Visible = json.ValueByName(QStringLiteral("visible"));
    object.Tag = int(json.IntByName(QStringLiteral("tag")));
    object.Text = json.ValueByName(QStringLiteral("text"));
    if (const TJson *font = json.Find(QStringLiteral("font")))
        object.Font = FontFrom(*font);
    object.Align = json.ValueByName(QStringLiteral("align"), object.Align);
    object.VAlign = json.ValueByName(QStringLiteral("valign"), object.VAlign);
    object.WordWrap = json.BoolByName(QStringLiteral("wordWrap"), true);
    object.Frame = json.BoolByName(QStringLiteral("frame"));
    if (const TJson *format = json.Find(QStringLiteral("displayFormat"))) {
        object.Format.Kind = format->ValueByName(QStringLiteral("kind"));
        object.Format.Pattern = format->ValueByName(QStringLiteral("pattern"));
        // The fallback of 2 decimals must match the one in ObjectTo. If the two differed, saving
        // an untouched format without "decimals" would add the member.
        object.Format.Decimals = int(format->IntByName(QStringLiteral("decimals"), 2));
        object.Format.Symbol = format->ValueByName(QStringLiteral("symbol"));
    }
    object.Source = json.ValueByName(QStringLiteral("source"));
    object.Stretch = json.ValueByName(QStringLiteral("stretch"), object.Stretch);
    if (const TJson *mark = json.Find(QStringLiteral("watermark"))) {
        // The mere presence of the block switches the watermark on, even with an empty text.
        object.Watermark = true;
        object.WatermarkText = mark->ValueByName(QStringLiteral("text"));
        object.WatermarkFont = mark->ValueByName(QStringLiteral("fontName"), object.WatermarkFont);
        object.WatermarkSize = int(mark->IntByName(QStringLiteral("fontSize"), object.WatermarkSize));
        object.WatermarkAlpha = int(mark->IntByName(QStringLiteral("alpha"), object.WatermarkAlpha));
        object.WatermarkBold = mark->BoolByName(QStringLiteral("bold"));
    }
    object.Symbology = json.ValueByName(QStringLiteral("symbology"), object.Symbology);
    object.Data = json.ValueByName(QStringLiteral("data"));
    object.Zoom = json.FloatByName(QStringLiteral("zoom"), 1);
    object.ShowText = json.BoolByName(QStringLiteral("showText"), true);
    object.PenWidth = json.FloatByName(QStringLiteral("penWidth"), object.PenWidth);
    // "color" here is the pen's colour; a text's colour sits inside its "font" object and is read
    // by FontFrom.
    object.PenColor = ColorOf(json, QStringLiteral("color"), Qt::black);
    object.Fill = ColorOf(json, QStringLiteral("fill"), QColor());
    return object;
}

TJson ObjectTo(const TReportObject &object)
{
    // A default-built object provides the values Put compares with, so changing a default in
    // TReportObject also changes which members are written.
    const TReportObject def;
    TJson json = object.Loaded.IsObject() ? object.Loaded : TJson::Object();
    // Set without comparing, because KindOf refuses an object whose type it does not recognise.
    json.Set(QStringLiteral("type"), TJson(ReportObjectKindName(object.Kind)));
    Put(json, QStringLiteral("name"), object.Name, def.Name);
    PutNumber(json, QStringLiteral("left"), object.Left, def.Left);
    PutNumber(json, QStringLiteral("top"), object.Top, def.Top);
    PutNumber(json, QStringLiteral("width"), object.Width, def.Width);
    PutNumber(json, QStringLiteral("height"), object.Height, def.Height);
    Put(json, QStringLiteral("visible"), object.Visible, def.Visible);
    Put(json, QStringLiteral("tag"), qint64(object.Tag), qint64(0));
    // Only the members of the object's own kind are written. Members of other kinds that the file
    // contained stay in the loaded JSON as they were.
    switch (object.Kind) {
    case TReportObjectKind::Text:
        Put(json, QStringLiteral("text"), object.Text, def.Text);
        PutObject(json, QStringLiteral("font"), [&](TJson &font) { FontTo(font, object.Font); });
        Put(json, QStringLiteral("align"), object.Align, def.Align);
        Put(json, QStringLiteral("valign"), object.VAlign, def.VAlign);
        Put(json, QStringLiteral("wordWrap"), object.WordWrap, def.WordWrap);
        Put(json, QStringLiteral("frame"), object.Frame, def.Frame);
        PutObject(json, QStringLiteral("displayFormat"), [&](TJson &format) {
            Put(format, QStringLiteral("kind"), object.Format.Kind, QString());
            Put(format, QStringLiteral("pattern"), object.Format.Pattern, QString());
            Put(format, QStringLiteral("decimals"), qint64(object.Format.Decimals), qint64(2));
            Put(format, QStringLiteral("symbol"), object.Format.Symbol, QString());
        });
        break;
    case TReportObjectKind::Picture:
        Put(json, QStringLiteral("source"), object.Source, def.Source);
        Put(json, QStringLiteral("stretch"), object.Stretch, def.Stretch);
        if (object.Watermark)
            PutObject(json, QStringLiteral("watermark"), [&](TJson &mark) {
                // Set even when it equals the default. Otherwise a watermark with only default
                // values would leave the block empty, PutObject would drop it, and the next load
                // would find the watermark switched off.
                mark.Set(QStringLiteral("text"), TJson(object.WatermarkText));
                Put(mark, QStringLiteral("fontName"), object.WatermarkFont, def.WatermarkFont);
                Put(mark, QStringLiteral("fontSize"), qint64(object.WatermarkSize), qint64(def.WatermarkSize));
                Put(mark, QStringLiteral("alpha"), qint64(object.WatermarkAlpha), qint64(def.WatermarkAlpha));
                Put(mark, QStringLiteral("bold"), object.WatermarkBold, def.WatermarkBold);
            });
        else
            json.Remove(QStringLiteral("watermark"));
        break;
    case TReportObjectKind::Barcode:
        Put(json, QStringLiteral("symbology"), object.Symbology, def.Symbology);
        Put(json, QStringLiteral("data"), object.Data, def.Data);
        PutNumber(json, QStringLiteral("zoom"), object.Zoom, def.Zoom);
        Put(json, QStringLiteral("showText"), object.ShowText, def.ShowText);
        break;
    case TReportObjectKind::Line:
    case TReportObjectKind::Rect:
        PutNumber(json, QStringLiteral("penWidth"), object.PenWidth, def.PenWidth);
        PutColor(json, QStringLiteral("color"), object.PenColor, def.PenColor);
        PutColor(json, QStringLiteral("fill"), object.Fill, def.Fill);
        break;
    }
    return json;
}

// Objects are read in document order, and BandTo writes them in the same order.
TReportBand BandFrom(const TJson &json, const QString &fileName)
{
    TReportBand band;
    band.Loaded = json;
    band.Kind = TReportBandKind(KindOf(json, BandKindNames, QStringLiteral("区域"), fileName));
    band.Name = json.ValueByName(QStringLiteral("name"));
    band.Height = json.FloatByName(QStringLiteral("height"));
    band.DataSet = json.ValueByName(QStringLiteral("dataset"));
    const TJson &objects = json[QStringLiteral("objects")];
    for (int i = 0; i < objects.Count(); ++i)
        band.Objects.push_back(ObjectFrom(objects[i], fileName));
    return band;
}

TJson BandTo(const TReportBand &band)
{
    TJson json = band.Loaded.IsObject() ? band.Loaded : TJson::Object();
    json.Set(QStringLiteral("type"), TJson(ReportBandKindName(band.Kind)));
    Put(json, QStringLiteral("name"), band.Name, QString());
    PutNumber(json, QStringLiteral("height"), band.Height, 0);
    Put(json, QStringLiteral("dataset"), band.DataSet, QString());
    // The array is rebuilt from the objects the band holds now, so removed, added and reordered
    // ones come out right. Unknown members follow their object, even into another band, because
    // each carries its own loaded JSON.
    TJson objects = TJson::Array();
    for (const TReportObject &object : band.Objects)
        objects.Add(ObjectTo(object));
    json.Set(QStringLiteral("objects"), objects);
    return json;
}

TReportPage PageFrom(const TJson &json, const QString &fileName)
{
    TReportPage page;
    page.Loaded = json;
    page.Name = json.ValueByName(QStringLiteral("name"));
    page.Width = json.FloatByName(QStringLiteral("width"), page.Width);
    page.Height = json.FloatByName(QStringLiteral("height"), page.Height);
    // Only the exact text "landscape" turns the page; anything else reads as portrait.
    page.Landscape = json.ValueByName(QStringLiteral("orientation")) == QStringLiteral("landscape");
    // Without a "margins" block the page keeps the margins it was built with.
    if (const TJson *margins = json.Find(QStringLiteral("margins"))) {
        page.MarginLeft = margins->FloatByName(QStringLiteral("left"));
        page.MarginTop = margins->FloatByName(QStringLiteral("top"));
        page.MarginRight = margins->FloatByName(QStringLiteral("right"));
        page.MarginBottom = margins->FloatByName(QStringLiteral("bottom"));
    }
    page.Background = json.ValueByName(QStringLiteral("background"));
    const TJson &bands = json[QStringLiteral("bands")];
    for (int i = 0; i < bands.Count(); ++i)
        page.Bands.push_back(BandFrom(bands[i], fileName));
    return page;
}

TJson PageTo(const TReportPage &page)
{
    const TReportPage def;
    TJson json = page.Loaded.IsObject() ? page.Loaded : TJson::Object();
    Put(json, QStringLiteral("name"), page.Name, def.Name);
    // -1 is the value treated as not set for width and height: it is written only where the file
    // already had the member.
    PutNumber(json, QStringLiteral("width"), page.Width, -1);
    PutNumber(json, QStringLiteral("height"), page.Height, -1);
    Put(json, QStringLiteral("orientation"), page.Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"),
        QStringLiteral("portrait"));
    // The four margins are compared with 0, so a page without margins whose file had no block does
    // not get one.
    PutObject(json, QStringLiteral("margins"), [&](TJson &margins) {
        PutNumber(margins, QStringLiteral("left"), page.MarginLeft, 0);
        PutNumber(margins, QStringLiteral("top"), page.MarginTop, 0);
        PutNumber(margins, QStringLiteral("right"), page.MarginRight, 0);
        PutNumber(margins, QStringLiteral("bottom"), page.MarginBottom, 0);
    });
    Put(json, QStringLiteral("background"), page.Background, def.Background);
    TJson bands = TJson::Array();
    for (const TReportBand &band : page.Bands)
        bands.Add(BandTo(band));
    json.Set(QStringLiteral("bands"), bands);
    return json;
}

} // namespace

QString ReportBandKindName(TReportBandKind kind) { return BandKindNames[int(kind)]; }
QString ReportObjectKindName(TReportObjectKind kind) { return ObjectKindNames[int(kind)]; }

// Throws for a document it cannot accept and otherwise returns a complete template. The checks run
// from cheap to costly: a look at the first bytes, then the parse, then format and version, and
// the pages last.
TReportTemplate TReportTemplate::FromJsonText(const QByteArray &content, const QString &fileName)
{
    // Only our own document is read: its first member names the format and the second its version.
    // Anything else (another program's report, script, binary data) is refused before it is looked at.
    QByteArray head = content.left(64).trimmed();
    // The byte order mark is not white space, so it stops the first trim; blanks after it need the
    // second. Only this short head is trimmed, while the parser gets the content unchanged. A
    // document with more than 64 leading blanks leaves an empty head and is refused.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3).trimmed();
    if (!head.startsWith('{'))
        Refuse(fileName, QStringLiteral("不是本系统的报表模板格式"));
    TJson json;
    QString error;
    if (!json.TryParse(content, &error) || !json.IsObject())
        Refuse(fileName, QStringLiteral("不是本系统的报表模板格式"));
    // The positions count, not just the names: a document with "version" before "format" is
    // refused. The count is tested first, so both places exist when they are read.
    if (json.Count() < 2 || json.NameAt(0) != QStringLiteral("format") ||
        json[0].AsString() != QLatin1String(ReportFormatName) || json.NameAt(1) != QStringLiteral("version"))
        Refuse(fileName, QStringLiteral("不是本系统的报表模板格式"));
    const qint64 version = json[1].AsInt64(-1);
    // The type is tested as well as the value, so a version that is not an integer is refused, as
    // are 0 and negative numbers.
    if (!json[1].IsInt() || version < 1)
        Refuse(fileName, QStringLiteral("报表模板版本无效"));
    // Comes after the validity test, so the advice to upgrade appears only for a proper version
    // number. Older versions from 1 up are read by the same code.
    if (version > ReportFormatVersion)
        Refuse(fileName, QStringLiteral("报表模板版本 %1 高于本程序支持的版本 %2，请升级程序").arg(version).arg(ReportFormatVersion));

    TReportTemplate report;
    // The whole document is kept as the base for ToJsonText, which is how unknown top-level
    // members reach the saved file.
    report.FSource = json;
    report.Name = json.ValueByName(QStringLiteral("name"));
    const TJson &dataSets = json[QStringLiteral("datasets")];
    for (int i = 0; i < dataSets.Count(); ++i)
        report.DataSets << dataSets[i].AsString();
    const TJson &variables = json[QStringLiteral("variables")];
    // Variables go into a list, not a map, so their order and repeated names are kept.
    for (int i = 0; i < variables.Count(); ++i)
        report.Variables.emplace_back(variables[i].ValueByName(QStringLiteral("name")),
                                      variables[i].ValueByName(QStringLiteral("value")));
    const TJson &pages = json[QStringLiteral("pages")];
    for (int i = 0; i < pages.Count(); ++i)
        report.Pages.push_back(PageFrom(pages[i], fileName));
    return report;
}

QByteArray TReportTemplate::ToJsonText() const
{
    TJson json = FSource.IsObject() ? FSource : TJson::Object();
    // These two are set before all others because FromJsonText insists on finding them as the
    // first and second members. The version written is the current one, so a template loaded from
    // an older version is saved as the current version.
    json.Set(QStringLiteral("format"), TJson(QString::fromLatin1(ReportFormatName)));
    json.Set(QStringLiteral("version"), TJson(ReportFormatVersion));
    Put(json, QStringLiteral("name"), Name, QString());
    // An emptied list is still written if the file had the member; otherwise the old names would
    // remain in the base document.
    if (json.Contains(QStringLiteral("datasets")) || !DataSets.isEmpty()) {
        TJson dataSets = TJson::Array();
        for (const QString &name : DataSets)
            dataSets.Add(TJson(name));
        json.Set(QStringLiteral("datasets"), dataSets);
    }
    if (json.Contains(QStringLiteral("variables")) || !Variables.empty()) {
        // This points into json, so it may be used only until "variables" is set again after the
        // loop.
        const TJson *before = json.Find(QStringLiteral("variables"));
        TJson variables = TJson::Array();
        for (size_t i = 0; i < Variables.size(); ++i) {
            // Extra members of a variable are matched by position, not by name. Entries beyond the
            // loaded count, or whose old entry is not an object, start empty.
            TJson item = before && int(i) < before->Count() && (*before)[int(i)].IsObject() ? (*before)[int(i)] : TJson::Object();
            item.Set(QStringLiteral("name"), TJson(Variables[i].first));
            item.Set(QStringLiteral("value"), TJson(Variables[i].second));
            variables.Add(item);
        }
        json.Set(QStringLiteral("variables"), variables);
    }
    // Set regardless of content, so even a template without pages gets an empty "pages" array.
    TJson pages = TJson::Array();
    for (const TReportPage &page : Pages)
        pages.Add(PageTo(page));
    json.Set(QStringLiteral("pages"), pages);
    return json.ToUtf8(true);
}

// Lists the objects page by page, band by band, in stored order. The pointers lead into the
// template's own containers, so changes through them alter the template. They must not be used
// after pages, bands or objects are added or removed, or after the template is gone.
std::vector<TReportObject *> TReportTemplate::AllObjects()
{
    std::vector<TReportObject *> objects;
    for (TReportPage &page : Pages)
        for (TReportBand &band : page.Bands)
            for (TReportObject &object : band.Objects)
                objects.push_back(&object);
    return objects;
}
