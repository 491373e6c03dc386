// douyin_waybill_objects.h — the custom area of a Douyin waybill (the part of the label the seller designs)
// as objects over its XML document: a root "layout" (the page) holding one nested "layout" per text field,
// each with a "text" element whose CDATA section is the field's value. Placeholders "<%=_data.name%>" are
// filled by the Douyin print client from the custom-area data of the print command; the designer shows
// them as "[name]". Styles (alignment, colours, margins, font …) live in a "style" attribute of
// "name:value;" entries, on the "text" element in files and on the "layout" element while edited. A loaded
// page is flat: every element that directly holds a "text" becomes one text of the page, in document order.
// Lengths are centimetres; 30 template units to the inch for the designer's controls.
#pragma once

#include "platform/waybill/waybill_object.h"

#include <pugixml.hpp>

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPair>
#include <QPlainTextEdit>
#include <QString>

#include <memory>

// The designer's text box of a Douyin text.
class TDouyinMemoControl : public QPlainTextEdit, public IWaybillControl {
public:
    explicit TDouyinMemoControl(QWidget *parent);
    QRect GetBounds() const override { return geometry(); }
    void SetBounds(const QRect &bounds) override { setGeometry(bounds); }
    int GetCurrentPPI() const override;
};

class TDouyinWaybillBaseObject : public TWaybillBaseObject {
public:
    TDouyinWaybillBaseObject(const QString &nodeName, bool container);
    ~TDouyinWaybillBaseObject() override;

    // The "name" attribute (the designer names its controls by it); the node name while it has none.
    QString GetName() const { return Attr("name"); }
    QString GetDisplayName() const override { return GetName().isEmpty() ? GetIdent() : GetName(); }
    void SetName(const QString &value) override { SetAttr("name", value); }
    float GetHeight() const override { return Number("height"); }
    void SetHeight(float value) override { SetAttr("height", FormatNumber(value)); }
    float GetWidth() const override { return Number("width"); }
    void SetWidth(float value) override { SetAttr("width", FormatNumber(value)); }
    // The object's XML (the page with its texts inside), after its own write-back.
    QString GetTemplateSource() const override;
    IWaybillBaseObjectPtr GetParentObject() const override;
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    // Centimetres from the screen's pixels, and the pixels of 96 to the inch from centimetres.
    float LengthToUnitsX(float value) const override;
    float LengthToUnitsY(float value) const override;
    float UnitsToLengthX(float value) const override { return value * 96.0f / 2.54f; }
    float UnitsToLengthY(float value) const override { return value * 96.0f / 2.54f; }
    QPointF GetObjectScale() const override { return FScale; }
    void SetObjectScale(const QPointF &value) override { FScale = value; }
    QPointF GetScale() const override { return QPointF(30, 30); }

    QString Attr(const char *name) const;
    // An empty value removes the attribute.
    void SetAttr(const char *name, const QString &value);
    // 0 when missing or unreadable.
    float Number(const char *name) const;
    pugi::xml_node Node() const { return FNode; }
    // The element's attributes and children replaced by a copy of from's (its name kept).
    void CopyElement(const pugi::xml_node &from);
    // Children, attributes and the object's own state emptied.
    virtual void Clear();
    // The object's state written into its element, before any XML is made of it.
    virtual void BeforeSave() {}
    // The object's state read from its element, after loading.
    virtual void AfterLoad() {}

    // "0.##": at most two decimals, none when whole.
    static QString FormatNumber(double value);

private:
    std::unique_ptr<pugi::xml_document> FDoc;
    pugi::xml_node FNode;
    QPointF FScale{2, 2};
};

// A style entry list mirrored by the element's "style" attribute ("name:value;name:value").
class TDouyinStyledObject : public TDouyinWaybillBaseObject {
public:
    using TDouyinWaybillBaseObject::TDouyinWaybillBaseObject;

    // 0 left, 1 right, 2 centre ("align"); other values change nothing.
    int GetAlignStyle() const;
    void SetAlignStyle(int value);
    // 0 top, 1 middle, 2 bottom ("valign"); anything but 1 and 2 removes it.
    int GetVAlign() const;
    void SetVAlign(int value);
    // 255 when missing; 255 removes it.
    int GetAlpha() const;
    void SetAlpha(int value);
    // White when missing; a value that is neither a web colour name nor "#rrggbb" raises "Invalid Color string".
    QColor GetBackgroundColor() const;
    void SetBackgroundColor(const QColor &value);
    // Left, top, right, bottom.
    QMarginsF GetMargins() const { return GetBoxStyle("margin"); }
    void SetMargins(const QMarginsF &value) { SetBoxStyle("margin", value); }
    QMarginsF GetPadding() const { return GetBoxStyle("padding"); }
    void SetPadding(const QMarginsF &value) { SetBoxStyle("padding", value); }
    bool GetOverflowVisible() const;
    void SetOverflowVisible(bool value);
    float GetRotation() const;
    void SetRotation(float value);
    int GetZIndex() const;
    void SetZIndex(int value);

    QString Style(const QString &name) const;
    // An empty value removes the entry.
    void SetStyle(const QString &name, const QString &value);
    const QList<QPair<QString, QString>> &GetStyles() const { return FStyles; }
    void SetStyles(const QList<QPair<QString, QString>> &value) { FStyles = value; }
    // The entries in their delimited form, and back.
    QString StyleText() const;
    void SetStyleText(const QString &text);

    void Clear() override;
    void BeforeSave() override;
    void AfterLoad() override;

    // The web colour name of the colour ("red"), or its "#rrggbb" form; and a colour from either (false
    // when neither).
    static QString ColorName(const QColor &color);
    static bool ColorFromName(const QString &text, QColor &color);

private:
    QMarginsF GetBoxStyle(const char *name) const;
    void SetBoxStyle(const char *name, const QMarginsF &box);

    QList<QPair<QString, QString>> FStyles;
};

// A text field: its value is the CDATA section of its "text" element.
class TDouyinWaybillBaseTextObject : public TDouyinStyledObject, public virtual IWaybillBaseTextObject {
public:
    TDouyinWaybillBaseTextObject() : TDouyinStyledObject(QStringLiteral("layout"), false) {}

    float GetLeft() const override { return Number("left"); }
    void SetLeft(float value) override { SetAttr("left", FormatNumber(value)); }
    float GetTop() const override { return Number("top"); }
    void SetTop(float value) override { SetAttr("top", FormatNumber(value)); }
    QString GetValue() const override;
    void SetValue(const QString &value) override;

    void Clear() override;
    void BeforeSave() override;
    void AfterLoad() override;

private:
    pugi::xml_node TextElement(bool create) const;
};

class TDouyinWaybillTextObject : public TDouyinWaybillBaseTextObject {
public:
    TDouyinWaybillTextObject();

    TWaybillFont &Font() { FFontChanged = true; return FFont; }
    const TWaybillFont &Font() const { return FFont; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value) { FFontColor = value; FFontChanged = true; }
    float FontScale() const { return FFontScale; }
    // 0 or below stores 1.
    void SetFontScaleValue(float value) { FFontScale = value <= 0 ? 1.0f : value; }
    bool FontChanged() const { return FFontChanged; }

    void Clear() override;
    void BeforeSave() override;
    void AfterLoad() override;

private:
    TWaybillFont FFont;
    QColor FFontColor = Qt::black;
    float FFontScale = 1.0f;
    bool FFontChanged = false;
};

class TDouyinWaybillText : public TDouyinWaybillTextObject, public virtual IWaybillText {
public:
    TWaybillFont &GetFont() override { return Font(); }
    // Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter over the "align" style.
    int GetAlign() const override;
    void SetAlign(int value) override;
    // Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom over the "valign" style.
    int GetLayout() const override;
    void SetLayout(int value) override;
    float GetFontScale() const override { return FontScale(); }
    void SetFontScale(float value) override { SetFontScaleValue(value); }
    // "wrap": wrapping unless "false".
    bool GetWrap() const;
    void SetWrap(bool value);

    IWaybillControl *CreateControl(QObject *owner) override;
    void ApplyToControl(IWaybillControl *control) override;
    void ReadFromControl(IWaybillControl *control) override;

    // "[name]" as "<%=_data.name%>", and back.
    static QString ToPlaceholders(const QString &designed);
    static QString FromPlaceholders(const QString &value);
};

class TDouyinWaybillPageObject : public TDouyinWaybillBaseObject, public virtual IWaybillPageObject {
public:
    TDouyinWaybillPageObject();

    void FromString(const QString &text) override;
    void LoadFromFile(const QString &fileName) override;
    void LoadFromStream(QIODevice &stream) override;
    // The declaration, CR LF and the page, UTF-8 without a byte-order mark.
    void SaveToFile(const QString &fileName) override;
    // The page alone, UTF-8 without a byte-order mark.
    void SaveToStream(QIODevice &stream) override;
    // Left, top, right, bottom from "left", "top", "width" and "height".
    QRectF GetCustomArea() const override;
    void SetCustomArea(const QRectF &value) override;
    QPointF GetOrigin() const override { return QPointF(Number("left"), Number("top")); }
    // "left" and "top" move; the size stays.
    void SetOrigin(const QPointF &value) override;
    void ApplyToControl(IWaybillControl *control) override;
    void ReadFromControl(IWaybillControl *control) override;
    QString GetLayoutId() const { return Attr("id"); }
    void SetLayoutId(const QString &value) { SetAttr("id", value); }
    QString GetRefId() const { return Attr("ref"); }
    void SetRefId(const QString &value) { SetAttr("ref", value); }

    void Clear() override;

private:
    void Load(const pugi::xml_document &doc);
    void LoadLayoutNode(const pugi::xml_node &element);
};

// The Douyin template object of an interface id (a text or the page); nullptr for any other.
IWaybillBaseObjectPtr CreateDouyinTemplateObject(const TInterfaceId &iid);
