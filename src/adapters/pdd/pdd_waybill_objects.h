// pdd_waybill_objects.h — the custom area of a Pinduoduo waybill (the part of the label the seller designs)
// as objects over its XML document: a "page" holding texts, lines, layouts, images, barcodes, QR codes and
// watermarks ("waterrmark", as the print program spells it). Each object keeps its element's attributes in
// an XML node of its own and reads and writes them through typed accessors; the page loads and saves the
// whole document. Lengths are template units, 192 to the inch, eight to a designer length unit. A loaded
// page is flat: what a layout held becomes the page's own children after it, as the print program reads it.
#pragma once

#include "platform/waybill/waybill_object.h"

#include <pugixml.hpp>

#include <QPlainTextEdit>
#include <QString>

#include <memory>

// The designer's text box of a Pinduoduo text.
class TPddMemoControl : public QPlainTextEdit, public IWaybillControl {
public:
    explicit TPddMemoControl(QWidget *parent);
    QRect GetBounds() const override { return geometry(); }
    void SetBounds(const QRect &bounds) override { setGeometry(bounds); }
    int GetCurrentPPI() const override;
};

class TPinDuoDuoWaybillBaseObject : public TWaybillBaseObject {
public:
    TPinDuoDuoWaybillBaseObject(const QString &nodeName, bool container);
    ~TPinDuoDuoWaybillBaseObject() override;

    // The "name" attribute.
    QString GetDisplayName() const override { return Attr("name"); }
    void SetName(const QString &value) override { SetAttr("name", value); }

    float GetHeight() const override { return Number("height", 0); }
    void SetHeight(float value) override { SetAttr("height", TwoDecimals(value)); }
    float GetWidth() const override { return Number("width", 0); }
    void SetWidth(float value) override { SetAttr("width", TwoDecimals(value)); }
    // The object's XML (a container with its children inside), after its own write-back.
    QString GetTemplateSource() const override;
    IWaybillBaseObjectPtr GetParentObject() const override;
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    // Eight template units to a designer length unit, both ways.
    float UnitsToLengthX(float value) const override { return value * 8; }
    float UnitsToLengthY(float value) const override { return value * 8; }
    float LengthToUnitsX(float value) const override { return value / 8; }
    float LengthToUnitsY(float value) const override { return value / 8; }
    QPointF GetObjectScale() const override { return FScale; }
    void SetObjectScale(const QPointF &value) override { FScale = value; }
    QPointF GetScale() const override { return QPointF(192, 192); }

    // The attributes as they stand in the node.
    QString Attr(const char *name) const;
    void SetAttr(const char *name, const QString &value);
    float Number(const char *name, float fallback) const;
    // The element's attributes copied into the node (those of the same name replaced).
    void CopyAttributes(const pugi::xml_node &from);
    pugi::xml_node Node() const { return FNode; }
    // Pending font changes written into the attributes (texts and watermarks).
    virtual void WriteBack() const {}

    // "0.##": at most two decimals, none when whole.
    static QString TwoDecimals(double value);
    // The Single value in 15 significant digits (0.1 gives 0.100000001490116).
    static QString SingleText(float value);

private:
    std::unique_ptr<pugi::xml_document> FDoc;
    pugi::xml_node FNode;
    QPointF FScale{1, 1};
};

class TPinDuoDuoWaybillPage : public TPinDuoDuoWaybillBaseObject, public virtual IWaybillPageObject {
public:
    TPinDuoDuoWaybillPage();

    void FromString(const QString &text) override;
    void LoadFromFile(const QString &fileName) override;
    void LoadFromStream(QIODevice &stream) override;
    // The declaration, a line break and the page, UTF-8 with its byte-order mark.
    void SaveToFile(const QString &fileName) override;
    // The page without the declaration, UTF-8 with its byte-order mark.
    void SaveToStream(QIODevice &stream) override;
    QRectF GetCustomArea() const override { return QRectF(0, 0, GetWidth(), GetHeight()); }
    void SetCustomArea(const QRectF &value) override;

private:
    void Load(const pugi::xml_document &doc);
};

class TPinDuoDuoWaybillBox : public TPinDuoDuoWaybillBaseObject, public virtual IWaybillBoxObject {
public:
    using TPinDuoDuoWaybillBaseObject::TPinDuoDuoWaybillBaseObject;
    float GetLeft() const override { return Number("left", 0); }
    void SetLeft(float value) override { SetAttr("left", TwoDecimals(value)); }
    float GetTop() const override { return Number("top", 0); }
    void SetTop(float value) override { SetAttr("top", TwoDecimals(value)); }
};

class TPinDuoDuoWaybillLine : public TPinDuoDuoWaybillBox, public virtual IWaybillLine {
public:
    TPinDuoDuoWaybillLine() : TPinDuoDuoWaybillBox(QStringLiteral("line"), false) {}
};

class TPinDuoDuoWaybillLayout : public TPinDuoDuoWaybillBox, public virtual IWaybillLayout {
public:
    TPinDuoDuoWaybillLayout() : TPinDuoDuoWaybillBox(QStringLiteral("layout"), true) {}
    float GetBorderSize() const override { return Number("bordersize", 0); }
    void SetBorderSize(float value) override { SetAttr("bordersize", SingleText(value)); }
};

class TPinDuoDuoWaybillBaseTextObject : public TPinDuoDuoWaybillBox, public virtual IWaybillBaseTextObject {
public:
    using TPinDuoDuoWaybillBox::TPinDuoDuoWaybillBox;
    QString GetValue() const override { return Attr("value"); }
    void SetValue(const QString &value) override { SetAttr("value", value); }
    // "vlm_value_format": the content with its field placeholders ("[收件人]").
    QString GetFormat() const { return Attr("vlm_value_format"); }
    void SetFormat(const QString &value) { SetAttr("vlm_value_format", value); }
};

class TPinDuoDuoWaybillImage : public TPinDuoDuoWaybillBaseTextObject, public virtual IWaybillImage {
public:
    TPinDuoDuoWaybillImage() : TPinDuoDuoWaybillBaseTextObject(QStringLiteral("image"), false) {}
};

class TPinDuoDuoWaybillStyledObject : public TPinDuoDuoWaybillBaseTextObject, public virtual IWaybillStyledObject {
public:
    using TPinDuoDuoWaybillBaseTextObject::TPinDuoDuoWaybillBaseTextObject;
    // "style" is a number; the text form is its general text.
    QString GetStyle() const override { return SingleText(GetStyleValue()); }
    void SetStyle(const QString &value) override { SetStyleValue(value.toFloat()); }
    float GetStyleValue() const { return Number("style", 0); }
    void SetStyleValue(float value) { SetAttr("style", SingleText(value)); }
};

class TPinDuoDuoWaybillBarCode : public TPinDuoDuoWaybillStyledObject, public virtual IWaybillBarcode {
public:
    TPinDuoDuoWaybillBarCode() : TPinDuoDuoWaybillStyledObject(QStringLiteral("barcode"), false) {}
    // "code128a" 0, "code128b" 1, "code128c" 2; anything else reads 0.
    int GetBarcodeKind() const;
    // Other values change nothing.
    void SetBarcodeKind(int value);
    QString GetBarcodeType() const override;
    void SetBarcodeType(const QString &value) override;
};

class TPinDuoDuoWaybillQRCode : public TPinDuoDuoWaybillStyledObject, public virtual IWaybillQRCode {
public:
    TPinDuoDuoWaybillQRCode() : TPinDuoDuoWaybillStyledObject(QStringLiteral("qrcode"), false) {}
};

// A text or watermark with a font: "fontSize" holds the size times the font scale (2 at first).
class TPinDuoDuoWaybillTextObject : public TPinDuoDuoWaybillBaseTextObject {
public:
    TPinDuoDuoWaybillTextObject(const QString &nodeName);

    // The font from "fontSize" / scale (ties to even; 24 when missing), "fontFamily" (黑体 when empty) and
    // "fontWeight" "true" (bold; anything else leaves the style). A change made through the reference is
    // written back with the object.
    TWaybillFont &Font();
    float FontScale() const { return FFontScale; }
    // 0 or below stores 2.
    void SetFontScaleValue(float value) { FFontScale = value <= 0 ? 2.0f : value; }
    void SetFontChanged() { FFontChanged = true; }
    void WriteBack() const override;

private:
    bool FontDiffers() const;

    mutable TWaybillFont FFont;
    mutable TWaybillFont FLastRead;
    float FFontScale = 2.0f;
    mutable bool FFontChanged = false;
};

class TPinDuoDuoWaybillText : public TPinDuoDuoWaybillTextObject, public virtual IWaybillText {
public:
    TPinDuoDuoWaybillText() : TPinDuoDuoWaybillTextObject(QStringLiteral("text")) {}

    TWaybillFont &GetFont() override { return Font(); }
    // Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter from "left", "right", "center".
    int GetAlign() const override;
    void SetAlign(int value) override;
    // Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom from "valign".
    int GetLayout() const override;
    void SetLayout(int value) override;
    float GetFontScale() const override { return FontScale(); }
    void SetFontScale(float value) override { SetFontScaleValue(value); }

    IWaybillControl *CreateControl(QObject *owner) override;
    void ApplyToControl(IWaybillControl *control) override;
    void ReadFromControl(IWaybillControl *control) override;
};

class TPinDuoDuoWaybillWatermark : public TPinDuoDuoWaybillTextObject, public virtual IWaybillWatermark {
public:
    TPinDuoDuoWaybillWatermark() : TPinDuoDuoWaybillTextObject(QStringLiteral("waterrmark")) {}
    float GetAlpha() const override { return Number("alpha", 0.5f); }
    void SetAlpha(float value) override { SetAttr("alpha", SingleText(value)); }
};

// The template object of an interface id (text, page, line, layout, image, barcode, QR code, watermark);
// nullptr for any other.
IWaybillBaseObjectPtr CreatePddTemplateObject(const TInterfaceId &iid);
