// order_list.h — a shop's list of orders: sub-orders of an order, the result of a fetch. Each adapter's
// list makes orders of its own order class.
#pragma once

#include "platform/orders/order_item.h"

#include <vector>

class IOrderItems : public virtual IShopChild {
public:
    VELMORA_INTERFACE_ID(IOrderItems, "{4F1A8C26-9D3E-4B57-A0C4-6E2B8D0F1A39}")

    // A new order of the adapter's class, appended.
    virtual IOrderItemPtr Add() = 0;
    virtual int Add(const IOrderItemPtr &item) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    // Drops the first entry that is that very order.
    virtual void Remove(const IOrderItemPtr &item) = 0;
    virtual int GetCount() const = 0;
    // By serial number, ignoring case.
    virtual void Sort() = 0;
    // Binary search of a sorted list (serial numbers ignoring case). When nothing matches, index is where
    // such an order would go.
    virtual IOrderItemPtr Find(const QString &serialNo, int &index) const = 0;
    virtual void Insert(int index, const IOrderItemPtr &item) = 0;
    // std::out_of_range outside 0..Count-1.
    virtual IOrderItemPtr GetItems(int index) const = 0;
    virtual std::vector<IOrderItemPtr> ToArray() const = 0;
};

class TBaseOrderList : public TExtendableObject, public virtual IOrderItems {
public:
    // The shop is not kept alive by the list.
    explicit TBaseOrderList(const IShopItemPtr &shop);
    ~TBaseOrderList() override = default;

    IShopItemPtr GetShop() const override { return FShop.lock(); }
    IOrderItemPtr Add() override;
    int Add(const IOrderItemPtr &item) override;
    void Clear() override { FItems.clear(); }
    void Delete(int index) override;
    void Remove(const IOrderItemPtr &item) override;
    int GetCount() const override { return int(FItems.size()); }
    void Sort() override;
    IOrderItemPtr Find(const QString &serialNo, int &index) const override;
    void Insert(int index, const IOrderItemPtr &item) override;
    IOrderItemPtr GetItems(int index) const override;
    std::vector<IOrderItemPtr> ToArray() const override { return FItems; }

protected:
    // A new order of the adapter's order class for the list's shop.
    virtual IOrderItemPtr CreateOrder() = 0;

private:
    std::vector<IOrderItemPtr> FItems;
    std::weak_ptr<IShopItem> FShop;
};
