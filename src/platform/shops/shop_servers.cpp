/*
 * Tracks which server of a list is active and resolves URLs against it. The constructor makes the
 * first server active, SetActiveIndex and NextServer move the index, and MergeUrl builds on the
 * server it points to. An index of -1 means none is active.
 */
#include "platform/shops/shop_servers.h"

TBaseShopServers::TBaseShopServers(const std::vector<TPlatformServer> &servers) : FServers(servers)
{
    if (!FServers.empty()) {
        FActiveIndex = 0;
        FServers[0].States = pssRunning | pssPrimary;
    }
}

void TBaseShopServers::SetActiveIndex(int value)
{
    if (value >= 0 && value < GetCount())
        FActiveIndex = value;
}

PPlatformServer TBaseShopServers::GetActiveServer()
{
    if (FActiveIndex < 0 || FActiveIndex >= GetCount())
        return nullptr;
    // Points into FServers, so it is valid only until SetServers replaces the list.
    return &FServers[FActiveIndex];
}

PPlatformServer TBaseShopServers::NextServer()
{
    if (GetCount() < 2)
        return nullptr;
    auto tryAt = [this](int index) -> PPlatformServer {
        if (FServers[index].States & pssRunning) {
            FActiveIndex = index;
            return &FServers[index];
        }
        return nullptr;
    };
    // Searches behind the active server first, then from the start: with 4 servers and index 2
    // active, the order is 3, 0, 1. The active one is not tried again, and a vain search leaves
    // the index alone.
    for (int i = FActiveIndex + 1; i < GetCount(); ++i)
        if (PPlatformServer server = tryAt(i))
            return server;
    for (int i = 0; i < FActiveIndex; ++i)
        if (PPlatformServer server = tryAt(i))
            return server;
    return nullptr;
}

QString TBaseShopServers::MergeUrl(const QString &url) const
{
    if (FServers.empty() || FActiveIndex < 0 || FActiveIndex >= GetCount())
        return url;
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return url;
    const QString &server = FServers[FActiveIndex].ServiceUrl;
    if (url.startsWith(QLatin1String("//")))
        return (server.startsWith(QLatin1String("https"), Qt::CaseInsensitive) ? QStringLiteral("https:")
                                                                                : QStringLiteral("http:"))
               + url;
    const qsizetype scheme = server.indexOf(QLatin1String("://"));
    // Skips the scheme so that its slashes are not taken for the start of a path. With the server
    // "host/api/v1", "/a.png" becomes "host/a.png" and "a.png" becomes "host/api/a.png".
    const qsizetype pathFrom = scheme < 0 ? 0 : scheme + 3;
    if (url.startsWith(u'/')) {
        const qsizetype slash = server.indexOf(u'/', pathFrom);
        const QString root = slash < 0 ? server + u'/' : server.left(slash + 1);
        return root + url.mid(1);
    }
    const qsizetype slash = server.lastIndexOf(u'/');
    const QString folder = slash < pathFrom ? server + u'/' : server.left(slash + 1);
    return folder + url;
}
