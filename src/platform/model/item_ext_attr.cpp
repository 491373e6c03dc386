/*
 * Keeps a registry of attribute definitions and, separately, lists of values that refer to such
 * definitions. The registry guards its items with a lock and sorts them by type id at the first id
 * lookup after an addition, so that lookup can change what an index refers to. Definitions produce
 * their display texts from fixed strings or from callbacks given the value. The value lists take
 * no lock here and search linearly, the first match winning.
 */
#include "platform/model/item_ext_attr.h"

#include <algorithm>
#include <stdexcept>

TItemExtAttr::TItemExtAttr(int typeId, const QString &fieldName, const QString &source, const QString &defaultValue)
    : FTypeId(typeId), FFieldName(fieldName), FSource(source), FDefaultValue(defaultValue)
{
}

// Without a short name this falls back to the display name, so value matters only when a
// display-name callback is set.
QString TItemExtAttr::GetShortName(const QString &value) const
{
    return FShortName.isEmpty() ? GetDisplayName(value) : FShortName;
}

QString TItemExtAttr::GetDisplayName(const QString &value) const
{
    return FOnGetDisplayName ? FOnGetDisplayName(value) : FDisplayName;
}

QString TItemExtAttr::GetDisplayValue(const QString &value) const
{
    return FOnGetDisplayValue ? FOnGetDisplayValue(value) : value;
}

TItemExtAttrPtr TRegisteredExtAttrs::Add(int id, int icon, const QString &source, const QString &fieldName,
                                         const QString &displayName, TItemExtAttrValueFetchCallback valueCallback,
                                         const QString &defaultValue)
{
    auto attr = std::make_shared<TItemExtAttr>(id, fieldName, source, defaultValue);
    attr->SetIcon(icon);
    attr->SetDisplayName(displayName);
    attr->SetOnGetDisplayValue(std::move(valueCallback));
    return Append(attr);
}

TItemExtAttrPtr TRegisteredExtAttrs::Add(int id, int icon, const QString &source, const QString &fieldName,
                                         TItemExtAttrValueFetchCallback getDisplayName,
                                         TItemExtAttrValueFetchCallback valueCallback, const QString &defaultValue)
{
    auto attr = std::make_shared<TItemExtAttr>(id, fieldName, source, defaultValue);
    attr->SetIcon(icon);
    attr->SetOnGetDisplayName(std::move(getDisplayName));
    attr->SetOnGetDisplayValue(std::move(valueCallback));
    return Append(attr);
}

// Both Add forms fill the attribute before calling this, so other threads cannot find it half set
// up. The new item goes to the end, which may break the id order, hence the cleared flag.
TItemExtAttrPtr TRegisteredExtAttrs::Append(TItemExtAttrPtr attr)
{
    std::lock_guard lock(FLock);
    FItems.push_back(attr);
    FSorted = false;
    return attr;
}

// The lock covers this call alone: a count read earlier may be out of date by now, and an index
// that no longer exists throws.
IItemAttrPtr TRegisteredExtAttrs::GetItems(int index) const
{
    std::lock_guard lock(FLock);
    if (index < 0 || index >= int(FItems.size()))
        throw std::out_of_range("attribute index out of range");
    return FItems[index];
}

int TRegisteredExtAttrs::GetCount() const
{
    std::lock_guard lock(FLock);
    return int(FItems.size());
}

// Compares case-sensitively and returns the first match in the current order, which is
// registration order until ItemById sorts.
IItemAttrPtr TRegisteredExtAttrs::ItemByFieldName(const QString &name) const
{
    std::lock_guard lock(FLock);
    for (const IItemAttrPtr &attr : FItems)
        if (attr->GetFieldName() == name)
            return attr;
    return nullptr;
}

IItemAttrPtr TRegisteredExtAttrs::ItemById(int typeId) const
{
    std::lock_guard lock(FLock);
    if (FItems.empty())
        return nullptr;
    // The binary search needs ascending ids: items registered as 30, 10, 20 become 10, 20, 30, and
    // a search for 30 looks at 20, then 30. With duplicate ids it returns whichever it meets
    // first, for 5, 5, 7 the second.
    if (!FSorted) {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const IItemAttrPtr &a, const IItemAttrPtr &b) { return a->GetTypeId() < b->GetTypeId(); });
        FSorted = true;
    }
    int low = 0;
    int high = int(FItems.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int id = FItems[middle]->GetTypeId();
        if (id == typeId)
            return FItems[middle];
        if (id < typeId)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

void TRegisteredExtAttrs::Delete(int index)
{
    std::lock_guard lock(FLock);
    if (index < 0 || index >= int(FItems.size()))
        throw std::out_of_range("attribute index out of range");
    // Removing an item keeps the others in order, so FSorted stays valid.
    FItems.erase(FItems.begin() + index);
}

void TRegisteredExtAttrs::Clear()
{
    std::lock_guard lock(FLock);
    FItems.clear();
}

int TItemAttrs::Add(const IItemAttrPtr &attr, const QString &key, const QString &value)
{
    // Entries with the same type or field name are all kept; a null attribute is refused with -1.
    if (!attr)
        return -1;
    FItems.push_back({attr, key, value});
    return int(FItems.size()) - 1;
}

// Entries without an attribute are skipped before matches is called, so the callers' tests may
// dereference Attr unchecked.
int TItemAttrs::IndexOf(const std::function<bool(const TItemAttr &)> &matches) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].Attr && matches(FItems[i]))
            return i;
    return -1;
}

// An empty result can mean no entry or an entry with an empty value; Exists and HasAttr tell them
// apart.
QString TItemAttrs::AttrValue(int typeId) const
{
    const int index = IndexOf([typeId](const TItemAttr &item) { return item.Attr->GetTypeId() == typeId; });
    return index < 0 ? QString() : FItems[index].Value;
}

bool TItemAttrs::Exists(const QString &fieldName) const
{
    return IndexOf([&](const TItemAttr &item) { return item.Attr->GetFieldName() == fieldName; }) >= 0;
}

bool TItemAttrs::Exists(int typeId) const
{
    return IndexOf([typeId](const TItemAttr &item) { return item.Attr->GetTypeId() == typeId; }) >= 0;
}

// Copies the entry into item, which stays untouched when the result is false.
bool TItemAttrs::HasAttr(const QString &fieldName, TItemAttr &item) const
{
    const int index = IndexOf([&](const TItemAttr &entry) { return entry.Attr->GetFieldName() == fieldName; });
    if (index < 0)
        return false;
    item = FItems[index];
    return true;
}

bool TItemAttrs::HasAttr(int typeId, TItemAttr &item) const
{
    const int index = IndexOf([typeId](const TItemAttr &entry) { return entry.Attr->GetTypeId() == typeId; });
    if (index < 0)
        return false;
    item = FItems[index];
    return true;
}

// Matches by type id, not by object identity, so another attribute object with the same id is
// found too.
bool TItemAttrs::HasAttr(const IItemAttrPtr &attr, TItemAttr &item) const
{
    return attr && HasAttr(attr->GetTypeId(), item);
}

void TItemAttrs::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("attribute index out of range");
    // Later entries move down by one, so indexes returned earlier by Add or IndexOf may no longer
    // fit.
    FItems.erase(FItems.begin() + index);
}
