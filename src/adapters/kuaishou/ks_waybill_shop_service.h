// ks_waybill_shop_service.h — the electronic-waybill service of one Kuaishou shop: Kuaishou waybill numbers
// for orders ("KuaishouExpressEbillGet"; also orders of other marketplaces printed with the shop's Kuaishou
// waybill account, each naming its channel), applied for in parallel, one job per order, a multi-parcel
// order's parcels one request each with their own package code and request id, every parcel's number kept
// ("A,B"); cancellations ("KuaishouExpressEbillCancel"); the shop's subscriptions, outlets with their
// balances and sender addresses ("KuaishouExpressSubscribeQuery"); and the standard templates of every
// courier ("KuaishouExpressStandardTemplateListGet"), asked once and kept by courier code. It prints
// through the Kuaishou print program as its base does.
#pragma once

#include "adapters/kuaishou/ks_waybill_service.h"
#include "platform/model/http_pair.h"

#include <QHash>

#include <memory>
#include <mutex>

class TBaseWaybillPrintData;

namespace KsApplyCode {
inline constexpr int Failed = -16;  // the request raised, or Kuaishou's result named no code
}

class TKsShopWaybillService : public TKsWaybillService, public virtual IWaybillShopService {
public:
    // The shop is not kept alive by its service (the shop holds the service).
    explicit TKsShopWaybillService(const IShopItemPtr &shop);
    ~TKsShopWaybillService() override;

    // --- IWaybillShopService ---------------------------------------------------------------------------
    // Kuaishou has no range test: every order is allowed ("快手不支持相关接口，默认返回允许").
    TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) override;
    // Every order ends with print data: its waybills, or an item with the reason it has none.
    std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                    const IWaybillSubscribeItemPtr &subscribe,
                                                    const QString &templateUrl) override;
    // Kuaishou has no update: the order's print data as it is.
    IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                       const QString &waybillCode, const QString &templateUrl) override;
    IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) override;
    // The courier's standard templates; the whole list is asked once and kept by courier code.
    IWaybillTemplatesPtr GetTemplates(const QString &companyCode) override;
    // The first template of the courier whose address equals url (without regard to case).
    IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &url) override;
    IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &url) override;
    IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) override;
    IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) override;
    // True when Kuaishou took the cancellation; any error gives false.
    bool CancelWaybill(const QString &companyCode, const QString &waybillCode) override;
    ILogisticsTracePtr GetLogisticsTrace(const QString &, const QString &) override { return nullptr; }
    TWaybillState GetWaybillState(const IOrderItemPtr &order) override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }

    // --- IWaybillService of one shop --------------------------------------------------------------------
    // One order's "print" task; true when at least one document went. Raises the exchange's error.
    bool Print(const IWaybillPrintDataPtr &data) override;
    QString GetClientVersion() override;
    IShopPlatformServicePtr GetPlatform() const override;
    // The shop prints on this computer.
    bool CanPrintOrder(const IOrderItemPtr &order, const QString &companyCode) override;

    // --- further operations ----------------------------------------------------------------------------
    // One order's apply, as its job runs it.
    void ApplyWaybill(const IOrderItemPtr &order, TBaseWaybillPrintData &data);
    // The parameters of one parcel's request (package 0-based), as sent inside "getEbillOrderRequest".
    THttpPairs RequestOf(const IOrderItemPtr &order, const TBaseWaybillPrintData &data, qint64 now, qint64 packageTime,
                         int package);
    // The order number up to its first "," and "_", at most 32 characters.
    static QString TradeOrderCode(const QString &serialNo);
    // The group number, "_" and the parcel time (its last 15 characters, "-" as "_"), "_" and package + 1.
    static QString PackageCode(const QString &groupNo, qint64 packageTime, int package);
    // The channel of the order's marketplace ("KUAI_SHOU", "PIN_DUO_DUO" …; "54" for any other).
    static QString OrderChannel(const IOrderItemPtr &order);
    // The time of the order's parcels in milliseconds since 1970 (the first print's for a numbered order).
    static qint64 PackageTime(const IOrderItemPtr &order);
    // The value-added service parameters of the order's logistics services.
    static THttpPairs ServiceOptions(const QString &logisticsServices);
    // The print data riding on the order, created on first need.
    static std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order, bool create = true);

private:
    TJson Call(const QString &method, const THttpPairs &params);
    // Kuaishou's results into print items (appended) and numbers.
    static void StoreEbillInfos(const TJson &reply, TBaseWaybillPrintData &data, QStringList &numbers);
    QString FirstStandardTemplateUrl(const QString &companyCode);

    std::weak_ptr<IShopItem> FShop;
    std::mutex FTemplatesLock;  // guards the cache below
    QHash<QString, IWaybillTemplatesPtr> FTemplates;
};
