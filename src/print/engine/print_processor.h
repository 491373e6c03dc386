// print_processor.h — what the print provider asks of a print processor: take a queue, pause, resume,
// stop, and whether it prints for a marketplace.
#pragma once

#include "platform/model/shop_ident.h"
#include "platform/shops/shop_platform_service.h"
#include "print/engine/print_item.h"

#include <QString>

#include <functional>
#include <memory>

enum class TPrintProcessorState : quint8 { ppsReady, ppsError, ppsPreview, ppsPrinting, ppsPaused };
// Bits by TPrintProcessorState.
using TPrintProcessorStates = quint8;
constexpr TPrintProcessorStates PrintProcessorState(TPrintProcessorState state) { return TPrintProcessorStates(1u << quint8(state)); }

// (processor, items whose state changed).
using TPrintStatusNotify = std::function<void(IInterface &sender, const TPrintItems &items)>;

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
