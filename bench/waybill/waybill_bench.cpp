// waybill_bench — the two halves of a waybill run, each beside its simulator's own time for the same
// exchanges in the same run. Numbers: 1,000 downloaded Taobao orders get Cainiao waybill numbers from
// vendor-sim on 127.0.0.1 through a shop's waybill service (batches of the courier's size, the gateway
// client, the shop's call). Printing: 1,000 orders with one issued waybill each printed through the Cainiao
// print-component service to print-sim (ten documents per task, one notification per document, every
// document confirmed). The window's run: 1,000 ticked groups on SQLite taken by the electronic-waybill
// print run from the selection to the marks — prepared, numbered by vendor-sim in batches of ten, printed
// on print-sim and marked once confirmed. Counters: ours_ms (the whole call less the simulators'
// handling), sim_ms, and their ratio; for the window's run also run_cpu_ms, the processor time of the
// thread the run works on (a batch prints on a thread of its own meanwhile), ours_cpu_ms, the processor
// time of the whole process but the simulators' server threads, and sim_cpu_ms, theirs (their HTTP and
// WebSocket stacks too, which sim_ms leaves out), each also per batch of the run (ours_cpu_ms_per_batch,
// sim_cpu_ms_per_batch) with their ratio, cpu_ours_per_sim.
#include "adapters/taobao/cainiao_waybill_service.h"
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "adapters/taobao/taobao_order_item.h"
#include "platform/areas/contact_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "runtime/http_pool.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"
#include "support/plain_platform.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/log.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "platform/helpers/local_settings.h"
#include "print_windows/waybill/waybill_print_run.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <future>

#include <time.h>

// GCC 12 reads the enable_shared_from_this base of the orders and services (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

constexpr int Orders = 1000;

// Our share and the simulator's of the runs, per run, and the rate of the orders through both.
void ReportAgainstSimulator(benchmark::State &state, double oursMs, double simulatorMs, const char *rate)
{
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["sim_ms"] = simulatorMs / n;
    state.counters["ours_per_sim"] = simulatorMs > 0 ? oursMs / simulatorMs : 0;
    state.counters[rate] = benchmark::Counter(double(Orders) * n, benchmark::Counter::kIsRate);
}

// The processor time of the calling thread, or of the whole process, so far.
double CpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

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
    ReportAgainstSimulator(state, ours, simulator, "docs/s");
}

// vendor-sim, the signed-in gateway client and the seeded Taobao shop with 1,000 generated orders.
struct TNumbersRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session = std::make_shared<TTestSession>();
    std::shared_ptr<TTaobaoShopItem> shop;
    TOrderItems orders;

    TNumbersRoad()
    {
        const quint16 port = sim.Start();
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        TVlmHelper::GetCurrent().SetSwitches(TVlmSwitches());
        TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
        TVlmHelper::GetCurrent().SetSession(session);
        session->Relogin();
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        shop->SetPlatformAccountId(SimTaobao::UserId);
        std::vector<TJson> trades;
        sim.WithState([&trades](TSimState &state) {
            TSimTaobaoOrders::Configure(state, Orders, 1, 3);
            for (int i = 0; i < Orders; ++i) {
                TJson wrapped = TJson::Object();
                wrapped.Add("trade", TSimTaobaoOrders::Trade(state, QString::number(4000000000000000000LL + 1000000000LL + i)));
                trades.push_back(wrapped);
            }
        });
        // Outside the simulator's lock: reading a trade may ask the shop's secret of the gateway.
        {
            for (int i = 0; i < Orders; ++i) {
                const TJson &wrapped = trades[size_t(i)];
                auto order = std::make_shared<TTaobaoOrderItem>(shop, wrapped["trade"].ValueByName("tid"));
                order->FromJson(wrapped);
                order->SetSource(TOrderSource::osDownloadAdd);
                order->SetGroupNo(QString::number(10000 + i));
                order->SetLogisticsCompanyCode(QStringLiteral("YTO"));
                order->SetWeight(1.2f);
                TContactData &sender = order->GetSender();
                sender.SetName(QStringLiteral("王店长"));
                sender.SetMobile(QStringLiteral("13900001111"));
                sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"),
                                  QStringLiteral("文三路 1 号"));
                orders.push_back(order);
            }
        }
    }
};

void BM_ApplyWaybills_FromVendorSim(benchmark::State &state)
{
    static TNumbersRoad road;
    const auto service = std::dynamic_pointer_cast<TCainiaoWaybillShopService>(road.shop->GetWaybillService());
    const IWaybillSubscribesPtr subscribes = service->GetSubscribesByCode(QStringLiteral("YTO"), QString());
    const IWaybillSubscribeItemPtr branch = subscribes->GetSubscribeItems(0);
    const QString url = QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3");
    double ours = 0;
    double simulator = 0;
    for (auto _ : state) {
        // Orders without numbers: every one is asked for (the marketplace answers a package asked again
        // with the number it gave).
        for (const IOrderItemPtr &order : road.orders)
            order->SetLogisticsNo(QString());
        const qint64 busyBefore = road.sim.BusyMicroseconds();
        QElapsedTimer timer;
        timer.start();
        const auto results = service->ApplyWaybills(road.orders, QStringLiteral("YTO"), branch, url);
        const double wallMs = double(timer.nsecsElapsed()) / 1e6;
        const double simMs = double(road.sim.BusyMicroseconds() - busyBefore) / 1e3;
        int numbered = 0;
        for (const IWaybillPrintDataPtr &data : results)
            numbered += data->GetCount() == 1 && data->GetCode(0) == 0 ? 1 : 0;
        if (numbered != Orders)
            state.SkipWithError("not every order got its number");
        ours += wallMs - simMs;
        simulator += simMs;
    }
    ReportAgainstSimulator(state, ours, simulator, "orders/s");
}


// The window's run over the selection: the database, the Taobao shop with vendor-sim behind it, print-sim
// as the Cainiao print program (reached through the local settings, as the shop's service reads them).
void BM_WaybillPrintRun_ThousandGroups(benchmark::State &state)
{
    static TNumbersRoad road;
    TPrintSim printer;
    const quint16 printPort = printer.Start(0);
    TLocalSettings *local = TLocalSettings::Current();
    local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.WSPort"), QString::number(printPort));
    local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // A shop of its own, so its waybill service is made with those settings.
    const IShopServicePtr shops = TTaobaoShopPlatformService::Instance()->GetShopService();
    auto shop = std::dynamic_pointer_cast<TTaobaoShopItem>(shops->Add());
    shop->SetId(SimTaobao::ShopId);
    shop->SetPlatformAccount(QString::fromUtf8(SimTaobao::Nick) + QStringLiteral("2"));
    shop->SetPlatformAccountId(SimTaobao::UserId);
    shop->SetName(QStringLiteral("基准店"));
    shop->SetIsClient(true);
    shop->EndLoading();
    TContactData &seller = shop->GetSeller();
    seller.SetName(QStringLiteral("王店长"));
    seller.SetMobile(QStringLiteral("13900001111"));
    seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 1 号"));

    QTemporaryDir dir;
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = dir.filePath(QStringLiteral("bench.db"));
    TDbConnection db;
    db.Open(settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(db).MyChuShiHua(source);
    {
        TDbTransaction t(db);
        TBulkInsert trades(db, QStringLiteral("top_trade"),
                           {"top_tid", "top_source_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_status", "top_buyer_nick",
                            "top_plain_recv_name", "top_plain_recv_mobile", "top_receiver_state", "top_receiver_city",
                            "top_receiver_district", "top_plain_recv_addr", "top_post_fee", "top_payment", "top_xuanzhong",
                            "top_lock_uid", "top_created"});
        for (int g = 1; g <= Orders; ++g)
            trades.AddRow({QStringLiteral("T%1").arg(g), QStringLiteral("T%1").arg(g), qint64(g), QStringLiteral("Top"), shop->GetPlatformAccount(),
                           QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家%1").arg(g), QStringLiteral("收件人%1").arg(g),
                           QStringLiteral("136%1").arg(g, 8, 10, QChar('0')), QStringLiteral("广东省"), QStringLiteral("深圳市"),
                           QStringLiteral("南山区"), QStringLiteral("科技园南区深南大道%1号").arg(g), QStringLiteral("6"),
                           QStringLiteral("126.5"), 1, QStringLiteral("bench"), QStringLiteral("2026-12-01 10:00:00")});
        trades.Finish();
        TBulkInsert lines(db, QStringLiteral("top_order"), {"top_tid", "top_oid", "top_title", "top_num", "top_price", "top_status"});
        for (int g = 1; g <= Orders; ++g)
            lines.AddRow({QStringLiteral("T%1").arg(g), QStringLiteral("O%1").arg(g), QStringLiteral("保温杯"), qint64(1),
                          QStringLiteral("39.9"), QStringLiteral("WAIT_SELLER_SEND_GOODS")});
        lines.Finish();
        t.Commit();
    }
    const auto service = std::dynamic_pointer_cast<TCainiaoWaybillShopService>(shop->GetWaybillService());
    TWaybillPrintRunSettings run;
    run.Service = service;
    run.TemplateCode = QStringLiteral("YTO-CN-76");
    run.TemplateName = QStringLiteral("圆通一联单");
    run.CompanyCode = QStringLiteral("YTO");
    run.CompanyName = QStringLiteral("圆通速递");
    run.StandardTemplateUrl = QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3");
    run.Subscribe = service->GetSubscribesByCode(QStringLiteral("YTO"), QString())->GetSubscribeItems(0);
    run.SenderAddress = run.Subscribe->GetSplitAddress().front();
    run.UserId = QStringLiteral("bench");
    double ours = 0;
    double simulator = 0;
    double runCpu = 0;
    double simCpu = 0;
    double oursCpu = 0;
    double batches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TAqApi(db).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'bench', top_out_sid = '', "
                                         "top_print_logistics_status = 0")).ExecSql();
        printer.ClearCommands();
        state.ResumeTiming();
        const qint64 busyBefore = road.sim.BusyMicroseconds() + printer.BusyMicroseconds();
        const qint64 cpuBefore = road.sim.ServerCpuMicroseconds() + printer.ServerCpuMicroseconds();
        const double processBefore = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer timer;
        timer.start();
        TWaybillPrintRun pass(settings, run);
        const TWaybillPrintRunResult result = std::async(std::launch::async, [&] {
                                                  const double before = ThreadCpuMs();
                                                  TWaybillPrintRunResult r = pass.Run();
                                                  runCpu += ThreadCpuMs() - before;
                                                  return r;
                                              }).get();
        const double wallMs = double(timer.nsecsElapsed()) / 1e6;
        const double simMs = double(road.sim.BusyMicroseconds() + printer.BusyMicroseconds() - busyBefore) / 1e3;
        const double simCpuMs = double(road.sim.ServerCpuMicroseconds() + printer.ServerCpuMicroseconds() - cpuBefore) / 1e3;
        simCpu += simCpuMs;
        oursCpu += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore - simCpuMs;
        if (result.Marked != Orders) {
            state.SkipWithError(("not every group was printed and marked: " + pass.FailedLog().left(400)).toStdString().c_str());
            break;
        }
        ours += wallMs - simMs;
        simulator += simMs;
        batches += double(result.BatchSizes.size());
    }
    ReportAgainstSimulator(state, ours, simulator, "groups/s");
    // Per batch of the run: our processor time beside the simulators' for the same exchanges.
    if (batches > 0) {
        state.counters["ours_cpu_ms_per_batch"] = oursCpu / batches;
        state.counters["sim_cpu_ms_per_batch"] = simCpu / batches;
        state.counters["cpu_ours_per_sim"] = simCpu > 0 ? oursCpu / simCpu : 0;
    }
    state.counters["run_cpu_ms"] = runCpu / double(state.iterations());
    state.counters["sim_cpu_ms"] = simCpu / double(state.iterations());
    state.counters["ours_cpu_ms"] = oursCpu / double(state.iterations());
    shops->Remove(shop);
}

} // namespace

BENCHMARK(BM_ApplyWaybills_FromVendorSim)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PrintOrders_ToPrintSim)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WaybillPrintRun_ThousandGroups)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Warning);
    QTemporaryDir settingsDir;
    TLocalSettings settings(settingsDir.filePath(QStringLiteral("config.settings")));
    TLocalSettings::SetCurrent(&settings);
    TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; },
                                [] { return QStringLiteral("Sim Printer 1"); }});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
