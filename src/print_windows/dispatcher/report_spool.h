// report_spool.h — prepared report pages sent to a CUPS printer or a PDF file off the user-interface
// thread, the window answering meanwhile: the one way the printing windows hand pages to the spooler.
#pragma once

#include <QString>

class TReportEngine;

// Prints the prepared pages on printerName (empty: the default printer), or into pdfFile when that is
// given; returns the failure's text (a printer that is not there, none at all, a drawing error), else empty.
QString SpoolReport(TReportEngine &engine, const QString &printerName, const QString &pdfFile, const QString &docName);
