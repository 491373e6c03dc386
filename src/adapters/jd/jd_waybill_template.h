// jd_waybill_template.h — JD's print templates: a standard template of JD's list, and the custom area as
// JD's program reads it: one JSON page ("top", "left", "width", "height" with units, "customArea" and
// "items") of text items in hundredths of an inch, each with its content (fields as "@{name}", shown to
// the seller as "[name]"), font and alignment. The file holds the page's Base64 form.
#pragma once

#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/json.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class TJdWaybillTemplate : public TBaseWaybillTemplate {
public:
    // One entry of JD's "standardTemplates" listed for the courier code.
    TJdWaybillTemplate(const QString &companyCode, const TJson &entry);
    // The download of the address, Base64-decoded when not empty.
    QString GetContent() override;
    qint64 TemplateId() const { return FTemplateId; }

private:
    qint64 FTemplateId = 0;
};

class TJdWaybillPage;

// One node: its attributes are its JSON object.
class TJdBaseWaybillObject : public TWaybillBaseObject {
public:
    TJdBaseWaybillObject(const QString &nodeName, bool isContainer);

    float GetHeight() const override { return float(FData.FloatByName(QStringLiteral("height"))); }
    void SetHeight(float value) override { FData.Set(QStringLiteral("height"), Rounded(value)); }
    float GetWidth() const override { return float(FData.FloatByName(QStringLiteral("width"))); }
    void SetWidth(float value) override { FData.Set(QStringLiteral("width"), Rounded(value)); }
    QString GetTemplateSource() const override;
    IWaybillBaseObjectPtr GetParentObject() const override { return FParent.lock(); }
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    float UnitsToLengthX(float value) const override { return value / 3.937007874f; }
    float UnitsToLengthY(float value) const override { return value / 3.937007874f; }
    float LengthToUnitsX(float value) const override { return value * 3.937007874f; }
    float LengthToUnitsY(float value) const override { return value * 3.937007874f; }
    QPointF GetObjectScale() const override { return FScale; }
    void SetObjectScale(const QPointF &value) override { FScale = value; }
    // The custom area's top-left point of the page above the node.
    QPointF GetOrigin() const override;
    // Moves the page's custom area to the point, keeping its size.
    void SetOrigin(const QPointF &value) override;

    virtual void BeforeSave() {}
    virtual void AfterLoad() {}
    TJson &Data() { return FData; }
    const TJson &Data() const { return FData; }
    void SetParentObject(const std::shared_ptr<TJdBaseWaybillObject> &parent) { FParent = parent; }
    // value × 100 + 0.5, truncated, / 100.
    static double Rounded(double value);

protected:
    const TJdWaybillPage *PageAbove() const;

    TJson FData = TJson::Object();
    std::weak_ptr<TJdBaseWaybillObject> FParent;
    QPointF FScale{0.96, 0.96};
};

class TJdWaybillText : public TJdBaseWaybillObject, public virtual IWaybillText {
public:
    TJdWaybillText();

    float GetLeft() const override { return float(FData.FloatByName(QStringLiteral("left"))); }
    void SetLeft(float value) override { FData.Set(QStringLiteral("left"), Rounded(value)); }
    float GetTop() const override { return float(FData.FloatByName(QStringLiteral("top"))); }
    void SetTop(float value) override { FData.Set(QStringLiteral("top"), Rounded(value)); }
    // "content" with "@{name}" shown as "[name]".
    QString GetValue() const override;
    // "[name]" stored as "@{name}".
    void SetValue(const QString &value) override;
    TWaybillFont &GetFont() override { return FFont; }
    int GetAlign() const override { return FAlignment; }
    void SetAlign(int value) override { FAlignment = value; }
    int GetLayout() const override { return FLayout; }
    void SetLayout(int value) override { FLayout = value; }
    float GetFontScale() const override { return FFontScale; }
    void SetFontScale(float value) override { FFontScale = value; }

    // Font and alignment into the attributes; back from them.
    void BeforeSave() override;
    void AfterLoad() override;

private:
    TWaybillFont FFont{QStringLiteral("SimHei"), 10};
    float FFontScale = 1.0f;
    int FAlignment = Qt::AlignLeft;
    int FLayout = Qt::AlignTop;
};

class TJdWaybillPage : public TJdBaseWaybillObject, public virtual IWaybillPageObject {
public:
    TJdWaybillPage();

    // Base64 is decoded first; the JSON then loaded.
    void FromString(const QString &text) override;
    void LoadFromFile(const QString &fileName) override;
    void LoadFromStream(QIODevice &stream) override;
    // The Base64 form of the page's JSON on one line, UTF-8 with a byte-order mark.
    void SaveToFile(const QString &fileName) override;
    void SaveToStream(QIODevice &stream) override;
    QRectF GetCustomArea() const override;
    void SetCustomArea(const QRectF &value) override;
    // The page's own members, then its text items (those nested in an item too, as one flat list).
    void LoadFromJson(const TJson &json);
    QString GetTemplateSource() const override;

    void AddItem(const std::shared_ptr<TJdBaseWaybillObject> &item);
    const std::vector<std::shared_ptr<TJdBaseWaybillObject>> &Items() const { return FItems; }

private:
    void LoadItems(const TJson &items);

    std::vector<std::shared_ptr<TJdBaseWaybillObject>> FItems;
};
