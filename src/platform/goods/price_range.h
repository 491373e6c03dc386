// price_range.h — tiered prices of a goods item: from which quantity which price holds.
#pragma once

#include "platform/model/interface.h"
#include "runtime/currency.h"

#include <vector>

// Pairs a price with the quantity it starts from and gathers such pairs in a list read by index.
// Tiers are handed out as shared pointers, so a change made through one also shows in the list it
// came from.
class IPriceRange : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPriceRange, "{9A2D6F41-7B3C-4E58-8D16-0C4E9B2A7F75}")

    virtual Currency GetPrice() const = 0;
    virtual void SetPrice(Currency value) = 0;
    virtual int GetMinQuantity() const = 0;
    // A negative quantity is stored as 0.
    virtual void SetMinQuantity(int value) = 0;
};
using IPriceRangePtr = std::shared_ptr<IPriceRange>;

// Offers no way to add or remove tiers; that takes the concrete class. A returned tier can still
// be changed through its own setters.
class IPriceRanges : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPriceRanges, "{3F8B0E52-6C1A-4D97-9E27-1D5F0A3C8B86}")

    virtual int GetCount() const = 0;
    virtual IPriceRangePtr GetItems(int index) const = 0;
};
using IPriceRangesPtr = std::shared_ptr<IPriceRanges>;

class TBasePriceRange : public virtual IPriceRange {
public:
    // Stores the quantity unchanged, so -5 stays -5 here, while SetMinQuantity would turn it into
    // 0.
    TBasePriceRange(int minQuantity, Currency price) : FPrice(price), FMinQuantity(minQuantity) {}

    Currency GetPrice() const override { return FPrice; }
    void SetPrice(Currency value) override { FPrice = value; }
    int GetMinQuantity() const override { return FMinQuantity; }
    void SetMinQuantity(int value) override { FMinQuantity = value < 0 ? 0 : value; }

private:
    Currency FPrice;
    int FMinQuantity = 0;
};

class TBasePriceRanges : public virtual IPriceRanges {
public:
    // Both values as given: the quantity is not clamped here.
    int Add(int minQuantity, Currency price);
    int GetCount() const override { return int(FItems.size()); }
    IPriceRangePtr GetItems(int index) const override;

private:
    std::vector<IPriceRangePtr> FItems;
};
