// interface.h — the base of the model's reference-counted interfaces: interface ids, and the lookup behind
// "does this object support that interface".
#pragma once

#include <QUuid>

#include <memory>
#include <typeinfo>

class IInterface;
using IInterfacePtr = std::shared_ptr<IInterface>;

// An interface id: the GUID the model keys the interface by, and how to find the interface in an object
// whose class implements it. Ids that no class implements (value keys built from numbers) have no caster.
struct TInterfaceId {
    using TCaster = IInterfacePtr (*)(const IInterfacePtr &object);

    QUuid Uuid;
    TCaster Cast = nullptr;

    template <class I>
    static IInterfacePtr CastTo(const IInterfacePtr &object)
    {
        return std::dynamic_pointer_cast<I>(object) ? object : nullptr;
    }
    bool operator==(const TInterfaceId &other) const { return Uuid == other.Uuid; }
};

// Declares the id of an interface inside its class.
#define VELMORA_INTERFACE_ID(Name, Text)                                                              \
    static const TInterfaceId &Iid()                                                                  \
    {                                                                                                 \
        static const TInterfaceId id{QUuid::fromString(QStringLiteral(Text)), &TInterfaceId::CastTo<Name>}; \
        return id;                                                                                    \
    }

// Every model interface derives from this one virtually, so an object has one identity and one count.
class IInterface : public std::enable_shared_from_this<IInterface> {
public:
    virtual ~IInterface() = default;

    // The object's interface of that id, or nullptr. The base answers the interfaces its class implements;
    // extendable objects also ask their extensions.
    virtual IInterfacePtr QueryInterface(const TInterfaceId &iid);
    // The same for an id given only as a GUID: found among the object's own value ids and extensions.
    IInterfacePtr QueryInterface(const QUuid &uuid) { return QueryInterface(TInterfaceId{uuid, nullptr}); }

protected:
    IInterface() = default;
    IInterface(const IInterface &) : std::enable_shared_from_this<IInterface>() {}
    IInterface &operator=(const IInterface &) { return *this; }
};

// The object as its interface I, sharing its ownership; nullptr while no shared pointer owns it. I is one
// of the object's own interfaces, so the pointer is taken without a cast through the virtual bases, which
// every object made while reading a download would pay for.
template <class I, class T>
std::shared_ptr<I> SharedAs(T &object)
{
    const IInterfacePtr owner = object.weak_from_this().lock();
    return owner ? std::shared_ptr<I>(owner, static_cast<I *>(&object)) : nullptr;
}

// The object as its class C when that is its class itself (not one derived from it), else nullptr.
template <class C, class T>
C *ExactClass(T *object)
{
    return object && typeid(*object) == typeid(C) ? static_cast<C *>(dynamic_cast<void *>(object)) : nullptr;
}

// dynamic_cast<C *>(object), cheaply when the object is of class C itself: its start is then read from
// its table rather than searched for through the virtual bases, which every line and order made while
// reading a download would pay for. The model's interfaces are public bases, so both ways agree.
template <class C, class T>
C *ClassCast(T *object)
{
    if (C *exact = ExactClass<C>(object))
        return exact;
    return dynamic_cast<C *>(object);
}

template <class C, class T>
std::shared_ptr<C> ClassCast(const std::shared_ptr<T> &object)
{
    C *found = ClassCast<C>(object.get());
    return found ? std::shared_ptr<C>(object, found) : nullptr;
}

// The object's interface I (through its lookup), or nullptr.
template <class I, class T>
std::shared_ptr<I> Supports(const std::shared_ptr<T> &object)
{
    if (!object)
        return nullptr;
    const IInterfacePtr base = object;
    return std::dynamic_pointer_cast<I>(base->QueryInterface(I::Iid()));
}

// True, with object set, when intf is implemented by an object of class C or of a class derived from it;
// false otherwise, object untouched.
template <class C, class T>
bool TryIntfAsClass(const std::shared_ptr<T> &intf, std::shared_ptr<C> &object)
{
    std::shared_ptr<C> found = std::dynamic_pointer_cast<C>(intf);
    if (!found)
        return false;
    object = std::move(found);
    return true;
}
