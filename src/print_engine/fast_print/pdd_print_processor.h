// pdd_print_processor.h — the fast-print processor of Pinduoduo shops: numbers and their print data from
// Pinduoduo's cloud waybill service through the shop's waybill service (each order applied for on its own,
// every parcel of a multi-parcel order kept), then one "print" task to the Pinduoduo print program with
// each order's custom-area data filled from the template's own texts. An order counts as printed only when
// the program's "PrintResultNotify" said so for every one of its documents; one whose result never came is
// reported unconfirmed and never sent again.
#pragma once

#include "print_engine/fast_print/client_print_processor.h"

class TPddWaybillPrintProcessor : public TWSWaybillPrintProcessor {
public:
    explicit TPddWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider);

    bool Accept(const IShopPlatformServicePtr &platform) override;
    int RecvBatchCount() const override { return 10; }
    void ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings) override;
    void Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) override;
    void Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) override;

    // The custom-area data of an order: every element of the template with a name and a format, its
    // placeholders ("[" + name + "]") filled, under that name.
    TJson EncodeUserTemplateData(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings);
};
