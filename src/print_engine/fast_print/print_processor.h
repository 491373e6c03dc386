// print_processor.h — what the print provider asks of a print processor: take a queue, pause, resume,
// stop, and whether it prints for a marketplace.
#pragma once

#include "platform/model/shop_ident.h"
#include "platform/shops/shop_platform_service.h"
#include "print_engine/fast_print/print_item.h"

#include "data/query/simple_queue.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

enum class TPrintProcessorState : quint8 { ppsReady, ppsError, ppsPreview, ppsPrinting, ppsPaused };
// Bits by TPrintProcessorState.
using TPrintProcessorStates = quint8;
constexpr TPrintProcessorStates PrintProcessorState(TPrintProcessorState state) { return TPrintProcessorStates(1u << quint8(state)); }

// (processor, items whose state changed).
using TPrintStatusNotify = std::function<void(IInterface &sender, const TPrintItems &items)>;
// (processor, what a cycle raised).
using TPrintErrorNotify = std::function<void(IInterface &sender, const std::exception &error)>;

class IPrintProcessor : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IPrintProcessor, "{5A93C2E8-1F47-4B06-9D3E-8C72B4A1F605}")

    // Queues the queue and makes sure the job runs; nullptr only wakes the job.
    virtual bool Start(const IPrintQueuePtr &items) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual bool Accept(const IShopPlatformServicePtr &platform) = 0;
    virtual TPrintProcessorStates GetStates() const = 0;
    virtual int GetPrinted() const = 0;
    virtual int GetFailed() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetOnStatus(TPrintStatusNotify handler) = 0;
};
using IPrintProcessorPtr = std::shared_ptr<IPrintProcessor>;

class TJob;

// The base of the processors: a FIFO of queues and one worker-pool job that works through them while the
// processor runs; the job idles asleep (woken by a new queue) until it is stopped.
class TBasePrintProcessor : public TBaseShopIdent, public virtual IPrintProcessor {
public:
    TBasePrintProcessor();
    ~TBasePrintProcessor() override;

    bool Start(const IPrintQueuePtr &items) override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    // Stops the job and waits for a run in progress to end, on any thread (the processor is going).
    void Shutdown();
    bool Accept(const IShopPlatformServicePtr &) override { return false; }
    TPrintProcessorStates GetStates() const override { return FStates.load(); }
    int GetPrinted() const override { return FPrinted; }
    int GetFailed() const override { return FFailed; }
    QString GetName() const override;
    void SetName(const QString &name) { FName = name; }
    void SetOnStatus(TPrintStatusNotify handler) override { FOnStatus = std::move(handler); }
    void SetOnError(TPrintErrorNotify handler) { FOnError = std::move(handler); }
    // True once the job was stopped (or never ran): long waits of a cycle end then.
    bool GetTerminated() const { return FJobHandle.load() == 0; }
    bool HasState(TPrintProcessorState state) const { return (FStates.load() & PrintProcessorState(state)) != 0; }

protected:
    virtual void ProcessQueue(const IPrintQueuePtr &queue) = 0;
    // Sets the items' state and tells the listeners.
    virtual void SetItemsStatus(const TPrintItems &items, TPrintStatus state);
    IPrintQueuePtr GetActiveQueue();
    void AddState(TPrintProcessorState state);
    void RemoveState(TPrintProcessorState state);

private:
    void Execute(TJob &job, qint64 handle);

    TPrintStatusNotify FOnStatus;
    TPrintErrorNotify FOnError;
    std::atomic<qint64> FJobHandle{0};
    std::atomic<TPrintProcessorStates> FStates{PrintProcessorState(TPrintProcessorState::ppsReady)};
    int FPrinted = 0, FFailed = 0;
    TSimpleQueue<IPrintQueuePtr> FQueues;
    IPrintQueuePtr FActiveQueue;
    QString FName;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWoken = false;
};
