// logistics_company.h — one courier company of a marketplace's courier list: the platform's id and codes,
// the names shown, the code used when confirming shipment, alias codes, keywords and per-courier limits.
#pragma once

#include "platform/model/enum_set.h"
#include "platform/model/extendable_object.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
class IOrderItems;
using IOrderItemsPtr = std::shared_ptr<IOrderItems>;
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;

enum class TLogisticsAction : quint8 {
    laUnknown, laReceiving, laAccept, laArrive, laDelivery, laSending, laSigned, laReject, laReturnDone, laError
};

enum class TOrderRangeCheckResult : quint8 { rtrYes, rtrNo, rtrManual };
struct TOrderRecvTestResult {
    TOrderRangeCheckResult RangeResult = TOrderRangeCheckResult::rtrYes;
    QString Message;
    QString Help;
};

enum class TWaybillFetchOption : quint8 { wfoNeedBrandCode, wfoNeedPackageCount };
// Bit n is the option of value n.
using TWaybillFetchOptions = quint8;
constexpr TWaybillFetchOptions WaybillFetchOptions(std::initializer_list<TWaybillFetchOption> options)
{
    return EnumSet<TWaybillFetchOptions>(options);
}

struct TMaxPackageSetting {
    QString BrandCode;
    qint32 MaxPackages = 0;
};

// Called by a courier implementation before and after it hands an order to its courier, with the
// request parameters and the answer; may run on worker threads.
using TLogisticsRecvEvent = std::function<void(const ILogisticsCompanyPtr &sender, const IOrderItemPtr &order,
                                               TJson &params, TJson &result)>;

class ILogisticsCompany : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(ILogisticsCompany, "{4B7D2E90-8C3A-4F15-9E62-1A5C7F3D0B28}")

    // Parcels per order when no brand setting says otherwise.
    static constexpr qint32 DefaultMaxPackages = 64;

    virtual qint64 GetId() const = 0;
    virtual QString GetCode() const = 0;
    // Derived from the full name on first read when none was set.
    virtual QString GetShortName() const = 0;
    virtual void SetShortName(const QString &value) = 0;
    virtual QString GetFullName() const = 0;
    // The code used when confirming shipment: the send code, else the code.
    virtual QString GetSendCode() const = 0;
    virtual QString GetInternalCode() const = 0;
    virtual QString GetValidRegex() const = 0;
    // Whether the courier serves the order's address.
    virtual TOrderRecvTestResult CanRecv(const IOrderItemPtr &order) = 0;
    virtual TLogisticsRecvEvent GetBeforeRecv() const = 0;
    virtual void SetBeforeRecv(const TLogisticsRecvEvent &value) = 0;
    virtual TLogisticsRecvEvent GetAfterRecv() const = 0;
    virtual void SetAfterRecv(const TLogisticsRecvEvent &value) = 0;
    // Hands one order to the courier.
    virtual bool Recv(const IOrderItemPtr &order) = 0;
    // Hands every order of the list to the courier, in parallel on the worker pool; returns when all ended.
    virtual void Recv(const IOrderItemsPtr &orders) = 0;
    // The full name and, when it differs, the short name; created on first read, then the same list.
    virtual QStringList &GetKeywords() = 0;
    virtual const QStringList &GetAliasCodes() const = 0;
    virtual void SetAliasCodes(const QStringList &value) = 0;
    virtual qint32 GetBatchSize() const = 0;
    // The setting of that brand code (ASCII case ignored), else DefaultMaxPackages.
    virtual qint32 GetMaxPackages(const QString &brandCode) const = 0;
    virtual TWaybillFetchOptions GetWaybillFetchOptions() const = 0;
};

class TBaseLogisticsCompany : public TExtendableObject, public virtual ILogisticsCompany {
public:
    static constexpr qint32 DefaultBatchSize = 10;

    TBaseLogisticsCompany(qint64 id, const QString &code, const QString &internalCode, const QString &fullName);
    ~TBaseLogisticsCompany() override = default;

    qint64 GetId() const override { return FId; }
    void SetId(qint64 value) { FId = value; }
    QString GetCode() const override { return FCode; }
    void SetCode(const QString &value) { FCode = value; }
    QString GetShortName() const override;
    void SetShortName(const QString &value) override;
    QString GetFullName() const override { return FFullName; }
    void SetFullName(const QString &value) { FFullName = value; }
    QString GetSendCode() const override;
    void SetSendCode(const QString &value) { FSendCode = value; }
    QString GetInternalCode() const override { return FInternalCode; }
    void SetInternalCode(const QString &value) { FInternalCode = value; }
    QString GetValidRegex() const override { return FValidRegex; }
    void SetValidRegex(const QString &value) { FValidRegex = value; }
    // The base serves every order.
    TOrderRecvTestResult CanRecv(const IOrderItemPtr &order) override;
    TLogisticsRecvEvent GetBeforeRecv() const override { return FBeforeRecv; }
    void SetBeforeRecv(const TLogisticsRecvEvent &value) override { FBeforeRecv = value; }
    TLogisticsRecvEvent GetAfterRecv() const override { return FAfterRecv; }
    void SetAfterRecv(const TLogisticsRecvEvent &value) override { FAfterRecv = value; }
    // The base hands nothing over and answers false.
    bool Recv(const IOrderItemPtr &order) override;
    void Recv(const IOrderItemsPtr &orders) override;
    QStringList &GetKeywords() override;
    const QStringList &GetAliasCodes() const override { return FAliasCodes; }
    void SetAliasCodes(const QStringList &value) override { FAliasCodes = value; }
    qint32 GetBatchSize() const override { return FBatchSize; }
    void SetBatchSize(qint32 value) { FBatchSize = value; }
    qint32 GetMaxPackages(const QString &brandCode) const override;
    // Overwrites the setting of that brand code (ASCII case ignored), else appends one.
    void SetMaxPackages(const QString &brandCode, qint32 value);
    TWaybillFetchOptions GetWaybillFetchOptions() const override { return FWaybillFetchOptions; }
    void SetWaybillFetchOptions(TWaybillFetchOptions value) { FWaybillFetchOptions = value; }

    // The short name of a full name: without a trailing 快递, 快运, 速递, 速运 or 物流; else the first three
    // characters (a surrogate pair counting as one).
    static QString DeriveShortName(const QString &fullName);

private:
    int IndexOfBrand(const QString &brandCode) const;

    QString FCode;
    qint64 FId = 0;
    // The short name and the keywords are made on first read, which may happen on several threads.
    mutable std::mutex FLazyLock;
    mutable QString FShortName;
    QString FFullName;
    QString FSendCode;
    QString FInternalCode;
    QString FValidRegex;
    TLogisticsRecvEvent FBeforeRecv;
    TLogisticsRecvEvent FAfterRecv;
    std::unique_ptr<QStringList> FKeywords;
    QStringList FAliasCodes;
    std::vector<TMaxPackageSetting> FMaxPackages;
    qint32 FBatchSize = DefaultBatchSize;
    TWaybillFetchOptions FWaybillFetchOptions = 0;
};
