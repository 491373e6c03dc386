// logistics_trace.h — the tracking events of one waybill, oldest first, and the state they add up to.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "runtime/date_time.h"

#include <vector>

class ILogisticsTraceItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ILogisticsTraceItem, "{2A6C9E13-5F8B-4D40-A7C2-8E1B3D5F7A92}")

    virtual TDateTime GetTime() const = 0;
    virtual QString GetStatus() const = 0;
    virtual TLogisticsAction GetAction() const = 0;
};
using ILogisticsTraceItemPtr = std::shared_ptr<ILogisticsTraceItem>;

class TBaseLogisticsTraceItem : public TExtendableObject, public virtual ILogisticsTraceItem {
public:
    TDateTime GetTime() const override { return FTime; }
    void SetTime(const TDateTime &value) { FTime = value; }
    QString GetStatus() const override { return FStatus; }
    void SetStatus(const QString &value) { FStatus = value; }
    TLogisticsAction GetAction() const override { return FAction; }
    void SetAction(TLogisticsAction value) { FAction = value; }

private:
    QString FStatus;
    TDateTime FTime;
    TLogisticsAction FAction = TLogisticsAction::laUnknown;
};
using TBaseLogisticsTraceItemPtr = std::shared_ptr<TBaseLogisticsTraceItem>;

class ILogisticsTrace : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ILogisticsTrace, "{6E0B4D27-9A1C-4F83-B5D6-2C7F9E1A3B04}")

    // std::out_of_range outside 0..Count-1.
    virtual ILogisticsTraceItemPtr GetItems(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual IOrderItemPtr GetOrder() const = 0;
    // laUnknown without events.
    virtual TLogisticsAction GetLastAction() const = 0;
    // "无信息", "等待揽件", "运输中", "派送中", "已签收"; empty for the other actions.
    virtual QString GetLastStatus() const = 0;
    // The trace's own number, else the order's waybill number.
    virtual QString GetLogisticsNo() const = 0;
    // The trace's own name, else the full name of the order's courier.
    virtual QString GetCompanyName() const = 0;
    // Some event from laAccept to laReturnDone.
    virtual bool IsAccepted() const = 0;
    virtual bool IsSigned() const = 0;
    virtual bool IsReject() const = 0;
};
using ILogisticsTracePtr = std::shared_ptr<ILogisticsTrace>;

class TBaseLogisticsTrace : public TExtendableObject, public virtual ILogisticsTrace {
public:
    explicit TBaseLogisticsTrace(const IOrderItemPtr &order);
    ~TBaseLogisticsTrace() override = default;

    ILogisticsTraceItemPtr GetItems(int index) const override;
    int GetCount() const override { return int(FItems.size()); }
    IOrderItemPtr GetOrder() const override { return FOrder; }
    TLogisticsAction GetLastAction() const override;
    QString GetLastStatus() const override;
    QString GetLogisticsNo() const override;
    void SetLogisticsNo(const QString &value) { FLogisticsNo = value; }
    QString GetCompanyName() const override;
    void SetCompanyName(const QString &value) { FCompanyName = value; }
    bool IsAccepted() const override;
    bool IsSigned() const override;
    bool IsReject() const override;

    // A new empty event at the end, to be filled.
    TBaseLogisticsTraceItemPtr Add();
    int Add(const ILogisticsTraceItemPtr &item);
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    bool AnyAction(TLogisticsAction first, TLogisticsAction last) const;

    IOrderItemPtr FOrder;
    QString FLogisticsNo;
    QString FCompanyName;
    std::vector<ILogisticsTraceItemPtr> FItems;
};

// A trace provider of the registry's list: a service asked directly for one waybill's trace.
class ILogisticsTraceProvider : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ILogisticsTraceProvider, "{5C1E9A37-4B2D-4F68-9D0E-7A3B6C8F1E24}")

    // nullptr when the order has no waybill number or the provider answers nothing.
    virtual ILogisticsTracePtr Trace(const IOrderItemPtr &order) = 0;
    virtual ILogisticsTracePtr Trace(const QString &platform, const QString &companyCode, const QString &number) = 0;
};
using ILogisticsTraceProviderPtr = std::shared_ptr<ILogisticsTraceProvider>;
