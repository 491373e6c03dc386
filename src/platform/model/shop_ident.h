// shop_ident.h — the identity of the small named things a marketplace defines (id, code, display name),
// as tree nodes with children and as flat searchable lists; order types, goods types and categories.
#pragma once

#include "platform/model/interface.h"

#include <QString>

#include <vector>

class IShopIdent;
using IShopIdentPtr = std::shared_ptr<IShopIdent>;

class IShopIdent : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopIdent, "{73AED8B7-22E1-40E8-B838-A6ED00F599FE}")

    virtual qint64 GetId() const = 0;
    virtual QString GetIdent() const = 0;
    virtual QString GetDisplayName() const = 0;
    virtual QString GetFullName(QChar separator) const = 0;
    virtual bool GetIsGroup() const = 0;
    virtual IShopIdentPtr GetParent() const = 0;
    virtual int GetCount() const = 0;
    virtual IShopIdentPtr GetItems(int index) const = 0;
    virtual bool Contains(const QString &ident) const = 0;
    virtual bool Contains(qint64 id) const = 0;
    virtual int IndexOf(const QString &ident) const = 0;
    virtual int IndexOf(qint64 id) const = 0;
    virtual IShopIdentPtr Find(const QString &ident) const = 0;
    virtual IShopIdentPtr Find(qint64 id) const = 0;
    virtual IShopIdentPtr ByName(const QString &name) const = 0;
};

class IShopIdents : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopIdents, "{CAC91AA5-B180-447C-B38F-C6A53FB9023B}")

    virtual int Add(const IShopIdentPtr &value) = 0;
    virtual void Add(const std::vector<IShopIdentPtr> &values) = 0;
    virtual void Delete(int index) = 0;
    virtual void Delete(const IShopIdentPtr &item) = 0;
    virtual void Clear() = 0;
    virtual bool Contains(const QString &ident) const = 0;
    virtual int IndexOf(const QString &ident) const = 0;
    virtual IShopIdentPtr ByName(const QString &name) const = 0;
    virtual IShopIdentPtr Find(const QString &ident) const = 0;
    virtual bool Contains(qint64 id) const = 0;
    virtual int IndexOf(qint64 id) const = 0;
    virtual IShopIdentPtr Find(qint64 id) const = 0;
    virtual int GetCount() const = 0;
    virtual IShopIdentPtr GetItems(int index) const = 0;
};
using IShopIdentsPtr = std::shared_ptr<IShopIdents>;

// A node: an identity with an optional list of children (a group). A child's parent link does not keep
// the parent alive.
class TBaseShopIdent : public virtual IShopIdents, public virtual IShopIdent {
public:
    TBaseShopIdent(const QString &ident, const QString &displayName, bool isGroup = false);
    TBaseShopIdent(int id, const QString &displayName, bool isGroup = false);
    TBaseShopIdent(int id, const QString &ident, const QString &displayName, bool isGroup = false);

    qint64 GetId() const override { return FId; }
    // The code; the id in decimal when the code is empty and the id is not 0.
    QString GetIdent() const override;
    QString GetDisplayName() const override { return FDisplayName; }
    QString GetFullName(QChar separator) const override;
    bool GetIsGroup() const override { return FIsGroup; }
    void SetIsGroup(bool value);
    IShopIdentPtr GetParent() const override { return FParent.lock(); }
    int GetCount() const override { return int(FItems.size()); }
    IShopIdentPtr GetItems(int index) const override;

    // Children; every change first makes the node a group.
    int Add(const IShopIdentPtr &value) override;
    void Add(const std::vector<IShopIdentPtr> &values) override;
    void Delete(int index) override;
    void Delete(const IShopIdentPtr &item) override;
    void Clear() override;

    bool Contains(const QString &ident) const override { return IndexOf(ident) >= 0; }
    bool Contains(qint64 id) const override { return IndexOf(id) >= 0; }
    int IndexOf(const QString &ident) const override;
    int IndexOf(qint64 id) const override;
    // Direct children only, code ignoring case.
    IShopIdentPtr Find(const QString &ident) const override;
    // Direct children first, then depth first below each child.
    IShopIdentPtr Find(qint64 id) const override;
    IShopIdentPtr ByName(const QString &name) const override;

    void SetDisplayName(const QString &value) { FDisplayName = value; }
    void SetIdent(const QString &value) { FIdent = value; }

private:
    qint32 FId = 0;
    QString FIdent;
    QString FDisplayName;
    std::vector<IShopIdentPtr> FItems;
    bool FIsGroup = false;
    std::weak_ptr<IShopIdent> FParent;
};

// A flat list of identities.
class TBaseShopIdents : public virtual IShopIdents {
public:
    int Add(const IShopIdentPtr &value) override;
    void Add(const std::vector<IShopIdentPtr> &values) override;
    void Delete(int index) override;
    void Delete(const IShopIdentPtr &item) override;
    void Clear() override { FItems.clear(); }
    bool Contains(const QString &ident) const override { return IndexOf(ident) >= 0; }
    int IndexOf(const QString &ident) const override;
    IShopIdentPtr ByName(const QString &name) const override;
    // Direct entries ignoring case; else depth first below each entry, comparing codes exactly.
    IShopIdentPtr Find(const QString &ident) const override;
    bool Contains(qint64 id) const override { return IndexOf(id) >= 0; }
    int IndexOf(qint64 id) const override;
    // Direct entries first, then depth first below each entry.
    IShopIdentPtr Find(qint64 id) const override;
    int GetCount() const override { return int(FItems.size()); }
    IShopIdentPtr GetItems(int index) const override;

private:
    std::vector<IShopIdentPtr> FItems;
};

// A one-byte set whose members the adapters define.
using TFixedOrderTypes = quint8;

class IOrderType : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IOrderType, "{0DB22D9E-7031-4053-9A93-AE0D764BD353}")

    virtual QString GetName() const = 0;
    virtual TFixedOrderTypes GetFixedTypes() const = 0;
};
using IOrderTypePtr = std::shared_ptr<IOrderType>;

class TBaseOrderType : public TBaseShopIdent, public virtual IOrderType {
public:
    TBaseOrderType(const QString &ident, const QString &name, const QString &displayText, TFixedOrderTypes types);

    QString GetName() const override { return FName; }
    TFixedOrderTypes GetFixedTypes() const override { return FFixedTypes; }

private:
    TFixedOrderTypes FFixedTypes;
    QString FName;
};

class IOrderTypes : public virtual IShopIdents {
public:
    VELMORA_INTERFACE_ID(IOrderTypes, "{66C0868C-06F0-4548-83B5-0E9EA1038DBC}")

    virtual IOrderTypePtr OrderTypeByName(const QString &name) const = 0;
};
using IOrderTypesPtr = std::shared_ptr<IOrderTypes>;

class TBaseOrderTypes : public TBaseShopIdents, public virtual IOrderTypes {
public:
    // The list's ByName as an order type; nullptr when the entry is none.
    IOrderTypePtr OrderTypeByName(const QString &name) const override;
};

class IGoodsType : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IGoodsType, "{345359D9-E5E0-4E41-B8F3-258638CDB487}")
};
using IGoodsTypePtr = std::shared_ptr<IGoodsType>;

class TBaseGoodsType : public TBaseShopIdent, public virtual IGoodsType {
public:
    using TBaseShopIdent::TBaseShopIdent;
};

class IGoodsTypes : public virtual IShopIdents {
public:
    VELMORA_INTERFACE_ID(IGoodsTypes, "{9D8B11DF-FE70-46BC-870B-24761E7C5ECC}")
};
using IGoodsTypesPtr = std::shared_ptr<IGoodsTypes>;

class TBaseGoodsTypes : public TBaseShopIdents, public virtual IGoodsTypes {};

class IGoodsCategory : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IGoodsCategory, "{0C3DD7B8-CFDB-4C2C-AEEA-9A87C6AF4D79}")
};
using IGoodsCategoryPtr = std::shared_ptr<IGoodsCategory>;

class IGoodsCategories : public virtual IShopIdents {
public:
    VELMORA_INTERFACE_ID(IGoodsCategories, "{22711934-35D7-4FDD-8578-991CAE5C12EE}")

    // The category addressed by up to four codes, one per level; an empty code ends the descent.
    virtual IGoodsCategoryPtr Find(const QString &l1, const QString &l2, const QString &l3, const QString &l4) const = 0;
    using IShopIdents::Find;
};
using IGoodsCategoriesPtr = std::shared_ptr<IGoodsCategories>;

class TBaseGoodsCategories : public TBaseShopIdents, public virtual IGoodsCategories {
public:
    IGoodsCategoryPtr Find(const QString &l1, const QString &l2, const QString &l3, const QString &l4) const override;
    using TBaseShopIdents::Find;
};
