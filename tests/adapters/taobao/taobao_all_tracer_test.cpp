// The trace-state pusher on both backends against vendor-sim: events of two sellers' orders go through
// each order's own shop in batches of 50, the accepted ones mark the order's trace status and the queue row
// done, a refused one fails its row with Taobao's message, and a key queued once is never sent again.
#include "data/query/aq_api.h"
#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "runtime/http_pool.h"
#include "server/vlm_helper.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "data/trades/order_store.h"
#include "platform/orders/order_service.h"
#include "tasks/taobao_all_tracer.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/taobao_qimen_methods.h"

#include <QHash>

namespace {

constexpr qint64 SecondShopId = 511;
const QString SecondNick = QStringLiteral("velmora二号店");

class TaobaoAllTracerTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        // The second shop starts from the first one's simulator entry and differs in its nick. It
        // needs both the entry under taobao, keyed by id, and a place in the main user's shop list
        // under login, or the account would not own it.
        sim.WithState([this](TSimState &state) {
            // A second Taobao shop of the same seller account, with orders of its own.
            TJson &shops = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"));
            TJson second = shops[QString::number(SimTaobao::ShopId)];
            second.Set(QStringLiteral("nick"), SecondNick);
            shops.Add(QString::number(SecondShopId), second);
            TJson entry = TJson::Object();
            entry.Add(QStringLiteral("shopId"), QString::number(SecondShopId));
            entry.Add(QStringLiteral("shopType"), QStringLiteral("taobao"));
            state.data.ForcePath(QStringLiteral("login")).ForcePath(QStringLiteral("shops"))
                .Find(QString::fromUtf8(SimLogin::MainUser))->Add(entry);
            // 60 orders give the first shop enough to overrun one batch of 50, while 5 keep the
            // second shop within a single batch. The id lists are read only after both shops are
            // configured.
            TSimTaobaoOrders::Configure(state, 60, 1);
            TSimTaobaoOrders::Configure(state, 5, 99, 0, SecondShopId);
            firstTids = TSimTaobaoOrders::OrderIds(state);
            secondTids = TSimTaobaoOrders::OrderIds(state, SecondShopId);
        });
        first = AddSimTaobaoShop();
        second = std::dynamic_pointer_cast<TTaobaoShopItem>(first->GetShopService()->Add());
        // The id is what separates this item from the one added in the refusal test, which carries
        // the same nick but no id and therefore sends nothing.
        second->SetId(SecondShopId);
        second->SetPlatformAccount(SecondNick);
        second->SetIsClient(true);
        second->EndLoading();
        for (const QString &tid : firstTids + secondTids) {
            TAqApi q(Db());
            q.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid, top_shop_kind, top_trace_status) VALUES (:tid, 'Top', '')"))
                .Bind(":tid", tid)
                .ExecSql();
        }
        // Tests push through the static TTaobaoAllTracer::Push but read progress from this object,
        // so it has to exist before the first push.
        tracer = std::make_unique<TTaobaoAllTracer>();
        tracer->SetConnectionSettings(Settings());
        tracer->SetUserId(QStringLiteral("staff01"));
        tracer->SetPopBy(0);
    }
    void TearDown() override
    {
        // The tracer goes first because it works on its own after a push: the shops, the helper,
        // the simulator and the database below must still be there for as long as it may run.
        tracer.reset();
        ClearTaobaoShops();
        first.reset();
        second.reset();
        TVlmHelper::DestroyCurrent();
        sim.Stop();
        ShippedDbTest::TearDown();
    }
    bool Done(qint64 processed)
    {
        // Both conditions are needed: right after a push the tracer may not have started, so being
        // idle alone proves nothing. The processed count runs on over the tracer's whole life, so
        // a test passes the running total, such as 55 and then 56, and not the number of new
        // events.
        return WaitUntil([&] { return !tracer->Processing() && tracer->Processed() >= processed; }, 30000);
    }
    QString Value(const QString &sql, const QString &tid)
    {
        TAqApi q(Db());
        q.SetSql(sql).Bind(":tid", tid).Open();
        return q.Eof() ? QStringLiteral("<none>") : q.Data().Field(0).AsString();
    }
    QString TraceStatus(const QString &tid)
    {
        return Value(QStringLiteral("SELECT top_trace_status FROM top_trade WHERE top_tid = :tid"), tid);
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> first;
    std::shared_ptr<TTaobaoShopItem> second;
    QStringList firstTids;
    QStringList secondTids;
    std::unique_ptr<TTaobaoAllTracer> tracer;
};

TEST_P(TaobaoAllTracerTest, ReportsEachSellersEventsThroughItsOwnShopInBatchesOfFifty)
{
    ASSERT_EQ(firstTids.size(), 60);
    ASSERT_EQ(secondTids.size(), 5);
    const QString firstNick = QString::fromUtf8(SimTaobao::Nick);
    const QString unknown = QStringLiteral("4999999999999999999");
    // A download's worth of pushes, the second seller's in between.
    tracer->BeginUpdate();
    for (int i = 0; i < 50; ++i) {
        TTaobaoAllTracer::Push(firstNick, firstTids[i], TTaobaoQimenEventState::qesTransfer);
        if (i < 3)
            TTaobaoAllTracer::Push(SecondNick, secondTids[i], TTaobaoQimenEventState::qesTransfer);
    }
    TTaobaoAllTracer::Push(firstNick, firstTids[0], TTaobaoQimenEventState::qesCheck);
    TTaobaoAllTracer::Push(firstNick, firstTids[1], TTaobaoQimenEventState::qesTransfer);  // queued once
    TTaobaoAllTracer::Push(firstNick, unknown, TTaobaoQimenEventState::qesTransfer);
    // Holding the run back until here makes the batch sizes predictable; a run starting midway
    // would cut the pushes at an arbitrary point. The total awaited is 50 + 3 transfers, one check
    // and one unknown order, which is 55; the repeated transfer adds nothing.
    tracer->EndUpdate();
    ASSERT_TRUE(Done(55));

    // 51 + 1 events of the first shop as 50 and 2, the second shop's 3 on their own.
    QHash<QString, QList<int>> sizes;
    for (const TSimRequest &call : sim.RequestsFor(QStringLiteral("TaobaoQimenEventsProduce"))) {
        const TJson messages = TJson::Parse(call.Param(QStringLiteral("messages")));
        const QString shopId = call.Param(QStringLiteral("shopId"));
        const QString nick = shopId == QString::number(SecondShopId) ? SecondNick : firstNick;
        // Every event in a call must name the seller of the shop the call was made for, so a batch
        // mixing the two sellers fails here even if the sizes happen to match.
        for (int i = 0; i < messages.Count(); ++i)
            EXPECT_EQ(messages[i][QStringLiteral("event")].ValueByName(QStringLiteral("nick")), nick);
        sizes[shopId] << messages.Count();
    }
    EXPECT_EQ(sizes.value(QString::number(SimTaobao::ShopId)), (QList<int>{50, 2}));
    EXPECT_EQ(sizes.value(QString::number(SecondShopId)), (QList<int>{3}));

    // The first order received a transfer and then a check, and its status shows the later stage.
    // Index 49 is the last order pushed and index 50 was never pushed, so its status must stay
    // empty.
    EXPECT_EQ(TraceStatus(firstTids[0]), "QIMEN_ERP_CHECK");
    EXPECT_EQ(TraceStatus(firstTids[49]), "QIMEN_ERP_TRANSFER");
    EXPECT_EQ(TraceStatus(firstTids[50]), "");
    EXPECT_EQ(TraceStatus(secondTids[2]), "QIMEN_ERP_TRANSFER");
    sim.WithState([&](TSimState &state) {
        EXPECT_EQ(SimQimenEvents(state, firstTids[0]).Count(), 2);
        EXPECT_EQ(SimQimenEvents(state, secondTids[0], SecondShopId).Count(), 1);
    });

    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_queue WHERE queue_type = 100 AND state = 3")).Open();
    // Of the 55 queued events only the unknown order's fails, which leaves 54 done. Its failure
    // must not spoil the accepted event that shared its batch.
    EXPECT_EQ(q.Data().Field(0).AsInteger(), 54);
    const QString failedKey = unknown + QStringLiteral("_QIMEN_ERP_TRANSFER");
    q.SetSql(QStringLiteral("SELECT state, reason FROM top_queue WHERE item_key = :key")).Bind(":key", failedKey).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("state")).AsInteger(), 4);
    EXPECT_EQ(q.FieldByName(QStringLiteral("reason")).AsString(), QStringLiteral("订单 %1 不存在").arg(unknown));

    // A key already queued is not sent again, however often it is pushed.
    sim.ClearRequests();
    TTaobaoAllTracer::Push(firstNick, firstTids[1], TTaobaoQimenEventState::qesTransfer);
    TTaobaoAllTracer::Push(firstNick, firstTids[1], TTaobaoQimenEventState::qesNotify);
    // The total rises by one, from 55 to 56: the key is order plus stage, so the repeated transfer
    // is dropped while the notify stage of the same order is new.
    ASSERT_TRUE(Done(56));
    const QList<TSimRequest> again = sim.RequestsFor(QStringLiteral("TaobaoQimenEventsProduce"));
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(TJson::Parse(again[0].Param(QStringLiteral("messages"))).Count(), 1);
    EXPECT_EQ(TraceStatus(firstTids[1]), "QIMEN_CP_NOTIFY");
}

TEST_P(TaobaoAllTracerTest, AShopWithoutIdReportsNothingAndARefusedCallChangesNoOrder)
{
    const QString firstNick = QString::fromUtf8(SimTaobao::Nick);
    sim.WithState([](TSimState &state) {
        // Here Taobao turns down the call as a whole, unlike the unknown order in the test above,
        // where one event failed and the others of its batch were accepted.
        TJson error = TJson::Object();
        error.Add(QStringLiteral("code"), QStringLiteral("15"));
        error.Add(QStringLiteral("msg"), QStringLiteral("Remote service error"));
        error.Add(QStringLiteral("sub_code"), QStringLiteral("isv.trade-service-rejection"));
        error.Add(QStringLiteral("sub_msg"), QStringLiteral("服务拒绝"));
        error.Add(QStringLiteral("times"), -1);
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("errors")).Add(QStringLiteral("TaobaoQimenEventsProduce"), error);
    });
    TTaobaoAllTracer::Push(firstNick, firstTids[0], TTaobaoQimenEventState::qesTransfer);
    // A failed event counts as processed too, so the wait ends although nothing was accepted.
    ASSERT_TRUE(Done(1));
    EXPECT_EQ(TraceStatus(firstTids[0]), "");
    // Value binds its second argument to :tid whatever the column, so here the parameter carries a
    // queue key made of order id and stage.
    EXPECT_EQ(Value(QStringLiteral("SELECT state FROM top_queue WHERE item_key = :tid"),
                    firstTids[0] + QStringLiteral("_QIMEN_ERP_TRANSFER")),
              "4");

    // The refusal has to be lifted first; otherwise the second half could not tell a shop that
    // cannot send from a call that was refused.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao")).Set(QStringLiteral("errors"), TJson::Object()); });
    // The second shop lost its authorisation: its events stay taken, nothing goes out.
    const auto expired = std::dynamic_pointer_cast<TTaobaoShopItem>(first->GetShopService()->Add());
    // This item takes the second shop's nick but is given no id. Two items now share the nick, and
    // the test relies on the event being matched to this one, since the other could still send.
    expired->SetPlatformAccount(SecondNick);
    expired->EndLoading();
    sim.ClearRequests();
    TTaobaoAllTracer::Push(SecondNick, secondTids[0], TTaobaoQimenEventState::qesTransfer);
    ASSERT_TRUE(Done(2));
    EXPECT_EQ(sim.CountFor(QStringLiteral("TaobaoQimenEventsProduce")), 0);
    // State 1 differs from both 3, done, and 4, failed: the event was counted as processed but
    // received no outcome, so its row remains as it was taken.
    EXPECT_EQ(Value(QStringLiteral("SELECT state FROM top_queue WHERE item_key = :tid"),
                    secondTids[0] + QStringLiteral("_QIMEN_ERP_TRANSFER")),
              "1");
}

TEST_P(TaobaoAllTracerTest, OrdersNewToTheTableReachTheOrderSystemAndAreChecked)
{
    // SetUp stored a row for each order, and only orders new to the table queue events, so the
    // table is emptied to make the page below count as new.
    TAqApi(Db()).SetSql(QStringLiteral("DELETE FROM top_trade")).ExecSql();
    TVlmHelper::GetCurrent().SetUserName(QString::fromUtf8(SimLogin::MainUser));  // what the sign-in keeps
    const IOrderServicePtr service = first->GetOrderService();
    // Three fixed-price trades (the kind that reports its trace) and a stepped one, which does not.
    QStringList fixed;
    QString stepped;
    sim.WithState([&](TSimState &state) {
        for (const QString &tid : firstTids) {
            const bool isFixed = TSimTaobaoOrders::Trade(state, tid).ValueByName("type") == QLatin1String("fixed");
            if (isFixed && fixed.size() < 3)
                fixed << tid;
            else if (!isFixed && stepped.isEmpty())
                stepped = tid;
        }
    });
    ASSERT_EQ(fixed.size(), 3);
    std::vector<IOrderItemPtr> page;
    for (const QString &tid : fixed)
        page.push_back(service->GetOrder(tid));
    // The generated data need not contain a stepped trade. The page then holds three orders
    // instead of four, which is why the inserted count is compared with the page size while the
    // queue count stays fixed.
    if (!stepped.isEmpty())
        page.push_back(service->GetOrder(stepped));
    // The download holds the queue's run back until it ends.
    tracer->BeginUpdate();
    TOrderStore store(&Db());
    EXPECT_EQ(store.StorePage(page).Inserted, int(page.size()));
    // Each of the three fixed-price trades queues two events, transfer and check, which makes 6.
    // The stepped trade is inserted but queues none.
    EXPECT_EQ(tracer->Count(), 6);
    // Stored again, they are no longer new.
    store.StorePage(page);
    EXPECT_EQ(tracer->Count(), 6);
    tracer->EndUpdate();
    ASSERT_TRUE(Done(6));
    for (const QString &tid : fixed)
        EXPECT_EQ(TraceStatus(tid), "QIMEN_ERP_CHECK");
    sim.WithState([&](TSimState &state) {
        // The simulator must have received the stages in this order. As check comes last, it is
        // also the status left on the order above.
        EXPECT_EQ(SimQimenEvents(state, fixed[2]).ToUtf8(), R"(["QIMEN_ERP_TRANSFER","QIMEN_ERP_CHECK"])");
    });
}

VELMORA_DB_TEST_SUITE(TaobaoAllTracerTest);

TEST(TaobaoAllTracerItem, KeysAnEventByOrderAndStageAndKeepsTheSellerAsJson)
{
    // The seller name holds a double quote, an apostrophe and a backslash to exercise the JSON
    // escaping: the quote and the backslash each gain a backslash, the apostrophe stays as it is.
    // The order id is kept as a string, so its digits survive unchanged.
    const TQueueItem item = TTaobaoAllTracer::MakeItem(QStringLiteral("店\"a'b\\c"), QStringLiteral("3300000000000001"),
                                                       TTaobaoQimenEventState::qesCheck);
    EXPECT_EQ(item.Key, "3300000000000001_QIMEN_ERP_CHECK");
    EXPECT_EQ(item.Params, QStringLiteral("{\"order_id\":\"3300000000000001\",\"seller\":\"店\\\"a'b\\\\c\",\"state\":9}"));
    EXPECT_TRUE(item.PushTime.IsSet());
    // MakeItem only builds the item and does not store it, so the push time is already set while
    // the id is still 0.
    EXPECT_EQ(item.Id, 0);
}

} // namespace
