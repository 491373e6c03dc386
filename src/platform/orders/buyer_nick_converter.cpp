/*
 * Checks the length first, then every character against ASCII ranges, so accented letters or
 * full-width digits fail.
 */
#include "platform/orders/buyer_nick_converter.h"

bool IsOpenBuyerId(const QString &text)
{
    if (text.size() != 25)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_'))
            return false;
    return true;
}
