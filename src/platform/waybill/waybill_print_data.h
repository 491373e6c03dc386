// waybill_print_data.h — the waybills obtained for one order: per waybill the result code, the courier's
// print data, and the custom area (its template address and the user's values). It rides on the order as
// an extension until the order is printed.
#pragma once

#include "platform/model/interface.h"
#include "runtime/json.h"

#include <QString>

#include <vector>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
class IWaybillSubscribeItem;
using IWaybillSubscribeItemPtr = std::shared_ptr<IWaybillSubscribeItem>;

// Index arguments outside 0..Count-1 raise std::out_of_range.
class IWaybillPrintData : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintData, "{FE08EB3B-F141-4369-A93A-13DF6C382DF6}")

    // "code"; 0 when absent.
    virtual qint64 GetCode(int index) const = 0;
    // "hint".
    virtual QString GetErrorMsg(int index) const = 0;
    // "data", created empty when missing.
    virtual TJson &GetData(int index) = 0;
    virtual int GetCount() const = 0;
    virtual QString GetTemplateUrl() const = 0;
    virtual QString GetCompanyCode() const = 0;
    virtual QString GetTemplateCode() const = 0;
    virtual void SetTemplateCode(const QString &value) = 0;
    virtual IWaybillSubscribeItemPtr GetSubscribe() const = 0;
    // "data.waybillCode".
    virtual QString GetWaybillCode(int index) const = 0;
    // "customArea.userData", created (with "customArea") when missing.
    virtual TJson &GetUserData(int index) = 0;
    // "customArea.templateUrl".
    virtual QString GetUserTemplateUrl(int index) const = 0;
    virtual IOrderItemPtr GetOrder() const = 0;
    virtual void SetUserTemplateUrl(int index, const QString &value) = 0;
    virtual void Clear() = 0;
};
using IWaybillPrintDataPtr = std::shared_ptr<IWaybillPrintData>;

// The order is not kept alive by its print data (the order holds the print data among its extensions).
class TBaseWaybillPrintData : public virtual IWaybillPrintData {
public:
    explicit TBaseWaybillPrintData(const IOrderItemPtr &order);

    qint64 GetCode(int index) const override;
    QString GetErrorMsg(int index) const override;
    TJson &GetData(int index) override;
    int GetCount() const override { return FData.Count(); }
    QString GetTemplateUrl() const override { return FTemplateUrl; }
    void SetTemplateUrl(const QString &value) { FTemplateUrl = value; }
    QString GetCompanyCode() const override { return FCompanyCode; }
    void SetCompanyCode(const QString &value) { FCompanyCode = value; }
    QString GetTemplateCode() const override { return FTemplateCode; }
    void SetTemplateCode(const QString &value) override { FTemplateCode = value; }
    IWaybillSubscribeItemPtr GetSubscribe() const override { return FSubscribe; }
    void SetSubscribe(const IWaybillSubscribeItemPtr &value) { FSubscribe = value; }
    QString GetWaybillCode(int index) const override;
    TJson &GetUserData(int index) override;
    QString GetUserTemplateUrl(int index) const override;
    IOrderItemPtr GetOrder() const override { return FOrder.lock(); }
    void SetUserTemplateUrl(int index, const QString &value) override;
    void Clear() override { FData.Clear(); }

    // The items, one JSON object per waybill (written by the adapters).
    TJson &Data() { return FData; }

private:
    const TJson &Item(int index) const;
    TJson &Item(int index);

    TJson FData = TJson::Array();
    QString FTemplateUrl;
    QString FTemplateCode;
    QString FCompanyCode;
    IWaybillSubscribeItemPtr FSubscribe;
    std::weak_ptr<IOrderItem> FOrder;
};

// The print data riding on the order as its extension; created and added on first need when create is set.
std::shared_ptr<TBaseWaybillPrintData> OrderWaybillPrintData(const IOrderItemPtr &order, bool create = true);
// Each order's print data (made when missing) given the courier, the template and the outlet of one
// apply, in the orders' order.
std::vector<std::shared_ptr<TBaseWaybillPrintData>> PrepareWaybillPrintData(const std::vector<IOrderItemPtr> &orders,
                                                                            const QString &companyCode, const QString &templateUrl,
                                                                            const IWaybillSubscribeItemPtr &subscribe);
