// waybill_subscribes.h — a shop's subscriptions with one courier: the outlets (branches) at which it holds
// waybill numbers, each with its sender addresses, settlement codes and value-added services, and the
// inputs those services take. Adapters fill them from the marketplace's replies; the print window lets the
// user choose among them.
#pragma once

#include "platform/model/shop_ident.h"
#include "platform/shops/shop_store_item.h"
#include "platform/areas/split_address.h"

#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

class TJson;
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;

enum class TLogisticsNodeType : quint8 { lntUnknown, lntDirect, lntJoin, lntLocal, lntDirectJoin };
enum class TLogisticsAttrValueType : quint8 { latString, latNumeric, latEnum };

class IWaybillSubscribes;
using IWaybillSubscribesPtr = std::shared_ptr<IWaybillSubscribes>;
class IWaybillSubscribeItem;
using IWaybillSubscribeItemPtr = std::shared_ptr<IWaybillSubscribeItem>;
class IWaybillLogisticsService;
using IWaybillLogisticsServicePtr = std::shared_ptr<IWaybillLogisticsService>;
using TWaybillLogisticsServices = std::vector<IWaybillLogisticsServicePtr>;
class ILogisticsServiceAttr;
using ILogisticsServiceAttrPtr = std::shared_ptr<ILogisticsServiceAttr>;
using TLogisticsServiceAttrs = std::vector<ILogisticsServiceAttrPtr>;

class IWaybillSubscribes : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IWaybillSubscribes, "{038A7138-96B7-44EB-BCF9-20B784227F16}")

    // The entry at index; std::out_of_range outside the list.
    virtual IWaybillSubscribeItemPtr GetSubscribeItems(int index) const = 0;
    virtual QString GetCompanyCode() const = 0;
    virtual TLogisticsNodeType GetNodeType() const = 0;
    virtual IShopItemPtr GetShop() const = 0;
    // Found through the shop's platform on first use and kept; nullptr when it has no such courier.
    virtual ILogisticsCompanyPtr GetCompany() = 0;
};

class IWaybillSubscribeItem : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IWaybillSubscribeItem, "{F871996D-C3FF-4AAC-A05C-BB3A60CFADA1}")

    virtual qint32 GetUsed() const = 0;
    virtual qint32 GetCanceled() const = 0;
    virtual qint32 GetPrinted() const = 0;
    virtual qint32 GetRemain() const = 0;
    virtual qint32 GetStatus() const = 0;
    // The full address lines of the sender addresses, in order.
    virtual QStringList GetAddresses() const = 0;
    virtual const std::vector<TSplitAddress> &GetSplitAddress() const = 0;
    virtual TWaybillLogisticsServices GetServices() const = 0;
    virtual IWaybillSubscribesPtr GetOwner() const = 0;
    // The first sender address whose full line equals address exactly; -1 when none.
    virtual int IndexOfAddress(const QString &address) const = 0;
    virtual QStringList GetSettlementCodes() const = 0;
    virtual QString GetSettlementCode() const = 0;
    virtual void SetSettlementCode(const QString &value) = 0;
    virtual QString GetSegment() const = 0;
    virtual QString GetBrandCode() const = 0;
    virtual bool GetSupportReservation() const = 0;
    virtual void SetSupportReservation(bool value) = 0;
    virtual bool GetSettlementCodeEditable() const = 0;
    virtual void SetSettlementCodeEditable(bool value) = 0;
    // The given services first, then the entry's own whose code none of them has.
    virtual void MergeServices(const TWaybillLogisticsServices &services) = 0;
};

class IWaybillLogisticsService : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IWaybillLogisticsService, "{0E4A48A0-05DE-4934-BD9E-764173B5EAEA}")

    virtual QString GetDescription() const = 0;
    virtual bool GetIsRequired() const = 0;
    virtual TLogisticsServiceAttrs GetAttrs() const = 0;
    virtual IWaybillSubscribeItemPtr GetSubscribe() const = 0;
    virtual QString GetValueIdent() const = 0;
};

class ILogisticsServiceAttr : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(ILogisticsServiceAttr, "{A70D6A37-3E22-41E1-BE04-F78FEDAD7155}")

    virtual double GetMinValue() const = 0;
    virtual double GetMaxValue() const = 0;
    virtual double GetMultiplier() const = 0;
    // The allowed values; nullptr unless the type is latEnum.
    virtual QStringList *GetValues() const = 0;
    virtual TLogisticsAttrValueType GetValueType() const = 0;
    virtual bool GetRequired() const = 0;
    virtual IWaybillLogisticsServicePtr GetOwner() const = 0;
};

// A group whose children are the entries. The shop is not kept alive by the list.
class TBaseWaybillSubscribes : public TBaseShopIdent, public virtual IShopChild, public virtual IWaybillSubscribes {
public:
    TBaseWaybillSubscribes(const IShopItemPtr &shop, const QString &companyCode, const QString &brandCode);

    IWaybillSubscribeItemPtr GetSubscribeItems(int index) const override;
    QString GetCompanyCode() const override { return GetIdent(); }
    QString GetBrandCode() const { return FBrandCode; }
    TLogisticsNodeType GetNodeType() const override { return FNodeType; }
    void SetNodeType(TLogisticsNodeType value) { FNodeType = value; }
    IShopItemPtr GetShop() const override { return FShop.lock(); }
    ILogisticsCompanyPtr GetCompany() override;

private:
    TLogisticsNodeType FNodeType = TLogisticsNodeType::lntUnknown;
    std::weak_ptr<IShopItem> FShop;
    ILogisticsCompanyPtr FCompany;
    QString FBrandCode;
};

// One outlet subscription; the owning list is not kept alive by it.
class TBaseWaybillSubscribeItem : public TBaseShopIdent, public virtual IWaybillSubscribeItem {
public:
    TBaseWaybillSubscribeItem(const IWaybillSubscribesPtr &owner, const QString &ident, const QString &displayName);
    // The branch: name from "branchName", numeric id from "branchCode" (0 when missing).
    TBaseWaybillSubscribeItem(const IWaybillSubscribesPtr &owner, const TJson &json);

    qint32 GetUsed() const override { return FUsed; }
    void SetUsed(qint32 value) { FUsed = value; }
    qint32 GetCanceled() const override { return FCanceled; }
    void SetCanceld(qint32 value) { FCanceled = value; }
    qint32 GetPrinted() const override { return FPrinted; }
    void SetPrinted(qint32 value) { FPrinted = value; }
    qint32 GetRemain() const override { return FRemain; }
    void SetRemain(qint32 value) { FRemain = value; }
    qint32 GetStatus() const override { return FStatus; }
    void SetStatus(qint32 value) { FStatus = value; }
    qint32 GetPri() const { return FPri; }
    void SetPri(qint32 value) { FPri = value; }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool GetIsDefault() const { return FIsDefault; }
    void SetIsDefault(bool value) { FIsDefault = value; }
    QStringList GetAddresses() const override;
    const std::vector<TSplitAddress> &GetSplitAddress() const override { return FSplitAddress; }
    // Drops the held copies, then keeps copies of the given addresses (the caller keeps its own).
    void SetSplitAddress(const std::vector<TSplitAddress> &addresses);
    TWaybillLogisticsServices GetServices() const override { return FServices; }
    void SetServices(const TWaybillLogisticsServices &value) { FServices = value; }
    IWaybillSubscribesPtr GetOwner() const override { return FOwner.lock(); }
    void SetOwner(const IWaybillSubscribesPtr &value) { FOwner = value; }
    int IndexOfAddress(const QString &address) const override;
    QStringList GetSettlementCodes() const override { return FSettlementCodes; }
    void SetSettlementCodes(const QStringList &value) { FSettlementCodes = value; }
    QString GetSettlementCode() const override { return FSettlementCode; }
    void SetSettlementCode(const QString &value) override { FSettlementCode = value; }
    QString GetSegment() const override { return FSegmentCode; }
    void SetSegment(const QString &value) { FSegmentCode = value; }
    QString GetBrandCode() const override { return FBrandCode; }
    void SetBrandCode(const QString &value) { FBrandCode = value; }
    bool GetSupportReservation() const override { return FSupportReservation; }
    void SetSupportReservation(bool value) override { FSupportReservation = value; }
    bool GetSettlementCodeEditable() const override { return FSettlementCodeEditable; }
    void SetSettlementCodeEditable(bool value) override { FSettlementCodeEditable = value; }
    void MergeServices(const TWaybillLogisticsServices &services) override;

private:
    QStringList FSettlementCodes;
    QString FSegmentCode;
    QString FSettlementCode;
    QString FBrandCode;
    qint32 FUsed = 0, FCanceled = 0, FPrinted = 0, FRemain = 0, FStatus = 0, FPri = 0;
    bool FEnabled = false, FIsDefault = false, FSupportReservation = false, FSettlementCodeEditable = false;
    std::vector<TSplitAddress> FSplitAddress;
    TWaybillLogisticsServices FServices;
    std::weak_ptr<IWaybillSubscribes> FOwner;
};

// One value-added service (insurance, cash on delivery …); code and name are set by its creator.
class TBaseWaybillLogisticsService : public TBaseShopIdent, public virtual IWaybillLogisticsService {
public:
    explicit TBaseWaybillLogisticsService(const IWaybillSubscribeItemPtr &owner);

    QString GetDescription() const override { return FDescription; }
    void SetDescription(const QString &value) { FDescription = value; }
    bool GetIsRequired() const override { return FRequired; }
    void SetIsRequired(bool value) { FRequired = value; }
    TLogisticsServiceAttrs GetAttrs() const override { return FAttrs; }
    void SetAttrs(const TLogisticsServiceAttrs &value) { FAttrs = value; }
    IWaybillSubscribeItemPtr GetSubscribe() const override { return FOwner.lock(); }
    IWaybillSubscribeItemPtr GetOwner() const { return FOwner.lock(); }
    QString GetValueIdent() const override { return FValueIdent; }
    void SetValueIdent(const QString &value) { FValueIdent = value; }

private:
    std::weak_ptr<IWaybillSubscribeItem> FOwner;
    QString FDescription;
    QString FValueIdent = QStringLiteral("value");
    bool FRequired = false;
    TLogisticsServiceAttrs FAttrs;
};

// A service that comes from the template's own "LogisticsService" list, not from the subscription.
class TCustomWaybillLogisticsService : public TBaseWaybillLogisticsService {
public:
    using TBaseWaybillLogisticsService::TBaseWaybillLogisticsService;
};

// One input of a service; code and name are set by its creator.
class TBaseWaybillLogisticsServiceAttr : public TBaseShopIdent, public virtual ILogisticsServiceAttr {
public:
    explicit TBaseWaybillLogisticsServiceAttr(const IWaybillLogisticsServicePtr &owner);

    double GetMinValue() const override { return FMinValue; }
    void SetMinValue(double value) { FMinValue = value; }
    double GetMaxValue() const override { return FMaxValue; }
    void SetMaxValue(double value) { FMaxValue = value; }
    double GetMultiplier() const override { return FMultiplier; }
    void SetMultiplier(double value) { FMultiplier = value; }
    QStringList *GetValues() const override { return FValues.get(); }
    TLogisticsAttrValueType GetValueType() const override { return FValueType; }
    // latEnum makes an empty list of allowed values, any other type drops it; an unchanged type does nothing.
    void SetValueType(TLogisticsAttrValueType value);
    bool GetRequired() const override { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    IWaybillLogisticsServicePtr GetOwner() const override { return FOwner.lock(); }
    // The marketplace's own "min" and "max", carried for the adapters that read them.
    double GetMinVal() const { return FMinVal; }
    void SetMinVal(double value) { FMinVal = value; }
    double GetMaxVal() const { return FMaxVal; }
    void SetMaxVal(double value) { FMaxVal = value; }

private:
    double FMinVal = 0, FMaxVal = 0;
    std::unique_ptr<QStringList> FValues;
    std::weak_ptr<IWaybillLogisticsService> FOwner;
    double FMinValue = -std::numeric_limits<double>::infinity();
    double FMaxValue = std::numeric_limits<double>::infinity();
    double FMultiplier = 1.0;
    TLogisticsAttrValueType FValueType = TLogisticsAttrValueType::latString;
    bool FRequired = false;
};
