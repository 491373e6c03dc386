// The road the program downloads by, on both backends against vendor-sim's Taobao shop over a real socket:
// the console runs the incremental download and the order import inside this client's order-poller
// bracket. The poller learns the new orders' count, a client that loses the lead stops, a page that fails
// is asked again, one that keeps failing ends its shop and the run says so without moving the last
// download time, an order that fails alone is told without failing the run, and the new Taobao orders tell
// their trace once.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/str_api.h"
#include "runtime/workers.h"
#include "tasks/order_poller.h"
#include "tasks/taobao_all_tracer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString ClientA = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                   QStringLiteral("192.168.1.11"), 111);
const QString ClientC = TOrderPoller::MakeClientId(QStringLiteral("userC"), QStringLiteral("70.2.2.2"),
                                                   QStringLiteral("10.0.0.33"), 333);
const QString Done = QStringLiteral("----------下载成功");

// The console with the program's engine over this client's poller, on the fixture's database.
template <class Base>
class TRoadFixture : public Base {
protected:
    static constexpr qint64 Start = 1'800'000'000;
    // Short pauses before a failed page is asked again: the faults here are the simulator's, not a load.
    static constexpr int RetryPauseMs = 10;

    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped())
            return;
        UpgradeTo(this->Db(), ShippedDocument());
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FIni->WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        FSettings->SetByPath(QStringLiteral("Trade.Poller.CaptureInvoice"), TJson(false));
        FPoller = MakePoller(ClientA);
        FConsole = std::make_unique<TDownloadConsole>(
            this->Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                auto download = std::make_unique<TIncrementalDownload>(run, [this] { FPoller->UpdatePoller(&this->Dm()); }, &this->Db());
                download->SetRetryPauseMs(RetryPauseMs);
                return download;
            },
            FPoller.get(), FIni.get(), FSettings.get());
        TDownloadConsole::TViewHooks hooks;
        hooks.LogAppended = [this](const QString &line) {
            if (!line.endsWith(Done))
                return;
            ++FStored;
            if (FStored == FTakeOverAfter)
                TakeOver();
            if (FStored == FCancelAfter)
                FConsole->Cancel();
        };
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
        FConsole->SetStatusSink([this](const QString &text, int) { FStatus = text; });
    }
    void TearDown() override
    {
        FConsole.reset();
        FPoller.reset();
        FOther.reset();
        taobao.Stop();
        this->DrainWorkers();
        Base::TearDown();
    }
    std::unique_ptr<TOrderPoller> MakePoller(const QString &id)
    {
        auto poller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        poller->SetLocalClientId(id);
        poller->SetDialect(this->Dialect().Kind());
        poller->SetServerClock([this] { return FNow.load(); });
        poller->SetProcessAlive([](qint64) { return true; });
        poller->SetHeartbeatIntervalMs(0);
        return poller;
    }
    // vendor-sim's shop of count orders, in top_shop as the shop list leaves it.
    void StartShop(int count)
    {
        taobao.Start(count);
        this->Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:n,:n)"),
                        TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), taobao.shop->GetPlatformAccount()}});
        FConsole->PickerChanged(TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00")), TDateTime::Parse(taobao.LastModified()));
    }
    // The paid orders of the shop, which the Taobao tab's default filter downloads.
    QStringList Paid()
    {
        QStringList tids;
        taobao.sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
        return tids;
    }
    void Run()
    {
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有淘宝店铺")));
        FStored = 0;
        FMessages.clear();
        FConsole->Start();
        this->DrainWorkers();
    }
    // Another PC finds this client silent for 200 s and takes the lead over.
    void TakeOver()
    {
        FNow += 200;
        FOther = MakePoller(ClientC);
        EXPECT_TRUE(FOther->TryStartPoller(&this->Dm()));
    }
    int Count(const QString &sql) { return this->Dm().QueryValue(sql).toInt(); }
    double LastSyncEnd() { return FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1); }

    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::atomic<qint64> FNow{Start};
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TOrderPoller> FOther;
    std::unique_ptr<TDownloadConsole> FConsole;
    TSimTaobaoShop taobao;
    int FStored = 0;
    int FTakeOverAfter = -1;
    int FCancelAfter = -1;
    QStringList FMessages;
    QString FStatus;
};
class DownloadRoadTest : public TRoadFixture<DbTest> {};
VELMORA_DB_TEST_SUITE(DownloadRoadTest);

TEST_P(DownloadRoadTest, EveryOrderIsStoredOnceThePollerCountsTheNewOnesAndTheirTraceIsToldOnce)
{
    StartShop(600);
    const QStringList paid = Paid();
    ASSERT_GT(paid.size(), 100);
    TTaobaoAllTracer tracer;
    tracer.BeginUpdate();  // held past the console's own bracket: the pushes stay countable
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid.size());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0);
    EXPECT_TRUE(FPoller->LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 %1条，").arg(paid.size())))
        << FPoller->LastHint().toStdString();
    EXPECT_EQ(FStatus, QStringLiteral("共成功下载 【%1】 单").arg(paid.size())) << "the status line ends on the summary";
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_EQ(tracer.Count(), 2 * paid.size()) << "the transfer and the check of every new order";
    EXPECT_EQ(tracer.Pushed(), 2 * paid.size());

    // The same range again: nothing new, nothing told.
    FNow += 10;
    Run();
    EXPECT_TRUE(FPoller->LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 0条，"))) << FPoller->LastHint().toStdString();
    EXPECT_EQ(tracer.Pushed(), 2 * paid.size());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
}

TEST_P(DownloadRoadTest, ACancelledRunStopsWithinOnePageKeepsWhatItStoredAndLetsTheNextRunFinish)
{
    StartShop(1200);
    const QStringList paid = Paid();
    ASSERT_GT(paid.size(), 300);
    FCancelAfter = 150;  // while the second page of 100 is imported
    Run();
    const int kept = Count("SELECT COUNT(*) FROM top_trade");
    EXPECT_GE(kept, 150);
    EXPECT_LE(kept, 200) << "no page after the one the cancel came in";
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), kept);
    const QString log = FConsole->RunLog();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("*"), QStringLiteral("程序停止"), 76))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成")));
    EXPECT_EQ(LastSyncEnd(), -1) << "the range is not remembered as downloaded";
    EXPECT_TRUE(FPoller->Enabled());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_attrs WHERE src_table='order_sync' AND src_key='active_client' AND type_id <> 0"), 0)
        << "the manual slot is released";

    // The next run keeps what the cancelled one stored and brings the rest.
    FCancelAfter = -1;
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid.size());
}

TEST_P(DownloadRoadTest, ANewSellersConsoleDownloadsThePaidOrdersOfEveryFlagAndProvince)
{
    // A data folder as a new seller has it: no flag list, no province filter.
    FIni->DeleteKey(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"));
    FConsole->Show();
    StartShop(300);
    const QStringList paid = Paid();
    ASSERT_FALSE(paid.isEmpty());
    Run();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size()) << FConsole->RunLog().right(2000).toStdString();
    EXPECT_FALSE(FConsole->RunLog().contains(QStringLiteral("不在设置的旗帜颜色内"))) ;
    EXPECT_FALSE(FConsole->RunLog().contains(QStringLiteral("不在设置的省份内")));
}

TEST_P(DownloadRoadTest, AClientWhoseLeadIsTakenOverStopsBeforeItsNextPageAndLeavesTheRangeToBeDownloaded)
{
    StartShop(900);
    ASSERT_GT(Paid().size(), 200);
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    FTakeOverAfter = 100;  // the first page is stored; then this PC stalls and another takes over
    Run();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 100) << "no page after the take-over";
    const QString line = QStringLiteral("当前正在由 %1 负责摘取订单，放弃拉取").arg(ClientC);
    EXPECT_TRUE(FConsole->RunLog().contains(line)) << FConsole->RunLog().right(400).toStdString();
    EXPECT_FALSE(FConsole->RunLog().contains(QStringLiteral("任务完成")));
    EXPECT_EQ(FConsole->LastRunStatus(), line);
    EXPECT_EQ(FStatus, line);
    EXPECT_EQ(LastSyncEnd(), 12345.0) << "the last download time stays";
    EXPECT_TRUE(FMessages.isEmpty()) << "another PC downloading is no failure";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select val from top_attrs where src_key='active_client'")).toString(), ClientC)
        << "the new leader keeps its row";
    EXPECT_TRUE(FPoller->Enabled());
}

struct TFailCase {
    const char *name;
    std::function<void(TSimTaobaoShop &, TDbConnection &)> fail;
    int stored;  // of the paid orders before the failure
    QString told;  // in the error log
};

class DownloadRoadFailTest : public TRoadFixture<DbCaseTest<TFailCase>> {};

// A page whose list or fetch fails ends the shop: what was imported stays, the run says the shop failed,
// and the last download time stays where it was, so the next run asks for the rest again.
TEST_P(DownloadRoadFailTest, AFailedPageEndsTheShopAndTheRunSaysSoWithoutMovingTheLastDownloadTime)
{
    const TFailCase &c = TestCase();
    StartShop(900);
    const int paid = int(Paid().size());
    ASSERT_GT(paid, 250);
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    c.fail(taobao, Db());
    Run();
    const int stored = Count("SELECT COUNT(*) FROM top_trade WHERE top_tid <> 'OLD'");
    if (c.stored >= 0) {
        EXPECT_EQ(stored, c.stored);
    }
    EXPECT_LT(stored, paid);
    const QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60)));
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n") + taobao.shop->GetPlatformAccount()));
    EXPECT_TRUE(FConsole->ErrorLog().contains(c.told)) << FConsole->ErrorLog().toStdString();
    EXPECT_TRUE(FStatus.startsWith(QStringLiteral("下载订单失败：") + taobao.shop->GetPlatformAccount())) << FStatus.toStdString();
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].startsWith(QStringLiteral("下载订单失败："))) << FMessages[0].toStdString();
    EXPECT_EQ(LastSyncEnd(), 12345.0);
    EXPECT_TRUE(FPoller->Enabled());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select max(type_id) from top_attrs where src_key='active_client'")).toInt(), 0)
        << "the lead released";

    // Once the marketplace answers again, the same range brings the rest.
    taobao.sim.ClearFaults();
    taobao.sim.WithState([](TSimState &state) { state.data.ForcePath("taobao").Set("errors", TJson::Object()); });
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid);
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
}

TSimFault Fault(int status, bool nonJson)
{
    TSimFault fault;
    fault.httpStatus = status;
    fault.nonJson = nonJson;
    return fault;
}

const TFailCase FailCases[] = {
    {"Http502", [](TSimTaobaoShop &t, TDbConnection &) { t.sim.SetFault(QStringLiteral("TaobaoTradesSoldGet"), Fault(502, false)); }, 0,
     QStringLiteral("下载订单失败：")},
    {"MalformedFetch", [](TSimTaobaoShop &t, TDbConnection &) { t.sim.SetFault(QStringLiteral("TaobaoJdpTbTradeListGetByTids"), Fault(0, true)); }, 0,
     QStringLiteral("下载订单失败：")},
    // The third list is refused, and refused again each time it is asked: two pages stay.
    {"RefusedThirdList",
     [](TSimTaobaoShop &t, TDbConnection &) {
         t.sim.WithState([](TSimState &state) {
             state.data.ForcePath("taobao.errors.TaobaoTradesSoldGet") = TJson::Parse(QStringLiteral(
                 "{\"code\":\"7\",\"msg\":\"App Call Limited\",\"sub_code\":\"isp.call-limited\",\"sub_msg\":\"调用频次超限\","
                 "\"times\":3,\"after\":2}"));
         });
     },
     200, QStringLiteral("下载订单失败：")},
    // The shop's authorisation expired on the marketplace: the error log tells it under the platform.
    {"TokenExpired",
     [](TSimTaobaoShop &t, TDbConnection &) {
         t.sim.WithState([](TSimState &state) {
             state.data.ForcePath("taobao.errors.TaobaoTradesSoldGet") = TJson::Parse(QStringLiteral(
                 "{\"code\":\"27\",\"msg\":\"Invalid session\",\"sub_code\":\"invalid-sessionkey\",\"sub_msg\":\"店铺授权已失效\"}"));
         });
     },
     0, QStringLiteral("淘宝------")},
};

VELMORA_DB_CASE_SUITE(DownloadRoadFailTest, TFailCase, FailCases);

// The one refusal the marketplace's error rules call passing (flow control): the call is asked again after
// a short pause, and the shop's download goes on whole.
TEST_P(DownloadRoadTest, AFlowControlledListIsAskedAgainAndTheShopIsDownloadedWhole)
{
    StartShop(600);
    const int paid = int(Paid().size());
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    taobao.sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao.errors.TaobaoTradesSoldGet") = TJson::Parse(QStringLiteral(
            "{\"code\":\"7\",\"msg\":\"App Call Limited\",\"sub_code\":\"accesscontrol.limited-by-app-access-count\","
            "\"sub_msg\":\"This ban will last for 1 more seconds\",\"times\":1,\"after\":1}"));
    });
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    taobao.sim.WithState([](TSimState &state) {
        EXPECT_EQ(state.data["taobao"]["errors"]["TaobaoTradesSoldGet"].IntByName("times", -1), 0) << "the refusal was met";
    });
}

// A page whose list failed (a 502) and whose fetch then failed (a cut-off reply) is asked again after a
// pause each time: the shop is downloaded whole.
TEST_P(DownloadRoadTest, APageThatFailedIsAskedAgainAndTheShopIsDownloadedWhole)
{
    StartShop(600);
    const int paid = int(Paid().size());
    TSimFault gateway;
    gateway.httpStatus = 502;
    gateway.times = 1;
    taobao.sim.SetFault(QStringLiteral("TaobaoTradesSoldGet"), gateway);
    TSimFault cut;
    cut.nonJson = true;
    cut.times = 1;
    taobao.sim.SetFault(QStringLiteral("TaobaoJdpTbTradeListGetByTids"), cut);
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_EQ(taobao.sim.InjectedFaults(), 2);
}

// Orders that fail on their own (the marketplace holds one back, the store refuses another) are told in
// the error log; the rest of the shop is stored and the run is whole.
TEST_P(DownloadRoadTest, AHeldOrderAndARefusedOrderAreToldAndTheRunIsWhole)
{
    StartShop(60);
    const QStringList paid = Paid();
    ASSERT_GT(paid.size(), 10);
    QString oid;
    taobao.sim.WithState([&](TSimState &state) {
        // The push database has none of them (each is read on its own), and the marketplace holds one.
        state.data.ForcePath("taobao.shops." + QString::number(SimTaobao::ShopId)).ForcePath("orders.jdpMissing") = TJson(true);
        state.data.ForcePath("taobao.errors.TaobaoTradeFullinfoGet") =
            TJson::Parse(QStringLiteral("{\"code\":\"15\",\"msg\":\"Remote service error\",\"sub_code\":\"isv.trade-hold\","
                                        "\"sub_msg\":\"交易截单中\",\"times\":1}"));
        oid = TSimTaobaoOrders::Trade(state, paid.value(5))["orders"]["order"][0].ValueByName("oid");
    });
    ASSERT_FALSE(oid.isEmpty());
    Exec(QStringLiteral("CREATE UNIQUE INDEX ix_test_line_oid ON top_order (top_oid)"));
    TAqApi(Db()).SetSql(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title) VALUES ('OLD',1,:oid,'x')"))
        .Bind(":oid", oid)
        .ExecSql();
    Run();
    const QString errors = FConsole->ErrorLog();
    const QRegularExpression held(QStringLiteral("订单号 (\\S+) 下载失败原因：交易截单,跳过"));
    const QString heldTid = held.match(errors).captured(1);
    ASSERT_FALSE(heldTid.isEmpty()) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("订单 ") + paid.value(5) + QStringLiteral(" 下载失败:")) || heldTid == paid.value(5))
        << errors.toStdString();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->RunLog().right(600).toStdString();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size() - (heldTid == paid.value(5) ? 1 : 2));
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    Exec(QStringLiteral("DROP INDEX IF EXISTS ix_test_line_oid"));
}

TEST_P(DownloadRoadTest, ADownloadWhoseServerCannotBeReachedEndsSayingItFailed)
{
    StartShop(300);
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    taobao.sim.Stop();
    Run();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 0);
    EXPECT_FALSE(FConsole->RunLog().contains(QStringLiteral("任务完成")));
    EXPECT_TRUE(FStatus.startsWith(QStringLiteral("下载订单失败："))) << FStatus.toStdString();
    EXPECT_FALSE(FStatus.contains(QStringLiteral(" 页订单"))) << "the status no longer shows a page";
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(LastSyncEnd(), 12345.0);
}

} // namespace
