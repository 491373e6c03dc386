// waybill_bench — 1,000 orders with one issued waybill each printed through the Cainiao print-component
// service to print-sim on 127.0.0.1 (ten documents per task, one notification per document, every
// document confirmed), beside print-sim's own time for the same exchanges in the same run. Counters:
// ours_ms (the whole call less print-sim's handling), sim_ms, and their ratio.
#include "adapters/taobao/cainiao_waybill_service.h"
#include "support/plain_platform.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <future>

namespace {

constexpr int Orders = 1000;

TOrderItems MakeOrders()
{
    TOrderItems orders;
    for (int i = 0; i < Orders; ++i) {
        auto order = std::make_shared<TPlainOrder>(nullptr, QStringLiteral("T%1").arg(i));
        auto data = std::make_shared<TBaseWaybillPrintData>(order);
        data->SetTemplateUrl(QStringLiteral("http://cloudprint.example/template/standard/101"));
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), 0);
        TJson waybill = TJson::Object();
        waybill.Add(QStringLiteral("waybillCode"), QStringLiteral("YT%1").arg(7700000000LL + i));
        waybill.Add(QStringLiteral("printData"),
                    QStringLiteral(R"({"encryptedData":"%1","signature":"MD:s","templateURL":""})").arg(QString(200, u'x')));
        item.Add(QStringLiteral("data"), waybill);
        data->Data().Add(item);
        order->GetExts()->Add(data);
        orders.push_back(order);
    }
    return orders;
}

void BM_PrintOrders_ToPrintSim(benchmark::State &state)
{
    TPrintSim sim;
    const quint16 port = sim.Start(0);
    TCaiNiaoPrintSettings settings;
    settings.port = port;
    settings.portOwners = {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    auto service = std::make_shared<TCainiaoWaybillService>(nullptr, settings);
    const TOrderItems orders = MakeOrders();
    double ours = 0;
    double simulator = 0;
    for (auto _ : state) {
        sim.ClearCommands();
        const qint64 busyBefore = sim.BusyMicroseconds();
        QElapsedTimer timer;
        timer.start();
        // The service waits only off the GUI thread.
        const bool printed = std::async(std::launch::async, [&] { return service->PrintOrders(orders, 0, 0); }).get();
        const double wallMs = double(timer.nsecsElapsed()) / 1e6;
        const double simMs = double(sim.BusyMicroseconds() - busyBefore) / 1e3;
        if (!printed || sim.PrintedDocuments().size() != Orders)
            state.SkipWithError("not every document was confirmed printed");
        ours += wallMs - simMs;
        simulator += simMs;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["sim_ms"] = simulator / n;
    state.counters["ours_per_sim"] = simulator > 0 ? ours / simulator : 0;
    state.counters["docs/s"] = benchmark::Counter(double(Orders) * n, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PrintOrders_ToPrintSim)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Warning);
    TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; },
                                [] { return QStringLiteral("Sim Printer 1"); }});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
