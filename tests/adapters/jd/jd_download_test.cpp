// A JD shop downloaded on the program's one download road, on both backends against vendor-sim's JD shop
// over a real socket: the console's "一键下载所有京东店铺" walks the order service's windows and pages inside
// this client's poller bracket, the late load deciphers every receiver, and the orders are stored once; a
// page JD refuses or a token that expires mid-download ends the shop with "任务失败" and leaves the last
// download time, so that the next run gets the window.
#include "data/query/aq_api.h"
#include "jd_db_sim_test.h"
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/str_api.h"
#include "tasks/order_poller.h"
#include "vendor_sim/jd_orders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QString Client = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                  QStringLiteral("192.168.1.11"), 111);
const int Orders = 240;

template <class Base>
class TJdRoadFixture : public TJdDbSimFixture<Base> {
protected:
    void SetUp() override
    {
        TJdDbSimFixture<Base>::SetUp();
        if (testing::Test::IsSkipped())
            return;
        this->sim.WithState([](TSimState &state) {
            TSimJdOrders::Configure(state, Orders, 11, 0);
            state.data.ForcePath(QStringLiteral("jd.shops.502.orders")).Set("start", TJson("2026-03-01 08:00:00"));
            state.data.ForcePath(QStringLiteral("jd.shops.502.orders")).Set("stepSeconds", 120);
        });
        this->Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Jop',:n,:n)"),
                              TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), this->shop->GetPlatformAccount()}});
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(FSettings.get());
        FPoller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        FPoller->SetLocalClientId(Client);
        FPoller->SetDialect(this->Dialect().Kind());
        FPoller->SetServerClock([this] { return FNow.load(); });
        FPoller->SetProcessAlive([](qint64) { return true; });
        FPoller->SetHeartbeatIntervalMs(0);
        FConsole = std::make_unique<TDownloadConsole>(
            this->Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                return std::make_unique<TIncrementalDownload>(run, [this] { FPoller->UpdatePoller(&this->Dm()); }, &this->Db());
            },
            FPoller.get(), FIni.get(), FSettings.get());
        TDownloadConsole::TViewHooks hooks;
        hooks.ShowMessage = [this](const QString &text) { FMessages << text; };
        FConsole->SetViewHooks(hooks);
        QString last;
        this->sim.WithState([&](TSimState &state) { last = TSimJdOrders::LastModified(state); });
        FConsole->PickerChanged(TDateTime::Parse(QStringLiteral("2026-03-01 00:00:00")), TDateTime::Parse(last).AddSeconds(60));
    }
    void TearDown() override
    {
        FConsole.reset();
        FPoller.reset();
        TLocalSettings::SetCurrent(nullptr);
        this->DrainWorkers();
        TJdDbSimFixture<Base>::TearDown();
    }
    void Run()
    {
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有京东店铺")));
        FMessages.clear();
        FConsole->Start();
        this->DrainWorkers();
        FNow += 10;
    }
    double LastSyncEnd() { return FIni->ReadFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), -1); }
    void ExpectAllStored()
    {
        EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("任务完成"))) << FConsole->ErrorLog().toStdString();
        EXPECT_EQ(this->Count(QStringLiteral("select count(*) from top_trade")), Orders);
        EXPECT_EQ(this->Count(QStringLiteral("select count(distinct top_tid) from top_trade")), Orders);
        EXPECT_EQ(this->Count(QStringLiteral("select count(*) from top_trade t where not exists "
                                             "(select 1 from top_order o where o.top_tid=t.top_tid)")),
                  0);
        EXPECT_NEAR(LastSyncEnd(), FConsole->EndTime().Value(), 1e-9);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::atomic<qint64> FNow{1'800'000'000};
    std::unique_ptr<TOrderPoller> FPoller;
    std::unique_ptr<TDownloadConsole> FConsole;
    QStringList FMessages;
};

class JdDownloadTest : public TJdRoadFixture<DbTest> {};
VELMORA_DB_TEST_SUITE(JdDownloadTest);

TEST_P(JdDownloadTest, EveryOrderIsStoredOnceWithItsReceiverDeciphered)
{
    Run();
    ExpectAllStored();
    // A receiver as the seller sees it: the plain name the simulator keeps behind the cipher.
    QString id;
    TJson plain;
    sim.WithState([&](TSimState &state) {
        id = TSimJdOrders::OrderIds(state)[17];
        plain = TSimJdOrders::Receiver(state, id);
    });
    const QString name = Dm().QueryValue(QStringLiteral("select top_plain_recv_name from top_trade where top_tid=:t"),
                                         {{QStringLiteral(":t"), id}})
                             .toString();
    EXPECT_EQ(name, plain.ValueByName("name"));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongYdPopOrderListGetByOrderIds")) > 0, true);
    // The same window again stores nothing twice.
    Run();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from top_trade")), Orders);
}

struct TJdFailCase {
    const char *name;
    const char *method;
    const char *error;  // JD's refusal, as the simulator's "errors" member takes it
    const char *told;   // in the error log
};

const TJdFailCase JdFailCases[] = {
    // The third order page JD refuses with a busy error.
    {"ARefusedPage", "JingdongPopOrderSearch", R"({"code":"10000","zh_desc":"系统繁忙，请稍后再试","times":-1,"after":3})",
     "系统繁忙"},
    // The token expires while the second page of orders is fetched.
    {"AnExpiredToken", "JingdongYdPopOrderListGetByOrderIds", R"({"code":"19","zh_desc":"token已过期","times":-1,"after":1})",
     "下载订单失败"},
};

class JdDownloadFailTest : public TJdRoadFixture<DbCaseTest<TJdFailCase>> {};

TEST_P(JdDownloadFailTest, TheShopFailsTheLastDownloadTimeStaysAndTheNextRunGetsTheWindow)
{
    const TJdFailCase &c = TestCase();
    FIni->WriteFloat(QStringLiteral("Orders"), QStringLiteral("LastSyncEnd"), 12345.0);
    sim.WithState([&](TSimState &state) {
        state.data.ForcePath(QStringLiteral("jd.errors")).Set(QString::fromLatin1(c.method), TJson::Parse(QByteArray(c.error)));
    });
    Run();
    const QString log = FConsole->RunLog();
    EXPECT_FALSE(log.contains(QStringLiteral("任务完成"))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(TStrApi::LogGuiFan(QStringLiteral("="), QStringLiteral("任务失败"), 60))) << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("以下店铺未能完整下载，最后下载时间未更新：\n") + shop->GetPlatformAccount()));
    EXPECT_TRUE(FConsole->ErrorLog().contains(QString::fromUtf8(c.told))) << FConsole->ErrorLog().toStdString();
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].startsWith(QStringLiteral("下载订单失败："))) << FMessages[0].toStdString();
    EXPECT_LT(Count(QStringLiteral("select count(*) from top_trade")), Orders);
    EXPECT_EQ(LastSyncEnd(), 12345.0);
    EXPECT_TRUE(FPoller->Enabled());

    // JD answers again: the same window brings the rest.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("jd")).Set("errors", TJson::Object()); });
    Run();
    ExpectAllStored();
}

VELMORA_DB_CASE_SUITE(JdDownloadFailTest, TJdFailCase, JdFailCases);

} // namespace
