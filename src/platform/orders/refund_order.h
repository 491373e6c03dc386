// refund_order.h — an after-sale (refund) order of a shop: the order it belongs to, its state and the
// refunded goods.
#pragma once

#include "platform/orders/order_enums.h"
#include "platform/shops/shop_store_item.h"

#include <QString>

class IGoodsList;
using IGoodsListPtr = std::shared_ptr<IGoodsList>;

class IRefundOrder : public virtual IShopChild {
public:
    VELMORA_INTERFACE_ID(IRefundOrder, "{B1C3E5A7-9F2D-4B68-8A0E-4D6F8B2C0E35}")

    // The id of the order the refund belongs to.
    virtual QString GetOriginOrderId() const = 0;
    virtual QString GetAftersaleId() const = 0;
    virtual QString GetReason() const = 0;
    virtual TOrderStatus GetOrderStatus() const = 0;
    virtual TRefundStatus GetRefundStatus() const = 0;
    virtual TRefundStep GetRefundStep() const = 0;
    virtual IGoodsListPtr GetGoods() = 0;
};
using IRefundOrderPtr = std::shared_ptr<IRefundOrder>;

class TBaseRefundOrder : public virtual IRefundOrder {
public:
    // Keeps the shop alive and starts with an empty goods list of the shop.
    explicit TBaseRefundOrder(const IShopItemPtr &shop);

    IShopItemPtr GetShop() const override { return FShop; }
    QString GetOriginOrderId() const override { return FOriginOrderId; }
    void SetOriginOrderId(const QString &value) { FOriginOrderId = value; }
    QString GetAftersaleId() const override { return FAftersaleId; }
    void SetAftersaleId(const QString &value) { FAftersaleId = value; }
    QString GetReason() const override { return FReason; }
    void SetReason(const QString &value) { FReason = value; }
    TOrderStatus GetOrderStatus() const override { return FOrderStatus; }
    void SetOrderStatus(TOrderStatus value) { FOrderStatus = value; }
    TRefundStatus GetRefundStatus() const override { return FRefundStatus; }
    void SetRefundStatus(TRefundStatus value) { FRefundStatus = value; }
    TRefundStep GetRefundStep() const override { return FRefundStep; }
    void SetRefundStep(TRefundStep value) { FRefundStep = value; }
    // The list, made again by the shop's goods service when it is missing.
    IGoodsListPtr GetGoods() override;

protected:
    IGoodsListPtr FGoodsList;

private:
    IShopItemPtr FShop;
    QString FOriginOrderId;
    QString FAftersaleId;
    QString FReason;
    TOrderStatus FOrderStatus = osUnknown;
    TRefundStatus FRefundStatus = TRefundStatus::rsNone;
    TRefundStep FRefundStep = TRefundStep::rsUnknown;
};
