// shop_item_rest.h — a shop's marketplace call through the vendor's gateway: the shop's id appended to the
// parameters, the reply checked by the shop's error rule (raise, accept, or wait 1–3 s and send once more),
// and the reply's data handed back. The shop item base calls it with its own id, gateway and check.
#pragma once

#include "platform/model/http_pair.h"
#include "platform/session/vlm_helper.h"
#include "runtime/json.h"

#include <QString>

#include <functional>

class TShopItemRest {
public:
    // What the shop's check decides for an unsuccessful reply.
    enum TAction : quint8 { Raise = 0, Accept = 1, Retry = 2 };
    // The shop's `CheckRestError`: method, the reply's data (the message parsed as JSON when the data is
    // null), the action to change, and how often the request has been re-sent already.
    using TCheckRestError =
        std::function<void(const QString &method, const TJson &data, quint8 &action, int retryTimes)>;

    // Raises -104 for a shop without id before anything is sent. The data node of the reply is returned.
    static TJson Rest(qint64 shopId, const QString &method, const THttpPairs &params, const QString &gateway,
                      const TCheckRestError &check = DefaultCheckRestError);
    static TJson Rest(qint64 shopId, const QString &method, const TJson &params, const QString &gateway,
                      const TCheckRestError &check = DefaultCheckRestError);

    // The shop's check of one reply, as the reply's EnsureSuccess runs it: nothing for a successful reply;
    // else the check decides: raise, accept (the reply's "flag" becomes true and true is answered, with
    // data the reply's data or its parsed message), or wait 1–3 s and have the request sent once more.
    // Any other decision leaves the reply unsuccessful, so the reply's own check raises.
    static bool CheckReply(const IVlmResponsePtr &reply, const QString &method, const TCheckRestError &check,
                           TJson &data);

    // The base rule: retry while fewer than 3 re-sends were made, raise afterwards.
    static void DefaultCheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes);

    // One required, allowed-empty pair per member: null and texts forced as strings, numbers and Booleans
    // typed, arrays and objects nested.
    static THttpPairs JsonToHttpPairs(const TJson &json);
};
