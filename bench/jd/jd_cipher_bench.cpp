// jd_cipher_bench — 100,000 JD fields (names, mobiles and addresses of 25,000 orders) deciphered by one JD
// shop with DecryptBase64, its keys fetched once from vendor-sim in the process; and the same number of
// the shop's own fields enciphered and deciphered. The goal: 100,000 DecryptBase64 calls under 1 s.
#include "jd_sim_shop.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Measures the JD shop's field cipher against a simulator running in the same process. The first
// call of Bench() starts the simulator, signs in, adds the shop, prepares its key and enciphers
// both sets of test fields, all before a timed loop begins. The benchmarks then share that one
// shop and only call its cipher methods.
constexpr int Fields = 100000;

// The constructor's order matters: signing in needs the port from Start(), and PrepareKey() comes
// before the shop enciphers anything. Members are destroyed in reverse, so shop and session go
// before the simulator they talk to.
struct TJdBench {
    TJdBench()
    {
        TrustSimJdVouchers(caDir);
        const quint16 port = sim.Start();
        session = SignInAtSim(port);
        shop = AddSimJdShop();
        shop->PrepareKey();
        const char *const samples[] = {"张三", "13912345678", "浙江省杭州市西湖区文三路 100 号 3 幢 201 室", "0571-88886666"};
        sim.WithState([&](TSimState &state) {
            // Four samples and 97 suffixes give 388 different plain texts; i = 5 gives
            // 139123456785.
            for (int i = 0; i < Fields; ++i)
                fields << SimJdEncrypt(state, QString::fromUtf8(samples[i % 4]) + QString::number(i % 97));
        });
        for (int i = 0; i < Fields; ++i)
            own << shop->EncryptBase64(QStringLiteral("本店字段%1").arg(i));
    }
    QTemporaryDir caDir;
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TJDShopItem> shop;
    QStringList fields;
    QStringList own;
};

TJdBench &Bench()
{
    static TJdBench bench;
    return bench;
}

void BM_DecryptJdFields(benchmark::State &state)
{
    TJdBench &bench = Bench();
    // One iteration is 100,000 calls, so the reported milliseconds compare directly with the goal
    // of one second. DoNotOptimize() keeps the compiler from dropping the unused results.
    for (auto _ : state)
        for (const QString &field : bench.fields)
            benchmark::DoNotOptimize(bench.shop->DecryptBase64(field));
    state.counters["fields/s"] = benchmark::Counter(double(Fields) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecryptOwnFields(benchmark::State &state)
{
    TJdBench &bench = Bench();
    for (auto _ : state)
        for (const QString &field : bench.own)
            benchmark::DoNotOptimize(bench.shop->DecryptBase64(field));
    state.counters["fields/s"] = benchmark::Counter(double(Fields) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncryptOwnFields(benchmark::State &state)
{
    TJdBench &bench = Bench();
    for (auto _ : state)
        for (int i = 0; i < Fields; ++i)
            benchmark::DoNotOptimize(bench.shop->EncryptBase64(QStringLiteral("浙江省杭州市西湖区文三路 100 号")));
    state.counters["fields/s"] = benchmark::Counter(double(Fields) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DecryptJdFields)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecryptOwnFields)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncryptOwnFields)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveSimJdPlatform();
    // The simulator is stopped here, while app exists, because the static Bench() object is
    // destroyed only after main() returns.
    Bench().sim.Stop();
    return 0;
}
