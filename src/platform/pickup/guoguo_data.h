// guoguo_data.h — the read-only results of Cainiao's parcel pickup (菜鸟裹裹) that the pickup panel shows:
// link and advertising labels, the price preview of a selection with its pre-orders, benefits and fees,
// the contract precheck, a pickup order's status, coupons, and the booking result an order carries in its
// extension list. Each is built once from the reply JSON; a missing member reads as empty, 0 or false.
#pragma once

#include "platform/model/extendable_object.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct TCourierData {
    QString Name;
    QString CompanyCode;
    QString CompanyName;
    QString Mobile;
    QString Type;
};

namespace GuoGuoJson {
// A text member; numbers give their decimal text, other kinds the empty text.
QString Text(const TJson &json, const QString &name);
// An amount in fen as yuan (fen / 100, four decimals); a member of another kind gives 0.
Currency Fen(const TJson &json, const QString &name);
// A weight in grams as kg.
double Grams(const TJson &json, const QString &name);
bool Flag(const TJson &json, const QString &name);
// The items of the array at path (none when it is missing or not an array).
std::vector<const TJson *> Items(const TJson &json, const QString &path);
} // namespace GuoGuoJson

enum class THrefResourceType : quint8 { hrtUrl, hrtImage, hrtOther };
enum class THrefTarget : quint8 { htBlank, htSelf, htParent, htTop };

class TCainiaoGuoGuoHrefLabel {
public:
    TCainiaoGuoGuoHrefLabel() = default;
    // Content "displayInfo", highlights the texts of "highLights.stringList".
    explicit TCainiaoGuoGuoHrefLabel(const TJson &def);
    virtual ~TCainiaoGuoGuoHrefLabel() = default;

    QString Content() const { return FContent; }
    QString Description() const { return FDescription; }
    virtual QString Url() const { return FUrl; }
    THrefTarget Target() const { return FTarget; }
    QString Resource() const { return FResource; }
    THrefResourceType ResourceType() const { return FResourceType; }
    const QStringList &Highlights() const { return FHighlights; }

protected:
    QString FContent;
    QString FDescription;
    mutable QString FUrl;
    QString FResource;
    QStringList FHighlights;
    THrefResourceType FResourceType = THrefResourceType::hrtUrl;
    THrefTarget FTarget = THrefTarget::htBlank;
};

class TCainiaoGuoGuoNoticeResource : public TCainiaoGuoGuoHrefLabel {
public:
    TCainiaoGuoGuoNoticeResource() = default;
    // The notice of the pickup service: "benifitDesc" (spelled so), "desc", "descUrl" (else
    // "resourceUrl"), "resource", "title".
    static std::shared_ptr<TCainiaoGuoGuoNoticeResource> FromNotice(const TJson &data);

    QString Title() const { return FTitle; }
    QString Benefit() const { return FBenefit; }

protected:
    QString FBenefit;
    QString FTitle;
};
using INoticeResourcePtr = std::shared_ptr<const TCainiaoGuoGuoNoticeResource>;

class TCainiaoGuoGuoAdResource : public TCainiaoGuoGuoNoticeResource {
public:
    explicit TCainiaoGuoGuoAdResource(const TJson &def);

    // An empty URL is taken once from the copy URL, else the benefit URL, and kept.
    QString Url() const override;
    QString Location() const { return FLocation; }
    QString BenefitUrl() const { return FBenefitUrl; }
    QString Copy() const { return FCopy; }
    QString CopyUrl() const { return FCopyUrl; }
    void SetBenefitUrl(const QString &url) { FBenefitUrl = url; }

private:
    QString FLocation;
    QString FCopy;
    QString FCopyUrl;
    QString FBenefitUrl;
};
using IAdResourcePtr = std::shared_ptr<TCainiaoGuoGuoAdResource>;

class TCaiNiaoGuoGuoServiceItem : public TCainiaoGuoGuoNoticeResource {
public:
    explicit TCaiNiaoGuoGuoServiceItem(const TJson &def);

    QString ItemId() const { return FItemId; }
    QString ShortName() const { return FShortName; }
    QString DisplayName() const { return FDisplayName; }
    // The short name, or the display name when it has none.
    QString NameToShow() const { return FShortName.isEmpty() ? FDisplayName : FShortName; }
    QString BenefitUrl() const { return FBenefitUrl; }

private:
    QString FItemId;
    QString FShortName;
    QString FDisplayName;
    QString FBenefitUrl;
};
using IGuoGuoServiceItemPtr = std::shared_ptr<const TCaiNiaoGuoGuoServiceItem>;

class TCaiNiaoGuoGuoServiceAd : public TCainiaoGuoGuoHrefLabel {
public:
    explicit TCaiNiaoGuoGuoServiceAd(const TJson &def);
    bool AutoSelected() const { return FAutoSelected; }

private:
    bool FAutoSelected = false;
};

class TCainiaoGuoGuoPreOrder {
public:
    explicit TCainiaoGuoGuoPreOrder(const TJson &def);
    bool Supported() const { return FSupported; }
    Currency CouponPrice() const { return FCouponPrice; }
    Currency ActualPrice() const { return FActualPrice; }
    Currency OriginPrice() const { return FOriginPrice; }
    QString NoServiceReason() const { return FNoServiceReason; }
    QString PackageId() const { return FPackageId; }

private:
    bool FSupported = false;
    Currency FCouponPrice;
    Currency FActualPrice;
    Currency FOriginPrice;
    QString FNoServiceReason;
    QString FPackageId;
};

enum class TItemVisiblity : quint8 { ivUnknown, ivAlwaysShow, ivAlwaysHide };

class TCaiNaioGuoGuoOrderBenefit {
public:
    explicit TCaiNaioGuoGuoOrderBenefit(const TJson &def);
    QString CurrentPrice() const { return FCurrentPrice; }
    QString Description() const { return FDescription; }
    // The panel tells benefits apart by their key.
    QString Key() const { return FKey; }
    QString Name() const { return FName; }
    QString OriginPrice() const { return FOriginPrice; }
    bool AutoSelected() const { return FAutoSelected; }
    TItemVisiblity Visiblity() const { return FVisiblity; }
    QString Tooltip() const { return FTooltip; }
    QString UseCondition() const { return FUseCondition; }

private:
    QString FCurrentPrice;
    QString FDescription;
    QString FKey;
    QString FName;
    QString FOriginPrice;
    QString FTooltip;
    QString FUseCondition;
    bool FAutoSelected = false;
    TItemVisiblity FVisiblity = TItemVisiblity::ivUnknown;
};

enum class TExtendFeeStatus : quint8 { fsUsed, fsRemoved };

class TGuoGuoExternalFee {
public:
    explicit TGuoGuoExternalFee(const TJson &def);
    Currency Price() const { return FPrice; }
    QString Description() const { return FDescription; }
    TExtendFeeStatus Status() const { return FStatus; }
    QString StatusReason() const { return FStatusReason; }
    const TCainiaoGuoGuoHrefLabel &DisplayInfo() const { return FDisplayInfo; }

private:
    Currency FPrice;
    QString FDescription;
    TExtendFeeStatus FStatus = TExtendFeeStatus::fsUsed;
    QString FStatusReason;
    TCainiaoGuoGuoHrefLabel FDisplayInfo;
};

class TGuoguoOrdersPreview {
public:
    TGuoguoOrdersPreview(const TJson &def, int packageCount);

    Currency CouponPrice() const { return FCouponPrice; }
    QString WeightDescription() const { return FWeightDescription; }
    // nullptr when the reply had no "orderAdsDesc".
    const TCaiNiaoGuoGuoServiceAd *AdResource() const { return FAdResource.get(); }
    const std::vector<TCaiNaioGuoGuoOrderBenefit> &Benefits() const { return FBenefits; }
    const TCainiaoGuoGuoHrefLabel &OrderDescription() const { return FOrderDescription; }
    const std::vector<TCainiaoGuoGuoPreOrder> &PreOrders() const { return FPreOrders; }
    const std::vector<TGuoGuoExternalFee> &ExternalFees() const { return FExternalFee; }
    QString SenderAddress() const { return FSenderAddress; }
    Currency ActualTotal() const { return FActualTotal; }
    Currency OriginTotal() const { return FOriginTotal; }
    int PackageCount() const { return FPackageCount; }

private:
    int FPackageCount = 0;
    Currency FCouponPrice;
    QString FWeightDescription;
    std::vector<TGuoGuoExternalFee> FExternalFee;
    std::shared_ptr<TCaiNiaoGuoGuoServiceAd> FAdResource;
    std::vector<TCaiNaioGuoGuoOrderBenefit> FBenefits;
    TCainiaoGuoGuoHrefLabel FOrderDescription;
    std::vector<TCainiaoGuoGuoPreOrder> FPreOrders;
    QString FSenderAddress;
    Currency FActualTotal;
    Currency FOriginTotal;
};
using IGuoguoOrderPreviewPtr = std::shared_ptr<const TGuoguoOrdersPreview>;

class TGuoGuoPrecheckResult {
public:
    explicit TGuoGuoPrecheckResult(const TJson &def);
    // The seller's withholding contract is signed; else the page to sign it.
    bool Signed() const { return FSigned; }
    QString SignUrl() const { return FSignUrl; }

private:
    bool FSigned = false;
    QString FSignUrl;
};
using IGuoguoPrecheckResultPtr = std::shared_ptr<const TGuoGuoPrecheckResult>;

class TGuoGuoOrderStatus {
public:
    explicit TGuoGuoOrderStatus(const TJson &def);
    Currency ActualPrice() const { return FActualPrice; }
    bool CanCancel() const { return FCanCancel; }
    const TCourierData &Courier() const { return FCourier; }
    QString CompanyCode() const { return FCompanyCode; }
    QString ExtendInfo() const { return FExtendInfo; }
    QString LpCode() const { return FLpCode; }
    QString WaybillNo() const { return FWaybillNo; }
    QString OrderStatus() const { return FOrderStatus; }
    QString StatusDescription() const { return FStatusDescription; }
    QString OrderId() const { return FOrderId; }
    // kg.
    double Weight() const { return FWeight; }

private:
    Currency FActualPrice;
    bool FCanCancel = false;
    TCourierData FCourier;
    QString FCompanyCode;
    QString FExtendInfo;
    QString FLpCode;
    QString FWaybillNo;
    QString FOrderStatus;
    QString FStatusDescription;
    QString FOrderId;
    double FWeight = 0;
};
using IGuoGuoOrderStatusPtr = std::shared_ptr<const TGuoGuoOrderStatus>;

enum class TCouponStatusItem : quint8 { cisNew, cisFrozen, cisUsed, cisExpired };
// A set of TCouponStatusItem, one bit each.
using TCouponStatus = quint8;

class TCouponItem {
public:
    explicit TCouponItem(const TJson &def);
    QString Title() const { return FTitle; }
    QString Id() const { return FId; }
    Currency Amount() const { return FAmount; }
    TCouponStatus Status() const { return FStatus; }
    bool HasStatus(TCouponStatusItem item) const { return FStatus & (1u << quint8(item)); }
    QString Description() const { return FDescription; }
    TDateTime CreateTime() const { return FCreateTime; }
    TDateTime ExpireTime() const { return FExpireTime; }
    TDateTime EffectiveTime() const { return FEffectiveTime; }

private:
    QString FTitle;
    QString FId;
    Currency FAmount;
    TCouponStatus FStatus = 0;
    QString FDescription;
    TDateTime FCreateTime;
    TDateTime FExpireTime;
    TDateTime FEffectiveTime;
};

// The booking result of one order (pickup code, check code, courier, waybill number, label print data),
// kept in the order's extension list.
class IGuoguoPickupData : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGuoguoPickupData, "{6B1E0C7A-93D2-4F1B-8E64-2A57C9D3F018}")
    virtual QString GetCheckCode() const = 0;
    virtual QString GetCompanyName() const = 0;
    virtual QString GetCompanyCode() const = 0;
    virtual const TCourierData &GetCourier() const = 0;
    virtual QString GetGotCode() const = 0;
    virtual QString GetOrderId() const = 0;
    virtual QString GetId() const = 0;
    virtual const TJson &GetPrintData() const = 0;
    virtual QString GetWaybillNo() const = 0;
};
using IGuoguoPickupDataPtr = std::shared_ptr<IGuoguoPickupData>;

class TCaiNiaoGuoGuoPickupData : public virtual IGuoguoPickupData {
public:
    // The courier's full name for a company code, empty when the courier table does not know it.
    using TCompanyNameLookup = std::function<QString(const QString &companyCode)>;

    TCaiNiaoGuoGuoPickupData() : FPrintData(TJson::Object()) {}

    QString GetCheckCode() const override { return FCheckCode; }
    QString GetCompanyName() const override { return FCompanyName; }
    QString GetCompanyCode() const override { return FCompanyCode; }
    const TCourierData &GetCourier() const override { return FCourier; }
    QString GetGotCode() const override { return FGotCode; }
    QString GetOrderId() const override { return FOrderId; }
    QString GetId() const override { return FId; }
    const TJson &GetPrintData() const override { return FPrintData; }
    QString GetWaybillNo() const override { return FWaybillNo; }

    // One item of the booking reply: nothing happens without "data".
    void FromJson(const TJson &def, const TCompanyNameLookup &companyName);

    QString FCheckCode;
    QString FWaybillNo;
    QString FGotCode;
    QString FCompanyName;
    QString FId;
    QString FCompanyCode;
    QString FOrderId;
    TJson FPrintData;
    TCourierData FCourier;
};
