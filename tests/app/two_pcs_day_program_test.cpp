// A day of two office PCs on one shared PostgreSQL database, driven through the windows alone: the seller
// takes the Pinduoduo and the paper YTO templates from the vendor's library and authorises a Pinduoduo and
// a Suning shop in the wizard on the first PC; then the seller, signed in on both PCs, downloads all shops
// from the console on both at once: the order poller's lead lets one PC download a shop at a time, and the
// other finds its orders there. Both print Pinduoduo waybills at once through print-sim, the first PC
// holding two thirds of the orders and the second ticking every Pinduoduo order the page still offers;
// then the second numbers the Suning orders from the paper template and marks them printed. Finally both
// ship at once in batch mode, the first holding half of the Pinduoduo parcels and the second ticking the
// whole page. Each order is stored once, printed at most once (print-sim's record, vendor-sim's numbers)
// and shipped once (vendor-sim's records of both marketplaces).
#include "pdd_program_steps.h"
#include "program_test.h"
#include "suning_program_steps.h"

#include "adapters/pdd/pdd_security.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/pdd_orders.h"
#include "vendor_sim/pdd_waybill_methods.h"
#include "vendor_sim/seller_world.h"
#include "vendor_sim/suning_methods.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

const QString DayPddShop = QStringLiteral("velmora拼多多新店");
const QString DaySuningShop = QStringLiteral("velmora苏宁店");
constexpr qint64 DayPddShopId = SimAccounts::FirstAuthorisedShopId;
constexpr qint64 DaySuningShopId = SimAccounts::FirstAuthorisedShopId + 1;

// The to-print page refreshed until it lists count orders.
QString DayToPrint(int count)
{
    return QStringLiteral(R"(
    {"do":"tab","index":0},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%1】单","timeoutMs":120000},)")
        .arg(count);
}

// The ticked orders printed as Pinduoduo waybills from the dispatcher; the windows' logs reported in file.
QString DayPddPrint(const QString &file)
{
    return QStringLiteral(R"(
    {"do":"command","name":"sbPrintOrders","async":true},
    {"do":"wait","widget":"tcTemplate"},
    {"do":"choose","widget":"tcTemplate","text":"    拼多多圆通一联单"},
    {"do":"wait","widget":"btnPrintPdd","enabled":true},
    {"do":"click","widget":"btnPrintPdd","async":true},
    {"do":"wait","widget":"btnPrint","enabled":true},
    {"do":"wait","widget":"cbxShops","contains":"velmora拼多多新店"},
    {"do":"click","widget":"btnPrint","async":true},
    {"do":"wait","widget":"mmSuccessLog","contains":"打印完成","timeoutMs":120000},
    {"do":"screenshot","file":"%DIR%/%1.png","widget":"btnPrint"},
    {"do":"report","file":"%DIR%/%1.json","columns":[],"widgets":["mmSuccessLog","mmFailedLog"]},
    {"do":"close","widget":"btnPrint"},
    {"do":"close","widget":"tcTemplate"},)")
        .arg(file);
}

// The steps without their list's brackets, for joining.
QString DayInner(const char *steps)
{
    const QString text = QString::fromUtf8(steps).trimmed();
    return text.mid(1, text.lastIndexOf(u']') - 1) + u',';
}

// A closed list of steps (the last comma dropped).
QString DayList(QString steps)
{
    steps = steps.trimmed();
    if (steps.endsWith(u','))
        steps.chop(1);
    return u'[' + steps + u']';
}

class TwoPcsDayProgramTest : public ProgramTest {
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

    // Rows of top_trade per order number among tids.
    QHash<QString, int> Stored(const QStringList &tids) const
    {
        QHash<QString, int> stored;
        const std::unique_ptr<TDbConnection> db = Database();
        for (const QString &tid : tids) {
            TAqApi q(*db);
            q.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
            if (const int n = q.FieldByName(QStringLiteral("n")).AsInteger())
                stored.insert(tid, n);
        }
        return stored;
    }
    QString Column(const QString &tid, const QString &column) const
    {
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.FieldByName(column).AsString();
    }
    // A shop's shipments at vendor-sim: order number → sends.
    QHash<QString, int> Sends(const char *marketplace, qint64 shopId, const char *orderMember)
    {
        QHash<QString, int> sent;
        FSim.WithState([&](TSimState &state) {
            const TJson &sends = state.data[QLatin1String(marketplace)][QStringLiteral("shops")][QString::number(shopId)][QStringLiteral("sends")];
            for (int i = 0; i < sends.Count(); ++i)
                ++sent[sends[i].ValueByName(QLatin1String(orderMember))];
        });
        return sent;
    }
    // Runs both PCs' drives at once; the test steps in where a drive waits for a file: each entry of
    // handOver names a ".waiting" file to wait for and the go-files to write then, in order.
    // ready: what else the test waits for before it writes each go-file.
    void DriveBoth(const QString &otherPc, const QString &mine, const QString &theirs,
                   const QList<QPair<QString, QStringList>> &handOver, const std::function<bool()> &ready = [] { return true; })
    {
        const std::unique_ptr<QProcess> a = Start(-1, {QStringLiteral("-DisablePoll"), QStringLiteral("--drive"), WriteSteps(mine)});
        const std::unique_ptr<QProcess> b =
            StartIn(otherPc, -1, {QStringLiteral("-DisablePoll"), QStringLiteral("--drive"), WriteSteps(theirs, otherPc)});
        for (const auto &[waiting, goes] : handOver) {
            QElapsedTimer waited;
            waited.start();
            while (!(QFile::exists(waiting + QStringLiteral(".waiting")) && ready()) && a->state() != QProcess::NotRunning
                   && b->state() != QProcess::NotRunning && waited.elapsed() < 240000)
                if (!a->waitForFinished(25))
                    b->waitForFinished(25);
            for (const QString &go : goes) {
                QFile file(go);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << go.toStdString();
            }
        }
        const TProgramRun aRun = Finish(*a, 300000);
        const TProgramRun bRun = Finish(*b, 300000);
        ASSERT_TRUE(aRun.finished && bRun.finished) << Log().right(3000).toStdString() << "\n" << Log(otherPc).right(3000).toStdString();
        ASSERT_EQ(aRun.exitCode, 0) << aRun.standardError.right(3000).toStdString() << Log().right(4000).toStdString();
        ASSERT_EQ(bRun.exitCode, 0) << bRun.standardError.right(3000).toStdString() << Log(otherPc).right(4000).toStdString();
    }

    TPrintSim FPrinter{TPrintSim::TProgram::Pinduoduo};
};

} // namespace

TEST_F(TwoPcsDayProgramTest, TwoPcsOnOneDatabaseDownloadPrintAndShipAPinduoduoAndASuningShopEachOrderOnce)
{
    QTemporaryDir otherPcDir;
    ASSERT_TRUE(otherPcDir.isValid());
    const QString otherPc = otherPcDir.path();
    if (!PrintQueue().Ready())
        GTEST_SKIP() << "the print program prints on the CUPS queue (scripts/test starts it)";
    if (!ShareDatabase({DataDir(), otherPc}, QStringLiteral("velmora_day")))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    AddSellerWorld(FSim);
    TJson settings = TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                      .arg(FPort));
    // On both PCs the Pinduoduo print program is print-sim, whose socket this test program owns.
    TJson &pdd = settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).ForcePath(QStringLiteral("Pdd"));
    pdd.Set(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
    pdd.Set(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    WriteSettings(settings);
    WriteSettings(settings, otherPc);
    // The seller signs in on both PCs (each holds its own ticks; vendor-sim's Pinduoduo gateway answers
    // the main account's shops to the main account only).
    RememberSeller(otherPc);

    // The seller's first PC: the templates, then each shop authorised as its login page answers.
    QStringList pddPaid, suningPaid;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, DayPddShop, 30LL * 86400);
        SimPddAddShop(state, DayPddShopId, DayPddShop);
        for (const QString &sn : TSimPddOrders::OrderSns(state, DayPddShopId)) {
            const TJson order = TSimPddOrders::Order(state, sn, DayPddShopId);
            if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1 && order.IntByName("risk_control_status") == 0)
                pddPaid << sn;
        }
        SimSuningAddShop(state, DaySuningShopId, DaySuningShop);
        suningPaid = SimSuningOrderCodes(state, DaySuningShopId, QStringLiteral("10"));
    });
    ASSERT_GE(pddPaid.size(), 6);
    ASSERT_GE(suningPaid.size(), 2);
    QString authorisePdd = DayInner(AuthorisePddShop);
    // The waybills name the shop's mobile as the sender's.
    authorisePdd.replace(QStringLiteral(R"({"do":"click","widget":"Save_btn"})"),
                         QStringLiteral(R"({"do":"type","widget":"TopSellerMobile_edt","text":"13900001111"},{"do":"click","widget":"Save_btn"})"));
    const TProgramRun first = Drive(DayList(LibraryTemplateSteps(QStringLiteral("拼多多圆通"), QStringLiteral("拼多多圆通一联单"))
                                            + LibraryTemplateSteps(QStringLiteral("圆通普通"), QStringLiteral("圆通普通面单")) + authorisePdd),
                                    {QStringLiteral("-DisablePoll")});
    ASSERT_TRUE(first.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(first.exitCode, 0) << first.standardError.right(3000).toStdString() << Log().right(3000).toStdString();
    FSim.WithState([&](TSimState &state) { SimAuthorizeNextLogin(state, DaySuningShop, 30LL * 86400); });
    const TProgramRun second = Drive(DayList(QString::fromUtf8(AuthoriseSuningShop)), {QStringLiteral("-DisablePoll")});
    ASSERT_TRUE(second.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(second.exitCode, 0) << second.standardError.right(3000).toStdString() << Log().right(3000).toStdString();
    const QStringList all = pddPaid + suningPaid;
    EXPECT_TRUE(Stored(all).isEmpty()) << "nothing is downloaded before the seller asks";

    // Both PCs download all shops at once from the console: the poller's lead goes to one, the other waits
    // in its slot until the first is done and then finds nothing new. Each order is stored once and counted
    // new by one PC only.
    const QString download = QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"sbDownOrders"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有店铺"},
        {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
        {"do":"wait","file":"%1","timeoutMs":240000},
        {"do":"click","widget":"StartXiaZai_btn","async":true},
        {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
        {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
        {"do":"close","widget":"StartXiaZai_btn"}
    ])");
    const QString goSellerDownload = QDir(DataDir()).filePath(QStringLiteral("go-download"));
    const QString goStaffDownload = QDir(otherPc).filePath(QStringLiteral("go-download"));
    const qsizetype mineBefore = Log().size();
    DriveBoth(otherPc, download.arg(goSellerDownload), download.arg(goStaffDownload),
              {{goSellerDownload, {}}, {goStaffDownload, {goSellerDownload, goStaffDownload}}});
    if (HasFatalFailure())
        return;
    {
        const QString mine = Log().mid(mineBefore), theirs = Log(otherPc);
        const QHash<QString, int> stored = Stored(all);
        EXPECT_EQ(stored.size(), all.size()) << mine.right(3000).toStdString() << theirs.right(3000).toStdString();
        for (const QString &tid : all)
            EXPECT_EQ(stored.value(tid), 1) << tid.toStdString();
        static const QRegularExpression summary(QStringLiteral("\\[订单下载\\] 共成功下载 【(\\d+)】 单"));
        int total = 0;
        for (const QString &log : {mine, theirs}) {
            const QRegularExpressionMatch m = summary.match(log);
            EXPECT_TRUE(m.hasMatch()) << log.right(3000).toStdString();
            total += m.captured(1).toInt();
        }
        // Between them the PCs counted each stored order new once (each shop is downloaded by one PC at a
        // time; the other finds its orders there).
        const std::unique_ptr<TDbConnection> db = Database();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_trade")).Open();
        EXPECT_EQ(total, q.FieldByName(QStringLiteral("n")).AsInteger());
    }

    // Both print at once: the first PC holds two thirds of the Pinduoduo orders, the second then ticks every
    // Pinduoduo order the page still offers; once both hold theirs, both press print.
    const QStringList held = pddPaid.mid(0, pddPaid.size() * 2 / 3);
    // Then both ship at once, in the same runs: the first PC holds half of the Pinduoduo parcels, the second ticks
    // the rest of the page; once both hold theirs, both start.
    const QStringList sellerShips = pddPaid.mid(0, pddPaid.size() / 2);
    const QString goSellerShip = QDir(DataDir()).filePath(QStringLiteral("go-ship"));
    const QString goStaffShipTick = QDir(otherPc).filePath(QStringLiteral("go-ship-tick"));
    const QString goStaffShip = QDir(otherPc).filePath(QStringLiteral("go-ship"));
    const QString goSeller = QDir(DataDir()).filePath(QStringLiteral("go-print"));
    const QString goStaffTick = QDir(otherPc).filePath(QStringLiteral("go-tick"));
    const QString goStaff = QDir(otherPc).filePath(QStringLiteral("go-print"));
    const QString sellerPrint = DayList(QStringLiteral(R"({"do":"listed"},)") + DayToPrint(int(all.size()))
                                        + QStringLiteral(R"({"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
                                            {"do":"wait","file":"%2","timeoutMs":240000},)")
                                              .arg(held.join(QStringLiteral("\",\"")), goSeller)
                                        + DayPddPrint(QStringLiteral("seller-print"))
                                        + QStringLiteral(R"(
                                            {"do":"tab","index":1},
                                            {"do":"tick","widget":"YiBatchTradeShowDbg","column":"top_tid","values":["%1"]},
                                            {"do":"wait","file":"%2","timeoutMs":240000},
                                            {"do":"click","widget":"StartBatchFahuo_btn"})")
                                              .arg(sellerShips.join(QStringLiteral("\",\"")), goSellerShip));
    // Then the Suning orders, the only ones left to print once both PCs printed theirs, are numbered from
    // the paper template and marked printed.
    const QString staffPrint = DayList(QStringLiteral(R"({"do":"listed"},)") + DayToPrint(int(all.size()))
                                       + QStringLiteral(R"({"do":"wait","file":"%1","timeoutMs":240000},
                                           {"do":"command","name":"miLockShopKindPdd"},
                                           {"do":"wait","file":"%2","timeoutMs":240000},)")
                                             .arg(goStaffTick, goStaff)
                                       + DayPddPrint(QStringLiteral("staff-print")) + DayToPrint(int(suningPaid.size()))
                                       + QStringLiteral(R"(
                                           {"do":"command","name":"miXuanZhongAll"},
                                           {"do":"command","name":"miCreateOutSid","async":true},
                                           {"do":"wait","widget":"StartCreateOutSid_btn"},
                                           {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
                                           {"do":"type","widget":"StartOutSid_edt","text":"YT9300000000001"},
                                           {"do":"click","widget":"StartCreateOutSid_btn"},
                                           {"do":"close","widget":"StartCreateOutSid_btn"},)")
                                       + DayToPrint(int(suningPaid.size()))
                                       + QStringLiteral(R"(
                                           {"do":"command","name":"miXuanZhongAll"},
                                           {"do":"command","name":"miMarkPrintLogisticsStatus","async":true},
                                           {"do":"wait","widget":"rbPrinted"},
                                           {"do":"click","widget":"rbPrinted"},
                                           {"do":"click","widget":"Ok_btn"},
                                           {"do":"tab","index":1},
                                           {"do":"wait","file":"%1","timeoutMs":240000},
                                           {"do":"command","name":"miXuanZhongAll"},
                                           {"do":"wait","file":"%2","timeoutMs":240000},
                                           {"do":"click","widget":"StartBatchFahuo_btn"})")
                                             .arg(goStaffShipTick, goStaffShip));
    // Pinduoduo's calls carry the security fingerprint the start-up takes a few seconds after the main
    // window opened (without the marketplace's library, from the settings or the client id): the PCs print
    // once each run's log says it is known.
    const qsizetype sellerLogBefore = Log().size(), staffLogBefore = Log(otherPc).size();
    auto fingerprinted = [&] {
        return Log().mid(sellerLogBefore).contains(PddSecurity::ReadyText)
               && Log(otherPc).mid(staffLogBefore).contains(PddSecurity::ReadyText);
    };
    DriveBoth(otherPc, sellerPrint, staffPrint,
              {{goSeller, {goStaffTick}},
               {goStaff, {goSeller, goStaff}},
               {goSellerShip, {goStaffShipTick}},
               {goStaffShip, {goSellerShip, goStaffShip}}},
              fingerprinted);
    if (HasFatalFailure())
        return;
    KeepPictures();
    KeepPictures(otherPc);

    // Each Pinduoduo order was numbered once and its document printed once, by the PC that held it.
    QHash<QString, int> applied;
    FSim.WithState([&](TSimState &state) {
        const TJson &applies = SimPddWaybill::ShopState(state, DayPddShopId)["applies"];
        for (int i = 0; i < applies.Count(); ++i)
            ++applied[applies[i].ValueByName("objectId").mid(3)];
    });
    EXPECT_EQ(applied.size(), pddPaid.size()) << Log().right(3000).toStdString() << Log(otherPc).right(3000).toStdString();
    for (const QString &sn : pddPaid)
        EXPECT_EQ(applied.value(sn), 1) << sn.toStdString();
    const QStringList printed = FPrinter.PrintedDocuments();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size()) << printed.join(u',').toStdString();
    EXPECT_EQ(printed.size(), pddPaid.size());
    EXPECT_TRUE(FPrinter.Rejections().isEmpty()) << FPrinter.Rejections().join(u'\n').toStdString();
    const QStringList sellerLines = ReportedItems(QStringLiteral("seller-print"), QStringLiteral("mmSuccessLog"));
    const QStringList staffLines = ReportedItems(QStringLiteral("staff-print"), QStringLiteral("mmSuccessLog"), otherPc);
    EXPECT_FALSE(sellerLines.filter(QStringLiteral("打印成功: %1").arg(held.size())).isEmpty()) << sellerLines.join(u'\n').toStdString();
    EXPECT_FALSE(staffLines.filter(QStringLiteral("打印成功: %1").arg(pddPaid.size() - held.size())).isEmpty())
        << staffLines.join(u'\n').toStdString();
    for (const QString &tid : all) {
        EXPECT_EQ(Column(tid, QStringLiteral("top_print_logistics_status")), QStringLiteral("1")) << tid.toStdString();
        EXPECT_FALSE(Column(tid, QStringLiteral("top_out_sid")).isEmpty()) << tid.toStdString();
    }

    const QHash<QString, int> pddSent = Sends("pinduoduo", DayPddShopId, "orderSn");
    const QHash<QString, int> suningSent = Sends("suning", DaySuningShopId, "orderCode");
    EXPECT_EQ(pddSent.size(), pddPaid.size()) << Log().right(3000).toStdString() << Log(otherPc).right(3000).toStdString();
    for (const QString &sn : pddPaid)
        EXPECT_EQ(pddSent.value(sn), 1) << sn.toStdString();
    EXPECT_EQ(suningSent.size(), suningPaid.size());
    for (const QString &code : suningPaid)
        EXPECT_EQ(suningSent.value(code), 1) << code.toStdString();
    for (const QString &tid : all)
        EXPECT_EQ(Column(tid, QStringLiteral("top_status")), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << tid.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(sellerShips.size()))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Log(otherPc).contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(all.size() - sellerShips.size())))
        << Log(otherPc).right(3000).toStdString();
}
