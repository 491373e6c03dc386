// cainiao_print_processor.h — the fast-print processor of Taobao/Tmall and 1688 shops: numbers and their
// encrypted print data from Cainiao's cloud waybill service through the shop's waybill service (every
// package of a multi-package order kept), then one "print" task to the Cainiao print program with each
// order's custom-area data filled from the template's texts. An order counts as printed only when the
// program's print results said so for every one of its documents; one whose result never came is
// reported unconfirmed and never sent again.
#pragma once

#include "print_engine/fast_print/client_print_processor.h"

#include <QHash>

class TCainiaoWaybillPrintProcessor : public TWSWaybillPrintProcessor {
public:
    explicit TCainiaoWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider);

    bool Accept(const IShopPlatformServicePtr &platform) override;
    double GetTotalWeight(const IOrderItemPtr &order) override;
    double GetTotalVolume(const IOrderItemPtr &order) override;
    int RecvBatchCount() const override { return 10; }
    void ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings) override;
    void Connect() override;
    void Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) override;
    void Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) override;

    // The values of an order's custom-area placeholders ("[订单编号]" …), by name.
    TJson Placeholders(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings);
    // The same for any print-program processor: its order texts and the order's weight (kg) as it counts it.
    static TJson PlaceholdersOf(const TWaybillOrderTexts &texts, const IOrderItemPtr &order,
                                const IWaybillPrintSettingsPtr &settings, double weight);
    // The custom-area data of an order: each box of the template's list, its placeholders filled.
    TJson EncodeUserTemplateData(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings);
    // The township at the start of a detail address, up to and including its first township word.
    static QString TownOf(const QString &detail);

private:
    double FFixedWeight = 0;
    double FFixedVolume = 0;
};

// Registers the engine's processors with the print provider, in the provider's order (Pinduoduo, Cainiao,
// JD): the Pinduoduo and JD processors come with their adapters.
void RegisterFastPrintProcessors();
