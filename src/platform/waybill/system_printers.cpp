/*
 * Answers which printers exist and which one is current for the whole process, reading the list
 * afresh from a replaceable source. One mutex guards the source and the chosen index. The choice
 * is a position in the list, so it follows the position, not the name.
 */
#include "platform/waybill/system_printers.h"

#include <QPrinterInfo>

#include <mutex>

namespace {

std::mutex PrintersLock;
TSystemPrinters::TSource Source;
bool Chosen = false;
int ChosenIndex = -1;

TSystemPrinters::TSource CurrentSource()
{
    std::lock_guard lock(PrintersLock);
    if (Source.Names)
        return Source;
    return {[] { return QPrinterInfo::availablePrinterNames(); }, [] { return QPrinterInfo::defaultPrinterName(); }};
}

} // namespace

QStringList TSystemPrinters::Names()
{
    return CurrentSource().Names();
}

int TSystemPrinters::PrinterIndex()
{
    const TSource source = CurrentSource();
    const QStringList names = source.Names();
    {
        std::lock_guard lock(PrintersLock);
        if (Chosen && ChosenIndex < names.size())
            return ChosenIndex;
    }
    const int index = names.indexOf(source.DefaultName ? source.DefaultName() : QString());
    // A default name missing from a non-empty list falls back to the first printer: with A and B
    // listed and C as default, -1 becomes 0.
    return index >= 0 || names.isEmpty() ? index : 0;
}

void TSystemPrinters::SetPrinterIndex(int index)
{
    // Counted before locking, since Names takes the same non-recursive mutex through
    // CurrentSource.
    const int count = int(Names().size());
    std::lock_guard lock(PrintersLock);
    Chosen = index >= 0 && index < count;
    ChosenIndex = Chosen ? index : -1;
}

QString TSystemPrinters::CurrentName()
{
    const int index = PrinterIndex();
    const QStringList names = Names();
    return index >= 0 && index < names.size() ? names[index] : QString();
}

void TSystemPrinters::SetSource(const TSource &source)
{
    std::lock_guard lock(PrintersLock);
    Source = source;
    Chosen = false;
    ChosenIndex = -1;
}
