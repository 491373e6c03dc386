// Pinduoduo electronic waybills in the running program, from nothing: the seller authorises a Pinduoduo
// mall in the wizard, takes "拼多多圆通一联单" from the vendor's template library, downloads the paid orders,
// ticks them, opens "打印订单" and presses "打印拼多多热敏单". The electronic-waybill window numbers them at
// vendor-sim (Pinduoduo's cloud waybills), print-sim (the Pinduoduo print program, listening in this test
// program) prints each document once, and every order is marked printed on the grid. Then the orders are
// shipped in batch mode, each sent to Pinduoduo once with its own number, and traced in "物流跟踪".
#include "pdd_program_steps.h"
#include "program_test.h"

#include "data/query/aq_api.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/pdd_orders.h"
#include "vendor_sim/pdd_waybill_methods.h"
#include "vendor_sim/seller_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString PddWaybillShop = QStringLiteral("velmora拼多多新店");

// The template from the vendor's library and a look at its custom area; the Pinduoduo calls of the wizard
// that follows need the device fingerprint, which the start-up reads a few seconds after the sign-in.
const char *const PddWaybillTemplate = R"([
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"TemplateTree","text":"快递单模板"},
    {"do":"click","widget":"btnWaybillAdd","async":true},
    {"do":"wait","widget":"lblCount","contains":"个模板"},
    {"do":"type","widget":"edtKeyword","text":"拼多多圆通"},
    {"do":"dblclick","widget":"lvTemplates","row":0},
    {"do":"close","widget":"lvTemplates"},
    {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"拼多多圆通一联单"},
    {"do":"answer","match":"打印组件无法启动","text":"取消"},
    {"do":"click","widget":"btnWaybillEdit","async":true},
    {"do":"wait","widget":"pnlCustom"},
    {"do":"screenshot","file":"%DIR%/pdd-custom-editor.png","widget":"pnlCustom"},
    {"do":"report","file":"%DIR%/pdd-editor.json","columns":[],"widgets":["pcMain"]},
    {"do":"close","widget":"pnlCustom"},
    {"do":"close","widget":"Right_pgc"}
)";

// The day after the authorisation: the download, the ticked orders printed from the dispatcher, shipped in
// batch mode and traced.
const char *const PddWaybillDay = R"(
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有拼多多店铺"},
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
    {"do":"choose","widget":"tcTemplate","text":"    拼多多圆通一联单"},
    {"do":"wait","widget":"btnPrintPdd","enabled":true},
    {"do":"screenshot","file":"%DIR%/pdd-dispatcher.png","widget":"btnPrintPdd"},
    {"do":"click","widget":"btnPrintPdd","async":true},
    {"do":"wait","widget":"btnPrint","enabled":true},
    {"do":"wait","widget":"cbxShops","contains":"velmora拼多多新店"},
    {"do":"click","widget":"btnPrint","async":true},
    {"do":"wait","widget":"mmSuccessLog","contains":"打印完成","timeoutMs":120000},
    {"do":"screenshot","file":"%DIR%/pdd-waybill-print.png","widget":"btnPrint"},
    {"do":"report","file":"%DIR%/pdd-waybill-print.json","columns":[],"widgets":["mmSuccessLog","mmFailedLog"]},
    {"do":"close","widget":"btnPrint"},
    {"do":"close","widget":"tcTemplate"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"report","file":"%DIR%/pdd-printed.json","columns":["top_tid","top_out_sid"]},
    {"do":"screenshot","file":"%DIR%/pdd-printed-page.png"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"screenshot","file":"%DIR%/pdd-shipping.png"},
    {"do":"click","widget":"StartBatchFahuo_btn"},
    {"do":"tab","index":3},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miLogisticsTrace","async":true},
    {"do":"wait","widget":"btnChoice1"},
    {"do":"click","widget":"btnChoice1"},
    {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
    {"do":"screenshot","file":"%DIR%/pdd-trace.png","widget":"dbgTrace"},
    {"do":"report","file":"%DIR%/pdd-traced.json","columns":[],"widgets":["dbgTrace"]},
    {"do":"close","widget":"dbgTrace"}
])";

class PddWaybillProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        FPrinter.SetPrinters({qEnvironmentVariable("VELMORA_TEST_PRINTER")});
        ASSERT_NE(FPrinter.Start(0), 0);
    }
    void TearDown() override
    {
        FPrinter.Stop();
        ProgramTest::TearDown();
    }

    TPrintSim FPrinter{TPrintSim::TProgram::Pinduoduo};
};

} // namespace

TEST_F(PddWaybillProgramTest, TickedPinduoduoOrdersPrintOnPinduoduoWaybillsFromTheDispatcher)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "the print program prints on the CUPS queue (scripts/test starts it)";
    UsePrintQueue(queue);
    AddSellerWorld(FSim);
    // The print program is print-sim, whose socket this test program owns.
    TJson settings = TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                      .arg(FPort));
    TJson &pdd = settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).ForcePath(QStringLiteral("Pdd"));
    pdd.Set(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
    pdd.Set(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    WriteSettings(settings);
    QSet<QString> paid;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, PddWaybillShop, 30LL * 86400);
        SimPddAddShop(state, SimAccounts::FirstAuthorisedShopId, PddWaybillShop);
        for (const QString &sn : TSimPddOrders::OrderSns(state, SimAccounts::FirstAuthorisedShopId)) {
            const TJson order = TSimPddOrders::Order(state, sn, SimAccounts::FirstAuthorisedShopId);
            if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1 && order.IntByName("risk_control_status") == 0)
                paid.insert(sn);
        }
    });
    ASSERT_GE(paid.size(), 5);
    QString steps = QString::fromUtf8(PddWaybillTemplate) + u',';
    QString authorise = QString::fromUtf8(AuthorisePddShop).trimmed();
    // The seller gives the shop the mobile its waybills name as the sender's.
    authorise.replace(QStringLiteral(R"({"do":"click","widget":"Save_btn"})"),
                      QStringLiteral(R"({"do":"type","widget":"TopSellerMobile_edt","text":"13900001111"},{"do":"click","widget":"Save_btn"})"));
    steps += authorise.mid(1, authorise.lastIndexOf(u']') - 1) + u',' + QString::fromUtf8(PddWaybillDay);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    KeepPictures();

    // Numbered at Pinduoduo: one apply per order, its object id the order's, all with the YTO template.
    QHash<QString, QString> issued;  // order → number
    FSim.WithState([&](TSimState &state) {
        const TJson &applies = SimPddWaybill::ShopState(state, SimAccounts::FirstAuthorisedShopId)["applies"];
        for (int i = 0; i < applies.Count(); ++i) {
            const QString objectId = applies[i].ValueByName("objectId");
            EXPECT_TRUE(objectId.startsWith(QStringLiteral("PDD"))) << objectId.toStdString();
            EXPECT_EQ(applies[i].ValueByName("wpCode"), QStringLiteral("YTO"));
            EXPECT_EQ(applies[i].ValueByName("pddTid"), QStringLiteral("true"));
            issued.insert(objectId.mid(3), applies[i].ValueByName("waybillCode"));
        }
    });
    EXPECT_EQ(QSet<QString>(issued.keyBegin(), issued.keyEnd()), paid) << Log().right(4000).toStdString();
    // Printed by the print program, each document once, and nothing it refused.
    const QStringList printed = FPrinter.PrintedDocuments();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    QStringList numbers = issued.values();
    numbers.sort();
    QStringList sorted = printed;
    sorted.sort();
    EXPECT_EQ(sorted, numbers);
    EXPECT_TRUE(FPrinter.Rejections().isEmpty()) << FPrinter.Rejections().join(u'\n').toStdString();
    // Marked printed: each order with its number, on the printed page of the grid.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    QStringList stored;
    for (const QString &sn : paid) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_print_logistics_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", sn).Open();
        ASSERT_FALSE(q.Eof());
        stored << q.FieldByName(QStringLiteral("top_out_sid")).AsString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_logistics_status")).AsString(), QStringLiteral("1")) << sn.toStdString();
    }
    stored.sort();
    EXPECT_EQ(stored, numbers) << "each order holds the number vendor-sim issued for it";
    QFile page(QDir(DataDir()).filePath(QStringLiteral("pdd-printed.json")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(page.readAll())[QStringLiteral("rows")];
    QSet<QString> listed;
    for (int i = 0; i < rows.Count(); ++i)
        listed.insert(rows[i].ValueByName(QStringLiteral("top_tid")));
    EXPECT_EQ(listed, paid);
    // The custom-area editor opened the template as a Pinduoduo page, not as one it cannot edit.
    const QStringList tabs = ReportedItems(QStringLiteral("pdd-editor"), QStringLiteral("pcMain"));
    EXPECT_FALSE(tabs.join(u' ').contains(QStringLiteral("不支持的模板"))) << tabs.join(u'\n').toStdString();
    const QStringList lines = ReportedItems(QStringLiteral("pdd-waybill-print"), QStringLiteral("mmSuccessLog"));
    EXPECT_FALSE(lines.filter(QStringLiteral("打印成功: %1").arg(paid.size())).isEmpty())
        << lines.join(u'\n').toStdString()
        << ReportedItems(QStringLiteral("pdd-waybill-print"), QStringLiteral("mmFailedLog")).join(u'\n').toStdString();

    // Then the printed orders were shipped in batch mode from "已打印未发货", each sent to Pinduoduo once
    // with its own number, and traced from "全部订单".
    QHash<QString, QStringList> sent;  // order → numbers sent
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["pinduoduo"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["sends"];
        for (int i = 0; i < sends.Count(); ++i)
            sent[sends[i].ValueByName("orderSn")] << sends[i].ValueByName("trackingNumber");
    });
    EXPECT_EQ(QSet<QString>(sent.keyBegin(), sent.keyEnd()), paid) << Log().right(3000).toStdString();
    const QStringList traced = ReportedItems(QStringLiteral("pdd-traced"), QStringLiteral("dbgTrace"));
    for (const QString &sn : paid) {
        EXPECT_EQ(sent.value(sn), QStringList{issued.value(sn)}) << sn.toStdString();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", sn).Open();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_status")).AsString(), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << sn.toStdString();
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const QString &r) { return r.contains(issued.value(sn)); }))
            << sn.toStdString() << "\n" << traced.join(u'\n').toStdString();
    }
}
