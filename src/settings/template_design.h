// template_design.h — "设计" of a report template from the template lists: the template opened with the
// preview data of its kind (the main window's current order for waybills and packing lists, the first
// rows of the purchase list and of the sales count) in the report designer, whose preview prepares the
// edited template with that data. The program registers the designer at start-up; without one the
// template opens in the report engine's preview.
#pragma once

#include "print_engine/templates/report_designer.h"
#include "report/report_data_set.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TReportEngine;
class TReportTemplate;

enum class TTemplateDesignKind { Waybill, Invoice, Purchase, Sale };

struct TTemplateDesign {
    TTemplateDesignKind Kind = TTemplateDesignKind::Invoice;
    QString File;          // the template's file (it need not exist: the designer then starts empty)
    QString CompanyCode;   // waybills: the courier of the template row
    QString TemplateCode;  // waybills: the print kind follows from it
    qint64 Group = 0;      // waybills and packing lists: the current order's group number
};

// Fills engine with the template (the designer's edited one, else the file) and its preview data and
// variables, prepared; what the designer and the preview show. Raises for a template of a foreign format.
// The datasets and functions read through what the returned holder keeps: keep it as long as the engine.
std::shared_ptr<void> PrepareTemplateDesign(TReportEngine &engine, const TTemplateDesign &design,
                                            const TReportTemplate *edited = nullptr);

// Opens the designer (or, without one, the preview) modally over parent.
using TTemplateDesigner = std::function<void(const TTemplateDesign &design, QWidget *parent)>;
void SetTemplateDesigner(TTemplateDesigner designer);
// What the report designer of a design previews with: its data, and the preview window over parent.
TReportDesignerHost TemplateDesignHost(const TTemplateDesign &design, QWidget *parent);
// The report designer over the design's file, previewing with its data.
TTemplateDesigner ReportTemplateDesigner();
void OpenTemplateDesign(const TTemplateDesign &design, QWidget *parent);
