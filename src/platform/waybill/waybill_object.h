// waybill_object.h — the object model of a waybill's custom area as the custom-area editor sees it: a
// page with boxes (lines, layouts, texts, images, barcodes, QR codes, watermarks). Each adapter stores the
// model in its own template format; the base converts between the editor's controls (pixels at the
// control's PPI) and the template's coordinates (template units per inch, from an origin).
#pragma once

#include "platform/model/shop_ident.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;
class QObject;

// What the model needs of an editor control: its bounds in pixels and its pixels per inch. The editor's
// widgets implement it.
// A text object's styles as its file holds them: names in their order, each once.
using TWaybillStyleList = QList<QPair<QString, QString>>;
namespace WaybillStyles {
// The value of a style, empty when the list does not hold it.
QString Value(const TWaybillStyleList &styles, const QString &name);
// Sets a style in its place (a new one goes last); an empty value takes it out.
void Set(TWaybillStyleList &styles, const QString &name, const QString &value);
} // namespace WaybillStyles

class IWaybillControl {
public:
    virtual ~IWaybillControl() = default;
    virtual QRect GetBounds() const = 0;  // left, top, width, height
    virtual void SetBounds(const QRect &bounds) = 0;
    virtual int GetCurrentPPI() const = 0;
};

class IWaybillBaseObject;
using IWaybillBaseObjectPtr = std::shared_ptr<IWaybillBaseObject>;

// Lengths are in template units.
class IWaybillBaseObject : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IWaybillBaseObject, "{7FFF8F98-FB25-4DDC-8828-59BB54D81A7A}")

    virtual float GetHeight() const = 0;
    virtual void SetHeight(float value) = 0;
    virtual float GetWidth() const = 0;
    virtual void SetWidth(float value) = 0;
    // The object in its adapter's template format (a group with its children inside).
    virtual QString GetTemplateSource() const = 0;
    // The owning object; nullptr for the page.
    virtual IWaybillBaseObjectPtr GetParentObject() const = 0;
    // A new editor control owned by owner; nullptr for objects without one.
    virtual IWaybillControl *CreateControl(QObject *owner) = 0;
    virtual float UnitsToLengthX(float value) const = 0;
    virtual float UnitsToLengthY(float value) const = 0;
    virtual float LengthToUnitsX(float value) const = 0;
    virtual float LengthToUnitsY(float value) const = 0;
    // Places the control at the object (0 and 0 for objects without a position); nullptr: no effect.
    virtual void ApplyToControl(IWaybillControl *control) = 0;
    // Takes the control's bounds back into the object's position (when it has one) and size.
    virtual void ReadFromControl(IWaybillControl *control) = 0;
    virtual QPointF GetObjectScale() const = 0;
    virtual void SetObjectScale(const QPointF &value) = 0;
    virtual void SetName(const QString &value) = 0;
    // Template units per inch.
    virtual QPointF GetScale() const = 0;
    // Top-left of the frame the object's coordinates are given in.
    virtual QPointF GetOrigin() const = 0;
    virtual void SetOrigin(const QPointF &value) = 0;
};

class IWaybillPageObject : public virtual IWaybillBaseObject {
public:
    VELMORA_INTERFACE_ID(IWaybillPageObject, "{DED5AA5F-193D-4BD2-8BDC-B62BE450E9FB}")

    virtual void FromString(const QString &text) = 0;
    virtual void LoadFromFile(const QString &fileName) = 0;
    virtual void LoadFromStream(QIODevice &stream) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual void SaveToStream(QIODevice &stream) = 0;
    // Left, top, right, bottom.
    virtual QRectF GetCustomArea() const = 0;
    virtual void SetCustomArea(const QRectF &value) = 0;
};

class IWaybillBoxObject : public virtual IWaybillBaseObject {
public:
    VELMORA_INTERFACE_ID(IWaybillBoxObject, "{8C44BA8D-3D3F-4E11-AFCA-2BE66ACAAC54}")

    virtual float GetLeft() const = 0;
    virtual void SetLeft(float value) = 0;
    virtual float GetTop() const = 0;
    virtual void SetTop(float value) = 0;
};

class IWaybillLine : public virtual IWaybillBoxObject {
public:
    VELMORA_INTERFACE_ID(IWaybillLine, "{DF5A67FF-8775-472A-BBF3-C5ABCDF24B74}")
};

class IWaybillLayout : public virtual IWaybillBoxObject {
public:
    VELMORA_INTERFACE_ID(IWaybillLayout, "{1B940192-BE81-4E82-8853-EDE35FC5DCEF}")

    virtual float GetBorderSize() const = 0;
    virtual void SetBorderSize(float value) = 0;
};

class IWaybillBaseTextObject : public virtual IWaybillBoxObject {
public:
    VELMORA_INTERFACE_ID(IWaybillBaseTextObject, "{04B591A0-0869-4ABE-B064-CEF59EABE24C}")

    // The content, which may hold field placeholders.
    virtual QString GetValue() const = 0;
    virtual void SetValue(const QString &value) = 0;
};

class IWaybillImage : public virtual IWaybillBaseTextObject {
public:
    VELMORA_INTERFACE_ID(IWaybillImage, "{01B8187B-009F-4B9A-8B45-CC17BA45E0AB}")
};

class IWaybillStyledObject : public virtual IWaybillBaseTextObject {
public:
    VELMORA_INTERFACE_ID(IWaybillStyledObject, "{FB879453-B71E-47AD-ADA6-541DB9B2882F}")

    virtual QString GetStyle() const = 0;
    virtual void SetStyle(const QString &value) = 0;
};

class IWaybillBarcode : public virtual IWaybillStyledObject {
public:
    VELMORA_INTERFACE_ID(IWaybillBarcode, "{8471D6C2-0A42-472B-8AF1-53330E061CB0}")

    virtual QString GetBarcodeType() const = 0;
    virtual void SetBarcodeType(const QString &value) = 0;
};

class IWaybillQRCode : public virtual IWaybillStyledObject {
public:
    VELMORA_INTERFACE_ID(IWaybillQRCode, "{4F041E58-5F96-4A98-8296-CA79AFADBA29}")
};

// The font of a text box as the editor shows it.
struct TWaybillFont {
    QString Name;
    float Size = 0;  // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class IWaybillText : public virtual IWaybillBaseTextObject {
public:
    VELMORA_INTERFACE_ID(IWaybillText, "{770F4B7B-8A98-459D-BB99-71E88F241CBA}")

    virtual TWaybillFont &GetFont() = 0;
    // Horizontal alignment (Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight).
    virtual int GetAlign() const = 0;
    virtual void SetAlign(int value) = 0;
    // Vertical alignment (Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom).
    virtual int GetLayout() const = 0;
    virtual void SetLayout(int value) = 0;
    virtual float GetFontScale() const = 0;
    virtual void SetFontScale(float value) = 0;
};

class IWaybillWatermark : public virtual IWaybillBaseTextObject {
public:
    VELMORA_INTERFACE_ID(IWaybillWatermark, "{F24A028F-8847-4488-8450-A774671BA728}")

    virtual float GetAlpha() const = 0;
    virtual void SetAlpha(float value) = 0;
};

// The base of every adapter's page, box and text classes.
class TWaybillBaseObject : public TBaseShopIdent, public virtual IWaybillBaseObject {
public:
    using TBaseShopIdent::TBaseShopIdent;

    // Defaults: 100 units per inch from (0, 0); the base's origin does not move.
    QPointF GetScale() const override { return QPointF(100, 100); }
    QPointF GetOrigin() const override { return QPointF(0, 0); }
    void SetOrigin(const QPointF &) override {}
    void SetName(const QString &value) override { SetDisplayName(value); }
    void ApplyToControl(IWaybillControl *control) override;
    void ReadFromControl(IWaybillControl *control) override;

    // The control's bounds in template units, each rounded to two decimals (left, top, width, height).
    QRectF GetControlBounds(const IWaybillControl &control) const;
    // Places the control at a rectangle in template units (left, top, right, bottom), each edge truncated
    // toward zero to whole pixels.
    void SetControlBounds(IWaybillControl &control, const QRectF &rect) const;
};
