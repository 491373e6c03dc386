// simple_interface.h — a typed value that an extension list answers under an id of its own (for example
// a marketplace's own id of an area, keyed by IntToGuid of a type id).
#pragma once

#include "platform/model/interface.h"

#include <QUuid>
#include <QVariant>

#include <memory>

class ISimpleInterface : public virtual IInterface {
public:
    static inline const QUuid Iid{QStringLiteral("{E9E76C6C-B359-45B5-B575-5C45773FC85B}")};
    virtual ~ISimpleInterface() = default;
    virtual QVariant GetValue() const = 0;
    virtual void SetValue(const QVariant &value) = 0;
    // The id under which the holder is found.
    virtual QUuid Id() const = 0;
    // True for its own id and for ISimpleInterface's.
    virtual bool Supports(const QUuid &iid) const = 0;
};
using ISimpleInterfacePtr = std::shared_ptr<ISimpleInterface>;

class TSimpleInterface : public ISimpleInterface {
public:
    TSimpleInterface(const QUuid &id, const QVariant &value) : FId(id), FValue(value) {}
    QVariant GetValue() const override { return FValue; }
    void SetValue(const QVariant &value) override { FValue = value; }
    QUuid Id() const override { return FId; }
    bool Supports(const QUuid &iid) const override { return iid == FId || iid == Iid; }
    // So that an extension list finds the holder under its id.
    IInterfacePtr QueryInterface(const TInterfaceId &iid) override
    {
        return Supports(iid.Uuid) ? weak_from_this().lock() : IInterface::QueryInterface(iid);
    }
    using IInterface::QueryInterface;

private:
    QUuid FId;
    QVariant FValue;
};
