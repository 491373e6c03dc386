// cainiao_waybill_shop_service.h — the electronic-waybill service of one Taobao shop: Cainiao waybill
// numbers for batches of orders (parent and child numbers for multi-parcel orders), updates and
// cancellations of issued numbers, the couriers' standard templates, the shop's subscriptions and an
// order's trace. It prints through the Cainiao print client as its base does.
#pragma once

#include "adapters/taobao/cainiao_waybill_service.h"

#include <memory>
#include <vector>

class TBaseWaybillPrintData;
class ILogisticsTrace;
using ILogisticsTracePtr = std::shared_ptr<ILogisticsTrace>;

// Codes written into the print items of an order that got no number.
namespace CainiaoApplyCode {
inline constexpr int Failed = -16;       // the marketplace refused the waybill
inline constexpr int Unreachable = -20;  // the courier cannot reach the address; the order left its batch
inline constexpr int NotReached = -26;   // the batch loop stopped before the order
inline constexpr int Unexpected = -99;   // an error that is no domain error
} // namespace CainiaoApplyCode

class TCainiaoWaybillShopService : public TCainiaoWaybillService, public virtual IWaybillShopService {
public:
    // The shop is not kept alive by its service (the shop holds the service).
    explicit TCainiaoWaybillShopService(const IShopItemPtr &shop);
    ~TCainiaoWaybillShopService() override;

    // --- IWaybillShopService ---------------------------------------------------------------------------
    // Code 0 when the courier takes the order; "暂不支持指定的快递打单" for a courier Taobao does not know.
    TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) override;
    // Every order ends with print data: its waybills, or an item with the reason it has none. Raises only
    // for what fails before the first batch is sent.
    std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                    const IWaybillSubscribeItemPtr &subscribe,
                                                    const QString &templateUrl) override;
    // Sends the order's current data for each of its numbers (waybillCode, when given, names the numbers
    // to update) and keeps every number. Failures become -16 items; it does not raise.
    IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                       const QString &waybillCode, const QString &templateUrl) override;
    IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) override;
    // The standard templates of the courier (all of them for an empty code), read once per process.
    IWaybillTemplatesPtr GetTemplates(const QString &companyCode) override;
    // The template whose address equals url ignoring case; nullptr when none.
    IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &url) override;
    IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &url) override;
    // Every branch of the courier (brand "*").
    IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) override;
    IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) override;
    // Cancels every number of the comma-separated text, the parent last; true when each was cancelled.
    // The first refusal is raised after the others were tried.
    bool CancelWaybill(const QString &companyCode, const QString &waybillCode) override;
    // Taobao traces an order, not a number: use LogisticsTrace.
    ILogisticsTracePtr GetLogisticsTrace(const QString &, const QString &) override { return nullptr; }
    // The order's trace: its waybill number and whether the courier has accepted the parcel.
    TWaybillState GetWaybillState(const IOrderItemPtr &order) override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }

    // --- further operations ----------------------------------------------------------------------------
    IWaybillSubscribesPtr GetSubscribesByCode(const QString &companyCode, const QString &brandCode);
    bool CancelWaybill(const IOrderItemPtr &order);
    // The trace Taobao keeps for the order; nullptr when it has none.
    ILogisticsTracePtr LogisticsTrace(const IOrderItemPtr &order);
    // The print data riding on the order, created (with the template address) on first need.
    static std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order, bool create = true);
    // Empties the process-wide template cache (the next use reads the templates again).
    static void ClearTemplateCache();

    // How often one pass may refresh the receiver keys of an order the marketplace called stale.
    static constexpr int KeyRefreshesPerOrder = 1;

private:
    struct TEntry;
    struct TBatch;

    bool ReuseIssuedWaybill(const IOrderItemPtr &order, const QString &companyCode);
    void QueryIssuedWaybills(const IOrderItemPtr &order);
    void RequestWaybills(const TOrderItems &orders, const QString &companyCode, const IWaybillSubscribeItemPtr &subscribe,
                         const QString &templateUrl);
    void RunBatch(TBatch &batch);
    void StoreApplyResults(const TJson &reply, std::vector<TEntry *> &pass);
    bool DropUnreachableOrders(const EShopException &error, TBatch &batch, std::vector<TEntry *> &pass);
    bool RefreshReceiverKeys(const EShopException &error, TBatch &batch, std::vector<TEntry *> &pass);
    void FailEntries(std::vector<TEntry *> &pass, int code, const QString &hint);
    void RemoveEntry(TBatch &batch, std::vector<TEntry *> &pass, TEntry *entry, int code, const QString &hint);
    TJson BuildEntry(const IOrderItemPtr &order, const TBatch &batch);
    TJson Recipient(const IOrderItemPtr &order, bool forUpdate, QString &keyMember);
    qint64 UserIdOf(const IOrderItemPtr &order) const;

    std::weak_ptr<IShopItem> FShop;
};
