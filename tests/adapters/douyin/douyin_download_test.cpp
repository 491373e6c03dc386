// A seller's Douyin shop on the one download road, on both backends against vendor-sim over a real socket:
// the console's "一键下载所有抖音店铺" downloads the orders through the order poller's bracket and the
// order import; a failed page or a malformed reply ends the run failed without moving the last download
// time, and the next run brings that window's orders.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "douyin_sim_shop.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/str_api.h"
#include "tasks/order_poller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QString DyClient = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                    QStringLiteral("192.168.1.12"), 112);

// The case fails the simulator through `fail` before the first run; `told` is text that must then
// turn up in the console's error log.
struct TDyFailCase {
    const char *name;
    std::function<void(TVendorSim &)> fail;
    QString told;
};

// Base is a database fixture, plain or carrying a case, so both suites share one setup. Because
// Base is a template parameter, its members have to be reached through `this->`; an unqualified
// name would not be looked up there.
template <class Base>
class TDouyinRoadFixture : public Base {
protected:
    // The number of orders seeded in the simulator; the tests compare the stored row counts with
    // it.
    static constexpr int Orders = 150;

    void SetUp() override
    {
        Base::SetUp();
        // A skip in the base only returns from the base's SetUp, so without this check the rest
        // would run without a usable database.
        if (this->IsSkipped())
            return;
        UpgradeTo(this->Db(), ShippedDocument());
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        FPoller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        FPoller->SetLocalClientId(DyClient);
        FPoller->SetDialect(this->Dialect().Kind());
        // The poller's server time is the test's own counter, so it moves only when a test adds to
        // FNow. The counter is atomic and may therefore be read on another thread.
        FPoller->SetServerClock([this] { return FNow.load(); });
        FPoller->SetProcessAlive([](qint64) { return true; });
        FPoller->SetHeartbeatIntervalMs(0);
        FConsole = std::make_unique<TDownloadConsole>(
            this->Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                // A downloader is built for the run it is handed, and its callback goes back to
                // the poller through `this`. The console that holds this factory must therefore
                // not outlive the poller.
                auto download = std::make_unique<TIncrementalDownload>(run, [this] { FPoller->UpdatePoller(&this->Dm()); }, &this->Db());
                // With no pause, a retried request does not slow the failing cases down.
                download->SetRetryPauseMs(0);
                return download;
            },
            FPoller.get(), FIni.get(), FSettings.get());
        TDownloadConsole::TViewHooks hooks;
        // Messages are collected instead of shown, so a test can require that there were none.
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
        FConsole->SetStatusSink([this](const QString &text, int) { FStatus = text; });

        port = sim.Start();
        // The orders must be seeded before the picker is set below, because the window is taken
        // from their creation times.
        BindSimDouyinShop(sim, Orders);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimDouyinShop();
        this->Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Dou',:n,:n)"),
                              TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), SimDouyinShopName}});
        // The window runs from a minute before the first listed order to a minute after the last:
        // creation times 1000 and 5000 would give 940 to 5060. It goes by position, so it holds
        // every order only while the seeded list is in time order.
        const TJson orders = SimDouyinShopState(sim, QStringLiteral("orders"));
        FConsole->PickerChanged(DouyinTimeOf(orders[0].IntByName("createTime")).AddSeconds(-60),
                                DouyinTimeOf(orders[orders.Count() - 1].IntByName("createTime")).AddSeconds(60));
    }
    // The console goes first because it holds plain pointers to the poller, the ini file and the
    // settings. Workers are drained before the base takes the database away.
    void TearDown() override
    {
        FConsole.reset();
        FPoller.reset();
        shop.reset();
        RemoveSimDouyinPlatform();
        EndSimSession(sim);
        this->DrainWorkers();
        Base::TearDown();
    }
    // Messages are cleared after the shop is selected, so FMessages holds only what the run itself
    // says. Start hands work to workers, hence the drain: results may be checked only after it.
    void Run()
    {
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有抖音店铺")));
        FMessages.clear();
        FConsole->Start();
        this->DrainWorkers();
    }
    int Count(const QString &sql) { return this->Dm().QueryValue(sql).toInt(); }
    // The default of -1 tells "never written" apart from a stored time.
    double LastSyncEnd() { return FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1); }

    // Declared before the two files kept in it, so the directory is removed only after their
    // objects are destroyed.
    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::atomic<qint64> FNow{1'800'000'000};
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TDownloadConsole> FConsole;
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TDouyinShopItem> shop;
    QStringList FMessages;
    QString FStatus;
};

class DouyinDownloadTest : public TDouyinRoadFixture<DbTest> {};
VELMORA_DB_TEST_SUITE(DouyinDownloadTest);

TEST_P(DouyinDownloadTest, ThePaidOrdersAreStoredOnceWithTheirLinesAndMaskedReceivers)
{
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    // The two counts work together: 150 rows and 150 distinct numbers mean that no order is
    // missing and none is stored twice.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), Orders);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), Orders);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_shop_kind <> 'Dou'"), 0);
    // In LIKE only the percent sign is a wildcard here; the asterisks are matched literally. The
    // masked column shows the readable prefix, while the mobile column must hold a value starting
    // with #, not a number in clear.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_masked_recv_mobile LIKE '138****%' AND top_receiver_mobile LIKE '#%'"), Orders);
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
    // The server clock moves on ten before the second run, which must leave the count at 150 and
    // not add rows.
    FNow += 10;
    Run();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), Orders);
}

class DouyinDownloadFailTest : public TDouyinRoadFixture<DbCaseTest<TDyFailCase>> {};

TEST_P(DouyinDownloadFailTest, AFailureInTheMiddleEndsTheRunFailedAndTheNextRunBringsTheWindowsOrders)
{
    const TDyFailCase &c = TestCase();
    // A recognisable value, different from the -1 of an unset entry and from any window end, so
    // the exact comparison after the run shows that nobody wrote the entry.
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    c.fail(sim);
    Run();
    // Fewer, not zero: orders stored before the failure may stay.
    EXPECT_LT(Count("SELECT COUNT(*) FROM top_trade"), Orders);
    const QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60))) << log.right(600).toStdString();
    EXPECT_TRUE(FConsole->ErrorLog().contains(c.told)) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(LastSyncEnd(), 12345.0) << "the last download time stays";

    // A case may leave its failure in the simulator's faults or in the marketplace's error table,
    // so both are emptied before the run that must succeed.
    sim.ClearFaults();
    sim.WithState([](TSimState &state) { state.data.ForcePath("douyin").Set("errors", TJson::Object()); });
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    // Distinct numbers show that the window is complete; the plain count shows that orders kept
    // from the failed run were not added again.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), Orders);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), Orders);
}

// A refusal carries the marketplace's own message, which must reach the log. A reply that is not
// JSON has no such message, so there the download's own prefix is expected.
const TDyFailCase DyFailCases[] = {
    {"FailedPage",
     [](TVendorSim &sim) { RefuseSimDouyin(sim, QStringLiteral("DouyinOrderSearchList"), 7, QStringLiteral("服务不可用"), -1, 1); },
     QStringLiteral("服务不可用")},
    {"MalformedReply", [](TVendorSim &sim) { sim.SetFault(QStringLiteral("DouyinOrderSearchList"), TSimFault{.nonJson = true}); },
     QStringLiteral("下载订单失败：")},
};

VELMORA_DB_CASE_SUITE(DouyinDownloadFailTest, TDyFailCase, DyFailCases);

} // namespace
