// A seller's Kuaishou shop on the one download road, on both backends against vendor-sim over a real
// socket: the console's "快手" entry downloads the paid orders page by page with Kuaishou's cursor through
// the order poller's bracket and the order import, receivers as ciphers with their masks and indexes; a
// failed page ends the run failed ("任务失败") without moving the last download time, and the next run
// brings that window's orders, each once.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "ks_sim_shop.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/str_api.h"
#include "tasks/order_poller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Drives the download console against a simulated Kuaishou and checks what reaches the database,
// the logs and the stored last download time. The fixture prepares the schema, the poller, the
// console, the signed-in session and a shop with seeded orders, in that order; Run then starts the
// console and waits for the workers. One suite covers a full run and its repetition, the other
// arms a fault, runs, clears it and runs again. The simulator, the database and the ini file carry
// state from the first run to the second.
const QString KsClient = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                    QStringLiteral("192.168.1.11"), 111);
const QString KsShop = QString::fromUtf8(SimKs::ShopName);

// The base is a parameter so that the plain suite and the one with fail cases share one setup.
// Members of a dependent base are not found by plain name lookup, hence the this-> before Db, Dm
// and DrainWorkers.
template <class Base>
class TKsRoadFixture : public Base {
protected:
    static constexpr int Orders = 300;

    void SetUp() override
    {
        Base::SetUp();
        // A skip in the base's SetUp returns from that method only, so this one has to stop by
        // itself before it touches the database.
        if (this->IsSkipped())
            return;
        UpgradeTo(this->Db(), ShippedDocument());
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        FPoller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        FPoller->SetLocalClientId(KsClient);
        FPoller->SetDialect(this->Dialect().Kind());
        FPoller->SetServerClock([this] { return FNow.load(); });
        FPoller->SetProcessAlive([](qint64) { return true; });
        FPoller->SetHeartbeatIntervalMs(0);
        // The console calls this factory to get its downloader. Both lambdas reach into the
        // fixture, and the poller, ini file and settings are passed as raw pointers, so they have
        // to outlive the console.
        FConsole = std::make_unique<TDownloadConsole>(
            this->Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                auto download = std::make_unique<TIncrementalDownload>(run, [this] { FPoller->UpdatePoller(&this->Dm()); }, &this->Db());
                download->SetRetryPauseMs(0);
                return download;
            },
            FPoller.get(), FIni.get(), FSettings.get());
        TDownloadConsole::TViewHooks hooks;
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
        FConsole->SetStatusSink([this](const QString &text, int) { FStatus = text; });

        port = sim.Start();
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimKsShop();
        const QDateTime start = QDateTime::fromString(QString::fromLatin1(SimKs::OrdersStart), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        sim.WithState([&](TSimState &state) { SimKsConfigureOrders(state, SimKs::ShopId, Orders, start); });
        // The shop as the shop list leaves it in the database.
        this->Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Ks',:n,:n)"),
                              TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), KsShop}});
        const TDateTime first = TDateTime::FromQDateTime(start);
        // The window opens 60 seconds before the first order and closes 300 * 7 + 60 = 2160
        // seconds after it; a larger Orders widens it in step.
        FConsole->PickerChanged(first.AddSeconds(-60), first.AddSeconds(Orders * 7 + 60));
    }
    // Runs after a skipped SetUp too, where resetting the empty pointers does nothing. The console
    // goes first because it holds a raw pointer to the poller, and the workers are drained before
    // the base takes down its part.
    void TearDown() override
    {
        FConsole.reset();
        FPoller.reset();
        shop.reset();
        RemoveSimKsPlatform();
        EndSimSession(sim);
        this->DrainWorkers();
        Base::TearDown();
    }
    // The orders the tab's default filter downloads: paid and waiting to be shipped.
    QStringList Paid()
    {
        QStringList ids;
        sim.WithState([&](TSimState &state) { ids = SimKsOrderIds(state, SimKs::ShopId, 30); });
        return ids;
    }
    // The shop list is loaded first because the entry is looked up in it. Old messages are dropped
    // so that a check sees those of this run, and draining the workers lets the caller read the
    // results of a finished run.
    void Run()
    {
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有快手店铺")));
        FMessages.clear();
        FConsole->Start();
        this->DrainWorkers();
    }
    int Count(const QString &sql) { return this->Dm().QueryValue(sql).toInt(); }
    double LastSyncEnd() { return FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1); }

    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::atomic<qint64> FNow{1'800'000'000};
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TDownloadConsole> FConsole;
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TKsShopItem> shop;
    QStringList FMessages;
    QString FStatus;
};

class KsDownloadTest : public TKsRoadFixture<DbTest> {};
VELMORA_DB_TEST_SUITE(KsDownloadTest);

TEST_P(KsDownloadTest, ThePaidOrdersAreStoredOnceWithTheirLinesAndReceiversAndTheSameRangeAgainAddsNothing)
{
    const QStringList paid = Paid();
    // More than 150 orders at 50 a page need at least four calls, so the cursor is truly followed.
    ASSERT_GT(paid.size(), 150);
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid.size());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_shop_kind <> 'Ks'"), 0);
    // Pages of 50 by cursor: the last one answered "nomore" and nothing was asked after it.
    const QList<TSimRequest> lists = sim.RequestsFor(QStringLiteral("KuaishouOrderCursorList"));
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists.first().Param("cursor"), QString());
    EXPECT_EQ(lists.first().params.IntByName("orderViewStatus"), 3);
    // Rounds up: 151 orders give 200 / 50 = 4 calls, and 200 give 249 / 50 = 4, so a full last
    // page may not cause an extra call.
    EXPECT_EQ(lists.size(), (paid.size() + 49) / 50);
    // A receiver as Kuaishou gave it: the cipher kept, the mask shown.
    const QVariant cipher = this->Dm().QueryValue(QStringLiteral("SELECT top_receiver_mobile FROM top_trade WHERE top_tid = :t"),
                                                  {{QStringLiteral(":t"), paid.first()}});
    EXPECT_TRUE(cipher.toString().startsWith(u'$')) << cipher.toString().toStdString();
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();

    // The second run covers the range again; an unchanged total below shows that known orders were
    // not inserted anew.
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
}

// fail arms the simulator before the first run, and told is a fragment the error log must hold.
// When somePagesStay is false, the test makes no demand that anything was stored.
struct TKsFailCase {
    const char *name;
    std::function<void(TVendorSim &)> fail;
    bool somePagesStay;  // the failure comes after the first pages were imported
    QString told;        // in the error log
};

class KsDownloadFailTest : public TKsRoadFixture<DbCaseTest<TKsFailCase>> {};

TEST_P(KsDownloadFailTest, AFailedPageEndsTheRunFailedAndTheNextRunBringsTheWindowsOrders)
{
    const TKsFailCase &c = TestCase();
    const int paid = int(Paid().size());
    // A marker value put in beforehand: finding exactly this number after the failed run shows
    // that the key still holds its old value.
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    c.fail(sim);
    Run();
    const int stored = Count("SELECT COUNT(*) FROM top_trade");
    EXPECT_LT(stored, paid);
    if (c.somePagesStay) {
        EXPECT_GT(stored, 0) << "what the pages before the failure brought stays";
    }
    const QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n") + KsShop)) << log.right(600).toStdString();
    EXPECT_TRUE(FConsole->ErrorLog().contains(c.told)) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(LastSyncEnd(), 12345.0) << "the window is kept for the next run";

    // Faults set through SetFault and refusals under kuaishou.errors live in separate places, so
    // both are emptied, whichever the case used.
    sim.ClearFaults();
    sim.WithState([](TSimState &state) { state.data.ForcePath("kuaishou").Set("errors", TJson::Object()); });
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid);
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
}

const TKsFailCase KsFailCases[] = {
    // Kuaishou refuses the list from its third call on, the page's tries included.
    {"FailedPage",
     [](TVendorSim &sim) {
         sim.WithState([](TSimState &state) {
             TJson error = TJson::Object();
             // A negative count keeps the refusal in force, so a retry of the page meets it as
             // well.
             error.Add("times", -1);
             // The first two calls pass, which at 50 a page lets up to 100 orders in before the
             // failure; hence somePagesStay is true.
             error.Add("after", 2);
             error.Add("msg", QStringLiteral("订单服务繁忙，请稍后重试"));
             state.data.ForcePath("kuaishou.errors").Set("KuaishouOrderCursorList", error);
         });
     },
     true, QStringLiteral("订单服务繁忙")},
    {"MalformedReply",
     [](TVendorSim &sim) { sim.SetFault(QStringLiteral("KuaishouOrderCursorList"), TSimFault{.nonJson = true}); }, false,
     QStringLiteral("下载订单失败：")},
};

VELMORA_DB_CASE_SUITE(KsDownloadFailTest, TKsFailCase, KsFailCases);

} // namespace
