// shop_goods_bench — the shops' goods at a seller's scale: the pick-up list "拿货单统计" of 100,000 selected
// order lines (50,000 orders of two lines) over a catalogue of 20,000 SKUs, built and grouped by outer iid
// and sid as the window does (SQLite; PostgreSQL when VELMORA_TEST_PG is set); and the stock upload of
// 5,000 SKUs to three Taobao shops of vendor-sim on 127.0.0.1 through the shops' goods services, counting
// the progress reports the window gets. Counters: the list's rows and groups; the SKUs uploaded.
#include "data/client_dm.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "items/item_prompts.h"
#include "items/purchase/purchase_order_main_controller.h"
#include "items/shop_goods/upload_item_and_sku_controller.h"
#include "platform/goods/goods_service.h"
#include "platform/helpers/ini_api.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Two function-static holders carry the costly setup: GoodsDb keeps one filled database per
// backend, UploadRoad keeps the simulator, its signed-in session, the shops and a second SQLite
// database. PurchaseList fetches its database from GoodsDb, points a purchase controller at it
// with a temporary settings file and times Build. The upload benchmark calls Select before every
// timed run to restore the rows the upload consumes, then lets the controller read that selection
// and send it through the shops' services. The holders outlive the benchmark functions, so main
// itself drops the PostgreSQL database and ends the simulator session after the last run.
constexpr int Orders = 50000;
constexpr int LinesPerOrder = 2;
constexpr int CatalogueSkus = 20000;
constexpr int UploadItems = 500;
constexpr int UploadSkusPerItem = 10;
const QString GoodsBenchUser = QStringLiteral("velmora");

// Pads to four digits, so 7 gives "G0007"; the order lines reach 4099, which still fits the width.
QString Iid(int i) { return QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')); }

// Answers every prompt at once, so a controller that asks something cannot block the run:
// questions get yes, text input counts as cancelled, and the file dialog returns no name.
class TQuietPrompts : public IItemPrompts {
public:
    void Inform(const QString &) override {}
    bool Ask(const QString &, const QString &) override { return true; }
    bool Input(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &, const QString &) override { return QString(); }
};

struct TGoodsDb {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    // Set once a PostgreSQL database has been created; main drops only databases marked this way.
    // SQLite leaves it false because its file lives in Dir.
    bool Created = false;
};

// Fills four tables in one transaction. Each load sits in its own scope, so one bulk insert is
// finished and destroyed before the next begins on the same connection.
void PreloadOrders(TDbConnection &c)
{
    TDbTransaction t(c);
    {
        // Every order is marked selected and locked by GoodsBenchUser, the same user the purchase
        // controller is created for; the two must stay equal for the list to be built from these
        // orders.
        TBulkInsert trades(c, QStringLiteral("top_trade"), {"top_tid", "top_source_tid", "top_seller_nick", "top_status", "top_xuanzhong", "top_lock_uid"});
        for (int i = 0; i < Orders; ++i)
            trades.AddRow({QStringLiteral("T%1").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("店%1").arg(i % 5),
                           QStringLiteral("WAIT_SELLER_SEND_GOODS"), 1, GoodsBenchUser});
        trades.Finish();
    }
    {
        TBulkInsert lines(c, QStringLiteral("top_order"),
                          {"top_tid", "top_oid", "top_outer_iid", "top_outer_sid", "top_title", "top_num", "top_price", "top_shifu"});
        for (int i = 0; i < Orders; ++i)
            for (int k = 0; k < LinesPerOrder; ++k) {
                const int sku = (i * 7 + k * 13) % (CatalogueSkus + 500);  // a few lines have no catalogue SKU
                lines.AddRow({QStringLiteral("T%1").arg(i), QStringLiteral("T%1-%2").arg(i).arg(k), Iid(sku / 5),
                              Iid(sku / 5) + QStringLiteral("-%1").arg(sku % 5), QStringLiteral("春季连衣裙 %1").arg(sku / 5),
                              qint64(1 + k), QStringLiteral("19.9"), QStringLiteral("19.9")});
            }
        lines.Finish();
    }
    {
        // Five SKUs share an outer iid, split the same way as in the order lines so that both
        // sides match: SKU 23 becomes G0004-3 with a stock of 23. The rows carry no lock and no
        // selection, unlike the orders.
        TBulkInsert skus(c, QStringLiteral("top_item_sku"),
                         {"top_outer_iid", "top_outer_sid", "top_real_num", "top_supply_company", "top_location_code", "top_lock_uid", "top_xuanzhong"});
        for (int s = 0; s < CatalogueSkus; ++s)
            skus.AddRow({Iid(s / 5), Iid(s / 5) + QStringLiteral("-%1").arg(s % 5), qint64(s % 50), QStringLiteral("供应商%1").arg(s % 30),
                         QStringLiteral("A-%1").arg(s % 200), QString(), 0});
        skus.Finish();
    }
    {
        // One row per outer iid, 4,000 in all, with the title the order lines of that iid carry.
        TBulkInsert items(c, QStringLiteral("top_item"), {"top_outer_iid", "top_title", "top_pic_name", "top_lock_uid", "top_xuanzhong"});
        for (int i = 0; i < CatalogueSkus / 5; ++i)
            items.AddRow({Iid(i), QStringLiteral("春季连衣裙 %1").arg(i), QStringLiteral("%1.jpg").arg(i), QString(), 0});
        items.Finish();
    }
    t.Commit();
    // Runs after the commit so that the query planner has statistics for the loaded rows instead
    // of those of empty tables.
    TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
}

// Returns the backend's slot by reference, building and filling the database on the first call and
// handing back the same one afterwards. The slot is null when PostgreSQL was asked for without
// VELMORA_TEST_PG, so callers must test it.
std::unique_ptr<TGoodsDb> &GoodsDb(bool postgres)
{
    static std::unique_ptr<TGoodsDb> dbs[2];
    std::unique_ptr<TGoodsDb> &b = dbs[postgres ? 1 : 0];
    if (b)
        return b;
    b = std::make_unique<TGoodsDb>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty()) {
            // The slot is emptied again; otherwise the next call would find it set and return an
            // entry whose Connection is null.
            b.reset();
            return b;
        }
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        // The process id in the name keeps two runs at the same time on one server from sharing a
        // database.
        b->Settings.DatabaseName = QStringLiteral("velmora_goods_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    // The order matters: the schema upgrade needs an open connection, and the preload needs the
    // tables it makes.
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    PreloadOrders(*b->Connection);
    return b;
}

void PurchaseList(benchmark::State &state, bool postgres)
{
    if (!GoodsDb(postgres)) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        // After SkipWithError the range loop ends without running its body.
        for (auto _ : state) {
        }
        return;
    }
    // The settings go to a throwaway file, which keeps the run independent of the user's own. They
    // are written before the controller is created with that path.
    QTemporaryDir iniDir;
    const QString ini = iniDir.filePath(QStringLiteral("setup.ini"));
    TIniApi(ini).WriteBool(TPurchaseOrderController::Section, QStringLiteral("TopOuterIidCanYuEnabled"), true);
    TIniApi(ini).WriteBool(TPurchaseOrderController::Section, QStringLiteral("TopOuterSidCanYuEnabled"), true);
    TIniApi(ini).WriteBool(TPurchaseOrderController::Section, QStringLiteral("TopRealNumCanYuEnabled"), true);
    TQuietPrompts prompts;
    TPurchaseOrderController list(*GoodsDb(postgres)->Connection, prompts, ini, GoodsBenchUser);
    int rows = 0;
    // Build repeats on the same controller; the counters below describe the state after the last
    // iteration.
    for (auto _ : state)
        rows = list.Build();
    state.counters["lines"] = rows;
    state.counters["groups"] = list.Grid().rowCount();
}

void BM_Sqlite_PurchaseList100k(benchmark::State &state) { PurchaseList(state, false); }
void BM_Postgres_PurchaseList100k(benchmark::State &state) { PurchaseList(state, true); }

// Three Taobao shops of the seller at vendor-sim, each with the 5,000 SKUs, and the catalogue's 5,000 SKUs
// selected in the database the upload reads.
struct TUploadRoad {
    // Declared first and therefore destroyed last, after the session, shops and database that are
    // set up around it.
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    QTemporaryDir dir;
    TDbConnectionSettings settings;
    std::unique_ptr<TDbConnection> db;
    QList<IShopItemPtr> shops;

    // The steps depend on each other: the simulator must listen before the sign-in can use its
    // port, the shops' goods are configured before any service asks for them, and the tables must
    // exist before the shop rows go in.
    TUploadRoad()
    {
        const quint16 port = sim.Start();
        const QList<QPair<qint64, QString>> taobao{{SimTaobao::ShopId, QString::fromUtf8(SimTaobao::Nick)},
                                                   {SimTaobao::SecondShopId, QString::fromUtf8(SimTaobao::SecondNick)},
                                                   {SimTaobao::SecondShopId + 1, QStringLiteral("velmora家居店")}};
        sim.WithState([&](TSimState &state) {
            // Starts at 1: the first shop is not bound here, only the two added to it.
            for (int i = 1; i < taobao.size(); ++i)
                SimTaobaoBindShop(state, taobao[i].first, taobao[i].second);
            // Each shop gets 500 items of 10 SKUs, the same 5,000 that Select writes on the
            // database side.
            for (const auto &[id, nick] : taobao) {
                TJson config = TJson::Object();
                config.Add("count", UploadItems);
                config.Add("skus", UploadSkusPerItem);
                state.data.ForcePath(QStringLiteral("taobao.shops.%1").arg(id)).Set(QStringLiteral("goodsConfig"), config);
            }
        });
        session = SignInAtSim(port);
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        TableApiSession::SetUserIdSource([] { return GoodsBenchUser; });
        RegisterTaobaoPlatform();
        const IShopServicePtr service = TTaobaoShopPlatformService::Instance()->GetShopService();
        // The shop service is a shared instance, so it is emptied first to hold exactly these
        // three shops.
        service->Clear();
        for (const auto &[id, nick] : taobao) {
            const IShopItemPtr shop = service->Add();
            auto *taobaoShop = dynamic_cast<TTaobaoShopItem *>(shop.get());
            taobaoShop->SetId(id);
            taobaoShop->SetPlatformAccount(nick);
            taobaoShop->SetIsClient(true);
            // Called last, once the id, account and client flag are set.
            taobaoShop->EndLoading();
            shops << shop;
        }
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = dir.filePath(QStringLiteral("upload.db"));
        db = std::make_unique<TDbConnection>();
        db->Open(settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(*db).MyChuShiHua(source);
        // Uses the same nicks as the shop items above, so a database row and a service shop can be
        // matched by name.
        for (const auto &[id, nick] : taobao)
            TShopApi(db.get()).Insert(nick, QStringLiteral("Top"), TShopSellerRecord{}, 0);
    }
    // The catalogue's SKUs of the Taobao goods, selected for the upload (it uses the selection up).
    void Select()
    {
        // Clearing and refilling share one transaction, so the upload finds either the old
        // selection or the complete new one. The delete also stops repeated calls from piling up
        // duplicate SKUs.
        TDbTransaction t(*db);
        TAqApi(*db).SetSql(QStringLiteral("DELETE FROM top_item_sku")).ExecSql();
        // Lock user and selection mark are both set here, unlike in PreloadOrders. The stock
        // depends on the SKU's place in its item: G0003-9 gets 10 + 9 = 19.
        TBulkInsert skus(*db, QStringLiteral("top_item_sku"), {"top_outer_iid", "top_outer_sid", "top_real_num", "top_lock_uid", "top_xuanzhong"});
        for (int i = 0; i < UploadItems; ++i)
            for (int k = 0; k < UploadSkusPerItem; ++k)
                skus.AddRow({Iid(i), Iid(i) + QStringLiteral("-%1").arg(k), qint64(10 + k), GoodsBenchUser, 1});
        skus.Finish();
        // Has no WHERE, so every shop row takes part in the upload, each at 80 percent.
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_shop SET top_xuanzhong = 1, top_upload_percent = 80")).ExecSql();
        t.Commit();
    }
};

TUploadRoad &UploadRoad()
{
    // Built on the first call and kept until the program exits, so it must not be reached before
    // main has created the application object.
    static TUploadRoad road;
    return road;
}

void BM_Sqlite_StockUpload5000Skus3Shops(benchmark::State &state)
{
    TUploadRoad &road = UploadRoad();
    int uploaded = 0, failed = 0, reports = 0;
    for (auto _ : state) {
        // Restoring the selection and emptying the goods caches stay outside the timing. Without
        // the reset a later iteration could reuse goods fetched by an earlier one and look faster.
        state.PauseTiming();
        road.Select();
        for (const IShopItemPtr &shop : road.shops)
            shop->GetGoodsService()->ResetGoodsCache();
        state.ResumeTiming();
        TUploadItemAndSkuController upload(*road.db, GoodsBenchUser);
        TUploadItemAndSkuController::TObserver observer;
        // Zeroed per iteration, so the counter shows the reports of the last run and not a total.
        reports = 0;
        observer.Progress = [&reports](int) { ++reports; };
        // Run requires a stop flag; nothing here raises it, so the upload goes through to its end.
        std::atomic<bool> stop{false};
        upload.Run(observer, stop);
        uploaded = upload.Uploaded();
        failed = upload.Failed();
    }
    state.counters["uploaded"] = uploaded;
    state.counters["failed"] = failed;
    state.counters["progress_reports"] = reports;
    // Microseconds to milliseconds, 2500 becoming 2.5, to set the simulator's own share against
    // the measured time.
    state.counters["sim_ms"] = double(road.sim.BusyMicroseconds()) / 1000.0;
}

}  // namespace

// Each repetition calls the function again but finds the database already built by GoodsDb. Real
// time is used because work done by a database server does not show in this process's CPU time.
BENCHMARK(BM_Sqlite_PurchaseList100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Postgres_PurchaseList100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Sqlite_StockUpload5000Skus3Shops)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The connection is closed before the drop, since PostgreSQL refuses to drop a database that
    // is still in use.
    for (bool pg : {false, true})
        if (std::unique_ptr<TGoodsDb> &b = GoodsDb(pg); b && b->Created) {
            b->Connection.reset();
            TSqlApi().DeleteDataBaseCon(b->Settings);
            TSqlApi().DeleteDataBaseAndFile(b->Settings);
        }
    // The user id source and the shops are global state, cleared before the simulator session they
    // were set up with is ended.
    TableApiSession::SetUserIdSource(nullptr);
    ClearTaobaoShops();
    EndSimSession(UploadRoad().sim);
    return 0;
}
