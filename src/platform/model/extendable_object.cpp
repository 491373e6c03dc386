/*
 * Lets an object carry extra interfaces and "name=value" tags, both kept in lists that are created
 * when first asked for. TExtendableObject answers an interface query from itself, then from its
 * extension list, then from CreateExtension, which gives null here. Both lists report changes
 * through callbacks that the object binds to DoExtsChange and DoTagsChange. ById and IndexOf by
 * interface first run the BeforeQueryInterface hook with the list itself, so the hook can alter
 * the list before it is searched.
 */
#include "platform/model/extendable_object.h"

#include <QStringBuilder>

#include <stdexcept>

int TExtensionList::Add(const QString &name, const IInterfacePtr &ext)
{
    // Separates a list not yet used from a wrong index: before the first Add, Delete, GetNames and
    // GetItems quietly do nothing or give an empty result; afterwards a bad index throws. Clear
    // leaves it set.
    FCreated = true;
    FItems.push_back({name, ext});
    Changed();
    return int(FItems.size()) - 1;
}

void TExtensionList::Remove(const IInterfacePtr &ext)
{
    // Add makes no duplicate test, so the search goes on after a hit. The index stays put after a
    // removal because the next item has moved into its place.
    for (int i = 0; i < GetCount();) {
        if (FItems[i].Data == ext)
            RemoveAt(i);
        else
            ++i;
    }
}

void TExtensionList::Delete(int index)
{
    if (!FCreated)
        return;
    CheckIndex(index);
    RemoveAt(index);
}

void TExtensionList::Clear()
{
    // Items go one at a time from the back, so OnChange runs after each removal and sees the
    // shortened list; an empty list reports nothing.
    while (!FItems.empty())
        RemoveAt(GetCount() - 1);
}

void TExtensionList::Clear(const TInterfaceId &iid)
{
    for (int i = 0; i < GetCount();) {
        // Entries without an object are kept. The BeforeQueryInterface hook is not run, so it
        // cannot add an extension just to have it removed.
        if (FItems[i].Data && FItems[i].Data->QueryInterface(iid))
            RemoveAt(i);
        else
            ++i;
    }
}

void TExtensionList::ClearIf(const TPredicate &matches)
{
    for (int i = 0; i < GetCount();) {
        // The predicate gets a null pointer for an entry without an object and must cope with it;
        // the same holds in IndexOfIf.
        if (matches(FItems[i].Data.get()))
            RemoveAt(i);
        else
            ++i;
    }
}

QString TExtensionList::GetNames(int index) const
{
    if (!FCreated)
        return QString();
    CheckIndex(index);
    return FItems[index].Name;
}

IInterfacePtr TExtensionList::GetItems(int index) const
{
    if (!FCreated)
        return nullptr;
    CheckIndex(index);
    return FItems[index].Data;
}

IInterfacePtr TExtensionList::ById(const TInterfaceId &iid)
{
    IInterfacePtr instance;
    ById(iid, instance);
    return instance;
}

bool TExtensionList::ById(const TInterfaceId &iid, IInterfacePtr &instance)
{
    // Must come before the loop: a hook that adds an item during the range-for would invalidate
    // its iterators.
    if (BeforeQueryInterface)
        BeforeQueryInterface(*this, iid);
    // Cleared first, so a false answer leaves no earlier object in the caller's pointer. Of
    // several matches the one added first wins.
    instance.reset();
    for (const TExtensionItem &item : FItems) {
        if (!item.Data)
            continue;
        if (IInterfacePtr found = item.Data->QueryInterface(iid)) {
            instance = std::move(found);
            return true;
        }
    }
    return false;
}

IInterfacePtr TExtensionList::ByName(const QString &name) const
{
    const int index = IndexOf(name);
    // Null can mean an unknown name or an entry without an object; IndexOf tells them apart.
    return index < 0 ? nullptr : FItems[index].Data;
}

int TExtensionList::IndexOf(const QString &name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TExtensionList::IndexOf(const TInterfaceId &iid)
{
    if (BeforeQueryInterface)
        BeforeQueryInterface(*this, iid);
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i].Data && FItems[i].Data->QueryInterface(iid))
            return i;
    return -1;
}

int TExtensionList::IndexOfIf(const TPredicate &matches) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (matches(FItems[i].Data.get()))
            return i;
    return -1;
}

void TExtensionList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("extension index out of range");
}

void TExtensionList::RemoveAt(int index)
{
    // The index must already be valid, as erase does not test it. The item is gone before OnChange
    // runs, so a listener sees the new state.
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TExtensionList::Changed()
{
    if (OnChange)
        OnChange(*this);
}

QString TTagList::Names(int index) const
{
    const QString &line = FLines.at(index);
    const qsizetype eq = line.indexOf(u'=');
    // "color=red" has the name "color"; a line without "=" is a name as a whole.
    return eq < 0 ? line : line.left(eq);
}

QString TTagList::Values(const QString &name) const
{
    const int index = IndexOfName(name);
    // For "a=b=c" the name "a" gives "b=c", as just the first "=" separates. For a line without
    // "=" mid starts past the end and gives the empty string.
    return index < 0 ? QString() : FLines[index].mid(name.length() + 1);
}

void TTagList::SetValue(const QString &name, const QString &value)
{
    const int index = IndexOfName(name);
    // An empty value removes the line, so Values cannot tell an empty tag from an absent one.
    // Listeners hear of it when a line was really removed.
    if (value.isEmpty()) {
        if (index >= 0) {
            FLines.removeAt(index);
            Changed();
        }
        return;
    }
    if (index >= 0)
        FLines[index] = name % QLatin1Char('=') % value;
    else
        FLines.append(name % QLatin1Char('=') % value);
    Changed();
}

void TTagList::Add(const QString &line)
{
    // Taken as it is, without looking for the same name; Values and SetValue then work on the
    // first such line.
    FLines.append(line);
    Changed();
}

void TTagList::Assign(const TTagList &other)
{
    FLines = other.FLines;
    Changed();
}

void TTagList::Clear()
{
    if (FLines.isEmpty())
        return;
    FLines.clear();
    Changed();
}

int TTagList::IndexOfName(const QString &name) const
{
    // A line's name is its text before the first '=', so a name holding '=' names no line. Compared in
    // place: an order's tags are read and set by the hundred per print.
    if (name.contains(u'='))
        return -1;
    const qsizetype length = name.size();
    for (int i = 0; i < FLines.size(); ++i) {
        const QString &line = FLines[i];
        // A cheap test before the comparison: for "id", the line "idx=1" fails because "x" stands
        // where "=" must be, while "id=1" and a bare "id" go on.
        if (line.size() < length || (line.size() > length && line[length] != u'='))
            continue;
        if (QStringView(line).left(length).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TTagList::Changed()
{
    if (OnChange)
        OnChange();
}

TExtendableObject::~TExtendableObject()
{
    // The list may outlive this object in other hands; it must not call back into it.
    if (FExts)
        FExts->OnChange = nullptr;
}

IExtensionListPtr TExtendableObject::GetExts()
{
    if (!FExts) {
        FExts = std::make_shared<TExtensionList>();
        // The callback holds a bare this, which is why the destructor has to clear it. The tag
        // list is owned by this object alone and needs no such step.
        FExts->OnChange = [this](TExtensionList &sender) { DoExtsChange(sender); };
    }
    return FExts;
}

TTagList &TExtendableObject::GetTags()
{
    if (!FTags) {
        FTags = std::make_unique<TTagList>();
        FTags->OnChange = [this] { DoTagsChange(); };
    }
    return *FTags;
}

bool TExtendableObject::HasExts() const
{
    // Tests the pointer instead of calling GetExts, which would create a list merely to find it
    // empty.
    return FExts && FExts->GetCount() > 0;
}

bool TExtendableObject::HasTags() const
{
    return FTags && FTags->Count() > 0;
}

IInterfacePtr TExtendableObject::QueryInterface(const TInterfaceId &iid)
{
    if (IInterfacePtr own = IInterface::QueryInterface(iid))
        return own;
    // A query does not create the list, so its BeforeQueryInterface hook takes part once GetExts
    // has been called.
    if (FExts) {
        if (IInterfacePtr ext = FExts->ById(iid))
            return ext;
    }
    if (IInterfacePtr created = CreateExtension(iid))
        return created->QueryInterface(iid);
    return nullptr;
}

void TExtendableObject::Assign(const TExtendableObject &source)
{
    // A source without extensions leaves the present ones in place; the tags below follow the same
    // rule.
    if (source.HasExts()) {
        const IExtensionListPtr exts = GetExts();
        exts->Clear();
        for (int i = 0; i < source.FExts->GetCount(); ++i)
            exts->Add(source.FExts->GetItems(i));
    }
    if (source.HasTags())
        GetTags().Assign(*source.FTags);
}

IInterfacePtr TExtendableObject::CreateExtension(const TInterfaceId &)
{
    return nullptr;
}

void TExtendableObject::DoExtsChange(TExtensionList &) {}

void TExtendableObject::DoTagsChange() {}
