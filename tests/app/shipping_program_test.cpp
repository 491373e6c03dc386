// The running program ships printed orders from its to-ship tab, driven as a seller does it: in batch mode
// the seller ticks 50 of the printed orders the page lists and presses its start button, and vendor-sim
// records each send; with a tenth of the sends refused, each refusal stays waiting and a second run sends
// only those. In scan mode a packer ships by serial number, by waybill number and by serial then scanned
// waybill; in verify mode the barcodes of a parcel are counted to completion, a wrong item is refused and
// the parcel is shipped. Two PCs sharing one PostgreSQL database, signed in as the seller and as a staff
// member, ship the same 200 orders at once: each reaches the marketplace once. Before shipping, the held
// orders are refreshed from the marketplace with "刷新订单".
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "data/templates/report_template_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/logistics_trace_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "support/xlsx_rows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString ShippingDownloadSummary = QStringLiteral("[订单下载] 共成功下载 【");
const QString Shipped = QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");
// The split order's receiver phone in the seller's day: its waybills are told from other tests' jobs on
// the shared print queue by it.
constexpr const char *DayPhone = "13812340069";
// The seller's day prints on these: the Cainiao template of YTO, and the sales template of its statistics.
const QString DayCainiaoTemplate = QStringLiteral("C3YTO");
const QString DayCainiaoTemplateName = QStringLiteral("菜鸟圆通一联单");

// The steps (as Drive takes them, comma-separated) that pass the held order on the pending-audit page in
// "修改审核状态" with the seller's words, picture the dialog, and come back to the refreshed to-print page.
QString PassHeldOrderSteps(const QString &tid, const QString &screenshot)
{
    return QStringLiteral(R"(
        {"do":"tab","index":2},
        {"do":"tick","widget":"ExceptionTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miMarkExceptionStatus","async":true},
        {"do":"wait","widget":"Passed_rb","enabled":true},
        {"do":"click","widget":"Passed_rb"},
        {"do":"type","widget":"TopExceptionMemo_mmo","text":"已与买家确认"},
        {"do":"screenshot","file":"%DIR%/%2","widget":"Passed_rb"},
        {"do":"click","widget":"Ok_btn"},
        {"do":"tab","index":0},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000})")
        .arg(tid, screenshot);
}
const QString DaySaleTemplateName = QStringLiteral("默认销售统计");

class ShippingProgramTest : public ProgramTest {
protected:
    // A run of the program that lasts until its download of the shops' orders ended.
    void RunUntilPulled()
    {
        const qsizetype before = Log().size();
        const std::unique_ptr<QProcess> program = Start(-1);
        ASSERT_TRUE(program->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!Log().mid(before).contains(ShippingDownloadSummary) && waited.elapsed() < 90000
               && program->state() == QProcess::Running)
            program->waitForFinished(200);
        program->terminate();
        ASSERT_TRUE(Finish(*program).finished);
        ASSERT_TRUE(Log().mid(before).contains(ShippingDownloadSummary)) << Log().right(3000).toStdString();
    }

    // The seller's Taobao shop (as the shop list holds it once authorised) and its recent orders, pulled
    // by a run of the program that accepts the shop's pushes. With refusing, the buyer of the first paid
    // order refuses the parcel in his message and the audit holds such orders; refusing is its tid.
    void PullOrders(QString *refusing = nullptr)
    {
        if (FShared.DatabaseName.isEmpty()) {
            const TProgramRun first = Run();
            ASSERT_TRUE(first.finished);
        }
        {
            const std::unique_ptr<TDbConnection> db = Database();
            TAqApi q(*db);
            q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
                .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
                .ExecSql();
        }
        const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 700, 5, 1);
            state.data.ForcePath(QStringLiteral("taobao.shops.501.orders")).Set("start", start);
            if (refusing) {
                *refusing = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
                state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks"))
                    .ForcePath(*refusing)
                    .Set("buyerMessage", QStringLiteral("不在家，拒收，请勿发货"));
            }
        });
        if (refusing)
            TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini")))
                .WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled"), QStringLiteral("1"));
        WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
        RunUntilPulled();
        if (HasFatalFailure())
            return;
        WriteSettings();
    }
    // count paid orders printed with a waybill each, as the print run leaves them (audited, not held).
    QStringList PrintOrders(int count)
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid,top_xuhao FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS' "
                                "AND top_shop_kind = 'Top' ORDER BY top_tid"))
            .Open();
        QStringList tids;
        TTradeApi trades(db.get());
        for (; !q.Eof() && tids.size() < count; q.Next()) {
            const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
            const QString xuhao = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
            trades.MarkCompanyCodeNameOutSidByXuHao(xuhao, QStringLiteral("YTO"), QStringLiteral("圆通速递"), WaybillOf(tid));
            trades.MarkPrintLogisticsStatusByXuhao(xuhao, QStringLiteral("1"));
            tids << tid;
        }
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 0")).ExecSql();
        return tids;
    }
    static QString WaybillOf(const QString &tid) { return QStringLiteral("YT") + tid.right(10); }
    QString Column(const QString &tid, const QString &column)
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.FieldByName(column).AsString();
    }
    QStringList Waiting(const QStringList &tids)
    {
        QStringList waiting;
        for (const QString &tid : tids)
            if (Column(tid, QStringLiteral("top_status")) != Shipped)
                waiting << tid;
        return waiting;
    }
    // vendor-sim's record of the accepted sends of every Taobao shop: how often each order was sent, with
    // which waybill and to which shop.
    QHash<QString, int> SentByTid(QHash<QString, QString> *waybills = nullptr, QHash<QString, QString> *shops = nullptr)
    {
        QHash<QString, int> sent;
        FSim.WithState([&](TSimState &state) {
            const TJson &all = state.data.ForcePath(QStringLiteral("taobao.shops"));
            for (int s = 0; s < all.Count(); ++s) {
                const TJson &sends = all[s]["sends"];
                for (int i = 0; i < sends.Count(); ++i) {
                    const QString tid = sends[i].ValueByName("tid");
                    ++sent[tid];
                    if (waybills)
                        waybills->insert(tid, sends[i].ValueByName("outSid"));
                    if (shops)
                        shops->insert(tid, all[s].ValueByName("nick"));
                }
            }
        });
        return sent;
    }
    // The seller's two Taobao shops (as the shop list holds them once authorised, each its contact the
    // waybills' sender) with 100 recent orders each at the marketplace, and the offline shop with the paper
    // waybill of YTO and YTO's Cainiao template; the orders pulled by a run of the program that accepts the
    // shops' pushes. From then on the Cainiao print program is print-sim on printerPort. The buyer of the
    // first shop's first paid order refuses the parcel in his message and the audit holds such orders:
    // held is its number.
    void PullTwoShops(quint16 printerPort, QString &held)
    {
        const TProgramRun first = Run();
        ASSERT_TRUE(first.finished);
        {
            const std::unique_ptr<TDbConnection> db = Database();
            for (const char *nick : {SimTaobao::Nick, SimTaobao::SecondNick})
                TAqApi(*db)
                    .SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                           "top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                                           "values ('Top',:nick,:nick,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
                    .Bind(":nick", QString::fromUtf8(nick))
                    .ExecSql();
            SeedOfflineWaybillShop(*db);
            SeedCainiaoTemplate(*db, {.companyId = QStringLiteral("101"), .companyCode = QStringLiteral("YTO"), .companyName = QStringLiteral("圆通速递"),
                                      .code = DayCainiaoTemplate, .name = DayCainiaoTemplateName,
                                      .exts = QStringLiteral(R"({"standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3","Provider":"CaiNiao"})")});
        }
        const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 100, 69, 1);
            SimTaobaoBindShop(state, SimTaobao::SecondShopId, QString::fromUtf8(SimTaobao::SecondNick));
            TSimTaobaoOrders::Configure(state, 100, 70, 1, SimTaobao::SecondShopId);
            for (const qint64 id : {SimTaobao::ShopId, SimTaobao::SecondShopId})
                state.data.ForcePath(QStringLiteral("taobao.shops.%1.orders").arg(id)).Set("start", start);
            held = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
            state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks"))
                .ForcePath(held)
                .Set("buyerMessage", QStringLiteral("不在家，拒收，请勿发货"));
        });
        TJson settings = CainiaoPrintClient(printerPort, false);
        settings.ForcePath(QStringLiteral("Trade.Push.Top")).Set(QStringLiteral("Accept"), true);
        WriteSettings(settings);
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        ini.WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled"), QStringLiteral("1"));
        ini.WriteBool(QStringLiteral("ChaiFenTid"), QStringLiteral("GouWuCheEnabled"), true);
        // The Cainiao tools start with the shop the Cainiao print window is linked to; the waybills and the
        // packing lists go to the queue without a preview.
        ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimTaobao::Nick));
        UsePrintQueue(PrintQueue());
        ini.WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), PrintQueue().printer);
        RunUntilPulled();
        if (HasFatalFailure())
            return;
        WriteSettings(CainiaoPrintClient(printerPort, false));
    }
    // count paid orders of the shop the to-print page lists (audited, no refunded line), by number, but
    // those the day did something else with.
    QStringList Printable(const QString &nick, int count, const QStringList &besides)
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT t.top_tid FROM top_trade t WHERE t.top_status = 'WAIT_SELLER_SEND_GOODS' AND t.top_seller_nick = :nick "
                                "AND t.top_exception_status = 0 AND NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid "
                                "AND o.top_refund_status <> 'NO_REFUND' AND o.top_refund_status <> '') ORDER BY t.top_tid"))
            .Bind(":nick", nick)
            .Open();
        QStringList tids;
        for (; !q.Eof() && tids.size() < count; q.Next())
            if (!besides.contains(q.FieldByName(QStringLiteral("top_tid")).AsString()))
                tids << q.FieldByName(QStringLiteral("top_tid")).AsString();
        return tids;
    }
    // The paper waybill number of an order of the day (its number's tail), which its barcode carries.
    static QString PaperWaybillOf(const QString &tid) { return QStringLiteral("YT69") + tid.right(8); }
    // The sounds the to-ship tab played since the log had before characters, in their order.
    QStringList Sounds(qsizetype before, const QString &dir = QString()) const
    {
        static const QRegularExpression played(QStringLiteral("\\[发货\\] 提示音 (\\d+)"));
        QStringList sounds;
        for (auto it = played.globalMatch(Log(dir).mid(before)); it.hasNext();)
            sounds << it.next().captured(1);
        return sounds;
    }
    TProgramRun ShipByTicking(const QStringList &tids, const QString &picture = QString())
    {
        const TProgramRun run = Drive(BatchShipSteps(tids, QString(), picture));
        EXPECT_TRUE(run.finished) << Log().right(4000).toStdString();
        EXPECT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
        return run;
    }

};

TEST_F(ShippingProgramTest, FiftyPrintedOrdersAreShippedInBatchModeAndTheRefusedOnesOnTheSecondRun)
{
    PullOrders();
    const QStringList tids = PrintOrders(60);
    ASSERT_EQ(tids.size(), 60);
    const QStringList first = tids.mid(0, 50);
    const TProgramRun run = ShipByTicking(first);
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：发货上传快递单号中心"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 50 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Waiting(first).isEmpty());
    EXPECT_EQ(Waiting(tids).size(), 10);
    const QHash<QString, int> sent = SentByTid();
    EXPECT_EQ(sent.size(), 50);
    for (const QString &tid : first)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
    // The run released the ticks it shipped.
    EXPECT_TRUE(Column(first.first(), QStringLiteral("top_lock_uid")).isEmpty());

    // A tenth of the sends refused: the refused ones stay waiting with their reason; the next run of the
    // same ticks sends only those.
    FSim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.shops.501")).Set("sendFailPercent", 10); });
    const QStringList rest = tids.mid(50);
    ShipByTicking(rest);
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 9 单，失败 1 单"))) << Log().right(3000).toStdString();
    const QStringList left = Waiting(rest);
    ASSERT_EQ(left.size(), 1);
    EXPECT_FALSE(SentByTid().contains(left.first()));

    FSim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.shops.501")).Set("sendFailPercent", 0); });
    FSim.ClearRequests();
    ShipByTicking(left);
    EXPECT_TRUE(Waiting(tids).isEmpty());
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 1);
    for (auto [tid, n] : SentByTid().asKeyValueRange())
        EXPECT_EQ(n, 1) << tid.toStdString();
}

TEST_F(ShippingProgramTest, APackerShipsByScanningTheSerialTheWaybillOrTheSerialThenTheWaybill)
{
    PullOrders();
    const QStringList tids = PrintOrders(3);
    ASSERT_EQ(tids.size(), 3);
    const QString newWaybill = QStringLiteral("YT9990000003");
    const qsizetype before = Log().size();
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"click","widget":"rbSaoMiaoFaHuo"},
        {"do":"click","widget":"InputXuhaoFahuoMode_rb"},
        {"do":"type","widget":"InputXuhaoFahuoModeTopXuhao_edt","text":"%1"},
        {"do":"enter","widget":"InputXuhaoFahuoModeTopXuhao_edt"},
        {"do":"click","widget":"ScanOutSidFahuoMode_rb"},
        {"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"YT0000000000"},
        {"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"},
        {"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"%2"},
        {"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"},
        {"do":"click","widget":"InputXuhaoScanOutSidFahuoMode_rb"},
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt","text":"%3"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt"},
        {"do":"wait","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","enabled":true},
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","text":"%4"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt"}
    ])")
                                         .arg(Column(tids[0], QStringLiteral("top_xuhao")), WaybillOf(tids[1]),
                                              Column(tids[2], QStringLiteral("top_xuhao")), newWaybill));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_TRUE(Log().mid(before).contains(QStringLiteral("快递单号不存在，请核查！"))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Waiting(tids).isEmpty());
    QHash<QString, QString> waybills;
    const QHash<QString, int> sent = SentByTid(&waybills);
    EXPECT_EQ(sent.size(), 3);
    for (const QString &tid : tids)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
    EXPECT_EQ(waybills.value(tids[0]), WaybillOf(tids[0]));
    EXPECT_EQ(waybills.value(tids[1]), WaybillOf(tids[1]));
    // The waybill scanned after the serial went onto the order before it was shipped with it.
    EXPECT_EQ(waybills.value(tids[2]), newWaybill);
    EXPECT_EQ(Column(tids[2], QStringLiteral("top_out_sid")), newWaybill);
    // Each shipment told the packer it went through; the unknown waybill only showed its message.
    EXPECT_EQ(Sounds(before), QStringList({"4", "4", "4"}));
}

TEST_F(ShippingProgramTest, APackerVerifiesAParcelBarcodeByBarcodeAndShipsItAWrongItemIsRefused)
{
    PullOrders();
    const QStringList tids = PrintOrders(40);
    ASSERT_EQ(tids.size(), 40);
    // A parcel whose line asks for more than one piece, and another order's item.
    QString tid, other;
    int pieces = 0;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        for (const QString &each : tids) {
            q.SetSql(QStringLiteral("SELECT top_num FROM top_order WHERE top_tid = :tid")).Bind(":tid", each).Open();
            const int num = q.FieldByName(QStringLiteral("top_num")).AsInteger();
            if (num >= 2 && tid.isEmpty()) {
                tid = each;
                pieces = num;
            } else if (other.isEmpty()) {
                other = each;
            }
        }
        ASSERT_FALSE(tid.isEmpty()) << "no printed order of several pieces";
        for (const QString &each : {tid, other})
            TAqApi(*db)
                .SetSql(QStringLiteral("UPDATE top_order SET top_bar_code = :code, top_check_num = 0 WHERE top_tid = :tid"))
                .Bind(":code", QStringLiteral("69") + each.right(11))
                .Bind(":tid", each)
                .ExecSql();
    }
    const QString barcode = QStringLiteral("69") + tid.right(11);
    QString scans;
    for (int i = 0; i < pieces; ++i)
        scans += QStringLiteral(R"(,{"do":"type","widget":"JiaoYanBarCode_edt","text":"%1"},{"do":"enter","widget":"JiaoYanBarCode_edt"})").arg(barcode);
    const qsizetype before = Log().size();
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"click","widget":"rbJiaoYanFaHuo"},
        {"do":"choose","widget":"JiaoYanType_cbb","text":"订单序号"},
        {"do":"type","widget":"JiaoYanKey_edt","text":"%1"},
        {"do":"enter","widget":"JiaoYanKey_edt"},
        {"do":"type","widget":"JiaoYanBarCode_edt","text":"%2"},
        {"do":"enter","widget":"JiaoYanBarCode_edt"}
        %3,
        {"do":"wait","widget":"JiaoYanBarCode_edt","contains":"全部校验完成"},
        {"do":"wait","widget":"JiaoYanOutSid_edt","contains":"%4"},
        {"do":"enter","widget":"JiaoYanOutSid_edt"}
    ])")
                                         .arg(Column(tid, QStringLiteral("top_xuhao")), QStringLiteral("69") + other.right(11), scans,
                                              WaybillOf(tid)));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    // Found (4), the wrong item refused (6), each piece counted (4), the last completing the parcel (10),
    // the parcel shipped (8).
    QStringList heard{"4", "6"};
    for (int i = 1; i < pieces; ++i)
        heard << "4";
    heard << "10" << "8";
    EXPECT_EQ(Sounds(before), heard) << Log().right(3000).toStdString();
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid,top_check_num,top_num FROM top_order WHERE top_tid IN (:a,:b)"))
            .Bind(":a", tid)
            .Bind(":b", other)
            .Open();
        for (; !q.Eof(); q.Next())
            EXPECT_EQ(q.FieldByName(QStringLiteral("top_check_num")).AsInteger(),
                      q.FieldByName(QStringLiteral("top_tid")).AsString() == tid ? pieces : 0);
    }
    EXPECT_EQ(Column(tid, QStringLiteral("top_status")), Shipped);
    EXPECT_NE(Column(other, QStringLiteral("top_status")), Shipped);
    const QHash<QString, int> sent = SentByTid();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.value(tid), 1);
}

TEST_F(ShippingProgramTest, TwoPcsOnOneSharedDatabaseShipTheSame200OrdersAtOnceEachSentOnce)
{
    QTemporaryDir otherPc;
    ASSERT_TRUE(otherPc.isValid());
    if (!ShareDatabase({DataDir(), otherPc.path()}, QStringLiteral("velmora_ship")))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    PullOrders();
    const QStringList tids = PrintOrders(200);
    ASSERT_EQ(tids.size(), 200);
    // 100 parcels of two orders each, as merging leaves them; the seller ticks the first order of every
    // parcel on one PC and the staff member the second on the other: both runs ship every parcel whole.
    QStringList seller, staff;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        for (int i = 0; i + 1 < tids.size(); i += 2) {
            TAqApi q(*db);
            q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tids[i]).Open();
            const qint64 group = q.FieldByName(QStringLiteral("top_xuhao")).AsInt64();
            for (const char *table : {"top_trade", "top_order"})
                TAqApi(*db)
                    .SetSql(QStringLiteral("UPDATE %1 SET top_xuhao = :group WHERE top_tid = :tid").arg(QLatin1String(table)))
                    .Bind(":group", group)
                    .Bind(":tid", tids[i + 1])
                    .ExecSql();
            TTradeApi(db.get()).MarkCompanyCodeNameOutSidByXuHao(QString::number(group), QStringLiteral("YTO"),
                                                                 QStringLiteral("圆通速递"), WaybillOf(tids[i]));
            seller << tids[i];
            staff << tids[i + 1];
        }
    }
    WriteSettings(TJson::Object(), otherPc.path());
    RememberStaff(otherPc.path());
    // Both PCs press start only once both have ticked their orders: a PC that started up sooner would
    // otherwise ship whole parcels before the other lists them, and the other could not tick those.
    const QStringList goFiles{QDir(DataDir()).filePath(QStringLiteral("go")), QDir(otherPc.path()).filePath(QStringLiteral("go"))};
    const QString sellerSteps = WriteSteps(BatchShipSteps(seller, goFiles[0]));
    const QString staffSteps = WriteSteps(BatchShipSteps(staff, goFiles[1]), otherPc.path());
    const std::unique_ptr<QProcess> mine = Start(-1, {QStringLiteral("--drive"), sellerSteps});
    const std::unique_ptr<QProcess> theirs = StartIn(otherPc.path(), -1, {QStringLiteral("--drive"), staffSteps});
    QElapsedTimer waited;
    waited.start();
    // Until both wait, or one ended (its failure is then asserted below).
    while (!(QFile::exists(goFiles[0] + QStringLiteral(".waiting")) && QFile::exists(goFiles[1] + QStringLiteral(".waiting")))
           && mine->state() != QProcess::NotRunning && theirs->state() != QProcess::NotRunning && waited.elapsed() < 240000)
        if (!mine->waitForFinished(25))
            theirs->waitForFinished(25);
    for (const QString &go : goFiles) {
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << go.toStdString();
    }
    const TProgramRun mineRun = Finish(*mine, 240000);
    const TProgramRun theirRun = Finish(*theirs, 240000);
    ASSERT_TRUE(mineRun.finished && theirRun.finished);
    ASSERT_EQ(mineRun.exitCode, 0) << Log().right(4000).toStdString();
    ASSERT_EQ(theirRun.exitCode, 0) << Log(otherPc.path()).right(4000).toStdString();

    const QHash<QString, int> sent = SentByTid();
    EXPECT_EQ(sent.size(), 200);
    for (const QString &tid : tids)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
    EXPECT_TRUE(Waiting(tids).isEmpty());
    // Between them the two runs shipped every order once; what one PC found shipped or in the other's
    // hands is its failure line.
    static const QRegularExpression counts(QStringLiteral("批量发货：成功 (\\d+) 单，失败 (\\d+) 单"));
    int shipped = 0;
    for (const QString &log : {Log(), Log(otherPc.path())}) {
        const QRegularExpressionMatch m = counts.match(log);
        ASSERT_TRUE(m.hasMatch()) << log.right(3000).toStdString();
        shipped += m.captured(1).toInt();
        EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt(), 200);
    }
    EXPECT_EQ(shipped, 200);
}

TEST_F(ShippingProgramTest, OneAccountSignedInOnTwoPcsHoldsASelectionOnEach)
{
    QTemporaryDir otherPc;
    ASSERT_TRUE(otherPc.isValid());
    if (!ShareDatabase({DataDir(), otherPc.path()}, QStringLiteral("velmora_ship")))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    PullOrders();
    const QStringList tids = PrintOrders(50);
    ASSERT_EQ(tids.size(), 50);
    const QStringList first = tids.mid(0, 40), second = tids.mid(40);
    WriteSettings(TJson::Object(), otherPc.path());
    RememberSeller(otherPc.path());
    // The seller ticks 40 parcels on one PC and leaves them ticked while the same account, signed in on the
    // other PC, lists the page (its first list drops its own ticks), ticks 10 others and ships them.
    const QString go = QDir(DataDir()).filePath(QStringLiteral("go"));
    const std::unique_ptr<QProcess> mine = Start(-1, {QStringLiteral("--drive"), WriteSteps(BatchShipSteps(first, go))});
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(go + QStringLiteral(".waiting")) && mine->state() != QProcess::NotRunning && waited.elapsed() < 240000)
        mine->waitForFinished(50);
    ASSERT_TRUE(QFile::exists(go + QStringLiteral(".waiting"))) << Log().right(4000).toStdString();
    const TProgramRun theirs = Finish(*StartIn(otherPc.path(), -1, {QStringLiteral("--drive"), WriteSteps(BatchShipSteps(second), otherPc.path())}),
                                      240000);
    ASSERT_TRUE(theirs.finished);
    ASSERT_EQ(theirs.exitCode, 0) << Log(otherPc.path()).right(4000).toStdString();
    EXPECT_TRUE(Log(otherPc.path()).contains(QStringLiteral("批量发货：成功 10 单，失败 0 单"))) << Log(otherPc.path()).right(3000).toStdString();
    EXPECT_EQ(Waiting(first).size(), 40) << "the other PC's run took none of this PC's ticks";
    {
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TProgramRun mineRun = Finish(*mine, 240000);
    ASSERT_TRUE(mineRun.finished);
    ASSERT_EQ(mineRun.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 40 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Waiting(tids).isEmpty());
    const QHash<QString, int> sent = SentByTid();
    EXPECT_EQ(sent.size(), 50);
    for (const QString &tid : tids)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
}

} // namespace

// A seller's whole day in the running program: signed in, the poller pulls the orders of both Taobao
// shops and the audit holds a refused one; two offline orders of one buyer typed in; the held order
// passed; a receiver edited and pushed to Taobao, the buyer's orders merged, an offline order split; 50
// orders printed as Cainiao electronic waybills through the print window and print-sim, 10 as paper
// waybills with their packing lists through the CUPS queue; the Cainiao ones shipped in batch mode, the
// paper ones by scan; the parcels traced, pushed on the broker and a stuck one listed among the problem
// parcels; the day's goods statistics printed and exported. Each step is checked in the database, in the
// simulators' records and in the files the program wrote, and each step's window saved as a picture in the
// data folder ("day-*.png").
TEST_F(ShippingProgramTest, ASellersWholeDayFromTheSignInToTheTracesAndTheStatistics)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready() || !FBrokerRunning)
        GTEST_SKIP() << "the day prints through the CUPS queue and is traced through the broker (scripts/test starts both)";
    TPrintSim printer;
    // The Cainiao print program prints on the computer's printers: the spooler's queue.
    printer.SetPrinters({queue.printer});
    ASSERT_NE(printer.Start(0), 0);
    const std::unique_ptr<TPrintSim, void (*)(TPrintSim *)> stopPrinter(&printer, [](TPrintSim *p) { p->Stop(); });

    // The returning seller is signed in and the poller pulls both Taobao shops' recent orders: 200 at the
    // marketplace, of which the paid and the closed ones are kept, each under its own shop.
    QString held;
    ASSERT_NO_FATAL_FAILURE(PullTwoShops(printer.Port(), held));
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_status")), QStringLiteral("1")) << "held for audit by the download";
    {
        // An offline order of two lines the seller will split.
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi top(*db);
        top.SetSql(QStringLiteral("SELECT MAX(top_xuhao) AS top FROM top_trade")).Open();
        ParcelOrder(*db, QStringLiteral("D1"), top.FieldByName(QStringLiteral("top")).AsInteger() + 1, 2, "13812349001");
    }
    const QString firstNick = QString::fromUtf8(SimTaobao::Nick), secondNick = QString::fromUtf8(SimTaobao::SecondNick);
    QHash<QString, QSet<QString>> kept;
    int atMarketplace = 0;
    FSim.WithState([&](TSimState &state) {
        for (const auto &[id, nick] : {std::pair{SimTaobao::ShopId, firstNick}, std::pair{SimTaobao::SecondShopId, secondNick}}) {
            atMarketplace += TSimTaobaoOrders::OrderIds(state, id).size();
            for (const char *status : {"WAIT_SELLER_SEND_GOODS", "TRADE_CLOSED"})
                for (const QString &tid : TSimTaobaoOrders::Tids(state, QString::fromLatin1(status), QStringLiteral("fixed"), id)
                                              + TSimTaobaoOrders::Tids(state, QString::fromLatin1(status), QStringLiteral("step"), id))
                    kept[nick].insert(tid);
        }
    });
    EXPECT_EQ(atMarketplace, 200);
    QHash<QString, QSet<QString>> stored;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid,top_seller_nick FROM top_trade WHERE top_shop_kind = 'Top'")).Open();
        for (; !q.Eof(); q.Next())
            stored[q.FieldByName(QStringLiteral("top_seller_nick")).AsString()].insert(q.FieldByName(QStringLiteral("top_tid")).AsString());
    }
    EXPECT_EQ(stored.keys().size(), 2);
    for (const QString &nick : {firstNick, secondNick}) {
        EXPECT_GE(stored.value(nick).size(), 30) << nick.toStdString();
        EXPECT_TRUE(kept.value(nick).contains(stored.value(nick))) << nick.toStdString() << " holds another shop's order";
    }

    // An offline order typed into the editor joins the to-print page beside both shops' orders; the buyer
    // orders again the same day and the second order is typed in too; the order the audit held is passed
    // on the pending-audit page in "修改审核状态" and joins the to-print page.
    const TProgramRun listing = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"screenshot","file":"%DIR%/day-1-to-print.png"},%1,
        {"do":"screenshot","file":"%DIR%/day-2-order-editor.png","widget":"SellerNick_cb"},
        {"do":"click","widget":"SaveExit_btn"},%2,
        {"do":"click","widget":"SaveExit_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},%3,
        {"do":"report","file":"%DIR%/day-to-print.json","columns":["top_tid","top_seller_nick"]}
    ])")
                                           .arg(OfflineOrderSteps(QStringLiteral("88"), QStringLiteral("YT900001")),
                                                OfflineOrderSteps(QStringLiteral("20"), QString()),
                                                PassHeldOrderSteps(held, QStringLiteral("day-3-audit.png"))));
    ASSERT_TRUE(listing.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(listing.exitCode, 0) << Log().right(6000).toStdString();
    QString offlineTid;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_trade_from = 'AdminAdd' AND top_out_sid = 'YT900001'")).Open();
        ASSERT_FALSE(q.Eof()) << Log().right(6000).toStdString();
        offlineTid = q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_shop_kind")), QStringLiteral("NoShop"));
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_company_code")), QStringLiteral("YTO"));
    EXPECT_TRUE(listing.standardOutput.contains(QStringLiteral("窗口已打开：修改审核状态"))) << listing.standardOutput.toStdString();
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_status")), QStringLiteral("0"));
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_memo")), QStringLiteral("已与买家确认"));
    // A Taobao order of the second shop the seller opens from its row.
    int editedRow = -1;
    QString edited;
    {
        QFile listed(QDir(DataDir()).filePath(QStringLiteral("day-to-print.json")));
        ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
        const TJson report = TJson::Parse(listed.readAll());
        QSet<QString> sellers;
        QStringList rows;
        for (int i = 0; i < report["rows"].Count(); ++i) {
            rows << report["rows"][i].ValueByName("top_tid");
            sellers << report["rows"][i].ValueByName("top_seller_nick");
            if (editedRow < 0 && report["rows"][i].ValueByName("top_seller_nick") == secondNick) {
                editedRow = i;
                edited = rows.last();
            }
        }
        EXPECT_TRUE(rows.contains(offlineTid));
        EXPECT_TRUE(rows.contains(held)) << "passed, it waits to be printed";
        ASSERT_GE(editedRow, 0);
        EXPECT_TRUE(sellers.contains(firstNick) && sellers.contains(secondNick) && sellers.contains(QStringLiteral("线下店")))
            << QStringList(sellers.values()).join(u' ').toStdString();
    }

    // A receiver of the second shop's order is edited in the order editor (opened from its row) and pushed
    // to Taobao; both orders of the buyer are ticked and merged into one parcel in the merge window; the
    // offline order of two lines is split into two parcels in "拆分订单".
    QStringList buyersOrders;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_trade_from = 'AdminAdd' ORDER BY top_tid")).Open();
        for (; !q.Eof(); q.Next())
            buyersOrders << q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    ASSERT_EQ(buyersOrders.size(), 2);
    FSim.ClearRequests();
    const TProgramRun merged = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"dblclick","widget":"WeiTradeShowDbg","row":%2,"async":true},
        {"do":"wait","widget":"sbViewPlainText","enabled":true},
        {"do":"click","widget":"sbViewPlainText"},
        {"do":"type","widget":"ReceiverAddress_edt","text":"文二路8号"},
        {"do":"screenshot","file":"%DIR%/day-4-receiver.png","widget":"ReceiverAddress_edt"},
        {"do":"click","widget":"SaveExit_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miMergeOrders","async":true},
        {"do":"wait","widget":"TopReceiverAddress_edt","contains":"文三路"},
        {"do":"screenshot","file":"%DIR%/day-4-merge.png","widget":"TopReceiverAddress_edt"},
        {"do":"click","widget":"Yes_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["D1"]},
        {"do":"command","name":"miChaiFenTid","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"screenshot","file":"%DIR%/day-4-split.png","widget":"Start_btn"},
        {"do":"click","widget":"Start_btn"}
    ])")
                                         .arg(buyersOrders.join(QStringLiteral("\",\"")))
                                         .arg(editedRow));
    ASSERT_TRUE(merged.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(merged.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(merged.standardOutput.contains(QStringLiteral("窗口已打开：合并订单"))) << merged.standardOutput.toStdString();
    EXPECT_TRUE(merged.standardOutput.contains(QStringLiteral("窗口已打开：拆分订单"))) << merged.standardOutput.toStdString();
    ASSERT_EQ(FSim.CountFor(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 1) << Log().right(6000).toStdString();
    {
        TJson mark;
        FSim.WithState([&](TSimState &state) {
            mark = state.data.ForcePath(QStringLiteral("taobao.shops.%1").arg(SimTaobao::SecondShopId)).ForcePath("orderMarks").ForcePath(edited);
        });
        EXPECT_EQ(mark["receiver"].ValueByName("addressDetail"), QStringLiteral("文二路8号")) << mark.ToString(true).toStdString();
        EXPECT_EQ(Column(edited, QStringLiteral("top_plain_recv_addr")), QStringLiteral("文二路8号"));
        const std::unique_ptr<TDbConnection> db = Database();
        EXPECT_FALSE(ParcelGroupOf(*db, QStringLiteral("D1_2")).isEmpty()) << Log().right(4000).toStdString();
        EXPECT_NE(ParcelGroupOf(*db, QStringLiteral("D1")), ParcelGroupOf(*db, QStringLiteral("D1_2")));
    }
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT COUNT(*) AS orders, COUNT(DISTINCT top_xuhao) AS parcels FROM top_trade "
                                "WHERE top_trade_from = 'AdminAdd'"))
            .Open();
        EXPECT_EQ(q.FieldByName(QStringLiteral("orders")).AsInteger(), 2);
        EXPECT_EQ(q.FieldByName(QStringLiteral("parcels")).AsInteger(), 1) << "one parcel of both orders";
    }

    // 50 paid orders, 25 of each shop, are ticked and printed as Cainiao electronic waybills: the print
    // window hands them to the electronic-waybill window, Cainiao issues the numbers in batches of ten and
    // the print program prints each document once; every order carries its number and is marked printed.
    const QStringList firstShop = Printable(firstNick, 40, {held}), secondShop = Printable(secondNick, 40, {edited});
    ASSERT_GE(firstShop.size(), 26);
    ASSERT_GE(secondShop.size(), 26);
    ASSERT_GE(firstShop.size() + secondShop.size(), 60);
    const QStringList cainiao = firstShop.mid(0, 25) + secondShop.mid(0, 25);
    // Then 10 more of both shops.
    const QStringList paper = (firstShop.mid(25, 5) + secondShop.mid(25) + firstShop.mid(30)).mid(0, 10);
    ASSERT_EQ(paper.size(), 10);
    FSim.ClearRequests();
    const TProgramRun cainiaoRun = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"tcTemplate"},
        {"do":"choose","widget":"tcTemplate","text":"    %2"},
        {"do":"wait","widget":"CaiNiao_btn","enabled":true},
        {"do":"click","widget":"CaiNiao_btn","async":true},
        {"do":"wait","widget":"btnPrint","enabled":true},
        {"do":"wait","widget":"cbxShops","contains":"%3"},
        {"do":"wait","widget":"cbxAddrList","contains":"文三路"},
        {"do":"click","widget":"btnPrint","async":true},
        {"do":"wait","widget":"mmSuccessLog","contains":"打印完成，打印成功: 50","timeoutMs":300000},
        {"do":"screenshot","file":"%DIR%/day-5-cainiao.png","widget":"btnPrint"},
        {"do":"report","file":"%DIR%/day-cainiao.json","columns":["top_tid"],"widgets":["mmSuccessLog","mmFailedLog"]},
        {"do":"close","widget":"btnPrint"}
    ])")
                                             .arg(cainiao.join(QStringLiteral("\",\"")), DayCainiaoTemplateName, firstNick));
    ASSERT_TRUE(cainiaoRun.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(cainiaoRun.exitCode, 0) << Log().right(6000).toStdString();
    QList<int> batches;
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")))
        batches << request.params["paramWaybillCloudPrintApplyNewRequest"]["tradeOrderInfoDtos"].Count();
    EXPECT_EQ(batches, (QList<int>{10, 10, 10, 10, 10})) << Log().right(4000).toStdString();
    const QStringList documents = printer.PrintedDocuments();
    EXPECT_EQ(documents.size(), 50);
    EXPECT_EQ(QSet<QString>(documents.cbegin(), documents.cend()).size(), 50);
    QSet<QString> numbers;
    for (const QString &tid : cainiao) {
        EXPECT_EQ(Column(tid, QStringLiteral("top_print_logistics_status")), QStringLiteral("1")) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_template_code")), DayCainiaoTemplate) << tid.toStdString();
        numbers << Column(tid, QStringLiteral("top_out_sid"));
    }
    numbers.remove(QString());
    EXPECT_EQ(numbers.size(), 50) << "each order its own Cainiao number";

    // 10 more of both shops as paper waybills with their packing lists through the CUPS queue: two
    // jobs, a page per parcel, every order number on both, every waybill number in a barcode.
    {
        const std::unique_ptr<TDbConnection> db = Database();
        for (const QString &tid : paper)
            TAqApi(*db)
                .SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = 'YTO', top_company_name = :company, top_out_sid = :sid "
                                       "WHERE top_tid = :tid"))
                .Bind(":company", QStringLiteral("圆通速递"))
                .Bind(":sid", PaperWaybillOf(tid))
                .Bind(":tid", tid)
                .ExecSql();
    }
    const QStringList spooledBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    const TProgramRun paperRun = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"tcTemplate"},
        {"do":"choose","widget":"tcTemplate","text":"    圆通普通面单"},
        {"do":"wait","widget":"PuTong_btn","enabled":true},
        {"do":"screenshot","file":"%DIR%/day-6-print.png","widget":"PuTong_btn"},
        {"do":"click","widget":"PrintInvoice_btn"},
        {"do":"click","widget":"PuTong_btn"}
    ])")
                                           .arg(paper.join(QStringLiteral("\",\""))));
    ASSERT_TRUE(paperRun.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(paperRun.exitCode, 0) << Log().right(6000).toStdString();
    const QStringList jobs = SpooledJobs(queue.spool, spooledBefore, paper.first(), 2);
    ASSERT_EQ(jobs.size(), 2) << Log().right(6000).toStdString();
    QSet<QString> barcodes;
    for (const QString &job : jobs) {
        EXPECT_EQ(SpooledPages(job), 10) << job.toStdString();
        const QString text = SpooledText(job);
        for (const QString &tid : paper)
            EXPECT_TRUE(text.contains(tid)) << tid.toStdString() << " on " << job.toStdString();
        const QString pdf = SpooledOutput(queue.folder, job);
        EXPECT_FALSE(pdf.isEmpty()) << job.toStdString();
        if (!pdf.isEmpty())
            barcodes += PrintedBarcodes(pdf);
    }
    for (const QString &tid : paper) {
        EXPECT_TRUE(barcodes.contains(PaperWaybillOf(tid))) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_print_logistics_status")), QStringLiteral("1")) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_print_invoice_status")), QStringLiteral("1")) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_template_code")), QStringLiteral("PuTongDan")) << tid.toStdString();
    }

    // The printed orders are shipped: the 50 Cainiao ones ticked in batch mode, the 10 paper ones by scanning
    // their waybills in scan mode; each sent once to its own shop with its waybill, written back as
    // shipped; the offline parcel was not ticked and is not sent.
    const QStringList printed = cainiao + paper;
    FSim.ClearRequests();
    QString scans;
    for (const QString &tid : paper)
        scans += QStringLiteral(R"(,{"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"%1"},)"
                                R"({"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"})")
                     .arg(PaperWaybillOf(tid));
    const qsizetype beforeShipping = Log().size();
    const TProgramRun shipping = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"tick","widget":"YiBatchTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"screenshot","file":"%DIR%/day-7-batch-shipping.png"},
        {"do":"click","widget":"StartBatchFahuo_btn"},
        {"do":"click","widget":"rbSaoMiaoFaHuo"},
        {"do":"click","widget":"ScanOutSidFahuoMode_rb"}%2,
        {"do":"screenshot","file":"%DIR%/day-7-scan.png","widget":"ScanOutSidFahuoModeTopOutSid_edt"}
    ])")
                                            .arg(cainiao.join(QStringLiteral("\",\"")), scans));
    ASSERT_TRUE(shipping.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(shipping.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(Log().mid(beforeShipping).contains(QStringLiteral("批量发货：成功 50 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_EQ(Sounds(beforeShipping).count(QStringLiteral("4")), 10) << "each scanned parcel told the packer it went through";
    EXPECT_TRUE(Waiting(printed).isEmpty());
    QHash<QString, QString> sentWaybills, sentShops;
    const QHash<QString, int> sent = SentByTid(&sentWaybills, &sentShops);
    for (const QString &tid : printed) {
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
        EXPECT_EQ(sentWaybills.value(tid), Column(tid, QStringLiteral("top_out_sid"))) << tid.toStdString();
        EXPECT_EQ(sentShops.value(tid), Column(tid, QStringLiteral("top_seller_nick"))) << tid.toStdString();
    }
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 60);
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_status")), QStringLiteral("WAIT_SELLER_SEND_GOODS")) << "not ticked, not sent";

    // Tracking: the shipped orders ticked on "全部订单" are traced at once and subscribed; the couriers
    // report their steps as the clock moves and the trace service pushes them on the broker, which the
    // window shows; the parcel stuck at a station is listed among the problem parcels. Then the day's
    // goods statistics: counted by shipping time, printed through the sales template on the CUPS queue
    // and exported to Excel.
    TSimLogisticsTrace service(FSim);
    const QString stuck = printed.first();
    for (const QString &tid : printed)
        service.Ship(QStringLiteral("YTO"), Column(tid, QStringLiteral("top_out_sid")),
                     QString::fromLatin1(tid == stuck ? SimLogisticsTrace::Stuck : SimLogisticsTrace::Normal), (tid == stuck ? 30 : 20) * 3600);
    QString error;
    ASSERT_TRUE(service.ConnectPush(TracePushSettings(), &error)) << error.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TSaleTemplateApi(db.get()).Insert(QStringLiteral("Default"), DaySaleTemplateName);
    }
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    for (const char *key : {"TopSellerNickCanYuEnabled", "TopTitleCanYuEnabled", "TopShiFuSumCanYuEnabled"})
        ini.WriteBool(QStringLiteral("SimpleSaleCount"), QString::fromLatin1(key), true);
    const QString xlsx = QDir(DataDir()).filePath(QStringLiteral("day-statistics.xlsx"));
    const QStringList statisticsBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    const QString steps = WriteSteps(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":3},
        {"do":"tick","widget":"AllTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miLogisticsTrace","async":true},
        {"do":"wait","widget":"btnChoice1"},
        {"do":"click","widget":"btnChoice1"},
        {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
        {"do":"wait","widget":"lblCount","contains":"60 条符合条件的记录"},
        {"do":"click","widget":"btnStartSubscribe","async":true},
        {"do":"wait","widget":"btnChoice0"},
        {"do":"click","widget":"btnChoice0"},
        {"do":"wait","widget":"memLog","contains":"信息更新:[已签收]","timeoutMs":90000},
        {"do":"screenshot","file":"%DIR%/day-8-tracking.png","widget":"dbgTrace"},
        {"do":"report","file":"%DIR%/day-pushed.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"异常件"},
        {"do":"report","file":"%DIR%/day-problem.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"close","widget":"dbgTrace"},
        {"do":"command","name":"sbTradeCount","async":true},
        {"do":"wait","widget":"StartCount_btn","enabled":true},
        {"do":"choose","widget":"TopCountType_cbb","text":"商品销售统计表"},
        {"do":"choose","widget":"TopTimeType_cbb","text":"发货时间"},
        {"do":"choose","widget":"TopSaleName_cbb","text":"%2"},
        {"do":"click","widget":"StartCount_btn"},
        {"do":"wait","widget":"SimpleSaleCountShowDbg","contains":"%3"},
        {"do":"screenshot","file":"%DIR%/day-9-statistics.png","widget":"StartCount_btn"},
        {"do":"answer","match":"%4","text":"%5"},
        {"do":"click","widget":"PrintItemXiaoShou_btn","async":true},
        {"do":"wait","widget":"PreviewPrint_btn","enabled":true},
        {"do":"click","widget":"PreviewPrint_btn"},
        {"do":"click","widget":"PreviewClose_btn"},
        {"do":"answer","match":"导出Excel","text":"%6"},
        {"do":"click","widget":"ExportExcel_btn"},
        {"do":"report","file":"%DIR%/day-statistics.json","columns":[],"widgets":["SimpleSaleCountShowDbg","Footer"]},
        {"do":"close","widget":"StartCount_btn"}
    ])")
                                           .arg(printed.join(QStringLiteral("\",\"")), DaySaleTemplateName, secondNick,
                                                QStringLiteral("选择打印机"), queue.printer, xlsx));
    const std::unique_ptr<QProcess> program = Start(-1, {QStringLiteral("--drive"), steps});
    ASSERT_TRUE(program->waitForStarted());
    // Once the subscription is through (six requests of ten for the query, as many for it), the trace
    // clock moves twelve hours: what changed is pushed.
    QElapsedTimer waited;
    waited.start();
    while (FSim.CountFor(QStringLiteral("LogisticsTrace")) < 12 && waited.elapsed() < 180000 && program->state() == QProcess::Running)
        program->waitForFinished(200);
    ASSERT_EQ(FSim.CountFor(QStringLiteral("LogisticsTrace")), 12) << Log().right(6000).toStdString();
    EXPECT_EQ(service.Advance(12 * 3600), 59) << "every parcel but the stuck one signed";
    const TProgramRun evening = Finish(*program, 240000);
    ASSERT_TRUE(evening.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(evening.exitCode, 0) << Log().right(8000).toStdString();
    EXPECT_TRUE(evening.standardOutput.contains(QStringLiteral("窗口已打开：物流跟踪"))) << evening.standardOutput.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_waybill WHERE top_state = '22'")).Open();
        EXPECT_EQ(q.Data().Field(0).AsInteger(), 59) << "signed, as pushed";
    }
    EXPECT_EQ(ReportedItems(QStringLiteral("day-pushed"), "dbgTrace").filter(QStringLiteral(" | 已签收 | ")).size(), 59);
    const QStringList problem = ReportedItems(QStringLiteral("day-problem"), "dbgTrace");
    ASSERT_EQ(problem.size(), 1) << problem.join(u'\n').toStdString();
    EXPECT_EQ(problem.first().section(QStringLiteral(" | "), 1, 1), stuck);

    // The statistics: a line per shop and title with the pieces shipped today, printed and exported.
    const QStringList counted = ReportedItems(QStringLiteral("day-statistics"), "SimpleSaleCountShowDbg");
    EXPECT_FALSE(counted.filter(firstNick).isEmpty()) << counted.join(u'\n').toStdString();
    EXPECT_FALSE(counted.filter(secondNick).isEmpty()) << counted.join(u'\n').toStdString();
    const QStringList statistics = SpooledJobs(queue.spool, statisticsBefore, QStringLiteral("销售统计"), 1);
    ASSERT_EQ(statistics.size(), 1) << Log().right(4000).toStdString();
    const QString sheet = SpooledText(statistics.first());
    EXPECT_TRUE(sheet.contains(firstNick) && sheet.contains(secondNick)) << sheet.toStdString();
    const TXlsxRows workbook = ReadXlsxRows(xlsx);
    ASSERT_TRUE(workbook.Finished);
    const QStringList &rows = workbook.Rows;
    ASSERT_EQ(rows.size(), counted.size() + 1) << workbook.Error.toStdString();
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("卖出店铺|"))) << rows.first().toStdString();
    // The pieces of the day's parcels, in the sheet as in the grid.
    int pieces = 0;
    const int piecesColumn = rows.first().split(u'|').indexOf(QStringLiteral("数量统计"));
    ASSERT_GE(piecesColumn, 0) << rows.first().toStdString();
    for (int i = 1; i < rows.size(); ++i)
        pieces += rows[i].split(u'|').value(piecesColumn).toInt();
    int shippedPieces = 0;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        for (const QString &tid : printed) {
            TAqApi q(*db);
            q.SetSql(QStringLiteral("SELECT SUM(top_num) FROM top_order WHERE top_tid = :tid")).Bind(":tid", tid).Open();
            shippedPieces += q.Data().Field(0).AsInteger();
        }
    }
    EXPECT_EQ(pieces, shippedPieces);

    for (const char *picture : {"day-1-to-print.png", "day-2-order-editor.png", "day-4-merge.png",
                                "day-3-audit.png", "day-4-receiver.png", "day-4-split.png", "day-5-cainiao.png", "day-6-print.png",
                                "day-7-batch-shipping.png", "day-7-scan.png", "day-8-tracking.png", "day-9-statistics.png"})
        EXPECT_GE(QImage(QDir(DataDir()).filePath(QString::fromLatin1(picture))).width(), 200) << picture;
}

// The rest of the seller's day, in the running program over the downloaded orders: one order waiting for
// audit is passed on the pending-audit page, an offline order of two lines is split into two parcels, a
// Taobao order's receiver is edited and pushed to Taobao, the split parcels are printed as paper waybills
// through the CUPS queue (when the run has one), and three printed orders are shipped by scanning
// their waybills. Each step is checked in the database and in vendor-sim's record, and its window saved as
// a picture in the data folder ("day-*.png").
TEST_F(ShippingProgramTest, ASellersDayClearsAnAuditSplitsAnOrderPushesAReceiverAndShipsByScan)
{
    QString held;
    ASSERT_NO_FATAL_FAILURE(PullOrders(&held));
    ASSERT_FALSE(held.isEmpty());
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_status")), QStringLiteral("1")) << "held for audit by the download";
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi top(*db);
        top.SetSql(QStringLiteral("SELECT MAX(top_xuhao) AS top FROM top_trade")).Open();
        ParcelOrder(*db, QStringLiteral("S1"), top.FieldByName(QStringLiteral("top")).AsInteger() + 1, 2, DayPhone);
    }
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).WriteBool(QStringLiteral("ChaiFenTid"), QStringLiteral("GouWuCheEnabled"), true);

    // The audit: the held order ticked on the pending-audit page and passed in "修改审核状态"; then the
    // offline order ticked on the to-print page and split in "拆分订单".
    const TProgramRun audited = Drive(QStringLiteral(R"([
        {"do":"listed"},%1,
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["S1"]},
        {"do":"command","name":"miChaiFenTid","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"screenshot","file":"%DIR%/day-8-split.png","widget":"Start_btn"},
        {"do":"click","widget":"Start_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"report","file":"%DIR%/day-split.json","columns":["top_tid","top_shop_kind"]}
    ])")
                                         .arg(PassHeldOrderSteps(held, QStringLiteral("day-7-audit.png"))));
    ASSERT_TRUE(audited.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(audited.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(audited.standardOutput.contains(QStringLiteral("窗口已打开：修改审核状态"))) << audited.standardOutput.toStdString();
    EXPECT_TRUE(audited.standardOutput.contains(QStringLiteral("窗口已打开：拆分订单"))) << audited.standardOutput.toStdString();
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_status")), QStringLiteral("0"));
    EXPECT_EQ(Column(held, QStringLiteral("top_exception_memo")), QStringLiteral("已与买家确认"));
    {
        const std::unique_ptr<TDbConnection> db = Database();
        EXPECT_FALSE(ParcelGroupOf(*db, QStringLiteral("S1_2")).isEmpty()) << Log().right(4000).toStdString();
        EXPECT_NE(ParcelGroupOf(*db, QStringLiteral("S1")), ParcelGroupOf(*db, QStringLiteral("S1_2")));
    }
    // The passed order and both parcels of the split one are on the to-print page now.
    QFile listed(QDir(DataDir()).filePath(QStringLiteral("day-split.json")));
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    const TJson report = TJson::Parse(listed.readAll());
    QStringList rows;
    int taobaoRow = -1;
    for (int i = 0; i < report["rows"].Count(); ++i) {
        rows << report["rows"][i].ValueByName("top_tid");
        if (taobaoRow < 0 && report["rows"][i].ValueByName("top_shop_kind") == QStringLiteral("Top"))
            taobaoRow = i;
    }
    EXPECT_TRUE(rows.contains(held));
    EXPECT_TRUE(rows.contains(QStringLiteral("S1")));
    EXPECT_TRUE(rows.contains(QStringLiteral("S1_2")));
    ASSERT_GE(taobaoRow, 0);

    // A Taobao order's receiver is edited in the order editor (opened from its row) and pushed to Taobao.
    const QString edited = rows[taobaoRow];
    FSim.ClearRequests();
    const TProgramRun editing = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"dblclick","widget":"WeiTradeShowDbg","row":%1,"async":true},
        {"do":"wait","widget":"sbViewPlainText","enabled":true},
        {"do":"click","widget":"sbViewPlainText"},
        {"do":"type","widget":"ReceiverAddress_edt","text":"文二路8号"},
        {"do":"screenshot","file":"%DIR%/day-9-receiver.png","widget":"ReceiverAddress_edt"},
        {"do":"click","widget":"SaveExit_btn"}
    ])")
                                          .arg(taobaoRow));
    ASSERT_TRUE(editing.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(editing.exitCode, 0) << Log().right(6000).toStdString();
    ASSERT_EQ(FSim.CountFor(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 1) << Log().right(6000).toStdString();
    TJson mark;
    FSim.WithState([&](TSimState &state) {
        mark = state.data.ForcePath(QStringLiteral("taobao.shops.501")).ForcePath("orderMarks").ForcePath(edited);
    });
    EXPECT_EQ(mark["receiver"].ValueByName("addressDetail"), QStringLiteral("文二路8号")) << mark.ToString(true).toStdString();
    EXPECT_EQ(Column(edited, QStringLiteral("top_plain_recv_addr")), QStringLiteral("文二路8号"));

    // The split order's two parcels are ticked and printed as paper waybills through the CUPS queue, one
    // line's goods on each, and marked printed.
    const TPrintQueue queue = PrintQueue();
    if (queue.Ready()) {
        {
            const std::unique_ptr<TDbConnection> db = Database();
            SeedOfflineWaybillShop(*db);
            ParcelWaybillNumbers(*db, {QStringLiteral("S1"), QStringLiteral("S1_2")});
        }
        UsePrintQueue(queue);
        // The goods listed on the waybill, as a seller who packs by it sets it.
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintTopOrderListEnabled"), true);
        ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintTopOrderListFormatStr"), QStringLiteral("[商品标题]×[数量]"));
        QSet<QString> barcodes;
        const QStringList pages = PrintPaperWaybills(queue, QString::fromLatin1(DayPhone), barcodes, {QStringLiteral("S1"), QStringLiteral("S1_2")});
        ASSERT_EQ(pages.size(), 2) << pages.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_NE(pages[0].contains(QStringLiteral("丝巾")), pages[1].contains(QStringLiteral("丝巾"))) << pages.join(u'\n').toStdString();
        EXPECT_NE(pages[0].contains(QStringLiteral("手套")), pages[1].contains(QStringLiteral("手套"))) << pages.join(u'\n').toStdString();
        const std::unique_ptr<TDbConnection> db = Database();
        for (const char *tid : {"S1", "S1_2"}) {
            EXPECT_TRUE(barcodes.contains(QStringLiteral("YT") + ParcelGroupOf(*db, QString::fromLatin1(tid))))
                << tid << ": " << QStringList(barcodes.values()).join(u' ').toStdString();
            EXPECT_EQ(Column(QString::fromLatin1(tid), QStringLiteral("top_print_logistics_status")), QStringLiteral("1")) << tid;
        }
    }

    // Three printed orders are shipped by scanning their waybills on the to-ship page's scan mode.
    const QStringList printed = PrintOrders(3);
    ASSERT_EQ(printed.size(), 3);
    FSim.ClearRequests();
    const qsizetype before = Log().size();
    const TProgramRun scanning = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"click","widget":"rbSaoMiaoFaHuo"},
        {"do":"click","widget":"ScanOutSidFahuoMode_rb"},
        {"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"%1"},
        {"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"},
        {"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"%2"},
        {"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"},
        {"do":"type","widget":"ScanOutSidFahuoModeTopOutSid_edt","text":"%3"},
        {"do":"enter","widget":"ScanOutSidFahuoModeTopOutSid_edt"},
        {"do":"screenshot","file":"%DIR%/day-10-scan.png","widget":"ScanOutSidFahuoModeTopOutSid_edt"}
    ])")
                                           .arg(WaybillOf(printed[0]), WaybillOf(printed[1]), WaybillOf(printed[2])));
    ASSERT_TRUE(scanning.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(scanning.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_TRUE(Waiting(printed).isEmpty()) << Log().right(4000).toStdString();
    QHash<QString, QString> waybills;
    const QHash<QString, int> sent = SentByTid(&waybills);
    for (const QString &tid : printed) {
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
        EXPECT_EQ(waybills.value(tid), WaybillOf(tid));
    }
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 3);
    EXPECT_EQ(Sounds(before), QStringList({"4", "4", "4"}));
    for (const char *picture : {"day-7-audit.png", "day-8-split.png", "day-9-receiver.png", "day-10-scan.png"})
        EXPECT_GE(QImage(QDir(DataDir()).filePath(QString::fromLatin1(picture))).width(), 200) << picture;
}

// "刷新订单" on the toolbar: 150 Taobao orders the seller ticked on the to-print page re-read from vendor-sim in batches of 100 and 50, a memo
// and a refund the marketplace has since recorded written back, then the refund states of the last two days.
TEST_F(ShippingProgramTest, TheHeldOrdersAreRefreshedFromTaobaoFromTheToolbar)
{
    ASSERT_NO_FATAL_FAILURE(PullOrders());
    QStringList tids;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS' AND top_shop_kind = 'Top' ORDER BY top_tid"))
            .Open();
        for (; !q.Eof() && tids.size() < 150; q.Next())
            tids << q.FieldByName(QStringLiteral("top_tid")).AsString();
        ASSERT_EQ(tids.size(), 150);
        // Audited: every order on the to-print page.
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 0")).ExecSql();
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FSim.WithState([&](TSimState &state) {
        TJson &marks = state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks"));
        marks.Set(tids[3], TJson::Parse(QStringLiteral(R"({"memo":"买家要求顺丰","flag":2,"modified":"%1"})").arg(now)));
        marks.Set(tids[120], TJson::Parse(QStringLiteral(R"({"refundStatus":"WAIT_SELLER_AGREE","modified":"%1"})").arg(now)));
    });
    FSim.ClearRequests();
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"sbRefreshOrders","async":true},
        {"do":"wait","widget":"btnStart","enabled":true},
        {"do":"click","widget":"btnStart"},
        {"do":"wait","widget":"mmoLog","contains":"====================更新完成====================","timeoutMs":120000},
        {"do":"close","widget":"mmoLog"}
    ])")
                                      .arg(tids.join(QStringLiteral("\",\""))));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    QList<int> batches;
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("TaobaoJdpTbTradeListGetByTids")))
        batches << request.params["tids"].Count();
    EXPECT_EQ(batches, (QList<int>{100, 50})) << Log().right(5000).toStdString();
    EXPECT_EQ(Column(tids[3], QStringLiteral("top_seller_memo")), QStringLiteral("买家要求顺丰"));
    EXPECT_EQ(Column(tids[3], QStringLiteral("top_seller_flag")), QStringLiteral("2"));
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_refund_status FROM top_order WHERE top_tid = :tid")).Bind(":tid", tids[120]).Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_refund_status")).AsString(), QStringLiteral("WAIT_SELLER_AGREE"));
    }
    EXPECT_GE(FSim.CountFor(QStringLiteral("TaobaoRefundsReceiveGet")), 1);
}
