// pdd_waybill_bench — a Pinduoduo shop's cloud waybills as the print window asks for them: 500 orders in one
// apply, one job per order on the worker pool, against vendor-sim on 127.0.0.1 answering each
// "pdd.waybill.get" 100 ms late; the wall time is set against the latency floor of the parallelism the
// apply runs with (the worker pool's and the HTTP pool's limits, whichever is lower): ceil(500 / P) × 100 ms.
// Beside it, the print program's "print" message of 500 orders built from their issued print data.
#include "adapters/pdd/pdd_order_item.h"
#include "adapters/pdd/pdd_waybill_shop_service.h"
#include "pdd_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr int Orders = 500;
// Used both as the simulator's delay and in the floor, so the two cannot drift apart.
constexpr int LatencyMs = 100;

// Members are destroyed in reverse order, so the simulator, declared first, outlives the service,
// shop and session that use it.
struct TWaybillRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TPinDuoDuoShopItem> shop;
    std::shared_ptr<TPinDuoDuoWaybillShopService> service;

    TWaybillRoad()
    {
        // The simulator starts first because the sign-in needs its port.
        const quint16 port = sim.Start();
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        BindSimPddShop(sim);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimPddShop();
        service = std::dynamic_pointer_cast<TPinDuoDuoWaybillShopService>(shop->GetWaybillService());
        // The templates are read once before the timed applies, as the print window reads them first.
        service->GetTemplates(QStringLiteral("YTO"));
        // The delay is set last and for this one method only, so the sign-in and the template read
        // above are not slowed by it.
        TSimFault late;
        late.delayMs = LatencyMs;
        sim.SetFault(QStringLiteral("pdd.waybill.get"), late);
    }
};

// Shared by both benchmarks and by MakeOrders; the first call does the whole setup, so it should
// come before a timed loop.
TWaybillRoad &Road()
{
    static TWaybillRoad road;
    return road;
}

// The round is part of the serial number: order 0 is "24121-100000" in round 1 and "24122-100000"
// in round 2, so no apply repeats the orders of an earlier one.
TOrderItems MakeOrders(int round)
{
    TOrderItems orders;
    for (int i = 0; i < Orders; ++i) {
        auto order = std::make_shared<TPinDuoDuoOrderItem>(Road().shop, QStringLiteral("2412%1-%2").arg(round).arg(100000 + i));
        order->SetSource(TOrderSource::osPinduoduo);
        order->SetReceiverName(QStringLiteral("~收件人%1~").arg(i));
        // Adding to 10000000 keeps eight digits: order 7 gets "$13810000007$".
        order->SetReceiverMobile(QStringLiteral("$138%1$").arg(10000000 + i));
        order->SetProvince(QStringLiteral("浙江省"));
        order->SetCity(QStringLiteral("杭州市"));
        order->SetCounty(QStringLiteral("西湖区"));
        order->SetAddress(QStringLiteral("~文三路 %1 号~").arg(i));
        TContactData &sender = order->GetSender();
        sender.SetName(QStringLiteral("王店长"));
        sender.SetMobile(QStringLiteral("13900001111"));
        sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("文一西路 998 号"));
        orders.push_back(order);
    }
    return orders;
}

void BM_ApplyFiveHundredInParallel(benchmark::State &state)
{
    TWaybillRoad &road = Road();
    const int parallel = std::min(Workers().MaxWorkers(), THttpPool::Shared().MaxConcurrent());
    // With P = 64, 500 / 64 = 7.8 rounds up to 8 waves, so the floor is 800 ms. Without the cast
    // to double, integer division would drop the last, partly filled wave before ceil sees it.
    const double floorMs = std::ceil(double(Orders) / parallel) * LatencyMs;
    // Counts on across the iterations and is raised before use, so the applies start at 1 and
    // round 0 is left to the print message benchmark.
    int round = 0;
    double worst = 0;
    for (auto _ : state) {
        // Building 500 orders is kept out of the measured time.
        state.PauseTiming();
        const TOrderItems orders = MakeOrders(++round);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const auto results = road.service->ApplyWaybills(orders, QStringLiteral("YTO"), nullptr, QString());
        // The library reports an average over the iterations, so the slowest apply is kept
        // separately, in whole milliseconds.
        worst = std::max(worst, double(timer.elapsed()));
        benchmark::DoNotOptimize(results);
        state.PauseTiming();
        // Each order must have exactly one entry with code 0, since an apply that fails early
        // would look fast. The check runs with the clock stopped.
        for (const IWaybillPrintDataPtr &data : results)
            if (data->GetCount() != 1 || data->GetCode(0) != 0)
                state.SkipWithError("an order got no number");
        state.ResumeTiming();
    }
    state.counters["parallel"] = parallel;
    state.counters["floor_ms"] = floorMs;
    // A worst apply of 1,000 ms over a floor of 800 ms gives 1.25; the nearer to 1, the less time
    // is spent beyond the simulated delay.
    state.counters["worst_over_floor"] = worst / floorMs;
}
// Wall time is what counts here: the work runs on pool threads and mostly waits for answers, which
// the calling thread's CPU time would not show.
BENCHMARK(BM_ApplyFiveHundredInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BuildPrintMessageOfFiveHundred(benchmark::State &state)
{
    TWaybillRoad &road = Road();
    const TOrderItems orders = MakeOrders(0);
    for (const IOrderItemPtr &order : orders) {
        // The entry is added to the print data that belongs to the order, because
        // BuildPrintCommand below is given only the orders.
        auto data = TPinDuoDuoWaybillShopService::PrintDataOf(order);
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), 0);
        TJson printData = TJson::Object();
        // Filler of fixed length, so these two fields take the same space in the message for every
        // order.
        printData.Add(QStringLiteral("encryptedData"), QString(600, u'e'));
        printData.Add(QStringLiteral("signature"), QString(172, u's'));
        printData.Add(QStringLiteral("templateUrl"), QStringLiteral("https://file-link.pinduoduo.com/yto_one"));
        printData.Add(QStringLiteral("ver"), QStringLiteral("3"));
        printData.Add(QStringLiteral("waybillCode"), QStringLiteral("YT77") + order->GetSerialNo());
        item.Add(QStringLiteral("data"), printData);
        data->Data().Add(item);
        // Index 0 is the entry added just above, so the Add has to come first.
        data->SetUserTemplateUrl(0, QStringLiteral("http://127.0.0.1:18080/templates/custom/Pdd1YTO.custom.xml"));
        data->GetUserData(0).Set(QStringLiteral("text_1"), QStringLiteral("订单编号：") + order->GetSerialNo());
    }
    for (auto _ : state) {
        const TJson command = road.service->BuildPrintCommand(orders, 1, Orders, false);
        // Turning the message into UTF-8 is part of the timed work, not just building the JSON
        // tree.
        benchmark::DoNotOptimize(command.ToUtf8());
    }
}
// No iteration count is fixed, so the library may call the function several times to find one;
// each call then prepares its own orders.
BENCHMARK(BM_BuildPrintMessageOfFiveHundred)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
