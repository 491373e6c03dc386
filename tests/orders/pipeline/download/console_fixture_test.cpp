// The download console's runs on the fixture marketplace (its JD and Pinduoduo shops), through the
// program's engine, on both backends: the JD status choices ask the marketplace for the orders of that
// status, and each rule of the per-order import skips, reports or stores an order as the run log tells.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The run log puts ten dashes between the parts of an order's line. LineOf wraps the order number
// in them on both sides, so a number that is part of a longer one does not match.
const QString kConsoleFixtureDashes = QStringLiteral("----------");

// Gives the fixture platform of that code and loads the console's orders into it on the first
// call. The list of loaded codes is static, so later tests and the second backend find the orders
// there and do not load them twice.
std::shared_ptr<TFixturePlatform> ConsolePlatform(const char *code)
{
    const std::shared_ptr<TFixturePlatform> platform = PipelinePlatform(code);
    static std::mutex lock;
    static QStringList loaded;
    // Held until the load is over, so a second caller with the same code cannot get the platform
    // back while its orders are still being read.
    std::lock_guard guard(lock);
    if (!loaded.contains(QString::fromLatin1(code))) {
        loaded << QString::fromLatin1(code);
        EXPECT_TRUE(platform->LoadOrders(QStringLiteral("pipeline/console_orders.json")));
    }
    return platform;
}

class ConsoleFixtureTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to return by itself.
        // TearDown still runs then, with FConsole null.
        if (IsSkipped())
            return;
        ASSERT_TRUE(FDir.isValid());
        FIni = std::make_unique<TIniFile>(FDir.filePath(QStringLiteral("setup.ini")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("config.settings")));
        // The console gets no poller here (nullptr), so a run claims no lead, and the download's
        // refresh callback has nothing to keep alive and stays empty.
        FConsole = std::make_unique<TDownloadConsole>(
            Dm(),
            [this](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                return std::make_unique<TIncrementalDownload>(run, [] {}, &Db());
            },
            nullptr, FIni.get(), FSettings.get());
        // Show chooses a time range of its own, so the fixed days that the fixture's orders lie in
        // are set after it. The other way round they would be lost.
        FConsole->Show();
        FConsole->PickerChanged(TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00")),
                                TDateTime::Parse(QStringLiteral("2026-12-12 00:00:00")));
    }
    void TearDown() override
    {
        // The console goes first, while the ini file, the settings and the database it was given
        // still exist.
        FConsole.reset();
        for (const char *code : {"Jop", "Pdd"})
            PipelinePlatform(code)->GetShopService()->Clear();
        DrainWorkers();
        ShippedDbTest::TearDown();
    }
    // A shop of the marketplace, in top_shop as the shop list leaves it.
    void AddShop(const char *kind, const QString &nick)
    {
        // A download needs both halves: the shop object at the platform and the row that puts the
        // shop in the console's list.
        ConsolePlatform(kind)->AddShop(nick);
        Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values (:k,:n,:n)"),
                        TIsolationLevel::ilUnspecified, {{QStringLiteral(":k"), QString::fromLatin1(kind)}, {QStringLiteral(":n"), nick}});
    }
    void RunShop(const QString &nick)
    {
        // FindShop returns a position in the loaded list, so the list is read again before the
        // search to take in rows added since.
        FConsole->LoadShopList();
        FConsole->SelectShop(FConsole->FindShop(nick));
        FConsole->Start();
        DrainWorkers();
    }
    // The order's line in the run log (empty when it has none).
    QString LineOf(const QString &tid) const
    {
        for (const QString &line : FConsole->RunLog().split(u'\n'))
            if (line.contains(kConsoleFixtureDashes + tid + kConsoleFixtureDashes))
                return line;
        return QString();
    }
    QStringList Downloaded() const
    {
        QStringList tids;
        // Splitting at the dashes, part 0 is what stands before the order number and part 1 the
        // number itself. The result is sorted so that the order of arrival does not matter to the
        // comparison.
        for (const QString &line : FConsole->RunLog().split(u'\n'))
            if (line.endsWith(kConsoleFixtureDashes + QStringLiteral("下载成功")))
                tids << line.section(kConsoleFixtureDashes, 1, 1);
        tids.sort();
        return tids;
    }
    int Stored(const QString &tid)
    {
        return Dm().QueryValue(QStringLiteral("select count(*) from top_trade where top_tid=:t"), {{QStringLiteral(":t"), tid}}).toInt();
    }

    // Declared first and therefore destroyed last, after the ini file and the settings that live
    // in this directory.
    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TLocalSettings> FSettings;
    std::unique_ptr<TDownloadConsole> FConsole;
};
VELMORA_DB_TEST_SUITE(ConsoleFixtureTest);

TEST_P(ConsoleFixtureTest, EachJdStatusChoiceDownloadsTheOrdersOfThatStatus)
{
    AddShop("Jop", QStringLiteral("jd-status"));
    const std::pair<const char *, QStringList> cases[] = {
        {"等待出库", {"J-PAID"}},
        {"发往配送中心", {}},
        {"配送中心已收货", {}},
        {"等待确认收货", {"J-SENT"}},
        // Receipt confirmed, the service done: the finished orders, not the paid ones still to ship.
        {"收款确认(服务完成)", {"J-DONE"}},
        {"完成", {"J-DONE"}},
        {"已取消订单", {"J-CANC"}},
        {"已锁定订单", {}},
        {"全部", {"J-CANC", "J-DONE", "J-PAID", "J-SENT"}},
    };
    for (const auto &[text, expected] : cases) {
        // Without emptying the tables an order stored by an earlier case would be told as already
        // there instead of as downloaded. J-DONE is expected by two cases and again by the last
        // one, which takes all statuses.
        Dm().ExecuteSQL(QStringLiteral("delete from top_order"));
        Dm().ExecuteSQL(QStringLiteral("delete from top_trade"));
        FConsole->Filters().JdStatus = QString::fromUtf8(text);
        RunShop(QStringLiteral("jd-status"));
        EXPECT_EQ(Downloaded(), expected) << text << "\n" << FConsole->RunLog().toStdString();
        EXPECT_TRUE(FConsole->ErrorLog().isEmpty()) << text << FConsole->ErrorLog().toStdString();
    }
}

TEST_P(ConsoleFixtureTest, EachImportRuleSkipsReportsOrStoresTheOrderAsTheRunLogSays)
{
    AddShop("Jop", QStringLiteral("jd-skip"));
    AddShop("Pdd", QStringLiteral("pdd-skip"));
    // Paid five seconds ago: a later run takes it.
    TJson fresh = TJson::Parse(QByteArray(R"({"tid":"P-FRESH","seller":"pdd-skip","status":"WAIT_SELLER_SEND_GOODS",
        "created":"2026-12-10 09:30:00","modified":"2026-12-10 10:30:00","buyer_nick":"买家P-FRESH","flag":0,
        "payment":"9.9","type":"fixed","risk_control_status":"0",
        "receiver":{"name":"收件人","mobile":"13900000001","state":"浙江省","city":"杭州市","district":"西湖区","address":"文一路 1 号"},
        "lines":[{"oid":"P-FRESH-1","num_iid":"8001","sku_id":"80011","title":"茶杯","outer_id":"CB-1","price":"9.9","num":1,"payment":"9.9"}]})"));
    // The payment time has to be relative to the real clock, so this order cannot come from the
    // fixture file. Its created and modified times stay inside the picked range, which leaves the
    // fresh payment as the reason it is passed over.
    fresh.Set("pay_time", TDateTime::Now().AddSeconds(-5).ToString());
    ConsolePlatform("Pdd")->AddOrder(fresh);
    FIni->WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuReceiverStateFilter"), QStringLiteral("浙江省,上海"));
    FIni->WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuJopSellerFlagFilter"), QStringLiteral("0,1,2"));
    // The flag list is read from the ini file at Show, and SetUp called Show before these keys
    // were written. Show also resets the time range, hence the second PickerChanged.
    FConsole->Show();
    FConsole->PickerChanged(TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00")), TDateTime::Parse(QStringLiteral("2026-12-12 00:00:00")));
    FConsole->LoadShopList();
    FConsole->SelectShop(FConsole->FindShop(QStringLiteral("一键下载所有店铺")));
    FConsole->Start();
    DrainWorkers();

    struct TSkipCase {
        const char *tid;
        const char *line;   // how its run-log line ends; empty: no line (a silent skip)
        const char *error;  // what its error-log line holds; empty: none
        bool stored;
    };
    const TSkipCase cases[] = {
        {"S-OK", "----------下载成功", "", true},
        {"S-PLATFORM", "----------平台配送订单,跳过", "", false},
        {"S-NOLINES", "----------订单商品信息不全，需稍后重试,跳过", "", false},
        {"S-ERROR", "", "个订单 S-ERROR (买家S-ERROR) 下载失败:明细读取失败,跳过", false},
        {"S-WARN", "----------下载成功", "个订单 S-WARN (买家S-WARN) 下载存在问题:地址不全", true},
        {"S-PROVINCE", "----------广东省----------不在设置的省份内,跳过", "", false},
        {"S-FLAG", "----------不在设置的旗帜颜色内,跳过", "", false},
        {"S-NOTYPE", "----------订单类型不受支持,跳过", "", false},
        {"P-OK", "----------下载成功", "", true},
        {"P-RISK", "", "", false},
        {"P-FRESH", "", "", false},
    };
    for (const TSkipCase &c : cases) {
        const QString tid = QString::fromLatin1(c.tid);
        const QString line = LineOf(tid);
        if (*c.line)
            EXPECT_TRUE(line.endsWith(QString::fromUtf8(c.line))) << c.tid << ": " << line.toStdString();
        else
            EXPECT_TRUE(line.isEmpty()) << c.tid << ": " << line.toStdString();
        // An order without an expected error must not be named in the error log at all, which is
        // stricter than the absence of one message.
        if (*c.error)
            EXPECT_TRUE(FConsole->ErrorLog().contains(QString::fromUtf8(c.error))) << c.tid << "\n" << FConsole->ErrorLog().toStdString();
        else
            EXPECT_FALSE(FConsole->ErrorLog().contains(tid)) << c.tid << "\n" << FConsole->ErrorLog().toStdString();
        EXPECT_EQ(Stored(tid), c.stored ? 1 : 0) << c.tid;
    }
    // The three are S-OK, S-WARN and P-OK: the count runs over both shops, and an order stored
    // with a warning counts as downloaded.
    EXPECT_TRUE(FConsole->RunLog().contains(QStringLiteral("共成功下载 【3】 单"))) << FConsole->RunLog().toStdString();

    // Again: the stored orders did not change and are told where they are; the risk-controlled one comes
    // in once its box is checked.
    FConsole->SetPddRiskOrders(true);
    // Shop and range are still those of the first run. LineOf returns the first matching line, so
    // these checks also need the run log to begin anew with each run.
    FConsole->Start();
    DrainWorkers();
    for (const char *tid : {"S-OK", "S-WARN", "P-OK"})
        EXPECT_TRUE(LineOf(QString::fromLatin1(tid)).endsWith(QStringLiteral("----------已存在于未打印订单列表中,自动跳过")))
            << tid << ": " << LineOf(QString::fromLatin1(tid)).toStdString();
    EXPECT_TRUE(LineOf(QStringLiteral("P-RISK")).endsWith(QStringLiteral("----------下载成功"))) << FConsole->RunLog().toStdString();
    EXPECT_EQ(Stored(QStringLiteral("P-RISK")), 1);
}

} // namespace
