// A Kuaishou shop's day on Kuaishou's own waybills in the running program, from nothing: the seller
// authorises a Kuaishou shop in the wizard, takes "快手圆通一联单" from the vendor's template library (and
// looks at its custom area), downloads the paid orders from the console, ticks them on the to-print page,
// opens "打印订单" and presses "打印快手热敏单". The electronic-waybill window numbers them at vendor-sim
// (Kuaishou's electronic waybills, one request per parcel), print-sim (the Kuaishou print program on
// "/ks/printer", listening in this test program) prints each document once, every order is marked printed
// with its number, and the batch shipping sends each order not in an after-sale to Kuaishou once with
// that number and YTO's Kuaishou code.
#include "ks_program_steps.h"
#include "program_test.h"

#include "data/query/aq_api.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/kuaishou_methods.h"
#include "vendor_sim/kuaishou_waybill_methods.h"
#include "vendor_sim/seller_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString KsWaybillShop = QStringLiteral("velmora快手新店");

// The template from the vendor's library and a look at its custom area in the editor.
const char *const KsWaybillTemplate = R"([
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"TemplateTree","text":"快递单模板"},
    {"do":"click","widget":"btnWaybillAdd","async":true},
    {"do":"wait","widget":"lblCount","contains":"个模板"},
    {"do":"type","widget":"edtKeyword","text":"快手圆通"},
    {"do":"dblclick","widget":"lvTemplates","row":0},
    {"do":"close","widget":"lvTemplates"},
    {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"快手圆通一联单"},
    {"do":"answer","match":"打印组件无法启动","text":"取消"},
    {"do":"click","widget":"btnWaybillEdit","async":true},
    {"do":"wait","widget":"pnlCustom"},
    {"do":"screenshot","file":"%DIR%/ks-custom-editor.png","widget":"pnlCustom"},
    {"do":"report","file":"%DIR%/ks-editor.json","columns":[],"widgets":["pcMain"]},
    {"do":"close","widget":"pnlCustom"},
    {"do":"close","widget":"Right_pgc"}
)";

// The day after the authorisation: the download, the ticked orders printed from the dispatcher.
const char *const KsWaybillDay = R"(
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有快手店铺"},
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
    {"do":"choose","widget":"tcTemplate","text":"    快手圆通一联单"},
    {"do":"wait","widget":"btnPrintKuaiShou","enabled":true},
    {"do":"screenshot","file":"%DIR%/ks-dispatcher.png","widget":"btnPrintKuaiShou"},
    {"do":"click","widget":"btnPrintKuaiShou","async":true},
    {"do":"wait","widget":"btnPrint","enabled":true},
    {"do":"wait","widget":"cbxShops","contains":"velmora快手新店"},
    {"do":"click","widget":"btnPrint","async":true},
    {"do":"wait","widget":"mmSuccessLog","contains":"打印完成","timeoutMs":120000},
    {"do":"screenshot","file":"%DIR%/ks-waybill-print.png","widget":"btnPrint"},
    {"do":"report","file":"%DIR%/ks-waybill-print.json","columns":[],"widgets":["mmSuccessLog","mmFailedLog"]},
    {"do":"close","widget":"btnPrint"},
    {"do":"close","widget":"tcTemplate"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"report","file":"%DIR%/ks-printed.json","columns":["top_tid","top_out_sid"]},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"screenshot","file":"%DIR%/ks-printed-page.png"},
    {"do":"click","widget":"StartBatchFahuo_btn"}
])";

class KsDayProgramTest : public ProgramTest {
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

    // The pictures the steps took, kept where VELMORA_KEEP_PICTURES names a folder (to look at them).
    void KeepPictures() const
    {
        const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
        if (folder.isEmpty())
            return;
        for (const QString &name : QDir(DataDir()).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(QDir(DataDir()).filePath(name), QDir(folder).filePath(name));
    }

    TPrintSim FPrinter{TPrintSim::TProgram::Kuaishou};
};

} // namespace

TEST_F(KsDayProgramTest, KuaishouOrdersAreDownloadedPrintedOnKuaishouWaybillsFromTheDispatcherAndShipped)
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
    TJson &ks = settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).ForcePath(QStringLiteral("KuaiShou"));
    ks.Set(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
    ks.Set(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    WriteSettings(settings);
    const QString shopKey = QString::number(SimAccounts::FirstAuthorisedShopId);
    QSet<QString> paid, refunding;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, KsWaybillShop, 30LL * 86400);
        SimKsAddShop(state, SimAccounts::FirstAuthorisedShopId, KsWaybillShop);
        const TJson &orders = state.data["kuaishou"]["shops"][shopKey]["orders"];
        for (const QString &id : SimKsOrderIds(state, SimAccounts::FirstAuthorisedShopId, 30)) {
            paid.insert(id);
            if (orders[id].Contains("orderRefundList"))
                refunding.insert(id);
        }
    });
    ASSERT_GE(paid.size(), 5);
    QString steps = QString::fromUtf8(KsWaybillTemplate) + u',';
    const QString authorise = QString::fromUtf8(AuthoriseKsShop).trimmed();
    steps += authorise.mid(1, authorise.lastIndexOf(u']') - 1) + u',' + QString::fromUtf8(KsWaybillDay);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    KeepPictures();

    // Numbered at Kuaishou: one request per order (one parcel each), its order code the order's, all with
    // the shop's merchant code, YTO's template and the Kuaishou channel.
    QHash<QString, QString> issued;  // order → number
    FSim.WithState([&](TSimState &state) {
        const TJson &requests = SimKsWaybill::ShopState(state, SimAccounts::FirstAuthorisedShopId)["requests"];
        for (int i = 0; i < requests.Count(); ++i) {
            EXPECT_EQ(requests[i].ValueByName("expressCompanyCode"), QStringLiteral("YTO"));
            EXPECT_EQ(requests[i].ValueByName("orderChannel"), QStringLiteral("KUAI_SHOU"));
            EXPECT_EQ(requests[i].ValueByName("refusal"), QString()) << requests[i].ValueByName("refusal").toStdString();
            issued.insert(requests[i].ValueByName("tradeOrderCode"), requests[i].ValueByName("waybillCode"));
        }
    });
    EXPECT_EQ(QSet<QString>(issued.keyBegin(), issued.keyEnd()), paid) << Log().right(4000).toStdString();
    // Printed by the print program, each document once, and nothing it refused.
    const QStringList printed = FPrinter.PrintedWaybills();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    QStringList numbers = issued.values();
    numbers.sort();
    QStringList sorted = printed;
    sorted.sort();
    EXPECT_EQ(sorted, numbers);
    EXPECT_TRUE(FPrinter.Rejections().isEmpty()) << FPrinter.Rejections().join(u'\n').toStdString();
    // Each order a task of its own, marked as a Kuaishou order.
    int tasks = 0;
    for (const TJson &command : FPrinter.Commands())
        if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print")) {
            ++tasks;
            EXPECT_TRUE(command.BoolByPath(QStringLiteral("task.documents[0].ksOrderFlag"), false));
        }
    EXPECT_EQ(tasks, paid.size());
    // Marked printed: each order with its number, on the printed page of the grid.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    QStringList stored;
    for (const QString &id : paid) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_print_logistics_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", id).Open();
        ASSERT_FALSE(q.Eof());
        stored << q.FieldByName(QStringLiteral("top_out_sid")).AsString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_logistics_status")).AsString(), QStringLiteral("1")) << id.toStdString();
    }
    stored.sort();
    EXPECT_EQ(stored, numbers) << "each order holds the number vendor-sim issued for it";
    QFile page(QDir(DataDir()).filePath(QStringLiteral("ks-printed.json")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(page.readAll())[QStringLiteral("rows")];
    QSet<QString> listed;
    for (int i = 0; i < rows.Count(); ++i)
        listed.insert(rows[i].ValueByName(QStringLiteral("top_tid")));
    EXPECT_EQ(listed, paid);
    // The custom-area editor opened the template as a Kuaishou layout, not as one it cannot edit.
    const QStringList tabs = ReportedItems(QStringLiteral("ks-editor"), QStringLiteral("pcMain"));
    EXPECT_FALSE(tabs.join(u' ').contains(QStringLiteral("不支持的模板"))) << tabs.join(u'\n').toStdString();
    const QStringList lines = ReportedItems(QStringLiteral("ks-waybill-print"), QStringLiteral("mmSuccessLog"));
    EXPECT_FALSE(lines.filter(QStringLiteral("打印成功: %1").arg(paid.size())).isEmpty())
        << lines.join(u'\n').toStdString()
        << ReportedItems(QStringLiteral("ks-waybill-print"), QStringLiteral("mmFailedLog")).join(u'\n').toStdString();

    // Shipped in batch mode: each order not in an after-sale sent to Kuaishou once, with its Kuaishou
    // waybill and YTO's Kuaishou code 5.
    QHash<QString, QStringList> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["kuaishou"]["shops"][shopKey]["sends"];
        for (int i = 0; i < sends.Count(); ++i) {
            sent[sends[i].ValueByName("orderId")] << sends[i].ValueByName("expressNo");
            EXPECT_EQ(sends[i].IntByName("expressCode"), 5);
        }
    });
    const QSet<QString> shippable = paid - refunding;
    EXPECT_EQ(QSet<QString>(sent.keyBegin(), sent.keyEnd()), shippable) << Log().right(4000).toStdString();
    for (const QString &id : shippable)
        EXPECT_EQ(sent.value(id), QStringList{issued.value(id)}) << id.toStdString();
}
