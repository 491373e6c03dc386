// douyin_waybill_bench — a Douyin shop's waybills as the print window asks for them and prints them: 500
// orders in one apply, one job per order on the worker pool (the range test, the number, the print data:
// three gateway calls each), against vendor-sim on 127.0.0.1 answering each "DouyinLogisticsNewCreateOrder"
// 100 ms late; the wall time is set against the latency floor of the parallelism the apply runs with:
// ceil(500 / P) × 100 ms. Beside it, 200 orders printed through print-sim, each order a task of its own
// whose print result is waited for, as the Douyin print client numbers its documents per order.
#include "adapters/douyin/douyin_order.h"
#include "adapters/douyin/douyin_waybill_shop_service.h"
#include "douyin_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <future>

namespace {

constexpr int Orders = 500;
constexpr int Printed = 200;
constexpr int LatencyMs = 100;

struct TDouyinWaybillRoad {
    TVendorSim sim;
    TPrintSim printer{TPrintSim::TProgram::Douyin};
    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> local;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TDouyinShopItem> shop;
    std::shared_ptr<TDouyinShopWaybillService> service;

    TDouyinWaybillRoad()
    {
        const quint16 port = sim.Start();
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        BindSimDouyinShop(sim);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        printer.SetVerifyIssuedData(true);
        printer.Start(0);
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Douyin.WSPort"), QString::number(printer.Port()));
        local->SetByPath(QStringLiteral("Waybill.Config.Douyin.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        shop = AddSimDouyinShop();
        service = std::dynamic_pointer_cast<TDouyinShopWaybillService>(shop->GetWaybillService());
        // The templates are read once before the timed applies, as the print window reads them first.
        service->GetTemplates(QStringLiteral("YTO"));
        TSimFault late;
        late.delayMs = LatencyMs;
        sim.SetFault(QStringLiteral("DouyinLogisticsNewCreateOrder"), late);
    }
};

TDouyinWaybillRoad &Road()
{
    static TDouyinWaybillRoad road;
    return road;
}

TOrderItems MakeOrders(int round, int count)
{
    TOrderItems orders;
    for (int i = 0; i < count; ++i) {
        auto order = std::make_shared<TDouyinOrderItem>(Road().shop, QStringLiteral("69%1%2").arg(round).arg(100000 + i));
        order->SetSource(TOrderSource::osDouyin);
        order->SetGroupNo(QString::number(i + 1));
        order->SetPackageCount(1);
        order->SetReceiverName(QStringLiteral("#收件人%1#").arg(i));
        order->SetReceiverMobile(QStringLiteral("#138%1#").arg(10000000 + i));
        order->SetProvince(QStringLiteral("浙江省"));
        order->SetCity(QStringLiteral("杭州市"));
        order->SetCounty(QStringLiteral("西湖区"));
        order->SetAddress(QStringLiteral("#文三路 %1 号#").arg(i));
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
    TDouyinWaybillRoad &road = Road();
    const int parallel = std::min(Workers().MaxWorkers(), THttpPool::Shared().MaxConcurrent());
    const double floorMs = std::ceil(double(Orders) / parallel) * LatencyMs;
    int round = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TOrderItems orders = MakeOrders(++round, Orders);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const auto results = road.service->ApplyWaybills(orders, QStringLiteral("YTO"), nullptr, QString());
        worst = std::max(worst, double(timer.elapsed()));
        benchmark::DoNotOptimize(results);
        state.PauseTiming();
        for (const IWaybillPrintDataPtr &data : results)
            if (data->GetCount() != 1 || data->GetCode(0) != 0)
                state.SkipWithError("an order got no printable number");
        state.ResumeTiming();
    }
    state.counters["parallel"] = parallel;
    state.counters["floor_ms"] = floorMs;
    state.counters["worst_over_floor"] = worst / floorMs;
}
BENCHMARK(BM_ApplyFiveHundredInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PrintTwoHundredOrdersOneTaskEach(benchmark::State &state)
{
    TDouyinWaybillRoad &road = Road();
    road.sim.ClearFaults();
    const TOrderItems orders = MakeOrders(0, Printed);
    road.service->ApplyWaybills(orders, QStringLiteral("YTO"), nullptr, QString());
    for (auto _ : state) {
        // Off the GUI thread, as the print window's print lane sends them.
        const TWaybillPrintConfirmation outcome =
            std::async(std::launch::async, [&] { return road.service->PrintOrdersConfirmed(orders, 1, Printed); }).get();
        if (outcome.PrintedOrders.size() != size_t(Printed))
            state.SkipWithError("an order was not confirmed printed");
    }
    state.counters["orders_per_s"] = benchmark::Counter(double(Printed) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintTwoHundredOrdersOneTaskEach)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
