// waybill_print_processor.h — the print cycle every waybill printer shares: a batch of items taken from
// the queue, their orders grouped by print settings, numbers obtained shop by shop (Recv), the sender
// filled in, printed (Print), and the outcome recorded in top_trade: at "printing" who printed with which
// template, the waybill number and the day number; at "printed" the print time and the sender. A group
// that fails leaves the other groups printing. Subclasses supply Recv, Print and their marketplace.
#pragma once

#include "data/query/db_request.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/fast_print/print_processor.h"
#include "print_engine/fast_print/waybill_order_texts.h"
#include "print_engine/fast_print/waybill_print_settings.h"

#include <QString>

#include <map>
#include <vector>

class IPrintProviderInternal;
class IWaybillPrintQueue;

class IWaybillPrintProcessor : public virtual IPrintProcessor {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintProcessor, "{E27B5C90-4A13-4F8E-B6D2-93C1A0F7E548}")

    virtual void Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) = 0;
    virtual void Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) = 0;
    virtual int RecvBatchCount() const = 0;
};

class TWaybillPrintProcessor : public TBasePrintProcessor, public virtual IWaybillPrintProcessor {
public:
    // The provider is not kept alive by its processors.
    explicit TWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider);
    ~TWaybillPrintProcessor() override;

    int RecvBatchCount() const override { return 1; }
    virtual double GetTotalWeight(const IOrderItemPtr &order);
    virtual double GetTotalVolume(const IOrderItemPtr &order);
    // Reads the goods-list settings of setup.ini (at the start of every cycle).
    virtual void LoadOrderListSettings();
    // Prepares the printer for a group; the base logs the settings.
    virtual void ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings);

    const TWaybillOrderTexts &OrderTexts() const { return FTexts; }
    TWaybillOrderTexts &OrderTexts() { return FTexts; }
    TPrintTypeEnum PrintType() const { return FPrintType; }
    std::shared_ptr<IPrintProviderInternal> Provider() const { return FProvider.lock(); }

    // Raises "店铺 %s 的发件人姓名为空" / "… 的发件人联系方式为空".
    static void CheckSender(const IShopItemPtr &shop);
    // The class name of an error as the item texts show it ("<EShopException>…").
    static QString ErrorClassName(const std::exception &error);

protected:
    void ProcessQueue(const IPrintQueuePtr &queue) override;
    // psPrinting and psPrinted are also written to top_trade; the listeners hear of it in every case.
    void SetItemsStatus(const TPrintItems &items, TPrintStatus state) override;
    void SetPrintType(TPrintTypeEnum type) { FPrintType = type; }
    // Print could not confirm this order (the program refused it, or never told): its item fails with
    // code and text, it is not marked printed, and it is not sent again.
    void RefusePrinted(const IOrderItemPtr &order, int code, const QString &text);

private:
    using TGroups = std::vector<std::pair<IWaybillPrintSettingsPtr, std::vector<IOrderItemPtr>>>;
    void GroupBySettings(const std::vector<IOrderItemPtr> &orders, TGroups &groups);
    void FailOrders(const std::vector<IOrderItemPtr> &orders, TPrintItems &items, const std::exception &error);
    // The numbers, senders and day numbers of the orders, through the one marker (print_engine/data).
    void WriteNumbers(const std::vector<IOrderItemPtr> &orders, const TDateTime &reference);
    // The same for orders that fail: an issued number is never dropped.
    void WriteIssuedNumbers(const std::vector<IOrderItemPtr> &orders, const IPrintQueuePtr &queue);
    void MarkPrinting(const TPrintItems &items, const TDateTime &reference);
    void MarkPrinted(const TPrintItems &items, const TDateTime &reference);
    void RunBookkeeping(const TDBJobRequest::TJob &job);

    std::weak_ptr<IPrintProviderInternal> FProvider;
    struct TRefusal {
        IOrderItemPtr order;
        int code;
        QString text;
    };
    std::vector<TRefusal> FRefused;  // of the Print call under way (the job's thread only)
    TWaybillOrderTexts FTexts;
    TPrintTypeEnum FPrintType = TPrintTypeEnum::NoneHot;
};

// The orders of an item group, each with its sub-orders' ids (bookkeeping writes every row of a parcel).
QStringList OrderIdsOf(const IOrderItemPtr &order);
