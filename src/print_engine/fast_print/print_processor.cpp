/*
 * Runs the print queues of a processor one after another in a background job. Start adds a queue,
 * wakes the job and posts one if none is running; Execute then takes queues in order and hands
 * them to the derived class's ProcessQueue. FJobHandle links the two sides: setting it to 0 tells
 * the job to end. FWoken, guarded by FWakeLock, carries the wake-up to an idle job.
 */
#include "print_engine/fast_print/print_processor.h"

#include "platform/model/shop_exception.h"
#include "print_engine/fast_print/print_queue.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QThread>

#include <typeinfo>

namespace {
// How long the idle job sleeps between looks at its queues when nothing wakes it.
constexpr int IdleWaitMs = 200;
}  // namespace

TBasePrintProcessor::TBasePrintProcessor() : TBaseShopIdent(QString(), QString()) {}

TBasePrintProcessor::~TBasePrintProcessor()
{
    Shutdown();
}

void TBasePrintProcessor::Shutdown()
{
    // The handle is cleared before the wake-up, so the woken job already sees that it has to end.
    // A second call finds 0 and has no job to clear.
    const qint64 handle = FJobHandle.exchange(0);
    {
        std::lock_guard lock(FWakeLock);
        FWoken = true;
    }
    FWake.notify_all();
    // Never waits for a run on the calling thread (a processor let go by its own job).
    if (handle > 0)
        Workers().ClearJob(handle, true);
}

QString TBasePrintProcessor::GetName() const
{
    return FName.isEmpty() ? QString::fromLatin1(typeid(*this).name()) : FName;
}

void TBasePrintProcessor::AddState(TPrintProcessorState state)
{
    // Each state is one bit: with ppsReady (1) and ppsPrinting (8) set, adding ppsError (2) gives
    // 11.
    FStates.fetch_or(PrintProcessorState(state));
}

void TBasePrintProcessor::RemoveState(TPrintProcessorState state)
{
    // The complement is computed as int, hence the cast back: for ppsPrinting the mask is 247,
    // which clears only bit 3.
    FStates.fetch_and(TPrintProcessorStates(~PrintProcessorState(state)));
}

bool TBasePrintProcessor::Start(const IPrintQueuePtr &items)
{
    if (items)
        FQueues.Push(items);
    {
        std::lock_guard lock(FWakeLock);
        FWoken = true;
    }
    FWake.notify_all();
    qint64 current = FJobHandle.load();
    if (current == 0 || current == -1) {
        // -1 marks the job being posted, so two starters post one job.
        if (FJobHandle.compare_exchange_strong(current, -1)) {
            const qint64 posted = Workers().Post([this](TJob &job) { Execute(job, job.Handle()); }, this);
            // Stored only if the mark is still there. A Stop in the meantime has put 0, which must
            // remain for the posted job to see and end.
            qint64 expected = -1;
            FJobHandle.compare_exchange_strong(expected, posted);
        }
    }
    return true;
}

void TBasePrintProcessor::Pause()
{
    AddState(TPrintProcessorState::ppsPaused);
    Stop();
}

void TBasePrintProcessor::Resume()
{
    RemoveState(TPrintProcessorState::ppsPaused);
    // Queues nothing; it wakes or posts the job for the queues still waiting.
    Start(nullptr);
}

void TBasePrintProcessor::Stop()
{
    const qint64 handle = FJobHandle.exchange(0);
    {
        std::lock_guard lock(FWakeLock);
        FWoken = true;
    }
    FWake.notify_all();
    if (handle > 0) {
        QCoreApplication *app = QCoreApplication::instance();
        const bool guiThread = app && QThread::currentThread() == app->thread();
        // The user-interface thread does not wait here: a run that is itself waiting for a dialog
        // on that thread could never finish.
        Workers().ClearJob(handle, !guiThread);
    }
}

IPrintQueuePtr TBasePrintProcessor::GetActiveQueue()
{
    // Stays with the current queue until it is empty, then takes the next one that has items and
    // drops empty ones. FActiveQueue has no lock, so this is to be called from the job.
    if (FActiveQueue && FActiveQueue->GetCount() > 0)
        return FActiveQueue;
    FActiveQueue.reset();
    while (FQueues.Count() > 0) {
        IPrintQueuePtr queue = FQueues.Pop();
        if (!queue)
            return nullptr;  // a wake-up only
        if (queue->GetCount() > 0) {
            FActiveQueue = queue;
            return queue;
        }
    }
    return nullptr;
}

void TBasePrintProcessor::SetItemsStatus(const TPrintItems &items, TPrintStatus state)
{
    for (const IPrintItemPtr &item : items)
        item->SetStatus(state);
    // Called once for the whole list, on the calling thread, after all items have the new status.
    if (FOnStatus)
        FOnStatus(*this, items);
}

void TBasePrintProcessor::Execute(TJob &job, qint64 handle)
{
    AddState(TPrintProcessorState::ppsPrinting);
    const auto stopped = [&] { return job.IsTerminated() || FJobHandle.load() == 0; };
    try {
        while (!stopped()) {
            // The same queue comes back as long as it holds items, also after an exception, so
            // ProcessQueue must take items out for the loop to move on.
            for (IPrintQueuePtr queue = GetActiveQueue(); queue && queue->GetCount() > 0 && !stopped(); queue = GetActiveQueue()) {
                try {
                    ProcessQueue(queue);
                    // A cycle that went through clears the error of an earlier one.
                    RemoveState(TPrintProcessorState::ppsError);
                } catch (const std::exception &e) {
                    // A std::exception costs only this cycle and the job carries on; anything else
                    // reaches the outer handler and ends the job.
                    AddState(TPrintProcessorState::ppsError);
                    TLog::Error(QStringLiteral("快捷打印"), QStringLiteral("%1 打印出错:%2").arg(GetName(), ExceptionMessage(e)));
                    if (FOnError)
                        FOnError(*this, e);
                }
            }
            // Idle: asleep until a queue comes or the job is stopped, never spinning.
            std::unique_lock lock(FWakeLock);
            // The flag is tested under the lock, so a wake-up sent just before the wait is not
            // lost.
            FWake.wait_for(lock, std::chrono::milliseconds(IdleWaitMs), [this] { return FWoken; });
            FWoken = false;
        }
    } catch (...) {
        RemoveState(TPrintProcessorState::ppsPrinting);
        qint64 expected = handle;
        FJobHandle.compare_exchange_strong(expected, 0);
        throw;
    }
    FActiveQueue.reset();
    RemoveState(TPrintProcessorState::ppsPrinting);
    // Clears only this job's own handle. If job 7 ends after a restart has stored 8, the 8 stays
    // and the new job keeps running.
    qint64 expected = handle;
    FJobHandle.compare_exchange_strong(expected, 0);
}
