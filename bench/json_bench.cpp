// Parses a generated 10 MB document of marketplace-like orders into TJson, into simdjson's own DOM and
// into QJsonDocument, so the three can be compared in one run.
#include "runtime/json.h"
#include "runtime/memory.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <simdjson.h>

namespace {

// Builds one large JSON text in memory and times three parsers on it. The text is made at the
// first call of Document() and kept for the process, and the fixed random seed gives the same text
// in every run, so the figures can be compared. Each benchmark fetches it before its loop and
// reports bytes per second from its size. The text ends slightly above 10 MiB, because the last
// order is always completed.
const QByteArray &Document()
{
    static const QByteArray document = [] {
        static const char *titles[] = {"夏季新款雪纺连衣裙女装", "纯棉短袖T恤男士宽松", "儿童运动鞋防滑软底",
                                       "不锈钢保温杯大容量", "家用无线吸尘器"};
        static const char *cities[] = {"杭州市", "广州市", "成都市", "北京市", "上海市"};
        QRandomGenerator random(42);
        QByteArray out = R"({"trades_sold_get_response":{"total_results":0,"trades":{"trade":[)";
        int count = 0;
        while (out.size() < 10 * 1024 * 1024) {
            if (count++)
                out += ',';
            // Ids near 3.6e18 fit a signed 64-bit integer but lie far above 2^53, so a parser that
            // kept them as doubles would lose their last digits.
            const qint64 tid = Q_INT64_C(3600000000000000000) + random.bounded(1000000000);
            // One arg() call fills both places marked %1. The day is 1 to 9 behind a fixed zero
            // and the minute 10 to 59, so the date keeps its width without padding.
            out += QStringLiteral(
                       R"({"tid":%1,"tid_str":"%1","status":"WAIT_SELLER_SEND_GOODS","buyer_nick":"买家%2",)"
                       R"("receiver_name":"张*","receiver_state":"浙江省","receiver_city":"%3",)"
                       R"("receiver_district":"西湖区","receiver_address":"文三路***号","payment":"%4.50",)"
                       R"("post_fee":"0.00","created":"2026-12-0%5 10:%6:00","seller_memo":"",)"
                       R"("seller_flag":%7,"orders":{"order":[)")
                       .arg(tid).arg(random.bounded(100000)).arg(cities[random.bounded(5)])
                       .arg(random.bounded(1000)).arg(random.bounded(1, 10)).arg(random.bounded(10, 60))
                       .arg(random.bounded(6))
                       .toUtf8();
            const int lines = 1 + random.bounded(3);
            for (int i = 0; i < lines; ++i) {
                if (i)
                    out += ',';
                out += QStringLiteral(
                           R"({"oid":%1,"num_iid":%2,"title":"%3","sku_properties_name":"颜色分类:黑色;尺码:XL",)"
                           R"("num":%4,"price":"%5.00","outer_iid":"A-%6","refund_status":"NO_REFUND"})")
                           .arg(tid + i + 1).arg(600000000000 + random.bounded(1000000))
                           .arg(titles[random.bounded(5)]).arg(1 + random.bounded(5)).arg(random.bounded(500))
                           .arg(random.bounded(9999))
                           .toUtf8();
            }
            // Closes the order array, the orders object and the trade.
            out += "]}}";
        }
        // Closes the trade array, the trades object, the response and the root.
        out += "]}}}";
        return out;
    }();
    return document;
}

void BM_TJson(benchmark::State &state)
{
    TuneMemoryAllocator();  // as the program does at start-up
    const QByteArray &doc = Document();
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so freeing the tree is part of the time.
        TJson json = TJson::Parse(doc);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

// The parse alone: the document is copied into simdjson's padded form once, outside the clock (TJson's
// own figure includes whatever copy it makes).
void BM_SimdjsonDom(benchmark::State &state)
{
    const QByteArray &doc = Document();
    // Kept outside the loop, so later passes reuse its buffers. The parsed root points into the
    // parser and is valid only until the next parse.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(doc.constData(), size_t(doc.size()));
    for (auto _ : state) {
        simdjson::dom::element root;
        auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

void BM_QJsonDocument(benchmark::State &state)
{
    const QByteArray &doc = Document();
    for (auto _ : state) {
        QJsonDocument json = QJsonDocument::fromJson(doc);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

// No iteration count is given, so the library repeats each parse until the timing is long enough.
BENCHMARK(BM_TJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QJsonDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
