// packing_list_bench — the print window's packing lists: 1,000 shipment groups (2 orders of 2 goods lines
// each, on SQLite with the shipped tables) prepared from the shipped packing-list template, once per group
// with append, and written to one PDF, the way "打印发货单" does it; the goal is under 10 s.
#include "data/client_dm.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "data/table_api.h"
#include "print_bench_rows.h"
#include "print_windows/dispatcher/print_dispatcher.h"
#include "report/report_fonts.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "runtime/memory.h"
#include "server/global_api.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Fills a temporary SQLite database, then times the print dispatcher turning it into a PDF. main
// prepares the allocator, the platform, the application and the fonts before the benchmark runs.
// Inside it the data folder, templates, tables, rows, user and rights are set up once, outside the
// timing. Each round then builds a new dispatcher, and a failure is explained by the last text the
// prompts object received.
constexpr int PackingListGroups = 1000;

// Answers for the user: Ask says yes, so no question stops the run, and Inform keeps the latest
// text for the error message.
class TPackingListPrompts : public IPrintPrompts {
public:
    void Inform(const QString &text) override { Last = text; }
    bool Ask(const QString &) override { return true; }
    void OpenUrl(const QString &) override {}
    QString Last;
};

void BM_Sqlite_1000PackingListsToPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    TAppPaths::SetDataDir(dir.path());
    InstallDefaultReportTemplates();
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = dir.filePath(QStringLiteral("bench.db"));
    // Declared after dir, so it is destroyed before the temporary folder with its database file is
    // removed.
    TfrmClientDm dm;
    dm.MyOpenCon(settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(dm.MainConnection()).MyChuShiHua(source);
    LoadPrintBenchRows(dm.MainConnection(), PackingListGroups, 2, 2, 200);
    TableApiSession::SetUserIdSource([] { return QStringLiteral("bench"); });
    TGlobalApi::SetAllRights(true);

    TPackingListPrompts prompts;
    const QString pdf = dir.filePath(QStringLiteral("packing-lists.pdf"));
    for (auto _ : state) {
        TPrintDispatcher dispatcher({.Prompts = prompts});
        dispatcher.SetInvoiceTemplate(QStringLiteral("Default"));
        dispatcher.SetPdfFile(pdf);
        if (!dispatcher.PrintInvoice()) {
            state.SkipWithError(("not printed: " + prompts.Last).toStdString().c_str());
            break;
        }
    }
    // kIsRate divides by the measured seconds: three rounds make 3,000 groups, so 30 s would show
    // as 100 groups/s.
    state.counters["groups/s"] =
        benchmark::Counter(double(PackingListGroups) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Each round writes to the same path, so this is the size of one PDF, in units of 1,000,000
    // bytes.
    state.counters["PDF MB"] = double(QFileInfo(pdf).size()) / 1e6;
    TableApiSession::SetUserIdSource({});
}
BENCHMARK(BM_Sqlite_1000PackingListsToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start-up.
    TuneMemoryAllocator();
    // Qt picks its platform when the application is constructed, so this has to come first; a
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EnsureReportFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
