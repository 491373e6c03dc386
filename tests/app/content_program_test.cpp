// The main window's server-driven content and small views in the real program against vendor-sim: the
// toolbar banners and the account's web modules, whose buttons raise their signals; the error window for
// an error of the marketplace with the vendor's solution; the single-order query; the operation log in
// pages of 1,000 rows; and the gateway console, which calls only with its right.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "support/test_pictures.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QFile>

namespace {

// Each test starts the program once to create the database, then seeds rows and the simulator's
// answers, and drives a second start that finds them. No print program is needed here.
class ContentProgramTest : public ProgramTest {
protected:
    // The vendor's settings for the seller's account.
    void ApiDebugRight(bool on)
    {
        // Replaces the account's whole settings with this one right, so call it before Drive and
        // add further settings here. The value false is written out, which makes the missing right
        // explicit.
        FSim.WithState([on](TSimState &state) {
            TJson settings = TJson::Object();
            settings.ForcePath(QStringLiteral("System.ApiDebug")) = TJson(on);
            state.data.ForcePath("userSettings").Set("10001", settings);
        });
    }
    // Takes the name without .json and returns the whole report, so callers go through widgets
    // themselves. A file that can't be opened is already a failure here.
    TJson Report(const QString &name) const
    {
        QFile file(QDir(DataDir()).filePath(name + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return TJson::Parse(file.readAll());
    }
};

TEST_F(ContentProgramTest, TheBannersAndTheWebModulesOfTheServerAreShownAndRaiseTheirSignals)
{
    // A first start builds the database.
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    // The simulator serves the pictures under the same paths the banners name: files/banner1.png
    // is reached at its own port under /files/banner1.png. The fixture is captured for that port.
    FSim.WithState([this](TSimState &state) {
        state.files.insert(QStringLiteral("files/banner1.png"), FilledPng(Qt::red, QSize(120, 40)));
        state.files.insert(QStringLiteral("files/banner2.png"), FilledPng(Qt::blue, QSize(120, 40)));
        TJson adverts = TJson::Array();
        for (const char *name : {"banner1", "banner2"}) {
            TJson advert = TJson::Object();
            advert.Add("image", QStringLiteral("http://127.0.0.1:%1/files/%2.png").arg(FPort).arg(QString::fromLatin1(name)));
            advert.Add("target", "https://www.velmora.net/promo");
            advert.Add("interpolation", "bounce");
            adverts.Add(advert);
        }
        state.data.Set("adverts", adverts);
        // The entry decides the widget's name: main gives WebModule.pushLog, tools gives
        // WebTool.notices. The third module has an address of another host instead of a signal. It
        // still counts among the three loaded, but a click on it must be refused.
        state.data.Set("webModules", TJson::Parse(QByteArray(R"({
            "pushLog": {"entry": "main", "text": "下载日志", "signal": "Orders.Push.View"},
            "notices": {"entry": "tools", "text": "通知历史", "code": "notice", "signal": "System.Notify.History"},
            "outside": {"entry": "main", "text": "外部页面", "url": "https://evil.example/page"}
        })")));
    });
    ApiDebugRight(false);
    // The console command at the end is neither async nor followed by a wait, as no window is
    // expected to open. That is checked on the output after the run.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"wait","widget":"WebModule.pushLog","enabled":true},
        {"do":"click","widget":"WebModule.pushLog"},
        {"do":"wait","widget":"dgeLogs"},
        {"do":"close","widget":"dgeLogs"},
        {"do":"wait","widget":"WebTool.notices","enabled":true},
        {"do":"click","widget":"WebTool.notices","async":true},
        {"do":"wait","widget":"vstHistory"},
        {"do":"close","widget":"vstHistory"},
        {"do":"click","widget":"WebModule.outside"},
        {"do":"command","name":"tcApiDebug"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：订单自动下载日志"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：最近7天通知")));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("网页模块已加载（3 个）"))) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("工具栏横幅已显示（2 张）"))) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("模块 outside 的网页不是本公司的https地址，不打开")));
    // Without its right the console is off: no window, no call.
    EXPECT_FALSE(run.standardOutput.contains(QStringLiteral("窗口已打开：API 调试")));
    bool toolbar = false;
    // Banners may be asked for under several categories, so one request for the toolbar is enough.
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("AdListGet")))
        toolbar = toolbar || request.Param(QStringLiteral("category")) == u"toolbar";
    EXPECT_TRUE(toolbar) << "the main window asks for its toolbar banners";
}

TEST_F(ContentProgramTest, TheSellerLooksUpAnOrderReadsTheLogAndCallsTheGateway)
{
    // A first start builds the database; 2,500 operations are logged before the seller's day.
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        // The statement is set once and just its parameter changes in the loop. 2,500 rows fill
        // two pages of 1,000 and leave 500 for the third, before the program adds entries of its
        // own.
        q.SetSql(QStringLiteral("INSERT INTO top_log (top_time, top_uid, top_content, top_category) VALUES ('2026-12-01 10:00:00', 'velmora', :content, '打印')"));
        for (int i = 0; i < 2500; ++i)
            q.ClearParams().Bind(QStringLiteral(":content"), QStringLiteral("打印订单 %1").arg(i)).ExecSql();
        // The seller's Taobao shop of vendor-sim.
        q.SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name) VALUES ('Top',:nick,:nick)"))
            .Bind(QStringLiteral(":nick"), QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    QString tid, buyer;
    // An order that is waiting to be sent is taken from vendor-sim together with its buyer, so the
    // answer of the query can be recognised by the buyer's name.
    FSim.WithState([&tid, &buyer](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 3, 7);
        tid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
        buyer = TSimTaobaoOrders::Trade(state, tid).ValueByName(QStringLiteral("buyer_nick"));
        // The solution is stored under "*" instead of one error's key, so the test doesn't depend
        // on how the program names the error it reports.
        TJson solution = TJson::Object();
        solution.Add("status", "fixed");
        solution.Add("fixedTime", "2026-10-01");
        TJson solutions = TJson::Array();
        solutions.Add(solution);
        state.data.ForcePath("exceptionSolutions").Set("*", solutions);
    });
    ASSERT_FALSE(tid.isEmpty());
    // An empty text is contained in every text, so without this check the search for the buyer in
    // the log could pass on nothing.
    ASSERT_FALSE(buyer.isEmpty());
    // The marketplace fails the first look-up.
    TSimFault fault;
    // With times at 1 the fault is used up by the first look-up; the second click on the same
    // button then gets the order.
    fault.code = 12;
    fault.times = 1;
    FSim.SetFault(QStringLiteral("TaobaoJdpTbTradeListGetByTids"), fault);
    ApiDebugRight(true);
    // The first query is async because the error window opens over it and has to be answered with
    // pbOk. Each page of the log is reported before the next click, since the same grid shows the
    // following page.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"tcSingleOrderQuery","async":true},
        {"do":"wait","widget":"cbxShops"},
        {"do":"choose","widget":"cbxShops","text":"%2"},
        {"do":"type","widget":"edtOrderId","text":"%1"},
        {"do":"click","widget":"pbQuery","async":true},
        {"do":"wait","widget":"mmErrors","contains":"该问题已经于 2026-10-01 修复"},
        {"do":"wait","widget":"lblHeader","contains":"该错误目前已经有解决办法"},
        {"do":"click","widget":"pbOk"},
        {"do":"click","widget":"pbQuery"},
        {"do":"wait","widget":"mmLog","contains":"%3"},
        {"do":"report","file":"%DIR%/query.json","widgets":["mmLog"]},
        {"do":"close","widget":"mmLog"},
        {"do":"command","name":"tcLogViewer","async":true},
        {"do":"wait","widget":"dgLogRows"},
        {"do":"report","file":"%DIR%/page1.json","widgets":["dgLogRows"]},
        {"do":"click","widget":"sbNext"},
        {"do":"report","file":"%DIR%/page2.json","widgets":["dgLogRows"]},
        {"do":"click","widget":"sbNext"},
        {"do":"report","file":"%DIR%/page3.json","widgets":["dgLogRows"]},
        {"do":"close","widget":"dgLogRows"},
        {"do":"command","name":"tcApiDebug","async":true},
        {"do":"wait","widget":"cbxMethod"},
        {"do":"type","widget":"cbxGateway","text":"core-v4"},
        {"do":"type","widget":"cbxMethod","text":"area.get"},
        {"do":"type","widget":"mmParams","text":"{\"parentCode\":\"330000\",\"probe\":\"api-console\"}"},
        {"do":"click","widget":"pbGo"},
        {"do":"wait","widget":"mmResult","contains":"请求 AreaGet 执行成功"},
        {"do":"close","widget":"mmResult"}
    ])").arg(tid, QString::fromUtf8(SimTaobao::Nick), buyer));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：未知错误")));
    EXPECT_EQ(FSim.CountFor(QStringLiteral("ExceptionLogAdd")), 1) << "the error was reported to the vendor";
    // The second query found the order: its trade as the marketplace gives it, the buyer in it.
    const QString shown = Report(QStringLiteral("query"))["widgets"]["mmLog"].ToString();
    // The buyer must be shown and the "不存在" message must not, so a log that merely repeats the
    // order number isn't enough.
    EXPECT_TRUE(shown.contains(buyer) && !shown.contains(QStringLiteral("不存在"))) << shown.toStdString();
    EXPECT_EQ(Report(QStringLiteral("page1"))["widgets"]["dgLogRows"].Count(), 1000);
    EXPECT_EQ(Report(QStringLiteral("page2"))["widgets"]["dgLogRows"].Count(), 1000);
    const int third = Report(QStringLiteral("page3"))["widgets"]["dgLogRows"].Count();
    // A range, because the program's own operations are logged as well: 500 seeded rows remain
    // after two full pages, and the rest may not fill a third.
    EXPECT_GE(third, 500);
    EXPECT_LT(third, 1000);
    bool probed = false;
    // The program may ask for areas by itself, so the extra probe parameter typed into the console
    // marks the call that came from there.
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("AreaGet")))
        probed = probed || request.Param(QStringLiteral("probe")) == u"api-console";
    EXPECT_TRUE(probed) << "the console's call reached the gateway";
}

TEST_F(ContentProgramTest, TheGuoGuoPanelOpensBesideTheToPrintOrdersForTheChosenShop)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name) VALUES ('Top',:nick,:nick)"))
            .Bind(QStringLiteral(":nick"), QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    // The shop list shows nick and shop name with a bar between them. The row above stores the
    // nick in both columns, so the text is the nick twice.
    const QString shop = QString::fromUtf8(SimTaobao::Nick) + u'|' + QString::fromUtf8(SimTaobao::Nick);
    // No order is ticked, so the preview shows its idle hint. Closing the panel by its own button
    // is the last step, and the settings read below must reflect it.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"pbGuoGuo"},
        {"do":"wait","widget":"wbGuoGuoPreview","contains":"请选择一到多个淘宝、阿里或线下订单"},
        {"do":"choose","widget":"cbxGuoGuoShops","text":"%1"},
        {"do":"wait","widget":"pbGuoGuoSend","enabled":true},
        {"do":"wait","widget":"pbGuoguoSendSuperScript","contains":"首重1kg起"},
        {"do":"click","widget":"pbCloseGuoGuo"}
    ])").arg(shop));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();
    QFile file(QDir(DataDir()).filePath(QStringLiteral("config.settings")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Written with a byte-order mark.
    const TJson settings = TJson::Parse(file.readAll().mid(3));
    EXPECT_EQ(settings.ValueByPath(QStringLiteral("CaiNiaoGuoGuo.ServiceShop")), QString::fromUtf8(SimTaobao::Nick));
    // The default is true, so the check passes only if the program has written false; a missing
    // value would fail.
    EXPECT_FALSE(settings.BoolByPath(QStringLiteral("CaiNiaoGuoGuo.Enabled"), true)) << "closed by its close button";
    // The service is read on a worker after the choice; its offer on the send button says it was.
    EXPECT_GE(FSim.CountFor(QStringLiteral("CainiaoPickupBusinessUniversalCancelreasonGet")), 1) << "the chosen shop's service was read";
}

} // namespace
