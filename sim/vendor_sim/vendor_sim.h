// vendor_sim.h — a stand-in for the vendor's API gateway: POST <gateway>.<domain>/<method>?reqid=..&vlmuid=..
// with a bearer token, replies {"flag","code","msg","data"}, a table of method handlers that each
// marketplace extends, seeded state that tests reset, and per-method fault switches. A gateway request
// whose "reqid" is missing or malformed is refused with HTTP 400.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TSimServerThread;

// One request as the simulator received it.
struct TSimRequest {
    enum class TShape { Empty, Json, Form };

    QString host;      // Host header without the port
    QString gateway;   // host part before the first "."
    QString method;    // path without the leading "/"
    QUrlQuery query;   // "reqid", "vlmuid" and, for the mixed shape, the form fields
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType;
    QByteArray body;
    TShape shape = TShape::Empty;
    // The JSON body object, or the form fields as an object of texts.
    TJson params;
    QString bearer;    // the token after "Bearer ", empty when absent

    QByteArray Header(const QByteArray &name) const;
    QString Param(const QString &name) const { return params.ValueByName(name); }
};

// Per-method fault switches; a request the fault applies to skips the handler where the fault replaces it.
struct TSimFault {
    int delayMs = 0;        // answer this much later (provokes the client's time-out)
    int httpStatus = 0;     // answer with this HTTP status and a text body (404, 500, 502 ...)
    bool nonJson = false;   // answer 200 with a body that is not JSON
    int code = 0;           // answer "flag": false with this code (3 session expired, 4 data in "msg", 6 too old)
    bool noData = false;    // move the members of "data" to the top level of the reply
    int times = -1;         // number of requests it applies to; -1 for every one
    int percent = 100;      // the share of the requests it applies to, spread evenly (every tenth at 10)
};

// A fault from its JSON form {"delayMs", "httpStatus", "nonJson", "code", "noData", "times", "percent"}
// (members left out keep their defaults).
TSimFault SimFaultFromJson(const TJson &json);
// A fault from the text of the command-line switch: "METHOD:name=value,name=value" with the JSON form's
// names ("TaobaoJdpTbTradeListGet:httpStatus=502,times=2"; "nonJson" and "noData" also bare). False, with
// error set, for a text of another form.
bool ParseSimFault(const QString &text, QString &method, TSimFault &fault, QString *error = nullptr);

// The seeded world of the simulator. Extensions keep their data in `data` under their own member.
struct TSimAccount {
    qint64 userId = 0;
    QString userName;
    QString password;
};

struct TSimState {
    QList<TSimAccount> accounts;
    // Issued session tokens: token -> user id; a token absent here (or in expired) gets code 3.
    QHash<QString, qint64> sessions;
    QHash<QString, bool> expired;
    qint64 tokenSerial = 0;
    qint64 clockOffsetSeconds = 0;  // server time = local time + this

    // The server's clock: the runtime clock moved by clockOffsetSeconds.
    QDateTime Now() const;
    TJson data = TJson::Object();
    // Files the download mirrors, the template store and the picture server serve: a GET whose path holds
    // "update/" or "template/" or starts with "files/" answers the bytes stored under that path
    // ("a/update/Velmora.zip", "b/template/invoice/Fh1.fr3"), or 404.
    QHash<QString, QByteArray> files;

    const TSimAccount *AccountByName(const QString &name) const;
    // Issues a session token for the account: Base64 of {"userId":..,"userName":..,"serial":..}.
    QString IssueToken(const TSimAccount &account);
    // Makes every issued token answer code 3 until the client signs in again.
    void ExpireSessions();
};

class TVendorSim;

// What a handler sees: the request, the state (locked for the handler's run) and the session user.
struct TSimContext {
    TVendorSim &sim;
    TSimState &state;
    const TSimRequest &request;
    qint64 userId = 0;  // 0 for methods that need no session
};

enum class TSimAuth {
    None,      // any Authorization header, or none (public methods)
    Bearer,    // a non-empty bearer token (the handler checks it)
    PreLogin,  // a pre-login token that has not expired, or a live session token
    Session,   // a live session token issued by a sign-in
};

using TSimHandler = std::function<TJson(TSimContext &context)>;
// A web page the simulator serves on its own port (a marketplace's login page a browser opens): the
// reply's status, content type and body.
struct TSimPage {
    int status = 200;
    QByteArray contentType = "text/html;charset=UTF-8";
    QByteArray body;
};
using TSimPageHandler = std::function<TSimPage(TSimContext &context)>;
using TSimSeeder = std::function<void(TSimState &state)>;
// A control request of an extension ("/_sim/<name>"): changes the state from its JSON body; returns the
// refusal text, empty when done.
using TSimControl = std::function<QString(TSimState &state, const TJson &params)>;

// Reply helpers for handlers.
TJson SimOk(const TJson &data = TJson::Object());
// The same, taking the data over (a large answer is not copied).
TJson SimOk(TJson &&data);
TJson SimFail(int code, const QString &message, const TJson &data = TJson());
// The refusal of a pre-login token that is not the gateway's or has expired.
TJson SimBadPreLogin();
// The countdown of a marketplace's refusal switch ({"times","after"}): after answering "after" calls the
// switch refuses "times" of them (-1: every one). True when this call is refused; the switch counts down.
bool SimRefusalDue(TJson &error);
// Whether a request id has the gateway's form: two groups of 8 upper-case hex digits joined by "-".
bool SimRequestIdValid(const QString &reqid);

class TVendorSim {
public:
    TVendorSim();
    ~TVendorSim();
    TVendorSim(const TVendorSim &) = delete;
    TVendorSim &operator=(const TVendorSim &) = delete;

    // The port scripts/run and the program's simulator settings use by default.
    static constexpr quint16 DefaultPort = 18790;
    // The gateway domain the simulator answers for; any domain is accepted, this is what settings name.
    static constexpr const char *DefaultDomain = "gw.velmora.test";

    // Listens on 127.0.0.1 (port 0: a free one) in a thread of its own, which hands each connection to
    // one of a few serving threads in turn; returns the port, 0 on failure. The handlers still run one at
    // a time, under the simulator's lock, so records, faults and limits stay exact.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }

    // Handlers: the built-in "core-v4"/"oauth-v6" set is registered by the constructor; marketplace
    // issues add theirs with AddMethod and their seed data with AddSeeder. Gateway "*" answers for any
    // host (plain HTTP clients that post to a full URL); a GET takes its parameters from the query.
    // A method registered twice is refused (std::logic_error): two handlers of one method would leave
    // the one registered last, silently.
    void AddMethod(const QString &gateway, const QString &method, TSimAuth auth, TSimHandler handler);
    // A web page at path (without the leading "/") on any host, GET or a form POST, no session needed;
    // its requests are logged like the gateway's. A path registered twice: std::logic_error.
    void AddPage(const QString &path, TSimPageHandler handler);
    // Adds the handler or replaces the registered one: for a test that answers for a method itself.
    void ReplaceMethod(const QString &gateway, const QString &method, TSimAuth auth, TSimHandler handler);
    void AddSeeder(TSimSeeder seeder);
    // A control request of its own for an extension (a name registered twice: std::logic_error).
    void AddControl(const QString &name, TSimControl control);

    // The control requests, on the simulator's own port, for programs and trials by hand (curl): POST
    // "/_sim/fault" with {"method": name, ...the fault's JSON form} sets a method's fault, "/_sim/clear-faults"
    // clears them all, "/_sim/expire-sessions" makes every issued token expired, "/_sim/clock" moves the
    // server's clock ({"offsetSeconds": N} sets it N s ahead of the runtime clock, {"advanceSeconds": N}
    // moves it on by N s); the extensions add theirs (AddControl). They are not logged.
    static constexpr const char *ControlPrefix = "_sim/";

    // Back to the seeded state: accounts, data, no sessions, no faults, an empty request log.
    void Reset();
    void SetFault(const QString &method, const TSimFault &fault);
    void ClearFaults();

    // Runs fn on the state under the simulator's lock (tests read and change the world through it).
    void WithState(const std::function<void(TSimState &)> &fn);
    void ExpireSessions();

    QList<TSimRequest> Requests() const;
    QList<TSimRequest> RequestsFor(const QString &method) const;
    int CountFor(const QString &method) const;
    // Requests answered with a fault since the start (or the last ClearFaults).
    int InjectedFaults() const;
    void ClearRequests();
    // Time spent answering requests (reading them, the handlers, writing the replies) since the start,
    // added up over the serving threads: the simulator's own share of an exchange, for benchmarks.
    qint64 BusyMicroseconds() const { return FBusyMicroseconds.load(); }
    void AddBusyMicroseconds(qint64 value) { FBusyMicroseconds += value; }
    // The processor time of the server's threads since they started (their HTTP stacks too), 0 when
    // stopped.
    qint64 ServerCpuMicroseconds() const;

    // The whole exchange, independent of the socket: used by the server thread.
    struct TReply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json;charset=UTF-8";
        int delayMs = 0;
    };
    TReply Handle(TSimRequest request);

private:
    struct TMethod {
        TSimAuth auth = TSimAuth::Session;
        TSimHandler handler;
    };

    void RegisterCoreMethods();
    // A control request; the caller holds the lock.
    TReply HandleControl(const TSimRequest &request);
    // The exchange under the lock: the reply, and in body the JSON to write into it (null when the
    // reply's body is already set).
    TReply Answer(const TSimRequest &request, TJson &body);

    mutable std::mutex FLock;
    QHash<QString, TMethod> FMethods;  // "gateway/method"
    QHash<QString, TSimPageHandler> FPages;
    QList<TSimSeeder> FSeeders;
    QHash<QString, TSimControl> FControls;
    TSimState FState;
    QHash<QString, TSimFault> FFaults;
    QHash<QString, int> FFaultShares;  // per method: the percent counted up to the next faulted request
    int FInjectedFaults = 0;
    QList<TSimRequest> FRequests;
    std::unique_ptr<TSimServerThread> FThread;
    quint16 FPort = 0;
    std::atomic<qint64> FBusyMicroseconds{0};
};
