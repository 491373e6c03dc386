// order_summary_items.h — the result of a list call: one summary per order (id, memo, modification time,
// flag, and the whole order when the call returned it), from which the poller decides what to fetch.
#pragma once

#include "platform/orders/order_item.h"

#include <algorithm>
#include <vector>

struct TOrderSummaryItem {
    QString Id;
    QString SellerRemark;
    TDateTime Modified;
    TOrderFlag Flag = TOrderFlag::ofGray;
    // The whole order when the list call returned it.
    IOrderItemPtr Order;
    // The entry's own index.
    qint32 ItemIndex = 0;
    // Free for the caller.
    qint32 Tag = 0;
};

class IOrderSummaryItems : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IOrderSummaryItems, "{6A3E9C17-2B5D-4F80-9D46-1C8E3A5B7F02}")

    // Removes the entries; the total stays.
    virtual void Clear() = 0;
    // The first entry with that id (exact).
    virtual bool Find(const QString &orderId, TOrderSummaryItem &item) const = 0;
    virtual int GetCount() const = 0;
    virtual TOrderSummaryItem GetItems(int index) const = 0;
    // Stores the entry with its index.
    virtual void SetItems(int index, const TOrderSummaryItem &value) = 0;
    // The non-empty ids of the entries from offset up to, not including, the end position (capped at the
    // number of entries), joined with ",". The second argument is an end position, not a count.
    virtual QString CatIds(int offset, int count) const = 0;
    // What the marketplace reported for the query; may exceed the entries held.
    virtual int GetTotal() const = 0;
};
using IOrderSummaryItemsPtr = std::shared_ptr<IOrderSummaryItems>;

class TOrderSummaryItems : public virtual IOrderSummaryItems {
public:
    void Clear() override { FItems.clear(); }
    bool Find(const QString &orderId, TOrderSummaryItem &item) const override;
    int GetCount() const override { return int(FItems.size()); }
    void SetCount(int value) { FItems.resize(size_t(std::max(value, 0))); }
    TOrderSummaryItem GetItems(int index) const override;
    void SetItems(int index, const TOrderSummaryItem &value) override;
    QString CatIds(int offset, int count) const override;
    int GetTotal() const override { return FTotal; }
    void SetTotal(int value) { FTotal = value; }

    // The two ids ignoring case: the order a list of summaries is sorted in.
    static int Compare(const TOrderSummaryItem &a, const TOrderSummaryItem &b);

private:
    std::vector<TOrderSummaryItem> FItems;
    qint32 FTotal = 0;
};
