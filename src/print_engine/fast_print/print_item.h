// print_item.h — one unit of fast printing (for waybills: one order, possibly a merged parcel) and how its
// printing went: state, start and stop time, error code and text, the print program's response.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/orders/order_item.h"
#include "runtime/date_time.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class IPrintQueue;
using IPrintQueuePtr = std::shared_ptr<IPrintQueue>;

enum class TPrintStatus : quint8 { psPending, psPrepare, psPrinting, psPrinted, psError };

class IPrintItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IPrintItem, "{7E0B5A61-3C2D-4F18-9A47-1D6E8B2C4F90}")

    virtual IPrintQueuePtr GetQueue() const = 0;
    virtual TDateTime GetStartTime() const = 0;
    virtual TDateTime GetStopTime() const = 0;
    virtual quint32 GetBatchSeqNo() const = 0;
    virtual QString GetTitle() const = 0;
    virtual int GetErrorCode() const = 0;
    virtual QString GetErrorMsg() const = 0;
    virtual QString GetResponse() const = 0;
    virtual IInterfacePtr GetLinked() const = 0;
    virtual TPrintStatus GetStatus() const = 0;
    virtual void SetStatus(TPrintStatus value) = 0;
    virtual QString GetPrinter() const = 0;
    virtual void SetPrinter(const QString &printer) = 0;
    // A non-zero code also puts the item in psError.
    virtual void SetError(int code, const QString &message) = 0;
    virtual void SetResponse(const QString &response) = 0;
};
using IPrintItemPtr = std::shared_ptr<IPrintItem>;
using TPrintItems = std::vector<IPrintItemPtr>;

class IWaybillPrintItem : public virtual IPrintItem {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintItem, "{B3D94E27-6A1F-4C85-8E3B-52F0A7C9D614}")

    virtual IOrderItemPtr GetOrder() const = 0;
};
using IWaybillPrintItemPtr = std::shared_ptr<IWaybillPrintItem>;

// Items are read on the listeners' threads while a processor's job changes them: each value is read and
// written under the item's own lock.
class TBasePrintItem : public TExtendableObject, public virtual IPrintItem {
public:
    // Takes the queue's current batch number.
    explicit TBasePrintItem(const IPrintQueuePtr &queue);
    // Made out of line: where GCC 12 sees make_shared's storage of these classes it misreads the reach of
    // their virtual base (a false -Warray-bounds).
    static std::shared_ptr<TBasePrintItem> New(const IPrintQueuePtr &queue);

    // The queue while it lives: an item does not keep its queue (and the items still in it) alive.
    IPrintQueuePtr GetQueue() const override { return FQueue.lock(); }
    TDateTime GetStartTime() const override;
    TDateTime GetStopTime() const override;
    quint32 GetBatchSeqNo() const override { return FBatchSeqNo; }
    QString GetTitle() const override;
    int GetErrorCode() const override;
    QString GetErrorMsg() const override;
    QString GetResponse() const override;
    IInterfacePtr GetLinked() const override;
    void SetLinked(const IInterfacePtr &linked);
    TPrintStatus GetStatus() const override { return FStatus.load(); }
    void SetStatus(TPrintStatus value) override { FStatus.store(value); }
    QString GetPrinter() const override;
    void SetPrinter(const QString &printer) override;
    void SetError(int code, const QString &message) override;
    void SetResponse(const QString &response) override;

    // Processing begins: the start time, and psPrepare.
    virtual void Start();
    // Processing ends; an item still in psPrepare never got further, which is an error of its own.
    virtual void Stop();

protected:
    void SetTitle(const QString &title);

private:
    mutable std::mutex FLock;
    std::weak_ptr<IPrintQueue> FQueue;
    TDateTime FStartTime, FStopTime;
    quint32 FBatchSeqNo = 0;
    QString FTitle, FErrorMsg, FResponse, FPrinter;
    int FErrorCode = 0;
    IInterfacePtr FLinked;
    std::atomic<TPrintStatus> FStatus{TPrintStatus::psPending};
};

class TWaybillPrintItem : public TBasePrintItem, public virtual IWaybillPrintItem {
public:
    TWaybillPrintItem(const IPrintQueuePtr &queue, const IOrderItemPtr &order);
    static std::shared_ptr<TWaybillPrintItem> New(const IPrintQueuePtr &queue, const IOrderItemPtr &order);

    IOrderItemPtr GetOrder() const override { return FOrder; }
    // The title: "<order id>-<receiver>:<short title>,<short title>…" without the last character.
    void SetOrder(const IOrderItemPtr &order);

private:
    IOrderItemPtr FOrder;
};
