// goods_spec.h — the sale properties of a goods item or SKU: a small tree of property names, ids and
// values, with the JSON text the marketplaces store SKU properties in.
#pragma once

#include "platform/model/extendable_object.h"

#include <QString>

#include <utility>
#include <vector>

class IGoodsSpec;
using IGoodsSpecPtr = std::shared_ptr<IGoodsSpec>;

class IGoodsSpec : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IGoodsSpec, "{2B8E4C17-6A3D-4F90-9C25-7E1A0D3B5F42}")

    virtual QString GetName() const = 0;
    virtual void SetName(const QString &value) = 0;
    virtual QString GetValue() const = 0;
    virtual void SetValue(const QString &value) = 0;
    virtual QString GetId() const = 0;
    virtual void SetId(const QString &value) = 0;
    // The property node that holds this one; not kept alive by the child.
    virtual IGoodsSpecPtr GetParent() const = 0;
    virtual int GetCount() const = 0;
    // std::out_of_range outside 0..Count-1.
    virtual IGoodsSpecPtr GetItems(int index) const = 0;
    // Appends a property node of the base class (or a descendant; std::bad_cast otherwise) and becomes its parent.
    virtual int Add(const IGoodsSpecPtr &spec) = 0;
    // A new child of this node's own class.
    virtual IGoodsSpecPtr Add() = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // Index of the first child with that id (exact), -1 when none.
    virtual int ById(const QString &id) const = 0;
    virtual int ByName(const QString &name, bool ignoreCase) const = 0;
    // A deep copy of names, ids and values; sequence numbers are not copied.
    virtual void Assign(const IGoodsSpecPtr &source) = 0;
    virtual int GetSeqNo() const = 0;
    // The children as one compact JSON object: {name: {id: value}} or {name: {id: [...]}}.
    virtual QString ToString() const = 0;
    // Rebuilds the children from a JSON array of one-member objects; other text leaves none.
    virtual void Parse(const QString &text) = 0;
    // Direct children by ascending sequence number (not stable).
    virtual void SortBySeqNo() = 0;
};

// Children of a property node given by name and value alone (no ids, no children of their own), with the
// text ToString gives of them: made once and shared by every node that takes them (SetChildren).
class TGoodsSpecChildren {
public:
    explicit TGoodsSpecChildren(std::vector<std::pair<QString, QString>> namesAndValues);

    const std::vector<std::pair<QString, QString>> &NamesAndValues() const { return FNamesAndValues; }
    const QString &Text() const { return FText; }

private:
    std::vector<std::pair<QString, QString>> FNamesAndValues;
    QString FText;
};

class TBaseGoodsSpec : public TExtendableObject, public virtual IGoodsSpec {
public:
    TBaseGoodsSpec() = default;
    ~TBaseGoodsSpec() override = default;

    QString GetName() const override { return FName; }
    void SetName(const QString &value) override { FName = value; }
    QString GetValue() const override { return FValue; }
    void SetValue(const QString &value) override { FValue = value; }
    QString GetId() const override { return FId; }
    void SetId(const QString &value) override { FId = value; }
    IGoodsSpecPtr GetParent() const override { return FParent.lock(); }
    int GetCount() const override;
    IGoodsSpecPtr GetItems(int index) const override;
    int Add(const IGoodsSpecPtr &spec) override;
    IGoodsSpecPtr Add() override;
    void Delete(int index) override;
    void Clear() override;
    // The node's children become these, as if each were added (Add) and named: their nodes are made when
    // first needed, while their number and the node's text are read from what is given. A downloaded
    // order line's properties are only written out on their way to the store.
    void SetChildren(const std::shared_ptr<const TGoodsSpecChildren> &children);
    int ById(const QString &id) const override;
    // With ignoreCase the names compare without regard to case.
    int ByName(const QString &name, bool ignoreCase) const override;
    void Assign(const IGoodsSpecPtr &source) override;
    int GetSeqNo() const override { return FSeqNo; }
    void SetSeqNo(int value) { FSeqNo = value; }
    QString ToString() const override;
    void Parse(const QString &text) override;
    void SortBySeqNo() override;

protected:
    // The virtual constructor: a new, empty property node of this node's class.
    virtual std::shared_ptr<TBaseGoodsSpec> Create() const;

private:
    // Makes the nodes of the children given to SetChildren, once.
    void MakeChildren() const;

    QString FName;
    std::weak_ptr<IGoodsSpec> FParent;
    QString FId;
    QString FValue;
    int FSeqNo = 0;
    mutable std::vector<IGoodsSpecPtr> FItems;
    // Children given whose nodes are not made yet; FItems is empty meanwhile.
    mutable std::shared_ptr<const TGoodsSpecChildren> FChildren;
};
