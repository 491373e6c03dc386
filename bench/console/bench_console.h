// bench_console.h — the download console as the engine sees it in the download benches: the run log and
// the error log kept in memory, never stopped; and one console run of a shop as the console starts it.
#pragma once

#include "data/query/aq_api.h"
#include "orders/pipeline/download/download_run.h"
#include "orders/pipeline/download/incremental_download.h"
#include "store/store_backend.h"
#include "vendor_sim/vendor_sim.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

class TBenchConsole : public IDownloadConsole {
public:
    bool IsStop() const override { return false; }
    void SetStop(bool) override {}
    TDateTime StartTime() const override { return Start; }
    TDateTime EndTime() const override { return End; }
    QString DebugOrder() const override { return QString(); }
    void Log(const QString &text) override { Logs << text; }
    void AddErrorLog(const QString &platform, const QString &shop, const QString &message) override
    {
        Errors << platform + u'|' + shop + u'|' + message;
    }
    void SetProgressCaption(const QString &) override {}
    void SetProgress(const QString &text, int) override
    {
        if (!text.isEmpty())
            Hint = text;
    }
    void ProcessMessages() override {}

    TDateTime Start, End;
    QStringList Logs, Errors;
    QString Hint;
};

// Takes away what a run stored, keeping the rows the bench's database was seeded with ("PRE…").
inline void ForgetDownloadedOrders(TDbConnection &c)
{
    for (const char *sql : {"DELETE FROM top_order WHERE top_tid NOT LIKE 'PRE%'",
                            "DELETE FROM top_trade WHERE top_tid NOT LIKE 'PRE%'", "DELETE FROM top_attrs"})
        TAqApi(c).SetSql(QLatin1String(sql)).ExecSql();
}

// Where the last console run spent its time (TIncrementalDownload's own account), and vendor-sim's time
// answering during it when the bench named its simulator.
struct TConsoleRunTimes {
    double fetch = 0, import = 0, wait = 0, simBusy = 0;
};
inline TConsoleRunTimes &LastConsoleRun()
{
    static TConsoleRunTimes times;
    return times;
}
inline const TVendorSim *&ConsoleBenchSim()
{
    static const TVendorSim *sim = nullptr;
    return sim;
}

// One console run of the shop over [start, end] on the one download road; raises when it did not import
// the expected orders or logged an error. adjust sets what the shop kind's tab sets on the run.
inline void RunConsoleDownload(TDbConnection &c, const IShopItemPtr &shop, const QString &kind, const TDateTime &start,
                               const TDateTime &end, int expected, bool overlapped, const TTagList &params,
                               const std::function<void(TDownloadRun &)> &adjust = {})
{
    TBenchConsole console;
    console.Start = start;
    console.End = end;
    TDownloadRun run;
    run.Console = &console;
    run.Shop = shop;
    run.ShopKind = kind;
    run.SellerNick = shop->GetPlatformAccount();
    if (adjust)
        adjust(run);
    run.CreateJobs();
    TIncrementalDownload download(run, [] {}, &c);
    download.SetOverlapped(overlapped);
    TTagList pollParams = params;
    const qint64 busyBefore = ConsoleBenchSim() ? ConsoleBenchSim()->BusyMicroseconds() : 0;
    download.PollOrders(run, shop, osAny, -1, &pollParams);
    LastConsoleRun() = {download.FetchSeconds(), download.ImportSeconds(), download.WaitSeconds(),
                        ConsoleBenchSim() ? double(ConsoleBenchSim()->BusyMicroseconds() - busyBefore) / 1e6 : 0.0};
    if (run.Imported != expected || !console.Errors.isEmpty())
        throw std::runtime_error("the console run did not import the generated orders: " + std::to_string(run.Imported) + '/' +
                                 std::to_string(expected) + ' ' + console.Errors.join(u'\n').toStdString());
}

// Each iteration one run on a fresh database of the backend holding the seeded orders; forget clears what
// a run stored. Sets "median_orders/s" and answers the median run in seconds (0 when the backend was
// skipped). Beside it, of the median run: "listing_orders/s" (the orders over the pages' marketplace work
// alone), "import_s" and "wait_s" (the import's waits for a page fetched ahead), and "sim_busy_share"
// (vendor-sim's answering over the run) when ConsoleBenchSim names the simulator.
template <class TRunStep, class TForgetStep = void (*)(TDbConnection &)>
double TimeConsoleRuns(benchmark::State &state, bool postgres, const QString &name, const QString &kind, const QString &sellerNick,
                       int orders, TRunStep run, TForgetStep forget = ForgetDownloadedOrders)
{
    std::vector<std::pair<double, TConsoleRunTimes>> runs;
    QElapsedTimer timer;
    StoreBench::RunOnBackend(state, postgres, name, kind, sellerNick, orders, [&](TDbConnection &c) {
        LastConsoleRun() = {};
        timer.restart();
        run(c);
        runs.emplace_back(timer.nsecsElapsed() / 1e9, LastConsoleRun());
    }, forget);
    if (runs.empty())
        return 0;
    std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto &[median, times] = runs[runs.size() / 2];
    state.counters["median_orders/s"] = double(orders) / median;
    if (times.fetch > 0) {
        state.counters["listing_orders/s"] = double(orders) / times.fetch;
        state.counters["import_s"] = times.import;
        state.counters["wait_s"] = times.wait;
    }
    if (times.simBusy > 0)
        state.counters["sim_busy_share"] = times.simBusy / median;
    return median;
}
