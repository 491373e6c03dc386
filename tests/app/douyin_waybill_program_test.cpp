// Douyin electronic waybills in the running program, from nothing: the seller authorises a Douyin shop in
// the wizard, takes "抖音圆通一联单" from the vendor's template library, downloads the paid orders, ticks
// them, opens "打印订单" and presses "打印抖音热敏单". The electronic-waybill window numbers them at
// vendor-sim (Douyin's logistics methods), print-sim (the Douyin print client, listening in this test
// program) prints each document once with the print data Douyin issued for its number, every order is
// marked printed on the grid, the batch shipping sends each to Douyin once with its number, and two
// parcels are traced by it.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/douyin_waybill_methods.h"
#include "vendor_sim/seller_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// A scripted session prints Douyin orders on electronic waybills and ships them, with two
// simulators around the program: one plays Douyin's services, the other the print client on a
// socket owned by this test process. The thread through all checks is the number issued for each
// order, read from the first simulator's state. That number must turn up again in the print
// client's list, the database, the shipment and the trace. The print simulator has to be listening
// before the settings are written, because they carry its port, and both must be ready before
// Drive starts the program.
const QString DouyinWaybillShop = QStringLiteral("velmora抖音面单店");

// No waybill number is typed in here: the numbers come from the electronic-waybill window, so the
// test can learn them only after the run. The answer for the print component's message is set
// before the template editor opens, where it may come up. The template's name in the print window
// is matched with its four leading spaces. The report of the printed page is taken before the
// batch shipping is pressed. The two traced orders are ticked on tab 3 after it. The placeholders
// %PAID%, %TRACED1% and %TRACED2% are filled in by the test.
const char *const DouyinWaybillDay = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"抖音系店铺"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora抖音面单店"},
    {"do":"type","widget":"TopSellerState_cbb","text":"浙江省"},
    {"do":"type","widget":"TopSellerCity_cbb","text":"杭州市"},
    {"do":"type","widget":"TopSellerName_edt","text":"王店长"},
    {"do":"type","widget":"TopSellerMobile_edt","text":"13900001111"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora抖音面单店 | 抖音小店 | 正常运行"},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"TemplateTree","text":"快递单模板"},
    {"do":"click","widget":"btnWaybillAdd","async":true},
    {"do":"wait","widget":"lblCount","contains":"个模板"},
    {"do":"type","widget":"edtKeyword","text":"抖音圆通"},
    {"do":"dblclick","widget":"lvTemplates","row":0},
    {"do":"close","widget":"lvTemplates"},
    {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"抖音圆通一联单"},
    {"do":"answer","match":"打印组件无法启动","text":"取消"},
    {"do":"click","widget":"btnWaybillEdit","async":true},
    {"do":"wait","widget":"pnlCustom"},
    {"do":"screenshot","file":"%DIR%/douyin-custom-editor.png","widget":"pnlCustom"},
    {"do":"report","file":"%DIR%/douyin-editor.json","columns":[],"widgets":["pcMain"]},
    {"do":"close","widget":"pnlCustom"},
    {"do":"close","widget":"Right_pgc"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有抖音店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"listed"},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%PAID%】单","timeoutMs":60000},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"sbPrintOrders","async":true},
    {"do":"wait","widget":"tcTemplate"},
    {"do":"choose","widget":"tcTemplate","text":"    抖音圆通一联单"},
    {"do":"wait","widget":"btnPrintDouyin","enabled":true},
    {"do":"screenshot","file":"%DIR%/douyin-dispatcher.png","widget":"btnPrintDouyin"},
    {"do":"click","widget":"btnPrintDouyin","async":true},
    {"do":"wait","widget":"btnPrint","enabled":true},
    {"do":"wait","widget":"cbxShops","contains":"velmora抖音面单店"},
    {"do":"click","widget":"btnPrint","async":true},
    {"do":"wait","widget":"mmSuccessLog","contains":"打印完成","timeoutMs":120000},
    {"do":"screenshot","file":"%DIR%/douyin-waybill-print.png","widget":"btnPrint"},
    {"do":"report","file":"%DIR%/douyin-waybill-print.json","columns":[],"widgets":["mmSuccessLog","mmFailedLog"]},
    {"do":"close","widget":"btnPrint"},
    {"do":"close","widget":"tcTemplate"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"report","file":"%DIR%/douyin-printed.json","columns":["top_tid","top_out_sid"]},
    {"do":"screenshot","file":"%DIR%/douyin-printed-page.png"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"click","widget":"StartBatchFahuo_btn"},
    {"do":"tab","index":3},
    {"do":"tick","widget":"AllTradeShowDbg","column":"top_tid","values":["%TRACED1%","%TRACED2%"]},
    {"do":"command","name":"miLogisticsTrace","async":true},
    {"do":"wait","widget":"btnChoice1"},
    {"do":"click","widget":"btnChoice1"},
    {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
    {"do":"screenshot","file":"%DIR%/douyin-trace.png","widget":"dbgTrace"},
    {"do":"report","file":"%DIR%/douyin-traced.json","columns":[],"widgets":["dbgTrace","memLog"]},
    {"do":"close","widget":"dbgTrace"}
])";

class DouyinWaybillProgramTest : public ProgramTest {
protected:
    // The base fixture is set up first, and the print simulator is configured before it starts
    // listening, so the program cannot meet it half prepared.
    void SetUp() override
    {
        ProgramTest::SetUp();
        FPrinter.SetPrinters({qEnvironmentVariable("VELMORA_TEST_PRINTER")});
        // With this on, the empty list of rejections expected at the end also speaks for the print
        // data and not just for the numbers.
        FPrinter.SetVerifyIssuedData(true);
        // The port is not fixed here. A result of 0 means failure; otherwise the test reads the
        // port in use from FPrinter.Port() when it writes the settings.
        ASSERT_NE(FPrinter.Start(0), 0);
    }
    // Taken down in the reverse order of SetUp. GoogleTest calls this even after a failed
    // assertion in SetUp or a skipped test, so Stop() also has to cope with a simulator that did
    // not start.
    void TearDown() override
    {
        FPrinter.Stop();
        ProgramTest::TearDown();
    }
    // Copies the screenshots only if the environment variable names a folder. That folder has to
    // exist, and files already in it are not overwritten.
    void KeepPictures() const
    {
        const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
        if (folder.isEmpty())
            return;
        for (const QString &name : QDir(DataDir()).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(QDir(DataDir()).filePath(name), QDir(folder).filePath(name));
    }

    // GoogleTest builds a new fixture object for each test, so the list of printed waybills starts
    // empty and a test added here would not see this one's.
    TPrintSim FPrinter{TPrintSim::TProgram::Douyin};
};

} // namespace

TEST_F(DouyinWaybillProgramTest, TickedDouyinOrdersPrintOnDouyinWaybillsFromTheDispatcherAndShipWithTheirNumbers)
{
    // Checked before anything is prepared: without a ready queue the test is skipped, not failed,
    // and GTEST_SKIP leaves the body at once.
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "the print client prints on the CUPS queue (scripts/test starts it)";
    UsePrintQueue(queue);
    AddSellerWorld(FSim);
    // The print client is print-sim, whose socket this test program owns.
    TJson settings = TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                      .arg(FPort));
    TJson &douyin = settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).ForcePath(QStringLiteral("Douyin"));
    douyin.Set(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
    // The socket belongs to this process, so the owner named for the port is the test's own
    // executable, without its folder.
    douyin.Set(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    WriteSettings(settings);
    QSet<QString> paid;
    // The shop and its orders must exist before the program starts. Authorisation, orders and
    // later reads all go through the same shop id, so this has to be the first shop authorised in
    // the test.
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, DouyinWaybillShop, 30LL * 86400);
        SimDouyinAddShop(state, SimAccounts::FirstAuthorisedShopId, DouyinWaybillShop, 6);
        const TJson &orders = state.data["douyin"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["orders"];
        for (int i = 0; i < orders.Count(); ++i)
            paid.insert(orders[i].ValueByName("orderId"));
    });
    QString steps = QString::fromUtf8(DouyinWaybillDay);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    // A QSet has no dependable order. Sorting makes the choice of the two traced orders depend on
    // their ids alone, and it needs at least two orders to pick from.
    QStringList traced = paid.values();
    traced.sort();
    steps.replace(QStringLiteral("%TRACED1%"), traced[0]);
    steps.replace(QStringLiteral("%TRACED2%"), traced[1]);
    // The placeholders must be gone by now; the script would otherwise wait for a literal %PAID%
    // that no label shows.
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    KeepPictures();
    const QString log = Log();

    // Numbered at Douyin: one package per order, named by the order, with YTO's Douyin code.
    QHash<QString, QString> issued;  // order → number
    FSim.WithState([&](TSimState &state) {
        // Each entry is one number applied for at Douyin. The test takes order and number from
        // here and not from the program's database, so the program's own records can be checked
        // against them.
        const TJson &applies = SimDouyinWaybill::ShopState(state, SimAccounts::FirstAuthorisedShopId)["applies"];
        for (int i = 0; i < applies.Count(); ++i) {
            EXPECT_EQ(applies[i].ValueByName("logisticsCode"), QStringLiteral("yuantong"));
            EXPECT_TRUE(applies[i].ValueByName("orderChannel").isEmpty()) << "the shop's own orders name no channel";
            issued.insert(applies[i].ValueByName("orderId"), applies[i].ValueByName("trackNo"));
        }
    });
    // Equal sets mean that every paid order got a number and that none was requested for a
    // different order.
    EXPECT_EQ(QSet<QString>(issued.keyBegin(), issued.keyEnd()), paid) << log.right(4000).toStdString();
    // Printed by the print client, each number once, with the data Douyin issued for it.
    const QStringList printed = FPrinter.PrintedWaybills();
    // A number printed twice would make the set smaller than the list, for example 6 entries but
    // only 5 distinct ones.
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    // The hash yields its values in no particular order and the print client lists its own, so
    // both lists are sorted before they are compared. Equality then means that every issued number
    // was printed and nothing else was.
    QStringList numbers = issued.values();
    numbers.sort();
    QStringList sorted = printed;
    sorted.sort();
    EXPECT_EQ(sorted, numbers);
    EXPECT_TRUE(FPrinter.Rejections().isEmpty()) << FPrinter.Rejections().join(u'\n').toStdString();
    // Marked printed with its number, and listed on the printed page.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    // Read after the whole session, so the row has to show printing and shipping together: the
    // issued number, the printed mark and the status that follows shipping.
    for (const QString &tid : paid) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_print_logistics_status, top_status FROM top_trade WHERE top_tid = :tid"))
            .Bind(":tid", tid)
            .Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_out_sid")).AsString(), issued.value(tid)) << tid.toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_logistics_status")).AsString(), QStringLiteral("1")) << tid.toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_status")).AsString(), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << tid.toStdString();
    }
    // This report dates from between printing and shipping. It is the evidence that the orders had
    // moved to the printed page, which the final database state can no longer show.
    QFile page(QDir(DataDir()).filePath(QStringLiteral("douyin-printed.json")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(page.readAll())[QStringLiteral("rows")];
    QSet<QString> listed;
    for (int i = 0; i < rows.Count(); ++i)
        listed.insert(rows[i].ValueByName(QStringLiteral("top_tid")));
    // Compared as sets, since the grid's row order does not matter here.
    EXPECT_EQ(listed, paid);
    const QStringList lines = ReportedItems(QStringLiteral("douyin-waybill-print"), QStringLiteral("mmSuccessLog"));
    // The window's summary has to name the full count, so with six orders a line containing 打印成功:
    // 6 is needed. The failure log is read only to explain a mismatch.
    EXPECT_FALSE(lines.filter(QStringLiteral("打印成功: %1").arg(paid.size())).isEmpty())
        << lines.join(u'\n').toStdString()
        << ReportedItems(QStringLiteral("douyin-waybill-print"), QStringLiteral("mmFailedLog")).join(u'\n').toStdString();
    // The custom-area editor opened the template as a Douyin page.
    const QStringList tabs = ReportedItems(QStringLiteral("douyin-editor"), QStringLiteral("pcMain"));
    // The items are joined into one text so that the message for an unsupported template is found
    // in whichever of them it stands.
    EXPECT_FALSE(tabs.join(u' ').contains(QStringLiteral("不支持的模板"))) << tabs.join(u'\n').toStdString();

    // Shipped in batch mode: each order sent to Douyin once with the number it was printed with.
    EXPECT_TRUE(log.contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(paid.size()))) << log.right(4000).toStdString();
    // A list per order keeps a second send visible, which the comparison with a one-number list
    // below then refuses.
    QHash<QString, QStringList> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["douyin"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["sends"];
        for (int i = 0; i < sends.Count(); ++i) {
            // The simulator stores the waybill number of a send under logisticsCode, whereas in
            // the applications above the same key holds the courier's code.
            sent[sends[i].ValueByName("orderId")] << sends[i].ValueByName("logisticsCode");
            EXPECT_EQ(sends[i].ValueByName("companyCode"), QStringLiteral("yuantong"));
        }
    });
    for (const QString &tid : paid)
        EXPECT_EQ(sent.value(tid), QStringList{issued.value(tid)}) << tid.toStdString();
    // Traced from "全部订单": each ticked parcel's trace by its Douyin number.
    const QStringList traces = ReportedItems(QStringLiteral("douyin-traced"), QStringLiteral("dbgTrace"));
    // The script ticked these orders by their ids, but the trace rows are recognised by waybill
    // number, hence the way through the issued map. One row containing the number is enough, as
    // the grid holds the rows of both parcels.
    for (const QString &tid : {traced[0], traced[1]})
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [&](const QString &r) { return r.contains(issued.value(tid)); }))
            << traces.join(u'\n').toStdString();
}
