// A seller's Pinduoduo shop on the one download road, on both backends against vendor-sim over a real
// socket: the console's "拼多多" tab downloads the paid orders through the order poller's bracket and the
// order import; a failed page, a malformed reply or an expired authorisation ends the run failed without
// moving the last download time, and the next run brings that window's orders.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "pdd_sim_shop.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/str_api.h"
#include "tasks/order_poller.h"
#include "vendor_sim/pdd_orders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Runs the download console, the order poller and the incremental downloader together against a
// simulated Pinduoduo shop and compares the database with what the simulator holds. The fixture
// builds this chain, Run starts the console and waits for its workers, and only then do the tests
// read the tables, logs and last download time. One suite downloads the same range twice; the
// other breaks the first run, clears the trouble and runs again. The poller takes its time from a
// counter in the fixture, which the tests advance between runs.
const QString Client = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                  QStringLiteral("192.168.1.11"), 111);
const QString Mall = QString::fromUtf8(SimPdd::MallName);

// The base is a parameter so that the plain suite and the suite with failure cases share one
// setup. Inherited members need the this-> prefix because the base depends on that parameter.
template <class Base>
class TPddRoadFixture : public Base {
protected:
    // How many orders the simulator is given. Only some are paid and ready to ship, so tests take
    // the expected number from Paid.
    static constexpr int Orders = 700;

    void SetUp() override
    {
        Base::SetUp();
        // A skip in the base SetUp only leaves that function. Without this check the setup would
        // go on without a usable base.
        if (this->IsSkipped())
            return;
        // The schema has to be in place before the shop row is inserted and orders are stored.
        UpgradeTo(this->Db(), ShippedDocument());
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        FSettings->SetByPath(QStringLiteral("Trade.Poller.CaptureInvoice"), TJson(false));
        FPoller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        FPoller->SetLocalClientId(Client);
        FPoller->SetDialect(this->Dialect().Kind());
        // The poller reads its server time from the fixture, so tests can move it forward without
        // waiting.
        FPoller->SetServerClock([this] { return FNow.load(); });
        FPoller->SetProcessAlive([](qint64) { return true; });
        FPoller->SetHeartbeatIntervalMs(0);
        // The console gets a factory and makes its downloader through it. The lambdas capture the
        // fixture and use its poller, so both must outlive the console's work.
        FConsole = std::make_unique<TDownloadConsole>(
            this->Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                auto download = std::make_unique<TIncrementalDownload>(run, [this] { FPoller->UpdatePoller(&this->Dm()); }, &this->Db());
                // A refused page is tried again; here without the pause between tries.
                download->SetRetryPauseMs(0);
                return download;
            },
            FPoller.get(), FIni.get(), FSettings.get());
        TDownloadConsole::TViewHooks hooks;
        // Messages are collected instead of shown, which lets the tests check that a good run
        // raises none and a failed one exactly one.
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
        FConsole->SetStatusSink([this](const QString &text, int) { FStatus = text; });

        // The simulator must be listening before the session signs in at its port.
        port = sim.Start();
        BindSimPddShop(sim);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimPddShop();
        sim.WithState([](TSimState &state) { TSimPddOrders::Configure(state, Orders, 3, 0, SimPdd::ShopId); });
        // The shop as the shop list leaves it in the database.
        this->Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Pdd',:n,:n)"),
                              TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), Mall}});
        QString first, last;
        sim.WithState([&](TSimState &state) {
            first = TSimPddOrders::FirstConfirm(state, SimPdd::ShopId);
            last = TSimPddOrders::LastConfirm(state, SimPdd::ShopId);
        });
        // The range reaches a minute beyond the first and last confirmation times, so the orders
        // at both ends fall inside it.
        FConsole->PickerChanged(TDateTime::Parse(first).AddSeconds(-60), TDateTime::Parse(last).AddSeconds(60));
    }
    void TearDown() override
    {
        // The console holds a plain pointer to the poller and therefore goes first. The shop is
        // released before its platform is removed.
        FConsole.reset();
        FPoller.reset();
        shop.reset();
        RemoveSimPddPlatform();
        EndSimSession(sim);
        // Work still queued must end before the base fixture is torn down.
        this->DrainWorkers();
        Base::TearDown();
    }
    // The orders the tab's default filter downloads: paid, waiting to be shipped, without an after-sale
    // and not held by the marketplace's risk control.
    QStringList Paid()
    {
        // The expected orders are worked out from the simulator's own data, independently of the
        // download being tested.
        QStringList sns;
        sim.WithState([&](TSimState &state) {
            for (const QString &sn : TSimPddOrders::OrderSns(state, SimPdd::ShopId)) {
                const TJson order = TSimPddOrders::Order(state, sn, SimPdd::ShopId);
                if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1 &&
                    order.IntByName("risk_control_status") == 0)
                    sns << sn;
            }
        });
        return sns;
    }
    void Run()
    {
        // The list has to be loaded before the entry that downloads all Pinduoduo shops can be
        // found and selected.
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有拼多多店铺")));
        // Cleared just before the start, so what is collected belongs to this run alone.
        FMessages.clear();
        FConsole->Start();
        // The download runs on workers; waiting here lets callers read a finished result.
        this->DrainWorkers();
    }
    int Count(const QString &sql) { return this->Dm().QueryValue(sql).toInt(); }
    // The default of -1 tells a value never written from a stored one.
    double LastSyncEnd() { return FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1); }

    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::atomic<qint64> FNow{1'800'000'000};
    // Declared before the console, which keeps a plain pointer to it: members are destroyed in
    // reverse order, so the poller outlives the console.
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TDownloadConsole> FConsole;
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TPinDuoDuoShopItem> shop;
    QStringList FMessages;
    QString FStatus;
};

class PddDownloadTest : public TPddRoadFixture<DbTest> {};
VELMORA_DB_TEST_SUITE(PddDownloadTest);

TEST_P(PddDownloadTest, ThePaidOrdersAreStoredOnceWithTheirLinesAndTheSameRangeAgainAddsNothing)
{
    const QStringList paid = Paid();
    // With no paid orders the comparisons below would hold without anything having been
    // downloaded.
    ASSERT_GT(paid.size(), 100);
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
    // Together with the total above this rules out duplicates: rows and distinct order numbers
    // both equal the expected count.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid.size());
    // Counts orders stored without any goods line; there must be none.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_shop_kind <> 'Pdd'"), 0);
    EXPECT_EQ(this->Dm()
                  .QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = :t"), {{QStringLiteral(":t"), paid.first()}})
                  .toInt(),
              1);
    EXPECT_TRUE(FPoller->LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 %1条，").arg(paid.size())))
        << FPoller->LastHint().toStdString();
    // The stored time is the end of the chosen range, not the moment of the run. The tolerance
    // allows for its passage through a settings file.
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();

    // The second run comes at a later server time than the first.
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid.size());
    EXPECT_TRUE(FPoller->LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 0条，"))) << FPoller->LastHint().toStdString();
}

// One way for a download to break. The function is run against the simulator just before the first
// download, and the other members say what that run must leave behind.
struct TPddFailCase {
    const char *name;
    std::function<void(TVendorSim &)> fail;
    bool somePagesStay;  // the failure comes after the first pages were imported
    QString told;        // in the error log
};

class PddDownloadFailTest : public TPddRoadFixture<DbCaseTest<TPddFailCase>> {};

TEST_P(PddDownloadFailTest, AFailureInTheMiddleEndsTheRunFailedAndTheNextRunBringsTheWindowsOrders)
{
    const TPddFailCase &c = TestCase();
    const int paid = int(Paid().size());
    ASSERT_GT(paid, 100);
    // A recognisable value: if the failed run wrote the last download time, the exact comparison
    // below would show it.
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    // Planted after the expected count was read and the setup finished, so only the download meets
    // it.
    c.fail(sim);
    Run();
    const int stored = Count("SELECT COUNT(*) FROM top_trade");
    EXPECT_LT(stored, paid);
    // Checked in one direction only: where the flag is false, the test demands no more than that
    // fewer orders than expected were stored.
    if (c.somePagesStay) {
        EXPECT_GT(stored, 0) << "what the pages before the failure brought stays";
    }
    const QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60))) << log.right(600).toStdString();
    // The log has to name the incomplete shop and say that its last download time was not updated.
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n") + Mall)) << log.right(600).toStdString();
    EXPECT_TRUE(FConsole->ErrorLog().contains(c.told)) << FConsole->ErrorLog().toStdString();
    EXPECT_TRUE(FStatus.startsWith(QStringLiteral("下载订单失败：") + Mall)) << FStatus.toStdString();
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(LastSyncEnd(), 12345.0) << "the last download time stays";
    // A failed run must leave the poller enabled, since the next run goes through it again.
    EXPECT_TRUE(FPoller->Enabled());

    // The marketplace answers again: the same range brings the rest, each order once.
    sim.ClearFaults();
    // Refusals live in the simulator's state and other faults are set separately, so both have to
    // be cleared before the marketplace answers normally.
    sim.WithState([](TSimState &state) { state.data.ForcePath("pinduoduo").Set("errors", TJson::Object()); });
    FNow += 10;
    Run();
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
    // Orders kept from the failed run are met again in this range. The total still equals the
    // expected count, so they were not added twice.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), paid);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), paid);
    EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
}

// The marketplace refuses method after its first after calls, every time until the refusals are cleared: a
// refused page is tried again before the shop fails.
void Refuse(TVendorSim &sim, const char *method, int code, const char *message, int after)
{
    TJson error = TJson::Object();
    error.Add("error_code", code);
    error.Add("error_msg", QString::fromUtf8(message));
    error.Add("sub_msg", QString::fromUtf8(message));
    error.Add("times", -1);
    // Calls let through before the refusals begin: with 2, the first two pages arrive and the
    // third call is refused.
    error.Add("after", after);
    sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("pinduoduo.errors")).Set(QString::fromLatin1(method), error); });
}

void Fail(TVendorSim &sim, const TSimFault &fault)
{
    // The fault is tied to the order list method alone.
    sim.SetFault(QStringLiteral("PddPdpSwishOrderListGet"), fault);
}

// The flag follows from where the trouble starts. Refusals that let one or two list calls through
// leave orders behind, so it is true; the malformed reply and the 502 let no page through first,
// so it is false.
const TPddFailCase PddFailCases[] = {
    // The push database's third list call fails on the marketplace's side.
    {"FailedPage",
     [](TVendorSim &sim) { Refuse(sim, "PddPdpSwishOrderListGet", 50000, "服务异常，请稍后重试", 2); }, true,
     QStringLiteral("拼多多------")},
    {"MalformedReply",
     [](TVendorSim &sim) { Fail(sim, TSimFault{.nonJson = true}); },
     false, QStringLiteral("下载订单失败：")},
    {"Http502",
     [](TVendorSim &sim) { Fail(sim, TSimFault{.httpStatus = 502}); },
     false, QStringLiteral("下载订单失败：")},
    // The shop's authorisation expired between two pages.
    {"TokenExpired",
     [](TVendorSim &sim) { Refuse(sim, "PddPdpSwishOrderListGet", 10019, "access_token已过期", 1); }, true,
     QStringLiteral("拼多多------")},
};

VELMORA_DB_CASE_SUITE(PddDownloadFailTest, TPddFailCase, PddFailCases);

} // namespace
