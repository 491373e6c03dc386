// The settings centre in the real program: the seller opens "系统设置" from the toolbar and every page of it
// from its navigation trees; what the pages save changes what the program does next — the download takes
// only the ticked province and gives couriers by the recognition switches and the templates' order, the
// print goes in the print options' sort order with a packing-list template fetched from the vendor's
// library, and the shipment goes out in the delivery page's way with the stock-out the stock-out page
// chose.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "support/test_env.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// Counting this prefix in the log tells PullRecentOrders how many pulls have ended. It stops
// before the number, so a pull matches whatever amount it fetched.
const QString SettingsDownloadSummary = QStringLiteral("[订单下载] 共成功下载 【");

// Each test first runs the program once to get a database, then seeds shops, orders or
// vendor-sim's state and works through the settings window with InTheSettingsCentre. Apart from
// the navigation test, each then starts the program again and checks what that new process does,
// so a setting has to survive on disk to count.
class SettingsProgramTest : public ProgramTest {
protected:
    // The seeded Taobao shop of vendor-sim in the database the first start built.
    void AddTaobaoShop()
    {
        // The table has to exist already, so a first run must have finished before this is called.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // The one bound :nick fills both the seller nick and the shop name.
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    // Starts the program with the recent-order pull on, waits for both pulls and ends it.
    void PullRecentOrders(const QStringList &arguments = {})
    {
        // The switch goes into the settings before the start, so the new process finds it when it
        // comes up.
        WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
        // The log still holds what earlier runs wrote. Remembering its length lets the loop below
        // count this run's summaries alone.
        const qsizetype before = Log().size();
        const std::unique_ptr<QProcess> program = Start(-1, arguments);
        ASSERT_TRUE(program->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // The wait ends when two summaries are logged, after 90 seconds, or when the program exits
        // by itself. Running out of time is not reported here; it shows later, when the calling
        // test misses its orders. waitForFinished serves as a pause of up to 200 ms that returns
        // at once if the process ends.
        while (int(Log().mid(before).count(SettingsDownloadSummary)) < 2 && waited.elapsed() < 90000
               && program->state() == QProcess::Running)
            program->waitForFinished(200);
        // Nothing in this run closes the program, so it is asked to end here, and Finish then
        // confirms that it did.
        program->terminate();
        ASSERT_TRUE(Finish(*program).finished);
        // Written back without the switch, so that the driven runs which follow do not start with
        // the pull turned on.
        WriteSettings();
    }
    // The seller's steps in the settings centre, opened from the toolbar and closed after the last.
    void InTheSettingsCentre(const QString &steps)
    {
        // The steps are spliced into a JSON array between the opening and closing commands. They
        // must be one or more objects separated by commas, without brackets and without a comma at
        // either end. Opening is async so that the later steps can work in the window while it is
        // open.
        const TProgramRun run = Drive(QStringLiteral(R"([{"do":"command","name":"sbSetup","async":true},)") + steps +
                                      QStringLiteral(R"(,{"do":"close","widget":"Right_pgc"}])"));
        ASSERT_TRUE(run.finished) << run.standardError.toStdString();
        // A step that fails shows in the exit code, so the program's output and the end of its log
        // are printed with it.
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << Log().right(4000).toStdString();
        // The exit code alone would not say which window opened; the driver's output names it by
        // its title.
        EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：系统设置中心"))) << run.standardOutput.toStdString();
    }
};

// One script walks through all the pages in a single run, so a page that fails to appear fails the
// whole drive.
TEST_F(SettingsProgramTest, TheSellerOpensEveryPageOfTheSettingsCentreFromTheToolbar)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    // The tree to click in, the caption of the node, and the page widget that must then show.
    struct TNode {
        const char *tree, *node, *page;
    };
    // The captions are Chinese and are read as UTF-8 below; the widget names are plain ASCII.
    const TNode nodes[] = {
        {"DataTree", "数据库备份", "TabSheet19"},     {"UserTree", "用户信息", "tsUserInfo"},
        {"ItemTree", "自动出库", "TabSheet11"},       {"TradeTree", "快递自动识别", "TabSheet8"},
        {"TradeTree", "订单打印设置", "TabSheet2"},   {"TradeTree", "订单发货设置", "TabSheet4"},
        {"TemplateTree", "快递单模板", "TabSheet6"},  {"TemplateTree", "发货单模板", "TabSheet10"},
        {"TemplateTree", "拿货单模板", "TabSheet24"}, {"TemplateTree", "销售单模板", "TabSheet18"},
        {"ShopTree", "订单采集设置", "TabSheet14"},
    };
    // The first step has no leading comma, because InTheSettingsCentre already puts one before it.
    // Each later piece brings its own.
    QString steps = QStringLiteral(R"({"do":"wait","widget":"lblVersionInfo","contains":"接口版本:R202009"})");
    // The row for "用户信息", for example, becomes a click on that node in UserTree followed by a wait
    // for tsUserInfo.
    for (const TNode &n : nodes)
        steps += QStringLiteral(R"(,{"do":"item","widget":"%1","text":"%2"},{"do":"wait","widget":"%3"})")
                     .arg(QString::fromLatin1(n.tree), QString::fromUtf8(n.node), QString::fromLatin1(n.page));
    // The loop ends on the ShopTree page, so the user page is opened again before its account
    // label is read.
    steps += QStringLiteral(R"(,{"do":"item","widget":"UserTree","text":"用户信息"},)"
                            R"({"do":"wait","widget":"lblUserName","contains":"当前登录账号:velmora"})");
    InTheSettingsCentre(steps);
}

// Three settings pages are changed in one visit, and a single download then has to show all of
// them: which orders are stored, why each got its courier, and which template comes first.
TEST_F(SettingsProgramTest, CaptureRecognitionAndTemplateOrderChangeTheNextDownload)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    AddTaobaoShop();
    {
        // The inner block closes this connection before the program is started again.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        SeedCouriers(*db);
    }
    // Taken from the clock at run time, because the pull asks for recent orders and a fixed date
    // would soon be too old.
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString byMemo;
    QStringList zhejiang;
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 150, 11, 2);
        TJson &shop = state.data.ForcePath(QStringLiteral("taobao.shops.501"));
        shop.ForcePath(QStringLiteral("orders")).Set("start", start);
        // The expected result comes from the simulator's own data: the unsent orders whose
        // receiver is in Zhejiang.
        for (const QString &tid : TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")))
            if (TSimTaobaoOrders::Trade(state, tid).ValueByName("receiver_state") == QStringLiteral("浙江省"))
                zhejiang << tid;
        // Two are needed, one to carry the memo and at least one to fall through to the default
        // courier.
        ASSERT_GE(zhejiang.size(), 2);
        byMemo = zhejiang[0];
        // The memo asks for SF, which differs from the default courier, so the two recognition
        // rules give different reasons.
        shop.ForcePath(QStringLiteral("orderMarks")).ForcePath(byMemo).Set("memo", QStringLiteral("客户要求发顺丰"));
    });
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini")))
        .WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));

    // Only Zhejiang's orders; the memo's courier, else the first enabled template; ZTO moved below YTO.
    InTheSettingsCentre(QStringLiteral(R"(
        {"do":"item","widget":"ShopTree","text":"订单采集设置"},
        {"do":"item","widget":"TopReceiverState_clb","text":"浙江省"},
        {"do":"click","widget":"btnSaveCaptureSetup"},
        {"do":"item","widget":"TradeTree","text":"快递自动识别"},
        {"do":"click","widget":"CompanyJudgeSellerMemoEnable"},
        {"do":"click","widget":"CompanyJudgeDefaultPriorityCompanyEnable"},
        {"do":"item","widget":"TemplateTree","text":"快递单模板"},
        {"do":"dblclick","widget":"LogisticsCompanyShowDbgEh","row":1},
        {"do":"click","widget":"sbWaybillDown"})"));
    // A new process does the download, so it works from what the pages saved and not from anything
    // the window still held in memory.
    PullRecentOrders();

    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_tid,top_receiver_state,top_company_code,top_company_reason from top_trade "
                            "where top_status = 'WAIT_SELLER_SEND_GOODS'"))
        .Open();
    QStringList stored;
    for (; !q.Eof(); q.Next()) {
        const auto text = [&](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        stored << text("top_tid");
        EXPECT_EQ(text("top_receiver_state"), QStringLiteral("浙江省")) << text("top_tid").toStdString();
        // The order with the memo must name SF as taken from the memo. The others must name YTO as
        // the default, which also shows that moving ZTO down took effect.
        if (text("top_tid") == byMemo)
            EXPECT_EQ(text("top_company_reason"), QStringLiteral("卖家备注中提取,顺丰速运"));
        else
            EXPECT_EQ(text("top_company_reason"), QStringLiteral("圆通速递_默认优先快递")) << text("top_tid").toStdString();
    }
    stored.sort();
    zhejiang.sort();
    // The loop above would also pass on an empty table. Comparing the sorted lists catches orders
    // that are missing as well as orders that should have been left out.
    EXPECT_EQ(stored, zhejiang);
}

// Three groups are printed as waybills and packing lists in one run. The waybills show the sort
// order and the packing lists show the downloaded template.
TEST_F(SettingsProgramTest, PrintOptionsAndALibraryTemplateChangeTheNextPrint)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (scripts/test starts one as root)";
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    const char *receivers[] = {"张三", "李四", "王五"};
    // Matched to the receivers by position, so group 1 paid 30, group 2 paid 10 and group 3 paid
    // 20. Sorting by payment gives groups 1, 3, 2, which is neither rising nor falling group
    // number.
    const int payments[] = {30, 10, 20};
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name) "
                                   "VALUES ('NoShop',:nick,:nick,:nick)"))
            .Bind(QStringLiteral(":nick"), QStringLiteral("线下店"))
            .ExecSql();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_company_enabled,top_company_precedence) "
                                   "VALUES ('101','YTO',:company,'PuTongDan',:name,1,1)"))
            .Bind(QStringLiteral(":company"), QStringLiteral("圆通速递"))
            .Bind(QStringLiteral(":name"), QStringLiteral("圆通普通面单"))
            .ExecSql();
        for (int g = 1; g <= 3; ++g) {
            TTradeRecord row;
            row.Tid = row.SourceTid = QStringLiteral("S%1").arg(g);
            row.XuHao = g;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("NoShop");
            row.SellerNick = QStringLiteral("线下店");
            row.CompanyCode = QStringLiteral("YTO");
            row.CompanyName = QStringLiteral("圆通速递");
            row.OutSid = QStringLiteral("YT%1000").arg(g);
            // The three groups share one phone number, and that number is how their print jobs are
            // found in the spool later.
            const TPrivacyValues r = TPrivacyValues::Create(QString::fromUtf8(receivers[g - 1]), "13987650002", "",
                                                            QStringLiteral("文三路%1号").arg(g));
            TTradeApi(db.get()).Insert(row, r, r, r);
            // The amount is set by its own update after the insert. It is the field the print is
            // sorted by, while the order lines below all have the same price.
            TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_payment = :p WHERE top_tid = :tid"))
                .Bind(QStringLiteral(":p"), payments[g - 1])
                .Bind(QStringLiteral(":tid"), row.Tid)
                .ExecSql();
            TAqApi(*db)
                .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) VALUES (:g,:tid,:title,1,12)"))
                .Bind(QStringLiteral(":g"), g)
                .Bind(QStringLiteral(":tid"), row.Tid)
                .Bind(QStringLiteral(":title"), QStringLiteral("棉袜%1号").arg(g))
                .ExecSql();
        }
    }
    // The vendor's packing-list library offers one template; the primary store address has nothing, the
    // mirror has the file.
    QFile shipped(SourceDir() + QStringLiteral("/resources/templates/TopOrderInvoice/Default.fr3"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray cloud = shipped.readAll();
    // The new heading marks the library's copy, so its printout can be told from one made with the
    // shipped template. If the shipped file no longer had the old heading, nothing would be
    // replaced and the packing-list check would fail.
    cloud.replace(QStringLiteral("发 货 单").toUtf8(), QStringLiteral("云端发货单样式").toUtf8());
    FSim.WithState([&](TSimState &state) {
        TJson entry = TJson::Object();
        entry.Add("name", QStringLiteral("云端发货单"));
        entry.Add("code", QStringLiteral("CloudFh"));
        TJson list = TJson::Array();
        list.Add(entry);
        state.data.ForcePath("templateLibrary").Set("InvoiceTemplateGet", list);
        // Stored under b/ alone, so the request to the first address, a/, finds no file.
        state.files.insert(QStringLiteral("b/template/invoice/CloudFh.fr3"), cloud);
    });
    // Both addresses lead to vendor-sim on this port and differ just in the path, a/ before b/.
    const QString mirrors = QStringLiteral(R"({"Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})").arg(FPort);
    WriteSettings(TJson::Parse(mirrors.toUtf8()));
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    // Waybills and packing lists go to the same queue, so the jobs have to be told apart by their
    // text.
    ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"), queue.printer);
    ini.WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), queue.printer);

    InTheSettingsCentre(QStringLiteral(R"(
        {"do":"item","widget":"TradeTree","text":"订单打印设置"},
        {"do":"choose","widget":"PrintXuHaoOrderByField_cbb","text":"实付金额"},
        {"do":"click","widget":"PrintNotPreview_chk"},
        {"do":"click","widget":"btnSavePrintSetup"},
        {"do":"item","widget":"TemplateTree","text":"发货单模板"},
        {"do":"click","widget":"InvoiceTemplateShowAdd_btn","async":true},
        {"do":"wait","widget":"TempShow_stg"},
        {"do":"click","widget":"DownloadMuban_btn"},
        {"do":"close","widget":"TempShow_stg"})"));
    // The seller picks a caption, "实付金额", but what is stored is the column name the groups are
    // sorted by.
    EXPECT_EQ(ini.ReadString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintXuhaoOrderByField")), "top_payment");
    // The file can have come from the second address alone, so its presence shows that the
    // download moved on after the first one failed.
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("Template/TopOrderInvoice/CloudFh.fr3"))));

    // The queue may hold jobs from earlier tests. This list lets SpooledJobs leave them out.
    const QStringList jobsBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"PuTong_btn","enabled":true},
        {"do":"click","widget":"PrintInvoice_btn"},
        {"do":"click","widget":"PuTong_btn"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const QStringList jobs = SpooledJobs(queue.spool, jobsBefore, QStringLiteral("13987650002"), 2);
    ASSERT_EQ(jobs.size(), 2) << Log().right(6000).toStdString();
    QString waybills, packingLists;
    // The condition picks which of the two strings receives the text. Two jobs of the same kind
    // would overwrite each other and leave the other string empty, which the two checks below
    // catch.
    for (const QString &job : jobs)
        (SpooledText(job).contains(QStringLiteral("云端发货单样式")) ? packingLists : waybills) = SpooledText(job);
    ASSERT_FALSE(packingLists.isEmpty()) << "the packing lists were not printed with the library's template";
    ASSERT_FALSE(waybills.isEmpty());
    // By the amount paid, the largest first: 张三 (30), 王五 (20), 李四 (10) — by group number they would
    // have come 王五, 李四, 张三.
    const qsizetype li = waybills.indexOf(QStringLiteral("李四")), wang = waybills.indexOf(QStringLiteral("王五")),
                    zhang = waybills.indexOf(QStringLiteral("张三"));
    // indexOf gives -1 for a missing name. Requiring the first position to be at least 0 and each
    // next one to be larger therefore proves that all three names were printed.
    ASSERT_GE(zhang, 0);
    EXPECT_LT(zhang, wang);
    EXPECT_LT(wang, li);
}

// The orders come from a real pull, and both choices are then read from one batch shipment: the
// delivery way from the calls vendor-sim received, the stock-out from the log.
TEST_F(SettingsProgramTest, DeliveryAndStockOutPagesChangeTheNextShipment)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    AddTaobaoShop();
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 40, 5, 1);
        state.data.ForcePath(QStringLiteral("taobao.shops.501.orders")).Set("start", start);
    });
    // The pull comes before the settings are changed, so the orders to ship are already stored
    // when the seller opens the window.
    PullRecentOrders();

    // "自己联系物流" instead of the online send, and the goods out of stock once the shipment went through.
    InTheSettingsCentre(QStringLiteral(R"(
        {"do":"item","widget":"TradeTree","text":"订单发货设置"},
        {"do":"click","widget":"OfflineType_rb"},
        {"do":"click","widget":"btnSaveFaHuoSetup"},
        {"do":"item","widget":"ItemTree","text":"自动出库"},
        {"do":"click","widget":"ChuKuByAfterLogisticsSend_rb"},
        {"do":"click","widget":"btnSaveChuKuSetup"})"));
    // Printed as the print run leaves them; the seller ticks them on the batch page and ships them.
    QStringList tids;
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid,top_xuhao FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS' "
                                "AND top_shop_kind = 'Top' ORDER BY top_tid"))
            .Open();
        TTradeApi trades(db.get());
        // Five groups are enough; the loop stops there even if the pull stored more.
        for (; !q.Eof() && tids.size() < 5; q.Next()) {
            const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
            const QString xuhao = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
            // The number is "YT" and the last ten characters of the trade's id, which ties each
            // waybill number to its own trade.
            trades.MarkCompanyCodeNameOutSidByXuHao(xuhao, QStringLiteral("YTO"), QStringLiteral("圆通速递"), QStringLiteral("YT") + tid.right(10));
            trades.MarkPrintLogisticsStatusByXuhao(xuhao, QStringLiteral("1"));
            tids << tid;
        }
    }
    // The checks below expect exactly five shipments, so a pull that stored fewer must stop the
    // test here.
    ASSERT_EQ(tids.size(), 5);
    // The pull has already made requests. Clearing them leaves just the shipment's calls to be
    // counted.
    FSim.ClearRequests();
    const qsizetype before = Log().size();
    const TProgramRun ship = Drive(BatchShipSteps(tids), {QStringLiteral("-Log")});
    ASSERT_TRUE(ship.finished) << ship.standardError.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 5 单，失败 0 单"))) << Log().right(3000).toStdString();
    // Both counts matter: five offline sends alone would not rule out that the online way was
    // tried as well.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 0);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("AlibabaAscpLogisticsOfflineSend")), 5) << ship.standardOutput.toStdString();
    // Searched from the remembered position, so a stock-out line from an earlier run cannot
    // satisfy the check.
    EXPECT_TRUE(Log().mid(before).contains(QStringLiteral("计划出库"))) << Log().mid(before).right(3000).toStdString();
}

} // namespace
