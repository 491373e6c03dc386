// extendable_object.h — the base of every model object: name=value tags and a list of extra interfaces
// attached at run time, which the object's own interface lookup finds.
#pragma once

#include "platform/model/interface.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class IExtensionList;
using IExtensionListPtr = std::shared_ptr<IExtensionList>;

struct TExtensionItem {
    QString Name;
    IInterfacePtr Data;
};

// Entries in insertion order; names and interfaces may repeat.
class IExtensionList : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IExtensionList, "{5D0F3A52-8E1B-4C3E-9B57-2C1F4A6E8D01}")

    using TPredicate = std::function<bool(IInterface *entry)>;

    virtual int Add(const IInterfacePtr &ext) = 0;
    virtual int Add(const QString &name, const IInterfacePtr &ext) = 0;
    // Removes every entry holding that very object.
    virtual void Remove(const IInterfacePtr &ext) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // Removes every entry whose object supports iid.
    virtual void Clear(const TInterfaceId &iid) = 0;
    // Removes every entry whose object matches (the class tests of the typed forms below).
    virtual void ClearIf(const TPredicate &matches) = 0;
    virtual int GetCount() const = 0;
    virtual QString GetNames(int index) const = 0;
    virtual IInterfacePtr GetItems(int index) const = 0;
    // The first entry, in list order, whose object supports iid (its interface of that id).
    virtual IInterfacePtr ById(const TInterfaceId &iid) = 0;
    virtual bool ById(const TInterfaceId &iid, IInterfacePtr &instance) = 0;
    // Names compare ignoring case.
    virtual IInterfacePtr ByName(const QString &name) const = 0;
    virtual int IndexOf(const QString &name) const = 0;
    virtual int IndexOf(const TInterfaceId &iid) = 0;
    virtual int IndexOfIf(const TPredicate &matches) const = 0;

    IInterfacePtr ById(const QUuid &uuid) { return ById(TInterfaceId{uuid, nullptr}); }

    // The class forms: entries whose object is of class T or a descendant.
    template <class T>
    void ClearType()
    {
        ClearIf([](IInterface *entry) { return dynamic_cast<T *>(entry) != nullptr; });
    }
    template <class T>
    int IndexOfType() const
    {
        return IndexOfIf([](IInterface *entry) { return dynamic_cast<T *>(entry) != nullptr; });
    }
    template <class T>
    std::shared_ptr<T> ByType() const
    {
        const int index = IndexOfType<T>();
        return index < 0 ? nullptr : std::dynamic_pointer_cast<T>(GetItems(index));
    }
};

class TExtensionList : public virtual IExtensionList {
public:
    using TBeforeQueryInterface = std::function<void(TExtensionList &sender, const TInterfaceId &iid)>;
    using TChangeEvent = std::function<void(TExtensionList &sender)>;

    int Add(const IInterfacePtr &ext) override { return Add(QString(), ext); }
    int Add(const QString &name, const IInterfacePtr &ext) override;
    void Remove(const IInterfacePtr &ext) override;
    void Delete(int index) override;
    void Clear() override;
    void Clear(const TInterfaceId &iid) override;
    void ClearIf(const TPredicate &matches) override;
    int GetCount() const override { return int(FItems.size()); }
    QString GetNames(int index) const override;
    IInterfacePtr GetItems(int index) const override;
    IInterfacePtr ById(const TInterfaceId &iid) override;
    bool ById(const TInterfaceId &iid, IInterfacePtr &instance) override;
    IInterfacePtr ByName(const QString &name) const override;
    int IndexOf(const QString &name) const override;
    int IndexOf(const TInterfaceId &iid) override;
    int IndexOfIf(const TPredicate &matches) const override;
    using IExtensionList::ById;

    // Asked before every lookup by id, so an owner can attach what is asked for just in time.
    TBeforeQueryInterface BeforeQueryInterface;
    // Raised after every addition or removal of an entry.
    TChangeEvent OnChange;

private:
    void CheckIndex(int index) const;
    void RemoveAt(int index);
    void Changed();

    std::vector<TExtensionItem> FItems;
    bool FCreated = false;  // no entry was ever added
};

// Name=value lines with a change notification.
class TTagList {
public:
    int Count() const { return int(FLines.size()); }
    const QStringList &Lines() const { return FLines; }
    QString Names(int index) const;
    // The value of the first line named name (names compare ignoring case); empty when none.
    QString Values(const QString &name) const;
    // Replaces the first line of that name, appends one, or removes it when value is empty.
    void SetValue(const QString &name, const QString &value);
    void Add(const QString &line);
    void Assign(const TTagList &other);
    void Clear();

    std::function<void()> OnChange;

private:
    int IndexOfName(const QString &name) const;
    void Changed();

    QStringList FLines;
};

class IExtendableObject : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IExtendableObject, "{9A1C2E47-3B6D-4F80-A2C5-7E9D1B3F5A02}")

    virtual IExtensionListPtr GetExts() = 0;
    virtual TTagList &GetTags() = 0;
    virtual bool HasExts() const = 0;
    virtual bool HasTags() const = 0;
};

class TExtendableObject : public virtual IExtendableObject {
public:
    TExtendableObject() = default;
    ~TExtendableObject() override;
    TExtendableObject(const TExtendableObject &) = delete;
    TExtendableObject &operator=(const TExtendableObject &) = delete;

    // Created by the first call.
    IExtensionListPtr GetExts() override;
    TTagList &GetTags() override;
    // Neither creates a list.
    bool HasExts() const override;
    bool HasTags() const override;

    // The class's own interfaces, then (when the list exists) the extensions, then CreateExtension.
    IInterfacePtr QueryInterface(const TInterfaceId &iid) override;
    using IInterface::QueryInterface;

    // Copies the source's extensions (without names) and tags, each only when the source has some.
    void Assign(const TExtendableObject &source);

protected:
    // Asked for an interface that neither the object nor its extensions supply.
    virtual IInterfacePtr CreateExtension(const TInterfaceId &iid);
    virtual void DoExtsChange(TExtensionList &sender);
    virtual void DoTagsChange();

private:
    std::shared_ptr<TExtensionList> FExts;
    std::unique_ptr<TTagList> FTags;
};
