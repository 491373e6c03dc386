// 1,000 POSTs of a 2 KB JSON body to a local QHttpServer: through the request pool (waiting form, and the
// callback form all at once), and through a bare libcurl loop on one easy handle, for comparison.
#include "runtime/http_pool.h"

#include <QCoreApplication>
#include <QHttpServer>
#include <QThread>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <future>

namespace {

constexpr int PostsPerRun = 1000;

// Built once and returned by reference, so the pointer that BareCurlLoop gives to libcurl stays
// valid between calls.
const QByteArray &Body()
{
    static const QByteArray body = [] {
        QByteArray out = R"({"method":"TaobaoTradesSoldGet","shopId":1001,"params":{"fields":")";
        // The opening text is 66 bytes and each pass adds 34. After 57 passes the length is 2004,
        // still under 2008, so a 58th brings it to 2038; the closing text adds 31, for 2069 bytes
        // in all.
        while (out.size() < 2048 - 40)
            out += "tid,status,payment,receiver_state,";
        out += R"(","page_no":1,"page_size":100}})";
        return out;
    }();
    return body;
}

// A gateway-like peer on its own thread: a small JSON answer to every POST.
class TLocalServer {
public:
    // FContext is moved to the new thread so that calls invoked on it run there. The server is
    // thus created on, and served by, that thread's event loop. The blocking call returns only
    // when the lambda is done, so FPort is set before Url can be used; made from the server thread
    // itself, it would deadlock.
    TLocalServer()
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(&FContext, [this] {
            FServer = new QHttpServer;
            FServer->route("/core-v4/TradeGet", [](const QHttpServerRequest &request) {
                // The answer reports the size of the body received, so the 2069-byte request gets
                // back "size":2069.
                QHttpServerResponse response("application/json",
                                             R"({"code":0,"flag":true,"msg":"","data":{"size":)" +
                                                 QByteArray::number(request.body().size()) + "}}");
                return response;
            });
            // Port 0 lets the system pick a free port, and listen returns the one chosen.
            FPort = FServer->listen(QHostAddress::LocalHost, 0);
        }, Qt::BlockingQueuedConnection);
    }
    // The server is deleted on the thread it belongs to, which needs the event loop still running,
    // so quit comes afterwards. The wait is required because destroying a QThread that is still
    // running aborts the program.
    ~TLocalServer()
    {
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/core-v4/TradeGet").arg(FPort); }

private:
    QThread FThread;
    QObject FContext;
    QHttpServer *FServer = nullptr;
    quint16 FPort = 0;
};

TLocalServer &Server()
{
    static TLocalServer server;
    return server;
}

// Asking for the URL starts the local server if it isn't up yet, even for the instant-engine
// benchmark, which sends nothing to it.
THttpRequest Request()
{
    THttpRequest request;
    request.url = Server().Url();
    request.body = Body();
    request.contentType = "application/json; charset=utf-8";
    request.headers = {{"Authorization", "Bearer 0123456789abcdef"}};
    return request;
}

// Serves as both write and header callback in BareCurlLoop, each with its own buffer. Returning
// less than it was given would make libcurl fail the transfer.
size_t Collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

void BareCurlLoop(benchmark::State &state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QByteArray url = Server().Url().toUtf8();
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Authorization: Bearer 0123456789abcdef");
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    // A header name with nothing after the colon tells libcurl to drop that header. Otherwise it
    // may add Expect: 100-continue to a larger POST and pause for the interim reply.
    headers = curl_slist_append(headers, "Expect:");
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < PostsPerRun; ++i) {
            // Both buffers last for one POST, so the WRITEDATA and HEADERDATA options must be set
            // again each time; a pointer left from the previous pass would refer to a destroyed
            // object. The handle itself is reused, which lets the connection stay open.
            QByteArray body;
            QByteArray received;
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
            // The argument is variadic and isn't converted, so the cast must match the curl_off_t
            // this option expects.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body().size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, Body().constData());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Collect);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
            long status = 0;
            // The status is asked for only after a successful transfer, and one POST adds at most
            // one failure whichever check fails. The run carries on and shows the total in a
            // counter.
            if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
                || status != 200)
                ++failures;
            benchmark::DoNotOptimize(body.data());
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.counters["failures"] = failures;
    state.SetItemsProcessed(state.iterations() * PostsPerRun);
}
BENCHMARK(BareCurlLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each Send returns before the next begins, so this benchmark has one exchange under way at a
// time, like the bare loop it is compared with.
void PoolSendWaiting(benchmark::State &state)
{
    THttpPool &pool = THttpPool::Shared();
    const THttpRequest request = Request();
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < PostsPerRun; ++i) {
            const THttpReply reply = pool.Send(request);
            if (reply.status != 200)
                ++failures;
            benchmark::DoNotOptimize(reply.body.data());
        }
    }
    state.counters["failures"] = failures;
    state.SetItemsProcessed(state.iterations() * PostsPerRun);
}
BENCHMARK(PoolSendWaiting)->Unit(benchmark::kMillisecond)->UseRealTime();

// All 1,000 handed over at once: up to 50 on the wire together.
void PoolSendAsyncAll(benchmark::State &state)
{
    THttpPool &pool = THttpPool::Shared();
    const THttpRequest request = Request();
    std::atomic<int> failures{0};
    for (auto _ : state) {
        // The callbacks hold left and all by reference, so both have to stay alive until the wait
        // at the end of the iteration returns.
        std::atomic<int> left{PostsPerRun};
        std::promise<void> all;
        for (int i = 0; i < PostsPerRun; ++i) {
            pool.SendAsync(request, [&](const THttpReply &reply) {
                if (reply.status != 200)
                    failures.fetch_add(1);
                // fetch_sub yields the value before the subtraction, so the results run from 1000
                // down to 1 and exactly one callback, the last to count down, sees 1. That matters
                // because a promise can be fulfilled only once.
                if (left.fetch_sub(1) == 1)
                    all.set_value();
            });
        }
        all.get_future().wait();
    }
    state.counters["failures"] = failures.load();
    state.SetItemsProcessed(state.iterations() * PostsPerRun);
}
BENCHMARK(PoolSendAsyncAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pool's own share of an exchange: an engine that answers at once, so what is left is the slot, the
// settings snapshot, the timing and the reply's copies.
class TInstantEngine : public IHttpEngine {
public:
    // Ignores the request, the settings and the flag, and opens no connection.
    THttpReply Perform(const THttpRequest &, const THttpExchangeSettings &, const std::atomic<bool> &) override
    {
        THttpReply reply;
        reply.status = 200;
        reply.statusText = QStringLiteral("OK");
        reply.body = R"({"code":0,"flag":true,"msg":"","data":{}})";
        return reply;
    }
};

void PoolOwnCostWithInstantEngine(benchmark::State &state)
{
    // A pool of its own, because the engine is handed over at construction; the shared pool keeps
    // its own engine.
    THttpPool pool(THttpPool::DefaultMaxConcurrent, std::make_shared<TInstantEngine>());
    // The route is not dialled, since TInstantEngine ignores its settings.
    pool.SetConnectTo("core-v4.gateway.velmora.test", 443, "127.0.0.1", 8443);
    const THttpRequest request = Request();
    for (auto _ : state) {
        for (int i = 0; i < PostsPerRun; ++i)
            benchmark::DoNotOptimize(pool.Send(request).status);
    }
    state.SetItemsProcessed(state.iterations() * PostsPerRun);
}
BENCHMARK(PoolOwnCostWithInstantEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; whatever is left is reported here, so a
    // mistyped flag ends the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Called while the application object still exists and before the static local server is
    // destroyed at exit.
    THttpPool::Shared().Shutdown();
    return 0;
}
