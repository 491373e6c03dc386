// vendor_sim.cpp — the simulator's exchange (parsing, authorisation, faults, handlers) and its server thread.
#include "vendor_sim/vendor_sim.h"

#include "runtime/clock.h"
#include "vendor_sim/account_methods.h"
#include "vendor_sim/ali1688_methods.h"
#include "vendor_sim/audit_methods.h"
#include "vendor_sim/authorize_page.h"
#include "vendor_sim/cainiao_pickup_methods.h"
#include "vendor_sim/cainiao_waybill_methods.h"
#include "vendor_sim/identity_methods.h"
#include "vendor_sim/jd_methods.h"
#include "vendor_sim/listen_thread.h"
#include "vendor_sim/logistics_trace_methods.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/kuaishou_methods.h"
#include "vendor_sim/kuaishou_waybill_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/relay_node_methods.h"
#include "vendor_sim/suning_methods.h"
#include "vendor_sim/services_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_goods_methods.h"
#include "vendor_sim/taobao_qimen_methods.h"
#include "vendor_sim/taobao_wrapper_methods.h"
#include "vendor_sim/taobao_rate_methods.h"
#include "vendor_sim/yop_methods.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <stdexcept>
#include <vector>

namespace {

// Bounds the request log of a long run; once it is exceeded, Answer drops the oldest entry for
// each new one.
constexpr int MaxLoggedRequests = 20000;

// Turns an HTTP request into a TSimRequest, passes it to TVendorSim::Handle and writes the reply.
// Each serving thread has its own instance, while the simulator behind them is shared and does the
// locking.
class TSimHttpServer : public QAbstractHttpServer {
public:
    explicit TSimHttpServer(TVendorSim &sim) : FSim(sim) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Measures parsing, waiting for the lock, handling and an immediate send. A delayed send
        // runs later from the timer and is not counted.
        QElapsedTimer busy;
        busy.start();
        TVendorSim::TReply reply;
        if (request.method() != QHttpServerRequest::Method::Post &&
            request.method() != QHttpServerRequest::Method::Get) {
            reply.status = 405;
            reply.contentType = "text/plain";
            reply.body = "only POST and GET";
        } else {
            TSimRequest simRequest;
            QByteArray host = request.value("Host");
            if (host.isEmpty())
                host = request.url().host().toUtf8();
            // Drops the port, so "core-v4:8080" becomes "core-v4". A bracketed IPv6 literal
            // contains colons of its own and is left whole.
            const int colon = host.lastIndexOf(':');
            if (colon > 0 && !host.contains(']'))
                host.truncate(colon);
            simRequest.host = QString::fromUtf8(host).toLower();
            // The first host label names the gateway. Together with the path minus its leading
            // slash it forms the key Answer looks up, for example "core-v4/SessionCheck".
            simRequest.gateway = simRequest.host.section('.', 0, 0);
            simRequest.method = request.url().path().mid(1);
            simRequest.query = request.query();
            simRequest.headers = request.headers();
            simRequest.body = request.body();
            reply = FSim.Handle(std::move(simRequest));
        }
        // Headers and body go out in two writes: without this a larger body waits for the client's
        // delayed acknowledgement (some 40 ms a reply).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A delayed reply is written after this function has returned, so the responder is shared
        // with the lambda and the reply is captured by value.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        auto send = [responder, reply] {
            responder->write(reply.body, {{"Content-Type", reply.contentType}},
                             static_cast<QHttpServerResponder::StatusCode>(reply.status));
        };
        // The socket is the timer's context: a client that gave up and closed takes the answer with it.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
        FSim.AddBusyMicroseconds(busy.nsecsElapsed() / 1000);
        return true;
    }

    // Nothing to do here: handleRequest answers every request itself, refusals included, and
    // always returns true.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    TVendorSim &FSim;
};

// Uses the state's clock rather than the system's, so an offset set by a control request shows in
// the replies too.
QString ServerTimeText(const TSimState &state)
{
    return state.Now().toString("yyyy-MM-dd HH:mm:ss");
}

// Carries both signs of an expired session, code 3 and "tkexp" true; Set overwrites the false that
// SimFail puts in.
TJson ExpiredReply()
{
    TJson reply = SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    reply.Set("tkexp", true);
    return reply;
}

}  // namespace

// Connections a serving thread takes over from the acceptor, for its own HTTP stack.
class TSimHandOver : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

    // On the serving thread: the connection becomes one of its sockets.
    void Take(qintptr descriptor)
    {
        // Created here rather than in the acceptor because a socket belongs to the thread that
        // makes it, and its events must arrive on the serving thread.
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Both steps are needed: the HTTP server bound to this object reacts to newConnection and
        // then fetches the socket from the pending queue.
        addPendingConnection(socket);
        emit newConnection();
    }
};

// One of the threads that answer: parsing, the handlers (one at a time, under the simulator's lock) and
// writing the replies of the connections handed to it.
class TSimServeThread : public QThread {
public:
    explicit TSimServeThread(TVendorSim &sim) : FSim(sim) {}

    // Blocks until run() has published its hand-over object. The future can be taken from the
    // promise once, so this may be called a single time per thread.
    TSimHandOver *WaitReady() { return FReady.get_future().get(); }
    qint64 CpuMicroseconds() const { return FClock.Microseconds(); }

protected:
    // The HTTP server and the hand-over are built inside run() so that they live on this thread
    // and its event loop drives them. Both are destroyed when exec() returns, after which the
    // pointer given out by WaitReady is dangling.
    void run() override
    {
        FClock.Attach();
        TSimHttpServer server(FSim);
        auto *handOver = new TSimHandOver(&server);
        server.bind(handOver);
        // Published after bind, so whoever receives the pointer can hand over connections at once;
        // those queued before exec() starts wait in the event queue.
        FReady.set_value(handOver);
        exec();
    }

private:
    TVendorSim &FSim;
    std::promise<TSimHandOver *> FReady;
    TSimThreadClock FClock;
};

// What the acceptor hands its connections to, in turn.
struct TSimServing {
    // Not owned: each object belongs to its serving thread. The list is filled before the acceptor
    // starts and not changed afterwards, so the acceptor reads it without a lock.
    std::vector<TSimHandOver *> handOvers;
};

// Accepts on the simulator's port and hands every connection to the next serving thread, so that the
// client's concurrent requests are answered side by side as a real gateway answers them.
class TSimAcceptor : public QTcpServer {
public:
    explicit TSimAcceptor(TSimServing &serving) : FServing(serving) {}

    // Returns the port actually bound, which matters when port 0 lets the system choose, or 0 when
    // listening failed.
    quint16 listen(const QHostAddress &address, quint16 port)
    {
        return QTcpServer::listen(address, port) ? serverPort() : 0;
    }

protected:
    // Replaces the base behaviour of making a socket on the accepting thread; the raw descriptor
    // is passed on instead.
    void incomingConnection(qintptr descriptor) override
    {
        // Round robin: with four hand-overs the connections go to 0, 1, 2, 3 and then 0 again. The
        // list must not be empty, or the remainder divides by zero.
        TSimHandOver *to = FServing.handOvers[FNext++ % FServing.handOvers.size()];
        // The queued call makes Take run in the event loop of the thread that owns the hand-over,
        // not on the acceptor's thread.
        QMetaObject::invokeMethod(to, [to, descriptor] { to->Take(descriptor); }, Qt::QueuedConnection);
    }

private:
    TSimServing &FServing;
    size_t FNext = 0;
};

// Owns the whole server side. The serving threads start before the acceptor and outlast it, so an
// accepted connection always has a live hand-over to go to.
class TSimServerThread {
public:
    // Serving threads: a handful, as a gateway answers several callers at once.
    static constexpr int ServingThreads = 4;

    TSimServerThread(TVendorSim &sim, quint16 port)
    {
        for (int i = 0; i < ServingThreads; ++i) {
            FServers.push_back(std::make_unique<TSimServeThread>(sim));
            FServers.back()->start();
            // Waiting here ensures that the list holds a usable pointer for every thread before
            // the next one is started.
            FServing.handOvers.push_back(FServers.back()->WaitReady());
        }
        FPort = StartSimThread(FAcceptor, FServing, port);
    }
    ~TSimServerThread()
    {
        // The acceptor goes first: the hand-over objects die with their threads, and a connection
        // accepted after that would be posted to a destroyed object.
        StopSimThread(FAcceptor);
        for (auto &server : FServers) {
            // quit() ends exec() and wait() lets run() unwind; a QThread must not be destroyed
            // while it is still running.
            server->quit();
            server->wait();
        }
    }
    quint16 Port() const { return FPort; }
    qint64 CpuMicroseconds() const
    {
        qint64 total = FAcceptor ? FAcceptor->CpuMicroseconds() : 0;
        for (const auto &server : FServers)
            total += server->CpuMicroseconds();
        return total;
    }

private:
    std::vector<std::unique_ptr<TSimServeThread>> FServers;
    TSimServing FServing;
    std::unique_ptr<TSimListenThread<TSimAcceptor, TSimServing>> FAcceptor;
    quint16 FPort = 0;
};

// Header names are compared without regard to case, as HTTP requires. The first match wins, and an
// absent header gives an empty value.
QByteArray TSimRequest::Header(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

// Returns a pointer into the accounts list, or null for an unknown name. It must not be kept
// across a change to that list.
const TSimAccount *TSimState::AccountByName(const QString &name) const
{
    for (const auto &account : accounts)
        if (account.userName == name)
            return &account;
    return nullptr;
}

// The token is the Base64 form of a small JSON object. The rising serial makes two tokens for the
// same account differ, so a new sign-in is not caught by the expiry of an older token.
QString TSimState::IssueToken(const TSimAccount &account)
{
    TJson claims = TJson::Object();
    claims.Add("userId", account.userId);
    claims.Add("userName", account.userName);
    claims.Add("serial", ++tokenSerial);
    const QString token = QString::fromLatin1(claims.ToUtf8().toBase64());
    sessions.insert(token, account.userId);
    return token;
}

QDateTime TSimState::Now() const
{
    // The runtime clock: a test's manual clock then moves the server's time as well.
    return TClock::Current().Now().addSecs(clockOffsetSeconds);
}

// Sessions are marked, not removed, so Answer can still tell an expired session from a token it
// never issued. Tokens issued afterwards carry no mark and work.
void TSimState::ExpireSessions()
{
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        expired.insert(it.key(), true);
}

TJson SimOk(const TJson &data)
{
    return SimOk(TJson(data));
}

// Builds the success envelope. The "time" member is left out because Answer adds it to each reply
// that has a "flag" and no time yet.
TJson SimOk(TJson &&data)
{
    TJson reply = TJson::Object();
    reply.Add("flag", true);
    reply.Add("code", 0);
    reply.Add("msg", QString());
    reply.Add("tkexp", false);
    reply.Add("data", std::move(data));
    return reply;
}

TJson SimFail(int code, const QString &message, const TJson &data)
{
    TJson reply = TJson::Object();
    reply.Add("flag", false);
    reply.Add("code", code);
    reply.Add("msg", message);
    reply.Add("tkexp", false);
    // Null data leaves the member out altogether instead of sending an explicit null.
    if (!data.IsNull())
        reply.Add("data", data);
    return reply;
}

// Decides whether a planned refusal applies to this call and counts it down inside error itself.
// "after" lets that many calls pass first, then "times" limits the refusals; without "times" they
// go on for ever. With after 2 and times 1, calls one and two pass, the third is refused and the
// fourth passes.
bool SimRefusalDue(TJson &error)
{
    const int times = int(error.IntByName("times", -1));
    const int after = int(error.IntByName("after", 0));
    if (after > 0) {
        error.Set("after", after - 1);
        return false;
    }
    if (times == 0)
        return false;
    // A negative count means unlimited and must stay untouched; counting it down would serve no
    // purpose.
    if (times > 0)
        error.Set("times", times - 1);
    return true;
}

TJson SimBadPreLogin()
{
    return SimFail(7, QString::fromUtf8("预登录令牌无效或已过期"));
}

// Accepts eight hex digits, a dash at index 8 and eight more hex digits, 17 characters in all,
// such as "0000001A-0000002B". Lower-case digits are refused.
bool SimRequestIdValid(const QString &reqid)
{
    if (reqid.size() != 17 || reqid[8] != u'-')
        return false;
    for (int i = 0; i < reqid.size(); ++i) {
        if (i == 8)
            continue;
        const char16_t c = reqid[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Fills the registries and then seeds the state. AddMethod throws on a duplicate key, so a module
// that takes over an existing method must use ReplaceMethod and be registered after the one it
// replaces.
TVendorSim::TVendorSim()
{
    RegisterCoreMethods();
    RegisterLoginMethods(*this);
    RegisterAccountMethods(*this);
    AddIdentityMethods(*this);
    RegisterServicesMethods(*this);
    // The Taobao methods the API wrappers call first: where the seeded shop or the order generator answer
    // a method of the same name, theirs takes its place.
    RegisterTaobaoWrapperMethods(*this);
    RegisterTaobaoRateMethods(*this);
    RegisterTaobaoMethods(*this);
    RegisterTaobaoGoodsMethods(*this);
    RegisterJdMethods(*this);
    RegisterPddMethods(*this);
    RegisterDouyinMethods(*this);
    RegisterKuaishouMethods(*this);
    RegisterKuaishouWaybillMethods(*this);
    RegisterTaobaoQimenMethods(*this);
    RegisterCainiaoWaybillMethods(*this);
    RegisterAccountAdminMethods(*this);
    RegisterAuthorizePages(*this);
    RegisterAli1688Methods(*this);
    RegisterSuningMethods(*this);
    RegisterYopMethods(*this);
    RegisterAuditMethods(*this);
    RegisterCainiaoPickupMethods(*this);
    RegisterRelayNodeMethods(*this);
    RegisterLogisticsTraceMethods(*this);
    // AddSeeder ran each seeder during registration, before the built-in accounts existed. Reset
    // starts over with the accounts in place and runs all seeders in registration order.
    Reset();
}

// The serving threads hold a reference to this object, so they must have ended before its members
// are destroyed.
TVendorSim::~TVendorSim()
{
    Stop();
}

// Starts the server and returns the bound port, or 0 when it could not listen. A failed start
// leaves no threads behind.
quint16 TVendorSim::Start(quint16 port)
{
    // Ends a running server first; otherwise the new one would be built while the old one still
    // held its port.
    FThread.reset();
    FThread = std::make_unique<TSimServerThread>(*this, port);
    FPort = FThread->Port();
    if (FPort == 0)
        FThread.reset();
    return FPort;
}

qint64 TVendorSim::ServerCpuMicroseconds() const
{
    return FThread ? FThread->CpuMicroseconds() : 0;
}

void TVendorSim::Stop()
{
    FThread.reset();
    FPort = 0;
}

// Keys have the form gateway/method. The gateway "*" serves as the fallback for any host, and
// Answer asks for a request id only when the gateway's own key matched. A second registration
// throws rather than silently replacing the first.
void TVendorSim::AddMethod(const QString &gateway, const QString &method, TSimAuth auth, TSimHandler handler)
{
    std::lock_guard lock(FLock);
    const QString key = gateway + '/' + method;
    if (FMethods.contains(key))
        throw std::logic_error(("vendor-sim: method registered twice: " + key).toStdString());
    FMethods.insert(key, TMethod{auth, std::move(handler)});
}

// Inserts without the duplicate check, so it works whether or not the method has been registered
// before.
void TVendorSim::ReplaceMethod(const QString &gateway, const QString &method, TSimAuth auth, TSimHandler handler)
{
    std::lock_guard lock(FLock);
    FMethods.insert(gateway + '/' + method, TMethod{auth, std::move(handler)});
}

void TVendorSim::AddPage(const QString &path, TSimPageHandler handler)
{
    std::lock_guard lock(FLock);
    if (FPages.contains(path))
        throw std::logic_error(("vendor-sim: page registered twice: " + path).toStdString());
    FPages.insert(path, std::move(handler));
}

// Applies the seeder to the current state at once and keeps it for each later Reset, so it must
// cope with running more than once.
void TVendorSim::AddSeeder(TSimSeeder seeder)
{
    std::lock_guard lock(FLock);
    seeder(FState);
    FSeeders.append(std::move(seeder));
}

void TVendorSim::AddControl(const QString &name, TSimControl control)
{
    std::lock_guard lock(FLock);
    // The built-in names are refused as well, because HandleControl tests them first and a control
    // registered under one would never be reached.
    if (FControls.contains(name) || name == u"fault" || name == u"clear-faults" || name == u"expire-sessions" ||
        name == u"clock")
        throw std::logic_error("vendor-sim: control request registered twice: " + name.toStdString());
    FControls.insert(name, std::move(control));
}

// Returns to the seeded start: issued tokens, clock offset, faults, counters and the request log
// go. Registered methods, pages, controls and seeders stay.
void TVendorSim::Reset()
{
    std::lock_guard lock(FLock);
    FState = TSimState();
    FState.accounts.append(TSimAccount{10001, "velmora", "velmora-pass"});
    FState.accounts.append(TSimAccount{10002, "velmora:staff", "staff-pass"});
    // Runs after the accounts are added and in registration order, so a seeder can build on the
    // accounts and on what earlier seeders stored.
    for (const auto &seeder : FSeeders)
        seeder(FState);
    FFaults.clear();
    FFaultShares.clear();
    FInjectedFaults = 0;
    FRequests.clear();
}

// Each setting that the JSON leaves out keeps the default of TSimFault, so a fault can be
// described by the one member that matters.
TSimFault SimFaultFromJson(const TJson &json)
{
    TSimFault fault;
    fault.delayMs = int(json.IntByName(QStringLiteral("delayMs"), fault.delayMs));
    fault.httpStatus = int(json.IntByName(QStringLiteral("httpStatus"), fault.httpStatus));
    fault.nonJson = json.BoolByName(QStringLiteral("nonJson"), fault.nonJson);
    fault.code = int(json.IntByName(QStringLiteral("code"), fault.code));
    fault.noData = json.BoolByName(QStringLiteral("noData"), fault.noData);
    fault.times = int(json.IntByName(QStringLiteral("times"), fault.times));
    fault.percent = int(json.IntByName(QStringLiteral("percent"), fault.percent));
    return fault;
}

// Reads text such as "SessionCheck:code=3,times=2" into a method name and a fault. On failure it
// returns false and explains why if error is given; fault is then unchanged, but method may
// already have been overwritten.
bool ParseSimFault(const QString &text, QString &method, TSimFault &fault, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const qsizetype colon = text.indexOf(u':');
    method = text.left(colon).trimmed();
    // Without a colon the whole text lands in method, so the position has to be tested too; a
    // colon at index 0 means the name is empty.
    if (colon <= 0 || method.isEmpty())
        return fail(QStringLiteral("expected METHOD:name=value,..."));
    TJson json = TJson::Object();
    for (const QString &part : text.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.section(u'=', 0, 0).trimmed();
        const QString value = part.section(u'=', 1).trimmed();
        // A switch may stand alone: "nonJson" means the same as "nonJson=true" or "nonJson=1". Any
        // other value turns it off.
        if (name == u"nonJson" || name == u"noData") {
            json.Add(name, value.isEmpty() || value == u"true" || value == u"1");
            continue;
        }
        bool ok = false;
        const int number = value.toInt(&ok);
        // An unknown name is an error, not ignored, so a misspelt setting cannot pass as a fault
        // that does nothing. A number left empty fails the conversion and ends here too.
        if (!ok || (name != u"delayMs" && name != u"httpStatus" && name != u"code" && name != u"times" && name != u"percent"))
            return fail(QStringLiteral("unknown fault setting: ") + part);
        json.Add(name, number);
    }
    if (json.Count() == 0)
        return fail(QStringLiteral("no fault named for ") + method);
    fault = SimFaultFromJson(json);
    return true;
}

// Called from Answer with the lock already held, which is why it changes the faults and the state
// directly instead of going through the public methods.
TVendorSim::TReply TVendorSim::HandleControl(const TSimRequest &request)
{
    TReply reply;
    const QString action = request.method.mid(int(qstrlen(ControlPrefix)));
    // The body is JSON whatever the content type says (curl -d sends a form type).
    const TJson params = request.shape == TSimRequest::TShape::Json ? request.params : TJson::Parse(request.body);
    if (action == u"fault") {
        const QString method = params.ValueByName(QStringLiteral("method"));
        if (method.isEmpty()) {
            reply.status = 400;
            reply.body = R"({"error":"method missing"})";
            return reply;
        }
        // One fault is held per method; a new one replaces the old together with its remaining
        // count.
        FFaults.insert(method, SimFaultFromJson(params));
    } else if (action == u"clear-faults") {
        FFaults.clear();
    } else if (action == u"expire-sessions") {
        FState.ExpireSessions();
    } else if (action == u"clock") {
        // "offsetSeconds" sets the offset absolutely and "advanceSeconds" is then added to it, so
        // 60 and 30 in one request give 90. With "advanceSeconds" alone the clock moves on from
        // where it stood.
        if (params.Contains(QStringLiteral("offsetSeconds")))
            FState.clockOffsetSeconds = params.IntByName(QStringLiteral("offsetSeconds"));
        FState.clockOffsetSeconds += params.IntByName(QStringLiteral("advanceSeconds"), 0);
    } else if (const auto control = FControls.constFind(action); control != FControls.cend()) {
        // A registered control returns an empty text when it has done its work; any other text is
        // the reason for refusal and goes back with status 409.
        const QString refusal = control.value()(FState, params);
        if (!refusal.isEmpty()) {
            reply.status = 409;
            TJson error = TJson::Object();
            error.Add("error", refusal);
            reply.body = error.ToUtf8();
            return reply;
        }
    } else {
        reply.status = 404;
        reply.body = R"({"error":"unknown control request"})";
        return reply;
    }
    reply.body = R"({"ok":true})";
    return reply;
}

void TVendorSim::SetFault(const QString &method, const TSimFault &fault)
{
    std::lock_guard lock(FLock);
    FFaults.insert(method, fault);
}

void TVendorSim::ClearFaults()
{
    std::lock_guard lock(FLock);
    FFaults.clear();
    FFaultShares.clear();
    FInjectedFaults = 0;
}

int TVendorSim::InjectedFaults() const
{
    std::lock_guard lock(FLock);
    return FInjectedFaults;
}

// fn runs with the lock held, so no request sees a half-made change. References into the state
// must not be kept after it returns, since the serving threads go on using it.
void TVendorSim::WithState(const std::function<void(TSimState &)> &fn)
{
    std::lock_guard lock(FLock);
    fn(FState);
}

void TVendorSim::ExpireSessions()
{
    WithState([](TSimState &state) { state.ExpireSessions(); });
}

// Returns a copy taken under the lock, so the caller can go through it while new requests are
// still being logged.
QList<TSimRequest> TVendorSim::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

QList<TSimRequest> TVendorSim::RequestsFor(const QString &method) const
{
    std::lock_guard lock(FLock);
    QList<TSimRequest> result;
    for (const auto &request : FRequests)
        if (request.method == method)
            result.append(request);
    return result;
}

int TVendorSim::CountFor(const QString &method) const
{
    return RequestsFor(method).size();
}

void TVendorSim::ClearRequests()
{
    std::lock_guard lock(FLock);
    FRequests.clear();
}

// Decodes parameters and bearer token before the lock is taken, as this touches nothing but the
// request itself. JSON, form and query input all end up in params, so handlers read them in one
// way.
TVendorSim::TReply TVendorSim::Handle(TSimRequest request)
{
    const QByteArray contentType = request.Header("Content-Type");
    request.contentType = contentType;
    request.params = TJson::Object();
    if (contentType.startsWith("application/json")) {
        request.shape = TSimRequest::TShape::Json;
        request.params = TJson::Parse(request.body);
    } else if (!request.body.isEmpty()) {
        // Any body not declared as JSON is read as a form, whatever its content type says.
        request.shape = TSimRequest::TShape::Form;
        // Form bodies percent-encode every reserved byte; "+" stands for a blank as browsers send it.
        QByteArray body = request.body;
        // Must come before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes
        // "a b+c".
        body.replace('+', ' ');
        const QUrlQuery form(QString::fromUtf8(body));
        for (const auto &item : form.queryItems(QUrl::FullyDecoded))
            request.params.Add(item.first, item.second);
    } else {
        // With no body the query supplies the parameters, except for the two members that
        // accompany a call and are not arguments of the method.
        for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
            if (item.first != QLatin1String("reqid") && item.first != QLatin1String("vlmuid"))
                request.params.Add(item.first, item.second);
    }
    const QByteArray authorization = request.Header("Authorization");
    if (authorization.startsWith("Bearer "))
        request.bearer = QString::fromUtf8(authorization.mid(7)).trimmed();

    // The reply is written out after the lock is left: a large page is encoded while other requests are
    // answered.
    TJson body;
    // Answer either completes the reply itself, leaving body null, or fills body for encoding
    // here.
    TReply reply = Answer(request, body);
    if (!body.IsNull())
        reply.body = body.ToUtf8();
    return reply;
}

// Runs one request under the lock. The order sets the precedence: control requests, transport
// faults, pages, files, then method lookup, request id and authorisation, and last the handler
// with the faults that alter its reply.
TVendorSim::TReply TVendorSim::Answer(const TSimRequest &request, TJson &body)
{
    std::lock_guard lock(FLock);
    // Handled before logging and fault lookup, so a test's control requests neither show up in its
    // request log nor use up a fault.
    if (request.method.startsWith(QLatin1String(ControlPrefix)))
        return HandleControl(request);
    // Logged before anything can refuse it, so requests that end in a fault, a 404 or a 401 are
    // counted as well.
    FRequests.append(request);
    if (FRequests.size() > MaxLoggedRequests)
        FRequests.removeFirst();

    TReply reply;
    TSimFault fault;
    auto faultIt = FFaults.find(request.method);
    // A count of 0 means the fault is used up; a negative one never runs out.
    if (faultIt != FFaults.end() && faultIt->times != 0) {
        bool hit = true;
        // Spreads the hits evenly instead of drawing at random, so runs are repeatable. At 30
        // percent the share goes 30, 60, 90, 120: the fourth request is hit and 20 is carried
        // over, which makes 30 hits in the first 100 requests.
        if (faultIt->percent < 100) {
            int &share = FFaultShares[request.method];
            share += qMax(0, faultIt->percent);
            hit = share >= 100;
            if (hit)
                share -= 100;
        }
        if (hit) {
            // Copied for this request before the stored count drops. Without a hit, fault keeps
            // its defaults.
            fault = *faultIt;
            if (faultIt->times > 0)
                --faultIt->times;
            ++FInjectedFaults;
        }
    }
    reply.delayMs = fault.delayMs;
    // Returns before any lookup, so the handler does not run and the state stays as it was, as
    // when a gateway fails in front of the service.
    if (fault.httpStatus != 0) {
        reply.status = fault.httpStatus;
        reply.contentType = "text/html";
        reply.body = "<html><body><h1>" + QByteArray::number(fault.httpStatus) + "</h1></body></html>";
        return reply;
    }
    if (fault.nonJson) {
        reply.contentType = "text/html;charset=UTF-8";
        reply.body = QString::fromUtf8("<html><body>网关维护中</body></html>").toUtf8();
        return reply;
    }

    // Pages are matched by path alone, whatever the host, and come before methods. They need
    // neither request id nor token, so the context carries user id 0.
    if (const auto page = FPages.constFind(request.method); page != FPages.cend()) {
        TSimContext context{*this, FState, request, 0};
        const TSimPage answer = page.value()(context);
        reply.status = answer.status;
        reply.contentType = answer.contentType;
        reply.body = answer.body;
        return reply;
    }

    // The update mirrors: plain file downloads.
    if (request.method.startsWith(QLatin1String("update/")) || request.method.contains(QLatin1String("/update/")) ||
        request.method.startsWith(QLatin1String("files/")) || request.method.startsWith(QLatin1String("template/")) ||
        request.method.contains(QLatin1String("/template/"))) {
        const auto file = FState.files.constFind(request.method);
        if (file == FState.files.cend()) {
            reply.status = 404;
            reply.contentType = "text/html";
            reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
        } else {
            reply.contentType = request.method.endsWith(QLatin1String(".zip")) ? "application/zip" : "application/octet-stream";
            reply.body = file.value();
        }
        return reply;
    }

    // A method registered for this very gateway wins over the "*" entry of the same name.
    auto methodIt = FMethods.constFind(request.gateway + '/' + request.method);
    const bool gatewayMethod = methodIt != FMethods.cend();
    if (!gatewayMethod)
        methodIt = FMethods.constFind("*/" + request.method);
    if (methodIt == FMethods.cend()) {
        reply.status = 404;
        reply.contentType = "text/plain";
        reply.body = "no such method: " + (request.gateway + '/' + request.method).toUtf8();
        return reply;
    }
    // Every gateway request is numbered by the client; a full-URL post (gateway "*") is not.
    if (gatewayMethod && !SimRequestIdValid(request.query.queryItemValue(QStringLiteral("reqid")))) {
        reply.status = 400;
        reply.contentType = "text/plain";
        reply.body = "bad reqid";
        return reply;
    }

    // Stays 0 unless the bearer token belongs to a live session; a handler behind a pre-login
    // token therefore sees 0.
    qint64 userId = 0;
    const bool needsBearer = methodIt->auth != TSimAuth::None;
    if (needsBearer && request.bearer.isEmpty()) {
        reply.status = 401;
        reply.contentType = "text/plain";
        reply.body = "missing bearer token";
        return reply;
    }
    // A live session satisfies both kinds. For Session, an unknown token and an expired one give
    // the same expired reply. For PreLogin, an expired session is reported as such, while a token
    // that is no session at all must pass the pre-login check.
    if (methodIt->auth == TSimAuth::Session || methodIt->auth == TSimAuth::PreLogin) {
        const auto session = FState.sessions.constFind(request.bearer);
        if (session != FState.sessions.cend() && !FState.expired.value(request.bearer))
            userId = session.value();
        else if (methodIt->auth == TSimAuth::Session || session != FState.sessions.cend())
            body = ExpiredReply();
        else if (!SimPreLoginTokenValid(request.bearer))
            body = SimBadPreLogin();
    }
    // An injected expiry takes effect before the handler, so the refused call changes nothing. The
    // other codes further down replace the reply after the handler has run, and its changes to the
    // state remain.
    if (body.IsNull() && fault.code == 3)
        body = ExpiredReply();
    if (body.IsNull()) {
        TSimContext context{*this, FState, request, userId};
        body = methodIt->handler(context);
        // A page a browser shows (a marketplace's verification page), not a gateway reply.
        if (body.IsObject() && body.Contains("__html")) {
            reply.contentType = "text/html;charset=UTF-8";
            reply.body = body.ValueByName("__html").toUtf8();
            body = TJson();
            return reply;
        }
        // Code 4 puts the handler's data into the message as JSON text: data {"userId":10001} is
        // sent as a string in "msg", with no "data" member.
        if (fault.code == 4) {
            const TJson data = body["data"];
            body = SimFail(4, QString::fromUtf8(data.ToUtf8()));
        } else if (fault.code != 0) {
            body = SimFail(fault.code, fault.code == 6 ? QString::fromUtf8("客户端版本过低，请升级后使用")
                                                       : QString::fromUtf8("模拟错误 ") + QString::number(fault.code));
        }
        // Moves the content of "data" up beside the envelope:
        // {"flag":true,"data":{"userId":10001}} becomes {"flag":true,"userId":10001}. Anything
        // other than an object goes under "list", and null disappears.
        if (fault.noData) {
            TJson *data = body.Find("data");
            if (data) {
                // The copy is needed because data points into body and Remove destroys what it
                // points to.
                const TJson moved = *data;
                body.Remove("data");
                if (moved.IsObject()) {
                    for (int i = 0; i < moved.Count(); ++i)
                        body.Add(moved.NameAt(i), moved[i]);
                } else if (!moved.IsNull()) {
                    body.Add("list", moved);
                }
            }
        }
    }
    // Covers refusals made here as well as handler replies. Bodies without "flag" are not in the
    // envelope form and stay as they are, and a time set by the handler is kept.
    if (body.Contains("flag") && !body.Contains("time"))
        body.Add("time", ServerTimeText(FState));
    return reply;
}

// Small probes for testing the exchange itself. Their handlers check nothing, since Answer has
// settled the session before they run.
void TVendorSim::RegisterCoreMethods()
{
    // Sign-in and the account's calls live in login_methods.cpp.
    // Answers code 3 for an expired or unknown session until the client signs in again.
    AddMethod("core-v4", "SessionCheck", TSimAuth::Session, [](TSimContext &context) {
        TJson data = TJson::Object();
        data.Add("userId", context.userId);
        return SimOk(data);
    });
    // Gives back what arrived: the parameters, the query, the shape.
    AddMethod("core-v4", "EchoParams", TSimAuth::Session, [](TSimContext &context) {
        TJson data = TJson::Object();
        data.Add("params", context.request.params);
        TJson query = TJson::Object();
        // The query is read from the request, not from params, so the request id shows up here
        // even though Handle keeps it out of the parameters.
        for (const auto &item : context.request.query.queryItems(QUrl::FullyDecoded))
            query.Add(item.first, item.second);
        data.Add("query", query);
        data.Add("shape", context.request.shape == TSimRequest::TShape::Json   ? "json"
                          : context.request.shape == TSimRequest::TShape::Form ? "form"
                                                                                : "empty");
        return SimOk(data);
    });
    // The same without a session: pre-login calls and bare-URL requests.
    AddMethod("core-v4", "PublicEcho", TSimAuth::None, [](TSimContext &context) {
        TJson data = TJson::Object();
        data.Add("params", context.request.params);
        return SimOk(data);
    });
}
