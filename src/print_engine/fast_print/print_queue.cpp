/*
 * Keeps the items waiting to be printed for one template and tells its owner when they change.
 * Items live in a FIFO with a lock of its own; the template and printer name share FLock. Add,
 * Delete, Clear and EndUpdate report through Changed, which stays silent while an update block is
 * open. Pop does not report, so a consumer taking a batch triggers no change event.
 */
#include "print_engine/fast_print/print_queue.h"

#include "print_engine/fast_print/print_provider.h"

#include <climits>

TBasePrintQueue::TBasePrintQueue(const IPrintProviderInternalPtr &provider)
    : FProvider(provider), FCreateTime(TDateTime::Now())
{
}

QString TBasePrintQueue::GetTemplateCode() const
{
    std::lock_guard lock(FLock);
    return FTemplate ? FTemplate->GetCode() : QString();
}

QString TBasePrintQueue::GetPrinterName() const
{
    std::lock_guard lock(FLock);
    return FPrinterName;
}

void TBasePrintQueue::SetPrinterName(const QString &printer)
{
    std::lock_guard lock(FLock);
    if (printer != FPrinterName)
        FPrinterName = printer;
}

IPrintTemplatePtr TBasePrintQueue::GetTemplate() const
{
    std::lock_guard lock(FLock);
    return FTemplate;
}

// TemplateChanged runs after FLock is let go: the mutex is not recursive, so an override that
// calls GetTemplate would otherwise deadlock.
void TBasePrintQueue::SetTemplate(const IPrintTemplatePtr &value)
{
    {
        std::lock_guard lock(FLock);
        if (value == FTemplate)
            return;
        FTemplate = value;
    }
    TemplateChanged();
}

// The lookup is skipped when the code is already current; a code FindTemplate does not know clears
// the template.
void TBasePrintQueue::SetTemplateCode(const QString &code)
{
    {
        std::lock_guard lock(FLock);
        if (FTemplate && FTemplate->GetCode() == code)
            return;
    }
    SetTemplate(FindTemplate(code));
}

void TBasePrintQueue::BeginUpdate()
{
    // Items made inside one update block share a batch number.
    if (FUpdateCount.fetch_add(1) == 0)
        FBatchNo.fetch_add(1);
}

// Blocks nest: of two open blocks, only the second EndUpdate brings the count to 0 and reports.
void TBasePrintQueue::EndUpdate()
{
    FUpdateCount.fetch_sub(1);
    Changed();
}

void TBasePrintQueue::Changed()
{
    if (FUpdateCount.load() == 0 && FOnChange)
        FOnChange(*this);
}

int TBasePrintQueue::Add(const IPrintItemPtr &item)
{
    const int count = FItems.Push(item);
    // The provider may already be gone; the item is queued all the same, just not counted.
    if (const IPrintProviderInternalPtr provider = Provider())
        provider->AddPushed(1);
    Changed();
    return count;
}

void TBasePrintQueue::Delete(int index)
{
    FItems.Delete(index);
    Changed();
}

void TBasePrintQueue::Clear()
{
    FItems.Clear();
    Changed();
}

int TBasePrintQueue::ForEach(const TPrintQueueEnumCallback &callback, qintptr tag)
{
    if (!callback)
        return 0;
    int calls = 0;
    FItems.ForEach([&](const IPrintItemPtr &item, bool &go) { callback(*this, calls++, item, tag, go); });
    return calls;
}

TPrintItems TBasePrintQueue::Pop(int count)
{
    return FItems.Pop(count);
}
