/*
 * Drives the HTTP pool against servers on the loopback address and checks what reaches the server
 * and what comes back. Requests go out through Send, which returns the reply, or SendAsync, which
 * hands it to a callback; the tests turn callbacks into futures to wait for them. The main fixture
 * starts its server at the first Request(), so routes have to be added before that. Handlers run
 * on the server's thread, so state they share with a test is locked, atomic, or read after the
 * reply is in. Made-up host names reach the local servers through SetConnectTo or a host resolver.
 */
#include "runtime/http_pool.h"

#include "runtime/json.h"

#include "http_test_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <list>

namespace {

QString MethodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("OTHER");
    }
}

// Answers with what arrived: method, query, body and the headers (names in lower case).
void Echo(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    TJson echo = TJson::Object();
    echo.Add("method", MethodName(request.method()));
    echo.Add("query", request.url().query());
    echo.Add("body", QString::fromUtf8(request.body()));
    TJson &headers = echo.ForcePath("headers");
    headers = TJson::Object();
    // Values are decoded as UTF-8 so that the Chinese header value sent by the body test can be
    // compared as text.
    for (const auto &header : request.headers())
        headers.Add(QString::fromLatin1(header.first.toLower()), QString::fromUtf8(header.second));
    responder.write(echo.ToUtf8(), {{"Content-Type", "application/json"}, {"X-Reply", "echo"}});
}

// Gives each test its own server and pool, so time-outs, routes and connection counts do not carry
// over between tests. FPool is declared last and therefore destroyed first, while the server and
// the stall fields used by its handler still exist.
class HttpPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        FServer.Route("/echo", &Echo);
        // Keeps the responder without writing to it, so the exchange stays open until the client
        // gives up. The list needs no lock because it stays on the server thread; the counter
        // does, because the test thread waits on it.
        FServer.Route("/stall", [this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
            FStalled.push_back(std::move(responder));
            std::lock_guard<std::mutex> guard(FStallLock);
            ++FStallCount;
            FStallArrived.notify_all();
        });
    }
    void TearDown() override
    {
        // Kept responders go before the server does.
        FServer.Run([this] { FStalled.clear(); });
    }

    // Starts the server on first use, so a test may add routes before.
    THttpRequest Request(const QString &path, const QByteArray &method = "POST")
    {
        // Port 0 means the server has not been started. Start() registers the routes known at that
        // moment, so one added after the first Request() is not served.
        if (FServer.Port() == 0)
            FServer.Start();
        THttpRequest request;
        request.method = method;
        request.url = FServer.Url(path);
        return request;
    }

    // Returns false if fewer than count requests have reached /stall within 10 seconds. The
    // predicate also covers requests that arrived before the wait began, whose notification has
    // already gone by.
    bool WaitForStalled(int count)
    {
        std::unique_lock<std::mutex> guard(FStallLock);
        return FStallArrived.wait_for(guard, std::chrono::seconds(10), [&] { return FStallCount >= count; });
    }

    TTestHttpServer FServer;
    std::list<QHttpServerResponder> FStalled;   // server thread only
    std::mutex FStallLock;
    std::condition_variable FStallArrived;
    // Guarded by FStallLock.
    int FStallCount = 0;
    THttpPool FPool;
};

// One request for the echo route; callback chooses SendAsync over Send.
struct BodyCase {
    const char *name;
    QByteArray method;
    QByteArray contentType;
    QByteArray body;
    bool callback;
};
// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }

// The bodies hold UTF-8 text, percent escapes and an empty form field, all of which must arrive
// byte for byte, without being encoded a second time.
const BodyCase kBodyCases[] = {
    {"JsonPostWaiting", "POST", "application/json; charset=utf-8", R"({"method":"TradeGet","tid":"1234567890123"})", false},
    {"JsonPostCallback", "POST", "application/json; charset=utf-8", R"({"shop":"店铺一"})", true},
    {"FormPostWaiting", "POST", "application/x-www-form-urlencoded", "a=1&b=%E4%B8%AD&c=", false},
    {"FormPostCallback", "POST", "application/x-www-form-urlencoded", "a=1", true},
    {"EmptyPostWaiting", "POST", "", "", false},
    {"GetWaiting", "GET", "", "", false},
    {"GetCallback", "GET", "", "", true},
};

class HttpPoolBodyTest : public HttpPoolTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(HttpPoolBodyTest, CarriesMethodBodyContentTypeAndHeaders)
{
    const BodyCase &c = GetParam();
    THttpRequest request = Request("/echo?reqid=00AB-01", c.method);
    request.body = c.body;
    request.contentType = c.contentType;
    request.headers = {{"Authorization", "Bearer t0ken"}, {"X-Empty", ""}, {"X-Chinese", "中文"}};

    THttpReply reply;
    if (c.callback) {
        // The callback refers to this local promise. Waiting on its future before leaving the
        // block keeps the promise alive until the callback has set it.
        std::promise<std::pair<THttpReply, QThread *>> done;
        FPool.SendAsync(request, [&done](const THttpReply &r) { done.set_value({r, QThread::currentThread()}); });
        auto result = done.get_future().get();
        reply = result.first;
        EXPECT_NE(result.second, QThread::currentThread()) << "the callback runs on a worker";
    } else {
        reply = FPool.Send(request);
    }

    ASSERT_EQ(reply.status, 200) << reply.statusText.toStdString() << " " << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.statusText, "OK");
    EXPECT_FALSE(reply.IsTransportError());
    // Header names are looked up without regard to case: the server sends X-Reply and
    // Content-Type.
    EXPECT_EQ(reply.Header("x-reply"), "echo");
    EXPECT_EQ(reply.Header("CONTENT-TYPE"), "application/json");
    EXPECT_GE(reply.elapsedMs, 0);

    const TJson echo = TJson::Parse(reply.body);
    EXPECT_EQ(echo.ValueByName("method"), QString::fromLatin1(c.method));
    EXPECT_EQ(echo.ValueByName("query"), "reqid=00AB-01");
    EXPECT_EQ(echo.ValueByName("body").toUtf8(), c.body);
    EXPECT_EQ(echo.ValueByPath("headers.authorization"), "Bearer t0ken");
    EXPECT_EQ(echo.ValueByPath("headers.x-chinese"), QStringLiteral("中文"));
    // ItemByPath tests for presence, which comparing the value with empty text would not show.
    EXPECT_TRUE(echo.ItemByPath("headers.x-empty")) << "a header with an empty value is still sent";
    // An Expect: 100-continue header would make the client hold back the body while it waits for
    // an interim answer.
    EXPECT_FALSE(echo.ItemByPath("headers.expect"));
    // Cases without a content type do not check what, if anything, is sent in that header.
    if (!c.contentType.isEmpty()) {
        EXPECT_EQ(echo.ValueByPath("headers.content-type").toUtf8(), c.contentType);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HttpPoolBodyTest, testing::ValuesIn(kBodyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// An HTTP error status is still a completed exchange: it comes back as the reply's status and is
// not counted as a transport error.
TEST_F(HttpPoolTest, AnUnknownPathGives404WithItsStatusText)
{
    const THttpReply reply = FPool.Send(Request("/no/such/method"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.statusText, "Not Found");
    EXPECT_FALSE(reply.IsTransportError());
}

TEST_F(HttpPoolTest, AStalledServerGivesTheTimeOutStatusAfterTheConfiguredTime)
{
    FPool.SetDefaultTimeoutMs(300);
    THttpReply reply = FPool.Send(Request("/stall"));
    EXPECT_EQ(reply.status, THttpTransport::Timeout);
    // The literal pins the number itself, so changing the constant's value fails here even though
    // the line above would still pass.
    EXPECT_EQ(reply.status, 12002);
    EXPECT_EQ(reply.statusText, QStringLiteral("操作超时"));
    EXPECT_TRUE(reply.IsTransportError());
    // The bound sits 50 ms below the configured 300 ms to allow for timer and rounding
    // differences; it shows that the pool did wait before giving up.
    EXPECT_GE(reply.elapsedMs, 250);

    // The request's own time-out wins over the pool's.
    FPool.SetDefaultTimeoutMs(60000);
    THttpRequest request = Request("/stall");
    // With 200 ms here against 60000 ms on the pool, the shorter value has to end the exchange.
    // This half uses SendAsync, so the time-out is covered on both ways of sending.
    request.timeoutMs = 200;
    std::promise<THttpReply> done;
    FPool.SendAsync(request, [&done](const THttpReply &r) { done.set_value(r); });
    reply = done.get_future().get();
    EXPECT_EQ(reply.status, THttpTransport::Timeout);
    EXPECT_EQ(reply.statusText, QStringLiteral("操作超时"));
}

// One reply encoding; where coding is empty the handler sends the plain bytes without a
// Content-Encoding header.
struct CodingCase {
    const char *name;
    QByteArray coding;
};
void PrintTo(const CodingCase &c, std::ostream *os) { *os << c.name; }

const CodingCase kCodingCases[] = {{"Gzip", "gzip"}, {"Deflate", "deflate"}, {"Identity", ""}};

class HttpPoolCodingTest : public HttpPoolTest, public testing::WithParamInterface<CodingCase> {};

TEST_P(HttpPoolCodingTest, CompressedRepliesArriveDecoded)
{
    QByteArray plain;
    // Builds 200 similar rows, so the plain body is much longer than its compressed form, and
    // undecoded bytes could not be mistaken for it.
    for (int i = 0; i < 200; ++i)
        plain += QStringLiteral("{\"tid\":%1,\"receiver\":\"浙江省杭州市\"},").arg(i).toUtf8();
    const QByteArray coding = GetParam().coding;
    // Written on the server thread and read by the test after Send has returned, when the handler
    // has already run.
    QByteArray offered;
    // Has to come before Request() below, which starts the server with the routes known by then.
    FServer.Route("/coded", [&](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        offered = request.value("Accept-Encoding");
        if (coding.isEmpty())
            responder.write(plain, {{"Content-Type", "application/json"}});
        else
            responder.write(GzipCompress(plain, coding == "gzip"),
                            {{"Content-Type", "application/json"}, {"Content-Encoding", coding}});
    });

    const THttpReply reply = FPool.Send(Request("/coded", "GET"));
    ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.body, plain);
    EXPECT_TRUE(offered.contains("gzip")) << offered.constData();
    EXPECT_TRUE(offered.contains("deflate")) << offered.constData();
}

INSTANTIATE_TEST_SUITE_P(Table, HttpPoolCodingTest, testing::ValuesIn(kCodingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Sends 60 requests to a handler that holds its responders. Fifty arrive and fill the pool while
// ten wait inside it; once the held ones are answered, the ten go out and are answered at once.
// The end state is therefore a peak of 50, 60 arrivals and 60 successes.
TEST_F(HttpPoolTest, SixtyParallelRequestsNeverRunMoreThanFiftyAtOnce)
{
    // Shared by the handler on the server thread and the test thread; the lock covers its fields
    // while exchanges run.
    struct THold {
        std::mutex lock;
        std::condition_variable changed;
        int current = 0;
        int peak = 0;
        int arrived = 0;
        bool released = false;
    } hold;
    std::list<QHttpServerResponder> held;   // server thread only
    FServer.Route("/hold", [&](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        std::unique_lock<std::mutex> guard(hold.lock);
        ++hold.arrived;
        // Requests that come after the release are answered directly and do not count towards
        // current or peak. Holding them would leave them without an answer, as the list is emptied
        // just once.
        if (hold.released) {
            responder.write("late", "text/plain");
            return;
        }
        // current counts held responders and is not lowered, so before the release it equals the
        // number of exchanges open at the server.
        hold.peak = std::max(hold.peak, ++hold.current);
        held.push_back(std::move(responder));
        hold.changed.notify_all();
    });

    // The process-wide pool is used here because its limit of 50 is the one under test.
    THttpPool &pool = THttpPool::Shared();
    const THttpRequest request = Request("/hold");
    std::atomic<int> completed{0};
    std::atomic<int> succeeded{0};
    std::promise<void> all;
    for (int i = 0; i < 60; ++i) {
        pool.SendAsync(request, [&](const THttpReply &reply) {
            if (reply.status == 200)
                succeeded.fetch_add(1);
            // fetch_add returns the old value, so just the callback that reads 59 fulfils the
            // promise; a second set_value would throw. Successes are counted first, so the total
            // is complete by the time the promise is ready.
            if (completed.fetch_add(1) + 1 == 60)
                all.set_value();
        });
    }
    {
        std::unique_lock<std::mutex> guard(hold.lock);
        // wait_for gives up the lock while it sleeps, which lets the handler go on recording
        // arrivals.
        EXPECT_TRUE(hold.changed.wait_for(guard, std::chrono::seconds(10), [&] { return hold.current >= 50; }));
        // Room for a 51st exchange to show up, were the pool not bounded.
        EXPECT_FALSE(hold.changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return hold.current > 50; }));
    }
    EXPECT_EQ(pool.Running(), 50);
    // Runs on the server thread, where the responders belong. No handler can run between setting
    // released and emptying the list, so no request is left held.
    FServer.Run([&] {
        std::lock_guard<std::mutex> guard(hold.lock);
        hold.released = true;
        for (QHttpServerResponder &responder : held)
            responder.write("held", "text/plain");
        held.clear();
    });
    // A bounded wait turns a lost callback into a test failure rather than a hang.
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(hold.peak, 50);
    EXPECT_EQ(hold.arrived, 60);
    EXPECT_EQ(succeeded.load(), 60);
}

TEST_F(HttpPoolTest, ConnectToRoutesAnyHostToTheLocalPeer)
{
    // Request() is called to start the server, because FServer.Port() is 0 until then.
    const THttpRequest local = Request("/echo");
    THttpRequest request;
    request.url = QStringLiteral("http://core-v4.gateway.velmora.test:9000/echo?reqid=1");
    // A route changes the peer that is connected to, not the request: the Host header still names
    // the host and port of the URL.
    FPool.SetConnectTo("core-v4.gateway.velmora.test", 9000, "127.0.0.1", FServer.Port());
    THttpReply reply = FPool.Send(request);
    ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
    EXPECT_EQ(TJson::Parse(reply.body).ValueByPath("headers.host"), "core-v4.gateway.velmora.test:9000");

    // A second route for the same host and port replaces the first.
    FPool.SetConnectTo("core-v4.gateway.velmora.test", 9000, "127.0.0.1", UnusedPort());
    reply = FPool.Send(request);
    EXPECT_EQ(reply.status, THttpTransport::CannotConnect);

    // An empty host and port 0 catch every address.
    FPool.ClearConnectTo();
    FPool.SetConnectTo("", 0, "127.0.0.1", FServer.Port());
    // Without a port the URL means port 80, and the Host header then carries the bare name.
    request.url = QStringLiteral("http://taobao-v8.other.velmora.test/echo");
    reply = FPool.Send(request);
    ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
    EXPECT_EQ(TJson::Parse(reply.body).ValueByPath("headers.host"), "taobao-v8.other.velmora.test");
}

// Routes for several hosts keep their order: the first entry that names the host (or any host) is the
// one taken, also for the host a redirect leads to, however often the hosts are asked.
TEST_F(HttpPoolTest, EachHostTakesItsFirstRouteAlsoAfterARedirect)
{
    // The redirect names a host that is reachable just through the route table, so a 200 means the
    // second hop was routed as well.
    FServer.Route("/moved", [](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(QByteArray(), {{"Location", "http://b.velmora.test:9001/echo"}}, QHttpServerResponder::StatusCode::Found);
    });
    const THttpRequest local = Request("/echo");
    auto send = [this](const char *url) {
        THttpRequest request;
        request.url = QString::fromLatin1(url);
        return FPool.Send(request);
    };
    FPool.SetConnectTo("a.velmora.test", 9000, "127.0.0.1", FServer.Port());
    FPool.SetConnectTo("b.velmora.test", 9001, "127.0.0.1", FServer.Port());
    FPool.SetConnectTo("c.velmora.test", 9002, "127.0.0.1", UnusedPort());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const THttpReply moved = send("http://a.velmora.test:9000/moved");
        ASSERT_EQ(moved.status, 200) << moved.errorDetail.toStdString();
        // The host that the echo saw proves that the reply came from the redirect's target and not
        // from the first address.
        EXPECT_EQ(TJson::Parse(moved.body).ValueByPath("headers.host"), "b.velmora.test:9001");
        EXPECT_EQ(send("http://c.velmora.test:9002/echo").status, THttpTransport::CannotConnect);
        EXPECT_EQ(send("http://A.VELMORA.TEST:9000/echo").status, 200) << "host names compare without case";
    }
    // A route for any host placed before b's takes b's exchanges, the redirected one too.
    FPool.ClearConnectTo();
    FPool.SetConnectTo("a.velmora.test", 9000, "127.0.0.1", FServer.Port());
    FPool.SetConnectTo("", 0, "127.0.0.1", UnusedPort());
    FPool.SetConnectTo("b.velmora.test", 9001, "127.0.0.1", FServer.Port());
    // The entry for a stands before the catch-all, so a still reaches the server.
    EXPECT_EQ(send("http://a.velmora.test:9000/echo").status, 200);
    // The catch-all stands before b's own entry, so b is sent to the port where nothing listens.
    EXPECT_EQ(send("http://b.velmora.test:9001/echo").status, THttpTransport::CannotConnect);
    // The first hop to a succeeds and the redirect to b then meets the catch-all, so the whole
    // exchange ends as CannotConnect.
    EXPECT_EQ(send("http://a.velmora.test:9000/moved").status, THttpTransport::CannotConnect);
}

// A kept handle carries each request's own method and body, whatever the one before it sent.
TEST_F(HttpPoolTest, OneHandleAfterAnotherCarriesEachRequestsOwnMethodAndBody)
{
    // Requests with a body are followed by ones without, and the methods change at every step. A
    // body or method left over from the previous request, such as "post-body" in the DELETE, would
    // show up in the echo.
    const std::pair<const char *, QByteArray> steps[] = {{"PUT", "put-body"}, {"GET", ""}, {"POST", "post-body"},
                                                         {"DELETE", ""},      {"POST", ""}, {"GET", ""}};
    for (const auto &[method, body] : steps) {
        SCOPED_TRACE(method);
        THttpRequest request = Request("/echo", method);
        request.body = body;
        const THttpReply reply = FPool.Send(request);
        ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
        const TJson echo = TJson::Parse(reply.body);
        EXPECT_EQ(echo.ValueByName("method"), QString::fromLatin1(method));
        EXPECT_EQ(echo.ValueByName("body").toUtf8(), body);
    }
    // Without this check the steps could pass on separate connections and say nothing about reuse.
    EXPECT_EQ(FServer.Connections(), 1) << "all on the one kept connection";
}

TEST_F(HttpPoolTest, TheHostResolverIsAskedFirst)
{
    QStringList asked;
    std::mutex lock;
    FPool.SetHostResolver([&](const QString &host) {
        std::lock_guard<std::mutex> guard(lock);
        asked << host;
        return host == "dns.velmora.test" ? QStringLiteral("127.0.0.1") : QString();
    });
    THttpRequest request = Request("/echo");
    // The URL carries the server's real port, so the resolver has to supply just the address and
    // no connect route is needed.
    request.url = QStringLiteral("http://dns.velmora.test:%1/echo").arg(FServer.Port());
    const THttpReply reply = FPool.Send(request);
    ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
    EXPECT_EQ(TJson::Parse(reply.body).ValueByPath("headers.host"), QStringLiteral("dns.velmora.test:%1").arg(FServer.Port()));
    // An empty answer leaves the name to the system (an address needs no look-up).
    EXPECT_EQ(FPool.Send(Request("/echo")).status, 200);
    // The resolver is asked once per request here, in order, and also when the host is already an
    // address.
    EXPECT_EQ(asked, (QStringList{"dns.velmora.test", "127.0.0.1"}));
}

// Each request finishes before the next begins, so the kept connection is free every time. The
// last one goes through SendAsync, which shows that both ways of sending draw on the same
// connection.
TEST_F(HttpPoolTest, SequentialRequestsReuseOneConnection)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(FPool.Send(Request("/echo")).status, 200);
    std::promise<int> done;
    FPool.SendAsync(Request("/echo"), [&done](const THttpReply &reply) { done.set_value(reply.status); });
    EXPECT_EQ(done.get_future().get(), 200);
    EXPECT_EQ(FServer.Connections(), 1);
}

TEST_F(HttpPoolTest, ShutdownEndsRunningExchangesAndStillRunsEveryCallbackOnce)
{
    THttpRequest request = Request("/stall");
    // A minute is far beyond the length of the test, so the exchange has to be ended by Shutdown
    // and not by its time-out.
    request.timeoutMs = 60000;
    std::promise<int> running;
    FPool.SendAsync(request, [&running](const THttpReply &reply) { running.set_value(reply.status); });
    // Waits until the server holds the request; otherwise Shutdown might meet an exchange that had
    // not yet gone out.
    ASSERT_TRUE(WaitForStalled(1));
    FPool.Shutdown();
    auto first = running.get_future();
    // A wait of zero seconds just looks at the state: the callback must have run by the time
    // Shutdown returned.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "Shutdown waits for callbacks";
    EXPECT_EQ(first.get(), THttpTransport::Cancelled);

    // After Shutdown the pool still answers, but with Cancelled, both from Send and through the
    // callback of SendAsync.
    EXPECT_EQ(FPool.Send(Request("/echo")).status, THttpTransport::Cancelled);
    std::atomic<int> calls{0};
    std::promise<int> later;
    FPool.SendAsync(Request("/echo"), [&](const THttpReply &reply) {
        calls.fetch_add(1);
        later.set_value(reply.status);
    });
    EXPECT_EQ(later.get_future().get(), THttpTransport::Cancelled);
    EXPECT_EQ(THttpTransport::Text(THttpTransport::Cancelled), QStringLiteral("操作已取消"));
    // Shutting down a second time is allowed and must not run the earlier callback again.
    FPool.Shutdown();
    EXPECT_EQ(calls.load(), 1);
}

// One way for an exchange to fail below HTTP, with the status and text the pool must report for
// it.
struct FailureCase {
    const char *name;
    const char *peerAnswer;   // nullptr: nothing listens on the port
    const char *url;          // %1: the port
    int status;
    const char *statusText;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// TruncatedBody promises 100 bytes, sends the 5 of "short" and closes, which counts as an aborted
// connection. BrokenGzip delivers exactly its 5 promised bytes, but they are not gzip data, so the
// response is invalid instead.
const FailureCase kFailureCases[] = {
    {"NothingListens", nullptr, "http://127.0.0.1:%1/x", THttpTransport::CannotConnect, "无法与服务器建立连接"},
    {"ClosedWithoutAnswer", "", "http://127.0.0.1:%1/x", THttpTransport::ConnectionAborted, "与服务器的连接异常终止"},
    {"TruncatedBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", "http://127.0.0.1:%1/x",
     THttpTransport::ConnectionAborted, "与服务器的连接异常终止"},
    {"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "http://127.0.0.1:%1/x", THttpTransport::InvalidServerResponse,
     "服务器返回的响应无效或无法识别"},
    {"BrokenGzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nabcde",
     "http://127.0.0.1:%1/x", THttpTransport::InvalidServerResponse, "服务器返回的响应无效或无法识别"},
    {"FileScheme", nullptr, "file:///etc/passwd", THttpTransport::UnrecognizedScheme, "无法识别 URL 的协议"},
    {"FtpScheme", nullptr, "ftp://127.0.0.1:%1/x", THttpTransport::UnrecognizedScheme, "无法识别 URL 的协议"},
    {"MalformedUrl", nullptr, "http://", THttpTransport::InvalidUrl, "URL 无效"},
};

// Uses raw TCP peers rather than the HTTP server fixture, because these cases need answers that
// break the protocol.
class HttpPoolFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(HttpPoolFailureTest, TransportFailuresBecomeThePoolsNumbers)
{
    const FailureCase &c = GetParam();
    // Declared before the pool and so destroyed after it, which keeps the peer listening for the
    // whole exchange.
    std::unique_ptr<TRawTcpPeer> peer;
    quint16 port = 0;
    if (c.peerAnswer) {
        peer = std::make_unique<TRawTcpPeer>(QByteArray(c.peerAnswer));
        port = peer->Port();
    } else {
        port = UnusedPort();
    }
    THttpPool pool;
    THttpRequest request;
    // replace() leaves a URL without %1 as it is, whereas arg() expects a place marker and warns
    // when there is none.
    request.url = QString::fromLatin1(c.url).replace(QLatin1String("%1"), QString::number(port));
    const THttpReply reply = pool.Send(request);
    EXPECT_EQ(reply.status, c.status) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.statusText, QString::fromUtf8(c.statusText));
    EXPECT_TRUE(reply.IsTransportError());
    EXPECT_FALSE(reply.errorDetail.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, HttpPoolFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A self-signed certificate for a vendor-like host name, made by openssl for this test.
class HttpPoolTlsTest : public testing::Test {
protected:
    // Makes the certificate, then the server, then the route. SetTls has to precede Start, which
    // reads the certificate, and the route needs the port that Start assigns.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FCertFile = FDir.filePath("cert.pem");
        const QString keyFile = FDir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", keyFile, "-out", FCertFile, "-days", "2",
                                  "-subj", "/CN=gateway.velmora.test",
                                  "-addext", "subjectAltName=DNS:gateway.velmora.test"});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
        QFile cert(FCertFile), key(keyFile);
        ASSERT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        // The key type has to match the elliptic-curve key requested from openssl above.
        FServer.SetTls(QSslCertificate(cert.readAll()), QSslKey(key.readAll(), QSsl::Ec));
        FServer.Route("/echo", &Echo);
        FServer.Start();
        // Maps the default HTTPS port to the server's real one, so the URL can name the host
        // without a port.
        FPool.SetConnectTo("gateway.velmora.test", 443, "127.0.0.1", FServer.Port());
    }

    // Declared first and so removed last; FCertFile lies inside it and has to exist for as long as
    // the pool may read it.
    QTemporaryDir FDir;
    QString FCertFile;
    TTestHttpServer FServer;
    THttpPool FPool;
};

TEST_F(HttpPoolTlsTest, TheCaFileSettingDecidesWhichServersAreTrusted)
{
    THttpRequest request;
    request.url = QStringLiteral("https://gateway.velmora.test/echo");

    // No CA file is set yet, so the self-signed certificate has no known issuer and is refused.
    THttpReply reply = FPool.Send(request);
    EXPECT_EQ(reply.status, THttpTransport::InvalidCertificateAuthority) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.statusText, QStringLiteral("证书颁发机构无效或不正确"));

    // The certificate signs itself, so it serves as its own authority. The same pool is used
    // again, so the setting must also take effect after an earlier exchange.
    FPool.SetCaFile(FCertFile);
    reply = FPool.Send(request);
    ASSERT_EQ(reply.status, 200) << reply.errorDetail.toStdString();
    EXPECT_EQ(TJson::Parse(reply.body).ValueByPath("headers.host"), "gateway.velmora.test");

    // The certificate names another host than the one addressed.
    request.url = QStringLiteral("https://127.0.0.1:%1/echo").arg(FServer.Port());
    reply = FPool.Send(request);
    EXPECT_EQ(reply.status, THttpTransport::InvalidCertificateAuthority) << reply.errorDetail.toStdString();
}

// Pins the defaults; the limit of 50 is the number that the test with sixty parallel requests
// relies on.
TEST_F(HttpPoolTest, DefaultTimeOutIsFifteenSeconds)
{
    EXPECT_EQ(FPool.DefaultTimeoutMs(), 15000);
    EXPECT_EQ(THttpPool::Shared().MaxConcurrent(), 50);
}

} // namespace
