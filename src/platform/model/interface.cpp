#include "platform/model/interface.h"

IInterfacePtr IInterface::QueryInterface(const TInterfaceId &iid)
{
    if (!iid.Cast)
        return nullptr;
    // An object not held by a shared pointer has no counted identity to hand out.
    const IInterfacePtr self = weak_from_this().lock();
    return self ? iid.Cast(self) : nullptr;
}
