/*
 * Keeps the record of one print unit while a job works on it and listeners read it. Start and Stop
 * bracket the processing, and SetError records a failure in between. Texts, times and codes are
 * guarded by the item's lock, while the status is atomic and is changed without it.
 */
#include "print_engine/fast_print/print_item.h"

#include "print_engine/fast_print/print_queue.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"

TBasePrintItem::TBasePrintItem(const IPrintQueuePtr &queue) : FQueue(queue)
{
    // Read once, so the item keeps its batch number when the queue moves on to another; without a
    // queue it stays 0.
    if (queue)
        FBatchSeqNo = queue->GetCurrentBatchNo();
}

namespace {
// The allocation apart from the shared pointer: GCC 12 must not see its size where the pointer is made.
template <class T, class... Args>
[[gnu::noinline]] T *Allocate(const Args &...args)
{
    return new T(args...);
}
}  // namespace

std::shared_ptr<TBasePrintItem> TBasePrintItem::New(const IPrintQueuePtr &queue)
{
    return std::shared_ptr<TBasePrintItem>(Allocate<TBasePrintItem>(queue));
}

std::shared_ptr<TWaybillPrintItem> TWaybillPrintItem::New(const IPrintQueuePtr &queue, const IOrderItemPtr &order)
{
    return std::shared_ptr<TWaybillPrintItem>(Allocate<TWaybillPrintItem>(queue, order));
}

TDateTime TBasePrintItem::GetStartTime() const
{
    std::lock_guard lock(FLock);
    return FStartTime;
}

TDateTime TBasePrintItem::GetStopTime() const
{
    std::lock_guard lock(FLock);
    return FStopTime;
}

QString TBasePrintItem::GetTitle() const
{
    std::lock_guard lock(FLock);
    return FTitle;
}

void TBasePrintItem::SetTitle(const QString &title)
{
    std::lock_guard lock(FLock);
    FTitle = title;
}

int TBasePrintItem::GetErrorCode() const
{
    std::lock_guard lock(FLock);
    return FErrorCode;
}

QString TBasePrintItem::GetErrorMsg() const
{
    std::lock_guard lock(FLock);
    return FErrorMsg;
}

QString TBasePrintItem::GetResponse() const
{
    std::lock_guard lock(FLock);
    return FResponse;
}

void TBasePrintItem::SetResponse(const QString &response)
{
    std::lock_guard lock(FLock);
    FResponse = response;
}

IInterfacePtr TBasePrintItem::GetLinked() const
{
    std::lock_guard lock(FLock);
    return FLinked;
}

void TBasePrintItem::SetLinked(const IInterfacePtr &linked)
{
    std::lock_guard lock(FLock);
    FLinked = linked;
}

QString TBasePrintItem::GetPrinter() const
{
    std::lock_guard lock(FLock);
    return FPrinter;
}

void TBasePrintItem::SetPrinter(const QString &printer)
{
    std::lock_guard lock(FLock);
    FPrinter = printer;
}

void TBasePrintItem::SetError(int code, const QString &message)
{
    {
        std::lock_guard lock(FLock);
        FErrorCode = code;
        FErrorMsg = message;
    }
    // The status changes after code and text are stored, so a reader who sees this psError finds
    // them already there. Code 0 resets the code but leaves the status as it is.
    if (code != 0)
        FStatus.store(TPrintStatus::psError);
}

void TBasePrintItem::Start()
{
    {
        std::lock_guard lock(FLock);
        FStartTime = TDateTime::Now();
    }
    FStatus.store(TPrintStatus::psPrepare);
}

void TBasePrintItem::Stop()
{
    // This check must come before the lock below: SetError takes the same non-recursive mutex and
    // would deadlock under it. Items in any other status, psPending included, pass unchanged.
    if (FStatus.load() == TPrintStatus::psPrepare)
        SetError(-2, QStringLiteral("当前打印状态不正确。"));
    std::lock_guard lock(FLock);
    FStopTime = TDateTime::Now();
}

TWaybillPrintItem::TWaybillPrintItem(const IPrintQueuePtr &queue, const IOrderItemPtr &order) : TBasePrintItem(queue)
{
    SetOrder(order);
}

void TWaybillPrintItem::SetOrder(const IOrderItemPtr &order)
{
    FOrder = order;
    // A null order is stored too, but the previous title remains.
    if (!order)
        return;
    QString title = order->GetSerialNo() + u'-' + order->GetReceiverName() + u':';
    if (const IGoodsListPtr goods = order->GetGoodsList()) {
        for (int i = 0; i < goods->GetCount(); ++i)
            title += goods->GetItems(i)->GetShortName() + u',';
    }
    // Removes the trailing separator. Serial number 12, receiver Li and the goods Cup and Pen
    // build "12-Li:Cup,Pen,", which becomes "12-Li:Cup,Pen"; without goods the colon goes and
    // "12-Li" is left.
    title.chop(1);
    SetTitle(title);
}
