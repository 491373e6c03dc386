// pdd_waybill_shop_service.h — the electronic-waybill service of one Pinduoduo shop: Pinduoduo cloud waybill
// numbers for orders (also orders of other marketplaces printed with the shop's Pinduoduo waybill account),
// applied for in parallel, one job per order, a multi-parcel order's parcels one after another (parent
// number first, then each parcel's: "P,A,B,C"); updates, cancellations and queries of issued numbers; the
// shop's subscriptions (branches with quotas, sender addresses and value-added services) and the
// marketplace's standard templates, cached per courier code. Asking again for the same object and parcel
// gives the numbers already issued, so a reprint never takes new ones. It prints through the Pinduoduo
// print program as its base does.
#pragma once

#include "adapters/pdd/pdd_waybill_service.h"
#include "platform/model/http_pair.h"

#include <QHash>

#include <memory>
#include <mutex>

class TBaseWaybillPrintData;

// Codes written into the print items of an order that got no number.
namespace PddApplyCode {
inline constexpr int Failed = -16;       // the marketplace refused the waybill or its reply had no number
inline constexpr int TooManyOrders = -19;
} // namespace PddApplyCode

class TPinDuoDuoWaybillShopService : public TPinDuoDuoWaybillService, public virtual IWaybillShopService {
public:
    static constexpr int MaxSubOrders = 100;
    static constexpr int MaxItems = 100;

    // The shop is not kept alive by its service (the shop holds the service).
    explicit TPinDuoDuoWaybillShopService(const IShopItemPtr &shop);
    ~TPinDuoDuoWaybillShopService() override;

    // --- IWaybillShopService ---------------------------------------------------------------------------
    // The courier's delivery-range test; "暂不支持指定的快递打单" for a courier Pinduoduo does not list.
    TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) override;
    // Every order ends with print data: its waybills, or an item with the reason it has none (also when its
    // job raised). An order keeps the waybill number it had when no new one came.
    std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                    const IWaybillSubscribeItemPtr &subscribe,
                                                    const QString &templateUrl) override;
    // "PddWaybillUpdate" with the order's current sender, receiver and goods; failures become -16 items.
    IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                       const QString &waybillCode, const QString &templateUrl) override;
    IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) override;
    // The standard templates of the courier, asked once per code (as passed in) and kept; nullptr when the
    // marketplace has none (asked again next time).
    IWaybillTemplatesPtr GetTemplates(const QString &companyCode) override;
    IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &url) override;
    IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &url) override;
    IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) override;
    // The shop's subscription for the courier ("PddWaybillSearch"); nullptr when it has none.
    IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) override;
    // "PddWaybillCancel" for each number of the comma-separated text; true when each was cancelled.
    bool CancelWaybill(const QString &companyCode, const QString &waybillCode) override;
    ILogisticsTracePtr GetLogisticsTrace(const QString &, const QString &) override { return nullptr; }
    // Pinduoduo tells nothing of a parcel's collection: the order's number, not collected.
    TWaybillState GetWaybillState(const IOrderItemPtr &order) override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }

    // --- further operations ----------------------------------------------------------------------------
    // The order's number cancelled with its courier's Pinduoduo code (tag "PddWaybillCode", else its code).
    bool CancelWaybill(const IOrderItemPtr &order);
    // One order's apply, as its job runs it.
    void ApplyWaybill(const IOrderItemPtr &order, const QString &companyCode);
    // The apply document of one order (without the parcel id), as sent.
    TJson ApplyDocument(const IOrderItemPtr &order, const QString &companyCode, const QString &objectId);
    // The object id: channel code + serial number ("SF" with the timestamp setting: print time in front),
    // its last 32 characters.
    QString ObjectIdOf(const IOrderItemPtr &order, const QString &companyCode) const;
    QString PackageIdBase(const IOrderItemPtr &order, const QString &companyCode) const;
    // The channel code of the order's marketplace ("PDD", "TB", "JD" …; "OT" for any other).
    static QString ChannelCode(const IOrderItemPtr &order);
    // "上海" → "上海市" (the four municipalities without their suffix); anything else unchanged.
    static QString NormalizeProvince(const QString &province);
    // The document with the receiver's and sender's name, phones and detail address masked, for the log.
    static TJson MaskedForLog(const TJson &document);
    // The print data riding on the order, created on first need.
    static std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order, bool create = true);

private:
    // The shop's gateway call; raises when the shop is gone.
    TJson Call(const QString &method, const THttpPairs &params);
    TJson Call(const QString &method, const TJson &params);
    bool QueryPrintedWaybills(const IOrderItemPtr &order, TBaseWaybillPrintData &data, const QString &companyCode,
                              const QString &objectId, QString &collected);
    void AddModulePrintData(const TJson &module, TBaseWaybillPrintData &data, QString &collected);
    void UpdateAppliedWaybill(const IOrderItemPtr &order, TBaseWaybillPrintData &data, const QString &companyCode,
                              QString &collected);
    TJson UpdateDocument(const IOrderItemPtr &order, const QString &companyCode, const QString &waybillCode,
                         const QString &templateUrl, const QString &objectId, bool normalizeProvince);
    QString FirstStandardTemplateUrl(const QString &companyCode);
    qint64 PrintTimeOf(const IOrderItemPtr &order) const;

    std::weak_ptr<IShopItem> FShop;
    std::mutex FTemplatesLock;  // guards the cache below
    QHash<QString, IWaybillTemplatesPtr> FTemplates;
};
