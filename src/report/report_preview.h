// report_preview.h — the print preview of a prepared report: a controller that pages and zooms and
// prints (as often as the user asks), and the thin window over it with its print button.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>

class QPrinter;
class QPrintPreviewWidget;
class TReportEngine;

class TReportPreviewController {
public:
    // Asks for the printer to print on (the print dialog); false when the user closed it.
    using TChoosePrinter = std::function<bool(QPrinter &printer)>;

    explicit TReportPreviewController(TReportEngine &engine);

    int PageCount() const;
    // A page as the screen shows it: 96 dpi times the zoom.
    QImage PageImage(int index, double zoom = 1.0) const;

    void SetChoosePrinter(TChoosePrinter choose) { FChoose = std::move(choose); }
    // The print button: the printer is preset with the report's printer, chosen, and the pages printed
    // with the report's print events; the preview stays open for another print.
    bool PrintPages();
    int PrintCount() const { return FPrintCount; }
    TReportEngine &Engine() { return FEngine; }

private:
    TReportEngine &FEngine;
    TChoosePrinter FChoose;
    int FPrintCount = 0;
};

class TfrmReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReportPreview(TReportEngine &engine, QWidget *parent = nullptr);
    TReportPreviewController &Controller() { return FController; }

private:
    TReportPreviewController FController;
    QPrintPreviewWidget *FView = nullptr;
};

// Shows the preview of what the engine has prepared, modally; returns how often it was printed.
int ShowReportPreview(TReportEngine &engine, QWidget *parent = nullptr);
