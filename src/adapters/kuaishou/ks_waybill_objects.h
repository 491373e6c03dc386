// ks_waybill_objects.h — the custom area of a Kuaishou waybill (the part of the label the seller designs)
// as objects over its XML document: a "layout" element (id "CUSTOM_AREA") holding "text" elements whose
// values sit in CDATA sections and whose placeholders ("<%=_data.字段%>") the print program fills from the
// task's "customData". Each object keeps its own element; the "style" attribute carries its style pairs
// ("name:value;name:value"), the font of a text among them. Before an object is written out its styles and
// font go into the element; after a load they are read back from it. A loaded page is flat: the texts of
// any element it holds become the page's own children, as the print program reads them.
#pragma once

#include "platform/waybill/waybill_object.h"

#include <pugixml.hpp>

#include <QColor>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QString>

#include <memory>

// The designer's text box of a Kuaishou text.
class TKsMemoControl : public QPlainTextEdit, public IWaybillControl {
public:
    explicit TKsMemoControl(QWidget *parent);
    QRect GetBounds() const override { return geometry(); }
    void SetBounds(const QRect &bounds) override { setGeometry(bounds); }
    int GetCurrentPPI() const override;
};

// The four sides of a margin or padding.
struct TKsSides {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

class TKsWaybillBaseObject : public TWaybillBaseObject {
public:
    TKsWaybillBaseObject(const QString &nodeName, bool container);
    ~TKsWaybillBaseObject() override;

    // The "name" attribute.
    QString GetDisplayName() const override { return Attr("name"); }
    void SetName(const QString &value) override { SetAttr("name", value); }
    float GetHeight() const override { return Number("height"); }
    void SetHeight(float value) override { SetNumber("height", value); }
    float GetWidth() const override { return Number("width"); }
    void SetWidth(float value) override { SetNumber("width", value); }
    // The element's XML after the write-back (a container with its children's elements inside).
    QString GetTemplateSource() const override;
    IWaybillBaseObjectPtr GetParentObject() const override;
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    // Centimetres and screen pixels at 96 to the inch.
    float UnitsToLengthX(float value) const override { return float(value * 96 / 2.54); }
    float UnitsToLengthY(float value) const override { return float(value * 96 / 2.54); }
    float LengthToUnitsX(float value) const override { return float(value * 2.54 / 96); }
    float LengthToUnitsY(float value) const override { return float(value * 2.54 / 96); }
    QPointF GetObjectScale() const override { return FScale; }
    void SetObjectScale(const QPointF &value) override { FScale = value; }
    QPointF GetScale() const override { return QPointF(30, 30); }

    // An attribute's text (empty when missing); writing an empty text removes it.
    QString Attr(const char *name) const;
    void SetAttr(const char *name, const QString &value);
    // "0.##" when written; 0 when missing or no number.
    float Number(const char *name) const;
    void SetNumber(const char *name, double value);
    pugi::xml_node Element() const { return FNode; }
    // The element becomes a copy of from (its name kept).
    void CopyElement(const pugi::xml_node &from);
    // In-memory state into the element, and back after a load.
    virtual void BeforeSave() const {}
    virtual void AfterLoad() {}
    // The children and the element emptied.
    virtual void ClearObject();

    // "0.##": at most two decimals, none when whole.
    static QString Decimals(double value);

private:
    std::unique_ptr<pugi::xml_document> FDoc;
    pugi::xml_node FNode;
    QPointF FScale{2, 2};
};

class TKsStyledObject : public TKsWaybillBaseObject {
public:
    using TKsWaybillBaseObject::TKsWaybillBaseObject;

    // A style's value, empty when not set; setting an empty value removes the pair.
    QString GetStyles(const QString &name) const;
    void SetStyles(const QString &name, const QString &value);
    // Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight.
    int GetAlignValue() const;
    void SetAlignValue(int value);
    // Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom.
    int GetVAlign() const;
    void SetVAlign(int value);
    int GetAlpha() const;
    void SetAlpha(int value);
    QColor GetBackgroundColor() const;
    void SetBackgroundColor(const QColor &value);
    TKsSides GetMargins() const { return SidesOf(QStringLiteral("margin")); }
    void SetMargins(const TKsSides &value) { SetSides(QStringLiteral("margin"), value); }
    TKsSides GetPadding() const { return SidesOf(QStringLiteral("padding")); }
    void SetPadding(const TKsSides &value) { SetSides(QStringLiteral("padding"), value); }
    bool GetOverflowVisible() const;
    void SetOverflowVisible(bool value);
    double GetRotation() const;
    void SetRotation(double value);
    int GetZIndex() const;
    void SetZIndex(int value);
    bool GetWrap() const;
    void SetWrap(bool value);

    void BeforeSave() const override;
    void AfterLoad() override;
    void ClearObject() override;

    // A web colour: "#RRGGBB" or a colour name; raises for a "#" text that is no colour.
    static QColor ReadColor(const QString &text);
    // The colour's name when it has one, else "#RRGGBB".
    static QString ColorName(const QColor &color);

private:
    TKsSides SidesOf(const QString &name) const;
    void SetSides(const QString &name, const TKsSides &value);

    QList<QPair<QString, QString>> FStyles;
};

class TKsWaybillBaseTextObject : public TKsStyledObject, public virtual IWaybillBoxObject, public virtual IWaybillBaseTextObject {
public:
    TKsWaybillBaseTextObject(const QString &nodeName) : TKsStyledObject(nodeName, false) {}

    float GetLeft() const override { return Number("left"); }
    void SetLeft(float value) override { SetNumber("left", value); }
    float GetTop() const override { return Number("top"); }
    void SetTop(float value) override { SetNumber("top", value); }
    // The text of the element's CDATA section (made, empty, when it has none).
    QString GetValue() const override;
    void SetValue(const QString &value) override;

    void AfterLoad() override;
    void ClearObject() override;

private:
    pugi::xml_node CData() const;
    mutable pugi::xml_node FCData;
};

class TKsWaybillTextObject : public TKsWaybillBaseTextObject {
public:
    explicit TKsWaybillTextObject(const QString &nodeName);

    TWaybillFont &Font() { FFontChanged = true; return FFont; }
    const TWaybillFont &FontValue() const { return FFont; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value) { FFontColor = value; FFontChanged = true; }
    float FontScale() const { return FFontScale; }
    // A value above 0 is taken; anything else gives 1.
    void SetFontScaleValue(float value) { FFontScale = value > 0 ? value : 1.0f; }
    bool FontChanged() const { return FFontChanged; }

    void BeforeSave() const override;
    void AfterLoad() override;
    void ClearObject() override;

private:
    TWaybillFont FFont;
    QColor FFontColor{Qt::black};
    float FFontScale = 1.0f;
    mutable bool FFontChanged = false;
};

class TKsWaybillText : public TKsWaybillTextObject, public virtual IWaybillText {
public:
    TKsWaybillText() : TKsWaybillTextObject(QStringLiteral("text")) {}

    TWaybillFont &GetFont() override { return Font(); }
    int GetAlign() const override { return GetAlignValue(); }
    void SetAlign(int value) override { SetAlignValue(value); }
    int GetLayout() const override { return GetVAlign(); }
    void SetLayout(int value) override { SetVAlign(value); }
    float GetFontScale() const override { return FontScale(); }
    void SetFontScale(float value) override { SetFontScaleValue(value); }

    IWaybillControl *CreateControl(QObject *owner) override;
    void ApplyToControl(IWaybillControl *control) override;
    void ReadFromControl(IWaybillControl *control) override;

    // The value as the designer shows it: each "<%=_data.名称%>" as "[名称]"; and back.
    static QString ShownText(const QString &value);
    static QString StoredText(const QString &shown);
};

class TKsWaybillPageObject : public TKsWaybillBaseObject, public virtual IWaybillPageObject {
public:
    TKsWaybillPageObject();

    void FromString(const QString &text) override;
    void LoadFromFile(const QString &fileName) override;
    void LoadFromStream(QIODevice &stream) override;
    // The declaration, CR LF and the page, UTF-8 without a byte-order mark.
    void SaveToFile(const QString &fileName) override;
    // The page alone, UTF-8 without a byte-order mark.
    void SaveToStream(QIODevice &stream) override;
    // (left, top, width, height) of the page's attributes.
    QRectF GetCustomArea() const override;
    void SetCustomArea(const QRectF &value) override;
    QPointF GetOrigin() const override { return QPointF(Number("left"), Number("top")); }
    // Moves the page, keeping its size.
    void SetOrigin(const QPointF &value) override;

    QString GetPageId() const { return Attr("id"); }
    void SetPageId(const QString &value) { SetAttr("id", value); }
    QString GetRefId() const { return Attr("ref"); }
    void SetRefId(const QString &value) { SetAttr("ref", value); }
    // True only for the exact text "true".
    bool GetSplitable() const { return Attr("splitable") == QLatin1String("true"); }
    void SetSplitable(bool value) { SetAttr("splitable", value ? QStringLiteral("true") : QStringLiteral("false")); }

    void ClearObject() override;

private:
    void Load(const pugi::xml_document &doc);
};

// The template object of an interface id (text, page); nullptr for any other.
IWaybillBaseObjectPtr CreateKsTemplateObject(const TInterfaceId &iid);
