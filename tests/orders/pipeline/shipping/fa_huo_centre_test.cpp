// The shipping upload centre on both backends against vendor-sim's Taobao shop: printed orders stored and
// marked as the program stores and marks them, shipped in runs of the centre; what the marketplace
// accepted is written back, what it refused is logged with its reason and stays waiting; the local
// decisions, the duplicate-waybill check, a stop, claims held by another PC, two PCs at once.
#include "adapters/taobao/taobao_ext_attrs.h"
#include "data/query/database_provider.h"
#include "data/trades/order_store.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "data/table_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/pipeline/shipping/fa_huo_centre.h"
#include "orders/pipeline/shipping/fa_huo_jiao_yan_controller.h"
#include "orders/pipeline/shipping/fa_huo_pi_liang_controller.h"
#include "orders/pipeline/shipping/fa_huo_sao_miao_controller.h"
#include "orders/pipeline/shipping/jop_hai_wai_gou.h"
#include "server/yop_api.h"
#include "orders/pipeline/shipping/yop_logistics_api.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_api.h"
#include "platform/orders/order_service.h"
#include "vendor_sim/yop_methods.h"

#include <QTemporaryDir>

#include <thread>

namespace {

// What the window would show: the messages, and a stop after some rows.
class TCentreTestView : public IFaHuoLogView {
public:
    // The centre reports its progress in the middle of a run, so a stop set here arrives while
    // rows are still being walked. With stopAt at 0 or no centre given, the run is never stopped.
    void SetProgress(int position, int) override
    {
        if (stopAt > 0 && position >= stopAt && centre)
            centre->SetIsStop(true);
    }
    void Inform(const QString &text) override { informs << text; }
    void CloseWindow() override { ++closed; }

    TFaHuoCentre *centre = nullptr;
    int stopAt = 0;
    int closed = 0;
    QStringList informs;
};

// The centre's logs end their lines with CR LF, so they are split there. A line is counted once
// however often it holds the text.
int CentreLogLines(const QString &log, const QString &part)
{
    int n = 0;
    for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        n += line.contains(part) ? 1 : 0;
    return n;
}

} // namespace

// The shop simulator takes the shipments and the test database holds the orders. Tests store
// printed orders, run the centre over PrintedSql() and then compare three things: the centre's
// counts and logs, what the shop accepted, and the status in the local table.
class FaHuoCentreTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (testing::Test::IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        world.Start(200);
        ASSERT_NE(world.port, 0);
        ini = std::make_unique<TIniApi>(dir.filePath(QStringLiteral("setup.ini")));
    }
    void TearDown() override
    {
        // A skipped setup returned before the shop was started, so only a completed one has
        // something to stop.
        if (!testing::Test::IsSkipped())
            world.Stop();
        DbTest::TearDown();
    }

    // count paid orders of the shop stored and printed with a YTO waybill each; their order numbers.
    QStringList StorePrinted(int count, int from = 0)
    {
        QStringList tids;
        world.sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. With too
        // few orders the list is simply shorter.
        EXPECT_GE(tids.size(), from + count);
        tids = tids.mid(from, count);
        TTradeApi trades;
        for (const QString &tid : tids) {
            const IOrderItemPtr order = world.shop->GetOrderService()->GetOrder(tid);
            // One new row per order is expected; an order already in the table would not count as
            // inserted.
            const TOrderStoreResult stored = TOrderStore().StorePage({order});
            EXPECT_EQ(stored.Inserted, 1) << stored.Errors.join(u'\n').toStdString();
            // The serial number is given when the order is stored, so it is read back before the
            // two marks that address the order by it.
            const QString xuhao = Column(tid, "top_xuhao");
            // The waybill is "YT" and the last ten digits of the order number. The centre refuses
            // a run with a repeated waybill, so each order needs its own.
            trades.MarkCompanyCodeNameOutSidByXuHao(xuhao, QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                                                    QStringLiteral("YT") + tid.right(10));
            // This is the print mark that PrintedSql() selects by; without it the centre would not
            // see the order.
            trades.MarkPrintLogisticsStatusByXuhao(xuhao, QStringLiteral("1"));
        }
        return tids;
    }
    QString Column(const QString &tid, const char *column)
    {
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    void Exec(const QString &sql, const TDbParams &params = {}) { Dm().ExecuteSQL(sql, TIsolationLevel::ilUnspecified, params); }
    // The printed orders still waiting, as the batch page hands them over.
    static QString PrintedSql()
    {
        // The centre names the columns it needs. An order marked as shipped no longer meets the
        // status condition, so a second run gets only what is still waiting.
        return QStringLiteral("SELECT ") + TFaHuoCentre::Columns()
               + QStringLiteral(" FROM top_trade WHERE top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS'");
    }
    // These are the shipments the shop accepted. The list is copied out while the simulator's
    // state is held; before the first shipment there is no such member and the value stays as
    // constructed.
    TJson Sends()
    {
        TJson sends;
        world.sim.WithState([&](TSimState &state) {
            if (const TJson *found = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId)).Find("sends"))
                sends = *found;
        });
        return sends;
    }
    // Sets a member of the simulated shop, such as the share of shipments it refuses.
    void SetShop(const char *member, const TJson &value)
    {
        world.sim.WithState([&](TSimState &state) {
            state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId)).Set(QString::fromLatin1(member), value);
        });
    }
    int Waiting(const QStringList &tids)
    {
        int n = 0;
        for (const QString &tid : tids)
            n += Column(tid, "top_status") == QLatin1String("WAIT_SELLER_SEND_GOODS") ? 1 : 0;
        return n;
    }

    TSimTaobaoShop world;
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
};
VELMORA_DB_TEST_SUITE(FaHuoCentreTest);

TEST_P(FaHuoCentreTest, ShipsWhatTheMarketplaceAcceptsAndASecondRunSendsOnlyTheRefusedOnes)
{
    const QStringList tids = StorePrinted(20);
    // Ten percent of 20 orders: two are refused and 18 accepted, which the counts below rely on.
    SetShop("sendFailPercent", 10);
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    TCentreTestView view;
    centre.SetView(&view);
    centre.Reset();
    centre.SetSqlCode(PrintedSql());
    centre.Run();

    EXPECT_EQ(centre.SuccessCount(), 18);
    EXPECT_EQ(centre.FailCount(), 2);
    EXPECT_EQ(Sends().Count(), 18);
    EXPECT_EQ(Waiting(tids), 2);
    // Each refusal is one line with the marketplace's reason; nothing refused is marked shipped.
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("物流服务暂不可用")), 2) << centre.FalseLog().toStdString();
    EXPECT_EQ(CentreLogLines(centre.TrueLog(), QStringLiteral("-----发货成功")), 18);
    // Starts from what the shop accepted and looks up each order locally, so an accepted shipment
    // without a local mark is caught.
    for (int i = 0; i < Sends().Count(); ++i) {
        const QString tid = Sends()[i].ValueByName("tid");
        EXPECT_EQ(Column(tid, "top_status"), "WAIT_BUYER_CONFIRM_GOODS") << tid.toStdString();
        // The year is compared with 2000 to show that a real date was written and not an empty or
        // zero one.
        EXPECT_GT(Column(tid, "top_consign_time").left(4).toInt(), 2000);
    }
    EXPECT_FALSE(centre.GetIsAllSuccess());
    // The window closes itself only after a run without refusals, as the second run shows.
    EXPECT_EQ(view.closed, 0);
    // The order numbers are joined by commas, so 18 numbers have 17 commas between them.
    EXPECT_EQ(centre.SentOrders().count(u','), 17);
    // No claim is left behind.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_trade_send'")).toInt(), 0);

    SetShop("sendFailPercent", 0);
    // Forgets the calls of the first run, so that the count below covers the second one alone.
    world.sim.ClearRequests();
    // Reset sets the counters back; without it the second run would report 20 successes instead of
    // 2.
    centre.Reset();
    centre.SetSqlCode(PrintedSql());
    centre.Run();
    EXPECT_EQ(centre.SuccessCount(), 2);
    EXPECT_EQ(centre.FailCount(), 0);
    EXPECT_EQ(world.sim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 2);
    EXPECT_EQ(Waiting(tids), 0);
    EXPECT_TRUE(centre.TrueLog().endsWith(QStringLiteral("========== 发 货 操 作 完 成 ==========\r\n")));
    EXPECT_EQ(view.closed, 1);
}

TEST_P(FaHuoCentreTest, TheStoredAttributesGoWithTheOrderSoAHomeInstallationLineIsConsignedAsSuch)
{
    // The attribute types have to be registered before the centre reads them, since an
    // unregistered type is left out.
    RegisterTaobaoExtAttrs();
    const QStringList tids = StorePrinted(2);
    // The service the buyer booked on the first order's line, as the download stored it; an attribute
    // Taobao never registered is left out.
    const QString oid = Dm().QueryValue(QStringLiteral("SELECT top_oid FROM top_order WHERE top_tid = :tid"),
                                        {{QStringLiteral(":tid"), tids[0]}})
                            .toString();
    // Whatever the download stored for the line and the order is removed, so that the two rows
    // inserted next are the only attributes.
    Exec(QStringLiteral("DELETE FROM top_attrs WHERE src_key IN (:oid,:tid)"), {{QStringLiteral(":oid"), oid}, {QStringLiteral(":tid"), tids[0]}});
    Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_order',:oid,13000,:val)"),
         {{QStringLiteral(":oid"), oid}, {QStringLiteral(":val"), QStringLiteral("灯具安装")}});
    // No registration covers this type number, so the row must neither travel with the order nor
    // disturb the shipment.
    Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade',:tid,987654,'x')"),
         {{QStringLiteral(":tid"), tids[0]}});
    TJson installs = TJson::Array();
    installs.Add(tids[0]);
    // Tells the shop which order it regards as an installation order. The local attribute and this
    // list have to agree for the consignment to be accepted.
    SetShop("installTids", installs);

    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    centre.SetSqlCode(PrintedSql());
    centre.Run();
    EXPECT_EQ(centre.SuccessCount(), 2) << centre.FalseLog().toStdString();
    const QList<TSimRequest> consigned = world.sim.RequestsFor(QStringLiteral("TaobaoWlbOrderJzConsign"));
    ASSERT_EQ(consigned.size(), 1);
    EXPECT_EQ(consigned.first().params.ValueByName("tid"), tids[0]);
    // The waybill in the nested arguments is the one StorePrinted built from the order number.
    EXPECT_EQ(consigned.first().params["jzTopArgs"].ValueByName("mailNo"), QStringLiteral("YT") + tids[0].right(10));
    // The other order, without the service, goes the ordinary way.
    const QList<TSimRequest> online = world.sim.RequestsFor(QStringLiteral("TaobaoLogisticsOnlineSend"));
    ASSERT_EQ(online.size(), 1);
    EXPECT_EQ(online.first().params.ValueByName("tid"), tids[1]);
    EXPECT_EQ(Waiting(tids), 0);
}

TEST_P(FaHuoCentreTest, LocalDecisionsNeedNoMarketplaceAndRefusalsKeepTheOrderWaiting)
{
    const QStringList tids = StorePrinted(7);
    // "Admin" stands for the source AdminAdd; "Bogus" matches no source and is ignored.
    ini->WriteString(QStringLiteral("Velmora"), QStringLiteral("AutoSend"), QStringLiteral("Admin,Bogus"));
    // The column name is put into the text because it cannot be bound; value and order number are
    // parameters.
    const auto set = [this](const QString &tid, const char *column, const QString &value) {
        Exec(QStringLiteral("UPDATE top_trade SET %1 = :v WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
             {{QStringLiteral(":v"), value}, {QStringLiteral(":tid"), tid}});
    };
    set(tids[0], "top_shipping_type", QStringLiteral("blocked"));
    set(tids[1], "top_trade_from", QStringLiteral("AdminAdd"));
    set(tids[1], "top_out_sid", QStringLiteral(""));
    set(tids[2], "top_out_sid", QStringLiteral(""));
    set(tids[3], "top_trade_from", QStringLiteral("CopyAdd"));  // not an auto-ship source here
    // Two waybills: the first is shipped.
    set(tids[4], "top_out_sid", QStringLiteral("YT4444444444,YT5555555555"));
    // Imported from a sheet, with a courier no marketplace knows: the same hint as a typed order's.
    set(tids[6], "top_trade_from", QStringLiteral("ImportExcel"));
    set(tids[6], "top_company_code", QStringLiteral("NOBODY"));
    set(tids[6], "top_company_name", QStringLiteral("未知快递"));

    // By index: 0 is blocked, 2 has no waybill, 3 and 6 come from sources that are not switched
    // on, so four fail. 1 is an AdminAdd order and ships locally even without a waybill, 4 ships
    // with the first of its two waybills and 5 was left as it was, so three succeed.
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    centre.SetSqlCode(PrintedSql());
    centre.Run();

    EXPECT_EQ(centre.SuccessCount(), 3);  // the auto-ship one, the two-waybill one and the plain one
    EXPECT_EQ(centre.FailCount(), 4);
    const QString failures = centre.FalseLog();
    EXPECT_EQ(CentreLogLines(failures, QStringLiteral("-----失败原因: 不需要发货或平台阻止发货")), 1) << failures.toStdString();
    EXPECT_EQ(CentreLogLines(failures, QStringLiteral("-----失败原因: 快递单号为空")), 1);
    EXPECT_EQ(CentreLogLines(failures, QStringLiteral("不是平台订单，不能直接发货")), 2);
    // The source is judged before the courier: the imported order is refused as no platform order,
    // and its unknown courier is never mentioned.
    EXPECT_EQ(CentreLogLines(failures, QStringLiteral("不支持指定的物流公司")), 0);
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    for (int i : {0, 2, 3, 6})
        EXPECT_EQ(Column(tids[i], "top_status"), "WAIT_SELLER_SEND_GOODS") << i;
    QStringList sentWaybills;
    for (int i = 0; i < Sends().Count(); ++i)
        sentWaybills << Sends()[i].ValueByName("outSid");
    // Three orders succeeded but only two reached the marketplace, because the AdminAdd order was
    // settled in the local table.
    EXPECT_EQ(Sends().Count(), 2);
    EXPECT_TRUE(sentWaybills.contains(QStringLiteral("YT4444444444")));
}

TEST_P(FaHuoCentreTest, ARefundInProgressKeepsTheOrderBackOnAPcWhereNoShippingPageRanYet)
{
    const QStringList tids = StorePrinted(2);
    // The lines are first brought to one state, whatever the shop generated, so that the one order
    // changed next is the only one with a refund.
    Exec(QStringLiteral("UPDATE top_order SET top_refund_status = 'NO_REFUND'"));
    Exec(QStringLiteral("UPDATE top_order SET top_refund_status = 'WAIT_SELLER_AGREE' WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tids[0]}});
    // The setting is absent before the run, so holding the order back below is the default and not
    // a stored choice.
    ASSERT_TRUE(ini->ReadString(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled")).isEmpty());

    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    centre.SetSqlCode(PrintedSql());
    centre.Run();

    EXPECT_EQ(centre.SuccessCount(), 1);
    EXPECT_EQ(centre.FailCount(), 1);
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("包含退款中或已退款的商品订单不发货")), 1) << centre.FalseLog().toStdString();
    EXPECT_EQ(Column(tids[0], "top_status"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
}

TEST_P(FaHuoCentreTest, AShipmentTheMarketplaceTookCountsShippedWhenItsLocalMarkFails)
{
    const QStringList tids = StorePrinted(1);
    // The database refuses the order's new status (a disk full, a lost connection).
    if (IsPostgres()) {
        // The function has to exist before the trigger that names it. The trigger fires only on
        // updates of top_status, so other writes to the order still succeed.
        Exec(QStringLiteral("CREATE FUNCTION refuse_status() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk full'; END $$ LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER refuse_status BEFORE UPDATE OF top_status ON top_trade FOR EACH ROW EXECUTE FUNCTION refuse_status()"));
    } else {
        // SQLite needs no separate function: RAISE(ABORT) fails the update inside the trigger
        // itself.
        Exec(QStringLiteral("CREATE TRIGGER refuse_status BEFORE UPDATE OF top_status ON top_trade BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    centre.SetSqlCode(PrintedSql());
    centre.Run();

    EXPECT_EQ(Sends().Count(), 1);
    // The marketplace already has the parcel, so the order counts as shipped although the local
    // table says otherwise. Counted as a failure, it would look like an order to send again.
    EXPECT_EQ(centre.SuccessCount(), 1) << centre.FalseLog().toStdString();
    EXPECT_EQ(centre.FailCount(), 0);
    // The missing local update is reported on the success side of the log, where the line of the
    // shipped order stands.
    EXPECT_EQ(CentreLogLines(centre.TrueLog(), QStringLiteral("本地订单状态未能更新")), 1) << centre.TrueLog().toStdString();
    EXPECT_TRUE(centre.SentOrders().contains(tids[0]));
}

TEST_P(FaHuoCentreTest, ASharedWaybillRefusesTheWholeRunAndAStopListsWhatWasNotSent)
{
    // Not const, because the list is sorted next so that its indexes match the order in which the
    // run meets the rows.
    QStringList tids = StorePrinted(5);
    // The run walks the rows by order number.
    std::sort(tids.begin(), tids.end());
    Exec(QStringLiteral("UPDATE top_trade SET top_out_sid = 'YT0000000001' WHERE top_tid IN (:a,:b)"),
         {{QStringLiteral(":a"), tids[0]}, {QStringLiteral(":b"), tids[1]}});
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    TCentreTestView view;
    centre.SetView(&view);
    centre.SetSqlCode(PrintedSql());
    centre.Run();
    ASSERT_EQ(view.informs.size(), 1);
    EXPECT_TRUE(view.informs[0].startsWith(QStringLiteral("检查发现以下快递单号被重复使用")));
    EXPECT_TRUE(view.informs[0].endsWith(QStringLiteral("\r\nYT0000000001")));
    EXPECT_EQ(world.sim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 0);
    // Both counters at zero: the check comes before the first row, so the three orders with
    // waybills of their own are held back too.
    EXPECT_EQ(centre.SuccessCount() + centre.FailCount(), 0);

    // A stop after two rows: nothing is sent, every order is listed as not sent, no completion line.
    Exec(QStringLiteral("UPDATE top_trade SET top_out_sid = :sid WHERE top_tid = :tid"),
         {{QStringLiteral(":sid"), QStringLiteral("YT9999999999")}, {QStringLiteral(":tid"), tids[1]}});
    view.informs.clear();
    // The view learns of the centre only now, so it could not have stopped the first run.
    view.centre = &centre;
    view.stopAt = 2;
    ini->WriteString(QStringLiteral("Velmora"), QStringLiteral("AutoSend"), QStringLiteral("Copy"));
    // The first two rows become copied orders, a source switched on by "Copy". They are settled
    // locally while the rows are walked, which happens before the stop at position 2.
    Exec(QStringLiteral("UPDATE top_trade SET top_trade_from = 'CopyAdd' WHERE top_tid IN (:a,:b)"),
         {{QStringLiteral(":a"), tids[0]}, {QStringLiteral(":b"), tids[1]}});
    centre.Reset();
    centre.SetSqlCode(PrintedSql());
    centre.Run();
    EXPECT_TRUE(centre.WasStopped());
    // The first run sent nothing either, so the count can be taken without clearing the requests.
    EXPECT_EQ(world.sim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 0);
    EXPECT_EQ(centre.SuccessCount(), 2);  // the two copied orders, shipped locally before the stop
    // Five orders less the two shipped locally leave three. They are counted as failures so that
    // the log names each order that did not go out.
    EXPECT_EQ(centre.FailCount(), 3);
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("已停止发货，未发送")), 3);
    EXPECT_TRUE(centre.TrueLog().contains(QStringLiteral("==========停止成功==========")));
    EXPECT_FALSE(centre.TrueLog().contains(QStringLiteral("发 货 操 作 完 成")));
    EXPECT_EQ(view.informs, QStringList{QStringLiteral("停止操作.....成功")});
    EXPECT_EQ(view.closed, 0);
    EXPECT_EQ(Waiting(tids), 3);
}

TEST_P(FaHuoCentreTest, AnOrderAnotherPcHoldsOrHasShippedIsNotSentAgain)
{
    // The first order will be claimed by another client, the second will change its status behind
    // the centre's back and the third is free, so exactly one may go out.
    const QStringList tids = StorePrinted(3);
    // Another client is sending the first one now; the second was shipped by it after this list was read.
    Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade_send',:tid,0,:val)"),
         {{QStringLiteral(":tid"), tids[0]},
          {QStringLiteral(":val"), QStringLiteral("%1|other-pc").arg(QDateTime::currentSecsSinceEpoch(), 12, 10, QLatin1Char('0'))}});
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    // The third argument runs after the rows were read. The centre's copy of the second order
    // still says it is waiting, so only a fresh look at the table before sending can notice the
    // change.
    centre.SetSqlCode(PrintedSql(), {}, [&] {
        Exec(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_BUYER_CONFIRM_GOODS' WHERE top_tid = :tid"),
             {{QStringLiteral(":tid"), tids[1]}});
    });
    centre.Run();
    EXPECT_EQ(centre.SuccessCount(), 1);
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("订单正在由其他电脑发货")), 1) << centre.FalseLog().toStdString();
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("订单已发货或未处于待发货状态")), 1);
    // The size is asserted first because the next line reads the first entry.
    ASSERT_EQ(Sends().Count(), 1);
    EXPECT_EQ(Sends()[0].ValueByName("tid"), tids[2]);
    // The other client's claim stays theirs.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_trade_send'")).toInt(), 1);
}

TEST_P(FaHuoCentreTest, TwoPcsShippingTheSameOrdersSendEachOnce)
{
    const QStringList tids = StorePrinted(60);
    // The settings are copied into the lambda, so the second provider can open connections of its
    // own without touching the fixture from the other thread.
    TDatabaseProviders otherProvider([settings = Settings()] { return settings; });
    TFaHuoCentre mine(nullptr, nullptr, ini.get());
    // Both centres run in one process, so each gets a name of its own by which their claims can be
    // told apart.
    mine.ClientId = QStringLiteral("pc-a");
    mine.SetSqlCode(PrintedSql());
    TIniApi otherIni(dir.filePath(QStringLiteral("other.ini")));
    // Declared outside the thread so that its counters can still be read after the join.
    std::unique_ptr<TFaHuoCentre> theirs;
    std::thread pcB([&] {
        // The other PC's own connections, on its own thread.
        auto connection = OpenConnection();
        theirs = std::make_unique<TFaHuoCentre>(connection.get(), &otherProvider, &otherIni);
        theirs->ClientId = QStringLiteral("pc-b");
        theirs->FDeselectAfterSent = false;
        theirs->SetSqlCode(PrintedSql());
        theirs->Run();
        // The centre outlives its connection here, so its query is emptied before the connection
        // is closed.
        theirs->SetSqlCode(QString());
        connection.reset();
    });
    mine.Run();
    // Both runs have to be over before the requests and counters are compared.
    pcB.join();

    QHash<QString, int> sent;
    for (const TSimRequest &call : world.sim.RequestsFor(QStringLiteral("TaobaoLogisticsOnlineSend")))
        ++sent[call.params.ValueByName("tid")];
    // Two checks together: as many different orders as were stored, and each of them sent exactly
    // once. A missed order fails the first and a double shipment the second.
    EXPECT_EQ(sent.size(), tids.size());
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // How the 60 orders divide between the two depends on timing, so only the sum is fixed.
    EXPECT_EQ(mine.SuccessCount() + theirs->SuccessCount(), tids.size());
    EXPECT_EQ(Waiting(tids), 0);
}

TEST(FaHuoCentreRulesTest, StatusCodesRemarkMarksAndAutoShipSources)
{
    // Several states share one code. Partly sent and locked orders still count as waiting to be
    // sent, and an order in distribution counts as shipped.
    const std::pair<TOrderStatus, const char *> codes[] = {
        {osBeforePay, "WAIT_BUYER_PAY"},          {osAfterPay, "WAIT_SELLER_SEND_GOODS"},
        {osPartSent, "WAIT_SELLER_SEND_GOODS"},   {osLocked, "WAIT_SELLER_SEND_GOODS"},
        {osInDistribution, "WAIT_BUYER_CONFIRM_GOODS"}, {osAfterSent, "WAIT_BUYER_CONFIRM_GOODS"},
        {osAfterReturn, "TRADE_FINISHED"},        {osAfterReject, "TRADE_CLOSED"},
        {osCancel, "TRADE_CLOSED_BY_TAOBAO"}};
    for (const auto &[status, code] : codes)
        EXPECT_EQ(TFaHuoCentre::StatusCode(status), QString::fromLatin1(code)) << int(status);

    // With true the marks go along with the text between them: 加急【甲已扫描】备注 becomes 加急备注, and the
    // new scanner's mark is then appended, so scanning again does not pile up marks.
    EXPECT_EQ(TFaHuoCentre::ReplaceBetween(QStringLiteral("加急【甲已扫描】备注"), QStringLiteral("【"), QStringLiteral("已扫描】"), true)
                  + QStringLiteral("【乙已扫描】"),
              QStringLiteral("加急备注【乙已扫描】"));
    // With false only the inner text is removed and both marks stay. If the closing mark is
    // absent, as in the next check, the text comes back unchanged.
    EXPECT_EQ(TFaHuoCentre::ReplaceBetween(QStringLiteral("a[x]b"), QStringLiteral("["), QStringLiteral("]"), false), QStringLiteral("a[]b"));
    EXPECT_EQ(TFaHuoCentre::ReplaceBetween(QStringLiteral("a[xb"), QStringLiteral("["), QStringLiteral("]"), true), QStringLiteral("a[xb"));
    // Names are split at commas and trimmed, as " Admin" shows. The result holds the stored source
    // names in the order given, and "Other" is dropped.
    EXPECT_EQ(TFaHuoCentre::AutoSendSources(QStringLiteral("Copy, Admin,Import,Other")),
              (QStringList{QStringLiteral("CopyAdd"), QStringLiteral("AdminAdd"), QStringLiteral("ImportExcel")}));
    EXPECT_TRUE(TFaHuoCentre::AutoSendSources(QString()).isEmpty());
}

// ---- the three shipping pages over the centre ----------------------------------------------------------

class FaHuoPagesTest : public FaHuoCentreTest {
protected:
    void SetUp() override
    {
        FaHuoCentreTest::SetUp();
        TableApiSession::SetUserIdSource([] { return QStringLiteral("shipper-1"); });
    }
    void TearDown() override
    {
        // The user source belongs to the whole process, so it is cleared before the next test can
        // see it.
        TableApiSession::SetUserIdSource(nullptr);
        FaHuoCentreTest::TearDown();
    }
    TFaHuoPageServices Services()
    {
        TFaHuoPageServices services;
        services.Inform = [this](const QString &text) { messages << text; };
        services.Play = [this](const QString &name) { sounds << name; };
        // Each right is granted unless the test has put it in the refused list. The list is read
        // at each call, so a right can be withdrawn and given back while a page is open.
        services.HasRight = [this](const QString &right) { return !refused.contains(right); };
        return services;
    }
    QString Uid() { return TTradeApi().UserId(); }
    // Ticks an order the way a user does: selected and held under this user's id.
    void Tick(const QString &tid)
    {
        Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :uid WHERE top_tid = :tid"),
             {{QStringLiteral(":uid"), Uid()}, {QStringLiteral(":tid"), tid}});
    }
    // Counts what the user still holds, shipped or not, so it shows whether a page has released
    // its selection.
    int Held()
    {
        return Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = :uid"), {{QStringLiteral(":uid"), Uid()}})
            .toInt();
    }

    QStringList messages, sounds, refused;
};
VELMORA_DB_TEST_SUITE(FaHuoPagesTest);

TEST_P(FaHuoPagesTest, BatchShipsEveryOrderOfASelectedMergeGroupAndReleasesTheSelection)
{
    const QStringList tids = StorePrinted(4);
    // The second order joins the first one's parcel.
    TTradeOrderApi().MarkTradeOrderXuHaoByTid(Column(tids[0], "top_xuhao"), tids[1]);
    TFaHuoPiLiangController page(Services(), nullptr, ini.get());
    page.MyRefresh(TFaHuoPiLiangController::ClearSelection | TFaHuoPiLiangController::ClearFilters);
    EXPECT_EQ(page.PrintTimes().value(0), TFaHuoPiLiangController::AllTimes);
    EXPECT_TRUE(page.RefundTidNotFaHuoEnabled());
    // Read with a default of false, so the true found here was written to the file when the page
    // refreshed.
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled"), false));

    page.StartBatchFahuo();
    EXPECT_EQ(messages, QStringList{QStringLiteral("请选中要发货的订单")});
    // The right is withdrawn after the empty selection was tested. The order is ticked now, so the
    // refusal can only come from the right.
    refused << QStringLiteral("fahuoBatch");
    Tick(tids[0]);
    page.StartBatchFahuo();
    EXPECT_EQ(messages.last(), TFaHuoPageServices::NoRight);
    refused.clear();

    page.StartBatchFahuo();
    // Only the first order is ticked, yet two are shipped: the second has the same serial number
    // and travels in the same parcel.
    EXPECT_EQ(page.Centre().SuccessCount(), 2) << page.Centre().FalseLog().toStdString();
    EXPECT_EQ(Column(tids[0], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(Waiting(tids), 2);
    EXPECT_EQ(Held(), 0);
    // The stars cover the fourth to the seventh digit. Seven digits therefore keep only their
    // first three, and a text of two keeps its first character.
    EXPECT_EQ(TFaHuoPiLiangController::MaskJdPhone(QStringLiteral("13812345678")), QStringLiteral("138****5678"));
    EXPECT_EQ(TFaHuoPiLiangController::MaskJdPhone(QStringLiteral("1234567")), QStringLiteral("123****"));
    EXPECT_EQ(TFaHuoPiLiangController::MaskJdPhone(QStringLiteral("12")), QStringLiteral("1*"));
}

TEST_P(FaHuoPagesTest, ScanShipsByWaybillOrBySerialAndRefusesAuditExceptions)
{
    const QStringList tids = StorePrinted(4);
    TFaHuoSaoMiaoController page(Services(), nullptr);
    page.MyRefresh();

    // Mode 1: the scanned waybill number.
    page.ScanOutSidEnter(QStringLiteral("  ") + Column(tids[0], "top_out_sid") + QStringLiteral(" "));
    // The scan had blanks on both sides, which are trimmed before the waybill is looked up.
    EXPECT_EQ(Column(tids[0], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(sounds, QStringList{QStringLiteral("4")});
    // The quotes are part of the text that is looked up, so the scan matches no waybill and no
    // order is shipped.
    page.ScanOutSidEnter(QStringLiteral("NO-SUCH-1' OR '1'='1"));
    EXPECT_EQ(messages.last(), QStringLiteral("快递单号不存在，请核查！"));
    page.ScanOutSidEnter(QString());
    EXPECT_EQ(messages.last(), QStringLiteral("请扫描或输入快递单号"));

    // Mode 2: the serial number, then the waybill scanned for it (written before the shipment).
    page.SetMode(TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid);
    const QString xuhao = Column(tids[1], "top_xuhao");
    // A serial number has to be numeric; "12x" gets the same answer as a number that does not
    // exist.
    EXPECT_FALSE(page.XuhaoEnter(QStringLiteral("12x")));
    EXPECT_EQ(messages.last(), QStringLiteral("序号不存在，请核查！"));
    ASSERT_TRUE(page.XuhaoEnter(xuhao));
    EXPECT_TRUE(page.OutSidEditEnabled());
    page.XuhaoOutSidEnter(xuhao, QString());
    EXPECT_EQ(messages.last(), QStringLiteral("信息不完整,序号和快递单号不能为空"));
    // The waybill scanned here replaces the one the order was printed with, and the shipment then
    // uses it.
    page.XuhaoOutSidEnter(xuhao, QStringLiteral("ZT7777777777"));
    EXPECT_EQ(Column(tids[1], "top_out_sid"), "ZT7777777777");
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    // One shipment from the first mode and one from the second; the refused scans sent nothing.
    EXPECT_EQ(Sends().Count(), 2);

    // Mode 3: an audit exception is refused without a sound; a failed shipment ends with the error tone.
    page.SetMode(TFaHuoSaoMiaoController::TMode::XuhaoDirect);
    Exec(QStringLiteral("UPDATE top_trade SET top_exception_status = 1 WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tids[2]}});
    // Cleared so that the empty list after the scan proves this scan was silent.
    sounds.clear();
    page.XuhaoDirectEnter(Column(tids[2], "top_xuhao"));
    EXPECT_EQ(messages.last(), TFaHuoSaoMiaoController::ExceptionMessage);
    EXPECT_TRUE(sounds.isEmpty());
    // The shop now refuses everything, so the next order passes the local checks and fails only at
    // the marketplace.
    SetShop("sendFailPercent", 100);
    page.XuhaoDirectEnter(Column(tids[3], "top_xuhao"));
    EXPECT_EQ(sounds, QStringList{QStringLiteral("6")});
    EXPECT_EQ(Column(tids[3], "top_status"), "WAIT_SELLER_SEND_GOODS");
    refused << QStringLiteral("fahuoScan");
    page.XuhaoDirectEnter(Column(tids[3], "top_xuhao"));
    EXPECT_EQ(messages.last(), TFaHuoPageServices::NoRight);
}

TEST_P(FaHuoPagesTest, VerifyCountsBarcodesToCompletionRefusesAWrongItemAndShips)
{
    const QStringList tids = StorePrinted(2);
    // The parcel: its first line wants two pieces; every line its own barcode.
    Exec(QStringLiteral("UPDATE top_order SET top_bar_code = 'BC-' || top_oid, top_check_num = 0 WHERE top_tid IN (:a,:b)"),
         {{QStringLiteral(":a"), tids[0]}, {QStringLiteral(":b"), tids[1]}});
    // Sorted, so that oids[0] is the parcel's first line on either backend.
    TDataSetPtr lines = Dm().NewDataSet(QStringLiteral("SELECT top_oid FROM top_order WHERE top_tid = :tid ORDER BY top_order_id"),
                                        {{QStringLiteral(":tid"), tids[0]}});
    QStringList oids;
    for (; !lines->Eof(); lines->Next())
        oids << lines->Field(0).AsString();
    ASSERT_FALSE(oids.isEmpty());
    // Each line is set to one piece first and only the first line is then raised to two, so the
    // number of scans needed is known.
    Exec(QStringLiteral("UPDATE top_order SET top_num = 1 WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tids[0]}});
    Exec(QStringLiteral("UPDATE top_order SET top_num = 2 WHERE top_tid = :tid AND top_oid = :oid"),
         {{QStringLiteral(":tid"), tids[0]}, {QStringLiteral(":oid"), oids[0]}});

    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    TFaHuoJiaoYanController page(Services(), centre, nullptr, ini.get());
    page.MyRefresh();
    EXPECT_EQ(page.Type(), TFaHuoJiaoYanController::ByXuhao);
    // With automatic shipping off a completed parcel waits for its waybill to be scanned, which
    // lets the test look at the state in between.
    page.SetAutoShip(false);
    const QString xuhao = Column(tids[0], "top_xuhao");
    page.KeyEnter(QStringLiteral("abc"));
    EXPECT_EQ(messages.last(), QStringLiteral("abc 不是有效的订单序号"));
    page.KeyEnter(xuhao);
    EXPECT_EQ(sounds.last(), QStringLiteral("4"));
    ASSERT_EQ(page.Lines().size(), std::size_t(oids.size()));

    page.BarCodeEnter(xuhao, QStringLiteral("BC-WRONG"));
    EXPECT_EQ(sounds.last(), QStringLiteral("6"));
    // The waybill is refused while pieces are still unchecked; the send count below confirms that
    // nothing went out.
    page.OutSidEnter(xuhao, QStringLiteral("YT1212121212"));  // not verified yet
    EXPECT_EQ(sounds.last(), QStringLiteral("6"));
    EXPECT_EQ(Sends().Count(), 0);

    const QString first = QStringLiteral("BC-") + oids[0];
    page.BarCodeEnter(xuhao, first);
    EXPECT_EQ(sounds.last(), QStringLiteral("4"));
    for (qsizetype i = 1; i < oids.size(); ++i)
        page.BarCodeEnter(xuhao, QStringLiteral("BC-") + oids[i]);
    // Each line has been scanned once, but the first wants two pieces, so the parcel is not
    // complete and no waybill is offered yet.
    EXPECT_TRUE(page.OutSidText.isEmpty());
    page.BarCodeEnter(xuhao, first);  // the second piece of the line of two completes the parcel
    EXPECT_EQ(sounds.last(), QStringLiteral("10"));
    EXPECT_EQ(page.BarCodeText, TFaHuoJiaoYanController::AllVerified);
    EXPECT_EQ(page.OutSidText, Column(tids[0], "top_out_sid"));
    // One piece per line and one more for the first: a parcel of three lines has 2 + 1 + 1 = 4.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT SUM(top_check_num) FROM top_order WHERE top_tid = :tid"),
                              {{QStringLiteral(":tid"), tids[0]}})
                  .toInt(),
              oids.size() + 1);

    // Copied before the surplus scan, so that a change of the page's text by that scan cannot
    // alter the waybill used below.
    const QString waybill = page.OutSidText;
    page.BarCodeEnter(xuhao, first);  // a third piece of a line of two
    EXPECT_EQ(sounds.last(), QStringLiteral("6"));
    page.OutSidEnter(xuhao, waybill);
    EXPECT_EQ(sounds.last(), QStringLiteral("8"));
    EXPECT_EQ(Column(tids[0], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");

    // The second parcel by its waybill number, verified and shipped at once, but the marketplace refuses:
    // the error tone, not the shipped one.
    page.SetType(TFaHuoJiaoYanController::ByOutSid);
    page.SetAutoShip(true);
    SetShop("sendFailPercent", 100);
    const QString sid = Column(tids[1], "top_out_sid");
    page.KeyEnter(sid);
    // The loop runs over a copy of the lines, since each scan works on the page's own list and may
    // change it. Every line is scanned as often as it has pieces.
    for (const auto &line : std::vector<TFaHuoJiaoYanController::TLine>(page.Lines()))
        for (int n = 0; n < line.Num; ++n)
            page.BarCodeEnter(sid, line.BarCode);
    EXPECT_EQ(sounds.last(), QStringLiteral("6"));
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_EQ(centre.FailCount(), 1);
    // The chosen way of scanning is kept in the ini file for the next time the page is opened.
    EXPECT_EQ(ini->ReadString(QStringLiteral("FaHuo"), QStringLiteral("JiaoYanType")), TFaHuoJiaoYanController::ByOutSid);
}

TEST_P(FaHuoPagesTest, TheVerifyLinesPopupPassesALineAndDeletesOneOnlyWithTheEditRight)
{
    const QStringList tids = StorePrinted(1);
    // One of three pieces is already checked, so passing the line has to fill it up to 3 and not
    // merely add one.
    Exec(QStringLiteral("UPDATE top_order SET top_num = 3, top_check_num = 1 WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tids[0]}});
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    TFaHuoJiaoYanController page(Services(), centre, nullptr, ini.get());
    page.MyRefresh();
    page.KeyEnter(Column(tids[0], "top_xuhao"));
    const std::size_t count = page.Lines().size();
    ASSERT_GE(count, 1u);
    const int last = int(count) - 1;
    // A copy and not a reference, because the page's list changes when the line is passed or
    // deleted and its numbers are still needed afterwards.
    const TFaHuoJiaoYanController::TLine line = page.Lines()[std::size_t(last)];

    page.PassLine(last);
    EXPECT_EQ(messages.last(), TFaHuoJiaoYanController::PassedMessage);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_check_num FROM top_order WHERE top_tid = :tid AND top_oid = :oid"),
                              {{QStringLiteral(":tid"), line.Tid}, {QStringLiteral(":oid"), line.Oid}})
                  .toInt(),
              3);
    ASSERT_EQ(page.Lines().size(), count);
    // The list keeps its size and the current row after the pass, so the user stays on the same
    // line.
    EXPECT_EQ(page.CurrentLine(), last);
    EXPECT_EQ(page.Lines()[std::size_t(last)].CheckNum, 3);
    // The index equals the number of lines, one past the last. The message count below stays at
    // one, so the call is ignored silently.
    page.PassLine(int(count));  // no such line: nothing happens
    EXPECT_EQ(messages.size(), 1);

    refused << QStringLiteral("top_trade_edt");
    page.DeleteLine(last);
    EXPECT_EQ(messages.last(), TFaHuoPageServices::NoRight);
    // A refused deletion leaves the list as it was; the same call succeeds once the right is back.
    EXPECT_EQ(page.Lines().size(), count);
    refused.clear();
    page.DeleteLine(last);
    EXPECT_EQ(messages.last(), QStringLiteral("删除成功"));
    EXPECT_EQ(page.Lines().size(), count - 1);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = :tid AND top_oid = :oid"),
                              {{QStringLiteral(":tid"), line.Tid}, {QStringLiteral(":oid"), line.Oid}})
                  .toInt(),
              0);
}

TEST_P(FaHuoCentreTest, AYihaodianOrderGoesThroughItsSignedRouterCall)
{
    // Points the router call at the simulator. The variable belongs to the whole process, so it
    // has to be set before the run and removed after it.
    qputenv("VELMORA_YOPROUTERURL", QStringLiteral("http://127.0.0.1:%1").arg(world.port).toUtf8());
    const QStringList tids = StorePrinted(2);
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Yop',top_seller_nick = :nick WHERE top_tid = :tid"),
         {{QStringLiteral(":nick"), QString::fromLatin1(SimYop::SessionKey)}, {QStringLiteral(":tid"), tids[0]}});
    // The second order belongs to a shop the router does not know and is paid on delivery, which
    // gives both the refusal and the special wording of its reason.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Yop',top_seller_nick = 'other-store',top_type = 'cod' WHERE top_tid = :tid"),
         {{QStringLiteral(":tid"), tids[1]}});
    TFaHuoCentre centre(nullptr, nullptr, ini.get());
    centre.SetSqlCode(PrintedSql());
    centre.Run();
    qunsetenv("VELMORA_YOPROUTERURL");
    EXPECT_EQ(centre.SuccessCount(), 1) << centre.FalseLog().toStdString();
    EXPECT_EQ(Column(tids[0], "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    TJson shipment;
    // The shipment is read from the simulator's own record by order number, so it shows what
    // arrived and not what the centre believes it sent.
    world.sim.WithState([&](TSimState &state) { shipment = state.data.ForcePath(QStringLiteral("yop.shipments"))[tids[0]]; });
    EXPECT_EQ(shipment.ValueByName("expressNbr"), Column(tids[0], "top_out_sid"));
    // The expected courier id is looked up with the program's own mapping for YTO, so the check
    // follows that table.
    EXPECT_EQ(shipment.ValueByName("deliverySupplierId"), TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode("YTO", ""));
    // The refused one: its reply is the reason, marked as cash on delivery.
    EXPECT_EQ(CentreLogLines(centre.FalseLog(), QStringLiteral("-----（货到付款订单）失败原因: ")), 1);
    EXPECT_TRUE(centre.FalseLog().contains(QStringLiteral("yhd.api.session.error")));
    EXPECT_EQ(Column(tids[1], "top_status"), "WAIT_SELLER_SEND_GOODS");
}

TEST(JopHaiWaiGouTest, TheCourierTableHas43EntriesAndTheFirstOfACodeWins)
{
    // 42 entries as the table stands, YCT twice with the same id.
    EXPECT_EQ(TJopHaiWaiGouController::CourierTable().size(), 42);
    // Codes that are not in the table, such as NOPE and yto, give an empty id instead of an error.
    // The entry for YCT appears twice but resolves to one id.
    const std::pair<const char *, const char *> ids[] = {{"YCT", "1549"},     {"JopSelf", "1274"}, {"STO", "470"},
                                                         {"EYB", "465"},      {"ZTO", "1499"},     {"JopBig", "336878"},
                                                         {"2608021499_235", "4832"}, {"NOPE", ""}, {"yto", ""}};
    for (const auto &[code, id] : ids)
        EXPECT_EQ(TJopHaiWaiGouController::CourierId(QString::fromLatin1(code)), QString::fromLatin1(id)) << code;
}
