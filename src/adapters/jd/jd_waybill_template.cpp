// jd_waybill_template.cpp — JD's standard templates and the JSON custom-area page.
#include "adapters/jd/jd_waybill_template.h"

#include "platform/model/shop_exception.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>

#include <cmath>

namespace {

// The name between the braces may be empty, so "@{}" shows as "[]"; text without a complete "@{…}"
// comes back unchanged.
QString JdFieldsShown(QString text)
{
    static const QRegularExpression field(QStringLiteral("@\\{([^}]*)\\}"));
    return text.replace(field, QStringLiteral("[\\1]"));
}

// The reverse of JdFieldsShown. A closed pair of brackets counts as a field, so "[remark]" is
// stored as "@{remark}", while a "[" that is never closed stays plain text.
QString JdFieldsStored(QString text)
{
    static const QRegularExpression field(QStringLiteral("\\[([^\\]]*)\\]"));
    return text.replace(field, QStringLiteral("@{\\1}"));
}

// Text that is Base64 throughout (and decodes) is the stored form of a page.
bool LooksLikeBase64(const QString &text, QByteArray &decoded)
{
    // A leading "{" marks plain JSON, and blank text is no stored form either; both leave decoded
    // untouched.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'{'))
        return false;
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=\\r\\n]+$"));
    if (!base64.match(trimmed).hasMatch())
        return false;
    // The alphabet alone proves little, so strict decoding decides: misplaced padding, for
    // example, gives false. Line breaks come out first, because AbortOnBase64DecodingErrors would
    // refuse a form that was stored in several lines.
    const auto result = QByteArray::fromBase64Encoding(trimmed.toLatin1().replace("\r", "").replace("\n", ""),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    decoded = *result;
    return !decoded.isEmpty();
}

} // namespace

// --- the standard template -------------------------------------------------------------------------------------

TJdWaybillTemplate::TJdWaybillTemplate(const QString &companyCode, const TJson &entry) : TBaseWaybillTemplate(companyCode)
{
    SetCode(companyCode);
    FTemplateId = entry.IntByName(QStringLiteral("standardTemplateId"));
    SetUrl(entry.ValueByName(QStringLiteral("standardTemplateUrl")));
    SetDisplayName(entry.ValueByName(QStringLiteral("standardTemplateName")));
    // An entry without a type counts as 1. A number outside 1 to 6 is not cast to the enum, so the
    // bill type then stays as the base class set it.
    const qint64 type = entry.IntByName(QStringLiteral("standardWaybillType"), 1);
    if (type >= 1 && type <= 6)
        SetBillType(TWaybillType(type));
}

QString TJdWaybillTemplate::GetContent()
{
    // The base class delivers the Base64 text. This decoding is the lenient one, which skips
    // characters outside the alphabet, so line breaks in the download do no harm.
    const QString content = TBaseWaybillTemplate::GetContent();
    return content.isEmpty() ? content : QString::fromUtf8(QByteArray::fromBase64(content.toLatin1()));
}

// --- nodes ------------------------------------------------------------------------------------------------------

TJdBaseWaybillObject::TJdBaseWaybillObject(const QString &nodeName, bool isContainer) : TWaybillBaseObject(nodeName, nodeName, isContainer)
{
}

// Rounds values from zero up to two places by adding half before cutting: 1.236 becomes 123.6,
// then 124.1, is cut to 124 and gives 1.24.
double TJdBaseWaybillObject::Rounded(double value)
{
    return std::trunc(value * 100.0 + 0.5) / 100.0;
}

// Font and alignment live in members until BeforeSave writes them into FData, so it has to run
// before the JSON is made. The cast is needed because asking for the source therefore changes the
// node's attributes.
QString TJdBaseWaybillObject::GetTemplateSource() const
{
    const_cast<TJdBaseWaybillObject *>(this)->BeforeSave();
    return QString::fromUtf8(FData.ToUtf8());
}

// Starts with the node itself, so a page finds itself, then climbs the weak parent links. Null
// means the node was never added to a page or its page is gone. The plain pointer keeps nothing
// alive and is good only while somebody else owns the page.
const TJdWaybillPage *TJdBaseWaybillObject::PageAbove() const
{
    if (const auto *page = dynamic_cast<const TJdWaybillPage *>(this))
        return page;
    for (auto parent = FParent.lock(); parent; parent = parent->FParent.lock())
        if (const auto *page = dynamic_cast<const TJdWaybillPage *>(parent.get()))
            return page;
    return nullptr;
}

QPointF TJdBaseWaybillObject::GetOrigin() const
{
    const TJdWaybillPage *page = PageAbove();
    return page ? page->GetCustomArea().topLeft() : QPointF(0, 0);
}

// For a node without a page this does nothing, just as GetOrigin then answers (0, 0). On a text it
// moves the area of the whole page, not the text.
void TJdBaseWaybillObject::SetOrigin(const QPointF &value)
{
    auto *page = const_cast<TJdWaybillPage *>(PageAbove());
    if (!page)
        return;
    const QRectF area = page->GetCustomArea();
    page->SetCustomArea(QRectF(value, area.size()));
}

// --- texts ------------------------------------------------------------------------------------------------------

TJdWaybillText::TJdWaybillText() : TJdBaseWaybillObject(QStringLiteral("text"), false)
{
    // These values match the initial FAlignment (left) and FLayout (top).
    FData.Set(QStringLiteral("type"), QStringLiteral("text"));
    FData.Set(QStringLiteral("justifyContent"), QStringLiteral("flex-start"));
    FData.Set(QStringLiteral("alignItem"), QStringLiteral("flex-start"));
}

QString TJdWaybillText::GetValue() const
{
    return JdFieldsShown(FData.ValueByName(QStringLiteral("content")));
}

void TJdWaybillText::SetValue(const QString &value)
{
    FData.Set(QStringLiteral("content"), JdFieldsStored(value));
}

// FFont, FAlignment and FLayout are the truth while editing, and this overwrites their attributes
// in FData. It must run before each save, or the JSON keeps the old look. Bold is stored by the
// presence of "fontWeight", so the member is removed for normal text.
void TJdWaybillText::BeforeSave()
{
    if (FFont.Bold)
        FData.Set(QStringLiteral("fontWeight"), QStringLiteral("bold"));
    else
        FData.Remove(QStringLiteral("fontWeight"));
    FData.Set(QStringLiteral("fontName"), FFont.Name);
    // Stored as a whole number: size 10 at scale 1.5 becomes 15, and AfterLoad divides 15 by 1.5
    // to get 10 again.
    FData.Set(QStringLiteral("fontSize"), qint64(std::trunc(FFont.Size * FFontScale)));
    // An alignment other than right or centre is stored as "flex-start"; the vertical one below
    // works alike, with bottom and centre.
    FData.Set(QStringLiteral("justifyContent"), FAlignment == Qt::AlignRight     ? QStringLiteral("flex-end")
                                                : FAlignment == Qt::AlignHCenter ? QStringLiteral("center")
                                                                                 : QStringLiteral("flex-start"));
    FData.Set(QStringLiteral("alignItem"), FLayout == Qt::AlignVCenter  ? QStringLiteral("center")
                                           : FLayout == Qt::AlignBottom ? QStringLiteral("flex-end")
                                                                        : QStringLiteral("flex-start"));
}

// The counterpart of BeforeSave. It must follow each load, because the next save writes the
// members back: without it a loaded "fontSize" of 14 would be replaced by the initial 10.
void TJdWaybillText::AfterLoad()
{
    FFont.Bold = FData.ValueByName(QStringLiteral("fontWeight")) == QLatin1String("bold");
    FFont.Name = FData.ValueByName(QStringLiteral("fontName"), FFont.Name);
    // Without "fontSize" the present size is scaled here and unscaled below, so a new text stays
    // at 10. A scale of 0 divides by 1 instead.
    const double stored = FData.Contains(QStringLiteral("fontSize")) ? FData.FloatByName(QStringLiteral("fontSize"))
                                                                     : std::trunc(FFont.Size * FFontScale);
    FFont.Size = float(std::trunc(stored / (FFontScale == 0 ? 1.0f : FFontScale)));
    const QString justify = FData.ValueByName(QStringLiteral("justifyContent"));
    FAlignment = justify == QLatin1String("flex-end") ? int(Qt::AlignRight) : justify == QLatin1String("center") ? int(Qt::AlignHCenter) : int(Qt::AlignLeft);
    const QString align = FData.ValueByName(QStringLiteral("alignItem"));
    FLayout = align == QLatin1String("flex-end") ? int(Qt::AlignBottom) : align == QLatin1String("center") ? int(Qt::AlignVCenter) : int(Qt::AlignTop);
}

// --- the page ---------------------------------------------------------------------------------------------------

TJdWaybillPage::TJdWaybillPage() : TJdBaseWaybillObject(QStringLiteral("page"), true)
{
    FData.Set(QStringLiteral("top"), QStringLiteral("0.00cm"));
    FData.Set(QStringLiteral("left"), QStringLiteral("0.00cm"));
    FData.Set(QStringLiteral("width"), QStringLiteral("7.6cm"));
    FData.Set(QStringLiteral("height"), QStringLiteral("13cm"));
    // The area is in hundredths of an inch and fills the lower part of the 7.6 × 13 cm page:
    // 299.21 is 7.6 cm wide, and 302.76 + 209.06 = 511.82 ends at 13 cm.
    TJson area = TJson::Object();
    area.Add(QStringLiteral("left"), 0);
    area.Add(QStringLiteral("top"), 302.76);
    area.Add(QStringLiteral("width"), 299.21);
    area.Add(QStringLiteral("height"), 209.06);
    FData.Set(QStringLiteral("customArea"), area);
    FData.Set(QStringLiteral("items"), TJson::Array());
}

// The page must already be owned by a shared_ptr. Otherwise weak_from_this() is empty, the item
// gets no parent and its origin reads (0, 0). The link up is weak because the page owns its items.
void TJdWaybillPage::AddItem(const std::shared_ptr<TJdBaseWaybillObject> &item)
{
    item->SetParentObject(std::dynamic_pointer_cast<TJdBaseWaybillObject>(weak_from_this().lock()));
    FItems.push_back(item);
}

// The items come from FItems, not from the "items" member of FData. Each one runs BeforeSave
// first, so that its current font and alignment are written.
QString TJdWaybillPage::GetTemplateSource() const
{
    TJson page = FData;
    TJson items = TJson::Array();
    for (const auto &item : FItems) {
        item->BeforeSave();
        items.Add(item->Data());
    }
    page.Set(QStringLiteral("items"), items);
    return QString::fromUtf8(page.ToUtf8(true));
}

// Goes depth first: a text is added before the texts nested in it. An element that is not a text
// is skipped together with whatever it contains.
void TJdWaybillPage::LoadItems(const TJson &items)
{
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &element = items[i];
        if (!element.IsObject() || element.ValueByName(QStringLiteral("type")) != QLatin1String("text"))
            continue;
        auto text = std::make_shared<TJdWaybillText>();
        // The attributes go over the defaults of a new text. "items" is left out because the
        // nested texts join FItems themselves and would otherwise be saved twice.
        for (int m = 0; m < element.Count(); ++m)
            if (element.NameAt(m) != QLatin1String("items"))
                text->Data().Set(element.NameAt(m), element[m]);
        AddItem(text);
        if (const TJson *inner = element.Find(QStringLiteral("items")))
            LoadItems(*inner);
    }
}

// Replaces the items but merges the page's own members: one that the JSON lacks keeps its earlier
// value, at first that of the constructor.
void TJdWaybillPage::LoadFromJson(const TJson &json)
{
    FItems.clear();
    const TJson *items = nullptr;
    for (int m = 0; m < json.Count(); ++m) {
        if (json.NameAt(m) == QLatin1String("items"))
            items = &json[m];
        else
            FData.Set(json.NameAt(m), json[m]);
    }
    if (items)
        LoadItems(*items);
    AfterLoad();
    for (const auto &item : FItems)
        item->AfterLoad();
}

// Accepts both forms of a page, Base64 and plain JSON. Parsing comes before LoadFromJson, so text
// that is no JSON object raises the error and leaves the page as it was.
void TJdWaybillPage::FromString(const QString &text)
{
    QByteArray bytes;
    if (!LooksLikeBase64(text, bytes))
        bytes = text.toUtf8();
    TJson json;
    QString error;
    if (!json.TryParse(bytes, &error) || !json.IsObject())
        RaiseShopError(-6, QStringLiteral("京东自定义区模板格式错误：%1").arg(error));
    LoadFromJson(json);
}

void TJdWaybillPage::LoadFromStream(QIODevice &stream)
{
    QByteArray bytes = stream.readAll();
    // SaveToStream puts these three bytes in front; they belong neither to the Base64 nor to the
    // JSON.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    FromString(QString::fromUtf8(bytes));
}

void TJdWaybillPage::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseShopError(-4, QStringLiteral("无法读取文件 %1").arg(fileName));
    LoadFromStream(file);
}

void TJdWaybillPage::SaveToStream(QIODevice &stream)
{
    QByteArray base64 = GetTemplateSource().toUtf8().toBase64();
    base64.replace("\r", "").replace("\n", "");
    stream.write("\xEF\xBB\xBF");
    stream.write(base64);
}

void TJdWaybillPage::SaveToFile(const QString &fileName)
{
    QFile file(fileName);
    // Opening empties the file before SaveToStream builds the new text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1").arg(fileName));
    SaveToStream(file);
}

// Each missing member has its own fallback. Together they describe the bottom of a 10 × 18 cm
// label: 393.7 is 10 cm, and 433.46 + 275.2 = 708.66 is 18 cm.
QRectF TJdWaybillPage::GetCustomArea() const
{
    const TJson &area = FData[QStringLiteral("customArea")];
    const double left = area.Contains(QStringLiteral("left")) ? area.FloatByName(QStringLiteral("left")) : 0;
    const double top = area.Contains(QStringLiteral("top")) ? area.FloatByName(QStringLiteral("top")) : 433.46;
    const double width = area.Contains(QStringLiteral("width")) ? area.FloatByName(QStringLiteral("width")) : 393.7;
    const double height = area.Contains(QStringLiteral("height")) ? area.FloatByName(QStringLiteral("height")) : 275.2;
    // The second point is the bottom right corner, not a size, hence the sums.
    return QRectF(QPointF(left, top), QPointF(left + width, top + height));
}

// Builds a new object, so other members of "customArea" are dropped. Rounding to two places also
// removes the tiny floating-point errors left when a width or height is worked out again from the
// corners.
void TJdWaybillPage::SetCustomArea(const QRectF &value)
{
    const auto r2 = [](double v) { return std::round(v * 100.0) / 100.0; };
    TJson area = TJson::Object();
    area.Add(QStringLiteral("left"), r2(value.left()));
    area.Add(QStringLiteral("top"), r2(value.top()));
    area.Add(QStringLiteral("width"), r2(value.width()));
    area.Add(QStringLiteral("height"), r2(value.height()));
    FData.Set(QStringLiteral("customArea"), area);
}
