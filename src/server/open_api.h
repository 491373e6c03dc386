// open_api.h — the base of the older marketplace clients, and the table of shop kinds: the platform
// codes with the names users see.
#pragma once

#include "server/htp_api.h"

#include <QString>

class TOpenApi : public THtpApi {
public:
    // The code whose display name is exactly name; empty when none.
    static QString GetShopKindEnByCn(const QString &name);
    // The display name of a code (case-insensitive); empty when none.
    static QString GetShopKindCnByEn(const QString &code);
    // The eight codes, and the eight names, joined by "," in table order.
    static QString GetShopKindEnListStr();
    static QString GetShopKindCnListStr();
};
