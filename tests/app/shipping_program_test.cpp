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
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "schema_test_support.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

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

// The steps of one tick-and-ship run of the batch page: its list shown, the rows ticked, the start pressed.
// With goFile, the run waits after ticking until that file exists (writing goFile.waiting meanwhile).
QString BatchSteps(const QStringList &tids, const QString &goFile = QString())
{
    const QString wait = goFile.isEmpty() ? QString()
                                          : QStringLiteral(R"({"do":"wait","file":"%1","timeoutMs":240000},)").arg(goFile);
    return QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"tick","widget":"YiBatchTradeShowDbg","column":"top_tid","values":["%1"]},
        %2
        {"do":"click","widget":"StartBatchFahuo_btn"}
    ])")
        .arg(tids.join(QStringLiteral("\",\"")), wait);
}

class ShippingProgramTest : public ProgramTest {
protected:
    void TearDown() override
    {
        if (!FShared.DatabaseName.isEmpty()) {
            try {
                TSqlApi().DeleteDataBaseCon(FShared);
                TSqlApi().DeleteDataBaseAndFile(FShared);
            } catch (const EDatabaseError &e) {
                ADD_FAILURE() << "dropping the shared database: " << e.Message().toStdString();
            }
        }
        ProgramTest::TearDown();
    }

    // The database of the test's PCs: the shared PostgreSQL one when set up, else the embedded one.
    std::unique_ptr<TDbConnection> Database() const
    {
        if (FShared.DatabaseName.isEmpty())
            return OpenDatabase();
        auto connection = std::make_unique<TDbConnection>();
        connection->Open(FShared);
        return connection;
    }
    // A new database on VELMORA_TEST_PG with the shipped tables, named in the PCs' setup.ini as the
    // connection dialog leaves it; false without a server.
    bool ShareDatabase(const QStringList &dirs)
    {
        const QString server = qEnvironmentVariable("VELMORA_TEST_PG");
        if (server.isEmpty())
            return false;
        FShared = TDbConnectionSettings::FromPgKeywords(server);
        FShared.DatabaseName = QStringLiteral("velmora_ship_%1_%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::global()->generate() % 1000000);
        TSqlApi().CreateDataBase(FShared);
        UpgradeTo(*Database(), ShippedDocument());
        for (const QString &dir : dirs)
            WriteSqlServerSettings(FShared, QDir(dir).filePath(QStringLiteral("setup.ini")));
        return true;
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
    // vendor-sim's record of the accepted sends: how often each order was sent, and with which waybill.
    QHash<QString, int> SentByTid(QHash<QString, QString> *waybills = nullptr)
    {
        QHash<QString, int> sent;
        FSim.WithState([&](TSimState &state) {
            const TJson &sends = state.data.ForcePath(QStringLiteral("taobao.shops.501")).ForcePath("sends");
            for (int i = 0; i < sends.Count(); ++i) {
                ++sent[sends[i].ValueByName("tid")];
                if (waybills)
                    waybills->insert(sends[i].ValueByName("tid"), sends[i].ValueByName("outSid"));
            }
        });
        return sent;
    }
    // The sounds the to-ship tab played since the log had before characters, in their order.
    QStringList Sounds(qsizetype before, const QString &dir = QString()) const
    {
        static const QRegularExpression played(QStringLiteral("\\[发货\\] 提示音 (\\d+)"));
        QStringList sounds;
        for (auto it = played.globalMatch(Log(dir).mid(before)); it.hasNext();)
            sounds << it.next().captured(1);
        return sounds;
    }
    TProgramRun ShipByTicking(const QStringList &tids)
    {
        const TProgramRun run = Drive(BatchSteps(tids));
        EXPECT_TRUE(run.finished) << Log().right(4000).toStdString();
        EXPECT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
        return run;
    }

    TDbConnectionSettings FShared;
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
    if (!ShareDatabase({DataDir(), otherPc.path()}))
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
    const QString sellerSteps = WriteSteps(BatchSteps(seller, goFiles[0]));
    const QString staffSteps = WriteSteps(BatchSteps(staff, goFiles[1]), otherPc.path());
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

} // namespace

// A seller's day in the running program, each step checked in the database, in vendor-sim's record and in
// the files the program wrote, and each step's window saved as a picture in the data folder ("day-*.png").
TEST_F(ShippingProgramTest, ASellersDayFromTheSignInToTheShippedParcels)
{
    // The returning seller is signed in and the poller pulls the Taobao shop's recent orders.
    PullOrders();
    QStringList known;
    FSim.WithState([&](TSimState &state) {
        known = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"))
                + TSimTaobaoOrders::Tids(state, QStringLiteral("TRADE_CLOSED"));
    });
    QStringList stored;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        SeedOfflineWaybillShop(*db);
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_shop_kind = 'Top'")).Open();
        for (; !q.Eof(); q.Next())
            stored << q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    ASSERT_GE(stored.size(), 50);
    for (const QString &tid : stored)
        EXPECT_TRUE(known.contains(tid)) << tid.toStdString();

    // An offline order typed into the editor joins the to-print page; the pending-audit page and the
    // shipping page are looked at.
    const TProgramRun listing = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"screenshot","file":"%DIR%/day-1-to-print.png"},%1,
        {"do":"screenshot","file":"%DIR%/day-2-order-editor.png","widget":"SellerNick_cb"},
        {"do":"click","widget":"SaveExit_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"report","file":"%DIR%/day-to-print.json","columns":["top_tid","top_shop_kind"]},
        {"do":"tab","index":2},
        {"do":"screenshot","file":"%DIR%/day-3-pending-audit.png"},
        {"do":"command","name":"sbBatchFaHuo"},
        {"do":"screenshot","file":"%DIR%/day-4-shipping.png"},
        {"do":"tab","index":5},
        {"do":"screenshot","file":"%DIR%/day-5-tool-centre.png"}
    ])")
                                           .arg(OfflineOrderSteps(QStringLiteral("88"), QStringLiteral("YT900001"))));
    ASSERT_TRUE(listing.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(listing.exitCode, 0) << Log().right(6000).toStdString();
    QString offlineTid;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_trade_from = 'AdminAdd'")).Open();
        ASSERT_FALSE(q.Eof()) << Log().right(6000).toStdString();
        offlineTid = q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_shop_kind")), QStringLiteral("NoShop"));
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_company_code")), QStringLiteral("YTO"));
    QFile listed(QDir(DataDir()).filePath(QStringLiteral("day-to-print.json")));
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    const TJson report = TJson::Parse(listed.readAll());
    QStringList rows;
    for (int i = 0; i < report["rows"].Count(); ++i)
        rows << report["rows"][i].ValueByName("top_tid");
    EXPECT_TRUE(rows.contains(offlineTid));
    EXPECT_GT(rows.size(), 1) << "the downloaded orders are listed beside it";
    for (const char *picture : {"day-1-to-print.png", "day-2-order-editor.png", "day-3-pending-audit.png", "day-4-shipping.png",
                                "day-5-tool-centre.png"}) {
        const QImage image(QDir(DataDir()).filePath(QString::fromLatin1(picture)));
        EXPECT_GE(image.width(), 400) << picture;
    }

    // The buyer orders again the same day: the second order is typed in too, both are ticked and merged
    // into one parcel in the merge window.
    const TProgramRun merging = Drive(QStringLiteral(R"([
        {"do":"listed"},%1,
        {"do":"click","widget":"SaveExit_btn"}
    ])")
                                          .arg(OfflineOrderSteps(QStringLiteral("20"), QString())));
    ASSERT_TRUE(merging.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(merging.exitCode, 0) << Log().right(6000).toStdString();
    QStringList buyersOrders;
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_trade_from = 'AdminAdd' ORDER BY top_tid")).Open();
        for (; !q.Eof(); q.Next())
            buyersOrders << q.FieldByName(QStringLiteral("top_tid")).AsString();
    }
    ASSERT_EQ(buyersOrders.size(), 2);
    const TProgramRun merged = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miMergeOrders","async":true},
        {"do":"wait","widget":"TopReceiverAddress_edt","contains":"文三路"},
        {"do":"screenshot","file":"%DIR%/day-6-merge.png","widget":"TopReceiverAddress_edt"},
        {"do":"click","widget":"Yes_btn"}
    ])")
                                         .arg(buyersOrders.join(QStringLiteral("\",\""))));
    ASSERT_TRUE(merged.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(merged.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(merged.standardOutput.contains(QStringLiteral("窗口已打开：合并订单"))) << merged.standardOutput.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT COUNT(*) AS orders, COUNT(DISTINCT top_xuhao) AS parcels FROM top_trade "
                                "WHERE top_trade_from = 'AdminAdd'"))
            .Open();
        EXPECT_EQ(q.FieldByName(QStringLiteral("orders")).AsInteger(), 2);
        EXPECT_EQ(q.FieldByName(QStringLiteral("parcels")).AsInteger(), 1) << "one parcel of both orders";
    }
    EXPECT_GE(QImage(QDir(DataDir()).filePath(QStringLiteral("day-6-merge.png"))).width(), 200);

    // 50 printed orders are shipped in batch mode: each sent once, written back as shipped.
    const QStringList printed = PrintOrders(50);
    ASSERT_EQ(printed.size(), 50);
    FSim.ClearRequests();
    const TProgramRun shipping = ShipByTicking(printed);
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 50 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Waiting(printed).isEmpty());
    const QHash<QString, int> sent = SentByTid();
    for (const QString &tid : printed)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 50);
    EXPECT_EQ(Column(offlineTid, QStringLiteral("top_status")), QStringLiteral("WAIT_SELLER_SEND_GOODS")) << "not ticked, not sent";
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
        ParcelOrder(*db, QStringLiteral("S1"), top.FieldByName(QStringLiteral("top")).AsInteger() + 1, false, 2, DayPhone);
    }
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).WriteBool(QStringLiteral("ChaiFenTid"), QStringLiteral("GouWuCheEnabled"), true);

    // The audit: the held order ticked on the pending-audit page and passed in "修改审核状态"; then the
    // offline order ticked on the to-print page and split in "拆分订单".
    const TProgramRun audited = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":2},
        {"do":"tick","widget":"ExceptionTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miMarkExceptionStatus","async":true},
        {"do":"wait","widget":"Passed_rb","enabled":true},
        {"do":"click","widget":"Passed_rb"},
        {"do":"type","widget":"TopExceptionMemo_mmo","text":"已与买家确认"},
        {"do":"screenshot","file":"%DIR%/day-7-audit.png","widget":"Passed_rb"},
        {"do":"click","widget":"Ok_btn"},
        {"do":"tab","index":0},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["S1"]},
        {"do":"command","name":"miChaiFenTid","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"screenshot","file":"%DIR%/day-8-split.png","widget":"Start_btn"},
        {"do":"click","widget":"Start_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【","timeoutMs":60000},
        {"do":"report","file":"%DIR%/day-split.json","columns":["top_tid","top_shop_kind"]}
    ])")
                                         .arg(held));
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
