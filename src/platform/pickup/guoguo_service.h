// guoguo_service.h — Cainiao's parcel pickup service of one shop as the windows reach it: precheck, price
// preview, booking, reprint, cancel and status of pickup orders, its advertising and cancel reasons, the
// paged lists (coupons, payment orders, tiered prices, the pickups recorded locally) and its settings,
// which live in memory only. The Taobao adapter implements it; windows hold it through this interface.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/session/page_view_adapter.h"
#include "platform/pickup/guoguo_data.h"
#include "platform/shops/shop_item.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum class TGuoGuoPrintType : quint8 { ByUser, ByCourier };

struct TGuoguoCancelItem {
    QString ExtendInfo;
    QString ReasonCode;
    QString ReasonDesc;
    QString OrderId;

    static TGuoguoCancelItem Create(const QString &id, const QString &code, const QString &reason)
    {
        return TGuoguoCancelItem{QString(), code, reason, id};
    }
};

struct TGuoguoCancelResult {
    bool Successed = false;
    QString OrderId;
    QString StatusCode;
    QString StatusMessage;
};

struct TStringPair {
    QString Key;
    QString Value;
};

class IGuoGuoServiceSettings {
public:
    virtual ~IGuoGuoServiceSettings() = default;
    // kg; a value below 1.0 is stored as 1.0.
    virtual double GetPackageWeight() const = 0;
    virtual void SetPackageWeight(double value) = 0;
    // Read while empty, it becomes the full address of the shop's seller contact.
    virtual QString GetSenderAddress() = 0;
    virtual void SetSenderAddress(const QString &value) = 0;
    virtual TGuoGuoPrintType GetPrintType() const = 0;
    virtual void SetPrintType(TGuoGuoPrintType value) = 0;
    // While false, a change of the order selection asks for no preview.
    virtual bool GetEnabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    // Ship the orders once the pickup is done ("自动发货").
    virtual bool GetSendAfterPrint() const = 0;
    virtual void SetSendAfterPrint(bool value) = 0;
    // The keys of the preview's benefits the seller ticked for the next booking.
    virtual QStringList GetAcceptBenefits() const = 0;
    virtual void SetAcceptBenefits(const QStringList &keys) = 0;
};
using IGuoGuoServiceSettingsPtr = std::shared_ptr<IGuoGuoServiceSettings>;

// The coupons page (also an IPageViewAdapter), which hands out its rows as coupons.
class ICouponItemList : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ICouponItemList, "{0E4F6A21-7C3B-4D95-B1A8-5F2E9D7C6B30}")
    virtual TCouponItem GetCoupon(int index) const = 0;
};
using ICouponItemListPtr = std::shared_ptr<ICouponItemList>;

// The order tag that holds Cainiao's reason when a booking refused the order's parcel; such an order gets
// no pickup data and no pickup record.
inline const QString GuoGuoRefusalTag = QStringLiteral("guoguoRefused");

class IGuoGuoService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGuoGuoService, "{4C8D2E19-5A7B-4F30-9E61-B2D8C4A7E503}")

    // nullptr when the reply has no advertisement for the location.
    virtual IAdResourcePtr GetAdResource(const QString &location) = 0;
    // Books the pickup; the orders carry the results in their extension lists, a refused one its reason in
    // the tag GuoGuoRefusalTag.
    virtual void PickupAndCall(const std::vector<IOrderItemPtr> &orders) = 0;
    // Books the pickup for the signed-in user's selected orders and returns them.
    virtual std::vector<IOrderItemPtr> PickupAndCall() = 0;
    virtual ICouponItemListPtr GetCoupons() = 0;
    virtual std::vector<TGuoguoCancelResult> Cancel(const std::vector<TGuoguoCancelItem> &items) = 0;
    virtual IGuoGuoOrderStatusPtr GetStatus(const QString &orderId) = 0;
    virtual IGuoguoPrecheckResultPtr Precheck() = 0;
    // At most the first 30 orders are previewed.
    virtual IGuoguoOrderPreviewPtr PreviewOrders(const std::vector<IOrderItemPtr> &orders) = 0;
    virtual IGuoguoOrderPreviewPtr PreviewSelectedOrders() = 0;
    virtual std::vector<TStringPair> GetCancelReasons() = 0;
    virtual IGuoGuoServiceItemPtr GetUsableServices() = 0;
    virtual IPageViewAdapterPtr GetPaymentOrders() = 0;
    // For the seller's full address when senderAddress is empty.
    virtual IPageViewAdapterPtr GetTieredPrices(const QString &senderAddress) = 0;
    virtual IPageViewAdapterPtr GetToBeUseTieredPrices(const QString &senderAddress) = 0;
    virtual IGuoGuoServiceSettingsPtr GetSettings() = 0;
    virtual IPageViewAdapterPtr GetLocalOrders() = 0;
    virtual IShopItemPtr GetShop() const = 0;
    // The one order of an active pickup rebuilt from the local tables for its label (nullptr when its
    // shop is no longer loaded).
    virtual std::vector<IOrderItemPtr> Reprint(const QString &guoGuoOrderId) = 0;
};
using IGuoGuoServicePtr = std::shared_ptr<IGuoGuoService>;
