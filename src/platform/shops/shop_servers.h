// shop_servers.h — a platform's list of service servers with the active one, failover to the next running
// server, and resolving relative URLs (image paths) against the active server.
#pragma once

#include "platform/model/interface.h"

#include <QString>

#include <vector>

enum TPlatformServerState : quint8 {
    pssRunning = 0x01,
    pssPrimary = 0x02,
};
using TPlatformServerStates = quint8;

struct TPlatformServer {
    QString ServiceUrl;
    TPlatformServerStates States = 0;

    static TPlatformServer Create(const QString &url) { return {url, pssRunning}; }
};
using PPlatformServer = TPlatformServer *;

class IShopServers : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IShopServers, "{4792911D-A110-416A-9EB2-BB968F1670A3}")

    virtual int GetCount() const = 0;
    virtual int GetActiveIndex() const = 0;
    virtual void SetActiveIndex(int value) = 0;
    // nullptr when none is active.
    virtual PPlatformServer GetActiveServer() = 0;
    // Fails over to another running server; nullptr when there is none.
    virtual PPlatformServer NextServer() = 0;
    virtual QString MergeUrl(const QString &url) const = 0;
};
using IShopServersPtr = std::shared_ptr<IShopServers>;

class TBaseShopServers : public virtual IShopServers {
public:
    // The first server becomes the active primary one.
    explicit TBaseShopServers(const std::vector<TPlatformServer> &servers = {});

    void SetServers(const std::vector<TPlatformServer> &servers) { FServers = servers; }
    int GetCount() const override { return int(FServers.size()); }
    int GetActiveIndex() const override { return FActiveIndex; }
    // Ignored outside 0..Count-1.
    void SetActiveIndex(int value) override;
    PPlatformServer GetActiveServer() override;
    PPlatformServer NextServer() override;
    // Absolute URLs unchanged; "//host/..." takes the server's scheme; "/path" goes to the server's root;
    // anything else to the server URL's folder.
    QString MergeUrl(const QString &url) const override;

private:
    int FActiveIndex = -1;
    std::vector<TPlatformServer> FServers;
};
