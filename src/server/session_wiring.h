// session_wiring.h — connects the data module to the session: the shop list its shop loader reads, the
// token topics it subscribes, a shop's new tokens reported and announced, another client's announcement
// answered by signing in again, the signed-in user's id for the table APIs and the database log, and the
// support-chat link of the server settings.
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

    // The server setting that holds the support-chat link given as help with HTTP errors.
    static constexpr const char *SupportChatUrlSetting = "System.SupportChatUrl";
    // Takes the link from the gateway client's server settings when they hold one.
    static void ApplySupportChatUrl();

private:
    TfrmClientDm &FDm;
    IPushChannelPtr FChannel;
    int FDispatchId = 0;
    int FShopsDispatchId = 0;
};
