// vlm_reply.h — how the body of a gateway reply (HTTP 200) becomes its code, success flag and data node:
// a bare-URL answer is wrapped, the members of a reply without "data" are gathered into one, and data
// sent as JSON text is parsed in place. No network and no client state: the request and the fuzz
// target share it.
#pragma once

#include "runtime/json.h"

#include <QStringList>

// Where the data node of a normalised reply is: nowhere, the member "data", or the only member inside it.
enum class TVlmDataKind { None, Member, Inner };

class TVlmReply {
public:
    TVlmReply() = delete;

    // The members the client reads from a reply; every other top-level member is data.
    static const QStringList &ReplyFields();

    struct TNormalised {
        TVlmDataKind kind = TVlmDataKind::None;
        // The data was a text beginning with "[" or "{" (parsed when it is JSON): such a reply goes
        // without error handling.
        bool textData = false;
    };
    // Normalises a parsed body in place. bareUrl: a request without method name, whose answer is any
    // JSON and becomes {"flag": true, "tkexp": false, "data": answer}. A null body stays without data.
    static TNormalised Normalise(TJson &response, bool bareUrl);

    static TJson *DataNode(TJson &response, TVlmDataKind kind);
    static const TJson *DataNode(const TJson &response, TVlmDataKind kind);
};
