// jd_logistics_service.h — JD's courier list and the courier classes it makes: JD Express for the internal
// code "JD", the partner couriers for every other one; each confirms the shipment of a JD order (or, for a
// re-shipment, replaces its waybill numbers at JD).
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_item.h"
#include "platform/waybill/waybill_subscribes.h"

#include <mutex>

class IWaybillSubscribes;
using IWaybillSubscribesPtr = std::shared_ptr<IWaybillSubscribes>;

class IJdCompanyWithSubscribes : public virtual ILogisticsCompany {
public:
    VELMORA_INTERFACE_ID(IJdCompanyWithSubscribes, "{7A4E1C93-2B6D-4F08-9E35-C1D8A0F7B264}")

    // Confirms the shipment of the order (its waybill number set) through the order's JD shop, else shop.
    virtual bool Send(const IOrderItemPtr &order, const IShopItemPtr &shop) = 0;
    virtual bool Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order) = 0;
    // nullptr when the courier has none for the shop.
    virtual IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &shop, const QString &brandCode) = 0;
};
using IJdCompanyWithSubscribesPtr = std::shared_ptr<IJdCompanyWithSubscribes>;

class TBaseWaybillPrintData;
class TJdWaybillLogisticsService;

class TJdBaseLogisticsCompany : public TBaseLogisticsCompany, public virtual IJdCompanyWithSubscribes {
public:
    using TBaseLogisticsCompany::TBaseLogisticsCompany;

    bool Send(const IOrderItemPtr &order, const IShopItemPtr &shop) override;
    // The base cancels nothing.
    bool Cancel(const IShopItemPtr &, const IOrderItemPtr &) override { return false; }
    IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &, const QString &) override { return nullptr; }

    // "0010001" for an order downloaded from a JD shop, "0010003" for any other.
    static QString GetSalePlatform(const IShopItemPtr &shop, const QString &tradeFrom);
    // The shop's JD Express contract number; raises -1 when it has none.
    static QString RequireCustomerCode(const IShopItemPtr &shop);
    static bool IsJdShop(const IShopItemPtr &shop);
    // The shop the waybill is taken through: the order's "SourceShop", else its own.
    static IShopItemPtr WaybillShopOf(const IOrderItemPtr &order);
    // The order's print data, made (as "PrintData") when it has none.
    static std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order, bool create = true);
    // Whether the receiver changed after the last print (attribute 23 against "top_print_logistics_time").
    static bool ReceiverChangedSincePrint(const IOrderItemPtr &order);
    // The receiver's phone or mobile to send: the plain tag when it holds a real number, else the order's own.
    static QString PlainNumber(const IOrderItemPtr &order, const QString &tag, const QString &fallback);
    // A print item of an order that got no print: {"code", "hint"}.
    static TJson FailureItem(int code, const QString &hint);
    static TJson SuccessItem(const QString &printData, const QString &waybillCode);
    // One pull of JD's print data of a number ("JingdongPrintingPrintDataPullData" through the waybill
    // shop): its waybills added to data (true), or one -17 item with JD's reason (false).
    static bool PullPrintData(const IShopItemPtr &waybillShop, const QString &cpCode, const TJson &parameters, TJson wayBillInfo,
                              TBaseWaybillPrintData &data);
};

// JD Express.
class TJdLogisticsCompany : public TJdBaseLogisticsCompany {
public:
    using TJdBaseLogisticsCompany::TJdBaseLogisticsCompany;

    TOrderRecvTestResult CanRecv(const IOrderItemPtr &order) override;
    // True when a new waybill number was stored; the outcome of the print data is in the order's print
    // data. Raises only when the waybill shop is not a JD shop.
    bool Recv(const IOrderItemPtr &order) override;
    using TBaseLogisticsCompany::Recv;
    bool Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order) override;
    IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &shop, const QString &brandCode) override;
    // Registers a self-printed waybill with JD's express system; raises JD's refusal.
    bool SendWaybill(const IOrderItemPtr &order);

    IShopIdentsPtr GetPromiseTimeTypes();
    IShopIdentsPtr GetOperationModes();
    // The built-in value-added services of JD Express, as JSON entries.
    static const TJson &ServiceDefinitions();

    // The pulls of one print-data request made before it counts as failed.
    static constexpr int PullAttempts = 3;

private:
    // Pulls the print data of the order's waybill into its print data; true when JD gave them.
    bool PullPrintData(const IOrderItemPtr &order, const IShopItemPtr &waybillShop, TBaseWaybillPrintData &data);

    std::once_flag FListsOnce;
    IShopIdentsPtr FPromiseTimeTypes;
    IShopIdentsPtr FOperationModes;
};

// A partner courier whose waybills a JD seller takes through JD's waybill platform.
class TJdAlphaLogisticsCompany : public TJdBaseLogisticsCompany {
public:
    using TJdBaseLogisticsCompany::TJdBaseLogisticsCompany;

    bool Recv(const IOrderItemPtr &order) override;
    using TBaseLogisticsCompany::Recv;
    bool Cancel(const IShopItemPtr &shop, const IOrderItemPtr &order) override;
    IWaybillSubscribesPtr GetSubscribes(const IShopItemPtr &shop, const QString &brandCode) override;

    // The order's values with those of its direct sub-orders, as stored.
    static double GetCollectionTotal(const IOrderItemPtr &order);
    static double GetPayTotal(const IOrderItemPtr &order);
    static double GetVolumeTotal(const IOrderItemPtr &order);
    static double GetWeightTotal(const IOrderItemPtr &order);
    // SF's built-in services (payment method and product), as JSON entries.
    static const TJson &SfServiceDefinitions();

private:
    // One pull of one code's print data into the print data; true when JD gave them.
    bool PullPrintData(const IOrderItemPtr &order, const IShopItemPtr &waybillShop, TBaseWaybillPrintData &data,
                       const QString &code);
};

// A value-added service of a JD courier and one of its inputs, read from JD's service entries.
class TJdWaybillLogisticsService : public TBaseWaybillLogisticsService {
public:
    using TBaseWaybillLogisticsService::TBaseWaybillLogisticsService;
    void LoadFromJson(const TJson &entry);
};

class TJdWaybillLogisticsServiceAttr : public TBaseWaybillLogisticsServiceAttr {
public:
    using TBaseWaybillLogisticsServiceAttr::TBaseWaybillLogisticsServiceAttr;
    void LoadFromJson(const TJson &entry);
};

// The services of a subscription from a JSON array of entries.
TWaybillLogisticsServices JdServicesFromJson(const IWaybillSubscribeItemPtr &owner, const TJson &entries);

class TJdLogisticsService : public TBaseLogisticsService {
public:
    // The 41 couriers of JD's table, in its order.
    TJdLogisticsService();

protected:
    ILogisticsCompanyPtr CreateCompany(const QString &code, const QString &internalCode, const QString &fullName,
                                       qint64 id) override;
};
