// A seller's JD shop in the running program, driven step by step against vendor-sim: "店铺授权" adds it
// through the wizard ("京东商城", the marketplace's login page, the confirmation), the editor shows the
// seller JD gave with the JD warehouses, and once saved the shop list shows it running ("正常运行");
// "单个设置京东快递签约编号" gives it its JD Express contract number; its orders print on JD's own waybills
// from "打印订单" through JD's print program (print-sim) and ship in batch mode.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/jd_methods.h"
#include "vendor_sim/jd_orders.h"
#include "vendor_sim/jd_waybill_methods.h"
#include "vendor_sim/seller_world.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

const QString NewJdShop = QStringLiteral("velmora京东新店");

// The wizard's steps up to the new shop running in the shop list.
const char *const AddJdShop = R"(
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"AddShop_btn"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"京东商城"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora京东新店"},
    {"do":"wait","widget":"TopSellerMobile_edt","contains":"138"},
    {"do":"choose","widget":"cbbDefaultHouse","text":"110008888|杭州一号仓"},
    {"do":"wait","widget":"cbbDefaultHouse","contains":"杭州一号仓"},
    {"do":"screenshot","file":"%DIR%/jd-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora京东新店 | 京东商城 | 正常运行"})";

const char *const CodeJdShop = R"(
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"answer","match":"京东快递签约编号","text":"010K123456"},
    {"do":"click","widget":"JcodUid_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"010K123456"},
    {"do":"screenshot","file":"%DIR%/jd-shops.png"},
    {"do":"report","file":"%DIR%/coded.json","columns":[],"widgets":["ShopShow_grid"]})";

class JdProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The program trusts the simulator's voucher authority, as scripts/run has it do.
        const QString ca = QDir(DataDir()).filePath(QStringLiteral("jd-voucher-ca.pem"));
        QFile file(ca);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SimJdVoucherCaPem());
        file.close();
        qputenv("VELMORA_JDVOUCHERCERTFILE", ca.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VELMORA_JDVOUCHERCERTFILE");
        ProgramTest::TearDown();
    }
    QStringList Grid(const QString &name) const { return ReportedItems(name, QStringLiteral("ShopShow_grid")); }
    QStringList Column(const QString &sql) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql);
        if (sql.contains(QStringLiteral(":nick")))
            q.Bind(":nick", NewJdShop);
        q.Open();
        QStringList values;
        for (; !q.Eof(); q.Next())
            values << q.Data().Field(0).AsString();
        return values;
    }
    void Drove(const QString &steps)
    {
        const TProgramRun run = Drive(steps);
        ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.standardError.right(3000).toStdString() << Log().right(4000).toStdString();
    }
    // The seller's world serves the template store on the simulator's own port; printer (print-sim, in
    // this test program) is JD's print program on its port. Before the first start.
    void UseJdPrintProgram(const TPrintSim &printer)
    {
        AddSellerWorld(FSim);
        const TProgramRun first = Run();
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        TJson settings = TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
            "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})").arg(FPort));
        TJson jd = TJson::Object();
        jd.Add(QStringLiteral("WSPort"), QString::number(printer.Port()));
        jd.Add(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Jd"), std::move(jd));
        WriteSettings(settings);
    }
    // The steps that take the templates of the vendor's library found by these keywords.
    static QString AddTemplates(const QStringList &keywords, const QString &last)
    {
        QString steps = QStringLiteral(R"(
            {"do":"command","name":"sbSetup","async":true},
            {"do":"wait","widget":"Right_pgc"},
            {"do":"item","widget":"TemplateTree","text":"快递单模板"},
            {"do":"click","widget":"btnWaybillAdd","async":true},
            {"do":"wait","widget":"lblCount","contains":"个模板"},)");
        for (const QString &keyword : keywords)
            steps += QStringLiteral(R"({"do":"type","widget":"edtKeyword","text":"%1"},{"do":"dblclick","widget":"lvTemplates","row":0},)").arg(keyword);
        return steps + QStringLiteral(R"(
            {"do":"close","widget":"lvTemplates"},
            {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"%1"},
            {"do":"close","widget":"Right_pgc"})").arg(last);
    }
    // The steps that tick the orders on the to-print page, open "打印订单" and press "打印京东热敏单" on the template.
    static QString PressJdButton(const QStringList &tids, const QString &templateName)
    {
        return QStringLiteral(R"(
            {"do":"listed"},
            {"do":"click","widget":"pbRefreshPrinting"},
            {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
            {"do":"command","name":"sbPrintOrders","async":true},
            {"do":"wait","widget":"tcTemplate"},
            {"do":"choose","widget":"tcTemplate","text":"    %2"},
            {"do":"wait","widget":"JopCodPrint_btn","enabled":true},
            {"do":"click","widget":"JopCodPrint_btn","async":true},)")
            .arg(tids.join(QStringLiteral("\",\"")), templateName);
    }
    // The seller ticks the orders on the to-print page and prints them from "打印订单" → "打印京东热敏单" on
    // the template, from the sender entry shown (JD Express: the shop's own address; a partner courier:
    // its branch's).
    static QString PrintOnJdWaybills(const QStringList &tids, const QString &templateName, const QString &sender, const QString &picture)
    {
        return QStringLiteral("[") + PressJdButton(tids, templateName) + QStringLiteral(R"(
            {"do":"wait","widget":"btnPrint","enabled":true},
            {"do":"wait","widget":"cbxShops","contains":"%1"},
            {"do":"wait","widget":"cbxAddrList","contains":"%2"},
            {"do":"click","widget":"btnPrint","async":true},
            {"do":"wait","widget":"mmSuccessLog","contains":"打印完成","timeoutMs":120000},
            {"do":"screenshot","file":"%DIR%/%3"},
            {"do":"report","file":"%DIR%/%3.json","columns":[],"widgets":["mmSuccessLog","mmFailedLog"]},
            {"do":"close","widget":"btnPrint"},
            {"do":"close","widget":"tcTemplate"}
        ])").arg(NewJdShop, sender, picture);
    }
    // The pictures the steps took, kept where VELMORA_KEEP_PICTURES names a folder (to look at them).
    void KeepPictures() const
    {
        const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
        if (folder.isEmpty())
            return;
        for (const QString &name : QDir(DataDir()).entryList({QStringLiteral("jd-*.png")}, QDir::Files))
            QFile::copy(QDir(DataDir()).filePath(name), QDir(folder).filePath(name));
    }
    // The audit's holds are the seller's to clear: none of these orders is one to look at, so the seller
    // passes every held one on the pending-audit page in "修改审核状态".
    void PassHeldOrders()
    {
        const QString held = QStringLiteral("SELECT top_tid FROM top_trade WHERE top_seller_nick = :nick AND top_exception_status = 1");
        const QStringList tids = Column(held);
        if (tids.isEmpty())
            return;
        ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([
            {"do":"listed"},
            {"do":"tab","index":2},
            {"do":"tick","widget":"ExceptionTradeShowDbg","column":"top_tid","values":["%1"]},
            {"do":"command","name":"miMarkExceptionStatus","async":true},
            {"do":"wait","widget":"Passed_rb","enabled":true},
            {"do":"click","widget":"Passed_rb"},
            {"do":"click","widget":"Ok_btn"},
            {"do":"tab","index":0}
        ])").arg(tids.join(QStringLiteral("\",\"")))));
        EXPECT_TRUE(Column(held).isEmpty());
    }
};

TEST_F(JdProgramTest, AJdShopAddedThroughTheWizardAndTheEditorRunsAndTakesItsContractNumber)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, NewJdShop, 3600); });

    const TProgramRun run = Drive(QStringLiteral("[%1,%2]").arg(QString::fromUtf8(AddJdShop), QString::fromUtf8(CodeJdShop)));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(3000).toStdString();

    const QStringList authorised = Grid(QStringLiteral("authorised"));
    ASSERT_EQ(authorised.size(), 1) << authorised.join(u'\n').toStdString();
    EXPECT_TRUE(authorised[0].contains(NewJdShop + QStringLiteral(" | 京东商城 | 正常运行 | 20"))) << authorised[0].toStdString();
    // The seller data the editor saved, as JD's default return address gave it.
    EXPECT_TRUE(authorised[0].contains(QStringLiteral("京店长"))) << authorised[0].toStdString();
    EXPECT_TRUE(authorised[0].contains(QStringLiteral("138 0013 8000"))) << authorised[0].toStdString();
    EXPECT_TRUE(Grid(QStringLiteral("coded"))[0].contains(QStringLiteral("010K123456")));

    // The shop was read from JD through its own gateway, and its data set at the vendor's server.
    EXPECT_GE(FSim.CountFor(QStringLiteral("JingdongSellerVenderInfoGet")), 1);
    EXPECT_GE(FSim.CountFor(QStringLiteral("JingdongVenderShipaddressQuery")), 1);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("ShopDataSet")).last().Param(QStringLiteral("contactMobile")), "138 0013 8000");
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("SELECT top_jcod_uid FROM top_shop WHERE top_shop_kind = 'Jop' AND top_seller_nick = :nick"))
        .Bind(":nick", NewJdShop)
        .Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Data().Field(0).AsString(), "010K123456");
}

// The seller's new JD shop through its day: its orders downloaded from the console's "一键下载所有京东店铺",
// one split on JD from "拆分订单" (its two local orders renamed to JD's child orders), the others, printed,
// shipped in the batch mode of the shipping centre; JD records every shipment once.
TEST_F(JdProgramTest, AJdShopsOrdersAreDownloadedOneSplitOnJdAndTheOthersShippedInBatchMode)
{
    // "打印订单" needs a printer of the computer's: the spooler's queue.
    if (!PrintQueue().Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    TPrintSim printer(TPrintSim::TProgram::Jd);
    ASSERT_NE(printer.Start(0), 0);
    ASSERT_NO_FATAL_FAILURE(UseJdPrintProgram(printer));
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, NewJdShop, 3600); });
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral("[%1,%2,%3]").arg(QString::fromUtf8(AddJdShop), QString::fromUtf8(CodeJdShop),
                                                                     AddTemplates({QStringLiteral("京东快递一联单")}, QStringLiteral("京东快递一联单【京东官方】")))));

    // The shop's orders began a few hours ago, two lines each.
    const int orders = 12;
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QStringList ids;
    FSim.WithState([&](TSimState &state) {
        TSimJdOrders::Configure(state, orders, 7, 2, SimAccounts::FirstAuthorisedShopId);
        state.data.ForcePath(QStringLiteral("jd.shops.%1.orders").arg(SimAccounts::FirstAuthorisedShopId)).Set("start", start);
        ids = TSimJdOrders::OrderIds(state, SimAccounts::FirstAuthorisedShopId);
    });
    ASSERT_EQ(ids.size(), orders);
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([
        {"do":"command","name":"sbDownOrders"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有京东店铺"},
        {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
        {"do":"choose","widget":"TopStatus_cbb","text":"全部交易状态订单"},
        {"do":"click","widget":"StartXiaZai_btn","async":true},
        {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
        {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
        {"do":"screenshot","file":"%DIR%/jd-download.png"},
        {"do":"report","file":"%DIR%/downloaded.json","columns":[],"widgets":["mmLogs","mmErrors"]}
    ])")));
    const QString downloaded = ReportedItems(QStringLiteral("downloaded"), QStringLiteral("mmLogs")).join(u'\n');
    EXPECT_TRUE(downloaded.contains(QStringLiteral("任务完成"))) << downloaded.toStdString();
    QStringList stored = Column(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_seller_nick = :nick ORDER BY top_tid"));
    QStringList expected = ids;
    expected.sort();
    ASSERT_EQ(stored, expected) << Log().right(4000).toStdString();
    // The receivers as the seller reads them: deciphered by the shop's keys.
    TJson receiver;
    FSim.WithState([&](TSimState &state) { receiver = TSimJdOrders::Receiver(state, ids[0], SimAccounts::FirstAuthorisedShopId); });
    EXPECT_EQ(Column(QStringLiteral("SELECT top_plain_recv_name FROM top_trade WHERE top_seller_nick = :nick AND top_tid = '%1'").arg(ids[0])),
              QStringList{receiver.ValueByName("name")});
    ASSERT_NO_FATAL_FAILURE(PassHeldOrders());

    // One order split per line in "拆分订单": JD splits it too and its two local orders take JD's child numbers.
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).WriteBool(QStringLiteral("ChaiFenTid"), QStringLiteral("GouWuCheEnabled"), true);
    const QString split = ids[0];
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miChaiFenTid","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"click","widget":"Start_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"report","file":"%DIR%/split.json","columns":["top_tid","top_seller_nick"]}
    ])").arg(split)));
    TJson splits = TJson::Array(), children = TJson::Object();
    FSim.WithState([&](TSimState &state) {
        const TJson &shop = state.data.ForcePath(QStringLiteral("jd.shops.%1").arg(SimAccounts::FirstAuthorisedShopId));
        if (const TJson *found = shop.Find("splits"))
            splits = *found;
        if (const TJson *found = shop.Find("children"))
            children = *found;
    });
    ASSERT_EQ(splits.Count(), 1) << Log().right(4000).toStdString();
    EXPECT_EQ(splits[0].ValueByName("orderId"), split);
    ASSERT_EQ(children.Count(), 2);
    stored = Column(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_seller_nick = :nick ORDER BY top_tid"));
    EXPECT_FALSE(stored.contains(split));
    QStringList listed;
    QFile report(QDir(DataDir()).filePath(QStringLiteral("split.json")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(report.readAll())["rows"];
    for (int i = 0; i < rows.Count(); ++i)
        listed << rows[i].ValueByName("top_tid");
    for (int i = 0; i < children.Count(); ++i) {
        const QString child = children.NameAt(i);
        EXPECT_TRUE(stored.contains(child)) << child.toStdString();
        EXPECT_TRUE(listed.contains(child)) << child.toStdString();
        EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = '%1'").arg(child)), QStringList{"1"});
    }

    // The others, printed on JD Express waybills through the windows, ticked and shipped in batch mode.
    const QStringList others = ids.mid(1);
    ASSERT_NO_FATAL_FAILURE(Drove(PrintOnJdWaybills(others, QStringLiteral("京东快递一联单【京东官方】"), QStringLiteral("使用订单店铺地址"),
                                                    QStringLiteral("jd-print.png"))));
    QHash<QString, QString> printed;
    for (const QString &tid : others)
        printed[tid] = Column(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_tid = '%1' AND top_seller_nick = :nick").arg(tid)).value(0);
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"tick","widget":"YiBatchTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"screenshot","file":"%DIR%/jd-batch.png"},
        {"do":"click","widget":"StartBatchFahuo_btn"}
    ])").arg(others.join(QStringLiteral("\",\"")))));
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(others.size()))) << Log().right(4000).toStdString();
    QHash<QString, int> sent;
    QHash<QString, QString> waybills;
    FSim.WithState([&](TSimState &state) {
        const TJson shipments = TSimJdOrders::Shipments(state, SimAccounts::FirstAuthorisedShopId);
        for (int i = 0; i < shipments.Count(); ++i) {
            ++sent[shipments[i].ValueByName("orderId")];
            waybills[shipments[i].ValueByName("orderId")] = shipments[i].ValueByName("logiNo");
        }
    });
    EXPECT_EQ(sent.size(), others.size());
    for (const QString &tid : others) {
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
        EXPECT_TRUE(printed.value(tid).startsWith(QLatin1String("JDVA"))) << tid.toStdString();
        EXPECT_EQ(waybills.value(tid), printed.value(tid));
    }
    EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_seller_nick = :nick AND top_status = 'WAIT_BUYER_CONFIRM_GOODS'")),
              QStringList{QString::number(others.size())});
}

// The seller's JD orders printed from "打印订单" → "打印京东热敏单" on the JD print program's templates: JD
// Express numbers from the shop's contract, a partner courier's (YTO) from its signed branch, each waybill
// sent to JD's print program (print-sim) as JD issued its print data, and the orders marked printed with
// their numbers.
TEST_F(JdProgramTest, TickedJdOrdersPrintOnJdExpressAndPartnerWaybillsThroughJdsPrintProgram)
{
    // "打印订单" needs a printer of the computer's: the spooler's queue.
    if (!PrintQueue().Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    TPrintSim printer(TPrintSim::TProgram::Jd);
    ASSERT_NE(printer.Start(0), 0);
    ASSERT_NO_FATAL_FAILURE(UseJdPrintProgram(printer));
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, NewJdShop, 3600); });
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral("[%1,%2]").arg(QString::fromUtf8(AddJdShop), QString::fromUtf8(CodeJdShop))));

    const int orders = 6;
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QStringList ids;
    FSim.WithState([&](TSimState &state) {
        TSimJdOrders::Configure(state, orders, 11, 1, SimAccounts::FirstAuthorisedShopId);
        state.data.ForcePath(QStringLiteral("jd.shops.%1.orders").arg(SimAccounts::FirstAuthorisedShopId)).Set("start", start);
        ids = TSimJdOrders::OrderIds(state, SimAccounts::FirstAuthorisedShopId);
    });
    ASSERT_EQ(ids.size(), orders);
    // The two JD print-program templates from the vendor's library, then the orders.
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([%1,
        {"do":"command","name":"sbDownOrders"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有京东店铺"},
        {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
        {"do":"click","widget":"StartXiaZai_btn","async":true},
        {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
        {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
        {"do":"close","widget":"StartXiaZai_btn"}
    ])").arg(AddTemplates({QStringLiteral("京东快递一联单"), QStringLiteral("京东圆通")}, QStringLiteral("京东圆通一联单【京东官方】")))));
    ASSERT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_seller_nick = :nick")), QStringList{QString::number(orders)});
    ASSERT_NO_FATAL_FAILURE(PassHeldOrders());

    // Four on JD Express, two on YTO through JD's partner platform: each the seller's ticks and buttons.
    const QStringList express = ids.mid(0, 4), partner = ids.mid(4);
    ASSERT_NO_FATAL_FAILURE(Drove(PrintOnJdWaybills(express, QStringLiteral("京东快递一联单【京东官方】"), QStringLiteral("使用订单店铺地址"), QStringLiteral("jd-express-print.png"))));
    ASSERT_NO_FATAL_FAILURE(Drove(PrintOnJdWaybills(partner, QStringLiteral("京东圆通一联单【京东官方】"), QStringLiteral("文三路"), QStringLiteral("jd-partner-print.png"))));
    KeepPictures();

    // vendor-sim issued one number per order; print-sim got JD's print data of each in well-formed messages.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("JingdongLdopWaybillReceive")), 4) << Log().right(4000).toStdString();
    EXPECT_EQ(FSim.CountFor(QStringLiteral("JingdongLdopAlphaWaybillReceive")), 2);
    EXPECT_TRUE(printer.Rejections().isEmpty()) << printer.Rejections().join(u'\n').toStdString();
    QStringList printedData;
    for (const TJson &command : printer.Commands())
        if (command.ValueByName(QStringLiteral("orderType")) == QLatin1String("PRINT"))
            for (int i = 0; i < command["parameters"]["printData"].Count(); ++i)
                printedData << command["parameters"]["printData"][i].AsString();
    EXPECT_EQ(printer.PrintedDocuments().size(), orders);
    for (const QString &tid : ids) {
        const QStringList row = Column(QStringLiteral("SELECT top_out_sid || '|' || top_company_code || '|' || top_print_logistics_status "
                                                      "FROM top_trade WHERE top_seller_nick = :nick AND top_tid = '%1'").arg(tid));
        ASSERT_EQ(row.size(), 1) << tid.toStdString();
        const QStringList parts = row[0].split(u'|');
        const bool jdExpress = express.contains(tid);
        EXPECT_EQ(parts.value(1), jdExpress ? "JD" : "YTO") << row[0].toStdString();
        EXPECT_EQ(parts.value(2), "1") << row[0].toStdString();
        EXPECT_TRUE(parts.value(0).startsWith(jdExpress ? QStringLiteral("JDVA") : QStringLiteral("YTO"))) << row[0].toStdString();
        EXPECT_TRUE(printedData.contains(SimJdWaybill::PrintDataOf(parts.value(0)))) << row[0].toStdString();
    }
}

} // namespace

// JD Express thermal waybills in the JD shop's own window: the seller takes JD's paid-online and
// cash-on-delivery templates, ticks a downloaded order, presses "打印京东热敏单" in "打印订单" on the
// paid-online one, and the window "京 东 热 敏" numbers it on the contract shop's account (vendor-sim),
// prints it through the spooler (read back with pdftotext) and marks it printed; the contract numbers and
// the usage look-up open from the JD waybill menu.
TEST_F(JdProgramTest, TheDispatchersJdButtonPrintsATickedOrderInTheJdExpressWindowThroughTheSpooler)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    TPrintSim printer(TPrintSim::TProgram::Jd);
    ASSERT_NE(printer.Start(0), 0);
    ASSERT_NO_FATAL_FAILURE(UseJdPrintProgram(printer));
    UsePrintQueue(queue);
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, NewJdShop, 3600); });
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral("[%1,%2,%3]").arg(QString::fromUtf8(AddJdShop), QString::fromUtf8(CodeJdShop),
                                                                     AddTemplates({QStringLiteral("京东在线支付"), QStringLiteral("京东货到付款")},
                                                                                  QStringLiteral("京东货到付款【京东官方】")))));
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QStringList ids;
    FSim.WithState([&](TSimState &state) {
        TSimJdOrders::Configure(state, 2, 7, 1, SimAccounts::FirstAuthorisedShopId);
        state.data.ForcePath(QStringLiteral("jd.shops.%1.orders").arg(SimAccounts::FirstAuthorisedShopId)).Set("start", start);
        ids = TSimJdOrders::OrderIds(state, SimAccounts::FirstAuthorisedShopId);
    });
    ASSERT_EQ(ids.size(), 2);
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral(R"([
        {"do":"command","name":"sbDownOrders"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有京东店铺"},
        {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
        {"do":"choose","widget":"TopStatus_cbb","text":"全部交易状态订单"},
        {"do":"click","widget":"StartXiaZai_btn","async":true},
        {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
        {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000}
    ])")));
    ASSERT_NO_FATAL_FAILURE(PassHeldOrders());

    const QStringList jobsBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    ASSERT_NO_FATAL_FAILURE(Drove(QStringLiteral("[") + PressJdButton({ids[0]}, QStringLiteral("京东在线支付【京东官方】")) + QStringLiteral(R"(
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"wait","widget":"cbxShops","contains":"010K123456|%1"},
        {"do":"screenshot","file":"%DIR%/jd-express.png"},
        {"do":"click","widget":"Start_btn"},
        {"do":"wait","widget":"mmLog","contains":"操作完成","timeoutMs":120000},
        {"do":"screenshot","file":"%DIR%/jd-express-printed.png"},
        {"do":"report","file":"%DIR%/express.json","columns":[],"widgets":["mmLog"]},
        {"do":"close","widget":"Start_btn"},
        {"do":"close","widget":"tcTemplate"},
        {"do":"command","name":"miJopCodShop","async":true},
        {"do":"wait","widget":"dbgShops","contains":"010K123456"},
        {"do":"screenshot","file":"%DIR%/jd-contract-numbers.png"},
        {"do":"close","widget":"dbgShops"},
        {"do":"command","name":"miWlbJingDongSearch","async":true},
        {"do":"wait","widget":"btnQuery","enabled":true},
        {"do":"screenshot","file":"%DIR%/jd-usage.png"},
        {"do":"close","widget":"btnQuery"}
    ])").arg(NewJdShop)));
    KeepPictures();
    const QString log = ReportedItems(QStringLiteral("express"), QStringLiteral("mmLog")).join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("获取分配单号成功"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("京东热敏打印成功"))) << log.toStdString();

    // The number came from JD on the contract shop's account; the order carries it and the marks.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("JingdongLdopWaybillReceive")), 1);
    const QString number =
        Column(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_tid = '%1' AND top_seller_nick = :nick").arg(ids[0])).value(0);
    ASSERT_TRUE(number.startsWith(QLatin1String("JDVA"))) << number.toStdString();
    EXPECT_EQ(Column(QStringLiteral("SELECT top_print_logistics_status FROM top_trade WHERE top_tid = '%1' AND top_template_code = 'JopPayHot'")
                         .arg(ids[0])),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = '%1' AND top_out_sid <> ''").arg(ids[1])),
              QStringList{QStringLiteral("0")});

    // One job reached the spooler: the receiver on its page as pdftotext reads it, the number its barcode.
    TJson receiver;
    FSim.WithState([&](TSimState &state) { receiver = TSimJdOrders::Receiver(state, ids[0], SimAccounts::FirstAuthorisedShopId); });
    const QString name = receiver.ValueByName("name");
    ASSERT_FALSE(name.isEmpty());
    const QStringList jobs = SpooledJobs(queue.spool, jobsBefore, name, 1);
    ASSERT_EQ(jobs.size(), 1) << Log().right(4000).toStdString();
    EXPECT_TRUE(SpooledText(jobs[0]).contains(name));
    const QString pdf = SpooledOutput(queue.folder, jobs[0]);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(PrintedBarcodes(pdf).contains(number)) << number.toStdString();
}
