// report_text_template.h — the smallest report template a test or benchmark needs: one page, one master
// band (over a dataset when given) holding one text object per text, one below the other, and a barcode
// object when barcode data is given; and the texts a prepare printed.
#pragma once

#include "report/report_engine.h"
#include "report/report_template.h"
#include "runtime/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>

inline QByteArray ReportTextTemplate(const QStringList &texts, const QString &dataSet = QString(),
                                     const QString &barcodeData = QString(), int tag = 0, int textWidth = 80)
{
    TJson objects = TJson::Array();
    for (int i = 0; i < texts.size(); ++i) {
        TJson object = TJson::Object();
        object.Add(QStringLiteral("type"), TJson("text"));
        object.Add(QStringLiteral("name"), TJson(QStringLiteral("mm%1").arg(i)));
        object.Add(QStringLiteral("top"), TJson(i * 6));
        object.Add(QStringLiteral("width"), TJson(textWidth));
        object.Add(QStringLiteral("height"), TJson(6));
        object.Add(QStringLiteral("text"), TJson(texts[i]));
        objects.Add(object);
    }
    if (!barcodeData.isEmpty()) {
        TJson object = TJson::Object();
        object.Add(QStringLiteral("type"), TJson("barcode"));
        object.Add(QStringLiteral("name"), TJson("bc"));
        object.Add(QStringLiteral("height"), TJson(10));
        object.Add(QStringLiteral("tag"), TJson(tag));
        object.Add(QStringLiteral("data"), TJson(barcodeData));
        objects.Add(object);
    }
    const int bandHeight = std::max(100, int(texts.size()) * 6 + 10);
    TJson band = TJson::Object();
    band.Add(QStringLiteral("type"), TJson("masterData"));
    band.Add(QStringLiteral("height"), TJson(bandHeight));
    if (!dataSet.isEmpty())
        band.Add(QStringLiteral("dataset"), TJson(dataSet));
    band.Add(QStringLiteral("objects"), objects);
    TJson bands = TJson::Array();
    bands.Add(band);
    TJson page = TJson::Object();
    page.Add(QStringLiteral("width"), TJson(std::max(100, textWidth + 20)));
    page.Add(QStringLiteral("height"), TJson(bandHeight == 100 ? 100 : bandHeight + 20));
    page.Add(QStringLiteral("bands"), bands);
    TJson pages = TJson::Array();
    pages.Add(page);
    TJson report = TJson::Object();
    report.Add(QStringLiteral("format"), TJson(ReportFormatName));
    report.Add(QStringLiteral("version"), TJson(1));
    report.Add(QStringLiteral("pages"), pages);
    return report.ToUtf8();
}

// The texts of the prepared pages in page and object order.
inline QStringList PreparedReportTexts(const TReportEngine &engine)
{
    QStringList texts;
    for (const TPreparedPage &page : engine.PreparedPages())
        for (const TPreparedItem &item : page.Items)
            if (item.Kind == TReportObjectKind::Text)
                texts << item.Text;
    return texts;
}
