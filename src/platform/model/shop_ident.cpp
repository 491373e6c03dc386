/*
 * Keeps marketplace identities in trees and flat lists and looks them up by code, id or display
 * name. Nodes and lists share the same linear searches, which skip null entries and answer the
 * first match. Lookups try the direct entries first; some then descend depth first through the
 * children's own interface. A node also carries a group flag and a weak link to its parent, from
 * which the full name is built. Category lookup chains these searches, one code per level.
 */
#include "platform/model/shop_ident.h"

#include <stdexcept>

namespace {

int IndexOfIdent(const std::vector<IShopIdentPtr> &items, const QString &ident)
{
    // The answer is the position in the list with null entries counted, so callers can index with
    // it directly. GetIdent is compared, so a node with no code and id 42 is found by "42".
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i] && items[i]->GetIdent().compare(ident, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int IndexOfId(const std::vector<IShopIdentPtr> &items, qint64 id)
{
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i] && items[i]->GetId() == id)
            return i;
    return -1;
}

IShopIdentPtr ByDisplayName(const std::vector<IShopIdentPtr> &items, const QString &name)
{
    for (const IShopIdentPtr &item : items)
        if (item && item->GetDisplayName().compare(name, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

const IShopIdentPtr &ItemAt(const std::vector<IShopIdentPtr> &items, int index)
{
    // The check comes before the access because operator[] does none; the Delete methods call this
    // for the check alone.
    if (index < 0 || index >= int(items.size()))
        throw std::out_of_range("identity index out of range");
    return items[index];
}

// Depth first below node: each child, then that child's children before the next child.
template <class Match>
IShopIdentPtr SearchBelow(const IShopIdentPtr &node, const Match &matches)
{
    // Node itself is not tested and must not be null. The recursion ends only if the nodes form a
    // true tree: with a node below itself, a search without a match would never return.
    for (int i = 0; i < node->GetCount(); ++i) {
        const IShopIdentPtr child = node->GetItems(i);
        if (!child)
            continue;
        if (matches(*child))
            return child;
        if (IShopIdentPtr found = SearchBelow(child, matches))
            return found;
    }
    return nullptr;
}

template <class Match>
IShopIdentPtr SearchBelowEach(const std::vector<IShopIdentPtr> &items, const Match &matches)
{
    // The entries themselves are not tested here, since the callers have already searched them
    // with IndexOf; only what lies below them is visited.
    for (const IShopIdentPtr &item : items) {
        if (!item)
            continue;
        if (IShopIdentPtr found = SearchBelow(item, matches))
            return found;
    }
    return nullptr;
}

} // namespace

TBaseShopIdent::TBaseShopIdent(const QString &ident, const QString &displayName, bool isGroup)
    : TBaseShopIdent(0, ident, displayName, isGroup)
{
}

// The code stays empty, so GetIdent answers the id as text.
TBaseShopIdent::TBaseShopIdent(int id, const QString &displayName, bool isGroup)
    : TBaseShopIdent(id, QString(), displayName, isGroup)
{
}

TBaseShopIdent::TBaseShopIdent(int id, const QString &ident, const QString &displayName, bool isGroup)
    : FId(id), FIdent(ident), FDisplayName(displayName), FIsGroup(isGroup)
{
}

QString TBaseShopIdent::GetIdent() const
{
    // Id 15 without a code answers "15"; id 0 counts as no id, so the result is then empty.
    if (FIdent.isEmpty() && FId != 0)
        return QString::number(FId);
    return FIdent;
}

QString TBaseShopIdent::GetFullName(QChar separator) const
{
    QString name = FDisplayName;
    // Walks upwards and puts each ancestor in front: C below B below A with separator '/' grows
    // from "C" to "B/C" to "A/B/C". The walk stops at the first node whose parent is unset or
    // already destroyed.
    for (IShopIdentPtr parent = GetParent(); parent; parent = parent->GetParent())
        name = parent->GetDisplayName() + separator + name;
    return name;
}

void TBaseShopIdent::SetIsGroup(bool value)
{
    // Dropping the children keeps the rule that a node which is no group has none; Delete by index
    // relies on it.
    if (!value)
        FItems.clear();
    FIsGroup = value;
}

IShopIdentPtr TBaseShopIdent::GetItems(int index) const
{
    return ItemAt(FItems, index);
}

int TBaseShopIdent::Add(const IShopIdentPtr &value)
{
    FIsGroup = true;
    FItems.push_back(value);
    // Only nodes of this class can take a parent link; a null or foreign entry is stored without
    // one. This node must already be owned by a shared_ptr, otherwise the lock yields null and the
    // child's parent stays empty. A child added to a second node points to the later one.
    if (auto node = std::dynamic_pointer_cast<TBaseShopIdent>(value))
        node->FParent = std::dynamic_pointer_cast<IShopIdent>(weak_from_this().lock());
    return int(FItems.size()) - 1;
}

void TBaseShopIdent::Add(const std::vector<IShopIdentPtr> &values)
{
    FIsGroup = true;
    FItems.insert(FItems.end(), values.begin(), values.end());
}

void TBaseShopIdent::Delete(int index)
{
    // A node that is no group has no children, so there is nothing to erase and the index is not
    // checked; the call only turns it into a group.
    if (!FIsGroup) {
        FIsGroup = true;
        return;
    }
    ItemAt(FItems, index);
    FItems.erase(FItems.begin() + index);
}

void TBaseShopIdent::Delete(const IShopIdentPtr &item)
{
    FIsGroup = true;
    // Compares pointers, not codes or ids, and removes the first occurrence only. Erasing
    // invalidates the iterator, hence the immediate return; an absent item changes no entry.
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (*it == item) {
            FItems.erase(it);
            return;
        }
    }
}

void TBaseShopIdent::Clear()
{
    FIsGroup = true;
    FItems.clear();
}

int TBaseShopIdent::IndexOf(const QString &ident) const
{
    return IndexOfIdent(FItems, ident);
}

int TBaseShopIdent::IndexOf(qint64 id) const
{
    return IndexOfId(FItems, id);
}

IShopIdentPtr TBaseShopIdent::Find(const QString &ident) const
{
    const int index = IndexOf(ident);
    return index < 0 ? nullptr : FItems[index];
}

IShopIdentPtr TBaseShopIdent::Find(qint64 id) const
{
    // A direct child wins over a deeper node that comes earlier: if the first child has id 7
    // somewhere below it and the second child is itself id 7, the second child is returned.
    const int index = IndexOf(id);
    if (index >= 0)
        return FItems[index];
    return SearchBelowEach(FItems, [id](const IShopIdent &node) { return node.GetId() == id; });
}

IShopIdentPtr TBaseShopIdent::ByName(const QString &name) const
{
    return ByDisplayName(FItems, name);
}

int TBaseShopIdents::Add(const IShopIdentPtr &value)
{
    // Unlike adding to a node, this leaves the entry's parent untouched, so listing a node does
    // not move it within its tree.
    FItems.push_back(value);
    return int(FItems.size()) - 1;
}

void TBaseShopIdents::Add(const std::vector<IShopIdentPtr> &values)
{
    FItems.insert(FItems.end(), values.begin(), values.end());
}

void TBaseShopIdents::Delete(int index)
{
    ItemAt(FItems, index);
    FItems.erase(FItems.begin() + index);
}

void TBaseShopIdents::Delete(const IShopIdentPtr &item)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (*it == item) {
            FItems.erase(it);
            return;
        }
    }
}

int TBaseShopIdents::IndexOf(const QString &ident) const
{
    return IndexOfIdent(FItems, ident);
}

IShopIdentPtr TBaseShopIdents::ByName(const QString &name) const
{
    return ByDisplayName(FItems, name);
}

IShopIdentPtr TBaseShopIdents::Find(const QString &ident) const
{
    const int index = IndexOf(ident);
    if (index >= 0)
        return FItems[index];
    // Case matters from here on: searching "ab" finds a direct entry "AB", but below the entries
    // only "ab" itself.
    return SearchBelowEach(FItems, [&ident](const IShopIdent &node) { return node.GetIdent() == ident; });
}

int TBaseShopIdents::IndexOf(qint64 id) const
{
    return IndexOfId(FItems, id);
}

IShopIdentPtr TBaseShopIdents::Find(qint64 id) const
{
    const int index = IndexOf(id);
    if (index >= 0)
        return FItems[index];
    return SearchBelowEach(FItems, [id](const IShopIdent &node) { return node.GetId() == id; });
}

IShopIdentPtr TBaseShopIdents::GetItems(int index) const
{
    return ItemAt(FItems, index);
}

TBaseOrderType::TBaseOrderType(const QString &ident, const QString &name, const QString &displayText,
                               TFixedOrderTypes types)
    : TBaseShopIdent(ident, displayText, false), FFixedTypes(types), FName(name)
{
}

IOrderTypePtr TBaseOrderTypes::OrderTypeByName(const QString &name) const
{
    // Since ByName compares display names, the argument is matched against the display text,
    // ignoring case.
    return std::dynamic_pointer_cast<IOrderType>(ByName(name));
}

IGoodsCategoryPtr TBaseGoodsCategories::Find(const QString &l1, const QString &l2, const QString &l3,
                                             const QString &l4) const
{
    if (l1.isEmpty())
        return nullptr;
    // The first code may match at any depth, because the list's Find also searches below its
    // entries. An entry that is no category becomes null here.
    IGoodsCategoryPtr category = std::dynamic_pointer_cast<IGoodsCategory>(Find(l1));
    // An empty code ends the descent at the level reached: "10", "20", "" answers category "20"
    // below "10", and the fourth code is not looked at. A code that is given but not found makes
    // the result null rather than falling back to the level above.
    for (const QString *code : {&l2, &l3, &l4}) {
        if (!category || code->isEmpty())
            break;
        category = std::dynamic_pointer_cast<IGoodsCategory>(category->Find(*code));
    }
    return category;
}
