// session_wiring.h — connects the data module to the session: the shop list its shop loader reads, the
// token topics it subscribes, a shop's new tokens reported and announced, and another client's
// announcement answered by signing in again.
#pragma once

#include "server/push_channel.h"

class TfrmClientDm;

class TSessionWiring {
public:
    // channel may be null (no push connection): then no topics are subscribed and no message arrives.
    TSessionWiring(TfrmClientDm &dm, IPushChannelPtr channel);
    ~TSessionWiring();
    TSessionWiring(const TSessionWiring &) = delete;
    TSessionWiring &operator=(const TSessionWiring &) = delete;

    // Signing in again and the token report run on a worker: neither may hold up the user interface.
    static void ReloginInBackground();

private:
    TfrmClientDm &FDm;
    IPushChannelPtr FChannel;
    int FDispatchId = 0;
};
