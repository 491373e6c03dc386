// print_queue.h — a queue of print items for one print template, in arrival order, with batch numbers for
// items made inside one update block; processors pop it in batches on their own threads.
#pragma once

#include "data/query/simple_queue.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/fast_print/print_item.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class IPrintProviderInternal;
using IPrintProviderInternalPtr = std::shared_ptr<IPrintProviderInternal>;

enum class TPrintQueueStatus : quint8 { pqsReady, pqsPrinting, pqsError };

// (queue, index from 0, item, tag, continue): set continue false to stop the walk.
using TPrintQueueEnumCallback =
    std::function<void(IPrintQueue &sender, int index, const IPrintItemPtr &item, qintptr tag, bool &isContinue)>;

class IPrintQueue : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPrintQueue, "{2C7E9F14-5B3A-4D62-8F01-A9E6D3B7C528}")

    virtual TDateTime GetCreateTime() const = 0;
    virtual TDateTime GetStartTime() const = 0;
    virtual TDateTime GetStopTime() const = 0;
    virtual QString GetTemplateCode() const = 0;
    virtual QString GetPrinterName() const = 0;
    virtual void SetPrinterName(const QString &printer) = 0;
    // Looks the template up and sets it (nullptr when the code is unknown).
    virtual void SetTemplateCode(const QString &code) = 0;
    virtual int GetCount() const = 0;
    virtual int GetPrinted() const = 0;
    virtual quint32 GetCurrentBatchNo() const = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual int Add(const IPrintItemPtr &item) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // The FIFO's lock is held through the walk: the callback must not add to or pop from this queue.
    virtual int ForEach(const TPrintQueueEnumCallback &callback, qintptr tag) = 0;
    virtual TPrintItems Pop(int count) = 0;
    virtual IPrintTemplatePtr GetTemplate() const = 0;
    virtual TPrintQueueStatus GetStatus() const = 0;
};

class TBasePrintQueue : public virtual IPrintQueue {
public:
    explicit TBasePrintQueue(const IPrintProviderInternalPtr &provider);

    TDateTime GetCreateTime() const override { return FCreateTime; }
    TDateTime GetStartTime() const override { return FStartTime; }
    TDateTime GetStopTime() const override { return FStopTime; }
    QString GetTemplateCode() const override;
    QString GetPrinterName() const override;
    void SetPrinterName(const QString &printer) override;
    void SetTemplateCode(const QString &code) override;
    int GetCount() const override { return FItems.Count(); }
    int GetPrinted() const override { return FPrinted; }
    quint32 GetCurrentBatchNo() const override { return quint32(FBatchNo.load()); }
    void BeginUpdate() override;
    void EndUpdate() override;
    int Add(const IPrintItemPtr &item) override;
    void Delete(int index) override;
    void Clear() override;
    int ForEach(const TPrintQueueEnumCallback &callback, qintptr tag) override;
    TPrintItems Pop(int count) override;
    IPrintTemplatePtr GetTemplate() const override;
    TPrintQueueStatus GetStatus() const override { return FStatus; }

    void SetTemplate(const IPrintTemplatePtr &value);
    // Called with the queue when its items change, outside update blocks.
    void SetOnChange(std::function<void(IPrintQueue &)> handler) { FOnChange = std::move(handler); }
    IPrintProviderInternalPtr Provider() const { return FProvider.lock(); }

protected:
    virtual void TemplateChanged() {}
    virtual IPrintTemplatePtr FindTemplate(const QString &code) = 0;

private:
    void Changed();

    TSimpleQueue<IPrintItemPtr> FItems;
    // The provider keeps its queues; a queue does not keep the provider.
    std::weak_ptr<IPrintProviderInternal> FProvider;
    std::function<void(IPrintQueue &)> FOnChange;
    TDateTime FCreateTime, FStartTime, FStopTime;
    mutable std::mutex FLock;  // the template and the printer name
    IPrintTemplatePtr FTemplate;
    std::atomic<int> FUpdateCount{0};
    int FPrinted = 0;
    QString FPrinterName;
    TPrintQueueStatus FStatus = TPrintQueueStatus::pqsReady;
    std::atomic<int> FBatchNo{0};
};
