// The running program ships printed orders in batch mode: the seller's recent Taobao orders are pulled at
// start-up, 50 of them printed and selected as the print run leaves them, and the batch page's start
// button sends them to vendor-sim; the statuses come back shipped and the centre's window shows its log.
// With a tenth of the sends refused, each refusal stays waiting and a second run sends only those.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QElapsedTimer>

namespace {

const QString ShippingDownloadSummary = QStringLiteral("[订单下载] 共成功下载 【");

class ShippingProgramTest : public ProgramTest {
protected:
    // The first runs: the database built, then the recent orders pulled from the seeded shop.
    void PullOrders()
    {
        const TProgramRun first = Run();
        ASSERT_TRUE(first.finished);
        {
            // The seller's Taobao shop, as the shop list holds it once authorised.
            const std::unique_ptr<TDbConnection> db = OpenDatabase();
            TAqApi q(*db);
            q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
                .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
                .ExecSql();
        }
        const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 200, 5, 1);
            state.data.ForcePath(QStringLiteral("taobao.shops.501.orders")).Set("start", start);
        });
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
        WriteSettings();
    }
    // count paid orders printed with a waybill each and held by the seller, as the print run leaves them.
    QStringList PrintAndSelect(int count)
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid,top_xuhao FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS' "
                                "AND top_shop_kind = 'Top' ORDER BY top_tid"))
            .Open();
        QStringList tids;
        TTradeApi trades(db.get());
        for (; !q.Eof() && tids.size() < count; q.Next()) {
            const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
            const QString xuhao = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
            trades.MarkCompanyCodeNameOutSidByXuHao(xuhao, QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                                                    QStringLiteral("YT") + tid.right(10));
            trades.MarkPrintLogisticsStatusByXuhao(xuhao, QStringLiteral("1"));
            tids << tid;
        }
        Select(*db, tids);
        return tids;
    }
    static void Select(TDbConnection &db, const QStringList &tids)
    {
        for (const QString &tid : tids) {
            TAqApi q(db);
            q.SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = 'velmora' WHERE top_tid = :tid "
                                    "AND top_status = 'WAIT_SELLER_SEND_GOODS'"))
                .Bind(":tid", tid)
                .ExecSql();
        }
    }
    QStringList Waiting(const QStringList &tids)
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        QStringList waiting;
        for (const QString &tid : tids) {
            TAqApi q(*db);
            q.SetSql(QStringLiteral("SELECT top_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
            if (q.FieldByName(QStringLiteral("top_status")).AsString() != QLatin1String("WAIT_BUYER_CONFIRM_GOODS"))
                waiting << tid;
        }
        return waiting;
    }
    QHash<QString, int> SentByTid()
    {
        QHash<QString, int> sent;
        FSim.WithState([&](TSimState &state) {
            const TJson &sends = state.data.ForcePath(QStringLiteral("taobao.shops.501")).ForcePath("sends");
            for (int i = 0; i < sends.Count(); ++i)
                ++sent[sends[i].ValueByName("tid")];
        });
        return sent;
    }
    TProgramRun ShipSelection()
    {
        return Run(1500, {QStringLiteral("--run-command"), QStringLiteral("StartBatchFahuo_btn")});
    }
};

TEST_F(ShippingProgramTest, FiftyPrintedOrdersAreShippedInBatchModeAndTheRefusedOnesOnTheSecondRun)
{
    PullOrders();
    const QStringList tids = PrintAndSelect(60);
    ASSERT_EQ(tids.size(), 60);
    const QStringList first = tids.mid(0, 50);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0,top_lock_uid = '' WHERE top_tid = :tid"));
        for (const QString &tid : tids.mid(50))
            q.Bind(":tid", tid).ExecSql();
    }
    const TProgramRun run = ShipSelection();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：发货上传快递单号中心"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 50 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_TRUE(Waiting(first).isEmpty());
    EXPECT_EQ(Waiting(tids).size(), 10);
    const QHash<QString, int> sent = SentByTid();
    EXPECT_EQ(sent.size(), 50);
    for (const QString &tid : first)
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();

    // A tenth of the sends refused: the refused ones stay waiting with their reason; the next run of the
    // same selection sends only those.
    FSim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.shops.501")).Set("sendFailPercent", 10); });
    const QStringList rest = tids.mid(50);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        Select(*db, rest);
    }
    const TProgramRun refused = ShipSelection();
    ASSERT_TRUE(refused.finished);
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 9 单，失败 1 单"))) << Log().right(3000).toStdString();
    const QStringList left = Waiting(rest);
    ASSERT_EQ(left.size(), 1);
    EXPECT_FALSE(SentByTid().contains(left.first()));

    FSim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.shops.501")).Set("sendFailPercent", 0); });
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        Select(*db, rest);
    }
    FSim.ClearRequests();
    const TProgramRun again = ShipSelection();
    ASSERT_TRUE(again.finished);
    EXPECT_TRUE(Waiting(tids).isEmpty());
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), 1);
    for (auto [tid, n] : SentByTid().asKeyValueRange())
        EXPECT_EQ(n, 1) << tid.toStdString();
}

} // namespace
