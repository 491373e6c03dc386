// template_design.h — "设计" of a report template from the template lists: the template opened with the
// preview data of its kind (the main window's current order for waybills and packing lists, the first
// rows of the purchase list and of the sales count) in the report designer. Until the designer exists the
// template opens in the report engine's preview; the designer registers its opener here.
#pragma once

#include "report/report_data_set.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TReportEngine;

enum class TTemplateDesignKind { Waybill, Invoice, Purchase, Sale };

struct TTemplateDesign {
    TTemplateDesignKind Kind = TTemplateDesignKind::Invoice;
    QString File;          // the template's file (it need not exist: the designer then starts empty)
    QString CompanyCode;   // waybills: the courier of the template row
    QString TemplateCode;  // waybills: the print kind follows from it
    qint64 Group = 0;      // waybills and packing lists: the current order's group number
};

// Fills engine with the template and its preview data and variables, prepared; what the designer and the
// preview show. Raises for a template of a foreign format. The datasets and functions read through what
// the returned holder keeps: keep it as long as the engine.
std::shared_ptr<void> PrepareTemplateDesign(TReportEngine &engine, const TTemplateDesign &design);

// Opens the designer (or, without one, the preview) modally over parent.
using TTemplateDesigner = std::function<void(const TTemplateDesign &design, QWidget *parent)>;
void SetTemplateDesigner(TTemplateDesigner designer);
void OpenTemplateDesign(const TTemplateDesign &design, QWidget *parent);
