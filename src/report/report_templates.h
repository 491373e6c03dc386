// report_templates.h — where report templates live and the defaults that ship with the program, so a
// fresh install prints: waybills of each print kind that uses a report, a packing list, a purchase list
// and a sales count.
#pragma once

#include <QString>
#include <QStringList>

// The template folders under the data folder's Template/.
inline constexpr const char *WaybillTemplateFolder = "TopLogisticsCompany";
inline constexpr const char *InvoiceTemplateFolder = "TopOrderInvoice";
inline constexpr const char *PurchaseTemplateFolder = "TopPurchaseOrder";
inline constexpr const char *SaleCountTemplateFolder = "SaleCount";

// Template/<folder>/<code>.fr3 in the data folder.
QString ReportTemplateFile(const QString &folder, const QString &code);
// The shipped defaults as "<folder>/<code>.fr3".
QStringList DefaultReportTemplates();
// The shipped file's content (":/templates/<folder>/<code>.fr3").
QByteArray DefaultReportTemplate(const QString &relativeName);
// Copies each shipped default that the data folder lacks (a user's own edits are never overwritten);
// returns how many were copied.
int InstallDefaultReportTemplates();

// The start-up step of the report engine: the defaults installed (its fonts are registered by the first
// engine made, not before the sign-in, where reading four CJK font files cost megabytes nothing used).
// Returns how many default templates were copied.
int StartReportEngine();
