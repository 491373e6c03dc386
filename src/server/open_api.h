// open_api.h — the base of the older marketplace clients, the table of shop kinds (the platform codes
// with the names users see) and the Taobao client's relay server list, one per process.
#pragma once

#include "platform/shops/shop_servers.h"
#include "server/htp_api.h"

#include <QString>

#include <functional>

class TOpenApi : public THtpApi {
public:
    // The code whose display name is exactly name; empty when none.
    static QString GetShopKindEnByCn(const QString &name);
    // The display name of a code (case-insensitive); empty when none.
    static QString GetShopKindCnByEn(const QString &code);
    // The eight codes, and the eight names, joined by "," in table order.
    static QString GetShopKindEnListStr();
    static QString GetShopKindCnListStr();

    // The Taobao client's relay server list: made by build on first use, then the same list for the rest
    // of the process whatever later callers pass. Two first uses at once may both build; the list
    // stored first is kept and both get it.
    static IShopServersPtr TopServers(const std::function<IShopServersPtr()> &build);
    // The list once made, else nullptr.
    static IShopServersPtr CachedTopServers();
    // Lets the list go; the program's end does it, tests call it.
    static void ReleaseTopServers();
};
