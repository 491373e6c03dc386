// Cainiao's batch print window, the GuoGuo labels and the Cainiao waybill update in the real program, driven
// step by step ("--drive") against vendor-sim (numbers, pickups, updates) and print-sim (the Cainiao print
// program, listening in this test program): forty ticked Taobao groups printed as parent-and-child waybills
// from the order menu's "菜鸟热敏单批量打印(&B)" in cut batches, a 3PL group applied for alone and an order
// Cainiao cannot reach dropped from its batch, three rounds each; a GuoGuo booking whose courier prints
// marks its orders without a dialog, and one whose seller prints them prints its order through the
// Cainiao direct print; a printed order's new receiver is sent to Cainiao through "回传面单新信息至菜鸟".
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/cainiao_waybill_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The template's code serves three times: as the key of its row in top_logistics_company, as its
// section in setup.ini and, written out again as a literal, in the batch test's count query.
// Change it there as well. The name is the text the script picks in cbbTemplate.
const QString ClusterProgramTemplate = QStringLiteral("CxYTOCluster");
const QString ClusterProgramTemplateName = QStringLiteral("菜鸟圆通子母件");

// The helpers write rows and settings straight into the program's database and files, so they have
// to run before Drive starts the program. PrepareSeller comes first, because its start of the
// program creates the database that Seed, SeedSimOrders and the tests' own inserts open.
class CainiaoBatchProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base goes first, and print-sim must be listening before PrepareSeller writes its
        // port into the settings. A zero from Start counts as a failed start, and the fatal
        // assertion then keeps the test body from running.
        ProgramTest::SetUp();
        ASSERT_NE(FPrinter.Start(0), 0);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: print-sim stops while the base's environment still stands.
        FPrinter.Stop();
        ProgramTest::TearDown();
    }

    // Builds an order id from "39", the group in six digits and the row, so that ids follow from
    // the group alone: Tid(13) is 390000130 and Tid(27, 1), the second order of group 27, is
    // 390000271.
    static QString Tid(int group, int row = 0) { return QStringLiteral("39%1%2").arg(group, 6, 10, QChar(u'0')).arg(row); }

    // The Taobao shop with its contact, the Cainiao templates, the print program on print-sim's port, and
    // count paid groups (rows orders each), as a first start and a download leave them.
    void PrepareSeller()
    {
        const TProgramRun first = Run(0);
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        // One bound nick fills the seller nick and the shop name, so the shop lists show it as
        // "nick|nick". The contact is checked later: the waybill update must name 王店长 as its
        // sender.
        q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                "top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                                "values ('Top',:nick,:nick,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        // Company code YTO links this template to the orders of Seed, which carry the same code.
        // The two raw strings of the last bind are joined into one JSON object, so the comma at
        // the end of the first has to stay.
        q.SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                                "top_template_name,top_company_enabled,top_company_precedence,top_exts) "
                                "values ('101','YTO','圆通速递',:code,:name,1,1,:exts)"))
            .Bind(":code", ClusterProgramTemplate)
            .Bind(":name", ClusterProgramTemplateName)
            .Bind(":exts", QStringLiteral(R"({"Provider":"CaiNiao","standard_template_id":"101",)"
                                          R"("standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3"})"))
            .ExecSql();
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        TJson cainiao = TJson::Object();
        // The port is known only once SetUp has started print-sim, so it is read here and stored
        // as text.
        cainiao.Add(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
        // The print program is print-sim, whose socket and process this test program owns.
        cainiao.Add(QStringLiteral("PortOwners"), exe);
        cainiao.Add(QStringLiteral("Process"), exe);
        TJson extra = TJson::Object();
        // ForcePath creates the missing levels, which gives Waybill.Config.Cainiao. The object is
        // moved in, so cainiao must not be used after this.
        extra.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Cainiao"), std::move(cainiao));
        WriteSettings(extra);
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        // The template gets its printer beforehand, under a section named after its code; the
        // batch script therefore chooses a template but no printer.
        ini.WriteString(ClusterProgramTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
        ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimTaobao::Nick));
    }
    // Writes the groups first to first + count - 1, with rows orders each. Seed(27, 1, 2) gives
    // two trades that share number 27. Ranges of separate calls must not overlap, or the order ids
    // repeat.
    void Seed(int first, int count, int rows = 1)
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TTradeApi trades(db.get());
        TAqApi q(*db);
        for (int g = first; g < first + count; ++g)
            for (int r = 0; r < rows; ++r) {
                TTradeRecord row;
                row.Tid = row.SourceTid = Tid(g, r);
                // The shared number is what makes the rows one group. Buyer and receiver are also
                // derived from g alone, so the orders of a group agree in them.
                row.XuHao = g;
                row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
                row.ShopKind = QStringLiteral("Top");
                row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
                row.BuyerNick = QStringLiteral("买家%1").arg(g);
                row.CompanyCode = QStringLiteral("YTO");
                row.Type = QStringLiteral("fixed");
                row.ReceiverState = QStringLiteral("浙江省");
                row.ReceiverCity = QStringLiteral("杭州市");
                row.ReceiverDistrict = QStringLiteral("余杭区");
                // The mobile is 138 and the group in eight digits: group 27 gets 13800000027. A
                // receiver that differs by group keeps separate groups from looking like one
                // buyer's orders.
                const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                                       QString(), QStringLiteral("文一西路 %1 号").arg(g));
                trades.Insert(row, receiver, receiver, receiver);
                // Each trade gets one goods line, whose id is the trade's id with a 1 appended.
                // The query object is reused, so ClearParams drops the previous row's values
                // before the new ones are bound.
                q.SetSql(QStringLiteral("insert into top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) values "
                                        "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
                    .ClearParams()
                    .Bind(":g", g)
                    .Bind(":tid", row.Tid)
                    .Bind(":oid", row.Tid + QStringLiteral("1"))
                    .ExecSql();
            }
    }
    // Counts trades, not groups, so a group of two orders counts twice. The condition is pasted
    // into the SQL as it stands, which suits the fixed texts the tests pass. A new connection is
    // opened at each call, after the program's run has ended.
    int Count(const QString &where) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select count(*) from top_trade where ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }
    // count of vendor-sim's paid Taobao orders as the download stores them (Taobao's masked receiver and
    // its oaid), groups 1.., returned by their ids.
    QStringList SeedSimOrders(int count)
    {
        QStringList tids;
        QList<TJson> trades;
        // The orders are copied out inside the callback, which is where the simulator's state is
        // at hand; the database is filled afterwards from the copies.
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 40, 3, 0);
            // mid returns fewer ids when fewer orders are waiting to be sent, so the caller can
            // compare the size of the result with the count it asked for.
            tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, count);
            for (const QString &tid : tids)
                trades << TSimTaobaoOrders::Trade(state, tid);
        });
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        for (int i = 0; i < tids.size(); ++i) {
            const TJson &trade = trades[i];
            // A short reader for the trade's text fields. It holds a reference to the trade of
            // this round and must not outlive it.
            const auto t = [&trade](const char *name) { return trade.ValueByName(QString::fromLatin1(name)); };
            TTradeRecord row;
            row.Tid = row.SourceTid = tids[i];
            // One order a group, numbered from 1, unlike Seed, which can put several orders under
            // one number.
            row.XuHao = i + 1;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("Top");
            row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
            row.TradeFrom = QStringLiteral("TAOBAO");
            row.Type = QStringLiteral("fixed");
            row.BuyerNick = t("buyer_nick");
            row.ReceiverState = t("receiver_state");
            row.ReceiverCity = t("receiver_city");
            row.ReceiverDistrict = t("receiver_district");
            row.ReceiverTown = t("receiver_town");
            // The oaid is stored beside the masked receiver because the masked texts alone don't
            // say who the receiver is. It has to come from the same simulated trade as those
            // texts.
            row.PrivacyKey = t("oaid");
            row.Payment = Currency::Parse("10");
            const TPrivacyValues masked =
                TPrivacyValues::Create(t("receiver_name"), t("receiver_mobile"), t("receiver_phone"), t("receiver_address"));
            TTradeApi(db.get()).Insert(row, masked, masked, masked);
            q.SetSql(QStringLiteral("insert into top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) values "
                                    "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
                .ClearParams()
                .Bind(":g", i + 1)
                .Bind(":tid", tids[i])
                .Bind(":oid", tids[i] + QStringLiteral("1"))
                .ExecSql();
        }
        return tids;
    }
    // The GuoGuo panel of the chosen shop books the ticked orders, its print type chosen in the page first.
    // The send waits until the chosen shop's service has been read (its offer shows on the send button).
    QString GuoGuoSteps(const QString &printType, const QString &after) const
    {
        // The three texts are filled in by one arg call, which replaces them in a single pass, so
        // a percent sign in after is left alone. That text is pasted in as JSON: one or more
        // steps, separated by commas and without a comma at the end.
        return QStringLiteral(R"([
            {"do":"listed"},
            {"do":"command","name":"miXuanZhongAll"},
            {"do":"command","name":"pbGuoGuo"},
            {"do":"choose","widget":"cbxGuoGuoShops","text":"%1|%1"},
            {"do":"signal","name":"CaiNiaoGuoGuo.PrintType.Changed","params":{"value":"%2"}},
            {"do":"wait","widget":"wbGuoGuoPreview","contains":"打印类型","timeoutMs":60000},
            {"do":"wait","widget":"pbGuoGuoSend","enabled":true},
            {"do":"wait","widget":"pbGuoguoSendSuperScript","contains":"首重1kg起","timeoutMs":60000},
            {"do":"click","widget":"pbGuoGuoSend","async":true},
            %3
        ])").arg(QString::fromUtf8(SimTaobao::Nick), printType, after);
    }
    // Call it after PrepareSeller. It writes the settings again with the accepted terms and the
    // service's shop, and repeats the Cainiao part so that the print program's port and process
    // are in this set too.
    void AcceptGuoGuoTerms()
    {
        TJson extra = TJson::Object();
        // A reference into extra. Its two values are added before the ForcePath further down adds
        // another branch to extra, and it is not used after that.
        TJson &guoguo = extra.ForcePath(QStringLiteral("CaiNiaoGuoGuo"));
        guoguo.Add(QStringLiteral("LicenseAccepted"), true);
        guoguo.Add(QStringLiteral("ServiceShop"), QString::fromUtf8(SimTaobao::Nick));
        TJson cainiao = TJson::Object();
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        cainiao.Add(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
        cainiao.Add(QStringLiteral("PortOwners"), exe);
        cainiao.Add(QStringLiteral("Process"), exe);
        extra.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Cainiao"), std::move(cainiao));
        WriteSettings(extra);
    }
    // Takes the file name with its extension and returns just the widgets part. A report that
    // can't be opened gives an empty value, so the failure shows in the expectations that read it.
    TJson Report(const QString &name) const
    {
        QFile file(QDir(DataDir()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? TJson::Parse(file.readAll())["widgets"] : TJson();
    }

    // GoogleTest builds a new fixture for each test, so printed documents and commands don't carry
    // over from one test to the next.
    TPrintSim FPrinter;
};

TEST_F(CainiaoBatchProgramTest, FortyTickedGroupsPrintAsParentAndChildWaybillsInCutBatchesFromTheOrderMenu)
{
    PrepareSeller();
    // The three calls make 26 + 1 + 13 = 40 groups but 41 trades, as group 27 holds two orders.
    // The window counts groups and the database query at the end counts trades.
    Seed(1, 26);
    Seed(27, 1, 2);
    Seed(28, 13);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // This attribute gives group 13 its store. The requests for that group must then carry
        // threePlTiming and the store code STORE-HZ, and hold no other order.
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values ('top_trade',:tid,15,'STORE-HZ')"))
            .Bind(":tid", Tid(13))
            .ExecSql();
    }
    FSim.WithState([&](TSimState &state) {
        TJson &cainiao = SimCainiao::ShopState(state);
        // Just the second order of group 27 is unreachable. The group stays in its batch with its
        // first order, which is why the repeated request still holds ten entries.
        cainiao.ForcePath("unreachableTrades").Add(Tid(27, 1));
        // Short numbers: a parent and three parcels' numbers fit the order's waybill column.
        cainiao.ForcePath("ranges").ForcePath("YTO").Set("next", 100);
    });
    // Commands and clicks that open a window or start long work are marked async, so the next
    // steps can act while it is up. The package count of 3 sets the rounds of each batch. The
    // report is taken before the close, while the window's widgets still exist.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miCaiNiaoBatchPrint","async":true},
        {"do":"wait","widget":"btnStart","enabled":true},
        {"do":"choose","widget":"cbbTemplate","text":"%1"},
        {"do":"wait","widget":"cbbSellerSsqd","contains":"文三路"},
        {"do":"type","widget":"edtPackageCount","text":"3"},
        {"do":"click","widget":"btnStart","async":true},
        {"do":"wait","widget":"Memo1","contains":"操作完成【共 40 单","timeoutMs":300000},
        {"do":"report","file":"%DIR%/batch.json","widgets":["cbbJieKouNick","cbbSellerSsqd","Memo1"]},
        {"do":"close","widget":"btnStart"}
    ])").arg(ClusterProgramTemplateName));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const TJson window = Report(QStringLiteral("batch.json"));
    QStringList memo;
    // The memo is reported as a list of lines. They are joined so that a failure prints the whole
    // text.
    for (int i = 0; i < window["Memo1"].Count(); ++i)
        memo << window["Memo1"][i].AsString();
    EXPECT_TRUE(memo.join(u'\n').contains(QStringLiteral("操作完成【共 40 单，打印成功了 40 单，失败了 0 单】"))) << memo.join(u'\n').toStdString();

    // Per batch three rounds: ten; ten refused for group 27's unreachable order and asked again without it;
    // the seven before the 3PL group; the 3PL group alone; ten; the last two.
    QList<int> sizes;
    int threePl = 0;
    // The requests are read in the order they arrived, so sizes shows both how the batches were
    // cut and how often each was asked.
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"))) {
        const TJson &apply = request.params["paramWaybillCloudPrintApplyNewRequest"];
        sizes << apply["tradeOrderInfoDtos"].Count();
        if (apply.BoolByName(QStringLiteral("threePlTiming"))) {
            ++threePl;
            EXPECT_EQ(apply["tradeOrderInfoDtos"].Count(), 1);
            EXPECT_EQ(apply.ValueByName(QStringLiteral("storeCode")), QStringLiteral("STORE-HZ"));
        }
    }
    // Read with the groups running from 40 down to 1: 40 to 31 three times; 30 to 21 refused once
    // and then three times; 20 to 14, seven groups, cut short by the 3PL group 13; 13 alone; 12 to
    // 3; and 2 to 1. That is 10 + 10 + 7 + 1 + 10 + 2 = 40 groups and 6 x 3 + 1 = 19 requests.
    EXPECT_EQ(sizes, (QList<int>{10, 10, 10, 10, 10, 10, 10, 7, 7, 7, 1, 1, 1, 10, 10, 10, 2, 2, 2})) << Log().right(4000).toStdString();
    EXPECT_EQ(threePl, 3);
    // Three documents a group, each printed once, at most ten a task; every group marked with its parent and
    // three parcel numbers.
    const QStringList printed = FPrinter.PrintedDocuments();
    // 40 groups with 3 parcels each make 120 documents. The set in the next check has the same
    // size only if no document was printed twice.
    EXPECT_EQ(printed.size(), 120);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 120);
    for (const TJson &command : FPrinter.Commands()) {
        if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print")) {
            EXPECT_LE(command["task"]["documents"].Count(), 10);
        }
    }
    // 41, not 40: the unreachable order of group 27 is marked along with the order its group was
    // printed by.
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 and top_print_type = 'CaiNiaoNewHot' and "
                                   "top_template_code = 'CxYTOCluster'")), 41);
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_out_sid from top_trade where top_tid = :tid")).Bind(":tid", Tid(27, 0)).Open();
    EXPECT_EQ(q.Data().Value(0, 0).toString().split(u',').size(), 4) << q.Data().Value(0, 0).toString().toStdString();
    // Ticks and locks must be gone after the run; a trade left locked or ticked would be counted
    // here.
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 or top_lock_uid <> ''")), 0);
}

TEST_F(CainiaoBatchProgramTest, AGuoGuoBookingTheCourierPrintsMarksItsOrdersWithoutADialog)
{
    PrepareSeller();
    const QStringList tids = SeedSimOrders(2);
    ASSERT_EQ(tids.size(), 2);
    AcceptGuoGuoTerms();
    // The booking ends by releasing the ticks, and the panel goes back to its idle page. Its result is in the
    // log: the status line shows it only until the window's timer puts the pickup service's notice back,
    // within a second.
    const TProgramRun run = Drive(GuoGuoSteps(QStringLiteral("byCourier"),
                                              QStringLiteral(R"({"do":"wait","widget":"wbGuoGuoPreview","contains":"请选择一到多个","timeoutMs":60000})")));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("[菜鸟裹裹] 已预约 2 个包裹"))) << Log().right(6000).toStdString();
    // Two orders go out in one booking call. The check is fatal because the next line takes the
    // first request from the list.
    ASSERT_EQ(FSim.CountFor(QStringLiteral("CainiaoPickupBusinessCallguoguo")), 1);
    // The default is true, so a request that leaves canPrint out fails here as well as one that
    // sets it.
    EXPECT_FALSE(FSim.RequestsFor(QStringLiteral("CainiaoPickupBusinessCallguoguo"))[0].params.BoolByName(QStringLiteral("canPrint"), true));
    // Both orders carry their pickup's number and are printed by the courier: no label dialog, no print.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' and top_print_logistics_status = 1 and top_template_code = '菜鸟裹裹' and "
                                   "top_print_node = '菜鸟裹裹'")), 2) << Log().right(6000).toStdString();
    // The program names each window it opens on its standard output, so the missing line shows
    // that no label dialog came up.
    EXPECT_FALSE(run.standardOutput.contains(QStringLiteral("窗口已打开：打印裹裹快递单"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(FPrinter.PrintedDocuments().isEmpty());
}

TEST_F(CainiaoBatchProgramTest, AGuoGuoBookingTheSellerPrintsPrintsEachLabelThroughTheDirectPrint)
{
    // The card's printers are the computer's: the spooler's queue, which print-sim serves as well.
    if (qEnvironmentVariable("VELMORA_TEST_PRINTER").isEmpty())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    // Print-sim takes the name of the real queue, so the printer offered by the computer and the
    // one known to the print program are the same. The print command is compared with this name
    // below.
    FPrinter.SetPrinters({qEnvironmentVariable("VELMORA_TEST_PRINTER")});
    PrepareSeller();
    {
        // The seller's own Cainiao template of the courier.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // A second template for the same company, beside the parent-and-child one of
        // PrepareSeller. The dialog's cbxTemplate_YTO picks it by its name, and its template
        // address must come back in the print command.
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                                   "top_template_name,top_company_enabled,top_company_precedence,top_exts) values ('101','YTO','圆通速递','CxYTO',"
                                   "'菜鸟圆通',1,1,:exts)"))
            .Bind(":exts", QStringLiteral(R"({"Provider":"CaiNiao","standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3"})"))
            .ExecSql();
    }
    const QStringList tids = SeedSimOrders(1);
    AcceptGuoGuoTerms();
    // With byUser the booking opens the label dialog, so the extra steps begin by waiting for its
    // print button. The dialog remains open after printing, and the last step closes it.
    const TProgramRun run = Drive(GuoGuoSteps(QStringLiteral("byUser"), QStringLiteral(R"(
            {"do":"wait","widget":"pbPrint","enabled":true,"timeoutMs":60000},
            {"do":"choose","widget":"cbxTemplate_YTO","text":"菜鸟圆通"},
            {"do":"click","widget":"pbPrint"},
            {"do":"wait","widget":"mmLog","contains":"打印 1 个订单完成","timeoutMs":60000},
            {"do":"report","file":"%DIR%/guoguo.json","widgets":["lblHint","mmLog"]},
            {"do":"click","widget":"pbCancel"})")));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：打印裹裹快递单")));
    // One label through the print program's given contents: the standard part and the custom area.
    ASSERT_EQ(FPrinter.PrintedDocuments().size(), 1);
    TJson printed;
    // Other commands reach print-sim too, so the loop keeps the print command, the last one if
    // there were several.
    for (const TJson &command : FPrinter.Commands())
        if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
            printed = command;
    EXPECT_EQ(printed.ValueByPath(QStringLiteral("task.printer")), qEnvironmentVariable("VELMORA_TEST_PRINTER"));
    // The first content must be the standard part, with the address from the template's row, and
    // the second the custom area, whose data is keyed by field names such as 快递公司. The indexes fix
    // that order.
    EXPECT_EQ(printed.ValueByPath(QStringLiteral("task.documents[0].contents[0].templateURL")),
              QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
    EXPECT_EQ(printed.ValueByPath(QStringLiteral("task.documents[0].contents[1].data.快递公司")), QStringLiteral("圆通速递"));
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' and top_print_logistics_status = 1")), 1) << Log().right(4000).toStdString();
}

TEST_F(CainiaoBatchProgramTest, APrintedCainiaoOrdersNewReceiverIsSentToCainiaoThroughTheUpdateWindow)
{
    PrepareSeller();
    const QStringList tids = SeedSimOrders(1);
    ASSERT_EQ(tids.size(), 1);
    // The same number goes into the order's row and into vendor-sim's issued waybills; the update
    // can reach its record only if they agree.
    const QString waybill = QStringLiteral("YT9900000000001");
    {
        // The order printed on a Cainiao waybill of the shop's YTO branch, whose sender address is listed.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        // Sets the order as a finished Cainiao print would leave it, without printing: number,
        // company, print type, status and time.
        q.SetSql(QStringLiteral("update top_trade set top_out_sid = :sid, top_company_code = 'YTO', top_company_name = '圆通速递', "
                                "top_print_type = 'CaiNiaoNewHot', top_print_logistics_status = 1, "
                                "top_print_logistics_time = :printed where top_tid = :tid"))
            .Bind(":sid", waybill)
            .Bind(":printed", TDateTime::Parse(QStringLiteral("2026-12-18 09:00:00")))
            .Bind(":tid", tids[0])
            .ExecSql();
        // Branch 571001 and address A1 come back in the update window as "571001 | A1 | 浙江省 杭州市
        // 西湖区", the text the script waits for. ClearParams is needed because the query still holds
        // the values of the update above.
        q.SetSql(QStringLiteral("insert into top_wlb_add (top_seller_id,top_seller_nick,top_shop_kind,top_company_code,top_company_name,"
                                "top_company_type,top_branch_code,top_address_id,top_seller_state,top_seller_city,top_seller_district,"
                                "top_seller_town,top_seller_address,top_show_priority,jop_province_id,jop_city_id,jop_country_id,"
                                "jop_countryside_id,jop_settlement_code,top_name,top_brand_code) values ('1',:nick,'Top','YTO','圆通速递',"
                                "'2','571001','A1','浙江省','杭州市','西湖区','','文三路 1 号','1','','','','','','杭州西湖区网点','default')"))
            .ClearParams()
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    // Cainiao's side of the waybill. The update counter starts at 0, so the 1 expected at the end
    // is this run's single update. The empty recipient leaves the new address nowhere to come from
    // but the update.
    FSim.WithState([&](TSimState &state) {
        TJson record = TJson::Object();
        record.Add("cpCode", "YTO");
        record.Add("objectId", "1");
        record.Add("tid", tids[0]);
        record.Add("parent", false);
        record.Add("status", "issued");
        record.Add("recipient", TJson::Object());
        record.Add("updates", 0);
        SimCainiao::ShopState(state).ForcePath("issued").Set(waybill, record);
    });
    // The plain receiver is asked for before the address is typed, as the seeded one is masked.
    // Saving opens the update window, hence async, and its confirm button is clicked once the
    // sender address is listed.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":3},
        {"do":"dblclick","widget":"AllTradeShowDbg","row":0,"async":true},
        {"do":"wait","widget":"sbViewPlainText","enabled":true},
        {"do":"click","widget":"sbViewPlainText"},
        {"do":"type","widget":"ReceiverAddress_edt","text":"文二路8号"},
        {"do":"click","widget":"SaveExit_btn","async":true},
        {"do":"wait","widget":"QueRen_btn","enabled":true},
        {"do":"wait","widget":"cbbSellerSsqd","contains":"571001 | A1 | 浙江省 杭州市 西湖区"},
        {"do":"click","widget":"QueRen_btn"},
        {"do":"wait","widget":"AllTradeShowDbg"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：回传面单新信息至菜鸟")));
    ASSERT_EQ(FSim.CountFor(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 1) << "Taobao first";
    ASSERT_EQ(FSim.CountFor(QStringLiteral("CainiaoWaybillIiUpdate")), 1) << Log().right(6000).toStdString();
    TJson issued;
    // Issued is copied out of the simulator's state, so the checks below run outside the callback.
    FSim.WithState([&](TSimState &state) { issued = SimCainiao::Issued(state, waybill); });
    EXPECT_EQ(issued.IntByName(QStringLiteral("updates")), 1);
    const TJson &update = issued[QStringLiteral("lastUpdate")];
    EXPECT_EQ(update.ValueByName(QStringLiteral("cpCode")), QStringLiteral("YTO"));
    EXPECT_EQ(update.ValueByName(QStringLiteral("objectId")), QStringLiteral("1"));
    EXPECT_EQ(update.ValueByPath(QStringLiteral("recipient.address.detail")), QStringLiteral("文二路8号")) << update.ToString().toStdString();
    // The sender's name comes from the shop's contact; the address row of top_wlb_add holds the
    // branch's name instead.
    EXPECT_EQ(update.ValueByPath(QStringLiteral("sender.name")), QStringLiteral("王店长"));
    EXPECT_EQ(update.ValueByPath(QStringLiteral("sender.address.detail")), QStringLiteral("文三路 1 号"));
    // The editor took the change once Cainiao had it.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_plain_recv_addr from top_trade where top_tid = :tid")).Bind(":tid", tids[0]).Open();
    EXPECT_EQ(q.Data().Value(0, 0).toString(), QStringLiteral("文二路8号"));
}

} // namespace
