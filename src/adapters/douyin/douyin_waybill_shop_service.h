// douyin_waybill_shop_service.h — the electronic-waybill service of one Douyin shop: the couriers' delivery
// range test, waybill numbers for orders (also orders of other marketplaces and locally made ones, printed
// with the shop's Douyin waybill account) applied for in parallel, one job per order, each package of an
// order with its own package id (one for a cluster template), then the encrypted print data of every
// issued waybill; cancellations; the shop's netsites with a courier (its subscriptions) and the
// marketplace's standard templates, kept per courier code. It prints through the Douyin print client as
// its base does; the shop keeps one service, so its template list, printer list and request ids last.
#pragma once

#include "adapters/douyin/douyin_waybill_service.h"

#include <QHash>

#include <memory>
#include <mutex>

class TBaseWaybillPrintData;

// Codes written into the print items of an order that got no printable waybill.
namespace DouyinWaybillCode {
inline constexpr int PrintDataFailed = -2;
inline constexpr int Failed = -16;
inline constexpr int OutOfRange = -20;
} // namespace DouyinWaybillCode

class TDouyinShopWaybillService : public TDouyinWaybillService, public virtual IWaybillShopService {
public:
    static constexpr int MaxItems = 100;
    // 2021-01-01 00:00 at UTC+8: package ids count from here.
    static constexpr qint64 StampEpoch = 1609430400;

    // The shop is not kept alive by its service (the shop holds the service).
    explicit TDouyinShopWaybillService(const IShopItemPtr &shop);
    ~TDouyinShopWaybillService() override;

    // --- IWaybillService -------------------------------------------------------------------------------
    // The order's print data as one task: false when its first item failed (nothing is sent) or not every
    // document was confirmed printed.
    bool Print(const IWaybillPrintDataPtr &data) override;
    // "getAgentInfo"'s "version"; empty when the client cannot tell.
    QString GetClientVersion() override;

    // --- IWaybillShopService ---------------------------------------------------------------------------
    // The range test: "暂不支持指定的快递打单" for a courier Douyin does not list.
    TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) override;
    // Every order ends with print data: its waybills with their print data, or an item with the reason
    // it has none (-20 out of range, -16 refused, -2 no print data, or the marketplace's code).
    std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                    const IWaybillSubscribeItemPtr &subscribe,
                                                    const QString &templateUrl) override;
    // Not supported: nullptr.
    IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &, const QString &, const QString &, const QString &) override
    {
        return nullptr;
    }
    IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) override;
    // The marketplace's templates of the courier (all of them for an empty code), asked once per code.
    IWaybillTemplatesPtr GetTemplates(const QString &companyCode) override;
    // The courier's template at that address (compared without case); nullptr when none.
    IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &url) override;
    IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &url) override;
    IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) override;
    // The shop's netsites of the courier; nullptr when the reply has none.
    IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) override;
    // Cancels the first number of the comma-separated text; the reply's "cancelResult.success".
    bool CancelWaybill(const QString &companyCode, const QString &waybillCode) override;
    ILogisticsTracePtr GetLogisticsTrace(const QString &, const QString &) override { return nullptr; }
    // Douyin tells nothing of a parcel's collection here: the order's number, not collected.
    TWaybillState GetWaybillState(const IOrderItemPtr &order) override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }

    // --- further operations ----------------------------------------------------------------------------
    TOrderRecvTestResult CheckRecvRange(const IOrderItemPtr &order, const QString &companyCode);
    // The order's number cancelled with its courier's code.
    bool CancelWaybill(const IOrderItemPtr &order);
    // One order's apply and print-data query, as its job runs them.
    void FetchWaybill(TBaseWaybillPrintData &data);
    void ApplyWaybill(TBaseWaybillPrintData &data);
    // The "DouyinLogisticsNewCreateOrder" request of the order's print data.
    TJson CreateOrderRequest(TBaseWaybillPrintData &data);
    // The package stamp: milliseconds from the epoch above to the order's print time.
    static qint64 PackageStamp(const IOrderItemPtr &order);
    // "orderId": the serial number before the first "," and then before the first "_".
    static QString OrderIdOf(const QString &serialNo);
    // "packId": group number, "_" and the stamp's last digits so that the whole fits the marketplace.
    static QString PackIdOf(const QString &orderId, const QString &groupNo, qint64 stamp);
    // The "orderChannel" of an order of another marketplace's shop.
    static QString OrderChannel(const QString &platformCode);
    // The order's logistics services as the request's members ("productType", "payMethod", "payAmount",
    // "isSignBack", "remark", and the rest as "serviceList").
    static void AddServiceOptions(const QString &services, TJson &into, bool expressTypeId);
    // The print data riding on the order, created on first need.
    static std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order, bool create = true);

    // The marketplace's code of a courier named by any of its codes (the code itself when Douyin lists none).
    QString DouyinCode(const QString &companyCode) const;

private:
    TJson Call(const QString &method, const TJson &params);
    void StoreEbillInfos(const TJson &ebills, TBaseWaybillPrintData &data, const QString &services, QString &numbers);
    void QueryPrintData(TBaseWaybillPrintData &data);
    QString FirstStandardTemplateUrl(const QString &companyCode);

    std::weak_ptr<IShopItem> FShop;
    std::mutex FTemplatesLock;  // guards the cache below
    QHash<QString, IWaybillTemplatesPtr> FTemplates;
};
