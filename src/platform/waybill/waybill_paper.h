// waybill_paper.h — the standard waybill papers every waybill service offers, and the print settings of
// one printer (logos, offset, paper).
#pragma once

#include "platform/model/interface.h"

#include <QPointF>
#include <QString>

#include <vector>

class IWaybillPaper : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillPaper, "{A11A1B9C-41DE-4E0C-8B13-FA16F08B1B83}")

    virtual QString GetName() const = 0;
    virtual qint32 GetWidth() const = 0;   // mm
    virtual qint32 GetHeight() const = 0;  // mm
};
using IWaybillPaperPtr = std::shared_ptr<IWaybillPaper>;
using TWaybillPapers = std::vector<IWaybillPaperPtr>;

class TBaseWaybillPaper : public virtual IWaybillPaper {
public:
    TBaseWaybillPaper(const QString &name, qint32 width, qint32 height);

    QString GetName() const override { return FName; }
    qint32 GetWidth() const override { return FWidth; }
    qint32 GetHeight() const override { return FHeight; }

    // The six built-in papers, made once and shared by every waybill service for the life of the program.
    static const TWaybillPapers &GetPapers();
    // The first built-in paper of that size (mm); nullptr when none.
    static IWaybillPaperPtr FindPaper(qint32 width, qint32 height);
    // The first built-in paper of that name, ignoring case; nullptr when none.
    static IWaybillPaperPtr FindPaper(const QString &name);

private:
    QString FName;
    qint32 FWidth;
    qint32 FHeight;
};

enum class TWaybillLogo : quint8 { wlTop, wlBottom };
// Bits by TWaybillLogo: print the courier logo on the upper and on the lower part of the label.
using TWaybillLogos = quint8;

class IWaybillPrintConfig : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintConfig, "{9B260A0B-57DC-4430-938D-AF87F25E3CC7}")

    virtual QString GetName() const = 0;
    virtual TWaybillLogos GetPrintLogos() const = 0;
    virtual void SetPrintLogos(TWaybillLogos value) = 0;
    virtual QPointF GetOffset() const = 0;
    virtual void SetOffset(const QPointF &value) = 0;
    virtual IWaybillPaperPtr GetPaper() const = 0;
    virtual void SetPaper(const IWaybillPaperPtr &value) = 0;
};
using IWaybillPrintConfigPtr = std::shared_ptr<IWaybillPrintConfig>;

// A new one has no printer name, no logos, offset (0, 0) and no paper.
class TBaseWaybillPrintConfig : public virtual IWaybillPrintConfig {
public:
    QString GetName() const override { return FName; }
    void SetName(const QString &value) { FName = value; }
    TWaybillLogos GetPrintLogos() const override { return FPrintLogos; }
    void SetPrintLogos(TWaybillLogos value) override { FPrintLogos = value; }
    QPointF GetOffset() const override { return FOffset; }
    // The offset is kept in single precision, as the print components take it.
    void SetOffset(const QPointF &value) override { FOffset = QPointF(float(value.x()), float(value.y())); }
    IWaybillPaperPtr GetPaper() const override { return FPaper; }
    void SetPaper(const IWaybillPaperPtr &value) override { FPaper = value; }

private:
    QString FName;
    TWaybillLogos FPrintLogos = 0;
    QPointF FOffset;
    IWaybillPaperPtr FPaper;
};
