// printer_paper.h — the system printer's default paper for a waybill template (the printer driver's custom
// forms of the original): the first paper size of the CUPS queue that is exactly the template's paper, or a
// custom size, made the queue's default for this user (the lpoptions file CUPS reads, ~/.cups/lpoptions).
#pragma once

#include <QList>
#include <QPageSize>
#include <QString>

struct TPrinterPaperResult {
    bool ok = false;
    int paperNumber = 0;  // 1-based position of the matching size; 256 for a custom size
    QString media;        // the value written ("A6", "Custom.100x180mm")
    QString form;         // the form's name
};

// Makes width × height mm the printer's default paper; the form is named platformCode + "_" + width + "x" +
// height (at most 31 characters). Failures are written to the debug log and leave the printer as it was.
TPrinterPaperResult SetPrinterPaper(const QString &printer, const QString &platformCode, int widthMm, int heightMm);
// The same for a queue whose paper sizes are known (in the queue's order).
TPrinterPaperResult SetPrinterPaper(const QString &printer, const QList<QPageSize> &sizes, const QString &platformCode,
                                    int widthMm, int heightMm);
// The per-user options file the default goes to; tests may point it elsewhere (empty: back to the default).
QString PrinterOptionsFile();
void SetPrinterOptionsFile(const QString &path);
