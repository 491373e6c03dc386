// report_template.h — the report template model and its file: our own JSON document that begins with
// "format" and "version", so that anything else in a ".fr3" file is refused with a clear error and never
// run. Report → pages (mm, margins, orientation) → bands → objects. A load keeps every member it does not
// know and a save writes them back in place.
#pragma once

#include "report/report_expression.h"
#include "runtime/json.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

inline constexpr const char *ReportFormatName = "velmora-report";
inline constexpr int ReportFormatVersion = 1;

struct TReportFont {
    QString Family = QStringLiteral("宋体");
    double Size = 9;  // points
    bool Bold = false;
    bool Italic = false;
    QColor Color = Qt::black;
};

enum class TReportObjectKind { Text, Picture, Barcode, Line, Rect };

// One object on a band; geometry in mm from the band's top-left corner.
struct TReportObject {
    TReportObjectKind Kind = TReportObjectKind::Text;
    QString Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    QString Visible;  // an expression; empty means visible
    int Tag = 0;

    // Text: the text with [expression] parts.
    QString Text;
    TReportFont Font;
    QString Align = QStringLiteral("left");   // left, center, right
    QString VAlign = QStringLiteral("top");   // top, center, bottom
    bool WordWrap = true;
    bool Frame = false;
    TReportDisplayFormat Format;

    // Picture: a file path from an expression (any common format, read by content), or a watermark.
    QString Source;
    QString Stretch = QStringLiteral("keepAspect");  // keepAspect, stretch, none
    bool Watermark = false;
    QString WatermarkText;  // with [expression] parts
    QString WatermarkFont = QStringLiteral("黑体");
    int WatermarkSize = 20;
    int WatermarkAlpha = 128;
    bool WatermarkBold = false;

    // Barcode: "code128" or "qr"; the data is an expression text with [ ] parts.
    QString Symbology = QStringLiteral("code128");
    QString Data;
    double Zoom = 1;
    bool ShowText = true;

    // Line (from the top-left to the bottom-right corner) and rectangle.
    double PenWidth = 0.2;  // mm
    QColor PenColor = Qt::black;
    QColor Fill;  // invalid: not filled

    TJson Loaded;  // the object as loaded, for the members this model does not know
};

enum class TReportBandKind { ReportTitle, PageHeader, MasterData, PageFooter, ReportSummary };

struct TReportBand {
    TReportBandKind Kind = TReportBandKind::MasterData;
    QString Name;
    double Height = 0;  // mm
    QString DataSet;    // master data: the dataset it runs over
    std::vector<TReportObject> Objects;
    TJson Loaded;
};

struct TReportPage {
    QString Name;
    double Width = 210, Height = 297;  // mm, as the paper is printed
    bool Landscape = false;
    double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
    // The background picture beside a waybill template ("<code>.png"): shown in the designer, never printed.
    QString Background;
    std::vector<TReportBand> Bands;
    TJson Loaded;

    // The paper's size with the orientation applied.
    double PaperWidth() const { return Landscape && Width < Height ? Height : Width; }
    double PaperHeight() const { return Landscape && Width < Height ? Width : Height; }
};

class TReportTemplate {
public:
    QString Name;
    // The datasets the designer offers for this template, by user name.
    QStringList DataSets;
    // The designer's variable list (name and default expression); the print windows set the values.
    std::vector<std::pair<QString, QString>> Variables;
    std::vector<TReportPage> Pages;

    bool IsEmpty() const { return Pages.empty(); }
    void Clear() { *this = TReportTemplate(); }

    // Raises EShopException with the file's name when the content is not our template format.
    static TReportTemplate FromJsonText(const QByteArray &content, const QString &fileName = QString());
    QByteArray ToJsonText() const;

    // Every object of every band, for walks such as the barcode widths.
    std::vector<TReportObject *> AllObjects();

private:
    TJson FSource;
};

QString ReportBandKindName(TReportBandKind kind);
QString ReportObjectKindName(TReportObjectKind kind);
