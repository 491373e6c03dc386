// report_helper.h — the functions a waybill report template calls while a report-template processor
// prints (MyOrderList, MyBuyerMessage, the totals …): the catalogue of the print data's user functions,
// answered from the order being printed when the call names it (with its merged sub-orders), else from
// the local database through the print provider's own worker.
#pragma once

#include "print_engine/fast_print/waybill_print_settings.h"
#include "print_engine/data/print_api.h"
#include "runtime/json.h"

#include <QString>
#include <QVariant>

#include <memory>

class IPrintProvider;
class TReportEngine;

// What the helper asks of the processor that prints.
class ILocalWaybillPrintProcessor {
public:
    virtual ~ILocalWaybillPrintProcessor() = default;
    virtual IOrderItemPtr GetActiveOrder() const = 0;
    virtual IWaybillPrintSettingsPtr GetActiveSettings() const = 0;
};

class TfrxReportHelper {
public:
    // settings: the print settings of setup.ini (read now when not given).
    TfrxReportHelper(ILocalWaybillPrintProcessor &processor, std::shared_ptr<IPrintProvider> provider,
                     std::optional<TPrintSettings> settings = std::nullopt);

    // Registers every function with the engine; its calls come to Call.
    void Register(TReportEngine &engine);
    // One call of a template (the declared defaults filled in). Raises for a wrong argument count.
    QVariant Call(const QString &name, const QVariantList &arguments);

    // The current waybill's extended print attributes (the processor copies its first print-data item).
    TJson &GetExtAttrs() { return FExtAttrs; }
    bool GetPrintOrderList() const { return !FOrderListFormat.isEmpty(); }
    void SetPackageIndex(int index) { FPackageIndex = index; }
    const QString &OrderListFormat() const { return FOrderListFormat; }

private:
    // The value from the order in memory when the call names the active order; false otherwise.
    bool CallActive(const QString &name, const QVariantList &arguments, QVariant &result);
    QVariant CallDatabase(const QString &name, const QVariantList &arguments);
    IOrderItemPtr ActiveOfGroup(const QVariant &group) const;
    IOrderItemPtr ActiveOfTid(const QString &tid) const;
    QString BuyerMessages(const IOrderItemPtr &order, bool autoMerge) const;
    QString SellerMemos(const IOrderItemPtr &order, bool autoMerge) const;
    QString CustomMemos(const IOrderItemPtr &order, const std::function<QString(const IOrderItemPtr &)> &valueOf, bool autoMerge) const;
    QString OrderList(const IOrderItemPtr &order, bool autoMerge) const;

    ILocalWaybillPrintProcessor &FProcessor;
    std::shared_ptr<IPrintProvider> FProvider;
    TPrintSettings FSettings;
    TJson FExtAttrs = TJson::Object();
    QString FOrderListFormat;
    QString FOrderListSortFields;
    int FPackageIndex = 0;
    const TReportEngine *FEngine = nullptr;
};
