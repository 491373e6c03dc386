// system_printers.h — the printers the operating system knows (CUPS, through QPrinterInfo) and the
// process-wide current printer that the waybill services select and read.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TSystemPrinters {
public:
    // Printer names; the default printer's name.
    struct TSource {
        std::function<QStringList()> Names;
        std::function<QString()> DefaultName;
    };

    static QStringList Names();
    // The current printer's index in Names; the default printer's until one is chosen, -1 when there is
    // no printer.
    static int PrinterIndex();
    // -1 (or an index outside the list) selects the default printer.
    static void SetPrinterIndex(int index);
    // The current printer's name; empty when there is none.
    static QString CurrentName();

    // Replaces where the printers come from (tests); an empty source goes back to QPrinterInfo. The
    // current printer returns to the default.
    static void SetSource(const TSource &source);
};
