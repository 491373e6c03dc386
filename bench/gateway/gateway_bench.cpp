// gateway_bench — 2,000 gateway calls through TVlmHelper to vendor-sim, beside 2,000 bare libcurl POSTs of
// the same bodies with the same headers to the same server; the difference is the client's own cost
// (building the request, normalising the reply, logging at info level).
#include "platform/model/http_pair.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"
#include "vendor_sim/vendor_sim.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Each of the three registrations below takes this as its fixed iteration count, so their averages
// rest on the same number of exchanges.
constexpr int Calls = 2000;

TVendorSim *Sim = nullptr;
// Set in main once the simulator has started and read by BareCurl to build its route; zero means
// the start failed, and main then returns before a benchmark runs.
quint16 Port = 0;

// One parameter list feeds all three benchmarks: GatewayRest hands over the pairs themselves,
// while PoolSend and BareCurl serialise them with HttpPairsToJson. A change here therefore moves
// all three measurements together.
THttpPairs OrderListPairs()
{
    THttpPairs pairs;
    pairs.push_back(HttpPair("startCreated", QStringLiteral("2026-01-01 00:00:00"), true));
    pairs.push_back(HttpPair("endCreated", QStringLiteral("2026-01-02 00:00:00"), true));
    pairs.push_back(HttpPair("status", QStringLiteral("WAIT_SELLER_SEND_GOODS")));
    pairs.push_back(HttpPair("pageNo", qint64(1)));
    pairs.push_back(HttpPair("pageSize", qint64(100)));
    pairs.push_back(HttpPair("useHasNext", true));
    pairs.push_back(HttpPair("fields", QStringLiteral("tid,status,payment,receiver_name,receiver_mobile,orders")));
    pairs.push_back(HttpPair("buyerNick", QStringLiteral("买家昵称"), false, false, true));
    pairs.push_back(HttpPair("shopId", qint64(770001)));
    return pairs;
}

void GatewayRest(benchmark::State &state)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // Built outside the loop, so the timing covers what Rest does with the pairs and not the
    // making of the list.
    const THttpPairs pairs = OrderListPairs();
    for (auto _ : state) {
        const IVlmResponsePtr reply = helper.Rest("EchoParams", pairs, "core-v4");
        if (!reply->GetSuccess())
            state.SkipWithError("gateway call failed");
        benchmark::DoNotOptimize(reply->GetData());
    }
}

// The same exchange through the HTTP pool alone, to tell the pool's share from the gateway client's.
void PoolSend(benchmark::State &state)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    THttpRequest request;
    request.url = helper.GatewayUrl("core-v4", "EchoParams");
    // Serialised once before the timed loop. GatewayRest starts from the pairs on every iteration,
    // so the gap between the two results shows the work around the pool.
    request.body = HttpPairsToJson("EchoParams", OrderListPairs()).ToUtf8();
    request.contentType = "application/json;charset=UTF-8";
    request.headers = {{"Authorization", "Bearer " + helper.GetAccessToken().toUtf8()}};
    for (auto _ : state) {
        const THttpReply reply = THttpPool::Shared().Send(request);
        if (reply.status != 200)
            state.SkipWithError("pool send failed");
        benchmark::DoNotOptimize(reply.body.data());
    }
}

// A write callback for libcurl, which may deliver one reply in several pieces, hence the append.
// It has to return the number of bytes it was given; another count makes libcurl abort the
// transfer with a write error.
size_t Collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

void BareCurl(benchmark::State &state)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QByteArray body = HttpPairsToJson("EchoParams", OrderListPairs()).ToUtf8();
    const QByteArray authorization = "Authorization: Bearer " + helper.GetAccessToken().toUtf8();
    // The format is host, port, target host, target port. Requests for the gateway name on port 80
    // are dialled to the simulator's port on the loopback interface, while the URL and the Host
    // header keep the gateway name. The entry applies only when host and port match those of the
    // URL.
    const QByteArray connectTo = QStringLiteral("core-v4.gw.velmora.test:80:127.0.0.1:%1").arg(Port).toUtf8();
    const QByteArray url = helper.GatewayUrl("core-v4", "EchoParams").toUtf8();

    // One handle serves all iterations, so its options stay set and libcurl can keep the
    // connection open from one POST to the next.
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, authorization.constData());
    headers = curl_slist_append(headers, "Content-Type: application/json;charset=UTF-8");
    curl_slist *routes = curl_slist_append(nullptr, connectTo.constData());
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, routes);
    // libcurl keeps this pointer without copying the bytes, so body has to outlive the last
    // perform. Setting it also turns the request into a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    for (auto _ : state) {
        // Collect only appends, so without this the string would grow by one reply per iteration.
        reply.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("curl failed");
        benchmark::DoNotOptimize(reply.data());
    }
    // The handle holds only pointers to both lists, so they may be freed only after the last
    // transfer.
    curl_slist_free_all(routes);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

}  // namespace

// Real time is reported because an exchange is mostly spent waiting for the server, which CPU time
// of this thread would leave out.
BENCHMARK(BareCurl)->Iterations(Calls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PoolSend)->Iterations(Calls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GatewayRest)->Iterations(Calls)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    TAppPaths::SetDataDir(data.path());
    TLog::Init();
    TLog::SetLevel(TLogLevel::Info);

    TVendorSim sim;
    Sim = &sim;
    Port = sim.Start();
    if (Port == 0)
        return 1;
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // Has to come before the login below, because it points the helper at the port the simulator
    // was given.
    helper.SetConfig(TGatewayConfig::ForSimulator(Port));
    // Sign in once so both sides carry the same session token.
    const TVlmRequestPtr login = helper.NewRequest("UserLogin", "oauth-v6");
    login->GetJsonParams() = TJson::Parse(QByteArray(R"({"userName":"velmora","userPwd":"velmora-pass"})"));
    const IVlmResponsePtr reply = login->Execute();
    if (!reply->GetSuccess())
        return 1;
    // PoolSend and BareCurl read the token when they are run, so it must be stored before
    // RunSpecifiedBenchmarks.
    helper.SetAccessToken(reply->GetData().ValueByName("accessToken"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The client goes first, while the simulator is still up, and the log is shut down last.
    TVlmHelper::DestroyCurrent();
    sim.Stop();
    TLog::Shutdown();
    return 0;
}
