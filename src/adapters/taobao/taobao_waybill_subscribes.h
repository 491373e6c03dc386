// taobao_waybill_subscribes.h — a Taobao shop's Cainiao waybill subscriptions as the marketplace lists them:
// per courier the branches the shop holds numbers at (balances, settlement codes, sender addresses), their
// value-added services and the inputs of each service.
#pragma once

#include "platform/waybill/waybill_subscribes.h"

#include <memory>

class TTaobaoShopLogisticsSubscribes : public TBaseWaybillSubscribes {
public:
    // Reads the subscriptions at once ("CainiaoWaybillIiSearch"); an empty courier code asks for every
    // courier. A brand "*" keeps every branch, an empty one the "default" branches, any other exactly its own.
    static std::shared_ptr<TTaobaoShopLogisticsSubscribes> Create(const IShopItemPtr &shop, const QString &brandCode,
                                                                  const QString &companyCode);
    TTaobaoShopLogisticsSubscribes(const IShopItemPtr &shop, const QString &brandCode, const QString &companyCode);

    // Adds one courier's branches that pass the brand filter; null empties the list.
    void LoadSubscription(const TJson *courier);
};

class TTaobaoShopLogisticsSubscribeItem : public TBaseWaybillSubscribeItem {
public:
    TTaobaoShopLogisticsSubscribeItem(const IWaybillSubscribesPtr &owner, const TJson &json);
    // Fills what needs the entry as a shared object: its services.
    void LoadServices(const TJson &json);

    // SF alone books door pick-ups through the waybill request.
    bool GetSupportReservation() const override;
    // The courier the branch belongs to. A list read for every courier holds the branches of several.
    QString GetCompanyCode() const { return FCompanyCode; }
    TLogisticsNodeType GetNodeType() const { return FNodeType; }
    void SetCompany(const QString &companyCode, TLogisticsNodeType nodeType);

private:
    QString FCompanyCode;
    TLogisticsNodeType FNodeType = TLogisticsNodeType::lntUnknown;
};

class TTaobaoShopLogisticsService : public TBaseWaybillLogisticsService {
public:
    TTaobaoShopLogisticsService(const IWaybillSubscribeItemPtr &owner, const TJson &json);
    void LoadAttrs(const TJson &json);
};

class TTaobaoLogisticsServiceAttr : public TBaseWaybillLogisticsServiceAttr {
public:
    // Raises the domain error when "type_desc" is not valid JSON.
    TTaobaoLogisticsServiceAttr(const IWaybillLogisticsServicePtr &owner, const TJson &json);
};
