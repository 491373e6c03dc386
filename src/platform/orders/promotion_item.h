// promotion_item.h — the promotions applied to an order: code, name, description, the goods they cover
// and the discount.
#pragma once

#include "platform/model/shop_ident.h"
#include "runtime/currency.h"

#include <QString>

class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;

class IPromotionItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPromotionItem, "{9E4B6D15-3A8C-4F72-B1E9-5D7F1B3E6A48}")

    virtual QString GetCode() const = 0;
    virtual QString GetName() const = 0;
    virtual QString GetDescription() const = 0;
    // The order; not kept alive by its promotions.
    virtual IOrderItemPtr GetOrder() const = 0;
    virtual QString GetItemId() const = 0;
    virtual QString GetItemName() const = 0;
    virtual int GetItemNum() const = 0;
    virtual Currency GetDiscount() const = 0;
};
using IPromotionItemPtr = std::shared_ptr<IPromotionItem>;

class IPromotions : public virtual IShopIdents {
public:
    VELMORA_INTERFACE_ID(IPromotions, "{2D7F9B31-6E4A-4C85-A3D1-8B0E2C4F6A97}")

    // The entry at that index as a promotion; std::bad_cast for an entry that is none.
    virtual IPromotionItemPtr GetPromotionItems(int index) const = 0;
};

// The code is the identity's code and the description its display name.
class TBasePromotionItem : public TBaseShopIdent, public virtual IPromotionItem {
public:
    explicit TBasePromotionItem(const IOrderItemPtr &order);

    QString GetCode() const override { return GetIdent(); }
    void SetCode(const QString &value) { SetIdent(value); }
    QString GetName() const override { return FName; }
    void SetName(const QString &value) { FName = value; }
    QString GetDescription() const override { return GetDisplayName(); }
    void SetDescription(const QString &value) { SetDisplayName(value); }
    IOrderItemPtr GetOrder() const override { return FOrder.lock(); }
    QString GetItemId() const override { return FItemId; }
    void SetItemId(const QString &value) { FItemId = value; }
    QString GetItemName() const override { return FItemName; }
    void SetItemName(const QString &value) { FItemName = value; }
    int GetItemNum() const override { return FItemNum; }
    void SetItemNum(int value) { FItemNum = value; }
    Currency GetDiscount() const override { return FDiscount; }
    void SetDiscount(Currency value) { FDiscount = value; }

private:
    QString FName;
    QString FItemName;
    QString FItemId;
    int FItemNum = 0;
    Currency FDiscount;
    std::weak_ptr<IOrderItem> FOrder;
};

class TBasePromotions : public TBaseShopIdents, public virtual IPromotions {
public:
    IPromotionItemPtr GetPromotionItems(int index) const override;
};
