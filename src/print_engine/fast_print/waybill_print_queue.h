// waybill_print_queue.h — the waybill print queue: print items of orders, the template's print settings,
// and the queue's filling from the orders the user selected, with the questions about orders that were
// printed, shipped or are being refunded. Orders are read through the print provider's worker: the rows,
// their attributes and their lines in one statement each, however many orders there are.
#pragma once

#include "data/query/aq_api.h"
#include "print_engine/fast_print/print_queue.h"
#include "print_engine/fast_print/waybill_print_settings.h"

#include <QHash>
#include <QString>

class IDBProvider;
class IPrintProvider;
class TDataSet;
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;

enum class TOrderPushOption : quint8 { opoUnprint, opoPrinted, opoRefund, opoSent, opoPrompt };
// Bits by TOrderPushOption.
using TOrderPushOptions = quint8;
constexpr TOrderPushOptions OrderPushOption(TOrderPushOption option) { return TOrderPushOptions(1u << quint8(option)); }

class IWaybillPrintQueue : public virtual IPrintQueue {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintQueue, "{069BF8D5-D94A-4355-9AC6-3A6FC85DF844}")

    virtual IWaybillPrintSettingsPtr GetSettings() = 0;
    // -1 when no stored order has that id.
    virtual int AddOrderId(const QString &orderId) = 0;
    virtual int AddOrder(const IOrderItemPtr &order) = 0;
    // The orders selected by the signed-in account; returns how many were queued.
    virtual int AddSelected(TOrderPushOptions options) = 0;
};
using IWaybillPrintQueuePtr = std::shared_ptr<IWaybillPrintQueue>;

// The stored orders of a set of top_trade rows: the rows, and their attributes and lines read in one
// statement each (the same condition picks the rows and their orders' attributes and lines).
class TPrintOrderLoader {
public:
    explicit TPrintOrderLoader(IDBProvider &database) : FDatabase(database) {}
    // The top-level orders of the rows that where selects (over top_trade as t), in the order of
    // orderBy; a parcel's later rows become the first row's sub-orders.
    std::vector<IOrderItemPtr> Load(const QString &where, const TDbParams &params, const QString &orderBy);

private:
    IDBProvider &FDatabase;
};

class TWaybillPrintQueue : public TBasePrintQueue, public virtual IWaybillPrintQueue {
public:
    explicit TWaybillPrintQueue(const IPrintProviderInternalPtr &provider);

    IWaybillPrintSettingsPtr GetSettings() override;
    int AddOrderId(const QString &orderId) override;
    int AddOrder(const IOrderItemPtr &order) override;
    int AddSelected(TOrderPushOptions options) override;
    using TBasePrintQueue::Add;

    // The template's courier, looked up once per template.
    ILogisticsCompanyPtr GetLogisticsCompany();
    // The stored parcel of an order id, nullptr when none.
    IOrderItemPtr FindOrder(const QString &orderId);

protected:
    void TemplateChanged() override;
    IPrintTemplatePtr FindTemplate(const QString &code) override;

private:
    struct TCheckState {
        TOrderPushOptions options = 0;
        bool askedPrinted = false, askedSent = false, askedRefund = false;
        bool refusedDelete = false;
        int deleted = 0;
    };
    bool CheckOrder(const IOrderItemPtr &order, TCheckState &state);
    bool CanReprint();
    std::shared_ptr<IPrintProvider> Engine();
    IDBProvider &Database();

    ILogisticsCompanyPtr FLogisticsCompany;
    std::shared_ptr<TWaybillPrintSettings> FSettings;
};
