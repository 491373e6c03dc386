// curl_http_engine.h — the libcurl engine of the HTTP request pool: easy handles kept for reuse (with their
// open connections), a shared name and TLS-session cache, gzip/deflate decoding.
#pragma once

#include "runtime/http_pool.h"

#include <memory>
#include <mutex>
#include <vector>

typedef void CURL;
typedef void CURLSH;
struct TCurlRoutes;
struct curl_slist;

class TCurlHttpEngine : public IHttpEngine {
public:
    TCurlHttpEngine();
    ~TCurlHttpEngine() override;

    THttpReply Perform(const THttpRequest &request, const THttpExchangeSettings &settings,
                       const std::atomic<bool> &abort) override;

    // Maps a libcurl result code to the pool's transport number.
    static int TransportStatus(int curlCode);

private:
    // A kept handle, and whether its options are the common ones (a POST or GET without a CA file of its
    // own): the next exchange of that kind sets only what differs, instead of resetting the handle and
    // setting all of them again.
    struct THandle {
        CURL *Curl = nullptr;
        bool Common = false;
    };
    THandle TakeHandle();
    void GiveBack(THandle handle);
    void SetCommonOptions(CURL *curl);
    // The route list for an exchange to url, kept alive by held while the exchange runs.
    curl_slist *RoutesFor(const QList<THttpConnectTo> &routes, const QString &url, std::shared_ptr<const TCurlRoutes> &held);

    std::mutex FLock;   // guards FIdle and FRoutes
    std::vector<THandle> FIdle;
    std::shared_ptr<TCurlRoutes> FRoutes;
    CURLSH *FShare = nullptr;
    // One lock per kind of shared data (names, TLS sessions), as libcurl asks of a shared cache.
    std::mutex FShareLocks[8];
    friend struct TCurlShareLock;
};
