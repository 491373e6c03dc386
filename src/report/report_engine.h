// report_engine.h — one report at run time: its datasets, variables and user functions, the loaded
// template, the prepared pages (prepare once per group, appending), the print events, and the output to
// images, PDF and printers. Preparing and rendering use no widgets, so a print job may run them on a
// worker thread; only the print dialog and the preview need the GUI thread.
#pragma once

#include "report/report_barcode.h"
#include "report/report_data_set.h"
#include "report/report_functions.h"
#include "report/report_template.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

// One object as it is about to be printed: a copy of the template object that the before-print handlers
// may change (zoom, visibility), with its evaluated value.
struct TReportPrintObject {
    TReportObject Object;
    QString Value;  // the text, the barcode's data or the picture's file name, evaluated
    std::shared_ptr<const TReportBarcode> Barcode;
    bool Visible = true;
};

// Makes a barcode whose Tag is not 0 exactly Tag mm wide: zoom = Tag × 37.7953 / 10 ÷ its width in
// pixels at zoom 1. Meant as a before-print handler.
void FitBarcodeWidths(TReportPrintObject &object);

// What a prepared page holds: objects resolved to their values and their place on the paper (mm).
struct TPreparedItem {
    TReportObjectKind Kind = TReportObjectKind::Text;
    QString Name;
    QRectF Rect;
    QString Text;
    TReportFont Font;
    int Flags = 0;  // Qt alignment and wrap flags
    bool Frame = false;
    QImage Image;
    QString Stretch;
    std::shared_ptr<const TReportBarcode> Barcode;
    double Zoom = 1;
    bool ShowText = true;
    double PenWidth = 0.2;
    QColor PenColor = Qt::black;
    QColor Fill;
};

struct TPreparedPage {
    double Width = 210, Height = 297;  // mm, the paper as printed
    bool Landscape = false;
    std::vector<TPreparedItem> Items;
};

// The item of an object at rect (mm from the paper's corner) with the members every kind has; a text also
// gets text with its alignment and frame. The barcode and the picture of their kinds are the caller's.
TPreparedItem PreparedItemOf(const TReportObject &object, const QRectF &rect, const QString &text);

// Draws one prepared page on a painter whose device has dotsPerMm dots per mm, from the paper's corner.
void PaintReportPage(QPainter &painter, const TPreparedPage &page, double dotsPerMm);

class TReportEngine {
public:
    using TBeforePrint = std::function<void(TReportPrintObject &object)>;
    using TOnPrint = std::function<void(bool &cancel)>;
    using TAfterPrint = std::function<void()>;

    TReportEngine();
    ~TReportEngine();
    TReportEngine(const TReportEngine &) = delete;
    TReportEngine &operator=(const TReportEngine &) = delete;

    // User functions: a declaration, a category and a description each, one handler for all.
    TReportFunctions &Functions() { return FFunctions; }
    void RegisterFunction(const QString &declaration, const QString &category = QString(),
                          const QString &description = QString());
    void SetFunctionHandler(TReportFunctions::THandler handler);

    // The datasets this report may read, by user name (a later one replaces one of the same name).
    void AddDataSet(IReportDataSetPtr dataSet);
    void ClearDataSets();
    IReportDataSetPtr DataSet(const QString &userName) const;
    // The user names of the datasets, in the order they were added.
    QStringList DataSetNames() const;

    // Loads a template file; a missing file returns false and leaves an empty report. Content that is not
    // our template format raises EShopException naming the file.
    bool LoadFromFile(const QString &fileName);
    void LoadFromText(const QByteArray &content, const QString &name = QString());
    bool SaveToFile(const QString &fileName) const;
    TReportTemplate &Template() { return FTemplate; }
    const TReportTemplate &Template() const { return FTemplate; }
    QString FileName() const { return FFileName; }

    // Variables: each value is an expression text ("'text'" with '' doubled, or a bare number).
    void ClearVariables();
    void SetVariable(const QString &name, const QString &expression);
    QString Variable(const QString &name) const;
    QStringList VariableNames() const;

    // Prepares the pages of the template with the current datasets and variables: appended to the pages
    // prepared before, or replacing them. A handler's exception leaves prepare and reaches the caller; the
    // pages prepared before stay.
    bool Prepare(bool append = false);
    int PreparedPageCount() const { return int(FPages.size()); }
    const std::vector<TPreparedPage> &PreparedPages() const { return FPages; }
    void ClearPreparedPages() { FPages.clear(); }

    // Events: before each object is printed (during prepare), when the pages go to a printer
    // (cancellable) and after they went.
    void AddBeforePrint(TBeforePrint handler) { FBeforePrint.push_back(std::move(handler)); }
    void ClearBeforePrint() { FBeforePrint.clear(); }
    void SetOnPrintReport(TOnPrint handler) { FOnPrint = std::move(handler); }
    void SetOnAfterPrintReport(TAfterPrint handler) { FAfterPrint = std::move(handler); }

    // A prepared page as an image at dpi (white paper).
    QImage RenderPage(int index, double dpi) const;
    // All prepared pages into a PDF file; false when the file cannot be written.
    bool ExportToPdf(const QString &fileName) const;
    // All prepared pages onto a printer set up by the caller (no events).
    void RenderToPrinter(QPrinter &printer) const;

    // The printer the pages go to: preset by name, read back after a print with the dialog.
    void SetPrinterName(const QString &name) { FPrinterName = name; }
    QString PrinterName() const { return FPrinterName; }
    // Sends the pages to a PDF file instead of a printer (a "print to file" printer).
    void SetPrintToFile(const QString &fileName) { FPrintToFile = fileName; }
    // Prints the prepared pages, with the print dialog or without it; the on-print handler may cancel.
    // False when cancelled, when nothing was prepared or when the dialog was closed. The dialog needs the
    // GUI thread.
    bool Print(bool showDialog = false);
    // Prints on a printer chosen elsewhere (the preview's print button), with the events.
    bool PrintOn(QPrinter &printer);
    // Prints what is prepared without a dialog and clears it.
    void Flush();

    int PrintCount() const { return FPrintCount; }

private:
    class TScope;
    friend class TScope;

    TReportFunctions FFunctions;
    std::vector<IReportDataSetPtr> FDataSets;
    TReportTemplate FTemplate;
    QString FFileName;
    std::vector<std::pair<QString, QString>> FVariables;  // name, expression
    std::vector<TPreparedPage> FPages;
    std::vector<TBeforePrint> FBeforePrint;
    TOnPrint FOnPrint;
    TAfterPrint FAfterPrint;
    QString FPrinterName;
    QString FPrintToFile;
    int FPrintCount = 0;
    QHash<QString, QImage> FPictureCache;
};
