// curl_http_engine.h — the libcurl engine of the HTTP request pool: easy handles kept for reuse (with their
// open connections), a shared name and TLS-session cache, gzip/deflate decoding.
#pragma once

#include "runtime/http_pool.h"

#include <mutex>
#include <vector>

typedef void CURL;
typedef void CURLSH;

class TCurlHttpEngine : public IHttpEngine {
public:
    TCurlHttpEngine();
    ~TCurlHttpEngine() override;

    THttpReply Perform(const THttpRequest &request, const THttpExchangeSettings &settings,
                       const std::atomic<bool> &abort) override;

    // Maps a libcurl result code to the pool's transport number.
    static int TransportStatus(int curlCode);

private:
    CURL *TakeHandle();
    void GiveBack(CURL *handle);

    std::mutex FLock;   // guards FIdle
    std::vector<CURL *> FIdle;
    CURLSH *FShare = nullptr;
    // One lock per kind of shared data (names, TLS sessions), as libcurl asks of a shared cache.
    std::mutex FShareLocks[8];
    friend struct TCurlShareLock;
};
