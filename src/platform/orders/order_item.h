// order_item.h — one marketplace order as the system holds it between the marketplace's JSON and the
// trade table: identity, receiver in its four forms, amounts, times, status and refund state, courier and
// waybill, parcel data, the seller's memo and flag, its lines, sub-orders, invoice, promotions, sender and
// the marketplace's extended attributes. Every adapter derives its order class from the base.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_enums.h"
#include "platform/privacy/privacy_values.h"
#include "platform/model/shop_ident.h"
#include "platform/shops/shop_store_item.h"
#include "platform/model/size_3d.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QString>

#include <memory>

class TJson;
class TContactData;
class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
class IOrderItems;
using IOrderItemsPtr = std::shared_ptr<IOrderItems>;
class IInvoice;
using IInvoicePtr = std::shared_ptr<IInvoice>;
class IPromotions;
using IPromotionsPtr = std::shared_ptr<IPromotions>;
class IGoodsList;
using IGoodsListPtr = std::shared_ptr<IGoodsList>;
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;
class ILogisticsTrace;
using ILogisticsTracePtr = std::shared_ptr<ILogisticsTrace>;

class IOrderItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IOrderItem, "{0E6B3C92-4D8A-4F17-A2E5-7C9B1D3F5A80}")

    // Identity and times. The serial number is the marketplace's order id.
    virtual QString GetSerialNo() const = 0;
    virtual TDateTime GetCreateTime() const = 0;
    virtual TDateTime GetConfirmTime() const = 0;
    virtual TDateTime GetModifiedTime() const = 0;
    virtual TDateTime GetPayTime() const = 0;

    // Receiver address.
    virtual QString GetCountry() const = 0;
    virtual QString GetProvince() const = 0;
    virtual QString GetCity() const = 0;
    virtual QString GetCounty() const = 0;
    virtual QString GetTownship() const = 0;
    virtual QString GetAddress() const = 0;
    virtual QString GetZipCode() const = 0;
    // Looked up in the area tree once (county, else its city) when none was given.
    virtual QString GetAreaCode() = 0;

    // Courier: resolved in the marketplace's courier list by id, else by code, else "OTHER".
    virtual ILogisticsCompanyPtr GetLogisticsCompany() = 0;
    // Also takes the courier's code and id; nullptr clears only the courier object.
    virtual void SetLogisticsCompany(const ILogisticsCompanyPtr &company) = 0;
    virtual QString GetLogisticsServices() const = 0;
    virtual void SetLogisticsServices(const QString &value) = 0;

    // Buyer and receiver.
    virtual QString GetBuyerNick() const = 0;
    virtual QString GetBuyerId() const = 0;
    virtual QString GetReceiverName() const = 0;
    virtual QString GetReceiverPhone() const = 0;
    virtual QString GetReceiverMobile() const = 0;
    virtual QString GetReceiverEmail() const = 0;

    // Payment.
    virtual Currency GetPayAmount() const = 0;
    virtual Currency GetGoodsAmount() const = 0;
    virtual Currency GetDiscountAmount() const = 0;
    virtual QString GetPayNo() const = 0;
    virtual Currency GetPostFee() const = 0;
    virtual TOrderPayType GetPayType() const = 0;
    // The marketplace's name, else the pay type's.
    virtual QString GetPayName() const = 0;
    virtual QString GetIdCardNo() const = 0;
    virtual QString GetIdCardName() const = 0;

    // Waybill. The courier id is decimal text; changing it drops the resolved courier.
    virtual QString GetLogisticsId() const = 0;
    virtual void SetLogisticsId(const QString &value) = 0;
    virtual QString GetLogisticsNo() const = 0;
    virtual void SetLogisticsNo(const QString &value) = 0;
    virtual TDateTime GetShipTime() const = 0;
    virtual TShipType GetShipType() const = 0;
    virtual TDateTime GetSignatureTime() const = 0;

    // Status.
    virtual QString GetRemark() const = 0;
    virtual IOrderTypePtr GetOrderType() const = 0;
    virtual TOrderStatus GetStatus() const = 0;
    virtual void SetStatus(TOrderStatus value) = 0;
    virtual TDateTime GetPlanTime() const = 0;
    virtual TDateTime GetLatestDeliveryTime() const = 0;
    virtual TDateTime GetExpectEndTime() const = 0;
    virtual TDateTime GetLastUrgeTime() const = 0;

    // Discounts.
    virtual Currency GetSellerDiscount() const = 0;
    virtual Currency GetPlatformDiscount() const = 0;
    virtual Currency GetCaptialDiscount() const = 0;

    // Companions, each made on first use.
    virtual IInvoicePtr GetInvoice() = 0;
    virtual QString GetSellerRemark() const = 0;
    virtual TOrderFlag GetFlag() const = 0;
    virtual IGoodsListPtr GetGoodsList() = 0;
    virtual IShopItemPtr GetShop() const = 0;
    virtual TRefundStatus GetRefundStatus() const = 0;
    virtual TRefundStep GetRefundStep() const = 0;
    virtual IOrderItemsPtr GetSubOrders() = 0;
    // Does not make the list.
    virtual bool HasSubOrders() const = 0;
    virtual bool GetIsO2O() const = 0;

    // Parcel.
    virtual int GetPackageCount() const = 0;
    virtual void SetPackageCount(int value) = 0;
    virtual QString GetPackageId() const = 0;
    virtual void SetPackageId(const QString &value) = 0;
    virtual float GetWeight() const = 0;
    virtual void SetWeight(float value) = 0;
    virtual TSize3D GetPackageSize() const = 0;
    virtual void SetPackageSize(const TSize3D &value) = 0;
    virtual QString GetPackageDescription() const = 0;
    virtual void SetPackageDescription(const QString &value) = 0;
    virtual QString GetGoodsDescription() const = 0;
    virtual void SetGoodsDescription(const QString &value) = 0;
    virtual Currency GetInsuredAmount() const = 0;
    virtual void SetInsuredAmount(Currency value) = 0;
    virtual Currency GetCollectionAmount() const = 0;
    virtual void SetCollectionAmount(Currency value) = 0;
    // What the seller receives: the payment and the marketplace's share of the discount.
    virtual Currency GetRecvAmount() const = 0;
    virtual TLogisticsTransport GetLogisticsTransport() const = 0;
    virtual void SetLogisticsTransport(TLogisticsTransport value) = 0;
    virtual QString GetLogisticsRemark() const = 0;
    virtual void SetLogisticsRemark(const QString &value) = 0;
    virtual QString GetWarehouseCode() const = 0;
    virtual QString GetBlockShipReason() const = 0;
    virtual void SetWarehouseCode(const QString &value) = 0;

    // Actions at the marketplace and delivery.
    virtual bool Send(qint64 companyId, const QString &logisticsNo) = 0;
    virtual TDeliveryDateType GetDeliveryDate() const = 0;
    virtual bool GetSignatureReturn() const = 0;
    virtual void SetSignatureReturn(bool value) = 0;
    virtual IGoodsTypePtr GetGoodsType() const = 0;
    virtual void SetGoodsType(const IGoodsTypePtr &value) = 0;
    // Store the memo (the flag) first, then write memo and flag to the marketplace.
    virtual void SetSellerRemark(const QString &value) = 0;
    virtual void SetFlag(TOrderFlag value) = 0;
    virtual void Refresh() = 0;
    // The parent of a sub-order; not kept alive by it.
    virtual IOrderItemPtr GetParentOrder() const = 0;
    virtual ILogisticsTracePtr LogisticsTrace() = 0;
    // A copy of the shop's seller contact, made on first use and owned by the order.
    virtual TContactData &GetSender() = 0;

    // Source.
    virtual TOrderSource GetSource() const = 0;
    virtual QString GetSourceName() const = 0;
    // The channel, else the code of the shop's marketplace.
    virtual QString GetChannel() const = 0;
    virtual QString GetOriginText() const = 0;
    virtual TTradeRate GetRate() const = 0;
    virtual void SetRate(TTradeRate value) = 0;
    virtual void FromJson(const TJson &source) = 0;
    virtual IPromotionsPtr GetPromotions() = 0;
    // Made on first use and owned by the order.
    virtual TItemAttrs &GetAttrs() = 0;

    // Print and push times, group.
    virtual TDateTime GetPrintTime() const = 0;
    virtual void SetPrintTime(const TDateTime &value) = 0;
    // The push time, else the modification time.
    virtual TDateTime GetPushedTime() const = 0;
    virtual void SetPushedTime(const TDateTime &value) = 0;
    virtual QString GetGroupNo() const = 0;
    virtual void SetGroupNo(const QString &value) = 0;

    // The values as the marketplace sent them (cipher text where it protects receivers), each falling
    // back to its receiver field while none was stored.
    virtual QString GetOriginBuyerNick() const = 0;
    virtual QString GetOriginReceiverName() const = 0;
    virtual QString GetOriginReceiverPhone() const = 0;
    virtual QString GetOriginReceiverMobile() const = 0;
    virtual QString GetOriginReceiverDetailAddr() const = 0;
    virtual QString GetOriginReceiverEmail() const = 0;
    virtual void SetOriginReceiverName(const QString &value) = 0;
    virtual void SetOriginReceiverPhone(const QString &value) = 0;
    virtual void SetOriginReceiverMobile(const QString &value) = 0;
    virtual void SetOriginReceiverDetailAddr(const QString &value) = 0;

    // The rest.
    virtual QString GetAgentNick() const = 0;
    // Attaches an empty simple invoice unless the order has one.
    virtual void DisableInvoice() = 0;
    // The receiver's search and masked forms; until the adapter stores the marketplace's own, a copy of
    // the receiver fields made at the first read.
    virtual TPrivacyValues GetSearchValues() = 0;
    virtual void SetSearchValues(const TPrivacyValues &value) = 0;
    virtual TPrivacyValues GetMaskedValues() = 0;
    virtual void SetMaskedValues(const TPrivacyValues &value) = 0;
    virtual QString GetPrivacyKey() const = 0;
    virtual void SetPrivacyKey(const QString &value) = 0;
    virtual QString GetLogisticsCompanyCode() const = 0;
    // Stores the code only; a resolved courier stays.
    virtual void SetLogisticsCompanyCode(const QString &value) = 0;
    // The marketplace or its warehouse ships the order itself.
    virtual bool GetSendByPlatform() const = 0;
};

// What writes an order's seller memo and flag to its marketplace.
class ISellerFlagAndRemarkUpdater : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ISellerFlagAndRemarkUpdater, "{B4E1C7A2-5D93-4F08-9A6B-3C2E8D1F7A45}")

    virtual void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) = 0;
};

// An order that leaves some of its details for later and loads them when told (once; may raise).
class IDelayLoadObject : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IDelayLoadObject, "{3F7C9A12-6E4B-4D85-B1A0-8C2D5E7F9B31}")

    virtual void DelayLoad() = 0;
};

class TBaseOrderItem : public TExtendableObject, public virtual IShopChild, public virtual IOrderItem {
public:
    // The shop is not kept alive by its orders.
    TBaseOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());
    ~TBaseOrderItem() override;

    QString GetSerialNo() const override { return FSerialNo; }
    void SetSerialNo(const QString &value) { FSerialNo = value; }
    TDateTime GetCreateTime() const override { return FCreateTime; }
    void SetCreateTime(const TDateTime &value) { FCreateTime = value; }
    TDateTime GetConfirmTime() const override { return FConfirmTime; }
    void SetConfirmTime(const TDateTime &value) { FConfirmTime = value; }
    TDateTime GetModifiedTime() const override { return FModifiedTime; }
    void SetModifiedTime(const TDateTime &value) { FModifiedTime = value; }
    TDateTime GetPayTime() const override { return FPayTime; }
    void SetPayTime(const TDateTime &value) { FPayTime = value; }

    QString GetCountry() const override { return FCountry; }
    void SetCountry(const QString &value) { FCountry = value; }
    QString GetProvince() const override { return FProvince; }
    void SetProvince(const QString &value) { FProvince = value; }
    QString GetCity() const override { return FCity; }
    void SetCity(const QString &value) { FCity = value; }
    QString GetCounty() const override { return FCounty; }
    void SetCounty(const QString &value) { FCounty = value; }
    QString GetTownship() const override { return FTownship; }
    void SetTownship(const QString &value) { FTownship = value; }
    QString GetAddress() const override { return FAddress; }
    void SetAddress(const QString &value) { FAddress = value; }
    QString GetZipCode() const override { return FZipCode; }
    void SetZipCode(const QString &value) { FZipCode = value; }
    QString GetPostCode() const { return FZipCode; }
    QString GetAreaCode() override;
    void SetAreaCode(const QString &value) { FAreaCode = value; }

    ILogisticsCompanyPtr GetLogisticsCompany() override;
    void SetLogisticsCompany(const ILogisticsCompanyPtr &company) override;
    QString GetLogisticsServices() const override { return FLogisticsServices; }
    void SetLogisticsServices(const QString &value) override { FLogisticsServices = value; }

    QString GetBuyerNick() const override { return FBuyerNick; }
    void SetBuyerNick(const QString &value) { FBuyerNick = value; }
    QString GetBuyerId() const override { return FBuyerId; }
    void SetBuyerId(const QString &value) { FBuyerId = value; }
    QString GetReceiverName() const override { return FReceiverName; }
    void SetReceiverName(const QString &value) { FReceiverName = value; }
    QString GetReceiverPhone() const override { return FReceiverPhone; }
    void SetReceiverPhone(const QString &value) { FReceiverPhone = value; }
    QString GetReceiverMobile() const override { return FReceiverMobile; }
    void SetReceiverMobile(const QString &value) { FReceiverMobile = value; }
    QString GetReceiverEmail() const override { return FReceiverEmail; }
    void SetReceiverEmail(const QString &value) { FReceiverEmail = value; }

    Currency GetPayAmount() const override { return FPayAmount; }
    void SetPayAmount(Currency value) { FPayAmount = value; }
    Currency GetGoodsAmount() const override { return FGoodsAmount; }
    void SetGoodsAmount(Currency value) { FGoodsAmount = value; }
    Currency GetDiscountAmount() const override { return FDiscountAmount; }
    void SetDiscountAmount(Currency value) { FDiscountAmount = value; }
    QString GetPayNo() const override { return FPayNo; }
    void SetPayNo(const QString &value) { FPayNo = value; }
    Currency GetPostFee() const override { return FPostFee; }
    void SetPostFee(Currency value) { FPostFee = value; }
    TOrderPayType GetPayType() const override { return FPayType; }
    void SetPayType(TOrderPayType value) { FPayType = value; }
    QString GetPayName() const override;
    void SetPayName(const QString &value) { FPayName = value; }
    QString GetIdCardNo() const override { return FIdCardNo; }
    void SetIdCardNo(const QString &value) { FIdCardNo = value; }
    QString GetIdCardName() const override { return FIdCardName; }
    void SetIdCardName(const QString &value) { FIdCardName = value; }

    QString GetLogisticsId() const override { return FLogisticsId; }
    void SetLogisticsId(const QString &value) override;
    QString GetLogisticsNo() const override { return FLogisticsNo; }
    void SetLogisticsNo(const QString &value) override { FLogisticsNo = value; }
    TDateTime GetShipTime() const override { return FShipTime; }
    void SetShipTime(const TDateTime &value) { FShipTime = value; }
    TShipType GetShipType() const override { return FShipType; }
    void SetShipType(TShipType value) { FShipType = value; }
    TDateTime GetSignatureTime() const override { return FSignatureTime; }
    void SetSignatureTime(const TDateTime &value) { FSignatureTime = value; }

    QString GetRemark() const override { return FRemark; }
    void SetRemark(const QString &value) { FRemark = value; }
    IOrderTypePtr GetOrderType() const override { return FOrderType; }
    void SetOrderType(const IOrderTypePtr &value) { FOrderType = value; }
    TOrderStatus GetStatus() const override { return FStatus; }
    void SetStatus(TOrderStatus value) override { FStatus = value; }
    TDateTime GetPlanTime() const override { return FPlanTime; }
    void SetPlanTime(const TDateTime &value) { FPlanTime = value; }
    TDateTime GetLatestDeliveryTime() const override { return FLatestDeliveryTime; }
    void SetLatestDeliveryTime(const TDateTime &value) { FLatestDeliveryTime = value; }
    TDateTime GetExpectEndTime() const override { return FExpectEndTime; }
    void SetExpectEndTime(const TDateTime &value) { FExpectEndTime = value; }
    TDateTime GetLastUrgeTime() const override { return FLastUrgeTime; }
    void SetLastUrgeTime(const TDateTime &value) { FLastUrgeTime = value; }

    Currency GetSellerDiscount() const override { return FSellerDiscount; }
    void SetSellerDiscount(Currency value) { FSellerDiscount = value; }
    Currency GetPlatformDiscount() const override { return FPlatformDiscount; }
    void SetPlatformDiscount(Currency value) { FPlatformDiscount = value; }
    Currency GetCaptialDiscount() const override { return FCaptialDiscount; }
    void SetCaptialDiscount(Currency value) { FCaptialDiscount = value; }

    // A base invoice of no type and without title, made on first use.
    IInvoicePtr GetInvoice() override;
    // Stores the invoice when it is another one.
    void SetInvoice(const IInvoicePtr &value);
    QString GetSellerRemark() const override { return FSellerRemark; }
    TOrderFlag GetFlag() const override { return FFlag; }
    // An empty list from the shop's goods service (a base goods list when the shop has none).
    IGoodsListPtr GetGoodsList() override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }
    TRefundStatus GetRefundStatus() const override { return FRefundStatus; }
    void SetRefundStatus(TRefundStatus value) { FRefundStatus = value; }
    TRefundStep GetRefundStep() const override { return FRefundStep; }
    void SetRefundStep(TRefundStep value) { FRefundStep = value; }
    // An empty list from the shop's order service; nullptr when the shop has none.
    IOrderItemsPtr GetSubOrders() override;
    bool HasSubOrders() const override;
    bool GetIsO2O() const override { return FIsO2O; }
    void SetIsO2O(bool value) { FIsO2O = value; }

    // Never below 1.
    int GetPackageCount() const override { return FPackageCount > 0 ? FPackageCount : 1; }
    void SetPackageCount(int value) override { FPackageCount = value < 1 ? 1 : value; }
    QString GetPackageId() const override { return FPackageId; }
    void SetPackageId(const QString &value) override { FPackageId = value; }
    float GetWeight() const override { return FWeight; }
    void SetWeight(float value) override { FWeight = value; }
    TSize3D GetPackageSize() const override { return FPackageSize; }
    void SetPackageSize(const TSize3D &value) override { FPackageSize = value; }
    QString GetPackageDescription() const override { return FPackageDescription; }
    void SetPackageDescription(const QString &value) override { FPackageDescription = value; }
    QString GetGoodsDescription() const override { return FGoodsDescription; }
    void SetGoodsDescription(const QString &value) override { FGoodsDescription = value; }
    Currency GetInsuredAmount() const override { return FInsuredAmount; }
    // Never below 0.
    void SetInsuredAmount(Currency value) override { FInsuredAmount = value > Currency() ? value : Currency(); }
    Currency GetCollectionAmount() const override { return FCollectionAmount; }
    void SetCollectionAmount(Currency value) override { FCollectionAmount = value; }
    Currency GetRecvAmount() const override { return FPayAmount + FPlatformDiscount; }
    TLogisticsTransport GetLogisticsTransport() const override { return FLogisticsTransport; }
    void SetLogisticsTransport(TLogisticsTransport value) override { FLogisticsTransport = value; }
    QString GetLogisticsRemark() const override { return FLogisticsRemark; }
    void SetLogisticsRemark(const QString &value) override { FLogisticsRemark = value; }
    QString GetWarehouseCode() const override { return FWarehouseCode; }
    void SetWarehouseCode(const QString &value) override { FWarehouseCode = value; }
    QString GetStoreCode() const { return FWarehouseCode; }
    QString GetBlockShipReason() const override { return FBlockShipReason; }
    void SetBlockShipReason(const QString &value) { FBlockShipReason = value; }
    QString GetCancelReason() const { return FCancelReason; }
    void SetCancelReason(const QString &value) { FCancelReason = value; }

    TDeliveryDateType GetDeliveryDate() const override { return FDeliveryDate; }
    void SetDeliveryDate(TDeliveryDateType value) { FDeliveryDate = value; }
    bool GetSignatureReturn() const override { return FSignatureReturn; }
    void SetSignatureReturn(bool value) override { FSignatureReturn = value; }
    IGoodsTypePtr GetGoodsType() const override { return FGoodsType; }
    void SetGoodsType(const IGoodsTypePtr &value) override { FGoodsType = value; }
    void SetSellerRemark(const QString &value) override;
    void SetFlag(TOrderFlag value) override;
    IOrderItemPtr GetParentOrder() const override { return FParentOrder.lock(); }
    void SetParent(const IOrderItemPtr &value) { FParentOrder = value; }
    TContactData &GetSender() override;

    TOrderSource GetSource() const override { return FSource; }
    void SetSource(TOrderSource value) { FSource = value; }
    QString GetSourceName() const override { return FSourceName; }
    void SetSourceName(const QString &value) { FSourceName = value; }
    QString GetChannel() const override;
    void SetChannel(const QString &value) { FChannel = value; }
    QString GetOriginText() const override;
    void SetOriginText(const QString &value);
    // The origin text is this JSON's text, written when first asked for: a download that stores its
    // orders never needs it.
    void SetOriginJson(const TJson &json);
    // The origin text is the text of the value at member of the JSON document in utf8 (the whole document
    // when member is empty), written the same way when first asked for: a reply's own bytes are kept
    // instead of a copy of its parsed tree.
    void SetOriginUtf8(const QByteArray &utf8, const QString &member = QString());
    TTradeRate GetRate() const override { return FRate; }
    // Stores the rating when it differs.
    void SetRate(TTradeRate value) override;
    // Keeps the JSON text as the origin text; adapters read every field.
    void FromJson(const TJson &source) override;
    IPromotionsPtr GetPromotions() override;
    TItemAttrs &GetAttrs() override;

    TDateTime GetPrintTime() const override { return FPrintTime; }
    void SetPrintTime(const TDateTime &value) override { FPrintTime = value; }
    TDateTime GetPushedTime() const override;
    void SetPushedTime(const TDateTime &value) override { FPushedTime = value; }
    QString GetGroupNo() const override { return FGroupNo; }
    void SetGroupNo(const QString &value) override { FGroupNo = value; }

    QString GetOriginBuyerNick() const override;
    void SetOriginBuyerNick(const QString &value) { FOriginBuyerNick = value; }
    QString GetOriginReceiverName() const override;
    QString GetOriginReceiverPhone() const override;
    QString GetOriginReceiverMobile() const override;
    QString GetOriginReceiverDetailAddr() const override;
    QString GetOriginReceiverEmail() const override;
    void SetOriginReceiverEmail(const QString &value) { FOriginReceiverEmail = value; }
    void SetOriginReceiverName(const QString &value) override { FOriginReceiverName = value; }
    void SetOriginReceiverPhone(const QString &value) override { FOriginReceiverPhone = value; }
    void SetOriginReceiverMobile(const QString &value) override { FOriginReceiverMobile = value; }
    void SetOriginReceiverDetailAddr(const QString &value) override { FOriginReceiverDetailAddr = value; }

    QString GetAgentNick() const override { return FAgentNick; }
    void SetAgentNick(const QString &value) { FAgentNick = value; }
    void DisableInvoice() override;
    TPrivacyValues GetSearchValues() override;
    void SetSearchValues(const TPrivacyValues &value) override { FSearchValues = value; }
    TPrivacyValues GetMaskedValues() override;
    void SetMaskedValues(const TPrivacyValues &value) override { FMaskedValues = value; }
    QString GetPrivacyKey() const override { return FPrivacyKey; }
    void SetPrivacyKey(const QString &value) override { FPrivacyKey = value; }
    QString GetLogisticsCompanyCode() const override { return FLogisticsCompanyCode; }
    void SetLogisticsCompanyCode(const QString &value) override { FLogisticsCompanyCode = value; }
    bool GetSendByPlatform() const override { return false; }

    // The stored memo and flag of an order read from the local database; nothing goes to the marketplace.
    void LoadSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
    {
        FSellerRemark = remark;
        FFlag = flag;
    }
    // Writes the memo and the flag to the marketplace.
    virtual void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) = 0;
    // Stores the nine values; adapters whose marketplace allows it change the receiver there as well.
    virtual void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone,
                                 const QString &province, const QString &city, const QString &county,
                                 const QString &township, const QString &address, const QString &zip);

protected:
    IOrderItemPtr Self() const;

    QString FSellerRemark;
    Currency FPlatformDiscount;
    IOrderTypePtr FOrderType;
    Currency FDiscountAmount;
    TOrderFlag FFlag = TOrderFlag::ofGray;
    Currency FSellerDiscount;
    QString FIdCardName;
    TDateTime FShipTime;
    TDateTime FPushedTime;
    TDateTime FExpectEndTime;
    Currency FPayAmount;
    Currency FCaptialDiscount;
    QString FProvince;
    TOrderPayType FPayType = TOrderPayType::ptQQ;
    Currency FGoodsAmount;
    QString FRemark;
    QString FIdCardNo;
    QString FReceiverPhone;
    TDateTime FConfirmTime;
    TOrderStatus FStatus = osUnknown;
    QString FCountry;
    QString FTownship;
    QString FLogisticsNo;
    QString FLogisticsCompanyCode;
    QString FLogisticsServices;
    TDateTime FCreateTime;
    QString FSerialNo;
    QString FGroupNo;
    QString FPayName;
    Currency FPostFee;
    QString FAddress;
    QString FCity;
    QString FPayNo;
    QString FCounty;
    QString FLogisticsId;
    TDateTime FPlanTime;
    TDateTime FPayTime;
    TDateTime FPrintTime;
    TDateTime FLastUrgeTime;
    QString FBuyerNick;
    QString FReceiverName;
    TRefundStatus FRefundStatus = TRefundStatus::rsNone;
    TRefundStep FRefundStep = TRefundStep::rsUnknown;
    std::weak_ptr<IShopItem> FShop;
    IInvoicePtr FInvoice;
    TDateTime FModifiedTime;
    QString FReceiverMobile;
    QString FReceiverEmail;
    QString FAreaCode;
    QString FZipCode;
    TDateTime FLatestDeliveryTime;
    // Set through SetOriginText, SetOriginJson or SetOriginUtf8 only; the lock guards the text written late.
    mutable QString FOriginText;
    mutable std::shared_ptr<const TJson> FOriginJson;
    mutable QByteArray FOriginUtf8;
    mutable QString FOriginMember;
    mutable bool FHasOriginUtf8 = false;
    mutable std::mutex FOriginLock;
    QString FOriginBuyerNick;
    QString FOriginReceiverName;
    QString FOriginReceiverPhone;
    QString FOriginReceiverMobile;
    QString FOriginReceiverDetailAddr;
    QString FOriginReceiverEmail;
    QString FBuyerId;
    float FWeight = 0;
    ILogisticsCompanyPtr FLogisticsCompany;
    TDeliveryDateType FDeliveryDate = TDeliveryDateType::ddtAny;
    IOrderItemsPtr FSubOrders;
    int FPackageCount = 0;
    TSize3D FPackageSize;
    QString FPackageId;
    QString FPackageDescription;
    QString FGoodsDescription;
    Currency FInsuredAmount;
    Currency FCollectionAmount;
    QString FLogisticsRemark;
    QString FWarehouseCode;
    QString FSourceName;
    QString FAgentNick;
    QString FBlockShipReason;
    QString FCancelReason;
    TPrivacyValues FSearchValues;
    TPrivacyValues FMaskedValues;
    TLogisticsTransport FLogisticsTransport = TLogisticsTransport::ltLand;
    bool FIsO2O = false;
    bool FSignatureReturn = false;
    TDateTime FSignatureTime;
    IGoodsTypePtr FGoodsType;
    std::unique_ptr<TContactData> FSender;
    TOrderSource FSource = TOrderSource::osTaobao;
    QString FChannel;
    QString FPrivacyKey;
    std::weak_ptr<IOrderItem> FParentOrder;
    IGoodsListPtr FGoodsList;
    IPromotionsPtr FPromotions;
    TTradeRate FRate = TTradeRate::trNone;
    std::unique_ptr<TItemAttrs> FAttrs;
    TShipType FShipType = TShipType::stExpress;
};
