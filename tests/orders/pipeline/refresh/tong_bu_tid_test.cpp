// The order refresh on both backends against vendor-sim's Taobao shop: the user's selection re-read in
// batches of one shop and order type, written back where the marketplace changed it, the receiver only of
// orders not yet shipped; the refund states of the last two days; the settings and the export of the
// orders that changed.
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "data/trades/order_store.h"
#include "db_test.h"
#include "orders/pipeline/refresh/tong_bu_tid_controller.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_service.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Counts the lines that hold the text, not its occurrences: a line with the text twice adds one.
int TongBuLines(const QStringList &logs, const QString &part)
{
    int n = 0;
    for (const QString &line : logs)
        n += line.contains(part) ? 1 : 0;
    return n;
}

} // namespace

// The simulated shop plays the marketplace and the test database the program's own store. A test
// downloads orders into the store, changes them at the marketplace with Mark, runs the controller
// and compares both sides. Settings and ini file lie in a temporary directory, so that a second
// controller can be opened over the same files.
class TongBuTidTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (testing::Test::IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        // The selection is tied to a user: StoreSelected writes this id as the holder of each
        // order, so it has to be set before orders are stored.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("refresher"); });
        world.Start(800);
        // Port 0 means that the simulator is not listening, and without it no order can be
        // fetched.
        ASSERT_NE(world.port, 0);
        ini = std::make_unique<TIniApi>(dir.filePath(QStringLiteral("setup.ini")));
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        controller = std::make_unique<TTongBuTidController>(ini.get(), settings.get());
        // The callback stands in for the list that is redrawn after a refresh; the tests only
        // count its calls.
        controller->RefreshTab = [this] { ++refreshed; };
    }
    void TearDown() override
    {
        // The controller goes first, while the database, the settings and the shop it works with
        // still exist.
        controller.reset();
        // The source is shared by the whole process, so it is cleared even after a skipped setup
        // and cannot reach a later test.
        TableApiSession::SetUserIdSource(nullptr);
        // After a skip the simulator was never started, so there is nothing to stop.
        if (!testing::Test::IsSkipped())
            world.Stop();
        DbTest::TearDown();
    }

    QStringList SimTids(const QString &status, const QString &type = QStringLiteral("fixed"))
    {
        QStringList tids;
        world.sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, status, type); });
        return tids;
    }
    // The orders downloaded as the console stores them, and held by the user.
    void StoreSelected(const QStringList &tids, const QString &type = QStringLiteral("fixed"))
    {
        // Orders are fetched a hundred at a time with their numbers joined by commas; 250 orders
        // take three calls of 100, 100 and 50.
        for (qsizetype at = 0; at < tids.size(); at += 100) {
            TTagList options;
            options.SetValue(QStringLiteral("type"), type);
            const IOrderItemsPtr orders = world.shop->GetOrderService()->FetchOrdersByIds(tids.mid(at, 100).join(u','), &options);
            // A failed ASSERT leaves only this helper and the test body goes on, so later failures
            // can be a consequence of this one.
            ASSERT_TRUE(orders);
            const TOrderStoreResult stored = TOrderStore().StorePage(orders->ToArray());
            ASSERT_EQ(stored.Failed(), 0) << stored.Errors.join(u'\n').toStdString();
        }
        // An order counts as selected when it has both the tick and the user's id as its holder.
        for (const QString &tid : tids)
            Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :uid WHERE top_tid = :tid"),
                            TIsolationLevel::ilUnspecified,
                            {{QStringLiteral(":uid"), TableApiSession::CurrentUserId()}, {QStringLiteral(":tid"), tid}});
    }
    QString Column(const QString &tid, const char *column, const char *table = "top_trade")
    {
        // An order can have several lines. The fixed sort makes both backends return the same one.
        const QString order = QString::fromLatin1(table) == QLatin1String("top_order") ? QStringLiteral(" ORDER BY top_oid") : QString();
        // Names of columns and tables cannot be bound as parameters, so they are put into the
        // text; the order number is bound.
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM %2 WHERE top_tid = :tid").arg(QString::fromLatin1(column), QString::fromLatin1(table)) + order,
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    // The mark is kept by order number next to the generated orders and changes what the shop
    // answers for that order from then on.
    void Mark(const QString &tid, const TJson &mark)
    {
        world.sim.WithState([&](TSimState &state) {
            state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) + QStringLiteral(".orderMarks"))
                .Set(tid, mark);
        });
    }
    // One entry per request, holding the number of orders asked for. The download in StoreSelected
    // talks to the same simulator, so a test clears the recorded requests before the run it
    // measures.
    QList<int> FetchedBatches()
    {
        QList<int> sizes;
        for (const TSimRequest &request : world.sim.RequestsFor(QStringLiteral("TaobaoJdpTbTradeListGetByTids")))
            sizes << request.params["tids"].Count();
        return sizes;
    }
    // One hour ago lies within the two days of the refund query and before a mark made with the
    // current time.
    static QString Recent() { return TDateTime::FromQDateTime(TDateTime::Now().ToQDateTime().addSecs(-3600)).ToString(); }

    TSimTaobaoShop world;
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TTongBuTidController> controller;
    int refreshed = 0;
};
VELMORA_DB_TEST_SUITE(TongBuTidTest);

TEST_P(TongBuTidTest, RefreshesTheSelectionInBatchesOfAHundredAndWritesWhatChanged)
{
    const QStringList tids = SimTids(QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, 250);
    // The indexes 3, 120 and 240 used below need the full list; they lie in three different
    // hundreds of it.
    ASSERT_EQ(tids.size(), 250);
    StoreSelected(tids);
    // The marketplace changed three orders since the download: a memo and flag, a refund, a new receiver.
    Mark(tids[3], TJson::Parse(QStringLiteral(R"({"memo":"买家要求顺丰","flag":2,"modified":"%1"})").arg(Recent())));
    Mark(tids[120], TJson::Parse(QStringLiteral(R"({"refundStatus":"WAIT_SELLER_AGREE","modified":"%1"})").arg(Recent())));
    Mark(tids[240], TJson::Parse(QStringLiteral(R"({"receiver":{"name":"林小雨","mobile":"13900001111","addressDetail":"新港路9号"},"modified":"%1"})")
                                     .arg(Recent())));
    world.sim.ClearRequests();
    controller->FormShow();
    // With the refund step off the run is the refresh alone, and its own end line is the last one
    // in the log.
    controller->SetAutoUpdateRefund(false);
    controller->SyncOrders();

    // The same sizes are checked twice, once as the simulator received them and once as the
    // controller reports them.
    EXPECT_EQ(FetchedBatches(), (QList<int>{100, 100, 50}));
    EXPECT_EQ(controller->Batches(), (std::vector<int>{100, 100, 50}));
    // Written() is 250 although only three orders were marked. The orders that really changed are
    // in ChangedLines(), checked after the second run.
    EXPECT_EQ(controller->Written(), 250);
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("-----------更新成功")), 250) << controller->LogText().right(2000).toStdString();
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(controller->Logs().last() == TTongBuTidController::EndLine) << controller->LogText().right(500).toStdString();
    EXPECT_TRUE(controller->StartEnabled());
    EXPECT_EQ(Column(tids[3], "top_seller_memo"), QStringLiteral("买家要求顺丰"));
    EXPECT_EQ(Column(tids[3], "top_seller_flag"), QStringLiteral("2"));
    EXPECT_EQ(Column(tids[120], "top_refund_status", "top_order"), QStringLiteral("WAIT_SELLER_AGREE"));
    // Only the first character is compared, so the check does not depend on how the rest of the
    // name is stored.
    EXPECT_EQ(Column(tids[240], "top_plain_recv_name").left(1), QStringLiteral("林"));
    EXPECT_FALSE(ini->ReadString(TTongBuTidController::Section, QStringLiteral("LastUpdateTidTime")).isEmpty());

    // The next refresh finds nothing changed: every order still logs its success, none is rewritten, so the
    // export of the changed orders is empty.
    Mark(tids[5], TJson::Parse(QStringLiteral(R"({"memo":"改了","modified":"%1"})").arg(TDateTime::Now().ToString())));
    controller->SyncOrders();
    // Still 250 and not 500: the log starts afresh with each run.
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("-----------更新成功")), 250);
    // The three orders marked earlier are absent because the first run stored their changes. Only
    // the mark on tids[5] is new, and the size is asserted before first() is used.
    ASSERT_EQ(controller->ChangedLines().size(), 1) << controller->ChangedLines().join(u'\n').toStdString();
    EXPECT_TRUE(controller->ChangedLines().first().contains(tids[5]));
    const QString file = dir.filePath(QStringLiteral("changed"));
    // The path has no suffix; the export adds ".txt". Trimming below drops the line end after the
    // single line.
    ASSERT_TRUE(controller->ExportChangedOrders(file));
    QFile exported(file + QStringLiteral(".txt"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(exported.readAll()).trimmed(), controller->ChangedLines().first());
    // Forced, every order is rewritten.
    controller->ForceRefresh = true;
    controller->SyncOrders();
    // Nothing was marked since the last run, so the 250 lines come from the force switch alone.
    EXPECT_EQ(controller->ChangedLines().size(), 250);
}

TEST_P(TongBuTidTest, LocalOrdersAreSkippedAndShopOrTypeChangesStartANewBatch)
{
    const QStringList fixed = SimTids(QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, 30);
    // Orders of type "step" belong to the same shop, so only the order type can separate them from
    // the others.
    const QStringList step = SimTids(QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("step")).mid(0, 5);
    ASSERT_EQ(step.size(), 5);
    StoreSelected(fixed);
    StoreSelected(step, QStringLiteral("step"));
    // A copied order and a sub-order of a split are never sent to the marketplace.
    Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_trade_from = 'CopyAdd' WHERE top_tid = :tid"), TIsolationLevel::ilUnspecified,
                    {{QStringLiteral(":tid"), fixed[0]}});
    Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_tid = :split WHERE top_tid = :tid"), TIsolationLevel::ilUnspecified,
                    {{QStringLiteral(":split"), fixed[1] + QStringLiteral("_1")}, {QStringLiteral(":tid"), fixed[1]}});
    world.sim.ClearRequests();
    controller->FormShow();
    controller->SetAutoUpdateRefund(false);
    controller->SyncOrders();

    EXPECT_EQ(TongBuLines(controller->Logs(), fixed[0] + QStringLiteral("-----线下订单,无需刷新.....自动跳过.....OK")), 1);
    // The stored number of the split order still contains fixed[1], so zero lines means it is left
    // out silently, unlike the copied order, which is logged as skipped.
    EXPECT_EQ(TongBuLines(controller->Logs(), fixed[1]), 0);
    std::vector<int> batches = controller->Batches();
    std::sort(batches.begin(), batches.end());
    // Thirty fixed orders less the copied and the split one make 28, and the five step orders form
    // a batch of their own. The sizes are sorted first because the order of the two batches does
    // not matter.
    EXPECT_EQ(batches, (std::vector<int>{5, 28}));
    EXPECT_EQ(controller->Written(), 33);
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("开始刷新 ")), 2);
}

TEST_P(TongBuTidTest, AShippedOrderKeepsItsReceiverAndAPartlyShippedOneBecomesASplit)
{
    const QString shipped = SimTids(QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")).value(0);
    QString part;
    for (const QString &tid : SimTids(QStringLiteral("SELLER_CONSIGNED_PART"))) {
        TJson trade;
        world.sim.WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        // Only an order with more than one line can be shipped in part and leave something to
        // split off, so the search goes on until it finds one.
        if (trade["orders"]["order"].Count() > 1) {
            part = tid;
            break;
        }
    }
    const QString paid = SimTids(QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
    ASSERT_FALSE(shipped.isEmpty());
    ASSERT_FALSE(part.isEmpty());
    StoreSelected({shipped, part, paid});
    for (const QString &tid : {shipped, paid})
        Dm().ExecuteSQL(QStringLiteral("UPDATE top_trade SET top_plain_recv_name = '本地改过' WHERE top_tid = :tid"),
                        TIsolationLevel::ilUnspecified, {{QStringLiteral(":tid"), tid}});
    controller->FormShow();
    controller->SetAutoUpdateRefund(false);
    // Nothing changed at the marketplace, so an ordinary refresh would leave both orders alone and
    // the check on the paid one would fail.
    controller->ForceRefresh = true;
    controller->SyncOrders();

    // The local receiver survives on the shipped order, while the paid one gets the marketplace's
    // receiver back. Both were overwritten with the same text, so the status makes the difference.
    EXPECT_EQ(Column(shipped, "top_plain_recv_name"), QStringLiteral("本地改过"));
    EXPECT_NE(Column(paid, "top_plain_recv_name"), QStringLiteral("本地改过"));
    EXPECT_EQ(Column(part, "top_trade_from"), QStringLiteral("ChaiFen"));
    EXPECT_EQ(Column(shipped, "top_status"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
}

TEST_P(TongBuTidTest, RefundStatesOfTheLastTwoDaysReachTheStoredLines)
{
    const QStringList tids = SimTids(QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, 3);
    // The third order is left out so that its refund arrives for an order the store does not have.
    StoreSelected(tids.mid(0, 2));
    TShopApi(&Db()).Insert(QString::fromUtf8(SimTaobao::Nick), QStringLiteral("Top"), TShopSellerRecord(), 0);
    TShopApi(&Db()).Insert(QStringLiteral("京东店"), QStringLiteral("Jop"), TShopSellerRecord(), 0);
    TShopApi(&Db()).Insert(QStringLiteral("拼多多店"), QStringLiteral("Pdd"), TShopSellerRecord(), 0);
    // The first order's refund is stored as the marketplace has it; the third order was never downloaded.
    for (const QString &tid : tids)
        Mark(tid, TJson::Parse(QStringLiteral(R"({"refundStatus":"SUCCESS","modified":"%1"})").arg(Recent())));
    controller->FormShow();
    controller->UpdateRefundTid(true);

    const QString nick = QString::fromUtf8(SimTaobao::Nick);
    // SUCCESS has seven letters; only that beginning of the stored value is compared.
    EXPECT_EQ(Column(tids[0], "top_refund_status", "top_order").left(7), QStringLiteral("SUCCESS"));
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("-----更新成功")), 2) << controller->LogText().toStdString();
    EXPECT_EQ(TongBuLines(controller->Logs(), tids[2] + QStringLiteral(".....软件中不存在此订单，自动跳过。")), 1);
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("(拼多多店) 非淘宝、天猫店铺，自动跳过")), 1);
    // The "Jop" shop is passed over without a line, while the "Pdd" shop is logged as skipped.
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("京东店")), 0);
    EXPECT_EQ(TongBuLines(controller->Logs(), QStringLiteral("开始更新店铺 (") + nick + QStringLiteral(") 中退款订单")), 1);
    EXPECT_EQ(controller->Logs().last(), TTongBuTidController::RefundEndLine);
    const QList<TSimRequest> calls = world.sim.RequestsFor(QStringLiteral("TaobaoRefundsReceiveGet"));
    // Three refunds fit on one page of 50, and only the "Top" shop is asked, so one call is
    // enough.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().Param("pageSize"), QStringLiteral("50"));
    EXPECT_EQ(calls.first().Param("useHasNext"), QStringLiteral("true"));
    const TDateTime start = TDateTime::Parse(calls.first().Param("startModified"));
    const TDateTime end = TDateTime::Parse(calls.first().Param("endModified"));
    // The values count in days: the window is two days long, and the tolerance of 1e-6 day is
    // under a tenth of a second.
    EXPECT_NEAR(end.Value() - start.Value(), 2.0, 1e-6);
}

TEST_P(TongBuTidTest, TheRefundSwitchStartsOnAndTheWindowKeepsItsSettings)
{
    controller->FormShow();
    EXPECT_TRUE(controller->AutoUpdateRefund());
    EXPECT_TRUE(ini->ValueExists(TTongBuTidController::Section, QStringLiteral("AfterRefreshAutoUpdateRefundEnabled")));
    // The default passed here is false, so true can come only from the file: showing the window
    // has already written the switch.
    EXPECT_TRUE(ini->ReadBool(TTongBuTidController::Section, QStringLiteral("AfterRefreshAutoUpdateRefundEnabled"), false));
    EXPECT_TRUE(controller->IncludePropNames);
    controller->SetIncludePropNames(false);
    EXPECT_FALSE(settings->BoolByPath(QStringLiteral("Trade.Refresh.IncludePropNames"), true));
    // These fields are plain values and reach the ini file when the window closes, whereas
    // SetIncludePropNames has stored its setting at once.
    controller->TipTimeInterval = QStringLiteral("30");
    controller->IncludeSkuId = true;
    controller->SetHint(TTongBuTidController::AutoRunHint);
    controller->FormClose();
    EXPECT_TRUE(controller->Hint().isEmpty());
    // A second controller over the same files shows what was really saved. IncludeWareId was never
    // touched and stays off.
    TTongBuTidController again(ini.get(), settings.get());
    again.FormShow();
    EXPECT_EQ(again.TipTimeInterval, QStringLiteral("30"));
    EXPECT_TRUE(again.IncludeSkuId);
    EXPECT_FALSE(again.IncludeWareId);
    EXPECT_FALSE(again.IncludePropNames);
    // The reminder's hint starts the refresh when the window comes up; without it nothing runs.
    int runs = 0;
    again.RefreshTab = [&runs] { ++runs; };
    again.SetAutoUpdateRefund(false);
    EXPECT_FALSE(again.FormActivate());
    again.SetHint(TTongBuTidController::AutoRunHint);
    EXPECT_TRUE(again.FormActivate());
    // One call in total: the activation without the hint returned false and started nothing.
    EXPECT_EQ(runs, 1);
}
