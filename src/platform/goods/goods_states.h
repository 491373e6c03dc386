// goods_states.h — the states of a marketplace item or SKU, as a set of 32 bits.
#pragma once

#include "platform/model/enum_set.h"

#include <QtGlobal>

enum class TGoodsState : quint8 {
    gsRefundable, gsGroupable, gsOnSale, gsValid, gsOnSKU, gs1Claim10, gsSoldOut, gsDeleting, gsDeleted,
    gsExpired, gsCanceled, gsNewPublishes, gsModifiedPublishes, gsApproved, gsAuditing, gsUntread, gsPreaudit,
    gsLocked
};
// Bit n stands for the state of ordinal n (gsOnSale is 4, gsValid 8).
using TGoodsStates = quint32;

constexpr TGoodsStates GoodsStates(std::initializer_list<TGoodsState> states)
{
    return EnumSet<TGoodsStates>(states);
}
constexpr bool HasGoodsState(TGoodsStates states, TGoodsState state)
{
    return InEnumSet(states, state);
}

enum class TGoodsQuality : quint8 { gqNew, gqSecondHand };
